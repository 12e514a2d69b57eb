// The rows of a statement's result held in memory ("canned") instead of in
// its table's files, as TDataCursor::BeginCannedRows keeps them.
//
// Design: the records lie one after another, whole (system bytes
// included: slot number, RecordID and hash as the table would give them),
// in the order they arrived, which is the order of their slots. The order
// of the primary index is a list of arrival numbers, sorted once when a
// walk first needs it. The cursor's place is a position in the order of
// its current index. Nothing here touches a file: a failure leaves the
// table as empty as it was, and the rows go into it only when the cursor
// settles them (TDataCursor::SettleCannedRows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TCannedRows {
public:
    explicit TCannedRows(std::size_t recordSize) : recordSize_(recordSize) {}

    // No rows, the memory kept for the next ones.
    void Clear() {
        count_ = 0;
        bytes_.clear();
        keyOrder_.clear();
        arrival_.clear();
        Position = -1;
    }
    std::int32_t Count() const { return count_; }
    std::size_t RecordSize() const { return recordSize_; }
    // Row i in arrival order (0-based).
    std::uint8_t* Row(std::int32_t i) { return bytes_.data() + std::size_t(i) * recordSize_; }
    // Room for one more record at the end, counted by Add().
    std::uint8_t* Next() {
        bytes_.resize(std::size_t(count_ + 1) * recordSize_);
        return Row(count_);
    }
    void Add() {
        ++count_;
        keyOrder_.clear();
    }
    std::uint8_t* Bytes() { return bytes_.data(); }

    // The primary index's order of the arrival numbers, empty until made.
    std::vector<std::int32_t>& KeyOrder() { return keyOrder_; }
    // Arrival order: 0, 1, ... (made on first use).
    const std::vector<std::int32_t>& ArrivalOrder() {
        if (std::int32_t(arrival_.size()) != count_) {
            arrival_.resize(std::size_t(count_));
            for (std::int32_t i = 0; i < count_; ++i) arrival_[std::size_t(i)] = i;
        }
        return arrival_;
    }

    // -1 before the first row, Count() after the last.
    std::int32_t Position = -1;
    // The table's last RecordID before the first row came.
    std::int32_t LastRecordIDBefore = 0;

private:
    std::size_t recordSize_;
    std::int32_t count_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::int32_t> keyOrder_;
    std::vector<std::int32_t> arrival_;
};
