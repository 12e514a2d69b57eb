/*
 * Keeps the server's catalogue in memory: users, databases, procedures, events, time limits and
 * settings, and answers who may log in and with which rights. Reading methods hold lock_ and hand
 * out copies. Methods that edit the saved part open a TChange, look up the item, edit it and end
 * with Changed, which saves while the change is still open. The TChange must come before the
 * lookup, since it may take in a newer file and so replace every item a pointer could refer to.
 * lock_ is entered again by nested calls, so it has to be recursive.
 */
#include "dbengine/server/configuration.h"

#include <mutex>

#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/scram.h"
#include "dbengine/core/utils.h"
#include "platform/base/paths.h"
#include "platform/os/system.h"

namespace {

constexpr const char* kAdminName = "Admin";
constexpr const char* kAdminPassword = "KVXopur";

// Whether a stored record holds the default administrator's well-known password.
bool IsDefaultAdminPassword(const std::string& stored) {
    // A record is either a verifier or the plain text of an older configuration, so both forms are
    // tried. A verifier can only be checked against the password, not compared with it.
    scram::TVerifier v;
    if (scram::DecodeVerifier(stored, v)) return scram::PasswordMatches(v, kAdminPassword);
    return stored == kAdminPassword;
}

// The one place that sets the wildcard options, so that address lists and user entries match by
// the same rules.
bool MatchesPattern(const std::string& subject, const std::string& pattern) {
    return MatchesWildcard(subject, pattern, false, false);
}

bool IsLoopbackAddress(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

}  // namespace

// --- sorted name lists ---

template <typename T>
size_t TConfigNameList<T>::LowerBound(const std::string& name) const {
    // Returns the first position whose name is not below the given one, or the size when all are
    // below. For "carl" in {admin, bob, eve}: mid 1 is bob, lo becomes 2; mid 2 is eve, hi becomes
    // 2; the result 2 is where carl would go. The caller still has to compare the name found
    // there.
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (CompareTextShort(entries_[mid].Name, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The pointer stays valid while other names are added, because each item lives in its own
// allocation and only the entries move. Removing the item or clearing the list ends it.
template <typename T>
T* TConfigNameList<T>::Find(const std::string& name) const {
    size_t i = LowerBound(name);
    if (i < entries_.size() && CompareTextShort(entries_[i].Name, name) == 0) return entries_[i].Item.get();
    return nullptr;
}

// Keeps the order that LowerBound relies on. A name that compares equal to one present gives null,
// and the item handed over is destroyed with the parameter; the existing one is not touched.
template <typename T>
T* TConfigNameList<T>::Add(const std::string& name, std::unique_ptr<T> item) {
    size_t i = LowerBound(name);
    if (i < entries_.size() && CompareTextShort(entries_[i].Name, name) == 0) return nullptr;
    // Fetched before the move, after which item is empty.
    T* raw = item.get();
    entries_.insert(entries_.begin() + std::ptrdiff_t(i), TEntry{name, std::move(item)});
    return raw;
}

// Destroys the item too, so a pointer that Find gave for this name must not be used afterwards.
template <typename T>
bool TConfigNameList<T>::Remove(const std::string& name) {
    size_t i = LowerBound(name);
    if (i >= entries_.size() || CompareTextShort(entries_[i].Name, name) != 0) return false;
    entries_.erase(entries_.begin() + std::ptrdiff_t(i));
    return true;
}

// The member templates are defined in this file only, so other files can link just the types
// instantiated here. A list of a new item type needs a line of its own.
template class TConfigNameList<TConfigUser>;
template class TConfigNameList<TConfigDatabaseUser>;
template class TConfigNameList<TConfigDatabase>;
template class TConfigNameList<TConfigProcedureUser>;
template class TConfigNameList<TConfigProcedure>;
template class TConfigNameList<TConfigEvent>;
template class TConfigNameList<TConfigTimeLimit>;

// The first matching entry in list order decides; rights are neither added up nor chosen by the
// closest pattern. If "a*" with rights 1 stands before "ann" with rights 3, ann gets 1. No match
// means no rights.
uint32_t TConfigDatabase::GetUserRights(const std::string& userName) const {
    for (const auto& e : Users.Entries())
        if (MatchesPattern(userName, e.Name)) return e.Item->Rights;
    return 0;
}

// The same first-match rule as for databases. GetProcedureNames looks at bit 0 of the result.
uint32_t TConfigProcedure::GetUserRights(const std::string& userName) const {
    for (const auto& e : Users.Entries())
        if (MatchesPattern(userName, e.Name)) return e.Item->Rights;
    return 0;
}

// With "/srv" as the current directory, "data" becomes "/srv/data", while "/var/db" stays as it
// is. An empty directory stays empty instead of turning into the current one, and callers test for
// that.
std::string ExpandConfigDirectory(const std::string& directory) {
    std::string native = ToNativePath(directory);
    if (native.empty() || native[0] == '/') return native;
    return GetCurrentDirectoryShort() + "/" + native;
}

// --- life ---

TConfiguration::TConfiguration(TDataEngine& engine) : engine_(engine) {
    // SetPassword returns early when the password does not change, so the cipher has to exist from
    // the start.
    BuildFileCipher();
    settings_.TempDirectory = GetTempDirectory();
}

// Nothing is saved here; the owner calls Save before if something is to be written.
TConfiguration::~TConfiguration() {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    events_.Clear();
    procedures_.Clear();
    databases_.Clear();
    users_.Clear();
    FreeFileCipher();
}

// Overwrites fileCipher_ without freeing it, so an existing cipher must go through FreeFileCipher
// first. The 16 is the length of the MD5 digest used as the key.
void TConfiguration::BuildFileCipher() {
    MD5OfString(password_, fileKey_.data());
    uint32_t size = 0;
    engine_.CryptoInit(fileKey_.data(), 16, size, fileCipher_);
}

void TConfiguration::FreeFileCipher() {
    if (fileCipher_) engine_.CryptoFree(fileCipher_);
    // Cleared so that a second call finds nothing to free.
    fileCipher_ = nullptr;
}

// Belongs before Load, because the cipher decides whether DecodeFile can read the file. From the
// call on, saves are written under the new password as well.
void TConfiguration::SetPassword(const std::string& password) {
    if (CompareTextShort(password, password_) == 0) return;
    password_ = password;
    FreeFileCipher();
    BuildFileCipher();
}

// Expects an empty catalogue, as Load has it when there is no file: it adds to the lists and
// clears none.
void TConfiguration::SetDefaults() {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    // Without this entry nobody could connect, since IsAddressAllowed refuses every address when
    // the allowed list is empty.
    settings_.AllowedAddresses.push_back("*");
    settings_.LoginsDisabled = 0;
    settings_.MaxConnections = 100;
    settings_.ConnectionTimeout = 300;
    settings_.SweepInterval = 30;
    settings_.DeadSessionExpiry = 43200;
    settings_.DeadSessionLimit = 64;
    settings_.TempDirectory = GetTempDirectory();
    auto admin = std::make_unique<TConfigUser>();
    admin->DisplayName = "Server Administrator";
    admin->Password = StoredPassword(kAdminPassword);
    admin->Description =
        "Default Administrator - For security reasons please remove after establishing existing users and "
        "administrators";
    admin->Administrator = 1;
    users_.Add(kAdminName, std::move(admin));
}

// The setting may be relative, so it is expanded first; an empty one creates nothing.
void TConfiguration::EnsureTempDirectory() {
    std::string folder = ExpandConfigDirectory(settings_.TempDirectory);
    if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
}

// Call it last, with all fields of the edit in place and the TChange still open: the whole
// catalogue is written at this point, not later.
void TConfiguration::Changed() {
    modified_ = true;
    Save();
}

// The separate flag lets callers tell a folder that could not be made from a name that is taken or
// unknown, since they return false for both. An empty directory is accepted and nothing is
// created.
bool TConfiguration::PrepareDirectory(const std::string& directory, bool& failed) {
    failed = false;
    if (directory.empty()) return true;
    std::string full = ExpandConfigDirectory(directory);
    if (DirectoryExists(full) || ForceDirectories(full)) return true;
    failed = true;
    return false;
}

// --- checks ---

bool TConfiguration::IsAddressAllowed(const std::string& clientAddress) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    bool allowed = false;
    for (const auto& p : settings_.AllowedAddresses)
        if (MatchesPattern(clientAddress, p)) {
            allowed = true;
            break;
        }
    if (!allowed) return false;
    for (const auto& p : settings_.BlockedAddresses)
        if (MatchesPattern(clientAddress, p)) return false;
    return true;
}

// Compares without an early exit, so that the time taken tells nothing of
// how much of a password matched.
bool TConfiguration::SamePassword(const std::string& stored, const std::string& given) {
    if (scram::TVerifier v; scram::DecodeVerifier(stored, v)) return scram::PasswordMatches(v, given);
    // The lengths go into the result because the loop wraps round the stored text: stored "abc"
    // and given "abcabc" agree in all six steps, and only 3 ^ 6 = 5 makes them differ. The test
    // for an empty stored text avoids a remainder by zero.
    unsigned diff = unsigned(stored.size() ^ given.size());
    for (size_t i = 0; i < given.size(); ++i)
        diff |= unsigned(uint8_t(given[i]) ^ uint8_t(stored.empty() ? 0 : stored[i % stored.size()]));
    return diff == 0;
}

bool TConfiguration::CheckLogin(const std::string& userName, const std::string& password,
                                const std::string& clientAddress) {
    return CheckLoginWith(userName, clientAddress,
                          [&](const std::string& stored) { return SamePassword(stored, password); });
}

// The proof is a callback, so that a login which never shows the plain password passes the same
// checks as CheckLogin. It is called with the stored record and under lock_, so it should be
// short; for an unknown user it is not called at all.
bool TConfiguration::CheckLoginWith(const std::string& userName, const std::string& clientAddress,
                                    const std::function<bool(const std::string& stored)>& proves) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const TConfigUser* user = users_.Find(userName);
    if (!user || !proves(user->Password)) return false;
    // The well-known default administrator serves only local set-up.
    if (CompareTextShort(userName, kAdminName) == 0 && !IsLoopbackAddress(clientAddress) &&
        IsDefaultAdminPassword(user->Password))
        return false;
    return true;
}

bool TConfiguration::GetLoginVerifier(const std::string& userName, std::string& verifier) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    TConfigUser* user = users_.Find(userName);
    if (!user) return false;
    if (!scram::IsVerifier(user->Password)) ConvertOldPasswords();
    verifier = user->Password;
    return true;
}

// A value that already is a verifier is kept. An administrator can therefore read a user with
// GetUser and send the same record back through ModifyUser without changing the password; a second
// derivation would lock the user out.
std::string TConfiguration::StoredPassword(const std::string& password) {
    return scram::IsVerifier(password) ? password : scram::MakeVerifierText(password);
}

// Walks all users, not just the one logging in, so one save covers the whole catalogue. Records
// that are verifiers already are skipped, which makes repeated calls harmless.
int TConfiguration::ConvertOldPasswords() {
    TChange change(*this);
    int converted = 0;
    for (const auto& e : users_.Entries()) {
        if (scram::IsVerifier(e.Item->Password)) continue;
        std::string old = std::move(e.Item->Password);
        e.Item->Password = scram::MakeVerifierText(old);
        std::fill(old.begin(), old.end(), '\0');
        ++converted;
    }
    // Leaves before the log and the save when there was nothing to convert.
    if (converted == 0) return 0;
    if (OnLog)
        OnLog(0, 14,
              std::to_string(converted) + " password" + (converted == 1 ? "" : "s") +
                  " of the configuration replaced by login verifiers");
    Changed();
    return converted;
}

// Passes a loopback address because CheckLoginWith refuses this account from elsewhere while it
// has its first password. True therefore means that the account exists, is an administrator and
// still has that password.
bool TConfiguration::HasDefaultAdministrator() {
    return IsAdministrator(kAdminName) && CheckLogin(kAdminName, kAdminPassword, "127.0.0.1");
}

bool TConfiguration::IsAdministrator(const std::string& userName) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const TConfigUser* user = users_.Find(userName);
    return user && user->Administrator != 0;
}

uint32_t TConfiguration::GetDatabaseRights(const std::string& userName, const std::string& databaseName) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    // Comes before the lookup, so an administrator gets all rights even for a name that is not in
    // the catalogue.
    if (IsAdministrator(userName)) return AllDatabaseRights();
    const TConfigDatabase* db = databases_.Find(databaseName);
    return db ? db->GetUserRights(userName) : 0;
}

// An unknown database and a missing read right give the same false, and directory is then left as
// it was. The path handed out is the expanded one, unlike that of GetDatabase, which returns the
// stored text.
bool TConfiguration::GetDatabaseDirectory(const std::string& userName, const std::string& databaseName,
                                          std::string& directory) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const TConfigDatabase* db = databases_.Find(databaseName);
    if (!db) return false;
    if (!IsAdministrator(userName) && !TestBit32(db->GetUserRights(userName), drRead)) return false;
    directory = ExpandConfigDirectory(db->Directory);
    return true;
}

void TConfiguration::GetDatabaseNames(const std::string& userName, bool onlyReadable,
                                      std::vector<std::string>& list) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    // Administrators need no entry of their own in a database, so the check per entry is skipped
    // for them. Names are appended; whatever the list held before stays.
    bool all = !onlyReadable || IsAdministrator(userName);
    for (const auto& e : databases_.Entries())
        if (all || TestBit32(e.Item->GetUserRights(userName), drRead)) list.push_back(e.Name);
}

void TConfiguration::GetProcedureNames(const std::string& userName, bool onlyUsable,
                                       std::vector<std::string>& list) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    bool all = !onlyUsable || IsAdministrator(userName);
    // Bit 0 is the right that makes a procedure usable for a user.
    for (const auto& e : procedures_.Entries())
        if (all || TestBit32(e.Item->GetUserRights(userName), 0)) list.push_back(e.Name);
}

// Changes only the password; for an unknown user nothing is saved.
bool TConfiguration::SetUserPassword(const std::string& userName, const std::string& password) {
    TChange change(*this);
    TConfigUser* user = users_.Find(userName);
    if (!user) return false;
    user->Password = StoredPassword(password);
    Changed();
    return true;
}

// --- users ---

void TConfiguration::GetUserNames(std::vector<std::string>& list) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    for (const auto& e : users_.Entries()) list.push_back(e.Name);
}

bool TConfiguration::AddUser(const std::string& name, const std::string& password,
                             const std::string& description, bool administrator) {
    TChange change(*this);
    auto user = std::make_unique<TConfigUser>();
    user->Password = StoredPassword(password);
    user->Description = description;
    user->Administrator = administrator ? 1 : 0;
    // Add itself detects a taken name, so there is no separate lookup; on false the new item is
    // gone and nothing is saved.
    if (!users_.Add(name, std::move(user))) return false;
    Changed();
    return true;
}

// Overwrites all three values, so a caller that wants to change one must pass the others as they
// are. The display name is kept. The name is the sort key of the list and cannot be changed here.
bool TConfiguration::ModifyUser(const std::string& name, const std::string& password,
                                const std::string& description, bool administrator) {
    TChange change(*this);
    TConfigUser* user = users_.Find(name);
    if (!user) return false;
    user->Password = StoredPassword(password);
    user->Description = description;
    user->Administrator = administrator ? 1 : 0;
    Changed();
    return true;
}

bool TConfiguration::DeleteUser(const std::string& name) {
    TChange change(*this);
    if (!users_.Remove(name)) return false;
    // Otherwise a later user of the same name would inherit the limit. The result does not matter,
    // as a user need not have one. Entries of databases and procedures are patterns, not links to
    // users, and stay.
    timeLimits_.Remove(name);
    Changed();
    return true;
}

bool TConfiguration::GetUser(const std::string& name, std::string& password, std::string& description,
                             bool& administrator) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const TConfigUser* user = users_.Find(name);
    if (!user) return false;
    // The stored record, normally a verifier and not the password as typed.
    password = user->Password;
    description = user->Description;
    administrator = user->Administrator != 0;
    return true;
}

// --- databases ---

bool TConfiguration::AddDatabase(const std::string& name, const std::string& description,
                                 const std::string& directory, bool& directoryFailed) {
    TChange change(*this);
    directoryFailed = false;
    // Checked before PrepareDirectory, so that a name already taken creates no folder on disk.
    if (databases_.Find(name)) return false;
    if (!PrepareDirectory(directory, directoryFailed)) return false;
    auto db = std::make_unique<TConfigDatabase>();
    db->Description = description;
    // Stored with backslashes; ExpandConfigDirectory passes it through ToNativePath whenever the
    // folder is used.
    db->Directory = ForwardToBackslashes(directory);
    databases_.Add(name, std::move(db));
    Changed();
    return true;
}

bool TConfiguration::ModifyDatabase(const std::string& name, const std::string& description,
                                    const std::string& directory, bool& directoryFailed) {
    TChange change(*this);
    directoryFailed = false;
    TConfigDatabase* db = databases_.Find(name);
    if (!db) return false;
    // Before any field is set, so a folder that cannot be made leaves the entry as it was. The
    // former folder and its files are neither moved nor removed.
    if (!PrepareDirectory(directory, directoryFailed)) return false;
    db->Description = description;
    db->Directory = ForwardToBackslashes(directory);
    Changed();
    return true;
}

// Takes away the catalogue entry with its user entries; the folder on disk is not touched.
bool TConfiguration::DeleteDatabase(const std::string& name) {
    TChange change(*this);
    if (!databases_.Remove(name)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetDatabase(const std::string& name, std::string& description, std::string& directory) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const TConfigDatabase* db = databases_.Find(name);
    if (!db) return false;
    description = db->Description;
    directory = db->Directory;
    return true;
}

namespace {

// These four helpers serve databases and procedures alike. They accept a null owner and answer
// false, so callers can pass the result of Find directly. TUser cannot be deduced from the
// arguments and has to be named in the call.
template <typename TOwner, typename TUser>
bool AddEntry(TOwner* owner, const std::string& pattern, uint32_t rights) {
    if (!owner) return false;
    auto entry = std::make_unique<TUser>();
    entry->Rights = rights;
    return owner->Users.Add(pattern, std::move(entry)) != nullptr;
}

// The pattern is the key of an entry here and is not matched: "a*" finds the entry "a*", never one
// for "ann".
template <typename TOwner>
bool SetEntry(TOwner* owner, const std::string& pattern, uint32_t rights) {
    if (!owner) return false;
    auto* entry = owner->Users.Find(pattern);
    if (!entry) return false;
    entry->Rights = rights;
    return true;
}

// Gives the rights written in this one entry. What a user ends up with is decided by
// GetUserRights, where an earlier pattern may win.
template <typename TOwner>
bool GetEntry(const TOwner* owner, const std::string& pattern, uint32_t& rights) {
    if (!owner) return false;
    const auto* entry = owner->Users.Find(pattern);
    if (!entry) return false;
    rights = entry->Rights;
    return true;
}

// True with nothing appended means an owner without entries; false means that there is no such
// owner.
template <typename TOwner>
bool EntryNames(const TOwner* owner, std::vector<std::string>& list) {
    if (!owner) return false;
    for (const auto& e : owner->Users.Entries()) list.push_back(e.Name);
    return true;
}

}  // namespace

bool TConfiguration::GetDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    return EntryNames(databases_.Find(databaseName), list);
}

// False stands for an unknown database as well as for a pattern already present. The pattern is
// not checked against the users, since it may match several or none yet.
bool TConfiguration::AddDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                     uint32_t rights) {
    TChange change(*this);
    if (!AddEntry<TConfigDatabase, TConfigDatabaseUser>(databases_.Find(databaseName), pattern, rights))
        return false;
    Changed();
    return true;
}

bool TConfiguration::ModifyDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                        uint32_t rights) {
    TChange change(*this);
    if (!SetEntry(databases_.Find(databaseName), pattern, rights)) return false;
    Changed();
    return true;
}

// Removes the entry with exactly this name; users it covered fall to the next pattern that
// matches, or to no rights.
bool TConfiguration::DeleteDatabaseUser(const std::string& databaseName, const std::string& pattern) {
    TChange change(*this);
    TConfigDatabase* db = databases_.Find(databaseName);
    if (!db || !db->Users.Remove(pattern)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                     uint32_t& rights) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    return GetEntry(databases_.Find(databaseName), pattern, rights);
}

// --- procedures ---

bool TConfiguration::AddProcedure(const std::string& name, const std::string& description) {
    TChange change(*this);
    auto p = std::make_unique<TConfigProcedure>();
    p->Description = description;
    if (!procedures_.Add(name, std::move(p))) return false;
    Changed();
    return true;
}

bool TConfiguration::ModifyProcedure(const std::string& name, const std::string& description) {
    TChange change(*this);
    TConfigProcedure* p = procedures_.Find(name);
    if (!p) return false;
    p->Description = description;
    Changed();
    return true;
}

bool TConfiguration::DeleteProcedure(const std::string& name) {
    TChange change(*this);
    if (!procedures_.Remove(name)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetProcedure(const std::string& name, std::string& description) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const TConfigProcedure* p = procedures_.Find(name);
    if (!p) return false;
    description = p->Description;
    return true;
}

bool TConfiguration::GetProcedureUserNames(const std::string& procedureName, std::vector<std::string>& list) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    return EntryNames(procedures_.Find(procedureName), list);
}

// Follows AddDatabaseUser, with the same double meaning of false.
bool TConfiguration::AddProcedureUser(const std::string& procedureName, const std::string& pattern,
                                      uint32_t rights) {
    TChange change(*this);
    if (!AddEntry<TConfigProcedure, TConfigProcedureUser>(procedures_.Find(procedureName), pattern, rights))
        return false;
    Changed();
    return true;
}

bool TConfiguration::ModifyProcedureUser(const std::string& procedureName, const std::string& pattern,
                                         uint32_t rights) {
    TChange change(*this);
    if (!SetEntry(procedures_.Find(procedureName), pattern, rights)) return false;
    Changed();
    return true;
}

bool TConfiguration::DeleteProcedureUser(const std::string& procedureName, const std::string& pattern) {
    TChange change(*this);
    TConfigProcedure* p = procedures_.Find(procedureName);
    if (!p || !p->Users.Remove(pattern)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetProcedureUser(const std::string& procedureName, const std::string& pattern,
                                      uint32_t& rights) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    return GetEntry(procedures_.Find(procedureName), pattern, rights);
}

// --- events ---

void TConfiguration::GetEventNames(std::vector<std::string>& list) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    for (const auto& e : events_.Entries()) list.push_back(e.Name);
}

bool TConfiguration::AddEvent(const std::string& name, const TConfigEvent& event) {
    TChange change(*this);
    auto e = std::make_unique<TConfigEvent>(event);
    // The run state belongs to the server, so whatever the caller's copy holds is reset: a new
    // event starts as not run and not running.
    e->LastRun = 0;
    e->Running = 0;
    if (!events_.Add(name, std::move(e))) return false;
    Changed();
    return true;
}

bool TConfiguration::ModifyEvent(const std::string& name, const TConfigEvent& event) {
    TChange change(*this);
    TConfigEvent* e = events_.Find(name);
    if (!e) return false;
    // Set aside because the assignment below replaces the whole event. The caller's copy may be
    // older than the last run, and taking its values could start the event again or clear the mark
    // of a run in progress.
    TDateTime lastRun = e->LastRun;
    uint8_t running = e->Running;
    *e = event;
    e->LastRun = lastRun;
    e->Running = running;
    Changed();
    return true;
}

bool TConfiguration::DeleteEvent(const std::string& name) {
    TChange change(*this);
    if (!events_.Remove(name)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetEvent(const std::string& name, TConfigEvent& event) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const TConfigEvent* e = events_.Find(name);
    if (!e) return false;
    // A copy, so the caller can work with it after the lock is released, even if the event is
    // deleted meanwhile.
    event = *e;
    return true;
}

// Takes only lock_ and does not save: the flag is not in the file, and TakeFile carries it over by
// name when the catalogue is replaced.
bool TConfiguration::SetEventRunning(const std::string& name, bool running) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    TConfigEvent* e = events_.Find(name);
    if (!e) return false;
    e->Running = running ? 1 : 0;
    return true;
}

// Saved at once, unlike the running flag, so that after a restart the server still knows when the
// event last ran.
bool TConfiguration::SetEventLastRun(const std::string& name, TDateTime lastRun) {
    TChange change(*this);
    TConfigEvent* e = events_.Find(name);
    if (!e) return false;
    e->LastRun = lastRun;
    Changed();
    return true;
}

// --- settings ---

uint32_t TConfiguration::GetStatementTimeLimit(const std::string& userName) {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    const TConfigTimeLimit* limit = timeLimits_.Find(userName);
    // "*" is an ordinary key here, not a pattern. With "*" at 30 and bob at 120, bob gets 120 and
    // ann 30; without either entry the result is 0.
    if (!limit) limit = timeLimits_.Find("*");
    return limit ? limit->Seconds : 0;
}

bool TConfiguration::SetStatementTimeLimit(const std::string& userName, uint32_t seconds) {
    TChange change(*this);
    if (userName != "*" && !users_.Find(userName)) return false;
    // Add refuses a name that is present, so the old limit has to go first. With 0 seconds it
    // stays removed, and the user falls back to the limit of "*" rather than to none.
    timeLimits_.Remove(userName);
    if (seconds != 0) {
        auto limit = std::make_unique<TConfigTimeLimit>();
        limit->Seconds = seconds;
        timeLimits_.Add(userName, std::move(limit));
    }
    Changed();
    return true;
}

TConfigSettings TConfiguration::GetSettings() {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    return settings_;
}

// Replaces every setting, including both address lists. To change one value, start from the copy
// that GetSettings returns.
void TConfiguration::SetSettings(const TConfigSettings& settings) {
    TChange change(*this);
    settings_ = settings;
    Changed();
}
