/*
 * Carries a byte stream over a connected TCP descriptor, in plain form or through OpenSSL. Connect
 * hands over a blocking descriptor; a successful StartTls leaves it non-blocking and sets tls_,
 * after which waiting, receiving and sending take the TLS paths. Those paths try an SSL call under
 * tlsLock_, release the lock, and poll when OpenSSL wants more input or output. stateLock_ guards
 * the connected flag and the error handler. Disconnect merely shuts the connection down, so
 * blocked calls wake and find the flag cleared.
 */
#include "platform/net/client_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/net/tls_context.h"
#include "platform/os/system.h"

namespace {

// A socket BIO that never raises SIGPIPE (send with MSG_NOSIGNAL), for a
// descriptor that is non-blocking.
int BioDescriptor(BIO* bio) { return int(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// The retry flag is what makes SSL_get_error answer "want write" instead of a system error, and
// the callers then poll and try again. It is cleared first, since a flag left from an earlier call
// would make a real failure look like a retry.
int BioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = send(BioDescriptor(bio), data, size_t(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return int(n);
}

// An end of stream (0 from recv) sets no retry flag, so OpenSSL can tell it from "no data yet".
int BioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = recv(BioDescriptor(bio), data, size_t(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return int(n);
}

// OpenSSL flushes the BIO during the handshake and takes 0 as a failure. Nothing is buffered here,
// so a flush has succeeded at once.
long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// OpenSSL refuses to read or write through a BIO that is not marked as initialised.
int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// The method table is built once and shared by all sockets. The descriptor travels inside the data
// pointer, and with no destroy callback set, freeing the BIO leaves it open: TClientSocket closes
// it.
BIO* NewSocketBio(int fd) {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zid socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioControl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    BIO* bio = BIO_new(method);
    if (bio) BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd)));
    return bio;
}

SSL* AsSsl(void* p) { return static_cast<SSL*>(p); }

// The steady clock keeps time-outs right when the system time is changed.
uint32_t MsSince(std::chrono::steady_clock::time_point start) {
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

bool IsAddress(const std::string& host) {
    in6_addr a6;
    in_addr a4;
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

}  // namespace

ESocketError::ESocketError(int error) : Exception("Socket error: " + std::to_string(error)), error_(error) {}

TClientSocket::TClientSocket(int descriptor) : fd_(descriptor) {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    // If the peer cannot be queried, the host stays empty and the port 0; the object is still
    // usable.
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
    // Sends small writes at once instead of holding them back to be merged with later ones.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

TClientSocket::~TClientSocket() {
    Disconnect();
    // Also frees the BIO that SSL_set_bio handed over, which still names the descriptor; hence
    // this comes before close.
    if (tls_) SSL_free(AsSsl(tls_));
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
    // Non-blocking for the connect alone, so that poll can limit how long it takes.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        // A descriptor turns writable when the attempt ends, whether it succeeded or not; SO_ERROR
        // tells which. On a time-out poll returns 0 and rc stays non-zero.
        if (poll(&p, 1, int(timeoutMs)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
            error == 0)
            rc = 0;
    }
    if (rc != 0) {
        SetLastSocketError(errno);
        close(fd);
        return nullptr;
    }
    // The plain ReceiveBuf and SendBuf count on blocking calls and have no branch for EAGAIN.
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

// The handler is copied under the lock but called outside it: it may call Disconnect or Connected,
// which take the same non-recursive mutex. As it may raise, code after a call of Fail need not be
// reached.
void TClientSocket::Fail(int error) {
    SetLastSocketError(error);
    TErrorHandler handler;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        handler = onError_;
    }
    if (handler) handler(error);
}

// POLLRDHUP is reported even while unread bytes are waiting, so true does not mean that everything
// has been read.
bool TClientSocket::PeerGone() const {
    if (!Connected()) return true;
    pollfd p{fd_, POLLRDHUP, 0};
    int rc;
    do { rc = poll(&p, 1, 0); } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool TClientSocket::WaitForData(uint32_t timeoutMs) {
    if (!Connected()) return false;
    if (tls_) return WaitForTlsData(timeoutMs);
    pollfd p{fd_, POLLIN, 0};
    int rc;
    do {
        // poll takes an int, where a negative value waits for ever: 0xFFFFFFFF would become -1.
        // The cap of 0x7FFFFFFF ms is about 24 days.
        rc = poll(&p, 1, int(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        Fail(errno);
        return false;
    }
    // A shutdown by Disconnect also makes the descriptor readable, so the flag is asked again
    // before data is reported.
    if (!Connected()) return false;
    return rc > 0;
}

int TClientSocket::ReceiveBuf(void* buffer, int count) {
    if (count <= 0) return 0;
    if (!Connected()) return -1;
    if (tls_) return TlsReceive(buffer, count);
    ssize_t got;
    do { got = recv(fd_, buffer, size_t(count), 0); } while (got < 0 && errno == EINTR);
    if (got < 0) {
        Fail(errno);
        return -1;
    }
    return int(got);
}

// send may accept part of the data: of 1000 bytes it may take 600, and the next round offers the
// remaining 400. A failure gives -1 even if some bytes have already gone out.
int TClientSocket::SendBuf(const void* buffer, int count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (tls_) return TlsSend(bytes, count);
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
    // Cleared before the shutdown, so a thread woken by it finds the flag false once it gets the
    // lock. A second call returns above.
    connected_ = false;
    shutdown(fd_, SHUT_RDWR);
}

// --- TLS ---

bool TClientSocket::PollFor(short events, int timeoutMs) {
    if (!Connected()) return false;
    pollfd p{fd_, events, 0};
    int rc;
    do { rc = poll(&p, 1, timeoutMs); } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        Fail(errno);
        return false;
    }
    // A poll woken by Disconnect reports events too; the second check turns that into false.
    return rc > 0 && Connected();
}

// Looks at the next raw byte and leaves it queued, so a StartTls or ReceiveBuf that follows still
// gets it. The result is 0 to 255, or -1 on a time-out, a failure or the end of the stream.
int TClientSocket::PeekByte(uint32_t timeoutMs) {
    if (!PollFor(POLLIN, int(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs))) return -1;
    uint8_t b = 0;
    ssize_t got;
    do { got = recv(fd_, &b, 1, MSG_PEEK); } while (got < 0 && errno == EINTR);
    return got == 1 ? b : -1;
}

// Runs the handshake as server or client, depending on the context. Any failure fills reason and
// disconnects, because a stream broken off in mid-handshake cannot go on as plain text.
bool TClientSocket::StartTls(const TTlsContext& context, uint32_t timeoutMs, std::string& reason,
                             const std::string& serverName) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context.Native()));
    BIO* bio = ssl ? NewSocketBio(fd_) : nullptr;
    if (!bio) {
        if (ssl) SSL_free(ssl);
        reason = "Cannot start TLS";
        Disconnect();
        return false;
    }
    SSL_set_bio(ssl, bio, bio);
    if (context.IsServer()) {
        SSL_set_accept_state(ssl);
    } else {
        SSL_set_connect_state(ssl);
        // The server name extension carries host names, not addresses, so an address is left out.
        if (!serverName.empty() && !IsAddress(serverName)) SSL_set_tlsext_host_name(ssl, serverName.c_str());
    }
    // Stays on after the handshake: an SSL call that would block returns instead, and tlsLock_ is
    // not held while waiting.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL, 0) | O_NONBLOCK);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // SSL_get_error also looks at this thread's error queue; an old entry there would turn a
        // plain retry into a failure.
        ERR_clear_error();
        const int rc = SSL_do_handshake(ssl);
        if (rc == 1) break;
        const int e = SSL_get_error(ssl, rc);
        const uint32_t spent = MsSince(start);
        // The time-out covers the whole handshake: with 5000 ms allowed and 1200 spent, this poll
        // waits at most 3800.
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && spent < timeoutMs &&
            PollFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, int(timeoutMs - spent)))
            continue;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            reason = Connected() ? "TLS handshake timed out" : "Connection closed during the TLS handshake";
        } else {
            char text[256] = "connection closed";
            if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
            reason = std::string("TLS handshake failed: ") + text;
        }
        ERR_clear_error();
        SSL_free(ssl);
        Disconnect();
        return false;
    }
    std::lock_guard<std::mutex> guard(tlsLock_);
    // Set only after a complete handshake, so the other methods never see a half-made session.
    tls_ = ssl;
    return true;
}

std::string TClientSocket::PeerFingerprint() const {
    std::lock_guard<std::mutex> guard(tlsLock_);
    if (!tls_) return {};
    // This call returns a reference of its own, which has to be freed. A peer without a
    // certificate gives an empty text.
    X509* peer = SSL_get1_peer_certificate(AsSsl(tls_));
    if (!peer) return {};
    const std::string text = CertificateFingerprint(peer);
    X509_free(peer);
    return text;
}

bool TClientSocket::PeerVerified(const std::string& host) const {
    std::lock_guard<std::mutex> guard(tlsLock_);
    // The verify result is also X509_V_OK when the peer sent no certificate, so the null check
    // below is needed as well.
    if (!tls_ || SSL_get_verify_result(AsSsl(tls_)) != X509_V_OK) return false;
    X509* peer = SSL_get1_peer_certificate(AsSsl(tls_));
    if (!peer) return false;
    // A valid chain does not say whose certificate it is; this ties it to the host, by its address
    // entries or by its names.
    const bool named = IsAddress(host) ? X509_check_ip_asc(peer, host.c_str(), 0) == 1
                                       : X509_check_host(peer, host.c_str(), host.size(), 0, nullptr) == 1;
    X509_free(peer);
    return named;
}

// Polling the socket alone is not enough: decrypted bytes may already lie inside the SSL object,
// and arriving records may carry no application data. SSL_peek therefore processes what is there
// without consuming it, and the poll follows only if nothing came of it. A time-out of 0 still
// makes one such check.
bool TClientSocket::WaitForTlsData(uint32_t timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (!Connected()) return false;
        {
            std::lock_guard<std::mutex> guard(tlsLock_);
            SSL* ssl = AsSsl(tls_);
            if (SSL_pending(ssl) > 0) return true;
            ERR_clear_error();
            uint8_t b;
            const int n = SSL_peek(ssl, &b, 1);
            if (n > 0) return true;
            const int e = SSL_get_error(ssl, n);
            ERR_clear_error();
            // The end of the stream or a failure: the read reports it.
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return true;
        }
        const uint32_t spent = MsSince(start);
        if (spent >= timeoutMs) return false;
        const uint32_t left = timeoutMs - spent;
        if (!PollFor(POLLIN, int(left > 0x7FFFFFFFu ? 0x7FFFFFFFu : left))) return false;
    }
}

int TClientSocket::TlsReceive(void* buffer, int count) {
    for (;;) {
        if (!Connected()) return -1;
        int n, e;
        {
            // Held for the SSL call alone; keeping it through the poll below would shut out other
            // users of the session.
            std::lock_guard<std::mutex> guard(tlsLock_);
            ERR_clear_error();
            n = SSL_read(AsSsl(tls_), buffer, count);
            e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(AsSsl(tls_), n);
            ERR_clear_error();
        }
        if (n > 0) return n;
        // The peer ended the TLS session in the regular way.
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            // -1 waits without limit; Disconnect ends the wait.
            if (!PollFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, -1)) return -1;
            continue;
        }
        if (e == SSL_ERROR_SYSCALL && errno == 0) return 0;
        Fail(e == SSL_ERROR_SYSCALL && errno ? errno : EPROTO);
        return -1;
    }
}

int TClientSocket::TlsSend(const uint8_t* bytes, int count) {
    int sent = 0;
    while (sent < count) {
        if (!Connected()) return -1;
        int n, e;
        {
            std::lock_guard<std::mutex> guard(tlsLock_);
            ERR_clear_error();
            // After a "want" result OpenSSL expects the same data again; sent has not moved, so
            // the next round passes the same pointer and length.
            n = SSL_write(AsSsl(tls_), bytes + sent, count - sent);
            e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(AsSsl(tls_), n);
            ERR_clear_error();
        }
        if (n > 0) {
            sent += n;
            continue;
        }
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!PollFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, -1)) return -1;
            continue;
        }
        Fail(e == SSL_ERROR_SYSCALL && errno ? errno : EPIPE);
        return -1;
    }
    return sent;
}
