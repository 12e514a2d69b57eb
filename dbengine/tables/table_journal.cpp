#include "dbengine/tables/table_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <random>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/crc32c.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/invariants.h"
#include "dbengine/core/transaction_record.h"
#include "platform/os/file_layer.h"

namespace {

// Journals of this version checksum with CRC-32C; those of the first
// version (still read) with zlib's CRC-32.
constexpr char Magic[8] = {'Z', 'I', 'D', 'J', 'R', 'N', 'L', '2'};
constexpr char MagicCrc32[8] = {'Z', 'I', 'D', 'J', 'R', 'N', 'L', '1'};
constexpr int64_t HeaderSize = 64;
constexpr int64_t RecordHeaderSize = 20;
// A record count above this is damage (Protect writes records of at most
// ReadPiece bytes).
constexpr int64_t MaxRecordBytes = int64_t(1) << 30;
constexpr int64_t ReadPiece = int64_t(1) << 20;
// A journal longer than this is cut off after its write-back rather than
// kept with an invalidated header.
constexpr int64_t KeepLimit = int64_t(4) << 20;

using TChecksum = uint32_t (*)(uint32_t crc, const uint8_t* bytes, int64_t count);

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, int64_t count) {
    while (count > 0) {
        const uInt piece = uInt(std::min<int64_t>(count, int64_t(1) << 30));
        crc = uint32_t(crc32(crc, bytes, piece));
        bytes += piece;
        count -= piece;
    }
    return crc;
}

uint32_t Crc32C(uint32_t crc, const uint8_t* bytes, int64_t count) { return Crc32c(crc, bytes, count); }

uint32_t RecordCrc(TChecksum sum, uint32_t salt, const uint8_t* head, const uint8_t* bytes, int64_t count) {
    uint8_t s[4];
    StoreLE<uint32_t>(s, salt);
    uint32_t crc = sum(0, s, 4);
    crc = sum(crc, head, 16);
    return sum(crc, bytes, count);
}

// The checksum a journal header announces when it reads whole; null when
// it does not (torn, damaged, or no journal header at all).
TChecksum HeaderChecksum(const uint8_t* header) {
    TChecksum sum = nullptr;
    if (std::memcmp(header, Magic, 8) == 0)
        sum = Crc32C;
    else if (std::memcmp(header, MagicCrc32, 8) == 0)
        sum = Crc32;
    return sum && LoadLE<uint32_t>(header + 60) == sum(0, header, 60) ? sum : nullptr;
}

// Adds [first, end) to a set of disjoint ranges, merging neighbours.
void AddRange(std::map<int64_t, int64_t>& ranges, int64_t first, int64_t end) {
    auto it = ranges.upper_bound(first);
    if (it != ranges.begin()) {
        auto before = std::prev(it);
        if (before->second >= first) {
            first = before->first;
            end = std::max(end, before->second);
            it = ranges.erase(before);
        }
    }
    while (it != ranges.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = ranges.erase(it);
    }
    ranges[first] = end;
}

// The parts of [first, end) that no range of the set covers.
std::vector<std::pair<int64_t, int64_t>> Gaps(const std::map<int64_t, int64_t>& ranges, int64_t first,
                                              int64_t end) {
    std::vector<std::pair<int64_t, int64_t>> gaps;
    auto it = ranges.upper_bound(first);
    if (it != ranges.begin() && std::prev(it)->second > first) first = std::prev(it)->second;
    for (; first < end && it != ranges.end() && it->first < end; ++it) {
        if (it->first > first) gaps.emplace_back(first, it->first);
        first = std::max(first, it->second);
    }
    if (first < end) gaps.emplace_back(first, end);
    return gaps;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

void SyncFolder(const std::string& path) {
    if (!FileLayer().SyncFolder(FolderOf(path))) {
        TErrorContext context;
        context.TableName = path;
        RaiseEngineError(ISAM_WRITEERR, context);
    }
}

// Cuts a file to a size (only ever shorter).
void CutTo(TEngineFile& file, int64_t size) {
    if (size < 0 || file.GetSize() <= size) return;
    TFileObjectLock lock(file);
    file.Seek(0, size);
    file.Write(nullptr, 0);
}

}  // namespace

namespace {

int64_t SizeOf(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Reads a journal's header by path; false when there is no whole one.
bool ReadHeaderAt(const std::string& path, uint8_t (&header)[HeaderSize]) {
    if (SizeOf(path) < HeaderSize) return false;
    const int fd = FileLayer().Open(path, O_RDONLY, 0);
    if (fd < 0) return false;
    const bool read = FileReadFull(fd, header, HeaderSize, 0) == HeaderSize;
    ::close(fd);
    return read;
}

}  // namespace

bool TTableJournal::HoldsWriteBackAt(const std::string& path) {
    uint8_t header[HeaderSize] = {};
    return ReadHeaderAt(path, header) && HeaderChecksum(header);
}

bool TTableJournal::HoldsWriteBack() const {
    // An open journal is the file at its name: its share lock keeps every
    // process from deleting or renaming it (creating truncates it in
    // place). Its header is read through the handle: no opening by name.
    if (journal_.IsOpen) {
        uint8_t header[HeaderSize] = {};
        try {
            return journal_.ReadAt(0, header, HeaderSize, true) == HeaderSize && HeaderChecksum(header);
        } catch (const EIsamEngineError&) {}
    }
    return HoldsWriteBackAt(FileName);
}

void TTableJournal::Invalidate(bool sync) {
    // Every write-back ends with its journal at most KeepLimit long (and a
    // replay cuts it to nothing): a journal is longer only when this one
    // wrote past the limit.
    if (end_ > KeepLimit) {
        // A large journal (an index rebuilt) is not kept on the disk.
        CutTo(journal_, 0);
    } else {
        // One byte, the first of the name: written or not, never torn (a
        // torn header would end the write-back when the write failed).
        const uint8_t zero = 0;
        journal_.WriteAt(0, &zero, 1);
    }
    if (sync) journal_.Flush();
}

void TTableJournal::Begin(const TFiles& files) {
    static std::random_device seed;
    static std::mt19937 draw(seed());
    salt_ = uint32_t(draw());
    for (size_t i = 0; i < 3; ++i) {
        oldSizes_[i] = files[i] ? files[i]->GetSize() : -1;
        saved_[i].clear();
        written_[i].clear();
    }
    uint8_t header[HeaderSize] = {};
    std::memcpy(header, Magic, 8);
    StoreLE<uint32_t>(header + 8, salt_);
    for (size_t i = 0; i < 3; ++i) StoreLE<int64_t>(header + 16 + 8 * i, oldSizes_[i]);
    activeRecord_ = RecordId;
    StoreLE<uint64_t>(header + 40, activeRecord_);
    StoreLE<uint32_t>(header + 60, Crc32C(0, header, 60));
    if (!journal_.IsOpen) {
        // Opened shared, so that other sessions of this process (and a
        // replay) can open it too.
        journal_.FileName = FileName;
        if (SizeOf(FileName) < 0) {
            journal_.CreateFile();
            journal_.Close();
        }
        journal_.Open();
        folderSynced_ = false;
    }
    active_ = true;
    headerWritten_ = false;
    end_ = HeaderSize;
    unsynced_ = true;
    journal_.WriteAt(0, header, HeaderSize);
    headerWritten_ = true;
}

void TTableJournal::Append(int part, int64_t offset, const uint8_t* bytes, int64_t count) {
    uint8_t head[RecordHeaderSize] = {};
    head[0] = uint8_t(part);
    StoreLE<uint32_t>(head + 4, uint32_t(count));
    StoreLE<int64_t>(head + 8, offset);
    StoreLE<uint32_t>(head + 16, RecordCrc(Crc32C, salt_, head, bytes, count));
    held_.insert(held_.end(), head, head + RecordHeaderSize);
    held_.insert(held_.end(), bytes, bytes + count);
    heldRanges_.push_back({part, offset, offset + count});
}

void TTableJournal::WritePending() {
    if (held_.empty()) return;
    try {
        journal_.WriteAt(end_, held_.data(), int64_t(held_.size()));
    } catch (...) {
        // Not saved: the next write of those ranges saves them again.
        held_.clear();
        heldRanges_.clear();
        throw;
    }
    end_ += int64_t(held_.size());
    unsynced_ = true;
    for (const THeldRange& r : heldRanges_) AddRange(saved_[size_t(r.part)], r.first, r.end);
    held_.clear();
    heldRanges_.clear();
}

void TTableJournal::ProtectBytes(const TFiles& files, int part, int64_t offset, const uint8_t* bytes,
                                 int64_t count) {
    if (count <= 0 || part < 0 || part > 2 || !files[size_t(part)]) return;
    if (!Active() || !headerWritten_) Begin(files);
    const size_t p = size_t(part);
    const int64_t end = std::min(offset + count, oldSizes_[p]);
    for (auto [first, last] : Gaps(saved_[p], offset, end)) {
        if constexpr (CostlyChecks) {
            // The cache's old image is the file's: a change that began
            // after the buffer's bytes had changed would journal new bytes.
            std::vector<uint8_t> file(size_t(last - first));
            const int64_t got =
                std::max<int64_t>(files[p]->ReadAt(first, file.data(), last - first, true), 0);
            assert(got < last - first ||
                   std::memcmp(file.data(), bytes + (first - offset), file.size()) == 0);
            (void)got;
        }
        for (; first < last; first += ReadPiece)
            Append(part, first, bytes + (first - offset), std::min(last - first, ReadPiece));
    }
    AddRange(written_[p], offset, offset + count);
}

void TTableJournal::Protect(const TFiles& files, int part, int64_t offset, int64_t count, bool hold) {
    if (count <= 0 || part < 0 || part > 2 || !files[size_t(part)]) return;
    // (Again when the header did not get written: nothing else was.)
    if (!Active() || !headerWritten_) Begin(files);
    const size_t p = size_t(part);
    const int64_t end = std::min(offset + count, oldSizes_[p]);
    std::vector<uint8_t>& old = oldBytes_;
    for (auto [first, last] : Gaps(saved_[p], offset, end)) {
        while (first < last) {
            // In pieces, written as they come unless held: saving a whole
            // file (an index rebuilt) takes no more memory than a piece.
            const int64_t n = std::min(last - first, ReadPiece);
            if (old.size() < size_t(n)) old.resize(size_t(n));
            const int64_t got = std::max<int64_t>(files[p]->ReadAt(first, old.data(), n, true), 0);
            if (got < n) std::memset(old.data() + got, 0, size_t(n - got));
            Append(part, first, old.data(), n);
            if (!hold) WritePending();
            first += n;
        }
    }
    if (!hold) WritePending();
    AddRange(written_[p], offset, offset + count);
}

void TTableJournal::Sync() {
    if (!Active() || !journal_.IsOpen) return;
    WritePending();
    if (!unsynced_) return;
    journal_.Flush();
    if (!folderSynced_) SyncFolder(FileName);
    folderSynced_ = true;
    unsynced_ = false;
}

void TTableJournal::SyncFiles(const TFiles& files) {
    // At once: the file system can take the syncs of the files in one go.
    std::vector<std::future<void>> syncs;
    for (size_t i = 0; i < 3; ++i)
        if (files[i] && !written_[i].empty())
            syncs.push_back(std::async(std::launch::async, [file = files[i]] { file->Flush(); }));
    std::exception_ptr error;
    for (auto& sync : syncs) {
        try {
            sync.get();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
}

void TTableJournal::Finish(const TFiles& files, bool sync) {
    if (!Active()) return;
    if (sync) SyncFiles(files);
    // Emptied once the transaction record is gone (Settle).
    if (activeRecord_ != 0) return;
    Invalidate(false);
    Forget();
    // The write-back has landed whole. A journal whose invalidation does
    // not reach the disk can only take it back whole after a power cut: no
    // reason to report the write-back as failed.
    if (sync) {
        try {
            journal_.Flush();
        } catch (const EIsamEngineError&) {}
    }
}

void TTableJournal::Settle() {
    if (!Active()) return;
    try {
        Invalidate(false);
    } catch (const EIsamEngineError&) {
        // Naming a record that is gone, it puts nothing back: the next
        // write-back writes over it, a replayer empties it.
    }
    Forget();
}

void TTableJournal::Forget() {
    held_.clear();
    heldRanges_.clear();
    // The areas of a large write-back are not kept for the table's life.
    if (held_.capacity() > (size_t(4) << 20)) std::vector<uint8_t>().swap(held_);
    if (oldBytes_.capacity() > (size_t(4) << 20)) std::vector<uint8_t>().swap(oldBytes_);
    active_ = false;
    headerWritten_ = false;
    activeRecord_ = 0;
    for (size_t i = 0; i < 3; ++i) {
        saved_[i].clear();
        written_[i].clear();
    }
    end_ = 0;
    unsynced_ = false;
}

void TTableJournal::Detach(bool mayDelete) {
    const bool keep = active_ || !mayDelete;
    Forget();
    if (!journal_.IsOpen) return;
    try {
        journal_.Close();
        if (!keep && !HoldsWriteBack()) journal_.Delete();
    } catch (...) {
        // Another handle still has it (another session of this process):
        // an empty journal does no harm.
        journal_.IsOpen = false;
    }
}

bool TTableJournal::Undo(const TFiles& files) {
    if (!Active()) return true;
    if (!headerWritten_) {
        // Nothing reached the table files.
        Invalidate(false);
        Forget();
        return true;
    }
    bool replayed = false;
    try {
        replayed = Replay(FileName, files);
    } catch (...) {
        // Emptied, only the last sync failed: the old bytes are back.
        if (HoldsWriteBack()) throw;
        replayed = true;
    }
    Forget();
    return replayed;
}

namespace {

// Where a replay puts the old bytes back: the table's files, one per part.
class TReplayTarget {
public:
    virtual ~TReplayTarget() = default;
    virtual bool Has(size_t part) const = 0;
    virtual void WriteAt(size_t part, int64_t offset, const uint8_t* bytes, int64_t count) = 0;
    virtual int64_t Size(size_t part) = 0;
    virtual void Cut(size_t part, int64_t size) = 0;
    virtual void Sync(size_t part) = 0;
};

// The files as the engine has them open for writing.
class TEngineFiles : public TReplayTarget {
public:
    explicit TEngineFiles(const TTableJournal::TFiles& files) : files_(files) {}
    bool Has(size_t part) const override { return files_[part] != nullptr; }
    void WriteAt(size_t part, int64_t offset, const uint8_t* bytes, int64_t count) override {
        files_[part]->WriteAt(offset, bytes, count);
    }
    int64_t Size(size_t part) override { return files_[part]->GetSize(); }
    void Cut(size_t part, int64_t size) override { CutTo(*files_[part], size); }
    void Sync(size_t part) override { files_[part]->Flush(); }

private:
    TTableJournal::TFiles files_;
};

// Handles of the replay's own, opened for writing whatever access the
// caller's own handles have (a read-only table's).
class TOwnHandles : public TReplayTarget {
public:
    explicit TOwnHandles(const std::array<std::string, 3>& paths) : paths_(paths) {
        for (size_t i = 0; i < 3; ++i) {
            if (paths_[i].empty()) continue;
            struct stat st {};
            if (::stat(paths_[i].c_str(), &st) != 0) {
                if (i == 0) Fail(i, ISAM_OSENOENT);
                continue;
            }
            // A file marked read-only is not written, not even to mend it.
            if ((st.st_mode & 0222) == 0) Fail(i, ISAM_OSEACCES);
            fds_[i] = FileLayer().Open(paths_[i], O_RDWR, 0);
            if (fds_[i] < 0) Fail(i, errno == ENOENT ? ISAM_OSENOENT : ISAM_OSEACCES);
        }
    }
    ~TOwnHandles() override {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    TOwnHandles(const TOwnHandles&) = delete;
    TOwnHandles& operator=(const TOwnHandles&) = delete;
    bool Has(size_t part) const override { return fds_[part] >= 0; }
    void WriteAt(size_t part, int64_t offset, const uint8_t* bytes, int64_t count) override {
        if (!FileWriteFull(fds_[part], bytes, count, offset)) Fail(part, ISAM_WRITEERR);
    }
    int64_t Size(size_t part) override {
        struct stat st {};
        if (::fstat(fds_[part], &st) != 0) Fail(part, ISAM_READERR);
        return int64_t(st.st_size);
    }
    void Cut(size_t part, int64_t size) override {
        if (!FileLayer().Truncate(fds_[part], size)) Fail(part, ISAM_WRITEERR);
    }
    void Sync(size_t part) override {
        if (!FileLayer().Sync(fds_[part])) Fail(part, ISAM_WRITEERR);
    }

private:
    [[noreturn]] void Fail(size_t part, uint16_t code) const {
        TErrorContext context;
        context.TableName = paths_[part];
        RaiseEngineError(code, context);
    }
    std::array<std::string, 3> paths_;
    std::array<int, 3> fds_{-1, -1, -1};
};

// Whether the journal at a path holds a write-back that names the record.
bool Names(const std::string& path, uint64_t record) {
    uint8_t header[HeaderSize] = {};
    return ReadHeaderAt(path, header) && HeaderChecksum(header) && LoadLE<uint64_t>(header + 40) == record;
}

// Puts back the old bytes of a journal, cuts the files to their old sizes,
// syncs them and empties the journal; false when it held no write-back.
bool ReplayInto(const std::string& fileName, TReplayTarget& files) {
    if (!TTableJournal::HoldsWriteBackAt(fileName)) return false;
    TEngineFile journal;
    journal.FileName = fileName;
    journal.Open();
    if (journal.ReadOnly) {
        TErrorContext context;
        context.TableName = fileName;
        RaiseEngineError(ISAM_OSEACCES, context);
    }
    const int64_t size = journal.GetSize();
    uint8_t header[HeaderSize] = {};
    const TChecksum sum = size >= HeaderSize && journal.ReadAt(0, header, HeaderSize, true) == HeaderSize
                              ? HeaderChecksum(header)
                              : nullptr;
    const bool sound = sum != nullptr;
    std::array<bool, 3> touched{};
    // Part of a commit over several tables whose record is gone: the
    // commit landed in every table, nothing goes back.
    const uint64_t record = sound ? LoadLE<uint64_t>(header + 40) : 0;
    const bool landed = record != 0 && !TTransactionRecord::ExistsBeside(fileName, record);
    if (sound && !landed) {
        const uint32_t salt = LoadLE<uint32_t>(header + 8);
        std::vector<uint8_t> bytes;
        for (int64_t at = HeaderSize; at + RecordHeaderSize <= size;) {
            uint8_t head[RecordHeaderSize];
            if (journal.ReadAt(at, head, RecordHeaderSize, true) != RecordHeaderSize) break;
            const int part = head[0];
            const int64_t count = LoadLE<uint32_t>(head + 4);
            const int64_t offset = LoadLE<int64_t>(head + 8);
            if (part > 2 || count > MaxRecordBytes || offset < 0 || at + RecordHeaderSize + count > size)
                break;
            bytes.assign(size_t(count), 0);
            for (int64_t done = 0; done < count; done += ReadPiece) {
                const int64_t n = std::min(ReadPiece, count - done);
                journal.ReadAt(at + RecordHeaderSize + done, bytes.data() + done, n);
            }
            if (RecordCrc(sum, salt, head, bytes.data(), count) != LoadLE<uint32_t>(head + 16)) break;
            if (files.Has(size_t(part))) {
                files.WriteAt(size_t(part), offset, bytes.data(), count);
                touched[size_t(part)] = true;
            }
            at += RecordHeaderSize + count;
        }
        for (size_t i = 0; i < 3; ++i) {
            const int64_t oldSize = LoadLE<int64_t>(header + 16 + 8 * i);
            if (!files.Has(i) || oldSize < 0 || files.Size(i) <= oldSize) continue;
            files.Cut(i, oldSize);
            touched[i] = true;
        }
        // The old bytes are on the disk before the journal is emptied.
        for (size_t i = 0; i < 3; ++i)
            if (touched[i]) files.Sync(i);
    }
    CutTo(journal, 0);
    journal.Flush();
    journal.Close();
    // The last journal naming the record put back: the record goes.
    if (record != 0 && !landed)
        TTransactionRecord::RemoveIfSettled(
            FolderOf(fileName), record, [record](const std::string& path) { return Names(path, record); });
    return sound && !landed;
}

}  // namespace

bool TTableJournal::Replay(const std::string& fileName, const TFiles& files) {
    TEngineFiles target(files);
    return ReplayInto(fileName, target);
}

bool TTableJournal::ReplayThroughOwnHandles(const std::string& fileName,
                                            const std::array<std::string, 3>& paths) {
    if (!HoldsWriteBackAt(fileName)) return false;
    TOwnHandles target(paths);
    return ReplayInto(fileName, target);
}
