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
//
// Kept across executions: the rows read stand for the target as long as
// (a) its table object is the same and shows the same change counters
// (another process's or session's commit moves them; the statement's start
// takes them up), the same count of this process's record edits (its own
// changes, committed or not, and every drop of the cached records, as a
// rollback makes) and the same record counts, and (b) the conditions that
// narrowed the cursor's rows (its filters, the one that set its key range)
// and its index are the same, compared node by node with their constants.
// Conditions that call a function of no column (the clock, a random number)
// are not compared: a lookup read under them is not kept. A kept lookup's
// memory (at most the images' limit, 16 MB) stays with the prepared statement.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dbengine/core/data_types.h"

class TDataTable;
class TExpToken;
class TSourceTable;

class TJoinLookup {
public:
    // Whether a field of the target can group its rows.
    static bool CanGroupBy(const TSourceTable& target, std::int32_t field);
    // Reads the target's rows grouped by the field; false, and nothing
    // kept, when they pass the memory limit.
    bool Build(TSourceTable& target, std::int32_t field);
    // Whether the rows read still stand for the target as it is now.
    bool StillHolds(const TSourceTable& target) const;

    std::int32_t Field() const { return field_; }
    // The rows whose field holds the value (the field's stored bytes), in
    // the cursor's order.
    const std::vector<std::uint32_t>& RowsWithValue(const void* value) const;
    // Every row kept, in the cursor's order.
    const std::vector<std::uint32_t>& AllRows() const { return all_; }
    const std::uint8_t* Image(std::uint32_t row) const { return images_.data() + size_t(row) * recordSize_; }
    std::size_t RecordSize() const { return recordSize_; }

private:
    // What the rows were read under (see the design note).
    struct TStamp {
        const TDataTable* Table = nullptr;
        std::int32_t DataCounter = 0, IndexCounter = 0;
        std::uint64_t RecordEdits = 0;
        std::int32_t Records = 0, Slots = 0, Index = 0;
        bool Ranged = false;
        bool operator==(const TStamp&) const = default;
    };
    struct TFreeTree {
        void operator()(TExpToken* tree) const;
    };
    static TStamp StampOf(const TSourceTable& target);
    void KeepConditions(const TSourceTable& target);
    static std::uint64_t KeyOf(const std::uint8_t* key, std::size_t size);
    TStamp stamp_;
    bool keepable_ = false;
    std::vector<std::unique_ptr<TExpToken, TFreeTree>> conditions_;
    std::int32_t field_ = 0;
    TFieldShape shape_;
    std::size_t keySize_ = 0;
    std::size_t recordSize_ = 0;
    std::vector<std::uint8_t> images_;
    std::vector<std::uint32_t> all_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> groups_;
};
