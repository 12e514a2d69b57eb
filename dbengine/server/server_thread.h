#pragma once

// The connection threads of the server: one serves each accepted
// connection, runs its request loop and owns its message buffers. Socket
// reads and writes are made under the connection lock; Disconnect may come
// from any thread and only shuts the socket down (the descriptor stays until
// the connection ends), so it never cuts into a read or write.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/core/login_proof.h"
#include "dbengine/core/wire_format.h"
#include "dbengine/core/work_stop.h"
#include "platform/net/tcp_server.h"
#include "platform/os/sync.h"

class TDataServer;
class TBaseSession;
class TBaseThread;

// A request handler: reads the request's items from Request() and builds the
// reply with BeginReply and WriteItem.
using TRequestHandler = std::function<void(TBaseThread& thread)>;

class TBaseThread : public TServerClientThread,
                    private TMessageSource,
                    private TBufferAccount,
                    public TWorkProbe {
public:
    TBaseThread(TDataServer& server, TTcpServer& listener);
    ~TBaseThread() override;

    TDataServer& Server;
    // Written by this thread and, when a session is detached or removed from
    // elsewhere, by other threads under the session-list lock. While it is
    // set under that lock the session is alive; a request in progress keeps
    // its session alive by pinning it (see ProcessRequest).
    std::atomic<TBaseSession*> Session{nullptr};
    bool FirstExchange = true;
    bool CloseAfterReply = false;
    int64_t ClientVersion = 0;
    // The engine's own cipher runs on this connection (from the connect on).
    bool Encrypted = false;
    // The connection runs inside TLS (from the accept on).
    bool Tls = false;
    // Whatever travels is hidden from the network: TLS or the own cipher.
    bool Secure() const { return Tls || Encrypted; }
    std::string ClientAddress;
    std::string ClientIdentity;
    uint32_t ClientThreadId = 0;
    uint8_t CompressionLevel = 0;
    uint16_t RequestCode = 0;  // the request being served
    // The login under way between its two steps (session_requests.cpp).
    struct TScramLogin {
        bool Started = false;
        bool KnownUser = false;
        std::string UserName;
        std::string Verifier;
        std::string ClientFirstBare;
        std::string ServerFirst;
        std::string Nonce;
    };
    TScramLogin ScramLogin;
    // What a reconnect brought to prove it holds the session's secret.
    bool HasReconnectProof = false;
    uint32_t ReconnectCounter = 0;
    loginproof::TProof ReconnectProof{};

    virtual void ConnectionStart();
    virtual void ConnectionEnd();
    virtual void Dispatch(uint16_t code);

    // Shuts the connection down; safe from any thread.
    void Disconnect();
    // Closes a connection that has not logged in to make room for a newer
    // one (from another thread); its log entry says so.
    void Evict();
    void RequestLoop();
    void ProcessRequest();
    bool CheckSession();
    bool CheckLoggedIn();
    // The session's handle (0 without one) and user name, read under the
    // session-list lock.
    uint32_t SessionHandle();
    std::string SessionUserName();
    // The list lock of this connection's kind of session.
    virtual void LockSessionList() = 0;
    virtual void UnlockSessionList() = 0;
    // Deciphers the whole 8-byte blocks of a buffer with this connection's
    // cipher, whether or not the connection is encrypted.
    void Decipher(uint8_t* buffer, uint32_t length);
    bool Connected() const;
    // The work of a request is wanted while its client is there: the
    // connection is up and the client has not closed its side.
    bool WorkWanted() override;

    // Counts bytes a handler holds beside the message buffers (a BLOB on
    // its way into the reply) in the server's request memory for as long as
    // it lives; engine error 11016 when the budget has no room for them.
    class TMemoryHold {
    public:
        TMemoryHold(TBaseThread& thread, uint64_t bytes);
        ~TMemoryHold();
        TMemoryHold(const TMemoryHold&) = delete;
        TMemoryHold& operator=(const TMemoryHold&) = delete;

    private:
        TBaseThread& thread_;
        uint64_t bytes_;
    };

    // --- framing ---
    TReceiveResult ReceiveMessage();
    void UnpackMessage();
    TMessageReader& Request() { return request_; }
    uint32_t ReadItem(void* destination, uint32_t room) { return request_.ReadItem(destination, room); }
    void BeginReply(uint16_t resultCode = 0) { reply_.Begin(resultCode); }
    TMessageWriter& Reply() { return reply_; }
    void WriteItem(const void* bytes, uint32_t length) { reply_.WriteItem(bytes, length); }
    void FinishReply();
    bool SendMessage();
    void SendErrorReply(const std::exception& error);
    void SendInvalidRequestReply();
    // Park and restore the unfinished reply (with the request it answers and
    // its compression level) around an interim exchange.
    void SaveReply();
    void RestoreReply();
    // Sends an interim reply of the kind with the items that `items` writes;
    // true when it went out.
    bool SendInterimReply(InterimReplyKind kind, const std::function<void(TMessageWriter&)>& items);
    // Questions to the client waiting on this connection, one inside
    // another's nested request; bounded by MaxInterimDepth.
    int InterimDepth = 0;
    static constexpr int MaxInterimDepth = 4;
    // Serves the requests that arrive until a callback response (780)
    // comes: Message with the response in Request(), or what ended the wait.
    TReceiveResult WaitForCallbackResponse();

    // The wait for the next message: the configuration's connection
    // time-out, or what is left of the login deadline before the login.
    uint32_t WaitTimeMs() const;
    // The connection has logged in: its messages may be large now and it no
    // longer counts among the pending connections.
    void LoggedIn();
    bool IsLoggedIn() const { return loggedIn_; }
    void Log(uint8_t category, uint8_t event, const std::string& message);
    // The same entry naming a user other than the session's.
    void LogAs(uint8_t category, uint8_t event, const std::string& userName, const std::string& message);
    // Work a handler leaves for the end of its request, once the request no
    // longer pins the session (ending the session itself, for one).
    std::function<void()> AfterRequest;

protected:
    void ClientExecute() override;
    // The closing log entry: the text and why the connection ended (an
    // end the server chose for a reason logged where it did adds nothing).
    void LogClosed(const std::string& text);
    // Why the connection ends (written by this thread).
    std::string closeReason_;
    // Dispatch through a table of handlers, after the checks every
    // connection makes: before a session only connect, reconnect and ping
    // are served, before a login only login as well.
    void DispatchTable(const std::map<uint16_t, TRequestHandler>& table, uint16_t code);

private:
    // The message source of the receive step: the client socket.
    bool WaitForData(uint32_t timeoutMs) override;
    int Receive(void* buffer, int count) override;
    bool Stopped() const override { return Terminated(); }
    // The connection's message buffers grow while the server's memory
    // budget has room for what passes the connection's free share.
    bool Take(uint64_t bytes) override;
    void Give(uint64_t bytes) override;
    // What of `held` bytes of buffers the server's budget counts.
    uint64_t Counted(uint64_t held) const;
    void* CipherFor() const;
    void ServeNestedRequest();
    // Runs the TLS handshake of a new connection when the server asks for
    // TLS (a client that opens without it is served plain only when the
    // server allows that); false when the connection is to close.
    bool StartTls();
    // Answers a frame that was read away, or could not be unpacked for
    // want of memory, with the engine error of the code; the connection
    // goes on.
    void RefuseFrame(uint16_t code);

    // Why a receive ended the connection.
    std::string ReceiveEndText(TReceiveResult result) const;
    std::atomic<bool> evicted_{false};
    std::atomic<bool> closedByServer_{false};
    // Before the login: admitted among the pending connections, and the
    // tick of the accept, from which the login deadline runs.
    std::atomic<bool> loggedIn_{false};
    bool pending_ = false;
    uint32_t acceptedTick_ = 0;
    TOsCriticalSection connectionLock_;
    mutable std::mutex socketGuard_;
    TClientSocket* socket_ = nullptr;
    void* cipher_ = nullptr;
    uint64_t buffersHeld_ = 0;  // the bytes of all this connection's message buffers
    TMessageReader request_;
    TMessageWriter reply_;
    // Replies (with their requests and levels) parked around interim
    // exchanges, innermost last.
    struct TParked {
        TMessageReader Request;
        TMessageWriter Reply;
        uint8_t Level = 0;
    };
    std::vector<std::unique_ptr<TParked>> parked_;
};

// A data connection.
class TServerThread : public TBaseThread {
public:
    using TBaseThread::TBaseThread;
    void ConnectionEnd() override;
    void Dispatch(uint16_t code) override;
    void LockSessionList() override;
    void UnlockSessionList() override;

    // The engine-session hooks bound to this thread while it serves a session.
    static bool PasswordHook(void* thread, class TDataSession* session);
    static void DatabaseLookupHook(void* thread, const std::string& name, std::string& directory);
    static void DatabaseRightsHook(void* thread, const std::string& name, uint32_t& rights);
    static void AccessCheckHook(void* thread, class TDataDirectory* database, int kind);
};

// An administration connection.
class TAdminThread : public TBaseThread {
public:
    using TBaseThread::TBaseThread;
    void ConnectionEnd() override;
    void Dispatch(uint16_t code) override;
    void LockSessionList() override;
    void UnlockSessionList() override;
};
