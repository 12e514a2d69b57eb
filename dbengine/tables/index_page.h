#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/core/buffered_file.h"
#include "dbengine/tables/index_file.h"

// One page of an index file (P = the table's index page size; the whole
// P bytes are enciphered as one buffer when the table is encrypted):
//
//   0    1       page kind: 0 root branch, 1 branch, 2 leaf, 3 root leaf,
//                4 data page
//   1    2       entry count
//   3    4       prior page at the same level (0 = none)
//   7    4       next page at the same level; in a free page the next free
//                page; in a data page the next of its chain (0 = none)
//   11   2       compressed size of the entries of a compressed leaf page,
//                0 on every other page
//   13   P - 13  entries in stored form; a data page holds P - 13 free bytes
//
// K is the index's key size: per key field a null flag and its
// order-preserving encoding, then the RecordID (4) for a non-unique index.
// Branch entries (kinds 0, 1), never compressed:
//   key (K), child page (4), key count of the subtree (4, not when uncounted)
// Leaf entries (kinds 2, 3); p = bytes shared with the previous key (0 for
// the first), s = trailing zero bytes left out; both at most 254:
//   0 none             key (K), record number (4)               K + 4
//   1 duplicate byte   p, key[p..K-1], record number            K - p + 5
//   2 trailing byte    s, key[0..K-s-1], record number          K - s + 5
//   3 full             p, s, key[p..K-s-1], record number       K - p - s + 6
// For a non-unique index the RecordID tail (the last 4 key bytes) is never
// part of the suffix: zeros are counted before it and the stored key bytes
// are key[p..K-s-5] followed by key[K-4..K-1] (with full compression and
// K - p < 5 the suffix is 0).
//
// Data pages (kind 4) hold the full-text index's parameters, chained by
// their next link from the index's data root page; each value starts on the
// next page when it does not fit in what is left of this one: word count (4),
// per word its length (4) and characters, the space set's length (4, = 32)
// and bytes, the include set's length (4, = 32) and bytes.
//
// In memory the entries are expanded, K + 10 bytes each: key (K), value (4),
// key count (4), p (1), s (1). A page that fails to load is left cleared;
// the stored page is unchanged.

enum TIndexPageKind : uint8_t { pkRootBranch = 0, pkBranch = 1, pkLeaf = 2, pkRootLeaf = 3, pkData = 4 };

constexpr int32_t PageHeaderSize = 13;
constexpr int32_t NoIndex = 255;

class TPage : public TBuffer {
public:
    explicit TPage(TBufferedFile* owner) : TBuffer(owner) {}

    // Zeroes the page and takes the key layout of that index (no index for
    // a number outside 0..31).
    void Clear(int indexNumber) override;
    void LoadImage(const uint8_t* bytes) override;
    void StoreImage(uint8_t* bytes) override;
    void CopyFileForm(uint8_t* bytes) const override;
    void AssignFrom(const TBuffer& other) override;
    // A data page: the whole image is free-form.
    void SizeForData();
    uint8_t* DataBytes() { return Image() + PageHeaderSize; }

    uint8_t GetPageKind() const { return kind_; }
    void SetPageKind(uint8_t kind);
    bool IsLeaf() const { return kind_ == pkLeaf || kind_ == pkRootLeaf; }
    bool IsBranch() const { return kind_ == pkRootBranch || kind_ == pkBranch; }
    int32_t GetKeyCount() const { return count_; }
    void SetKeyCount(int32_t count);
    int32_t GetPriorPage() const { return prior_; }
    void SetPriorPage(int32_t page);
    int32_t GetNextPage() const { return next_; }
    void SetNextPage(int32_t page);
    int32_t GetCompressedSize() const { return compressedSize_; }

    // Entries from 1.
    const uint8_t* GetEntryKey(int32_t i) const;
    void SetEntryKey(int32_t i, const uint8_t* key);
    int32_t GetEntryValue(int32_t i) const;
    void SetEntryValue(int32_t i, int32_t value);
    // Inserts a key at 0-based position; position becomes its number.
    void InsertEntry(const uint8_t* key, int32_t& position);
    // Removes entry i; i is lowered to the new count when it passed it.
    void DeleteEntry(int32_t& i);

    int32_t GetSubtreeCount(int32_t i) const;
    void SetSubtreeCount(int32_t i, int32_t count);
    void IncSubtreeCount(int32_t i);
    void DecSubtreeCount(int32_t i);
    int64_t TotalCount() const;
    int64_t CountBefore(int32_t i) const;

    int32_t PrefixLength(int32_t i, int32_t j) const;
    int32_t TrailingZeroCount(int32_t i, int32_t p) const;
    int32_t GetPrefixCount(int32_t i) const;
    void SetPrefixCount(int32_t i, int32_t p);
    int32_t GetSuffixCount(int32_t i) const;
    void SetSuffixCount(int32_t i, int32_t s);
    // Keeps counts and compressed size right after inserting entry i
    // (inserted) or before removing it (not inserted).
    void UpdateCompression(int32_t i, bool inserted);
    void RecomputeCompressedSize();
    int32_t StoredEntrySize(int32_t i) const;

    int32_t MaxEntries() const;
    bool IsOverfull() const;

    int32_t KeySize() const { return keySize_; }
    bool Unique() const { return unique_; }
    bool Uncounted() const { return uncounted_; }
    TIndexCompression Compression() const { return compression_; }
    int32_t PageSize() const { return ImageSize; }

private:
    int32_t EntrySize() const { return keySize_ + 10; }
    uint8_t* Entry(int32_t i) { return entries_.data() + size_t(i - 1) * size_t(EntrySize()); }
    const uint8_t* Entry(int32_t i) const { return entries_.data() + size_t(i - 1) * size_t(EntrySize()); }
    bool Compressed() const { return IsLeaf() && compression_ != icNone; }
    void Expand(const uint8_t* stored, int32_t available);
    [[noreturn]] void Corrupt() const;

    uint8_t kind_ = 0;
    int32_t count_ = 0;
    int32_t prior_ = 0;
    int32_t next_ = 0;
    int32_t compressedSize_ = 0;
    int32_t keySize_ = 0;
    bool unique_ = false;
    bool uncounted_ = false;
    TIndexCompression compression_ = icNone;
    std::vector<uint8_t> entries_;
};
