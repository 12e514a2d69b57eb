// The handle through which an SQL statement runs: one SQL text for one
// database. In a local session it owns the expression parser that scans the
// text, the statement tree and the list of '?' parameters; the expression
// grammar reaches it through its statement link for parameters and
// sub-selects.
//
// In a remote session the handle holds only the server's statement handle
// and the client-side cursor on the server's result; each operation is one
// request (remote_statement.cpp), and the parameter values travel with the
// execute.
//
// The parameter list refers to tokens that belong to the statement tree. A
// text that fails to parse leaves the list empty (tokens of the failed parse
// may already be gone) and the partial tree in place until the handle is
// freed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/safe_object.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/sql_link.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_file.h"

class TRemoteClient;

// One parameter value of an execute: its definition (type, subtype, size,
// scale), the value record (a flag byte, 1 = has a value, then the value)
// and a BLOB's bytes.
struct TStatementParameter {
    TFieldDefinition Definition;
    std::vector<std::uint8_t> Value;
    std::vector<std::uint8_t> Blob;
};

class TQueryStatement : public TSafeObject, public TDirectoryMember, public TSqlStatementLink {
public:
    // Registers with the database (none for a statement that only parses).
    explicit TQueryStatement(TDataDirectory* database);
    ~TQueryStatement() override;

    TDataDirectory* Database;
    std::unique_ptr<TExpressionParser> Parser;
    std::unique_ptr<TDataQuery> Query;
    std::vector<TExpToken*> Parameters;  // in textual order; owned by the tree
    std::uint8_t Kind = skNone;
    double ExecutionTime = 0;
    bool RequestLive = false;
    std::int32_t MaxRowCount = -1;
    bool LiveResult = false;
    bool SourceOwnedResult = false;
    bool SelectAll = false;
    std::int32_t RowsAffected = 0;
    bool Planned = false;  // the plan is made on the first execution

    // Parses the text into the statement tree; afterwards Kind is valid.
    void Prepare(const std::string& sql);
    void SetMaxRowCount(std::int32_t count);
    // Runs the prepared statement with the parameters' current values; the
    // result cursor of a SELECT, else none. Copies the execution time and
    // the rows affected.
    TDataCursor* Execute();
    // Binds the values to the parameters in textual order (extra values are
    // ignored, missing ones leave their parameters as they were), then runs.
    TDataCursor* Execute(const std::vector<TStatementParameter>& parameters);
    void BindParameters(const std::vector<TStatementParameter>& parameters);
    // The cursor on the executed SELECT's result (the client-side cursor in
    // a remote session); none for other statements.
    TDataCursor* GetResultCursor() const;
    bool IsRemote() const { return remoteClient_ != nullptr; }
    std::uint32_t RemoteHandle = 0;  // the server's statement handle
    // Copies the rows of the executed SELECT's result into a new table of
    // that database (empty: the statement's own). The flag asks for
    // progress reports from a remote server; locally OnProgress gets them.
    void SaveResult(const std::string& databaseName, const std::string& tableName, bool progress);
    // Called while a statement runs with the percent done; setting stop ends the run.
    std::function<void(int percent, bool& stop)> OnQueryProgress;
    // The handlers of the long table operations of the definition and
    // maintenance statements, fed by the cursors those drive: percent done
    // (ALTER TABLE, OPTIMIZE, EXPORT, IMPORT, CREATE INDEX, SaveResult), step and percent
    // and log lines (VERIFY, REPAIR, UPGRADE), and the question whether to go
    // on when rows or values would be lost (ALTER TABLE, CREATE INDEX).
    TProgressHandler OnProgress;
    TSteppedProgressHandler OnSteppedProgress;
    TDataLostHandler OnQuestion;
    TLogHandler OnStatusMessage;
    int GetProgressPercentStep() const;
    // Each calls its handler when one is set.
    void DoProgress(int percent) const;
    void DoSteppedProgress(const std::string& step, int percent) const;
    void DoQuestion(TDataLossCause cause, const std::string& context, bool& goOn, bool& stopAsking) const;
    void DoStatusMessage(const std::string& text) const;

    // The statement link of the expression grammar.
    void AddParameter(TExpToken* token) override;
    TDataQuery* CreateSubSelect(TDataQuery* parent) override;
    void ParseSubSelect(TDataQuery* query, TDataQuery* parent) override;

private:
    // Remote bodies (remote_statement.cpp).
    TRemoteClient* remoteClient_ = nullptr;
    TDataDirectory* resultDatabase_ = nullptr;  // opened for the result cursor
    std::unique_ptr<TDataCursor> remoteResult_;
    void RemoteCreate();
    void RemoteFree();
    void RemotePrepare(const std::string& sql);
    TDataCursor* RemoteExecute(const std::vector<TStatementParameter>& parameters);
    void RemoteSaveResult(const std::string& databaseName, const std::string& tableName, bool progress);
    void CloseRemoteResult();
};
