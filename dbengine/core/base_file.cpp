#include "dbengine/core/base_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
constexpr size_t MemoryBlockStep = 8192;
}

TBaseFile::TBaseFile(std::string name) : Name(std::move(name)) {}

int32_t TBaseFile::AddHandle() {
    ++UseCount;
    Handles.push_back({++NextHandleId, 0});
    return NextHandleId;
}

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
    int64_t pos = origin == 0 ? offset : origin == 1 ? h->Position + offset : Size + offset;
    h->Position = std::max<int64_t>(pos, 0);
    return h->Position;
}

bool TBaseFile::LockRange(int64_t length, int64_t offset) {
    std::lock_guard guard(FileLock);
    if (length <= 0 || offset < 0) return false;
    int64_t end = offset + (length - 1);
    for (const TLockedRange& r : LockedRanges)
        if (offset <= r.End && r.Start <= end) return false;
    LockedRanges.push_back({offset, end, length});
    return true;
}

bool TBaseFile::UnlockRange(int64_t length, int64_t offset) {
    std::lock_guard guard(FileLock);
    for (size_t i = 0; i < LockedRanges.size(); ++i)
        if (LockedRanges[i].Start == offset && LockedRanges[i].Length == length) {
            LockedRanges.erase(LockedRanges.begin() + i);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------

int32_t TMemoryFile::CreateFile() {
    std::lock_guard guard(FileLock);
    Block.clear();
    Block.shrink_to_fit();
    return TBaseFile::CreateFile();
}

int64_t TMemoryFile::Read(int32_t id, void* buffer, int64_t count) {
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h) return 0;
    int64_t from = h->Position;
    int64_t n = AdvanceRead(id, count);
    if (n > 0) std::memcpy(buffer, Block.data() + from, static_cast<size_t>(n));
    return n;
}

int64_t TMemoryFile::Write(int32_t id, const void* buffer, int64_t count) {
    std::lock_guard guard(FileLock);
    THandle* h = HandleOf(id);
    if (!h || count < 0) return -1;
    int64_t from = h->Position;
    if (count == 0) {
        AdvanceWrite(id, 0);
        Block.resize(static_cast<size_t>(from));
        return 0;
    }
    size_t end = static_cast<size_t>(from + count);
    if (Block.size() < end) {
        // Grown by half at least: a file written at its end is not copied
        // again for every block it grows.
        if (Block.capacity() < end)
            Block.reserve(std::max((end + MemoryBlockStep - 1) / MemoryBlockStep * MemoryBlockStep,
                                   Block.capacity() + Block.capacity() / 2));
        Block.resize(end, 0);
    }
    std::memcpy(Block.data() + from, buffer, static_cast<size_t>(count));
    return AdvanceWrite(id, count);
}
