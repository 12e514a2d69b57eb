#pragma once

// The statement requests of data clients: create, prepare, execute, save
// the result of, and free SQL statements.

#include <cstdint>

class TDataServer;

// The longest SQL text a client may prepare.
constexpr uint32_t MaxSqlTextLength = 1024 * 1024;

void RegisterStatementRequests(TDataServer& server);
