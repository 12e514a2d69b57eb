// The rows of a join's target, read once per execution and grouped by the
// value of one of its columns, so that each outer row of an equality join
// finds its candidate rows with one hash look-up instead of a cursor filter
// rebuilt over the whole table.
//
// Design: the target is read once through its cursor, under the filters and
// the key range of its own WHERE conditions and in the cursor's order. Each
// visible record's image goes into one block; its position is added to the
// group of the column's key form (numeric, date and time columns of at most
// 8 bytes, whose key form equates exactly as the evaluator compares their
// values; a NULL value joins no group). A group lists its rows in the
// cursor's order, so the scan meets them in the order a filter on the cursor
// would give. The images are the target as it stood when the join first
// positioned it in this execution; the join's condition still tests every
// listed row. A table whose images pass the memory limit is not kept, nor
// one with BLOB columns (whose values live outside the image).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "dbengine/core/data_types.h"
#include <vector>

class TSourceTable;

class TJoinLookup {
public:
    // Whether a field of the target can group its rows.
    static bool CanGroupBy(const TSourceTable& target, std::int32_t field);
    // Reads the target's rows grouped by the field; false, and nothing
    // kept, when they pass the memory limit.
    bool Build(TSourceTable& target, std::int32_t field);

    std::int32_t Field() const { return field_; }
    // The rows whose field holds the value (the field's stored bytes), in
    // the cursor's order.
    const std::vector<std::uint32_t>& RowsWithValue(const void* value) const;
    // Every row kept, in the cursor's order.
    const std::vector<std::uint32_t>& AllRows() const { return all_; }
    const std::uint8_t* Image(std::uint32_t row) const { return images_.data() + size_t(row) * recordSize_; }
    std::size_t RecordSize() const { return recordSize_; }

private:
    static std::uint64_t KeyOf(const std::uint8_t* key, std::size_t size);
    std::int32_t field_ = 0;
    TFieldShape shape_;
    std::size_t keySize_ = 0;
    std::size_t recordSize_ = 0;
    std::vector<std::uint8_t> images_;
    std::vector<std::uint32_t> all_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> groups_;
};
