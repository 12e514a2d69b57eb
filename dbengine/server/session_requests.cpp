/*
 * Answers the requests that open, resume and end a client's session, for data and administration
 * connections through the same functions and an admin flag. A connect or reconnect reads its
 * items, passes a row of checks and ties the connection to a session. An accepted connect also
 * draws the nonce that a later challenge login on that connection is checked against. Login then
 * proves the user against the configuration and, in the challenge form, hands out a secret for the
 * session. Logout leaves the removal of the session to a step that runs after the request. State
 * passes between requests through the connection's thread object and its session, the latter
 * changed here under the session list lock.
 */
#include "dbengine/server/session_requests.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/errors.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/log_record.h"

namespace {

struct TConnectItems {
    int64_t Version = 0;
    uint32_t Handle = 0;
    bool Encrypted = false;
    std::string Identity;
    uint32_t ThreadId = 0;
};

// Reads the items in wire order; a reconnect has the session handle after the version and may end
// with a counter and a proof. Bytes left after the thread id are the only sign of that proof, so a
// new item placed there would be taken for it. Version, identity and thread id are also kept on
// the connection, before any check has run.
TConnectItems ReadConnectItems(TBaseThread& t, bool reconnect) {
    TConnectItems items;
    TMessageReader& r = t.Request();
    items.Version = r.ReadInt64();
    if (reconnect) items.Handle = r.ReadLong();
    items.Encrypted = r.ReadByte() != 0;
    items.Identity = r.ReadText();
    items.ThreadId = r.ReadLong();
    t.HasReconnectProof = reconnect && !r.AtEnd();
    if (t.HasReconnectProof) {
        t.ReconnectCounter = r.ReadLong();
        r.ReadExact(t.ReconnectProof.data(), loginproof::ProofSize);
    }
    t.ClientVersion = items.Version;
    t.ClientIdentity = items.Identity;
    t.ClientThreadId = items.ThreadId;
    return items;
}

// A refused connect or reconnect: the code alone, then the connection ends.
void Refuse(TBaseThread& t, uint16_t code, uint8_t event, const std::string& message) {
    t.Log(lcWarning, event, message);
    t.BeginReply(code);
    t.CloseAfterReply = true;
}

// Needs the session to be attached already, because its handle goes into the reply. The nonce
// stays on the connection, since Login computes the expected proof from it.
void AcceptedReply(TBaseThread& t) {
    t.BeginReply(0);
    t.Reply().WriteLong(t.SessionHandle());
    t.Reply().WriteInt64(TDataServer::ServerVersion);
    // The identification item is the challenge of this connection's login.
    t.LoginNonce = loginproof::NewNonce();
    t.Reply().WriteItem(t.LoginNonce.data(), loginproof::NonceSize);
}

// Administration always needs an encrypted connection, data connections when
// the server says so; a data server that requires encryption but keys it from
// the well-known default password protects nothing and is refused as well.
bool EncryptionSatisfied(TDataServer& server, bool encrypted, bool admin) {
    if (admin) return encrypted;
    if (!server.EncryptedOnly()) return true;
    return encrypted && !server.UsesDefaultKey();
}

// A connection holds one session: a second connect or reconnect on it would
// leave the first session pointing at a connection that no longer knows it.
bool HoldsSession(TBaseThread& t) {
    // When this returns true the reply has already been made, so the caller must return without
    // starting another.
    if (t.SessionHandle() == 0) return false;
    t.SendInvalidRequestReply();
    return true;
}

// Each check returns at the first refusal, so a refused client never reaches the session list.
// Only data connections count against the connection limit; an administrator can still connect
// when it is reached.
void Connect(TDataServer& server, TBaseThread& t, bool admin) {
    if (HoldsSession(t)) return;
    const TConnectItems items = ReadConnectItems(t, false);
    const std::string prefix = admin ? "Admin connection" : "Connection";
    // Integer division keeps only the leading part: 40000 to 49999 give 4 and pass, while 39999
    // gives 3 and is refused.
    if (items.Version / 10000 != 4)
        return Refuse(t, ISAM_REMOTEVERSION, leConnectionRefused,
                      "Connection rejected, incorrect client version");
    if (!EncryptionSatisfied(server, items.Encrypted, admin))
        return Refuse(t, ISAM_REMOTEENCRYPTREQ, leConnectionRefused,
                      prefix + " rejected, encrypted connection required");
    if (!admin && !server.CanAcceptConnection())
        return Refuse(t, ISAM_REMOTEMAXCONNECT, leConnectionRefused,
                      "Connection rejected, max connections reached");
    if (!server.Configuration().IsAddressAllowed(t.ClientAddress))
        return Refuse(t, ISAM_REMOTEADDRESSBLOCK, leAddressBlocked, prefix + " rejected, address is blocked");
    t.Encrypted = items.Encrypted;
    // The casts are unchecked: the admin flag must match the real type of the thread, which rests
    // on each handler table being used only by its own kind of connection.
    if (admin)
        server.AddAdminSession(static_cast<TAdminThread&>(t));
    else
        server.AddSession(static_cast<TServerThread&>(t));
    t.Log(lcInformation, leConnectionAccepted, prefix + " accepted");
    AcceptedReply(t);
}

void Reconnect(TDataServer& server, TBaseThread& t, bool admin) {
    if (HoldsSession(t)) return;
    const TConnectItems items = ReadConnectItems(t, true);
    const std::string prefix = admin ? "Admin re-connection" : "Re-connection";
    if (!EncryptionSatisfied(server, items.Encrypted, admin))
        return Refuse(t, ISAM_REMOTEENCRYPTREQ, leConnectionRefused,
                      prefix + " rejected, encrypted connection required");
    if (!admin && !server.CanAcceptConnection())
        return Refuse(t, ISAM_REMOTEMAXCONNECT, leConnectionRefused,
                      "Re-connection rejected, max connections reached");
    if (!server.Configuration().IsAddressAllowed(t.ClientAddress))
        return Refuse(t, ISAM_REMOTEADDRESSBLOCK, leAddressBlocked, prefix + " rejected, address is blocked");
    t.Encrypted = items.Encrypted;
    // Only a failure that sets retry is worth waiting for; any other ends the loop at once. With
    // 25 attempts and 200 ms after each, a client waits about 5 seconds before it is refused.
    for (int attempt = 0; attempt < ReconnectAttempts; ++attempt) {
        bool retry = false;
        const bool attached =
            admin ? server.ReattachAdminSession(static_cast<TAdminThread&>(t), items.Handle, retry)
                  : server.ReattachSession(static_cast<TServerThread&>(t), items.Handle, retry);
        if (attached) {
            t.Log(lcInformation, leReconnectionAccepted, prefix + " accepted");
            t.BeginReply(0);
            return;
        }
        if (!retry) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(ReconnectRetryMs));
    }
    // The earlier refusals come before this flag is set, so it is put back to leave the connection
    // in the same state as they do.
    t.Encrypted = false;
    Refuse(t, ISAM_REMOTECONNECT, leReconnectionNoSession, prefix + " rejected, session not found");
}

// A login block: the user name and either the password (the older form)
// or the proof of the challenge form.
struct TCredentials {
    std::string UserName;
    std::string Password;
    bool Challenge = false;
    loginproof::TProof Proof{};
    ~TCredentials() { std::fill(Password.begin(), Password.end(), '\0'); }
};

// Unpacks the login block after checking each length against the bytes received. For the user
// "anna" and the password "secret", block[0] is 4, block[5] is 6 and at least 12 bytes are needed;
// padding up to 16 is ignored. Two names of the greatest length, 255, need 2 + 255 + 255 = 512
// bytes, just the size of the buffer.
TCredentials ReadLoginBlock(TBaseThread& t) {
    TMessageReader& r = t.Request();
    const uint32_t length = r.ReadLong();
    uint8_t block[MaxLoginBlock] = {};
    const uint32_t got = t.ReadItem(block, sizeof(block));
    // The announced length must equal what arrived, and two bytes are the least that can hold both
    // length fields.
    if (got != length || got < 2) RaiseEngineError(ISAM_UNCOMPRESS);
    TCredentials c;
    // The form byte follows the block and is not enciphered. A request that ends with the block,
    // or has another value here, is read as the password form.
    c.Challenge = !r.AtEnd() && r.ReadByte() == loginproof::ChallengeForm;
    t.Decipher(block, got);
    const uint32_t u = block[0];
    // Makes sure the second length byte, at offset 1 + u, lies inside the received data before it
    // is read.
    if (1 + u + 1 > got) RaiseEngineError(ISAM_UNCOMPRESS);
    const uint32_t p = block[1 + u];
    if (2 + u + p > got) RaiseEngineError(ISAM_UNCOMPRESS);
    c.UserName.assign(reinterpret_cast<const char*>(block + 1), u);
    if (c.Challenge) {
        // The proof takes the password's place in the block, and its length must match exactly
        // because it is copied into an array of fixed size.
        if (p != loginproof::ProofSize) RaiseEngineError(ISAM_UNCOMPRESS);
        std::memcpy(c.Proof.data(), block + 2 + u, p);
    } else {
        c.Password.assign(reinterpret_cast<const char*>(block + 2 + u), p);
    }
    std::memset(block, 0, sizeof(block));
    return c;
}

// Checks the credentials against the catalogue; the stored password of the
// user when they pass.
bool CheckCredentials(TDataServer& server, TBaseThread& t, const TCredentials& c, std::string& password) {
    // With the older form switched off, a plain password is refused before the catalogue is asked.
    if (!c.Challenge && !server.Settings().LegacyLogin) return false;
    // The configuration calls back with a stored password and the callback decides whether it
    // matches. A challenge login is checked by computing the proof again from this connection's
    // nonce, the name and the stored password. The stored password is handed out only on a match,
    // as GiveSecret needs it for its key.
    return server.Configuration().CheckLoginWith(c.UserName, t.ClientAddress, [&](const std::string& stored) {
        const bool proved =
            c.Challenge
                ? loginproof::SameProof(loginproof::LoginProof(t.LoginNonce, c.UserName, stored), c.Proof)
                : TConfiguration::SamePassword(stored, c.Password);
        if (proved) password = stored;
        return proved;
    });
}

// Gives the session a fresh secret and writes it, enciphered with the key
// of the challenge and the password, into the reply.
void GiveSecret(TDataServer& server, TBaseThread& t, const std::string& password) {
    // The session must get its copy first: the local one is then enciphered in place and sent. The
    // counter starts again at 0 together with the new secret.
    loginproof::TSecret secret = loginproof::NewSecret();
    t.LockSessionList();
    if (TBaseSession* s = t.Session.load()) {
        s->HasSecret = true;
        s->Secret = secret;
        s->ReconnectCounter = 0;
    }
    t.UnlockSessionList();
    loginproof::CipherSecret(server.Engine(), t.LoginNonce, password, secret, true);
    t.Reply().WriteItem(secret.data(), loginproof::SecretSize);
    secret.fill(0);
}

// A refused login keeps the connection and the session without a user.
void RefuseLogin(TBaseThread& t, uint16_t code, uint8_t event, const std::string& user,
                 const std::string& message) {
    t.LogAs(lcWarning, event, user, message);
    t.BeginReply(code);
}

void SetUserName(TBaseThread& t, const std::string& user) {
    t.LockSessionList();
    if (TBaseSession* s = t.Session.load()) s->UserName = user;
    t.UnlockSessionList();
}

// The order matters: the throttle is asked before the password is checked, and a data connection
// takes its login slot only after the password has passed, so failed logins use none up. The
// session's login event runs before the reply is begun.
void Login(TDataServer& server, TBaseThread& t, bool admin) {
    TCredentials c = ReadLoginBlock(t);
    TConfiguration& config = server.Configuration();
    const std::string refused = admin ? "Invalid admin login" : "Invalid login";
    // Disabled logins stop data users only, so an administrator can still log in while the setting
    // is on.
    if (!admin && config.GetSettings().LoginsDisabled)
        return RefuseLogin(t, ISAM_REMOTENOLOGIN, leLoginDenied, c.UserName, "Login denied");
    std::string password;
    // A throttled login gets the same code and message as a wrong password, so the client cannot
    // tell the two apart. It is not counted as another failure.
    if (!server.LoginThrottle().Admit(t.ClientAddress, c.UserName)) {
        return RefuseLogin(t, ISAM_REMOTEINVLOGIN, leInvalidLogin, c.UserName, refused);
    }
    if (!CheckCredentials(server, t, c, password)) {
        server.LoginThrottle().Failed(t.ClientAddress, c.UserName);
        return RefuseLogin(t, ISAM_REMOTEINVLOGIN, leInvalidLogin, c.UserName, refused);
    }
    server.LoginThrottle().Succeeded(t.ClientAddress, c.UserName);
    // The password was right at this point, so the throttle has already been told of a success;
    // only the right to administer is missing, and that has a code of its own.
    if (admin && !config.IsAdministrator(c.UserName))
        return RefuseLogin(t, ISAM_REMOTENOTADMIN, leInvalidLogin, c.UserName, refused);
    if (admin)
        SetUserName(t, c.UserName);
    else if (!server.TakeLoginSlot(t, c.UserName))
        return RefuseLogin(t, ISAM_REMOTEMAXCONNECT, leConnectionRefused, c.UserName,
                           "Login rejected, max connections reached");
    t.LoggedIn();
    if (!admin) {
        TBaseSession* s = t.Session.load();  // pinned by the request
        if (s) server.RunSessionEvent(*s, &TBaseSession::DoLogin);
    }
    t.LogAs(lcInformation, leLogin, c.UserName, admin ? "Admin login" : "Login");
    t.BeginReply(0);
    // Must follow BeginReply, because the secret is written into that reply as an item. A login in
    // the password form gets the result code alone.
    if (c.Challenge) GiveSecret(server, t, password);
    std::fill(password.begin(), password.end(), '\0');
}

// The session goes once the request is over (its pin is released then);
// no reply follows.
void Logout(TDataServer& server, TBaseThread& t, bool admin) {
    // Not while a request of the session waits for the client's answer.
    auto* session = admin ? nullptr : static_cast<TServerSession*>(t.Session.load());
    // The pointer is null for administration connections, which skips the check.
    if (session && session->Handles.AnyBusy()) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    t.Log(lcInformation, leLogout, "Logout");
    const uint32_t handle = t.SessionHandle();
    // Runs after this function has returned, so the handle is captured by value; the server is
    // held by reference and must still exist then.
    t.AfterRequest = [&server, handle, admin] {
        if (admin)
            server.RemoveAdminSession(handle);
        else
            server.RemoveSession(handle);
    };
    t.Disconnect();
}

// All items are read and checked before the first setter runs, so a refused request leaves the
// engine session's parameters as they were.
void SessionParams(TBaseThread& t) {
    TMessageReader& r = t.Request();
    const bool flush = r.ReadByte() != 0;
    const bool strict = r.ReadByte() != 0;
    const uint8_t retries = r.ReadByte();
    // The word is taken as signed, so 0xFFFF on the wire becomes -1.
    const auto wait = int16_t(r.ReadWord());
    const uint8_t protocol = r.ReadByte();
    const uint16_t steps = r.ReadWord();
    // Rejects values above the last accepted protocol, which the cast to TLockProtocol further
    // down relies on.
    if (protocol > lpOptimistic) RaiseEngineError(ISAM_UNCOMPRESS);
    auto* session = static_cast<TServerSession*>(t.Session.load());
    if (!session || !session->EngineSession) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    TDataSession& s = *session->EngineSession;
    s.SetForceBufferFlush(flush);
    s.SetStrictChangeDetection(strict);
    s.SetLockRetryCount(retries);
    s.SetLockWaitTime(wait);
    s.SetLockProtocol(TLockProtocol(protocol));
    s.SetProgressSteps(steps);
    t.BeginReply(0);
}

// A user's change of its own password: it needs the old password and an
// encrypted connection, so that neither travels readable.
void ChangePassword(TDataServer& server, TBaseThread& t) {
    if (!t.Encrypted) RaiseEngineError(ISAM_REMOTEENCRYPTREQ);
    TMessageReader& r = t.Request();
    const std::string user = r.ReadText();
    const std::string oldPassword = r.ReadText();
    const std::string newPassword = r.ReadText();
    TErrorContext context;
    context.UserName = user;
    // The name sent must be that of the session's own user, so this request cannot change another
    // user's password. The error carries the name that was sent.
    if (CompareTextShort(user, t.SessionUserName()) != 0) RaiseEngineError(ISAM_REMOTENOUSER, context);
    // Being logged in is not enough: the old password is checked again for each change.
    if (!server.Configuration().CheckLogin(user, oldPassword, t.ClientAddress))
        RaiseEngineError(ISAM_REMOTEINVLOGIN);
    if (!server.Configuration().SetUserPassword(user, newPassword))
        RaiseEngineError(ISAM_REMOTENOUSER, context);
    t.BeginReply(0);
}

}  // namespace

// Fills both tables from one loop; each handler keeps its own copy of the admin flag and a
// reference to the server, which must outlive the handlers. Changing a password is registered for
// data connections only.
void RegisterSessionRequests(TDataServer& server) {
    for (bool admin : {false, true}) {
        auto& table = admin ? server.AdminRequests : server.DataRequests;
        table[request::Connect] = [&server, admin](TBaseThread& t) { Connect(server, t, admin); };
        table[request::Reconnect] = [&server, admin](TBaseThread& t) { Reconnect(server, t, admin); };
        table[request::Login] = [&server, admin](TBaseThread& t) { Login(server, t, admin); };
        table[request::Logout] = [&server, admin](TBaseThread& t) { Logout(server, t, admin); };
    }
    server.DataRequests[request::SessionParams] = [](TBaseThread& t) { SessionParams(t); };
    // Administration connections may send session parameters too, but the items are left unread
    // and the request simply succeeds.
    server.AdminRequests[request::SessionParams] = [](TBaseThread& t) { t.BeginReply(0); };
    server.DataRequests[request::ChangePassword] = [&server](TBaseThread& t) { ChangePassword(server, t); };
}
