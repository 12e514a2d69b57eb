// Evaluation of a type-checked expression tree for the current row: the walk
// over the tree, the operators and predicates (the functions are in
// expression_functions.cpp). The engine's NULL rules are its own:
//
//   operator                  one side NULL   both NULL          neither
//   =                         false           true               compared
//   <>                        true            false              compared
//   >, <, >=, <= on strings   a NULL string compares as the empty string
//   >, <, >=, <= otherwise    false           zero values        compared
//   AND, OR, NOT              the 16-bit values decide (a NULL is false)
//   arithmetic                NULL            NULL               computed
//   + on strings              a NULL string concatenates as empty
//
// Strings compare with CompareLocaleStrings under the caller's locale, the
// comparison that orders index keys. Booleans are stored as 0 and 1.
#pragma once

#include <cstdint>
#include <cstring>

#include "dbengine/core/data_types.h"

class TExpToken;

// Fills result (a copy of a column node) with the column's value and null
// flag for the current row; context is the caller's, passed through.
using ColumnValueReader = void (*)(void* object, void* context, TExpToken* result);

// The value of the subtree for the current row as a new constant node (kind
// 4 for a sub-select) from the pool; the caller releases it with
// ReleaseExpToken. Without a reader a column raises engine error 11949.
TExpToken* EvaluateExpression(const TExpToken* node, void* context, void* readerObject, std::int32_t locale,
                              ColumnValueReader reader);

// Write the value and null flag of result, whose type, size and scale are
// already set. Operator codes are taken modulo 128.
void EvaluateUnaryOperator(std::uint8_t op, const TExpToken* operand, TExpToken* result);
void EvaluateBinaryOperator(std::uint8_t op, const TExpToken* left, const TExpToken* right, TExpToken* result,
                            std::int32_t locale);
// = and <> of two strings over partialLength characters (0: whole strings).
void EvaluatePartialCompare(std::uint8_t op, std::int32_t partialLength, bool caseInsensitive,
                            std::int32_t locale, TExpToken* result, const TExpToken* right,
                            const TExpToken* left);

// smallint, integer, word, largeint and float as such; BCD as currency / 10000; others 0.
long double ValueAsFloat(std::uint8_t type, const std::uint8_t* value);
// smallint, word and integer as such; largeint its low 32 bits; others 0.
std::int32_t ValueAsInteger(std::uint8_t type, const std::uint8_t* value);
// The value of type T stored at the given bytes.
template <typename T>
T LoadStored(const std::uint8_t* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}
// The same as ValueAsInteger widened to 64 bits (largeint whole).
inline std::int64_t ValueAsLargeInt(std::uint8_t type, const std::uint8_t* value) {
    switch (type) {
    case dtSmallInt: return LoadStored<std::int16_t>(value);
    case dtWord: return LoadStored<std::uint16_t>(value);
    case dtInteger: return LoadStored<std::int32_t>(value);
    case dtLargeInt: return LoadStored<std::int64_t>(value);
    default: return 0;
    }
}

// Evaluates one tree row after row without taking nodes from the pool: every
// node of the tree has a result node of its own, made once, whose value is
// overwritten by each evaluation. The tree must outlive the evaluator and
// stay unchanged. One evaluator serves one thread at a time.
class TExpressionEvaluator {
public:
    TExpressionEvaluator(const TExpToken* tree, void* readerObject, std::int32_t locale,
                         ColumnValueReader reader);
    ~TExpressionEvaluator();
    TExpressionEvaluator(const TExpressionEvaluator&) = delete;
    TExpressionEvaluator& operator=(const TExpressionEvaluator&) = delete;

    // The value for the row; valid until the next call. Only its type, size,
    // scale, null flag and value bytes are meaningful.
    const TExpToken& Evaluate(void* context);
    // Evaluate and read the result as a condition (a NULL is false).
    bool IsTrue(void* context);

private:
    const TExpToken* FTree;
    TExpToken* FResults;
    void* FReaderObject;
    std::int32_t FLocale;
    ColumnValueReader FReader;
};
