/*
 * Implements TPhysicalFile as one operating-system handle shared by its users. The first OpenFile
 * opens the handle, later ones only pass through to the base class, and the CloseFile that brings
 * UseCount to 0 closes it. Reads and writes go to position_, kept here rather than in the handle,
 * and FileLock makes each transfer and its position change one step. A Seek followed by a Read is
 * two steps, so users who share the object must coordinate them.
 */
#include <algorithm>
#include <mutex>

#include "dbengine/core/base_file.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/os_layer.h"
#include "platform/os/disk_file.h"
#include "platform/os/system.h"

// TPhysicalFile over the platform's files: sharing modes and byte-range
// locks keep the rules the engine relies on across handles and processes
// (platform/os/disk_file.h). All users of the object share one position.

namespace {
// Engine codes are returned negated, so a missing file gives -11010. Call it right after the
// failure, before another system call can replace the last error.
int32_t LastError() { return -int32_t(MapOsErrorToEngineError(LastOsError())); }
}  // namespace

TPhysicalFile::TPhysicalFile(std::string name) : TBaseFile(std::move(name)) {}

TPhysicalFile::~TPhysicalFile() = default;

bool TPhysicalFile::HasOsHandle() const { return osHandle_ != nullptr; }

// Takes no lock itself; the methods here call it with FileLock held. The position goes back to 0
// with the handle.
void TPhysicalFile::CloseOsHandle() {
    osHandle_.reset();
    position_ = 0;
}

int64_t TPhysicalFile::GetSize() {
    std::lock_guard guard(FileLock);
    if (!osHandle_) return 0;
    return std::max<int64_t>(osHandle_->Size(), 0);
}

int32_t TPhysicalFile::OpenFile() {
    std::lock_guard guard(FileLock);
    if (UseCount == 0) {
        ReadOnlyAttribute = false;
        int attribute = OsFileReadOnly(Name);
        if (attribute < 0) return LastError();
        // ReadOnlyAttribute records that the file itself is marked read-only; the fallback below
        // sets ReadOnly alone.
        if (attribute == 1) ReadOnly = ReadOnlyAttribute = true;
        TOsShare share = Exclusive ? osExclusive : osDenyNone;
        std::unique_ptr<TOsFile> file;
        // Read-write is tried first unless the file is read-only; when that fails, a read-only
        // open is tried, and only its failure is reported.
        if (!ReadOnly) file = TOsFile::Open(Name, oaReadWrite, share);
        if (!file) {
            file = TOsFile::Open(Name, oaRead, share);
            if (!file) return LastError();
            ReadOnly = true;
        }
        osHandle_ = std::move(file);
        position_ = 0;
    }
    return TBaseFile::OpenFile();
}

int32_t TPhysicalFile::CreateFile() {
    std::lock_guard guard(FileLock);
    // The old handle is released first, so its sharing mode cannot stand in the way of the new
    // one.
    CloseOsHandle();
    osHandle_ = TOsFile::Create(Name);
    if (!osHandle_) return LastError();
    ReadOnly = ReadOnlyAttribute = false;
    return TBaseFile::CreateFile();
}

int32_t TPhysicalFile::CreateNewFile() {
    std::lock_guard guard(FileLock);
    CloseOsHandle();
    osHandle_ = TOsFile::CreateNew(Name);
    if (!osHandle_) return LastError();
    ReadOnly = ReadOnlyAttribute = false;
    return TBaseFile::CreateFile();
}

int32_t TPhysicalFile::CloseFile(int32_t id) {
    std::lock_guard guard(FileLock);
    TBaseFile::CloseFile(id);
    // Tested after the base call, which updates UseCount.
    if (UseCount == 0) CloseOsHandle();
    return 0;
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
    std::lock_guard guard(FileLock);
    if (!OsRenameFile(Name, newName)) return LastError();
    // Changed only after success, so a failed rename leaves Name pointing at the existing file.
    Name = newName;
    return 0;
}

int32_t TPhysicalFile::Delete() {
    std::lock_guard guard(FileLock);
    CloseOsHandle();
    return OsDeleteFile(Name) ? 0 : LastError();
}

int64_t TPhysicalFile::Read(int32_t, void* buffer, int64_t count) {
    std::lock_guard guard(FileLock);
    if (!osHandle_ || count < 0) return -1;
    int64_t n = osHandle_->ReadAt(buffer, count, position_);
    // Advances by the bytes actually read; a short or failed read moves it no further.
    if (n > 0) position_ += n;
    return n;
}

int64_t TPhysicalFile::Write(int32_t, const void* buffer, int64_t count) {
    std::lock_guard guard(FileLock);
    if (!osHandle_ || count < 0) return -1;
    // A write of zero bytes sets the end of the file: Seek to 4096 and then Write with count 0
    // cuts it there.
    if (count == 0) return osHandle_->Truncate(position_) ? 0 : -1;
    int64_t n = osHandle_->WriteAt(buffer, count, position_);
    if (n > 0) position_ += n;
    return n;
}

bool TPhysicalFile::Flush() {
    std::lock_guard guard(FileLock);
    return osHandle_ && osHandle_->Flush();
}

int64_t TPhysicalFile::Seek(int32_t, int origin, int64_t offset) {
    std::lock_guard guard(FileLock);
    if (!osHandle_) return 0;
    // Origin 0 is the start, 1 the current position, and other values the end.
    int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : std::max<int64_t>(osHandle_->Size(), 0);
    // Stops at 0 but not at the end: from position 100 an offset of -150 gives 0.
    position_ = std::max<int64_t>(base + offset, 0);
    return position_;
}

bool TPhysicalFile::LockRange(int64_t length, int64_t offset) {
    std::lock_guard guard(FileLock);
    return osHandle_ && length > 0 && offset >= 0 && osHandle_->LockRange(uint64_t(offset), uint64_t(length));
}

bool TPhysicalFile::UnlockRange(int64_t length, int64_t offset) {
    std::lock_guard guard(FileLock);
    return osHandle_ && osHandle_->UnlockRange(uint64_t(offset), uint64_t(length));
}
