#include "dbengine/core/base_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>

#include "platform/os/disk_file.h"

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

TMemoryFile::TMemoryFile(std::string name) : TBaseFile(std::move(name)) {}

TMemoryFile::~TMemoryFile() = default;

int32_t TMemoryFile::CreateFile() {
    std::lock_guard guard(FileLock);
    Block.clear();
    Block.shrink_to_fit();
    spill_.reset();
    spillRefused_ = false;
    return TBaseFile::CreateFile();
}

bool TMemoryFile::Spill() {
    if (spill_) return true;
    if (spillRefused_ || !Temporary) return false;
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
        if (file) std::filesystem::remove(path, error);
    }
    if (!file) return false;
    if (!Block.empty() && file->WriteAt(Block.data(), int64_t(Block.size()), 0) != int64_t(Block.size()))
        return false;
    spill_ = std::move(file);
    Block.clear();
    Block.shrink_to_fit();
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
        std::memcpy(buffer, Block.data() + from, static_cast<size_t>(n));
        return n;
    }
    if (spill_->ReadAt(buffer, n, from) == n) return n;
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
        if (count == 0 ? !spill_->Truncate(from) : spill_->WriteAt(buffer, count, from) != count) return -1;
        return AdvanceWrite(id, count);
    }
    if (count == 0) {
        AdvanceWrite(id, 0);
        Block.resize(static_cast<size_t>(from));
        return 0;
    }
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
