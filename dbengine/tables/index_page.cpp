/*
 * Holds one index page in two forms: the stored image, and a vector of equal-sized expanded
 * entries that the editing methods work on. Clear has to take the key layout from the index
 * definition before LoadImage runs, because the entry stride comes from keySize_. LoadImage
 * deciphers the image and expands it; StoreImage packs the entries back and enciphers the caller's
 * copy. Between the two, edits to entries and header fields live only in the members. On a
 * compressed leaf each insertion or deletion must be paired with UpdateCompression, which keeps
 * the running size that IsOverfull judges by.
 */
#include "dbengine/tables/index_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/invariants.h"
#include "dbengine/tables/data_table.h"

namespace {
// Prefix and suffix counts take one stored byte each, so both are capped here. A key sharing 300
// bytes with its predecessor records 254 and stores the other 46 again.
constexpr int32_t MaxCompressionCount = 254;
}

// The abort backs the [[noreturn]] promise: callers have no path for going on with a damaged page.
void TPage::Corrupt() const {
    static_cast<TIndexFile*>(Owner)->RaiseCorrupt();
    std::abort();  // not reached
}

// A number outside the index slots leaves keySize_ at 0. Such a page can still load as a data
// page, but Expand rejects it as soon as it claims to hold entries.
void TPage::Clear(int indexNumber) {
    TBuffer::Clear(indexNumber);
    kind_ = 0;
    count_ = prior_ = next_ = compressedSize_ = 0;
    entries_.clear();
    keySize_ = 0;
    unique_ = uncounted_ = false;
    compression_ = icNone;
    if (indexNumber >= 0 && indexNumber < IndexSlotCount) {
        const TIndexDefinition* d = static_cast<TIndexFile*>(Owner)->GetIndexDef(indexNumber);
        keySize_ = d->GetKeySize();
        unique_ = d->GetUnique();
        uncounted_ = d->GetUncounted();
        compression_ = d->GetCompression();
    }
    Dirty = false;
}

void TPage::SizeForData() { SetSize(static_cast<TIndexFile*>(Owner)->PageSize()); }

// The cast is unchecked, so other has to be a TPage. The entries are copied too, since edits that
// are not yet stored exist only there.
void TPage::AssignFrom(const TBuffer& other) {
    TBuffer::AssignFrom(other);
    const auto& o = static_cast<const TPage&>(other);
    kind_ = o.kind_;
    count_ = o.count_;
    prior_ = o.prior_;
    next_ = o.next_;
    compressedSize_ = o.compressedSize_;
    keySize_ = o.keySize_;
    unique_ = o.unique_;
    uncounted_ = o.uncounted_;
    compression_ = o.compression_;
    entries_ = o.entries_;
}

// ---------------------------------------------------------------------------
// Stored form

void TPage::LoadImage(const uint8_t* bytes) {
    std::memcpy(Image(), bytes, size_t(ImageSize));
    auto* file = static_cast<TIndexFile*>(Owner);
    // Deciphering works on the page's own image, so the caller's bytes stay as they were read.
    if (file->Table->IsEncrypted()) file->Table->DecryptBlock(Image(), uint32_t(ImageSize));
    const uint8_t* h = Image();
    kind_ = h[0];
    count_ = LoadLE<uint16_t>(h + 1);
    prior_ = LoadLE<int32_t>(h + 3);
    next_ = LoadLE<int32_t>(h + 7);
    compressedSize_ = LoadLE<uint16_t>(h + 11);
    entries_.clear();
    Dirty = false;
    // The content of a data page stays in the image and is reached through DataBytes; nothing is
    // expanded.
    if (kind_ == pkData) return;
    if (kind_ > pkData) Corrupt();
    Expand(h + PageHeaderSize, ImageSize - PageHeaderSize);
    // Replaces the size read from the header with the sum over the expanded entries, so later
    // split decisions rest on the entries themselves.
    RecomputeCompressedSize();
}

// Entries are rebuilt in order because a prefix is copied from the predecessor's already expanded
// key. With full compression, a unique index, K = 10, p = 3 and s = 2, bytes 0-2 come from the
// predecessor, 3-7 from the stored form, and 8-9 stay zero; the entry took 2 + 5 + 4 = 11 bytes.
void TPage::Expand(const uint8_t* stored, int32_t available) {
    const int32_t k = keySize_;
    if (count_ > 0 && k <= 0) Corrupt();
    if (int64_t(count_) * 5 > available) Corrupt();  // no stored entry is shorter
    // The zero fill matters: trailing zero bytes left out of the stored form are not written
    // below.
    entries_.assign(size_t(count_) * size_t(EntrySize()), 0);
    int32_t at = 0;
    auto need = [&](int32_t n) {
        if (n < 0 || at + n > available) Corrupt();
    };
    for (int32_t i = 1; i <= count_; ++i) {
        uint8_t* e = Entry(i);
        if (IsBranch() || compression_ == icNone) {
            // The stored order of key, child and count matches the expanded layout, so one copy
            // places all the fields.
            int32_t size = k + 4 + (IsBranch() && !uncounted_ ? 4 : 0);
            need(size);
            std::memcpy(e, stored + at, size_t(size));
            at += size;
            if (IsLeaf()) StoreLE<int32_t>(e + k + 4, 1);
            continue;
        }
        int32_t p = 0, s = 0;
        if (compression_ == icDuplicateByte || compression_ == icFull) {
            need(1);
            p = stored[at++];
        }
        if (compression_ == icTrailingByte || compression_ == icFull) {
            need(1);
            s = stored[at++];
        }
        // The first entry has no predecessor to copy from, so a stored prefix count is taken as 0.
        if (i == 1) p = 0;
        // Prefix and suffix must not overlap, and a non-unique key must keep its last four bytes
        // outside the suffix. With K = 12 and p = 3 the largest s is 5; more would make body - 4
        // negative.
        if (p > k || s > k - p || (!unique_ && s > 0 && s > k - p - 4)) Corrupt();
        if (p > 0) std::memcpy(e, Entry(i - 1), size_t(p));
        int32_t body = k - p - s;
        need(body + 4);
        // The last four stored bytes belong at the end of the key, behind the zeros. With K = 12,
        // p = 2 and s = 3, body is 7: three bytes go to offsets 2-4, offsets 5-7 stay zero and
        // four bytes go to 8-11.
        if (!unique_ && s > 0) {
            std::memcpy(e + p, stored + at, size_t(body - 4));
            std::memcpy(e + k - 4, stored + at + body - 4, 4);
        } else {
            std::memcpy(e + p, stored + at, size_t(body));
        }
        at += body;
        std::memcpy(e + k, stored + at, 4);
        at += 4;
        StoreLE<int32_t>(e + k + 4, 1);
        e[k + 8] = uint8_t(p);
        e[k + 9] = uint8_t(s);
    }
}

// The image is the file's (deciphered) from a load or a write until the
// next StoreImage: the entries are kept apart from it.
void TPage::CopyFileForm(uint8_t* bytes) const {
    std::memcpy(bytes, Image(), size_t(ImageSize));
    auto* file = static_cast<TIndexFile*>(Owner);
    if (file->Table->IsEncrypted()) file->Table->EncryptBlock(bytes, uint32_t(ImageSize));
}

void TPage::StoreImage(uint8_t* bytes) {
    const int32_t size = ImageSize;
    assert(kind_ <= pkData && count_ <= 0xFFFF);
    if constexpr (CostlyChecks) {
        // The running compressed size decides splits: it is the sum of the entries'.
        int32_t sum = 0;
        for (int32_t i = 1; Compressed() && i <= count_; ++i) sum += StoredEntrySize(i);
        assert(!Compressed() || sum == compressedSize_);
    }
    uint8_t* h = Image();
    // Clears what an earlier, longer image left behind the last entry. A data page is spared
    // because its content exists only in the image.
    if (kind_ != pkData) std::memset(h + PageHeaderSize, 0, size_t(size - PageHeaderSize));
    h[0] = kind_;
    StoreLE<uint16_t>(h + 1, uint16_t(count_));
    StoreLE<int32_t>(h + 3, prior_);
    StoreLE<int32_t>(h + 7, next_);
    StoreLE<uint16_t>(h + 11, uint16_t(Compressed() ? compressedSize_ : 0));
    if (kind_ != pkData) {
        uint8_t* out = h + PageHeaderSize;
        int32_t at = 0;
        const int32_t room = size - PageHeaderSize, k = keySize_;
        for (int32_t i = 1; i <= count_; ++i) {
            const uint8_t* e = Entry(i);
            // For a compressed entry the pieces written below add up to n, so this one check
            // covers them all.
            int32_t n = StoredEntrySize(i);
            if (at + n > room) Corrupt();  // an overfull page is split before it is written
            if (!Compressed()) {
                std::memcpy(out + at, e, size_t(n));
                at += n;
                continue;
            }
            // The recorded counts are used without comparing keys again. A stale prefix count
            // would drop bytes that the predecessor does not supply on the next load.
            int32_t p = GetPrefixCount(i), s = GetSuffixCount(i);
            if (compression_ == icDuplicateByte || compression_ == icFull) out[at++] = uint8_t(p);
            if (compression_ == icTrailingByte || compression_ == icFull) out[at++] = uint8_t(s);
            int32_t body = k - p - s;
            if (!unique_ && s > 0) {
                std::memcpy(out + at, e + p, size_t(body - 4));
                std::memcpy(out + at + body - 4, e + k - 4, 4);
            } else {
                std::memcpy(out + at, e + p, size_t(body));
            }
            at += body;
            std::memcpy(out + at, e + k, 4);
            at += 4;
        }
    }
    // Enciphering is done on the copy, so the page's own image stays readable.
    std::memcpy(bytes, h, size_t(size));
    auto* file = static_cast<TIndexFile*>(Owner);
    if (file->Table->IsEncrypted()) file->Table->EncryptBlock(bytes, uint32_t(size));
    Dirty = false;
}

// ---------------------------------------------------------------------------
// Header fields

void TPage::SetPageKind(uint8_t kind) {
    // Setting the value already held leaves the page unmarked, here and in the other header
    // setters.
    if (kind_ == kind) return;
    kind_ = kind;
    MarkChanged();
}

// Shrinking drops entries from the end, growing appends zeroed ones, and a negative count is taken
// as 0. A nonzero count leaves compressedSize_ as it was.
void TPage::SetKeyCount(int32_t count) {
    count = std::max(0, count);
    if (count == count_) return;
    entries_.resize(size_t(count) * size_t(EntrySize()), 0);
    count_ = count;
    if (count == 0) compressedSize_ = 0;  // a freed page stores no size of entries it lost
    MarkChanged();
}

void TPage::SetPriorPage(int32_t page) {
    if (prior_ == page) return;
    prior_ = page;
    MarkChanged();
}

void TPage::SetNextPage(int32_t page) {
    if (next_ == page) return;
    next_ = page;
    MarkChanged();
}

// ---------------------------------------------------------------------------
// Entries

const uint8_t* TPage::GetEntryKey(int32_t i) const { return Entry(i); }

// Prefix and suffix counts are not adjusted. The tree code calls this on parent pages, which are
// branches and carry no compression.
void TPage::SetEntryKey(int32_t i, const uint8_t* key) {
    std::memcpy(Entry(i), key, size_t(keySize_));
    MarkChanged();
}

int32_t TPage::GetEntryValue(int32_t i) const {
    return count_ == 0 ? 0 : LoadLE<int32_t>(Entry(i) + keySize_);
}

void TPage::SetEntryValue(int32_t i, int32_t value) {
    if (count_ == 0) return;
    StoreLE<int32_t>(Entry(i) + keySize_, value);
    MarkChanged();
}

// Position 2 puts the key behind the second entry and comes back as 3. Value, subtree count and
// compression counts start at zero and are left to the caller.
void TPage::InsertEntry(const uint8_t* key, int32_t& position) {
    // A place outside the page would put the key out of order.
    assert(position >= 0 && position <= count_);
    const size_t size = size_t(EntrySize());
    // Room for a page's worth at once: a page filled key by key would
    // otherwise move its entries at every doubling.
    const size_t need = entries_.size() + size;
    // The extra entry is for a page that goes one over its limit before it is split.
    if (entries_.capacity() < need) entries_.reserve(std::max(need, size_t(MaxEntries() + 1) * size));
    entries_.insert(entries_.begin() + ptrdiff_t(size_t(position) * size), size, 0);
    ++count_;
    ++position;
    std::memcpy(Entry(position), key, size_t(keySize_));
    MarkChanged();
}

void TPage::DeleteEntry(int32_t& i) {
    // Its caller found the entry: one that is not there leaves a key behind.
    assert(i >= 1 && i <= count_);
    const size_t size = size_t(EntrySize());
    auto at = entries_.begin() + ptrdiff_t(size_t(i - 1) * size);
    entries_.erase(at, at + ptrdiff_t(size));
    --count_;
    // Deleting entry 5 of 5 lowers i to 4; deleting the only entry leaves 0.
    if (i > count_) i = count_;
    MarkChanged();
}

// ---------------------------------------------------------------------------
// Key counts

int32_t TPage::GetSubtreeCount(int32_t i) const {
    if (count_ == 0) return 0;
    if (IsLeaf()) return 1;
    return LoadLE<int32_t>(Entry(i) + keySize_ + 4);
}

void TPage::SetSubtreeCount(int32_t i, int32_t count) {
    // Doing nothing on leaves and uncounted indexes lets the tree code set counts without testing
    // the page first.
    if (count_ == 0 || !IsBranch() || uncounted_) return;
    if (count < 0) Corrupt();  // counts of a damaged page went below nothing
    StoreLE<int32_t>(Entry(i) + keySize_ + 4, count);
    MarkChanged();
}

void TPage::IncSubtreeCount(int32_t i) { SetSubtreeCount(i, GetSubtreeCount(i) + 1); }
void TPage::DecSubtreeCount(int32_t i) { SetSubtreeCount(i, GetSubtreeCount(i) - 1); }

int64_t TPage::TotalCount() const { return IsLeaf() ? count_ : CountBefore(count_ + 1); }

// With subtree counts 5, 7 and 4, i = 3 gives 12. An i beyond the last entry is cut back, which is
// how TotalCount gets the full sum.
int64_t TPage::CountBefore(int32_t i) const {
    if (IsLeaf()) return i - 1;
    // The counts stand at one offset of each entry: one strided walk.
    const int32_t last = std::min(i - 1, count_);
    const std::size_t stride = std::size_t(EntrySize());
    const uint8_t* counts = entries_.data() + keySize_ + 4;
    int64_t sum = 0;
    for (int32_t j = 0; j < last; ++j) sum += LoadLE<int32_t>(counts + std::size_t(j) * stride);
    return sum;
}

// ---------------------------------------------------------------------------
// Compression

int32_t TPage::PrefixLength(int32_t i, int32_t j) const {
    // Entry 0 counts as sharing nothing, so UpdateCompression can pass i - 1 for the first entry.
    if (i <= 0 || j <= 0 || i > count_ || j > count_) return 0;
    const uint8_t *a = Entry(i), *b = Entry(j);
    int32_t n = 0, limit = std::min(keySize_, MaxCompressionCount);
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Counting stops at the prefix, so no byte is left out twice. In a non-unique index it starts
// before the last four bytes: with K = 12 and p = 3 it looks at offsets 7 down to 3, at most 5
// zeros.
int32_t TPage::TrailingZeroCount(int32_t i, int32_t p) const {
    const uint8_t* key = Entry(i);
    const int32_t k = keySize_;
    int32_t from, limit;
    if (unique_) {
        from = k - 1;
        limit = k - p;
    } else {
        if (k - p < 5) return 0;
        from = k - 5;
        limit = k - p - 4;
    }
    limit = std::min(limit, MaxCompressionCount);
    int32_t n = 0;
    while (n < limit && key[from - n] == 0) ++n;
    return n;
}

int32_t TPage::GetPrefixCount(int32_t i) const { return Entry(i)[keySize_ + 8]; }
void TPage::SetPrefixCount(int32_t i, int32_t p) { Entry(i)[keySize_ + 8] = uint8_t(p); }
int32_t TPage::GetSuffixCount(int32_t i) const { return Entry(i)[keySize_ + 9]; }
void TPage::SetSuffixCount(int32_t i, int32_t s) { Entry(i)[keySize_ + 9] = uint8_t(s); }

// Beside the key bytes, 5 is one count byte plus the four-byte value, and 6 is two count bytes
// plus the value.
int32_t TPage::StoredEntrySize(int32_t i) const {
    const int32_t k = keySize_;
    if (IsBranch()) return k + 4 + (uncounted_ ? 0 : 4);
    switch (compression_) {
    case icDuplicateByte: return k - GetPrefixCount(i) + 5;
    case icTrailingByte: return k - GetSuffixCount(i) + 5;
    case icFull: return k - GetPrefixCount(i) - GetSuffixCount(i) + 6;
    default: return k + 4;
    }
}

// A neighbour's prefix depends on the entry before it, so the following entry is recounted too.
// With duplicate-byte compression and K = 10, a new entry with p = 4 adds 11; if the next entry's
// prefix rises from 4 to 7, it shrinks from 11 to 8, a net gain of 8.
void TPage::UpdateCompression(int32_t i, bool inserted) {
    if (!Compressed()) {
        compressedSize_ = 0;
        return;
    }
    const bool prefix = compression_ == icDuplicateByte || compression_ == icFull;
    const bool suffix = compression_ == icTrailingByte || compression_ == icFull;
    auto recount = [&](int32_t entry, int32_t before) {
        int32_t p = prefix ? PrefixLength(before, entry) : 0;
        SetPrefixCount(entry, p);
        SetSuffixCount(entry, suffix ? TrailingZeroCount(entry, p) : 0);
    };
    if (inserted) {
        recount(i, i - 1);
        compressedSize_ += StoredEntrySize(i);
        if (prefix && i + 1 <= count_) {
            // The old size must come off before recount, because StoredEntrySize reads the counts
            // that recount overwrites.
            compressedSize_ -= StoredEntrySize(i + 1);
            recount(i + 1, i);
            compressedSize_ += StoredEntrySize(i + 1);
        }
    } else {
        compressedSize_ -= StoredEntrySize(i);
        if (prefix && i + 1 <= count_) {
            compressedSize_ -= StoredEntrySize(i + 1);
            // Entry i is still on the page here, so the follower is compared with i - 1, its
            // predecessor once i is gone.
            recount(i + 1, i - 1);
            compressedSize_ += StoredEntrySize(i + 1);
        }
    }
    MarkChanged();
}

void TPage::RecomputeCompressedSize() {
    compressedSize_ = 0;
    if (!Compressed()) return;
    for (int32_t i = 1; i <= count_; ++i) compressedSize_ += StoredEntrySize(i);
}

// ---------------------------------------------------------------------------
// Capacity

int32_t TPage::MaxEntries() const {
    // With a 4096-byte image and K = 12, a counted branch holds 4083 / 20 = 204 entries and an
    // uncompressed leaf 4083 / 16 = 255.
    const int32_t room = ImageSize - PageHeaderSize;
    if (IsBranch() && !uncounted_) return room / (keySize_ + 8);
    return room / (keySize_ + 4);
}

bool TPage::IsOverfull() const {
    if (Compressed()) return compressedSize_ > ImageSize - PageHeaderSize;
    return count_ > MaxEntries();
}
