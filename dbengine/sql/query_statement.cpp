#include "dbengine/sql/query_statement.h"

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/sql/query_link.h"

TQueryStatement::TQueryStatement(TDataDirectory* database)
    : Database(database), Parser(std::make_unique<TExpressionParser>(this, this)),
      Query(std::make_unique<TDataQuery>(this)) {
    if (Database) Database->AddStatement(this);
    InstallSqlQueryLink();
}

TQueryStatement::~TQueryStatement() {
    Parameters.clear();
    Query.reset();
    Parser.reset();
    if (Database) Database->RemoveStatement(this);
}

void TQueryStatement::Prepare(const std::string& sql) {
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
        parser.CurrentQuery = Query.get();
        throw;
    }
    Kind = Query->Kind;
    if (Kind == skSelect) {
        // A SELECT ... INTO writes a table of its own: never a live result.
        Query->RequestLive = RequestLive && Query->TargetTableName.empty();
        Query->MaxRowCount = MaxRowCount;
    } else {
        Query->RequestLive = true;
        Query->MaxRowCount = -1;
    }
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
    (void)progress;
    Query->SaveResult(databaseName, tableName, false);
}

void TQueryStatement::DoProgress(int percent) const {
    if (OnProgress) OnProgress(percent);
}

void TQueryStatement::DoSteppedProgress(const std::string& step, int percent) const {
    if (OnSteppedProgress) OnSteppedProgress(step, percent);
}

void TQueryStatement::DoQuestion(TDataLossCause cause, const std::string& context, bool& goOn,
                                 bool& stopAsking) const {
    if (OnQuestion) OnQuestion(cause, context, goOn, stopAsking);
}

void TQueryStatement::DoStatusMessage(const std::string& text) const {
    if (OnStatusMessage) OnStatusMessage(text);
}

void TQueryStatement::AddParameter(TExpToken* token) { Parameters.push_back(token); }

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

TDataCursor* TQueryStatement::Execute() {
    if (!Planned) {
        Query->Prepare();
        Planned = true;
        LiveResult = Query->LiveResult;
        SourceOwnedResult = Query->SourceOwnedResult;
    }
    TDataCursor* result = Query->Execute();
    ExecutionTime = Query->ExecutionTime;
    RowsAffected = Query->RowsAffected;
    return result;
}
