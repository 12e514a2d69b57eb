// Records gathered for one batch append to a table: they take their slots in
// the order they were added and each index takes their keys in key order
// (TDataCursor::AppendRecords). Where the cursor takes no batch (BLOB fields,
// an auto-increment field, constraints) they go in one by one, in the same
// order. The buffer grows with the records held, up to the batch's size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "dbengine/tables/data_cursor.h"

class TAppendBatch {
public:
    // noUniqueCheck: the records' unique keys cannot repeat one, none
    // needs looking up.
    TAppendBatch(TDataCursor& cursor, std::int32_t most, bool noUniqueCheck = false)
        : cursor_(cursor), size_(std::size_t(cursor.GetRecordSize())), most_(std::max(most, 1)),
          noUniqueCheck_(noUniqueCheck) {}
    TAppendBatch(const TAppendBatch&) = delete;
    TAppendBatch& operator=(const TAppendBatch&) = delete;

    // The next record's bytes, held once Add() counts them.
    std::uint8_t* Next() {
        const std::size_t need = size_ * std::size_t(count_ + 1);
        if (records_.size() < need)
            records_.resize(std::max(need, std::min(records_.size() * 2, size_ * std::size_t(most_))));
        return records_.data() + size_ * std::size_t(count_);
    }
    void Add() { ++count_; }
    std::int32_t Count() const { return count_; }
    bool Full(std::int32_t room) const { return count_ >= std::min(room, most_); }
    bool Full() const { return count_ >= most_; }
    // Appends the records, each counted after its append.
    template <typename F>
    void Flush(F appended) {
        const std::int32_t count = count_;
        count_ = 0;
        if (count == 0) return;
        if (count > 1 && cursor_.AppendRecords(records_.data(), count, noUniqueCheck_)) {
            for (std::int32_t i = 0; i < count; ++i) appended();
            return;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            cursor_.AppendRecord(records_.data() + size_ * std::size_t(i), false, false, noUniqueCheck_);
            appended();
        }
    }
    void Flush() {
        Flush([] {});
    }
    // Runs rows(), which adds records, and appends those gathered at the end,
    // also after a failure: one by one they would have gone in before it.
    template <typename F, typename G>
    auto Gather(F rows, G appended) -> decltype(rows()) {
        try {
            if constexpr (std::is_void_v<decltype(rows())>) {
                rows();
                Flush(appended);
            } else {
                auto result = rows();
                Flush(appended);
                return result;
            }
        } catch (...) {
            Flush(appended);
            throw;
        }
    }
    template <typename F>
    auto Gather(F rows) -> decltype(rows()) {
        return Gather(rows, [] {});
    }

private:
    TDataCursor& cursor_;
    std::size_t size_;
    std::int32_t most_;
    bool noUniqueCheck_;
    std::int32_t count_ = 0;
    std::vector<std::uint8_t> records_;
};
