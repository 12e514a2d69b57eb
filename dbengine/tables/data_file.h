#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/buffered_file.h"
#include "dbengine/tables/table_format.h"

class TDataTable;
class TTableClient;

// The data file (".dat") of a table: header, field definitions and
// fixed-size record slots. Integers little-endian.
//
// File layout
//   0                   512            header (never enciphered)
//   512                 768 x fields   field definitions 1..n (one enciphered
//                                      buffer when the table is encrypted)
//   512 + 768 x fields  record size    record slot n at data start +
//                                      (n - 1) x record size
//
// Header (512 bytes)
//   0    4   change counter (signed), +1 at every header write and mark;
//            it keeps running when the table is emptied
//   4    4   reserved
//   8    1   format version 6
//   9    16  MD5 digest of the engine signature
//   25   4   first free record slot (head of the deleted chain, 0 = empty)
//   29   4   next record slot = slot count + 1 (signed)
//   33   4   last RecordID handed out
//   37   4   last autoincrement value
//   41   4   record count (active records)
//   45   2   record size (multiple of 8, at most 32768)
//   47   2   field count (at most 1024)
//   49   2   BLOB field count (at most 128; > 0: a BLOB file exists)
//   51   4   BLOB block size
//   55   4   last BLOB revision handed out
//   59   4   index page size
//   63   8   last updated: IEEE double, days from 1899-12-30 - 693594
//   71   101 description, short string of 100
//   172  1   encrypted flag
//   173  16  password digest: MD5 of the password enciphered with the
//            password's own cipher; zero when not encrypted
//   189  4   locale id (0 = byte order)
//   193  2   user major version
//   195  2   user minor version
//   197  1   writer's modified flag (as it stood at the write)
//   198  314 reserved
//
// Field definition (768 bytes, one per field in field order)
//   0    2   field number (1-based, equals its position)
//   2    61  name, short string of 60
//   63   101 description, short string of 100
//   164  1   EngineDataType (0 invalid)
//   165  1   subtype
//   166  2   declared size (1..512 for string, bytes, varbytes; else 0)
//   168  1   declared decimals (BCD only)
//   169  2   physical size
//   171  1   physical decimals
//   172  2   offset of the field's null-flag byte in the record
//   174  1   required
//   175  1   character case: 0 as is, 1 lower, 2 upper
//   176  101 minimum value text
//   277  101 maximum value text
//   378  101 default value text
//   479  1   compression level 0..9 (BLOB fields)
//   480  1   calculated flag (always 0 in a table)
//   481  287 cursor work area, never interpreted when read:
//            481 number of a computed field's compiled expression in its
//            cursor (4, memory only), 485 hidden (1), 486 origin name (101),
//            587 source field number (2), 589 position (2),
//            591 source database (101)
//
// Record slot (record size bytes)
//   0    1   status: 0 active, 1 deleted
//   1    4   active: the slot's own number; deleted: next free slot (0 ends)
//   5    4   RecordID
//   9    16  RecordHash: MD5 of bytes 25 .. record size - 1
//   25   ..  fields in definition order, each a null-flag byte and its
//            physical size; padding up to the record size
//
// Byte-range locks (Top = the engine's record lock top, M = its maximum
// record count; all far beyond the data):
//   record n        the byte Top - n
//   all records     [Top - M, Top)
//   semaphore n     the byte Top - M - n, n in 1..1024
//
// A failed write leaves the header as last written (or, when the header
// write itself failed, perhaps part of the new one under its new counter,
// which the next write replaces under a later counter); the slots beyond
// the header's slot count are ignored (and cut off by a repair).

constexpr int32_t FieldDefinitionSize = 768;
constexpr int32_t RecordHeaderSize = 25;
constexpr int32_t MaxTableFields = 1024;
constexpr int32_t MaxBlobFields = 128;
constexpr int32_t MaxRecordSize = 32768;
constexpr int32_t MinRecordSize = 32;  // the record header, rounded up to 8
constexpr int32_t MinIndexPageSize = 1024, MaxIndexPageSize = 16384;
constexpr int32_t MinBlobBlockSize = 64, MaxBlobBlockSize = 65536;
constexpr int32_t FieldNumberRecordID = -1;
constexpr int32_t FieldNumberRecordHash = -2;

// Offsets of the data header.
namespace DataHeader {
constexpr int32_t FirstFree = 25, NextSlot = 29, LastRecordID = 33, LastAutoInc = 37, RecordCount = 41,
                  RecordSize = 45, FieldCount = 47, BlobFieldCount = 49, BlobBlockSize = 51,
                  BlobRevision = 55, IndexPageSize = 59, LastUpdated = 63, Description = 71, Encrypted = 172,
                  PasswordDigest = 173, LocaleID = 189, UserMajor = 193, UserMinor = 195,
                  WriterModified = 197;
}

// One field definition as stored.
struct TFieldDefinition {
    std::array<uint8_t, FieldDefinitionSize> Bytes{};

    int32_t GetNumber() const;
    void SetNumber(int32_t n);
    std::string GetName() const;
    void SetName(const std::string& name);
    std::string GetDescription() const;
    void SetDescription(const std::string& text);
    uint8_t GetDataType() const { return Bytes[164]; }
    void SetDataType(uint8_t t) { Bytes[164] = t; }
    uint8_t GetDataSubtype() const { return Bytes[165]; }
    void SetDataSubtype(uint8_t t) { Bytes[165] = t; }
    uint16_t GetDeclaredSize() const;
    void SetDeclaredSize(uint16_t n);
    uint8_t GetDeclaredDecimals() const { return Bytes[168]; }
    void SetDeclaredDecimals(uint8_t n) { Bytes[168] = n; }
    uint16_t GetPhysicalSize() const;
    void SetPhysicalSize(uint16_t n);
    uint8_t GetPhysicalDecimals() const { return Bytes[171]; }
    uint16_t GetOffset() const;
    void SetOffset(uint16_t n);
    bool GetRequired() const { return Bytes[174] != 0; }
    void SetRequired(bool on) { Bytes[174] = on; }
    uint8_t GetCharCase() const { return Bytes[175]; }
    void SetCharCase(uint8_t c) { Bytes[175] = c; }
    std::string GetMinimum() const;
    void SetMinimum(const std::string& text);
    std::string GetMaximum() const;
    void SetMaximum(const std::string& text);
    std::string GetDefault() const;
    void SetDefault(const std::string& text);
    uint8_t GetCompression() const { return Bytes[479]; }
    void SetCompression(uint8_t level) { Bytes[479] = level; }
    bool GetCalculated() const { return Bytes[480] != 0; }
    void SetCalculated(bool on) { Bytes[480] = on; }
    // Makes a computed field a plain one: the flag and the number of its
    // compiled expression cleared.
    void ClearCalculated() { std::fill_n(Bytes.begin() + 480, 5, uint8_t(0)); }
    uint16_t GetPosition() const;
    void SetPosition(uint16_t n);

    // Physical size and decimals from type, declared size and decimals.
    void ComputePhysical();
};

// One cached record slot.
class TRecord : public TBuffer {
public:
    explicit TRecord(TBufferedFile* owner) : TBuffer(owner) {}

    void SetNumber(int32_t number) override;
    // The field part only (bytes 25 to the end).
    void SetImage(const void* bytes) override;
    void GetImage(void* bytes) const override;
    void Clear(int resetArg) override;
    void LoadImage(const uint8_t* bytes) override;
    void StoreImage(uint8_t* bytes) override;
    void CopyFileForm(uint8_t* bytes) const override;

    uint8_t GetStatus() const { return Image()[0]; }
    void SetStatus(uint8_t status);
    int32_t GetNextFree() const;
    void SetNextFree(int32_t n);
    int32_t GetRecordID() const;
    void SetRecordID(int32_t id);
    const uint8_t* GetRecordHash() const { return Image() + 9; }
    void SetRecordHash(const uint8_t hash[16]);

private:
    // Every change of the image begins here: the change is counted in the file.
    void BeginEdit();
};

class TDataFile : public TBufferedFile {
public:
    explicit TDataFile(TDataTable* table);
    ~TDataFile() override;

    std::string GetFileName() const override { return FileName; }
    // The table name without folder and data extension, for messages.
    std::string GetDisplayName() const;
    void Open() override;
    void Close() override;
    void CreateFile() override;

    TBuffer* NewBuffer() override;
    [[noreturn]] void RaiseCorrupt() override;
    void CheckCapacity() override;
    void BufferAppended() override;
    int32_t MaxCachedBuffers() override;
    int32_t MaxReadAhead() override;
    // How many slots a scan reads past the cache in one go (CopyBufferImages).
    int32_t ScanBlockRecords();
    int32_t BufferSize() override { return GetRecordSize(); }
    int32_t AllocStep() override { return 64; }
    int64_t DataStart() override { return TableHeaderSize + int64_t(FieldDefinitionSize) * GetFieldCount(); }
    int32_t BufferCount() override { return GetNextSlot() - 1; }
    int32_t ChangeCounter() override;
    // How often this process changed a record's image or dropped the cached
    // ones (a rollback, a reload): with the change counters, whoever keeps
    // what it read of the records knows whether it still stands.
    uint64_t RecordEdits() const { return recordEdits_; }
    void NoteRecordEdit() { ++recordEdits_; }
    int32_t PoolSize() override { return 64; }
    int32_t RecentProbe() override { return 4; }
    int32_t ListGrowth() override { return 64; }
    int32_t ReadAheadCount(TCacheClient* cursor, int direction) override;
    void ReadHeader() override;
    bool WriteHeader(bool force) override;
    void MarkHeaderChanged() override;
    void Truncate() override;
    void CheckHeader() override;
    bool HeaderChanged() override;
    void HeaderRestored() override;
    // Whether another process wrote the file since its header was last
    // read (its counter on disk is not this process's), without taking up
    // the new header.
    bool ChangedByOthers();
    // Logs each fault of the header (and definitions) to the cursor and,
    // with repair, mends it; true when nothing was wrong.
    bool VerifyRepair(TCacheClient* cursor, bool repair) override;
    int32_t CountPlausibleFieldDefs();
    // The declared sizes the stored layout gives the fields, when it outvotes
    // the declared sizes; empty otherwise (see the definition).
    std::vector<uint16_t> DeclaredSizesOfStoredLayout();

    void SetTableParams(int32_t localeId, uint16_t userMajor, uint16_t userMinor, int32_t lastAutoInc,
                        int32_t blobBlockSize, int32_t indexPageSize, const std::string& description,
                        const uint8_t passwordDigest[16], bool encrypted);
    void SetFieldDefs(int32_t count, const TFieldDefinition* definitions);
    void FreeFieldDefs();
    void ReadFieldDefs();
    bool WriteFieldDefs();
    void CopyHeader(uint8_t* dest) const;
    // A remote table's header as its server sent it (never written here).
    void TakeHeaderImage(const uint8_t* header) { std::memcpy(header_.data(), header, header_.size()); }

    bool HeaderModified() const { return headerModified_; }
    bool FieldDefsModified() const { return defsModified_; }

    // Counters.
    int32_t GetRecordCount() const { return Get32(DataHeader::RecordCount); }
    void SetRecordCount(int32_t n) { Set32(DataHeader::RecordCount, n); }
    void IncRecordCount();
    void DecRecordCount();
    int32_t GetLastRecordID() const { return Get32(DataHeader::LastRecordID); }
    void SetLastRecordID(int32_t n) { Set32(DataHeader::LastRecordID, n); }
    int32_t NextRecordID();
    int32_t GetLastAutoIncValue() const { return Get32(DataHeader::LastAutoInc); }
    void SetLastAutoIncValue(int32_t n) { Set32(DataHeader::LastAutoInc, n); }
    int32_t NextBlobRevision();
    void SetLastBlobRevision(int32_t n) { Set32(DataHeader::BlobRevision, n); }

    // Header fields.
    int32_t GetNextSlot() const { return Get32(DataHeader::NextSlot); }
    int32_t GetRecordSize() const { return Get16(DataHeader::RecordSize); }
    int32_t GetFieldCount() const { return Get16(DataHeader::FieldCount); }
    int32_t GetBlobFieldCount() const { return Get16(DataHeader::BlobFieldCount); }
    int32_t GetBlobBlockSize() const { return Get32(DataHeader::BlobBlockSize); }
    void SetBlobBlockSize(int32_t size) { Set32(DataHeader::BlobBlockSize, size); }
    int32_t GetBlobRevision() const { return Get32(DataHeader::BlobRevision); }
    int32_t GetIndexPageSize() const { return Get32(DataHeader::IndexPageSize); }
    int32_t GetLocaleID() const { return Get32(DataHeader::LocaleID); }
    uint16_t GetUserMajorVersion() const { return uint16_t(Get16(DataHeader::UserMajor)); }
    uint16_t GetUserMinorVersion() const { return uint16_t(Get16(DataHeader::UserMinor)); }
    std::string GetDescription() const;
    double GetLastUpdated() const;
    bool GetEncrypted() const { return header_[DataHeader::Encrypted] != 0; }
    const uint8_t* GetPasswordDigest() const { return header_.data() + DataHeader::PasswordDigest; }

    // Free chain: the slot the next new record takes.
    int32_t GetFirstFreeRecord() const;
    void SetFirstFreeRecord(int32_t n) { Set32(DataHeader::FirstFree, n); }
    // Takes the slot GetFirstFreeRecord names (appending a fresh one when
    // the chain is empty) and advances the chain; the record is pinned.
    TRecord* TakeFreeSlot(TCacheClient* cursor);
    // Puts a record on the free chain (status 1, linked to the old head).
    void FreeSlot(TRecord* record);

    // Field definitions.
    TFieldDefinition* GetFieldDef(int32_t number);
    TFieldDefinition* FindFieldDefByNumber(int32_t number);
    TFieldDefinition* FindFieldDefByName(const std::string& name);
    int32_t GetFieldNumber(const std::string& name) const;
    void UpdateFieldDef(int32_t position, const TFieldDefinition& definition);

    // Byte-range locks; each answers whether the system granted it.
    bool LockRecord(int32_t n);
    bool UnlockRecord(int32_t n);
    // The locks of records first..last as one range, unlocked as one.
    bool LockRecords(int32_t first, int32_t last);
    bool UnlockRecords(int32_t first, int32_t last);
    bool LockAllRecords();
    bool UnlockAllRecords();
    bool LockSemaphore(int32_t n);
    bool UnlockSemaphore(int32_t n);

    TDataTable* Table;
    TFieldDefinition RecordIDDef;
    TFieldDefinition RecordHashDef;

private:
    // 8961 for a header whose sizes the file cannot be read with: more than
    // 1024 fields, a record size outside 32..32768 or not a multiple of 8,
    // an index page size outside 1024..16384, or (with BLOB fields) a BLOB
    // block size outside 64..65536.
    void CheckHeaderBounds(const uint8_t* header) const;
    int32_t Get32(int32_t at) const;
    int32_t Get16(int32_t at) const;
    void Set32(int32_t at, int32_t value);
    bool RecordLockRange(int64_t& length, int64_t& offset, int32_t first, int32_t last) const;

    // After a header write raised: see TDiskCounter.
    void HeaderWriteFailed(uint32_t counter);

    std::array<uint8_t, TableHeaderSize> header_{};
    bool headerModified_ = false;
    TDiskCounter diskCounter_;
    std::vector<TFieldDefinition> defs_;
    std::vector<uint16_t> storedPhysical_;  // the physical sizes as read, before they are computed
    bool defsModified_ = false;
    int32_t lastTakenSlot_ = 0;  // TakeFreeSlot: the slot it took last (where the chain ran)
    uint64_t recordEdits_ = 0;
};
