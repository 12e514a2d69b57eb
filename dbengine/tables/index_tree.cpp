// The counted B+-tree of the cursor's current index: page searches, key
// insertion with splits, key deletion with merges and redistribution,
// counted descents and the invariant check.

#include <algorithm>
#include <cstring>
#include <functional>

#include "dbengine/core/invariants.h"
#include "dbengine/tables/data_cursor.h"

namespace {

// Bounds the descents, so child links that form a loop in a damaged file end in an error instead
// of running on forever.
constexpr int32_t MaxDepth = 64;

// Unpins a page when the scope ends.
struct TPin {
    TPage* Page;
    // Takes over a pin the caller already holds; it does not pin the page itself.
    explicit TPin(TPage* p) : Page(p) {}
    ~TPin() {
        if (Page) Page->Unpin();
    }
    // A copy would unpin the same page twice.
    TPin(const TPin&) = delete;
    TPin& operator=(const TPin&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------
// Pages

TPage* TDataCursor::FetchPage(int32_t n) {
    // The page is returned pinned and the caller has to unpin it. It holds at least one key, which
    // the clamps in StepRaw and GotoSequence rely on. Page 0 is refused, so a link that may be
    // empty is tested before the call.
    if (n <= 0 || n > Table->PageCount()) Fail(ISAM_INDEXCORRUPT);
    TPage* p = nullptr;
    if (Table->GetPage(this, IndexNumber, n, p) != 1 || !p) throw TTableChanged();
    // A page of another index, a parameter page or a free page on a path
    // is damage, not a tree page.
    if (p->GetPageKind() == pkData || p->GetKeyCount() == 0 || p->KeySize() != KeySize) {
        // No TPin guards the page yet, so the pin is given back by hand before Fail.
        p->Unpin();
        Fail(ISAM_INDEXCORRUPT);
    }
    return p;
}

// Root kinds are accepted at depth 1 only, and the other tree kinds only below it. A child link
// that leads back to the root is therefore caught at once.
TPage* TDataCursor::FetchTreePage(int32_t n, int32_t depth) {
    TPage* p = FetchPage(n);
    const uint8_t kind = p->GetPageKind();
    if (depth == 1 ? kind != pkRootBranch && kind != pkRootLeaf : kind != pkBranch && kind != pkLeaf) {
        p->Unpin();
        Fail(ISAM_INDEXCORRUPT);
    }
    return p;
}

TPage* TDataCursor::NewPage() { return Table->IndexFile->TakeFreePage(this, IndexNumber); }

void TDataCursor::FreeIndexPage(TPage* page) { Table->IndexFile->FreePage(page); }

// The binary search remembers the last entry that qualified. With keys 10, 20 and 30, searching 25
// or 20 gives 2, and searching 5 gives 0, meaning that the key sorts before the whole page.
int32_t TDataCursor::LastNotGreater(const TPage* p, const uint8_t* key, int32_t length) const {
    int32_t lo = 1, hi = p->GetKeyCount(), result = 0;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        if (CompareKeys(p->GetEntryKey(mid), key, length) <= 0) {
            result = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return result;
}

// An equal entry does not qualify: with keys 10, 20 and 30, searching 20 gives 1 where
// LastNotGreater gives 2.
int32_t TDataCursor::LastLess(const TPage* p, const uint8_t* key, int32_t length) const {
    int32_t lo = 1, hi = p->GetKeyCount(), result = 0;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        if (CompareKeys(p->GetEntryKey(mid), key, length) < 0) {
            result = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return result;
}

// The copies are independent of the page, so it can be emptied and refilled from them, several
// times if needed. Compression counts are not taken along, since they depend on the neighbours an
// entry will have.
TDataCursor::TEntries TDataCursor::TakeEntries(TPage* p) {
    TEntries entries;
    const int32_t n = p->GetKeyCount();
    entries.KeySize = p->KeySize();
    entries.Keys.resize(size_t(n) * size_t(entries.KeySize));
    entries.Values.resize(size_t(n));
    entries.Counts.resize(size_t(n));
    for (int32_t i = 1; i <= n; ++i) {
        const size_t j = size_t(i - 1);
        std::memcpy(entries.Keys.data() + j * size_t(entries.KeySize), p->GetEntryKey(i),
                    size_t(entries.KeySize));
        entries.Values[j] = p->GetEntryValue(i);
        entries.Counts[j] = p->GetSubtreeCount(i);
    }
    return entries;
}

// Replaces the page's entries with the 0-based range from up to, but not including, to; an equal
// from and to just empty it. The page's kind must be set beforehand, because counts and
// compression are kept according to it.
void TDataCursor::PutEntries(TPage* p, const TEntries& entries, size_t from, size_t to) {
    while (p->GetKeyCount() > 0) {
        int32_t last = p->GetKeyCount();
        p->DeleteEntry(last);
    }
    // DeleteEntry does not touch the compressed size, so it is brought to 0 here before
    // UpdateCompression adds the new entries one by one.
    p->RecomputeCompressedSize();
    for (size_t j = from; j < to; ++j) {
        int32_t pos = p->GetKeyCount();
        p->InsertEntry(entries.Key(j), pos);
        p->SetEntryValue(pos, entries.Values[j]);
        p->SetSubtreeCount(pos, entries.Counts[j]);
        p->UpdateCompression(pos, true);
    }
    p->MarkChanged();
}

// ---------------------------------------------------------------------------
// Searches

bool TDataCursor::KeyExists(const uint8_t* key) {
    if (canned_) SettleCannedRows();
    // Record number 0 means that an entry for any record will do.
    return KeyExistsForRecord(key, 0);
}

bool TDataCursor::KeyExistsForRecord(const uint8_t* key, int32_t recordNumber) {
    TKeyPath path;
    return FindKeyPath(key, recordNumber, path);
}

// Records the page and entry chosen at each depth for DeleteKeyAt, so the path is good only until
// the tree changes. Depth stays 0 when the key is not found, and DeleteKeyAt refuses such a path.
bool TDataCursor::FindKeyPath(const uint8_t* key, int32_t recordNumber, TKeyPath& path) {
    path.Depth = 0;
    int32_t pg = RootPage();
    if (pg == 0) return false;
    for (int32_t depth = 1;; ++depth) {
        if (depth > MaxDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPin pin(p);
        int32_t pos = LastNotGreater(p, key, KeySize);
        if (p->IsLeaf()) {
            if (pos < 1 || CompareKeys(p->GetEntryKey(pos), key, KeySize) != 0) return false;
            if (recordNumber != 0 && p->GetEntryValue(pos) != recordNumber) return false;
            path.Steps[size_t(depth)] = {pg, pos};
            path.Depth = depth;
            return true;
        }
        // Position 0 means the key sorts below the first entry; the leftmost child is then the
        // only place it could be. The other descents do the same.
        pos = std::max(pos, 1);
        path.Steps[size_t(depth)] = {pg, pos};
        pg = p->GetEntryValue(pos);
    }
}

// The key is copied into the cursor, so the position outlives the pin on the leaf. recNo is the
// place in index order, while the entry's value is the record number.
void TDataCursor::PositionOn(const TPage* leaf, int32_t position, int32_t recNo) {
    CurrentPage = leaf->Number;
    PagePosition = position;
    RecNo = recNo;
    std::memcpy(CurrentKey.data(), leaf->GetEntryKey(position), size_t(KeySize));
    PhysicalRecNo = leaf->GetEntryValue(position);
    AtBeginning = AtEnd = false;
}

int32_t TDataCursor::FirstLeafPage() {
    int32_t pg = RootPage();
    for (int32_t depth = 1; pg != 0; ++depth) {
        if (depth > MaxDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPin pin(p);
        if (p->IsLeaf()) return pg;
        if (p->GetKeyCount() < 1) Fail(ISAM_INDEXCORRUPT);
        pg = p->GetEntryValue(1);
    }
    return 0;
}

// Pages hold no link to their parent, so the parent is found by descending from the root with a
// key of the leaf. Only siblings under that parent are listed: for the third of eight children,
// going forward with most = 4, these are children 4 to 7.
void TDataCursor::GatherNextLeaves(const uint8_t* key, int32_t leaf, bool forward, size_t most) {
    std::vector<int32_t>& numbers = gatheredPages_;
    numbers.clear();
    int32_t pg = RootPage();
    for (int32_t depth = 1; pg != 0; ++depth) {
        if (depth > MaxDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPin pin(p);
        if (p->IsLeaf()) return;  // the leaf itself: its parent did not list it
        const int32_t pos = std::max(LastNotGreater(p, key, KeySize), 1);
        pg = p->GetEntryValue(pos);
        // Not the parent yet, so the descent goes on with the chosen child.
        if (pg != leaf) continue;
        for (int32_t i = pos + (forward ? 1 : -1); i >= 1 && i <= p->GetKeyCount() && numbers.size() < most;
             i += forward ? 1 : -1)
            numbers.push_back(p->GetEntryValue(i));
        break;
    }
    // The leaf stands at the edge of its parent, and its neighbour is then fetched alone.
    if (numbers.empty()) return;
    if (Table->IndexFile->GatherBuffers(this, IndexNumber, numbers) != 1) throw TTableChanged();
}

TPage* TDataCursor::FetchNeighbourLeaf(const TPage* leaf, bool forward) {
    const int32_t next = forward ? leaf->GetNextPage() : leaf->GetPriorPage();
    // A walk that has just begun may end on the next leaf: the leaves
    // gathered double with each one it passes, up to 64.
    leavesWalked_ = std::min(leavesWalked_ + 1, 6);
    // The first step of a walk gathers nothing. The second asks for 4 leaves, and the request then
    // doubles to 8, 16, 32 and 64. A neighbour already in the cache needs no request.
    if (next != 0 && leavesWalked_ >= 2 && !Table->IndexFile->FindCached(next) && leaf->GetKeyCount() > 0) {
        const uint8_t* key = leaf->GetEntryKey(forward ? leaf->GetKeyCount() : 1);
        GatherNextLeaves(key, leaf->Number, forward, size_t(1) << leavesWalked_);
    }
    // Gathering only reads ahead; the neighbour is still fetched and checked like any other page.
    return FetchPage(next);
}

// The record's place is the sum of the subtree counts left of the path plus the place in the leaf:
// passing a first child of 40 keys and ending on entry 7 gives 47. The result is true for an exact
// match only. Without nearest, a miss in a tree that has keys leaves the cursor where it was.
bool TDataCursor::FindKeyInIndex(const uint8_t* key, bool nearest) {
    // A new search begins a new walk, so read-ahead starts small again.
    leavesWalked_ = 0;
    int32_t pg = RootPage();
    if (pg == 0) {
        SetNoCurrentRecord();
        return false;
    }
    int64_t seq = 0;
    for (int32_t depth = 1;; ++depth) {
        if (depth > MaxDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPin pin(p);
        int32_t pos = LastNotGreater(p, key, KeySize);
        if (p->IsBranch()) {
            pos = std::max(pos, 1);
            seq += p->CountBefore(pos);
            pg = p->GetEntryValue(pos);
            continue;
        }
        if (pos >= 1 && CompareKeys(p->GetEntryKey(pos), key, KeySize) == 0) {
            PositionOn(p, pos, int32_t(seq + pos));
            return true;
        }
        if (!nearest) return false;
        // The next greater key is in this same leaf.
        if (pos < p->GetKeyCount()) {
            PositionOn(p, pos + 1, int32_t(seq + pos + 1));
            return false;
        }
        // The key is above the whole leaf, so the cursor takes the last entry and steps once into
        // the next leaf. With no next leaf it stays on the last key, and AtEnd is set afterwards
        // because PositionOn clears it.
        PositionOn(p, pos, int32_t(seq + pos));
        if (!StepRaw(true)) AtEnd = true;
        return false;
    }
}

int32_t TDataCursor::CountKeys(const uint8_t* key, bool inclusive) {
    return CountKeys(key, inclusive, KeySize);
}

// Counts the keys below the given one, or up to and including it, by adding the subtrees left of
// the path. With low keys 10, 20 and 30, an exclusive count for 20 goes into the first child,
// whose keys are all smaller, and its whole count is added at the leaf.
int32_t TDataCursor::CountKeys(const uint8_t* key, bool inclusive, int32_t length) {
    int32_t pg = RootPage();
    if (pg == 0) return 0;
    int64_t total = 0;
    for (int32_t depth = 1;; ++depth) {
        if (depth > MaxDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPin pin(p);
        int32_t pos = inclusive ? LastNotGreater(p, key, length) : LastLess(p, key, length);
        if (p->IsLeaf()) return int32_t(total + pos);
        pos = std::max(pos, 1);
        total += p->CountBefore(pos);
        pg = p->GetEntryValue(pos);
    }
}

bool TDataCursor::GotoSequence(int32_t n) {
    leavesWalked_ = 0;
    int32_t pg = RootPage();
    if (pg == 0 || n < 1) return false;
    int64_t seq = 0;
    for (int32_t depth = 1;; ++depth) {
        if (depth > MaxDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPin pin(p);
        if (p->IsLeaf()) {
            int32_t pos = std::clamp<int32_t>(int32_t(n - seq), 1, p->GetKeyCount());
            PositionOn(p, pos, int32_t(seq + pos));
            return true;
        }
        int32_t i = 1;
        // Skips the subtrees that end before n. With counts 20, 25 and 30 and n = 50, seq reaches
        // 45 and the fifth key of the third child is wanted. The last child is taken without a
        // test, so an n past the end is clamped to the last key.
        for (; i < p->GetKeyCount(); ++i) {
            int32_t c = p->GetSubtreeCount(i);
            if (seq + c >= n) break;
            seq += c;
        }
        pg = p->GetEntryValue(i);
    }
}

bool TDataCursor::StepRaw(bool forward) {
    if (CurrentPage == 0) return false;
    TPage* p = FetchPage(CurrentPage);
    TPin pin(p);
    // The leaf may have lost keys since the position was taken.
    int32_t pos = std::clamp(PagePosition, 1, p->GetKeyCount());
    if (forward) {
        if (pos < p->GetKeyCount()) {
            PositionOn(p, pos + 1, RecNo + 1);
            return true;
        }
        // At either end of the index the step returns false and the cursor keeps its position.
        if (p->GetNextPage() == 0) return false;
        TPage* q = FetchNeighbourLeaf(p, true);
        TPin pinQ(q);
        PositionOn(q, 1, RecNo + 1);
        return true;
    }
    if (pos > 1) {
        PositionOn(p, pos - 1, RecNo - 1);
        return true;
    }
    if (p->GetPriorPage() == 0) return false;
    TPage* q = FetchNeighbourLeaf(p, false);
    TPin pinQ(q);
    PositionOn(q, q->GetKeyCount(), RecNo - 1);
    return true;
}

// ---------------------------------------------------------------------------
// Insertion

void TDataCursor::InsertKey(const uint8_t* key, int32_t recordNumber) {
    int32_t pg = RootPage();
    // The first key makes a single page that is root and leaf at once; its number is published
    // only after the entry is complete.
    if (pg == 0) {
        TPage* p = NewPage();
        TPin pin(p);
        p->SetPageKind(pkRootLeaf);
        int32_t pos = 0;
        p->InsertEntry(key, pos);
        p->SetEntryValue(pos, recordNumber);
        p->UpdateCompression(pos, true);
        Table->SetRootPage(IndexNumber, p->Number);
        return;
    }
    for (int32_t depth = 1;; ++depth) {
        if (depth > MaxDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPin pin(p);
        // Pages do not know their parents, so the way down is kept for PropagateLowKey and for
        // splits that climb back.
        path_[size_t(depth)].Page = pg;
        int32_t pos = LastNotGreater(p, key, KeySize);
        if (p->IsLeaf()) {
            // The key goes strictly between its neighbours; a tree that
            // says otherwise is damaged and is not written into.
            if ((pos >= 1 && CompareKeys(p->GetEntryKey(pos), key, KeySize) >= 0) ||
                (pos < p->GetKeyCount() && CompareKeys(key, p->GetEntryKey(pos + 1), KeySize) >= 0))
                Fail(ISAM_INDEXCORRUPT);
            path_[size_t(depth)].Position = pos;
            InsertIntoPage(depth, p, key, 0, recordNumber);
            return;
        }
        pos = std::max(pos, 1);
        path_[size_t(depth)].Position = pos;
        // The new key is counted on the way down. If the child splits, its parent entry is
        // overwritten with the real totals, while the entries higher up keep this increment.
        p->IncSubtreeCount(pos);
        pg = p->GetEntryValue(pos);
    }
}

// A branch entry's key equals the first key of its child. When that first key changes, the
// parent's entry is rewritten, and the climb goes on only while the rewritten entry is itself the
// first of its page.
void TDataCursor::PropagateLowKey(int32_t level, const uint8_t* key) {
    for (int32_t l = level - 1; l >= 1; --l) {
        TPage* parent = FetchPage(path_[size_t(l)].Page);
        TPin pin(parent);
        int32_t pos = std::max(path_[size_t(l)].Position, 1);
        parent->SetEntryKey(pos, key);
        if (pos != 1) return;
    }
}

// Serves leaves and branches alike. Position is the number of entries in front of the new one; for
// a parent it is the entry of the page that was split, so the new page's entry lands right behind
// it.
void TDataCursor::InsertIntoPage(int32_t level, TPage* page, const uint8_t* key, int32_t count,
                                 int32_t pointer) {
    int32_t pos = path_[size_t(level)].Position;
    page->InsertEntry(key, pos);
    path_[size_t(level)].Position = pos;
    page->SetEntryValue(pos, pointer);
    page->SetSubtreeCount(pos, count);
    // Must come before the IsOverfull test, which on a compressed leaf looks only at the running
    // size.
    page->UpdateCompression(pos, true);
    if constexpr (CostlyChecks) CheckPageOrder(page);
    if (pos == 1 && level > 1) PropagateLowKey(level, key);
    if (!page->IsOverfull()) return;

    // Split: the first half stays, the second moves to a new page. A key
    // put after the last of the last page of its level (keys coming in
    // ascending order) leaves the page full and starts the new one alone:
    // halves would stay half empty behind a rising key.
    const uint8_t kind = page->GetPageKind();
    // Read now, because the page's kind is overwritten below before the root case is handled.
    const bool wasRoot = kind == pkRootLeaf || kind == pkRootBranch;
    const bool leaf = page->IsLeaf();
    const bool atRightEdge = pos == page->GetKeyCount() && page->GetNextPage() == 0;
    TEntries all = TakeEntries(page);
    const size_t n = all.size();
    // Of 9 entries, 5 stay and 4 move; at the right edge 8 stay and 1 moves.
    size_t keep = atRightEdge ? n - 1 : n - n / 2;
    assert(n >= 2 && keep >= 1 && keep < n);  // both halves hold keys
    TPage* right = NewPage();
    TPin pinRight(right);
    page->SetPageKind(leaf ? pkLeaf : pkBranch);
    right->SetPageKind(leaf ? pkLeaf : pkBranch);
    PutEntries(page, all, 0, keep);
    PutEntries(right, all, keep, n);
    // Equal numbers of keys can differ widely in stored bytes. The first loop hands entries to the
    // right page until the left one fits; the second takes entries back while the right one is too
    // full.
    if (leaf && page->Compression() != icNone) {
        // Compressed halves are balanced by size.
        while (page->IsOverfull() && keep > 1) PutEntries(page, all, 0, --keep);
        PutEntries(right, all, keep, n);
        while (right->IsOverfull() && keep + 1 < n) {
            PutEntries(page, all, 0, keep + 1);
            // The trial overfilled the left page. keep was not raised, so the two calls after the
            // loop put back the last good division.
            if (page->IsOverfull()) break;
            PutEntries(right, all, ++keep, n);
        }
        PutEntries(page, all, 0, keep);
        PutEntries(right, all, keep, n);
        if (page->IsOverfull() || right->IsOverfull()) Fail(ISAM_INDEXCORRUPT);
    }
    assert(page->GetKeyCount() >= 1 && right->GetKeyCount() >= 1);
    right->SetPriorPage(page->Number);
    // Read before the page's own next link is turned to the new page.
    right->SetNextPage(page->GetNextPage());
    if (page->GetNextPage() != 0) {
        TPage* after = FetchPage(page->GetNextPage());
        TPin pinAfter(after);
        after->SetPriorPage(right->Number);
    }
    page->SetNextPage(right->Number);

    // A split root gets a new root above it. The tree grows at the top, so its leaves stay at one
    // common depth.
    if (wasRoot) {
        if (level != 1) Fail(ISAM_TABLEFULL);
        TPage* root = NewPage();
        TPin pinRoot(root);
        root->SetPageKind(pkRootBranch);
        int32_t at = 0;
        root->InsertEntry(page->GetEntryKey(1), at);
        root->SetEntryValue(at, page->Number);
        root->SetSubtreeCount(at, PageTotal(page));
        at = 1;
        root->InsertEntry(right->GetEntryKey(1), at);
        root->SetEntryValue(at, right->Number);
        root->SetSubtreeCount(at, PageTotal(right));
        Table->SetRootPage(IndexNumber, root->Number);
        return;
    }
    if (level <= 1 || path_[size_t(level - 1)].Page == 0) Fail(ISAM_INDEXCORRUPT);
    TPage* parent = FetchPage(path_[size_t(level - 1)].Page);
    TPin pinParent(parent);
    // Done before the recursive insertion, which moves Position on to the new entry and may split
    // the parent as well.
    parent->SetSubtreeCount(std::max(path_[size_t(level - 1)].Position, 1), PageTotal(page));
    std::vector<uint8_t> low(right->GetEntryKey(1), right->GetEntryKey(1) + KeySize);
    InsertIntoPage(level - 1, parent, low.data(), PageTotal(right), right->Number);
}

// ---------------------------------------------------------------------------
// Deletion

void TDataCursor::DeleteKey(const uint8_t* key) {
    // Counts are lowered on the way down, so the key has to be known to exist first; otherwise a
    // failed deletion would leave them too small.
    if (!KeyExists(key)) Fail(ISAM_INDEXCORRUPT);
    int32_t pg = RootPage();
    for (int32_t depth = 1;; ++depth) {
        if (depth > MaxDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPin pin(p);
        path_[size_t(depth)].Page = pg;
        int32_t pos = LastNotGreater(p, key, KeySize);
        if (p->IsLeaf()) {
            // The entry the descent ends on is the key itself, or the tree
            // is damaged and another key would go.
            if (pos < 1 || CompareKeys(p->GetEntryKey(pos), key, KeySize) != 0) Fail(ISAM_INDEXCORRUPT);
            path_[size_t(depth)].Position = pos;
            RemoveFromPage(depth, p);
            return;
        }
        pos = std::max(pos, 1);
        path_[size_t(depth)].Position = pos;
        p->DecSubtreeCount(pos);
        pg = p->GetEntryValue(pos);
    }
}

// Deletes without searching. The path must come from FindKeyPath with no change to the tree in
// between, since pages and positions are taken as given.
void TDataCursor::DeleteKeyAt(const TKeyPath& path) {
    if (path.Depth < 1) Fail(ISAM_INDEXCORRUPT);
    for (int32_t depth = 1;; ++depth) {
        const TPath& step = path.Steps[size_t(depth)];
        TPage* p = FetchTreePage(step.Page, depth);
        TPin pin(p);
        path_[size_t(depth)] = step;
        if (depth == path.Depth) {
            RemoveFromPage(depth, p);
            return;
        }
        p->DecSubtreeCount(step.Position);
    }
}

// The old key goes first because InsertKey fails when an equal key is present, as it would be if
// only the record number changed.
void TDataCursor::ReplaceKey(const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber) {
    DeleteKey(oldKey);
    InsertKey(newKey, recordNumber);
}

// Works on leaves and branches and may call itself for the parent. path_ must describe the way
// down to this page.
void TDataCursor::RemoveFromPage(int32_t level, TPage* page) {
    int32_t pos = path_[size_t(level)].Position;
    if (pos < 1 || pos > page->GetKeyCount()) Fail(ISAM_INDEXCORRUPT);
    // Needs the entry still in place: its stored size is subtracted, and the next entry is
    // recounted against the one before it.
    page->UpdateCompression(pos, false);
    // DeleteEntry may lower its argument, so it gets a copy, and pos still tells whether the first
    // entry was removed.
    int32_t removed = pos;
    page->DeleteEntry(removed);
    path_[size_t(level)].Position = std::min(pos, page->GetKeyCount());
    const int32_t count = page->GetKeyCount();
    if constexpr (CostlyChecks) CheckPageOrder(page);
    // The page has a new first key, which the entries above it must carry. An empty page has none
    // to pass on.
    if (count > 0 && pos == 1 && level > 1) PropagateLowKey(level, page->GetEntryKey(1));
    const bool root = page->GetPageKind() == pkRootBranch || page->GetPageKind() == pkRootLeaf;

    if (root) {
        if (count == 0) {
            FreeIndexPage(page);
            Table->SetRootPage(IndexNumber, 0);
        } else if (page->IsBranch() && count == 1) {
            // The only child becomes the root.
            TPage* child = FetchPage(page->GetEntryValue(1));
            TPin pin(child);
            // FetchTreePage accepts only root kinds at depth 1, so the child must change kind as
            // it takes over. The tree becomes one level lower.
            child->SetPageKind(child->IsLeaf() ? pkRootLeaf : pkRootBranch);
            child->RecomputeCompressedSize();
            // A root is alone on its level, so it has no neighbours.
            child->SetPriorPage(0);
            child->SetNextPage(0);
            Table->SetRootPage(IndexNumber, child->Number);
            FreeIndexPage(page);
        }
        return;
    }
    if (count == 0) {
        // An empty page leaves its level's chain and its parent.
        if (page->GetPriorPage() != 0) {
            TPage* prior = FetchPage(page->GetPriorPage());
            TPin pin(prior);
            prior->SetNextPage(page->GetNextPage());
        }
        if (page->GetNextPage() != 0) {
            TPage* next = FetchPage(page->GetNextPage());
            TPin pin(next);
            next->SetPriorPage(page->GetPriorPage());
        }
        // Both links were used before this point, since a free page's next link serves the chain
        // of free pages.
        FreeIndexPage(page);
        TPage* parent = FetchPage(path_[size_t(level - 1)].Page);
        TPin pin(parent);
        // The parent drops its entry for this page, which may in turn empty the parent or give it
        // a new first key.
        RemoveFromPage(level - 1, parent);
        return;
    }
    // Only branches are filled up again; a leaf stays as it is until its last key goes. With a
    // capacity of 204, a branch is rebalanced below 102 entries.
    if (page->IsBranch() && count < page->MaxEntries() / 2) RebalanceInner(level, page);
}

// Merges an underfilled branch with a sibling under the same parent, or shares the entries out
// between the two. d is the page's entry in the parent and e the number of entries there.
void TDataCursor::RebalanceInner(int32_t level, TPage* page) {
    TPage* parent = FetchPage(path_[size_t(level - 1)].Page);
    TPin pinParent(parent);
    const int32_t d = std::max(path_[size_t(level - 1)].Position, 1), e = parent->GetKeyCount();
    const int32_t capacity = page->MaxEntries();
    if (d == 1 && e == 1) return;  // no sibling under the same parent
    // Any page but its parent's first uses its left neighbour, which is sure to have the same
    // parent.
    if (d == e || d != 1) {
        if (page->GetPriorPage() == 0) Fail(ISAM_INDEXCORRUPT);
        TPage* left = FetchPage(page->GetPriorPage());
        TPin pinLeft(left);
        TEntries all = TakeEntries(left);
        all.Append(TakeEntries(page));
        // The pages still hold their entries, as TakeEntries only copied them. With a capacity of
        // 204, 101 + 102 entries are merged, while 101 + 110 are shared out as 106 and 105.
        if (left->GetKeyCount() + page->GetKeyCount() < capacity) {
            PutEntries(left, all, 0, all.size());
            left->SetNextPage(page->GetNextPage());
            if (page->GetNextPage() != 0) {
                TPage* next = FetchPage(page->GetNextPage());
                TPin pin(next);
                next->SetPriorPage(left->Number);
            }
            PutEntries(page, all, 0, 0);
            FreeIndexPage(page);
            // The left page now holds both subtrees and keeps its first key, so only its count
            // changes. The page's own entry d is then removed.
            parent->SetSubtreeCount(d - 1, PageTotal(left));
            path_[size_t(level - 1)].Position = d;
            RemoveFromPage(level - 1, parent);
        } else {
            size_t keep = all.size() - all.size() / 2;
            PutEntries(left, all, 0, keep);
            PutEntries(page, all, keep, all.size());
            // Entries moved between the pages, so the page starts with another key. Since d is
            // above 1, no higher entry depends on it.
            parent->SetEntryKey(d, page->GetEntryKey(1));
            parent->SetSubtreeCount(d, PageTotal(page));
            parent->SetSubtreeCount(d - 1, PageTotal(left));
        }
        return;
    }
    if (page->GetNextPage() == 0) Fail(ISAM_INDEXCORRUPT);
    TPage* right = FetchPage(page->GetNextPage());
    TPin pinRight(right);
    TEntries all = TakeEntries(page);
    all.Append(TakeEntries(right));
    // The page is its parent's first, so it merges into its right neighbour, or shares with it
    // when both together are too many.
    if (page->GetKeyCount() + right->GetKeyCount() < capacity) {
        PutEntries(right, all, 0, all.size());
        right->SetPriorPage(page->GetPriorPage());
        if (page->GetPriorPage() != 0) {
            TPage* prior = FetchPage(page->GetPriorPage());
            TPin pin(prior);
            prior->SetNextPage(right->Number);
        }
        PutEntries(page, all, 0, 0);
        FreeIndexPage(page);
        // The right page now starts with the first page's low key. Entries d and d + 1 carry the
        // same key until RemoveFromPage drops d.
        parent->SetEntryKey(d + 1, right->GetEntryKey(1));
        parent->SetSubtreeCount(d + 1, PageTotal(right));
        path_[size_t(level - 1)].Position = d;
        RemoveFromPage(level - 1, parent);
    } else {
        // The page keeps its first key, so entry d needs a new count only, while the right page
        // needs a new key as well.
        size_t keep = all.size() / 2;
        PutEntries(page, all, 0, keep);
        PutEntries(right, all, keep, all.size());
        parent->SetSubtreeCount(d, PageTotal(page));
        parent->SetEntryKey(d + 1, right->GetEntryKey(1));
        parent->SetSubtreeCount(d + 1, PageTotal(right));
    }
}

// Frees a whole subtree, children before parents. The child numbers are copied and the pin
// released first, so no pins pile up during the recursion. Sibling links and the root page number
// are not adjusted here.
void TDataCursor::FreeIndexPages(int32_t pg) {
    std::vector<int32_t> children;
    {
        TPage* p = FetchPage(pg);
        TPin pin(p);
        if (p->IsBranch())
            for (int32_t i = 1; i <= p->GetKeyCount(); ++i) children.push_back(p->GetEntryValue(i));
    }
    for (int32_t child : children) FreeIndexPages(child);
    TPage* p = FetchPage(pg);
    TPin pin(p);
    FreeIndexPage(p);
}

// ---------------------------------------------------------------------------
// Invariant check

// The keys of a page rise strictly (debug and sanitizer builds check it
// after every change of a page).
void TDataCursor::CheckPageOrder(const TPage* page) const {
    for (int32_t i = 2; i <= page->GetKeyCount(); ++i)
        assert(CompareKeys(page->GetEntryKey(i - 1), page->GetEntryKey(i), KeySize) < 0);
}

std::string TDataCursor::CheckIndexTree(int64_t& keys) {
    if (canned_) SettleCannedRows();
    keys = 0;
    int32_t root = RootPage();
    if (root == 0) return {};
    // Holds the page last visited at each depth. The walk runs from left to right, so this is what
    // the next page's prior link has to name.
    std::vector<int32_t> lastAtLevel(MaxDepth + 2, 0);
    std::vector<uint8_t> lastKey;
    int32_t leafDepth = 0;
    std::string error;
    // Returns the number of keys under the page, -1 after an error.
    std::function<int64_t(int32_t, int32_t, const uint8_t*)> walk = [&](int32_t pg, int32_t depth,
                                                                        const uint8_t* low) -> int64_t {
        auto bad = [&](const std::string& text) {
            error = "page " + std::to_string(pg) + ": " + text;
            return int64_t(-1);
        };
        if (depth > MaxDepth) return bad("too deep");
        if (pg <= 0 || pg > Table->PageCount()) return bad("page number out of range");
        TPage* p = nullptr;
        // Reads the page directly and not through FetchPage, so damage becomes a message instead
        // of an exception.
        if (Table->GetPage(this, IndexNumber, pg, p) != 1 || !p) return bad("not readable");
        TPin pin(p);
        const uint8_t kind = p->GetPageKind();
        if (depth == 1 ? (kind != pkRootBranch && kind != pkRootLeaf) : (kind != pkBranch && kind != pkLeaf))
            return bad("wrong page kind " + std::to_string(kind));
        if (p->GetKeyCount() == 0) return bad("empty page");
        if (p->IsOverfull()) return bad("overfull page");
        // The parent's entry must match the child's first key byte for byte, the state
        // PropagateLowKey maintains.
        if (low && std::memcmp(low, p->GetEntryKey(1), size_t(KeySize)) != 0)
            return bad("low key differs from the parent's entry");
        // Level chain.
        int32_t prior = lastAtLevel[size_t(depth)];
        // The first page met at a depth must have prior link 0.
        if (p->GetPriorPage() != prior) return bad("prior link " + std::to_string(p->GetPriorPage()));
        if (prior != 0) {
            TPage* q = nullptr;
            if (Table->GetPage(this, IndexNumber, prior, q) != 1 || !q) return bad("prior unreadable");
            TPin pinQ(q);
            if (q->GetNextPage() != pg) return bad("prior's next link");
        }
        lastAtLevel[size_t(depth)] = pg;
        for (int32_t i = 2; i <= p->GetKeyCount(); ++i)
            if (CompareKeys(p->GetEntryKey(i - 1), p->GetEntryKey(i), KeySize) >= 0)
                return bad("keys out of order");
        if (p->IsLeaf()) {
            // The first leaf sets the depth that the others must share.
            if (leafDepth == 0) leafDepth = depth;
            if (leafDepth != depth) return bad("leaves at different depths");
            for (int32_t i = 1; i <= p->GetKeyCount(); ++i) {
                // lastKey carries over from leaf to leaf, which catches keys that are in order
                // within each leaf but not between them.
                if (!lastKey.empty() && CompareKeys(lastKey.data(), p->GetEntryKey(i), KeySize) >= 0)
                    return bad("keys out of order across leaves");
                lastKey.assign(p->GetEntryKey(i), p->GetEntryKey(i) + KeySize);
            }
            return p->GetKeyCount();
        }
        int64_t total = 0;
        for (int32_t i = 1; i <= p->GetKeyCount(); ++i) {
            std::vector<uint8_t> key(p->GetEntryKey(i), p->GetEntryKey(i) + KeySize);
            int64_t n = walk(p->GetEntryValue(i), depth + 1, key.data());
            if (n < 0) return n;
            // Uncounted indexes keep no subtree counts to compare with.
            if (!state_->Uncounted && n != p->GetSubtreeCount(i))
                return bad("entry " + std::to_string(i) + " counts " + std::to_string(p->GetSubtreeCount(i)) +
                           " keys, its subtree holds " + std::to_string(n));
            total += n;
        }
        return total;
    };
    int64_t n = walk(root, 1, nullptr);
    if (n < 0) return error;
    // The walk checked links between neighbours; what remains is that the chain of each level ends
    // with its last page.
    for (int32_t level = 1; level <= MaxDepth && lastAtLevel[size_t(level)] != 0; ++level) {
        TPage* p = nullptr;
        if (Table->GetPage(this, IndexNumber, lastAtLevel[size_t(level)], p) != 1 || !p) return "unreadable";
        TPin pin(p);
        if (p->GetNextPage() != 0) return "last page of level " + std::to_string(level) + " has a next link";
    }
    // Set only when the tests have passed, so keys stays 0 beside an error text.
    keys = n;
    return {};
}
