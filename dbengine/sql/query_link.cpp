/*
 * Answers the expression layer's questions about sub-selects and identity functions by passing
 * them to the statement tree and its tables. A sub-select is first bound through its leading
 * result column, and value tests then go to the query itself. Tables named by identity functions
 * are collected in the query's own list, which the planner opens and refreshes.
 */
#include "dbengine/sql/query_link.h"

#include "dbengine/core/utils.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "platform/base/string_utils.h"

int TSqlQueryLink::SubSelectColumnCount(TDataQuery* query) { return int(query->ResultColumns.size()); }

bool TSqlQueryLink::ResolveSubSelectColumn(TDataQuery* query, TExpToken* node) {
    if (query->ResultColumns.empty()) return false;
    const TResultField& first = *query->ResultColumns.front();
    // A live result has the source table's own rows, so a plain column is bound to its source
    // field. An expression or aggregate has no such field and is bound to the result column below.
    if (query->LiveResult && first.SourceTable && !first.IsExpression && first.AggregateKind == agNone) {
        node->SourceTable = first.SourceTable;
        node->ColumnNumber = first.FieldNumber;
        node->ColumnName = first.ColumnName;
        node->TableName = first.CorrelationName;
        node->DataType = first.SourceType;
        node->Subtype = first.SourceSubtype;
        node->SetDataSize(first.SourceSize);
        node->Scale = first.SourceScale;
        return true;
    }
    node->SourceTable = nullptr;
    node->ColumnNumber = first.ResultColumnNumber;
    node->ColumnName = first.ResultColumnName;
    node->TableName = first.CorrelationName;
    node->DataType = first.ResultType;
    node->Subtype = first.ResultSubtype;
    node->SetDataSize(first.ResultSize);
    node->Scale = first.ResultScale;
    return true;
}

bool TSqlQueryLink::SubSelectHasMatch(TDataQuery* query, TExpToken* comparison) {
    return comparison && query->FilterSubSelect(*comparison);
}

bool TSqlQueryLink::SubSelectHoldsValue(TDataQuery* query, const TExpToken& value, const TExpToken& column,
                                        bool& found) {
    return query->FindValueInResult(value, column, found);
}

TSourceTable* TSqlQueryLink::AddIdentityTable(TDataQuery* query, const std::string& tableName) {
    // The new entry is built first so that both names are compared in the form SetTableName gives
    // them. If the table is already listed, the new entry is dropped and the existing one
    // returned; the query owns either one.
    auto added = std::make_unique<TSourceTable>(query);
    added->SetTableName(tableName);
    for (const auto& table : query->IdentityTables)
        if (SameText(table->TableName, added->TableName) &&
            SameText(table->DatabaseName, added->DatabaseName))
            return table.get();
    query->IdentityTables.push_back(std::move(added));
    return query->IdentityTables.back().get();
}

std::int32_t TSqlQueryLink::LastRecordID(TSourceTable* table) {
    // A missing table, cursor or underlying table gives 0 rather than an error.
    return table && table->Cursor && table->Cursor->Table ? table->Cursor->Table->GetLastRecordID() : 0;
}

void InstallSqlQueryLink() {
    static TSqlQueryLink link;
    // A link that is already installed stays in place, so repeated calls change nothing.
    if (!ExpressionQueryLink()) SetExpressionQueryLink(&link);
}
