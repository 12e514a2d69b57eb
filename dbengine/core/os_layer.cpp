/*
 * Gives the engine a handle-based file interface over TOsFile, plus file dates, buffer growth and
 * a counted start-up. The file routines check handles and arguments here, record EBADF or EINVAL
 * as the last error when these are bad, and otherwise pass the call on. A caller that sees a
 * failure reads the code through MapOsErrorToEngineError. Handles are owning raw pointers: what
 * OpenDiskFile or CreateDiskFile returns must go to CloseDiskFile.
 */
#include "dbengine/core/os_layer.h"

#include <sys/utsname.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "dbengine/core/errors.h"
#include "dbengine/core/records_bitmap.h"
#include "dbengine/core/utils.h"

uint16_t MapOsErrorToEngineError(int osError) {
    switch (osError) {
    case ENOENT:
    case ENOTDIR: return ISAM_OSENOENT;
    case EMFILE:
    case ENFILE: return ISAM_OSEMFILE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    // A file in use or a lock held elsewhere shares the code of denied access. EAGAIN has the same
    // value as EWOULDBLOCK on Linux, so it cannot be added as a separate case.
    case EWOULDBLOCK: return ISAM_OSEACCES;
    case EBADF: return ISAM_OSEBADF;
    case ENOMEM: return ISAM_OSENOMEM;
    case ENODEV:
    case ENXIO: return ISAM_OSENODEV;
    case EXDEV: return ISAM_OSENOTSAM;
    default: return ISAM_OSUNKNOWN;
    }
}

TDiskHandle OpenDiskFile(const std::string& name, uint32_t mode, bool, bool) {
    // Mode 0x42 gives access 2 (read-write) and share 4 (others may read and write). Access 3 or a
    // share above 4 is refused before the casts to the platform's enums, which rely on equal
    // numbering.
    uint32_t access = mode & 3;
    uint32_t share = (mode & 0xF0) >> 4;
    if (access > 2 || share > 4) {
        SetLastOsError(EINVAL);
        return nullptr;
    }
    return TOsFile::Open(name, static_cast<TOsAccess>(access),
                         share <= 1 ? osExclusive : static_cast<TOsShare>(share))
        .release();
}

TDiskHandle CreateDiskFile(const std::string& name, bool, bool) { return TOsFile::Create(name).release(); }

// Takes the handle by reference to null it, so a second close through the same variable fails with
// EBADF instead of deleting twice. Other copies of the pointer are left dangling.
bool CloseDiskFile(TDiskHandle& handle) {
    if (!handle) {
        SetLastOsError(EBADF);
        return false;
    }
    delete handle;
    handle = nullptr;
    return true;
}

bool DeleteDiskFile(const std::string& name) { return OsDeleteFile(name); }

bool RenameDiskFile(const std::string& oldName, const std::string& newName) {
    return OsRenameFile(oldName, newName);
}

namespace {
bool BadHandle() {
    SetLastOsError(EBADF);
    return false;
}
}  // namespace

bool TruncateDiskFile(TDiskHandle handle) {
    // The cut falls at the current position, so callers seek to the wanted length first.
    return handle ? handle->Truncate(handle->Position()) : BadHandle();
}

bool FlushDiskFile(TDiskHandle handle) { return handle ? handle->Flush() : BadHandle(); }

bool LockDiskRange(TDiskHandle handle, int64_t length, int64_t offset) {
    if (!handle) return BadHandle();
    if (length < 0 || offset < 0) {
        SetLastOsError(EINVAL);
        return false;
    }
    // The platform call takes offset before length, the reverse of this function's parameters.
    // Negative values were refused above because the casts would turn them into huge ranges.
    return handle->LockRange(static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
}

bool UnlockDiskRange(TDiskHandle handle, int64_t length, int64_t offset) {
    if (!handle) return BadHandle();
    if (length < 0 || offset < 0) {
        SetLastOsError(EINVAL);
        return false;
    }
    return handle->UnlockRange(static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
}

int64_t SeekDiskFile(TDiskHandle handle, int method, int64_t distance) {
    // The comma records EBADF first and then yields -1.
    return handle ? handle->Seek(distance, method) : (BadHandle(), -1);
}

int64_t ReadDiskFile(TDiskHandle handle, void* buffer, int64_t count) {
    return handle ? handle->Read(buffer, count) : (BadHandle(), -1);
}

int64_t WriteDiskFile(TDiskHandle handle, const void* buffer, int64_t count) {
    return handle ? handle->Write(buffer, count) : (BadHandle(), -1);
}

int DiskFileReadOnly(const std::string& name) { return OsFileReadOnly(name); }

// Packs the date into the high 16 bits and the time into the low 16, in two-second units:
// 2024-03-05 14:30:20 becomes 0x5865 and 0x73CA. From 2044 on the year reaches the sign bit, so
// test for -1, not for a negative result.
int32_t DiskFileAge(const std::string& name) {
    double t;
    if (!OsFileModifiedTime(name, t)) return -1;
    using namespace std::chrono;
    double whole = std::floor(t);
    // t counts days from 1899-12-30, with the time of day as its fraction.
    auto day = sys_days(1899y / December / 30d) + days(static_cast<int64_t>(whole));
    year_month_day ymd(day);
    // The half millisecond keeps a fraction stored slightly low from losing a whole second when
    // cut to an integer.
    int64_t secs = static_cast<int64_t>((t - whole) * 86400.0 + 0.0005);
    int y = static_cast<int>(ymd.year()) - 1980;
    if (y < 0) y = 0;
    uint32_t date = static_cast<uint32_t>(y << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                    static_cast<unsigned>(ymd.day());
    uint32_t time = static_cast<uint32_t>((secs / 3600) << 11 | ((secs / 60) % 60) << 5 | (secs % 60) / 2);
    return static_cast<int32_t>(date << 16 | time);
}

bool DiskFileExists(const std::string& name) { return DiskFileAge(name) != -1; }

void ListDiskFiles(std::vector<std::string>& list, const std::string& pattern, bool keepExtensions) {
    OsListFiles(pattern, list);
    if (!keepExtensions)
        for (auto& n : list) n = StripFileExt(n);
}

TOsCriticalSection* NewCriticalSection() { return new TOsCriticalSection(); }

void FreeSection(TOsCriticalSection*& section) {
    delete section;
    section = nullptr;
}

int64_t OsVersionNumber() {
    utsname u;
    if (uname(&u) != 0) return 0;
    int major = 0, minor = 0;
    std::sscanf(u.release, "%d.%d", &major, &minor);
    // Places the minor number as decimal digits after the point: 6.8 gives 68000 and 5.15 gives
    // 51500.
    return int64_t(major) * 10000 + (minor < 10 ? minor * 1000 : minor < 100 ? minor * 100 : minor);
}

int32_t OsPlatformId() { return 2; }

int64_t RoundUpToMultiple(int64_t n, int64_t step) {
    if (step <= 0) return n;
    int64_t r = n % step;
    return r == 0 ? n : n + (step - r);
}

// With newSize 5000 and block 4096 the buffer becomes 8192 bytes; if it held 4096, only the upper
// 4096 are zeroed. buffer and size must describe the same allocation, made by malloc or realloc.
void GrowBlockBuffer(int64_t newSize, int64_t block, void*& buffer, int64_t& size) {
    if (newSize < 1) {
        std::free(buffer);
        buffer = nullptr;
        size = 0;
        return;
    }
    int64_t rounded = RoundUpToMultiple(newSize, block > 0 ? block : 1);
    if (buffer && size >= rounded) return;
    void* p = std::realloc(buffer, static_cast<size_t>(rounded));
    // Thrown before buffer or size changes: a failed realloc leaves the old block valid and still
    // the caller's.
    if (!p) throw std::bad_alloc();
    int64_t old = buffer ? size : 0;
    std::memset(static_cast<char*>(p) + old, 0, static_cast<size_t>(rounded - old));
    buffer = p;
    size = rounded;
}

// --- start-up and shut-down ---

namespace {

struct TService {
    void (*startup)();
    void (*shutdown)();
};

std::mutex gLayerLock;
int gLayerUsers = 0;
std::vector<TService>& Services() {
    static std::vector<TService> services;
    return services;
}

}  // namespace

// A service registered while the layer is running starts at once. Callbacks run with gLayerLock
// held, here and in start-up and shut-down, and the mutex is not recursive, so they must not call
// these three functions.
void RegisterUtilityLayerService(void (*startup)(), void (*shutdown)()) {
    std::lock_guard<std::mutex> guard(gLayerLock);
    Services().push_back({startup, shutdown});
    if (gLayerUsers > 0 && startup) startup();
}

void StartupUtilityLayer() {
    std::lock_guard<std::mutex> guard(gLayerLock);
    if (gLayerUsers++ > 0) return;
    RandomSeedFromClock();
    for (const auto& s : Services())
        if (s.startup) s.startup();
}

void ShutdownUtilityLayer() {
    std::lock_guard<std::mutex> guard(gLayerLock);
    // A shut-down without a matching start-up does nothing, so the count cannot go below zero.
    if (gLayerUsers == 0 || --gLayerUsers > 0) return;
    RecordsBitmapPool().FreeAll();
    auto& services = Services();
    for (auto it = services.rbegin(); it != services.rend(); ++it)
        if (it->shutdown) it->shutdown();
}
