/*
 * Serves one client connection from accept to close. RequestLoop prepares the connection, then
 * repeats receive, unpack, dispatch and send until the thread is terminated or the socket is down,
 * and ends with ConnectionEnd. Handlers run through DispatchTable and fill reply_; an engine hook
 * that needs an answer in mid-request parks both messages, sends an interim reply and serves
 * nested requests until the response comes. Other threads may reach the socket pointer, guarded by
 * socketGuard_, and the session, guarded by the session-list lock. Buffer growth is charged to the
 * server's memory budget through Take and Give.
 */
#include "dbengine/server/server_thread.h"

#include <algorithm>
#include <mutex>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/log_record.h"
#include "platform/base/string_utils.h"
#include "platform/os/system.h"

TBaseThread::TBaseThread(TDataServer& server, TTcpServer& listener)
    : TServerClientThread(listener), Server(server) {
    // Both messages report their buffer bytes to this thread's Take and Give, so the account is
    // set before anything is received.
    request_.SetAccount(this);
    reply_.SetAccount(this);
}

TBaseThread::~TBaseThread() {
    // ConnectionEnd sets cipher_ to null after freeing it, so a cipher state is not freed a second
    // time here.
    if (cipher_) Server.Engine().CryptoFree(cipher_);
}

void TBaseThread::ClientExecute() {
    LowerCurrentThreadPriority();
    // Lower in share, but prompt when a request comes: a client's request
    // does not wait behind busy threads for more than a short turn.
    ShortenCurrentThreadTurns();
    // Socket errors become ESocketError, which Receive turns into -1 and SendMessage into false.
    if (ClientSocket()) ClientSocket()->SetErrorHandler([](int error) { throw ESocketError(error); });
    RequestLoop();
}

bool TBaseThread::Connected() const {
    std::lock_guard<std::mutex> guard(socketGuard_);
    return socket_ && socket_->Connected();
}

// The guard stays held while the peer is checked, so ConnectionEnd cannot clear the pointer
// between the test and the call.
bool TBaseThread::WorkWanted() {
    if (Terminated()) return false;
    std::lock_guard<std::mutex> guard(socketGuard_);
    return socket_ && !socket_->PeerGone();
}

// Handle and user name are copied under the list lock and the entry is written after it is
// released, so logging does not hold up other users of the list.
void TBaseThread::Log(uint8_t category, uint8_t event, const std::string& message) {
    uint32_t handle = 0;
    std::string user;
    LockSessionList();
    if (TBaseSession* s = Session.load()) {
        handle = s->Handle();
        user = s->UserName;
    }
    UnlockSessionList();
    Server.Log(category, event, handle, ThreadId(), RequestCode, user, Secure(), ClientAddress, ClientVersion,
               message);
}

void TBaseThread::LogAs(uint8_t category, uint8_t event, const std::string& userName,
                        const std::string& message) {
    Server.Log(category, event, SessionHandle(), ThreadId(), RequestCode, userName, Secure(), ClientAddress,
               ClientVersion, message);
}

// --- connection life ---

void TBaseThread::ConnectionStart() {
    // All per-connection state is set before AdmitPending. Once admitted, this connection may be
    // evicted by another thread, and clearing evicted_ or closedByServer_ after that would lose
    // the reason for the close.
    FirstExchange = true;
    Session = nullptr;
    CloseAfterReply = false;
    RequestCode = 0;
    {
        std::lock_guard<std::mutex> guard(socketGuard_);
        socket_ = ClientSocket();
    }
    // Only this thread assigns socket_, so it may read the pointer here without the guard.
    ClientAddress = socket_ ? socket_->RemoteHost().substr(0, 255) : std::string();
    ClientIdentity.clear();
    ClientThreadId = 0;
    ClientVersion = 0;
    Encrypted = false;
    HasReconnectProof = false;
    ReconnectCounter = 0;
    loggedIn_ = false;
    // The login deadline runs from here. It must be set before StartTls, whose waits are cut by
    // WaitTimeMs, so a slow handshake uses up login time.
    acceptedTick_ = TickCount();
    Tls = false;
    ScramLogin = {};
    closeReason_.clear();
    evicted_ = false;
    closedByServer_ = false;
    pending_ = Server.AdmitPending(*this);
    if (!pending_) {
        // No room: every waiting one is still young.
        const auto& limits = Server.PendingLimits;
        closeReason_ = "refused, " + std::to_string(Server.PendingConnections()) +
                       " connections are waiting to log in (at most " +
                       std::to_string(limits.MaxConnections) + ", " + std::to_string(limits.MaxPerAddress) +
                       " from one address)";
        // No exception is needed to stop: RequestLoop finds the socket down, skips its loop and
        // goes to ConnectionEnd, where the closing log entry picks up closeReason_.
        Disconnect();
    } else if (!StartTls())
        Disconnect();
    if (!cipher_) {
        // Each connection keys its own cipher state from the server's key.
        uint32_t size = 0;
        Server.Engine().CryptoInit(Server.EncryptionKey().data(), 16, size, cipher_);
    }
    CompressionLevel = 0;
}

bool TBaseThread::StartTls() {
    const TTlsContext* context = Server.TlsContext();
    // Without a TLS context the connection goes on plain, with Tls left false.
    if (!context || !socket_) return true;
    // A TLS client opens with a handshake record (22); the engine's own
    // messages open with their signature digest.
    constexpr int kHandshakeRecord = 22;
    if (Server.Settings().PlainConnections) {
        // With plain connections allowed, the first byte decides: a negative result closes the
        // connection, 22 goes on to the handshake, and any other value leaves it plain.
        const int first = socket_->PeekByte(WaitTimeMs());
        if (first < 0) return false;
        if (first != kHandshakeRecord) return true;
    }
    std::string reason;
    // The wait is worked out anew, so before the login the time spent on the first byte is taken
    // off the handshake's share.
    if (!socket_->StartTls(*context, WaitTimeMs(), reason)) {
        Log(lcWarning, leConnectionRefused, "Connection closed, " + reason);
        closeReason_ = reason;
        return false;
    }
    Tls = true;
    return true;
}

// Raises the limits: from here WaitTimeMs gives the full connection time-out and the larger
// message and body lengths apply. Clearing pending_ keeps ConnectionEnd from releasing the same
// place twice.
void TBaseThread::LoggedIn() {
    loggedIn_ = true;
    if (pending_) Server.ReleasePending(*this);
    pending_ = false;
}

// Gives back what the connection took: its pending place if it never logged in, its message
// buffers and its cipher. The socket pointer is cleared under the guard, so a later Disconnect
// from another thread finds null and returns. The overrides call this first, then log and detach
// the session.
void TBaseThread::ConnectionEnd() {
    if (pending_) Server.ReleasePending(*this);
    pending_ = false;
    request_.Release();
    reply_.Release();
    if (cipher_) Server.Engine().CryptoFree(cipher_);
    cipher_ = nullptr;
    FirstExchange = false;
    CloseAfterReply = false;
    std::lock_guard<std::mutex> guard(socketGuard_);
    socket_ = nullptr;
}

void TBaseThread::Evict() {
    // Set before the shutdown, because the shutdown ends this connection's read and ReceiveEndText
    // then looks at the flag.
    evicted_ = true;
    Disconnect();
}

// A repeated call finds the socket down and does nothing. closedByServer_ is set before the
// shutdown so that the ended read is not logged as a close by the client. Exceptions of the
// shutdown stop here, as callers include other threads and the error paths of the loop.
void TBaseThread::Disconnect() {
    std::lock_guard<std::mutex> guard(socketGuard_);
    if (!socket_ || !socket_->Connected()) return;
    closedByServer_ = true;
    try {
        socket_->SetErrorHandler(nullptr);
        socket_->Disconnect();
    } catch (...) {}
}

uint32_t TBaseThread::WaitTimeMs() const {
    // The setting is in seconds. With a time-out of 180 s, a login deadline of 10000 ms and 4000
    // ms spent, the wait is min(180000, 6000) = 6000 ms; from 10000 ms on it is 0. After the login
    // it is the full 180000 ms.
    uint32_t ms = uint32_t(Server.Configuration().GetSettings().ConnectionTimeout) * 1000u;
    if (!loggedIn_) {
        const uint32_t spent = TickSpan(acceptedTick_, TickCount());
        const uint32_t deadline = Server.PendingLimits.LoginDeadlineMs;
        ms = std::min(ms, spent >= deadline ? 0 : deadline - spent);
    }
    return ms;
}

void TBaseThread::RequestLoop() {
    // Leaving before ConnectionStart also skips ConnectionEnd, so such a connection writes no
    // closing log entry.
    if (Terminated() || !ClientSocket() || !ClientSocket()->Connected()) return;
    try {
        ConnectionStart();
        try {
            while (!Terminated() && Connected()) {
                TReceiveResult result;
                try {
                    result = ReceiveMessage();
                } catch (const Exception& e) {
                    Log(lcError, leRequestFailure, "Internal error receiving request [" + e.Message() + "]");
                    Disconnect();
                    // Goes back to the loop condition, which ends the loop now that the socket is
                    // down.
                    continue;
                }
                if (result == TReceiveResult::Message) {
                    try {
                        // ProcessRequest answers a handler's errors itself; an Exception that
                        // still gets out of it costs the connection.
                        ProcessRequest();
                    } catch (const Exception& e) {
                        Log(lcError, leRequestFailure,
                            "Internal error processing request [" + e.Message() + "]");
                        Disconnect();
                    }
                } else if (request_.Problem() == TWireProblem::NoRoom) {
                    // The frame went unread for want of memory; the
                    // connection is in step and goes on.
                    RefuseFrame(ISAM_OSENOMEM);
                } else {
                    // The first reason stands: one set earlier is not replaced by the read failure
                    // that follows from it.
                    if (closeReason_.empty()) closeReason_ = ReceiveEndText(result);
                    if (request_.Problem() == TWireProblem::BadLength) {
                        // A length outside the bounds: say so before closing.
                        CompressionLevel = 0;
                        try {
                            // Raised and caught on the spot to get an exception object that
                            // SendErrorReply can turn into a reply. Whether the send succeeds does
                            // not matter, since the connection closes next.
                            RaiseEngineError(ISAM_UNCOMPRESS);
                        } catch (const EIsamEngineError& e) {
                            SendErrorReply(e);
                            SendMessage();
                        }
                    }
                    Disconnect();
                }
            }
        } catch (...) {
            // The connection is ended on this path too, before the outer handler logs the
            // exception.
            ConnectionEnd();
            throw;
        }
        ConnectionEnd();
    } catch (const Exception& e) { Log(lcError, leRequestFailure, "Internal error [" + e.Message() + "]"); }
}

void TBaseThread::LogClosed(const std::string& text) {
    // For example, "Connection closed" with the reason "the client closed the connection" gives
    // "Connection closed, the client closed the connection"; an empty reason leaves the text
    // alone.
    Log(lcInformation, leConnectionClosed, closeReason_.empty() ? text : text + ", " + closeReason_);
}

std::string TBaseThread::ReceiveEndText(TReceiveResult result) const {
    // Tested first, because an eviction shuts the socket down and would otherwise be taken for an
    // ordinary close.
    if (evicted_) return "closed to make room for a newer connection, it had not logged in";
    if (result == TReceiveResult::Nothing) {
        const uint32_t deadline = Server.PendingLimits.LoginDeadlineMs;
        // Before the login a wait may end by the deadline or by a shorter connection time-out; the
        // time since the accept tells which it was.
        if (!loggedIn_ && TickSpan(acceptedTick_, TickCount()) >= deadline)
            return "no login within " + std::to_string(deadline) + " ms";
        return "nothing received within the connection time-out of " +
               std::to_string(Server.Configuration().GetSettings().ConnectionTimeout) + " s";
    }
    switch (request_.Problem()) {
    case TWireProblem::BadDigest: return "not a message of this protocol";
    case TWireProblem::BadLength: return "a message length out of bounds";
    case TWireProblem::Closed: return closedByServer_ ? std::string() : "the client closed the connection";
    default: return std::string();
    }
}

// Builds and sends the refusal itself, so callers only go on with the next message. The request's
// memory is trimmed before the reply is built, and level 0 sends the reply uncompressed. The shift
// by 20 turns bytes into MB: 268435456 is logged as 256.
void TBaseThread::RefuseFrame(uint16_t code) {
    Log(lcWarning, leRequestFailure,
        "Request refused, the server's request memory (" +
            std::to_string(Server.MemoryLimits.TotalBytes >> 20) + " MB) is in use");
    request_.Trim();
    CompressionLevel = 0;
    try {
        RaiseEngineError(code);
    } catch (const EIsamEngineError& e) {
        SendErrorReply(e);
        if (!SendMessage()) Disconnect();
    }
}

void TBaseThread::ProcessRequest() {
    // Until the message is unpacked its code is unknown, so an unpack error is logged under 0 and
    // not under the previous request's code.
    RequestCode = 0;
    try {
        UnpackMessage();
    } catch (const EIsamEngineError& e) {
        if (request_.Problem() == TWireProblem::NoRoom) {
            // Whole but too large to unpack now: refused, the session goes on.
            RefuseFrame(e.ErrorCode());
            return;
        }
        // A garbled message: the engine's error, then the connection closes.
        CompressionLevel = 0;
        SendErrorReply(e);
        SendMessage();
        Disconnect();
        return;
    }
    const uint16_t code = request_.Code();
    RequestCode = code;
    // The session stays alive while its request is served, even when another
    // thread detaches or removes it meanwhile: freeing waits for the pin.
    LockSessionList();
    // The pointer is kept in a local because Session may change during the request, and the pin
    // must come off the same object it was put on. Loading and pinning under one hold of the list
    // lock leaves no gap in which the session could be removed.
    TBaseSession* pinned = Session.load();
    if (pinned) ++pinned->PendingEvents;
    UnlockSessionList();
    // A handler's exception becomes the reply, so a failed request is answered like any other and
    // the pin below still comes off.
    try {
        Dispatch(code);
    } catch (const std::exception& e) { SendErrorReply(e); }
    if (pinned) {
        // Read before the pin goes: a free may take the session at once.
        // (A free that starts waiting just after the look misses only the
        // wake, not the end of the pin: its wait looks again in short slices.)
        const bool freeWaiting = pinned->FreeWaiting.load();
        --pinned->PendingEvents;
        if (freeWaiting) Server.Dispatcher().Wake();
    }
    if (AfterRequest) {
        // Moved out and cleared before it runs, so the work runs once and may itself leave work
        // for a later request. A failure is only logged; the reply still goes out.
        auto work = std::move(AfterRequest);
        AfterRequest = nullptr;
        try {
            work();
        } catch (const std::exception& e) {
            Log(lcError, leRequestFailure, std::string("Internal error [") + e.what() + "]");
        }
    }
    // A ping is not answered, and it leaves FirstExchange as it was.
    if (Terminated() || !Connected() || code == wire::RequestPing) return;
    if (!SendMessage() || CloseAfterReply) Disconnect();
    // Cleared only after the send: CipherFor gives no cipher while it is set, so the first reply
    // still travels without the connection's own cipher.
    FirstExchange = false;
    // The request is answered: what its message and reply took goes back to
    // the budget now, not when the next message comes.
    request_.Trim();
    reply_.Trim();
}

void TBaseThread::Dispatch(uint16_t code) {
    if (code == wire::RequestPing) return;
    SendInvalidRequestReply();
}

void TBaseThread::DispatchTable(const std::map<uint16_t, TRequestHandler>& table, uint16_t code) {
    if (code == wire::RequestPing) return;
    // A failed check has already written the invalid-request reply, so returning is enough.
    // Connect and reconnect skip both checks, login needs a session only, and other codes need a
    // session with a user name.
    const bool opening = code == wire::RequestConnect || code == wire::RequestReconnect;
    if (!opening && !CheckSession()) return;
    if (!opening && code != wire::RequestLogin && !CheckLoggedIn()) return;
    auto it = table.find(code);
    // A code entered with an empty handler is treated like an unknown one, since calling an empty
    // std::function would throw.
    if (it == table.end() || !it->second) {
        SendInvalidRequestReply();
        return;
    }
    it->second(*this);
}

bool TBaseThread::CheckSession() {
    TBaseSession* s = Session.load();
    if (s && TSafeObject::IsValid(s)) return true;
    SendInvalidRequestReply();
    return false;
}

bool TBaseThread::CheckLoggedIn() {
    // The session's user name decides here, not loggedIn_, which belongs to the connection.
    if (!SessionUserName().empty()) return true;
    SendInvalidRequestReply();
    return false;
}

uint32_t TBaseThread::SessionHandle() {
    LockSessionList();
    TBaseSession* s = Session.load();
    uint32_t handle = s ? s->Handle() : 0;
    UnlockSessionList();
    return handle;
}

// Returns a copy, so the name stays usable after the lock is released and the session goes away.
std::string TBaseThread::SessionUserName() {
    LockSessionList();
    TBaseSession* s = Session.load();
    std::string user = s ? s->UserName : std::string();
    UnlockSessionList();
    return user;
}

void TBaseThread::Decipher(uint8_t* buffer, uint32_t length) {
    // Only whole blocks are deciphered: of 21 bytes the first 16, with the last 5 left as they
    // are. Fewer than 8 bytes are not touched.
    if (cipher_ && length >= 8) Server.Engine().DecryptBuffer(cipher_, buffer, length / 8 * 8);
}

// --- framing ---

bool TBaseThread::WaitForData(uint32_t timeoutMs) {
    // A client that has not logged in gets no more than its deadline, also
    // in the middle of a message that it sends a byte at a time.
    timeoutMs = std::min(timeoutMs, WaitTimeMs());
    if (timeoutMs == 0) return false;
    // The pointer is copied under the guard and the wait is made outside it; otherwise a
    // Disconnect from another thread would have to sit out the whole time-out.
    TClientSocket* s;
    {
        std::lock_guard<std::mutex> guard(socketGuard_);
        s = socket_;
    }
    return s && s->WaitForData(timeoutMs);
}

int TBaseThread::Receive(void* buffer, int count) {
    // connectionLock_ is held through the read, socketGuard_ only to copy the pointer. Disconnect
    // takes just the latter, so it can shut down a socket on which a read is blocked. Where both
    // are needed, connectionLock_ is taken first.
    std::lock_guard<TOsCriticalSection> guard(connectionLock_);
    TClientSocket* s;
    {
        std::lock_guard<std::mutex> g(socketGuard_);
        s = socket_;
    }
    if (!s) return -1;
    try {
        return s->ReceiveBuf(buffer, count);
    } catch (const ESocketError&) { return -1; }
}

TBaseThread::TMemoryHold::TMemoryHold(TBaseThread& thread, uint64_t bytes) : thread_(thread), bytes_(bytes) {
    // When this throws, the object was never built and its destructor does not run, so Give is not
    // called for bytes that Take refused.
    if (!thread_.Take(bytes_)) RaiseEngineError(ISAM_OSENOMEM);
}

TBaseThread::TMemoryHold::~TMemoryHold() { thread_.Give(bytes_); }

uint64_t TBaseThread::Counted(uint64_t held) const {
    const uint64_t free = Server.MemoryLimits.FreeBytes;
    return held > free ? held - free : 0;
}

bool TBaseThread::Take(uint64_t bytes) {
    // Only growth past the free share is reserved. With FreeBytes at 65536 and 50000 bytes held,
    // taking 30000 more reserves 80000 - 65536 = 14464. A refusal leaves buffersHeld_ unchanged.
    const uint64_t more = Counted(buffersHeld_ + bytes) - Counted(buffersHeld_);
    if (more && !Server.ReserveMemory(more)) return false;
    buffersHeld_ += bytes;
    return true;
}

void TBaseThread::Give(uint64_t bytes) {
    // The cap keeps the unsigned subtraction from wrapping. Giving back 30000 of the 80000 bytes
    // in the example at Take releases the same 14464.
    bytes = std::min(bytes, buffersHeld_);
    Server.ReleaseMemory(Counted(buffersHeld_) - Counted(buffersHeld_ - bytes));
    buffersHeld_ -= bytes;
}

void* TBaseThread::CipherFor() const { return Encrypted && !FirstExchange ? cipher_ : nullptr; }

TReceiveResult TBaseThread::ReceiveMessage() {
    // Before the login the much narrower choice is the pending limit; the length is judged by the
    // state at the start of the receive.
    return request_.Receive(*this, Server.Engine(), WaitTimeMs(),
                            loggedIn_ ? wire::MaxMessageLength : Server.PendingLimits.MessageLimit);
}

void TBaseThread::UnpackMessage() {
    // Zero first, so that if unpacking throws, the error reply goes out uncompressed. On success
    // the reply takes the level the request came with.
    CompressionLevel = 0;
    request_.Unpack(Server.Engine(), CipherFor(),
                    loggedIn_ ? wire::MaxBodyLength : Server.PendingLimits.MessageLimit);
    CompressionLevel = request_.Level();
}

void TBaseThread::FinishReply() {
    reply_.Finish(Server.Engine(), Server.Engine().SignatureDigest().data(), CompressionLevel, CipherFor());
}

bool TBaseThread::SendMessage() {
    try {
        // A reply that cannot be finished is replaced by an uncompressed error reply. If finishing
        // that one fails too, the exception goes to the caller.
        FinishReply();
    } catch (const EIsamEngineError& e) {
        SendErrorReply(e);
        CompressionLevel = 0;
        FinishReply();
    }
    const uint8_t* data = reply_.Data();
    uint32_t total = reply_.TotalLength(), sent = 0;
    while (sent < total) {
        if (Terminated()) return false;
        // The lock is taken anew for each chunk, and termination and the socket are checked
        // between chunks, so a long reply can be cut short.
        std::lock_guard<TOsCriticalSection> guard(connectionLock_);
        TClientSocket* s;
        {
            std::lock_guard<std::mutex> g(socketGuard_);
            s = socket_;
        }
        if (!s || !s->Connected()) return false;
        int chunk = int(std::min(total - sent, wire::TransferChunk));
        try {
            // A chunk sent only in part counts as failure: the client would be left with a broken
            // frame, and ProcessRequest closes the connection on false.
            if (s->SendBuf(data + sent, chunk) != chunk) return false;
        } catch (const ESocketError&) { return false; }
        sent += uint32_t(chunk);
    }
    return true;
}

// Logs the error and writes it into reply_ but sends nothing; the caller still has to call
// SendMessage.
void TBaseThread::SendErrorReply(const std::exception& error) {
    Log(lcError, leRequestFailure, std::string("Engine error [") + error.what() + "]");
    WriteErrorReply(reply_, error, Server.Engine().TableDataExtension);
}

void TBaseThread::SendInvalidRequestReply() { WriteInvalidRequestReply(reply_); }

void TBaseThread::SaveReply() {
    parked_.push_back(std::make_unique<TParked>());
    TParked& p = *parked_.back();
    // The fresh messages get their account before the swap, because the swap puts them into
    // service for the interim exchange.
    p.Request.SetAccount(this);
    p.Reply.SetAccount(this);
    reply_.SwapWith(p.Reply);
    std::swap(request_, p.Request);
    p.Level = CompressionLevel;
}

// Takes back the innermost parked pair. The messages of the interim exchange, the client's
// response among them, are dropped with the entry, so whatever is needed from them must be read
// before.
void TBaseThread::RestoreReply() {
    if (parked_.empty()) return;
    TParked& p = *parked_.back();
    reply_.SwapWith(p.Reply);
    std::swap(request_, p.Request);
    CompressionLevel = p.Level;
    parked_.pop_back();
}

bool TBaseThread::SendInterimReply(InterimReplyKind kind, const std::function<void(TMessageWriter&)>& items) {
    // Starts reply_ over, so an unfinished reply must have been parked with SaveReply.
    reply_.Begin(wire::ResultInterim);
    reply_.WriteWord(uint16_t(kind));
    if (items) items(reply_);
    return SendMessage();
}

void TBaseThread::ServeNestedRequest() {
    const uint16_t code = request_.Code();
    // The outer code is put back afterwards so that later log entries name the outer request
    // again. No pin is taken here, as ProcessRequest holds one for the request that asked the
    // question, and work left in AfterRequest waits for that request's end.
    uint16_t outer = RequestCode;
    RequestCode = code;
    try {
        Dispatch(code);
    } catch (const std::exception& e) { SendErrorReply(e); }
    RequestCode = outer;
    if (code == wire::RequestPing || !Connected()) return;
    if (!SendMessage()) Disconnect();
}

TReceiveResult TBaseThread::WaitForCallbackResponse() {
    for (;;) {
        TReceiveResult result = ReceiveMessage();
        if (result == TReceiveResult::Broken && request_.Problem() == TWireProblem::NoRoom) {
            RefuseFrame(ISAM_OSENOMEM);
            continue;
        }
        if (result != TReceiveResult::Message) return result;
        try {
            UnpackMessage();
        } catch (const EIsamEngineError& e) {
            // A garbled message ends the wait and the connection, while one refused for want of
            // memory is answered and the wait goes on.
            if (request_.Problem() != TWireProblem::NoRoom) {
                Disconnect();
                return TReceiveResult::Broken;
            }
            RefuseFrame(e.ErrorCode());
            continue;
        }
        if (request_.Code() == wire::RequestCallbackResponse) return result;
        ServeNestedRequest();
        if (!Connected()) return TReceiveResult::Broken;
    }
}

// --- data connections ---

void TServerThread::ConnectionEnd() {
    // The log entry comes before the detach, while the session can still supply its handle and
    // user name. A handle of 0 means there is no session to detach.
    TBaseThread::ConnectionEnd();
    LogClosed("Connection closed");
    if (uint32_t handle = SessionHandle()) Server.DetachSession(handle);
}

void TServerThread::LockSessionList() { Server.LockSessions(); }

void TServerThread::UnlockSessionList() { Server.UnlockSessions(); }

void TServerThread::Dispatch(uint16_t code) { DispatchTable(Server.DataRequests, code); }

bool TServerThread::PasswordHook(void* thread, TDataSession*) {
    // Returns true when the client's response starts with a nonzero byte; a lost connection or an
    // unreadable response counts as false. The byte is read before RestoreReply, which swaps the
    // outer request back into place.
    auto* self = static_cast<TServerThread*>(thread);
    if (!self || !self->Connected()) return false;
    self->SaveReply();
    bool again = false;
    if (self->SendInterimReply(InterimReplyKind::Password, nullptr)) {
        if (self->WaitForCallbackResponse() == TReceiveResult::Message) {
            try {
                again = self->Request().ReadByte() != 0;
            } catch (const EIsamEngineError&) { again = false; }
        }
    } else {
        self->Disconnect();
    }
    self->RestoreReply();
    return again;
}

void TServerThread::DatabaseLookupHook(void* thread, const std::string& name, std::string& directory) {
    auto* self = static_cast<TServerThread*>(thread);
    directory.clear();
    if (!self) return;
    // Each session has an in-memory database of its own: the identity a
    // client sends is its own word and could name another client's.
    if (SameText(Trim(name), "Memory")) {
        if (auto* session = dynamic_cast<TServerSession*>(self->Session.load()))
            directory = session->MemoryFolder();
        return;
    }
    // A database the configuration does not give this user raises an engine error that carries the
    // name asked for.
    if (!self->Server.Configuration().GetDatabaseDirectory(self->SessionUserName(), name, directory)) {
        TErrorContext context;
        context.DatabaseName = name;
        RaiseEngineError(ISAM_REMOTENODB, context);
    }
}

void TServerThread::DatabaseRightsHook(void* thread, const std::string& name, uint32_t& rights) {
    auto* self = static_cast<TServerThread*>(thread);
    // Starts from no rights, which is what remains when there is no thread.
    rights = 0;
    if (!self) return;
    if (SameText(Trim(name), "Memory")) {
        rights = TConfiguration::AllDatabaseRights();
        return;
    }
    rights = self->Server.Configuration().GetDatabaseRights(self->SessionUserName(), name);
}

void TServerThread::AccessCheckHook(void* thread, TDataDirectory* database, int kind) {
    auto* self = static_cast<TServerThread*>(thread);
    if (!self || !database || kind < 0 || kind > 10) return;
    // The kind is a bit position in Rights: with Rights at 5 (binary 101), kinds 0 and 2 pass and
    // kind 1 raises the error. Returning without an exception lets the access go on.
    if (!TestBit32(database->Rights, kind)) {
        TErrorContext context;
        context.UserName = self->SessionUserName();
        context.DatabaseName = database->Name;
        RaiseEngineError(ISAM_REMOTENOTAUTH, context);
    }
}

// --- administration connections ---

void TAdminThread::ConnectionEnd() {
    // Same order as for data connections: end, log with the session still attached, then detach,
    // here from the administration list.
    TBaseThread::ConnectionEnd();
    LogClosed("Admin connection closed");
    if (uint32_t handle = SessionHandle()) Server.DetachAdminSession(handle);
}

void TAdminThread::LockSessionList() { Server.LockAdminSessions(); }

void TAdminThread::UnlockSessionList() { Server.UnlockAdminSessions(); }

void TAdminThread::Dispatch(uint16_t code) { DispatchTable(Server.AdminRequests, code); }
