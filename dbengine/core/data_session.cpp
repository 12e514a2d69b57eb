/*
 * Keeps one client context of the engine: the table passwords it knows, the databases it has open
 * and the hooks it calls. Opening a folder or "Memory" looks for a database already open there and
 * shares it by use count; the last close destroys it. Passwords are kept with their digest and
 * cipher context, so that a table's stored digest can be matched without its text. Password
 * changes and database opens and closes take an extra path when the session is remote. The factory
 * at the end lets the engine make and free sessions without handling their type itself.
 */
#include "dbengine/core/data_session.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/core_link.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/core/utils.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/os/system.h"

namespace {

// Trimmed, native separators, one trailing separator (empty stays empty).
std::string WithTrailingDelimiter(const std::string& folder) {
    return IncludeTrailingPathDelimiter(ToNativePath(Trim(folder)));
}

}  // namespace

// ---------------------------------------------------------------------------
// TDataPassword

void TDataPassword::SetPassword(const std::string& text) {
    Text = text;
    MD5OfString(text, Digest.data());
    // The digest is the cipher key, so it has to be computed before the context is made.
    void* context = CipherInit(Digest.data(), uint32_t(Digest.size()), ContextSize);
    // Only a context with a size is the password's to free; one of size 0
    // stays with the init hook that made it.
    if (!context)
        CipherContext.reset();
    else if (ContextSize > 0)
        CipherContext = TCipherContextPtr(context, CipherFree);
    else
        CipherContext = TCipherContextPtr(context, [](void*) {});
}

// Session is not copied: the target stays with its own session. A later SetPassword on either
// object replaces only that object's pointer, so the other keeps its working context.
void TDataPassword::Assign(const TDataPassword& other) {
    Text = other.Text;
    Digest = other.Digest;
    CipherContext = other.CipherContext;  // shared: freed with its last owner
    ContextSize = other.ContextSize;
}

bool TDataPassword::MatchesDigest(const uint8_t encipheredDigest[16]) const {
    if (!CipherContext) return false;
    // Deciphering works in place, so it runs on a copy and the caller's bytes stay as they were
    // stored.
    uint8_t copy[16];
    std::memcpy(copy, encipheredDigest, 16);
    CipherDecrypt(CipherContext.get(), copy, 16);
    return std::memcmp(copy, Digest.data(), 16) == 0;
}

std::array<uint8_t, 16> TDataPassword::EncipheredDigest() const {
    std::array<uint8_t, 16> copy = Digest;
    if (CipherContext) CipherEncrypt(CipherContext.get(), copy.data(), 16);
    return copy;
}

// ---------------------------------------------------------------------------
// TDataSession

TDataSession::TDataSession(TDataEngine* engine)
    : Engine(engine), CurrentDirectory(WithTrailingDelimiter(GetCurrentDirectoryShort())),
      PrivateDirectory(WithTrailingDelimiter(GetTempDirectory())) {}

TDataSession::~TDataSession() {
    // Only the local list: the server drops its copy with the session.
    while (!Passwords.empty()) Passwords.pop_back();
    // Databases go before Logout and while the session's members still exist, because each one
    // holds a plain pointer back to this session.
    FreeAllDatabases();
    Logout();
}

void TDataSession::AddPassword(const std::string& text) {
    if (text.empty()) return;
    // Sent before the duplicate check, so the server is told even when the text is already in the
    // local list.
    RemotePassword(remote_code::AddPassword, text);
    if (HasPassword(text)) return;
    auto password = std::make_unique<TDataPassword>(this);
    password->SetPassword(text);
    Passwords.push_back(std::move(password));
}

void TDataSession::RemovePassword(const std::string& text) {
    RemotePassword(remote_code::DelPassword, text);
    for (size_t i = 0; i < Passwords.size(); ++i)
        if (Passwords[i]->Matches(text)) {
            // AddPassword keeps the texts distinct, so one erase is enough; returning at once also
            // avoids going on with an index that the erase has shifted.
            Passwords.erase(Passwords.begin() + i);
            return;
        }
}

void TDataSession::RemoveAllPasswords() {
    RemotePassword(remote_code::DelAllPasswords, {});
    while (!Passwords.empty()) Passwords.pop_back();
}

TDataPassword* TDataSession::FindPassword(const std::string& text) const {
    for (auto& p : Passwords)
        if (p->Matches(text)) return p.get();
    return nullptr;
}

// Each password deciphers the bytes with its own context, so the search costs one decipherment per
// password tried. The result belongs to the list and is valid until that password is removed.
TDataPassword* TDataSession::FindPasswordForDigest(const uint8_t encipheredDigest[16]) const {
    for (auto& p : Passwords)
        if (p->MatchesDigest(encipheredDigest)) return p.get();
    return nullptr;
}

std::string TDataSession::GetPrivateDirectory() const {
    return PrivateDirectory.empty() ? CurrentDirectory : PrivateDirectory;
}

void TDataSession::SetPrivateDirectory(const std::string& folder) {
    // A blank folder is stored as empty, which makes GetPrivateDirectory fall back to the current
    // directory, not to the temporary one set by the constructor.
    PrivateDirectory = Trim(folder).empty() ? std::string() : WithTrailingDelimiter(folder);
}

TDataDirectory* TDataSession::OpenDataDirectory(const std::string& name, const std::string& folder) {
    if (Remote) return OpenRemoteDataDirectory(name);
    bool memory = SameText(Trim(name), "Memory");
    std::string path;
    if (memory)
        path = WithTrailingDelimiter(folder);
    else
        path = Trim(folder).empty() ? CurrentDirectory : WithTrailingDelimiter(folder);
    // Only a folder database must exist on disk; the path of "Memory" is neither resolved nor
    // checked.
    if (!memory) {
        path = WithTrailingDelimiter(ResolvePath(path));
        if (!DirectoryExists(path)) {
            TErrorContext context;
            context.DatabaseName = ExcludeTrailingPathDelimiter(path);
            context.TableName = context.DatabaseName;
            RaiseEngineError(ISAM_OSENOENT, context);
        }
    }
    TDataDirectory* found = nullptr;
    // The kind and the path decide, not the name. Opening one folder first as "A" and then as "B"
    // gives the same object with a use count of 2, still named "A".
    for (auto& d : Databases)
        if (d->IsMemory() == memory && SameText(d->Path, path)) found = d.get();
    if (!found) {
        Databases.push_back(std::make_unique<TDataDirectory>(this, path, memory ? "Memory" : name));
        found = Databases.back().get();
    }
    ++found->UseCount;
    return found;
}

// Each call gives back one OpenDataDirectory: a count of 2 drops to 1 and the database stays, a
// count of 1 drops to 0 and it is destroyed, leaving the caller's pointer invalid. A pointer that
// is not in the list is ignored.
void TDataSession::CloseDataDirectory(TDataDirectory* database) {
    for (size_t i = 0; i < Databases.size(); ++i) {
        if (Databases[i].get() != database) continue;
        // The count is unsigned, so decrementing 0 would wrap to 65535 and keep the database open.
        if (database->UseCount == 0) return;
        if (--database->UseCount > 0) return;
        // Has to come before the erase, which destroys the object passed here.
        if (Remote) CloseRemoteDataDirectory(database);
        Databases.erase(Databases.begin() + i);
        return;
    }
}

// Ignores the use counts, so pointers still held from OpenDataDirectory become invalid.
void TDataSession::FreeAllDatabases() {
    while (!Databases.empty()) Databases.erase(Databases.begin());
}

void TDataSession::SetPasswordHook(void* userData, TPasswordHook hook) { passwordHook_ = {userData, hook}; }

bool TDataSession::DoPassword() {
    return passwordHook_.Hook ? passwordHook_.Hook(passwordHook_.UserData, this) : false;
}

// Turning the mode on saves the password hook, so one set during the procedure lasts only until
// the mode is turned off. Calls must alternate: off without an earlier on would restore an empty
// pair and drop the hook.
void TDataSession::SetServerProcedureMode(bool on) {
    if (on) {
        savedPasswordHook_ = passwordHook_;
        ServerProcedure = true;
    } else {
        passwordHook_ = savedPasswordHook_;
        savedPasswordHook_ = {};
        ServerProcedure = false;
    }
}

std::string TDataSession::LookupDatabaseDirectory(const std::string& name) const {
    std::string directory;
    if (lookupHook_.Hook) lookupHook_.Hook(lookupHook_.UserData, name, directory);
    return directory;
}

uint32_t TDataSession::GetDatabaseRights(const std::string& name) const {
    uint32_t rights = 0;
    if (rightsHook_.Hook) rightsHook_.Hook(rightsHook_.UserData, name, rights);
    return rights;
}

void TDataSession::CheckAccess(TDataDirectory* database, int kind) const {
    if (accessHook_.Hook) accessHook_.Hook(accessHook_.UserData, database, kind);
}

void TDataSession::BindToServerThread(void* thread) {
    // Generic because the pairs differ in hook type. A pair without a hook keeps its user data.
    auto bind = [thread](auto& pair) {
        if (pair.Hook) pair.UserData = thread;
    };
    bind(lookupHook_);
    bind(rightsHook_);
    bind(accessHook_);
    // During a server procedure the saved pair is the one that comes back afterwards, so it must
    // carry the new thread; the procedure's own hook keeps its user data.
    bind(ServerProcedure ? savedPasswordHook_ : passwordHook_);
    for (auto& d : Databases) d->BindToServerThread(thread);
}

bool TDataSession::IsServerSession() const { return Engine && Engine->ServerMode && !ServerProcedure; }

// ---------------------------------------------------------------------------

namespace {
class TDataSessionFactory : public TEngineSessionFactory {
public:
    TDataSession* NewSession(TDataEngine& engine) override { return new TDataSession(&engine); }
    // Pairs with the plain new in NewSession; the session's destructor frees its databases and
    // logs out.
    void FreeSession(TDataSession* session) override { delete session; }
    void SetCallbackMode(TDataSession* session, bool on) override {
        if (session) session->SetServerProcedureMode(on);
    }
};
}  // namespace

TEngineSessionFactory& DataSessionFactory() {
    // Built on the first call and shared by all callers; it holds no state of its own.
    static TDataSessionFactory factory;
    return factory;
}
