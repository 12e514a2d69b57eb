// Type checking of a parsed expression tree: resolves its columns through the
// caller, gives every node its result type, subtype, size and scale, turns
// date and time literals into values, wraps a bare boolean condition into a
// comparison with True, and refuses operands that do not fit, raising the
// caller's engine error code with a message that ends in the context
// ("filter expression", "WHERE clause", ...).
#pragma once

#include <cstdint>
#include <string>

class TDataQuery;
class TExpToken;

// Fills a column node's type, subtype, size, scale, number and source for
// the object's columns; false when it does not know the column.
using ColumnResolverCallback = bool (*)(void* object, TExpToken* column);

// Longest string an expression computes (characters and the NUL); longer
// results are cut here.
constexpr std::int32_t kMaxExpressionStringSize = 1 << 20;

// Checks the subtree at node in place, node's parent link set to parent.
// query is the SQL query whose clause is checked (none for table filters);
// LASTAUTOINC and IDENT_CURRENT add their table to it.
void TypeCheckExpression(int errorCode, const std::string& databaseName, const std::string& tableName,
                         const std::string& context, TExpToken* node, TExpToken* parent, void* resolverObject,
                         ColumnResolverCallback resolver, bool wrapBooleans, bool allowUntyped,
                         TDataQuery* query = nullptr);

// Sizes a CAST target or an SQL column type from its type and its length or
// precision (argument 1) and scale (argument 2) arguments.
void SizeDataTypeToken(int errorCode, const std::string& databaseName, const std::string& tableName,
                       TExpToken* node, const std::string& context);

// A string constant standing beside a date, time or timestamp becomes a value
// of that type; a text that is none raises.
void ConvertDateTimeConstant(int errorCode, const std::string& databaseName, const std::string& tableName,
                             TExpToken* candidate, const TExpToken* other, const std::string& context);

// Types the value arguments of IF, IFNULL and COALESCE from index first on.
// NULL constants among them decide nothing: the first non-NULL argument
// gives the type, and only the non-NULL ones must be comparable.
void CheckValueArguments(const std::string& functionName, int errorCode, const std::string& databaseName,
                         const std::string& tableName, bool wrapBooleans, TExpToken* node, std::size_t first,
                         const std::string& context, bool allowUntyped);

// Rewrites node in place into node = True (the old node moves below it).
void WrapBooleanAsComparison(TExpToken* node);
