#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Files by path with the access and sharing rules the engine relies on.
//
// Sharing: an exclusive open, a create, a delete and a rename hold an
// exclusive advisory whole-file lock (flock); any shared open holds a shared
// one. So no process can open exclusively, create over, delete or rename a
// file that another handle has open, and no handle can open a file that
// another holds exclusively: the refusal is the error EWOULDBLOCK, the
// sharing violation.
//
// Byte-range locks: every overlapping lock is refused, also from the same
// process and the same handle; an unlock names the exact range it locked.
// Ranges may lie far beyond the end of the file (up to 2^63-1). Inside the
// process a table of held ranges per file (device and inode) decides; other
// processes are excluded by open-file-description locks.
//
// Contents move through the file layer (file_layer.h); transfers are whole
// (a short transfer is repeated), short only at the end of the file.
//
// Nothing here raises. Failures answer false, -1 or nullptr and leave the
// errno value in LastOsError() (platform/os/system.h).

enum TOsAccess : uint8_t { oaRead = 0, oaWrite = 1, oaReadWrite = 2 };
enum TOsShare : uint8_t {
    osExclusive = 0,  // nobody else
    osDenyWrite = 2,  // others may read
    osDenyRead = 3,   // others may write
    osDenyNone = 4,   // others may read and write
};

class TOsFile {
public:
    ~TOsFile();  // releases the handle's byte-range locks and its sharing lock
    TOsFile(const TOsFile&) = delete;
    TOsFile& operator=(const TOsFile&) = delete;

    // Opens an existing file.
    static std::unique_ptr<TOsFile> Open(const std::string& path, TOsAccess access, TOsShare share);
    // Creates the file or empties an existing one, for reading and writing,
    // not shared. Refused while another handle has the file open.
    static std::unique_ptr<TOsFile> Create(const std::string& path);
    // Creates a file that does not exist yet (never replacing one: EEXIST).
    static std::unique_ptr<TOsFile> CreateNew(const std::string& path, TOsShare share = osExclusive);

    // Positional transfers; bytes moved (short at the end of file), -1 on failure.
    int64_t ReadAt(void* buffer, int64_t count, int64_t offset);
    int64_t WriteAt(const void* buffer, int64_t count, int64_t offset);
    // Transfers at the handle's own position, which they advance.
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    // origin 0 start, 1 current, 2 end; the new position or -1.
    int64_t Seek(int64_t distance, int origin);
    int64_t Position() const { return position_; }

    int64_t Size();  // -1 on failure
    bool Truncate(int64_t size);
    bool Flush();  // to the disk

    bool LockRange(uint64_t offset, uint64_t length);
    bool UnlockRange(uint64_t offset, uint64_t length);

    const std::string& Path() const { return path_; }
    int Descriptor() const { return fd_; }
    bool Writable() const { return access_ != oaRead; }

private:
    TOsFile(int fd, std::string path, TOsAccess access);
    // The descriptor that carries this handle's range locks to other
    // processes: the handle's own when writable, else a writable twin on the
    // same file when one can be opened (a read lock would not exclude other
    // readers), else the handle's own with read locks.
    int LockDescriptor(short& lockType);
    int fd_;
    int lockFd_ = -1;
    std::string path_;
    TOsAccess access_;
    int64_t position_ = 0;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
};

// Deletes a file nobody has open (EWOULDBLOCK while one has).
bool OsDeleteFile(const std::string& path);
// Renames a file nobody has open, never replacing an existing one (EEXIST).
bool OsRenameFile(const std::string& oldPath, const std::string& newPath);
bool OsFileExists(const std::string& path);  // a regular file
bool OsDirectoryExists(const std::string& path);
// 1 read-only (no write permission for anyone), 0 writable, -1 unknown file.
int OsFileReadOnly(const std::string& path);
bool OsSetFileReadOnly(const std::string& path, bool readOnly);
// Last write as a local date-time (days since 30 December 1899); false for a
// missing file or a folder.
bool OsFileModifiedTime(const std::string& path, double& localDateTime);
// The names (without folder) of the regular files of a folder whose names
// match a mask with '*' and '?', without regard to case; pattern is folder +
// '/' + mask (the current folder when there is no '/'). Sorted by name.
void OsListFiles(const std::string& pattern, std::vector<std::string>& names);
bool OsNameMatches(const std::string& name, const std::string& mask);
