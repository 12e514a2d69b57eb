#pragma once

// The client's side of the remote protocol: one TCP connection of a remote
// session to a database server, with the handshake, the login, the request
// and reply buffers, the reconnect, the keep-alive and the trace events.
// Messages are framed and read by the wire format (wire_format.h).
//
// Conversation:
//   connect     TCP open, then REQUEST_CONNECTPARAMS: client version (8),
//               RemoteEncryption (1), identification text (computer name and
//               process id), client tag (4); reply: session id (4), server
//               version (8), an 8-byte identification the client ignores.
//   reconnect   TCP open, then REQUEST_RECONNECT: version (8), session id
//               (4), RemoteEncryption (1), identification, tag (4).
//   TLS         with RemoteTls (the default) the connection runs inside TLS
//               from the TCP open on, and the server's certificate is
//               checked (TTlsPeerCheck) before anything of the protocol
//               travels.
//   login       two REQUEST_LOGIN steps of the verifier login (login_proof.h,
//               scram.h): the client's nonce, then the proof of the password
//               for the server's nonce; the second reply proves that the
//               server holds the user's verifier and gives the session's
//               secret, which every reconnect then proves.
//   request     the caller's items; the reply is either final (code 0 or an
//               engine error with eight context texts) or interim (11284):
//               kind (2) and its items, which the caller answers with
//               REQUEST_CALLBACKRESPONSE (780) while the request goes on.
//
// Invariants: one request is in flight per session (the request lock is held
// from BeginRequest to the last item read of the reply); the socket lock
// covers each send and receive, so the keep-alive thread never interleaves
// with a request. The client tag is one constant of the client program, so
// a reconnect from the keep-alive thread finds the session as well.
//
// Failures: a send that fails disconnects; the request is then sent once
// more after a reconnect (the server cannot have run it). A reply that is
// broken or does not come disconnects and raises 11276, and the request is
// not sent again (it may have run); the next request reconnects first. A
// failed reconnect leaves the client disconnected with the session id kept.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dbengine/core/login_proof.h"
#include "dbengine/core/wire_format.h"
#include "platform/base/exceptions.h"

class TDataEngine;
class TClientSocket;

// The connection settings of a remote session.
struct TRemoteSettings {
    bool RemoteEncryption = false;
    std::string RemoteEncryptionPassword = "quorbinthal";
    uint8_t RemoteCompression = 0;  // 0 plain, 1 to 9 the zlib level
    std::string RemoteHost;         // a name; used when set
    std::string RemoteAddress = "127.0.0.1";
    int32_t RemotePort = 12005;
    std::string RemoteService;  // a port number as text; used when set
    std::string RemoteUser;
    std::string RemotePassword;
    uint16_t RemoteTimeout = 300;  // seconds a reply may take
    bool RemoteTrace = false;
    bool RemotePing = false;
    uint16_t RemotePingInterval = 60;  // seconds
    // TLS to the server. Its certificate must have the fingerprint when one
    // is given, else verify by the CA file for the host, else match the one
    // the known-hosts file recorded first; with none of the three any
    // certificate is accepted, with a warning on standard error.
    bool RemoteTls = true;
    std::string RemoteCertificateFingerprint;
    std::string RemoteCaFile;
    std::string RemoteKnownHostsFile;
};

enum TRemoteTraceEvent : uint8_t {
    rtConnect = 0,
    rtReconnect = 1,
    rtDisconnect = 2,
    rtRequest = 3,
    rtReply = 4
};

// One trace event; the fields that do not apply are 0 or empty.
struct TRemoteTraceRecord {
    double DateTime = 0;
    TRemoteTraceEvent Event = rtConnect;
    uint32_t Duration = 0;  // milliseconds
    bool Encryption = false;
    uint8_t Compression = 0;
    std::string Host, Address;
    int32_t Port = 0;
    std::string Service, User;
    uint16_t RequestCode = 0;
    std::string RequestName;
    uint32_t RequestSize = 0;
    uint16_t ReplyCode = 0;
    std::string ReplyName;
    uint32_t ReplySize = 0;
};

// Asks for a user name and password (each at most 255 characters); false
// cancels the login.
using TRemoteLoginHook = std::function<bool(std::string& user, std::string& password)>;
// A reply did not come within RemoteTimeout; set stayConnected to wait on.
using TRemoteTimeoutHook = std::function<void(bool& stayConnected)>;
using TRemoteTraceHook = std::function<void(const TRemoteTraceRecord& record)>;
// The server needs a table password; true: retry with the passwords the
// session knows now.
using TRemotePasswordHook = std::function<bool()>;
// An interim reply of a kind other than 0, the reply positioned after the
// kind. The handler may write the items of a callback response into
// `answer` and return true to send it; false sends nothing.
using TInterimHandler = std::function<bool(uint16_t kind, TMessageReader& reply, TMessageWriter& answer)>;

// Raised when the login hook cancels or the timeout hook gives up: the
// operation ends without an error message (a silent abort).
class ERemoteAbort : public EAbort {};

class TRemoteClient : private TMessageSource {
public:
    static constexpr int64_t ClientVersion = 40000;
    static constexpr int MaxLoginAttempts = 3;
    static constexpr uint32_t ConnectTimeoutMs = 10000;

    explicit TRemoteClient(TDataEngine& engine);
    ~TRemoteClient() override;
    TRemoteClient(const TRemoteClient&) = delete;
    TRemoteClient& operator=(const TRemoteClient&) = delete;

    TRemoteSettings Settings;
    TRemoteLoginHook OnRemoteLogin;
    TRemoteTimeoutHook OnRemoteTimeout;
    TRemoteTraceHook OnRemoteTrace;
    TRemotePasswordHook OnPassword;

    // The tag every connection of this program sends.
    static uint32_t ClientTag();
    // The computer name followed by the process id.
    static std::string ClientIdentification();

    // --- connection ---
    void Connect();
    void Reconnect();
    void Disconnect();
    void EnsureConnected();
    void Login();
    void Logout();
    bool IsConnected() const;
    bool LoggedIn() const { return loggedIn_; }
    uint32_t SessionId() const { return sessionId_; }
    int64_t ServerVersion() const { return serverVersion_; }
    std::string GetServerAddressText() const;

    // --- the request lock: held from building a request to reading its reply ---
    void Lock() { requestLock_.lock(); }
    bool TryLock() { return requestLock_.try_lock(); }
    void Unlock() { requestLock_.unlock(); }

    // --- requests (with the lock held) ---
    void SetRequestCode(uint16_t code) { request_.SetCode(code); }
    uint16_t GetRequestCode() const { return request_.Code(); }
    // Starts a request of the code (the buffers are kept for reuse).
    TMessageWriter& BeginRequest(uint16_t code);
    TMessageWriter& Request() { return request_; }
    void WriteRequestItem(const void* bytes, uint32_t length) { request_.WriteItem(bytes, length); }
    // Sends the request; a failed send disconnects and raises 11276.
    void SendRequest();
    // Receives the next reply, answering password callbacks itself; returns
    // the interim kind of a callback for the caller, or -1 for a final reply.
    int ReceiveReply();
    // Sends the request (once more after a reconnect when the send failed),
    // receives the final reply with the interim replies served by the
    // handler (kinds without a handler get their default answers), and
    // raises an error reply as its engine error.
    void SendAndReceive(const TInterimHandler& interim = {});
    TMessageReader& Reply() { return reply_; }
    uint16_t GetReplyCode() const { return reply_.Code(); }
    uint32_t ReadReplyItem(void* destination, uint32_t room) { return reply_.ReadItem(destination, room); }
    // A result other than 0: raises it with its contexts and the server
    // address as the first.
    void CheckReply();

    // --- keep-alive ---
    void SetRemotePing(bool on);
    void SetRemotePingInterval(uint16_t seconds);
    void StartPingTimer();
    void StopPingTimer();
    // One keep-alive tick: sends a ping unless a request holds the lock;
    // true when a ping went out.
    bool OnPingTimer();

private:
    bool WaitForData(uint32_t timeoutMs) override;
    int Receive(void* buffer, int count) override;

    std::string HostName() const;
    int PortNumber() const;
    void OpenSocket(TRemoteTraceEvent event);
    void BuildCipher();
    void Handshake(bool reconnect);
    bool SendBytes(const uint8_t* bytes, uint32_t length);
    bool TrySend();
    // true: a message arrived; false: the wait ran out. Broken: 11276.
    bool ReceiveMessage();
    // True when the connection shows it was closed while idle.
    bool ClosedWhileIdle();
    // Starts TLS on a new socket and checks the server's certificate;
    // raises 11276 (cannot connect) when either fails.
    void SecureSocket(TClientSocket& socket);
    bool CheckServerCertificate(TClientSocket& socket, std::string& reason) const;
    // Sends one step of the login: the block of user and text, and the form.
    void SendLoginStep(const std::string& user, const std::string& text, uint8_t form);
    // The verifier login; the reply's code (0: logged in, secret taken).
    uint16_t VerifierLogin(const std::string& user, const std::string& password);
    void AnswerInterim(uint16_t kind, const TInterimHandler& interim);
    void Trace(TRemoteTraceEvent event, uint32_t duration, uint16_t requestCode = 0, uint32_t requestSize = 0,
               uint16_t replyCode = 0, uint32_t replySize = 0);
    [[noreturn]] void Raise(uint16_t code, const std::string& user = {});
    [[noreturn]] void ConnectionLost();
    void PingLoop();

    TDataEngine& engine_;
    std::unique_ptr<TClientSocket> socket_;
    mutable std::mutex socketLock_;
    std::recursive_mutex requestLock_;
    void* cipher_ = nullptr;  // the connection's cipher context
    bool handshake_ = false;
    bool loggedIn_ = false;
    uint32_t sessionId_ = 0;
    int64_t serverVersion_ = 0;
    bool hasSecret_ = false;
    loginproof::TSecret secret_{};
    uint32_t reconnectCounter_ = 0;
    TMessageWriter request_;
    TMessageWriter answer_;  // callback responses, so the request stays intact
    TMessageReader reply_;

    std::thread pingThread_;
    std::mutex pingLock_;
    std::condition_variable pingWake_;
    bool pingStop_ = false;
};
