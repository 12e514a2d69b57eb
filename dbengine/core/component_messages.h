#pragma once

#include <string>
#include <string_view>

// The messages the database components raise themselves, without an engine
// code, from the engine's message catalogue.
enum TComponentMessage {
    cmNoFieldsForLocate,
    cmBlobFieldInLocate,
    cmTooManyLocateFields,
    cmOnePrimaryIndex,
    cmNoFunctionResultType,
    cmFunctionNotFound,
    cmFunctionParamTypeMissing,
    cmActiveAutoSession,
    cmAutoSessionOnlyActive,
    cmAutoSessionExists,
    cmCreateTableHandle,
    cmNoSqlStatement,
    cmNoParamType,
    cmNotEditing,
    cmFieldReadOnly,
    cmFieldNotInIndex,
    cmCircularDataLink,
    cmFieldIndexRange,
    cmNoIndexFields,
    cmIndexFieldAccess,
    cmTransactionActive,
    cmNoTransaction,
    cmMissingTableName,
    cmSaveStream,
    cmTableInTransaction,
    cmBadBackup,
    cmEngineExists,
    cmEngineActive,
    cmRemoteServerSession,
    cmDuplicateDatabase,
    cmDuplicateSession,
    cmInvalidSession,
    cmMissingDatabaseName,
    cmInvalidDatabase,
    cmMissingSessionName,
    cmDatabaseOpen,
    cmDatabaseClosed,
    cmSessionActive,
    cmSessionInactive,
};

// The text with its placeholders filled in order from the arguments.
std::string ComponentMessage(TComponentMessage message, std::string_view arg1 = {},
                             std::string_view arg2 = {});
