#pragma once

// The key search, index, range and filter requests of data clients.

#include <cstdint>

class TDataServer;

// The longest flattened filter expression a client may send.
constexpr uint32_t MaxFlatExpressionLength = 1024 * 1024;

void RegisterFilterRequests(TDataServer& server);
