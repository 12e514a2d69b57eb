// Shared between the operator walk and the functions: the environment of one
// evaluation and the evaluated operand.
#pragma once

#include <cstdint>
#include <cstring>

#include "dbengine/core/data_types.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_token.h"

struct TEvalEnv {
    void* Context;
    void* ReaderObject;
    std::int32_t Locale;
    ColumnValueReader Reader;
    bool Cached;  // result nodes are a mirror tree kept between rows
};

// Computes the value of source into result (a copy of source's fields in
// pool mode, source's mirror node when cached).
void EvaluateNode(const TExpToken* source, TExpToken* result, const TEvalEnv& env);
// Sets a cached result node's type, size, scale and null flag from its source.
void PrepareMirror(const TExpToken* source, TExpToken* mirror);
// A pool node carrying source's fields without its links.
TExpToken* NewResultNode(const TExpToken* source);
// Kind 10.
void EvaluateFunction(const TExpToken* source, TExpToken* result, const TEvalEnv& env);

// An operand evaluated for the current row: a pooled copy given back on
// destruction, or the mirror node kept by a cached evaluator. A missing
// operand (a tree read from the flat form of another process may lack one)
// reads as NULL.
class TOperand {
public:
    TOperand(const TEvalEnv& env, const TExpToken* source, TExpToken* mirror);
    ~TOperand();
    TOperand(const TOperand&) = delete;
    TOperand& operator=(const TOperand&) = delete;
    TExpToken* get() const { return FNode; }
    TExpToken* operator->() const { return FNode; }

private:
    TExpToken* FNode = nullptr;
    bool FOwned = false;  // taken from the pool here
};

// The mirror of a child when cached; nothing in pool mode.
inline TExpToken* MirrorLeft(const TEvalEnv& env, TExpToken* result) {
    return env.Cached ? result->Left : nullptr;
}
inline TExpToken* MirrorRight(const TEvalEnv& env, TExpToken* result) {
    return env.Cached ? result->Right : nullptr;
}
inline TExpToken* MirrorArgument(const TEvalEnv& env, TExpToken* result, std::size_t i) {
    return env.Cached ? result->GetArgument(i) : nullptr;
}

template <typename T>
T GetValue(const TExpToken* node) {
    T v;
    std::memcpy(&v, node->Value(), sizeof v);
    return v;
}

template <typename T>
void PutValue(TExpToken* node, T v) {
    node->SetCapacity(static_cast<std::int32_t>(sizeof v));
    std::memcpy(node->Value(), &v, sizeof v);
}

// A BCD value as currency, and a currency stored as BCD of the given scale.
Currency CurrencyOf(const TExpToken* node);
void PutCurrency(TExpToken* node, Currency c, int scale);

// The result becomes NULL: null flag set, value zero over its size.
void SetNullResult(TExpToken* result);
void SetBooleanResult(TExpToken* result, bool value);
// The text of a string or memo value; empty for a NULL.
const char* TextOf(const TExpToken* node);
// Copies null flag, size and value bytes.
void CopyValue(TExpToken* destination, const TExpToken* source);
// Raises the engine's error when a string result of n characters cannot be
// held (see kMaxExpressionStringSize); what names the operation.
void RequireStringLength(std::uint64_t n, const char* what);
// Converts value into result's type, size and scale (CAST, IF, COALESCE ...).
void AssignConvertedValue(TExpToken* result, const TExpToken* value);
