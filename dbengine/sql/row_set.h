// The distinct rows of a statement's result, kept by their stored bytes
// (all rows of one result have the same length).
//
// Design: the rows lie one after another in one block of memory; an open
// addressing table of power-of-two size holds, for each slot, the row's
// number plus one (0: empty) and beside it the row's hash, so that a probe
// compares bytes only where the hashes agree. The table doubles when it is
// half full. Nothing is ever removed. The slots of a large set miss the
// cache: InsertMany fetches those of a few rows at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TRowSet {
public:
    // Forgets every row; the next rows have this length.
    void Clear(std::size_t rowLength);
    // Whether the row was new (it is then kept).
    bool Insert(const std::uint8_t* row) { return Insert(row, HashOf(row)); }
    // The rows, `stride` bytes apart, inserted in their order; isNew[i]
    // says whether row i was new. Their slots are fetched into the cache
    // ahead of the look-ups, a few rows at a time.
    void InsertMany(const std::uint8_t* rows, std::size_t stride, std::size_t count, bool* isNew);
    std::size_t Size() const { return count_; }

private:
    struct TSlot {
        std::uint32_t Row = 0;  // number + 1
        std::uint32_t Hash = 0;
    };
    std::uint64_t HashOf(const std::uint8_t* row) const;
    bool Insert(const std::uint8_t* row, std::uint64_t hash);
    void Grow();
    std::size_t length_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint8_t> rows_;
    std::vector<TSlot> slots_;
};
