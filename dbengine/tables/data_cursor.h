#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/read_scope.h"
#include "dbengine/core/records_bitmap.h"
#include "dbengine/core/safe_object.h"
#include "dbengine/core/utils.h"
#include "dbengine/tables/blob_buffer.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/filter.h"
#include "dbengine/tables/table_client.h"

class TOsCollation;
class TCannedRows;
class TRemoteClient;
class TMessageReader;
class TExpToken;
struct TDelimitedFormat;

// Puts the cursors' full-text search behind the expressions' TEXTSEARCH and
// TEXTOCCURS (done when a cursor opens).
void InstallTextSearchLink();

// A little-endian 32-bit store for the header's templates.
inline void StoreLEInt32(uint8_t* at, int32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// One key field of an index as the cursor compares and builds keys.
struct TIndexKeyField {
    int32_t Number = 0;     // table field number; -1 RecordID, -2 RecordHash
    int32_t Offset = 0;     // of the field's null flag in the record
    TFieldShape Shape;      // value layout of the field
    int32_t KeyOffset = 0;  // of the null byte in the key
    int32_t Width = 0;      // null byte + key bytes
    bool Descending = false;
    bool String = false;
};

// The cursor's view of one index: its key layout and options.
struct TIndexState {
    bool Valid = false;
    // The definition contradicts the field layout or its own key size (a
    // damaged header): the index is not used, only a repair rebuilds it.
    bool Damaged = false;
    std::string Name;
    int32_t KeySize = 0;
    bool Unique = false;
    bool CaseInsensitive = false;
    bool Uncounted = false;
    std::vector<TIndexKeyField> Fields;
    int32_t FieldsSize = 0;  // key bytes before the RecordID suffix
    bool Bytewise = true;    // one unsigned byte comparison orders the keys
    bool Text = false;       // the full-text index: 3 bytes, a 61-byte word, 4 bytes
};

// Frees an expression tree (FreeExpression) when its owner lets it go.
struct TExpressionDeleter {
    void operator()(TExpToken* tree) const;
};
using TExpressionPtr = std::unique_ptr<TExpToken, TExpressionDeleter>;

// One field of a cursor's own field list (SetFieldDefs). A computed field
// (byte 480 set) brings its expression: a tree, which the cursor takes
// over, or else a text, which the cursor parses. A column of a tree names
// by its number the table field it reads (0xFFFF RecordID, 0xFFFE
// RecordHash), as the SQL engine and the wire give it; a column without a
// number, and every column of a text, is found by name: first among the
// new list's stored fields and the computed fields before this one, then
// among the table's fields.
struct TCursorFieldDef {
    TFieldDefinition Definition;
    TExpressionPtr Expression;
    std::string ExpressionText;
};

// A stretch of the current index for the filter optimiser: the keys from
// the first one at or after (LowInclusive) or after Low, compared over
// LowLength bytes, to the last one at or before (HighInclusive) or before
// High over HighLength bytes. A length of 0 leaves that end open.
struct TKeyRange {
    std::vector<uint8_t> Low, High;
    int32_t LowLength = 0, HighLength = 0;
    bool LowInclusive = true, HighInclusive = true;
};

// A condition of a filter expression that an index can answer: a null
// test or comparison of a column with a constant, an IN list, a BETWEEN or
// a TEXTSEARCH. Values hold the constants (a null entry for NULL).
struct TFilterCondition {
    enum TKind { None, Compare, InList, Between, TextSearch } Kind = None;
    uint8_t Op = 0;  // eopIsNull, eopIsNotNull, eopEqual, >, <, >=, <=, eopBetween
    bool Negate = false;
    const TExpToken* Column = nullptr;
    int32_t Field = 0;
    bool String = false;
    bool CaseInsensitive = false;  // wants a case-insensitive index
    bool AnyCase = false;          // any index on the column serves
    bool NullsAsEmpty = false;     // an ordering of strings: NULL counts as ''
    int32_t PartialLength = 0;
    std::vector<const TExpToken*> Values;
    std::string SearchText;
};

// The data-lost causes a build reports.
enum TDataLossCause : uint8_t {
    dlUnknown = 0,
    dlKeyViolation = 1,
    dlValidityCheckFail = 2,
    dlFieldDeletion = 3,
    dlFieldConversion = 4
};

using TProgressHandler = std::function<void(int percent)>;
using TSteppedProgressHandler = std::function<void(const std::string& step, int percent)>;
using TLogHandler = std::function<void(const std::string& text)>;
using TDataLostHandler =
    std::function<void(TDataLossCause cause, const std::string& context, bool& goOn, bool& stopAsking)>;

// A table's new structure (AlterTable): the fields, each numbered by the
// existing field whose values it receives (a number no field has makes a
// new, empty field); the indexes (slot 0 primary, 1.. secondary, 31 full
// text); the header values.
struct TTableStructure {
    int32_t LocaleId = 0;
    uint16_t UserMajorVersion = 0, UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password, Description;
    int32_t IndexPageSize = 4096, BlobBlockSize = 512;
    int32_t LastAutoInc = -1;           // -1 keeps the current one
    TLocaleStringList StopWords;        // empty: the current ones kept
    TCharSet SpaceChars, IncludeChars;  // empty: the current ones kept
    std::vector<TFieldDefinition> Fields;
    std::vector<TIndexDefinition> Indexes;
    int32_t SecondaryCount = 0;
    bool NoBackup = false;
};

// One user's view of one table (local sessions): its current index and
// position, key range and record buffers over the shared TDataTable. Its
// handle outside the engine is its registered id (TSafeObject).
//
// Every index is a counted B+-tree of index pages (index_page.h): an inner
// entry holds the lowest key of its child and the number of keys below it,
// so a key's sequence number (RecNo) and the key at a sequence number come
// from one descent. Invariants the tree keeps after every insert and delete
// (CheckIndexTree verifies them):
//  - keys are strictly increasing along every level's page chain, and each
//    level's chain links (prior and next) are mutual;
//  - an inner entry's key equals the first key of its child, and its count
//    the number of leaf keys below it;
//  - the root is of kind 0 (inner) or 3 (leaf), every other page 1 or 2,
//    and all leaves lie at one depth;
//  - a leaf is only freed when it is empty; an inner page below half its
//    capacity borrows from or merges with a sibling under the same parent.
// Position: CurrentPage and PagePosition name the leaf entry, CurrentKey
// holds its key (the bookmark). After changes by other cursors (seen in the
// change counters) or processes (seen on a cache miss), the cursor finds
// its place again by that key.
//
// Failures: a record write that fails part-way (a duplicate, a constraint,
// a full file) takes back the keys it already inserted and the slot it
// took, so no key points at a slot without its record; a failed write-back
// leaves the buffers dirty in the cache, consistent, for the next flush.
// A stopped index build puts the index file back from its copy.
class TDataCursor : public TSafeObject, public TTableClient, public TDirectoryMember {
public:
    explicit TDataCursor(TDataDirectory* database);
    ~TDataCursor() override;
    TDataCursor(const TDataCursor&) = delete;
    TDataCursor& operator=(const TDataCursor&) = delete;

    // --- lifecycle ---
    void SetTableName(const std::string& name);
    void Open();
    void Close(bool allowDiscard = true);
    void Refresh();
    // Refresh for a reader that starts again at the first row: the view
    // rebuilt, the cursor before its first row (no seek of the old one).
    void RefreshBeforeFirst();

    // --- change synchronisation ---
    void SaveChangeCounters();
    bool TableChangedSinceSave() const;
    bool SyncIfChanged();
    bool SyncWithTable();
    void EndRead();
    void BeginWrite();
    void EndWrite();
    // Asked by the cache before it reads from disk: true when another
    // process changed the table (its buffers are then dropped and the
    // operation under way starts again from its saved position).
    bool CheckForChanges() override;
    // The same; anew: under the read lock even when the statement's check
    // (read_scope.h) saw no change since.
    bool ChangedOnDisk(bool anew);
    // No lock of this process keeps other writers out of the table.
    bool OthersMayWrite() const;
    // The session whose read scope a read of this cursor joins.
    TDataSession* ReadScopeSession() const;
    // How many records from the current one on, in the direction of the
    // read under way, lie in consecutive slots (read in one go).
    int32_t GetReadAheadCount(int32_t limit) override;
    int32_t CountConsecutiveRecords(const TPage* page, int32_t limit, int32_t position, bool forward) const;
    void GatherListedRecords(bool forward);
    bool GatherVisibleKeyRecords(bool forward, int32_t limit);
    // Whether the cursor's filters show the record (true without a filter).
    bool RecordVisible(int32_t record) const;

    // --- callbacks ---
    void SetProgressHandler(TProgressHandler h) { progressHandler_ = std::move(h); }
    void SetLogHandler(TLogHandler h) { logHandler_ = std::move(h); }
    void SetDataLostHandler(TDataLostHandler h) { dataLostHandler_ = std::move(h); }
    void SetSteppedProgressHandler(TSteppedProgressHandler h) { steppedProgressHandler_ = std::move(h); }
    void DoSteppedProgress(const std::string& step, int percent);
    void DoProgress(int percent);
    void DoLog(const std::string& text) override;
    void DoDataLost(TDataLossCause cause, const std::string& text, bool& goOn, bool& stopAsking);
    int GetProgressStepPercent() const;

    // --- full-text index parameters (loaded once; stored at Close when
    // changed) ---
    void GetTextIndexParams();
    const TLocaleStringList& GetTextIndexStopWords();
    TCharSet GetTextIndexSpaceChars();
    TCharSet GetTextIndexIncludeChars();
    // A null list empties the stop words; a null set leaves it empty.
    void SetTextIndexParams(const TLocaleStringList* stopWords, const TCharSet* spaceChars,
                            const TCharSet* includeChars);
    void LoadTextIndexParams();
    void StoreTextIndexParams();

    // --- records and fields ---
    int32_t GetRecordSize() const { return RecordSize; }
    int32_t GetFieldCount() const { return FieldCount; }
    void ClearRecordBuffer(uint8_t* record) const;
    std::vector<uint8_t> NewRecordBuffer() const { return std::vector<uint8_t>(size_t(RecordSize), 0); }
    const uint8_t* GetCurrentRecordBuffer() const { return RecordBuffer.data(); }
    TFieldDefinition* FieldDefByNumber(int32_t n);
    TFieldDefinition* FieldDefByName(const std::string& name);
    TFieldDefinition* GetSourceFieldDef(int32_t number);
    // Reads a field; true when it is null. value receives the field's bytes.
    bool GetFieldData(int32_t field, const uint8_t* record, void* value);
    // Writes a field; a null value clears it. A string is zero-terminated.
    void PutFieldData(int32_t field, uint8_t* record, const void* value);
    bool ReadFieldValue(const TFieldDefinition& d, const uint8_t* record, void* value) const;
    // Computed fields are written only with force; writing any other field
    // recomputes the record's computed fields.
    void WriteFieldValue(const TFieldDefinition& d, uint8_t* record, const void* value, bool empty = false,
                         bool force = false);
    static int32_t GetRecordID(const uint8_t* record);
    static void SetRecordID(uint8_t* record, int32_t id);
    void ComputeRecordHash(uint8_t* record) const;

    // --- computed fields (computed_fields.cpp) ---
    // Replaces the field list of an open cursor: the definitions are checked
    // (computed fields allowed, stored offsets kept and bounded by the
    // stored record), each computed field is placed after the stored fields
    // (the cursor's record length grows by its size plus 1) and its
    // expression compiled. Nothing changes when a check fails (10000 for a
    // bad computed field or expression).
    void SetFieldDefs(std::vector<TCursorFieldDef> definitions);
    // Places the computed fields of the cursor's own list and fills every
    // field's qualified name, source field number and source database.
    void PrepareFieldDefs();
    // Evaluates every computed field of the record (a record buffer of the
    // cursor's length) and stores the results; null results make the field
    // null. A nested call (from within an evaluation) returns at once.
    void CalculateFields(uint8_t* record);
    // The column-value reader of that evaluation: fills a column token from
    // the record; a nested call returns at once.
    void ReadFieldForExpression(const uint8_t* record, TExpToken* token);
    // The same as an expression's column reader (object: the cursor;
    // context: a record of the cursor), for expressions bound the same way.
    static void ReadTableColumn(void* cursor, void* record, TExpToken* token);
    // The table field a stored field of the cursor's list shows (0 for a
    // computed field or a number out of the list), and the cursor field
    // that shows a table field (0 when none does).
    int32_t TableFieldOf(int32_t field) const;
    int32_t CursorFieldOf(int32_t tableField) const;
    // The bytes of a record that the data file stores (the cursor's record
    // length less the computed fields' area).
    int32_t GetStoredRecordSize() const {
        return Table ? Table->GetRecordSize() : HasComputedFields ? storedSize_ : RecordSize;
    }

    // --- BLOBs (field numbers of the cursor, or of the table when
    // byTable is set; the record buffer's field holds the negated handle of
    // an open value) ---
    void OpenBlob(int32_t field, uint8_t* record, bool serverOpened, int32_t& size, bool autoFree,
                  bool byTable, uint8_t mode);
    void FreeBlob(int32_t field, uint8_t* record, uint8_t flag, bool byTable);
    // Copies up to count bytes from offset; fewer than count raise 8711
    // after outCount is set.
    void GetBlob(int32_t field, const uint8_t* record, bool byTable, int32_t& outCount, int32_t count,
                 void* dest, int32_t offset);
    void PutBlob(int32_t field, uint8_t* record, bool byTable, int32_t count, const void* source,
                 int32_t offset);
    void TruncateBlob(int32_t field, uint8_t* record, bool byTable, int32_t newSize);
    void GetBlobSize(int32_t field, const uint8_t* record, bool byTable, int32_t& size);
    void FreeRecordBlobs(uint8_t* record);
    void FreeAllBlobs(bool all, bool localOnly);
    void WritePendingFieldValues(uint8_t* record, bool byTable);
    void RenewBlobRevisions(uint8_t* record, bool byTable);
    bool WriteModifiedBlobs();
    void EmptyRecordBlobs(uint8_t* record);
    bool IsOpenBlob(const uint8_t* value) const;
    int32_t OpenBlobCount() const { return int32_t(blobs_.size()); }
    // The open value of a handle (what the record field holds negated)
    // gets the bytes in place of its content and is marked modified; 10030
    // for a handle that names no open value of this cursor.
    void ReplaceOpenBlob(int32_t handle, const uint8_t* bytes, size_t size);
    // The whole content of the open value a record field refers to, or
    // nullptr when the field holds no open value.
    const std::vector<uint8_t>* OpenBlobContent(int32_t field, const uint8_t* record) const;

    // --- the full-text word index ---
    // The distinct words of a text, upper-cased, with their counts; a
    // search text keeps "*" in its words.
    std::map<std::string, int32_t> SplitTextWords(const std::string& fieldName, const std::string& text,
                                                  bool search);
    bool IsStopWord(const std::string& upperWord);
    bool IsTextIndexField(int32_t tableField) const;
    void AddWords(int32_t field, int32_t slot, int32_t recordID, const std::string& text);
    void DeleteWords(int32_t field, int32_t recordID, const std::string& text);
    bool UpdateWords(int32_t field, int32_t slot, int32_t oldID, int32_t newID, const std::string& oldText,
                     const std::string& newText);
    // Every word's key is there and points at the record; counts the keys
    // the text needs.
    bool VerifyWords(int32_t field, int32_t slot, int32_t recordID, const std::string& text,
                     int64_t* keys = nullptr);
    // The words of every indexed field of a stored record (memo values read
    // from the BLOB file): added for the record in a slot, checked (counting
    // the keys they need), or removed.
    void RebuildRecordWords(const uint8_t* record, int32_t slot);
    bool VerifyRecordWords(const uint8_t* record, int32_t slot, int64_t* keys = nullptr);
    void DeleteRecordWords(const uint8_t* record);
    bool TextSearch(const std::string& fieldName, const std::string& fieldText,
                    const std::string& searchText);
    int32_t TextOccurs(const std::string& fieldName, const std::string& fieldText,
                       const std::string& searchText);

    // --- record operations ---
    void InitRecord(uint8_t* record);
    void AppendRecord(uint8_t* record, bool resync = true, bool keepAutoInc = false,
                      bool noUniqueCheck = false, bool computeHash = true);
    // Appends count records (RecordSize bytes each, side by side) as that
    // many AppendRecord calls without resync would, each index taking the
    // batch's keys in key order. False, with nothing changed, when the
    // records need those calls: a key a unique index holds (or two of the
    // records share), constraints, autoincrement fields, open BLOBs or
    // full-text indexes. A failure takes the whole batch back.
    // noUniqueCheck: the caller knows no unique key repeats one.
    bool AppendRecords(uint8_t* records, int32_t count, bool noUniqueCheck = false);
    void ModifyRecord(uint8_t* record, bool unlock = true, bool noUniqueCheck = false, bool resync = true);
    void DeleteRecord(const uint8_t* record, bool resync = true);
    void CancelRecord();
    void FlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader, bool dataHeader);
    void CheckConstraints(const uint8_t* record);
    bool CheckLimitText(const std::string& limit, bool minimum, const TFieldDefinition& d,
                        const uint8_t* value) const;

    // --- locks ---
    void LockRecord(int32_t n);
    void UnlockRecord(int32_t n);
    void LockTable();
    // The table lock when nobody holds a lock on the table's records now,
    // without waiting; false when refused. Its records then need no lock
    // of their own.
    bool TryLockTable();
    void UnlockTable();
    bool LockSemaphore(int32_t n);
    bool UnlockSemaphore(int32_t n);
    int64_t GetTableSize() const;

    // --- a statement's result kept as canned rows (canned_rows.h) ---
    // From an empty, fresh table of a local exclusive cursor on its primary
    // index or in record order, with no filter or range, whose records need
    // no BLOB, autoincrement, constraint or word-index work: batch appends
    // (and single appends that check no unique key) keep the records in
    // memory instead, and the walk in the current order, the record count
    // and the record number are served from there. Any other call first
    // writes them into the table (SettleCannedRows), where they get the
    // same slots, RecordIDs and hashes. False when the cursor cannot keep
    // them.
    bool BeginCannedRows();
    bool HoldsCannedRows() const { return canned_ != nullptr; }
    // Forgets the canned rows (the table stays empty).
    void DropCannedRows();
    void SettleCannedRows();

    // --- positioning ---
    void SetToBegin();
    void SetToEnd();
    bool SetToRecNo(int32_t n);
    void SetToCursor(TDataCursor& other);
    int GetCurrentRecord(uint8_t* buffer, bool lock = false);
    // A copy of the current record without locking: every non-null field
    // but autoincrement ones, each BLOB value as a private open copy; the
    // system bytes stay zero. 0, or the code of GetCurrentRecord.
    int CloneCurrentRecord(uint8_t* buffer);
    int GetNextRecord(uint8_t* buffer);
    int GetPriorRecord(uint8_t* buffer);
    std::vector<uint8_t> GetBookmark() const;
    bool SetToBookmark(const uint8_t* bookmark, bool keepFlags = false, bool noChangeCheck = false);
    int CompareBookmarks(const uint8_t* a, const uint8_t* b) const;
    // Record blocks: count records in, filled count out; one status byte
    // (0 done, 1 not found) and a code in bytes 1-4 per entry of the
    // refreshing and deleting blocks.
    int ReadFirstRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks);
    int ReadNextRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks);
    int ReadPriorRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks);
    int ReadLastRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks);
    // The records after record n of the view.
    int ReadAbsoluteRecordBlock(int32_t n, int32_t& count, uint8_t* records, uint8_t* bookmarks);
    // From the offset-th record after the bookmark's on; 8706 with count 0
    // when the bookmark's record is gone.
    int ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, uint8_t* records, uint8_t* bookmarks,
                                int32_t& count, bool returnToBookmark);
    void RefreshRecordBlock(int32_t count, uint8_t* records, uint8_t* bookmarks);
    // Field value list: per cursor field a null byte (0 null) and the
    // field's bytes; a BLOB field 1 + 4 + 4 bytes (its value is written by
    // the BLOB layer). The record gets the status bytes, count 1 when done.
    // A BLOB field's value names, by its 4-byte reference, an entry of
    // blobValues whose bytes become the field's new value; without the list
    // BLOB fields keep theirs.
    void AddRecordBlock(int32_t& count, const uint8_t* fieldValues, uint8_t* bookmark, uint8_t* record,
                        const std::vector<std::vector<uint8_t>>* blobValues = nullptr);
    void UpdateRecordBlock(int32_t& count, const uint8_t* fieldValues, uint8_t* bookmark, uint8_t* record,
                           const std::vector<std::vector<uint8_t>>* blobValues = nullptr);
    void DeleteRecordBlock(int32_t count, int32_t& deleted, uint8_t* records, uint8_t* bookmarks);

    void MoveToFirst();
    void MoveToLast();
    void Skip(int32_t n);
    void SetNoCurrentRecord();
    void ReadCurrentRecord(int direction = TBufferedFile::dirNone);
    // A look-up's read of record n past a full record cache (see
    // ReadsAreLookups) into RecordBuffer; false when it is to be read
    // through the cache.
    bool ReadRecordPastCache(int32_t n);

    // --- find, locate, ranges ---
    bool Find(bool keyIsBuilt, const uint8_t* source, uint8_t* record, int32_t partialLength, bool nearest,
              int32_t fieldCount);
    bool FindByKeyFields(const uint8_t* record, int32_t fieldCount);
    bool Locate(int32_t fieldCount, const int16_t* fieldNumbers, uint8_t* record, int32_t partialLength,
                bool caseInsensitive, const uint8_t* values);
    bool FindIndexForFields(int32_t fieldCount, const int16_t* fieldNumbers, int32_t& indexNumber,
                            bool caseInsensitive);
    static bool IndexMatchesFields(const TIndexDefinition& wanted, const TIndexDefinition& index,
                                   bool compareDescending, bool prefixOnly, bool anyString);
    void SetRange(bool keysAreBuilt, const uint8_t* start, int32_t endFieldCount, const uint8_t* end,
                  int32_t startFieldCount);
    void ResetRange();
    // The view becomes the stretch of keys of index n (its first field's
    // range from BuildRangeKeys, or wider where an open end falls inside a
    // key), with no current record; no bitmap is built while no filter is
    // active.
    void SetKeyRange(int32_t n, const TKeyRange& range);
    // Drops the range with no current record: the caller starts a new
    // scan, so the old position is not searched for again.
    void DropKeyRange();
    void ClearRange();
    // Under a key range the bounds' sequence numbers are left uncounted
    // until a record number, a count or a bitmap asks for them
    // (CountRangeBounds); positioning goes by the range's keys.
    void ComputeRangeBounds();
    void CountRangeBounds();
    // Before the first record of the view, nothing read: the next
    // GetNextRecord finds the first (SetToBegin reads it at once).
    void SetBeforeFirst();
    void GotoRecNo(int32_t n);
    // The sequence number in the view (1 = the first record of the range).
    // Under a filter it is the position in the index among all keys of the
    // range, visible or not; in physical order it is 0.
    int32_t GetRecNo() const;
    int32_t GetRecordCount() const;
    int32_t GetPhysicalRecNo() const;
    int32_t GetTableRecordCount() const;
    void PadLow(uint8_t* key, int32_t length) const;
    void PadHigh(uint8_t* key, int32_t length) const;
    int32_t PrefixLength(int32_t fieldCount, int32_t partialLength) const;

    // --- filters (filter.h) ---
    // Adds an inactive filter: a text is parsed, type-checked and prepared,
    // else the tree is taken, else the callback (10051 without any of them,
    // 9482 for a 65th filter).
    void AddFilter(int32_t callbackUserData, const std::string& text, TFilter*& filter, bool noPartialCompare,
                   bool caseInsensitive, bool threshold, bool estimate, bool chained,
                   TRecordFilterCallback callback = {}, bool ownsTree = true, TExpToken* tree = nullptr);
    // A filter of none means all of them; 10050 for another cursor's.
    void DropFilter(TFilter* filter);
    void DropAllFilters();
    void ActivateFilter(TFilter* filter);
    void DeactivateFilter(TFilter* filter);
    void SetFilterExpression(TExpToken* tree, TFilter* filter);
    uint8_t GetOptimizeLevel(TExpToken* tree, bool threshold, bool estimate);
    // A comparison (or NOT of one) with a column only on its right gets its
    // operands swapped and its operator mirrored: 5 < Qty becomes Qty > 5.
    static void NormalizeComparison(TExpToken* tree);
    bool IsFiltered() const { return filtered_; }
    int32_t FilterCount() const { return int32_t(filters_.size()); }
    bool HasFilter(const TFilter* filter) const {
        for (const auto& f : filters_)
            if (f.get() == filter) return true;
        return false;
    }
    // Every slot's bit: set when it holds a record that passes the filter.
    void EvaluateIntoBitmap(TRecordsBitmap& bitmap, TFilter& filter);
    bool EvaluateRecordFilter(TFilter& filter, const uint8_t* record);
    void RebuildFilters();
    // Rebuilds one active filter's bitmap from the view's base.
    void RefreshFilter(TFilter* filter);
    void CombineFilterBitmaps();
    // The base of the view: every active record, or under a filter with a
    // key range the records of that range (RangeBitmap).
    void BuildRangeBitmap();
    // Every slot that holds a record (not on the free chain).
    void CollectActiveSlots(TRecordsBitmap& bitmap);
    // Every slot up to the last used one; the number of slots.
    int32_t SetEverySlot(TRecordsBitmap& bitmap);
    // Whether the view's base must be exactly the active slots: not when
    // every active filter is answered wholly from the word index, whose keys
    // name active records only (nothing is inverted within the base).
    bool FiltersNeedActiveSlots();
    bool IsWordIndexSearch(const TExpToken* node);

    // --- index machinery of the filter optimiser (filter_ranges.cpp); the
    // index chosen by SelectIndexForField stays current until the caller
    // selects another ---
    bool SelectIndexForField(int32_t field, bool caseInsensitive, bool anyCase);
    const TIndexState* CurrentIndexState() const { return state_; }
    // The range of the current index's first field for an operator (IS
    // NULL, IS NOT NULL, =, >, <, >=, <=, BETWEEN) and its constants
    // (upper only for BETWEEN), over the first partialLength characters of a
    // string when given.
    TKeyRange BuildRangeKeys(uint8_t op, const TExpToken* value, const TExpToken* upper,
                             int32_t partialLength) const;
    // Keys in the range (two counted descents); -1 for an uncounted index.
    int32_t CountKeysInRange(const TKeyRange& range);
    int32_t IndexKeyCount();
    // The optimiser's view of a node (filter_optimiser.cpp).
    bool ClassifyCondition(const TExpToken* node, TFilterCondition& c) const;
    bool ConstantFitsColumn(const TExpToken* constant, int32_t field) const;
    // Leaves in result the candidates that satisfy the condition, read from
    // an index; false when no index serves it.
    bool ScanConditionWithin(TRecordsBitmap& candidates, const TFilterCondition& c, bool allowComplement,
                             TRecordsBitmap& result);
    // Reads every candidate record; clears the bits of free slots and of
    // records the test rejects.
    void EvaluateCandidates(TRecordsBitmap& bitmap, const std::function<bool(const uint8_t*)>& test);
    // The table's records the test passes, read in slot order in blocks past
    // the cache, whatever the cursor's view; a record of the cursor's length.
    int32_t CountStoredRecords(const std::function<bool(const uint8_t*)>& test);
    // Clears the bitmap and sets the bit of every key's record in the range.
    void ScanRangeIntoBitmap(const TKeyRange& range, TRecordsBitmap& bitmap);
    // Clears the bitmap and sets the bits of every key outside the range.
    void ScanComplementIntoBitmap(const TKeyRange& range, TRecordsBitmap& bitmap);
    TRecordsBitmap RangeBitmap;
    void FilterRecordAdded(int32_t recordNumber, const uint8_t* record);
    void FilterRecordDeleted(int32_t recordNumber);
    // When few records are visible in index order (at most
    // TableFilterIndexThreshhold percent of the slots, no range): their keys
    // of the current index, sorted, so that a step under the filter jumps to
    // the next visible key instead of walking the hidden ones.
    // The list is made when a step first needs it, not with every view.
    void BuildVisibleKeyList();
    void DeferVisibleKeyList();
    void RemoveVisibleKey(int32_t recordNumber);
    int32_t VisibleKeyCount() const { return visibleKeysBuilt_ ? int32_t(visibleKeys_.size()) : -1; }
    void UpdateFilteredState();
    // Column access of filter expressions (reader object: the cursor as
    // its TSafeObject; context: the record image).
    static bool ResolveFilterColumn(void* object, TExpToken* column);
    static void FetchColumnValue(void* object, void* context, TExpToken* result);

    // --- index management ---
    void AddPrimaryIndex(TIndexDefinition definition);
    void AddSecondaryIndex(TIndexDefinition definition);
    void DeleteIndex(const std::string& name);
    void DeleteAllIndexes();
    void SetIndexName(const std::string& name);
    void SetIndexNumber(int32_t n);
    void SelectIndex(int32_t n);
    int32_t GetKeySize() const { return KeySize; }
    void BuildKey(const uint8_t* record, uint8_t* key) const;
    void RepositionOnCurrentRecord();
    void RecalcView();
    void ResetPrimaryIndex();
    void BuildIndexKeys();
    bool IsPrimaryIndexDefault() const { return Table->IsPrimaryIndexDefault(); }
    int32_t GetSecondaryIndexCount() const { return Table->GetSecondaryIndexCount(); }
    // Walks the current index and reports the first broken invariant of the
    // tree, or an empty text; counts the keys it saw.
    std::string CheckIndexTree(int64_t& keys);

    // --- the B+-tree of the current index ---
    int CompareKeys(const uint8_t* a, const uint8_t* b, int32_t length) const;
    bool KeyExists(const uint8_t* key);
    bool KeyExistsForRecord(const uint8_t* key, int32_t recordNumber);
    bool FindKey(const uint8_t* key, bool nearest, bool keepCrack = false);
    void InsertKey(const uint8_t* key, int32_t recordNumber);
    // Fails (the index corrupt) before changing anything when the key is
    // missing.
    void DeleteKey(const uint8_t* key);
    void ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber);
    bool IsUniqueIndex(int32_t n) const;
    [[noreturn]] void RaiseDuplicateKey() const;

    // --- table creation and whole-table operations ---
    void CreateTable(int32_t localeId, uint16_t userMajorVersion, TIndexDefinition* indexDefs,
                     int32_t secondaryIndexCount, TFieldDefinition* fieldDefs, int32_t fieldCount,
                     bool overwrite, int32_t lastAutoInc, int32_t blobBlockSize, int32_t indexPageSize,
                     const std::string& description, const std::string& password, bool encrypted,
                     uint16_t userMinorVersion, const TLocaleStringList* stopWords = nullptr,
                     const TCharSet* spaceChars = nullptr, const TCharSet* includeChars = nullptr);
    void CheckTableDefinition(int32_t localeId, TIndexDefinition* indexDefs, int32_t secondaryIndexCount,
                              TFieldDefinition* fieldDefs, int32_t fieldCount, int32_t blobBlockSize,
                              int32_t indexPageSize, const std::string& password, bool encrypted);
    void CheckFieldDefs(TFieldDefinition* fieldDefs, int32_t fieldCount, bool assignOffsets,
                        bool allowComputed = false);
    void CheckIndexDefs(int32_t pageSize, TIndexDefinition* indexDefs, int32_t secondaryCount,
                        const TFieldDefinition* fieldDefs, int32_t fieldCount);
    void DeleteTable();
    void RenameTable(const std::string& newName);
    void EmptyTable();
    // The 512-byte data header of the table, open or closed; the password
    // is the session's one whose digest the header holds.
    void GetDataHeader(uint8_t* header, std::string& password);
    void GetIndexFileHeader(uint8_t* header) const { Table->CopyIndexHeader(header); }
    void GetBlobFileHeader(uint8_t* header) const { Table->CopyBlobHeader(header); }
    void CheckHeaders() { Table->CheckHeaders(); }
    void SetDataHeaderProperties(int32_t localeId, uint16_t userMajorVersion, int32_t lastAutoInc,
                                 int32_t blobBlockSize, int32_t indexPageSize, const std::string& description,
                                 const std::string& password, bool encrypted, uint16_t userMinorVersion);
    // Restructure helpers.
    static bool CompareFieldDefs(const TFieldDefinition& a, const TFieldDefinition& b);
    bool IndexDefChanged(const TIndexDefinition& oldDef, const TIndexDefinition& newDef,
                         const TFieldDefinition* newFields, int32_t newFieldCount) const;
    static void MapIndexFieldNumbers(TIndexDefinition& d, const TFieldDefinition* fields, int32_t fieldCount);
    static void RenumberDefinitions(TIndexDefinition* indexDefs, int32_t secondaryCount,
                                    TFieldDefinition* fields, int32_t fieldCount);
    // Replaces an index definition (a new name, or key fields renumbered);
    // the current index is selected again.
    void SetIndexDef(int32_t n, const TIndexDefinition& d);
    void RenameIndexDef(int32_t n, const TIndexDefinition& d) { SetIndexDef(n, d); }
    bool IndexNameExists(const std::string& name) const { return Table->IndexNameExists(name); }
    // Goes to slot n without an index; a direction reads the slots after
    // (or before) it along, where they are live, for a caller that goes on
    // that way.
    void GotoPhysicalRecNo(int32_t n, int direction = TBufferedFile::dirNone);

    // --- whole-table maintenance (table_repair.cpp, table_maintenance.cpp) ---
    // Verifies (or repairs) the table of a closed, exclusive cursor: its
    // findings go to the log handler, its advance to the stepped-progress
    // handler; true when the table was sound. Repair makes a later verify
    // clean and keeps every intact record.
    bool RepairTable(bool verifyOnly, bool adoptBlobIds, bool forceIndexRebuild);
    // Checks (and mends) the block chain of one BLOB reference. blockUse
    // has an entry per block the BLOB file holds (from 1): the blocks of
    // the values checked so far are marked in use, and so are this one's.
    bool VerifyBlob(bool verifyOnly, int32_t& reference, bool adoptBlobIds, int32_t recordNumber,
                    int32_t blobId, std::vector<uint8_t>& blockUse);
    // Checks (and rebuilds) the BLOB free chain against the blocks in use:
    // no block both free and in use, none in neither.
    bool VerifyBlobFreeChain(bool repair, std::vector<uint8_t>& blockUse);
    // Puts every block of the record's BLOB fields back on the free chain.
    void ReleaseStoredBlobs(const uint8_t* record);
    // Rewrites the table of a closed, exclusive cursor into fresh files in
    // the order of an index; the old files stay under the backup extensions
    // unless noBackup. Returns the records written.
    int32_t OptimizeTable(const std::string& indexName, bool noBackup);
    // Writes the records of the open cursor's view into a new table (an
    // existing one of that name replaced) in this or another database.
    void CopyTable(const std::string& databaseName, const std::string& newName, bool copyIndexes);
    // Converts a closed table of an older format (table_upgrade.h) and
    // rebuilds its indexes; a current table is left alone (logged).
    void UpgradeTable();

    // Gives a closed, exclusive cursor's table a new structure: a full
    // rebuild when fields, sizes, locale or encryption change, an index
    // rebuild when only indexes or full-text parameters do, else new
    // headers. Records that cannot be carried over go to the data-lost
    // handler, which may stop it (the table then stays as it was).
    void AlterTable(TTableStructure structure);
    // Removes a record from every index but one, frees its BLOBs and its
    // slot, and counts it out.
    void PurgeRecord(const uint8_t* record, int32_t skipIndex);
    // Table information: the first three of the open table, the others of
    // the open table or, while closed, of the data header on disk.
    int32_t GetPhysicalRecordCount() const;
    int32_t GetIndexPageCount() const { return Table->PageCount(); }
    int32_t GetBlobBlockCount() const { return Table->HasBlobFile() ? Table->BlockCount() : 0; }
    std::string GetDescription();
    double GetLastUpdated();  // days since 30 December 1899
    bool GetEncrypted();
    std::string GetPassword();

    // --- delimited text and table streams (delimited_text.h, table_stream.h) ---
    // Appends one record per line; the fields in column order (null entries
    // skip a column), taken from the first line in header mode (at most
    // capacity of them). Returns the records appended.
    int32_t ImportTable(const std::string& fileName, const TDelimitedFormat& format, bool header,
                        std::vector<const TFieldDefinition*>& fields, int32_t capacity);
    // Writes one line per record of the view; returns the records written.
    int32_t ExportTable(const std::string& fileName, const TDelimitedFormat& format, bool header,
                        const std::vector<const TFieldDefinition*>& fields);
    std::vector<uint8_t> SaveToStream();
    // Appends the stream's records; returns how many.
    int32_t LoadFromStream(const uint8_t* data, size_t length);
    // A BLOB field's whole value (empty for NULL), and a new value written
    // as a new chain (field: the null flag and 8 bytes of the record).
    std::vector<uint8_t> ReadBlobValue(const uint8_t* field);
    void WriteBlobValue(uint8_t* field, const uint8_t* bytes, size_t length);
    // Gives a BLOB field's blocks back and makes the field NULL.
    void FreeBlobAt(uint8_t* field);
    // Raises an import, export or stream error (11309, 11310, 11312) with
    // its context text.
    [[noreturn]] void FailTransfer(uint16_t code, const std::string& message,
                                   const std::string& field = {}) const;
    void RequireExclusive() const;
    void RequireWritable() const;
    void RequireClosed() const;
    void RequireNoTransaction() const;

    [[noreturn]] void Fail(uint16_t code, const std::string& indexName = {},
                           const std::string& fieldName = {}) const;

    // --- remote cursors (remote_cursor.cpp) ---
    // True when the cursor's database lives on a server: every operation
    // above with a remote body sends a request instead of running here.
    bool IsRemote() const { return remote_ != nullptr; }
    uint32_t RemoteHandle = 0;  // the server cursor's id
    // Records one next or prior read asks the server for; the rest wait in
    // the cursor until another request ends the read-ahead.
    int32_t RecordsPerRequest = 1;
    // Requests sent for this cursor (for read-ahead checks).
    uint32_t RemoteRequestCount() const;
    // Whether a record the server asks about passes the cursor's callback
    // filters (false without one).
    bool RemoteFilterAccepts(const uint8_t* record);
    // A server cursor an SQL statement opened and owns: reads its cursor
    // block (identity, table block where sent, position, index) from the
    // reply and opens the client-side cursor on it in that database. The
    // statement frees the server cursor; this one never closes it there.
    static std::unique_ptr<TDataCursor> OpenRemoteResult(TDataDirectory* database, TRemoteClient& client,
                                                         TMessageReader& reply);
    // Reads a position block the server sent for this cursor (a statement's
    // execute reply) and the index the execution left it in.
    void ReadRemotePosition(TMessageReader& reply);
    struct TRemoteState;  // remote_cursor.h

    // --- state (names as the engine's callers use them) ---
    TDataDirectory* Database;
    TDataTable* Table = nullptr;
    std::string TableName;
    bool Opened = false;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool ReadOnlyMedia = false;
    bool SqlSource = false;
    bool TemporaryTable = false;
    bool KeepRecordIDs = false;
    // The cursor's reads are look-ups by key, each a descent and one
    // record somewhere in the table:
    //  - while most of the recent look-ups (LookupsReadDisk) read from
    //    the files on disk, each read (one cursor operation) takes the
    //    table's read lock at its start and holds it to its end, instead
    //    of looking at the change counters on disk first and checking
    //    again under a short lock at its first read from disk: one lock
    //    costs fewer calls than the checks (and no writer can change the
    //    table under it), while a look-up the caches serve costs less
    //    with the counters alone;
    //  - a record not cached is read from the file past the record cache
    //    once the cache is full, but for every LookupAdmission-th such
    //    read: random look-ups in a table larger than the cache would
    //    otherwise recycle a cached record for each read, while records
    //    looked up again and again still come in.
    bool ReadsAreLookups = false;
    static constexpr uint32_t LookupAdmission = 8;
    // Whether at least half of the last 16 look-ups read from the files.
    bool LookupsReadDisk() const;
    uint32_t SavedDataCounter = 0, SavedIndexCounter = 0, SavedBlobCounter = 0;
    std::vector<uint8_t> RecordBuffer;
    std::vector<uint8_t> WorkBuffer;
    int32_t RecNo = 0;
    int32_t CurrentPage = 0;
    int32_t PagePosition = 0;
    int32_t PhysicalRecNo = 0;
    int32_t IndexNumber = 128;
    std::string IndexName;
    int32_t KeySize = 0;
    bool AtBeginning = true;
    bool AtEnd = true;
    // The sequence numbers of the range's first and last keys; valid while
    // rangeCounted_ (see CountRangeBounds).
    int32_t RangeStart = 0;
    int32_t RangeEnd = 0;
    bool RangeActive = false;
    std::vector<uint8_t> RangeStartKey;
    std::vector<uint8_t> RangeEndKey;
    bool BitmapActive = false;
    TRecordsBitmap FilterBitmap;
    int32_t FilteredCount = 0;
    std::vector<TFieldDefinition> FieldDefs;  // 0-based copies of fields 1..FieldCount
    int32_t LocaleId = 0;
    int32_t FieldCount = 0;
    int32_t RecordSize = 0;
    bool HasConstraints = false;
    bool HasDefaults = false;
    bool HasAutoInc = false;
    bool HasComputedFields = false;
    std::vector<uint8_t> CurrentKey;
    TLocaleStringList StopWords;
    TCharSet SpaceChars;
    TCharSet IncludeChars;
    bool TextParamsChanged = false;
    // Set by RepairTable: Open skips the header check and the positioning.
    bool OpenForRepair = false;
    bool TextParamsLoaded = false;

private:
    // Canned rows (canned_rows.cpp).
    std::unique_ptr<TCannedRows> canned_;
    std::unique_ptr<TCannedRows> spareCanned_;  // emptied, for the next rows
    bool ServesCanned() const;
    // Keeps the records when the cursor holds canned rows and none needs a
    // unique key looked up; false otherwise (nothing kept).
    bool AppendCanned(uint8_t* records, int32_t count, bool noUniqueCheck);
    // The rows' arrival numbers in the order of the current index.
    const std::vector<int32_t>& CannedOrder();
    // On the row at that place of the order (-1 before the first, the
    // count after the last): the cursor's record, numbers and flags.
    void PlaceOnCanned(int32_t position);
    int StepCanned(uint8_t* buffer, bool forward);

    // Remote bodies (remote_cursor.cpp); remote_ holds the server-side
    // position and the read-ahead entries.
    std::unique_ptr<TRemoteState> remote_;
    void RemoteCreate();
    void RemoteFree();
    void RemoteOpen();
    void RemoteReadCursorBlock(TMessageReader& r);
    void RemoteClose();
    void RemoteMove(uint16_t code, int32_t recNo = 0);
    int RemoteGetCurrent(uint8_t* buffer, bool lock);
    int RemoteStep(uint8_t* buffer, bool forward);
    void RemoteWrite(uint16_t code, const uint8_t* record, bool first, bool second);
    void RemoteSimple(uint16_t code, bool positioned, bool readsPosition);
    void RemoteUnlockRecord(int32_t n);
    void RemoteSetIndexName(const std::string& name);
    void RemoteSetIndexNumber(int32_t n);
    bool RemoteSetToBookmark(const uint8_t* bookmark);
    bool RemoteFind(bool keyIsBuilt, const uint8_t* source, uint8_t* record, int32_t partialLength,
                    bool nearest, int32_t fieldCount);
    bool RemoteLocate(int32_t fieldCount, const int16_t* fieldNumbers, uint8_t* record, int32_t partialLength,
                      bool caseInsensitive, const uint8_t* values);
    void RemoteSetRange(bool keysAreBuilt, const uint8_t* start, int32_t endFieldCount, const uint8_t* end,
                        int32_t startFieldCount);
    void InstallRemoteTable();
    void RemoteApplyPosition();
    void RemoteCreateTable(int32_t localeId, uint16_t userMajorVersion, const TIndexDefinition* indexDefs,
                           int32_t secondaryIndexCount, const TFieldDefinition* fieldDefs, int32_t fieldCount,
                           bool overwrite, int32_t lastAutoInc, int32_t blobBlockSize, int32_t indexPageSize,
                           const std::string& description, const std::string& password, bool encrypted,
                           uint16_t userMinorVersion, const TLocaleStringList* stopWords,
                           const TCharSet* spaceChars, const TCharSet* includeChars);
    // Delete (no new name) or rename a closed cursor's table.
    void RemoteAlterTable(const TTableStructure& s);
    int32_t RemoteTransfer(bool import, const std::string& fileName, const TDelimitedFormat& format,
                           bool header, const std::vector<const TFieldDefinition*>& fields);
    void RemoteNamedTable(uint16_t code, const std::string& newName);
    // Adds or deletes indexes, then opens again for the new definitions.
    void RemoteIndexChange(uint16_t code, const TIndexDefinition* definition, const std::string& name);
    int RemoteRecordBlock(uint16_t code, int32_t recNo, int32_t& count, uint8_t* records, uint8_t* bookmarks);
    int RemoteReadBlockReply(TMessageReader& r, int32_t& count, uint8_t* records, uint8_t* bookmarks);
    int RemoteBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, uint8_t* records,
                                  uint8_t* bookmarks, int32_t& count, bool returnToBookmark);
    void RemoteBatch(uint16_t code, int32_t count, uint8_t* records, uint8_t* bookmarks, int32_t* deleted);
    void RemoteWriteFromValues(uint16_t code, int32_t& count, const uint8_t* values, uint8_t* bookmark,
                               uint8_t* record, const std::vector<std::vector<uint8_t>>* blobValues);
    int RemoteCloneCurrent(uint8_t* buffer);
    bool RemoteSemaphore(uint16_t code, int32_t n);
    int64_t RemoteTableSize() const;
    void RemoteSetToCursor(TDataCursor& other);
    void RemoteFlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader, bool dataHeader);
    void RemoteGetDataHeader(uint8_t* header, std::string& password);
    void ReadClosedDataHeader(uint8_t* header, int64_t got);
    void RequireReadableHeader();
    void RemoteTextIndexParams();
    bool RemoteRepairTable(bool verifyOnly, bool adoptBlobIds, bool forceIndexRebuild);
    void RemoteUpgradeTable();
    void RemoteOptimizeTable(const std::string& indexName, bool noBackup);
    void RemoteCopyTable(const std::string& databaseName, const std::string& newName, bool copyIndexes);
    int32_t RemoteLoadFromStream(const uint8_t* data, size_t length);
    std::vector<uint8_t> RemoteSaveToStream();
    // BLOB values stay open on the server; the record's field refers to them.
    void RemoteOpenBlob(int32_t field, uint8_t* record, int32_t& size, bool byTable, uint8_t mode);
    void RemoteFreeBlob(int32_t field, uint8_t* record, bool byTable);
    void RemoteFreeAllBlobs(bool all);
    void RemoteGetBlob(int32_t field, const uint8_t* record, bool byTable, int32_t& outCount, int32_t count,
                       void* dest, int32_t offset);
    void RemotePutBlob(int32_t field, uint8_t* record, bool byTable, int32_t count, const void* source,
                       int32_t offset);
    void RemoteTruncateBlob(int32_t field, uint8_t* record, bool byTable, int32_t newSize);
    int32_t RemoteGetBlobSize(int32_t field, const uint8_t* record, bool byTable);
    // Makes the filter's twin on the server (its handle goes into the filter).
    void RemoteAddFilter(TFilter& filter);
    // Drops, activates or deactivates the server's twin (all for none).
    void RemoteFilterChange(uint16_t code, TFilter* filter);

    // Thrown inside a read when the table changed under it.
    struct TTableChanged {};
    // Runs a read between SyncWithTable and EndRead; when the table changed
    // under it, the view is recomputed, the position restored and the read
    // run again.
    template <typename R, typename F>
    R Reading(F body);
    // After a page looked damaged on the given attempt: whether to read
    // again (the headers changed, or the cached pages were dropped and,
    // from attempt ReadLockAfterDamage on, the read lock taken), or to
    // report the damage (it stayed under the read lock).
    bool MayHaveChanged(int attempt);
    static constexpr int MaxChangedRetries = 64;
    static constexpr int LockAfterChanges = 4;
    static constexpr int MaxDamagedRetries = 8;
    static constexpr int ReadLockAfterDamage = 6;
    // Takes the table's read lock for the rest of the read (waiting for it,
    // 10225 when it cannot be had) unless a lock of this process already
    // keeps other writers out.
    void HoldReadLock();
    static void PauseBeforeRetry(int attempt);
    void RestoreAfterChange(const uint8_t* mark, bool wasBeginning, bool wasEnd);
    // Runs one step of taking back a change that failed half way; false
    // when the step failed as well, which leaves the indexes out of step
    // with the records: the table is then marked as needing repair.
    template <typename F>
    bool TakeBack(F step) {
        try {
            step();
            return true;
        } catch (...) {
            Table->NeedsRepair = true;
            return false;
        }
    }
    // Called in the handler of the failed change: raises its error when it
    // was taken back whole, else 8965 (the table needs repair).
    [[noreturn]] void RethrowAfterTakeBack(bool undone);
    int readingDepth_ = 0;
    bool rangeCounted_ = true;  // RangeStart and RangeEnd hold the range's bounds
    std::vector<uint8_t> restartMark_ = std::vector<uint8_t>(MaxKeyBytes, 0);

    struct TPath {
        int32_t Page = 0;
        int32_t Position = 0;
    };
    // A descent to a key of the current index: the page and position at
    // each depth (1 the root), Depth the leaf's.
    struct TKeyPath {
        int32_t Depth = 0;
        std::array<TPath, 66> Steps{};
    };
    // The descent to the key of that record (0: any record); false when the
    // index holds no such entry.
    bool FindKeyPath(const uint8_t* key, int32_t recordNumber, TKeyPath& path);
    // Deletes the key a FindKeyPath of the unchanged index ended on.
    void DeleteKeyAt(const TKeyPath& path);
    // The entries of index pages in order, their keys side by side.
    struct TEntries {
        int32_t KeySize = 0;
        std::vector<uint8_t> Keys;
        std::vector<int32_t> Values, Counts;
        size_t size() const { return Values.size(); }
        const uint8_t* Key(size_t j) const { return Keys.data() + j * size_t(KeySize); }
        void Append(const TEntries& more) {
            Keys.insert(Keys.end(), more.Keys.begin(), more.Keys.end());
            Values.insert(Values.end(), more.Values.begin(), more.Values.end());
            Counts.insert(Counts.end(), more.Counts.begin(), more.Counts.end());
        }
    };

    // Computed fields: their compiled expressions (the definition's byte
    // 481 holds the 1-based number of its entry), the stored record size
    // behind them and the re-entrancy guards.
    struct TComputedFields;
    std::shared_ptr<TComputedFields> computed_;
    int32_t storedSize_ = 0;
    bool calculating_ = false;
    bool readingColumn_ = false;
    // The definition a column of a computed expression reads.
    const TFieldDefinition* ComputedColumnDef(uint16_t number);
    void ReleaseComputedFields();
    void StoreFieldValue(const TFieldDefinition& d, uint8_t* record, const void* value, bool empty);
    // Copies a stored record slot into a record buffer of the cursor.
    void LoadStoredImage(const TRecord* r, uint8_t* record) const;

    // Index states.
    void LoadIndexStates();
    bool AnyIndexDamaged() const;
    void CheckPageOrder(const TPage* page) const;
    const TIndexState& State(int32_t n) const { return states_[size_t(n)]; }
    void InstallFieldDefs();
    void InstallLocale();  // the table's locale and its collation
    TIndexDefinition* IndexDef(int32_t n) const { return Table->GetIndexDef(n); }
    int32_t LastIndexNumber() const { return Table->GetSecondaryIndexCount(); }

    // Pages.
    TPage* FetchPage(int32_t n);
    // A page on a descent: the root (kind 0 or 3) at depth 1, an inner page
    // or leaf (1 or 2) below; 8965 otherwise.
    TPage* FetchTreePage(int32_t n, int32_t depth);
    TPage* NewPage();
    void FreeIndexPage(TPage* page);
    int32_t RootPage() const { return Table->GetRootPage(IndexNumber); }
    // The first leaf of the current index (0 when it has no pages).
    int32_t FirstLeafPage();
    // A walk along the leaves reaching one not cached loads the leaves its
    // parent lists next in the walk's direction together (one change
    // check; neighbouring pages in one read) rather than each on its own.
    // `key` is a key of `leaf`, which finds the parent; `most` leaves at most.
    void GatherNextLeaves(const uint8_t* key, int32_t leaf, bool forward, size_t most);
    // The leaf after (or before) this one, pinned; gathers first when it
    // is not cached. The link must not be 0.
    TPage* FetchNeighbourLeaf(const TPage* leaf, bool forward);
    int32_t LastNotGreater(const TPage* p, const uint8_t* key, int32_t length) const;
    int32_t LastLess(const TPage* p, const uint8_t* key, int32_t length) const;
    static TEntries TakeEntries(TPage* p);
    static void PutEntries(TPage* p, const TEntries& entries, size_t from, size_t to);
    static int32_t PageTotal(const TPage* p) { return int32_t(p->TotalCount()); }
    void InsertIntoPage(int32_t level, TPage* page, const uint8_t* key, int32_t count, int32_t pointer);
    void RemoveFromPage(int32_t level, TPage* page);
    void PropagateLowKey(int32_t level, const uint8_t* key);
    void RebalanceInner(int32_t level, TPage* page);
    void FreeIndexPages(int32_t page);

    // Position.
    void PositionOn(const TPage* leaf, int32_t position, int32_t recNo);
    bool StepRaw(bool forward);
    bool Step(bool forward);
    // Under a filter: along the leaves to the next (or prior) key in the
    // range whose record the filter shows; the cursor stays where it was
    // when there is none.
    bool StepToVisibleKey(bool forward);
    bool InView() const;
    // Whether the view holds no record, as far as is known without counting
    // the keys of a range (an empty range is found by positioning).
    bool ViewKnownEmpty() const;
    // On the first (or last) key of the key range, found by its bound's key;
    // false when the range holds none.
    bool PlaceAtRangeEnd(bool first);
    bool GotoSequence(int32_t n);
    int32_t CountKeys(const uint8_t* key, bool inclusive);
    // Keys before (or at, inclusive) key, compared over length bytes.
    int32_t CountKeys(const uint8_t* key, bool inclusive, int32_t length);
    // Sets the bits of the records of keys from sequence number first to last.
    void ScanSequence(int32_t first, int32_t last, TRecordsBitmap& bitmap);
    bool FindKeyInIndex(const uint8_t* key, bool nearest);
    void RebuildVisibleSet();
    void ApplyKeepCrack(bool wasBeginning, bool wasEnd);
    void PutFieldValues(const uint8_t* fieldValues, uint8_t* record,
                        const std::vector<std::vector<uint8_t>>* blobValues);
    int FillBlock(bool forward, int32_t& count, uint8_t* records, uint8_t* bookmarks, bool compact);
    int FillBlockByRuns(int32_t& count, uint8_t* records);
    void GatherLoneRecords(const std::vector<int32_t>& numbers);
    bool StepAlongLeaf(int32_t most, int32_t slots, std::vector<int32_t>& numbers);

    // BLOBs.
    const TFieldDefinition& BlobFieldDef(int32_t field, bool byTable);
    TBlobBuffer* FindOpenBlob(const uint8_t* fieldBytes) const;
    TBlobBuffer* RequireOpenBlob(int32_t field, const uint8_t* record, bool byTable);
    void DestroyBlob(TBlobBuffer* blob);
    // Block n; with ahead above 1 that many blocks from n on are read in one go.
    TBlock* FetchBlock(int32_t n, int32_t ahead = 1);
    // A BLOB chain that does not hold together while it is read: damage
    // (8963) only when the table did not change on disk since the record
    // was read; otherwise the read starts again (or 8708).
    [[noreturn]] void FailBlobChain();
    int32_t GetBlobReadAheadCount() override { return blobReadAhead_; }
    int32_t blobReadAhead_ = 1;
    void ReadBlob(TBlobBuffer& blob);
    void WriteBlob(TBlobBuffer& blob);
    void FreeBlobBlocks(TBlobBuffer& blob);
    // Frees the chain from block on; ahead is the count of its blocks as
    // far as known (the read-ahead of the walk).
    void FreeBlockChain(TBlobBuffer& blob, TBlock* block, int32_t ahead = 1);
    // Writes the open values of a record about to be stored and puts their
    // block numbers into it; frees the auto-free ones.
    void StoreRecordBlobs(uint8_t* record);
    // Returns the blocks of every value of a stored record to the free chain.
    void ReleaseRecordBlobs(uint8_t* record);
    std::vector<std::unique_ptr<TBlobBuffer>> blobs_;

    // Full-text index.
    struct TTextChange {
        int32_t Field = 0;
        std::string OldText, NewText;
    };
    void BuildTextKey(int32_t field, const std::string& upperWord, int32_t recordID, uint8_t* key) const;
    std::vector<int32_t> TextIndexFields() const;
    std::string TextFieldValue(const TFieldDefinition& d, const uint8_t* record) const;
    // The stored value of a BLOB field of the record, read and let go.
    std::string StoredBlobText(int32_t field, const uint8_t* record);
    // The texts of the indexed fields that a write changes (no old record:
    // an append; no new one: a delete); taken before BLOB values are stored.
    std::vector<TTextChange> CollectTextChanges(const uint8_t* oldRecord, const uint8_t* newRecord);
    // The texts of a stored record's indexed fields that are not null.
    using TFieldTexts = std::vector<std::pair<int32_t, std::string>>;
    TFieldTexts StoredRecordTexts(const uint8_t* record);
    void AddTextWords(const TFieldTexts& texts, int32_t slot, int32_t recordID);
    void DeleteTextWords(const TFieldTexts& texts, int32_t recordID);
    void ApplyTextChanges(const std::vector<TTextChange>& changes, int32_t slot, int32_t oldID, int32_t newID,
                          bool adding);

    // Maintenance.
    void RebuildAllIndexes(bool forced, bool& sound);
    // Takes the field layout of the table again (after its header was mended).
    void ReloadFieldLayout();
    // Every field of the cursor's layout lies inside the record.
    bool FieldLayoutFits() const;
    // Puts a live record's keys into every index and its words into the
    // word index after the unique keys were searched (9729); what went in
    // is taken out again when a later step fails.
    void RebuildRecordKeys(const uint8_t* record, int32_t slot);
    int32_t CopyBlobChain(int32_t first, TDataCursor& target);
    // Appends a record of this cursor to the target (fields matched by
    // name); NULLs stay NULL, or take the target's defaults.
    void CopyRecordTo(const uint8_t* source, TDataCursor& target, bool nullsAsNulls,
                      std::vector<uint8_t>& buffer);
    std::vector<TFieldDefinition> CopyOfFieldDefs(bool storedOnly) const;
    void CreateCopy(TDataCursor& target, std::vector<TFieldDefinition>& fields,
                    std::vector<TIndexDefinition>& indexes, int32_t secondaryCount);
    void FreeRecordSlot(int32_t slot);
    void StoreStructure(TTableStructure& s, bool indexDefinitions);
    void SetNewTextParams(const TTableStructure& s);
    void AlterHeaders(TTableStructure& s);
    void AlterIndexes(TTableStructure& s);
    void AlterByCopy(TTableStructure& s);
    void SwapInRebuilt(TDataDirectory& scratch, const std::string& fresh, const std::string& name,
                       bool noBackup);
    void SwapInRebuiltFiles(TDataDirectory& scratch, const std::string& fresh, const std::string& name,
                            bool noBackup);

    // Record operations.
    void AssignAutoIncValues(uint8_t* record, bool raise);
    void AssignRecordID(uint8_t* record, bool raise);
    void CheckUniqueKeys(const uint8_t* record);
    void InsertAllKeys(const uint8_t* record, int32_t slot);
    void DeleteAllKeys(const uint8_t* record, int32_t slot);
    void AfterWrite(int32_t savedIndex, bool resync, int32_t slot, bool active);
    // AfterWrite for the slots of several records written at once.
    void AfterWrites(int32_t savedIndex, bool resync, const int32_t* slots, size_t count, bool active);
    void NoteSlotInBitmap(int32_t slot, bool active);

    // Batch appends (batch_append.cpp). A batch's key of the current
    // index: where its bytes lie and the record's slot.
    struct TBatchKey {
        const uint8_t* Key;
        int32_t Slot;
    };
    // The leaf a run of ascending keys goes into, its way down pinned.
    struct TLeafRun;
    bool BatchAppendable() const;
    void PrepareBatchRecords(uint8_t* records, int32_t count);
    // The keys of the current index, built into keys, in key order.
    std::vector<TBatchKey> SortedBatchKeys(const uint8_t* records, int32_t count, std::vector<uint8_t>& keys);
    // Whether no two keys are equal and the index holds none of them.
    bool BatchKeysFree(const std::vector<TBatchKey>& keys);
    // Descends to the leaf key belongs in, recording the way in path_.
    void DescendRun(const uint8_t* key, TLeafRun& run);
    // Inserts the ascending keys, descending only where one leaves the
    // leaf the one before it went into; `done` counts those in.
    void InsertSortedKeys(const std::vector<TBatchKey>& keys, size_t& done);
    // Into an empty index: the ascending keys fill leaves from the left,
    // each to three quarters, and every level above is made from the one
    // below, up to the root. All keys go in, or none (the pages taken are
    // freed again).
    void BuildSortedIndex(const std::vector<TBatchKey>& keys);
    // One level of that build: the entries (key, page or record, key
    // count) fill pages of the kind; the entries of the level above.
    TEntries FillIndexLevel(const TEntries& entries, bool leaf, std::vector<int32_t>& pages);
    static bool FilledForBuild(const TPage& page);
    void TakeSlots(uint8_t* records, int32_t count, std::vector<int32_t>& slots);
    void StoreInTakenSlot(TRecord* r, uint8_t* record);
    void TakeBackBatch(const std::vector<int32_t>& slots, const std::vector<std::vector<TBatchKey>>& keys,
                       const std::vector<size_t>& done);
    void DeleteRecordAt(int32_t slot);
    void BackupDataFile();
    void RemoveIndex(int32_t n, bool rebuild, bool compact);
    void BuildAddedIndex(int32_t n);
    void CheckIndexChange() const;
    int32_t ComputeKeySize(const TIndexDefinition& d, const TFieldDefinition* fields, int32_t fieldCount,
                           const std::string& errorName) const;
    bool LocateByScan(int32_t fieldCount, const int16_t* fieldNumbers, uint8_t* record, int32_t partialLength,
                      bool caseInsensitive, const uint8_t* values);

    // Filters.
    struct TLevelRating {
        uint8_t Level = 0;
        int32_t Count = -1;
        int32_t Cost = -1;
        bool Deferred = false;
    };
    TLevelRating RateNode(TExpToken* node, bool thresholds, bool estimate);
    TLevelRating RateChain(TExpToken* node, bool thresholds, bool estimate);
    bool ClassifyTextSearch(const TExpToken* call, TFilterCondition& c) const;
    int32_t EstimateConditionCount(const TFilterCondition& c);
    void IndexScanWithin(TRecordsBitmap& candidates, uint8_t op, const TExpToken* value,
                         const TExpToken* upper, int32_t partialLength, bool allowComplement,
                         TRecordsBitmap& result);
    void ScanTextWithin(TRecordsBitmap& candidates, int32_t field, const std::string& searchText,
                        TRecordsBitmap& result);
    // The candidates a filter starts from: the base, and for a chained
    // filter not fully indexed also the filters before it.
    void FilterCandidates(const TFilter& filter, TRecordsBitmap& candidates) const;
    bool Visible() const;
    void AfterFilterChange(TFilter* rebuilt, bool all);
    bool StepThroughVisibleKeys(bool forward, bool& moved);
    // The visible keys from a walk of the index's leaves (no record read)
    // or from the visible records, whichever the cache makes cheap; or no
    // list.
    enum class TVisibleKeySource { None, Records, Index };
    TVisibleKeySource ChooseVisibleKeySource();
    void CollectVisibleKeysFromIndex();
    void CollectVisibleKeysFromRecords();
    struct TVisibleKey {
        std::vector<uint8_t> Key;
        int32_t Record = 0;
    };
    std::vector<TVisibleKey> visibleKeys_;  // sorted by key of index visibleKeysIndex_
    bool visibleKeysBuilt_ = false;
    bool visibleKeysDeferred_ = false;  // to be made by the next step
    int32_t visibleKeysIndex_ = -1;
    std::vector<std::unique_ptr<TFilter>> filters_;
    bool filtered_ = false;
    bool rangeBaseExact_ = true;  // RangeBitmap holds the active slots only
    std::array<TIndexState, IndexSlotCount> states_{};
    const TIndexState* state_ = nullptr;
    const TOsCollation* collation_ = nullptr;
    int readDirection_ = 0;
    uint32_t lookupsFromDisk_ = 0;         // bit i: the look-up i reads back read from the files
    uint32_t readsAtLookup_ = 0;           // the files' reads when the look-up under way began
    uint32_t lookupMisses_ = 0;            // ReadRecordPastCache: records read past the cache
    std::vector<uint8_t> pastCacheImage_;  // ReadRecordPastCache: the record's slot as read
    uint8_t highChar_ = 0xFF;
    std::array<TPath, 66> path_{};
    std::vector<TKeyPath> keyPaths_;  // DeleteAllKeys: one for each index
    bool readLocked_ = false;
    bool writeLocked_ = false;
    TProgressHandler progressHandler_;
    TLogHandler logHandler_;
    TDataLostHandler dataLostHandler_;
    TSteppedProgressHandler steppedProgressHandler_;
    std::vector<uint8_t> keyA_, keyB_;
    std::vector<int32_t> gathered_;       // GatherListedRecords: the record numbers listed next
    std::vector<int32_t> gatheredPages_;  // GatherNextLeaves: the leaves listed next
    std::vector<int32_t> gatheredLone_;   // GatherLoneRecords: a block's records without neighbours
    int32_t leavesWalked_ = 0;            // leaves passed since the last descent (up to 6)
};

template <typename R, typename F>
R TDataCursor::Reading(F body) {
    if (readingDepth_ > 0) return body();
    if (canned_) SettleCannedRows();
    struct TDepth {
        TDataCursor& c;
        TStatementReadScope scope;  // one change check of the table per read
        explicit TDepth(TDataCursor& cursor) : c(cursor), scope(cursor.ReadScopeSession(), false) {
            ++c.readingDepth_;
        }
        ~TDepth() {
            --c.readingDepth_;
            c.EndRead();
        }
    } depth(*this);
    const int32_t markSize = std::max(KeySize, 4);
    if (!state_)
        StoreLEInt32(restartMark_.data(), PhysicalRecNo);
    else
        std::copy(CurrentKey.begin(), CurrentKey.begin() + KeySize, restartMark_.begin());
    if (state_ && CurrentPage == 0) std::fill(restartMark_.begin(), restartMark_.begin() + markSize, 0);
    const bool wasBeginning = AtBeginning, wasEnd = AtEnd;
    int changes = 0, damaged = 0;
    for (int attempt = 0;; ++attempt) {
        try {
            // Without locks (lock file unusable), a read is made again when
            // a writer's write-back overlapped it.
            const bool unlocked = !Exclusive && !ReadOnlyMedia && Table && Table->ReadsWithoutLocks();
            if (unlocked) Table->BeginUnlockedRead();
            if (attempt == 0)
                SyncWithTable();
            else
                RestoreAfterChange(restartMark_.data(), wasBeginning, wasEnd);
            if constexpr (std::is_void_v<R>) {
                body();
                if (unlocked && Table->ChangedDuringUnlockedRead()) throw TTableChanged();
                return;
            } else {
                R result = body();
                if (unlocked && Table->ChangedDuringUnlockedRead()) throw TTableChanged();
                return result;
            }
        } catch (const TTableChanged&) {
            // Busy writers can change the table under a long read again and
            // again: after a few tries the read waits for the table's read
            // lock and runs under it, where no writer can overtake it. A
            // change seen even then means the lock could not be had.
            if (++changes > MaxChangedRetries) Fail(ISAM_READLOCK);
            if (changes >= LockAfterChanges) HoldReadLock();
        } catch (const EIsamEngineError& e) {
            // Read without the read lock, a page another writer is changing
            // can look damaged: when the table changed meanwhile it is read
            // again, and only a page that stays damaged is damage.
            if (e.ErrorCode() != ISAM_INDEXCORRUPT || ++damaged > MaxDamagedRetries ||
                !MayHaveChanged(damaged))
                throw;
        }
    }
}
