/*
 * Keeps one bit per record, with searches, set operations and a pool of reusable bitmaps. Record
 * numbers start at 1, so record r is bit (r - 1) % 32 of word (r - 1) / 32. Bits past the record
 * count must stay zero: counting, searching and later growth depend on it, which is why operations
 * that could set them mask the last word. Callers acquire a bitmap, set its record count, fill and
 * combine it, and release it.
 */
#include "dbengine/core/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

namespace {

// Storage grows in steps of 128 words, enough for 4096 records.
constexpr size_t kBlockWords = 512 / 4;

int32_t NthSetBit(uint32_t word, int32_t n) {  // 0-based bit of the n-th (1-based) set bit
    // Each pass clears the lowest set bit, so n - 1 passes leave the wanted one lowest: for binary
    // 10110 and n = 2 the answer is bit 2. The word must hold at least n set bits.
    for (int32_t i = 1; i < n; ++i) word &= word - 1;
    return std::countr_zero(word);
}

int32_t NthSetBitFromTop(uint32_t word, int32_t n) {
    // The loop has no other end, so the word must hold at least n set bits.
    int32_t bit = 31;
    for (int32_t seen = 0;; --bit)
        if ((word >> bit) & 1u && ++seen == n) return bit;
}

}  // namespace

void TRecordsBitmap::SetRecordCount(int32_t count) {
    if (count < 0) count = 0;
    if (count == recordCount_) return;
    int32_t oldCount = recordCount_;
    recordCount_ = count;
    // For 100 records: 4 tail bits, a capacity of 128 bits and 4 words.
    tailBits_ = count % 32;
    bitCapacity_ = (count + 31) / 32 * 32;
    wordCount_ = bitCapacity_ / 32;
    if (count == 0) {
        // The storage stays for the next use: a view is rebuilt again and again.
        words_.clear();
        return;
    }
    size_t need = (static_cast<size_t>(wordCount_) + kBlockWords - 1) / kBlockWords * kBlockWords;
    // Storage is not cut when the count falls. Words already there beyond the old count are zero,
    // so records added by growth start unset.
    if (need > words_.size()) words_.resize(need, 0);
    if (count < oldCount) {
        // The records that drop out leave no bits behind.
        words_[wordCount_ - 1] &= TailMask();
        size_t oldWords = static_cast<size_t>((oldCount + 31) / 32);
        for (size_t w = static_cast<size_t>(wordCount_); w < oldWords && w < words_.size(); ++w)
            words_[w] = 0;
    }
}

namespace {

// The set bits of count words, 64 at a time: with the processor's
// population-count instruction where it has one, chosen when the program
// loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
int64_t
CountBits(const uint32_t* words, size_t count) {
    int64_t n = 0;
    size_t w = 0;
    for (; w + 2 <= count; w += 2) {
        uint64_t pair;
        // The copy avoids reading 32-bit words through a 64-bit pointer; the order of the halves
        // does not affect the count.
        std::memcpy(&pair, words + w, sizeof pair);
        n += std::popcount(pair);
    }
    if (w < count) n += std::popcount(words[w]);
    return n;
}

}  // namespace

int32_t TRecordsBitmap::Count() const { return int32_t(CountBits(words_.data(), size_t(wordCount_))); }

// Finds the n-th set record after r and stores it in r; 0 starts before the first record. On false
// r is unchanged.
bool TRecordsBitmap::FindNext(int32_t& r, int32_t n) const {
    if (n < 1 || r < 0 || r >= recordCount_) return false;
    int32_t found = 0;
    int32_t w = r / 32;  // the word holding record r + 1
    // Bit r % 32 belongs to record r + 1, so the mask drops r and those before it. With records 3
    // and 40 set and r = 3, word 0 becomes empty and bit 7 of word 1 gives 32 + 7 + 1 = 40.
    uint32_t word = words_[w] & (~0u << (r % 32));
    if (n == 1) {  // the next set bit: no counting
        while (word == 0) {
            if (++w >= wordCount_) return false;
            word = words_[w];
        }
        r = w * 32 + std::countr_zero(word) + 1;
        return true;
    }
    while (true) {
        int32_t bits = std::popcount(word);
        if (found + bits >= n) {
            // found counts the matches in earlier words, so n - found is the rank inside this one.
            r = w * 32 + NthSetBit(word, n - found) + 1;
            return true;
        }
        found += bits;
        if (++w >= wordCount_) return false;
        word = words_[w];
    }
}

bool TRecordsBitmap::FindPrior(int32_t& r, int32_t n) const {
    if (n < 1 || r <= 1 || recordCount_ == 0) return false;
    // An r beyond the end is allowed and starts at the last record, so recordCount_ + 1 begins a
    // backward scan.
    int32_t last = r - 1 > recordCount_ ? recordCount_ : r - 1;  // the first record tested
    int32_t found = 0;
    int32_t w = (last - 1) / 32;
    int32_t topBit = (last - 1) % 32;
    // Keeps the bits up to topBit. Bit 31 is handled apart because 1u << 32 is undefined. With r =
    // 40 the mask is 0x7F, which leaves out record 40 itself.
    uint32_t word = words_[w] & (topBit == 31 ? ~0u : (1u << (topBit + 1)) - 1u);
    if (n == 1) {  // the prior set bit: no counting
        while (word == 0) {
            if (--w < 0) return false;
            word = words_[w];
        }
        r = w * 32 + 31 - std::countl_zero(word) + 1;
        return true;
    }
    while (true) {
        int32_t bits = std::popcount(word);
        if (found + bits >= n) {
            r = w * 32 + NthSetBitFromTop(word, n - found) + 1;
            return true;
        }
        found += bits;
        if (--w < 0) return false;
        word = words_[w];
    }
}

namespace {

// to[w] = op(to[w], from[w]) for n words, eight at a time through local
// copies: the compiler may then use vector instructions without having to
// prove that the two arrays do not overlap.
template <typename Op>
void CombineWords(uint32_t* to, const uint32_t* from, size_t n, Op op) {
    constexpr size_t Chunk = 8;
    size_t w = 0;
    for (; w + Chunk <= n; w += Chunk) {
        uint32_t a[Chunk], b[Chunk];
        std::memcpy(a, to + w, sizeof a);
        std::memcpy(b, from + w, sizeof b);
        for (size_t k = 0; k < Chunk; ++k) a[k] = op(a[k], b[k]);
        std::memcpy(to + w, a, sizeof a);
    }
    // The words left over: for n = 20 the loop above does 16 and this one 4.
    for (; w < n; ++w) to[w] = op(to[w], from[w]);
}

}  // namespace

// Works on the words both bitmaps have; further words of this one stay as they are. No tail mask
// is needed, as AND cannot set a bit.
void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
    const size_t n = static_cast<size_t>(std::min(wordCount_, other.wordCount_));
    CombineWords(words_.data(), other.words_.data(), n, [](uint32_t a, uint32_t b) { return a & b; });
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
    const size_t n = static_cast<size_t>(std::min(wordCount_, other.wordCount_));
    CombineWords(words_.data(), other.words_.data(), n, [](uint32_t a, uint32_t b) { return a | b; });
    // The other bitmap may have more records in the shared last word; their bits must not enter
    // here.
    if (wordCount_) words_[wordCount_ - 1] &= TailMask();
}

void TRecordsBitmap::Invert() {
    for (int32_t w = 0, n = wordCount_; w < n; ++w) words_[w] = ~words_[w];
    // Inverting also sets the unused bits: with 5 records, binary 00101 becomes 0xFFFFFFFA, and
    // the mask leaves 11010.
    if (wordCount_) words_[wordCount_ - 1] &= TailMask();
}

void TRecordsBitmap::ClearAll() { std::fill(words_.begin(), words_.end(), 0u); }

void TRecordsBitmap::SetAll() {
    // Stops at wordCount_, so spare storage stays zero for later growth.
    std::fill(words_.begin(), words_.begin() + wordCount_, ~0u);
    if (wordCount_) words_[wordCount_ - 1] &= TailMask();
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
    SetRecordCount(other.recordCount_);
    // The two storages can differ in size even with equal record counts, since shrinking keeps
    // words; what the copy does not reach is zeroed.
    size_t n = std::min(words_.size(), other.words_.size());
    std::copy(other.words_.begin(), other.words_.begin() + static_cast<std::ptrdiff_t>(n), words_.begin());
    std::fill(words_.begin() + static_cast<std::ptrdiff_t>(n), words_.end(), 0u);
}

// --- pool ---

TRecordsBitmap* TRecordsBitmapStack::Acquire() {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    if (free_.empty()) return new TRecordsBitmap();
    TRecordsBitmap* b = free_.back();
    free_.pop_back();
    // Clears the bits but not the record count of the last user, so call SetRecordCount before
    // use.
    b->ClearAll();
    return b;
}

void TRecordsBitmapStack::Release(TRecordsBitmap*& bitmap) {
    if (!bitmap) return;
    {
        std::lock_guard<TOsCriticalSection> guard(lock_);
        // At Capacity the bitmap is deleted instead of kept, which bounds the memory the pool
        // holds.
        if (static_cast<int>(free_.size()) >= Capacity)
            delete bitmap;
        else
            free_.push_back(bitmap);
    }
    bitmap = nullptr;
}

// Frees only the bitmaps waiting in the pool; those handed out stay valid and can still be
// released.
void TRecordsBitmapStack::FreeAll() {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    while (!free_.empty()) {
        delete free_.back();
        free_.pop_back();
    }
}

int TRecordsBitmapStack::PooledCount() {
    std::lock_guard<TOsCriticalSection> guard(lock_);
    return static_cast<int>(free_.size());
}

TRecordsBitmapStack& RecordsBitmapPool() {
    // Built on first use, which C++ makes thread-safe.
    static TRecordsBitmapStack pool;
    return pool;
}

TRecordsBitmap* AcquireRecordsBitmap() { return RecordsBitmapPool().Acquire(); }

void ReleaseRecordsBitmap(TRecordsBitmap*& bitmap) { RecordsBitmapPool().Release(bitmap); }
