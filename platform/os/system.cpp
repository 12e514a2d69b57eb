/*
 * Reads the clocks, names, ids and random bytes of a Linux host and hands them out as plain
 * values. The clock and name functions keep nothing between calls. What lasts is one generator
 * shared by the whole process, reached under gRandomLock, and two error numbers held per thread,
 * which change only through their setters.
 */
#include "platform/os/system.h"

#include <malloc.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as days since 1899-12-30
constexpr double kMsPerDay = 86400000.0;

std::mutex gRandomLock;
// Callers hold gRandomLock while they use the reference. The fixed seed gives every run the same
// sequence until RandomSeed is called.
std::mt19937_64& Generator() {
    static std::mt19937_64 gen(0x5EED);
    return gen;
}

thread_local int tLastOsError = 0;
thread_local int tLastSocketError = 0;

}  // namespace

int LastOsError() { return tLastOsError; }
void SetLastOsError(int error) { tLastOsError = error; }
int LastSocketError() { return tLastSocketError; }
void SetLastSocketError(int error) { tLastSocketError = error; }

uint32_t TickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

// Unsigned subtraction carries across the wrap: from 0xFFFFFFF0 to 0x00000010 gives 32.
uint32_t TickSpan(uint32_t earlier, uint32_t later) { return later - earlier; }

void SleepMilliseconds(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in ts, so the next round sleeps
    // only the rest.
    while (nanosleep(&ts, &ts) != 0) {}
}

double UtcNow() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    double ms = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec / 1000000);
    return kUnixEpochDays + ms / kMsPerDay;
}

double LocalNow() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    // tm_gmtoff is the offset east of UTC in seconds, summer time included; at +3600 the result is
    // 1/24 day ahead of UtcNow.
    double ms = (static_cast<double>(ts.tv_sec) + static_cast<double>(local.tm_gmtoff)) * 1000.0 +
                static_cast<double>(ts.tv_nsec / 1000000);
    return kUnixEpochDays + ms / kMsPerDay;
}

std::string GetComputerNameShort() {
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
    return name;
}

std::string GetTempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    std::string d = (dir && *dir) ? dir : "/tmp";
    if (d.back() != '/') d += '/';
    return d;
}

std::string GetCurrentDirectoryShort() {
    std::string buf(4096, '\0');
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        // Doubling from 4096 stops once a buffer above 1 MiB has failed too, so an error that more
        // room cannot cure ends in an empty string.
        if (buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

std::string NewGuidString() {
    uint8_t b[16];
    size_t got = 0;
    while (got < sizeof(b)) {
        // getrandom may deliver fewer bytes than asked, so got keeps the position; an interrupted
        // call is simply repeated.
        ssize_t n = getrandom(b + got, sizeof(b) - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // No kernel random source: the rest from the library's device
            // rather than waiting for ever.
            std::random_device device;
            while (got < sizeof(b)) b[got++] = static_cast<uint8_t>(device());
        }
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
    // 38 characters with braces and hyphens, plus the terminating zero.
    char text[39];
    std::snprintf(text, sizeof(text),
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

void RandomSeed(uint64_t seed) {
    std::lock_guard<std::mutex> guard(gRandomLock);
    Generator().seed(seed);
}

void RandomSeedFromClock() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // RandomSeed takes the lock itself; holding gRandomLock here as well would deadlock, as the
    // mutex is not recursive.
    RandomSeed(static_cast<uint64_t>(ts.tv_sec) * 1000000007ull ^ static_cast<uint64_t>(ts.tv_nsec) ^
               (static_cast<uint64_t>(getpid()) << 32));
}

uint32_t RandomNumber(uint32_t range) {
    // Guards the remainder below against division by zero.
    if (range == 0) return 0;
    std::lock_guard<std::mutex> guard(gRandomLock);
    return static_cast<uint32_t>(Generator()() % range);
}

void ReturnFreeMemory() {
#if defined(__SANITIZE_ADDRESS__)
    // The checker's allocator keeps its own heap; the C library's arena is
    // never set up and trimming it faults.
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
    malloc_trim(0);
#endif
#else
    malloc_trim(0);
#endif
}
