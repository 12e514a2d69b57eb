#include "dbengine/expr/exp_tree.h"

#include <algorithm>
#include <cctype>

#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/type_codes.h"

TExpToken* AcquireExpToken() { return ExpTokenPool().Acquire(); }

void ReleaseExpToken(TExpToken*& node) { ExpTokenPool().Release(node); }

void FreeExpression(TExpToken*& tree) {
    if (!tree) return;
    FreeExpression(tree->Left);
    FreeExpression(tree->Right);
    for (auto& argument : tree->Arguments)
        if (argument) FreeExpression(argument);
    ReleaseExpToken(tree);
}

namespace {

TExpToken* CloneInto(const TExpToken* source, TExpToken* newParent) {
    TExpressionHolder copy(AcquireExpToken());
    copy->Assign(*source);
    // Links still name the source's nodes; replace each before anything can throw.
    copy->Parent = source->Parent ? newParent : nullptr;
    copy->Left = nullptr;
    copy->Right = nullptr;
    std::fill(copy->Arguments.begin(), copy->Arguments.end(), nullptr);
    if (source->Left) copy->Left = CloneInto(source->Left, copy.get());
    if (source->Right) copy->Right = CloneInto(source->Right, copy.get());
    for (std::size_t i = 0; i < source->Arguments.size(); ++i)
        if (source->Arguments[i]) copy->Arguments[i] = CloneInto(source->Arguments[i], copy.get());
    return copy.release();
}

}  // namespace

TExpToken* CloneExpression(const TExpToken* tree) {
    if (!tree) return nullptr;
    return CloneInto(tree, nullptr);
}

void MirrorComparisonOperator(TExpToken* node) {
    if (!node) return;
    switch (node->Operator) {
    case eopGreater: node->Operator = eopLess; break;
    case eopLess: node->Operator = eopGreater; break;
    case eopGreaterEqual: node->Operator = eopLessEqual; break;
    case eopLessEqual: node->Operator = eopGreaterEqual; break;
    default: break;
    }
}

void SwapComparisonOperands(TExpToken* node) {
    if (!node) return;
    MirrorComparisonOperator(node);
    std::swap(node->Left, node->Right);
}

namespace {
bool ExpressionIsBinaryOp(const TExpToken* tree, std::uint8_t op) {
    while (tree) {
        if (tree->Kind == etkBinary) return tree->Operator == op;
        if (tree->Kind == etkUnary && tree->Operator == eopNot) {
            tree = tree->Left;
            continue;
        }
        return false;
    }
    return false;
}
}  // namespace

bool ExpressionIsOr(const TExpToken* tree) { return ExpressionIsBinaryOp(tree, eopOr); }

bool ExpressionIsAnd(const TExpToken* tree) { return ExpressionIsBinaryOp(tree, eopAnd); }

bool IsUnderNot(const TExpToken* node) {
    // Bounded walk: a parent chain never exceeds the tree depth.
    for (int steps = 0; node && steps <= kMaxExpressionDepth * 4; ++steps) {
        if (node->Kind == etkUnary) return node->Operator == eopNot;
        if (node->Kind != etkBinary) return false;
        node = node->Parent;
    }
    return false;
}

bool ExpressionHasColumn(const TExpToken* tree) {
    if (!tree) return false;
    switch (tree->Kind) {
    case etkColumn: return true;
    case etkUnary:
    case etkBinary:
    case etkPartialCompare: return ExpressionHasColumn(tree->Left) || ExpressionHasColumn(tree->Right);
    case etkFunction:
    case etkPredicate:
        return std::any_of(tree->Arguments.begin(), tree->Arguments.end(),
                           [](const TExpToken* a) { return ExpressionHasColumn(a); });
    default: return false;
    }
}

bool ExpressionHasAggregate(const TExpToken* tree) {
    if (!tree) return false;
    switch (tree->Kind) {
    case etkUnary:
    case etkBinary: return ExpressionHasAggregate(tree->Left) || ExpressionHasAggregate(tree->Right);
    case etkFunction:
        if (tree->Operator >= eopSum && tree->Operator <= eopAvg) return true;
        [[fallthrough]];
    case etkPredicate:
        return std::any_of(tree->Arguments.begin(), tree->Arguments.end(),
                           [](const TExpToken* a) { return ExpressionHasAggregate(a); });
    default: return false;
    }
}

TExpToken* FindFirstColumn(TExpToken* tree) {
    if (!tree) return nullptr;
    switch (tree->Kind) {
    case etkColumn: return tree;
    case etkUnary: return FindFirstColumn(tree->Left);
    case etkBinary:
    case etkPartialCompare: {
        TExpToken* found = FindFirstColumn(tree->Left);
        return found ? found : FindFirstColumn(tree->Right);
    }
    case etkFunction:
    case etkPredicate:
        for (TExpToken* argument : tree->Arguments)
            if (TExpToken* found = FindFirstColumn(argument)) return found;
        return nullptr;
    default: return nullptr;
    }
}

std::uint8_t AggregateOperatorCode(const std::string& name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "SUM") return eopSum;
    if (upper == "RUNSUM") return eopRunSum;
    if (upper == "AVG") return eopAvg;
    if (upper == "MIN") return eopMin;
    if (upper == "MAX") return eopMax;
    if (upper == "COUNT") return eopCount;
    return 0;
}

bool ExpressionsEqual(const TExpToken* a, const TExpToken* b) {
    if (!a || !b) return a == b;
    if (!a->SameAs(*b)) return false;
    if (!ExpressionsEqual(a->Left, b->Left)) return false;
    if (!ExpressionsEqual(a->Right, b->Right)) return false;
    if (a->Arguments.size() != b->Arguments.size()) return false;
    for (std::size_t i = 0; i < a->Arguments.size(); ++i)
        if (!ExpressionsEqual(a->Arguments[i], b->Arguments[i])) return false;
    return true;
}

// ---- flat form --------------------------------------------------------------

namespace {

std::int32_t SerializeNode(TExpToken* node, std::vector<std::uint8_t>& buffer, std::int32_t position) {
    std::int32_t end = position + node->FlatSize();
    node->LeftOffset = node->RightOffset = node->ArgumentsOffset = 0;
    if (node->Left) {
        node->LeftOffset = end;
        end = SerializeNode(node->Left, buffer, end);
    }
    if (node->Right) {
        node->RightOffset = end;
        end = SerializeNode(node->Right, buffer, end);
    }
    if (!node->Arguments.empty()) {
        node->ArgumentsOffset = end;
        for (TExpToken* argument : node->Arguments) {
            if (!argument) RaiseBadFlatExpression("empty argument entry");
            end = SerializeNode(argument, buffer, end);
        }
    }
    node->WriteFlat(buffer, position);
    return end;
}

// Whether an operator belongs to a node of the kind, as the grammar, the
// type rules and filter preparation make them.
bool OperatorSuitsKind(std::uint8_t kind, std::uint8_t op) {
    switch (kind) {
    case etkUnary:
        return op == eopIsNull || op == eopIsNotNull || op == eopNot || op == eopNegate || op == eopPlusSign;
    case etkBinary:
        return (op >= eopEqual && op <= eopLessEqual) || op == eopAnd || op == eopOr ||
               (op >= eopAdd && op <= eopDivide) || op == eopMod;
    case etkPartialCompare: return op >= eopEqual && op <= eopLessEqual;
    case etkFunction:
        return (op >= eopSum && op <= eopAvg) || op == eopUpper || op == eopLower ||
               (op >= eopSubstring && op <= eopCustomFunction);
    case etkPredicate:
        // IN with a sub-select never travels: sub-selects are not carried.
        return op == eopLike || op == eopInList || op == eopBetween || op == eopNotBetween ||
               op == eopNotLike || op == eopNotInList;
    default:
        // Columns and constants carry no operator of their own; a folded
        // constant keeps the code of the node it was evaluated from.
        return true;
    }
}

struct TArgumentRange {
    std::size_t Min, Max;
};

// The argument counts the grammar gives a function or predicate; evaluation
// reads the required ones without looking.
TArgumentRange ArgumentRange(std::uint8_t op) {
    constexpr std::size_t kAny = static_cast<std::size_t>(-1);
    switch (op) {
    case eopPi: return {0, 0};
    case eopSubstring: return {2, 3};
    case eopReplace:
    case eopIf:
    case eopIfNull:
    case eopBetween:
    case eopNotBetween: return {3, 3};
    case eopPosition:
    case eopOccurs:
    case eopLTrim:
    case eopRTrim:
    case eopAllTrim:
    case eopLeft:
    case eopRight:
    case eopRepeat:
    case eopConcat:
    case eopMod:
    case eopAtan2:
    case eopPower:
    case eopTextSearch:
    case eopTextOccurs: return {2, 2};
    case eopCast: return {1, 3};
    case eopRound:
    case eopRand:
    case eopTruncate: return {1, 2};
    case eopLike:
    case eopNotLike: return {2, 3};
    case eopInList:
    case eopNotInList: return {2, kAny};
    case eopCoalesce: return {1, kAny};
    case eopCustomFunction: return {0, kAny};
    default: return {1, 1};
    }
}

// Checks what one record claims before anything trusts it.
void ValidateRecord(const TExpToken& node) {
    if (!IsValidExpTokenKind(node.Kind)) RaiseBadFlatExpression("unknown node kind");
    if (node.Operator > kMaxExpOperator || !OperatorSuitsKind(node.Kind, node.Operator))
        RaiseBadFlatExpression("unknown operator");
    if (node.Kind == etkFunction || node.Kind == etkPredicate) {
        const TArgumentRange range = ArgumentRange(node.Operator);
        if (node.Arguments.size() < range.Min || node.Arguments.size() > range.Max)
            RaiseBadFlatExpression("argument count does not suit the operator");
    }
    if (!IsEngineDataTypeCode(node.DataType)) RaiseBadFlatExpression("unknown data type");
    const bool hasOperands =
        node.Kind == etkUnary || node.Kind == etkBinary || node.Kind == etkPartialCompare;
    const bool hasArguments = node.Kind == etkFunction || node.Kind == etkPredicate;
    if (!hasOperands && (node.LeftOffset != 0 || node.RightOffset != 0))
        RaiseBadFlatExpression("operands on a node that takes none");
    if (node.Kind == etkUnary && node.RightOffset != 0)
        RaiseBadFlatExpression("right operand on a unary node");
    if (!hasArguments && !node.Arguments.empty())
        RaiseBadFlatExpression("arguments on a node that takes none");
    if (node.Arguments.empty() != (node.ArgumentsOffset == 0))
        RaiseBadFlatExpression("argument count and offset disagree");
    if (node.Kind == etkSubSelect) RaiseBadFlatExpression("sub-select in a flat expression");
    const std::int32_t fixed = FixedValueSize(node.DataType);
    if (fixed > 0 && node.Size != 0 && node.Size != fixed)
        RaiseBadFlatExpression("value size does not suit the data type");
    if (node.DataType == dtString && node.Size > 0 && node.Value()[node.Size - 1] != 0)
        RaiseBadFlatExpression("string value without its terminator");
    if (node.DataType == dtBcd && node.Scale > 32) RaiseBadFlatExpression("decimal scale out of range");
}

void ExpectAt(std::int32_t offset, std::int32_t position) {
    if (offset != position) RaiseBadFlatExpression("offset does not match the record layout");
}

std::int32_t DeserializeNode(const std::uint8_t* buffer, std::size_t size, std::int32_t position, int depth,
                             TExpToken*& result) {
    if (depth > kMaxExpressionDepth) RaiseBadFlatExpression("nesting too deep");
    TExpressionHolder node(AcquireExpToken());
    std::int32_t end = node->ReadFlat(buffer, size, position);
    ValidateRecord(*node.get());
    if (node->LeftOffset != 0) {
        ExpectAt(node->LeftOffset, end);
        end = DeserializeNode(buffer, size, end, depth + 1, node->Left);
    }
    if (node->RightOffset != 0) {
        ExpectAt(node->RightOffset, end);
        end = DeserializeNode(buffer, size, end, depth + 1, node->Right);
    }
    if (node->ArgumentsOffset != 0) {
        ExpectAt(node->ArgumentsOffset, end);
        for (std::size_t i = 0; i < node->Arguments.size(); ++i)
            end = DeserializeNode(buffer, size, end, depth + 1, node->Arguments[i]);
    }
    if ((node->Kind == etkBinary || node->Kind == etkPartialCompare) && (!node->Left || !node->Right))
        RaiseBadFlatExpression("binary node without both operands");
    if (node->Kind == etkUnary && !node->Left) RaiseBadFlatExpression("unary node without operand");
    result = node.release();
    return end;
}

}  // namespace

std::int32_t SerializeExpression(TExpToken* tree, std::vector<std::uint8_t>& buffer) {
    if (!tree) return 0;
    buffer.clear();
    return SerializeNode(tree, buffer, 0);
}

std::int32_t DeserializeExpression(const std::uint8_t* buffer, std::size_t size, TExpToken*& tree) {
    if (!buffer || size == 0) return 0;
    if (size > 0x7FFFFFFF) RaiseBadFlatExpression("data too large");
    TExpToken* root = nullptr;
    const std::int32_t end = DeserializeNode(buffer, size, 0, 1, root);
    tree = root;
    return end;
}
