// A prepared filter condition compiled for scans: the tests a scan makes on
// every row, read straight from the bytes of the records.
//
// Design note. A scan's WHERE is mostly columns compared with constants
// (=, <>, <, <=, >, >=), BETWEEN, IS [NOT] NULL and IN lists of constants,
// combined with AND, OR and NOT. The evaluator walks the tree for each row,
// asks a reader for each column and builds a value node for each operand;
// a compiled condition instead keeps, for each such test, where the field
// lies in the record (its null flag, then its value bytes) and the constant,
// and compares the field's bytes with it.
//
// The answers are the evaluator's, by construction:
//   - A field that is NULL gives the answer the evaluator gives for a NULL
//     column, worked out once when the test is compiled.
//   - The types compared on the short paths are the pairs whose comparison
//     the evaluator makes in one way only: integers with integers, floats
//     with floats, dates with dates, times with times, timestamps with
//     timestamps, booleans with booleans, and strings with strings under
//     the locale's collation (the comparison of index keys). Every other
//     pair reads the field into a value node as the column reader does and
//     asks the evaluator's own comparison.
//   - AND, OR and NOT keep the evaluator's order (an AND or OR takes its
//     right operand first, as the evaluator does, so that a part that can
//     fail is reached as often as before) and its two-valued logic: the
//     compiled tests never give NULL.
//   - Anything else (functions, arithmetic, LIKE, sub-selects, columns of
//     BLOBs, a column compared with a column) stays a subtree that the
//     evaluator itself evaluates, read through the caller's column reader.
// The tree must outlive the condition and stay unchanged; so must the
// record buffers the placer names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/expr/evaluator.h"

class TExpToken;

// Where a column's field lies: in Buffer (the current record of its table)
// or, when Buffer is empty, in the record given to IsTrue; Offset is that of
// the field's null flag, Size the bytes of its value.
struct TCompiledField {
    const std::vector<std::uint8_t>* Buffer = nullptr;
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    std::uint8_t DataType = 0;
};

// Places a column node of the tree; false leaves the test to the evaluator.
using TFieldPlacer = std::function<bool(const TExpToken& column, TCompiledField& field)>;

class TCompiledCondition {
public:
    // reader (with readerObject) reads the columns of the parts left to the
    // evaluator, as it would read them for the whole tree.
    TCompiledCondition(const TExpToken* tree, const TFieldPlacer& placer, void* readerObject,
                       std::int32_t locale, ColumnValueReader reader);
    ~TCompiledCondition();
    TCompiledCondition(const TCompiledCondition&) = delete;
    TCompiledCondition& operator=(const TCompiledCondition&) = delete;

    // Whether the condition holds for the current rows: the evaluator's
    // IsTrue for the tree. record is the record of fields placed without a
    // buffer, and the context handed to the reader.
    bool IsTrue(const std::uint8_t* record = nullptr);
    // Whether no part of the tree is left to the evaluator.
    bool FullyCompiled() const { return generic_ == 0; }

    struct TNode;

private:
    std::unique_ptr<TNode> root_;
    std::int32_t generic_ = 0;  // subtrees left to the evaluator
};
