#pragma once

// A connected TCP socket (POSIX). One thread reads and writes it; any thread
// may disconnect it: Disconnect shuts the connection down, which wakes a
// reader blocked in WaitForData or ReceiveBuf, and the descriptor itself is
// closed only when the object is destroyed, so a descriptor number is never
// reused under a thread that still holds it.
//
// Failures of socket calls go to the error handler when one is set (which
// may raise), and are otherwise reported by the results: -1 and false.
//
// TLS: after StartTls every read and write goes through the connection's
// TLS state, with the descriptor non-blocking underneath, so that
// WaitForData answers for whole decrypted bytes (a record that arrives
// half never makes a reader block past its time-out). Calls into the TLS
// state are serialised by a lock of their own; Disconnect never enters it.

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

class TTlsContext;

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

    // The first byte waiting to be read, left in place; -1 when none comes
    // within the time-out or the stream ended.
    int PeekByte(uint32_t timeoutMs);
    // Runs the TLS handshake (as the server with a server's context) within
    // the time-out; false with the reason, the connection then shut down.
    // A client names the server it expects (sent as the server name).
    bool StartTls(const TTlsContext& context, uint32_t timeoutMs, std::string& reason,
                  const std::string& serverName = {});
    bool Tls() const { return tls_ != nullptr; }
    // The SHA-256 fingerprint of the peer's certificate ("" without one).
    std::string PeerFingerprint() const;
    // Whether the peer's chain verified against the context's CA file and
    // the certificate names the host (a name or an address).
    bool PeerVerified(const std::string& host) const;

    // Called with the error number of a failed call; it may raise.
    using TErrorHandler = std::function<void(int error)>;
    void SetErrorHandler(TErrorHandler handler);

private:
    void Fail(int error);
    // Waits until the descriptor is ready for the events; false on a
    // time-out (-1: none), a failure or a disconnect.
    bool PollFor(short events, int timeoutMs);
    bool WaitForTlsData(uint32_t timeoutMs);
    int TlsReceive(void* buffer, int count);
    int TlsSend(const uint8_t* bytes, int count);

    int fd_;
    std::string remoteHost_;
    int remotePort_ = 0;
    mutable std::mutex stateLock_;
    bool connected_ = true;
    TErrorHandler onError_;
    void* tls_ = nullptr;  // SSL*, set once the handshake is done
    mutable std::mutex tlsLock_;
};
