/*
 * Raises the expression layer's failures as engine errors, with names and message cut to 255
 * characters, through the engine if there is one and as a direct exception if not.
 */
#include "dbengine/expr/expr_errors.h"

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"

void RaiseExpressionError(int code, const std::string& databaseName, const std::string& tableName,
                          const std::string& message) {
    TErrorContext context;
    context.DatabaseName = databaseName.substr(0, 255);
    context.TableName = tableName.substr(0, 255);
    context.Message = message.substr(0, 255);
    if (TDataEngine* engine = DataEngine()) engine->RaiseError(static_cast<uint16_t>(code), context);
    // Also reached should RaiseError return, which keeps the [[noreturn]] promise.
    throw EIsamEngineError(static_cast<uint16_t>(code), 0, 0, context);
}

void RaiseBadFlatExpression(const std::string& what) {
    RaiseExpressionError(ISAM_INVALIDFILTER, std::string(), std::string(),
                         "Invalid expression data: " + what);
}
