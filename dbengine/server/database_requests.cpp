// The session and database requests of data clients: opening and closing
// databases, table passwords, transactions, table names, the user's own
// view of the configuration, the server's name, description and clock, and
// server procedures.
// Backup and restore live with the other file transfers
// (maintenance_requests.cpp).
#include "dbengine/server/database_requests.h"

#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/errors.h"
#include "dbengine/server/admin_requests.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/parameter_block.h"
#include "dbengine/server/request_support.h"
#include "platform/base/date_time.h"
#include "platform/base/string_utils.h"

namespace {

void OpenDataDir(TBaseThread& t) {
    std::string name = Trim(t.Request().ReadText());
    TDataSession& session = *SessionOf(t).EngineSession;
    std::string directory = session.LookupDatabaseDirectory(name);
    TDataDirectory* database = session.OpenDataDirectory(name, directory);
    try {
        database->Rights = session.GetDatabaseRights(name);
        uint32_t handle = SessionOf(t).Handles.AddDatabase(database);
        t.BeginReply(0);
        t.Reply().WriteLong(handle);
        t.Reply().WriteByte(database->ReadOnly);
    } catch (...) {
        session.CloseDataDirectory(database);
        throw;
    }
}

void CloseDataDir(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    TServerSession& s = SessionOf(t);
    TDataDirectory* database = s.Handles.Database(handle);
    // A database in use by a request stays; so does one that still holds
    // the client's cursors or statements.
    if (s.Handles.Busy(handle) || s.Handles.AnyBusy()) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    if (s.Handles.HasCursors(database)) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    bool last = database->UseCount <= 1;
    s.EngineSession->CloseDataDirectory(database);
    if (last) s.Handles.RemoveDatabase(handle);
    t.BeginReply(0);
}

void GetTableNames(TBaseThread& t) {
    TDataDirectory* database = SessionOf(t).Handles.Database(t.Request().ReadLong());
    std::vector<std::string> names;
    database->GetTableNames(names);
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(names.size()));
    for (const auto& n : names) t.Reply().WriteText(n);
}

void TableExists(TBaseThread& t) {
    TDataDirectory* database = SessionOf(t).Handles.Database(t.Request().ReadLong());
    std::string name = ReadTableName(t);
    bool exists = database->TableExists(name);
    t.BeginReply(0);
    t.Reply().WriteByte(exists);
}

// The database of a transaction request. Not while another request of the
// session waits for the client's answer: a statement or an operation
// under way may run inside a transaction of its own.
TDataDirectory& TransactionDatabase(TBaseThread& t) {
    TSessionHandles& handles = SessionOf(t).Handles;
    TDataDirectory* database = handles.Database(t.Request().ReadLong());
    if (handles.AnyBusy()) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    return *database;
}

void StartTrans(TBaseThread& t) {
    TransactionDatabase(t).StartTransaction();
    t.BeginReply(0);
}

void CommitTrans(TBaseThread& t) {
    TDataDirectory& database = TransactionDatabase(t);
    t.Request().ReadByte();  // the transaction ends whatever the client asks
    bool forceFlush = t.Request().ReadByte() != 0;
    database.Commit(forceFlush, true);
    t.BeginReply(0);
}

void RollbackTrans(TBaseThread& t) {
    TransactionDatabase(t).Rollback();
    t.BeginReply(0);
}

void Passwords(TBaseThread& t, uint16_t code) {
    TDataSession& session = *SessionOf(t).EngineSession;
    if (code == request::DelAllPasswords) {
        session.RemoveAllPasswords();
    } else {
        std::string password = t.Request().ReadText();
        if (code == request::AddPassword)
            session.AddPassword(password);
        else
            session.RemovePassword(password);
    }
    t.BeginReply(0);
}

void WriteNames(TBaseThread& t, const std::vector<std::string>& names) {
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(names.size()));
    for (const auto& name : names) t.Reply().WriteText(name);
}

// The rights of the session's own user on a configured database; asking
// about another user is 11297.
void GetDbUser(TBaseThread& t) {
    std::string database = Trim(t.Request().ReadText());
    std::string user = t.Request().ReadText();
    TErrorContext context;
    context.UserName = user;
    context.DatabaseName = database;
    if (!SameText(user, t.SessionUserName())) RaiseEngineError(ISAM_REMOTENODBUSER, context);
    TConfiguration& configuration = t.Server.Configuration();
    std::string directory;
    if (!configuration.GetDatabaseDirectory(user, database, directory))
        RaiseEngineError(ISAM_REMOTENODB, context);
    uint32_t rights = configuration.GetDatabaseRights(user, database);
    if (rights == 0) RaiseEngineError(ISAM_REMOTENODBUSER, context);
    t.BeginReply(0);
    t.Reply().WriteLong(rights);
}

// A server procedure the user may run (11300 else): the engine's procedure
// hook gets the parameters and gives the results, each block in its flat
// form, with the session in callback mode meanwhile.
void Procedure(TBaseThread& t) {
    std::string name = Trim(t.Request().ReadText());
    if (name.empty()) RaiseEngineError(ISAM_REMOTEINVPROC);
    std::vector<TParameterValue> in = ReadParameterBlock(t.Request());
    std::vector<std::string> usable;
    t.Server.Configuration().GetProcedureNames(t.SessionUserName(), true, usable);
    bool allowed = false;
    for (const auto& n : usable) allowed = allowed || SameText(n, name);
    if (!allowed) {
        TErrorContext context;
        context.ProcedureName = name;
        RaiseEngineError(ISAM_REMOTENOPROC, context);
    }
    TServerSession& session = SessionOf(t);
    std::string sessionName = t.SessionUserName() + "_" + std::to_string(t.SessionHandle());
    std::string outParams, outResult;
    t.Server.Engine().DoServerProcedure(sessionName, session.EngineSession, outParams, outResult,
                                        FlattenParameterBlock(in), name);
    std::vector<TParameterValue> out = UnflattenParameterBlock(outParams);
    t.BeginReply(0);
    WriteParameterBlock(t.Reply(), out);
}

}  // namespace

void RegisterDatabaseRequests(TDataServer& server) {
    auto& r = server.DataRequests;
    TDataServer* s = &server;
    r[request::GetTableNames] = GetTableNames;
    r[request::OpenDataDir] = OpenDataDir;
    r[request::CloseDataDir] = CloseDataDir;
    for (uint16_t code : {request::AddPassword, request::DelPassword, request::DelAllPasswords})
        r[code] = [code](TBaseThread& t) { Passwords(t, code); };
    r[request::StartTrans] = StartTrans;
    r[request::CommitTrans] = CommitTrans;
    r[request::RollbackTrans] = RollbackTrans;
    r[request::TableExists] = TableExists;
    r[request::GetDbNames] = [s](TBaseThread& t) {
        std::vector<std::string> names;
        s->Configuration().GetDatabaseNames(t.SessionUserName(), true, names);
        WriteNames(t, names);
    };
    r[request::GetProcNames] = [s](TBaseThread& t) {
        std::vector<std::string> names;
        s->Configuration().GetProcedureNames(t.SessionUserName(), true, names);
        WriteNames(t, names);
    };
    r[request::GetDbUser] = GetDbUser;
    r[request::GetServerName] = [s](TBaseThread& t) {
        t.BeginReply(0);
        t.Reply().WriteText(s->ServerName());
    };
    r[request::GetServerDesc] = [s](TBaseThread& t) {
        t.BeginReply(0);
        t.Reply().WriteText(s->ServerDescription());
    };
    r[request::GetDateTime] = [s](TBaseThread& t) {
        t.BeginReply(0);
        t.Reply().WriteDouble(s->Clock());
    };
    r[request::Procedure] = Procedure;
    r[request::GetUtcDateTime] = [s](TBaseThread& t) {
        t.BeginReply(0);
        t.Reply().WriteDouble(s->GetUtcDateTime());
    };
}
