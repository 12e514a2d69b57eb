// Adding, building, deleting and switching indexes.

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/core/utils.h"
#include "dbengine/tables/canned_rows.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"
#include "platform/base/string_utils.h"

// Gate for the local index changes: the table must be open exclusively, writable and outside a
// transaction, tested in that order. The public methods call it after their remote branch, so a
// remote cursor never reaches it here.
void TDataCursor::CheckIndexChange() const {
    if (!Exclusive) Fail(ISAM_NEEDEXCLACCESS);
    if (ReadOnly) Fail(ISAM_OSEACCES);
    if (Database->InTransaction) Fail(ISAM_INTRANS);
}

// Sums key bytes up to the first field number 0, one null flag per field included: a BCD field (8
// + 1) followed by RecordID (4 + 1) gives 14. The 4 bytes of a non-unique index are left to the
// caller, and an empty list gives 0, which the callers reject. errorName only labels the failures.
int32_t TDataCursor::ComputeKeySize(const TIndexDefinition& d, const TFieldDefinition* fields,
                                    int32_t fieldCount, const std::string& errorName) const {
    int32_t size = 0;
    for (int i = 0; i < MaxKeyFields; ++i) {
        // The signed reading turns the stored 0xFFFF into -1 and 0xFFFE into -2; ordinary field
        // numbers stay positive.
        const int16_t n = int16_t(d.GetFieldNumber(i));
        if (n == 0) break;
        if (n == FieldNumberRecordID) {
            size += 5;
            continue;
        }
        if (n == FieldNumberRecordHash) {
            size += 17;
            continue;
        }
        const TFieldDefinition* f = nullptr;
        for (int32_t j = 0; j < fieldCount; ++j)
            if (fields[j].GetNumber() == n) f = &fields[j];
        if (!f) Fail(ISAM_INVALIDIDXDESC, errorName);
        if (f->GetDataType() == dtBlob) Fail(ISAM_SEARCHCOLREQD, errorName);
        TFieldShape shape;
        shape.DataType = f->GetDataType();
        shape.Size = f->GetPhysicalSize();
        size += FieldKeySize(shape) + 1;
    }
    return size;
}

namespace {
// Stops at the first 0 like ComputeKeySize, so the stored count covers the same fields that were
// sized. The result is at most 128 and fits the single count byte.
int32_t KeyFieldCount(const TIndexDefinition& d) {
    int i = 0;
    while (i < MaxKeyFields && d.GetFieldNumber(i) != 0) ++i;
    return i;
}
}  // namespace

// Replaces the default primary index and fills the new one from the records. Everything that can
// reject the definition runs before the backup, so a refused definition leaves the table
// untouched.
void TDataCursor::AddPrimaryIndex(TIndexDefinition definition) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteIndexChange(remote_code::AddPrimaryIndex, &definition, {});
    CheckIndexChange();
    int32_t size = ComputeKeySize(definition, FieldDefs.data(), FieldCount, "Primary");
    // A page must have room for three keys: with 4096-byte pages and a 13-byte header the limit is
    // 4083 / 3 = 1361. On large pages MaxKeyBytes takes over.
    const int32_t limit = std::min(MaxKeyBytes, (Table->GetIndexPageSize() - PageHeaderSize) / 3);
    if (size > limit || size == 0) Fail(ISAM_INVALIDKEY, "Primary");
    definition.SetName("");
    definition.SetUnique(true);
    definition.SetKeySize(uint16_t(size));
    definition.SetFieldCount(uint8_t(KeyFieldCount(definition)));
    if (!Table->IsPrimaryIndexDefault()) Fail(ISAM_PRIMARYKEYREDEFINE, "Primary");
    Table->BackupIndexFile(Database);
    // The default primary index's pages go before its definition.
    const int32_t saved = IndexNumber;
    // RootPage and FreeIndexPages work on the selected index, so the primary has to be selected
    // before its tree is given back.
    SelectIndex(0);
    if (RootPage() != 0) FreeIndexPages(RootPage());
    Table->SetRootPage(0, 0);
    Table->SetPrimaryIndex(definition);
    LoadIndexStates();
    // 128 is no slot number (slots run 0..31), so the cursor stands on none of them when
    // SelectIndex picks one from the reloaded states.
    IndexNumber = 128;
    SelectIndex(saved == NoIndex ? NoIndex : 0);
    BuildAddedIndex(0);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition definition) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteIndexChange(remote_code::AddSecondaryIndex, &definition, {});
    CheckIndexChange();
    const std::string name = definition.GetName();
    int32_t size = ComputeKeySize(definition, FieldDefs.data(), FieldCount, name);
    const int32_t limit = std::min(MaxKeyBytes, (Table->GetIndexPageSize() - PageHeaderSize) / 3);
    if (size > limit || size == 0) Fail(ISAM_INVALIDKEY, name);
    // The RecordID that ends a non-unique key is added after the limit test, so it does not count
    // against the limit: fields of 14 bytes give a stored key size of 18.
    if (!definition.GetUnique()) size += 4;
    definition.SetKeySize(uint16_t(size));
    definition.SetFieldCount(uint8_t(KeyFieldCount(definition)));
    Table->BackupIndexFile(Database);
    try {
        Table->AddSecondaryIndex(definition);
    } catch (...) {
        // Takes the same arguments as after a finished build, where the current index file has to
        // stay; a stopped build passes false to get the old file back.
        Table->RestoreIndexFile(Database, true, true);
        throw;
    }
    LoadIndexStates();
    // A new secondary index takes the slot equal to the raised count: with two present it becomes
    // number 3.
    BuildAddedIndex(Table->GetSecondaryIndexCount());
}

// Walks the physical slots once and inserts a key for each active record into index n. The caller
// must have backed up the index file and loaded the new index states. A build stopped through goOn
// puts the old index file back and returns normally, so the caller gets no exception; an error
// outside the per-record handling restores it too and is rethrown.
void TDataCursor::BuildAddedIndex(int32_t n) {
    const int32_t saved = IndexNumber;
    bool goOn = true, stopAsking = false, dataSaved = false;
    const int32_t slots = Table->PhysicalRecordCount();
    // At least 1, since a step of 0 would report progress at every slot.
    const int step = std::max(1, GetProgressStepPercent());
    int lastPercent = -1;
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize));
    // Duplicates given up go once the build went through: a stopped build
    // puts back the index file alone, which must still match the records.
    std::vector<int32_t> givenUp;
    try {
        if (Table->GetRecordCount() > 0) {
            SelectIndex(n);
            // True for the primary and for unique secondary indexes. A non-unique key ends in the
            // RecordID, so two records cannot share one.
            const bool check = !(n > 0 && !IsUniqueIndex(n));
            for (int32_t slot = 1; slot <= slots && goOn; ++slot) {
                TRecord* r = nullptr;
                for (int attempt = 0; attempt < 2 && !r; ++attempt)
                    Table->GetRecord(this, slot, r, TBufferedFile::dirForward, true);
                if (!r) Fail(ISAM_INDEXCORRUPT);
                const bool active = r->GetStatus() == 0;
                // The image is copied so that the record can be unpinned before the index work
                // starts.
                LoadStoredImage(r, record.data());
                r->Unpin();
                if (active) {
                    try {
                        BuildKey(record.data(), keyA_.data());
                        if (check && KeyExists(keyA_.data())) RaiseDuplicateKey();
                        InsertKey(keyA_.data(), slot);
                    } catch (const EIsamEngineError& e) {
                        const bool duplicate = e.ErrorCode() == ISAM_KEYVIOL;
                        // Once stopAsking is set, later engine errors skip the question and the
                        // build carries on, so further duplicates are given up without asking.
                        if (!stopAsking)
                            DoDataLost(duplicate ? dlKeyViolation : dlUnknown, duplicate ? e.ErrorText() : "",
                                       goOn, stopAsking);
                        if (goOn && duplicate) {
                            // The data file as it was goes beside the table
                            // before the first record is given up.
                            if (!dataSaved) BackupDataFile();
                            dataSaved = true;
                            DoLog("Record " + std::to_string(slot) + " deleted: " + e.ErrorText());
                            // Only noted here; the record and its keys in the other indexes stay
                            // until the whole pass has succeeded.
                            givenUp.push_back(slot);
                        }
                    } catch (...) { DoDataLost(dlUnknown, "", goOn, stopAsking); }
                }
                // Widened to 64 bits because slot * 100 passes the 32-bit range above 21,474,836
                // slots.
                int percent = int(int64_t(slot) * 100 / slots);
                // With a step of 30, reports come at 30, 60 and 90; the call after the loop adds
                // the closing 100.
                if (percent - std::max(lastPercent, 0) >= step || (lastPercent < 0 && percent >= step)) {
                    DoProgress(percent);
                    lastPercent = percent;
                }
            }
            if (goOn)
                for (int32_t slot : givenUp) {
                    // DeleteRecordAt passes over whichever index is selected on entry, so n has to
                    // be selected again before each following call.
                    DeleteRecordAt(slot);
                    SelectIndex(n);
                }
            if (goOn && lastPercent != 100) DoProgress(100);
        }
    } catch (...) {
        goOn = false;
        SelectIndex(saved == NoIndex ? NoIndex : 0);
        Table->RestoreIndexFile(Database, false, true);
        // The buffers may still hold pages of the abandoned build, so they are dropped before the
        // definitions and states are loaded again.
        Table->DropBuffers(false, true, true);
        LoadIndexStates();
        IndexNumber = 128;
        SelectIndex(saved == NoIndex ? NoIndex : 0);
        throw;
    }
    if (goOn) {
        IndexNumber = 128;
        SelectIndex(saved == NoIndex || saved <= LastIndexNumber() ? saved : 0);
        // Written out before the backup is dealt with: until the new index is on disk, the backup
        // is the only complete index file.
        FlushBuffers(true, false, false, true, true);
        Table->RestoreIndexFile(Database, true, true);
    } else {
        Table->RestoreIndexFile(Database, false, true);
        Table->DropBuffers(false, true, true);
        LoadIndexStates();
        IndexNumber = 128;
        SelectIndex(saved == NoIndex || saved <= LastIndexNumber() ? saved : 0);
    }
    ClearRange();
    SetToBegin();
}

// Cached changes are written first so that the copy holds them. The copy stands beside the table
// under its name, with the engine's extension or ".dbk" when there is no engine.
void TDataCursor::BackupDataFile() {
    TDataEngine* e = DataEngine();
    Table->WriteChanges(false, true, false, false, true);
    const std::string name = Database->Path + TableName + (e ? e->TableDataBackupExtension : ".dbk");
    Table->DataFile->CopyToFile(name, 0, 0, nullptr, nullptr);
}

// Removes the record in a slot from every index (but the one being built,
// which does not hold it), the word index and the record count, gives its
// BLOBs back and frees its slot.
void TDataCursor::DeleteRecordAt(int32_t slot) {
    TRecord* r = nullptr;
    for (int attempt = 0; attempt < 2 && !r; ++attempt) Table->GetRecord(this, slot, r);
    if (!r) Fail(ISAM_INDEXCORRUPT);
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize), 0);
    LoadStoredImage(r, record.data());
    r->Unpin();
    const int32_t building = IndexNumber;
    for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
        if (n == building || !states_[size_t(n)].Valid) continue;
        SelectIndex(n);
        BuildKey(record.data(), keyA_.data());
        // Deletes the key only when it belongs to this slot. A duplicate's key value may be held
        // by another record, whose entry must stay.
        if (KeyExistsForRecord(keyA_.data(), slot)) DeleteKey(keyA_.data());
    }
    DeleteRecordWords(record.data());
    SelectIndex(building);
    // The BLOBs are found through the copied image and given back before the slot is freed.
    ReleaseStoredBlobs(record.data());
    FreeRecordSlot(slot);
    Table->DecRecordCount();
}

// Frees the index's pages and clears its root. Slot 0 falls back to the default definition rather
// than disappearing, and with rebuild its keys are built anew. Without compact, a secondary index
// loses its pages but keeps its definition. The cursor ends on the primary index, except when the
// primary is already the default and nothing is done.
void TDataCursor::RemoveIndex(int32_t n, bool rebuild, bool compact) {
    if (n == 0 && Table->IsPrimaryIndexDefault()) return;
    SelectIndex(n);
    if (RootPage() != 0) FreeIndexPages(RootPage());
    Table->SetRootPage(n, 0);
    if (n == 0) {
        Table->SetIndexDef(0, TIndexDefinition::DefaultPrimary());
    } else if (compact) {
        Table->DeleteIndex(n, true);
    } else {
        Table->SetRootPage(n, 0);
    }
    LoadIndexStates();
    IndexNumber = 128;
    SelectIndex(0);
    if (n == 0 && rebuild) BuildIndexKeys();
}

// Fills the selected index, which must have no keys yet, and counts the records afresh: 10 slots
// with 3 inactive end at a count of 7. There is no duplicate check, as the callers use it for the
// default primary index, whose RecordID keys are unique.
void TDataCursor::BuildIndexKeys() {
    Table->SetRecordCount(0);
    const int32_t slots = Table->PhysicalRecordCount();
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize));
    for (int32_t slot = 1; slot <= slots; ++slot) {
        TRecord* r = nullptr;
        for (int attempt = 0; attempt < 2 && !r; ++attempt)
            Table->GetRecord(this, slot, r, TBufferedFile::dirForward, true);
        if (!r) Fail(ISAM_INDEXCORRUPT);
        const bool active = r->GetStatus() == 0;
        LoadStoredImage(r, record.data());
        r->Unpin();
        if (!active) continue;
        Table->IncRecordCount();
        BuildKey(record.data(), keyA_.data());
        InsertKey(keyA_.data(), slot);
    }
}

void TDataCursor::ResetPrimaryIndex() {
    BeginWrite();
    try {
        const int32_t saved = IndexNumber;
        Table->SetPrimaryIndex(TIndexDefinition::DefaultPrimary());
        LoadIndexStates();
        IndexNumber = 128;
        SelectIndex(0);
        // Rebuilds only when the primary has no pages; an existing tree is kept.
        if (RootPage() == 0) BuildIndexKeys();
        FlushBuffers(true, false, false, true, true);
        Table->IndexRecreated = false;
        if (saved != 128 && saved != 0) SelectIndex(saved);
    } catch (...) {
        // The write begun above must be ended on the failing path as well.
        EndWrite();
        throw;
    }
    EndWrite();
}

void TDataCursor::DeleteIndex(const std::string& name) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteIndexChange(remote_code::DeleteIndex, nullptr, name);
    CheckIndexChange();
    const std::string wanted = Trim(name);
    int32_t found = -1;
    for (int32_t n = 0; n <= LastIndexNumber() && found < 0; ++n)
        if (SameTextShort(Trim(IndexDef(n)->GetName()), wanted)) found = n;
    if (found < 0) Fail(ISAM_INVALIDINDEXNAME, name);
    // The range goes first, while the index it was set on still exists.
    ClearRange();
    RemoveIndex(found, true, true);
    FlushBuffers(true, false, false, true, true);
    IndexNumber = 128;
    SelectIndex(0);
    RecalcView();
    SetToBegin();
}

void TDataCursor::DeleteAllIndexes() {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteIndexChange(remote_code::DeleteAllIndexes, nullptr, {});
    CheckIndexChange();
    ClearRange();
    // Runs downwards so that removing a slot cannot renumber those still to be removed; the
    // primary comes last.
    for (int32_t n = LastIndexNumber(); n >= 0; --n) RemoveIndex(n, true, true);
    FlushBuffers(true, false, false, true, true);
    IndexNumber = 128;
    SelectIndex(0);
    RecalcView();
    SetToBegin();
}

// Switches the order while keeping the cursor on its current record, or at its beginning or end.
// An invalid number fails before anything has changed.
void TDataCursor::SetIndexNumber(int32_t n) {
    if (n == IndexNumber) return;
    if (n != NoIndex && (n < 0 || n >= IndexSlotCount || !states_[size_t(n)].Valid))
        Fail(ISAM_INVALIDINDEXNAME);
    // Canned rows walk the primary index or record order; away from a row
    // the cursor keeps its end.
    if (ServesCanned() && (n == 0 || n == NoIndex) && (AtBeginning || AtEnd)) {
        const bool wasBeginning = AtBeginning, wasEnd = AtEnd;
        SelectIndex(n);
        PlaceOnCanned(canned_->Position);
        AtBeginning = wasBeginning;
        AtEnd = wasEnd;
        return;
    }
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSetIndexNumber(n);
    ClearRange();
    const bool wasBeginning = AtBeginning, wasEnd = AtEnd;
    SelectIndex(n);
    // The current record's slot number, read from the buffer at offset 1. Without an index it
    // becomes the physical position from which the cursor finds its record again.
    const int32_t slot = LoadLE<int32_t>(RecordBuffer.data() + 1);
    Reading<void>([&] {
        RecalcView();
        AtBeginning = wasBeginning;
        AtEnd = wasEnd;
        if (!state_) PhysicalRecNo = slot;
        RepositionOnCurrentRecord();
    });
}

void TDataCursor::SetIndexName(const std::string& name) {
    if (remote_) return RemoteSetIndexName(name);
    // Without a selected index state the current IndexName is not trusted as a match, and the
    // search below decides.
    if (state_ && SameTextShort(name, IndexName)) return;
    for (int32_t n = 0; n <= LastIndexNumber(); ++n)
        if (states_[size_t(n)].Valid && SameTextShort(IndexDef(n)->GetName(), name)) {
            SetIndexNumber(n);
            return;
        }
    Fail(ISAM_INVALIDINDEXNAME, name);
}

void TDataCursor::SetIndexDef(int32_t n, const TIndexDefinition& d) {
    Table->UpdateIndexDef(n, d);
    LoadIndexStates();
    // Only the selected index needs selecting again, to take up its reloaded state.
    if (n == IndexNumber) {
        IndexNumber = 128;
        SelectIndex(n);
    }
}
