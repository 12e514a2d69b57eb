// The cursor's lifecycle, change synchronisation, field access, key layout
// of its indexes and the key comparison.

#include <algorithm>
#include <bit>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/core/utils.h"
#include "dbengine/tables/canned_rows.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"
#include "dbengine/tables/table_format.h"
#include "platform/os/locale.h"

// Ties a cursor to a shared table and keeps its view in step with other writers. Open loads the
// locale, the field definitions and then the index layouts, which the key building, comparing and
// padding functions read. A read passes through SyncWithTable and EndRead, a write through
// BeginWrite and EndWrite; on the way in, saved change counters are compared with the table's, and
// a difference rebuilds the view and returns to the bookmark. Field access works on record buffers
// of one null byte plus value per field. Full-text parameters are loaded on first use and stored
// at Close. Remote cursors branch off to their own bodies.
TDataCursor::TDataCursor(TDataDirectory* database) : Database(database) {
    // Key buffers hold the largest key: switching indexes never resizes them.
    CurrentKey.assign(MaxKeyBytes, 0);
    keyA_.assign(MaxKeyBytes, 0);
    keyB_.assign(MaxKeyBytes, 0);
    if (Database) Database->AddCursor(this);
    if (Database && Database->IsRemote()) {
        try {
            RemoteCreate();
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the
            // registration made above is undone here; otherwise the database would keep a pointer
            // to a dead cursor.
            Database->RemoveCursor(this);
            throw;
        }
    }
}

TDataCursor::~TDataCursor() {
    // An exception leaving a destructor would end the program, so a failed close is swallowed. The
    // remote side is still freed and the cursor still leaves its database, which Close needed
    // until now.
    try {
        Close(true);
    } catch (...) {}
    RemoteFree();
    if (Database) Database->RemoveCursor(this);
}

void TDataCursor::Fail(uint16_t code, const std::string& indexName, const std::string& fieldName) const {
    TErrorContext context;
    context.TableName = TableName;
    context.DatabaseName = Database ? Database->GetNameOrPath() : std::string();
    context.IndexName = indexName;
    context.FieldName = fieldName;
    RaiseEngineError(code, context);
}

// Keeps the bare table name: the path goes first, then the engine's table extension, then
// everything past 60 bytes. "data/orders" becomes "orders". Without an engine the extension stays
// in the name.
void TDataCursor::SetTableName(const std::string& name) {
    if (name == TableName) return;
    std::string bare = name;
    size_t slash = bare.find_last_of("/\\");
    if (slash != std::string::npos) bare.erase(0, slash + 1);
    TDataEngine* e = DataEngine();
    if (e) bare = StripFileExt(bare, e->TableDataExtension);
    TableName = bare.substr(0, 60);
}

// ---------------------------------------------------------------------------
// Open and close

void TDataCursor::InstallFieldDefs() {
    FieldDefs.clear();
    ReleaseComputedFields();
    HasAutoInc = HasConstraints = HasDefaults = false;
    for (int32_t i = 1; i <= FieldCount; ++i) {
        // Numbers run from 1 but the vector from 0, so field n lands at index n - 1, which
        // FieldDefByNumber relies on. These are copies: changing one leaves the table's own
        // definition alone.
        TFieldDefinition d = *Table->GetFieldDef(i);
        if (d.GetDataType() == dtInteger && d.GetDataSubtype() == dstAutoInc) HasAutoInc = true;
        if (d.GetRequired() || !d.GetMinimum().empty() || !d.GetMaximum().empty()) HasConstraints = true;
        if (!d.GetDefault().empty()) HasDefaults = true;
        FieldDefs.push_back(d);
    }
    // The cursor's work area: where each field comes from.
    PrepareFieldDefs();
}

void TDataCursor::InstallLocale() {
    LocaleId = Table->GetLocaleID();
    collation_ = LocaleId != 0 ? OsGetCollation(uint32_t(LocaleId)) : nullptr;
    // Looks for the byte that sorts last in this locale: starting from 0xFF, each byte that
    // compares greater takes its place. PadLow and PadHigh fill string keys with it, because under
    // a collation 0xFF need not be the highest character. Without a collation 0xFF stands.
    highChar_ = 0xFF;
    if (collation_)
        for (int c = 1; c < 256; ++c)
            if (CompareCharsLocale(LocaleId, char(c), char(highChar_)) > 0) highChar_ = uint8_t(c);
}

void TDataCursor::Open() {
    if (Opened) return;
    InstallTextSearchLink();
    if (remote_) return RemoteOpen();
    // With this number and no state, SelectIndex(0) below cannot take its early return for an
    // index that is already current, so name, key size and state are set afresh on each opening.
    IndexNumber = 128;
    state_ = nullptr;
    TDirectoryTable* t = Database->OpenTable(TableName, Exclusive, SqlSource, false, TemporaryTable);
    Table = static_cast<TDataTable*>(t);
    // Set before the remaining steps because Close returns at once on a cursor that is not open;
    // the handler below could not give the table back otherwise.
    Opened = true;
    try {
        ReadOnlyMedia = Table->ReadOnlyFiles;
        if (Table->ReadOnly || ReadOnlyMedia) ReadOnly = true;
        if (!OpenForRepair && Table->OpenCount == 1 &&
            (!Table->InTransaction() || !Table->ChangedSinceOpen())) {
            Table->ReadLockAndCheck();
            try {
                Table->CheckHeaders();
            } catch (...) {
                // This lock is not recorded in readLocked_, so neither EndRead nor Close would
                // release it. It has to be given back here on failure as well as on success.
                Table->ReadUnlock();
                throw;
            }
            Table->ReadUnlock();
        }
        // The order counts: LoadIndexStates reads LocaleId to decide how string keys compare, and
        // InstallFieldDefs loops up to FieldCount.
        InstallLocale();
        FieldCount = Table->GetFieldCount();
        RecordSize = Table->GetRecordSize();
        // Saved before the record count and the index layouts are taken, so a change counted
        // during the rest of the opening shows as a difference at the next sync.
        SaveChangeCounters();
        InstallFieldDefs();
        RecordBuffer.assign(size_t(RecordSize), 0);
        WorkBuffer.assign(size_t(RecordSize), 0);
        RangeStartKey.assign(MaxKeyBytes, 0);
        RangeEndKey.assign(MaxKeyBytes, 0);
        RangeActive = BitmapActive = false;
        FilteredCount = 0;
        RecNo = PagePosition = 1;
        RangeStart = 1;
        RangeEnd = Table->GetRecordCount();
        AtBeginning = AtEnd = false;
        LoadIndexStates();
        if (Table->IndexRecreated) {
            ResetPrimaryIndex();
            RangeStart = 1;
            RangeEnd = Table->GetRecordCount();
        }
        if (OpenForRepair) {
            // Record-number order, nothing read yet.
            IndexNumber = NoIndex;
            state_ = nullptr;
            KeySize = 4;
        } else {
            // An SqlSource cursor starts in record-number order, where SelectIndex turns the
            // bitmap on, so the visible set must exist before SetToBegin looks for a first record.
            // On index 0 the bitmap is needed only under a filter.
            SelectIndex(SqlSource ? NoIndex : 0);
            if (BitmapActive) {
                ComputeRangeBounds();
                RebuildVisibleSet();
            }
            SetToBegin();
        }
    } catch (...) {
        // The clean-up has its own try block so that an error in Close cannot replace the one that
        // stopped the opening, which is what the caller gets.
        try {
            Close(true);
        } catch (...) {}
        throw;
    }
}

void TDataCursor::Close(bool allowDiscard) {
    if (!Opened) return;
    // A temporary table goes with its rows.
    if (canned_ && TemporaryTable) DropCannedRows();
    // Rows still held in memory are written while the table is attached and the cursor's state is
    // whole; for a temporary table they were dropped just above, so nothing is left to settle.
    if (canned_) SettleCannedRows();
    if (remote_) {
        RemoteClose();
        TextParamsChanged = false;  // the server keeps the table's parameters
    }
    if (TextParamsChanged && !ReadOnly) {
        // Cleared before storing: if that throws, the cursor is still open, and the next Close
        // passes over this step and can finish.
        TextParamsChanged = false;
        StoreTextIndexParams();
    }
    TextParamsLoaded = false;
    FreeAllBlobs(true, true);
    // EndRead and EndWrite unlock through Table, so they must run before the pointer is cleared
    // below.
    if (readLocked_) EndRead();
    if (writeLocked_) EndWrite();
    BitmapActive = RangeActive = false;
    filters_.clear();
    filtered_ = false;
    FilterBitmap.SetRecordCount(0);
    RecordBuffer.clear();
    WorkBuffer.clear();
    PagePosition = RecNo = RangeStart = RangeEnd = FilteredCount = 0;
    CurrentPage = PhysicalRecNo = 0;
    AtBeginning = AtEnd = false;
    // The pointer moves to a local so that the cursor is fully reset and marked closed before
    // CloseTable runs. Should that call throw, a second Close finds nothing to do and the table is
    // not closed twice.
    TDirectoryTable* t = Table;
    Table = nullptr;
    state_ = nullptr;
    LocaleId = 0;
    FieldDefs.clear();
    ReleaseComputedFields();
    FieldCount = RecordSize = 0;
    // Handlers last for one opening; a caller that opens the cursor again has to set them again.
    progressHandler_ = nullptr;
    logHandler_ = nullptr;
    dataLostHandler_ = nullptr;
    steppedProgressHandler_ = nullptr;
    Opened = false;
    Database->CloseTable(t, allowDiscard, SqlSource, false);
}

void TDataCursor::Refresh() {
    if (ServesCanned()) return;  // nothing else changes the rows
    if (remote_) return RemoteSimple(remote_code::Refresh, true, true);
    // A refresh always rebuilds the view, changed or not.
    Reading<void>([&] {
        // The bookmark must be taken before RecalcView, which works out the view anew;
        // SetToBookmark then finds the place again by key. Its last argument turns off the change
        // check, since the view is fresh.
        std::vector<uint8_t> mark = GetBookmark();
        RecalcView();
        SetToBookmark(mark.data(), true, true);
    });
}

void TDataCursor::RefreshBeforeFirst() {
    if (ServesCanned()) {
        PlaceOnCanned(-1);
        SetNoCurrentRecord();
        AtEnd = false;
        return;
    }
    if (remote_) return Refresh();
    Reading<void>([&] {
        RecalcView();
        SetNoCurrentRecord();
        AtEnd = false;
    });
}

// ---------------------------------------------------------------------------
// Change synchronisation

void TDataCursor::SaveChangeCounters() {
    SavedDataCounter = uint32_t(Table->DataChangeCounter());
    SavedIndexCounter = uint32_t(Table->IndexChangeCounter());
    SavedBlobCounter = uint32_t(Table->BlobChangeCounter());
}

bool TDataCursor::TableChangedSinceSave() const {
    // With exclusive use or read-only media no other writer can get at the table, so the counters
    // need no look.
    if (Exclusive || ReadOnlyMedia) return false;
    // Both sides are cut to 32 bits and compared for inequality alone, so a counter that wraps
    // from its highest value to 0 still counts as a change.
    return SavedDataCounter != uint32_t(Table->DataChangeCounter()) ||
           SavedIndexCounter != uint32_t(Table->IndexChangeCounter()) ||
           SavedBlobCounter != uint32_t(Table->BlobChangeCounter());
}

bool TDataCursor::SyncIfChanged() {
    if (!TableChangedSinceSave()) return false;
    // Saved before the rebuild, so that a check made while the view is recalculated sees no
    // difference and does not start another rebuild.
    SaveChangeCounters();
    std::vector<uint8_t> mark = GetBookmark();
    RecalcView();
    SetToBookmark(mark.data(), true, true);
    return true;
}

namespace {

// The reads the table's record and index caches made from their files.
uint32_t FileReads(const TDataTable& table) { return table.DataFile->Reads + table.IndexFile->Reads; }

}  // namespace

bool TDataCursor::SyncWithTable() {
    // Strict detection takes the read lock now and leaves it to EndRead, so no writer can come
    // between the check and the read. The other branches are for look-ups that mostly go to disk,
    // which also hold the lock, and for plain reads, which check the table once per statement.
    if (Table->StrictChangeDetection() && !Exclusive && !ReadOnlyMedia && !readLocked_ && !writeLocked_) {
        // A reload shows in the change counters, which SyncIfChanged reads.
        Table->ReadLockAndCheck();
        readLocked_ = true;
    } else if (ReadsAreLookups && LookupsReadDisk()) {
        HoldReadLock();
    } else if (OthersMayWrite()) {
        Table->CheckAtStatementStart();
    }
    // Noted before SyncIfChanged, so file reads caused by a rebuild count towards this look-up
    // too. EndRead compares the total with this value.
    if (ReadsAreLookups) readsAtLookup_ = FileReads(*Table);
    return SyncIfChanged();
}

bool TDataCursor::LookupsReadDisk() const {
    // The low 16 bits are the last 16 look-ups. A history of 0x00FF has eight bits set and gives
    // true, 0x007F has seven and gives false; a new cursor starts at 0 and so begins without the
    // lock.
    return !Table->DataFile->IsMemory && std::popcount(lookupsFromDisk_ & 0xFFFFu) >= 8;
}

// Does its work even when no lock is held, because it also shifts one bit into the look-up
// history: binary 0110 becomes 1101 after a look-up that read from the files and 1100 after one
// the caches served.
void TDataCursor::EndRead() {
    // The end of a read (see Reading): a look-up notes whether it read
    // from the files.
    if (ReadsAreLookups && Table)
        lookupsFromDisk_ = (lookupsFromDisk_ << 1) | (FileReads(*Table) != readsAtLookup_ ? 1u : 0u);
    if (!readLocked_) return;
    // Cleared before the unlock, so that a repeated call, from Close for instance, does not unlock
    // a second time.
    readLocked_ = false;
    if (Table) Table->ReadUnlock();
}

void TDataCursor::BeginWrite() {
    // A change that could not be taken back left the indexes out of step
    // with the records: nothing more is written before a repair.
    if (Table && Table->NeedsRepair) Fail(ISAM_INDEXCORRUPT);
    if (canned_) SettleCannedRows();
    // No lock is taken here and writeLocked_ stays false, which makes the matching EndWrite a
    // no-op.
    if (Exclusive || ReadOnlyMedia) return;
    // The read lock is given up before the write lock is asked for: two cursors that each kept
    // theirs while waiting to write would block each other.
    if (readLocked_) EndRead();
    bool changed = Table->WriteLockAndCheck();
    // Set before the view is rebuilt, so that EndWrite or Close can release the lock if the
    // rebuild throws.
    writeLocked_ = true;
    if (changed || TableChangedSinceSave()) {
        // Others wrote: the counters were re-read with the headers.
        SaveChangeCounters();
        std::vector<uint8_t> mark = GetBookmark();
        RecalcView();
        SetToBookmark(mark.data(), true, true);
    }
}

void TDataCursor::EndWrite() {
    if (!writeLocked_) return;
    writeLocked_ = false;
    if (Table) Table->WriteUnlock();
}

// ---------------------------------------------------------------------------
// Callbacks

void TDataCursor::DoProgress(int percent) {
    if (progressHandler_) progressHandler_(percent);
}
void TDataCursor::DoLog(const std::string& text) {
    if (logHandler_) logHandler_(text);
}
// The two flags are the handler's answer. Without a handler they keep the values the caller put
// in, so the caller must set them first.
void TDataCursor::DoDataLost(TDataLossCause cause, const std::string& text, bool& goOn, bool& stopAsking) {
    if (dataLostHandler_) dataLostHandler_(cause, text, goOn, stopAsking);
}
int TDataCursor::GetProgressStepPercent() const {
    TDataSession* s = Database ? Database->Session : nullptr;
    return s ? s->GetProgressPercentStep() : 100;
}

// ---------------------------------------------------------------------------
// Fields

void TDataCursor::ClearRecordBuffer(uint8_t* record) const { std::memset(record, 0, size_t(RecordSize)); }

TFieldDefinition* TDataCursor::FieldDefByNumber(int32_t n) {
    if (n < 1 || n > FieldCount) Fail(ISAM_OUTOFRANGE, {}, std::to_string(n));
    return &FieldDefs[size_t(n - 1)];
}

TFieldDefinition* TDataCursor::FieldDefByName(const std::string& name) {
    for (auto& d : FieldDefs)
        if (SameTextShort(d.GetName(), name)) return &d;
    Fail(ISAM_OUTOFRANGE, {}, name);
}

// Searches by the table field number a definition carries, not by its place in the cursor's list,
// as the two can differ after SetFieldDefs. Returns null when the cursor does not show that field.
TFieldDefinition* TDataCursor::GetSourceFieldDef(int32_t number) {
    if (number == FieldNumberRecordID) return &Table->DataFile->RecordIDDef;
    if (number == FieldNumberRecordHash) return &Table->DataFile->RecordHashDef;
    for (auto& d : FieldDefs)
        if (d.GetNumber() == number) return &d;
    return nullptr;
}

// The RecordID fills bytes 5 to 8 of a record, little-endian, and the hash bytes 9 to 24. BuildKey
// and ReadFieldValue use the same positions directly.
int32_t TDataCursor::GetRecordID(const uint8_t* record) { return LoadLE<int32_t>(record + 5); }
void TDataCursor::SetRecordID(uint8_t* record, int32_t id) { StoreLE<int32_t>(record + 5, id); }

void TDataCursor::ComputeRecordHash(uint8_t* record) const {
    uint8_t digest[16];
    // Over the stored bytes only: computed values never reach the table.
    MD5OfBuffer(record + RecordHeaderSize, size_t(GetStoredRecordSize() - RecordHeaderSize), digest);
    std::memcpy(record + 9, digest, 16);
}

// Returns true for a null field. A null `value` asks for that test alone; otherwise the buffer
// must hold the field's physical size, 4 bytes for a BLOB reference or the RecordID, 16 for the
// hash.
bool TDataCursor::ReadFieldValue(const TFieldDefinition& d, const uint8_t* record, void* value) const {
    // The pseudo fields' numbers are stored as 16-bit -1 and -2.
    const int32_t number = int16_t(d.GetNumber());
    if (number == FieldNumberRecordID) {
        if (value) std::memcpy(value, record + 5, 4);
        return false;
    }
    if (number == FieldNumberRecordHash) {
        if (value) {
            std::memcpy(value, record + 9, 16);
            // A row kept canned carries no hash until it is asked for.
            static const uint8_t none[16] = {};
            if (std::memcmp(value, none, 16) == 0) {
                // The hash is worked out in a copy, because ComputeRecordHash writes into the
                // record it is given and the caller's record is const.
                std::vector<uint8_t> copy(record, record + GetStoredRecordSize());
                ComputeRecordHash(copy.data());
                std::memcpy(value, copy.data() + 9, 16);
            }
        }
        return false;
    }
    const uint8_t* at = record + d.GetOffset();
    size_t size = d.GetDataType() == dtBlob ? 4 : d.GetPhysicalSize();
    if (value) {
        std::memset(value, 0, size);
        std::memcpy(value, at + 1, size);
    }
    return at[0] == 0;
}

void TDataCursor::WriteFieldValue(const TFieldDefinition& d, uint8_t* record, const void* value, bool empty,
                                  bool force) {
    const int32_t number = int16_t(d.GetNumber());
    if (number == FieldNumberRecordID || number == FieldNumberRecordHash) return;
    if (d.GetCalculated() && !force) return;
    StoreFieldValue(d, record, value, empty);
    // Computed fields may depend on the one just stored, so they are worked out again. A forced
    // write of a computed field skips this, as it stores a result of that very calculation.
    if (!d.GetCalculated()) CalculateFields(record);
}

// Writes the null byte and the value. A null `value` zeroes the value bytes as well, so that two
// null fields are equal byte for byte, which the record hash depends on.
void TDataCursor::StoreFieldValue(const TFieldDefinition& d, uint8_t* record, const void* value, bool empty) {
    uint8_t* at = record + d.GetOffset();
    const size_t size = d.GetPhysicalSize();
    if (!value) {
        at[0] = 0;
        std::memset(at + 1, 0, d.GetDataType() == dtBlob ? 4 : size);
        return;
    }
    switch (d.GetDataType()) {
    case dtString: {
        const char* text = static_cast<const char*>(value);
        std::string s(text, strnlen(text, size));
        // Trailing blanks are dropped unless the field is of fixed length. "abc  " is stored as
        // "abc", and a text of blanks alone ends up empty and is therefore stored as null below.
        if (d.GetDataSubtype() != dstFixed)
            while (!s.empty() && s.back() == ' ') s.pop_back();
        if (d.GetCharCase() == 1) LocaleLowerCase(LocaleId, s);
        if (d.GetCharCase() == 2) LocaleUpperCase(LocaleId, s);
        // The size includes a closing zero byte: a field of size 11 keeps at most 10 bytes of
        // text. The cut comes after the case change, so it applies to the final length.
        if (s.size() > size - 1) s.resize(size - 1);
        std::memset(at + 1, 0, size);
        std::memcpy(at + 1, s.data(), s.size());
        at[0] = s.empty() ? 0 : 1;
        return;
    }
    case dtBlob: {
        int32_t ref = LoadLE<int32_t>(static_cast<const uint8_t*>(value));
        StoreLE<int32_t>(at + 1, ref);
        // A positive reference names a stored value and 0 means null. A negative one is the
        // negated handle of an open BLOB, whose content is not known here, so the caller's `empty`
        // decides.
        at[0] = ref > 0 ? 1 : ref == 0 ? 0 : !empty;
        return;
    }
    case dtBoolean: {
        // Any non-zero value is stored as 1, so that equal truth values have equal bytes in the
        // record and its hash.
        uint16_t b = LoadLE<uint16_t>(static_cast<const uint8_t*>(value)) != 0;
        StoreLE<uint16_t>(at + 1, b);
        at[0] = 1;
        return;
    }
    default: std::memcpy(at + 1, value, size); at[0] = 1;
    }
}

bool TDataCursor::GetFieldData(int32_t field, const uint8_t* record, void* value) {
    return ReadFieldValue(*FieldDefByNumber(field), record, value);
}

void TDataCursor::PutFieldData(int32_t field, uint8_t* record, const void* value) {
    WriteFieldValue(*FieldDefByNumber(field), record, value);
}

// ---------------------------------------------------------------------------
// Index states and keys

namespace {

TFieldShape ShapeOf(const TFieldDefinition& d) {
    TFieldShape s;
    s.DataType = d.GetDataType();
    s.DataSubtype = d.GetDataSubtype();
    s.DeclaredLength = d.GetDeclaredSize();
    s.DeclaredScale = d.GetDeclaredDecimals();
    s.Size = d.GetPhysicalSize();
    s.Scale = d.GetPhysicalDecimals();
    return s;
}

// Whether a key field of `shape` at `offset` lies inside records of
// `recordSize` bytes (its null byte, then its value).
bool KeyFieldFitsRecord(const TFieldShape& shape, int32_t offset, int32_t recordSize) {
    // The sum is made in 64 bits so that a huge offset from a damaged header cannot wrap round and
    // pass. A 4-byte value at offset 40 needs 40 + 4 + 1 = 45 bytes of record.
    return offset >= RecordHeaderSize && shape.Size > 0 && int64_t(offset) + shape.Size + 1 <= recordSize;
}

}  // namespace

// The states of the indexes from their definitions. Every width a header
// gives is checked before a key is built from it: each key field lies inside
// the record, the fields and the RecordID suffix fit the key size, and the key
// size fits the key buffers. A definition that does not is damage: a repair
// opener marks the index damaged (verify reports it, repair rebuilds it),
// anyone else is refused with the engine's error.
void TDataCursor::LoadIndexStates() {
    // Computed fields can make the cursor's record longer than the stored one. The smaller size is
    // the limit, so a key field has to lie within the stored bytes.
    const int32_t recordSize = Table ? std::min(RecordSize, Table->GetRecordSize()) : RecordSize;
    // For a normal opener this does not return, because Fail raises. After it, the loop below goes
    // on only for a repair, with the index marked unusable.
    auto damaged = [&](TIndexState& s) {
        if (!OpenForRepair) Fail(ISAM_INDEXCORRUPT);
        s.Valid = false;
        s.Damaged = true;
    };
    for (int32_t n = 0; n < IndexSlotCount; ++n) {
        TIndexState& s = states_[size_t(n)];
        s = TIndexState();
        if (n > LastIndexNumber() && n != TextIndexSlot) continue;
        const TIndexDefinition* d = IndexDef(n);
        if (!d || d->GetKeySize() == 0) continue;
        s.Valid = true;
        if (n == TextIndexSlot) {
            s.Name = d->GetName();
            s.KeySize = d->GetKeySize();
            s.Unique = true;
            s.Uncounted = true;
            s.Text = true;
            s.Bytewise = true;  // upper-cased words compare byte by byte
            s.FieldsSize = s.KeySize;
            if (s.KeySize > MaxKeyBytes) damaged(s);
            continue;
        }
        s.Name = d->GetName();
        s.KeySize = d->GetKeySize();
        // Slot 0, the primary index, counts as unique whatever its definition says, so its keys
        // carry no RecordID suffix.
        s.Unique = d->GetUnique() || n == 0;
        s.CaseInsensitive = d->GetCaseInsensitive();
        s.Uncounted = d->GetUncounted();
        int32_t at = 0;
        for (int i = 0; i < d->GetFieldCount() && i < MaxKeyFields; ++i) {
            uint16_t number = d->GetFieldNumber(i);
            if (number == 0) break;
            TIndexKeyField f;
            f.Descending = d->SortsDescending(i);
            if (number == KeyFieldRecordID) {
                f.Number = FieldNumberRecordID;
                // The offset points one byte before the value, as for ordinary fields with their
                // null byte: 4 + 1 = 5 is where the RecordID starts, and 8 + 1 = 9 where the hash
                // does.
                f.Offset = 4;
                f.Shape.DataType = dtInteger;
                f.Shape.Size = 4;
                f.Width = 5;
            } else if (number == KeyFieldRecordHash) {
                f.Number = FieldNumberRecordHash;
                f.Offset = 8;
                f.Shape.DataType = dtBytes;
                f.Shape.Size = 16;
                f.Width = 17;
            } else {
                const TFieldDefinition* fd = Table->GetFieldDef(number);
                if (!fd) {
                    s.Valid = false;
                    break;
                }
                f.Number = number;
                f.Offset = fd->GetOffset();
                f.Shape = ShapeOf(*fd);
                if (!KeyFieldFitsRecord(f.Shape, f.Offset, recordSize)) {
                    damaged(s);
                    break;
                }
                f.Width = FieldKeySize(f.Shape) + 1;
                f.String = fd->GetDataType() == dtString;
            }
            f.KeyOffset = at;
            at += f.Width;
            // One descending field or one string under a locale is enough to rule out a plain byte
            // comparison of the whole key; CompareKeys then goes field by field.
            if (f.Descending || (f.String && LocaleId != 0)) s.Bytewise = false;
            s.Fields.push_back(f);
        }
        s.FieldsSize = at;
        // A non-unique key needs 4 more bytes for the RecordID. Fields of 5 and 17 bytes take 22,
        // so such an index needs a key size of at least 26. An index already found invalid is not
        // tested again.
        if (s.Valid && (s.KeySize > MaxKeyBytes || at + (s.Unique ? 0 : 4) > s.KeySize)) damaged(s);
    }
}

// Switches the key layout only. The current key, page and position still belong to the old index
// afterwards, so the caller has to position the cursor anew.
void TDataCursor::SelectIndex(int32_t n) {
    if (n == IndexNumber && (state_ || n == NoIndex)) return;
    if (n != NoIndex && (n < 0 || n >= IndexSlotCount || !states_[size_t(n)].Valid)) Fail(ISAM_INDEXCORRUPT);
    IndexNumber = n;
    if (n == NoIndex) {
        state_ = nullptr;
        IndexName.clear();
        KeySize = 4;
        // In record-number order no tree leads from record to record and slots may be free, so the
        // bitmap has to say which ones hold a record, filter or not.
        BitmapActive = true;
    } else {
        state_ = &states_[size_t(n)];
        IndexName = state_->Name;
        KeySize = state_->KeySize;
        BitmapActive = filtered_;
    }
}

bool TDataCursor::IsUniqueIndex(int32_t n) const { return states_[size_t(n)].Unique; }

// Names the currently selected index, so the index whose key clashed must still be selected when
// this is called.
void TDataCursor::RaiseDuplicateKey() const { Fail(ISAM_KEYVIOL, IndexName.empty() ? "Primary" : IndexName); }

void TDataCursor::BuildKey(const uint8_t* record, uint8_t* key) const {
    if (!state_) {
        // Without an index the key is the slot number, taken from the cursor's position and not
        // from `record`, so PhysicalRecNo must already be the slot meant.
        StoreLE<int32_t>(key, PhysicalRecNo);
        return;
    }
    // Clears what fields leave unwritten. A null field then has a 0 flag and zero value bytes, so
    // all nulls are equal and sort before any value, whose flag is 1.
    std::memset(key, 0, size_t(KeySize));
    for (const TIndexKeyField& f : state_->Fields) {
        uint8_t* out = key + f.KeyOffset;
        if (f.Number == FieldNumberRecordID) {
            out[0] = 1;
            EncodeIntegerKey(LoadLE<int32_t>(record + 5), out + 1);
        } else if (f.Number == FieldNumberRecordHash) {
            out[0] = 1;
            std::memcpy(out + 1, record + 9, 16);
        } else {
            const uint8_t* at = record + f.Offset;
            out[0] = at[0] ? 1 : 0;
            if (at[0]) EncodeFieldKey(f.Shape, at + 1, out + 1, LocaleId, state_->CaseInsensitive);
        }
    }
    // The suffix makes keys with equal fields distinct, as the tree requires: records 7 and 9 with
    // the same values differ only in these last 4 bytes.
    if (!state_->Unique) EncodeIntegerKey(LoadLE<int32_t>(record + 5), key + state_->FieldsSize);
}

int TDataCursor::CompareKeys(const uint8_t* a, const uint8_t* b, int32_t length) const {
    if (!state_ || state_->Bytewise) return CompareBytes(a, b, uint32_t(length));
    int32_t used = 0;
    for (const TIndexKeyField& f : state_->Fields) {
        if (used >= length) return 0;
        // Only the first `length` bytes count, and they may end inside a field. With widths 17 and
        // 9 and a length of 20, the second field is compared over 3 bytes, its null byte and 2 key
        // bytes.
        int32_t n = std::min(f.Width, length - used);
        int c;
        if (f.String && collation_) {
            // The null byte is compared on its own first, because the collation must see only
            // text. Two nulls or two values go on to the text comparison, whose end is the first
            // zero byte or the field's end.
            c = CompareBytes(a + used, b + used, 1);
            if (c == 0 && n > 1) {
                const char* sa = reinterpret_cast<const char*>(a + used + 1);
                const char* sb = reinterpret_cast<const char*>(b + used + 1);
                // The case tables of UTF-8 texts map ASCII letters only: a
                // case-insensitive index of them ignores case in the comparison.
                const bool ignoreCase = state_->CaseInsensitive && collation_->CodePage() == Utf8CodePage;
                c = collation_->Compare(sa, strnlen(sa, size_t(n - 1)), sb, strnlen(sb, size_t(n - 1)),
                                        ignoreCase);
            }
        } else {
            c = CompareBytes(a + used, b + used, uint32_t(n));
        }
        // Descending turns round the null byte's result too, so nulls come last in such a field.
        if (c != 0) return f.Descending ? -c : c;
        used += f.Width;
    }
    // What is left after the fields is the RecordID suffix, which sorts ascending even when the
    // fields descend.
    if (used < length) return CompareBytes(a + used, b + used, uint32_t(length - used));
    return 0;
}

// The number of key bytes covered by whole leading fields plus part of the next. With widths 5 and
// 21, one field and 3 characters give 5 + 1 + 3 = 9, the 1 being the null byte.
int32_t TDataCursor::PrefixLength(int32_t fieldCount, int32_t partialLength) const {
    if (!state_) return KeySize;
    int32_t n = 0, i = 0;
    for (; i < fieldCount && i < int32_t(state_->Fields.size()); ++i) n += state_->Fields[size_t(i)].Width;
    if (partialLength > 0 && i < int32_t(state_->Fields.size()))
        n += 1 + std::min(partialLength, state_->Fields[size_t(i)].Width - 1);
    return std::min(n, KeySize);
}

// Fills the key after its first `length` bytes with the lowest values in index order, so that it
// sorts at or before every key with that prefix. With an ascending and a descending non-string
// field of 5 bytes each and a length of 5, bytes 5 to 9 become 0xFF and the suffix 0.
void TDataCursor::PadLow(uint8_t* key, int32_t length) const {
    if (!state_) return;
    for (const TIndexKeyField& f : state_->Fields) {
        for (int32_t i = 0; i < f.Width; ++i) {
            int32_t at = f.KeyOffset + i;
            if (at < length) continue;
            key[at] = f.Descending ? (i == 0 || !f.String ? 0xFF : highChar_) : 0;
        }
    }
    for (int32_t at = std::max(length, state_->FieldsSize); at < KeySize; ++at) key[at] = 0;
}

// The mirror of PadLow, for the upper end: 0 in descending fields, the highest bytes in ascending
// ones. The suffix becomes 0xFF, so that every RecordID under the prefix is included.
void TDataCursor::PadHigh(uint8_t* key, int32_t length) const {
    if (!state_) return;
    for (const TIndexKeyField& f : state_->Fields) {
        for (int32_t i = 0; i < f.Width; ++i) {
            int32_t at = f.KeyOffset + i;
            if (at < length) continue;
            key[at] = f.Descending ? 0 : (i == 0 || !f.String ? 0xFF : highChar_);
        }
    }
    for (int32_t at = std::max(length, state_->FieldsSize); at < KeySize; ++at) key[at] = 0xFF;
}

// ---------------------------------------------------------------------------
// Full-text index parameters
//
// The parameter pages of the full-text index (kind 4, chained by their next
// link from the index's data root page) hold, each value starting on the
// next page when it does not fit in what is left of the page: the word
// count (4), per word its length (4) and characters, the space set's length
// (4) and its 32 bytes, the include set's length (4) and its 32 bytes.

namespace {

// Reads or writes values one after another along a page chain. It holds one pinned page at a time,
// which Room exchanges for the next and the destructor lets go. Built with page 0 it has no page,
// and Start must supply one before the first Put.
class TParamPages {
public:
    TParamPages(TDataCursor& cursor, TDataTable& table, int32_t first, bool writing)
        : cursor_(cursor), table_(table), writing_(writing), size_(table.GetPageDataSize()) {
        page_ = first ? Fetch(first) : nullptr;
    }
    ~TParamPages() {
        if (page_) page_->Unpin();
    }
    TPage* Page() const { return page_; }
    void Start(TPage* page) { page_ = page; }

    void Put(const void* bytes, int32_t n) {
        Room(n);
        page_->MarkChanged();
        std::memcpy(page_->DataBytes() + at_, bytes, size_t(n));
        at_ += n;
    }
    void Get(void* bytes, int32_t n) {
        // The length may come straight from the file. One that is negative or larger than a page
        // could never have been written, and refusing it ensures that the value fits once Room has
        // moved to a new page.
        if (n < 0 || n > size_) Corrupt();
        Room(n);
        std::memcpy(bytes, page_->DataBytes() + at_, size_t(n));
        at_ += n;
    }
    int32_t Get32() {
        uint8_t b[4];
        Get(b, 4);
        return LoadLE<int32_t>(b);
    }
    void Put32(int32_t v) {
        uint8_t b[4];
        StoreLE<int32_t>(b, v);
        Put(b, 4);
    }

private:
    [[noreturn]] void Corrupt() { cursor_.Fail(ISAM_INDEXCORRUPT); }
    TPage* Fetch(int32_t n) {
        TPage* p = nullptr;
        if (n <= 0 || n > table_.PageCount() || table_.GetPage(&cursor_, TextIndexSlot, n, p) != 1 || !p)
            Corrupt();
        if (p->GetPageKind() != pkData) {
            // The page must be let go here: Corrupt does not return, and no caller has received
            // the pointer yet.
            p->Unpin();
            Corrupt();
        }
        p->SizeForData();
        return p;
    }
    void Room(int32_t n) {
        // A value is never split. With 100 bytes per page and 90 used, a 12-byte value starts at 0
        // on the next page and the last 10 bytes stay unused. Reader and writer share this rule,
        // which is what keeps them in step.
        if (at_ + n <= size_) return;
        int32_t next = page_->GetNextPage();
        TPage* p;
        if (next != 0) {
            p = Fetch(next);
        } else {
            // A reader that runs out of pages has found a broken chain. A writer goes through the
            // existing pages first and adds a new one only at the end.
            if (!writing_) Corrupt();
            p = NewDataPage(cursor_, table_);
            page_->SetNextPage(p->Number);
        }
        // Let go only after the next page is in hand: a new page's number is linked into this one,
        // and if fetching fails the destructor still has a valid page to unpin.
        page_->Unpin();
        page_ = p;
        at_ = 0;
    }

public:
    static TPage* NewDataPage(TDataCursor& cursor, TDataTable& table) {
        TPage* p = table.IndexFile->TakeFreePage(&cursor, TextIndexSlot);
        p->SetPageKind(pkData);
        p->SizeForData();
        p->MarkChanged();
        std::memset(p->Image(), 0, size_t(p->ImageSize));
        return p;
    }

private:
    TDataCursor& cursor_;
    TDataTable& table_;
    bool writing_;
    int32_t size_;
    TPage* page_ = nullptr;
    int32_t at_ = 0;
};

}  // namespace

void TDataCursor::LoadTextIndexParams() {
    // Set before any word goes in, because the list is kept sorted by this locale's rules.
    StopWords.SetLocaleId(LocaleId);
    StopWords.Sorted = true;
    StopWords.Duplicates = TLocaleStringList::dupIgnore;
    StopWords.Clear();
    SpaceChars = TCharSet();
    IncludeChars = TCharSet();
    const int32_t first = Table->GetDataRootPage(TextIndexSlot);
    if (first != 0) {
        TParamPages pages(*this, *Table, first, false);
        int32_t count = pages.Get32();
        if (count < 0) Fail(ISAM_INDEXCORRUPT);
        std::string word;
        for (int32_t i = 0; i < count; ++i) {
            int32_t n = pages.Get32();
            // A negative length is raised to 0 only to give assign a valid size; Get then refuses
            // the length itself.
            word.assign(size_t(std::max(n, 0)), '\0');
            pages.Get(word.data(), n);
            StopWords.Add(word);
        }
        // A character set is 32 bytes, one bit for each of the 256 byte values; any other stored
        // length means damage.
        if (pages.Get32() != 32) Fail(ISAM_INDEXCORRUPT);
        pages.Get(SpaceChars.Bits, 32);
        if (pages.Get32() != 32) Fail(ISAM_INDEXCORRUPT);
        pages.Get(IncludeChars.Bits, 32);
    } else if (TDataEngine* e = DataEngine()) {
        e->GetTextIndexDefaults(StopWords, SpaceChars, IncludeChars);
    }
    // The flags are set last, so a load that fails is tried again by the next GetTextIndexParams.
    TextParamsChanged = false;
    TextParamsLoaded = true;
}

void TDataCursor::StoreTextIndexParams() {
    int32_t first = Table->GetDataRootPage(TextIndexSlot);
    TParamPages pages(*this, *Table, first, true);
    if (first == 0) {
        TPage* p = TParamPages::NewDataPage(*this, *Table);
        Table->SetDataRootPage(TextIndexSlot, p->Number);
        pages.Start(p);
    }
    // Put does not check lengths, so a word is cut here to what one page can take.
    const int32_t limit = Table->GetPageDataSize() - 4;
    pages.Put32(StopWords.Count());
    for (int i = 0; i < StopWords.Count(); ++i) {
        const std::string& w = StopWords[i];
        int32_t n = std::min<int32_t>(int32_t(w.size()), limit);
        pages.Put32(n);
        pages.Put(w.data(), n);
    }
    pages.Put32(32);
    pages.Put(SpaceChars.Bits, 32);
    pages.Put32(32);
    pages.Put(IncludeChars.Bits, 32);
    // The flush includes the index header, which holds the chain's first page when one was just
    // created above.
    FlushBuffers(false, false, false, true, false);
}

void TDataCursor::GetTextIndexParams() {
    if (TextParamsLoaded) return;
    if (remote_)
        RemoteTextIndexParams();
    else
        LoadTextIndexParams();
}

// The reference is to the cursor's own list, so its content changes with the next load or
// SetTextIndexParams.
const TLocaleStringList& TDataCursor::GetTextIndexStopWords() {
    GetTextIndexParams();
    return StopWords;
}

TCharSet TDataCursor::GetTextIndexSpaceChars() {
    GetTextIndexParams();
    return SpaceChars;
}

TCharSet TDataCursor::GetTextIndexIncludeChars() {
    GetTextIndexParams();
    return IncludeChars;
}

void TDataCursor::SetTextIndexParams(const TLocaleStringList* stopWords, const TCharSet* spaceChars,
                                     const TCharSet* includeChars) {
    StopWords.SetLocaleId(LocaleId);
    StopWords.Clear();
    if (stopWords)
        for (int i = 0; i < stopWords->Count(); ++i) StopWords.Add((*stopWords)[i]);
    SpaceChars = spaceChars ? *spaceChars : TCharSet();
    IncludeChars = includeChars ? *includeChars : TCharSet();
    // Marked as loaded so that a later getter does not overwrite the new values with the stored
    // ones. They reach the table only at Close, and not from a read-only cursor.
    TextParamsLoaded = true;
    TextParamsChanged = true;
}
