// How the expression layer raises its engine errors.
#pragma once

#include <string>

// Engine error codes raised by the expression layer.
constexpr int kFilterErrorCode = 10051;  // a filter expression
constexpr int kSqlErrorCode = 11949;     // an SQL statement

// Raises engine error 10051 for a flat expression that cannot be read back.
[[noreturn]] void RaiseBadFlatExpression(const std::string& what);

// Raises an engine error with the code, the database and table names and the
// message (cut to 255 characters) as its context.
[[noreturn]] void RaiseExpressionError(int code, const std::string& databaseName,
                                       const std::string& tableName, const std::string& message);
