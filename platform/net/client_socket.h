#pragma once

// A connected TCP socket (POSIX). One thread reads and writes it; any thread
// may disconnect it: Disconnect shuts the connection down, which wakes a
// reader blocked in WaitForData or ReceiveBuf, and the descriptor itself is
// closed only when the object is destroyed, so a descriptor number is never
// reused under a thread that still holds it.
//
// Failures of socket calls go to the error handler when one is set (which
// may raise), and are otherwise reported by the results: -1 and false.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/exceptions.h"

// A socket failure raised by an error handler: "Socket error: " + number.
class ESocketError : public Exception {
public:
    explicit ESocketError(int error);
    int ErrorCode() const { return error_; }

private:
    int error_;
};

class TClientSocket {
public:
    // Takes over a connected descriptor.
    explicit TClientSocket(int descriptor);
    ~TClientSocket();
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    // Connects to host:port (an IPv4 address or a name); nullptr when the
    // connection fails within the time-out.
    static std::unique_ptr<TClientSocket> Connect(const std::string& host, int port,
                                                  uint32_t timeoutMs = 5000);

    bool Connected() const;
    // The peer's address as text ("127.0.0.1").
    std::string RemoteHost() const { return remoteHost_; }
    int RemotePort() const { return remotePort_; }

    // True when data (or the end of the stream) can be read within the
    // time-out; false on a time-out, a disconnect or a failure.
    bool WaitForData(uint32_t timeoutMs);
    // True when the peer has closed its side or the connection failed;
    // reads nothing and does not wait.
    bool PeerGone() const;
    // Bytes read (at most count); 0 when the peer closed; -1 on failure.
    int ReceiveBuf(void* buffer, int count);
    // Bytes sent (all of them unless it failed); -1 on failure.
    int SendBuf(const void* buffer, int count);
    // Shuts the connection down; safe from any thread, any number of times.
    void Disconnect();

    // Called with the error number of a failed call; it may raise.
    using TErrorHandler = std::function<void(int error)>;
    void SetErrorHandler(TErrorHandler handler);

private:
    void Fail(int error);

    int fd_;
    std::string remoteHost_;
    int remotePort_ = 0;
    mutable std::mutex stateLock_;
    bool connected_ = true;
    TErrorHandler onError_;
};
