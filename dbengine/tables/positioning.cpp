// Moving the cursor through its view and reading records: first, last,
// skip, record numbers, bookmarks, the current, next and prior record and
// record blocks.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/tables/canned_rows.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"

// Keeps the cursor's place in its view and reads the record there. Without state_ the place is
// PhysicalRecNo, walked through FilterBitmap; with it, the place is a key in an index, held as
// CurrentPage, PagePosition, CurrentKey and RecNo. MoveToFirst, MoveToLast and Skip move it and
// set AtBeginning and AtEnd, both set meaning no current record; ReadCurrentRecord then fills
// RecordBuffer. The public moves and reads turn first to canned rows or the remote cursor, and
// otherwise run inside Reading. Block calls repeat these same steps into the caller's arrays.
void TDataCursor::SetNoCurrentRecord() {
    RecNo = 0;
    AtBeginning = AtEnd = true;
    CurrentPage = PagePosition = 0;
    PhysicalRecNo = 0;
    std::fill(CurrentKey.begin(), CurrentKey.end(), 0);
}

void TDataCursor::RebuildVisibleSet() {
    // The base (active records, under a filter narrowed to the key range),
    // then each active filter within it.
    BuildRangeBitmap();
    if (filtered_) {
        RebuildFilters();
        CombineFilterBitmaps();
    } else {
        // With no filter to narrow it, the range bitmap is the whole view. It goes into
        // FilterBitmap because Step, MoveToFirst and MoveToLast look only there, and FilteredCount
        // must be taken afterwards since those moves test it before searching.
        FilterBitmap.Assign(RangeBitmap);
        RangeBitmap.SetRecordCount(0);
        FilteredCount = FilterBitmap.Count();
    }
}

// A cheap test that may miss an empty view. While the range's bounds are uncounted, GetRecordCount
// would count them, so only the table's own count is asked; false then promises nothing about the
// range, and the callers still check what PlaceAtRangeEnd returns.
bool TDataCursor::ViewKnownEmpty() const {
    if (RangeActive && state_ && !rangeCounted_ && !BitmapActive) return Table->GetRecordCount() == 0;
    return GetRecordCount() == 0;
}

bool TDataCursor::InView() const {
    if (!RangeActive || !state_) return true;
    // Both ends belong to the range: a key equal to RangeStartKey or RangeEndKey is in view.
    // CurrentKey must be that of the current position.
    return CompareKeys(CurrentKey.data(), RangeStartKey.data(), KeySize) >= 0 &&
           CompareKeys(CurrentKey.data(), RangeEndKey.data(), KeySize) <= 0;
}

// Moves to the next or prior record of the view. On false no record lies that way and the cursor
// keeps its record; the caller decides what that means, as Skip does by setting AtEnd or
// AtBeginning.
bool TDataCursor::Step(bool forward) {
    if (!state_) {
        // The search works on a copy, so a failed one leaves PhysicalRecNo as it was.
        int32_t r = PhysicalRecNo;
        if (!(forward ? FilterBitmap.FindNext(r) : FilterBitmap.FindPrior(r))) return false;
        PhysicalRecNo = r;
        AtBeginning = AtEnd = false;
        return true;
    }
    if (!filtered_) {
        if (!StepRaw(forward)) return false;
        // A step forward can only leave the range at its end, one back at its start.
        if (RangeActive && (forward ? CompareKeys(CurrentKey.data(), RangeEndKey.data(), KeySize) > 0
                                    : CompareKeys(CurrentKey.data(), RangeStartKey.data(), KeySize) < 0)) {
            // The raw step has already left the range and is taken back. With the range ending at
            // 20 and keys 18 and 25, a step from 18 lands on 25, returns to 18 and reports false,
            // so a later step back starts from inside the range.
            StepRaw(!forward);
            return false;
        }
        return true;
    }
    // Under a filter the keys of records out of the view are stepped over
    // (with few visible, by jumping along their sorted keys); with none left
    // in that direction the cursor stays where it was.
    bool moved = false;
    // The return value says whether the list of visible keys could serve this step, and moved says
    // whether it found a record. Only when the list does not serve are the leaves walked key by
    // key.
    if (StepThroughVisibleKeys(forward, moved)) return moved;
    return StepToVisibleKey(forward);
}

namespace {

// Unpins the page it holds when the scope ends.
struct THeldPage {
    TPage* Page = nullptr;
    ~THeldPage() { Release(); }
    void Release() {
        if (Page) Page->Unpin();
        // Cleared so that the destructor, which runs Release again, does not unpin the same page
        // twice.
        Page = nullptr;
    }
};

}  // namespace

// Walks the leaves with its own page, position and record number, and touches the cursor only in
// PositionOn once a visible key is found. That is why each return of false leaves the cursor in
// place.
bool TDataCursor::StepToVisibleKey(bool forward) {
    if (CurrentPage == 0) return false;
    THeldPage held;
    held.Page = FetchPage(CurrentPage);
    // The page may hold fewer keys than when PagePosition was set, so the position is brought back
    // into it. On an empty page it becomes 1, from which both directions go on to the neighbouring
    // leaf.
    int32_t pos = std::clamp(PagePosition, 1, std::max(held.Page->GetKeyCount(), 1));
    int32_t recNo = RecNo;
    for (int32_t pages = 0;;) {
        TPage* p = held.Page;
        if (forward ? pos < p->GetKeyCount() : pos > 1) {
            pos += forward ? 1 : -1;
        } else {
            const int32_t next = forward ? p->GetNextPage() : p->GetPriorPage();
            if (next == 0) return false;
            // More moves between leaves than the table has pages can only come from links that run
            // in a circle; failing here keeps the walk from going on forever.
            if (++pages > Table->PageCount()) Fail(ISAM_INDEXCORRUPT);
            // The neighbour is reached from p, so p stays pinned until the neighbour has been
            // fetched, and only then is it released.
            TPage* following = FetchNeighbourLeaf(p, forward);
            held.Release();
            held.Page = following;
            if (!held.Page->IsLeaf()) Fail(ISAM_INDEXCORRUPT);
            // An empty leaf is passed over on the next round.
            pos = forward ? 0 : held.Page->GetKeyCount() + 1;
            continue;
        }
        // RecNo is a place in the index, not in the filtered view, so hidden keys count too: from
        // 10, passing two hidden keys to a visible third gives 13.
        recNo += forward ? 1 : -1;
        // The range is tested before visibility. Keys come in order, so the first one beyond the
        // range ends the search even if it is hidden.
        const uint8_t* key = p->GetEntryKey(pos);
        if (RangeActive && (forward ? CompareKeys(key, RangeEndKey.data(), KeySize) > 0
                                    : CompareKeys(key, RangeStartKey.data(), KeySize) < 0))
            return false;
        if (RecordVisible(p->GetEntryValue(pos))) {
            PositionOn(p, pos, recNo);
            return true;
        }
    }
}

void TDataCursor::MoveToFirst() {
    if (!state_) {
        int32_t r = 0;
        // FindNext looks above the number it is given, so starting at 0 lets it find record 1.
        // RecNo stays 0 in this order because there is no index position to report.
        if (FilteredCount > 0 && FilterBitmap.FindNext(r)) {
            PhysicalRecNo = r;
            RecNo = 0;
            AtBeginning = AtEnd = false;
        } else {
            SetNoCurrentRecord();
        }
        return;
    }
    if (ViewKnownEmpty() || !(RangeActive ? PlaceAtRangeEnd(true) : GotoSequence(1))) {
        SetNoCurrentRecord();
        return;
    }
    // The first key of the range or index may be hidden by the filter. Stepping forward finds the
    // first shown one, and if there is none the view counts as empty.
    if (!Visible() && !Step(true)) SetNoCurrentRecord();
}

void TDataCursor::MoveToLast() {
    if (!state_) {
        // FindPrior looks below its start, so the search begins one past the last record: with 50
        // records it starts at 51 and can still find 50.
        int32_t r = FilterBitmap.RecordCount() + 1;
        if (FilteredCount > 0 && FilterBitmap.FindPrior(r)) {
            PhysicalRecNo = r;
            RecNo = 0;
            AtBeginning = AtEnd = false;
        } else {
            SetNoCurrentRecord();
        }
        return;
    }
    if (ViewKnownEmpty() || !(RangeActive ? PlaceAtRangeEnd(false) : GotoSequence(Table->GetRecordCount()))) {
        SetNoCurrentRecord();
        return;
    }
    if (!Visible() && !Step(false)) SetNoCurrentRecord();
}

// Moves n records, back when n is negative, and stops at the first step that fails. With two
// records left, Skip(5) moves two, then sets AtEnd and clears AtBeginning while still standing on
// the last record. Skip(0) changes neither the position nor the flags.
void TDataCursor::Skip(int32_t n) {
    if (n == 0) return;
    if (state_ ? CurrentPage == 0 : PhysicalRecNo == 0) {
        SetNoCurrentRecord();
        return;
    }
    const bool forward = n > 0;
    for (int32_t i = 0, steps = forward ? n : -n; i < steps; ++i)
        if (!Step(forward)) {
            AtEnd = forward;
            AtBeginning = !forward;
            return;
        }
}

// Fills RecordBuffer from the current position. dirNone marks a single look-up; a direction marks
// a walk, for which the records to come may be loaded along with this one. With no current record
// the buffer is zeroed, and computed fields are still worked out on it.
void TDataCursor::ReadCurrentRecord(int direction) {
    int32_t n = GetPhysicalRecNo();
    if (n == 0) {
        std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
        CalculateFields(RecordBuffer.data());
        return;
    }
    // A record number past the slots (a damaged key) would append a slot.
    if (n < 0 || n > Table->PhysicalRecordCount()) Fail(ISAM_INDEXCORRUPT);
    // Gathering is tried only when this record is missing from the cache. While a walk finds the
    // records loaded by an earlier gathering, the list is not built again.
    if (direction != TBufferedFile::dirNone && state_ && !Table->DataFile->FindCached(n))
        GatherListedRecords(direction == TBufferedFile::dirForward);
    if (direction == TBufferedFile::dirNone && ReadsAreLookups && ReadRecordPastCache(n)) {
        CalculateFields(RecordBuffer.data());
        return;
    }
    TRecord* r = nullptr;
    // GetReadAheadCount answers from readDirection_, so it is set just before GetRecord and put
    // back to dirNone after it. With dirNone that method answers 1, which means no read-ahead.
    readDirection_ = direction;
    const int got = Table->GetRecord(this, n, r, direction, direction != TBufferedFile::dirNone);
    readDirection_ = TBufferedFile::dirNone;
    // A slot that was within the count but gives no record is taken as a sign that the table
    // changed under the cursor, not as a damaged index.
    if (got != 1 || !r) throw TTableChanged();
    // The image is copied out while r is still pinned; after Unpin the cached record must not be
    // used.
    LoadStoredImage(r, RecordBuffer.data());
    r->Unpin();
    CalculateFields(RecordBuffer.data());
}

// Reads one looked-up record into RecordBuffer without giving it a place in the cache. It applies
// only when the cache is full and lacks the record; on false the caller reads through the cache
// instead.
bool TDataCursor::ReadRecordPastCache(int32_t n) {
    TDataFile& file = *Table->DataFile;
    if (file.CachedCount() < file.CacheCapacity() || file.FindCached(n)) return false;
    // One miss in every LookupAdmission still goes through the cache, so looked-up records can get
    // in. If the constant were 4, misses 4, 8 and 12 would be read that way.
    if (++lookupMisses_ % LookupAdmission == 0) return false;
    // The copy delivers a whole file buffer, whose size is asked for separately from the record
    // size. It therefore lands in its own buffer, and only the record's bytes are taken from it.
    pastCacheImage_.resize(size_t(file.BufferSize()));
    const int32_t got = file.CopyBufferImages(this, 0, n, n, pastCacheImage_.data());
    if (got < 0) throw TTableChanged();
    if (got == 0) return false;  // the file holds fewer slots than counted: the cache has the rest
    std::memcpy(RecordBuffer.data(), pastCacheImage_.data(), size_t(Table->GetRecordSize()));
    return true;
}

// Reading along an index, the records its pages list next (within the
// range) lie anywhere in the data file: those not cached are loaded
// together, after one change check, rather than each after a check of its
// own. Under a filter showing few records the list goes on over the next
// leaves (a few; the walk reads them next anyway). Records that lie side by
// side are left to the read-ahead.
void TDataCursor::GatherListedRecords(bool forward) {
    if (CurrentPage == 0) return;
    // At most 128 records are gathered at once, fewer if the file's own limit is lower. A limit of
    // 2 or less ends the method, since fewer than three records are not loaded together anyway.
    const int32_t limit = std::min(Table->DataFile->ReadAheadLimit, 128);
    if (limit <= 2) return;
    if (GatherVisibleKeyRecords(forward, limit)) return;
    constexpr int32_t MaxLeaves = 16;
    TPage* p = nullptr;
    if (Table->GetPage(this, IndexNumber, CurrentPage, p) != 1 || !p) throw TTableChanged();
    // A run limited to 3 is enough to see whether the next key's record is a neighbour. Keys to
    // records 7 and 8 give 2 and end here; keys to 7 and 30 give 1, so the list is built.
    if (PagePosition < 1 || PagePosition > p->GetKeyCount() ||
        CountConsecutiveRecords(p, 3, PagePosition, forward) > 1) {
        p->Unpin();
        return;
    }
    std::vector<int32_t>& numbers = gathered_;
    numbers.clear();
    int32_t i = PagePosition;
    for (int32_t leaves = 1;;) {
        const int32_t keys = p->GetKeyCount();
        bool ended = false;
        // The list starts with the current record itself, which the caller is about to read, and
        // then follows the keys in the direction of the walk.
        for (; i >= 1 && i <= keys && int32_t(numbers.size()) < limit; i += forward ? 1 : -1) {
            if (RangeActive &&
                (forward ? CompareKeys(p->GetEntryKey(i), RangeEndKey.data(), KeySize) > 0
                         : CompareKeys(p->GetEntryKey(i), RangeStartKey.data(), KeySize) < 0)) {
                ended = true;
                break;
            }
            // Under a filter only the records it shows are read.
            if (!RecordVisible(p->GetEntryValue(i))) continue;
            numbers.push_back(p->GetEntryValue(i));
        }
        const int32_t next = forward ? p->GetNextPage() : p->GetPriorPage();
        // The list ends at the range's edge, at the limit, at the last leaf or after 16 leaves.
        // The leaf limit matters under a filter, where many leaves may show nothing and the list
        // would otherwise fill very slowly.
        if (ended || int32_t(numbers.size()) >= limit || next == 0 || ++leaves > MaxLeaves) {
            p->Unpin();
            break;
        }
        TPage* following = nullptr;
        try {
            following = FetchNeighbourLeaf(p, forward);
        } catch (...) {
            // Here p is a plain pointer and not a THeldPage, so it has to be unpinned by hand on
            // each way out, including when fetching the neighbour throws.
            p->Unpin();
            throw;
        }
        p->Unpin();
        p = following;
        if (!p->IsLeaf()) {
            p->Unpin();
            Fail(ISAM_INDEXCORRUPT);
        }
        // A new leaf is entered at the end nearest the walk: its first key going forward, its last
        // going back.
        i = forward ? 1 : p->GetKeyCount();
    }
    // One or two records are left to the ordinary read that follows.
    if (numbers.size() < 3) return;
    if (Table->DataFile->GatherBuffers(this, 0, numbers) != 1) throw TTableChanged();
}

bool TDataCursor::GatherVisibleKeyRecords(bool forward, int32_t limit) {
    // With the visible keys listed, the records shown next are known past
    // the current leaf: they are gathered from the list (false when the
    // list does not serve: the current leaf's are gathered then).
    if (!visibleKeysBuilt_ || visibleKeysIndex_ != IndexNumber || !filtered_ || !state_) return false;
    // visibleKeys_ is kept in key order, so a binary search finds the place of CurrentKey in it.
    auto at = std::lower_bound(visibleKeys_.begin(), visibleKeys_.end(), CurrentKey.data(),
                               [&](const TVisibleKey& a, const uint8_t* key) {
                                   return CompareKeys(a.Key.data(), key, KeySize) < 0;
                               });
    // The entry found must be for the current record too. If the key is missing or belongs to
    // another record, the list does not match the cursor's place and is not used.
    if (at == visibleKeys_.end() || at->Record != PhysicalRecNo) return false;
    std::vector<int32_t>& numbers = gathered_;
    numbers.clear();
    const auto first = size_t(at - visibleKeys_.begin());
    // Both loops begin with the current entry. The backward one tests i before lowering it, so
    // entry 0 is still taken and the unsigned index never goes below zero.
    if (forward)
        for (size_t i = first; i < visibleKeys_.size() && numbers.size() < size_t(limit); ++i)
            numbers.push_back(visibleKeys_[i].Record);
    else
        for (size_t i = first + 1; i-- > 0 && numbers.size() < size_t(limit);)
            numbers.push_back(visibleKeys_[i].Record);
    // With fewer than three records left in the list nothing is loaded, yet the answer is true:
    // the list has shown what comes next, so the leaves need not be searched as well.
    if (numbers.size() >= 3 && Table->DataFile->GatherBuffers(this, 0, numbers) != 1) throw TTableChanged();
    return true;
}

bool TDataCursor::RecordVisible(int32_t record) const {
    if (!filtered_ || !state_) return true;
    // A number outside the bitmap, as a damaged key could give, counts as hidden and is never used
    // to look up a bit.
    return record >= 1 && record <= FilterBitmap.RecordCount() && FilterBitmap.IsIncluded(record);
}

int32_t TDataCursor::CountConsecutiveRecords(const TPage* page, int32_t limit, int32_t position,
                                             bool forward) const {
    // Under a filter a run reads through a few hidden records between shown
    // ones (cheaper than another read) and ends at the last shown: a run of
    // hidden records is not loaded into the cache for nothing.
    constexpr int32_t MaxHiddenInRun = 8;
    // n is the length of the run so far, shown its length up to the last visible record, and
    // hidden the number of hidden ones since then. The current record counts as the first, so the
    // result is at least 1.
    int32_t n = 1, shown = 1, hidden = 0;
    for (int32_t i = position; n < limit; ++n) {
        int32_t next = forward ? i + 1 : i - 1;
        if (next < 1 || next > page->GetKeyCount()) break;
        // The slots must follow each other in the walk's direction: after record 7 only 8
        // continues a forward run, and only 6 a backward one.
        if (page->GetEntryValue(next) != page->GetEntryValue(i) + (forward ? 1 : -1)) break;
        // Records past the end of a key range are not read ahead.
        if (RangeActive && state_ &&
            (forward ? CompareKeys(page->GetEntryKey(next), RangeEndKey.data(), KeySize) > 0
                     : CompareKeys(page->GetEntryKey(next), RangeStartKey.data(), KeySize) < 0))
            break;
        if (RecordVisible(page->GetEntryValue(next))) {
            shown = n + 1;
            hidden = 0;
        } else if (++hidden > MaxHiddenInRun) {
            break;
        }
        i = next;
    }
    // Hidden records at the tail are cut off. For keys to records 4, 5, 6, 7 and 20 with 6 and 7
    // hidden, n reaches 4 but shown stays at 2, so the run is 2.
    return std::min(n, shown);
}

// Tells how many records, the current one included, lie side by side in the direction of the walk
// and may be read at once. Outside a walk, or without a usable position, the answer is 1.
int32_t TDataCursor::GetReadAheadCount(int32_t limit) {
    if (readDirection_ == TBufferedFile::dirNone || limit <= 1) return 1;
    const bool forward = readDirection_ == TBufferedFile::dirForward;
    if (!state_) {
        int32_t n = 1;
        // In record order the neighbours are the slots themselves; the first one missing from
        // FilterBitmap ends the run.
        for (int32_t r = PhysicalRecNo + (forward ? 1 : -1);
             n < limit && r >= 1 && r <= FilterBitmap.RecordCount(); r += forward ? 1 : -1, ++n)
            if (!FilterBitmap.IsIncluded(r)) break;
        return n;
    }
    if (CurrentPage == 0) return 1;
    TPage* p = nullptr;
    // A page that cannot be had is no error here: the count falls back to 1.
    if (Table->GetPage(this, IndexNumber, CurrentPage, p) != 1 || !p) return 1;
    int32_t n = PagePosition >= 1 && PagePosition <= p->GetKeyCount()
                    ? CountConsecutiveRecords(p, limit, PagePosition, forward)
                    : 1;
    p->Unpin();
    return n;
}

// Leaves the cursor on the first record but with AtBeginning set, because Skip(-1) fails there.
// The next GetNextRecord then returns the first record, not the second. In an empty view both
// flags are set.
void TDataCursor::SetToBegin() {
    if (ServesCanned()) return PlaceOnCanned(-1);
    if (remote_) return RemoteMove(remote_code::SetToBegin);
    return Reading<void>([&]() -> void {
        MoveToFirst();
        Skip(-1);
        ReadCurrentRecord(TBufferedFile::dirForward);
    });
}

void TDataCursor::SetToEnd() {
    // Canned rows use the place after the last row for the end, just as SetToBegin uses -1 for the
    // place before the first.
    if (ServesCanned()) return PlaceOnCanned(canned_->Count());
    if (remote_) return RemoteMove(remote_code::SetToEnd);
    return Reading<void>([&]() -> void {
        MoveToLast();
        Skip(1);
        ReadCurrentRecord(TBufferedFile::dirBackward);
    });
}

// True only when the cursor ends up at number n. In index order, asking for 12 in a view of 10
// goes to the last record, GetRecNo gives 10 and the result is false.
bool TDataCursor::SetToRecNo(int32_t n) {
    if (canned_) SettleCannedRows();
    if (remote_) {
        RemoteMove(remote_code::SetToRecNo, n);
        return GetRecNo() == n;
    }
    return Reading<bool>([&]() -> bool {
        GotoRecNo(n);
        ReadCurrentRecord();
        return GetRecNo() == n;
    });
}

void TDataCursor::SetToCursor(TDataCursor& other) {
    // A cursor of another table has records of another layout.
    if (other.Table != Table || !other.Opened) Fail(ISAM_RECNOTFOUND);
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSetToCursor(other);
    return Reading<void>([&]() -> void {
        bool found;
        if (!state_) {
            // The other cursor may have a different filter, so its record is accepted only if this
            // view's bitmap includes it.
            found = other.PhysicalRecNo > 0 && other.PhysicalRecNo <= FilterBitmap.RecordCount() &&
                    FilterBitmap.IsIncluded(other.PhysicalRecNo);
            if (found) {
                PhysicalRecNo = other.PhysicalRecNo;
                AtBeginning = AtEnd = false;
            }
        } else {
            std::vector<uint8_t> key(static_cast<size_t>(KeySize));
            // The two cursors may follow different indexes, so the other one's key is of no use.
            // This index's key is built from the record in the other cursor's RecordBuffer, which
            // must therefore hold its current record.
            BuildKey(other.RecordBuffer.data(), key.data());
            found = FindKey(key.data(), false);
        }
        if (!found) Fail(ISAM_RECNOTFOUND);
        ReadCurrentRecord();
    });
}

// Returns 0 with the record, or a code with a zeroed buffer when the cursor is not on one. With
// lock set, buffer must come in holding the row as the caller last saw it, since its hash is
// compared with the stored one.
int TDataCursor::GetCurrentRecord(uint8_t* buffer, bool lock) {
    if (!lock && ServesCanned()) {
        const int result = AtBeginning && AtEnd ? ISAM_NOCURRREC
                           : AtBeginning        ? ISAM_BOF
                           : AtEnd              ? ISAM_EOF
                                                : 0;
        if (buffer && result != 0) std::memset(buffer, 0, size_t(RecordSize));
        if (buffer && result == 0) std::memcpy(buffer, RecordBuffer.data(), size_t(RecordSize));
        return result;
    }
    if (remote_) return RemoteGetCurrent(buffer, lock);
    return Reading<int>([&]() -> int {
        int result = 0;
        // Both flags together mean that there is no record at all. This is tested first because
        // either single test below would also be true then.
        if (AtBeginning && AtEnd)
            result = ISAM_NOCURRREC;
        else if (AtBeginning)
            result = ISAM_BOF;
        else if (AtEnd)
            result = ISAM_EOF;
        if (result != 0) {
            if (buffer) std::memset(buffer, 0, size_t(RecordSize));
            return result;
        }
        ReadCurrentRecord();
        if (lock) {
            TDataSession* s = Database->Session;
            // A row read while kept canned came without its hash.
            if (buffer && std::all_of(buffer + 9, buffer + 25, [](uint8_t b) { return b == 0; }))
                ComputeRecordHash(buffer);
            // Bytes 9 to 24 hold the record's hash. If it differs from the one just read, the
            // record was changed since the caller got its copy.
            const bool changed = buffer && std::memcmp(buffer + 9, RecordBuffer.data() + 9, 16) != 0;
            // Under the optimistic protocol no lock is taken here; an outdated copy is simply
            // refused.
            if (s && s->LockProtocol == lpOptimistic) {
                if (changed) Fail(ISAM_KEYORRECDELETED);
            } else {
                // The slot is remembered so that exactly the record locked here is unlocked if the
                // comparison fails.
                const int32_t slot = PhysicalRecNo;
                LockRecord(slot);
                // Another writer may have changed the record between the first read and the lock.
                // It is read again, and only this image, which the lock now holds still, is
                // compared. A table opened exclusively has no other writers, so the comparison is
                // left out.
                ReadCurrentRecord();
                if (!Exclusive && buffer && std::memcmp(buffer + 9, RecordBuffer.data() + 9, 16) != 0) {
                    UnlockRecord(slot);
                    Fail(ISAM_KEYORRECDELETED);
                }
            }
            WorkBuffer = RecordBuffer;
        }
        if (buffer) std::memcpy(buffer, RecordBuffer.data(), size_t(RecordSize));
        return 0;
    });
}

int TDataCursor::GetNextRecord(uint8_t* buffer) {
    if (ServesCanned()) return StepCanned(buffer, true);
    if (remote_) return RemoteStep(buffer, true);
    return Reading<int>([&]() -> int {
        // With AtBeginning set the cursor may already stand on the first record, which has not
        // been handed out yet. Skip(1) would pass it over, so MoveToFirst is used.
        if (AtBeginning)
            MoveToFirst();
        else
            Skip(1);
        // An empty view ends here as well, since SetNoCurrentRecord sets both flags.
        if (AtEnd) {
            if (buffer) std::memset(buffer, 0, size_t(RecordSize));
            return ISAM_EOF;
        }
        ReadCurrentRecord(TBufferedFile::dirForward);
        if (buffer) std::memcpy(buffer, RecordBuffer.data(), size_t(RecordSize));
        return 0;
    });
}

int TDataCursor::GetPriorRecord(uint8_t* buffer) {
    if (ServesCanned()) return StepCanned(buffer, false);
    if (remote_) return RemoteStep(buffer, false);
    return Reading<int>([&]() -> int {
        // The same in reverse: with AtEnd set the last record is still to be returned, and
        // Skip(-1) would miss it.
        if (AtEnd)
            MoveToLast();
        else
            Skip(-1);
        if (AtBeginning) {
            if (buffer) std::memset(buffer, 0, size_t(RecordSize));
            return ISAM_BOF;
        }
        ReadCurrentRecord(TBufferedFile::dirBackward);
        if (buffer) std::memcpy(buffer, RecordBuffer.data(), size_t(RecordSize));
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Bookmarks

std::vector<uint8_t> TDataCursor::GetBookmark() const {
    if (remote_) {
        // A bookmark has at least four bytes so that a record number fits. A key of 3 bytes gives
        // a mark of 4, with the spare byte zero; a key of 20 gives 20.
        std::vector<uint8_t> mark(size_t(std::max(KeySize, 4)), 0);
        const std::vector<uint8_t>& key = remote_->Position.Key;
        std::copy_n(key.begin(), std::min(key.size(), mark.size()), mark.begin());
        return mark;
    }
    std::vector<uint8_t> mark(size_t(std::max(KeySize, 4)), 0);
    // The bookmark is the record number in record order and the index key otherwise. On canned
    // rows the key is built from the row in RecordBuffer. With no position in the index the mark
    // stays all zeros.
    if (!state_)
        StoreLE<int32_t>(mark.data(), PhysicalRecNo);
    else if (canned_ && canned_->Count() > 0)
        BuildKey(RecordBuffer.data(), mark.data());
    else if (CurrentPage != 0)
        std::memcpy(mark.data(), CurrentKey.data(), size_t(KeySize));
    return mark;
}

int TDataCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) const {
    if (!state_) {
        // The numbers are loaded before they are compared, because their low byte is stored first:
        // byte by byte, 256 (0, 1, 0, 0) would sort before 1 (1, 0, 0, 0).
        int32_t x = LoadLE<int32_t>(a), y = LoadLE<int32_t>(b);
        return x > y ? 1 : x < y ? -1 : 0;
    }
    return CompareKeys(a, b, KeySize);
}

// Goes to the bookmarked record or, if it is no longer in view, to one near it. The result tells
// whether it is the very same record, except with keepFlags, where it is true either way. Callers
// already inside Reading pass noChangeCheck so that the move runs directly.
bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool keepFlags, bool noChangeCheck) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteSetToBookmark(bookmark);
    // The caller's bookmark must have max(KeySize, 4) readable bytes, the size GetBookmark
    // returns.
    std::vector<uint8_t> mark(bookmark, bookmark + std::max(KeySize, 4));
    auto go = [&]() -> bool {
        if (!state_) {
            // The search starts one below the number so that the record itself can be found. Mark
            // 7 starts at 6; if 7 is hidden and 9 is the next shown, the cursor goes to 9 and the
            // comparison at the end gives false.
            int32_t n = LoadLE<int32_t>(mark.data()), r = std::max(n, 1) - 1;
            if (FilterBitmap.FindNext(r)) {
                PhysicalRecNo = r;
                AtBeginning = AtEnd = false;
            } else {
                MoveToLast();
            }
        } else {
            FindKey(mark.data(), true, keepFlags);
        }
        ReadCurrentRecord(TBufferedFile::dirForward);
        if (keepFlags) return true;
        std::vector<uint8_t> now = GetBookmark();
        return !(AtBeginning || AtEnd) && CompareBookmarks(now.data(), mark.data()) == 0;
    };
    return noChangeCheck ? go() : Reading<bool>(go);
}

// Puts the cursor back after the view was rebuilt. The counters and the view must be renewed
// before the bookmark is looked up in it, and the flags set before SetToBookmark, which is asked
// to keep them and to make no further change check.
void TDataCursor::RestoreAfterChange(const uint8_t* mark, bool wasBeginning, bool wasEnd) {
    SaveChangeCounters();
    RecalcView();
    AtBeginning = wasBeginning;
    AtEnd = wasEnd;
    SetToBookmark(mark, true, true);
}

bool TDataCursor::CheckForChanges() { return ChangedOnDisk(false); }

TDataSession* TDataCursor::ReadScopeSession() const { return Database ? Database->Session : nullptr; }

bool TDataCursor::ChangedOnDisk(bool anew) {
    // Under a lock of this process the table cannot change; otherwise a
    // short read lock re-reads headers another process changed, once in a
    // statement unless a change counter on disk moved (read_scope.h).
    return OthersMayWrite() && Table->CheckBeforeRead(anew);
}

// True only when nothing known here keeps other writers out: no exclusive use, read-only medium,
// or lock held by this cursor or through the table. A null Table gives false, so ChangedOnDisk and
// HoldReadLock do not touch it.
bool TDataCursor::OthersMayWrite() const {
    return Table && !Exclusive && !ReadOnlyMedia && !readLocked_ && !writeLocked_ && Table->LockSlot &&
           Table->LockSlot->Held == 0 && !Table->TableLocked;
}

void TDataCursor::HoldReadLock() {
    if (!OthersMayWrite()) return;
    Table->ReadLockAndCheck();
    // Set only after the lock was taken and the check passed. From then on OthersMayWrite is
    // false, so a second call does nothing and ChangedOnDisk makes no further checks.
    readLocked_ = true;
}

// A page that looks damaged may be one a writer of another session or
// process was changing while this cursor read it without the read lock, and
// the cache keeps it as read. Whether or not anyone holds a lock at the
// moment of this check, the read is made again from the file: headers that
// changed are re-read under a short read lock; otherwise the cached index
// pages go (unless the cache holds this session's own unwritten changes)
// and, on the last tries, the read runs under the table's read lock. Only a page that
// stays damaged there is damage.
bool TDataCursor::MayHaveChanged(int attempt) {
    // True tells the caller to try its read again, false that the damage is real. With exclusive
    // use or a read-only medium nobody can have been writing, so there is nothing to retry.
    if (!Table || Exclusive || ReadOnlyMedia) return false;
    if (ChangedOnDisk(true)) return true;
    if (Table->HasUnwrittenChanges()) {
        // This session's changes are cached (a transaction): no writer of
        // another session is at work, but one of this process may be.
        if (!Table->LockSlot || (Table->LockSlot->Held == 0 && !Table->TableLocked)) return false;
        PauseBeforeRetry(attempt);
        return true;
    }
    // The last step before giving up. If ReadLockAfterDamage were 3, attempt 4 takes the read lock
    // and is tried again; at attempt 5, with the lock held, the answer is false.
    if (readLocked_ && attempt > ReadLockAfterDamage + 1) return false;
    Table->IndexFile->DropAllBuffers();
    if (attempt > ReadLockAfterDamage)
        HoldReadLock();
    else
        PauseBeforeRetry(attempt);
    return true;
}

void TDataCursor::PauseBeforeRetry(int attempt) {
    // The wait doubles from 1 ms at attempt 0 to 2, 4, 8 and 16, and then stays there. Limiting
    // the attempt to 4 first keeps the shift small however high the number gets.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 << std::min(attempt, 4), 16)));
}

// ---------------------------------------------------------------------------
// Record numbers and counts

void TDataCursor::GotoRecNo(int32_t n) {
    // Done first because RangeStart and RangeEnd are used below and may not have been counted yet.
    CountRangeBounds();
    if (filtered_ && state_) {
        // Under a filter the number is the index position; an invisible
        // record there gives the nearest visible one after it (or before).
        const int32_t first = RangeActive ? RangeStart : 1;
        const int32_t last = RangeActive ? RangeEnd : Table->GetRecordCount();
        if (GetRecordCount() == 0 || last < first) {
            SetNoCurrentRecord();
            return;
        }
        // A number outside the view goes to its nearer end and sets that end's flag. With bounds
        // 40 and 60 there are 21 places, so 22 gives the last visible record with AtEnd set.
        if (n < 1 || n > last - first + 1) {
            if (n < 1) {
                MoveToFirst();
                AtBeginning = true;
            } else {
                MoveToLast();
                AtEnd = true;
            }
            return;
        }
        GotoSequence(first + n - 1);
        // Later records are tried first, then earlier ones; if both steps fail, the filter shows
        // nothing in the range.
        if (!Visible() && !Step(true) && !Step(false)) SetNoCurrentRecord();
        return;
    }
    if (GetRecordCount() == 0) {
        SetNoCurrentRecord();
        return;
    }
    if (n < 1) {
        MoveToFirst();
        AtBeginning = true;
        return;
    }
    if (n > GetRecordCount()) {
        MoveToLast();
        AtEnd = true;
        return;
    }
    if (!state_) {
        int32_t r = 0;
        // Finds the n-th shown record counting from the start: with records 2, 5 and 9 shown, n =
        // 3 gives 9. The checks above ensure that n lies between 1 and the number shown.
        FilterBitmap.FindNext(r, n);
        PhysicalRecNo = r;
        RecNo = 0;
        AtBeginning = AtEnd = false;
        return;
    }
    GotoSequence((RangeActive ? RangeStart : 1) + n - 1);
}

int32_t TDataCursor::GetRecNo() const {
    if (remote_) return remote_->Position.RecNo;
    // RecNo is 0 in record order and when there is no current record, so the answer is 0 in both
    // cases.
    if (RecNo <= 0) return 0;
    // Counting the range's keys changes no position: a lazily kept value.
    if (RangeActive) const_cast<TDataCursor*>(this)->CountRangeBounds();
    // RecNo counts from the start of the index, the result from the start of the range: with
    // RangeStart 40, place 44 is record 5. GotoRecNo does the reverse sum.
    return RecNo - (RangeActive ? RangeStart : 1) + 1;
}

int32_t TDataCursor::GetRecordCount() const {
    if (remote_) return remote_->Position.RecordCount;
    if (canned_) return canned_->Count();
    // The order of the tests matters: with a bitmap its count is already known, and the range's
    // keys need not be counted.
    if (BitmapActive) return FilteredCount;
    if (RangeActive) const_cast<TDataCursor*>(this)->CountRangeBounds();
    // Both bounds are included, so 40 to 60 makes 21. A bound of 0 or less means the range has no
    // keys.
    if (RangeActive) return RangeStart <= 0 || RangeEnd <= 0 ? 0 : std::max(0, RangeEnd - RangeStart + 1);
    return Table->GetRecordCount();
}

int32_t TDataCursor::GetPhysicalRecNo() const { return PhysicalRecNo; }

// ---------------------------------------------------------------------------
// Record blocks

// Steps forward over up to most keys of the current leaf without fetching
// it for each (as Step would, without a filter), listing their record
// numbers; at the range's end the cursor stays on the last key of the
// range and is at its end. False when no key of the leaf follows (the next
// step goes to another page) or a filter decides which keys are seen.
bool TDataCursor::StepAlongLeaf(int32_t most, int32_t slots, std::vector<int32_t>& numbers) {
    if (!state_ || filtered_ || CurrentPage == 0) return false;
    THeldPage held;
    held.Page = FetchPage(CurrentPage);
    const TPage* p = held.Page;
    const int32_t keys = p->GetKeyCount();
    const int32_t pos = std::clamp(PagePosition, 1, std::max(keys, 1));
    // The walk stays in this leaf and lists at most the number asked for. At key 3 of 8 with most
    // 10 it lists keys 4 to 8 and moves RecNo on by 5.
    const int32_t end = std::min(keys, pos + most);
    int32_t last = pos;
    bool ended = false;
    for (int32_t k = pos + 1; k <= end; ++k) {
        if (RangeActive && CompareKeys(p->GetEntryKey(k), RangeEndKey.data(), KeySize) > 0) {
            ended = true;
            break;
        }
        const int32_t n = p->GetEntryValue(k);
        if (n < 0 || n > slots) Fail(ISAM_INDEXCORRUPT);
        numbers.push_back(n);
        last = k;
    }
    // The cursor is moved once, to the last key listed, and not for each key on the way.
    if (last > pos) PositionOn(p, last, RecNo + (last - pos));
    if (ended) AtEnd = true;
    // When the very next key is past the range nothing is listed, but the result is still true:
    // the caller then finds AtEnd set and does not try a step of its own.
    return last > pos || ended;
}

// A forward block of plain records: the walk lists the record numbers
// first, then each run of neighbouring slots among them is copied in one
// read past the cache (a scan would otherwise push every record it reads
// through the cache, one look-up and one eviction per row). A run the copy
// cannot serve (a writer of this process holds newer slots in the cache
// only), and a lone record, are read through the cache as before.
int TDataCursor::FillBlockByRuns(int32_t& count, uint8_t* records) {
    // count comes in as the number of rows wanted and goes out as the number delivered; records
    // must have room for all those wanted.
    const int32_t wanted = count;
    const auto size = size_t(RecordSize);
    std::vector<int32_t>& numbers = gathered_;
    numbers.clear();
    int result = 0;
    const int32_t slots = Table->PhysicalRecordCount();
    while (int32_t(numbers.size()) < wanted) {
        // Only tried when the cursor stands on a record already delivered. With AtBeginning set
        // the first record is still to come, and StepAlongLeaf would start after it.
        if (!AtBeginning && !AtEnd && StepAlongLeaf(wanted - int32_t(numbers.size()), slots, numbers)) {
            if (AtEnd) {
                result = ISAM_EOF;
                break;
            }
            continue;
        }
        if (AtBeginning)
            MoveToFirst();
        else if (!AtEnd)
            Skip(1);
        if (AtEnd) {
            result = ISAM_EOF;
            break;
        }
        const int32_t n = GetPhysicalRecNo();
        if (n < 0 || n > slots) Fail(ISAM_INDEXCORRUPT);
        numbers.push_back(n);
    }
    const auto filled = int32_t(numbers.size());
    GatherLoneRecords(numbers);
    for (int32_t i = 0; i < filled;) {
        int32_t j = i;
        // Finds the longest run of rising neighbours from i. Numbers 7, 8, 9 and 20 give one copy
        // of three slots, and 20 is then read alone.
        while (j + 1 < filled && numbers[size_t(j)] > 0 && numbers[size_t(j) + 1] == numbers[size_t(j)] + 1)
            ++j;
        uint8_t* out = records + size_t(i) * size;
        if (j > i) {
            const int32_t copied =
                Table->DataFile->CopyBufferImages(this, 0, numbers[size_t(i)], numbers[size_t(j)], out);
            if (copied < 0) throw TTableChanged();
            // The copy counts only if it delivered the whole run. After a partial one the run is
            // read again record by record into the same rows, overwriting what was copied.
            if (copied == j - i + 1) {
                i = j + 1;
                continue;
            }
        }
        for (; i <= j; ++i, out += size) {
            const int32_t n = numbers[size_t(i)];
            if (n == 0) {
                std::memset(out, 0, size);
                continue;
            }
            TRecord* r = nullptr;
            if (Table->GetRecord(this, n, r, TBufferedFile::dirForward, true) != 1 || !r)
                throw TTableChanged();
            LoadStoredImage(r, out);
            r->Unpin();
        }
    }
    // The cursor now stands on the last row of the block, so RecordBuffer must hold that record,
    // just as it would after ReadCurrentRecord.
    if (filled > 0) std::memcpy(RecordBuffer.data(), records + size_t(filled - 1) * size, size);
    // Only the one row after the last record is cleared, as the slower path in FillBlock also
    // does; rows beyond it keep what they held.
    if (filled < wanted) std::memset(records + size_t(filled) * size, 0, size);
    count = filled;
    return result;
}

// The records of a block that have no neighbour in it are read through the
// cache: those not cached are loaded together, after one change check,
// rather than each after a check of its own (two header reads a record).
void TDataCursor::GatherLoneRecords(const std::vector<int32_t>& numbers) {
    std::vector<int32_t>& lone = gatheredLone_;
    lone.clear();
    const size_t filled = numbers.size();
    for (size_t i = 0; i < filled; ++i) {
        const int32_t n = numbers[i];
        // A record is lone when neither the number before it nor the one after it continues a run.
        // Of 7, 8 and 20 only 20 is listed, since 7 and 8 are copied together by the caller.
        const bool neighboured =
            (i > 0 && numbers[i - 1] == n - 1) || (i + 1 < filled && numbers[i + 1] == n + 1);
        if (n > 0 && !neighboured) lone.push_back(n);
    }
    if (lone.size() >= 3 && Table->DataFile->GatherBuffers(this, 0, lone) != 1) throw TTableChanged();
}

int TDataCursor::FillBlock(bool forward, int32_t& count, uint8_t* records, uint8_t* bookmarks, bool compact) {
    // The fast path copies stored images straight to the caller. It therefore needs a record
    // layout of the same size as the table's and no computed fields, and it makes no bookmarks.
    if (forward && !bookmarks && !compact && count > 1 && !HasComputedFields &&
        RecordSize == Table->GetRecordSize())
        return FillBlockByRuns(count, records);
    const int32_t wanted = count;
    const size_t markSize = size_t(std::max(KeySize, 4));
    int32_t filled = 0;
    int result = 0;
    for (int32_t k = 0; k < wanted; ++k) {
        // Going back, the rows are filled from the end of the block so that they still appear in
        // view order: of 5 wanted, the first one read goes to row 4.
        const int32_t i = forward ? k : wanted - 1 - k;
        uint8_t* record = records + size_t(i) * size_t(RecordSize);
        uint8_t* mark = bookmarks ? bookmarks + size_t(i) * markSize : nullptr;
        if (forward) {
            if (AtBeginning)
                MoveToFirst();
            else if (!AtEnd)
                Skip(1);
        } else {
            if (AtEnd)
                MoveToLast();
            else if (!AtBeginning)
                Skip(-1);
        }
        // Reached when a step failed or the flag was already set on entry. The row that could not
        // be filled is zeroed and ends the block.
        if (forward ? AtEnd : AtBeginning) {
            std::memset(record, 0, size_t(RecordSize));
            if (mark) std::memset(mark, 0, markSize);
            result = forward ? ISAM_EOF : ISAM_BOF;
            break;
        }
        ReadCurrentRecord(forward ? TBufferedFile::dirForward : TBufferedFile::dirBackward);
        std::memcpy(record, RecordBuffer.data(), size_t(RecordSize));
        if (mark) {
            std::vector<uint8_t> b = GetBookmark();
            std::memcpy(mark, b.data(), markSize);
        }
        ++filled;
    }
    // A short backward block leaves its rows at the end of the array. With compact they move to
    // the front: 3 of 10 go from rows 7 to 9 to rows 0 to 2. The areas can overlap, hence memmove.
    if (!forward && compact && filled < wanted) {
        const int32_t first = wanted - filled;
        std::memmove(records, records + size_t(first) * size_t(RecordSize),
                     size_t(filled) * size_t(RecordSize));
        if (bookmarks)
            std::memmove(bookmarks, bookmarks + size_t(first) * markSize, size_t(filled) * markSize);
    }
    count = filled;
    return result;
}

int TDataCursor::ReadFirstRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteRecordBlock(remote_code::ReadFirstRecordBlock, 0, count, records, bookmarks);
    return Reading<int>([&]() -> int {
        MoveToFirst();
        // Sets AtBeginning, so that FillBlock starts with the first record instead of stepping
        // past it.
        Skip(-1);
        return FillBlock(true, count, records, bookmarks, false);
    });
}

// Carries on after the current record, which is the last one of the block before, so repeated
// calls go through the view block by block.
int TDataCursor::ReadNextRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteRecordBlock(remote_code::ReadNextRecordBlock, 0, count, records, bookmarks);
    return Reading<int>([&]() -> int { return FillBlock(true, count, records, bookmarks, false); });
}

// The block ends just before the current record. If fewer rows than wanted are found they stay at
// the end of the arrays, so the first valid row is wanted less the count returned.
int TDataCursor::ReadPriorRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteRecordBlock(remote_code::ReadPriorRecordBlock, 0, count, records, bookmarks);
    return Reading<int>([&]() -> int { return FillBlock(false, count, records, bookmarks, false); });
}

int TDataCursor::ReadLastRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteRecordBlock(remote_code::ReadLastRecordBlock, 0, count, records, bookmarks);
    return Reading<int>([&]() -> int {
        MoveToLast();
        // Sets AtEnd, so that the backward fill begins with the last record itself.
        Skip(1);
        return FillBlock(false, count, records, bookmarks, true);
    });
}

int TDataCursor::ReadAbsoluteRecordBlock(int32_t n, int32_t& count, uint8_t* records, uint8_t* bookmarks) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteRecordBlock(remote_code::ReadAbsoluteRecordBlock, n, count, records, bookmarks);
    return Reading<int>([&]() -> int {
        // n is the number of records to pass over, since FillBlock steps on once before reading.
        // Of 100 records, n = 80 stops on the 80th, by going back 20 from the last, and the block
        // starts with the 81st; n = 0 sets AtBeginning and starts with the first.
        const int32_t visible = GetRecordCount();
        // From the nearer end of the view.
        if (n > visible / 2) {
            MoveToLast();
            Skip(n - visible);
        } else {
            MoveToFirst();
            Skip(n - 1);
        }
        return FillBlock(true, count, records, bookmarks, false);
    });
}

int TDataCursor::ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, uint8_t* records,
                                         uint8_t* bookmarks, int32_t& count, bool returnToBookmark) {
    if (canned_) SettleCannedRows();
    if (remote_)
        return RemoteBookmarkRecordBlock(offset, bookmark, records, bookmarks, count, returnToBookmark);
    return Reading<int>([&]() -> int {
        if (!SetToBookmark(bookmark, false, true)) {
            count = 0;
            return ISAM_EOF;
        }
        // One less than the offset because FillBlock makes the last step: offset 0 starts the
        // block at the bookmarked record, offset 1 at the one after it. A negative offset that
        // runs past the start begins with the first record.
        Skip(offset - 1);
        AtEnd = false;
        int result = FillBlock(true, count, records, bookmarks, false);
        if (returnToBookmark) SetToBookmark(bookmark, true, true);
        return result;
    });
}

// Reads each bookmarked row again and puts its outcome in the row: byte 0 is 0 when read, 1 when
// the record is gone and 2 on an error, with the code in the four bytes after it. A failed row
// does not stop the others. bookmarks must not be null.
void TDataCursor::RefreshRecordBlock(int32_t count, uint8_t* records, uint8_t* bookmarks) {
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteBatch(remote_code::RefreshRecordBlock, count, records, bookmarks, nullptr);
    if (!Database->Session || !Database->Session->StrictChangeDetection) Refresh();
    const size_t markSize = size_t(std::max(KeySize, 4));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = records + size_t(i) * size_t(RecordSize);
        uint8_t* mark = bookmarks + size_t(i) * markSize;
        try {
            if (!SetToBookmark(mark, false, true)) {
                std::memset(record, 0, size_t(RecordSize));
                record[0] = 1;
                StoreLE<int32_t>(record + 1, ISAM_KEYORRECDELETED);
                continue;
            }
            GetCurrentRecord(record, false);
            // Written after GetCurrentRecord, which fills the whole row including byte 0.
            record[0] = 0;
            std::vector<uint8_t> b = GetBookmark();
            std::memcpy(mark, b.data(), markSize);
        } catch (const EIsamEngineError& e) {
            record[0] = 2;
            StoreLE<int32_t>(record + 1, e.ErrorCode());
        }
    }
}

void TDataCursor::PutFieldValues(const uint8_t* values, uint8_t* record,
                                 const std::vector<std::vector<uint8_t>>* blobValues) {
    // The values follow each other in field order, each with a leading byte that is 0 for null: a
    // field of 4 bytes takes 5. A blob takes 9, with its index into blobValues in the last four.
    const uint8_t* at = values;
    for (int32_t i = 1; i <= FieldCount; ++i) {
        const TFieldDefinition& d = FieldDefs[size_t(i - 1)];
        if (d.GetDataType() == dtBlob) {
            // Without blobValues the blob fields stay as they are, but their 9 bytes are still
            // passed over below, or the next fields would be read from the wrong place.
            if (blobValues) {
                const uint32_t reference = LoadLE<uint32_t>(at + 5);
                // The index is checked only for a value that is present; for a null its bytes are
                // not used.
                if (at[0] && reference >= blobValues->size()) Fail(ISAM_INVALIDBLOBHANDLE, {}, d.GetName());
                const std::vector<uint8_t>* bytes = at[0] ? &(*blobValues)[reference] : nullptr;
                int32_t size = 0;
                OpenBlob(i, record, false, size, true, false, 2);
                // The old content is cut off first, so a null or empty value leaves an empty blob
                // and a shorter one keeps no tail of the old.
                TruncateBlob(i, record, false, 0);
                if (bytes && !bytes->empty())
                    PutBlob(i, record, false, int32_t(bytes->size()), bytes->data(), 0);
            }
            at += 9;
            continue;
        }
        PutFieldData(i, record, at[0] ? at + 1 : nullptr);
        at += 1 + d.GetPhysicalSize();
    }
}

// Adds a single record, so count comes out as 1 or 0. An engine error is not thrown on but left in
// record, as 2 and the code, after CancelRecord has ended the unfinished edit.
void TDataCursor::AddRecordBlock(int32_t& count, const uint8_t* values, uint8_t* bookmark, uint8_t* record,
                                 const std::vector<std::vector<uint8_t>>* blobValues) {
    if (canned_) SettleCannedRows();
    if (remote_)
        return RemoteWriteFromValues(remote_code::AddRecordBlock, count, values, bookmark, record,
                                     blobValues);
    count = 0;
    const size_t markSize = size_t(std::max(KeySize, 4));
    try {
        PutFieldValues(values, record, blobValues);
        AppendRecord(record, true, false, false, true);
        // Taken after the append, when the cursor's position is that of the new record.
        std::vector<uint8_t> b = GetBookmark();
        std::memcpy(bookmark, b.data(), markSize);
        record[0] = 0;
        StoreLE<int32_t>(record + 1, 0);
        count = 1;
    } catch (const EIsamEngineError& e) {
        CancelRecord();
        record[0] = 2;
        StoreLE<int32_t>(record + 1, e.ErrorCode());
    }
}

// Changes the one record at bookmark. record must hold the row as the caller last read it, because
// GetCurrentRecord compares its hash before locking; an outdated row ends as an error code in
// record, not as an overwrite.
void TDataCursor::UpdateRecordBlock(int32_t& count, const uint8_t* values, uint8_t* bookmark, uint8_t* record,
                                    const std::vector<std::vector<uint8_t>>* blobValues) {
    if (canned_) SettleCannedRows();
    if (remote_)
        return RemoteWriteFromValues(remote_code::UpdateRecordBlock, count, values, bookmark, record,
                                     blobValues);
    count = 0;
    const size_t markSize = size_t(std::max(KeySize, 4));
    try {
        if (!SetToBookmark(bookmark, false, true)) {
            std::memset(record, 0, size_t(RecordSize));
            record[0] = 1;
            StoreLE<int32_t>(record + 1, ISAM_KEYORRECDELETED);
            return;
        }
        GetCurrentRecord(record, true);
        PutFieldValues(values, record, blobValues);
        ModifyRecord(record, true, false, true);
        // The change may have altered key fields, so the caller's bookmark is replaced by the
        // current one.
        std::vector<uint8_t> b = GetBookmark();
        std::memcpy(bookmark, b.data(), markSize);
        record[0] = 0;
        StoreLE<int32_t>(record + 1, 0);
        count = 1;
    } catch (const EIsamEngineError& e) {
        CancelRecord();
        record[0] = 2;
        StoreLE<int32_t>(record + 1, e.ErrorCode());
    }
}

void TDataCursor::DeleteRecordBlock(int32_t count, int32_t& deleted, uint8_t* records, uint8_t* bookmarks) {
    if (canned_) SettleCannedRows();
    if (remote_) {
        deleted = 0;
        return RemoteBatch(remote_code::DeleteRecordBlock, count, records, bookmarks, &deleted);
    }
    const size_t markSize = size_t(std::max(KeySize, 4));
    deleted = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = records + size_t(i) * size_t(RecordSize);
        uint8_t* mark = bookmarks + size_t(i) * markSize;
        try {
            if (!SetToBookmark(mark, false, true)) {
                std::memset(record, 0, size_t(RecordSize));
                record[0] = 1;
                StoreLE<int32_t>(record + 1, ISAM_KEYORRECDELETED);
                continue;
            }
            // RecordBuffer holds the record to delete because SetToBookmark has just read it.
            DeleteRecord(RecordBuffer.data(), true);
            Skip(-1);
            // A deleted row and one that was already gone both get 1 in byte 0; the code tells
            // them apart, 0 here and ISAM_KEYORRECDELETED above. Only the rows deleted here are
            // counted.
            record[0] = 1;
            StoreLE<int32_t>(record + 1, 0);
            ++deleted;
        } catch (const EIsamEngineError& e) {
            record[0] = 2;
            StoreLE<int32_t>(record + 1, e.ErrorCode());
        }
    }
}

// Goes straight to a slot and works only in record order; with an index, or for 0, nothing
// happens. FilterBitmap is not asked, so the slot need not be in the view.
void TDataCursor::GotoPhysicalRecNo(int32_t n, int direction) {
    if (canned_) SettleCannedRows();
    if (state_ || n == 0) return;
    AtBeginning = AtEnd = false;
    RecNo = 0;
    // Numbers outside the file go to the nearest slot: of 5 slots, 9 gives 5 and -3 gives 1.
    PhysicalRecNo = std::clamp(n, 1, std::max(1, Table->PhysicalRecordCount()));
    ReadCurrentRecord(direction);
}
