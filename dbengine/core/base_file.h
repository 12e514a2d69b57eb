#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/sync.h"

class TOsFile;

// File objects of the file catalogue: one object per file name and kind per
// process, shared by any number of users, each holding a handle id on it.
// File objects never raise: they answer a handle id, a count, 0 for success
// or a negated engine error code. TBaseFile is the handle and lock
// bookkeeping they share; only its kinds (memory, disk) move bytes, so it
// cannot be made on its own.

// One locked byte range, both ends inclusive.
struct TLockedRange {
    int64_t Start = 0;
    int64_t End = 0;
    int64_t Length = 0;
};

class TBaseFile {
public:
    struct THandle {
        int32_t Id = 0;
        int64_t Position = 0;
    };

    explicit TBaseFile(std::string name);
    virtual ~TBaseFile() = default;
    TBaseFile(const TBaseFile&) = delete;
    TBaseFile& operator=(const TBaseFile&) = delete;

    virtual bool IsMemory() const { return false; }

    // Index of a handle record, -1 when absent or when no handle is open.
    virtual int FindHandle(int32_t id) const;
    virtual int64_t GetSize();
    // Handle id above 0, or a negated engine error code.
    virtual int32_t CreateFile();
    virtual int32_t OpenFile();
    virtual int32_t CloseFile(int32_t id);
    virtual int32_t Rename(const std::string& newName);
    virtual int32_t Delete();
    // Bytes moved, -1 when the transfer failed. A write of 0 bytes ends the
    // file at the handle's position.
    virtual int64_t Read(int32_t id, void* buffer, int64_t count) = 0;
    virtual int64_t Write(int32_t id, const void* buffer, int64_t count) = 0;
    virtual bool Flush();
    virtual int64_t Seek(int32_t id, int origin, int64_t offset);
    // Byte-range locks: any overlap with a held range is refused.
    virtual bool LockRange(int64_t length, int64_t offset);
    virtual bool UnlockRange(int64_t length, int64_t offset);

    void Lock() { FileLock.Enter(); }
    void Unlock() { FileLock.Leave(); }

    TOsCriticalSection FileLock;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool ReadOnlyAttribute = false;
    bool Temporary = false;
    bool Hidden = false;
    std::string Name;
    int64_t Size = 0;
    std::vector<TLockedRange> LockedRanges;
    uint16_t UseCount = 0;
    std::vector<THandle> Handles;
    int32_t NextHandleId = 0;

protected:
    int32_t AddHandle();
    THandle* HandleOf(int32_t id);
    // The bookkeeping of a transfer at the handle's position, without the
    // bytes: the count a read of `count` covers (0 past the end), or the
    // count written (-1 for a bad handle); moves the position and the size.
    int64_t AdvanceRead(int32_t id, int64_t count);
    int64_t AdvanceWrite(int32_t id, int64_t count);
};

// The bytes of a memory file, in chunks that never move: 8 KB, doubling up
// to 1 MB, then 1 MB each. A file growing at its end is never copied, and
// each page of it is touched once. Bytes between the old end and a write
// past it read as zero.
class TMemoryBlock {
public:
    int64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Longer: the new bytes are zero. Shorter: the chunks stay, for the
    // bytes written next (a file emptied and filled again).
    void resize(int64_t size);
    // Empty, the chunks freed.
    void clear();
    void Read(int64_t from, void* bytes, int64_t count) const;
    // Grows the block to from + count when it is shorter.
    void Write(int64_t from, const void* bytes, int64_t count);

private:
    static constexpr int64_t FirstChunk = 8192, LargestChunk = int64_t(1) << 20;
    // Chunk i starts at starts_[i]; its size follows from i alone.
    static int64_t ChunkSize(size_t i) { return i >= 7 ? LargestChunk : FirstChunk << i; }
    int64_t Capacity() const { return chunks_.empty() ? 0 : starts_.back() + ChunkSize(chunks_.size() - 1); }
    size_t ChunkOf(int64_t offset) const;
    void Reserve(int64_t size);  // chunks added, the bytes not set
    void Zero(int64_t from, int64_t end);
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    std::vector<int64_t> starts_;
    int64_t size_ = 0;
};

// A growable block in memory that outlives its users: it stays catalogued
// after its last close unless it is temporary.
//
// Spilling: a temporary memory file (a statement's result) whose name lies
// in a folder on disk holds at most SpillBytes in memory. A write past that
// moves its bytes to a file of that folder, unlinked at once, and from then
// on its transfers go to that file: a large result neither exhausts memory
// nor leaves a file behind, whenever and however the process ends. A file
// whose folder cannot take the bytes stays in memory. Nothing above the
// catalogue sees the difference.
class TMemoryFile : public TBaseFile {
public:
    static constexpr int64_t SpillBytes = int64_t(8) << 20;

    explicit TMemoryFile(std::string name);
    ~TMemoryFile() override;
    bool IsMemory() const override { return true; }
    int32_t CreateFile() override;
    int64_t Read(int32_t id, void* buffer, int64_t count) override;
    int64_t Write(int32_t id, const void* buffer, int64_t count) override;
    // Whether the bytes have moved to disk.
    bool Spilled() const { return spill_ != nullptr; }

    TMemoryBlock Block;  // empty once spilled

private:
    // Moves the bytes to an unlinked file of the name's folder; false
    // when the file is not temporary, has no such folder, or the move fails.
    bool Spill();
    std::unique_ptr<TOsFile> spill_;
    bool spillRefused_ = false;  // a failed move is not tried again at every write
};

// A disk file with one operating-system handle however many users share it.
// Like the platform this layer stands in for, all users share one file
// position; callers bracket seek-and-transfer with the object's lock.
class TPhysicalFile : public TBaseFile {
public:
    explicit TPhysicalFile(std::string name);
    ~TPhysicalFile() override;

    int64_t GetSize() override;
    int32_t CreateFile() override;
    int32_t OpenFile() override;
    int32_t CloseFile(int32_t id) override;
    int32_t Rename(const std::string& newName) override;
    int32_t Delete() override;
    int64_t Read(int32_t id, void* buffer, int64_t count) override;
    int64_t Write(int32_t id, const void* buffer, int64_t count) override;
    bool Flush() override;
    int64_t Seek(int32_t id, int origin, int64_t offset) override;
    bool LockRange(int64_t length, int64_t offset) override;
    bool UnlockRange(int64_t length, int64_t offset) override;

    // Creates the file only when no file of that name exists (never
    // replacing one); -11013 when it exists.
    int32_t CreateNewFile();

    bool HasOsHandle() const;

private:
    void CloseOsHandle();
    std::unique_ptr<TOsFile> osHandle_;
    int64_t position_ = 0;  // the shared file pointer
};
