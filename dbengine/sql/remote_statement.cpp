// The remote bodies of the statement handle: each operation is one request
// to the server's statement of the same handle, and the result of a SELECT
// is read through a client-side cursor on the server's result cursor.
//
// A canned result lies in the server's temporary folder; its client-side
// cursor lives in the session's "Remote_Query" database, a client-side
// object only. A live result's cursor lives in the database of the live
// table. The statement owns the client-side cursor; the server frees its
// result cursor with the statement.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/core/utils.h"
#include "dbengine/core/wire_format.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/type_codes.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/string_utils.h"

namespace {

constexpr uint32_t kMaxParameters = 1024;
const char* const kQueryDatabaseName = "Remote_Query";

// Holds the session's request lock from building a request to reading its
// reply.
class TStatementCall {
public:
    TStatementCall(TRemoteClient& client, uint16_t code) : client_(client) {
        client_.Lock();
        client_.BeginRequest(code);
    }
    ~TStatementCall() { client_.Unlock(); }
    TStatementCall(const TStatementCall&) = delete;
    TStatementCall& operator=(const TStatementCall&) = delete;

    TMessageWriter& W() { return client_.Request(); }
    // Sends the request; the server's questions while it runs go to the
    // statement's handlers.
    TMessageReader& Send(const TQueryStatement* statement) {
        if (!statement) {
            client_.SendAndReceive();
            return client_.Reply();
        }
        client_.SendAndReceive([statement](uint16_t kind, TMessageReader& reply, TMessageWriter& answer) {
            switch (InterimReplyKind(kind)) {
            case InterimReplyKind::Progress: statement->DoProgress(reply.ReadWord()); return false;
            case InterimReplyKind::AbortProgress: {
                const int percent = reply.ReadWord();
                bool stop = reply.ReadByte() != 0;
                if (statement->OnQueryProgress) statement->OnQueryProgress(percent, stop);
                answer.WriteByte(stop);
                return true;
            }
            case InterimReplyKind::StepProgress: {
                const std::string step = reply.ReadText();
                statement->DoSteppedProgress(step, reply.ReadWord());
                return false;
            }
            case InterimReplyKind::LogMessage: statement->DoStatusMessage(reply.ReadText()); return false;
            case InterimReplyKind::DataLoss: {
                const auto cause = TDataLossCause(reply.ReadByte());
                const std::string text = reply.ReadText();
                bool goOn = reply.ReadByte() != 0;
                bool stopAsking = reply.ReadByte() != 0;
                statement->DoQuestion(cause, text, goOn, stopAsking);
                answer.WriteByte(goOn);
                answer.WriteByte(stopAsking);
                return true;
            }
            default: return false;
            }
        });
        return client_.Reply();
    }

private:
    TRemoteClient& client_;
};

// The session's client-side database of canned results, shared by use count.
TDataDirectory* OpenQueryDatabase(TDataSession& session) {
    for (auto& d : session.Databases)
        if (SameText(d->Name, kQueryDatabaseName) && d->RemoteHandle == 0) {
            ++d->UseCount;
            return d.get();
        }
    session.Databases.push_back(
        std::make_unique<TDataDirectory>(&session, std::string(), kQueryDatabaseName));
    TDataDirectory* database = session.Databases.back().get();
    ++database->UseCount;
    return database;
}

// The parameter block: count, definitions, then each value record and a
// BLOB's bytes after its record.
void WriteParameters(TMessageWriter& w, const std::vector<TStatementParameter>& parameters) {
    uint32_t blobs = 0;
    for (const auto& p : parameters) blobs += p.Definition.GetDataType() == dtBlob;
    if (parameters.size() > kMaxParameters || blobs > kMaxParameters - 1)
        RaiseEngineError(ISAM_REMOTEINVREQUEST);
    w.WriteWord(uint16_t(parameters.size()));
    for (const auto& p : parameters)
        w.WriteItem(p.Definition.Bytes.data(), uint32_t(p.Definition.Bytes.size()));
    for (const auto& p : parameters) {
        if (p.Definition.GetDataType() == dtBlob) {
            // The flag byte, the BLOB's length and a reference the server
            // does not use.
            uint8_t record[9] = {};
            record[0] = p.Value.empty() ? uint8_t(!p.Blob.empty()) : p.Value[0];
            StoreLE<uint32_t>(record + 1, uint32_t(p.Blob.size()));
            w.WriteItem(record, sizeof record);
            w.WriteItem(p.Blob.data(), uint32_t(p.Blob.size()));
            continue;
        }
        // The record must be as wide as its definition says.
        std::vector<uint8_t> record(size_t(p.Definition.GetPhysicalSize()) + 1, 0);
        std::copy_n(p.Value.begin(), std::min(p.Value.size(), record.size()), record.begin());
        w.WriteItem(record.data(), uint32_t(record.size()));
    }
}

}  // namespace

void TQueryStatement::RemoteCreate() {
    TRemoteClient* client = Database->Session ? Database->Session->Client() : nullptr;
    if (!client) RaiseEngineError(ISAM_REMOTECOMMLOST);
    TStatementCall call(*client, remote_code::CreateStmt);
    call.W().WriteLong(uint32_t(Database->RemoteHandle));
    RemoteHandle = call.Send(nullptr).ReadLong();
    remoteClient_ = client;
}

// Errors on the way are swallowed: the local object always goes.
void TQueryStatement::RemoteFree() {
    if (!remoteClient_) return;
    CloseRemoteResult();
    if (RemoteHandle == 0) return;
    try {
        TStatementCall call(*remoteClient_, remote_code::FreeStmt);
        call.W().WriteLong(RemoteHandle);
        call.Send(nullptr);
    } catch (const std::exception&) {}
    RemoteHandle = 0;
}

void TQueryStatement::CloseRemoteResult() {
    remoteResult_.reset();
    if (resultDatabase_ && Database && Database->Session)
        Database->Session->CloseDataDirectory(resultDatabase_);
    resultDatabase_ = nullptr;
}

void TQueryStatement::RemotePrepare(const std::string& sql) {
    if (sql.empty() || sql.find('\0') != std::string::npos) RaiseEngineError(ISAM_SQLPARSE);
    TStatementCall call(*remoteClient_, remote_code::PrepareStmt);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteLong(uint32_t(sql.size()));
    call.W().WriteItem(sql.data(), uint32_t(sql.size()));
    call.W().WriteByte(RequestLive);
    call.W().WriteLong(uint32_t(MaxRowCount));
    TMessageReader& r = call.Send(this);
    const uint8_t kind = r.ReadByte();
    const bool live = r.ReadByte() != 0;
    const bool sourceOwned = r.ReadByte() != 0;
    const bool selectAll = r.ReadByte() != 0;
    Kind = kind;
    LiveResult = live;
    SourceOwnedResult = sourceOwned;
    SelectAll = selectAll;
    Planned = true;
    if (kind != skSelect) return;
    CloseRemoteResult();
    TDataSession& session = *Database->Session;
    if (live) {
        const std::string name = r.ReadText();
        // Opening the database may send a request of its own: the rest of
        // this reply is read from a copy.
        TMessageReader block = r;
        resultDatabase_ = session.OpenDataDirectory(name, std::string());
        remoteResult_ = TDataCursor::OpenRemoteResult(resultDatabase_, *remoteClient_, block);
        if (!selectAll) {
            // The result's own fields; a computed one carries its expression.
            const uint16_t count = block.ReadWord();
            if (count == 0 || count > MaxTableFields) RaiseEngineError(ISAM_REMOTEINVREQUEST);
            std::vector<TCursorFieldDef> defs(count);
            std::vector<uint8_t> flat;
            bool computed = false;
            for (TCursorFieldDef& f : defs) {
                TFieldDefinition& d = f.Definition;
                block.ReadExact(d.Bytes.data(), uint32_t(d.Bytes.size()));
                if (!d.GetCalculated()) continue;
                computed = true;
                const uint32_t length = block.ReadLong();
                if (length > wire::MaxBodyLength) RaiseEngineError(ISAM_REMOTEINVREQUEST);
                flat.resize(length);
                block.ReadExact(flat.data(), length);
                TExpToken* tree = nullptr;
                if (length > 0) DeserializeExpression(flat, tree);
                f.Expression.reset(tree);
            }
            // The columns are a view of the table's record, installed as the
            // cursor's fields; the server's records carry the computed
            // columns behind the stored ones, where the same list puts them.
            if (computed) {
                remoteResult_->SetFieldDefs(std::move(defs));
            } else {
                std::vector<TFieldDefinition> plain;
                for (TCursorFieldDef& f : defs) plain.push_back(f.Definition);
                remoteResult_->FieldDefs = std::move(plain);
                remoteResult_->FieldCount = int32_t(remoteResult_->FieldDefs.size());
            }
        }
        return;
    }
    resultDatabase_ = OpenQueryDatabase(session);
    remoteResult_ = TDataCursor::OpenRemoteResult(resultDatabase_, *remoteClient_, r);
}

TDataCursor* TQueryStatement::RemoteExecute(const std::vector<TStatementParameter>& parameters) {
    if (Kind == skNone) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    TStatementCall call(*remoteClient_, remote_code::ExecuteStmt);
    call.W().WriteLong(RemoteHandle);
    WriteParameters(call.W(), parameters);
    call.W().WriteByte(OnQueryProgress || OnProgress || OnSteppedProgress);
    call.W().WriteByte(bool(OnQuestion));
    call.W().WriteByte(bool(OnStatusMessage));
    TMessageReader& r = call.Send(this);
    ExecutionTime = r.ReadDouble();
    RowsAffected = int32_t(r.ReadLong());
    TDataCursor* result = nullptr;
    if (Kind == skSelect && remoteResult_) {
        remoteResult_->ReadRemotePosition(r);
        result = remoteResult_.get();
    }
    // The client's database object follows the server's transaction.
    if (Kind == skStartTransaction && !Database->InTransaction) Database->StartTransaction(true);
    if (Kind == skRollback && Database->InTransaction) Database->Rollback(true);
    if (Kind == skCommit && Database->InTransaction) Database->Commit(false, true, true);
    return result;
}

void TQueryStatement::RemoteSaveResult(const std::string& databaseName, const std::string& tableName,
                                       bool progress) {
    TStatementCall call(*remoteClient_, remote_code::SaveResult);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteText(databaseName);
    call.W().WriteText(tableName);
    call.W().WriteByte(progress && OnProgress);
    call.Send(this);
}
