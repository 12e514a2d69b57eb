/*
 * Ties a session component to an engine session: it keeps the settings, opens and closes the
 * handle, and looks after the databases bound to it. While closed, settings are just stored;
 * OpenSession copies them to a new handle, or to the engine's own one for the default session, and
 * connects last if the session is remote. CloseSession undoes this, closing the databases before
 * the handle goes. Opening, closing and Lock use one lock shared by the sessions, because the
 * engine core has one current session at a time. OpenDatabase and CloseDatabase count the users of
 * a database.
 */
#include "dbengine/components/isam_session.h"

#include "dbengine/components/login_dialog.h"

#include <algorithm>
#include <mutex>

#include "dbengine/components/components_unit.h"
#include "dbengine/components/dataset_link.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_engine.h"
#include "dbengine/components/password_dialog.h"
#include "dbengine/core/component_messages.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/core/utils.h"
#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"

namespace {

// Shared by all sessions, and used when a session has no OnPassword handler. Setting it to null
// makes PasswordHook refuse instead of asking.
TPasswordDialogRunner gPasswordDialog = &ShowSessionPasswordDialog;

// Adding and removing a password both cut it to 255 characters, so a longer one can still be
// removed by its full text.
std::string Short(const std::string& text) { return text.substr(0, 255); }

// Starts the database components before asking for the engine, and raises an error if there still
// is none, so a constructed session has an engine to refer to.
TIsamEngine& EngineForSessions() {
    DatabaseComponentsStart();
    TIsamEngine* engine = TIsamEngine::Instance();
    if (!engine) DatabaseError(ComponentMessage(cmEngineActive));
    return *engine;
}

}  // namespace

void SetPasswordDialogRunner(TPasswordDialogRunner runner) { gPasswordDialog = runner; }

// The other sessions with the same owner; a session without an owner has none.
std::vector<TIsamSession*> TIsamSession::SiblingSessions() const {
    std::vector<TIsamSession*> out;
    if (!Owner()) return out;
    for (int i = 0; i < Owner()->ComponentCount(); ++i)
        if (auto* s = dynamic_cast<TIsamSession*>(Owner()->Components(i)); s && s != this) out.push_back(s);
    return out;
}

TIsamSession::TIsamSession(TComponent* owner) : TComponent(owner), engine_(&EngineForSessions()) {
    // A session with an automatic name has to be the only one of its owner. Checked before
    // registering: a constructor that throws gets no destructor call, so nothing would unregister
    // it.
    for (TIsamSession* s : SiblingSessions())
        if (s->AutoSessionName()) DatabaseError(ComponentMessage(cmAutoSessionExists));
    engine_->RegisterSession(this);
    isDefault_ = engine_->DefaultSession() == this;
    AnnounceToOwner();
}

// The order matters: the session is closed while its settings and databases still exist, then
// owned components are destroyed, then the remaining databases are told. The engine forgets the
// session last, as the steps before still use it.
TIsamSession::~TIsamSession() {
    Destroying();
    // An exception leaving a destructor would end the program.
    try {
        SetActive(false);
    } catch (...) {
        // Closing goes on regardless.
    }
    if (autoNumber_ >= 0) engine_->ReleaseAutoSessionNumber(autoNumber_);
    DestroyComponents();
    // Databases bound here move to the default session (temporary ones are
    // owned and go with this component).
    std::vector<TIsamDatabase*> list = databases_;
    // Runs over a copy, since a database that leaves the session changes databases_.
    for (TIsamDatabase* db : list)
        if (db->Owner() != this) db->Notification(this, opRemove);
    engine_->UnregisterSession(this);
}

// --- activation ---

void TIsamSession::CheckActive() const {
    if (!Active()) DatabaseError(ComponentMessage(cmSessionInactive));
}

void TIsamSession::CheckInactive() const {
    // While the form is being read, properties arrive in stored order and may be set freely;
    // activation itself waits for Loaded.
    if (Active() && !ComponentState().Contains(csReading)) DatabaseError(ComponentMessage(cmSessionActive));
}

void TIsamSession::SetActive(bool value) {
    if (ComponentState().Contains(csReading)) {
        streamedActive_ = value;
        return;
    }
    if (value == Active()) return;
    // The thread may hold this lock already, through Lock or because another session is opening
    // the default one, so it must be a lock that its holder can enter again.
    std::lock_guard<TOsCriticalSection> guard(TIsamEngine::SessionLock());
    if (value)
        OpenSession();
    else
        CloseSession();
}

// Whatever step fails, the catch block closes what was opened so far and passes the error on, so a
// failed opening leaves no handle behind.
void TIsamSession::OpenSession() {
    TDataEngine* core = engine_->Core();
    try {
        if (engine_->EngineType() == etServer && sessionType_ == stRemote)
            DatabaseError(ComponentMessage(cmRemoteServerSession));
        engine_->SetActive(true);
        // Called before the name is checked and while there is no handle yet, so the handler can
        // still set the session name or other settings.
        if (OnStartup) OnStartup(this);
        if (sessionName_.empty()) DatabaseError(ComponentMessage(cmMissingSessionName));
        // The default session is opened ahead of the others. The recursion ends there, as the
        // default one skips this step.
        if (!isDefault_ && engine_->DefaultSession()) engine_->DefaultSession()->SetActive(true);
        if (isDefault_) {
            // The default session borrows the engine's own session; others get a new one.
            // CloseSession makes the same distinction and frees just the new ones.
            handle_ = engine_->DefaultEngineSession();
            core->SetCurrentSession(handle_);
        } else {
            handle_ = core->NewSession();
            core->SetCurrentSession(handle_);
        }
        if (!handle_) DatabaseError(ComponentMessage(cmMissingSessionName));
        handle_->SetPrivateDirectory(privateDir_);
        handle_->SetStrictChangeDetection(strictChangeDetection_);
        handle_->SetForceBufferFlush(forceBufferFlush_);
        handle_->SetLockRetryCount(lockRetryCount_);
        // The engine takes a signed 16-bit value: 40000 is passed as 32767 instead of turning
        // negative.
        handle_->SetLockWaitTime(int16_t(lockWaitTime_ > 32767 ? 32767 : lockWaitTime_));
        handle_->SetLockProtocol(lockProtocol_);
        handle_->SetProgressSteps(progressSteps_);
        // The hook is a static function, so this component goes along as user data. CloseSession
        // has to take it back before the component dies.
        handle_->SetPasswordHook(this, &TIsamSession::PasswordHook);
        if (sessionType_ == stRemote)
            ConnectRemote();
        else
            handle_->Remote = false;
    } catch (...) {
        // An error while cleaning up is dropped, so the caller sees the one that made the opening
        // fail.
        try {
            CloseSession();
        } catch (...) {}
        throw;
    }
}

// Settings and callbacks are in place before Connect, because connecting and logging in may
// already need them. A failure here is cleaned up by OpenSession.
void TIsamSession::ConnectRemote() {
    TRemoteClient& client = handle_->MakeRemote();
    TRemoteSettings& r = client.Settings;
    r.RemoteEncryption = remoteEncryption_;
    r.RemoteEncryptionPassword = remoteEncryptionPassword_;
    r.RemoteCompression = RemoteCompression;
    r.RemoteHost = remoteHost_;
    r.RemoteAddress = remoteAddress_;
    r.RemotePort = remotePort_;
    r.RemoteService = remoteService_;
    r.RemoteUser = remoteUser_;
    r.RemotePassword = remotePassword_;
    r.RemoteTimeout = remoteTimeout_;
    r.RemoteTrace = RemoteTrace;
    r.RemotePing = RemotePing;
    r.RemotePingInterval = remotePingInterval_;
    r.RemoteTls = remoteTls_;
    r.RemoteCertificateFingerprint = remoteCertificateFingerprint_;
    r.RemoteCaFile = remoteCaFile_;
    r.RemoteKnownHostsFile = remoteKnownHostsFile_;
    // Without a handler a dialog asks for user and password. With one, the login goes on unless
    // the handler sets continueOn to false.
    client.OnRemoteLogin = [this, &client](std::string& user, std::string& password) {
        if (!OnRemoteLogin) return ShowRemoteLoginDialog(client.GetServerAddressText(), user, password);
        bool continueOn = true;
        OnRemoteLogin(this, user, password, continueOn);
        return continueOn;
    };
    // Without a handler, stayConnected keeps the value the client gave it.
    client.OnRemoteTimeout = [this](bool& stayConnected) {
        if (OnRemoteTimeout) OnRemoteTimeout(this, stayConnected);
    };
    client.OnRemoteTrace = [this](const TRemoteTraceRecord& record) {
        if (OnRemoteTrace) OnRemoteTrace(this, record);
    };
    handle_->Connect();
    handle_->Login();
    handle_->SendSessionParams();
}

void TIsamSession::CloseSession() {
    // Makes a second call harmless, and one after an opening that failed before it had a handle.
    if (!handle_) return;
    // An attached engine session was opened elsewhere, so it is let go of without being freed and
    // without closing databases.
    if (attached_) {
        handle_ = nullptr;
        attached_ = false;
        return;
    }
    TDataEngine* core = engine_->Core();
    core->SetCurrentSession(handle_);
    // Closing or deleting a database can take it, or others, out of databases_. The loop therefore
    // walks a copy, newest first, and skips entries no longer in the real list, whose pointers may
    // be dead.
    std::vector<TIsamDatabase*> list = databases_;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (std::find(databases_.begin(), databases_.end(), *it) == databases_.end()) continue;
        if ((*it)->Temporary)
            delete *it;
        else
            (*it)->Close();
    }
    handle_->SetPasswordHook(nullptr, nullptr);
    if (TRemoteClient* client = handle_->Client()) {
        // The hooks name this component: they go with its session.
        client->OnRemoteLogin = nullptr;
        client->OnRemoteTimeout = nullptr;
        client->OnRemoteTrace = nullptr;
    }
    // The default session's handle belongs to the engine and stays. After a free, the default
    // becomes current so that the core doesn't keep the freed session as its current one.
    if (!isDefault_) {
        core->FreeSession(handle_);
        core->SetCurrentSession(engine_->DefaultEngineSession());
    }
    handle_ = nullptr;
}

void TIsamSession::Loaded() {
    TComponent::Loaded();
    // The automatic name is applied again before a stored Active opens the session, since opening
    // fails without a name.
    if (autoSessionName_ && autoNumber_ >= 0) ApplyAutoSessionName();
    if (streamedActive_) SetActive(true);
}

// The reverse of OpenSession: the settings are taken from the engine session instead of being
// written to it. The name is set directly, without the checks of SetSessionName.
void TIsamSession::Attach(const std::string& name, TDataSession* session) {
    handle_ = session;
    attached_ = true;
    sessionName_ = name;
    if (!session) return;
    privateDir_ = session->PrivateDirectory;
    strictChangeDetection_ = session->StrictChangeDetection;
    forceBufferFlush_ = session->ForceBufferFlush;
    lockRetryCount_ = session->LockRetryCount;
    lockWaitTime_ = uint16_t(session->LockWaitTime);
    lockProtocol_ = session->LockProtocol;
    progressSteps_ = session->ProgressSteps;
    session->SetPasswordHook(this, &TIsamSession::PasswordHook);
}

// The first call enters the shared lock and makes this session current, opening it if needed;
// nested calls just count. Needs one Unlock per successful call; after an exception the lock has
// been given back already.
void TIsamSession::Lock() {
    if (lockCount_ > 0) {
        ++lockCount_;
        return;
    }
    TIsamEngine::SessionLock().Enter();
    ++lockCount_;
    try {
        // The other branch needs no such call, since OpenSession makes its handle current itself.
        if (handle_)
            engine_->Core()->SetCurrentSession(handle_);
        else
            SetActive(true);
    } catch (...) {
        --lockCount_;
        TIsamEngine::SessionLock().Leave();
        throw;
    }
}

void TIsamSession::Unlock() {
    // A surplus call is ignored, so the lock isn't left more often than it was entered.
    if (lockCount_ == 0) return;
    if (--lockCount_ == 0) TIsamEngine::SessionLock().Leave();
}

// --- names ---

void TIsamSession::SetSessionName(const std::string& value) {
    // An automatic name can't be changed by hand; applyingAutoName_ lets ApplyAutoSessionName
    // through.
    if (autoSessionName_ && !applyingAutoName_) DatabaseError(ComponentMessage(cmActiveAutoSession));
    CheckInactive();
    // An empty name is accepted here and refused when the session opens. Finding this session
    // itself is no conflict, so changing just the case of its name works.
    if (!value.empty()) {
        TIsamSession* other = engine_->FindSession(value);
        if (other && other != this) DatabaseError(ComponentMessage(cmDuplicateSession, value));
    }
    sessionName_ = value;
}

void TIsamSession::SetName(const std::string& name) {
    TComponent::SetName(name);
    // The component's name is part of the automatic session name, so renaming one renames the
    // other.
    if (autoSessionName_) ApplyAutoSessionName();
}

// Switching on draws a number from the engine and names the session with it; if naming fails,
// number and flag are put back as they were. Switching off returns the number but leaves the
// current session name in place.
void TIsamSession::SetAutoSessionName(bool value) {
    if (value == autoSessionName_) return;
    if (value) {
        CheckInactive();
        if (!SiblingSessions().empty()) DatabaseError(ComponentMessage(cmAutoSessionOnlyActive));
        std::lock_guard<TOsCriticalSection> guard(TIsamEngine::SessionLock());
        autoNumber_ = engine_->TakeAutoSessionNumber();
        autoSessionName_ = true;
        try {
            ApplyAutoSessionName();
        } catch (...) {
            engine_->ReleaseAutoSessionNumber(autoNumber_);
            autoNumber_ = -1;
            autoSessionName_ = false;
            throw;
        }
    } else {
        autoSessionName_ = false;
        engine_->ReleaseAutoSessionNumber(autoNumber_);
        autoNumber_ = -1;
    }
}

// Component "Session1" with number 0 becomes "Session1_1". The new name is then passed to the
// owner's databases and dataset links, which find their session by name.
void TIsamSession::ApplyAutoSessionName() {
    applyingAutoName_ = true;
    try {
        SetSessionName(Name() + "_" + std::to_string(autoNumber_ + 1));
    } catch (...) {
        // Reset on failure too; otherwise a later manual change would get past the check in
        // SetSessionName.
        applyingAutoName_ = false;
        throw;
    }
    applyingAutoName_ = false;
    if (!Owner()) return;
    for (int i = 0; i < Owner()->ComponentCount(); ++i) SetSessionLink(Owner()->Components(i));
}

void TIsamSession::SetSessionLink(TComponent* component) {
    if (auto* db = dynamic_cast<TIsamDatabase*>(component)) {
        // Components that already carry the name, whatever its case, are left alone.
        if (!SameText(db->SessionName(), sessionName_)) db->SetSessionName(sessionName_);
    } else if (auto* link = dynamic_cast<TIsamDataSetLink*>(component)) {
        if (!SameText(link->SessionName(), sessionName_)) link->SetSessionName(sessionName_);
    }
}

void TIsamSession::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Links components added to the same owner after the name was given; ApplyAutoSessionName
    // handled those already there.
    if (operation == opInsert && autoSessionName_ && component != this && component->Owner() == Owner() &&
        !ComponentState().Contains(csDestroying))
        SetSessionLink(component);
}

// --- settings ---

void TIsamSession::SetForceBufferFlush(bool value) {
    // As in the setters below, the value is kept for the next opening and also passed to the
    // handle when there is one.
    forceBufferFlush_ = value;
    if (handle_) handle_->SetForceBufferFlush(value);
}

void TIsamSession::SetLockRetryCount(uint8_t value) {
    lockRetryCount_ = value;
    if (handle_) handle_->SetLockRetryCount(value);
}

void TIsamSession::SetLockWaitTime(uint16_t value) {
    lockWaitTime_ = value;
    // The field keeps the full value; just the one handed to the engine is limited, as in
    // OpenSession.
    if (handle_) handle_->SetLockWaitTime(int16_t(value > 32767 ? 32767 : value));
}

void TIsamSession::SetLockProtocol(TLockProtocol value) {
    lockProtocol_ = value;
    if (handle_) handle_->SetLockProtocol(value);
}

void TIsamSession::SetPrivateDir(const std::string& value) {
    // Compared before the assignment, so setting the same directory again doesn't reach the
    // engine.
    bool changed = value != privateDir_;
    privateDir_ = value;
    if (handle_ && changed) handle_->SetPrivateDirectory(value);
}

void TIsamSession::SetProgressSteps(uint16_t value) {
    // A value above 100 is ignored and the old one stays.
    if (value > 100) return;
    progressSteps_ = value;
    if (handle_) handle_->SetProgressSteps(value);
}

void TIsamSession::SetStrictChangeDetection(bool value) {
    strictChangeDetection_ = value;
    if (handle_) handle_->SetStrictChangeDetection(value);
}

// For settings that are read just when the session opens: changing one on an open session would
// have no effect, so it raises an error instead.
#define ZID_INACTIVE_SETTER(Name, Type, Member)                                                              \
    void TIsamSession::Set##Name(Type value) {                                                               \
        CheckInactive();                                                                                     \
        Member = value;                                                                                      \
    }
ZID_INACTIVE_SETTER(SessionType, TSessionType, sessionType_)
ZID_INACTIVE_SETTER(RemoteEncryption, bool, remoteEncryption_)
ZID_INACTIVE_SETTER(RemoteEncryptionPassword, const std::string&, remoteEncryptionPassword_)
ZID_INACTIVE_SETTER(RemoteHost, const std::string&, remoteHost_)
ZID_INACTIVE_SETTER(RemoteAddress, const std::string&, remoteAddress_)
ZID_INACTIVE_SETTER(RemotePort, int32_t, remotePort_)
ZID_INACTIVE_SETTER(RemoteService, const std::string&, remoteService_)
ZID_INACTIVE_SETTER(RemoteUser, const std::string&, remoteUser_)
ZID_INACTIVE_SETTER(RemotePassword, const std::string&, remotePassword_)
ZID_INACTIVE_SETTER(RemoteTls, bool, remoteTls_)
ZID_INACTIVE_SETTER(RemoteCertificateFingerprint, const std::string&, remoteCertificateFingerprint_)
ZID_INACTIVE_SETTER(RemoteCaFile, const std::string&, remoteCaFile_)
ZID_INACTIVE_SETTER(RemoteKnownHostsFile, const std::string&, remoteKnownHostsFile_)
#undef ZID_INACTIVE_SETTER

void TIsamSession::SetRemoteTimeout(uint16_t value) { remoteTimeout_ = value < 60 ? 60 : value; }

// Values under 30 are raised to 30, so 10 becomes 30. As with the timeout, a change is allowed
// while open but reaches the client at the next connect.
void TIsamSession::SetRemotePingInterval(uint16_t value) { remotePingInterval_ = value < 30 ? 30 : value; }

// --- passwords ---

void TIsamSession::AddPassword(const std::string& password) {
    // Passwords go straight to the handle and no copy is kept here, so they need an open session
    // and have to be added again after reopening.
    CheckActive();
    handle_->AddPassword(Short(password));
}

void TIsamSession::RemovePassword(const std::string& password) {
    CheckActive();
    handle_->RemovePassword(Short(password));
}

void TIsamSession::RemoveAllPasswords() {
    CheckActive();
    handle_->RemoveAllPasswords();
}

// The OnPassword handler decides first, and must set continueOn to true to go on. A server shows
// no dialog and refuses instead.
bool TIsamSession::PasswordHook(void* userData, TDataSession*) {
    auto* self = static_cast<TIsamSession*>(userData);
    if (self->OnPassword) {
        bool continueOn = false;
        self->OnPassword(self, continueOn);
        return continueOn;
    }
    if (self->engine_->EngineType() == etServer) return false;
    return gPasswordDialog ? gPasswordDialog(self) : false;
}

// --- databases ---

void TIsamSession::AddDatabase(TIsamDatabase* database) {
    databases_.push_back(database);
    // The hook runs after the list has changed, so it already sees the new state; the same holds
    // for removal.
    DBNotify(2, database);
}

void TIsamSession::RemoveDatabase(TIsamDatabase* database) {
    auto it = std::find(databases_.begin(), databases_.end(), database);
    // A database that isn't in the list is ignored and causes no notification.
    if (it == databases_.end()) return;
    databases_.erase(it);
    DBNotify(3, database);
}

void TIsamSession::DBNotify(int kind, TIsamDatabase* database) {
    if (DatabaseNotifyHook) DatabaseNotifyHook(kind, database);
}

TIsamDatabase* TIsamSession::FindDatabase(const std::string& name) const {
    for (TIsamDatabase* db : databases_)
        if (SameText(db->DatabaseName(), name)) return db;
    return nullptr;
}

// A handle-sharing database of the same owner is preferred; failing that, the first one of that
// name is taken.
TIsamDatabase* TIsamSession::FindOwnedDatabase(const std::string& name, TComponent* owner) const {
    for (TIsamDatabase* db : databases_)
        if (db->HandleShared && db->Owner() == owner && SameText(db->DatabaseName(), name)) return db;
    return FindDatabase(name);
}

// Skips databases that aren't connected.
TDataDirectory* TIsamSession::FindSharedHandle(const std::string& name) const {
    for (TIsamDatabase* db : databases_)
        if (db->HandleShared && db->Connected() && SameText(db->DatabaseName(), name)) return db->Handle();
    return nullptr;
}

// Finds or creates the database, opens it and counts the caller as a user. Lock covers the whole
// sequence and also opens the session if needed. Pair a successful call with CloseDatabase.
TIsamDatabase* TIsamSession::OpenDatabase(const std::string& databaseName, TComponent* owner) {
    // Cut to 255 characters and given backslashes before the search, so "data/x" and "data\x" find
    // the same database.
    std::string name = ForwardToBackslashes(databaseName.substr(0, 255));
    Lock();
    try {
        TIsamDatabase* db = FindOwnedDatabase(name, owner);
        bool created = false;
        if (!db) {
            // Owned by this session and marked temporary, so it is deleted with its last user or
            // when the session closes.
            db = new TIsamDatabase(this);
            created = true;
            try {
                db->Temporary = true;
                db->SetDatabaseName(name);
                // A remote session takes the name as the server's database name. Locally, a path
                // becomes the directory; memory databases and other names are left as a name
                // alone.
                if (sessionType_ == stRemote)
                    db->SetRemoteDatabase(name);
                else if (IsPathName(name) && !IsMemoryDatabaseName(name))
                    db->SetDirectory(name);
                db->SetKeepConnection(KeepConnections);
            } catch (...) {
                delete db;
                throw;
            }
        }
        try {
            db->Open();
        } catch (...) {
            // A database that existed before the call survives a failed opening.
            if (created) delete db;
            throw;
        }
        // Counted after the opening succeeded, so a failure leaves no user behind.
        ++db->RefCount;
        Unlock();
        return db;
    } catch (...) {
        Unlock();
        throw;
    }
}

void TIsamSession::CloseDatabase(TIsamDatabase* database) {
    // Stays at 0 for a database that wasn't opened through OpenDatabase, so closing it here still
    // works. With KeepConnection set, it remains open even without users.
    if (database->RefCount > 0) --database->RefCount;
    if (database->RefCount == 0 && !database->KeepConnection()) {
        if (database->Temporary) {
            // If the call comes from the database's own destruction, deleting it here would
            // destroy it twice.
            if (!database->ComponentState().Contains(csDestroying)) delete database;
        } else {
            database->Close();
        }
    }
}
