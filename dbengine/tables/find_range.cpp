// Positioning by key value (find, nearest, partial keys, locate) and key
// ranges with their bounds from two counted descents.

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"

// Positions the cursor by key value or record number and maintains the key range that limits its
// view. Find, FindByKeyFields and Locate build a key, cut it to the prefix that counts and pass it
// to FindKey, which respects range and filters; Locate falls back to comparing records one by one
// when no index fits. Setting or clearing a range stores padded bounds and then calls RecalcView,
// after which the cursor is repositioned or left without a record. The bounds' ordinal numbers are
// counted only on demand, with rangeCounted_ telling whether RangeStart and RangeEnd hold.
void TDataCursor::ApplyKeepCrack(bool wasBeginning, bool wasEnd) {
    if (wasBeginning) {
        // Tries to step before the record just reached. If that hits the beginning, the cursor
        // again stands before the first record; if it landed on an earlier record instead, the
        // step forward undoes it. With keys 10 and 20, a search that reached 20 goes to 10 and
        // back.
        Skip(-1);
        if (!AtBeginning) Skip(1);
    } else if (wasEnd) {
        Skip(1);
        if (!AtEnd) Skip(-1);
    }
}

bool TDataCursor::FindKey(const uint8_t* key, bool nearest, bool keepCrack) {
    if (canned_) SettleCannedRows();
    if (ViewKnownEmpty()) {
        SetNoCurrentRecord();
        return false;
    }
    // Saved first because the branches below overwrite both flags, while ApplyKeepCrack needs
    // their values from before the search.
    const bool wasBeginning = AtBeginning, wasEnd = AtEnd;
    bool found = false;
    if (!state_) {
        // Without an index the key is a little-endian record number. FindNext looks past its
        // argument, so starting at n - 1 lets n itself match. For n = 7 with records 5 and 9
        // visible, it stops on 9 and found is false. Values below 1 start at 0.
        int32_t n = LoadLE<int32_t>(key), r = std::max(n, 1) - 1;
        if (FilterBitmap.FindNext(r)) {
            PhysicalRecNo = r;
            AtBeginning = AtEnd = false;
            found = r == n;
        } else {
            MoveToLast();
            AtEnd = true;
        }
    } else if (RangeActive && CompareKeys(key, RangeStartKey.data(), KeySize) < 0) {
        MoveToFirst();
    } else if (RangeActive && CompareKeys(key, RangeEndKey.data(), KeySize) > 0) {
        MoveToLast();
    } else {
        std::vector<uint8_t> k(key, key + KeySize);
        found = FindKeyInIndex(k.data(), nearest);
        // The search itself knows nothing of range and filters. A hit outside the view becomes the
        // end position; one hidden by a filter moves on to the next visible record. Neither counts
        // as found.
        if (CurrentPage != 0 && !InView()) {
            MoveToLast();
            AtEnd = true;
            found = false;
        } else if (CurrentPage != 0 && !Visible()) {
            found = false;
            if (!Step(true)) {
                MoveToLast();
                AtEnd = true;
            }
        }
    }
    if (keepCrack) ApplyKeepCrack(wasBeginning, wasEnd);
    return found;
}

// The search of Find on a built key of the current index.
namespace {
bool PartialSearch(int32_t fieldCount, int32_t partialLength, int32_t keyFields, bool unique) {
    // Decides whether the match is judged on a prefix of the key. For a unique index of 3 fields,
    // a fieldCount of 2 gives true and 3 gives false; 0 gives true only with a partial length. An
    // index that is not unique is always compared on the prefix of its fields.
    return (fieldCount > 0 && fieldCount < keyFields) || !unique || (fieldCount == 0 && partialLength > 0);
}
}  // namespace

bool TDataCursor::Find(bool keyIsBuilt, const uint8_t* source, uint8_t* record, int32_t partialLength,
                       bool nearest, int32_t fieldCount) {
    if (canned_) SettleCannedRows();
    if (remote_ && source) return RemoteFind(keyIsBuilt, source, record, partialLength, nearest, fieldCount);
    if (!source) return false;
    return Reading<bool>([&]() -> bool {
        std::vector<uint8_t> key(size_t(KeySize), 0);
        if (keyIsBuilt)
            std::memcpy(key.data(), source, size_t(KeySize));
        else
            BuildKey(source, key.data());
        bool found;
        const int32_t keyFields = state_ ? int32_t(state_->Fields.size()) : 1;
        if (state_ && PartialSearch(fieldCount, partialLength, keyFields, state_->Unique)) {
            int32_t fc = fieldCount;
            // A full search on an index that is not unique counts as one on all its fields, so
            // that PrefixLength covers the fields and no more.
            if (!state_->Unique && fc == 0 && partialLength == 0) fc = keyFields;
            const int32_t prefix = PrefixLength(fc, partialLength);
            // The bytes after the prefix take their lowest value, so the nearest search stops on
            // the first key that starts with the prefix.
            PadLow(key.data(), prefix);
            FindKey(key.data(), true);
            found = !ViewKnownEmpty() && CurrentPage != 0 && !AtEnd &&
                    CompareKeys(CurrentKey.data(), key.data(), prefix) == 0;
        } else {
            found = FindKey(key.data(), nearest);
        }
        // Past the end there is no record to read, so the cursor goes back to the last one. The
        // caller's buffer thus receives the record the cursor landed on even when the result is
        // false.
        if (AtEnd && !ViewKnownEmpty()) MoveToLast();
        ReadCurrentRecord();
        if (record) std::memcpy(record, RecordBuffer.data(), size_t(RecordSize));
        return found;
    });
}

// Like Find, but it always accepts the nearest key and does not copy the record out. A fieldCount
// of 0, or one that covers all fields, searches for the whole built key.
bool TDataCursor::FindByKeyFields(const uint8_t* record, int32_t fieldCount) {
    if (canned_) SettleCannedRows();
    if (!record) return false;
    return Reading<bool>([&]() -> bool {
        std::vector<uint8_t> key(size_t(KeySize), 0);
        BuildKey(record, key.data());
        const int32_t keyFields = state_ ? int32_t(state_->Fields.size()) : 1;
        bool found;
        if (state_ && fieldCount > 0 && fieldCount < keyFields) {
            const int32_t prefix = PrefixLength(fieldCount, 0);
            PadLow(key.data(), prefix);
            FindKey(key.data(), true);
            found = CurrentPage != 0 && !AtEnd && CompareKeys(CurrentKey.data(), key.data(), prefix) <= 0;
        } else {
            found = FindKey(key.data(), true);
        }
        if (AtEnd && !ViewKnownEmpty()) MoveToLast();
        ReadCurrentRecord();
        return found;
    });
}

// ---------------------------------------------------------------------------
// Locate

bool TDataCursor::IndexMatchesFields(const TIndexDefinition& wanted, const TIndexDefinition& index,
                                     bool compareDescending, bool prefixOnly, bool anyString) {
    // With prefixOnly the index may have further fields after the wanted ones, but the order must
    // agree: wanted fields 3, 5 fit an index on 3, 5, 7 and not one on 5, 3. Case sensitivity
    // counts only when a string field is involved.
    if (!prefixOnly && wanted.GetFieldCount() != index.GetFieldCount()) return false;
    if (compareDescending && wanted.GetDescending() != index.GetDescending()) return false;
    if (anyString && wanted.GetCaseInsensitive() != index.GetCaseInsensitive()) return false;
    for (int i = 0; i < MaxKeyFields && wanted.GetFieldNumber(i) != 0; ++i) {
        if (wanted.GetFieldNumber(i) != index.GetFieldNumber(i)) return false;
        if (compareDescending && wanted.GetFieldDescending(i) != index.GetFieldDescending(i)) return false;
    }
    return true;
}

bool TDataCursor::FindIndexForFields(int32_t fieldCount, const int16_t* fieldNumbers, int32_t& indexNumber,
                                     bool caseInsensitive) {
    TIndexDefinition wanted;
    bool anyString = false;
    int32_t n = std::min(fieldCount, MaxKeyFields);
    for (int32_t i = 0; i < n; ++i) {
        wanted.SetFieldNumber(i, uint16_t(fieldNumbers[i]));
        const TFieldDefinition* d = GetSourceFieldDef(fieldNumbers[i]);
        if (d && d->GetDataType() == dtString) anyString = true;
    }
    wanted.SetFieldCount(uint8_t(n));
    wanted.SetCaseInsensitive(caseInsensitive);
    for (int32_t i = 0; i <= LastIndexNumber(); ++i) {
        // States that are not Valid are passed over. The first match in index order wins; with no
        // match, indexNumber keeps the caller's value.
        if (!states_[size_t(i)].Valid) continue;
        if (IndexMatchesFields(wanted, *IndexDef(i), false, true, anyString)) {
            indexNumber = i;
            return true;
        }
    }
    return false;
}

bool TDataCursor::Locate(int32_t fieldCount, const int16_t* fieldNumbers, uint8_t* record,
                         int32_t partialLength, bool caseInsensitive, const uint8_t* values) {
    if (canned_) SettleCannedRows();
    if (remote_ && values && fieldCount > 0)
        return RemoteLocate(fieldCount, fieldNumbers, record, partialLength, caseInsensitive, values);
    if (!values || fieldCount <= 0) return false;
    return Reading<bool>([&]() -> bool {
        int32_t index = 0;
        // The active range is defined by keys of the current index, so a different index cannot
        // serve while it is set. The scan stays inside the range.
        if (!FindIndexForFields(fieldCount, fieldNumbers, index, caseInsensitive) ||
            (RangeActive && index != IndexNumber))
            return LocateByScan(fieldCount, fieldNumbers, record, partialLength, caseInsensitive, values);
        const int32_t saved = IndexNumber;
        const std::vector<uint8_t> mark = GetBookmark();
        const bool wasBeginning = AtBeginning, wasEnd = AtEnd;
        bool found = false;
        try {
            if (index != saved) SelectIndex(index);
            std::vector<uint8_t> key(size_t(KeySize), 0);
            BuildKey(values, key.data());
            // A partial length applies to the last field. With 2 fields and a partial length of 3,
            // the prefix is the whole first field plus 3 characters of the second.
            const int32_t fc = partialLength > 0 ? fieldCount - 1 : fieldCount;
            const int32_t prefix = PrefixLength(fc, partialLength);
            PadLow(key.data(), prefix);
            FindKey(key.data(), true);
            found = CurrentPage != 0 && !AtEnd && CompareKeys(CurrentKey.data(), key.data(), prefix) == 0;
            // Fills RecordBuffer while the other index is still selected; the key for the original
            // order is built from it below.
            if (found) ReadCurrentRecord();
        } catch (...) {
            SelectIndex(saved);
            throw;
        }
        if (index != saved) {
            SelectIndex(saved);
            if (!found) {
                // The flags are put back before the call because FindKey reads them at its start:
                // with keepCrack set, a cursor that stood before the first or after the last
                // record gets there again.
                AtBeginning = wasBeginning;
                AtEnd = wasEnd;
                FindKey(mark.data(), true, true);
                ReadCurrentRecord();
                return false;
            }
            std::vector<uint8_t> key(size_t(KeySize), 0);
            BuildKey(RecordBuffer.data(), key.data());
            // Cleared so that keepCrack does not move the cursor off the record just located.
            AtBeginning = AtEnd = false;
            found = FindKey(key.data(), true, true);
            ReadCurrentRecord();
        } else if (!found) {
            AtBeginning = wasBeginning;
            AtEnd = wasEnd;
            FindKey(mark.data(), true, true);
            ReadCurrentRecord();
        }
        if (found && record) std::memcpy(record, RecordBuffer.data(), size_t(RecordSize));
        return found;
    });
}

bool TDataCursor::LocateByScan(int32_t fieldCount, const int16_t* fieldNumbers, uint8_t* record,
                               int32_t partialLength, bool caseInsensitive, const uint8_t* values) {
    const std::vector<uint8_t> mark = GetBookmark();
    const bool wasBeginning = AtBeginning, wasEnd = AtEnd;
    std::vector<const TFieldDefinition*> defs;
    // The fields are looked up before the cursor moves, so an unknown field number fails with the
    // position unchanged.
    for (int32_t i = 0; i < fieldCount; ++i) {
        const TFieldDefinition* d = GetSourceFieldDef(fieldNumbers[i]);
        if (!d) Fail(ISAM_OUTOFRANGE, {}, std::to_string(fieldNumbers[i]));
        defs.push_back(d);
    }
    auto matches = [&](const uint8_t* r) {
        for (int32_t i = 0; i < fieldCount; ++i) {
            const TFieldDefinition& d = *defs[size_t(i)];
            const uint8_t* a = r + d.GetOffset();
            const uint8_t* b = values + d.GetOffset();
            // Both null flags must agree. Two nulls match without a look at the value bytes.
            if ((a[0] == 0) != (b[0] == 0)) return false;
            if (a[0] == 0) continue;
            if (d.GetDataType() == dtString) {
                uint32_t length = i == fieldCount - 1 && partialLength > 0 ? uint32_t(partialLength) : 0;
                const char* sa = reinterpret_cast<const char*>(a + 1);
                const char* sb = reinterpret_cast<const char*>(b + 1);
                // A shortcut for the plain case: with locale 0 and case counting, strings of
                // different length cannot be equal. Under other settings the length proves
                // nothing, so the full comparison decides.
                if (length == 0 && std::strlen(sa) != std::strlen(sb) && LocaleId == 0 && !caseInsensitive)
                    return false;
                if (CompareLocaleStrings(LocaleId, sa, sb, caseInsensitive, length) != 0) return false;
            } else if (std::memcmp(a + 1, b + 1, d.GetPhysicalSize()) != 0) {
                return false;
            }
        }
        return true;
    };
    MoveToFirst();
    // Both flags set together mean an empty view, in which there is nothing to read.
    while (!(AtBeginning && AtEnd) && !AtEnd) {
        ReadCurrentRecord(TBufferedFile::dirForward);
        if (matches(RecordBuffer.data())) {
            AtBeginning = AtEnd = false;
            if (record) std::memcpy(record, RecordBuffer.data(), size_t(RecordSize));
            return true;
        }
        Skip(1);
    }
    // Nothing matched: the saved flags are restored before the bookmark, so that a place before
    // the first or after the last record can be regained.
    AtBeginning = wasBeginning;
    AtEnd = wasEnd;
    SetToBookmark(mark.data(), true, true);
    return false;
}

// ---------------------------------------------------------------------------
// Ranges

void TDataCursor::SetRange(bool keysAreBuilt, const uint8_t* start, int32_t endFieldCount, const uint8_t* end,
                           int32_t startFieldCount) {
    // Both bounds are built as full keys. With an index on two fields and one field given at each
    // end, start 5 and end 5 become 5 with lowest bytes and 5 with highest bytes, which takes in
    // every key whose first field is 5. A null start or end leaves that side open. Without an
    // index nothing happens.
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSetRange(keysAreBuilt, start, endFieldCount, end, startFieldCount);
    return Reading<void>([&]() -> void {
        if (!state_) return;
        const int32_t keyFields = int32_t(state_->Fields.size());
        auto make = [&](const uint8_t* source, int32_t fieldCount, bool low, std::vector<uint8_t>& out) {
            std::fill(out.begin(), out.end(), 0);
            if (!source) {
                // An open end reaches past every key.
                if (low)
                    PadLow(out.data(), 0);
                else
                    PadHigh(out.data(), 0);
                return;
            }
            if (keysAreBuilt)
                std::memcpy(out.data(), source, size_t(KeySize));
            else
                BuildKey(source, out.data());
            // On an index that is not unique, even a bound with all its fields is padded after
            // them, so keys that agree in the fields but differ behind them fall on the right side
            // of it. A field count of 0 stands for all fields here.
            if ((fieldCount > 0 && fieldCount < keyFields) || !state_->Unique) {
                int32_t prefix = PrefixLength(fieldCount == 0 ? keyFields : fieldCount, 0);
                if (low)
                    PadLow(out.data(), prefix);
                else
                    PadHigh(out.data(), prefix);
            }
        };
        make(start, startFieldCount, true, RangeStartKey);
        make(end, endFieldCount, false, RangeEndKey);
        // Set before RecalcView, because ComputeRangeBounds looks at this flag to tell a range
        // from the whole index.
        RangeActive = true;
        RecalcView();
        RepositionOnCurrentRecord();
    });
}

void TDataCursor::SetKeyRange(int32_t n, const TKeyRange& range) {
    if (canned_) SettleCannedRows();
    Reading<void>([&]() -> void {
        // Comes first since KeySize, used for clearing and padding below, belongs to the selected
        // index.
        SelectIndex(n);
        // An end that excludes its key is padded to the far side of it, so
        // the stretch may hold keys equal to a bound: callers test the rows.
        // Only the index's key size of each bound is ever compared.
        std::fill_n(RangeStartKey.begin(), KeySize, 0);
        std::fill_n(RangeEndKey.begin(), KeySize, 0);
        if (range.LowLength > 0) std::memcpy(RangeStartKey.data(), range.Low.data(), size_t(range.LowLength));
        if (range.HighLength > 0)
            std::memcpy(RangeEndKey.data(), range.High.data(), size_t(range.HighLength));
        // A length of 0 means an open side and is padded outward whatever the inclusive flag says.
        // An excluded low bound of 5 is padded high, so the range starts behind the keys that
        // begin with 5.
        if (range.LowInclusive || range.LowLength == 0)
            PadLow(RangeStartKey.data(), range.LowLength);
        else
            PadHigh(RangeStartKey.data(), range.LowLength);
        if (range.HighInclusive || range.HighLength == 0)
            PadHigh(RangeEndKey.data(), range.HighLength);
        else
            PadLow(RangeEndKey.data(), range.HighLength);
        RangeActive = true;
        RecalcView();
        SetNoCurrentRecord();
    });
}

void TDataCursor::DropKeyRange() {
    if (canned_) SettleCannedRows();
    if (remote_) return ResetRange();
    Reading<void>([&]() -> void {
        ClearRange();
        RecalcView();
        // This is what sets it apart from ResetRange, which looks for the current record again:
        // here the cursor is left without one.
        SetNoCurrentRecord();
    });
}

void TDataCursor::ResetRange() {
    if (canned_) SettleCannedRows();
    if (remote_) {
        RangeActive = false;
        return RemoteSimple(remote_code::ResetRange, true, true);
    }
    return Reading<void>([&]() -> void {
        ClearRange();
        RecalcView();
        RepositionOnCurrentRecord();
    });
}

void TDataCursor::ClearRange() {
    // Bounds are compared over the key size only, and set anew before use.
    const auto used = std::min<size_t>(size_t(std::max(KeySize, 0)), RangeStartKey.size());
    std::fill_n(RangeStartKey.begin(), used, 0);
    std::fill_n(RangeEndKey.begin(), std::min(used, RangeEndKey.size()), 0);
    RangeStart = 1;
    // With no range the ordinals are known without a search: 1 up to the number of records, or 0
    // when there is no table. That is why rangeCounted_ is set to true.
    RangeEnd = Table ? Table->GetRecordCount() : 0;
    RangeActive = false;
    rangeCounted_ = true;
}

void TDataCursor::ComputeRangeBounds() {
    rangeCounted_ = true;
    if (!state_ || !RangeActive) {
        RangeStart = 1;
        RangeEnd = Table->GetRecordCount();
        return;
    }
    // Crossed bounds or an index without a root page leave nothing in range; 0 and 0 stand for
    // that and need no counting.
    if (CompareKeys(RangeStartKey.data(), RangeEndKey.data(), KeySize) > 0 || RootPage() == 0) {
        RangeStart = RangeEnd = 0;
        return;
    }
    // Two descents of the index: left for when they are asked for.
    rangeCounted_ = false;
}

void TDataCursor::CountRangeBounds() {
    if (rangeCounted_) return;
    Reading<void>([&]() -> void {
        // A change seen by the read recounted the view: nothing left to do.
        if (rangeCounted_) return;
        // The start is one more than the number of keys before the low bound, the end is the
        // number of keys up to and including the high bound. For keys 10, 20, 30, 40 and the range
        // 15 to 35 this gives 2 and 3. For 21 to 29 it gives 3 and 2, which becomes 0 and 0.
        RangeStart = CountKeys(RangeStartKey.data(), false) + 1;
        RangeEnd = CountKeys(RangeEndKey.data(), true);
        if (RangeEnd < RangeStart) RangeStart = RangeEnd = 0;
        rangeCounted_ = true;
    });
}

// Puts the cursor on the first or last key of the range and returns false when the range holds
// none. Filters are not considered here. The ordinals are used as a quick answer only if they have
// been counted.
bool TDataCursor::PlaceAtRangeEnd(bool first) {
    if (rangeCounted_ && (RangeStart <= 0 || RangeEnd < RangeStart)) return false;
    if (CompareKeys(RangeStartKey.data(), RangeEndKey.data(), KeySize) > 0) return false;
    const std::vector<uint8_t>& bound = first ? RangeStartKey : RangeEndKey;
    // On the first key at or after the bound; with none, on the last key
    // and at the end.
    FindKeyInIndex(bound.data(), true);
    if (CurrentPage == 0) return false;
    if (first) {
        if (AtEnd) return false;
        // The first key at or after the start may already lie behind the end, in which case the
        // range is empty.
        return CompareKeys(CurrentKey.data(), RangeEndKey.data(), KeySize) <= 0;
    }
    // At the end, the last key of the index lies below the bound and is the one wanted. Otherwise
    // a key beyond the bound needs one step back: for keys 10 to 40 by tens and an end of 35, the
    // search stops on 40 and the step leads to 30.
    if (AtEnd)
        AtEnd = false;
    else if (CompareKeys(CurrentKey.data(), bound.data(), KeySize) > 0 && !StepRaw(false))
        return false;
    return CompareKeys(CurrentKey.data(), RangeStartKey.data(), KeySize) >= 0;
}

void TDataCursor::SetBeforeFirst() {
    if (canned_) SettleCannedRows();
    if (remote_) return SetToBegin();
    SetNoCurrentRecord();
    // Leaves the place before the first record; with both flags set the state would read as an
    // empty view.
    AtEnd = false;
}

void TDataCursor::RecalcView() {
    // The bounds come first, so that the visible set is rebuilt under the range now in force.
    ComputeRangeBounds();
    if (BitmapActive) RebuildVisibleSet();
}

void TDataCursor::RepositionOnCurrentRecord() {
    if (!state_) {
        RecNo = 0;
        // Takes the first visible record at or after the old one, else the last visible one. From
        // record 7 with 3 and 5 visible, nothing follows, so the search backward from the bitmap's
        // end gives 5.
        int32_t r = std::max(PhysicalRecNo, 1) - 1;
        if (FilterBitmap.FindNext(r)) {
            PhysicalRecNo = r;
        } else {
            r = FilterBitmap.RecordCount() + 1;
            if (FilterBitmap.FindPrior(r))
                PhysicalRecNo = r;
            else
                SetNoCurrentRecord();
        }
        ReadCurrentRecord();
        return;
    }
    std::vector<uint8_t> key(size_t(KeySize), 0);
    // The key comes from RecordBuffer, so the buffer must still hold the record that was current
    // before the view changed. If that record is now hidden, FindKey goes on to a neighbour, and a
    // position before the first or after the last record is kept.
    BuildKey(RecordBuffer.data(), key.data());
    FindKey(key.data(), true, true);
    ReadCurrentRecord();
}
