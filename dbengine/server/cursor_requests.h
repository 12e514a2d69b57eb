#pragma once

// The data requests that open and close a client's databases and drive its
// cursors: open, navigation, record reads and writes, each running the
// local operation on the server object whose handle the client holds. A
// cursor request that carries the client's position restores the server
// cursor to it first when the cursor read ahead for the client (the
// in-step flag of the handle table); the position block most replies end
// with is laid out in request_support.h.

#include <cstdint>

#include "dbengine/server/request_codes.h"

class TDataServer;

// The most records one read-ahead request may ask for.
constexpr uint32_t MaxReadAheadCount = 1024;

// The most fields a table definition from a client may carry.
constexpr uint32_t MaxDefinedFields = 1024;

void RegisterCursorRequests(TDataServer& server);
