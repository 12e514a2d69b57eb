// The remote branches of sessions and databases: connect and login through
// the session's client, and the database requests (open, close, table
// names, table existence, transactions) sent to the server.

#include <algorithm>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/core/remote_requests.h"
#include "platform/base/string_utils.h"

namespace {

// Turns a missing session or client into the engine's "communication lost" error, so the callers
// can use the reference without a test of their own.
TRemoteClient& ClientOf(const TDataSession* session) {
    if (!session || !session->Client()) RaiseEngineError(ISAM_REMOTECOMMLOST);
    return *session->Client();
}

// Holds the session's request lock for one request and its reply.
class TRequestLock {
public:
    // Unlocking in the destructor releases the client on every way out, also when SendAndReceive
    // or a read of the reply throws.
    explicit TRequestLock(TRemoteClient& client) : client_(client) { client_.Lock(); }
    ~TRequestLock() { client_.Unlock(); }
    // A copy would unlock the same client a second time.
    TRequestLock(const TRequestLock&) = delete;
    TRequestLock& operator=(const TRequestLock&) = delete;

private:
    TRemoteClient& client_;
};

}  // namespace

// Only prepares the session: the client is created on the first call and kept on later ones, and
// no connection is made until Connect or Login.
TRemoteClient& TDataSession::MakeRemote() {
    if (!client_) client_ = std::make_unique<TRemoteClient>(*Engine);
    // The callback holds the bare session pointer, so the client must not ask for a password once
    // the session is gone.
    client_->OnPassword = [this] { return DoPassword(); };
    Remote = true;
    return *client_;
}

void TDataSession::Connect() { ClientOf(this).Connect(); }

void TDataSession::Login() { ClientOf(this).Login(); }

// Without a client there is nothing to log out from, so this returns quietly where Connect and
// Login would raise an error.
void TDataSession::Logout() {
    if (client_) client_->Logout();
}

void TDataSession::SendSessionParams() {
    TRemoteClient& client = ClientOf(this);
    // Held from BeginRequest to the last read of the reply, because the request writer and the
    // reply both belong to the one client and a second request in between would disturb them.
    TRequestLock lock(client);
    TMessageWriter& w = client.BeginRequest(remote_code::SessionParams);
    w.WriteByte(ForceBufferFlush);
    w.WriteByte(StrictChangeDetection);
    w.WriteByte(LockRetryCount);
    // The cast keeps the low 16 bits, so the range on the wire is 0 to 65535.
    w.WriteWord(uint16_t(LockWaitTime));
    w.WriteByte(uint8_t(LockProtocol));
    w.WriteWord(ProgressSteps);
    client.SendAndReceive();
}

// A local session, or a remote one not yet logged in, sends nothing; the changed values stay in
// the session's fields.
void TDataSession::SettingsChanged() {
    if (Remote && client_ && client_->LoggedIn()) SendSessionParams();
}

// One object serves all opens of the same name. Opening "Data" twice sends one request, and the
// second call finds the entry, raises UseCount again and returns the same pointer.
TDataDirectory* TDataSession::OpenRemoteDataDirectory(const std::string& name) {
    const std::string trimmed = Trim(name);
    for (auto& d : Databases)
        if (SameText(d->Name, trimmed)) {
            ++d->UseCount;
            return d.get();
        }
    TRemoteClient& client = ClientOf(this);
    TRequestLock lock(client);
    client.BeginRequest(remote_code::OpenDataDir).WriteText(trimmed);
    client.SendAndReceive();
    const uint32_t handle = client.Reply().ReadLong();
    const bool readOnly = client.Reply().ReadByte() != 0;
    // The entry joins the list only after the reply has been read, so a request that throws leaves
    // Databases as it was.
    Databases.push_back(std::make_unique<TDataDirectory>(this, std::string(), trimmed));
    TDataDirectory* database = Databases.back().get();
    // Kept signed here and cast back when sent, which preserves the bits: 0x80000001 is negative
    // in this field and leaves again as 0x80000001. Zero means that no server handle is held.
    database->RemoteHandle = int32_t(handle);
    database->ReadOnly = readOnly;
    ++database->UseCount;
    return database;
}

// The server lets the database go; a lost connection does not keep the
// local object alive.
void TDataSession::CloseRemoteDataDirectory(TDataDirectory* database) {
    if (!client_ || database->RemoteHandle == 0) return;
    try {
        // The lock lives inside the try block, so it is released before a handler runs. Just the
        // two exception types below are swallowed; others reach the caller.
        TRequestLock lock(*client_);
        client_->BeginRequest(remote_code::CloseDataDir).WriteLong(uint32_t(database->RemoteHandle));
        client_->SendAndReceive();
    } catch (const EIsamEngineError&) {
    } catch (const ERemoteAbort&) {}
}

void TDataDirectory::RemoteGetTableNames(std::vector<std::string>& list) {
    TRemoteClient& client = ClientOf(Session);
    TRequestLock lock(client);
    client.BeginRequest(remote_code::GetTableNames).WriteLong(uint32_t(RemoteHandle));
    client.SendAndReceive();
    const uint32_t count = client.Reply().ReadLong();
    // Cleared only once the reply is in, so a request that throws leaves the caller's list
    // untouched.
    list.clear();
    // The end of the reply also stops the loop: a count of 5 followed by three names gives three
    // entries instead of a read past the data.
    for (uint32_t i = 0; i < count && !client.Reply().AtEnd(); ++i) list.push_back(client.Reply().ReadText());
}

bool TDataDirectory::RemoteTableExists(const std::string& name) {
    TRemoteClient& client = ClientOf(Session);
    TRequestLock lock(client);
    TMessageWriter& w = client.BeginRequest(remote_code::TableExists);
    w.WriteLong(uint32_t(RemoteHandle));
    w.WriteText(name);
    client.SendAndReceive();
    return client.Reply().ReadByte() != 0;
}

void TDataDirectory::RemoteTransaction(uint16_t code, bool forceFlush) {
    TRemoteClient& client = ClientOf(Session);
    TRequestLock lock(client);
    TMessageWriter& w = client.BeginRequest(code);
    w.WriteLong(uint32_t(RemoteHandle));
    // These two bytes belong to a commit only; the start and rollback requests end after the
    // handle.
    if (code == remote_code::CommitTrans) {
        w.WriteByte(1);  // the transaction ends
        w.WriteByte(forceFlush);
    }
    client.SendAndReceive();
    // Set after the reply, so a request that throws keeps the old state: a commit that fails this
    // way leaves InTransaction true. Success gives true for StartTrans and false for the other
    // codes.
    InTransaction = code == remote_code::StartTrans;
}

// The session's table passwords live on the server while logged in; the
// local list answers the client's own questions.
void TDataSession::RemotePassword(uint16_t code, const std::string& text) {
    // Before login there is no server session to hold the password, so the call does nothing and
    // raises no error.
    if (!Remote || !client_ || !client_->LoggedIn()) return;
    TRequestLock lock(*client_);
    TMessageWriter& w = client_->BeginRequest(code);
    if (code != remote_code::DelAllPasswords) w.WriteText(text);
    client_->SendAndReceive();
}

namespace {

// The server's step progress and log lines of a backup or restore go to
// the database's own hooks.
TInterimHandler DirectoryReports(TDataDirectory& database) {
    // The handler refers to the database without owning it, so it must not outlive the
    // SendAndReceive call it is made for.
    return [&database](uint16_t kind, TMessageReader& reply, TMessageWriter&) {
        if (kind == uint16_t(InterimReplyKind::StepProgress)) {
            // The text is read into a variable first because C++ leaves the order of argument
            // evaluation open; with both reads inside the call, the word might be taken before the
            // text.
            const std::string step = reply.ReadText();
            database.DoProgress(step, reply.ReadWord());
        } else if (kind == uint16_t(InterimReplyKind::LogMessage)) {
            database.DoLog(reply.ReadText());
        }
        return false;
    };
}

// The count goes first so that the receiver knows how many texts follow; an empty list is sent as
// a count of 0 alone.
void WriteTableList(TMessageWriter& w, const std::vector<std::string>& names) {
    w.WriteLong(uint32_t(names.size()));
    for (const auto& name : names) w.WriteText(name);
}

}  // namespace

// Backup (131), backup information (132) and restore (133) of a file in
// the server's database folder.
bool TDataDirectory::RemoteBackup(const std::string& fileName, const std::string& description, bool compress,
                                  const std::vector<std::string>& tableNames, bool sendProgress,
                                  bool sendLog) {
    TRemoteClient& client = ClientOf(Session);
    TRequestLock lock(client);
    TMessageWriter& w = client.BeginRequest(remote_code::Backup);
    w.WriteLong(uint32_t(RemoteHandle));
    w.WriteText(fileName);
    w.WriteText(description);
    w.WriteByte(compress);
    WriteTableList(w, tableNames);
    w.WriteByte(sendProgress);
    w.WriteByte(sendLog);
    // Interim progress and log messages reach the hooks during this call; what remains in Reply
    // afterwards is the final answer, whose first byte is the result.
    client.SendAndReceive(DirectoryReports(*this));
    return client.Reply().ReadByte() != 0;
}

// The outputs are filled from the reply even when the result is false, so the caller must test the
// result before relying on them.
bool TDataDirectory::RemoteBackupInfo(const std::string& fileName, std::string& description, double& dateTime,
                                      std::vector<std::string>& tableNames) {
    TRemoteClient& client = ClientOf(Session);
    TRequestLock lock(client);
    TMessageWriter& w = client.BeginRequest(remote_code::BackupInfo);
    w.WriteLong(uint32_t(RemoteHandle));
    w.WriteText(fileName);
    client.SendAndReceive();
    TMessageReader& r = client.Reply();
    const bool result = r.ReadByte() != 0;
    description = r.ReadText();
    dateTime = r.ReadDouble();
    const uint32_t count = r.ReadLong();
    tableNames.clear();
    // Guarded by the end of the reply as in RemoteGetTableNames.
    for (uint32_t i = 0; i < count && !r.AtEnd(); ++i) tableNames.push_back(r.ReadText());
    return result;
}

// The body follows that of RemoteBackup but has no description or compress flag between the file
// name and the table list.
bool TDataDirectory::RemoteRestore(const std::string& fileName, const std::vector<std::string>& tableNames,
                                   bool sendProgress, bool sendLog) {
    TRemoteClient& client = ClientOf(Session);
    TRequestLock lock(client);
    TMessageWriter& w = client.BeginRequest(remote_code::Restore);
    w.WriteLong(uint32_t(RemoteHandle));
    w.WriteText(fileName);
    WriteTableList(w, tableNames);
    w.WriteByte(sendProgress);
    w.WriteByte(sendLog);
    client.SendAndReceive(DirectoryReports(*this));
    return client.Reply().ReadByte() != 0;
}
