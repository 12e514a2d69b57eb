#pragma once

// The allocator settings of a process that runs the database server.
//
// Every connection has a thread of its own. With the C library's defaults
// each thread gets an arena of its own, and a hundred of them each keep
// what a TLS handshake and a large message left behind; a few arenas shared
// by all keep the server small. Within an arena the defaults hand memory
// back to the system as soon as a free leaves more than 128 kB at the top:
// a statement's tables and cursors take a few hundred kB and free them when
// it ends, so every statement paid for giving its pages back and taking
// them again, and each give-back stops every thread of the process for a
// moment (the system flushes the address translations of each processor
// that runs one). Under load that made the requests of other clients wait.
// So an arena keeps up to TrimThresholdBytes free at its top; blocks from
// MmapThresholdBytes on still come from the system and go back at once
// (large messages), and a session that ends gives back everything free
// (ReturnFreeMemory).

#include <cstddef>

namespace servermemory {

constexpr int ArenaCount = 8;
constexpr size_t TrimThresholdBytes = size_t(8) << 20;
constexpr size_t MmapThresholdBytes = size_t(1) << 20;

// Sets them for the whole process; a process that runs a server calls it
// before the server starts.
void ConfigureProcess();

}  // namespace servermemory
