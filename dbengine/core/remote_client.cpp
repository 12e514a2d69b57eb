/*
 * Carries a remote session's requests over one socket and brings the session back when that socket
 * is lost. SendAndReceive finishes the caller's message, connects if needed, sends it, answers
 * interim replies until the final one arrives, and raises an error reply as an engine error.
 * EnsureConnected picks the way in: session id 0 opens a new session, another id resumes the old
 * one. The request lock guards the message buffers and session state for a whole exchange, while
 * the socket lock covers single socket operations. A background thread sends pings when it can get
 * the request lock, and each failure path drops the socket so that the next user reconnects.
 */
#include "dbengine/core/remote_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/scram.h"
#include "platform/net/client_socket.h"
#include "platform/net/tls_context.h"
#include "platform/os/system.h"

namespace {

// Request code sent by Logout; the other request codes used here come from the wire namespace.
constexpr uint16_t kLogout = 30;

}  // namespace

TRemoteClient::TRemoteClient(TDataEngine& engine) : engine_(engine) {}

// The order matters: the ping thread uses the socket, the cipher and the buffers, so it is joined
// before any of them goes. Disconnect can still call the trace hook from here.
TRemoteClient::~TRemoteClient() {
    StopPingTimer();
    Disconnect();
    if (cipher_) engine_.CryptoFree(cipher_);
}

// Multiplying by an odd number modulo 2^32 and then XORing maps different 32-bit process ids to
// different tags. Process id 1 gives 0x9E3779B1 ^ 0x5A1D0000 = 0xC42A79B1.
uint32_t TRemoteClient::ClientTag() {
    // One value for the whole program, different between programs of one
    // computer: derived from the process id once.
    static const uint32_t tag = CurrentProcessId() * 2654435761u ^ 0x5A1D0000u;
    return tag;
}

// The two parts are joined without a separator: computer PC7 and process 120 give PC7120.
std::string TRemoteClient::ClientIdentification() {
    return GetComputerNameShort() + std::to_string(CurrentProcessId());
}

std::string TRemoteClient::HostName() const {
    return Settings.RemoteHost.empty() ? Settings.RemoteAddress : Settings.RemoteHost;
}

// A service text that is set replaces RemotePort completely. The whole text must be a number from
// 1 to 65535: for "12005x" stoi stops after 5 of 6 characters, so the result is -1, with no fall
// back to RemotePort.
int TRemoteClient::PortNumber() const {
    if (Settings.RemoteService.empty()) return Settings.RemotePort;
    try {
        size_t used = 0;
        int port = std::stoi(Settings.RemoteService, &used);
        if (used == Settings.RemoteService.size() && port > 0 && port < 65536) return port;
    } catch (const std::exception&) {}
    return -1;
}

std::string TRemoteClient::GetServerAddressText() const { return HostName(); }

// Takes the socket lock, which is not recursive, so it must not be called by code that already
// holds that lock.
bool TRemoteClient::IsConnected() const {
    std::lock_guard<std::mutex> guard(socketLock_);
    return socket_ && socket_->Connected();
}

// --- tracing and errors ---

void TRemoteClient::Trace(TRemoteTraceEvent event, uint32_t duration, uint16_t requestCode,
                          uint32_t requestSize, uint16_t replyCode, uint32_t replySize) {
    // Needs both the setting and a hook. The hook runs synchronously on the thread that caused the
    // event, which can be the keep-alive thread.
    if (!Settings.RemoteTrace || !OnRemoteTrace) return;
    TRemoteTraceRecord r;
    r.DateTime = LocalNow();
    r.Event = event;
    r.Duration = duration;
    r.Encryption = Settings.RemoteEncryption;
    r.Compression = Settings.RemoteCompression;
    r.Host = Settings.RemoteHost;
    r.Address = Settings.RemoteAddress;
    r.Port = Settings.RemotePort;
    r.Service = Settings.RemoteService;
    r.User = Settings.RemoteUser;
    if (event == rtRequest) {
        r.RequestCode = requestCode;
        r.RequestName = EngineRequestName(requestCode);
        r.RequestSize = requestSize;
    }
    if (event == rtReply) {
        r.ReplyCode = replyCode;
        r.ReplyName = EngineErrorName(replyCode);
        r.ReplySize = replySize;
    }
    OnRemoteTrace(r);
}

void TRemoteClient::Raise(uint16_t code, const std::string& user) {
    TErrorContext context;
    context.ServerAddress = GetServerAddressText();
    context.UserName = user;
    RaiseEngineError(code, context);
}

// Dropping the socket first makes the next request reconnect. The session id is kept, so that
// reconnect resumes the same session.
void TRemoteClient::ConnectionLost() {
    Disconnect();
    Raise(ISAM_REMOTECOMMLOST);
}

// --- connection ---

void TRemoteClient::OpenSocket(TRemoteTraceEvent event) {
    const uint32_t start = TickCount();
    std::unique_ptr<TClientSocket> socket;
    const int port = PortNumber();
    // A port of -1 skips the attempt and leaves the pointer null, so a bad service text ends in
    // the same error as an unreachable server.
    if (port > 0) socket = TClientSocket::Connect(HostName(), port, ConnectTimeoutMs);
    if (!socket || !socket->Connected()) {
        Disconnect();
        Raise(ISAM_REMOTECONNECT);
    }
    // The socket is still local here. It becomes socket_ only after TLS and the certificate check
    // succeed, so other threads cannot send on it before that.
    if (Settings.RemoteTls) SecureSocket(*socket);
    {
        std::lock_guard<std::mutex> guard(socketLock_);
        socket_ = std::move(socket);
    }
    // The traced duration covers the TCP open and the TLS start together.
    Trace(event, TickSpan(start, TickCount()));
}

// Failure arrives in two ways, as a false result with a reason or as an ETlsError. Both end as
// ISAM_REMOTECONNECT with the reason in the error's message.
void TRemoteClient::SecureSocket(TClientSocket& socket) {
    std::string reason;
    bool secured = false;
    try {
        const auto context = TTlsContext::ForClient(Settings.RemoteCaFile);
        secured = socket.StartTls(*context, ConnectTimeoutMs, reason, HostName()) &&
                  CheckServerCertificate(socket, reason);
    } catch (const ETlsError& e) { reason = e.Message(); }
    if (secured) return;
    // The new socket is not yet in socket_, so the member Disconnect below cannot reach it and it
    // is closed here by itself.
    socket.Disconnect();
    Disconnect();
    TErrorContext context;
    context.ServerAddress = GetServerAddressText();
    context.Message = reason;
    RaiseEngineError(ISAM_REMOTECONNECT, context);
}

// The first setting that is filled in decides alone: fingerprint, then CA file, then known-hosts
// file. A fingerprint that does not match fails even if the CA file would have verified the
// certificate.
bool TRemoteClient::CheckServerCertificate(TClientSocket& socket, std::string& reason) const {
    const std::string fingerprint = socket.PeerFingerprint();
    if (!Settings.RemoteCertificateFingerprint.empty()) {
        if (NormalFingerprint(fingerprint) == NormalFingerprint(Settings.RemoteCertificateFingerprint))
            return true;
        reason = "The server's certificate (" + fingerprint + ") is not the one expected";
        return false;
    }
    if (!Settings.RemoteCaFile.empty()) {
        if (socket.PeerVerified(HostName())) return true;
        reason =
            "The server's certificate does not verify by " + Settings.RemoteCaFile + " for " + HostName();
        return false;
    }
    // The port is part of the key, so two servers on one host are recorded and warned about
    // separately.
    const std::string hostAndPort = HostName() + ":" + std::to_string(PortNumber());
    if (!Settings.RemoteKnownHostsFile.empty())
        return CheckKnownHost(Settings.RemoteKnownHostsFile, hostAndPort, fingerprint, reason);
    // Shared by all clients of the process. The warning appears once for each pair of server and
    // fingerprint, so a changed certificate on the same host is reported again.
    static std::mutex warnedLock;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> guard(warnedLock);
    if (warned.insert(hostAndPort + " " + fingerprint).second)
        std::fprintf(stderr, "Warning: the certificate of %s (SHA-256 %s) is accepted unchecked\n",
                     hostAndPort.c_str(), fingerprint.c_str());
    return true;
}

void TRemoteClient::BuildCipher() {
    if (cipher_) engine_.CryptoFree(cipher_);
    // Cleared before CryptoInit, so that if it throws, the destructor does not free the old
    // context a second time.
    cipher_ = nullptr;
    uint8_t key[16];
    // The cipher key is the 16-byte MD5 digest of the encryption password. The context is built
    // even with RemoteEncryption off, because SendLoginStep uses it whenever TLS is off.
    MD5OfString(Settings.RemoteEncryptionPassword, key);
    uint32_t size = 0;
    engine_.CryptoInit(key, 16, size, cipher_);
}

void TRemoteClient::Connect() {
    if (IsConnected()) return;
    // Reset before the socket is opened: if opening fails, the next EnsureConnected starts a new
    // session and does not try to resume an old one.
    sessionId_ = 0;
    OpenSocket(rtConnect);
    try {
        BuildCipher();
    } catch (...) {
        Disconnect();
        Raise(ISAM_REMOTECONNECT);
    }
    Handshake(false);
}

// Session id, secret and cipher all stay as they were; only the socket is new.
void TRemoteClient::Reconnect() {
    if (IsConnected()) return;
    OpenSocket(rtReconnect);
    // The request under way stays as it is: only the handshake's own
    // messages use the answer buffer.
    Handshake(true);
}

void TRemoteClient::Handshake(bool reconnect) {
    std::lock_guard<std::recursive_mutex> guard(requestLock_);
    // While this is set, ReceiveMessage unpacks replies without the cipher. The guard object
    // resets it on every way out, including the exceptions raised below.
    handshake_ = true;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{handshake_};
    answer_.Begin(reconnect ? wire::RequestReconnect : wire::RequestConnect);
    answer_.WriteInt64(ClientVersion);
    if (reconnect) answer_.WriteLong(sessionId_);
    answer_.WriteByte(Settings.RemoteEncryption);
    answer_.WriteText(ClientIdentification());
    answer_.WriteLong(ClientTag());
    // The secret exists only after a successful login, so a session that was connected but not
    // logged in reconnects without a proof.
    if (reconnect && hasSecret_) {
        // Proof of the session's secret, under a counter never used before.
        ++reconnectCounter_;
        // The counter is raised before sending, so a failed reconnect uses up its number too.
        // After a login the first proof carries 1 and the next 2.
        answer_.WriteLong(reconnectCounter_);
        const loginproof::TProof proof = loginproof::ReconnectProof(secret_, sessionId_, reconnectCounter_);
        answer_.WriteItem(proof.data(), loginproof::ProofSize);
    }
    // Handshake messages are signed but go out uncompressed and without the cipher, whatever the
    // settings say.
    answer_.Finish(engine_, engine_.SignatureDigest().data(), 0, nullptr);
    if (!SendBytes(answer_.Data(), answer_.TotalLength())) ConnectionLost();
    Trace(rtRequest, 0, answer_.Code(), answer_.TotalLength());
    if (!ReceiveMessage()) ConnectionLost();
    const uint16_t code = reply_.Code();
    if (code != 0) {
        Disconnect();
        Raise(code);
    }
    // Only the reply to a new connection carries the id and the version, in this order. A secret
    // from an earlier session does not belong to the new id, so it is dropped.
    if (!reconnect) {
        sessionId_ = reply_.ReadLong();
        serverVersion_ = reply_.ReadInt64();
        hasSecret_ = false;
    }
}

// The socket is moved out under the lock and closed after the lock is released, so the trace hook
// may call IsConnected without a deadlock. A second call finds nothing and returns. The session id
// and the logged-in flag are not touched.
void TRemoteClient::Disconnect() {
    std::unique_ptr<TClientSocket> old;
    {
        std::lock_guard<std::mutex> guard(socketLock_);
        old = std::move(socket_);
    }
    if (!old) return;
    const bool was = old->Connected();
    const uint32_t start = TickCount();
    old->SetErrorHandler(nullptr);
    old->Disconnect();
    old.reset();
    if (was) Trace(rtDisconnect, TickSpan(start, TickCount()));
}

void TRemoteClient::EnsureConnected() {
    if (IsConnected()) return;
    if (sessionId_ == 0)
        Connect();
    else
        Reconnect();
}

// Block layout: length byte, user, length byte, text, then zeros up to the padded length. A
// 3-character user with a 10-byte text takes 1 + 3 + 1 + 10 = 15 bytes before padding. One length
// byte limits each part to 255 bytes.
void TRemoteClient::SendLoginStep(const std::string& user, const std::string& text, uint8_t form) {
    BeginRequest(wire::RequestLogin);
    std::vector<uint8_t> block;
    block.push_back(uint8_t(user.size()));
    block.insert(block.end(), user.begin(), user.end());
    block.push_back(uint8_t(text.size()));
    block.insert(block.end(), text.begin(), text.end());
    block.resize(wire::PaddedLength(uint32_t(block.size())), 0);
    // Without TLS the block gets its own encryption, independent of RemoteEncryption, which
    // governs the message as a whole.
    if (cipher_ && !Settings.RemoteTls) engine_.EncryptBuffer(cipher_, block.data(), uint32_t(block.size()));
    request_.WriteLong(uint32_t(block.size()));
    request_.WriteItem(block.data(), uint32_t(block.size()));
    request_.WriteByte(form);
    std::fill(block.begin(), block.end(), 0);
    request_.Finish(engine_, engine_.SignatureDigest().data(), Settings.RemoteCompression,
                    Settings.RemoteEncryption ? cipher_ : nullptr);
    SendRequest();
}

// Error codes of the server are returned and not raised, so that Login can tell a wrong password
// from other failures. A server that breaks the exchange disconnects and raises here.
uint16_t TRemoteClient::VerifierLogin(const std::string& user, const std::string& password) {
    const std::string clientNonce = scram::NewNonce();
    SendLoginStep(user, clientNonce, loginproof::VerifierStart);
    ReceiveReply();
    if (reply_.Code() != 0) return reply_.Code();
    const std::string serverFirst = reply_.ReadText();
    std::string nonce, salt;
    uint32_t iterations = 0;
    // A server that answers outside the exchange, or cannot show that it
    // holds the verifier, is not the server asked for.
    if (!scram::ParseServerFirst(serverFirst, clientNonce, nonce, salt, iterations)) {
        Disconnect();
        Raise(ISAM_REMOTECONNECT);
    }
    scram::TClientKeys keys = scram::DeriveKeys(password, salt, iterations);
    // The authentication text joins the messages of both sides with both nonces, so the client's
    // proof and the server's signature hold for this exchange only.
    const std::string auth = scram::AuthMessage(scram::ClientFirstBare(user, clientNonce), serverFirst,
                                                scram::ClientFinalWithoutProof(nonce));
    const scram::TKey proof = scram::ClientProof(keys, auth);
    SendLoginStep(user, std::string(proof.begin(), proof.end()), loginproof::VerifierProof);
    ReceiveReply();
    if (reply_.Code() != 0) return reply_.Code();
    scram::TKey signature{};
    // The order follows the reply: signature first, then secret. The conditions stop at the first
    // failure, so the stored secret is not overwritten until the server's signature has matched.
    if (reply_.ReadItem(signature.data(), uint32_t(signature.size())) != signature.size() ||
        !scram::SameKey(signature, scram::ServerSignature(keys.ServerKey, auth)) ||
        reply_.ReadItem(secret_.data(), loginproof::SecretSize) != loginproof::SecretSize) {
        Disconnect();
        Raise(ISAM_REMOTECONNECT);
    }
    // The secret travels XORed with a mask that both sides derive from the client key and this
    // exchange; applying the same mask again restores it.
    const scram::TSecretMask mask = scram::SecretMask(keys.ClientKey, auth);
    for (size_t i = 0; i < secret_.size(); ++i) secret_[i] ^= mask[i];
    keys = {};
    hasSecret_ = true;
    // Each login brings a new secret, so the counter can start over with it.
    reconnectCounter_ = 0;
    return 0;
}

void TRemoteClient::Login() {
    // Held over all attempts, so no ping can get between the two login steps. The lock is
    // recursive because Handshake takes it again on this thread.
    std::lock_guard<std::recursive_mutex> guard(requestLock_);
    for (int attempt = 0;;) {
        if (Settings.RemoteUser.empty() || Settings.RemotePassword.empty()) {
            std::string user = Settings.RemoteUser, password = Settings.RemotePassword;
            // The hook receives the values known so far and may change them. Without a hook, an
            // empty user or password ends as a silent abort.
            if (!OnRemoteLogin || !OnRemoteLogin(user, password)) {
                Disconnect();
                throw ERemoteAbort{};
            }
            // Cut to the longest text the wire format allows, because a login step stores each
            // length in one byte.
            Settings.RemoteUser = user.substr(0, wire::MaxTextLength);
            Settings.RemotePassword = password.substr(0, wire::MaxTextLength);
        }
        EnsureConnected();
        const uint16_t code = VerifierLogin(Settings.RemoteUser.substr(0, wire::MaxTextLength),
                                            Settings.RemotePassword.substr(0, wire::MaxTextLength));
        if (code == 0) {
            loggedIn_ = true;
            // Must come after loggedIn_ is set, since StartPingTimer does nothing before that.
            StartPingTimer();
            return;
        }
        // Clearing both values makes the next round ask the hook. Preset credentials count as an
        // attempt, so with a limit of 3 the hook is asked at most twice after them before the
        // error is raised.
        if (code == ISAM_REMOTEINVLOGIN) {
            Settings.RemoteUser.clear();
            Settings.RemotePassword.clear();
            if (++attempt < MaxLoginAttempts) continue;
            Disconnect();
            Raise(code);
        }
        // Other codes are not retried, and the error names the user.
        const std::string user = Settings.RemoteUser;
        Disconnect();
        Raise(code, user);
    }
}

void TRemoteClient::Logout() {
    // The server is told on a best-effort basis: errors are swallowed and no reply is awaited, so
    // the local side is logged out in any case.
    if (loggedIn_) {
        std::lock_guard<std::recursive_mutex> guard(requestLock_);
        try {
            EnsureConnected();
            BeginRequest(kLogout);
            request_.Finish(engine_, engine_.SignatureDigest().data(), Settings.RemoteCompression,
                            Settings.RemoteEncryption ? cipher_ : nullptr);
            if (!TrySend()) {
                Disconnect();
                Reconnect();
                TrySend();
            }
        } catch (...) {}
        loggedIn_ = false;
        Disconnect();
    }
    // Switching the setting off means a later login does not start pings until
    // SetRemotePing(true). The timer is stopped after the request lock has been released.
    Settings.RemotePing = false;
    StopPingTimer();
}

// --- sending and receiving ---

bool TRemoteClient::SendBytes(const uint8_t* bytes, uint32_t length) {
    // A send may take fewer bytes than offered, so the loop continues from the bytes already sent:
    // of 10 bytes, if 6 are taken, the next call offers 4. If the socket goes away midway, the
    // count stays short and the result is false.
    std::lock_guard<std::mutex> guard(socketLock_);
    uint32_t sent = 0;
    while (sent < length && socket_ && socket_->Connected()) {
        const int chunk = int(std::min(length - sent, wire::TransferChunk));
        const int n = socket_->SendBuf(bytes + sent, chunk);
        if (n <= 0) return false;
        sent += uint32_t(n);
    }
    return sent == length;
}

bool TRemoteClient::WaitForData(uint32_t timeoutMs) {
    // The lock is held for the whole wait, so IsConnected, SendBytes and Disconnect on other
    // threads wait as well.
    std::lock_guard<std::mutex> guard(socketLock_);
    return socket_ && socket_->WaitForData(timeoutMs);
}

int TRemoteClient::Receive(void* buffer, int count) {
    std::lock_guard<std::mutex> guard(socketLock_);
    // Without a socket the result is -1; a failed read on an existing socket is reported as 0.
    if (!socket_) return -1;
    const int n = socket_->ReceiveBuf(buffer, count);
    return n < 0 ? 0 : n;
}

bool TRemoteClient::ClosedWhileIdle() {
    if (!IsConnected()) return true;
    // A timeout of 0 only polls. The byte read below is thrown away, because TrySend drops the
    // connection on a true result.
    if (!WaitForData(0)) return false;
    // Nothing is due between requests: readable means closed or garbage.
    uint8_t byte;
    Receive(&byte, 1);
    return true;
}

TMessageWriter& TRemoteClient::BeginRequest(uint16_t code) {
    request_.Begin(code);
    return request_;
}

bool TRemoteClient::TrySend() {
    // Checked first because TCP can accept a send locally after the other side has closed, and the
    // request would then look sent. On every false result the socket is gone, which lets the
    // caller's Reconnect do its work; request_ is unchanged and can be sent again.
    if (ClosedWhileIdle()) {
        Disconnect();
        return false;
    }
    if (!SendBytes(request_.Data(), request_.TotalLength())) {
        Disconnect();
        return false;
    }
    Trace(rtRequest, 0, request_.Code(), request_.TotalLength());
    return true;
}

void TRemoteClient::SendRequest() {
    // Makes no second attempt, unlike SendAndReceive, which reconnects first.
    if (!TrySend()) Raise(ISAM_REMOTECOMMLOST);
}

bool TRemoteClient::ReceiveMessage() {
    // A timeout of 0 counts as 1 second. Widening to 32 bits before multiplying leaves room for
    // the largest setting: 65535 seconds are 65535000 ms.
    const uint32_t waitMs = uint32_t(std::max<uint16_t>(Settings.RemoteTimeout, 1)) * 1000u;
    const TReceiveResult r = reply_.Receive(*this, engine_, waitMs);
    if (r == TReceiveResult::Broken) ConnectionLost();
    if (r == TReceiveResult::Nothing) {
        // No message can also mean that the socket has gone; only a live connection counts as a
        // timeout.
        if (!IsConnected()) ConnectionLost();
        return false;
    }
    try {
        // A message that cannot be unpacked is treated like a lost connection, not as an error
        // reply of the server.
        reply_.Unpack(engine_, handshake_ || !Settings.RemoteEncryption ? nullptr : cipher_);
    } catch (const EIsamEngineError&) { ConnectionLost(); }
    Trace(rtReply, 0, 0, 0, reply_.Code(), reply_.Header().TotalLength);
    return true;
}

int TRemoteClient::ReceiveReply() {
    for (;;) {
        if (!ReceiveMessage()) {
            bool stay = false;
            if (OnRemoteTimeout) OnRemoteTimeout(stay);
            // Waits for another full RemoteTimeout and does not send the request again.
            if (stay) continue;
            // Disconnecting keeps a late reply from being read as the answer to the next request.
            Disconnect();
            throw ERemoteAbort{};
        }
        // Interim kinds are 16-bit values, 0 to 65535, so -1 cannot be confused with one.
        if (reply_.Code() != wire::ResultInterim) return -1;
        const uint16_t kind = reply_.ReadWord();
        if (kind != uint16_t(InterimReplyKind::Password)) return kind;
        const bool again = OnPassword ? OnPassword() : false;
        // Built in answer_, so the request in request_ stays intact. The loop then waits for the
        // next reply to the same request.
        answer_.Begin(wire::RequestCallbackResponse);
        answer_.WriteByte(again);
        answer_.Finish(engine_, engine_.SignatureDigest().data(), Settings.RemoteCompression,
                       Settings.RemoteEncryption ? cipher_ : nullptr);
        if (!SendBytes(answer_.Data(), answer_.TotalLength())) ConnectionLost();
    }
}

void TRemoteClient::AnswerInterim(uint16_t kind, const TInterimHandler& interim) {
    answer_.Begin(wire::RequestCallbackResponse);
    bool send = false;
    // A handler that returns false should leave the reply items unread, because the data-loss
    // default reads them from the current position.
    if (interim) send = interim(kind, reply_, answer_);
    if (!send) {
        // Defaults: a record passes no filter, a progress is not aborted, a
        // data-loss question keeps the server's own answers.
        answer_.Begin(wire::RequestCallbackResponse);
        switch (InterimReplyKind(kind)) {
        case InterimReplyKind::FilterRecord:
            answer_.WriteByte(0);
            send = true;
            break;
        case InterimReplyKind::AbortProgress:
            answer_.WriteByte(0);
            send = true;
            break;
        case InterimReplyKind::DataLoss: {
            // The first byte and the text are read only to reach the two answers that follow,
            // which are sent back unchanged.
            reply_.ReadByte();
            reply_.ReadText();
            const uint8_t goOn = reply_.ReadByte();
            const uint8_t stopAsking = reply_.ReadByte();
            answer_.WriteByte(goOn);
            answer_.WriteByte(stopAsking);
            send = true;
            break;
        }
        default: break;
        }
    }
    // An unknown kind that no handler answered gets no response; the caller just goes on to the
    // next reply.
    if (!send) return;
    answer_.Finish(engine_, engine_.SignatureDigest().data(), Settings.RemoteCompression,
                   Settings.RemoteEncryption ? cipher_ : nullptr);
    if (!SendBytes(answer_.Data(), answer_.TotalLength())) ConnectionLost();
}

void TRemoteClient::SendAndReceive(const TInterimHandler& interim) {
    std::lock_guard<std::recursive_mutex> guard(requestLock_);
    // Finished once, before any reconnect, so a second attempt sends the same bytes. Reconnect
    // leaves request_ and the cipher alone.
    request_.Finish(engine_, engine_.SignatureDigest().data(), Settings.RemoteCompression,
                    Settings.RemoteEncryption ? cipher_ : nullptr);
    if (!IsConnected()) EnsureConnected();
    if (!TrySend()) {
        // Nothing reached the server: the same request once more.
        Reconnect();
        SendRequest();
    }
    for (;;) {
        const int kind = ReceiveReply();
        if (kind < 0) break;
        AnswerInterim(uint16_t(kind), interim);
    }
    CheckReply();
}

void TRemoteClient::CheckReply() {
    const uint16_t code = reply_.Code();
    if (code == 0) return;
    TErrorContext context;
    // Starts at 1 because the first context is the server address, which the client fills in
    // itself. A reply with fewer texts leaves the remaining contexts at their defaults.
    for (int i = 1; i < TErrorContext::Count && !reply_.AtEnd(); ++i) context[i] = reply_.ReadText();
    context.ServerAddress = GetServerAddressText();
    RaiseEngineError(code, context);
}

// --- keep-alive ---

void TRemoteClient::SetRemotePing(bool on) {
    // Before a login only the setting is stored; Login starts the timer later.
    if (on == Settings.RemotePing) return;
    Settings.RemotePing = on;
    if (on)
        StartPingTimer();
    else
        StopPingTimer();
}

void TRemoteClient::SetRemotePingInterval(uint16_t seconds) {
    if (seconds == Settings.RemotePingInterval) return;
    Settings.RemotePingInterval = seconds;
    // A restart is needed because PingLoop reads the interval once, when it starts. With pings
    // off, StartPingTimer does nothing and only the setting changes.
    StopPingTimer();
    StartPingTimer();
}

void TRemoteClient::StartPingTimer() {
    // A joinable thread means a timer already exists, so there is at most one.
    if (!loggedIn_ || !Settings.RemotePing || pingThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(pingLock_);
        // Cleared before the thread starts; a flag left over from an earlier stop would end the
        // new loop at once.
        pingStop_ = false;
    }
    pingThread_ = std::thread([this] { PingLoop(); });
}

void TRemoteClient::StopPingTimer() {
    {
        std::lock_guard<std::mutex> guard(pingLock_);
        // Set under the lock so that the change cannot fall between the loop's test of the flag
        // and its wait, where the wake-up would be lost.
        pingStop_ = true;
    }
    pingWake_.notify_all();
    // A hook called from a ping can end up here on the ping thread, and a thread cannot join
    // itself. Other threads wait until a running ping has finished.
    if (pingThread_.joinable() && pingThread_.get_id() != std::this_thread::get_id()) pingThread_.join();
}

void TRemoteClient::PingLoop() {
    std::unique_lock<std::mutex> lock(pingLock_);
    // An interval of 0 counts as 1 second, which keeps the loop from spinning.
    const auto interval = std::chrono::seconds(std::max<uint16_t>(Settings.RemotePingInterval, 1));
    while (!pingStop_) {
        // True means a stop was requested; false means that the interval passed and a ping is due.
        if (pingWake_.wait_for(lock, interval, [this] { return pingStop_; })) break;
        // Released during the ping, so StopPingTimer can set the flag while network calls are
        // running.
        lock.unlock();
        OnPingTimer();
        lock.lock();
    }
}

bool TRemoteClient::OnPingTimer() {
    if (!requestLock_.try_lock()) return false;  // a request is under way: no ping needed
    bool sent = false;
    // Everything is caught here, because an exception leaving the ping thread would end the
    // program and would also skip the unlock below.
    try {
        EnsureConnected();
        BeginRequest(wire::RequestPing);
        request_.Finish(engine_, engine_.SignatureDigest().data(), Settings.RemoteCompression,
                        Settings.RemoteEncryption ? cipher_ : nullptr);
        sent = TrySend();
        // One more attempt on a new connection, with the message that is already finished.
        if (!sent) {
            Reconnect();
            sent = TrySend();
        }
    } catch (...) { sent = false; }
    requestLock_.unlock();
    return sent;
}
