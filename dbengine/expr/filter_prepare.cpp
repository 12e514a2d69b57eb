/*
 * Builds a new filter tree from a parsed one, leaving the source unchanged.
 * PrepareFilterExpression sends TPreparer down the tree, which copies the nodes and evaluates
 * operands without a column into constants. ConvertExactly brings such a constant to the type of
 * the side it is tested against when no value is lost. Where that fails, RewriteInexact adjusts
 * comparisons and WholeListOrRange adjusts lists and ranges. String equality and simple LIKE
 * patterns can become etkPartialCompare nodes. LinkParents comes last, once the shape of the tree
 * is final.
 */
#include "dbengine/expr/filter_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/core/data_types.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/evaluation_core.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/type_rules.h"

namespace {

// The settings of one preparation. TPreparer holds them by reference, so they must outlive it.
struct TPrepareEnv {
    void* ReaderObject;
    ColumnValueReader Reader;
    bool NoPartialCompare;
    bool CaseInsensitive;
    std::int32_t Locale;
};

// Relies on the comparison codes being contiguous from eopEqual to eopLessEqual. Callers pass the
// code modulo 128, since a set high bit would put it outside the range.
bool IsComparison(std::uint8_t op) { return op >= eopEqual && op <= eopLessEqual; }

// Copies a single node. The child links are emptied so the copy shares no child with the source;
// otherwise freeing one tree would leave the other with dangling nodes.
TExpToken* CopyNode(const TExpToken* node) {
    TExpToken* copy = AcquireExpToken();
    copy->Assign(*node);
    copy->Left = copy->Right = nullptr;
    copy->Arguments.clear();
    return copy;
}

TExpToken* NewBooleanConstant(bool value) {
    TExpToken* node = AcquireExpToken();
    node->Kind = etkConstant;
    node->Text = value ? "True" : "False";
    node->DataType = dtBoolean;
    // The size is set before Value() is written, so the two bytes of the boolean have room.
    node->SetDataSize(2);
    const std::uint16_t v = value ? 1 : 0;
    std::memcpy(node->Value(), &v, 2);
    return node;
}

TExpToken* NewNullConstant() {
    TExpToken* node = AcquireExpToken();
    node->Kind = etkConstant;
    node->Text = "NULL";
    node->IsNull = 1;
    return node;
}

// Whether two non-NULL values are equal by the evaluator's comparison.
bool SameValue(const TExpToken* a, const TExpToken* b) {
    // The result node gets its boolean type and two bytes before the call, because the evaluator
    // writes its answer into it.
    TExpressionHolder result(AcquireExpToken());
    result->DataType = dtBoolean;
    result->SetDataSize(2);
    EvaluateBinaryOperator(eopEqual, a, b, result.get(), 0);
    return GetValue<std::uint16_t>(result.get()) != 0;
}

void TakeTargetShape(TExpToken* value, const TExpToken* target) {
    if (value->DataType == dtString && target->DataType == dtString) {
        value->Subtype = target->Subtype;
        value->SetDataSize(std::max(value->Size, target->Size));  // never cut the constant
        value->Scale = target->Scale;
        return;
    }
    value->DataType = target->DataType;
    value->Subtype = target->Subtype;
    // A target without a size leaves the value's own size in force.
    if (target->Size > 0) value->SetDataSize(target->Size);
    value->Scale = target->Scale;
}

// Converts value in place into target's type when exact. True when done (or
// nothing was needed).
bool ConvertExactly(TExpToken* value, const TExpToken* target) {
    // NULL carries no value to lose, so it takes the target's type over zeroed bytes and counts as
    // converted.
    if (value->IsNull || value->DataType == dtUntyped) {
        const std::int32_t size = target->Size;
        TakeTargetShape(value, target);
        if (size > 0) std::memset(value->Value(), 0, static_cast<std::size_t>(size));
        value->IsNull = 1;
        return true;
    }
    if (value->DataType == dtString || value->DataType == target->DataType || target->DataType == dtUntyped) {
        if (value->DataType == target->DataType || value->DataType == dtString)
            TakeTargetShape(value, target);
        return true;
    }
    std::uint8_t out[ValueBufferSize] = {};
    // On failure the value has not been touched, so the caller still holds the constant in its
    // original type.
    if (!ConvertNumericValue(value, target, out)) return false;
    TExpressionHolder converted(AcquireExpToken());
    converted->Kind = etkConstant;
    converted->DataType = target->DataType;
    converted->Subtype = target->Subtype;
    converted->Scale = target->Scale;
    converted->SetDataSize(target->DataType == dtBcd ? 34 : std::max(target->Size, 1));
    std::memcpy(converted->Value(), out, static_cast<std::size_t>(converted->Size));
    // This comparison is the test for exactness: 10.5 converted to an integer gives 10, which
    // differs from 10.5, so the constant stays as it was. 10.0 gives 10, compares equal and is
    // converted. It also catches values that wrapped in ConvertNumericValue.
    if (!SameValue(converted.get(), value)) return false;
    std::memcpy(value->Value(), out, static_cast<std::size_t>(converted->Size));
    TakeTargetShape(value, target);
    return true;
}

// Range of an integer-like type as whole numbers.
bool IntegerRange(std::uint8_t type, long double& lo, long double& hi) {
    switch (type) {
    case dtSmallInt:
        lo = -32768.0L;
        hi = 32767.0L;
        return true;
    case dtWord:
        lo = 0;
        hi = 65535.0L;
        return true;
    case dtInteger:
    // A date is a 32-bit day number, so it shares the limits of an integer.
    case dtDate:
        lo = -2147483648.0L;
        hi = 2147483647.0L;
        return true;
    case dtLargeInt:
        lo = -9223372036854775808.0L;
        hi = 9223372036854775807.0L;
        return true;
    default: return false;
    }
}

// The constant as a number on the scale of the target (days for a date).
bool ScaledValue(const TExpToken* value, std::uint8_t targetType, long double& v) {
    // A timestamp counts milliseconds, so the division gives days, with the time of day as the
    // fraction: noon leaves .5. No other type is compared with a date here.
    if (targetType == dtDate) {
        if (value->DataType != dtTimestamp) return false;
        v = static_cast<long double>(GetValue<double>(value)) / MsecsPerDay;
        return std::isfinite(v);
    }
    if (!IsNumericType(value->DataType)) return false;
    v = ValueAsFloat(value->DataType, value->Value());
    return std::isfinite(v);
}

// The value must be whole and within the type's limits, because the casts are undefined outside
// them. Callers check or limit it first.
void PutWhole(TExpToken* node, std::uint8_t type, long double v) {
    node->IsNull = 0;
    node->DataType = type;
    switch (type) {
    case dtSmallInt:
        PutValue<std::int16_t>(node, static_cast<std::int16_t>(v));
        node->SetDataSize(2);
        break;
    case dtWord:
        PutValue<std::uint16_t>(node, static_cast<std::uint16_t>(v));
        node->SetDataSize(2);
        break;
    case dtLargeInt:
        PutValue<std::int64_t>(node, static_cast<std::int64_t>(v));
        node->SetDataSize(8);
        break;
    default:
        PutValue<std::int32_t>(node, static_cast<std::int32_t>(v));
        node->SetDataSize(4);
        break;
    }
}

// An integer or date side against list values or range bounds that its type
// cannot hold exactly (left in their own type by the folding): a list drops
// them, since they equal no value of the type; a range takes the nearest
// whole bounds inside it (or the type's limits). A range that no value of
// the type can meet, or a list left without values, becomes its constant
// result (true for the negated forms, also for a NULL side).
TExpToken* WholeListOrRange(TExpressionHolder& copy, const TExpToken* target) {
    long double lo = 0, hi = 0;
    // For a side that is not held as a whole number the copy goes back as it is.
    if (!target || !IntegerRange(target->DataType, lo, hi)) return copy.release();
    const std::uint8_t op = copy->Operator % 128;
    const bool negated = op == eopNotBetween || op == eopNotInList;
    // A constant still in another type than the target is one that ConvertExactly refused. When
    // this returns true, v holds its value on the target's scale.
    auto inexact = [&](const TExpToken* a, long double& v) {
        return a && a->Kind == etkConstant && !a->IsNull && a->DataType != dtUntyped &&
               a->DataType != target->DataType && ScaledValue(a, target->DataType, v);
    };
    if (op == eopBetween || op == eopNotBetween) {
        // Argument 0 is the tested side, 1 the lower bound and 2 the upper bound.
        for (std::size_t i = 1; i <= 2; ++i) {
            TExpToken* bound = copy->GetArgument(i);
            long double v = 0;
            if (!inexact(bound, v)) continue;
            const bool lower = i == 1;
            // One bound is enough to decide: no smallint reaches a lower bound of 40000, so
            // BETWEEN becomes false and NOT BETWEEN true.
            if (lower ? v > hi : v < lo) return NewBooleanConstant(negated);
            // Bounds move inward: BETWEEN 1.5 AND 4.5 on an integer becomes 2 to 4, which admits
            // the same whole numbers. A lower bound of -100000 on a smallint is raised to -32768.
            PutWhole(bound, target->DataType,
                     lower ? std::max(std::ceil(v), lo) : std::min(std::floor(v), hi));
            bound->Subtype = target->Subtype;
            bound->Scale = 0;
        }
        return copy.release();
    }
    // Counting starts at 1 to keep the tested side. Kept values slide down over dropped ones, so
    // IN (1, 2.5, 3) on an integer becomes IN (1, 3).
    std::size_t kept = 1;
    for (std::size_t i = 1; i < copy->ArgumentCount(); ++i) {
        TExpToken* item = copy->GetArgument(i);
        long double v = 0;
        if (inexact(item, v)) {
            FreeExpression(item);
            continue;
        }
        copy->Arguments[kept++] = item;
    }
    // Tells a list emptied by this loop from one that had no values to begin with, which stays a
    // list.
    const bool emptied = kept == 1 && copy->ArgumentCount() > 1;
    // Must come before the copy can be released or destroyed, as the tail still holds pointers to
    // items that were freed or moved down.
    copy->Arguments.resize(kept);
    if (emptied) return NewBooleanConstant(negated);
    return copy.release();
}

// Walks the source tree and returns new nodes that the caller owns. A holder keeps each unfinished
// copy until release, so an error raised while a child is prepared does not leak the nodes built
// so far.
class TPreparer {
public:
    explicit TPreparer(const TPrepareEnv& env) : FEnv(env) {}
    TExpToken* Prepare(const TExpToken* node);

private:
    TExpToken* PrepareOrFold(const TExpToken* target, const TExpToken* operand) {
        // An operand with a column depends on the row and is copied; any other is evaluated once,
        // now, and given the target's type if it fits.
        if (ExpressionHasColumn(operand)) return Prepare(operand);
        return EvaluateConstantAs(target, operand, FEnv.ReaderObject, FEnv.Locale, FEnv.Reader);
    }
    TExpToken* PrepareComparison(const TExpToken* node);
    TExpToken* PrepareChain(const TExpToken* node);
    TExpToken* RewriteInexact(TExpressionHolder& copy, const TExpToken* target, TExpressionHolder& folded);
    TExpToken* PrepareLike(const TExpToken* node);
    TExpToken* PrepareListOrRange(const TExpToken* node);

    const TPrepareEnv& FEnv;
};

TExpToken* TPreparer::Prepare(const TExpToken* node) {
    // Missing children stay missing, so callers may pass an absent Left or Right without a test.
    if (!node) return nullptr;
    switch (node->Kind) {
    case etkUnary: {
        TExpressionHolder copy(CopyNode(node));
        copy->Left = Prepare(node->Left);
        return copy.release();
    }
    case etkBinary:
        // Comparisons need their constants fitted to the other side; the remaining binary
        // operators are copied by PrepareChain.
        if (IsComparison(node->Operator % 128)) return PrepareComparison(node);
        [[fallthrough]];
    case etkPartialCompare: return PrepareChain(node);
    case etkFunction: {
        TExpressionHolder copy(CopyNode(node));
        for (std::size_t i = 0; i < node->ArgumentCount(); ++i) {
            const TExpToken* a = node->GetArgument(i);
            // The argument serves as its own target, so folding does not bend it to the type of a
            // neighbour.
            copy->SetArgument(i, a ? PrepareOrFold(a, a) : nullptr);
        }
        return copy.release();
    }
    case etkPredicate: {
        const std::uint8_t op = node->Operator % 128;
        if (op == eopLike || op == eopNotLike) return PrepareLike(node);
        // The arguments of a subselect test are prepared one by one and not fitted to the tested
        // side.
        if (op == eopInSelect || op == eopNotInSelect) {
            TExpressionHolder copy(CopyNode(node));
            for (std::size_t i = 0; i < node->ArgumentCount(); ++i)
                copy->SetArgument(i, Prepare(node->GetArgument(i)));
            return copy.release();
        }
        return PrepareListOrRange(node);
    }
    default: return CopyNode(node);
    }
}

// Binary nodes other than comparisons, along their left operands, copied in
// a loop from the bottom up.
TExpToken* TPreparer::PrepareChain(const TExpToken* node) {
    auto isLink = [](const TExpToken* n) {
        // A comparison ends the chain because it has to go through PrepareComparison.
        return IsBinaryLink(n) && !(n->Kind == etkBinary && IsComparison(n->Operator % 128));
    };
    // A chain such as a AND b AND c leans to the left. The loop gathers its links from the top
    // down, so a long chain costs no recursion depth.
    std::vector<const TExpToken*> chain{node};
    while (isLink(chain.back()->Left)) chain.push_back(chain.back()->Left);
    // What remains under the lowest link is no link itself, so this call does not walk the chain
    // again. For a AND b AND c it prepares a; the loop below then adds b and after it c.
    TExpressionHolder below(Prepare(chain.back()->Left));
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        TExpressionHolder copy(CopyNode(*link));
        // The finished part moves into the new copy before the right side is prepared, so a single
        // holder owns everything if that step raises an error.
        copy->Left = below.release();
        copy->Right = Prepare((*link)->Right);
        below.reset(copy.release());
    }
    return below.release();
}

TExpToken* TPreparer::PrepareComparison(const TExpToken* node) {
    TExpressionHolder copy(CopyNode(node));
    const std::uint8_t op = node->Operator % 128;
    const TExpToken* left = node->Left;
    const TExpToken* right = node->Right;
    // The same case function on both sides becomes a flag on the copy. This is read from the
    // source nodes, because folding turns the right side into a constant that no longer shows its
    // function.
    if (left && right && left->IsCaseFunctionOfColumn() && right->IsUpperFunction() &&
        left->Operator == right->Operator)
        copy->CaseInsensitive = 1;
    copy->Left = Prepare(left);
    // With a column on the right there is no constant to fit, so the wildcard handling below is
    // skipped too.
    if (right && ExpressionHasColumn(right)) {
        copy->Right = Prepare(right);
        return copy.release();
    }
    TExpressionHolder folded(EvaluateExpression(right, nullptr, FEnv.ReaderObject, FEnv.Locale, FEnv.Reader));
    folded->Parent = copy.get();
    // An inexact constant first gets the chance of a rewrite. If none applies, it is attached
    // below in its own type.
    if (!ConvertExactly(folded.get(), left)) {
        if (TExpToken* rewritten = RewriteInexact(copy, left, folded)) return rewritten;
    }
    copy->Right = folded.release();
    TExpToken* constant = copy->Right;
    if (constant->Kind == etkConstant && constant->DataType == dtString &&
        (op == eopEqual || op == eopNotEqual)) {
        std::string text = TextOf(constant);
        const bool wildcard = HasTrailingWildcardOnly(text, '*', 0);
        // A partial compare is chosen either to ignore case or to match a prefix. A plain string
        // without either need stays an ordinary comparison.
        if (FEnv.CaseInsensitive || wildcard) {
            copy->Kind = etkPartialCompare;
            copy->CaseInsensitive = FEnv.CaseInsensitive || copy->CaseInsensitive ? 1 : 0;
            // Whole strings unless trailing '*' were removed: City = 'Paris'
            // must not match "Parisian".
            copy->PartialLength = 0;
            // With partial compares switched off, the asterisks stay in the text and PartialLength
            // stays 0. Otherwise 'Par*' is stored as "Par" with PartialLength 3 and Size 4, the
            // NUL included.
            if (wildcard && !FEnv.NoPartialCompare) {
                while (!text.empty() && text.back() == '*') text.pop_back();
                // The old bytes are cleared first so that none of the longer text remains behind
                // the new NUL.
                std::memset(constant->Value(), 0, static_cast<std::size_t>(constant->Size));
                std::memcpy(constant->Value(), text.c_str(), text.size() + 1);
                constant->Size = static_cast<std::int32_t>(text.size() + 1);
                copy->PartialLength = static_cast<std::int32_t>(text.size());
            }
        }
    }
    return copy.release();
}

// The comparison of an integer or date side with a constant its type cannot
// hold exactly; nothing when the type allows no such rewrite (the constant
// then stays in its own type, which the evaluator compares exactly).
TExpToken* TPreparer::RewriteInexact(TExpressionHolder& copy, const TExpToken* target,
                                     TExpressionHolder& folded) {
    long double lo = 0, hi = 0, v = 0;
    // Nothing has been changed at this point, so the caller can go on with both copy and constant.
    if (!IntegerRange(target->DataType, lo, hi) || !ScaledValue(folded.get(), target->DataType, v))
        return nullptr;
    const std::uint8_t op = copy->Operator % 128;
    // No whole number equals 10.5, so = becomes false and <> becomes true without looking at the
    // column.
    if (op == eopEqual || op == eopNotEqual) return NewBooleanConstant(op == eopNotEqual);
    const bool upward = op == eopGreater || op == eopGreaterEqual;
    if (v > hi || v < lo) {
        // Beyond the range: always false, or true for every non-NULL value.
        if ((v > hi) == upward) return NewBooleanConstant(false);
        copy->Operator = eopNotEqual;
        copy->Text = "<>";
        copy->Right = NewNullConstant();
        copy->Right->Parent = copy.get();
        // The folded constant is not used here; the caller's holder still owns it and frees it.
        return copy.release();
    }
    // The constant lies between two whole numbers, so strict and inclusive forms mean the same: >
    // 10.5 and >= 10.5 become >= 11, while < 10.5 and <= 10.5 become <= 10. Since v is within
    // whole limits, rounding cannot leave the range.
    const long double bound = upward ? std::ceil(v) : std::floor(v);
    copy->Operator = upward ? eopGreaterEqual : eopLessEqual;
    PutWhole(folded.get(), target->DataType, bound);
    folded->Subtype = target->Subtype;
    folded->Scale = 0;
    copy->Right = folded.release();
    return copy.release();
}

TExpToken* TPreparer::PrepareLike(const TExpToken* node) {
    TExpressionHolder copy(CopyNode(node));
    const TExpToken* a0 = node->GetArgument(0);
    const TExpToken* a1 = node->GetArgument(1);
    const TExpToken* a2 = node->GetArgument(2);
    // Decided on the source nodes, before the pattern is folded and its case function disappears.
    if (a0 && a1 && a0->IsCaseFunctionOfColumn() && a1->IsUpperFunction() && a0->Operator == a1->Operator)
        copy->CaseInsensitive = 1;
    copy->SetArgument(0, Prepare(a0));
    copy->SetArgument(1, a1 ? PrepareOrFold(a0, a1) : nullptr);
    char escape = 0;
    if (a2) {
        copy->SetArgument(2, Prepare(a2));
        // The first byte of the escape argument is used. 0 stands for no escape, whether the
        // argument is absent or NULL.
        escape = copy->GetArgument(2)->IsNull ? 0 : static_cast<char>(copy->GetArgument(2)->Value()[0]);
    }
    TExpToken* pattern = copy->GetArgument(1);
    // A pattern that depends on the row, is NULL or is no string stays a LIKE test.
    if (!pattern || pattern->Kind != etkConstant || pattern->DataType != dtString || pattern->IsNull)
        return copy.release();
    std::string text = TextOf(pattern);
    // An underscore matches one character at any place, which a prefix compare cannot express, so
    // such patterns stay LIKE. So do patterns with a '%' before the end or with none.
    if (text.find('_') != std::string::npos || !HasTrailingWildcardOnly(text, '%', escape))
        return copy.release();
    // The prefix before the trailing run may hold no escape of its own (it
    // would compare as written), except one escaping the run's first '%'.
    std::size_t run = text.size();
    while (run > 0 && text[run - 1] == '%') --run;
    // For 'ab\%%' with escape '\' the run starts at 3 and the escape before it lowers plain to 2,
    // so that escape is allowed. In 'a\b%' the escape lies at 1, below plain 3, and the pattern
    // stays LIKE.
    const std::size_t plain = run > 0 && escape && text[run - 1] == escape ? run - 1 : run;
    if (escape && text.find(escape) < plain) return copy.release();
    // Strips the run from its end. 'ab\%%' first loses its last '%'; the one left is escaped, so
    // the pair '\%' becomes a literal '%' and the prefix is "ab%".
    while (!text.empty() && text.back() == '%') {
        if (escape && text.size() >= 2 && text[text.size() - 2] == escape) {
            text[text.size() - 2] = '%';
            text.pop_back();
            break;
        }
        text.pop_back();
    }
    copy->Kind = etkPartialCompare;
    // LIKE turns into equality on the prefix and NOT LIKE into inequality.
    copy->Operator = node->Operator % 128 == eopLike ? eopEqual : eopNotEqual;
    // Ownership moves from the argument list to Left and Right. The escape node has no place in
    // the new form and is freed, and the list is cleared so that no node is held twice.
    copy->Left = copy->GetArgument(0);
    copy->Right = pattern;
    if (TExpToken* escapeNode = copy->GetArgument(2)) FreeExpression(escapeNode);
    copy->Arguments.clear();
    copy->Left->Parent = copy->Right->Parent = copy.get();
    std::memset(pattern->Value(), 0, static_cast<std::size_t>(pattern->Size));
    std::memcpy(pattern->Value(), text.c_str(), text.size() + 1);
    pattern->Size = static_cast<std::int32_t>(text.size() + 1);
    // The prefix length leaves out the NUL that Size counts: 'Par%' gives PartialLength 3 and Size
    // 4.
    copy->PartialLength = static_cast<std::int32_t>(text.size());
    return copy.release();
}

TExpToken* TPreparer::PrepareListOrRange(const TExpToken* node) {
    TExpressionHolder copy(CopyNode(node));
    const TExpToken* a0 = node->GetArgument(0);
    if (a0 && a0->IsCaseFunctionOfColumn()) {
        // The flag applies to the whole node, so one value without the matching case function is
        // enough to keep it off.
        bool all = true;
        for (std::size_t i = 1; i < node->ArgumentCount(); ++i) {
            const TExpToken* a = node->GetArgument(i);
            all = all && a && a->IsUpperFunction() && a->Operator == a0->Operator;
        }
        if (all) copy->CaseInsensitive = 1;
    }
    copy->SetArgument(0, Prepare(a0));
    for (std::size_t i = 1; i < node->ArgumentCount(); ++i) {
        const TExpToken* a = node->GetArgument(i);
        // Values and bounds are fitted to the tested side's type where that is exact; the others
        // keep their own type.
        copy->SetArgument(i, a ? PrepareOrFold(a0, a) : nullptr);
    }
    // Has to follow the folding, because it recognises inexact constants by the type they were
    // left in.
    return WholeListOrRange(copy, a0);
}

// Copies carry their source's parent link; every node of the prepared tree
// must name its parent in that tree (the source may be freed first).
void LinkParents(TExpToken* tree) {
    if (!tree) return;
    // The root's copied link would point into the source tree, so it is emptied here; the loop
    // sets the links of the nodes below.
    tree->Parent = nullptr;
    // An explicit stack replaces recursion, so a very deep tree does not exhaust the call stack.
    std::vector<TExpToken*> pending{tree};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        for (TExpToken* child : {node->Left, node->Right})
            if (child) {
                child->Parent = node;
                pending.push_back(child);
            }
        for (TExpToken* a : node->Arguments)
            if (a) {
                a->Parent = node;
                pending.push_back(a);
            }
    }
}

}  // namespace

// The caller owns the returned tree. A null tree gives null, which LinkParents accepts.
TExpToken* PrepareFilterExpression(const TExpToken* tree, void* readerObject, ColumnValueReader reader,
                                   bool noPartialCompare, bool caseInsensitive, std::int32_t locale) {
    const TPrepareEnv env{readerObject, reader, noPartialCompare, caseInsensitive, locale};
    TPreparer preparer(env);
    TExpToken* prepared = preparer.Prepare(tree);
    LinkParents(prepared);
    return prepared;
}

TExpToken* EvaluateConstantAs(const TExpToken* target, const TExpToken* operand, void* readerObject,
                              std::int32_t locale, ColumnValueReader reader) {
    TExpressionHolder value(EvaluateExpression(operand, nullptr, readerObject, locale, reader));
    // The result is ignored on purpose of the contract: an inexact constant is returned in its own
    // type, and WholeListOrRange looks for exactly that.
    ConvertExactly(value.get(), target);
    return value.release();
}

// Converts without checking exactness: fractions are cut and narrow types wrap, so 40000 as a
// smallint reads back as -25536. ConvertExactly finds such losses by comparing the result with the
// original. False means the pair of types or the value has no conversion.
bool ConvertNumericValue(const TExpToken* value, const TExpToken* target, std::uint8_t* out) {
    const std::uint8_t s = value->DataType, t = target->DataType;
    const std::uint8_t* v = value->Value();
    auto truncated = [&]() -> std::int64_t {
        const long double x = std::trunc(ValueAsFloat(s, v));
        // Values outside the 64-bit range give 0, because casting them is undefined.
        if (!std::isfinite(x) || x >= 9223372036854775808.0L || x < -9223372036854775808.0L) return 0;
        return static_cast<std::int64_t>(x);
    };
    auto whole = [&]() -> std::int64_t {
        // Integer sources bypass floating point, so large 64-bit values keep their last digits
        // where long double is no wider than double.
        return (s == dtFloat || s == dtBcd) ? truncated() : ValueAsLargeInt(s, v);
    };
    switch (t) {
    case dtDate: {
        if (s != dtTimestamp) return false;
        double stamp;
        std::memcpy(&stamp, v, 8);
        // The time of day is dropped here, so a timestamp converts exactly only at midnight.
        const std::int32_t day = DateOfTimestamp(stamp);
        std::memcpy(out, &day, 4);
        return true;
    }
    case dtTimestamp: {
        if (s != dtDate) return false;
        std::int32_t day;
        std::memcpy(&day, v, 4);
        const double stamp = TimestampOf(day, 0);
        std::memcpy(out, &stamp, 8);
        return true;
    }
    case dtSmallInt:
    case dtWord: {
        if (!IsNumericType(s)) return false;
        // Unsigned casts wrap in a defined way, and the same two bytes serve both types: -1
        // becomes FF FF, which is -1 as a smallint and 65535 as a word.
        const std::uint16_t x = static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole()));
        std::memcpy(out, &x, 2);
        return true;
    }
    case dtInteger: {
        if (!IsNumericType(s)) return false;
        const std::uint32_t x = static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole()));
        std::memcpy(out, &x, 4);
        return true;
    }
    case dtLargeInt: {
        if (!IsNumericType(s)) return false;
        const std::int64_t x = whole();
        std::memcpy(out, &x, 8);
        return true;
    }
    case dtFloat: {
        if (!IsNumericType(s)) return false;
        const double x =
            s == dtBcd ? CurrencyToFloat(CurrencyOf(value)) : static_cast<double>(ValueAsFloat(s, v));
        std::memcpy(out, &x, 8);
        return true;
    }
    case dtBcd: {
        if (!IsNumericType(s)) return false;
        Currency c = 0;
        if (s == dtFloat) {
            double x;
            std::memcpy(&x, v, 8);
            if (!FloatToCurrency(x, c)) return false;
        } else {
            // Rounds to whole ten-thousandths, so 1.5 becomes 15000; the range is tested before
            // the cast to Currency.
            const long double x = std::nearbyint(ValueAsFloat(s, v) * 10000.0L);
            if (!std::isfinite(x) || x >= 9223372036854775807.0L || x < -9223372036854775807.0L) return false;
            c = static_cast<Currency>(x);
        }
        const TBcd bcd = CurrencyToBcd(target->Scale, c);
        std::memcpy(out, &bcd, sizeof bcd);
        return true;
    }
    default: return false;
    }
}

// True when w occurs just as a closing run behind at least one other character: "abc*" and "abc**"
// qualify, "*" and "a*c" do not. An escape of 0 means there is none.
bool HasTrailingWildcardOnly(const std::string& text, char w, char escape) {
    if (text.empty()) return false;
    if (text[0] == w && w != escape) return false;
    const std::size_t p = text.find(w);
    if (p == std::string::npos) return false;
    const std::size_t last = text.size() - 1;
    // A single closing wildcard that is escaped is an ordinary character, so 'a\%' with escape '\'
    // does not qualify.
    if (p == last) return text.size() >= 2 && (escape == 0 || text[p - 1] != escape);
    std::size_t q = p;
    while (q < last && text[q + 1] == w) ++q;
    // Another character follows the first run, so the wildcard is not confined to the end.
    if (q != last) return false;
    // In a run of two or more, an escape before the first leaves the later ones active, so 'ab\%%'
    // qualifies. The test of p refuses a run at the start, which the check above lets through when
    // w is the escape itself.
    return p >= 1 && (escape == 0 || text[last - 1] != escape);
}
