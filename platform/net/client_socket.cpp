#include "platform/net/client_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/system.h"

ESocketError::ESocketError(int error) : Exception("Socket error: " + std::to_string(error)), error_(error) {}

TClientSocket::TClientSocket(int descriptor) : fd_(descriptor) {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        char text[INET6_ADDRSTRLEN] = {};
        if (peer.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&peer);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            remotePort_ = ntohs(in->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
            remotePort_ = ntohs(in6->sin6_port);
        }
        remoteHost_ = text;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

TClientSocket::~TClientSocket() {
    Disconnect();
    close(fd_);
}

std::unique_ptr<TClientSocket> TClientSocket::Connect(const std::string& host, int port, uint32_t timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (port <= 0 || port > 65535) return nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return nullptr;
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(found);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        if (poll(&p, 1, int(timeoutMs)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
            error == 0)
            rc = 0;
    }
    if (rc != 0) {
        SetLastSocketError(errno);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, flags);
    return std::make_unique<TClientSocket>(fd);
}

bool TClientSocket::Connected() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return connected_;
}

void TClientSocket::SetErrorHandler(TErrorHandler handler) {
    std::lock_guard<std::mutex> guard(stateLock_);
    onError_ = std::move(handler);
}

void TClientSocket::Fail(int error) {
    SetLastSocketError(error);
    TErrorHandler handler;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        handler = onError_;
    }
    if (handler) handler(error);
}

bool TClientSocket::PeerGone() const {
    if (!Connected()) return true;
    pollfd p{fd_, POLLRDHUP, 0};
    int rc;
    do { rc = poll(&p, 1, 0); } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool TClientSocket::WaitForData(uint32_t timeoutMs) {
    if (!Connected()) return false;
    pollfd p{fd_, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, int(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        Fail(errno);
        return false;
    }
    if (!Connected()) return false;
    return rc > 0;
}

int TClientSocket::ReceiveBuf(void* buffer, int count) {
    if (count <= 0) return 0;
    if (!Connected()) return -1;
    ssize_t got;
    do { got = recv(fd_, buffer, size_t(count), 0); } while (got < 0 && errno == EINTR);
    if (got < 0) {
        Fail(errno);
        return -1;
    }
    return int(got);
}

int TClientSocket::SendBuf(const void* buffer, int count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int sent = 0;
    while (sent < count) {
        if (!Connected()) return -1;
        ssize_t put = send(fd_, bytes + sent, size_t(count - sent), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            Fail(put < 0 ? errno : EPIPE);
            return -1;
        }
        sent += int(put);
    }
    return sent;
}

void TClientSocket::Disconnect() {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (!connected_) return;
    connected_ = false;
    shutdown(fd_, SHUT_RDWR);
}
