/*
 * Keeps a table's BLOB values in a file of fixed-size, linked blocks behind a 512-byte header.
 * Blocks are cached in deciphered form with their links decoded into fields; loading deciphers and
 * decodes, storing encodes and enciphers a copy. New blocks come from the free chain or the end of
 * the file, and released blocks return to the chain's head. The header in memory holds the chain
 * head, the block count and a change counter, which is compared with the counters this process
 * wrote to detect other writers. Long values can bypass the cache, and the verify methods test the
 * header against the file's length.
 */
#include "dbengine/tables/blob_file.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/table_client.h"
#include "dbengine/tables/table_format.h"

// ---------------------------------------------------------------------------
// TBlock

TBlockHeader TBlockHeader::Load(const uint8_t* h, int32_t payloadSize) {
    TBlockHeader r;
    r.Prior = LoadLE<int32_t>(h);
    r.Next = LoadLE<int32_t>(h + 4);
    // A stored count beyond the payload is cut, so later copies stay inside the block: with
    // 64-byte blocks (payload 46) a stored 60 becomes 46.
    r.Used = std::min<int32_t>(LoadLE<uint16_t>(h + 8), payloadSize);
    r.Revision = LoadLE<int32_t>(h + 10);
    r.TotalSize = LoadLE<int32_t>(h + 14);
    return r;
}

// The links and counts live in fields beside the image, so copying the base part alone would leave
// them stale. The other buffer must be a TBlock, as the cast is unchecked.
void TBlock::AssignFrom(const TBuffer& other) {
    TBuffer::AssignFrom(other);
    const auto& o = static_cast<const TBlock&>(other);
    prior_ = o.prior_;
    next_ = o.next_;
    used_ = o.used_;
    revision_ = o.revision_;
    totalSize_ = o.totalSize_;
}

void TBlock::Clear(int resetArg) {
    TBuffer::Clear(resetArg);
    prior_ = next_ = used_ = revision_ = totalSize_ = 0;
}

// Deciphering happens in the buffer's own image and must come before the header is decoded, as the
// links are enciphered with the rest of the block.
void TBlock::LoadImage(const uint8_t* bytes) {
    std::memcpy(Image(), bytes, size_t(ImageSize));
    auto* file = static_cast<TBlobFile*>(Owner);
    if (file->Table->IsEncrypted()) file->Table->DecryptBlock(Image(), uint32_t(ImageSize));
    const TBlockHeader h = TBlockHeader::Load(Image(), PayloadSize());
    prior_ = h.Prior;
    next_ = h.Next;
    used_ = h.Used;
    revision_ = h.Revision;
    totalSize_ = h.TotalSize;
    Dirty = false;
}

// The fields go into the cached image first, then only the copy in bytes is enciphered, so the
// cached image stays readable. The used count fits 16 bits because the largest payload is 65536 -
// 18 = 65518.
void TBlock::StoreImage(uint8_t* bytes) {
    uint8_t* h = Image();
    StoreLE<int32_t>(h, prior_);
    StoreLE<int32_t>(h + 4, next_);
    StoreLE<uint16_t>(h + 8, uint16_t(used_));
    StoreLE<int32_t>(h + 10, revision_);
    StoreLE<int32_t>(h + 14, totalSize_);
    std::memcpy(bytes, h, size_t(ImageSize));
    auto* file = static_cast<TBlobFile*>(Owner);
    if (file->Table->IsEncrypted()) file->Table->EncryptBlock(bytes, uint32_t(ImageSize));
    Dirty = false;
}

// Takes the image as it stands: header values come from its bytes, not from the fields, which only
// StoreImage writes into it.
void TBlock::CopyFileForm(uint8_t* bytes) const {
    std::memcpy(bytes, Image(), size_t(ImageSize));
    auto* file = static_cast<TBlobFile*>(Owner);
    if (file->Table->IsEncrypted()) file->Table->EncryptBlock(bytes, uint32_t(ImageSize));
}

// An equal value leaves the block unmarked. Otherwise MarkChanged runs while the field still holds
// its old value.
void TBlock::SetField(int32_t& field, int32_t value) {
    if (field == value) return;
    MarkChanged();
    field = value;
}

void TBlock::SetPriorBlock(int32_t n) { SetField(prior_, n); }
void TBlock::SetNextBlock(int32_t n) { SetField(next_, n); }
void TBlock::SetUsedBytes(int32_t n) { SetField(used_, std::clamp(n, 0, PayloadSize())); }
void TBlock::SetRevision(int32_t n) { SetField(revision_, n); }
void TBlock::SetTotalSize(int32_t n) { SetField(totalSize_, n); }

// Comparing with the payload size less count avoids overflow in position + count. With a payload
// of 46, position 40 and count 6 pass, while position 41 and count 6 fail.
void TBlock::CheckRange(int32_t position, int32_t count) const {
    if (count < 0 || position < 0 || count > PayloadSize() || position > PayloadSize() - count)
        static_cast<TBlobFile*>(Owner)->Table->Fail(ISAM_INVALIDBLOBLEN);
}

// The range is checked against the payload, but the copy stops at the used bytes: with 20 used,
// asking for 10 at position 15 returns 5, and at position 30 returns 0.
int32_t TBlock::ReadBytes(int32_t position, int32_t count, void* dest) {
    CheckRange(position, count);
    int32_t n = std::clamp(std::min(count, used_ - position), 0, count);
    if (n > 0) std::memcpy(dest, Payload() + position, size_t(n));
    return n;
}

// The used count is set, not just raised, so a write also cuts what followed it: with 40 used,
// writing 5 bytes at position 10 leaves 15. Parts must therefore be written in ascending order.
int32_t TBlock::WriteBytes(int32_t position, int32_t count, const void* source) {
    CheckRange(position, count);
    BeginChange();
    used_ = position + count;
    if (count > 0) std::memcpy(Payload() + position, source, size_t(count));
    Dirty = true;
    return count;
}

// ---------------------------------------------------------------------------
// TBlobFile

TBlobFile::TBlobFile(TDataTable* table) : TBufferedFile(table), Table(table) {}

// Close may throw, and an exception leaving a destructor would end the process.
TBlobFile::~TBlobFile() {
    try {
        Close();
    } catch (...) {}
}

int32_t TBlobFile::Get32(int32_t at) const { return LoadLE<int32_t>(header_.data() + at); }

void TBlobFile::Set32(int32_t at, int32_t value) {
    if (Get32(at) == value) return;
    StoreLE<int32_t>(header_.data() + at, value);
    headerModified_ = true;
}

int32_t TBlobFile::ChangeCounter() { return Get32(HeaderCounterOffset); }
int32_t TBlobFile::GetNextBlock() const { return Get32(BlobHeader::NextBlock); }
int32_t TBlobFile::BufferSize() { return Table->DataFile->GetBlobBlockSize(); }

// KeepFileHeader receives the bytes as they are on disk, so it comes before deciphering. The
// writer's flag is cleared in memory because it describes the write that stored the header, not
// this copy.
void TBlobFile::ReadHeader() {
    std::array<uint8_t, 512> image{};
    ReadAt(0, image.data(), 512);
    KeepFileHeader(image.data());
    if (Table->IsEncrypted()) Table->DecryptBlock(image.data(), 512);
    image[BlobHeader::WriterModified] = 0;
    header_ = image;
    headerModified_ = false;
    diskCounter_.Confirm(LoadLE<uint32_t>(image.data()));
}

// The new header is built aside and replaces header_ only after the write succeeds. With counter
// 41 in memory, 42 goes to disk and is then confirmed as this process's own. A forced write of an
// unmodified header still advances the counter, but stores the writer's flag as 0.
bool TBlobFile::WriteHeader(bool force) {
    if (!force && !headerModified_) return false;
    std::array<uint8_t, 512> image = header_;
    StoreLE<uint32_t>(image.data(), LoadLE<uint32_t>(header_.data()) + 1);
    image[BlobHeader::WriterModified] = headerModified_ ? 1 : 0;
    std::array<uint8_t, 512> disk = image;
    if (Table->IsEncrypted()) Table->EncryptBlock(disk.data(), 512);
    const uint32_t counter = LoadLE<uint32_t>(image.data());
    try {
        WriteAt(0, disk.data(), 512);
    } catch (...) {
        HeaderWriteFailed(counter);
        throw;
    }
    KeepFileHeader(disk.data());
    image[BlobHeader::WriterModified] = 0;
    header_ = image;
    diskCounter_.Confirm(counter);
    Table->SetChangedSinceOpen();
    headerModified_ = false;
    return true;
}

void TBlobFile::HeaderWriteFailed(uint32_t counter) {
    // Part of the header may be on disk under that counter: the next write
    // uses a later one, so that a reader of the part sees the whole again.
    diskCounter_.Attempt(counter);
    // If writing 42 failed, memory now holds 42 and the next WriteHeader stores 43.
    StoreLE<uint32_t>(header_.data(), counter);
    headerModified_ = true;
    Table->SetChangedSinceOpen();
}

// Advances the counter in memory at once, and the following WriteHeader adds one more: 41 becomes
// 42 here and 43 on disk.
void TBlobFile::MarkHeaderChanged() {
    StoreLE<uint32_t>(header_.data(), LoadLE<uint32_t>(header_.data()) + 1);
    headerModified_ = true;
    Table->SetChangedSinceOpen();
}

// Errs towards reporting a change: an enciphered header or a short read of the counter counts as
// changed.
bool TBlobFile::ChangedByOthers() {
    if (Table->IsEncrypted()) return true;
    uint8_t counter[4] = {};
    if (ReadAt(0, counter, 4) != 4) return true;
    return !diskCounter_.IsOwn(LoadLE<uint32_t>(counter));
}

// Unlike ChangedByOthers, this takes up the foreign header, replacing header_ and dropping its
// modified mark. When the counter is one of this process's own, memory is left alone, including
// changes not yet written.
bool TBlobFile::HeaderChanged() {
    std::array<uint8_t, 512> disk{};
    ReadAt(0, disk.data(), 512);
    KeepFileHeader(disk.data());
    if (Table->IsEncrypted()) Table->DecryptBlock(disk.data(), 512);
    if (diskCounter_.IsOwn(LoadLE<uint32_t>(disk.data()))) return false;
    disk[BlobHeader::WriterModified] = 0;
    header_ = disk;
    headerModified_ = false;
    diskCounter_.Confirm(LoadLE<uint32_t>(disk.data()));
    return true;
}

// Accepts the counter now on disk as known but keeps header_ from memory, marking it modified so
// that the next WriteHeader stores it over the disk's.
void TBlobFile::HeaderRestored() {
    std::array<uint8_t, 512> disk{};
    ReadAt(0, disk.data(), 512);
    KeepFileHeader(disk.data());
    if (Table->IsEncrypted()) Table->DecryptBlock(disk.data(), 512);
    diskCounter_.Confirm(LoadLE<uint32_t>(disk.data()));
    headerModified_ = true;
}

void TBlobFile::CopyHeader(uint8_t* dest) const { std::memcpy(dest, header_.data(), 512); }

// Only the version, block count and free chain are reset; the counter bytes are left alone so that
// the counter does not start again.
void TBlobFile::Truncate() {
    TBufferedFile::Truncate();
    header_[HeaderVersionOffset] = TableFormatVersion;
    StoreLE<int32_t>(header_.data() + BlobHeader::NextBlock, 1);
    StoreLE<int32_t>(header_.data() + BlobHeader::FirstFree, 0);
    headerModified_ = true;
}

// With an empty chain the answer is the number just past the last block, so taking it means an
// append: next block 8 stands for blocks 1 to 7 and gives 8.
int32_t TBlobFile::GetNextFreeBlock() const {
    int32_t head = Get32(BlobHeader::FirstFree);
    return head != 0 ? head : GetNextBlock();
}

void TBlobFile::SetFreeBlock(int32_t n) { Set32(BlobHeader::FirstFree, n); }

// 0 is valid as the end of the chain. Otherwise the number must be an existing block: with next
// block 8, that is 1 to 7.
bool TBlobFile::IsValidFreeBlock(int32_t n) const {
    return n == 0 || (GetNextBlock() > 1 && n >= 1 && n <= GetNextBlock() - 1);
}

TBlock* TBlobFile::AllocateBlock(TCacheClient* cursor) {
    TBuffer* b = nullptr;
    int32_t n = GetNextFreeBlock();
    // When either call returns 0 the number is fetched again, since the chain head may no longer
    // be the one tried.
    while (LoadChainBlock(cursor, 0, n, lastTakenBlock_) == 0 ||
           GetBuffer(cursor, 0, b, dirNone, false, n) == 0)
        n = GetNextFreeBlock();
    lastTakenBlock_ = n;
    auto* block = static_cast<TBlock*>(b);
    // The link must be read before Clear wipes it. If the head is 3 and block 3 links to 5, the
    // head becomes 5 and block 3 is returned empty.
    int32_t next = block->GetNextBlock();
    if (!IsValidFreeBlock(next)) {
        // RaiseCorrupt does not return, so the pin has to be given up first.
        b->Unpin();
        RaiseCorrupt();
    }
    SetFreeBlock(next);
    block->Clear(0);
    block->MarkChanged();
    return block;
}

// Pushes the block on the front of the chain: with head 3, releasing block 5 links 5 to 3 and
// makes 5 the head. The block must not be on the chain already, or the chain would loop. The
// explicit MarkChanged covers a link that already had the right value.
void TBlobFile::ReleaseBlock(TBlock* block) {
    block->SetNextBlock(Get32(BlobHeader::FirstFree));
    block->MarkChanged();
    SetFreeBlock(block->Number);
}

int32_t TBlobFile::ReadUncached(TCacheClient* cursor, int32_t number, int32_t count, bool backward,
                                int32_t& first, const uint8_t*& blocks, bool checkChanges) {
    blocks = nullptr;
    first = number;
    const int32_t total = BufferCount();
    if (number < 1 || number > total) RaiseCorrupt();
    // Keeps the run inside the file: of 10 blocks, a forward run from 8 has at most 3, and a
    // backward run from 8 at most 8.
    count = std::min(count, backward ? number : total - number + 1);
    if (count <= 0 || CachedBuffer(number)) return 0;
    // As on any miss of the cache: another process may have written.
    if (checkChanges && cursor && !(Owner && Owner->StrictChangeDetection()) && cursor->CheckForChanges())
        return -1;
    // The run ends before the nearest cached block in its direction
    // (Buffers is sorted by number).
    auto above = std::upper_bound(Buffers.begin(), Buffers.end(), number,
                                  [](int32_t n, const TBuffer* b) { return n < b->Number; });
    // Block number itself is not cached here, so the neighbours are strictly above and below it.
    // From 8, a cached 12 limits a forward run to 8..11, and a cached 5 limits a backward run to
    // 6..8, with first = 6.
    if (!backward && above != Buffers.end()) count = std::min(count, (*above)->Number - number);
    if (backward && above != Buffers.begin()) count = std::min(count, number - (*(above - 1))->Number);
    if (backward) first = number - count + 1;
    const int32_t size = BufferSize();
    const int64_t bytes = int64_t(count) * size;
    SizeReadArea(size_t(bytes));
    // A file this process made longer may not have all its blocks on disk
    // yet; those are cached (dirty), so a short read only ends the run.
    const bool allowShort =
        (Exclusive || (Owner && Owner->InTransaction())) && Owner && Owner->ChangedSinceOpen();
    ++Misses;
    const int64_t got = ReadAt(DataStart() + int64_t(first - 1) * size, ReadArea.data(), bytes, allowShort);
    ++Reads;
    BytesRead += got;
    // The division drops a partly read block at the end.
    const int32_t whole = int32_t(got / size);
    // Backward, the blocks up to the asked one must all be there.
    if (backward && whole < count) return 0;
    // Each block is enciphered on its own, so each must be deciphered on its own, not the run as a
    // whole.
    if (Table->IsEncrypted())
        for (int32_t i = 0; i < whole; ++i)
            Table->DecryptBlock(ReadArea.data() + size_t(i) * size_t(size), uint32_t(size));
    blocks = ReadArea.data();
    return whole;
}

// Zeroing the header first starts the counter at 0 with an empty free chain; next block 1 means no
// blocks yet.
void TBlobFile::CreateFile() {
    header_.fill(0);
    TBufferedFile::CreateFile();
    StampTableHeader(header_.data());
    StoreLE<int32_t>(header_.data() + BlobHeader::NextBlock, 1);
    headerModified_ = true;
    ResetCache();
}

// The order matters: the length is checked before the header is read, and the signature after
// ReadHeader has deciphered it.
void TBlobFile::Open() {
    header_.fill(0);
    TBufferedFile::Open();
    CheckHeaderWritten(GetSize(), 512, nullptr, Table->TableName, Table->GetDirectoryName());
    ReadHeader();
    CheckTableHeaderSignature(header_.data(), Table->TableName, Table->GetDirectoryName());
    ResetCache();
}

int32_t TBlobFile::ReadAheadCount(TCacheClient* cursor, int) {
    auto* client = dynamic_cast<TTableClient*>(cursor);
    const int32_t n = client ? client->GetBlobReadAheadCount() : 1;
    // The inner maximum keeps the upper bound at 1 or more, as std::clamp needs bounds in order.
    return std::clamp(n, 1, std::max(1, ReadAheadLimit));
}

TBuffer* TBlobFile::NewBuffer() { return new TBlock(this); }

void TBlobFile::RaiseCorrupt() { Table->Fail(ISAM_MEMOCORRUPT); }

void TBlobFile::CheckCapacity() {
    TDataEngine* e = DataEngine();
    if (e && GetEndOffset() > e->MaxFileSize) Table->Fail(ISAM_TABLEFULL);
}

// BufferCount is derived from this header field, so raising it is what makes the appended block
// part of the file.
void TBlobFile::BufferAppended() {
    StoreLE<int32_t>(header_.data() + BlobHeader::NextBlock, GetNextBlock() + 1);
    headerModified_ = true;
}

int32_t TBlobFile::MaxReadAhead() {
    const int32_t size = std::max(1, BufferSize());
    return std::max(1, std::min(MaxCachedBuffers(), TDataEngine::ReadAheadBytes / size));
}

// Both the byte budget and the count limit apply. Without an engine, 512-byte blocks give 32768 /
// 512 = 64 buffers, while 65536-byte blocks give 0, raised to 1.
int32_t TBlobFile::MaxCachedBuffers() {
    TDataEngine* e = DataEngine();
    int32_t size = e ? e->MaxTableBlobBufferSize : 32768, count = e ? e->MaxTableBlobBufferCount : 8192;
    int32_t b = BufferSize();
    int32_t n = b > 0 ? size / b : count;
    return std::max(1, std::min(n, count));
}

void TBlobFile::CheckHeader() {
    if (!IsValidFreeBlock(Get32(BlobHeader::FirstFree))) Table->Fail(ISAM_HEADERCORRUPT);
}

// The block size of the data header sizes every BLOB block: one outside the
// bounds, or one by which the BLOB file does not hold whole blocks while its
// size and block count agree on another, is damage. Repair takes the size
// the BLOB file gives, else the smallest, before the BLOB file is checked by
// it (a wrong size would cut the file).
bool TBlobFile::VerifyBlockSize(TCacheClient* cursor, bool repair) {
    const int32_t size = Table->DataFile->GetBlobBlockSize();
    int32_t given = 0;  // the size the BLOB file's length and block count give
    if (IsOpen) {
        const int64_t bytes = GetSize() - DataStart();
        // For example, 10240 bytes after the header and a next block of 11 give 10240 / 10 = 1024.
        // A stored size of 768 leaves a remainder of 256, so it is a fault and repair sets 1024.
        const int64_t blocks = int64_t(GetNextBlock()) - 1;
        if (bytes > 0 && blocks > 0 && bytes % blocks == 0 && bytes / blocks >= MinBlobBlockSize &&
            bytes / blocks <= MaxBlobBlockSize)
            given = int32_t(bytes / blocks);
    }
    const bool inBounds = size >= MinBlobBlockSize && size <= MaxBlobBlockSize;
    const bool fits = !IsOpen || (GetSize() - DataStart()) % std::max(size, 1) == 0;
    if (inBounds && (fits || given == 0 || given == size)) return true;
    TRepairLog log(cursor, repair);
    log.Fault("Invalid BLOB block size in table header");
    if (repair) {
        Table->DataFile->SetBlobBlockSize(given != 0 ? given : MinBlobBlockSize);
        // Cached buffers were sized and placed by the old block size.
        DropAllBuffers();
    }
    return false;
}

// The steps build on each other: the length is cut to whole blocks, the block count follows from
// it, and the free pointer is judged by that count. With 1024-byte blocks, 3684 bytes are cut to
// 3584, giving 3 blocks and next block 4; a free pointer of 7 is then reset to 0.
bool TBlobFile::VerifyRepair(TCacheClient* cursor, bool repair) {
    TRepairLog log(cursor, repair);
    const int64_t b = std::max(1, BufferSize());
    int64_t size = GetSize();
    if (size > 512 && (size - 512) % b != 0) {
        log.Fault("BLOB blocks not aligned on even block size boundaries");
        if (repair) {
            size -= (size - 512) % b;
            // Journalled as a write: a kill during the repair puts it back.
            CutAt(size);
        }
    }
    int64_t blocks = size > 512 ? (size - 512) / b : 0;
    if (blocks + 1 != GetNextBlock()) {
        log.Fault("Physical BLOB block count not correct");
        if (repair) Set32(BlobHeader::NextBlock, int32_t(blocks + 1));
    }
    if (!IsValidFreeBlock(Get32(BlobHeader::FirstFree))) {
        log.Fault("Invalid free BLOB block pointer in header");
        if (repair) SetFreeBlock(0);
    }
    // Repair stamps the version and marks the header modified even when no fault was found.
    if (repair) {
        header_[HeaderVersionOffset] = TableFormatVersion;
        headerModified_ = true;
    }
    return log.Ok;
}
