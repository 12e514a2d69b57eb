#include "dbengine/core/base_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dbengine/core/errors.h"

namespace {
constexpr size_t MemoryBlockStep = 8192;
}

TBaseFile::TBaseFile(std::string name) : Name(std::move(name)) {}

int32_t TBaseFile::AddHandle()
{
    ++UseCount;
    Handles.push_back({++NextHandleId, 0});
    return NextHandleId;
}

TBaseFile::THandle* TBaseFile::HandleOf(int32_t id)
{
    int i = FindHandle(id);
    return i < 0 ? nullptr : &Handles[i];
}

int TBaseFile::FindHandle(int32_t id) const
{
    if (UseCount == 0)
        return -1;
    for (size_t i = 0; i < Handles.size(); ++i)
        if (Handles[i].Id == id)
            return static_cast<int>(i);
    return -1;
}

int64_t TBaseFile::GetSize()
{
    std::lock_guard guard(FileLock);
    return Size;
}

int32_t TBaseFile::CreateFile()
{
    std::lock_guard guard(FileLock);
    Size = 0;
    return AddHandle();
}

int32_t TBaseFile::OpenFile()
{
    std::lock_guard guard(FileLock);
    return AddHandle();
}

int32_t TBaseFile::CloseFile(int32_t id)
{
    std::lock_guard guard(FileLock);
    int i = FindHandle(id);
    if (i >= 0) {
        Handles.erase(Handles.begin() + i);
        --UseCount;
    }
    return 0;
}

int32_t TBaseFile::Rename(const std::string& newName)
{
    std::lock_guard guard(FileLock);
    Name = newName;
    return 0;
}

int32_t TBaseFile::Delete() { return 0; }

int64_t TBaseFile::Read(int32_t id, void*, int64_t count)
{
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h || count <= 0 || h->Position >= Size)
        return 0;
    count = std::min(count, Size - h->Position);
    h->Position += count;
    return count;
}

int64_t TBaseFile::Write(int32_t id, const void*, int64_t count)
{
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h || count < 0)
        return -1;
    if (count == 0) {
        Size = h->Position;
        return 0;
    }
    h->Position += count;
    Size = std::max(Size, h->Position);
    return count;
}

bool TBaseFile::Flush() { return true; }

int64_t TBaseFile::Seek(int32_t id, int origin, int64_t offset)
{
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h)
        return 0;
    int64_t pos = origin == 0 ? offset : origin == 1 ? h->Position + offset : Size + offset;
    h->Position = std::max<int64_t>(pos, 0);
    return h->Position;
}

bool TBaseFile::LockRange(int64_t length, int64_t offset)
{
    std::lock_guard guard(FileLock);
    if (length <= 0 || offset < 0)
        return false;
    int64_t end = offset + (length - 1);
    for (const TLockedRange& r : LockedRanges)
        if (offset <= r.End && r.Start <= end)
            return false;
    LockedRanges.push_back({offset, end, length});
    return true;
}

bool TBaseFile::UnlockRange(int64_t length, int64_t offset)
{
    std::lock_guard guard(FileLock);
    for (size_t i = 0; i < LockedRanges.size(); ++i)
        if (LockedRanges[i].Start == offset && LockedRanges[i].Length == length) {
            LockedRanges.erase(LockedRanges.begin() + i);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------

int32_t TMemoryFile::CreateFile()
{
    std::lock_guard guard(FileLock);
    Block.clear();
    Block.shrink_to_fit();
    return TBaseFile::CreateFile();
}

int64_t TMemoryFile::Read(int32_t id, void* buffer, int64_t count)
{
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h)
        return 0;
    int64_t from = h->Position;
    int64_t n = TBaseFile::Read(id, buffer, count);
    if (n > 0)
        std::memcpy(buffer, Block.data() + from, static_cast<size_t>(n));
    return n;
}

int64_t TMemoryFile::Write(int32_t id, const void* buffer, int64_t count)
{
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h || count < 0)
        return -1;
    int64_t from = h->Position;
    if (count == 0) {
        TBaseFile::Write(id, buffer, 0);
        Block.resize(static_cast<size_t>(from));
        return 0;
    }
    size_t end = static_cast<size_t>(from + count);
    if (Block.size() < end) {
        if (Block.capacity() < end)
            Block.reserve((end + MemoryBlockStep - 1) / MemoryBlockStep * MemoryBlockStep);
        Block.resize(end, 0);
    }
    std::memcpy(Block.data() + from, buffer, static_cast<size_t>(count));
    return TBaseFile::Write(id, buffer, count);
}

// ---------------------------------------------------------------------------
// TPhysicalFile. Sharing modes are whole-file flock locks taken without
// waiting (shared for shared opens, exclusive for exclusive opens, creates,
// renames and deletes), so no process truncates, moves or deletes a file
// that another has open. Byte-range locks are refused on any overlap within
// the process (the object's own list) and carried to other processes as
// open-file-description locks.

namespace {

int32_t MapErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return -int32_t(ISAM_OSENOENT);
    case EMFILE:
    case ENFILE:
        return -int32_t(ISAM_OSEMFILE);
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case EWOULDBLOCK:
    case EEXIST:
    case EISDIR:
        return -int32_t(ISAM_OSEACCES);
    case EBADF:
        return -int32_t(ISAM_OSEBADF);
    case ENOMEM:
        return -int32_t(ISAM_OSENOMEM);
    case ENODEV:
    case ENXIO:
        return -int32_t(ISAM_OSENODEV);
    case EXDEV:
        return -int32_t(ISAM_OSENOTSAM);
    default:
        return -int32_t(ISAM_OSUNKNOWN);
    }
}

int32_t LastError() { return MapErrno(errno); }

bool ReadOnlyAttributeOf(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Opens a file and takes its sharing lock without waiting; -1 on failure
// with errno set.
int OpenShared(const std::string& name, int flags, bool exclusive, mode_t mode = 0666)
{
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        int e = errno;
        ::close(fd);
        errno = e == EWOULDBLOCK ? EWOULDBLOCK : e;
        return -1;
    }
    return fd;
}

bool OfdLock(int fd, short type, int64_t length, int64_t offset)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

TPhysicalFile::~TPhysicalFile() { CloseOsHandle(); }

bool TPhysicalFile::HasOsHandle() const { return OSHandle >= 0; }

void TPhysicalFile::CloseOsHandle()
{
    if (OSHandle >= 0)
        ::close(OSHandle);
    OSHandle = -1;
    Position = 0;
    LockedRanges.clear();
}

int64_t TPhysicalFile::GetSize()
{
    std::lock_guard guard(FileLock);
    struct stat st;
    if (OSHandle < 0 || ::fstat(OSHandle, &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

int32_t TPhysicalFile::OpenFile()
{
    std::lock_guard guard(FileLock);
    if (UseCount == 0) {
        ReadOnlyAttribute = false;
        struct stat st;
        if (::stat(Name.c_str(), &st) != 0)
            return LastError();
        if (ReadOnlyAttribute = ReadOnlyAttributeOf(st); ReadOnlyAttribute)
            ReadOnly = true;
        int fd = ReadOnly ? -1 : OpenShared(Name, O_RDWR, Exclusive);
        if (fd < 0 && (ReadOnly || errno == EACCES || errno == EROFS || errno == EPERM)) {
            fd = OpenShared(Name, O_RDONLY, Exclusive);
            if (fd >= 0)
                ReadOnly = true;
        }
        if (fd < 0)
            return LastError();
        OSHandle = fd;
        Position = 0;
    }
    return TBaseFile::OpenFile();
}

int32_t TPhysicalFile::CreateFile()
{
    std::lock_guard guard(FileLock);
    CloseOsHandle();
    int fd = OpenShared(Name, O_RDWR | O_CREAT, true);
    if (fd < 0)
        return LastError();
    if (::ftruncate(fd, 0) != 0) {
        int32_t e = LastError();
        ::close(fd);
        return e;
    }
    OSHandle = fd;
    ReadOnly = ReadOnlyAttribute = false;
    return TBaseFile::CreateFile();
}

int32_t TPhysicalFile::CreateNewFile()
{
    std::lock_guard guard(FileLock);
    CloseOsHandle();
    int fd = OpenShared(Name, O_RDWR | O_CREAT | O_EXCL, true);
    if (fd < 0)
        return LastError();
    OSHandle = fd;
    ReadOnly = ReadOnlyAttribute = false;
    return TBaseFile::CreateFile();
}

int32_t TPhysicalFile::CloseFile(int32_t id)
{
    std::lock_guard guard(FileLock);
    TBaseFile::CloseFile(id);
    if (UseCount == 0)
        CloseOsHandle();
    return 0;
}

// Renames and deletes take the file's exclusive sharing lock first, so a
// file that another process holds open is refused.
int32_t TPhysicalFile::Rename(const std::string& newName)
{
    std::lock_guard guard(FileLock);
    int fd = OpenShared(Name, O_RDONLY, true);
    if (fd < 0)
        return LastError();
    int rc = ::renameat2(AT_FDCWD, Name.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE);
    int32_t result = rc == 0 ? 0 : LastError();
    ::close(fd);
    if (result == 0)
        Name = newName;
    return result;
}

int32_t TPhysicalFile::Delete()
{
    std::lock_guard guard(FileLock);
    if (OSHandle >= 0) {
        // The last user's own handle (a temporary file at its last close).
        return ::unlink(Name.c_str()) == 0 ? 0 : LastError();
    }
    int fd = OpenShared(Name, O_RDONLY, true);
    if (fd < 0)
        return LastError();
    int32_t result = ::unlink(Name.c_str()) == 0 ? 0 : LastError();
    ::close(fd);
    return result;
}

int64_t TPhysicalFile::Read(int32_t, void* buffer, int64_t count)
{
    std::lock_guard guard(FileLock);
    if (OSHandle < 0 || count < 0)
        return -1;
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::pread(OSHandle, p + done, size_t(count - done), off_t(Position + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    Position += done;
    return done;
}

int64_t TPhysicalFile::Write(int32_t, const void* buffer, int64_t count)
{
    std::lock_guard guard(FileLock);
    if (OSHandle < 0 || count < 0)
        return -1;
    if (count == 0)
        return ::ftruncate(OSHandle, off_t(Position)) == 0 ? 0 : -1;
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::pwrite(OSHandle, p + done, size_t(count - done), off_t(Position + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += n;
    }
    Position += done;
    return done;
}

bool TPhysicalFile::Flush()
{
    std::lock_guard guard(FileLock);
    return OSHandle >= 0 && ::fdatasync(OSHandle) == 0;
}

int64_t TPhysicalFile::Seek(int32_t, int origin, int64_t offset)
{
    std::lock_guard guard(FileLock);
    if (OSHandle < 0)
        return 0;
    int64_t base = origin == 0 ? 0 : origin == 1 ? Position : GetSize();
    Position = std::max<int64_t>(base + offset, 0);
    return Position;
}

bool TPhysicalFile::LockRange(int64_t length, int64_t offset)
{
    std::lock_guard guard(FileLock);
    if (OSHandle < 0 || !TBaseFile::LockRange(length, offset))
        return false;
    if (OfdLock(OSHandle, F_WRLCK, length, offset))
        return true;
    TBaseFile::UnlockRange(length, offset);
    return false;
}

bool TPhysicalFile::UnlockRange(int64_t length, int64_t offset)
{
    std::lock_guard guard(FileLock);
    if (OSHandle < 0 || !TBaseFile::UnlockRange(length, offset))
        return false;
    return OfdLock(OSHandle, F_UNLCK, length, offset);
}
