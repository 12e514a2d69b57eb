// Helpers shared by the expression layer's tests: a readable S-expression
// dump of a tree, parsing with the engine error captured, a stand-in for the
// SQL statement.
#pragma once

#include <string>
#include <vector>

#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/sql_link.h"

// (OP child ...) for operators, functions and predicates; columns by name
// (table.name when qualified); constants as 'text', 12, 12L (largeint),
// 1.5F (float), TRUE/FALSE, NULL, ? and so on.
std::string DumpTree(const TExpToken* tree);

// Parses text with the options; on success returns the dump, on an engine
// error "ERROR <code>: <message>". Checks that no node leaks either way.
std::string ParseToDump(const std::string& text, ExpParseOptions options,
                        TSqlStatementLink* statement = nullptr);

// A stand-in for the SQL statement handle: records parameters and parses a
// sub-select by skipping to the ')' that closes it.
class TFakeStatement : public TSqlStatementLink {
public:
    TFakeStatement() = default;
    ~TFakeStatement() override;
    void AddParameter(TExpToken* token) override { Parameters.push_back(token); }
    TDataQuery* CreateSubSelect(TDataQuery* parent) override;
    void ParseSubSelect(TDataQuery* query, TDataQuery* parent) override;

    std::vector<TExpToken*> Parameters;
    std::vector<TDataQuery*> Created;
    std::vector<TDataQuery*> CurrentDuringParse;
    bool FailParse = false;

    TExpressionParser* Parser = nullptr;  // set by ParseToDump
};
