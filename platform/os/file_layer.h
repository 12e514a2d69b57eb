#pragma once

#include <cstdint>
#include <string>

// The file layer: every open of a file for its contents, and every read,
// write, sync, truncation, rename and removal of a file by the system goes
// through the current layer (the engine's files, file streams, ini files,
// the ephemeris file). Sharing and byte-range locks stay with disk_file.h. The system's
// own layer calls the operating system; a test puts a wrapper in its place
// that fails chosen calls, or moves fewer bytes than asked.
//
// Calls follow the operating system's rules: a failure answers -1 (or false)
// and leaves the reason in errno. A transfer may move fewer bytes than asked
// (0 only at the end of the file on a read): FileReadFull and FileWriteFull
// repeat it until it is complete.
class TFileLayer {
public:
    virtual ~TFileLayer() = default;

    // A descriptor (flags and mode as for open(2); always close-on-exec).
    virtual int Open(const std::string& path, int flags, unsigned mode);
    virtual int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset);
    virtual int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset);
    // To the disk.
    virtual bool Sync(int fd);
    // The folder's entries to the disk (a file created or removed in it).
    virtual bool SyncFolder(const std::string& path);
    virtual bool Truncate(int fd, int64_t size);
    // Moves a file to a new name; without `replace` an existing name is
    // refused (EEXIST).
    virtual bool Rename(const std::string& from, const std::string& to, bool replace);
    virtual bool Remove(const std::string& path);
};

// The layer in use. The system's own one until a test installs another.
TFileLayer& FileLayer();
// Installs a layer (nullptr: the system's own again); answers the one it
// replaces. The layer must outlive its use.
TFileLayer* SetFileLayer(TFileLayer* layer);

// Reads count bytes at offset, over short transfers and interruptions: the
// bytes read (fewer only at the end of the file), or -1.
int64_t FileReadFull(int fd, void* buffer, int64_t count, int64_t offset);
// Writes all count bytes at offset, or answers false.
bool FileWriteFull(int fd, const void* buffer, int64_t count, int64_t offset);
