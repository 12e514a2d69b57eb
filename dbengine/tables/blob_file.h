#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbengine/core/buffered_file.h"
#include "dbengine/tables/table_format.h"

class TDataTable;

// The BLOB file (".blb") of a table with BLOB fields: a header and blocks of
// B bytes (the data header's BLOB block size, 64..65536). Integers
// little-endian. The header and every whole block are enciphered when the
// table is encrypted.
//
// File layout
//   0                    512   header
//   512 + (n - 1) x B    B     block n, n = 1 .. block count
//
// Header (512 bytes)
//   0    4    change counter (unsigned), +1 at every write and mark; keeps
//             running when the file is emptied
//   4    4    reserved
//   8    1    format version 6
//   9    16   MD5 digest of the engine signature
//   25   4    first free block (0 = empty chain)
//   29   4    next block = block count + 1
//   33   1    writer's modified flag
//   34   478  reserved
//
// Block (B bytes)
//   0    4    prior block of the same value (0 in the first)
//   4    4    next block of the value (0 in the last); in a free block the
//             next free block (0 ends the chain)
//   8    2    used payload bytes, at most B - 18
//   10   4    revision of the stored value (equal in all its blocks)
//   14   4    total stored size of the value (first block only, else 0)
//   18   B-18 payload
//
// The size of a sound file is 512 + block count x B; a failed append leaves
// bytes beyond the header's block count, which the header ignores.
//
// Reading past the cache: a long value's blocks that are not cached may be
// read straight from the file, a run of consecutive ones in one positioned
// read, without entering the cache (ReadUncached). A cached block is always
// taken from the cache, which holds its latest image (dirty or not), so a
// run stops before the first cached block. Nothing is changed by such a
// read: a failure leaves the cache and the file as they were.

constexpr int32_t BlockHeaderSize = 18;

// The header fields of a block image as it is on disk (deciphered).
struct TBlockHeader {
    int32_t Prior = 0, Next = 0, Used = 0, Revision = 0, TotalSize = 0;
    // Used bytes are cut to the payload size.
    static TBlockHeader Load(const uint8_t* image, int32_t payloadSize);
};

namespace BlobHeader {
constexpr int32_t FirstFree = 25, NextBlock = 29, WriterModified = 33;
}

class TBlock : public TBuffer {
public:
    explicit TBlock(TBufferedFile* owner) : TBuffer(owner) {}

    void AssignFrom(const TBuffer& other) override;
    void Clear(int resetArg) override;
    void LoadImage(const uint8_t* bytes) override;
    void StoreImage(uint8_t* bytes) override;
    void CopyFileForm(uint8_t* bytes) const override;

    int32_t GetPriorBlock() const { return prior_; }
    void SetPriorBlock(int32_t n);
    int32_t GetNextBlock() const { return next_; }
    void SetNextBlock(int32_t n);
    int32_t GetUsedBytes() const { return used_; }
    void SetUsedBytes(int32_t n);
    int32_t GetRevision() const { return revision_; }
    void SetRevision(int32_t n);
    int32_t GetTotalSize() const { return totalSize_; }
    void SetTotalSize(int32_t n);
    int32_t PayloadSize() const { return ImageSize - BlockHeaderSize; }
    // The payload's first byte; used bytes of it hold the value's part.
    const uint8_t* PayloadBytes() const { return Image() + BlockHeaderSize; }

    // Copies at most min(count, used bytes) payload bytes from position;
    // 10029 for a range outside the payload.
    int32_t ReadBytes(int32_t position, int32_t count, void* dest);
    // Used bytes become position + count; 10029 outside the payload.
    int32_t WriteBytes(int32_t position, int32_t count, const void* source);

private:
    void CheckRange(int32_t position, int32_t count) const;
    void SetField(int32_t& field, int32_t value);
    uint8_t* Payload() { return Image() + BlockHeaderSize; }
    int32_t prior_ = 0, next_ = 0, used_ = 0, revision_ = 0, totalSize_ = 0;
};

class TBlobFile : public TBufferedFile {
public:
    explicit TBlobFile(TDataTable* table);
    ~TBlobFile() override;

    void Open() override;
    void CreateFile() override;

    TBuffer* NewBuffer() override;
    [[noreturn]] void RaiseCorrupt() override;
    void CheckCapacity() override;
    void BufferAppended() override;
    int32_t MaxCachedBuffers() override;
    int32_t MaxReadAhead() override;
    int32_t BufferSize() override;
    int32_t AllocStep() override { return 512; }
    int64_t DataStart() override { return 512; }
    int32_t BufferCount() override { return GetNextBlock() - 1; }
    int32_t ChangeCounter() override;
    int32_t PoolSize() override { return 32; }
    int32_t RecentProbe() override { return 4; }
    int32_t ListGrowth() override { return 32; }
    // The reading cursor's count for the value's remaining blocks.
    int32_t ReadAheadCount(TCacheClient* cursor, int direction) override;
    void ReadHeader() override;
    bool WriteHeader(bool force) override;
    void MarkHeaderChanged() override;
    void Truncate() override;
    void CheckHeader() override;
    bool HeaderChanged() override;
    void HeaderRestored() override;
    // Whether another process wrote the file since its header was last
    // read, without taking up the new header (true for an enciphered
    // header, whose counter only a whole read shows).
    bool ChangedByOthers();
    // Logs each fault of the header (and definitions) to the cursor and,
    // with repair, mends it; true when nothing was wrong.
    bool VerifyRepair(TCacheClient* cursor, bool repair) override;
    // The data header's block size against this file (before VerifyRepair).
    bool VerifyBlockSize(TCacheClient* cursor, bool repair);

    int32_t GetNextBlock() const;
    int32_t GetNextFreeBlock() const;
    int32_t FreeChainHead() const { return Get32(BlobHeader::FirstFree); }  // 0: the chain is empty
    void SetFreeBlock(int32_t n);
    bool IsValidFreeBlock(int32_t n) const;
    void CopyHeader(uint8_t* dest) const;
    // A remote table's header as its server sent it (never written here).
    void TakeHeaderImage(const uint8_t* header) { std::memcpy(header_.data(), header, header_.size()); }

    bool HeaderModified() const { return headerModified_; }

    // Takes a block for a new chain link (reusing the free chain first),
    // cleared and pinned; puts a block on the free chain.
    TBlock* AllocateBlock(TCacheClient* cursor);
    void ReleaseBlock(TBlock* block);

    // Reads up to count blocks that are not cached straight from the file
    // in one read: number and the blocks after it (backward: number and the
    // blocks before it), stopping before the nearest cached block and at the
    // end of the file. first is then the lowest block read and blocks points
    // at the deciphered images, B bytes each from first on, valid until the
    // cache reads again. Returns the count of whole blocks read: 0 when block
    // number is cached (or, backward, not all on disk), -1 when the table
    // changed on disk (the cursor has reloaded itself; nothing was read).
    // Without checkChanges the look for another process's writes is left
    // out (a caller that looked already in the same pass over a value; the
    // revision stamp of every block still tells a rewritten value).
    int32_t ReadUncached(TCacheClient* cursor, int32_t number, int32_t count, bool backward, int32_t& first,
                         const uint8_t*& blocks, bool checkChanges = true);

    TDataTable* Table;

private:
    int32_t Get32(int32_t at) const;
    void Set32(int32_t at, int32_t value);

    // After a header write raised: see TDiskCounter.
    void HeaderWriteFailed(uint32_t counter);

    std::array<uint8_t, 512> header_{};
    bool headerModified_ = false;
    TDiskCounter diskCounter_;
    int32_t lastTakenBlock_ = 0;  // AllocateBlock: the free block it took last (where the chain ran)
};
