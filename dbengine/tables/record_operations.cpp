// The write side of a cursor: default values, constraints, autoincrement
// values and RecordIDs, appending, modifying and deleting records, write
// back and the record, table and semaphore locks.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"
#include "platform/base/date_time.h"
#include "platform/os/system.h"

namespace {

// Ends the write bracket whatever happens.
struct TWriteBracket {
    TDataCursor& Cursor;
    // If BeginWrite throws, the object was never constructed, so the destructor doesn't run and
    // EndWrite isn't called for a bracket that did not open.
    explicit TWriteBracket(TDataCursor& c) : Cursor(c) { Cursor.BeginWrite(); }
    ~TWriteBracket() { Cursor.EndWrite(); }
};

// Type and subtype must both match: a plain dtInteger field is left alone by the autoincrement
// pass.
bool IsAutoInc(const TFieldDefinition& d) {
    return d.GetDataType() == dtInteger && d.GetDataSubtype() == dstAutoInc;
}

// Date values are held as a bare 32-bit day number, so the milliseconds are dropped. InitRecord
// and CheckLimitText both go through this function, which keeps defaults and limits on one scale.
int32_t DayOf(TDateTime t) {
    int32_t day = 0, ms = 0;
    DateTimeToDayMsecs(t, day, ms);
    return day;
}
int32_t MsecsOf(TDateTime t) {
    int32_t day = 0, ms = 0;
    DateTimeToDayMsecs(t, day, ms);
    return ms;
}
// Timestamps are stored as the double that TimestampOf builds from day and milliseconds, not as a
// TDateTime. Defaults and limits are converted here before they are stored or compared, otherwise
// the two scales would mix.
double StampOf(TDateTime t) {
    int32_t day = 0, ms = 0;
    DateTimeToDayMsecs(t, day, ms);
    return TimestampOf(day, ms);
}
bool Is(const std::string& text, const char* word) { return SameTextShort(text, word); }

}  // namespace

// ---------------------------------------------------------------------------
// Defaults and constraints

void TDataCursor::InitRecord(uint8_t* record) {
    // Zeroing the record clears the leading flag byte of each field, and a zero flag means null. A
    // field without a default therefore needs no further work below.
    std::memset(record, 0, size_t(RecordSize));
    if (!HasDefaults) {
        CalculateFields(record);
        return;
    }
    for (const TFieldDefinition& d : FieldDefs) {
        const std::string text = d.GetDefault();
        if (text.empty()) continue;
        // The buffer starts as zeros for every field and at most 512 bytes of text are copied in,
        // so a string is always followed by at least eight zero bytes. "abc" fills bytes 0 to 2
        // and byte 3 ends it.
        uint8_t value[520] = {};
        switch (d.GetDataType()) {
        case dtString: {
            // CURRENT_GUID is a keyword here, not text: each new record gets its own generated
            // value. Other text is copied as it stands.
            std::string s = Is(text, "CURRENT_GUID") ? NewGuidString() : text;
            std::memcpy(value, s.data(), std::min<size_t>(s.size(), 512));
            break;
        }
        case dtDate:
            // The keyword is resolved when the record is initialised, so the stored default is the
            // day on which the new record was begun, not the day it is appended.
            StoreLE<int32_t>(value,
                             Is(text, "CURRENT_DATE") ? DayOf(Now()) : DayOf(ParseCanonicalDate(text)));
            break;
        case dtBoolean: StoreLE<uint16_t>(value, ParseBooleanText(text)); break;
        case dtSmallInt: StoreLE<int16_t>(value, int16_t(std::stol(text))); break;
        case dtInteger: StoreLE<int32_t>(value, int32_t(std::stol(text))); break;
        case dtWord: StoreLE<uint16_t>(value, uint16_t(std::stoul(text))); break;
        case dtLargeInt: StoreLE<int64_t>(value, int64_t(std::stoll(text))); break;
        case dtFloat: {
            double f = ParseCanonicalFloat(text);
            std::memcpy(value, &f, 8);
            break;
        }
        case dtBcd: {
            // The default is converted with the field's own number of decimals, so the stored BCD
            // has the scale the field declares.
            TBcd b = CurrencyToBcd(d.GetPhysicalDecimals(), ParseCanonicalBcd(text));
            std::memcpy(value, &b, sizeof b);
            break;
        }
        case dtTime:
            StoreLE<int32_t>(value,
                             Is(text, "CURRENT_TIME") ? MsecsOf(Now()) : MsecsOf(ParseCanonicalTime(text)));
            break;
        case dtTimestamp: {
            double t;
            // A timestamp default takes three keywords. CURRENT_DATE gives today with 0
            // milliseconds, that is midnight, and CURRENT_TIME gives the present time on day 0.
            // Other text must be a canonical timestamp.
            if (Is(text, "CURRENT_TIMESTAMP"))
                t = StampOf(Now());
            else if (Is(text, "CURRENT_DATE"))
                t = TimestampOf(DayOf(Now()), 0);
            else if (Is(text, "CURRENT_TIME"))
                t = TimestampOf(0, MsecsOf(Now()));
            else
                t = StampOf(ParseCanonicalTimestamp(text));
            std::memcpy(value, &t, 8);
            break;
        }
        // A type without a case here, such as dtBlob, skips WriteFieldValue, so its default text
        // has no effect and the field stays null.
        default: continue;
        }
        WriteFieldValue(d, record, value);
    }
}

// Returns true when the value breaks the limit, not when it passes. Limits are inclusive: with a
// minimum of 10, 7 compares as -1 and fails, while 10 compares as 0 and passes both as minimum and
// as maximum.
bool TDataCursor::CheckLimitText(const std::string& limit, bool minimum, const TFieldDefinition& d,
                                 const uint8_t* value) const {
    // c < 0: the value lies below the limit.
    auto fails = [&](int c) { return minimum ? c < 0 : c > 0; };
    auto cmp = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
    switch (d.GetDataType()) {
    case dtString:
        // Strings are ordered by the table's locale, so a limit follows the same language rules as
        // the table's text and not the byte values.
        return fails(
            CompareLocaleStrings(LocaleId, reinterpret_cast<const char*>(value), limit.c_str(), false));
    case dtDate: return fails(cmp(LoadLE<int32_t>(value), DayOf(ParseCanonicalDate(limit))));
    case dtBoolean: {
        bool v = LoadLE<uint16_t>(value) != 0, l = ParseBooleanText(limit) != 0;
        // False sorts before true. Only two cases break a limit: a minimum of true with a false
        // value, and a maximum of false with a true value.
        return minimum ? (l && !v) : (!l && v);
    }
    // Both sides are widened to 64 bits, so a limit outside the field's own range still compares
    // correctly: a small integer of 32767 under a maximum of 100000 gives -1 and passes.
    case dtSmallInt: return fails(cmp(int64_t(LoadLE<int16_t>(value)), int64_t(std::stoll(limit))));
    case dtWord: return fails(cmp(int64_t(LoadLE<uint16_t>(value)), int64_t(std::stoll(limit))));
    case dtInteger: return fails(cmp(int64_t(LoadLE<int32_t>(value)), int64_t(std::stoll(limit))));
    case dtLargeInt: return fails(cmp(LoadLE<int64_t>(value), int64_t(std::stoll(limit))));
    case dtFloat: {
        double f;
        std::memcpy(&f, value, 8);
        return fails(cmp(f, ParseCanonicalFloat(limit)));
    }
    case dtBcd: {
        TBcd b;
        std::memcpy(&b, value, sizeof b);
        return fails(cmp(BcdToCurrency(b), ParseCanonicalBcd(limit)));
    }
    case dtTime: return fails(cmp(LoadLE<int32_t>(value), MsecsOf(ParseCanonicalTime(limit))));
    case dtTimestamp: {
        double t;
        std::memcpy(&t, value, 8);
        return fails(cmp(t, StampOf(ParseCanonicalTimestamp(limit))));
    }
    // Types without an order here can't break a limit, whatever limit text their definition
    // carries.
    default: return false;
    }
}

// Raises on the first field that breaks a rule, in field order, with the field's name in the
// error. The record itself is not changed, so callers run this before they store anything.
void TDataCursor::CheckConstraints(const uint8_t* record) {
    for (const TFieldDefinition& d : FieldDefs) {
        const std::string minimum = d.GetMinimum(), maximum = d.GetMaximum();
        if (!d.GetRequired() && minimum.empty() && maximum.empty()) continue;
        uint8_t value[520] = {};
        bool null = ReadFieldValue(d, record, value);
        // The required test comes before the limits, so an empty required field is reported as
        // missing and not as a value below its minimum.
        if (d.GetRequired() && null) Fail(ISAM_REQDERR, {}, d.GetName());
        if (!minimum.empty() && CheckLimitText(minimum, true, d, value))
            Fail(ISAM_MINVALERR, {}, d.GetName());
        if (!maximum.empty() && CheckLimitText(maximum, false, d, value))
            Fail(ISAM_MAXVALERR, {}, d.GetName());
    }
}

// Works in two passes. With raise false it fills empty fields with the next value but leaves the
// table's counter alone; with raise true it moves the counter up to the values in the record.
// AppendRecord runs its checks in between, so a refused record uses up no number.
void TDataCursor::AssignAutoIncValues(uint8_t* record, bool raise) {
    for (const TFieldDefinition& d : FieldDefs) {
        if (!IsAutoInc(d)) continue;
        uint8_t* at = record + d.GetOffset();
        const int32_t last = Table->GetLastAutoIncValue();
        if (!raise) {
            // A value the caller supplied is kept. With a last value of 41 an empty field gets 42;
            // a supplied 100 stays, the raising pass sets the counter to 100, and the next record
            // gets 101.
            if (at[0] != 0) continue;
            // A value past the largest would repeat one already handed out.
            if (last == INT32_MAX) Fail(ISAM_TABLEFULL, {}, d.GetName());
            // The field's first byte is the flag and the value starts one byte later. Both must be
            // written, since a zero flag would still read as null.
            StoreLE<int32_t>(at + 1, last + 1);
            at[0] = 1;
        } else {
            int32_t v = at[0] ? LoadLE<int32_t>(at + 1) : 0;
            // The counter only moves upwards, so a supplied value below the last one does not make
            // the table hand out old numbers again.
            if (v > last) Table->SetLastAutoIncValue(v);
        }
    }
}

// Follows the two passes of AssignAutoIncValues: the first writes an ID into the record, the
// second records it in the table. ModifyRecord uses the second pass alone, because a kept ID may
// be higher than the table's last one.
void TDataCursor::AssignRecordID(uint8_t* record, bool raise) {
    const int32_t last = Table->GetLastRecordID();
    if (!raise) {
        // IDs wrap instead of running out: after INT32_MAX, or from a negative last value, the
        // next ID is 1. With KeepRecordIDs set, the ID already in the record stays.
        if (!KeepRecordIDs) SetRecordID(record, last == INT32_MAX || last < 0 ? 1 : last + 1);
        return;
    }
    const int32_t id = GetRecordID(record);
    // After a wrap the new ID 1 is smaller than the last one, so it needs its own test to be taken
    // as the new last ID. With KeepRecordIDs a 1 came from the caller and does not reset the
    // counter.
    if (id > last || (last == INT32_MAX && id == 1 && !KeepRecordIDs)) Table->SetLastRecordID(id);
}

// ---------------------------------------------------------------------------
// Keys of a whole record

void TDataCursor::CheckUniqueKeys(const uint8_t* record) {
    // Runs before anything is stored, so a duplicate is refused with no key to take back. The loop
    // leaves the last checked index selected and its key in keyA_; the caller has to select its
    // own index again.
    for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
        if (!states_[size_t(n)].Valid || !IsUniqueIndex(n)) continue;
        SelectIndex(n);
        BuildKey(record, keyA_.data());
        if (KeyExists(keyA_.data())) RaiseDuplicateKey();
    }
}

// Must be called from inside a catch handler, because the bare throw passes on the exception being
// handled. When the taking back failed, the index error replaces the first one: the indexes then
// no longer match the records.
void TDataCursor::RethrowAfterTakeBack(bool undone) {
    if (!undone) Fail(ISAM_INDEXCORRUPT);
    throw;
}

void TDataCursor::InsertAllKeys(const uint8_t* record, int32_t slot) {
    // Stays -1 until one key is in, so a failure on the first index leaves nothing for the loop in
    // the handler to do.
    int32_t done = -1;
    try {
        for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
            if (!states_[size_t(n)].Valid) continue;
            SelectIndex(n);
            BuildKey(record, keyA_.data());
            InsertKey(keyA_.data(), slot);
            // Set only after InsertKey returned, so the index that failed is not among those taken
            // back. A failure on index 2 leaves 1 here, and the handler deletes the keys of 1 and
            // then 0.
            done = n;
        }
    } catch (...) {
        // Takes back the keys already in, so none points at the slot.
        bool undone = true;
        for (int32_t n = done; n >= 0; --n) {
            if (!states_[size_t(n)].Valid) continue;
            // TakeBack stands first in the condition so that it runs for each remaining index even
            // when an earlier one could not be undone.
            undone = TakeBack([&] {
                         SelectIndex(n);
                         // The key is built again for each index, as keyA_ is shared and holds the
                         // key of whichever index came last.
                         BuildKey(record, keyA_.data());
                         DeleteKey(keyA_.data());
                     }) &&
                     undone;
        }
        RethrowAfterTakeBack(undone);
    }
}

void TDataCursor::DeleteAllKeys(const uint8_t* record, int32_t slot) {
    // Every key is looked for first, so a damaged index fails before any
    // other index loses the record's key; each index's descent is kept for
    // the deletion (the indexes share no page).
    keyPaths_.resize(size_t(std::max(LastIndexNumber() + 1, 0)));
    for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
        if (!states_[size_t(n)].Valid) continue;
        SelectIndex(n);
        BuildKey(record, keyA_.data());
        // The key has to be found under this very slot; another record's equal key does not count.
        // Failing here leaves all indexes as they were.
        if (!FindKeyPath(keyA_.data(), slot, keyPaths_[size_t(n)])) Fail(ISAM_INDEXCORRUPT);
    }
    for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
        if (!states_[size_t(n)].Valid) continue;
        SelectIndex(n);
        DeleteKeyAt(keyPaths_[size_t(n)]);
    }
}

void TDataCursor::AfterWrite(int32_t savedIndex, bool resync, int32_t slot, bool active) {
    AfterWrites(savedIndex, resync, &slot, 1, active);
}

// Only the slot's bit changes: the count follows it.
void TDataCursor::NoteSlotInBitmap(int32_t slot, bool active) {
    // Read before the bitmap changes, because the count at the end is adjusted by the difference.
    // A slot beyond the end of the bitmap counts as not included.
    const bool was = slot <= FilterBitmap.RecordCount() && FilterBitmap.IsIncluded(slot);
    if (FilterBitmap.RecordCount() < slot)
        FilterBitmap.SetRecordCount(std::max(slot, Table->PhysicalRecordCount()));
    if (active)
        FilterBitmap.Include(slot);
    else
        FilterBitmap.Exclude(slot);
    // With filters the new contents decide whether the record belongs to the view. The stored
    // record is copied and unpinned, its calculated fields are filled in, and only then is the
    // complete image passed on.
    if (active && filtered_) {
        TRecord* r = nullptr;
        if (Table->GetRecord(this, slot, r, TBufferedFile::dirNone, false) == 1 && r) {
            std::vector<uint8_t> image(static_cast<size_t>(RecordSize), 0);
            LoadStoredImage(r, image.data());
            r->Unpin();
            CalculateFields(image.data());
            FilterRecordAdded(slot, image.data());
        }
    } else if (!active) {
        FilterRecordDeleted(slot);
    }
    // Adds the change of the slot's bit: +1 when it was clear and is now set, -1 the other way
    // round, and 0 for a modified record that stays in the view.
    FilteredCount += int32_t(FilterBitmap.IsIncluded(slot)) - int32_t(was);
}

void TDataCursor::AfterWrites(int32_t savedIndex, bool resync, const int32_t* slots, size_t count,
                              bool active) {
    // The writes left some other index selected. The cursor's own must be back first, since the
    // range bounds and the repositioning below work on the selected one.
    SelectIndex(savedIndex);
    if (BitmapActive)
        for (size_t i = 0; i < count; ++i)
            if (slots[i] > 0) NoteSlotInBitmap(slots[i], active);
    // After a batch the cursor goes to the last slot written. An empty batch gives 0.
    const int32_t slot = count > 0 ? slots[count - 1] : 0;
    ComputeRangeBounds();
    if (resync) {
        if (active) AtBeginning = AtEnd = false;
        // Without an index the position is the slot number itself, so it is set directly. With
        // one, the position is found through the key.
        if (!state_ && active) PhysicalRecNo = slot;
        RepositionOnCurrentRecord();
    } else if (state_ && CurrentPage != 0) {
        // Splits and merges may have moved the current entry: it is found
        // again by its key (the next one when it went).
        std::vector<uint8_t> mark(CurrentKey.begin(), CurrentKey.begin() + KeySize);
        // FindKey works on the cursor's own position, so the two flags are saved around the search
        // and put back only when it ended on an entry.
        const bool wasBeginning = AtBeginning, wasEnd = AtEnd;
        FindKey(mark.data(), true);
        if (CurrentPage != 0) {
            AtBeginning = wasBeginning;
            AtEnd = wasEnd;
        }
    }
}

// ---------------------------------------------------------------------------
// Append, modify, delete

void TDataCursor::AppendRecord(uint8_t* record, bool resync, bool keepAutoInc, bool noUniqueCheck,
                               bool computeHash) {
    // Canned rows take the append only when neither a new position nor kept autoincrement values
    // are asked for, and when AppendCanned accepts it. Otherwise the rows are settled first and
    // the append takes the normal way.
    if (canned_ && !resync && !keepAutoInc && AppendCanned(record, 1, noUniqueCheck)) return;
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteWrite(remote_code::AppendRecord, record, resync, false);
    if (ReadOnly) Fail(ISAM_OSEACCES);
    TWriteBracket bracket(*this);
    // The first free slot is locked before any work starts, and the same number is unlocked on
    // both ways out. The slot really taken is read from the record further down.
    const int32_t target = Table->GetFirstFreeRecord();
    LockRecord(target);
    const int32_t savedIndex = IndexNumber;
    std::vector<uint8_t> saved;
    const bool autoInc = HasAutoInc && !keepAutoInc;
    // The caller's record is written to directly, so a copy is kept for failures. Without it a
    // refused record would come back with an autoincrement value that was never handed out.
    if (autoInc) saved.assign(record, record + RecordSize);
    // Both counters are raised before the keys go in, so their old values are needed to put them
    // back when an index refuses the record.
    const int32_t lastID = Table->GetLastRecordID(), lastAutoInc = Table->GetLastAutoIncValue();
    int32_t slot = 0;
    try {
        // The order matters: autoincrement values come before the constraints so that a required
        // autoincrement field passes, and the hash is computed once values and ID are set.
        if (autoInc) AssignAutoIncValues(record, false);
        if (HasConstraints) CheckConstraints(record);
        AssignRecordID(record, false);
        if (computeHash) ComputeRecordHash(record);
        if (!noUniqueCheck) CheckUniqueKeys(record);
        const std::vector<TTextChange> words = CollectTextChanges(nullptr, record);
        if (!blobs_.empty()) {
            // Storing the BLOBs changes the references inside the record, which makes the hash
            // computed above stale; it is computed a second time.
            StoreRecordBlobs(record);
            if (computeHash) ComputeRecordHash(record);
        }
        if (autoInc) AssignAutoIncValues(record, true);
        AssignRecordID(record, true);
        // The slot is taken before any key goes in: growing the file may fail.
        TRecord* r = Table->DataFile->TakeFreeSlot(this);
        slot = r->Number;
        try {
            // Failures are undone from the inside out. If the text index fails, its words and then
            // all keys are taken back; the rethrown error reaches the next handler, which frees
            // the slot and restores the counters.
            InsertAllKeys(record, slot);
            try {
                ApplyTextChanges(words, slot, 0, GetRecordID(record), true);
            } catch (...) {
                RethrowAfterTakeBack(TakeBack([&] {
                    ApplyTextChanges(words, slot, GetRecordID(record), 0, false);
                    DeleteAllKeys(record, slot);
                }));
            }
        } catch (...) {
            // The slot is given back while the record is still pinned, since FreeSlot works on it.
            Table->DataFile->FreeSlot(r);
            r->Unpin();
            Table->SetLastRecordID(lastID);
            Table->SetLastAutoIncValue(lastAutoInc);
            throw;
        }
        // The contents go into the slot only after all indexes accepted the record, so no failed
        // append leaves a filled slot behind.
        StoreInTakenSlot(r, record);
        std::memcpy(RecordBuffer.data(), record, size_t(RecordSize));
        CalculateFields(RecordBuffer.data());
        FlushBuffers(false, false, false, true, true);
    } catch (...) {
        if (!saved.empty()) {
            // BLOB fields keep what the BLOB write made of them: their
            // values may be stored already, under new revisions.
            for (const TFieldDefinition& d : FieldDefs)
                if (d.GetDataType() == dtBlob)
                    std::memcpy(saved.data() + d.GetOffset(), record + d.GetOffset(), 9);
            std::memcpy(record + 5, saved.data() + 5, 4);
            // The field area goes back to what the caller passed in, apart from the BLOB fields
            // patched into the copy above.
            std::memcpy(record + RecordHeaderSize, saved.data() + RecordHeaderSize,
                        size_t(RecordSize - RecordHeaderSize));
        }
        // Only the cursor's own state and its record lock: nothing stored
        // can diverge here, and the change's own error is the one to raise.
        try {
            SelectIndex(savedIndex);
            if (Table->IsRecordLocked(target)) UnlockRecord(target);
        } catch (...) {}
        throw;
    }
    // Runs while the record is still locked. At this point the record is stored, so nothing below
    // takes the append back.
    AfterWrite(savedIndex, resync, slot, true);
    if (Table->IsRecordLocked(target)) UnlockRecord(target);
}

void TDataCursor::ModifyRecord(uint8_t* record, bool unlock, bool noUniqueCheck, bool resync) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteWrite(remote_code::ModifyRecord, record, unlock, resync);
    if (ReadOnly) Fail(ISAM_OSEACCES);
    TWriteBracket bracket(*this);
    const int32_t slot = PhysicalRecNo;
    if (slot == 0 || AtBeginning || AtEnd) Fail(ISAM_NOCURRREC);
    // Brings the stored contents into RecordBuffer. They are the old side of the comparisons
    // below: the hash test, the keys to replace and the words to remove.
    ReadCurrentRecord();
    TDataSession* s = Database->Session;
    const bool optimistic = s && s->LockProtocol == lpOptimistic;
    if (optimistic && !Exclusive) {
        // Under optimistic locking nothing was locked while the user edited. The 16 hash bytes at
        // offset 9 of the copy in WorkBuffer are compared with those of the record as stored now;
        // a difference means that it changed meanwhile.
        if (std::memcmp(WorkBuffer.data() + 9, RecordBuffer.data() + 9, 16) != 0) Fail(ISAM_KEYORRECDELETED);
        LockRecord(slot);
    }
    const int32_t savedIndex = IndexNumber;
    // A full copy, because RecordBuffer takes the new contents further down while the old keys may
    // still be needed.
    const std::vector<uint8_t> old = RecordBuffer;
    try {
        if (HasConstraints) CheckConstraints(record);
        // A modified record keeps its ID whatever the caller's buffer holds, unless KeepRecordIDs
        // hands that choice to the caller.
        if (!KeepRecordIDs) SetRecordID(record, GetRecordID(old.data()));
        StoreLE<int32_t>(record + 1, slot);
        ComputeRecordHash(record);
        // Which keys change; a unique one that does may not exist yet.
        std::vector<int32_t> changed;
        for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
            if (!states_[size_t(n)].Valid) continue;
            SelectIndex(n);
            BuildKey(old.data(), keyA_.data());
            BuildKey(record, keyB_.data());
            if (std::memcmp(keyA_.data(), keyB_.data(), size_t(KeySize)) == 0) continue;
            // Keys can differ in their bytes and still compare as equal. Then KeyExists would find
            // this record's own entry and report a duplicate that is none, so the test is left
            // out.
            if (!noUniqueCheck && IsUniqueIndex(n) && CompareKeys(keyA_.data(), keyB_.data(), KeySize) != 0 &&
                KeyExists(keyB_.data()))
                RaiseDuplicateKey();
            // The old key must be there under this slot. Checking each changed index now means
            // that a damaged one fails before any other has been altered.
            if (!KeyExistsForRecord(keyA_.data(), slot)) Fail(ISAM_INDEXCORRUPT);
            changed.push_back(n);
        }
        const std::vector<TTextChange> words = CollectTextChanges(old.data(), record);
        if (!blobs_.empty()) {
            StoreRecordBlobs(record);
            ComputeRecordHash(record);
        }
        AssignRecordID(record, true);
        // Counts the indexes already switched to the new key. If changed holds 0, 2 and 3 and the
        // third replacement fails, done is 2 and the handler takes back index 2 and then 0.
        size_t done = 0;
        try {
            for (; done < changed.size(); ++done) {
                SelectIndex(changed[done]);
                BuildKey(old.data(), keyA_.data());
                BuildKey(record, keyB_.data());
                ReplaceKey(keyA_.data(), keyB_.data(), slot);
            }
        } catch (...) {
            bool undone = true;
            while (done-- > 0) {
                undone = TakeBack([&] {
                             SelectIndex(changed[done]);
                             BuildKey(old.data(), keyA_.data());
                             BuildKey(record, keyB_.data());
                             // The same replacement with the keys swapped, which puts the old key
                             // back for this slot.
                             ReplaceKey(keyB_.data(), keyA_.data(), slot);
                         }) &&
                         undone;
            }
            RethrowAfterTakeBack(undone);
        }
        ApplyTextChanges(words, slot, GetRecordID(old.data()), GetRecordID(record), false);
        // The first five bytes, the slot number among them, stay as they were read; ID, hash and
        // fields come from the new record.
        std::memcpy(RecordBuffer.data() + 5, record + 5, size_t(RecordSize - 5));
        CalculateFields(RecordBuffer.data());
        TRecord* r = nullptr;
        // When the first try yields no record, the read is repeated once. An index entry whose
        // slot can't be read after that counts as corruption.
        for (int attempt = 0; attempt < 2 && !r; ++attempt) Table->GetRecord(this, slot, r);
        if (!r) Fail(ISAM_INDEXCORRUPT);
        r->SetRecordID(GetRecordID(record));
        r->SetRecordHash(record + 9);
        r->SetImage(record + RecordHeaderSize);
        r->Unpin();
        // The index header is flushed only when at least one key changed.
        FlushBuffers(false, false, false, !changed.empty(), true);
        // Only a pessimistic lock is released here, and only on request. An optimistic one was
        // taken by this method itself and goes at the very end, after the cursor has its position
        // back.
        if (unlock && !optimistic && Table->IsRecordLocked(slot)) UnlockRecord(slot);
    } catch (...) {
        // The cursor's own state and lock only (see AppendRecord).
        try {
            SelectIndex(savedIndex);
            std::fill(WorkBuffer.begin(), WorkBuffer.end(), 0);
            if (optimistic && Table->IsRecordLocked(slot)) UnlockRecord(slot);
        } catch (...) {}
        throw;
    }
    AfterWrite(savedIndex, resync, slot, true);
    std::fill(WorkBuffer.begin(), WorkBuffer.end(), 0);
    if (optimistic && Table->IsRecordLocked(slot)) UnlockRecord(slot);
}

void TDataCursor::DeleteRecord(const uint8_t* record, bool resync) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteWrite(remote_code::DeleteRecord, record, resync, false);
    if (ReadOnly) Fail(ISAM_OSEACCES);
    TWriteBracket bracket(*this);
    const int32_t slot = PhysicalRecNo;
    if (slot == 0 || AtBeginning || AtEnd) Fail(ISAM_NOCURRREC);
    ReadCurrentRecord();
    // If the slot is locked already, nobody else can have changed the record and the hash test is
    // skipped. Otherwise the caller's copy must still match the stored hash before the lock is
    // taken; a null record skips the comparison.
    if (!Table->IsRecordLocked(slot)) {
        if (!Exclusive && record && std::memcmp(record + 9, RecordBuffer.data() + 9, 16) != 0)
            Fail(ISAM_KEYORRECDELETED);
        LockRecord(slot);
    }
    const int32_t savedIndex = IndexNumber;
    try {
        const std::vector<TTextChange> words = CollectTextChanges(RecordBuffer.data(), nullptr);
        // Comes before the other changes because it checks all indexes first: a damaged one stops
        // the deletion while the record is still whole.
        DeleteAllKeys(RecordBuffer.data(), slot);
        ApplyTextChanges(words, slot, GetRecordID(RecordBuffer.data()), 0, false);
        ReleaseRecordBlobs(RecordBuffer.data());
        Table->DecRecordCount();
        TRecord* r = nullptr;
        for (int attempt = 0; attempt < 2 && !r; ++attempt) Table->GetRecord(this, slot, r);
        if (!r) Fail(ISAM_INDEXCORRUPT);
        // Marked before the image is touched, so that the cleared BLOB references are written as
        // well.
        r->MarkChanged();
        // The blocks went back to the free chain: a free slot keeps no
        // BLOB reference (verification reports one).
        for (const TFieldDefinition& d : FieldDefs)
            if (d.GetDataType() == dtBlob) std::memset(r->Image() + d.GetOffset(), 0, 9);
        Table->DataFile->FreeSlot(r);
        r->Unpin();
        FlushBuffers(false, false, false, true, true);
    } catch (...) {
        // The cursor's own state and lock only (see AppendRecord).
        try {
            SelectIndex(savedIndex);
            if (Table->IsRecordLocked(slot)) UnlockRecord(slot);
        } catch (...) {}
        throw;
    }
    // Passing false clears the slot's bit in the filter bitmap and lets the cursor settle on a
    // neighbouring entry.
    AfterWrite(savedIndex, resync, slot, false);
    if (Table->IsRecordLocked(slot)) UnlockRecord(slot);
}

void TDataCursor::CancelRecord() {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSimple(remote_code::CancelRecord, false, false);
    TDataSession* s = Database->Session;
    // Only a pessimistic session, or no session at all, holds a lock during an edit. ModifyRecord
    // takes and releases an optimistic one by itself, so there is none to give back here.
    if ((!s || s->LockProtocol == lpPessimistic) && PhysicalRecNo > 0 && Table->IsRecordLocked(PhysicalRecNo))
        UnlockRecord(PhysicalRecNo);
    std::fill(WorkBuffer.begin(), WorkBuffer.end(), 0);
}

void TDataCursor::FlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader, bool dataHeader) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteFlushBuffers(force, trim, blobHeader, indexHeader, dataHeader);
    // Shared tables are written at once so that other users see the change. An exclusive one has
    // no other users, so its headers are only marked and written later unless force is set.
    // WriteChanges takes the header flags in the opposite order to this method.
    if (!Exclusive || force)
        Table->WriteChanges(trim, dataHeader, indexHeader, blobHeader, force);
    else
        Table->MarkHeadersChanged(dataHeader, indexHeader, blobHeader);
    // Takes note of the counters after the cursor's own write; otherwise the next lock would see
    // them as somebody else's change and rebuild the view.
    SaveChangeCounters();
}

// ---------------------------------------------------------------------------
// Locks

void TDataCursor::LockRecord(int32_t n) {
    if (canned_) SettleCannedRows();
    if (Exclusive || ReadOnlyMedia) return;
    // A zero stands for the record in RecordBuffer, whose slot number is stored at byte 1.
    if (n == 0) n = LoadLE<int32_t>(RecordBuffer.data() + 1);
    // The bookmark is taken before the lock, because rebuilding the view below loses the position.
    std::vector<uint8_t> mark = GetBookmark();
    bool changed = Table->LockRecord(n);
    // Holding the lock is when changes by others come to light. The counters are saved first, then
    // the view is rebuilt and the cursor goes back to where it was.
    if (changed || TableChangedSinceSave()) {
        SaveChangeCounters();
        RecalcView();
        SetToBookmark(mark.data(), true, true);
    }
}

void TDataCursor::UnlockRecord(int32_t n) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteUnlockRecord(n);
    if (Exclusive || ReadOnlyMedia) return;
    Table->UnlockRecord(n);
}

void TDataCursor::LockTable() {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSimple(remote_code::LockTable, false, true);
    if (Exclusive || ReadOnlyMedia) return;
    std::vector<uint8_t> mark = GetBookmark();
    // LockTable has to stand first in the condition: the lock must be taken in either case, and
    // the counters are worth comparing only while it is held.
    if (Table->LockTable() || TableChangedSinceSave()) {
        SaveChangeCounters();
        RecalcView();
        SetToBookmark(mark.data(), true, true);
    }
}

// False means that this call took no lock, which includes remote, exclusive and read-only-media
// cursors. Only a true result has to be matched by UnlockTable.
bool TDataCursor::TryLockTable() {
    if (remote_ || Exclusive || ReadOnlyMedia) return false;
    std::vector<uint8_t> mark = GetBookmark();
    bool changed = false;
    if (!Table->TryLockTable(changed)) return false;
    if (changed || TableChangedSinceSave()) {
        SaveChangeCounters();
        RecalcView();
        SetToBookmark(mark.data(), true, true);
    }
    return true;
}

void TDataCursor::UnlockTable() {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSimple(remote_code::UnlockTable, false, false);
    if (Exclusive || ReadOnlyMedia) return;
    Table->UnlockTable();
}

bool TDataCursor::LockSemaphore(int32_t n) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSemaphore(remote_code::LockSemaphore, n);
    return Table->LockSemaphore(n);
}

bool TDataCursor::UnlockSemaphore(int32_t n) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSemaphore(remote_code::UnlockSemaphore, n);
    return Table->UnlockSemaphore(n);
}

// The sum of the three files' end offsets, in 64 bits because each part alone can already be
// large. A closed cursor reports 0.
int64_t TDataCursor::GetTableSize() const {
    if (!Opened) return 0;
    if (remote_) return RemoteTableSize();
    return Table->DataEndOffset() + Table->IndexEndOffset() + Table->BlobEndOffset();
}
