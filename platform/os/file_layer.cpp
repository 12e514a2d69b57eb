/*
 * Carries out file operations through a replaceable TFileLayer object whose default methods are
 * thin wrappers over system calls. Callers reach the current layer through FileLayer, and
 * SetFileLayer swaps it atomically. The layer's ReadAt and WriteAt make a single attempt each;
 * FileReadFull and FileWriteFull loop over them until the transfer is complete, so short transfers
 * and EINTR are handled there.
 */
#include "platform/os/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

TFileLayer gSystemLayer;
std::atomic<TFileLayer*> gLayer{&gSystemLayer};

}  // namespace

int TFileLayer::Open(const std::string& path, int flags, unsigned mode) {
    int fd;
    do {
        // O_CLOEXEC is added to whatever flags the caller gives, so the descriptor is not passed
        // on to programs started with exec.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int64_t TFileLayer::ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
    if (count < 0 || offset < 0) return errno = EINVAL, -1;
    return ::pread(fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
}

int64_t TFileLayer::WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) {
    if (count < 0 || offset < 0) return errno = EINVAL, -1;
    return ::pwrite(fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
}

// A file's bytes and its size are all a sync must keep (its times can
// wait): fdatasync; a folder's entries only fsync is sure to keep.
bool TFileLayer::Sync(int fd) {
    struct stat st {};
    // If fstat fails, control falls through to fsync, whose result is then the answer.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return ::fdatasync(fd) == 0;
    return ::fsync(fd) == 0;
}

bool TFileLayer::SyncFolder(const std::string& path) {
    int fd = Open(path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return false;
    const bool synced = Sync(fd);
    ::close(fd);
    return synced;
}

bool TFileLayer::Truncate(int fd, int64_t size) {
    if (size < 0) return errno = EINVAL, false;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool TFileLayer::Rename(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these two errors mean the flag is not supported; any other, such as EEXIST, is final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link refuses an
    // existing name as well.
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

bool TFileLayer::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

TFileLayer& FileLayer() { return *gLayer.load(std::memory_order_acquire); }

TFileLayer* SetFileLayer(TFileLayer* layer) {
    // Release here pairs with acquire in FileLayer, so a thread that sees the new pointer also
    // sees the layer fully built.
    return gLayer.exchange(layer ? layer : &gSystemLayer, std::memory_order_acq_rel);
}

int64_t FileReadFull(int fd, void* buffer, int64_t count, int64_t offset) {
    if (count < 0 || offset < 0) return errno = EINVAL, -1;
    auto* p = static_cast<char*>(buffer);
    // Fetched once, so the whole transfer stays on one layer even if another is installed
    // meanwhile.
    TFileLayer& layer = FileLayer();
    int64_t done = 0;
    while (done < count) {
        int64_t n = layer.ReadAt(fd, p + done, count - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // End of file: asking for 10 bytes where 6 remain gets 6, then 0, and answers 6. An error
        // after some bytes answers -1 instead, without telling how many arrived.
        if (n == 0) break;
        done += n;
    }
    return done;
}

bool FileWriteFull(int fd, const void* buffer, int64_t count, int64_t offset) {
    if (count < 0 || offset < 0) return errno = EINVAL, false;
    auto* p = static_cast<const char*>(buffer);
    TFileLayer& layer = FileLayer();
    int64_t done = 0;
    while (done < count) {
        int64_t n = layer.WriteAt(fd, p + done, count - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that moves nothing would repeat forever and sets no errno, so it is reported
            // as EIO. A count of 0 never gets here and succeeds.
            if (n == 0) errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}
