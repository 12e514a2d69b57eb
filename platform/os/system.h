#pragma once

#include <cstdint>
#include <string>

// Clock, ids, names and random numbers of the host system.

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();
// Milliseconds from an earlier to a later tick count, across the wrap.
uint32_t TickSpan(uint32_t earlier, uint32_t later);
void SleepMilliseconds(uint32_t ms);

// Now as a date-time: days since 30 December 1899 with the time of day as the
// fraction, in UTC and in local time.
double UtcNow();
double LocalNow();

std::string GetComputerNameShort();
std::string GetTempDirectory();          // with a trailing '/'
std::string GetCurrentDirectoryShort();  // without a trailing '/'
uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

// Hands the allocator's free memory back to the system (a no-op where the
// allocator is not the C library's own, as under the address checker).
void ReturnFreeMemory();

// The last error of the calling thread's failed system call (an errno value),
// kept by the layer's own functions, and of the socket layer.
int LastOsError();
void SetLastOsError(int error);
int LastSocketError();
void SetLastSocketError(int error);

// A new random GUID in its registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGuidString();

// The process-wide pseudo-random generator: reproducible after a seed, safe to
// use from any thread.
void RandomSeed(uint64_t seed);
void RandomSeedFromClock();
// A number in 0 .. range-1 (0 for a range of 0).
uint32_t RandomNumber(uint32_t range);
