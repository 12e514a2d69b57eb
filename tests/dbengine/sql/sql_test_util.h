// Helpers of the SQL engine's tests: a readable one-line dump of a statement
// tree, and parsing a statement text to that dump or to its error.
#pragma once

#include <string>

class TDataQuery;
class TExpToken;
class TQueryStatement;

// Expressions as (operator operand ...) with columns as [table.]name,
// strings quoted, '?' parameters numbered by their place in the statement's
// parameter list (?1, ?2, ...) and sub-selects as {dump of their tree}.
std::string DumpExpression(const TExpToken* tree, const TQueryStatement* statement);

// The statement kind's name, then every field of the tree that differs from
// a new tree's, in a fixed order (see the .cpp).
std::string DumpQuery(const TDataQuery& query);

// Prepares text on a new statement handle without a database and returns
// the tree's dump, or "ERROR <code>: <message>" for an engine error. Checks
// that every expression node goes back to the pool once the handle is freed.
std::string PrepareToDump(const std::string& text);
