// The SQL engine's side of the expression layer's query link: the column of
// an IN (sub-select), the test whether the sub-select's rows hold a value,
// and the tables of LASTAUTOINC() and IDENT_CURRENT(). Installed once for the
// process by the first statement handle; it keeps no state of its own.
#pragma once

#include "dbengine/expr/expr_links.h"

class TSqlQueryLink : public TExpressionQueryLink {
public:
    int SubSelectColumnCount(TDataQuery* query) override;
    bool ResolveSubSelectColumn(TDataQuery* query, TExpToken* node) override;
    bool SubSelectHasMatch(TDataQuery* query, TExpToken* comparison) override;
    bool SubSelectHoldsValue(TDataQuery* query, const TExpToken& value, const TExpToken& column,
                             bool& found) override;
    TSourceTable* AddIdentityTable(TDataQuery* query, const std::string& tableName) override;
    std::int32_t LastRecordID(TSourceTable* table) override;
};

void InstallSqlQueryLink();
