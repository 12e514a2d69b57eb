/*
 * Opens, reads, writes, locks, deletes and renames files by path, with a non-blocking flock
 * expressing how an open handle shares its file. Open, Create and CreateNew get a descriptor from
 * the file layer, take that lock and then hand the descriptor to a TOsFile; delete and rename hold
 * the exclusive lock on a temporary descriptor during the operation. LockRange and UnlockRange
 * keep two records in step: the table gHeldRanges, shared by the handles of the process, and the
 * kernel's locks on the descriptor that LockDescriptor picks. Error paths save errno before a
 * close that could change it, then pass it to SetLastOsError.
 */
#include "platform/os/disk_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>

#include "platform/os/file_layer.h"
#include "platform/os/system.h"

namespace {

// ---- the process's table of held byte ranges, per file ----

struct THeldRange {
    uint64_t length;
    // Compared by address, never followed. The destructor removes a handle's entries, so none
    // outlives its owner.
    const TOsFile* owner;
};

// The held ranges of one file never overlap: ordered by their offsets, a
// new range can only meet the one before it and the one at or after it.
using THeldRanges = std::map<uint64_t, THeldRange>;

// Guards gHeldRanges and stays held across the fcntl calls, so the table and the kernel's locks
// change together. F_OFD_SETLK refuses instead of waiting, so a range held by another process does
// not stall the mutex.
std::mutex gRangeLock;
// Keyed by device and inode, so handles opened through different names of one file meet in the
// same entry.
std::map<std::pair<uint64_t, uint64_t>, THeldRanges> gHeldRanges;

// Ranges that merely touch do not overlap: offset 0 length 10 against offset 10 length 5 gives 0 <
// 15 but not 10 < 10. The 128-bit sums keep offset plus length from wrapping.
bool Overlaps(uint64_t o1, uint64_t l1, uint64_t o2, uint64_t l2) {
    using u128 = unsigned __int128;
    return u128(o1) < u128(o2) + l2 && u128(o2) < u128(o1) + l1;
}

// Checks two neighbours at most. With 0..9 and 20..29 held, a request for 5..9 finds 20 as the
// next range, which is clear of it, then steps back to 0, which overlaps.
bool OverlapsHeld(const THeldRanges& held, uint64_t offset, uint64_t length) {
    auto next = held.lower_bound(offset);
    if (next != held.end() && Overlaps(next->first, next->second.length, offset, length)) return true;
    if (next == held.begin()) return false;
    const auto& before = *std::prev(next);
    return Overlaps(before.first, before.second.length, offset, length);
}

bool Fail(int error) {
    SetLastOsError(error);
    return false;
}

template <typename T>
T FailWith(int error, T value) {
    SetLastOsError(error);
    return value;
}

int OpenFlags(TOsAccess access) {
    switch (access) {
    case oaWrite: return O_WRONLY;
    case oaReadWrite: return O_RDWR;
    default: return O_RDONLY;
    }
}

// Takes the sharing lock; on refusal closes the descriptor.
bool TakeShareLock(int fd, bool exclusive) {
    // A flock belongs to the open file description, so a second open of the same file conflicts
    // even within one process. LOCK_NB turns the conflict into an immediate refusal.
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    int e = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    close(fd);
    return Fail(e);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Takes over fd, which the destructor closes. Device and inode are read once here and serve as the
// handle's key into gHeldRanges.
TOsFile::TOsFile(int fd, std::string path, TOsAccess access)
    : fd_(fd), path_(std::move(path)), access_(access) {
    struct stat st;
    if (fstat(fd, &st) == 0) {
        device_ = static_cast<uint64_t>(st.st_dev);
        inode_ = static_cast<uint64_t>(st.st_ino);
    }
}

TOsFile::~TOsFile() {
    {
        std::lock_guard<std::mutex> guard(gRangeLock);
        auto it = gHeldRanges.find({device_, inode_});
        if (it != gHeldRanges.end()) {
            std::erase_if(it->second, [this](const auto& r) { return r.second.owner == this; });
            if (it->second.empty()) gHeldRanges.erase(it);
        }
    }
    if (lockFd_ >= 0) close(lockFd_);
    close(fd_);  // also drops the descriptor's range locks and its sharing lock
}

int TOsFile::LockDescriptor(short& lockType) {
    lockType = F_WRLCK;
    if (Writable()) return fd_;
    // A write lock needs a descriptor open for writing, so a read-only handle tries for a twin.
    // Once opened, the twin is kept until the destructor, because closing it would drop the locks
    // it carries.
    if (lockFd_ < 0) {
        int twin = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        struct stat st;
        // The path may by now name another file, after a rename or replacement, so the twin counts
        // only if device and inode agree.
        if (twin >= 0 && fstat(twin, &st) == 0 && static_cast<uint64_t>(st.st_dev) == device_ &&
            static_cast<uint64_t>(st.st_ino) == inode_) {
            lockFd_ = twin;
        } else if (twin >= 0) {
            close(twin);
        }
    }
    if (lockFd_ >= 0) return lockFd_;
    lockType = F_RDLCK;
    return fd_;
}

std::unique_ptr<TOsFile> TOsFile::Open(const std::string& path, TOsAccess access, TOsShare share) {
    int fd = FileLayer().Open(path, OpenFlags(access), 0);
    if (fd < 0) return FailWith(errno, std::unique_ptr<TOsFile>());
    struct stat st;
    // A folder can be opened with O_RDONLY, so it has to be turned away explicitly.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return FailWith(EISDIR, std::unique_ptr<TOsFile>());
    }
    // The value 1, which TOsShare does not name, is treated as exclusive. The other modes all take
    // the same shared lock.
    if (!TakeShareLock(fd, share == osExclusive || share == 1)) return nullptr;
    return std::unique_ptr<TOsFile>(new TOsFile(fd, path, access));
}

std::unique_ptr<TOsFile> TOsFile::Create(const std::string& path) {
    // Opened without O_TRUNC on purpose: the file is emptied only after the exclusive lock is won,
    // so a refused Create leaves the contents of a file in use alone.
    int fd = FileLayer().Open(path, O_RDWR | O_CREAT, 0666);
    if (fd < 0) return FailWith(errno, std::unique_ptr<TOsFile>());
    if (!TakeShareLock(fd, true)) return nullptr;
    if (!FileLayer().Truncate(fd, 0)) {
        int e = errno;
        close(fd);
        return FailWith(e, std::unique_ptr<TOsFile>());
    }
    return std::unique_ptr<TOsFile>(new TOsFile(fd, path, oaReadWrite));
}

std::unique_ptr<TOsFile> TOsFile::CreateNew(const std::string& path, TOsShare share) {
    int fd = FileLayer().Open(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return FailWith(errno, std::unique_ptr<TOsFile>());
    if (!TakeShareLock(fd, share == osExclusive || share == 1)) return nullptr;
    return std::unique_ptr<TOsFile>(new TOsFile(fd, path, oaReadWrite));
}

int64_t TOsFile::ReadAt(void* buffer, int64_t count, int64_t offset) {
    if (count < 0 || offset < 0) return FailWith(EINVAL, int64_t(-1));
    int64_t n = FileReadFull(fd_, buffer, count, offset);
    return n < 0 ? FailWith(errno, int64_t(-1)) : n;
}

int64_t TOsFile::WriteAt(const void* buffer, int64_t count, int64_t offset) {
    if (count < 0 || offset < 0) return FailWith(EINVAL, int64_t(-1));
    return FileWriteFull(fd_, buffer, count, offset) ? count : FailWith(errno, int64_t(-1));
}

int64_t TOsFile::Read(void* buffer, int64_t count) {
    int64_t n = ReadAt(buffer, count, position_);
    if (n > 0) position_ += n;
    return n;
}

int64_t TOsFile::Write(const void* buffer, int64_t count) {
    int64_t n = WriteAt(buffer, count, position_);
    // WriteAt answers either count or -1, so the position moves by the whole count or not at all,
    // even if some bytes were written before the failure.
    if (n > 0) position_ += n;
    return n;
}

int64_t TOsFile::Seek(int64_t distance, int origin) {
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = position_; break;
    case 2:
        base = Size();
        if (base < 0) return -1;
        break;
    default: return FailWith(EINVAL, int64_t(-1));
    }
    // The first test keeps the addition from overflowing; the second refuses a position before the
    // start, such as base 100 with distance -101. A position past the end is allowed.
    if ((distance > 0 && base > std::numeric_limits<int64_t>::max() - distance) || base + distance < 0)
        return FailWith(EINVAL, int64_t(-1));
    position_ = base + distance;
    return position_;
}

int64_t TOsFile::Size() {
    struct stat st;
    if (fstat(fd_, &st) != 0) return FailWith(errno, int64_t(-1));
    return static_cast<int64_t>(st.st_size);
}

bool TOsFile::Truncate(int64_t size) {
    if (size < 0) return Fail(EINVAL);
    return FileLayer().Truncate(fd_, size) || Fail(errno);
}

bool TOsFile::Flush() { return FileLayer().Sync(fd_) || Fail(errno); }

bool TOsFile::LockRange(uint64_t offset, uint64_t length) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The last byte, offset + length - 1, must not pass 2^63-1; the test is arranged to avoid
    // overflow. At offset 2^63-1 a length of 1 passes and 2 is refused. Length 0 is refused
    // because fcntl would take it as "to the end of the file".
    if (length == 0 || offset > kMax || length - 1 > kMax - offset) return Fail(EINVAL);
    std::lock_guard<std::mutex> guard(gRangeLock);
    // Creates an empty entry when the file has none, so the failure path below has to remove it
    // again.
    auto& held = gHeldRanges[{device_, inode_}];
    if (OverlapsHeld(held, offset, length)) return Fail(EAGAIN);
    struct flock fl = {};
    int fd = LockDescriptor(fl.l_type);
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        // A conflicting lock may be reported as EACCES or EAGAIN; callers see just EAGAIN, the
        // same as for a conflict found in the table.
        int e = (errno == EACCES) ? EAGAIN : errno;
        if (held.empty()) gHeldRanges.erase({device_, inode_});
        return Fail(e);
    }
    held.emplace(offset, THeldRange{length, this});
    return true;
}

bool TOsFile::UnlockRange(uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> guard(gRangeLock);
    auto it = gHeldRanges.find({device_, inode_});
    if (it == gHeldRanges.end()) return Fail(ENOLCK);
    auto& held = it->second;
    auto r = held.find(offset);
    // Part of a range, or a range held through another handle, cannot be released.
    if (r == held.end() || r->second.owner != this || r->second.length != length) return Fail(ENOLCK);
    struct flock fl = {};
    short lockType;
    int fd = LockDescriptor(lockType);
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    // The table entry goes only after the kernel has released the range, so a failed unlock leaves
    // it recorded as held.
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) return Fail(errno);
    held.erase(r);
    if (held.empty()) gHeldRanges.erase(it);
    return true;
}

// ---- operations by name ----

bool OsDeleteFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != EACCES) return Fail(errno);
        // unreadable: nobody of ours has it open
        return FileLayer().Remove(path) || Fail(errno);
    }
    if (!TakeShareLock(fd, true)) return false;
    bool ok = FileLayer().Remove(path);
    int e = errno;
    close(fd);
    return ok || Fail(e);
}

bool OsRenameFile(const std::string& oldPath, const std::string& newPath) {
    int fd = open(oldPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    if (!TakeShareLock(fd, true)) return false;
    // The exclusive lock stays with the open file, not its name, so it holds through the rename
    // until the close.
    bool ok = FileLayer().Rename(oldPath, newPath, false);
    int e = errno;
    close(fd);
    return ok || Fail(e);
}

bool OsFileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool OsDirectoryExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OsFileReadOnly(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // Whatever made stat fail, the caller sees ENOENT.
        SetLastOsError(ENOENT);
        return -1;
    }
    return (st.st_mode & 0222) == 0 ? 1 : 0;
}

bool OsSetFileReadOnly(const std::string& path, bool readOnly) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Fail(errno);
    // Setting read-only clears the write bits of owner, group and others, but clearing it gives
    // back the owner's alone: 0666 becomes 0444, then 0644.
    mode_t mode = readOnly ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    return chmod(path.c_str(), mode & 07777) == 0 || Fail(errno);
}

bool OsFileModifiedTime(const std::string& path, double& localDateTime) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Fail(errno);
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
    time_t secs = st.st_mtim.tv_sec;
    struct tm local;
    localtime_r(&secs, &local);
    // Adding the zone offset in force at that moment turns UTC into local time. 25569 is the
    // number of days from 30 December 1899 to 1 January 1970, so second 0 at one hour east gives
    // about 25569.0417.
    double ms = (static_cast<double>(secs) + static_cast<double>(local.tm_gmtoff)) * 1000.0 +
                static_cast<double>(st.st_mtim.tv_nsec / 1000000);
    localDateTime = 25569.0 + ms / 86400000.0;
    return true;
}

// On a mismatch it returns to the latest '*' and lets it swallow one more byte. For "abcbc" and
// "a*bc" the star first takes nothing, the mask runs out after "abc", and the retries end with the
// star taking "bc". Only ASCII letters fold, '?' stands for one byte, and "*.*" needs a dot in the
// name.
bool OsNameMatches(const std::string& name, const std::string& mask) {
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

void OsListFiles(const std::string& pattern, std::vector<std::string>& names) {
    names.clear();
    size_t slash = pattern.rfind('/');
    std::string folder = slash == std::string::npos ? std::string("./") : pattern.substr(0, slash + 1);
    std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        SetLastOsError(errno);
        return;
    }
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !OsNameMatches(name, mask)) continue;
        if (OsFileExists(folder + name)) names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order. This one is bytewise, so "B" comes before "a".
    std::sort(names.begin(), names.end());
}
