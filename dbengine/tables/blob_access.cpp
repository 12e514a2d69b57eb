// Open BLOBs of a cursor: loading a value from its chain of blocks,
// reading and changing it in memory, and storing the modified values when
// their record is written.

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/core_link.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"

namespace {

// At most this many values are open in one cursor.
constexpr size_t MaxOpenBlobs = 128;

// The most bytes of blocks one read past the cache takes in.
constexpr int32_t MaxBlobRunBytes = 128 * 1024;

int32_t FieldWord(const uint8_t* fieldBytes) { return LoadLE<int32_t>(fieldBytes + 1); }

}  // namespace

// ---------------------------------------------------------------------------
// TBlobBuffer

void TBlobBuffer::SetSize(int32_t n) {
    if (n == Size()) return;
    Modified = true;
    Value.resize(size_t(n), 0);
}

std::vector<uint8_t> TBlobBuffer::Compress() const {
    if (CompressionLevel() == 0 || Value.empty()) return Value;
    return CompressBytes(Value.data(), Value.size(), CompressionLevel());
}

void TBlobBuffer::Decompress() {
    if (CompressionLevel() == 0 || Value.empty()) return;
    Value = ExpandBytes(Value.data(), Value.size(), size_t(INT32_MAX));
}

// ---------------------------------------------------------------------------
// Field and handle look-ups

const TFieldDefinition& TDataCursor::BlobFieldDef(int32_t field, bool byTable) {
    const TFieldDefinition* d = byTable ? GetSourceFieldDef(field) : FieldDefByNumber(field);
    if (!d) Fail(ISAM_OUTOFRANGE, {}, std::to_string(field));
    if (d->GetDataType() != dtBlob) Fail(ISAM_NOTABLOB, {}, d->GetName());
    return *d;
}

TBlobBuffer* TDataCursor::FindOpenBlob(const uint8_t* fieldBytes) const {
    const int32_t word = FieldWord(fieldBytes);
    if (word >= 0) return nullptr;
    for (const auto& b : blobs_)
        if (int64_t(b->Handle32()) == -int64_t(word)) return b.get();
    return nullptr;
}

bool TDataCursor::IsOpenBlob(const uint8_t* value) const {
    const int32_t word = LoadLE<int32_t>(value);
    if (word >= 0) return false;
    for (const auto& b : blobs_)
        if (int64_t(b->Handle32()) == -int64_t(word)) return true;
    return false;
}

void TDataCursor::ReplaceOpenBlob(int32_t handle, const uint8_t* bytes, size_t size) {
    if (size > size_t(INT32_MAX)) Fail(ISAM_INVALIDBLOBLEN);
    for (const auto& b : blobs_) {
        if (handle <= 0 || b->Handle32() != handle) continue;
        b->Value.assign(bytes, bytes + size);
        b->Modified = true;
        return;
    }
    Fail(ISAM_INVALIDBLOBHANDLE);
}

const std::vector<uint8_t>* TDataCursor::OpenBlobContent(int32_t field, const uint8_t* record) const {
    if (field < 1 || field > FieldCount) return nullptr;
    const TFieldDefinition& d = FieldDefs[size_t(field - 1)];
    if (d.GetDataType() != dtBlob) return nullptr;
    const TBlobBuffer* b = FindOpenBlob(record + d.GetOffset());
    return b ? &b->Value : nullptr;
}

int TDataCursor::CloneCurrentRecord(uint8_t* buffer) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteCloneCurrent(buffer);
    std::vector<uint8_t> current = NewRecordBuffer();
    const int result = GetCurrentRecord(current.data());
    if (result != 0 || !buffer) return result;
    std::memset(buffer, 0, size_t(RecordSize));
    for (int32_t n = 1; n <= FieldCount; ++n) {
        const TFieldDefinition& d = FieldDefs[size_t(n - 1)];
        const int32_t at = d.GetOffset();
        if (current[size_t(at)] == 0 || d.GetDataSubtype() == dstAutoInc) continue;
        if (d.GetDataType() != dtBlob) {
            std::memcpy(buffer + at, current.data() + at, size_t(d.GetPhysicalSize()) + 1);
            continue;
        }
        int32_t size = 0;
        OpenBlob(n, current.data(), false, size, false, false, 1);
        std::vector<uint8_t> bytes = FindOpenBlob(current.data() + at)->Value;
        FreeBlob(n, current.data(), 0, false);
        OpenBlob(n, buffer, false, size, false, false, 2);
        PutBlob(n, buffer, false, int32_t(bytes.size()), bytes.data(), 0);
    }
    return 0;
}

TBlobBuffer* TDataCursor::RequireOpenBlob(int32_t field, const uint8_t* record, bool byTable) {
    const TFieldDefinition& d = BlobFieldDef(field, byTable);
    TBlobBuffer* b = FindOpenBlob(record + d.GetOffset());
    if (!b) Fail(ISAM_INVALIDBLOBHANDLE);
    return b;
}

void TDataCursor::DestroyBlob(TBlobBuffer* blob) {
    auto it = std::find_if(blobs_.begin(), blobs_.end(), [&](const auto& b) { return b.get() == blob; });
    if (it != blobs_.end()) blobs_.erase(it);
}

// ---------------------------------------------------------------------------
// Opening and freeing

void TDataCursor::OpenBlob(int32_t field, uint8_t* record, bool serverOpened, int32_t& size, bool autoFree,
                           bool byTable, uint8_t mode) {
    (void)serverOpened;  // a local cursor never holds a server's handle
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteOpenBlob(field, record, size, byTable, mode);
    const TFieldDefinition& d = BlobFieldDef(field, byTable);
    uint8_t* at = record + d.GetOffset();
    if (TBlobBuffer* open = FindOpenBlob(at)) {
        if (mode == 2 && open->AutoFree && !autoFree)
            open->AutoFree = false;
        else
            open->AddRef();
        size = open->Size();
        return;
    }
    if (FieldWord(at) < 0) Fail(ISAM_INVALIDBLOBOFFSET);
    if (blobs_.size() >= MaxOpenBlobs) Fail(ISAM_OPENBLOBLIMIT);
    auto blob = std::make_unique<TBlobBuffer>(this);
    blob->FieldDef = d;
    blob->FirstBlock = FieldWord(at);
    blob->Revision = LoadLE<int32_t>(at + 5);
    blob->RecordNumber = LoadLE<int32_t>(record + 1);
    blob->Mode = mode;
    blob->AutoFree = autoFree;
    if (blob->FirstBlock != 0) {
        if (!Table->HasBlobFile()) Fail(ISAM_MEMOCORRUPT);
        Reading<void>([&] { ReadBlob(*blob); });
    }
    if (IsTextIndexField(d.GetNumber())) blob->KeepOpenedValue();
    blob->OpenCount = 1;
    size = blob->Size();
    StoreLE<int32_t>(at + 1, -blob->Handle32());
    at[0] = size != 0;
    blobs_.push_back(std::move(blob));
}

void TDataCursor::FreeBlob(int32_t field, uint8_t* record, uint8_t flag, bool byTable) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteFreeBlob(field, record, byTable);
    (void)flag;
    TBlobBuffer* b = RequireOpenBlob(field, record, byTable);
    b->Release();
    if (b->OpenCount > 0) return;
    uint8_t* at = record + BlobFieldDef(field, byTable).GetOffset();
    StoreLE<int32_t>(at + 1, b->FirstBlock);
    at[0] = b->FirstBlock != 0;
    DestroyBlob(b);
}

void TDataCursor::FreeRecordBlobs(uint8_t* record) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteFreeAllBlobs(false);
    for (int32_t n = 1; n <= FieldCount; ++n) {
        const TFieldDefinition& d = FieldDefs[size_t(n - 1)];
        if (d.GetDataType() != dtBlob) continue;
        TBlobBuffer* b = FindOpenBlob(record + d.GetOffset());
        if (b && (!b->Modified || b->AutoFree)) {
            b->OpenCount = 1;
            FreeBlob(n, record, 0, false);
        }
    }
}

void TDataCursor::FreeAllBlobs(bool all, bool localOnly) {
    if (remote_ && !localOnly) return RemoteFreeAllBlobs(all);
    (void)localOnly;
    for (size_t i = blobs_.size(); i-- > 0;)
        if (all || blobs_[i]->AutoFree) blobs_.erase(blobs_.begin() + ptrdiff_t(i));
}

// ---------------------------------------------------------------------------
// The value in memory

void TDataCursor::GetBlob(int32_t field, const uint8_t* record, bool byTable, int32_t& outCount,
                          int32_t count, void* dest, int32_t offset) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteGetBlob(field, record, byTable, outCount, count, dest, offset);
    TBlobBuffer* b = RequireOpenBlob(field, record, byTable);
    if (offset < 0) Fail(ISAM_INVALIDBLOBOFFSET);
    if (count < 0) Fail(ISAM_INVALIDBLOBLEN);
    outCount = 0;
    if (offset < b->Size()) outCount = int32_t(std::min<int64_t>(count, int64_t(b->Size()) - offset));
    if (outCount > 0) std::memcpy(dest, b->Value.data() + offset, size_t(outCount));
    if (outCount < count) Fail(ISAM_ENDOFBLOB);
}

void TDataCursor::PutBlob(int32_t field, uint8_t* record, bool byTable, int32_t count, const void* source,
                          int32_t offset) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemotePutBlob(field, record, byTable, count, source, offset);
    TBlobBuffer* b = RequireOpenBlob(field, record, byTable);
    if (offset < 0) Fail(ISAM_INVALIDBLOBOFFSET);
    if (count < 0 || int64_t(offset) + count > INT32_MAX) Fail(ISAM_INVALIDBLOBLEN);
    if (offset + count > b->Size()) b->SetSize(offset + count);
    if (count > 0) {
        std::memcpy(b->Value.data() + offset, source, size_t(count));
        // Bytes changed in place are as much a change as a new size.
        b->Modified = true;
    }
    record[BlobFieldDef(field, byTable).GetOffset()] = b->Size() != 0;
}

void TDataCursor::TruncateBlob(int32_t field, uint8_t* record, bool byTable, int32_t newSize) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteTruncateBlob(field, record, byTable, newSize);
    TBlobBuffer* b = RequireOpenBlob(field, record, byTable);
    if (newSize < 0) Fail(ISAM_INVALIDBLOBLEN);
    b->SetSize(newSize);
    record[BlobFieldDef(field, byTable).GetOffset()] = b->Size() != 0;
}

void TDataCursor::GetBlobSize(int32_t field, const uint8_t* record, bool byTable, int32_t& size) {
    if (canned_) SettleCannedRows();
    if (remote_) {
        size = RemoteGetBlobSize(field, record, byTable);
        return;
    }
    size = RequireOpenBlob(field, record, byTable)->Size();
}

// ---------------------------------------------------------------------------
// Values and the record buffer

void TDataCursor::WritePendingFieldValues(uint8_t* record, bool byTable) {
    (void)byTable;  // every cursor field maps to its table field here
    for (const TFieldDefinition& d : FieldDefs) {
        if (d.GetDataType() != dtBlob) continue;
        uint8_t* at = record + d.GetOffset();
        if (TBlobBuffer* b = FindOpenBlob(at)) {
            StoreLE<int32_t>(at + 1, b->FirstBlock);
            at[0] = b->FirstBlock != 0;
        }
    }
}

void TDataCursor::RenewBlobRevisions(uint8_t* record, bool byTable) {
    (void)byTable;
    for (const TFieldDefinition& d : FieldDefs) {
        if (d.GetDataType() != dtBlob) continue;
        uint8_t* at = record + d.GetOffset();
        TBlobBuffer* b = FindOpenBlob(at);
        if (!b || !b->Modified) continue;
        b->Revision = Table->NextBlobRevision();
        StoreLE<int32_t>(at + 5, b->Revision);
    }
}

void TDataCursor::EmptyRecordBlobs(uint8_t* record) {
    for (const TFieldDefinition& d : FieldDefs) {
        if (d.GetDataType() != dtBlob) continue;
        int32_t size = 0;
        OpenBlob(d.GetNumber(), record, false, size, true, true, 2);
        TruncateBlob(d.GetNumber(), record, true, 0);
    }
}

// ---------------------------------------------------------------------------
// Blocks

void TDataCursor::FailBlobChain() {
    // Another process may have rewritten the value (and grown the file)
    // since the record was read: a changed row, not damage. Whether it did
    // is asked under the read lock, never from the counters alone: a
    // write-back under way has not moved them yet.
    if (Table && !Exclusive && !ReadOnlyMedia && !Table->HasUnwrittenChanges() &&
        (Table->DataFile->ChangedByOthers() || ChangedOnDisk(true))) {
        if (readingDepth_ > 0) throw TTableChanged();
        Fail(ISAM_KEYORRECDELETED);
    }
    Fail(ISAM_MEMOCORRUPT);
}

TBlock* TDataCursor::FetchBlock(int32_t n, int32_t ahead) {
    if (n < 1 || n > Table->BlockCount()) FailBlobChain();
    TBlock* block = nullptr;
    blobReadAhead_ = std::max(ahead, 1);
    for (int attempt = 0; attempt < 2 && !block; ++attempt)
        if (Table->GetBlock(this, n, block, blobReadAhead_ > 1) != 1) {
            block = nullptr;
            // Inside a read the whole read starts again over the new state.
            if (readingDepth_ > 0) throw TTableChanged();
        }
    // Both tries met a change on disk (busy writers): the value may have
    // been rewritten since its record was read.
    if (!block) {
        if (readingDepth_ > 0) throw TTableChanged();
        Fail(ISAM_KEYORRECDELETED);
    }
    return block;
}

// The chain is walked block by block. A long value (more blocks left than
// half the cache holds, so that caching them would only push out the rest)
// reads the runs of consecutive blocks that are not cached straight from
// the file, one positioned read per run (downwards where the chain runs
// down, as one laid out from the free chain does), and copies each payload
// once into the value; cached blocks, dirty or not, are always taken from
// the cache.
void TDataCursor::ReadBlob(TBlobBuffer& blob) {
    TBlobFile& file = *Table->BlobFile;
    const int32_t payload = Table->GetBlobBlockDataSize();
    const int32_t blockSize = payload + BlockHeaderSize;
    const int32_t runLimit = std::max(1, MaxBlobRunBytes / blockSize);
    TBlock* block = FetchBlock(blob.FirstBlock);
    auto fail = [&](uint16_t code) {
        if (block) block->Unpin();
        block = nullptr;
        if (code == ISAM_MEMOCORRUPT) FailBlobChain();
        Fail(code);
    };
    if (block->GetRevision() != blob.Revision) fail(ISAM_KEYORRECDELETED);
    const int32_t size = block->GetTotalSize();
    // No chain holds more than every block of the file.
    if (size < 0 || int64_t(size) > int64_t(Table->BlockCount()) * payload) fail(ISAM_MEMOCORRUPT);
    // Filled by appending: the bytes are written once, never zeroed first.
    blob.Value.clear();
    blob.Value.reserve(size_t(size));
    int32_t read = 0;
    // The blocks met, checked for one met twice (a chain that loops) when
    // the walk ends: a read changes nothing, and every step takes bytes
    // towards the size, so a loop cannot walk for ever.
    std::vector<int32_t> met;
    met.reserve(size_t(std::min(size / payload + 1, 65536)));
    met.push_back(block->Number);
    // Blocks runFirst .. runFirst + runCount - 1 read past the cache.
    const uint8_t* run = nullptr;
    int32_t number = block->Number, runFirst = 0, runCount = 0;
    // Whether a read past the cache looked for another process's writes.
    bool checked = false;
    for (;;) {
        TBlockHeader h;
        const uint8_t* bytes = nullptr;
        if (block) {
            h.Revision = block->GetRevision();
            h.Used = block->GetUsedBytes();
            h.Next = block->GetNextBlock();
            bytes = block->PayloadBytes();
        } else {
            bytes = run + size_t(number - runFirst) * size_t(blockSize);
            h = TBlockHeader::Load(bytes, payload);
            bytes += BlockHeaderSize;
        }
        if (h.Revision != blob.Revision) fail(ISAM_KEYORRECDELETED);
        const int32_t want = std::min(payload, size - read);
        const int32_t got = std::clamp(h.Used, 0, want);
        blob.Value.insert(blob.Value.end(), bytes, bytes + got);
        read += got;
        if (block) {
            block->Unpin();
            block = nullptr;
        }
        if (got == 0 || got < want || read >= size || h.Next == 0) break;
        // A chain laid out from the free chain often runs downwards.
        const bool backward = h.Next == number - 1;
        number = h.Next;
        if (number < 1 || number > Table->BlockCount()) fail(ISAM_MEMOCORRUPT);
        met.push_back(number);
        if (number >= runFirst && number < runFirst + runCount) continue;
        runCount = 0;
        const int32_t left = (size - read + payload - 1) / payload;
        if (left > file.CacheCapacity() / 2) {
            int32_t first = number;
            const int32_t n =
                file.ReadUncached(this, number, std::min(left, runLimit), backward, first, run, !checked);
            if (n != 0) checked = true;
            // Inside a read the whole read starts again over the new state.
            if (n < 0 && readingDepth_ > 0) throw TTableChanged();
            if (n > 0) {
                runFirst = first;
                runCount = n;
                continue;
            }
        }
        block = FetchBlock(number, left);
    }
    std::sort(met.begin(), met.end());
    if (std::adjacent_find(met.begin(), met.end()) != met.end()) FailBlobChain();
    blob.Modified = false;
    if (read < size) Fail(ISAM_ENDOFBLOB);
    blob.Decompress();
}

void TDataCursor::FreeBlockChain(TBlobBuffer& blob, TBlock* block, int32_t ahead) {
    std::unordered_set<int32_t> seen{block->Number};
    for (;;) {
        const int32_t next = block->GetNextBlock();
        if (next == 0) break;
        if (next < 1 || next > Table->BlockCount() || !seen.insert(next).second) {
            block->Unpin();
            Fail(ISAM_MEMOCORRUPT);
        }
        TBlock* following = nullptr;
        try {
            ahead = std::max(1, ahead - 1);
            following = FetchBlock(next, ahead);
        } catch (...) {
            block->Unpin();
            throw;
        }
        following->SetRevision(blob.Revision);
        Table->BlobFile->ReleaseBlock(block);
        block->Unpin();
        block = following;
    }
    Table->BlobFile->ReleaseBlock(block);
    block->Unpin();
}

void TDataCursor::FreeBlobBlocks(TBlobBuffer& blob) {
    if (blob.FirstBlock != 0) {
        TBlock* first = FetchBlock(blob.FirstBlock);
        const int32_t payload = Table->GetBlobBlockDataSize();
        const int32_t blocks = int32_t((int64_t(std::max(0, first->GetTotalSize())) + payload - 1) / payload);
        first->SetRevision(blob.Revision);
        FreeBlockChain(blob, first, blocks);
        blob.FirstBlock = 0;
    }
    blob.Modified = false;
}

void TDataCursor::WriteBlob(TBlobBuffer& blob) {
    // An uncompressed value is stored from the open value itself.
    std::vector<uint8_t> packed;
    if (blob.CompressionLevel() != 0) packed = blob.Compress();
    const std::vector<uint8_t>& stored = blob.CompressionLevel() != 0 ? packed : blob.Value;
    const int32_t total = int32_t(stored.size());
    const int32_t payload = Table->GetBlobBlockDataSize();
    TBlock* block = nullptr;
    // The old chain's blocks are read ahead as far as the old value went.
    int32_t oldSize = 0;
    if (blob.FirstBlock != 0) {
        block = FetchBlock(blob.FirstBlock);
        oldSize = std::max(0, block->GetTotalSize());
    } else {
        block = Table->BlobFile->AllocateBlock(this);
        blob.FirstBlock = block->Number;
    }
    block->SetRevision(blob.Revision);
    block->SetTotalSize(total);
    int32_t written = 0;
    std::unordered_set<int32_t> seen{block->Number};
    try {
        for (;;) {
            const int32_t n = std::min(payload, total - written);
            written += block->WriteBytes(0, n, stored.data() + written);
            if (written >= total) break;
            const int32_t next = block->GetNextBlock();
            TBlock* following = nullptr;
            if (next != 0) {
                if (next > Table->BlockCount() || !seen.insert(next).second) Fail(ISAM_MEMOCORRUPT);
                following = FetchBlock(next, (oldSize - written + payload - 1) / payload);
            } else {
                following = Table->BlobFile->AllocateBlock(this);
            }
            block->SetNextBlock(following->Number);
            following->SetPriorBlock(block->Number);
            following->SetRevision(blob.Revision);
            following->SetTotalSize(0);
            block->Unpin();
            block = following;
        }
        const int32_t rest = block->GetNextBlock();
        if (rest != 0) {
            if (rest < 1 || rest > Table->BlockCount() || rest == block->Number) Fail(ISAM_MEMOCORRUPT);
            block->SetNextBlock(0);
            // The old value's blocks after the ones written.
            const int32_t left = std::max(1, (oldSize - written + payload - 1) / payload);
            TBlock* tail = FetchBlock(rest, left);
            tail->SetRevision(blob.Revision);
            tail->SetPriorBlock(0);
            FreeBlockChain(blob, tail, left);
        }
    } catch (...) {
        block->Unpin();
        throw;
    }
    block->Unpin();
    blob.Modified = false;
}

bool TDataCursor::WriteModifiedBlobs() {
    bool any = false;
    int32_t record = 0;
    for (const auto& b : blobs_) {
        if (!b->Modified) continue;
        if (any && b->RecordNumber != record) Fail(ISAM_MEMOCORRUPT);
        record = b->RecordNumber;
        any = true;
    }
    for (const auto& b : blobs_) {
        if (!b->Modified) continue;
        if (b->Size() == 0)
            FreeBlobBlocks(*b);
        else
            WriteBlob(*b);
    }
    if (any) Table->BlobFile->MarkHeaderChanged();
    return any;
}

// ---------------------------------------------------------------------------
// With the record operations

void TDataCursor::StoreRecordBlobs(uint8_t* record) {
    if (!Table->HasBlobFile() || blobs_.empty()) return;
    RenewBlobRevisions(record, false);
    WriteModifiedBlobs();
    WritePendingFieldValues(record, false);
    FreeAllBlobs(false, false);
}

void TDataCursor::ReleaseRecordBlobs(uint8_t* record) {
    if (!Table->HasBlobFile()) return;
    for (const TFieldDefinition& d : FieldDefs) {
        if (d.GetDataType() != dtBlob) continue;
        uint8_t* at = record + d.GetOffset();
        const int32_t first = FieldWord(at);
        if (first <= 0) continue;
        // The chain is freed without reading the value: a record whose
        // value another writer replaced still releases what it owns.
        TBlobBuffer blob(this);
        blob.FieldDef = d;
        blob.FirstBlock = first;
        blob.Revision = LoadLE<int32_t>(at + 5);
        // A first block of another revision belongs to another value now:
        // leaving it costs blocks, freeing it would lose that value.
        TBlock* head = FetchBlock(first);
        const bool owned = head->GetRevision() == blob.Revision;
        head->Unpin();
        if (owned) {
            FreeBlobBlocks(blob);
            Table->BlobFile->MarkHeaderChanged();
        }
        // Values of this record still open elsewhere in the cursor lose
        // their chain: they are new values now.
        for (const auto& b : blobs_)
            if (b->FirstBlock == first) {
                b->FirstBlock = 0;
                b->Modified = true;
            }
        StoreLE<int32_t>(at + 1, 0);
        at[0] = 0;
    }
}
