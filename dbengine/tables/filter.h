// One filter of a cursor: an expression tree or a record callback, and the
// bitmap of the records that pass it (one bit per record slot).
//
// Invariants: while the filter is active and its cursor's view is built, a
// set bit means the slot holds an active record that passes; every record
// of the view's base (all active records, or a key range) that passes has
// its bit, except that a chained filter not fully indexed is built only on
// the records the filters before it let through (the view intersects them
// anyway). The record operations keep the bits record by record
// (RecordChanged, RecordRemoved). A failure while the bitmap is rebuilt
// (an index or record read, a table changed by another process) leaves it
// partly built and the pool bitmaps returned; the cursor rebuilds it
// before it is used again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "dbengine/core/data_types.h"
#include "dbengine/core/records_bitmap.h"

class TDataCursor;
class TExpToken;
class TExpressionEvaluator;

// Accepts (true) or rejects one record image; userData is the value given
// when the filter was added.
using TRecordFilterCallback =
    std::function<bool(TDataCursor& cursor, const uint8_t* record, int32_t userData)>;

class TFilter {
public:
    TFilter(TDataCursor* cursor, TRecordFilterCallback callback, int32_t callbackUserData,
            bool allowComplementScan, bool estimateCosts, bool last, bool ownsExpression,
            TExpToken* expression);
    ~TFilter();
    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;

    void Activate() { Active = 1; }
    void Deactivate() { Active = 0; }
    // Recomputes Bitmap: the candidates (active records) that pass.
    void Rebuild(const TRecordsBitmap& candidates, bool& restart);
    // Leaves in bitmap the records of it that satisfy node: from index key
    // ranges where an index serves, else record by record.
    void Optimise(TRecordsBitmap& bitmap, const TExpToken* node);
    // Evaluates every record of bitmap (node, or the callback when none).
    void RowByRow(TRecordsBitmap& bitmap, const TExpToken* node);
    // After an append or a modify: the record's bit follows its evaluation.
    void RecordChanged(int32_t recordNumber, const uint8_t* record);
    void RecordRemoved(int32_t recordNumber);
    void SetExpression(TExpToken* expression);
    // Whether the record image passes the filter.
    bool Accepts(const uint8_t* record);
    int32_t WorthIndexScan(int32_t level, int32_t cost, int32_t candidateCount) const;

    TDataCursor* Cursor;
    uint8_t OwnsExpression;
    TExpToken* Expression;
    int32_t CallbackUserData;
    TRecordFilterCallback Callback;
    TRecordsBitmap Bitmap;
    uint8_t Active = 0;
    uint8_t IsCallback;
    uint8_t OptimizeLevel = 0;
    uint8_t Last;
    uint8_t EstimateCosts;
    uint8_t AllowComplementScan;
    int32_t RemoteHandle = 0;

    // A node's test of one record image: comparisons of numeric columns
    // with constants (and AND, OR, NOT of them) read the field directly,
    // anything else goes through the expression evaluator.
    struct TRowTest {
        enum TKind { Evaluate, And, Or, Not, Field } Kind = Evaluate;
        TExpressionEvaluator* Evaluator = nullptr;
        std::vector<TRowTest> Operands;
        int32_t Offset = 0;  // of the field's null flag
        TFieldShape Shape;
        uint8_t Op = 0;  // eopIsNull, eopIsNotNull, comparisons, eopInList, eopBetween
        bool Negate = false;
        bool ListHasNull = false;
        std::vector<std::array<uint8_t, 8>> Keys;  // the constants in key form
        bool Passes(const uint8_t* record) const;
    };

private:
    void FreeExpression();
    TExpressionEvaluator& EvaluatorFor(const TExpToken* node);
    TRowTest MakeRowTest(const TExpToken* node);
    const TRowTest& RowTestFor(const TExpToken* node);
    std::unordered_map<const TExpToken*, TRowTest> rowTests_;
    std::unique_ptr<TExpressionEvaluator> evaluator_;
    // One evaluator per node evaluated record by record, made on first use.
    std::unordered_map<const TExpToken*, std::unique_ptr<TExpressionEvaluator>> nodeEvaluators_;
};
