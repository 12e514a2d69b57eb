// The index side of the filter optimiser: choosing an index for a column,
// turning an operator and its constants into a stretch of keys, counting
// the keys of a stretch, collecting their records into a bitmap (or the
// records outside it), the set of active slots and the view's base bitmap.

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/filter.h"

namespace {

// Unpins a page when the scope ends.
struct TPagePin {
    TPage* Page;
    explicit TPagePin(TPage* p) : Page(p) {}
    ~TPagePin() {
        if (Page) Page->Unpin();
    }
    TPagePin(const TPagePin&) = delete;
    TPagePin& operator=(const TPagePin&) = delete;
};

constexpr int32_t MaxTreeDepth = 64;

void SetRecordBit(TRecordsBitmap& bitmap, int32_t record) {
    if (record >= 1 && record <= bitmap.RecordCount()) bitmap.Include(record);
}

}  // namespace

bool TDataCursor::SelectIndexForField(int32_t field, bool caseInsensitive, bool anyCase) {
    // The indexes name table fields; a cursor's own list may show them
    // under other numbers.
    const int32_t tableField = TableFieldOf(field);
    for (int32_t n = 0; n <= LastIndexNumber(); ++n) {
        const TIndexState& s = states_[size_t(n)];
        if (!s.Valid || s.Text || s.Fields.empty() || s.Fields[0].Number != tableField) continue;
        if (s.Fields[0].String && !anyCase && s.CaseInsensitive != caseInsensitive) continue;
        SelectIndex(n);
        return true;
    }
    return false;
}

TKeyRange TDataCursor::BuildRangeKeys(uint8_t op, const TExpToken* value, const TExpToken* upper,
                                      int32_t partialLength) const {
    const TIndexKeyField& f = state_->Fields[0];
    auto probe = [&](const TExpToken* constant) {
        std::vector<uint8_t> key(size_t(KeySize), 0);
        key[0] = 1;
        EncodeFieldKey(f.Shape, constant->Value(), key.data() + 1, LocaleId, state_->CaseInsensitive);
        return key;
    };
    const int32_t valueLength = partialLength > 0 ? 1 + std::min(partialLength, f.Width - 1) : f.Width;
    std::vector<uint8_t> nonNull(size_t(KeySize), 0);
    nonNull[0] = 1;
    TKeyRange r;
    // The non-null keys form one stretch: the first and the last of them.
    auto fromNonNull = [&] {
        r.Low = nonNull;
        r.LowLength = 1;
        r.LowInclusive = true;
    };
    auto toNonNull = [&] {
        r.High = nonNull;
        r.HighLength = 1;
        r.HighInclusive = true;
    };
    switch (op) {
    case eopIsNull:
    case eopIsNotNull:
        r.Low = r.High = std::vector<uint8_t>(size_t(KeySize), 0);
        r.Low[0] = r.High[0] = op == eopIsNotNull ? 1 : 0;
        r.LowLength = r.HighLength = 1;
        return r;
    case eopEqual:
    case eopNotEqual:
        r.Low = r.High = probe(value);
        r.LowLength = r.HighLength = valueLength;
        return r;
    case eopBetween: {
        // In key order a descending field starts with the upper bound.
        std::vector<uint8_t> lo = probe(value), hi = probe(upper);
        if (f.Descending) std::swap(lo, hi);
        r.Low = std::move(lo);
        r.High = std::move(hi);
        r.LowLength = r.HighLength = valueLength;
        return r;
    }
    default: break;
    }
    // >, <, >=, <=: one bound from the constant, the other the end of the
    // non-null keys; a descending field turns the direction around.
    const bool upward = (op == eopGreater || op == eopGreaterEqual) != f.Descending;
    const bool inclusive = op == eopGreaterEqual || op == eopLessEqual;
    if (upward) {
        r.Low = probe(value);
        r.LowLength = valueLength;
        r.LowInclusive = inclusive;
        toNonNull();
    } else {
        fromNonNull();
        r.High = probe(value);
        r.HighLength = valueLength;
        r.HighInclusive = inclusive;
    }
    return r;
}

int32_t TDataCursor::IndexKeyCount() {
    const int32_t pg = RootPage();
    if (pg == 0) return 0;
    TPage* p = FetchTreePage(pg, 1);
    TPagePin pin(p);
    return p->IsLeaf() ? p->GetKeyCount() : int32_t(p->TotalCount());
}

int32_t TDataCursor::CountKeysInRange(const TKeyRange& range) {
    if (!state_ || state_->Uncounted) return -1;
    // Keys that fail the low end lie before the stretch, keys that pass the
    // high end up to its last key.
    const int32_t before =
        range.LowLength == 0 ? 0 : CountKeys(range.Low.data(), !range.LowInclusive, range.LowLength);
    const int32_t through = range.HighLength == 0
                                ? IndexKeyCount()
                                : CountKeys(range.High.data(), range.HighInclusive, range.HighLength);
    return std::max(0, through - before);
}

void TDataCursor::ScanRangeIntoBitmap(const TKeyRange& range, TRecordsBitmap& bitmap) {
    bitmap.ClearAll();
    int32_t pg = RootPage();
    if (pg == 0) return;
    // Down to the leaf that holds the first key of the stretch.
    for (int32_t depth = 1;; ++depth) {
        if (depth > MaxTreeDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPagePin pin(p);
        if (p->IsLeaf()) break;
        int32_t pos = 0;
        if (range.LowLength > 0)
            pos = range.LowInclusive ? LastLess(p, range.Low.data(), range.LowLength)
                                     : LastNotGreater(p, range.Low.data(), range.LowLength);
        pg = p->GetEntryValue(std::max(pos, 1));
    }
    // Then along the leaves to its last key.
    int32_t pos = -1;
    {
        TPage* leaf = FetchPage(pg);
        TPagePin pin(leaf);
        pos = range.LowLength == 0 ? 1
              : range.LowInclusive ? LastLess(leaf, range.Low.data(), range.LowLength) + 1
                                   : LastNotGreater(leaf, range.Low.data(), range.LowLength) + 1;
    }
    for (int32_t pages = 0; pg != 0; ++pages) {
        if (pages > Table->PageCount()) Fail(ISAM_INDEXCORRUPT);
        TPage* leaf = FetchPage(pg);
        TPagePin pin(leaf);
        if (!leaf->IsLeaf()) Fail(ISAM_INDEXCORRUPT);
        const int32_t count = leaf->GetKeyCount();
        // A page whose last key passes the high end passes whole.
        bool allPass = range.HighLength == 0;
        if (!allPass && count >= pos) {
            const int c = CompareKeys(leaf->GetEntryKey(count), range.High.data(), range.HighLength);
            allPass = range.HighInclusive ? c <= 0 : c < 0;
        }
        for (int32_t i = pos; i <= count; ++i) {
            // A key that shares the compared bytes with the one before it
            // (which passed) passes too: its shared count says so without
            // comparing.
            if (!allPass && (i == pos || leaf->GetPrefixCount(i) < range.HighLength)) {
                const int c = CompareKeys(leaf->GetEntryKey(i), range.High.data(), range.HighLength);
                if (range.HighInclusive ? c > 0 : c >= 0) return;
            }
            SetRecordBit(bitmap, leaf->GetEntryValue(i));
        }
        pg = leaf->GetNextPage();
        pos = 1;
    }
}

void TDataCursor::ScanSequence(int32_t first, int32_t last, TRecordsBitmap& bitmap) {
    if (first > last || first < 1) return;
    int32_t pg = RootPage();
    if (pg == 0) return;
    int64_t seq = 0;
    for (int32_t depth = 1;; ++depth) {
        if (depth > MaxTreeDepth) Fail(ISAM_INDEXCORRUPT);
        TPage* p = FetchTreePage(pg, depth);
        TPagePin pin(p);
        if (p->IsLeaf()) break;
        int32_t i = 1;
        for (; i < p->GetKeyCount(); ++i) {
            const int32_t c = p->GetSubtreeCount(i);
            if (seq + c >= first) break;
            seq += c;
        }
        pg = p->GetEntryValue(i);
    }
    int32_t pos = int32_t(first - seq);
    int64_t remaining = int64_t(last) - first + 1;
    for (int32_t pages = 0; pg != 0 && remaining > 0; ++pages) {
        if (pages > Table->PageCount()) Fail(ISAM_INDEXCORRUPT);
        TPage* leaf = FetchPage(pg);
        TPagePin pin(leaf);
        if (!leaf->IsLeaf() || pos < 1) Fail(ISAM_INDEXCORRUPT);
        for (int32_t i = pos; i <= leaf->GetKeyCount() && remaining > 0; ++i, --remaining)
            SetRecordBit(bitmap, leaf->GetEntryValue(i));
        pg = leaf->GetNextPage();
        pos = 1;
    }
}

void TDataCursor::ScanComplementIntoBitmap(const TKeyRange& range, TRecordsBitmap& bitmap) {
    bitmap.ClearAll();
    const int32_t before =
        range.LowLength == 0 ? 0 : CountKeys(range.Low.data(), !range.LowInclusive, range.LowLength);
    const int32_t total = IndexKeyCount();
    const int32_t through =
        range.HighLength == 0 ? total : CountKeys(range.High.data(), range.HighInclusive, range.HighLength);
    ScanSequence(1, before, bitmap);
    ScanSequence(std::max(through, before) + 1, total, bitmap);
}

int32_t TDataCursor::SetEverySlot(TRecordsBitmap& bitmap) {
    const int32_t slots = Table->PhysicalRecordCount();
    bitmap.SetRecordCount(std::max(slots, 1));
    bitmap.SetAll();
    if (slots < 1) bitmap.ClearAll();
    return slots;
}

void TDataCursor::CollectActiveSlots(TRecordsBitmap& bitmap) {
    const int32_t slots = SetEverySlot(bitmap);
    const int32_t freeSlots = slots - Table->GetRecordCount();
    if (freeSlots <= 0) return;
    // Few free slots: follow the free chain, one read of a slot each, where
    // reading all slots in blocks would cost more. A chain that does not
    // match the header's counts, or more free slots, are read slot by slot
    // instead.
    if (int64_t(freeSlots) * 64 < slots) {
        int32_t n = Table->DataFile->GetFirstFreeRecord(), seen = 0;
        while (n >= 1 && n <= slots && seen < freeSlots && bitmap.IsIncluded(n)) {
            TRecord* r = nullptr;
            if (Table->GetRecord(this, n, r) != 1 || !r) throw TTableChanged();
            const bool free = r->GetStatus() != 0;
            const int32_t next = r->GetNextFree();
            r->Unpin();
            if (!free) break;
            bitmap.Exclude(n);
            ++seen;
            n = next;
        }
        if (seen == freeSlots && (n == 0 || n > slots)) return;
        bitmap.SetAll();
    }
    // Blocks of slots are read in one go past the cache; where that cannot
    // be done, slot by slot through it.
    const int32_t block = Table->DataFile->ScanBlockRecords();
    const size_t stored = static_cast<size_t>(Table->GetRecordSize());
    std::vector<uint8_t> images(stored * size_t(block), 0);
    for (int32_t n = 1; n <= slots; n += block) {
        const int32_t last = std::min(n + block - 1, slots);
        const int32_t copied = Table->DataFile->CopyBufferImages(this, 0, n, last, images.data());
        if (copied < 0) throw TTableChanged();
        for (int32_t k = n; k <= last; ++k) {
            if (copied > 0) {
                if (images[size_t(k - n) * stored] != 0) bitmap.Exclude(k);
                continue;
            }
            TRecord* r = nullptr;
            if (Table->GetRecord(this, k, r, TBufferedFile::dirForward, true) != 1 || !r)
                throw TTableChanged();
            if (r->GetStatus() != 0) bitmap.Exclude(k);
            r->Unpin();
        }
    }
}

bool TDataCursor::IsWordIndexSearch(const TExpToken* node) {
    // Along an AND chain's left side, which may be longer than any
    // recursion should go.
    while (node && node->Kind == etkBinary && node->Operator % 128 == eopAnd) {
        if (!IsWordIndexSearch(node->Right)) return false;
        node = node->Left;
    }
    TFilterCondition c;
    if (!ClassifyCondition(node, c) || c.Kind != TFilterCondition::TextSearch || c.Negate) return false;
    // A search of stop words only reads no key and passes the whole base.
    const TFieldDefinition& d = FieldDefs[size_t(c.Field - 1)];
    for (const auto& [word, count] : SplitTextWords(d.GetName(), c.SearchText, true))
        if ((!word.empty() && word.back() == '*') || !IsStopWord(word)) return true;
    return false;
}

bool TDataCursor::FiltersNeedActiveSlots() {
    if (!filtered_) return true;
    for (const auto& f : filters_)
        if (f->Active && (f->IsCallback || !IsWordIndexSearch(f->Expression))) return true;
    return false;
}

void TDataCursor::BuildRangeBitmap() {
    // Word searches keep only records their keys name: the base may hold
    // every slot, and a table with deleted records is not read for them.
    rangeBaseExact_ = FiltersNeedActiveSlots();
    if (rangeBaseExact_)
        CollectActiveSlots(RangeBitmap);
    else
        SetEverySlot(RangeBitmap);
    if (!RangeActive || !state_ || !filtered_) return;
    CountRangeBounds();
    // The records of the key range, read from the smaller side of the index
    // under the default locale.
    TRecordsBitmap* keys = AcquireRecordsBitmap();
    struct TGiveBack {
        TRecordsBitmap*& b;
        ~TGiveBack() { ReleaseRecordsBitmap(b); }
    } giveBack{keys};
    keys->SetRecordCount(RangeBitmap.RecordCount());
    keys->ClearAll();
    const int32_t inRange = RangeStart > 0 && RangeEnd >= RangeStart ? RangeEnd - RangeStart + 1 : 0;
    const int32_t total = IndexKeyCount();
    if (LocaleId == 0 && total - inRange < inRange) {
        ScanSequence(1, RangeStart - 1, *keys);
        ScanSequence(RangeEnd + 1, total, *keys);
        keys->Invert();
    } else {
        ScanSequence(RangeStart, RangeEnd, *keys);
    }
    RangeBitmap.AndWith(*keys);
}
