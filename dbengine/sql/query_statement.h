// The handle through which an SQL statement runs: one SQL text for one
// database. In a local session it owns the expression parser that scans the
// text, the statement tree and the list of '?' parameters; the expression
// grammar reaches it through its statement link for parameters and
// sub-selects.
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
    // Copies the rows of the executed SELECT's result into a new table of
    // that database (empty: the statement's own). The flag asks for
    // progress reports from a remote server; locally OnProgress gets them.
    void SaveResult(const std::string& databaseName, const std::string& tableName, bool progress);
    // Called while a statement runs with the percent done; setting stop ends the run.
    std::function<void(int percent, bool& stop)> OnQueryProgress;
    // Called with the percent done while a result is saved.
    std::function<void(int percent)> OnProgress;
    int GetProgressPercentStep() const;

    // The statement link of the expression grammar.
    void AddParameter(TExpToken* token) override;
    TDataQuery* CreateSubSelect(TDataQuery* parent) override;
    void ParseSubSelect(TDataQuery* query, TDataQuery* parent) override;
};
