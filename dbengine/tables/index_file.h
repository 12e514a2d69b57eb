#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbengine/core/buffered_file.h"
#include "dbengine/tables/table_format.h"

class TDataTable;
class TPage;

// The index file (".idx") of a table: header, 32 index definitions and the
// pages of every index's B-tree (page format in index_page.h). Integers
// little-endian.
//
// File layout
//   0        512                header (enciphered when the table is)
//   512      24576 (0x6000)     definition slots 0..31, 768 bytes each
//                               (one enciphered buffer)
//   0x6200   page size x pages  page n at 0x6200 + (n - 1) x page size
//
// Header (512 bytes)
//   0    4     change counter (signed), +1 at every write and mark; keeps
//              running when the file is emptied
//   4    4     reserved
//   8    1     format version 6
//   9    16    MD5 digest of the engine signature
//   25   4     first free page (0 = empty chain)
//   29   4     next page = page count + 1
//   33   1     secondary index count 0..30
//   34   128   root page of index n at 34 + 4n (n = 0..31), 0 = no pages
//   162  128   first data page of index n at 162 + 4n, 0 = none
//   290  1     writer's modified flag
//   291  221   reserved
//
// Index definition (768 bytes; slot 0 primary, 1..30 secondary in creation
// order, 31 the full-text index "Sys Text")
//   0    61    name, short string of 60 (empty for the primary index)
//   61   2     key size in bytes
//   63   63    zero
//   126  1     descending
//   127  1     case-insensitive
//   128  1     unique (always 1 for the primary index)
//   129  1     compression: 0 none, 1 duplicate byte, 2 trailing byte, 3 full
//   130  1     key field count (at most 128)
//   131  128   descending flag of key field 1..128
//   259  256   field number of key field 1..128 (16-bit; 0xFFFF RecordID,
//              0xFFFE RecordHash); the list ends at the first 0
//   515  1     uncounted: branch entries carry no key counts
//   516  1     zero
//   517  1     removal mark (repair only)
//   518  250   zero
//
// Key size: the sum over the key fields of (field key size + 1 null flag)
// (RecordID 4, RecordHash 16, BCD 8, others their physical size), + 4 when
// not unique (the RecordID ends the key). Without the 4 it lies in 1..4106
// and at most (page size - 13) div 3.
//
// Slots above the secondary count (other than 31) are written as zeros and
// never read. A failed write leaves the header and definitions on disk as
// they were; the cached image stays modified and is written again.

constexpr int32_t IndexDefinitionSize = 768;
constexpr int32_t IndexSlotCount = 32;
constexpr int32_t MaxSecondaryIndexes = 30;
constexpr int32_t TextIndexSlot = 31;
constexpr int32_t MaxKeyFields = 128;
constexpr int32_t MaxKeyBytes = 4106;
constexpr int64_t IndexDataStart = 0x6200;
constexpr uint16_t KeyFieldRecordID = 0xFFFF;
constexpr uint16_t KeyFieldRecordHash = 0xFFFE;
constexpr const char* TextIndexName = "Sys Text";

enum TIndexCompression : uint8_t { icNone = 0, icDuplicateByte = 1, icTrailingByte = 2, icFull = 3 };

// Offsets of the index header.
namespace IndexHeader {
constexpr int32_t FirstFree = 25, NextPage = 29, SecondaryCount = 33, RootPages = 34, DataRootPages = 162,
                  WriterModified = 290;
}

// One index definition as stored.
struct TIndexDefinition {
    std::array<uint8_t, IndexDefinitionSize> Bytes{};

    std::string GetName() const;
    void SetName(const std::string& name);
    uint16_t GetKeySize() const;
    void SetKeySize(uint16_t n);
    bool GetDescending() const { return Bytes[126] != 0; }
    void SetDescending(bool on) { Bytes[126] = on; }
    bool GetCaseInsensitive() const { return Bytes[127] != 0; }
    void SetCaseInsensitive(bool on) { Bytes[127] = on; }
    bool GetUnique() const { return Bytes[128] != 0; }
    void SetUnique(bool on) { Bytes[128] = on; }
    TIndexCompression GetCompression() const { return TIndexCompression(Bytes[129] & 3); }
    void SetCompression(TIndexCompression c) { Bytes[129] = c; }
    uint8_t GetFieldCount() const { return Bytes[130]; }
    void SetFieldCount(uint8_t n) { Bytes[130] = n; }
    bool GetFieldDescending(int i) const { return Bytes[size_t(131 + i)] != 0; }  // i from 0
    void SetFieldDescending(int i, bool on) { Bytes[size_t(131 + i)] = on; }
    // Key field i sorts descending by its own flag. The whole index's flag
    // counts for every field only when no field carries a flag of its own:
    // indexes made by SQL set it beside the fields' flags as soon as one
    // field is descending, and there the fields' flags decide.
    bool SortsDescending(int i) const {
        return GetFieldDescending(i) || (GetDescending() && !AnyFieldDescending());
    }
    bool AnyFieldDescending() const {
        for (int i = 0; i < GetFieldCount(); ++i)
            if (GetFieldDescending(i)) return true;
        return false;
    }
    uint16_t GetFieldNumber(int i) const;  // i from 0
    void SetFieldNumber(int i, uint16_t n);
    bool GetUncounted() const { return Bytes[515] != 0; }
    void SetUncounted(bool on) { Bytes[515] = on; }
    bool GetRemovalMark() const { return Bytes[517] != 0; }
    void SetRemovalMark(bool on) { Bytes[517] = on; }

    // The default primary index: unique on RecordID, key size 5.
    static TIndexDefinition DefaultPrimary();
};

class TIndexFile : public TBufferedFile {
public:
    explicit TIndexFile(TDataTable* table);
    ~TIndexFile() override;

    std::string GetDisplayName() const;
    void Open() override;
    void Close() override;
    void CreateFile() override;
    void ClearIndexDefs();

    TBuffer* NewBuffer() override;
    [[noreturn]] void RaiseCorrupt() override;
    void CheckCapacity() override;
    void BufferAppended() override;
    int32_t MaxCachedBuffers() override;
    int32_t MaxReadAhead() override { return 1; }
    int32_t BufferSize() override { return PageSize(); }
    int32_t AllocStep() override { return 4096; }
    int64_t DataStart() override { return IndexDataStart; }
    int32_t BufferCount() override { return GetNextPage() - 1; }
    int32_t ChangeCounter() override;
    int32_t PoolSize() override { return 4; }
    int32_t RecentProbe() override { return 2; }
    int32_t ListGrowth() override { return 4; }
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

    void CopyHeader(uint8_t* dest) const;
    // A remote table's header as its server sent it (never written here).
    void TakeHeaderImage(const uint8_t* header) { std::memcpy(header_.data(), header, header_.size()); }
    // A remote table's index definition as its server sent it.
    void TakeIndexDef(int32_t slot, const TIndexDefinition& d) {
        if (slot >= 0 && slot < IndexSlotCount) defs_[size_t(slot)] = d;
    }

    void ReadIndexDefs();
    bool WriteIndexDefs();
    bool HeaderModified() const { return headerModified_; }
    bool IndexDefsModified() const { return defsModified_; }

    int32_t PageSize() const;
    int32_t GetNextPage() const;
    int32_t GetRootPage(int32_t index) const;
    void SetRootPage(int32_t index, int32_t page);
    int32_t GetDataRootPage(int32_t index) const;
    void SetDataRootPage(int32_t index, int32_t page);
    int32_t GetSecondaryIndexCount() const { return header_[IndexHeader::SecondaryCount]; }
    void SetSecondaryIndexCount(int32_t n);
    int32_t GetFirstFreePage() const;
    void SetFirstFreePage(int32_t page);
    bool IsValidPage(int32_t page) const;

    // Takes the page GetFirstFreePage names (appending one when the chain
    // is empty), cleared for the index and pinned; frees a page onto the
    // chain.
    TPage* TakeFreePage(TCacheClient* cursor, int32_t index);
    void FreePage(TPage* page);

    TIndexDefinition* GetIndexDef(int32_t slot);
    bool IsPrimaryIndexDefault() const;
    bool IndexNameExists(const std::string& name) const;
    void SetPrimaryIndex(const TIndexDefinition& definition);
    void AddSecondaryIndex(const TIndexDefinition& definition);
    void SetIndexDef(int32_t slot, const TIndexDefinition& definition);
    void UpdateIndexDef(int32_t slot, const TIndexDefinition& definition);
    void DeleteIndex(int32_t slot, bool remove);

    // The key size a definition's fields give, up to the first field
    // number 0 (without the non-unique 4); 0 when a field number names no
    // usable field.
    int32_t ComputeKeySize(const TIndexDefinition& definition);

    TDataTable* Table;

private:
    void Set32(int32_t at, int32_t value);
    int32_t Get32(int32_t at) const;
    void CheckKeyFields(const TIndexDefinition& definition);
    void CheckDefinition(const TIndexDefinition& d, bool primary, bool text);

    // After a header write raised: see TDiskCounter.
    void HeaderWriteFailed(uint32_t counter);

    std::array<uint8_t, 512> header_{};
    bool headerModified_ = false;
    TDiskCounter diskCounter_;
    std::array<TIndexDefinition, IndexSlotCount> defs_{};
    bool defsModified_ = false;
};
