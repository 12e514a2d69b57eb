/*
 * Runs one SQL text either in process or, when the handle is remote, by handing prepare, execute
 * and save over to the Remote bodies. Locally, parsing fills the statement tree and calls back
 * into AddParameter, CreateSubSelect and ParseSubSelect; the first execution then plans the tree,
 * and later ones reuse that plan. Parameter values are written straight into the tree's tokens, so
 * Prepare has to come before binding and execution.
 */
#include "dbengine/sql/query_statement.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/read_scope.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/type_codes.h"
#include "dbengine/sql/query_link.h"

TQueryStatement::TQueryStatement(TDataDirectory* database)
    : Database(database), Parser(std::make_unique<TExpressionParser>(this, this)),
      Query(std::make_unique<TDataQuery>(this)) {
    InstallSqlQueryLink();
    if (Database && Database->IsRemote()) RemoteCreate();
    // Registration comes last: if RemoteCreate throws, the destructor does not run and the
    // database would keep a pointer to a dead statement.
    if (Database) Database->AddStatement(this);
}

TQueryStatement::~TQueryStatement() {
    // Goes first because closing the remote result still needs the database and its session.
    RemoteFree();
    // The list holds bare pointers into the tree, so it is emptied before the tree goes.
    Parameters.clear();
    Query.reset();
    Parser.reset();
    if (Database) Database->RemoveStatement(this);
}

void TQueryStatement::Prepare(const std::string& sql) {
    // The remote body sets Kind, the result flags and Planned from the server's reply, so none of
    // the local steps below apply.
    if (IsRemote()) return RemotePrepare(sql);
    TExpressionParser& parser = *Parser;
    parser.ErrorCode = ISAM_SQLPARSE;
    parser.Context = "SQL statement";
    parser.TableName.clear();
    parser.DatabaseName = Database ? Database->GetNameOrPath() : std::string();
    parser.CurrentQuery = Query.get();
    Parameters.clear();
    try {
        parser.SetText(sql);
        parser.NextToken();
        if (TDataEngine* engine = DataEngine()) engine->LoadCustomFunctions();
        Query->ParseStatement(nullptr);
    } catch (...) {
        Parameters.clear();
        // Points the parser back at the main query, whichever query it was on when the parse
        // failed.
        parser.CurrentQuery = Query.get();
        throw;
    }
    Kind = Query->Kind;
    if (Kind == skSelect) {
        // A SELECT ... INTO writes a table of its own: never a live result.
        Query->RequestLive = RequestLive && Query->TargetTableName.empty();
        Query->MaxRowCount = MaxRowCount;
    } else {
        // Other kinds ignore the handle's own RequestLive and MaxRowCount settings.
        Query->RequestLive = true;
        Query->MaxRowCount = -1;
    }
    // A new text invalidates the earlier plan; the flags copied below are taken again once Execute
    // has planned.
    Planned = false;
    LiveResult = Query->LiveResult;
    SourceOwnedResult = Query->SourceOwnedResult;
    SelectAll = Query->SelectAll;
}

void TQueryStatement::SetMaxRowCount(std::int32_t count) {
    if (count == MaxRowCount) return;
    MaxRowCount = count;
    Query->MaxRowCount = count;
}

int TQueryStatement::GetProgressPercentStep() const {
    return Database ? Database->GetProgressPercentStep() : 100;
}

void TQueryStatement::SaveResult(const std::string& databaseName, const std::string& tableName,
                                 bool progress) {
    if (IsRemote()) return RemoteSaveResult(databaseName, tableName, progress);
    // No name means the statement's own database, also when the result is
    // a temporary table of another folder.
    std::string target = databaseName;
    const TDataCursor* result = GetResultCursor();
    if (target.empty() && Database && result && result->Database != Database)
        target = Database->Path.empty() ? Database->Name : Database->Path;
    Query->SaveResult(target, tableName, false);
}

void TQueryStatement::DoProgress(int percent) const {
    if (OnProgress) OnProgress(percent);
}

void TQueryStatement::DoSteppedProgress(const std::string& step, int percent) const {
    if (OnSteppedProgress) OnSteppedProgress(step, percent);
}

// Both flags are in-out: with no handler set they keep the values the caller passed in.
void TQueryStatement::DoQuestion(TDataLossCause cause, const std::string& context, bool& goOn,
                                 bool& stopAsking) const {
    if (OnQuestion) OnQuestion(cause, context, goOn, stopAsking);
}

void TQueryStatement::DoStatusMessage(const std::string& text) const {
    if (OnStatusMessage) OnStatusMessage(text);
}

// The order of these calls during the parse decides which value BindParameters gives each token.
void TQueryStatement::AddParameter(TExpToken* token) { Parameters.push_back(token); }

// The parent query takes ownership, so the returned pointer lives only as long as that parent; a
// null parent means the main query.
TDataQuery* TQueryStatement::CreateSubSelect(TDataQuery* parent) {
    auto query = std::make_unique<TDataQuery>(this);
    query->ResultMode = 1;
    query->EmbeddedQuery = kInSubSelectQuery;
    TDataQuery* owner = parent ? parent : Query.get();
    return owner->AddSubQuery(std::move(query));
}

void TQueryStatement::ParseSubSelect(TDataQuery* query, TDataQuery* parent) {
    query->ParseStatement(parent ? parent : Query.get());
}

TDataCursor* TQueryStatement::Execute() { return Execute({}); }

TDataCursor* TQueryStatement::Execute(const std::vector<TStatementParameter>& parameters) {
    if (IsRemote()) return RemoteExecute(parameters);
    // Values are bound before planning, so the first plan is made with typed tokens.
    BindParameters(parameters);
    if (!Planned) {
        Query->Prepare();
        // Set only after planning returns, so a plan that throws is tried again on the next
        // execution.
        Planned = true;
        LiveResult = Query->LiveResult;
        SourceOwnedResult = Query->SourceOwnedResult;
    }
    // The statement takes up what others committed before it, and its
    // reads share one change check per table.
    TStatementReadScope readScope(Database ? Database->Session : nullptr, true);
    TDataCursor* result = Query->Execute();
    ExecutionTime = Query->ExecutionTime;
    RowsAffected = Query->RowsAffected;
    return result;
}

TDataCursor* TQueryStatement::GetResultCursor() const {
    if (IsRemote()) return remoteResult_.get();
    return Kind == skSelect ? Query->ResultCursor : nullptr;
}

void TQueryStatement::BindParameters(const std::vector<TStatementParameter>& parameters) {
    const size_t n = std::min(parameters.size(), Parameters.size());
    for (size_t i = 0; i < n; ++i) {
        const TStatementParameter& p = parameters[i];
        TExpToken& token = *Parameters[i];
        token.DataType = p.Definition.GetDataType();
        token.Subtype = p.Definition.GetDataSubtype();
        // An empty record or a zero flag byte makes the parameter NULL.
        token.IsNull = !p.Value.empty() && p.Value[0] ? 0 : 1;
        if (token.DataType != dtBlob) {
            // The flag byte is not part of the value: a 5-byte record gives size 4, copied from
            // offset 1.
            const int32_t size = p.Value.empty() ? 0 : int32_t(p.Value.size()) - 1;
            token.SetCapacity(size);
            token.SetDataSize(size);
            token.Scale = p.Definition.GetPhysicalDecimals();
            if (size > 0) std::memcpy(token.Value(), p.Value.data() + 1, size_t(size));
            continue;
        }
        const bool memo = token.Subtype == dstMemo;
        // A memo gets one extra byte for its terminating zero: 3 bytes of text give size 4 with
        // the zero at index 3, and an empty memo still has size 1.
        const int32_t size = int32_t(p.Blob.size()) + (memo ? 1 : 0);
        token.SetCapacity(size);
        token.SetDataSize(size);
        token.Scale = 0;
        if (!p.Blob.empty()) std::memcpy(token.Value(), p.Blob.data(), p.Blob.size());
        if (memo) token.Value()[p.Blob.size()] = 0;
    }
}
