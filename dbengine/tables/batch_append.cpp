// Appending a batch of records at once: the records take their slots one
// after another as single appends would; then each index takes the
// batch's keys in key order, walking along its leaves and descending again
// only where a key leaves the leaf the one before it went into.

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"

// Adds a batch of prepared records to a local table, either wholly or not at all. Keys for each
// valid index are built and sorted, and checked for duplicates where the index is unique, before
// the first slot is taken, so a refusal there needs no undoing. Then the slots are filled and each
// index gets its keys, built bottom-up if it is empty or inserted leaf by leaf otherwise. A leaf
// run keeps the pages from root to leaf pinned between keys and shares the cursor's path_ with the
// insertion. Work done per index is counted so that a failure can be taken back exactly.
struct TDataCursor::TLeafRun {
    std::vector<TPage*> Pages;   // the way down from the root, the leaf last
    std::vector<uint8_t> Fence;  // the first key past the leaf
    bool Fenced = false;

    TLeafRun() = default;
    // Each page in Pages carries one pin that Release gives back, so a copy would unpin the same
    // pages twice.
    TLeafRun(const TLeafRun&) = delete;
    TLeafRun& operator=(const TLeafRun&) = delete;
    ~TLeafRun() { Release(); }

    void Release() {
        for (TPage* p : Pages) p->Unpin();
        Pages.clear();
        Fenced = false;
    }
    TPage* Leaf() const { return Pages.back(); }
    int32_t Depth() const { return int32_t(Pages.size()); }
    // Only the upper bound is tested, so the answer is right only for keys that come in ascending
    // order. A run without a fence lies on the right edge of the tree and takes every later key.
    bool Holds(const TDataCursor& cursor, const uint8_t* key) const {
        return !Pages.empty() && (!Fenced || cursor.CompareKeys(key, Fence.data(), cursor.KeySize) < 0);
    }
};

// Open BLOB values rule a batch out because nothing on the batch's way stores them, as
// StoreRecordBlobs would.
bool TDataCursor::BatchAppendable() const {
    return !remote_ && !ReadOnly && !HasAutoInc && !HasConstraints && blobs_.empty() &&
           TextIndexFields().empty();
}

// False means that no record was added: the cursor or count does not suit a batch, or a unique key
// is already taken. The caller's record bytes may have been changed by PrepareBatchRecords even
// then. Failures after BeginWrite are thrown on, once EndWrite has been called.
bool TDataCursor::AppendRecords(uint8_t* records, int32_t count, bool noUniqueCheck) {
    if (canned_ && AppendCanned(records, count, noUniqueCheck)) return true;
    if (canned_) SettleCannedRows();
    if (count < 1 || !BatchAppendable()) return false;
    BeginWrite();
    const int32_t savedIndex = IndexNumber;
    // PrepareBatchRecords moves the table's last RecordID on, so each way out that adds nothing
    // sets this value back.
    const int32_t lastID = Table->GetLastRecordID();
    std::vector<std::vector<uint8_t>> bytes(size_t(LastIndexNumber() + 1));
    std::vector<std::vector<TBatchKey>> keys(bytes.size());
    std::vector<int32_t> slots;
    // done[n] is how many of keys[n] are in index n; TakeBackBatch deletes just that many from the
    // front of the sorted list.
    std::vector<size_t> done(keys.size(), 0);
    try {
        PrepareBatchRecords(records, count);
        for (size_t n = 0; n < keys.size(); ++n) {
            if (!states_[n].Valid) continue;
            SelectIndex(int32_t(n));
            keys[n] = SortedBatchKeys(records, count, bytes[n]);
            // Skipping this check does not let equal keys in: BuildSortedIndex and
            // InsertSortedKeys still fail on them, but only after slots were taken, so the batch
            // must then be taken back.
            if (noUniqueCheck || !IsUniqueIndex(int32_t(n)) || BatchKeysFree(keys[n])) continue;
            Table->SetLastRecordID(lastID);
            SelectIndex(savedIndex);
            EndWrite();
            return false;
        }
    } catch (...) {
        // Nothing stored changed yet.
        try {
            Table->SetLastRecordID(lastID);
            SelectIndex(savedIndex);
        } catch (...) {}
        EndWrite();
        throw;
    }
    try {
        TakeSlots(records, count, slots);
        for (size_t n = 0; n < keys.size(); ++n) {
            if (!states_[n].Valid) continue;
            SelectIndex(int32_t(n));
            // Until here Slot is the record's place in the batch. If the smallest key came from
            // the third record, its Slot is 2 and becomes slots[2].
            for (TBatchKey& k : keys[n]) k.Slot = slots[size_t(k.Slot)];
            if (RootPage() == 0 && keys[n].size() > 1) {
                BuildSortedIndex(keys[n]);
                // Set only after the build returns, because a failed build frees its own pages and
                // leaves no key to delete. InsertSortedKeys instead advances done key by key.
                done[n] = keys[n].size();
            } else {
                InsertSortedKeys(keys[n], done[n]);
            }
        }
        const size_t size = size_t(RecordSize);
        // The cursor's buffer ends on the last record of the batch, with the slot number
        // StoreInTakenSlot wrote into it.
        std::memcpy(RecordBuffer.data(), records + size * size_t(count - 1), size);
        CalculateFields(RecordBuffer.data());
        FlushBuffers(false, false, false, true, true);
        AfterWrites(savedIndex, false, slots.data(), slots.size(), true);
    } catch (...) {
        // The undo comes before the old index is selected again, since TakeBackBatch switches
        // indexes itself.
        const bool undone = TakeBack([&] { TakeBackBatch(slots, keys, done); });
        try {
            Table->SetLastRecordID(lastID);
            SelectIndex(savedIndex);
            for (int32_t slot : slots)
                if (Table->IsRecordLocked(slot)) UnlockRecord(slot);
        } catch (...) {}
        EndWrite();
        RethrowAfterTakeBack(undone);
    }
    for (int32_t slot : slots)
        if (!Exclusive && Table->IsRecordLocked(slot)) UnlockRecord(slot);
    EndWrite();
    return true;
}

// Works in the caller's buffer, and must run before SortedBatchKeys because keys of indexes that
// are not unique end with the RecordID.
void TDataCursor::PrepareBatchRecords(uint8_t* records, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = records + size_t(i) * size_t(RecordSize);
        AssignRecordID(record, false);
        ComputeRecordHash(record);
        AssignRecordID(record, true);
    }
}

// The slots as single appends take them, each locked first; the records
// go into them and learn their numbers.
void TDataCursor::TakeSlots(uint8_t* records, int32_t count, std::vector<int32_t>& slots) {
    // With the room reserved, the push_back after TakeFreeSlot cannot fail on memory, so no taken
    // slot is missing from the list that TakeBackBatch frees.
    slots.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = records + size_t(i) * size_t(RecordSize);
        LockRecord(Table->GetFirstFreeRecord());
        TRecord* r = Table->DataFile->TakeFreeSlot(this);
        slots.push_back(r->Number);
        StoreInTakenSlot(r, record);
    }
}

// The record goes into the slot taken for it (which it unpins) and learns
// the slot's number.
void TDataCursor::StoreInTakenSlot(TRecord* r, uint8_t* record) {
    r->SetStatus(0);
    r->SetRecordID(GetRecordID(record));
    r->SetRecordHash(record + 9);
    r->SetImage(record + RecordHeaderSize);
    StoreLE<int32_t>(record + 1, r->Number);
    r->Unpin();
    Table->IncRecordCount();
}

// The returned keys point into bytes, so that vector must stay alive and unresized as long as they
// are used; AppendRecords keeps one per index.
std::vector<TDataCursor::TBatchKey> TDataCursor::SortedBatchKeys(const uint8_t* records, int32_t count,
                                                                 std::vector<uint8_t>& bytes) {
    const size_t width = size_t(KeySize);
    bytes.assign(width * size_t(count), 0);
    std::vector<TBatchKey> keys(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* key = bytes.data() + size_t(i) * width;
        BuildKey(records + size_t(i) * size_t(RecordSize), key);
        keys[size_t(i)] = {key, i};  // the record's place until it has a slot
    }
    // Keys of one byte order compare by their first eight bytes first.
    const bool bytewise = !state_ || state_->Bytewise;
    // The first bytes are read with the highest first, so comparing integers gives byte order. A
    // two-byte key 01 02 becomes 0x0102000000000000; equal heads fall through to CompareKeys.
    std::vector<uint64_t> heads(bytewise ? keys.size() : 0);
    for (size_t i = 0; i < heads.size(); ++i) {
        uint8_t head[8] = {};
        std::memcpy(head, keys[i].Key, std::min<size_t>(width, 8));
        for (uint8_t byte : head) heads[i] = heads[i] << 8 | byte;
    }
    auto less = [&](const TBatchKey& a, const TBatchKey& b) {
        // Heads are looked up by Slot, still the batch position, because sorting moves the keys
        // but not the heads.
        if (bytewise && heads[size_t(a.Slot)] != heads[size_t(b.Slot)])
            return heads[size_t(a.Slot)] < heads[size_t(b.Slot)];
        return CompareKeys(a.Key, b.Key, KeySize) < 0;
    };
    // Equal keys are refused (unique) or cannot be (the RecordID ends the others).
    if (!std::is_sorted(keys.begin(), keys.end(), less)) std::sort(keys.begin(), keys.end(), less);
    return keys;
}

// Needs sorted keys: duplicates within the batch are then neighbours, and one leaf run can serve
// many look-ups in the tree.
bool TDataCursor::BatchKeysFree(const std::vector<TBatchKey>& keys) {
    for (size_t j = 1; j < keys.size(); ++j)
        if (CompareKeys(keys[j - 1].Key, keys[j].Key, KeySize) == 0) return false;
    if (RootPage() == 0) return true;
    TLeafRun run;
    for (const TBatchKey& k : keys) {
        if (!run.Holds(*this, k.Key)) DescendRun(k.Key, run);
        const TPage* leaf = run.Leaf();
        // A key past the leaf's last one but below the fence is in no other leaf either. With 10,
        // 20, 30 and fence 50, 35 is free without a search, while 20 is found at position 2.
        if (CompareKeys(leaf->GetEntryKey(leaf->GetKeyCount()), k.Key, KeySize) < 0) continue;
        const int32_t pos = LastNotGreater(leaf, k.Key, KeySize);
        if (pos >= 1 && CompareKeys(leaf->GetEntryKey(pos), k.Key, KeySize) == 0) return false;
    }
    return true;
}

void TDataCursor::DescendRun(const uint8_t* key, TLeafRun& run) {
    run.Release();
    // With 10 elements in path_, the leaf may lie at depth 8 at most. Branches that lead back to
    // each other also end in this failure instead of an endless descent.
    const int32_t deepest = int32_t(path_.size()) - 2;
    int32_t pg = RootPage();
    for (int32_t depth = 1;; ++depth) {
        if (depth > deepest) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        run.Pages.push_back(p);
        path_[size_t(depth)].Page = pg;
        if (p->IsLeaf()) return;
        // A key below everything in the branch gives 0 and is sent to the first child.
        const int32_t pos = std::max(LastNotGreater(p, key, KeySize), 1);
        path_[size_t(depth)].Position = pos;
        // The deeper the branch, the closer its next key.
        if (pos < p->GetKeyCount()) {
            // With branch keys 10, 40, 70, key 45 takes position 2 and fence 70; a lower branch
            // with 40, 50 then tightens it to 50. At a branch's last entry the fence from above
            // stays.
            run.Fence.assign(p->GetEntryKey(pos + 1), p->GetEntryKey(pos + 1) + KeySize);
            run.Fenced = true;
        }
        pg = p->GetEntryValue(pos);
    }
}

// done is the caller's counter and moves only after a key is in, so it is right when an insertion
// throws.
void TDataCursor::InsertSortedKeys(const std::vector<TBatchKey>& keys, size_t& done) {
    TLeafRun run;
    for (; done < keys.size(); ++done) {
        const TBatchKey& k = keys[done];
        if (RootPage() == 0) {
            InsertKey(k.Key, k.Slot);
            continue;
        }
        if (!run.Holds(*this, k.Key)) DescendRun(k.Key, run);
        TPage* leaf = run.Leaf();
        const int32_t depth = run.Depth(), last = leaf->GetKeyCount();
        // Ascending keys mostly go after the leaf's last one.
        const int32_t pos = CompareKeys(leaf->GetEntryKey(last), k.Key, KeySize) < 0
                                ? last
                                : LastNotGreater(leaf, k.Key, KeySize);
        // The key goes strictly between its neighbours (see InsertKey).
        if ((pos >= 1 && CompareKeys(leaf->GetEntryKey(pos), k.Key, KeySize) >= 0) ||
            (pos < last && CompareKeys(k.Key, leaf->GetEntryKey(pos + 1), KeySize) >= 0))
            Fail(ISAM_INDEXCORRUPT);
        // Each branch above the leaf counts the new key. Pages starts at 0 and path_ at 1, hence
        // level - 1. The order check comes first so that a refused key leaves the counts alone.
        for (int32_t level = 1; level < depth; ++level)
            run.Pages[size_t(level - 1)]->IncSubtreeCount(path_[size_t(level)].Position);
        // DescendRun sets positions for branches only, and a reused leaf still has the position of
        // the key before.
        path_[size_t(depth)].Position = pos;
        InsertIntoPage(depth, leaf, k.Key, 0, k.Slot);
        // A split changed the way down.
        if (leaf->GetKeyCount() != last + 1) run.Release();
    }
}

// For an empty index only. Each pass turns a level's entries into pages and those pages into the
// entries of the next level, until one page is left. If 30 entries stay in a page, 1000 keys give
// 34 leaves, then 2 branches, then the root.
void TDataCursor::BuildSortedIndex(const std::vector<TBatchKey>& keys) {
    for (size_t j = 1; j < keys.size(); ++j)
        if (CompareKeys(keys[j - 1].Key, keys[j].Key, KeySize) >= 0) Fail(ISAM_INDEXCORRUPT);
    TEntries level;
    level.KeySize = KeySize;
    level.Keys.reserve(keys.size() * size_t(KeySize));
    for (const TBatchKey& k : keys) {
        level.Keys.insert(level.Keys.end(), k.Key, k.Key + KeySize);
        level.Values.push_back(k.Slot);
        level.Counts.push_back(0);
    }
    std::vector<int32_t> pages;
    try {
        bool leaf = true;
        do {
            level = FillIndexLevel(level, leaf, pages);
            leaf = false;
        } while (level.size() > 1);
        TPage* root = FetchPage(level.Values.front());
        // Pages are made as plain leaves or branches, as only a level that ends in one page shows
        // which is the root.
        root->SetPageKind(root->IsLeaf() ? pkRootLeaf : pkRootBranch);
        root->Unpin();
        // The root is set last, so a failure before it leaves the index empty and only the listed
        // pages to free.
        Table->SetRootPage(IndexNumber, level.Values.front());
    } catch (...) {
        try {
            for (int32_t page : pages) {
                TPage* p = nullptr;
                if (Table->GetPage(this, IndexNumber, page, p) != 1 || !p) continue;
                FreeIndexPage(p);
                p->Unpin();
            }
        } catch (...) {}
        throw;
    }
}

namespace {

// A built page is filled to three quarters, as pages that later keys
// split come to be: keys added afterwards find room.
constexpr int32_t kBuildFillPercent = 75;

}  // namespace

// Asked after an entry has been added; the entry that tips the page over moves to the next one.
// With MaxEntries 40 the 31st does so (3100 > 3000) and 30 stay. The minimum of three keeps two
// entries in a page that is not overfull, so levels shrink.
bool TDataCursor::FilledForBuild(const TPage& page) {
    if (page.GetKeyCount() < 3) return false;
    const int64_t room = page.PageSize() - PageHeaderSize;
    if (page.IsLeaf() && page.Compression() != icNone)
        return int64_t(page.GetCompressedSize()) * 100 > room * kBuildFillPercent;
    return int64_t(page.GetKeyCount()) * 100 > int64_t(page.MaxEntries()) * kBuildFillPercent;
}

// Returns one entry per page made: its first key, which DescendRun later steers by, its number and
// its total count.
TDataCursor::TEntries TDataCursor::FillIndexLevel(const TEntries& entries, bool leaf,
                                                  std::vector<int32_t>& pages) {
    TEntries above;
    above.KeySize = KeySize;
    TPage* page = nullptr;
    auto finish = [&] {
        above.Keys.insert(above.Keys.end(), page->GetEntryKey(1), page->GetEntryKey(1) + KeySize);
        above.Values.push_back(page->Number);
        above.Counts.push_back(int32_t(page->TotalCount()));
        page->Unpin();
        page = nullptr;
    };
    try {
        for (size_t j = 0; j < entries.size(); ++j) {
            for (;;) {
                if (!page) {
                    page = NewPage();
                    pages.push_back(page->Number);
                    page->SetPageKind(leaf ? pkLeaf : pkBranch);
                    // above starts empty for each level while pages runs over all of them, so a
                    // level's first page is not chained to the level below.
                    if (pages.size() > 1 && above.size() > 0) {
                        // the chain along the level
                        TPage* prior = FetchPage(above.Values.back());
                        prior->SetNextPage(page->Number);
                        prior->Unpin();
                        page->SetPriorPage(above.Values.back());
                    }
                }
                int32_t pos = page->GetKeyCount();
                page->InsertEntry(entries.Key(j), pos);
                page->SetEntryValue(pos, entries.Values[j]);
                page->SetSubtreeCount(pos, entries.Counts[j]);
                page->UpdateCompression(pos, true);
                if (!page->IsOverfull() && !FilledForBuild(*page)) break;
                // An entry that does not fit even an empty page would otherwise be moved to new
                // pages for ever.
                if (page->GetKeyCount() == 1) Fail(ISAM_INDEXCORRUPT);
                page->UpdateCompression(pos, false);
                page->DeleteEntry(pos);
                finish();
            }
        }
        if (page) finish();
    } catch (...) {
        // Only the pin is given back here; the page's number is already in pages, from which
        // BuildSortedIndex frees it.
        if (page) page->Unpin();
        throw;
    }
    return above;
}

// The keys in so far go, then the slots in the order opposite to their
// taking: the free chain is as it was.
void TDataCursor::TakeBackBatch(const std::vector<int32_t>& slots,
                                const std::vector<std::vector<TBatchKey>>& keys,
                                const std::vector<size_t>& done) {
    for (size_t n = keys.size(); n-- > 0;) {
        // Skips indexes that are not valid or were not reached yet.
        if (done[n] == 0) continue;
        SelectIndex(int32_t(n));
        for (size_t j = done[n]; j-- > 0;) DeleteKey(keys[n][j].Key);
    }
    for (size_t i = slots.size(); i-- > 0;) {
        TRecord* r = nullptr;
        for (int attempt = 0; attempt < 2 && !r; ++attempt) Table->GetRecord(this, slots[i], r);
        if (!r) Fail(ISAM_INDEXCORRUPT);
        r->MarkChanged();
        Table->DataFile->FreeSlot(r);
        r->Unpin();
        Table->DecRecordCount();
    }
}
