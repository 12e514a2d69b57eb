/*
 * Connects a database component to the engine through its session. The session keeps the list of
 * databases, finds names and shared handles and supplies the engine session; this component opens
 * a data directory on it and keeps the result in handle_, which is also the test for being
 * connected. Setters that decide what is opened refuse changes while it is set. Closing takes the
 * datasets down first and the handle after them. When the session is destroyed, the component
 * closes and moves to the default session if it can.
 */
#include "dbengine/components/isam_database.h"

#include <algorithm>

#include "dbengine/components/components_unit.h"
#include "dbengine/components/dataset_link.h"
#include "dbengine/components/isam_engine.h"
#include "dbengine/components/isam_session.h"
#include "dbengine/core/component_messages.h"
#include "dbengine/core/utils.h"
#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"

namespace {

// The cut is made on bytes, before the slashes are turned.
std::string Normalised(const std::string& value) { return ForwardToBackslashes(value.substr(0, 255)); }

}  // namespace

bool IsPathName(const std::string& name) {
    return name.find(':') != std::string::npos || name.find('\\') != std::string::npos;
}

bool IsMemoryDatabaseName(const std::string& name) { return SameText(name, "Memory"); }

// The components are started first because the default session may not exist until then. An owner
// that is a session becomes the database's session; any other owner leads to the default one.
TIsamDatabase::TIsamDatabase(TComponent* owner) : TComponent(owner) {
    DatabaseComponentsStart();
    auto* session = dynamic_cast<TIsamSession*>(owner);
    if (!session) session = GetDefaultSession();
    if (!session) DatabaseError(ComponentMessage(cmInvalidSession, "Default"));
    session_ = session;
    sessionName_ = session->SessionName();
    session_->AddDatabase(this);
    // An owning session destroys this component itself; any other session is asked to report its
    // end, which arrives in Notification.
    if (!dynamic_cast<TIsamSession*>(owner)) FreeNotification(session_);
    AnnounceToOwner();
}

TIsamDatabase::~TIsamDatabase() {
    Destroying();
    // An exception must not leave a destructor, and the session's list must lose this pointer even
    // when closing fails.
    try {
        Close();
    } catch (...) {
        // Destruction goes on.
    }
    if (session_) session_->RemoveDatabase(this);
}

// --- names ---

void TIsamDatabase::SetDatabaseName(const std::string& value) {
    std::string v = Normalised(value);
    // While properties are being read in, the name is only stored, since the session and other
    // properties may still follow. Loaded checks it for duplicates through BindSession.
    if (ComponentState().Contains(csReading)) {
        databaseName_ = v;
        return;
    }
    if (v == databaseName_) return;
    CheckInactive();
    // Paths and "Memory" are kept for temporary databases: "Sales" is accepted here, "C:\Sales" is
    // refused unless Temporary is set.
    if (!v.empty() && !Temporary && (IsPathName(v) || IsMemoryDatabaseName(v)))
        DatabaseError(ComponentMessage(cmInvalidDatabase, v));
    // Checked before the assignment, so a duplicate leaves the old name in place.
    ValidateName(v);
    databaseName_ = v;
}

void TIsamDatabase::SetDirectory(const std::string& value) {
    std::string v = Normalised(value);
    if (ComponentState().Contains(csReading)) {
        directory_ = v;
        return;
    }
    if (v == directory_) return;
    CheckInactive();
    directory_ = v;
}

void TIsamDatabase::SetRemoteDatabase(const std::string& value) {
    std::string v = TrimBackslashes(Normalised(value));
    if (ComponentState().Contains(csReading)) {
        remoteDatabase_ = v;
        return;
    }
    if (v == remoteDatabase_) return;
    CheckInactive();
    remoteDatabase_ = v;
}

void TIsamDatabase::SetSessionName(const std::string& value) {
    if (ComponentState().Contains(csReading)) {
        sessionName_ = value;
        return;
    }
    // Tested before the comparison, so an open database refuses even the session name it already
    // has.
    CheckInactive();
    if (value == sessionName_) return;
    sessionName_ = value;
    BindSession(false);
}

void TIsamDatabase::SetKeepConnection(bool value) {
    if (value == keepConnection_) return;
    keepConnection_ = value;
    // Switching this off closes the connection at once only when no use is counted.
    if (!value && RefCount == 0) Close();
}

void TIsamDatabase::SetConnected(bool value) {
    if (ComponentState().Contains(csReading)) {
        streamedConnected_ = value;
        return;
    }
    if (value)
        Open();
    else
        Close();
}

// Makes the name unique within the session. Two databases may share it when both have
// HandleShared; otherwise a namesake is an error, except a temporary one with no uses, which is
// deleted.
void TIsamDatabase::ValidateName(const std::string& name) {
    if (name.empty() || !session_) return;
    TIsamDatabase* other = session_->FindDatabase(name);
    if (!other || other == this || (other->HandleShared && HandleShared)) return;
    if (!other->Temporary || other->RefCount > 0) DatabaseError(ComponentMessage(cmDuplicateDatabase, name));
    delete other;  // an unused temporary namesake gives way
}

void TIsamDatabase::BindSession(bool activate) {
    TIsamEngine* engine = TIsamEngine::Instance();
    if (!engine) return;
    // Without activate a name that is not found leaves the present session in place, so a session
    // name can be set before its session exists.
    TIsamSession* session = activate ? engine->GetSession(sessionName_) : engine->FindSession(sessionName_);
    if (session && session != session_) {
        if (session_) {
            // The old session must drop this component from its list and notifications before
            // session_ is overwritten, as the pointer to it is lost then.
            session_->RemoveDatabase(this);
            RemoveFreeNotification(session_);
        }
        session_ = session;
        FreeNotification(session_);
        session_->AddDatabase(this);
    }
    try {
        // A name that was unique in the old session may be taken in the new one. On a clash the
        // name is emptied and the error raised, while the new binding stays.
        ValidateName(databaseName_);
    } catch (...) {
        databaseName_.clear();
        throw;
    }
    if (activate && session_) session_->SetActive(true);
}

// --- checks ---

void TIsamDatabase::CheckActive() const {
    if (!handle_) DatabaseError(ComponentMessage(cmDatabaseClosed));
}

void TIsamDatabase::CheckInactive() const {
    if (handle_) DatabaseError(ComponentMessage(cmDatabaseOpen));
}

void TIsamDatabase::CheckDatabaseName() const {
    if (databaseName_.empty() && !Temporary) DatabaseError(ComponentMessage(cmMissingDatabaseName));
}

// --- opening and closing ---

bool TIsamDatabase::TakeSharedHandle() {
    TDataDirectory* shared = session_->FindSharedHandle(databaseName_);
    if (!shared) return false;
    // The taker holds a use of its own on the engine database, so either
    // component may close first.
    ++shared->UseCount;
    handle_ = shared;
    return true;
}

// Opening an open database does nothing. A shared handle is tried first when HandleShared is set;
// otherwise the engine session opens the directory under the session's lock.
void TIsamDatabase::Open() {
    if (handle_) return;
    // Runs ahead of the checks, so the handler can still set the database name, directory or
    // session name.
    if (BeforeConnect) BeforeConnect(this);
    CheckDatabaseName();
    BindSession(true);
    if (!session_) DatabaseError(ComponentMessage(cmInvalidSession, sessionName_));
    if (HandleShared && TakeSharedHandle()) return;
    session_->Lock();
    try {
        if (TDataSession* engineSession = session_->Handle()) {
            // The session type decides first: a remote session opens RemoteDatabase whatever
            // DatabaseName says. Locally the name "Memory" selects the in-memory database, and any
            // other name opens Directory.
            if (session_->SessionType() == stRemote)
                handle_ = engineSession->OpenDataDirectory(remoteDatabase_, "");
            else if (IsMemoryDatabaseName(databaseName_))
                handle_ = engineSession->OpenDataDirectory("Memory", "");
            else
                handle_ = engineSession->OpenDataDirectory("", directory_);
        }
    } catch (...) {
        // The lock is released on failure as well, or the session would stay locked.
        session_->Unlock();
        throw;
    }
    session_->Unlock();
    session_->DBNotify(0, this);
}

// The order matters: the session is told while the handle is still valid, the datasets close while
// their directory is open, and the directory goes last.
void TIsamDatabase::Close() {
    if (!handle_) return;
    session_->DBNotify(1, this);
    CloseDataSets();
    if (TDataSession* engineSession = session_->Handle()) engineSession->CloseDataDirectory(handle_);
    handle_ = nullptr;
    RefCount = 0;
}

void TIsamDatabase::AddDataSet(TIsamDataSetLink* dataSet) {
    // Adding a dataset twice keeps one entry, so a single removal takes it off the list.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TIsamDatabase::RemoveDataSet(TIsamDataSetLink* dataSet) {
    auto it = std::find(dataSets_.begin(), dataSets_.end(), dataSet);
    if (it != dataSets_.end()) dataSets_.erase(it);
}

// Works from the newest dataset back and reads the list afresh each round, because a closing
// dataset removes itself through RemoveDataSet and would invalidate an iterator.
void TIsamDatabase::CloseDataSets() {
    while (!dataSets_.empty()) {
        TIsamDataSetLink* last = dataSets_.back();
        last->CloseForDatabase();
        // A dataset that did not leave the list is taken off, so closing ends.
        if (!dataSets_.empty() && dataSets_.back() == last) dataSets_.pop_back();
    }
}

void TIsamDatabase::Loaded() {
    TComponent::Loaded();
    // Connected was only noted during loading; it takes effect here, when names, directory and
    // session are all set.
    if (streamedConnected_)
        Open();
    else
        BindSession(false);
}

void TIsamDatabase::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove || !session_ || component != session_) return;
    // The session goes: close, and move to the default session.
    Close();
    // Kept for the comparison below: the default session may be the very one that is going, and
    // then the database stays without a session.
    TIsamSession* old = session_;
    old->RemoveDatabase(this);
    session_ = nullptr;
    sessionName_.clear();
    TIsamSession* def = GetDefaultSession();
    if (!def || def == old) return;
    session_ = def;
    sessionName_ = def->SessionName();
    session_->AddDatabase(this);
    FreeNotification(session_);
    try {
        // The move happens while another component is being destroyed, so a name clash in the
        // default session empties the name instead of raising.
        ValidateName(databaseName_);
    } catch (const EDatabaseError&) { databaseName_.clear(); }
}

// --- transactions ---

void TIsamDatabase::StartTransaction() {
    CheckActive();
    // One transaction at a time: a second start is refused and does not nest.
    if (handle_->InTransaction) DatabaseError(ComponentMessage(cmTransactionActive, databaseName_));
    handle_->StartTransaction();
}

void TIsamDatabase::Commit(bool forceFlush) {
    CheckActive();
    EndTransaction(true, forceFlush);
}

void TIsamDatabase::Rollback() {
    CheckActive();
    EndTransaction(false, false);
}

// The common end of Commit and Rollback; both need a transaction that was started, and otherwise
// raise with the database's name.
void TIsamDatabase::EndTransaction(bool doCommit, bool forceFlush) {
    if (!handle_ || !handle_->InTransaction) DatabaseError(ComponentMessage(cmNoTransaction, databaseName_));
    if (doCommit)
        handle_->Commit(forceFlush, true);
    else
        handle_->Rollback();
}
