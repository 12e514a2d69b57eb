/*
 * Builds, frees, copies, compares and inspects expression trees, and turns them into a flat byte
 * form and back. The walks keep their own stack in a vector instead of recursing, so a long chain
 * of operators costs heap memory and not call stack. A tree being copied or read hangs from a
 * TExpressionHolder, so an exception gives its nodes back to the pool. The flat form is written in
 * two passes, positions first and records second, and read in one pass that checks each record
 * before queuing its children. Freeing relies on each node being reachable by one path only.
 */
#include "dbengine/expr/exp_tree.h"

#include <algorithm>
#include <cctype>

#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/type_codes.h"

TExpToken* AcquireExpToken() { return ExpTokenPool().Acquire(); }

void ReleaseExpToken(TExpToken*& node) { ExpTokenPool().Release(node); }

namespace {

// Pushes a node's operands and arguments so that they pop in pre-order.
template <typename Node>
void PushChildren(std::vector<Node*>& pending, Node* node) {
    // The vector is a last-in-first-out stack, so everything goes in backwards: for a + b the
    // right operand b is pushed first and a pops first, and the whole subtree of a is done before
    // b comes up. The flat form depends on this order.
    for (auto a = node->Arguments.rbegin(); a != node->Arguments.rend(); ++a)
        if (*a) pending.push_back(*a);
    if (node->Right) pending.push_back(node->Right);
    if (node->Left) pending.push_back(node->Left);
}

// The first node in pre-order that satisfies the test, or nullptr.
template <typename Node, typename Test>
Node* FindInTree(Node* tree, Test test) {
    // Tests are called with a real node only; a null root is turned away here and null links never
    // get onto the stack.
    if (!tree) return nullptr;
    std::vector<Node*> pending{tree};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (test(node)) return node;
        PushChildren(pending, node);
    }
    return nullptr;
}

}  // namespace

void FreeExpression(TExpToken*& tree) {
    if (!tree) return;
    std::vector<TExpToken*> pending{tree};
    // The caller's pointer is cleared before any node goes back, so it never names a released
    // node.
    tree = nullptr;
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        // The children must be collected before the node is released, because its links may not be
        // read once the pool has it back.
        PushChildren(pending, node);
        ReleaseExpToken(node);
    }
}

TExpToken* CloneExpression(const TExpToken* tree) {
    if (!tree) return nullptr;
    // One copy still to be made: the source node, the address of the link that will receive the
    // copy, and the copy that becomes its parent. A slot may point into a node's Arguments, so
    // that vector must not change its length while entries are pending.
    struct Pending {
        const TExpToken* Source;
        TExpToken** Slot;
        TExpToken* Parent;
    };
    TExpressionHolder root;
    // The first slot is the holder's own pointer, so every finished copy is reachable from root
    // and is freed if a later step throws.
    std::vector<Pending> pending{{tree, &root.ref(), nullptr}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        TExpressionHolder copy(AcquireExpToken());
        copy->Assign(*p.Source);
        // Links still name the source's nodes; replace each before anything can throw.
        copy->Parent = p.Source->Parent ? p.Parent : nullptr;
        // Without this, an exception would make the holder free nodes of the source tree. The
        // argument list keeps its length, so a null entry in the source stays a null entry in the
        // copy.
        copy->Left = nullptr;
        copy->Right = nullptr;
        std::fill(copy->Arguments.begin(), copy->Arguments.end(), nullptr);
        // Ownership moves from the local holder to the tree with nothing between the two
        // statements that could throw, so the node has one owner throughout.
        TExpToken* node = copy.release();
        *p.Slot = node;
        const TExpToken* s = p.Source;
        for (std::size_t i = s->Arguments.size(); i-- > 0;)
            if (s->Arguments[i]) pending.push_back({s->Arguments[i], &node->Arguments[i], node});
        if (s->Right) pending.push_back({s->Right, &node->Right, node});
        if (s->Left) pending.push_back({s->Left, &node->Left, node});
    }
    return root.release();
}

// Carries each node's depth on the stack beside it. (a OR b) OR c gives 2: the inner OR stays at
// the root's depth 1 and the leaves are at 2. a OR (b OR c) gives 3, as a step to the right is
// counted. DeserializeTree applies the same rule and the two must stay in step.
int ExpressionNesting(const TExpToken* tree) {
    if (!tree) return 0;
    std::vector<std::pair<const TExpToken*, int>> pending{{tree, 1}};
    int deepest = 0;
    while (!pending.empty()) {
        // Copied out of the stack, not referenced, since the pop and the pushes below would
        // invalidate a reference.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const TExpToken* a : node->Arguments)
            if (a) pending.push_back({a, depth + 1});
        if (node->Right) pending.push_back({node->Right, depth + 1});
        if (node->Left)
            pending.push_back(
                {node->Left, IsBinaryLink(node) && IsBinaryLink(node->Left) ? depth : depth + 1});
    }
    return deepest;
}

// Gives the operator that keeps the meaning once the operands have changed places: a > b is b < a.
// This is not negation, which would give <=. Operators outside these four, equality among them,
// stay as they are.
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

// Turns 5 < x into x > 5. The operands change places whatever the operator is, which is harmless
// for = but would make b / a out of a / b.
void SwapComparisonOperands(TExpToken* node) {
    if (!node) return;
    MirrorComparisonOperator(node);
    std::swap(node->Left, node->Right);
}

namespace {
// Looks through any number of leading NOTs, whose operand is in Left, and tests the first binary
// node below. NOT (a OR b) therefore counts as an OR, although it is logically an AND of
// negations; a caller that cares about the difference must look for the NOT itself.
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

// The nearest unary node decides, starting with the node passed in. From the AND in NOT ((a AND b)
// OR c) the climb passes the OR and ends at NOT with true; an IS NULL on the way ends it with
// false even if a NOT stands higher. A start at a column, function or partial compare is false at
// once. The climb needs correct Parent links.
bool IsUnderNot(const TExpToken* node) {
    // Up through binary nodes however long their chain.
    while (node) {
        if (node->Kind == etkUnary) return node->Operator == eopNot;
        if (node->Kind != etkBinary) return false;
        node = node->Parent;
    }
    return false;
}

bool ExpressionHasColumn(const TExpToken* tree) {
    return FindInTree(tree, [](const TExpToken* n) { return n->Kind == etkColumn; }) != nullptr;
}

bool ExpressionHasAggregate(const TExpToken* tree) {
    // The aggregates are recognised by one unbroken range of codes, so a new one must be numbered
    // inside it. The kind is tested too because a folded constant can still carry the code of the
    // function it came from.
    return FindInTree(tree, [](const TExpToken* n) {
               return n->Kind == etkFunction && n->Operator >= eopSum && n->Operator <= eopAvg;
           }) != nullptr;
}

// The leftmost column in reading order: for a = b it is a. The pointer leads into the caller's
// tree and is not a copy.
TExpToken* FindFirstColumn(TExpToken* tree) {
    return FindInTree(tree, [](const TExpToken* n) { return n->Kind == etkColumn; });
}

std::uint8_t AggregateOperatorCode(const std::string& name) {
    std::string upper(name);
    // std::toupper is undefined for negative values other than EOF, which a plain char above 127
    // can be; hence the step through unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "SUM") return eopSum;
    if (upper == "RUNSUM") return eopRunSum;
    if (upper == "AVG") return eopAvg;
    if (upper == "MIN") return eopMin;
    if (upper == "MAX") return eopMax;
    if (upper == "COUNT") return eopCount;
    return 0;
}

// Compares the shape position by position, so a = b and b = a are different, and so are two
// argument lists in a different order. Two null trees are equal.
bool ExpressionsEqual(const TExpToken* a, const TExpToken* b) {
    std::vector<std::pair<const TExpToken*, const TExpToken*>> pending{{a, b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (!x || !y) {
            if (x != y) return false;
            continue;
        }
        // Equal argument counts are established first, as the loop below indexes both lists with
        // the same i.
        if (!x->SameAs(*y) || x->Arguments.size() != y->Arguments.size()) return false;
        for (std::size_t i = 0; i < x->Arguments.size(); ++i)
            pending.push_back({x->Arguments[i], y->Arguments[i]});
        pending.push_back({x->Right, y->Right});
        pending.push_back({x->Left, y->Left});
    }
    return true;
}

// ---- flat form --------------------------------------------------------------

namespace {

// Lays the records out in pre-order (each node's WritePosition), then
// writes each with the offsets of its operands and first argument.
std::int32_t SerializeTree(TExpToken* tree, std::vector<std::uint8_t>& buffer) {
    std::vector<TExpToken*> order;
    std::vector<TExpToken*> pending{tree};
    std::int64_t end = 0;
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        // PushChildren passes over null entries, so such an argument would be counted in the
        // node's list without a record to match it.
        for (const TExpToken* argument : node->Arguments)
            if (!argument) RaiseBadFlatExpression("empty argument entry");
        // The cast cannot lose anything: end was checked against the 32-bit limit in the previous
        // round and the new size is added only afterwards, in 64 bits.
        node->WritePosition = static_cast<std::int32_t>(end);
        end += node->FlatSize();
        if (end > 0x7FFFFFFF) RaiseBadFlatExpression("data too large");
        order.push_back(node);
        PushChildren(pending, node);
    }
    buffer.reserve(static_cast<std::size_t>(end));
    // A second pass is needed because the right operand's position is known only after the whole
    // left subtree has been measured. If every record took 100 bytes, a + b would put the root at
    // 0, a at 100 and b at 200. The positions hold only if WriteFlat writes as many bytes as
    // FlatSize announced. The offsets are stored in the nodes, so writing changes the tree.
    for (TExpToken* node : order) {
        node->LeftOffset = node->Left ? node->Left->WritePosition : 0;
        node->RightOffset = node->Right ? node->Right->WritePosition : 0;
        node->ArgumentsOffset = node->Arguments.empty() ? 0 : node->Arguments.front()->WritePosition;
        node->WriteFlat(buffer, node->WritePosition);
    }
    return static_cast<std::int32_t>(end);
}

// Whether an operator belongs to a node of the kind, as the grammar, the
// type rules and filter preparation make them.
bool OperatorSuitsKind(std::uint8_t kind, std::uint8_t op) {
    // The comparisons, the arithmetic operators and the functions are tested as ranges, so
    // renumbering the operator codes changes what is accepted here.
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

// Both ends are inclusive.
struct TArgumentRange {
    std::size_t Min, Max;
};

// The argument counts the grammar gives a function or predicate; evaluation
// reads the required ones without looking.
TArgumentRange ArgumentRange(std::uint8_t op) {
    // The largest size_t, so the upper comparison can never fail.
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
    // The kind has to come first, since OperatorSuitsKind accepts every operator for a kind it
    // does not list.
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
    // A value of a fixed-size type may be missing altogether (size 0) but not shorter or longer
    // than its type.
    const std::int32_t fixed = FixedValueSize(node.DataType);
    if (fixed > 0 && node.Size != 0 && node.Size != fixed)
        RaiseBadFlatExpression("value size does not suit the data type");
    // String values are later measured with strlen, which would run past the end without this
    // byte.
    if (node.DataType == dtString && node.Size > 0 && node.Value()[node.Size - 1] != 0)
        RaiseBadFlatExpression("string value without its terminator");
    if (node.DataType == dtBcd && node.Scale > 32) RaiseBadFlatExpression("decimal scale out of range");
}

// An offset can only name the record about to be read, which rules out loops, shared subtrees and
// gaps.
void ExpectAt(std::int32_t offset, std::int32_t position) {
    if (offset != position) RaiseBadFlatExpression("offset does not match the record layout");
}

// Reads the records in pre-order; every node joins the tree as soon as it
// is read, so a failure frees everything read so far.
std::int32_t DeserializeTree(const std::uint8_t* buffer, std::size_t size, TExpToken*& result) {
    struct Pending {
        TExpToken** Slot;
        TExpToken* Parent;
        std::int32_t Offset;  // where the record must start; -1 when not given
        int Depth;            // nesting of the parent
        bool LeftOfBinary;
    };
    TExpressionHolder root;
    // The root must start at 0; its parent depth of 0 gives it depth 1.
    std::vector<Pending> pending{{&root.ref(), nullptr, 0, 0, false}};
    std::int32_t end = 0;
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        if (p.Offset >= 0) ExpectAt(p.Offset, end);
        TExpressionHolder holder(AcquireExpToken());
        end = holder->ReadFlat(buffer, size, end);
        ValidateRecord(*holder.get());
        TExpToken* node = holder.release();
        *p.Slot = node;
        // A binary node that is the left operand of a binary node keeps its parent's depth, so a
        // OR b OR c OR ... never reaches the limit however many links it has.
        const int depth = p.LeftOfBinary && IsBinaryLink(node) ? p.Depth : p.Depth + 1;
        if (depth > kMaxExpressionDepth) RaiseBadFlatExpression("nesting too deep");
        if (IsBinaryLink(node) && (node->LeftOffset == 0 || node->RightOffset == 0))
            RaiseBadFlatExpression("binary node without both operands");
        if (node->Kind == etkUnary && node->LeftOffset == 0)
            RaiseBadFlatExpression("unary node without operand");
        // Pushed last to first so that argument 0 is read first. Only that one has a recorded
        // offset; the others simply follow, which -1 stands for.
        for (std::size_t i = node->Arguments.size(); i-- > 0;)
            pending.push_back({&node->Arguments[i], node, i == 0 ? node->ArgumentsOffset : -1, depth, false});
        if (node->RightOffset != 0) pending.push_back({&node->Right, node, node->RightOffset, depth, false});
        if (node->LeftOffset != 0)
            pending.push_back({&node->Left, node, node->LeftOffset, depth, IsBinaryLink(node)});
    }
    // The caller's pointer is touched only once the whole tree has been read.
    result = root.release();
    return end;
}

}  // namespace

std::int32_t SerializeExpression(TExpToken* tree, std::vector<std::uint8_t>& buffer) {
    if (!tree) return 0;
    buffer.clear();
    return SerializeTree(tree, buffer);
}

std::int32_t DeserializeExpression(const std::uint8_t* buffer, std::size_t size, TExpToken*& tree) {
    if (!buffer || size == 0) return 0;
    // Record positions are 32-bit, so a larger buffer could not be addressed.
    if (size > 0x7FFFFFFF) RaiseBadFlatExpression("data too large");
    TExpToken* root = nullptr;
    const std::int32_t end = DeserializeTree(buffer, size, root);
    // Overwrites the caller's pointer without freeing a tree it may already hold. Bytes after the
    // last record are not an error; the returned position shows where they begin.
    tree = root;
    return end;
}
