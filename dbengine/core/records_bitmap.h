#pragma once

#include <cstdint>
#include <vector>

#include "platform/os/sync.h"

// A set of record numbers (1-based), one bit per record: record r is bit
// (r-1) mod 32 of word (r-1) div 32. Bits above the record count are always
// zero. Storage grows in whole 512-byte blocks and is kept while in use.
// Not locked: one owner at a time.
class TRecordsBitmap {
public:
    // Nothing for an unchanged count; 0 releases the storage. Reducing the
    // count clears the bits of the records that drop out.
    void SetRecordCount(int32_t count);
    int32_t RecordCount() const { return recordCount_; }
    int32_t ByteSize() const { return static_cast<int32_t>(words_.size() * 4); }
    int32_t WordCount() const { return wordCount_; }
    const uint32_t* Words() const { return words_.data(); }

    // The caller keeps 1 <= r <= RecordCount().
    bool IsIncluded(int32_t r) const { return (words_[Word(r)] >> Bit(r)) & 1u; }
    void Include(int32_t r) { words_[Word(r)] |= 1u << Bit(r); }
    void Exclude(int32_t r) { words_[Word(r)] &= ~(1u << Bit(r)); }

    int32_t Count() const;
    // From record r (not included; 0 starts before record 1) forward to the
    // n-th (n >= 1) included record; r becomes it when found, else stays.
    bool FindNext(int32_t& r, int32_t n = 1) const;
    // The same backwards; r <= 1 finds nothing.
    bool FindPrior(int32_t& r, int32_t n = 1) const;

    // With a bitmap of the same record count, in place.
    void AndWith(const TRecordsBitmap& other);
    void OrWith(const TRecordsBitmap& other);
    void Invert();
    void ClearAll();
    void SetAll();
    void Assign(const TRecordsBitmap& other);

private:
    static uint32_t Word(int32_t r) { return static_cast<uint32_t>(r - 1) >> 5; }
    static uint32_t Bit(int32_t r) { return static_cast<uint32_t>(r - 1) & 31u; }
    uint32_t TailMask() const { return tailBits_ ? (1u << tailBits_) - 1u : ~0u; }

    std::vector<uint32_t> words_;  // whole 512-byte blocks
    int32_t recordCount_ = 0;
    int32_t bitCapacity_ = 0;
    int32_t tailBits_ = 0;
    int32_t wordCount_ = 0;
};

// The process-wide pool that recycles bitmaps (up to 64 kept).
class TRecordsBitmapStack {
public:
    static constexpr int Capacity = 64;
    ~TRecordsBitmapStack() { FreeAll(); }
    // A pooled bitmap with every bit clear (its record count and storage are
    // those of its last use), or a new empty one.
    TRecordsBitmap* Acquire();
    // Keeps the bitmap for reuse, or frees it when 64 are kept; clears the
    // reference. Nothing for a null reference.
    void Release(TRecordsBitmap*& bitmap);
    void FreeAll();
    int PooledCount();

private:
    TOsCriticalSection lock_;
    std::vector<TRecordsBitmap*> free_;
};

TRecordsBitmapStack& RecordsBitmapPool();
TRecordsBitmap* AcquireRecordsBitmap();
void ReleaseRecordsBitmap(TRecordsBitmap*& bitmap);
