// What the expression grammar needs of the SQL engine: the statement handle
// that owns a parser implements this, so that '?' parameters reach the
// statement's parameter list and sub-selects inside IN are parsed as queries
// of the statement. A parser without a statement link (a table cursor's)
// collects no parameters and refuses sub-selects.
#pragma once

class TDataQuery;
class TExpToken;

class TSqlStatementLink {
public:
    virtual ~TSqlStatementLink() = default;

    // Appends a '?' constant token to the statement's parameter list (order of
    // appearance). The tree keeps owning the token: when the parse fails
    // later, the token is released with the rest of the tree, so a statement
    // whose text did not parse must drop its parameter list unread.
    virtual void AddParameter(TExpToken* token) = 0;

    // Creates a new query for the statement, adds it to parent's sub-queries
    // (parent owns it from then on) and marks it as the sub-select of an IN
    // predicate (result mode 1, sub-query role 2).
    virtual TDataQuery* CreateSubSelect(TDataQuery* parent) = 0;

    // Parses one SELECT statement into query from the parser's current token
    // and leaves the parser on the first token after it; errors leave as
    // engine error 11949.
    virtual void ParseSubSelect(TDataQuery* query, TDataQuery* parent) = 0;
};
