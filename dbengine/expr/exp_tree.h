// Whole-tree operations on expression trees: pool access, freeing, copying,
// structural questions, equality and the flat form.
//
// Flat form of a tree: the node records of exp_token.h laid out in pre-order
// without gaps (the root at 0, then its left subtree, its right subtree and
// each argument's subtree in order). A record's left and right offsets name
// the positions of its operands' records and its arguments offset that of
// its first argument; 0 means absent, since only the root sits at 0. The
// reader checks every offset against the position it actually reads at, and
// the node kind, operator, type and value size of every record: each
// operator must suit its node's kind and its argument count, so that a tree
// read back has the shape the grammar gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/expr/exp_token.h"

// Deepest nesting the parser builds and the flat-form reader accepts. The
// nesting of a tree counts every step from a node to an operand or argument
// except the step from a binary node to a binary left operand: a chain such
// as a OR b OR c ... is flat however long, and every walk over a tree loops
// along such chains, recursing only into the other operands.
constexpr int kMaxExpressionDepth = 256;
// Longest chain of binary links (a OR b OR c ..., a + b + c ...) the parser
// builds for an SQL statement: the statement planner walks its trees by
// recursion, so that the chain's length is its stack depth.
constexpr int kMaxStatementChainLinks = 4096;

// A binary or partial-compare node: two operands, Left and Right.
inline bool IsBinaryLink(const TExpToken* node) {
    return node && (node->Kind == etkBinary || node->Kind == etkPartialCompare);
}
// The nesting of a binary node whose operands have the nestings given.
inline int BinaryNesting(const TExpToken* left, int leftNesting, int rightNesting) {
    const int viaLeft = IsBinaryLink(left) ? leftNesting : leftNesting + 1;
    return viaLeft > rightNesting + 1 ? viaLeft : rightNesting + 1;
}
// The nesting of a tree as defined above (1 for a single node).
int ExpressionNesting(const TExpToken* tree);

TExpToken* AcquireExpToken();
void ReleaseExpToken(TExpToken*& node);
void FreeExpression(TExpToken*& tree);

// A deep copy; the copies' parent links point into the copy (or are empty
// for the copy's root), never into the source tree.
TExpToken* CloneExpression(const TExpToken* tree);

void MirrorComparisonOperator(TExpToken* node);
void SwapComparisonOperands(TExpToken* node);
bool ExpressionIsOr(const TExpToken* tree);
bool ExpressionIsAnd(const TExpToken* tree);
bool IsUnderNot(const TExpToken* node);
bool ExpressionHasColumn(const TExpToken* tree);
bool ExpressionHasAggregate(const TExpToken* tree);
TExpToken* FindFirstColumn(TExpToken* tree);
std::uint8_t AggregateOperatorCode(const std::string& name);
bool ExpressionsEqual(const TExpToken* a, const TExpToken* b);

// Writes the flat form into buffer (grown as needed) and returns its size;
// 0 for an empty tree, leaving the buffer alone.
std::int32_t SerializeExpression(TExpToken* tree, std::vector<std::uint8_t>& buffer);

// Rebuilds a tree from a flat form and returns the position after the last
// record read; 0 for an empty buffer (tree left alone). A truncated or
// inconsistent buffer raises engine error 10051 and leaks no node.
std::int32_t DeserializeExpression(const std::uint8_t* buffer, std::size_t size, TExpToken*& tree);
inline std::int32_t DeserializeExpression(const std::vector<std::uint8_t>& buffer, TExpToken*& tree) {
    return DeserializeExpression(buffer.data(), buffer.size(), tree);
}

// Owns a tree until released; frees it on scope exit.
class TExpressionHolder {
public:
    explicit TExpressionHolder(TExpToken* tree = nullptr) : FTree(tree) {}
    ~TExpressionHolder() { FreeExpression(FTree); }
    TExpressionHolder(const TExpressionHolder&) = delete;
    TExpressionHolder& operator=(const TExpressionHolder&) = delete;
    TExpToken* get() const { return FTree; }
    TExpToken* operator->() const { return FTree; }
    TExpToken*& ref() { return FTree; }
    TExpToken* release() {
        TExpToken* t = FTree;
        FTree = nullptr;
        return t;
    }
    void reset(TExpToken* tree = nullptr) {
        FreeExpression(FTree);
        FTree = tree;
    }

private:
    TExpToken* FTree;
};
