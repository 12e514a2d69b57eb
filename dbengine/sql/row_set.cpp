/*
 * Keeps one copy of each distinct row and tells callers whether a row was new. HashOf turns a
 * row's bytes into 64 bits: the low bits pick the slot where a probe starts, the upper 32 are the
 * tag stored in it. InsertMany hashes and prefetches in groups of up to 16, then passes each row
 * to Insert, which alone decides and stores. Clear must set the row length before rows of another
 * length come in.
 */
#include "dbengine/sql/row_set.h"

#include <algorithm>
#include <cstring>

void TRowSet::Clear(std::size_t rowLength) {
    length_ = rowLength;
    count_ = 0;
    rows_.clear();
    slots_.assign(64, TSlot());
}

namespace {

// Spreads every bit of x over the whole word.
std::uint64_t Avalanche(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
}

}  // namespace

std::uint64_t TRowSet::HashOf(const std::uint8_t* row) const {
    // Rows are short and of one length: eight bytes at a time, the last
    // ones padded with zeros.
    std::uint64_t h = length_;
    std::size_t at = 0;
    for (; at + 8 <= length_; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + at, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        // A product carries bits only upward; the rotation brings the high ones down for the next
        // word.
        h = (h << 31) | (h >> 33);
    }
    std::uint64_t tail = 0;
    // With length 11 the loop above takes bytes 0 to 7, and bytes 8 to 10 land in bits 0 to 23.
    for (std::size_t i = at; i < length_; ++i) tail |= std::uint64_t(row[i]) << (8 * (i - at));
    return Avalanche(h ^ tail);
}

void TRowSet::InsertMany(const std::uint8_t* rows, std::size_t stride, std::size_t count, bool* isNew) {
    constexpr std::size_t kAhead = 16;
    std::uint64_t hashes[kAhead];
    if (slots_.empty()) slots_.assign(64, TSlot());
    for (std::size_t first = 0; first < count; first += kAhead) {
        const std::size_t n = std::min(kAhead, count - first);
        const std::uint8_t* at = rows + first * stride;
        // Taken anew for each group, since Insert may have grown the table. Growth within a group
        // only makes the remaining prefetches miss their slots.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < n; ++i) {
            hashes[i] = HashOf(at + i * stride);
            __builtin_prefetch(&slots_[std::size_t(hashes[i]) & mask]);
        }
        // The row a slot names is compared where the hashes agree.
        for (std::size_t i = 0; i < n; ++i) {
            const TSlot& slot = slots_[std::size_t(hashes[i]) & mask];
            if (slot.Row != 0 && slot.Hash == std::uint32_t(hashes[i] >> 32))
                __builtin_prefetch(rows_.data() + (slot.Row - 1) * length_);
        }
        for (std::size_t i = 0; i < n; ++i) isNew[first + i] = Insert(at + i * stride, hashes[i]);
    }
}

bool TRowSet::Insert(const std::uint8_t* row, std::uint64_t hash) {
    if (slots_.empty()) slots_.assign(64, TSlot());
    const auto tag = std::uint32_t(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
        TSlot& slot = slots_[at];
        if (slot.Row == 0) {
            rows_.insert(rows_.end(), row, row + length_);
            slot.Row = std::uint32_t(++count_);
            slot.Hash = tag;
            // Keeps at least half the slots empty, so every probe ends: with 64 slots, the 33rd
            // row doubles the table.
            if (count_ * 2 > slots_.size()) Grow();
            return true;
        }
        if (slot.Hash == tag &&
            (length_ == 0 || std::memcmp(rows_.data() + (slot.Row - 1) * length_, row, length_) == 0))
            return false;
    }
}

void TRowSet::Grow() {
    std::vector<TSlot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const TSlot& slot : old) {
        if (slot.Row == 0) continue;
        // The slot holds only the upper half of the hash, and the position needs the lower bits.
        const std::uint64_t hash = HashOf(rows_.data() + (slot.Row - 1) * length_);
        std::size_t at = std::size_t(hash) & mask;
        while (slots_[at].Row != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}
