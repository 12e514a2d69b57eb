/*
 * Administers a remote database server: each method of TAdminClient sends one or more requests
 * over a single connection and waits for each reply. Begin starts a request by its code, the
 * caller writes the fields in the order of the protocol, Run sends it and receives the reply, and
 * the fields are then read in order from the same client. Whatever is needed from a reply must be
 * read before the next Begin. The constructor connects and logs in, so an object that exists has
 * had a successful login.
 */
#include "app/shell/admin_client.h"

#include <strings.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/server/admin_requests.h"

namespace {

// The index is the bit number sent to the server, so the order must match the list the server
// program parses its rights with.
constexpr const char* kRightNames[] = {"read", "insert", "update",   "delete", "create", "alter",
                                       "drop", "rename", "maintain", "backup", "restore"};
constexpr uint32_t kAllRights = 0x7FF;

}  // namespace

// Bits above the eleven known ones are ignored. 9 gives "read" and "delete", and 0 gives an empty
// list; ParseRightNames reads an empty list as all rights, so 0 does not survive the way there and
// back.
std::vector<std::string> RightNames(uint32_t rights) {
    if ((rights & kAllRights) == kAllRights) return {"all"};
    std::vector<std::string> names;
    for (uint32_t bit = 0; bit < std::size(kRightNames); ++bit)
        if (rights & (1u << bit)) names.push_back(kRightNames[bit]);
    return names;
}

uint32_t ParseRightNames(const std::vector<std::string>& names) {
    if (names.empty()) return kAllRights;
    uint32_t rights = 0;
    for (const std::string& name : names) {
        if (name == "all") {
            rights |= kAllRights;
            continue;
        }
        const auto* end = std::end(kRightNames);
        const auto* it = std::find(std::begin(kRightNames), end, name);
        if (it == end) throw std::invalid_argument("unknown right '" + name + "'");
        // The distance from the start of the table is the bit: "update" is at index 2 and adds 4.
        rights |= 1u << (it - std::begin(kRightNames));
    }
    return rights;
}

// Tries a login without asking again for a name and password. The temporary login handler notes
// that it was called and returns false to give up; the abort that follows is then turned into an
// engine error for an invalid login, carrying the server's address and the user name.
void LogInOnce(TRemoteClient& client, const std::function<void()>& logIn) {
    // The client clears the name and password it was refused with: keep them
    // for the message.
    const std::string user = client.Settings.RemoteUser;
    bool refused = false;
    client.OnRemoteLogin = [&](std::string&, std::string&) {
        refused = true;
        return false;
    };
    try {
        logIn();
    } catch (const ERemoteAbort&) {
        // The handler refers to local variables of this function, so it is removed before an
        // exception leaves here.
        client.OnRemoteLogin = nullptr;
        // An abort without a call of the handler has some other cause and is passed on unchanged.
        if (!refused) throw;
        TErrorContext context;
        context.ServerAddress = client.GetServerAddressText();
        context.UserName = user;
        RaiseEngineError(ISAM_REMOTEINVLOGIN, context);
    }
    client.OnRemoteLogin = nullptr;
}

// The trust settings are applied first, so the host, port and login fields set after them have the
// last word. Encryption is switched on in every case; an empty encryption password leaves the one
// already in the settings. If connecting or logging in raises, the destructor does not run, and
// the unique_ptr alone frees the client.
TAdminClient::TAdminClient(TDataEngine& engine, const std::string& host, int port, const std::string& user,
                           const std::string& password, const std::string& encryptionPassword,
                           const TServerTrust& trust)
    : client_(std::make_unique<TRemoteClient>(engine)) {
    TRemoteSettings& s = client_->Settings;
    trust.ApplyTo(s);
    s.RemoteHost = host;
    s.RemoteAddress = host;
    s.RemotePort = port;
    s.RemoteEncryption = true;
    if (!encryptionPassword.empty()) s.RemoteEncryptionPassword = encryptionPassword;
    s.RemoteUser = user;
    s.RemotePassword = password;
    LogInOnce(*client_, [this] {
        client_->Connect();
        client_->Login();
    });
}

// An exception must not leave a destructor, so a failed logout, for example on a broken
// connection, is dropped and the disconnect still follows.
TAdminClient::~TAdminClient() {
    try {
        client_->Logout();
    } catch (const std::exception&) {}
    client_->Disconnect();
}

// Returns the client so that the caller can go straight on to Request() and write the fields.
TRemoteClient& TAdminClient::Begin(uint16_t code) {
    client_->BeginRequest(code);
    return *client_;
}

TRemoteClient& TAdminClient::Run() {
    client_->SendAndReceive();
    return *client_;
}

namespace {

// The count comes from the reply, so the loop is also bounded by MaxListCount and reads no more
// names than that.
std::vector<std::string> ReadNameList(TMessageReader& r) {
    const uint32_t count = r.ReadLong();
    std::vector<std::string> list;
    for (uint32_t i = 0; i < count && i < MaxListCount; ++i) list.push_back(r.ReadText());
    return list;
}

}  // namespace

std::vector<std::string> ReadableDatabaseNames(TRemoteClient& client) {
    client.Lock();  // the client's ping timer sends from another thread
    try {
        client.BeginRequest(request::GetDbNames);
        client.SendAndReceive();
        // The names are copied out while the lock is held, since another request on this client
        // would replace the reply.
        std::vector<std::string> names = ReadNameList(client.Reply());
        client.Unlock();
        return names;
    } catch (...) {
        client.Unlock();
        throw;
    }
}

// Reads on from the current position in the reply, so it can be called again for a second list, as
// GetSettings does.
std::vector<std::string> TAdminClient::ReadList() { return ReadNameList(client_->Reply()); }

std::vector<std::string> TAdminClient::UserNames() {
    Begin(request::GetUserNames);
    Run();
    return ReadList();
}

void TAdminClient::AddUser(const std::string& name, const std::string& password, bool administrator) {
    TMessageWriter& w = Begin(request::AddUser).Request();
    w.WriteText(name);
    w.WriteText(password);
    // The empty text is the description, which SetPassword reads and writes in the same place.
    w.WriteText(std::string());
    w.WriteByte(administrator);
    Run();
}

// Needs two exchanges: the modify request carries all fields of the user, so the description and
// the administrator flag are fetched first and sent back unchanged. Without that, a new password
// would overwrite both.
void TAdminClient::SetPassword(const std::string& name, const std::string& password) {
    Begin(request::GetUser).Request().WriteText(name);
    TMessageReader& r = Run().Reply();
    r.ReadText();  // the server never sends the stored password
    const std::string description = r.ReadText();
    const bool administrator = r.ReadByte() != 0;
    TMessageWriter& w = Begin(request::ModifyUser).Request();
    w.WriteText(name);
    w.WriteText(password);
    w.WriteText(description);
    w.WriteByte(administrator);
    Run();
}

void TAdminClient::DeleteUser(const std::string& name) {
    Begin(request::DeleteUser).Request().WriteText(name);
    Run();
}

std::vector<std::string> TAdminClient::DatabaseNames() {
    Begin(request::GetDbNames);
    Run();
    return ReadList();
}

void TAdminClient::AddDatabase(const std::string& name, const std::string& folder) {
    TMessageWriter& w = Begin(request::AddDb).Request();
    w.WriteText(name);
    w.WriteText(std::string());
    w.WriteText(folder);
    Run();
}

void TAdminClient::DeleteDatabase(const std::string& name) {
    Begin(request::DeleteDb).Request().WriteText(name);
    Run();
}

std::string TAdminClient::DatabaseFolder(const std::string& name) {
    Begin(request::GetDb).Request().WriteText(name);
    TMessageReader& r = Run().Reply();
    // The first text of the reply is read only to get past it; the folder is the second.
    r.ReadText();
    return r.ReadText();
}

// Fetches the names first, then the rights with one request for each, so three patterns take four
// exchanges. ReadList has copied all names before the loop starts, so the later replies cannot
// disturb them.
std::vector<std::pair<std::string, uint32_t>> TAdminClient::DatabaseUsers(const std::string& database) {
    Begin(request::GetDbUserNames).Request().WriteText(database);
    Run();
    std::vector<std::pair<std::string, uint32_t>> users;
    for (const std::string& pattern : ReadList()) {
        TMessageWriter& w = Begin(request::GetDbUser).Request();
        w.WriteText(database);
        w.WriteText(pattern);
        users.emplace_back(pattern, Run().Reply().ReadLong());
    }
    return users;
}

// Looks through the entries the database has to choose between modifying and adding. The rights
// sent are exactly those given, not joined with the ones held: a user with "read" who is granted
// "insert" is sent as 2, not 3.
void TAdminClient::Grant(const std::string& database, const std::string& user, uint32_t rights) {
    // The server finds names whatever their letter case.
    for (const auto& [pattern, held] : DatabaseUsers(database)) {
        if (::strcasecmp(pattern.c_str(), user.c_str()) != 0) continue;
        TMessageWriter& w = Begin(request::ModifyDbUser).Request();
        w.WriteText(database);
        w.WriteText(user);
        w.WriteLong(rights);
        Run();
        return;
    }
    TMessageWriter& w = Begin(request::AddDbUser).Request();
    w.WriteText(database);
    w.WriteText(user);
    w.WriteLong(rights);
    Run();
}

void TAdminClient::Revoke(const std::string& database, const std::string& user) {
    TMessageWriter& w = Begin(request::DeleteDbUser).Request();
    w.WriteText(database);
    w.WriteText(user);
    Run();
}

std::vector<TAdminSession> TAdminClient::Sessions() {
    Begin(request::GetSessions);
    const uint32_t count = Run().Reply().ReadLong();
    std::vector<TAdminSession> sessions;
    // Sessions are asked for by position, counted from 1, and each takes its own exchange. The
    // list may change between them, so the count is only an upper bound.
    for (uint32_t number = 1; number <= count; ++number) {
        Begin(request::GetSessionInfo).Request().WriteLong(number);
        TMessageReader& r = Run().Reply();
        if (r.ReadByte() == 0) break;  // the list shrank meanwhile
        TAdminSession s;
        // The fields must be read in exactly this order, since the reply is a plain sequence of
        // values.
        s.Handle = r.ReadLong();
        s.Created = r.ReadDouble();
        s.LastActivity = r.ReadDouble();
        s.UserName = r.ReadText();
        s.Address = r.ReadText();
        s.Encrypted = r.ReadByte() != 0;
        s.LastAddress = r.ReadText();
        sessions.push_back(std::move(s));
    }
    return sessions;
}

bool TAdminClient::EndSession(uint32_t handle) {
    Begin(request::RemoveSession).Request().WriteLong(handle);
    // The reply's byte tells whether the session was ended; zero gives false.
    return Run().Reply().ReadByte() != 0;
}

uint32_t TAdminClient::StatementTimeLimit(const std::string& user) {
    Begin(request::GetStatementTimeLimit).Request().WriteText(user);
    return Run().Reply().ReadLong();
}

void TAdminClient::SetStatementTimeLimit(const std::string& user, uint32_t seconds) {
    TMessageWriter& w = Begin(request::SetStatementTimeLimit).Request();
    w.WriteText(user);
    w.WriteLong(seconds);
    Run();
}

TAdminSettings TAdminClient::GetSettings() {
    Begin(request::GetConfig);
    TMessageReader& r = Run().Reply();
    TAdminSettings s;
    s.LoginsDisabled = r.ReadByte() != 0;
    s.MaxConnections = r.ReadWord();
    s.ConnectionTimeout = r.ReadWord();
    s.SweepInterval = r.ReadWord();
    s.DeadSessionExpiry = r.ReadWord();
    s.DeadSessionLimit = r.ReadWord();
    s.TempDirectory = r.ReadText();
    // The two lists follow each other in the reply, allowed addresses first; SetSettings writes
    // them in the same order.
    s.AllowedAddresses = ReadList();
    s.BlockedAddresses = ReadList();
    return s;
}

// The request carries every setting at once. To change one, read them with GetSettings, alter that
// field and send the whole back, or the others are overwritten with the defaults of the structure.
void TAdminClient::SetSettings(const TAdminSettings& s) {
    TMessageWriter& w = Begin(request::ModifyConfig).Request();
    w.WriteByte(s.LoginsDisabled);
    w.WriteWord(s.MaxConnections);
    w.WriteWord(s.ConnectionTimeout);
    w.WriteWord(s.SweepInterval);
    w.WriteWord(s.DeadSessionExpiry);
    w.WriteWord(s.DeadSessionLimit);
    w.WriteText(s.TempDirectory);
    for (const auto* list : {&s.AllowedAddresses, &s.BlockedAddresses}) {
        // Each list goes out as its length followed by its texts, the form ReadNameList reads; an
        // empty list is just a zero.
        w.WriteLong(uint32_t(list->size()));
        for (const std::string& a : *list) w.WriteText(a);
    }
    Run();
}
