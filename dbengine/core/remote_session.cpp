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

TRemoteClient& ClientOf(const TDataSession* session) {
    if (!session || !session->Client()) RaiseEngineError(ISAM_REMOTECOMMLOST);
    return *session->Client();
}

// Holds the session's request lock for one request and its reply.
class TRequestLock {
public:
    explicit TRequestLock(TRemoteClient& client) : client_(client) { client_.Lock(); }
    ~TRequestLock() { client_.Unlock(); }
    TRequestLock(const TRequestLock&) = delete;
    TRequestLock& operator=(const TRequestLock&) = delete;

private:
    TRemoteClient& client_;
};

}  // namespace

TRemoteClient& TDataSession::MakeRemote() {
    if (!client_) client_ = std::make_unique<TRemoteClient>(*Engine);
    client_->OnPassword = [this] { return DoPassword(); };
    Remote = true;
    return *client_;
}

void TDataSession::Connect() { ClientOf(this).Connect(); }

void TDataSession::Login() { ClientOf(this).Login(); }

void TDataSession::Logout() {
    if (client_) client_->Logout();
}

void TDataSession::SendSessionParams() {
    TRemoteClient& client = ClientOf(this);
    TRequestLock lock(client);
    TMessageWriter& w = client.BeginRequest(remote_code::SessionParams);
    w.WriteByte(ForceBufferFlush);
    w.WriteByte(StrictChangeDetection);
    w.WriteByte(LockRetryCount);
    w.WriteWord(uint16_t(LockWaitTime));
    w.WriteByte(uint8_t(LockProtocol));
    w.WriteWord(ProgressSteps);
    client.SendAndReceive();
}

void TDataSession::SettingsChanged() {
    if (Remote && client_ && client_->LoggedIn()) SendSessionParams();
}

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
    Databases.push_back(std::make_unique<TDataDirectory>(this, std::string(), trimmed));
    TDataDirectory* database = Databases.back().get();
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
    list.clear();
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
    if (code == remote_code::CommitTrans) {
        w.WriteByte(1);  // the transaction ends
        w.WriteByte(forceFlush);
    }
    client.SendAndReceive();
    InTransaction = code == remote_code::StartTrans;
}
