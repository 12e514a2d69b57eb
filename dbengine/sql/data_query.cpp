/*
 * Holds the statement tree's lifetime, its links to child queries and the lookup from statement
 * kind to display name and access check. One table indexed by kind serves both GetKindName and
 * AccessKindOf, and CheckAccess passes the latter's number to the database's session. Children are
 * owned by the tree, while callers get plain pointers to them.
 */
#include "dbengine/sql/data_query.h"

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/expr/compiled_condition.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"

namespace {

// AccessKind is the number handed to the session's check. Kinds may share one: EMPTY TABLE asks
// for 3, as DELETE does. Rows must keep the order of StatementKind, so skDropTable = 14 finds DROP
// TABLE with 6.
struct KindInfo {
    const char* Name;
    int AccessKind;
};

// Indexed by statement kind.
constexpr KindInfo kKinds[] = {
    {"UNKNOWN", -1},
    {"SELECT", 0},
    {"INSERT", 1},
    {"UPDATE", 2},
    {"DELETE", 3},
    {"CREATE TABLE", 4},
    {"ALTER TABLE", 5},
    {"EMPTY TABLE", 3},
    {"OPTIMIZE TABLE", 8},
    {"EXPORT TABLE", 0},
    {"IMPORT TABLE", 1},
    {"VERIFY TABLE", 8},
    {"REPAIR TABLE", 8},
    {"UPGRADE TABLE", 8},
    {"DROP TABLE", 6},
    {"RENAME TABLE", 7},
    {"CREATE INDEX", 4},
    {"DROP INDEX", 6},
    {"START TRANSACTION", -1},
    {"ROLLBACK", -1},
    {"COMMIT", -1},
    {"BACKUP", 9},
    {"RESTORE", 10},
};

}  // namespace

int AccessKindOf(std::uint8_t kind) { return kind < std::size(kKinds) ? kKinds[kind].AccessKind : -1; }

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {}

// ResultCursor owns nothing and may point into ResultTable or a source table, so it is cleared
// before either goes. An exception leaving a destructor would end the process, hence the catch
// around Close.
TDataQuery::~TDataQuery() {
    ResultCursor = nullptr;
    if (ResultTable && ResultTable->Table) {
        try {
            ResultTable->Close();
        } catch (...) {
            // a result table that fails to close is the session's to clean up
        }
    }
    ResultTable.reset();
    ColumnNames.reset();
    StopWords.clear();
    SourceTables.clear();
    IdentityTables.clear();
    Joins.clear();
    ResultColumns.clear();
    UpdateColumns.clear();
    UpdateValues.clear();
    ColumnDefinitions.clear();
    IndexDefinitions.clear();
    TextIndexDefinition.reset();
    OrderBy.clear();
    GroupBy.clear();
    // Expression trees are held by raw pointers, so clearing the containers does not release them.
    FreeExpression(WhereExpression);
    FreeExpression(HavingExpression);
    FreeExpression(JoinConditionExpression);
    FreeExpression(RowFilter);
    SubQueries.clear();
    UnionMembers.clear();
}

// The returned pointer stays valid as the vector grows, because only the owning pointers move, not
// the queries.
TDataQuery* TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> query) {
    SubQueries.push_back(std::move(query));
    return SubQueries.back().get();
}

TDataQuery* TDataQuery::AddUnionMember(std::unique_ptr<TDataQuery> query) {
    UnionMembers.push_back(std::move(query));
    return UnionMembers.back().get();
}

TSourceTable* TDataQuery::GetFirstSourceTable() const {
    return SourceTables.empty() ? nullptr : SourceTables.front().get();
}

int TDataQuery::GetProgressPercentStep() const {
    return Statement ? Statement->GetProgressPercentStep() : 100;
}

// Returns without asking when the kind needs no check, as for START TRANSACTION, or when there is
// no session to ask.
void TDataQuery::CheckAccess(TDataDirectory* database) const {
    const int access = AccessKindOf(Kind);
    if (access < 0 || !database || !database->Session) return;
    database->Session->CheckAccess(database, access);
}

std::string TDataQuery::GetKindName(std::uint8_t kind) {
    return kind != skNone && kind < std::size(kKinds) ? kKinds[kind].Name : "UNKNOWN";
}
