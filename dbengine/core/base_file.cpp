/*
 * Keeps files in memory behind numbered handles, each with its own position. TBaseFile does the
 * bookkeeping of size, positions and locked ranges, while TMemoryFile adds the bytes, held in the
 * chunks of a TMemoryBlock or, once a temporary file grows past SpillBytes, in a file on disk.
 * Reads and writes run under FileLock and call the Advance methods, which take it again, so that
 * mutex must allow the same thread to lock it twice.
 */
#include "dbengine/core/base_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include "platform/os/disk_file.h"

TBaseFile::TBaseFile(std::string name) : Name(std::move(name)) {}

int32_t TBaseFile::AddHandle() {
    ++UseCount;
    Handles.push_back({++NextHandleId, 0});
    return NextHandleId;
}

// The pointer leads into Handles and holds only until a handle is added or erased, so use it under
// FileLock.
TBaseFile::THandle* TBaseFile::HandleOf(int32_t id) {
    int i = FindHandle(id);
    return i < 0 ? nullptr : &Handles[i];
}

int TBaseFile::FindHandle(int32_t id) const {
    if (UseCount == 0) return -1;
    for (size_t i = 0; i < Handles.size(); ++i)
        if (Handles[i].Id == id) return static_cast<int>(i);
    return -1;
}

int64_t TBaseFile::GetSize() {
    std::lock_guard guard(FileLock);
    return Size;
}

int32_t TBaseFile::CreateFile() {
    std::lock_guard guard(FileLock);
    // Only the size is reset: handles already open stay valid and keep their positions.
    Size = 0;
    return AddHandle();
}

int32_t TBaseFile::OpenFile() {
    std::lock_guard guard(FileLock);
    return AddHandle();
}

int32_t TBaseFile::CloseFile(int32_t id) {
    std::lock_guard guard(FileLock);
    int i = FindHandle(id);
    if (i >= 0) {
        Handles.erase(Handles.begin() + i);
        --UseCount;
    }
    return 0;
}

int32_t TBaseFile::Rename(const std::string& newName) {
    std::lock_guard guard(FileLock);
    Name = newName;
    return 0;
}

int32_t TBaseFile::Delete() { return 0; }

// Moves the position and returns how many bytes may be read. With Size 100 and Position 90, a
// request for 20 gives 10; at or past the end it gives 0.
int64_t TBaseFile::AdvanceRead(int32_t id, int64_t count) {
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h || count <= 0 || h->Position >= Size) return 0;
    count = std::min(count, Size - h->Position);
    h->Position += count;
    return count;
}

int64_t TBaseFile::AdvanceWrite(int32_t id, int64_t count) {
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h || count < 0) return -1;
    // A write of 0 bytes sets the file's size to the position, which can shorten the file or
    // lengthen it.
    if (count == 0) {
        Size = h->Position;
        return 0;
    }
    h->Position += count;
    Size = std::max(Size, h->Position);
    return count;
}

bool TBaseFile::Flush() { return true; }

int64_t TBaseFile::Seek(int32_t id, int origin, int64_t offset) {
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h) return 0;
    // Origin 0 counts from the start, 1 from the position and any other value from the end.
    // Results below 0 become 0; positions past the end are allowed.
    int64_t pos = origin == 0 ? offset : origin == 1 ? h->Position + offset : Size + offset;
    h->Position = std::max<int64_t>(pos, 0);
    return h->Position;
}

bool TBaseFile::LockRange(int64_t length, int64_t offset) {
    std::lock_guard guard(FileLock);
    if (length <= 0 || offset < 0) return false;
    // The end is inclusive: length 10 at offset 5 covers 5 to 14. Subtracting 1 first keeps a
    // range that ends at the largest int64_t from overflowing.
    int64_t end = offset + (length - 1);
    for (const TLockedRange& r : LockedRanges)
        if (offset <= r.End && r.Start <= end) return false;
    LockedRanges.push_back({offset, end, length});
    return true;
}

bool TBaseFile::UnlockRange(int64_t length, int64_t offset) {
    std::lock_guard guard(FileLock);
    // Only a range with exactly the same start and length is released; part of a locked range
    // gives false.
    for (size_t i = 0; i < LockedRanges.size(); ++i)
        if (LockedRanges[i].Start == offset && LockedRanges[i].Length == length) {
            LockedRanges.erase(LockedRanges.begin() + i);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------

size_t TMemoryBlock::ChunkOf(int64_t offset) const {
    // Finds the last chunk starting at or before the offset. With starts 0, 64 and 192, offset 64
    // gives index 2 - 1 = 1.
    return size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
}

void TMemoryBlock::Zero(int64_t from, int64_t end) {
    while (from < end) {
        const size_t i = ChunkOf(from);
        const int64_t at = from - starts_[i], n = std::min(end - from, ChunkSize(i) - at);
        std::memset(chunks_[i].get() + at, 0, size_t(n));
        from += n;
    }
}

void TMemoryBlock::Reserve(int64_t size) {
    while (Capacity() < size) {
        starts_.push_back(Capacity());
        // The new memory is left unset; resize and Write must zero whatever part they expose
        // without filling it.
        chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size_t(ChunkSize(chunks_.size()))));
    }
}

void TMemoryBlock::resize(int64_t size) {
    size = std::max<int64_t>(size, 0);
    Reserve(size);
    if (size > size_) Zero(size_, size);
    size_ = size;
}

void TMemoryBlock::clear() {
    chunks_.clear();
    starts_.clear();
    size_ = 0;
}

void TMemoryBlock::Read(int64_t from, void* bytes, int64_t count) const {
    auto* out = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        const size_t i = ChunkOf(from);
        const int64_t at = from - starts_[i], n = std::min(count, ChunkSize(i) - at);
        std::memcpy(out, chunks_[i].get() + at, size_t(n));
        out += n;
        from += n;
        count -= n;
    }
}

void TMemoryBlock::Write(int64_t from, const void* bytes, int64_t count) {
    if (from + count > size_) {
        // Only the gap before the write needs zeros.
        const int64_t gapEnd = std::max(from, size_);
        // With size 10, writing 5 bytes at 20 zeros 10 to 19 and ends at size 25. Writing them at
        // 8 zeros nothing and ends at 13.
        resize(gapEnd);
        Reserve(from + count);
        size_ = from + count;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const size_t i = ChunkOf(from);
        const int64_t at = from - starts_[i], n = std::min(count, ChunkSize(i) - at);
        std::memcpy(chunks_[i].get() + at, in, size_t(n));
        in += n;
        from += n;
        count -= n;
    }
}

TMemoryFile::TMemoryFile(std::string name) : TBaseFile(std::move(name)) {}

TMemoryFile::~TMemoryFile() = default;

int32_t TMemoryFile::CreateFile() {
    std::lock_guard guard(FileLock);
    Block.clear();
    spill_.reset();
    spillRefused_ = false;
    return TBaseFile::CreateFile();
}

// Moves the contents to disk. A false result leaves Block in use, so the file simply goes on in
// memory.
bool TMemoryFile::Spill() {
    if (spill_) return true;
    if (spillRefused_ || !Temporary) return false;
    // Set before the attempt, so a failure is not retried on each later write; CreateFile clears
    // it.
    spillRefused_ = true;
    const std::size_t cut = Name.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0) return false;
    const std::filesystem::path folder = Name.substr(0, cut);
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    std::random_device random;
    std::unique_ptr<TOsFile> file;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        const std::string path =
            (folder / ("spill-" + std::to_string(random()) + std::to_string(random()) + ".tmp")).string();
        file = TOsFile::CreateNew(path);
        // The name is removed at once and the open handle keeps the data reachable, so no named
        // file has to be cleaned up later.
        if (file) std::filesystem::remove(path, error);
    }
    if (!file) return false;
    if (!Block.empty()) {
        std::vector<uint8_t> bytes(size_t(Block.size()));
        Block.Read(0, bytes.data(), Block.size());
        if (file->WriteAt(bytes.data(), Block.size(), 0) != Block.size()) return false;
    }
    // Memory is freed only after the whole copy has reached the file.
    spill_ = std::move(file);
    Block.clear();
    return true;
}

int64_t TMemoryFile::Read(int32_t id, void* buffer, int64_t count) {
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h) return 0;
    int64_t from = h->Position;
    int64_t n = AdvanceRead(id, count);
    if (n <= 0) return n;
    if (!spill_) {
        Block.Read(from, buffer, n);
        return n;
    }
    if (spill_->ReadAt(buffer, n, from) == n) return n;
    // AdvanceRead has already moved the position, so a failed disk read puts it back.
    h->Position = from;
    return -1;
}

int64_t TMemoryFile::Write(int32_t id, const void* buffer, int64_t count) {
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h || count < 0) return -1;
    int64_t from = h->Position;
    const auto end = static_cast<size_t>(from + count);
    if (!spill_ && count > 0 && int64_t(end) > SpillBytes) Spill();
    if (spill_) {
        // The position and size advance only after the disk accepted the bytes, so a failed write
        // leaves both unchanged.
        if (count == 0 ? !spill_->Truncate(from) : spill_->WriteAt(buffer, count, from) != count) return -1;
        return AdvanceWrite(id, count);
    }
    if (count == 0) {
        AdvanceWrite(id, 0);
        Block.resize(from);
        return 0;
    }
    Block.Write(from, buffer, count);
    return AdvanceWrite(id, count);
}
