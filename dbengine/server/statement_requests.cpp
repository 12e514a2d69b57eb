// The statement requests: a client's SQL statements live on the server as
// statement handles of its session, created for one of its databases,
// prepared once, executed any number of times, saved and freed. A SELECT's
// result cursor gets a cursor handle of its own (owned by the statement),
// through which the client reads the result with the cursor requests.
// The parameters of an execute travel in a parameter block
// (parameter_block.h).
#include "dbengine/server/statement_requests.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/core/work_stop.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/type_codes.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/parameter_block.h"
#include "dbengine/server/request_support.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_clauses.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/string_utils.h"

namespace {

struct TStatementCall {
    uint32_t Handle;
    TQueryStatement* Statement;
};

// Reads a statement handle; a statement a running request uses is busy.
TStatementCall ReadStatement(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    TSessionHandles& handles = SessionOf(t).Handles;
    TQueryStatement* statement = handles.Statement(handle);
    if (handles.Busy(handle)) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    return {handle, statement};
}

// The work of a statement request, under the limits of its session's user:
// it stops when the client goes, when the server stops and after the
// user's time limit. The probe is the connection's own, or one that asks
// the client as well (it must outlive the work).
class TStatementWork {
public:
    explicit TStatementWork(TBaseThread& t, TWorkProbe* probe = nullptr)
        : stop_(SessionOf(t).EngineSession->WorkStop) {
        const uint32_t seconds = t.Server.Configuration().GetStatementTimeLimit(t.SessionUserName());
        began_ = stop_.Begin(seconds > 0xFFFFFFFFu / 1000 ? 0xFFFFFFFFu : seconds * 1000, probe ? probe : &t);
    }
    ~TStatementWork() {
        if (began_) stop_.End();
    }
    TStatementWork(const TStatementWork&) = delete;
    TStatementWork& operator=(const TStatementWork&) = delete;

private:
    TWorkStop& stop_;
    bool began_ = false;
};

void CreateStmt(TBaseThread& t) {
    TSessionHandles& handles = SessionOf(t).Handles;
    uint32_t database = t.Request().ReadLong();
    if (handles.Busy(database)) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    uint32_t handle = handles.AddStatement(std::make_unique<TQueryStatement>(handles.Database(database)));
    t.BeginReply(0);
    t.Reply().WriteLong(handle);
}

// The rights the client is checked against on its result's database:
// every right on a temporary result table (in the session's own folder),
// else the user's own rights on the database the result lies in. A named
// result (SELECT ... INTO) lies in one of the user's databases, which must
// not gain rights through it.
void StoreResultRights(TBaseThread& t, TQueryStatement& statement, TDataCursor& result) {
    if (!statement.LiveResult && result.TemporaryTable)
        result.Database->Rights = TConfiguration::AllDatabaseRights();
    else
        result.Database->Rights = SessionOf(t).EngineSession->GetDatabaseRights(result.Database->Name);
}

// The result block of a prepared SELECT: for a live result the database
// name, then for either the cursor identity, the table block (a temporary
// result always, a live one when it is the session's only cursor on the
// table), the position block and the current index number, then for a
// live result without "*" the result's field definitions, each computed
// one followed by its expression (a 4-byte length and the flat form).
void WriteResultBlock(TBaseThread& t, const TStatementCall& s, TDataCursor& result) {
    TQueryStatement& statement = *s.Statement;
    TSessionHandles& handles = SessionOf(t).Handles;
    uint32_t handle = handles.AddResultCursor(&result, s.Handle);
    TMessageWriter& w = t.Reply();
    if (statement.LiveResult) w.WriteText(result.Database->Name);
    w.WriteLong(handle);
    w.WriteText(result.TableName);
    w.WriteByte(result.Exclusive);
    w.WriteByte(result.TemporaryTable);
    w.WriteByte(result.SqlSource);
    w.WriteByte(!statement.LiveResult);
    if (!statement.LiveResult || handles.CursorsOnTable(result.Database, result.TableName) == 1)
        WriteTableBlock(t, result);
    WritePositionBlock(w, result);
    w.WriteByte(uint8_t(result.IndexNumber));
    if (statement.LiveResult && !statement.SelectAll) {
        w.WriteWord(uint16_t(result.GetFieldCount()));
        const auto& columns = statement.Query->ResultColumns;
        for (int32_t n = 1; n <= result.GetFieldCount(); ++n) {
            const TFieldDefinition* d = result.FieldDefByNumber(n);
            w.WriteItem(d->Bytes.data(), uint32_t(d->Bytes.size()));
            if (!d->GetCalculated()) continue;
            // A computed column travels with its expression, flattened.
            std::vector<uint8_t> flat;
            if (size_t(n) <= columns.size() && columns[size_t(n - 1)]->Expression)
                SerializeExpression(columns[size_t(n - 1)]->Expression, flat);
            w.WriteLong(uint32_t(flat.size()));
            w.WriteItem(flat.data(), uint32_t(flat.size()));
        }
    }
}

// SELECT ... INTO writes a table of the statement's database: that needs
// the rights to create it and to fill it.
void CheckTargetRights(TBaseThread& t, TQueryStatement& statement) {
    if (statement.Kind != skSelect || statement.Query->TargetTableName.empty()) return;
    CheckRight(t, *statement.Database, drCreate);
    CheckRight(t, *statement.Database, drInsert);
}

void PrepareStmt(TBaseThread& t) {
    TStatementCall s = ReadStatement(t);
    THandleHold hold(SessionOf(t).Handles, s.Handle);
    TQueryStatement& statement = *s.Statement;
    TMessageReader& r = t.Request();
    uint32_t length = r.ReadLong();
    if (length == 0 || length > MaxSqlTextLength) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::string sql(length, '\0');
    r.ReadExact(sql.data(), length);
    if (sql.find('\0') != std::string::npos) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    bool live = r.ReadByte() != 0;
    int32_t maxRows = int32_t(r.ReadLong());
    // A statement is prepared once; another text needs another statement.
    if (statement.Kind != skNone) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    statement.RequestLive = live;
    statement.SetMaxRowCount(maxRows);
    TStatementWork work(t);
    statement.Prepare(sql);
    CheckTargetRights(t, statement);
    // The file of an import or export lies in the database's own folder,
    // under the rules of the cursors' transfers.
    if (statement.Kind == skImportTable || statement.Kind == skExportTable) {
        CheckRight(t, *statement.Database, statement.Kind == skImportTable ? drInsert : drRead);
        statement.Query->FileName =
            ConfineTransferFileName(t, statement.Query->FileName, *statement.Database);
    }
    TDataCursor* result = nullptr;
    if (statement.Kind == skSelect) {
        // The result is described now, so the plan is made now.
        if (!statement.Planned) {
            statement.Query->Prepare();
            statement.Planned = true;
        }
        // The plan decides whether the result is live.
        statement.LiveResult = statement.Query->LiveResult;
        statement.SourceOwnedResult = statement.Query->SourceOwnedResult;
        statement.SelectAll = statement.Query->SelectAll;
        result = statement.Query->ResultCursor;
        if (!result || !result->Opened || !result->Table) RaiseEngineError(ISAM_REMOTEINVREQUEST);
        StoreResultRights(t, statement, *result);
    }
    t.BeginReply(0);
    t.Reply().WriteByte(statement.Kind);
    t.Reply().WriteByte(statement.LiveResult);
    t.Reply().WriteByte(statement.SourceOwnedResult);
    t.Reply().WriteByte(statement.SelectAll);
    if (result) WriteResultBlock(t, s, *result);
}

// --- parameters ---

// The query progress of SELECT, INSERT, UPDATE and DELETE: an interim reply
// of kind 3 whose answer byte stops the statement; false when the client
// did not answer (it stops as well).
bool AskQueryProgress(TBaseThread& t, int percent, bool& stop) {
    uint8_t abort = stop;
    bool answered = AskClient(
        t, InterimReplyKind::AbortProgress,
        [&](TMessageWriter& w) {
            w.WriteWord(uint16_t(percent));
            w.WriteByte(abort);
        },
        [&](TMessageReader& r) { abort = r.ReadByte(); });
    stop = !answered || abort != 0;
    return answered;
}

bool HasQueryProgress(uint8_t kind) {
    return kind == skSelect || kind == skInsert || kind == skUpdate || kind == skDelete;
}

using TClock = std::chrono::steady_clock;

// Binds the statement's handlers that the three flags ask for, by kind, as
// interim replies; clears them all when it goes.
class TStatementReports {
public:
    TStatementReports(TBaseThread& t, TQueryStatement& statement, const bool flags[3])
        : statement_(statement) {
        TBaseThread* thread = &t;
        const uint8_t kind = statement.Kind;
        if (flags[0] && HasQueryProgress(kind))
            statement.OnQueryProgress = [this, thread](int percent, bool& stop) {
                Ask(*thread, percent, stop);
            };
        const bool percent = kind == skAlterTable || kind == skOptimizeTable || kind == skExportTable ||
                             kind == skImportTable || kind == skCreateIndex;
        if (flags[0] && percent)
            statement.OnProgress = [thread](int p) {
                SendNotice(*thread, InterimReplyKind::Progress,
                           [&](TMessageWriter& w) { w.WriteWord(uint16_t(p)); });
            };
        const bool stepped = kind == skVerifyTable || kind == skRepairTable || kind == skUpgradeTable;
        if (flags[0] && stepped)
            statement.OnSteppedProgress = [thread](const std::string& step, int p) {
                SendNotice(*thread, InterimReplyKind::StepProgress, [&](TMessageWriter& w) {
                    w.WriteText(step);
                    w.WriteWord(uint16_t(p));
                });
            };
        if (flags[2] && stepped)
            statement.OnStatusMessage = [thread](const std::string& text) {
                SendNotice(*thread, InterimReplyKind::LogMessage,
                           [&](TMessageWriter& w) { w.WriteText(text); });
            };
        if (flags[1] && kind == skAlterTable)
            statement.OnQuestion = [thread](TDataLossCause cause, const std::string& context, bool& goOn,
                                            bool& stopAsking) {
                AskDataLoss(*thread, uint8_t(cause), context, goOn, stopAsking);
            };
    }
    ~TStatementReports() {
        statement_.OnQueryProgress = nullptr;
        statement_.OnProgress = nullptr;
        statement_.OnSteppedProgress = nullptr;
        statement_.OnStatusMessage = nullptr;
        statement_.OnQuestion = nullptr;
    }
    TStatementReports(const TStatementReports&) = delete;
    TStatementReports& operator=(const TStatementReports&) = delete;

    bool AsksQueryProgress() const { return bool(statement_.OnQueryProgress); }
    // When the client is to be asked again if no report comes before: half
    // a second after the last question, or ten round trips.
    TClock::time_point NextAsk() const {
        return lastAsk_ + std::max<TClock::duration>(std::chrono::milliseconds(500), roundTrip_ * 10);
    }
    // The query progress asked for again, with the last percent reported:
    // false when the client stopped the statement or did not answer.
    bool AskAgain(TBaseThread& t, bool& answered) {
        bool stop = false;
        answered = Ask(t, lastPercent_, stop);
        return !stop;
    }

private:
    bool Ask(TBaseThread& t, int percent, bool& stop) {
        const TClock::time_point asked = TClock::now();
        const bool answered = AskQueryProgress(t, percent, stop);
        lastAsk_ = TClock::now();
        roundTrip_ = lastAsk_ - asked;
        lastPercent_ = percent;
        return answered;
    }

    TQueryStatement& statement_;
    int lastPercent_ = 0;
    TClock::time_point lastAsk_ = TClock::now();
    TClock::duration roundTrip_{};
};

// A statement whose client asked for its query progress hears from the
// client between the executors' own reports when none came for a while: a
// client that wants it stopped (its user pressed Ctrl+C) need not wait for
// the next percent, which a large join may take minutes to reach. A stop
// asked there ends the statement with the stop error; one asked at an
// executor's report stops it as the executor's own stop does.
class TStatementProbe : public TWorkProbe {
public:
    TStatementProbe(TBaseThread& t, TStatementReports& reports, TWorkStop& stop)
        : thread_(t), reports_(reports), stop_(stop) {}

    bool WorkWanted() override {
        if (!thread_.WorkWanted()) return false;
        if (!reports_.AsksQueryProgress() || TClock::now() < reports_.NextAsk()) return true;
        bool answered = false;
        const bool goOn = reports_.AskAgain(thread_, answered);
        if (!answered) return false;
        if (!goOn) stop_.Stop(TStopReason::ClientStopped);
        return true;
    }

private:
    TBaseThread& thread_;
    TStatementReports& reports_;
    TWorkStop& stop_;
};

void ExecuteStmt(TBaseThread& t) {
    TStatementCall s = ReadStatement(t);
    TSessionHandles& handles = SessionOf(t).Handles;
    THandleHold hold(handles, s.Handle);
    TQueryStatement& statement = *s.Statement;
    if (statement.Kind == skNone) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<TParameterValue> parameters = ReadParameterBlock(t.Request());
    bool flags[3];
    for (bool& f : flags) f = t.Request().ReadByte() != 0;
    uint32_t resultHandle = handles.ResultCursorHandle(s.Handle);
    if (resultHandle && handles.Busy(resultHandle)) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    THandleHold holdResult(handles, resultHandle);
    statement.BindParameters(parameters);
    TStatementReports reports(t, statement, flags);
    TStatementProbe probe(t, reports, SessionOf(t).EngineSession->WorkStop);
    TStatementWork work(t, &probe);
    TDataCursor* result = statement.Execute();
    t.BeginReply(0);
    t.Reply().WriteDouble(statement.ExecutionTime);
    t.Reply().WriteLong(uint32_t(statement.RowsAffected));
    if (statement.Kind == skSelect && result) {
        StoreResultRights(t, statement, *result);
        handles.SetInStep(handles.AddResultCursor(result, s.Handle), true);
        WritePositionBlock(t.Reply(), *result);
        t.Reply().WriteByte(uint8_t(result->IndexNumber));
    }
}

void FreeStmt(TBaseThread& t) {
    SessionOf(t).Handles.FreeStatement(t.Request().ReadLong());
    t.BeginReply(0);
}

// Copies the executed SELECT's result into a new table of the statement's
// database or of another of the user's (by its configured name), which
// needs the create right there.
void SaveResult(TBaseThread& t) {
    TStatementCall s = ReadStatement(t);
    THandleHold hold(SessionOf(t).Handles, s.Handle);
    TQueryStatement& statement = *s.Statement;
    CheckRight(t, *statement.Database, drCreate);  // the request's own right, before its items
    std::string target = Trim(t.Request().ReadText());
    std::string name = ReadTableName(t);
    bool progress = t.Request().ReadByte() != 0;
    TDataCursor* result = statement.Kind == skSelect ? statement.Query->ResultCursor : nullptr;
    if (!result || !result->Opened || !result->Table) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::string folder = CreationFolder(t, *statement.Database, target);
    if (folder.empty() && statement.Database != result->Database) {
        folder = statement.Database->Path;
        if (folder.empty()) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    }
    TBaseThread* thread = &t;
    if (progress)
        statement.OnProgress = [thread](int p) {
            SendNotice(*thread, InterimReplyKind::Progress,
                       [&](TMessageWriter& w) { w.WriteWord(uint16_t(p)); });
        };
    TStatementWork work(t);
    try {
        statement.SaveResult(folder, name, false);
    } catch (...) {
        statement.OnProgress = nullptr;
        throw;
    }
    statement.OnProgress = nullptr;
    t.BeginReply(0);
}

}  // namespace

void RegisterStatementRequests(TDataServer& server) {
    auto& r = server.DataRequests;
    r[request::CreateStmt] = CreateStmt;
    r[request::PrepareStmt] = PrepareStmt;
    r[request::ExecuteStmt] = ExecuteStmt;
    r[request::FreeStmt] = FreeStmt;
    r[request::SaveResult] = SaveResult;
}
