/*
 * Walks an expression tree, gives its nodes their result type, subtype, size and scale, and raises
 * an error where operand types do not fit. TypeCheckExpression starts a TTypeChecker, whose Check
 * sets a node's parent and hands it to the method for its kind; operands are checked before the
 * node that uses them. On the way the tree is changed in place: text constants become dates, float
 * constants become BCD, and bare Booleans in a condition become comparisons with True. Sizes of
 * text values include the closing NUL.
 */
#include "dbengine/expr/type_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/expr_links.h"
#include "dbengine/expr/type_rules.h"
#include "platform/base/string_utils.h"

namespace {

// Integer value of a typed constant (length and scale arguments).
std::int64_t ConstantInteger(const TExpToken* node) {
    // Anything but a non-NULL constant counts as 0. In SizeDataTypeToken a length given as a
    // column or as NULL is therefore refused as less than 1, while a scale given that way becomes
    // 0.
    if (!node || node->Kind != etkConstant || node->IsNull || !node->Value()) return 0;
    return ValueAsLargeInt(node->DataType, node->Value());
}

// Bytes taken by a value of a fixed-size type. Strings and other types fall to 0, which SetSize
// notes without touching the value buffer; their size has to come from the operands.
std::int32_t SizeOfResultType(std::uint8_t type) {
    switch (type) {
    case dtDate:
    case dtInteger:
    case dtTime: return 4;
    case dtBoolean:
    case dtSmallInt:
    case dtWord: return 2;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
    case dtBlob: return 8;
    case dtBcd: return 34;
    default: return 0;
    }
}

std::string Describe(const TExpToken* node) {
    switch (node->Kind) {
    case etkUnary:
    case etkBinary: return "expression";
    case etkColumn: return "column";
    case etkConstant: return "constant";
    case etkFunction: return "function";
    default: return "";
    }
}

// A float constant compared with a BCD value stands for the decimal the
// user wrote: its shortest round-trip text (19.99, not 19.98999...). With at
// most four decimals it becomes that BCD, so the comparison is exact; a
// negated constant is folded through its sign.
void FoldDecimalConstant(TExpToken* node, const TExpToken* other) {
    if (!node || !other || other->DataType != dtBcd) return;
    TExpToken* constant = node;
    // The operator is compared modulo 128, so a code with 128 added counts as the same operator.
    // For -19.99 the node is the unary minus and the constant below it holds 19.99.
    const bool negated =
        node->Kind == etkUnary && (node->Operator % 128 == eopNegate || node->Operator % 128 == eopPlusSign);
    if (negated) constant = node->Left;
    // A value shorter than 8 bytes must not reach the memcpy of a double below.
    if (!constant || constant->Kind != etkConstant || constant->IsNull || constant->DataType != dtFloat ||
        constant->Size < 8)
        return;
    double x;
    std::memcpy(&x, constant->Value(), 8);
    if (!std::isfinite(x)) return;
    // Fixed notation may need more room than this: 1e100 has 101 digits. to_chars then reports an
    // error and the constant stays a float.
    char text[64];
    // The digits are read without their sign, which comes back when c is formed. 19.99 gives units
    // 1999 and decimals 2.
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::fixed);
    if (error != std::errc()) return;
    int decimals = -1;
    __int128 units = 0;
    for (const char* p = text; p != end; ++p) {
        if (*p == '.') {
            decimals = 0;
            continue;
        }
        units = units * 10 + (*p - '0');
        if (decimals >= 0) ++decimals;
        // Stopping at 2^64 keeps the next step, times ten plus a digit, far inside 128 bits.
        if (units > (static_cast<__int128>(1) << 64)) return;
    }
    // Still -1 when the text had no point, as for a whole number.
    decimals = std::max(decimals, 0);
    if (decimals > 4) return;
    // Currency counts ten-thousandths, so the units are brought to four decimals: 1999 with 2
    // decimals becomes 199900, and 5 with none becomes 50000.
    for (int i = decimals; i < 4; ++i) units *= 10;
    if (units > std::numeric_limits<Currency>::max()) return;
    const Currency c = static_cast<Currency>(x < 0 ? -units : units);
    const TBcd bcd = CurrencyToBcd(decimals, c);
    // For a negated constant the sign node must change its type along with the constant, or the
    // comparison above it would still see a float. The sign node goes on negating, so the constant
    // keeps its own sign. Without negation both entries are the same node, and the second pass
    // changes nothing.
    for (TExpToken* folded : {constant, node}) {
        folded->DataType = dtBcd;
        folded->Subtype = dstNone;
        folded->Scale = static_cast<std::uint8_t>(decimals);
        folded->SetDataSize(static_cast<std::int32_t>(sizeof bcd));
    }
    std::memcpy(constant->Value(), &bcd, sizeof bcd);
}

bool IsNullConstant(const TExpToken* node) { return node && node->Kind == etkConstant && node->IsNull; }

// True where a condition is expected: at the root or directly under NOT, AND or OR. Below "=" it
// is false, so the copy that WrapBooleanAsComparison hangs there is not wrapped again by a later
// check.
bool WrapPosition(const TExpToken* node) {
    const TExpToken* p = node->Parent;
    if (!p) return true;
    return (p->Kind == etkUnary && p->Operator == eopNot) ||
           (p->Kind == etkBinary && (p->Operator == eopAnd || p->Operator == eopOr));
}

// A size of 0 must not release the value buffer.
void SetSize(TExpToken* node, std::int32_t size) {
    if (size > 0)
        node->SetDataSize(size);
    else
        node->Size = 0;
}

void SetResult(TExpToken* node, std::uint8_t type, std::uint8_t subtype, std::int32_t size,
               std::uint8_t scale) {
    node->DataType = type;
    node->Subtype = subtype;
    SetSize(node, size);
    node->Scale = scale;
}

// TypeCheckExpression fills the public fields by position, so their order here and there must stay
// the same. The strings are references to the caller's and must outlive the checker.
class TTypeChecker {
public:
    int Code;
    const std::string& Database;
    const std::string& Table;
    const std::string& Context;
    void* ResolverObject;
    ColumnResolverCallback Resolver;
    // Asks for bare Booleans in a condition to be turned into comparisons with True, which
    // MaybeWrap and CheckValueArguments do.
    bool Wrap;
    // Passed on to the type rules as their permission for untyped operands.
    bool Untyped;
    // May be null; eopLastAutoInc and eopIdentCurrent then register no table.
    TDataQuery* Query;

    // Context is appended without a blank, which is why the messages end in "in ". The checks rely
    // on this call not returning and go on to use a pointer that was tested just before.
    [[noreturn]] void Fail(const std::string& message) const {
        RaiseExpressionError(Code, Database, Table, message + Context);
    }

    void Check(TExpToken* node, TExpToken* parent);

private:
    void CheckUnary(TExpToken* node);
    void CheckBinary(TExpToken* node);
    void FinishBinary(TExpToken* node);
    void CheckColumn(TExpToken* node);
    void CheckSubSelect(TExpToken* node);
    void CheckFunction(TExpToken* node);
    void CheckPredicate(TExpToken* node);
    void CheckCustomFunction(TExpToken* node, const std::string& name);
    // Has to be the last step for a node, since wrapping clears it and builds the comparison in
    // its place. It goes by DataType, so the type must be known by then.
    void MaybeWrap(TExpToken* node) const {
        if (Wrap && node->DataType == dtBoolean && WrapPosition(node)) WrapBooleanAsComparison(node);
    }
};

void TTypeChecker::Check(TExpToken* node, TExpToken* parent) {
    if (!node) return;
    // Set before the node is checked, because WrapPosition reads it during the check.
    node->Parent = parent;
    switch (node->Kind) {
    case etkUnary: CheckUnary(node); break;
    case etkBinary: CheckBinary(node); break;
    case etkColumn: CheckColumn(node); break;
    case etkConstant: MaybeWrap(node); break;
    case etkSubSelect: CheckSubSelect(node); break;
    case etkFunction: CheckFunction(node); break;
    case etkPredicate: CheckPredicate(node); break;
    default: break;
    }
}

void TTypeChecker::CheckUnary(TExpToken* node) {
    TExpToken* operand = node->Left;
    if (!operand) Fail("Missing operand of '" + node->Text + "' operator in ");
    // The operand pointer stays good even when the operand is wrapped, because wrapping reuses the
    // same node.
    Check(operand, node);
    if (!UnaryOperandAllowed(node->Operator, operand->DataType, Untyped))
        Fail("Type mismatch between '" + node->Text + "' operator and '" + operand->Text + "' in ");
    node->DataType = UnaryResultType(node->Operator, operand->DataType);
    node->Subtype = UnaryResultSubtype(node->Operator, operand->Subtype);
    SetSize(node, operand->DataType == dtUntyped ? 0 : operand->Size);
    node->Scale = operand->Scale;
    // A Boolean takes 2 bytes whatever its operand's size, so this overrides the size copied
    // above.
    if (node->Operator % 128 == eopNot || node->DataType == dtBoolean) node->SetDataSize(2);
}

// A chain of binary nodes along their left operands is checked from the
// bottom up in a loop, in the order a recursive walk would take.
void TTypeChecker::CheckBinary(TExpToken* node) {
    // The loop keeps the call depth flat for long conditions such as a AND b AND c and so on,
    // which form a deep tree on the left. For (a + b) + c the chain holds the outer node, then the
    // inner one; read backwards, a and b are checked and the inner sum finished before c and the
    // outer sum.
    std::vector<TExpToken*> chain{node};
    while (chain.back()->Left && chain.back()->Left->Kind == etkBinary) {
        // These nodes do not pass through Check, which would otherwise set the parent.
        chain.back()->Left->Parent = chain.back();
        chain.push_back(chain.back()->Left);
    }
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        TExpToken* n = *link;
        if (!n->Left || !n->Right) Fail("Missing operand of '" + n->Text + "' operator in ");
        // Just the lowest node has a left operand that is still unchecked; further up, the left
        // operand is the chain node finished in the step before.
        if (link == chain.rbegin()) Check(n->Left, n);
        Check(n->Right, n);
        FinishBinary(n);
    }
}

// Gives a binary node its result type once both operands are checked. The constants are converted
// first, because that changes the operand types which the rules below then judge.
void TTypeChecker::FinishBinary(TExpToken* node) {
    TExpToken* left = node->Left;
    TExpToken* right = node->Right;
    const std::uint8_t op = node->Operator % 128;
    // Folding is limited to comparisons. The constant may stand on either side, so both directions
    // are tried.
    if (op >= eopEqual && op <= eopLessEqual) {
        FoldDecimalConstant(right, left);
        FoldDecimalConstant(left, right);
    }
    // A text constant beside a date, time or timestamp takes that type here. Left as a string, it
    // would go into the type test below with the wrong type.
    ConvertDateTimeConstant(Code, Database, Table, right, left, Context);
    ConvertDateTimeConstant(Code, Database, Table, left, right, Context);
    if (!BinaryOperandsAllowed(node->Operator, left->DataType, left->Subtype, right->DataType, right->Subtype,
                               Untyped))
        Fail("Type mismatch between " + Describe(left) + " '" + left->Text + "' and " + Describe(right) +
             " '" + right->Text + "' in ");
    const std::uint8_t type = BinaryResultType(node->Operator, left->DataType, right->DataType);
    const std::uint8_t subtype =
        BinaryResultSubtype(node->Operator, left->DataType, left->Subtype, right->DataType, right->Subtype);
    const auto isText = [](std::uint8_t t) { return t == dtString || t == dtBlob; };
    // Both sizes count a NUL but the result needs one: sizes 11 and 4 give 14. An untyped right
    // side of size 0 is raised to 1 and so adds nothing. The sum is formed in 64 bits, so that it
    // cannot overflow before it is capped.
    if (node->Operator % 128 == eopAdd && isText(left->DataType) &&
        (isText(right->DataType) || right->DataType == dtUntyped)) {
        // A NULL right side concatenates as the empty string.
        const std::int64_t size = std::int64_t{left->Size} + std::max(right->Size, 1) - 1;
        // The rules name no type here, so the result takes the left side's type and size; a BLOB
        // gives a memo.
        if (type == dtUntyped) {
            SetResult(node, left->DataType,
                      left->DataType == dtBlob ? std::uint8_t{dstMemo} : std::uint8_t{dstNone}, left->Size,
                      0);
            return;
        }
        SetResult(node, type, subtype,
                  static_cast<std::int32_t>(std::min<std::int64_t>(size, kMaxExpressionStringSize)), 0);
        return;
    }
    // A comparison with an untyped right side keeps the left side's result type.
    const std::uint8_t resultType = type != dtUntyped ? type : left->DataType;
    // A BCD result keeps the larger scale, so that operands with 2 and 4 decimals give 4.
    SetResult(node, resultType, subtype, SizeOfResultType(resultType),
              resultType == dtBcd ? std::max(left->Scale, right->Scale) : 0);
}

void TTypeChecker::CheckColumn(TExpToken* node) {
    // The star names no single column and has no type to find.
    if (node->ColumnName == "*") return;
    // Without a resolver the column keeps the type it already has, and it is not wrapped either.
    if (!Resolver) return;
    if (!Resolver(ResolverObject, node))
        Fail("Invalid column name '" + node->ColumnName + "' or table correlation name '" + node->TableName +
             "' specified in ");
    MaybeWrap(node);
}

void TTypeChecker::CheckSubSelect(TExpToken* node) {
    TExpressionQueryLink* link = ExpressionQueryLink();
    // Tested before the column is resolved, so that too many columns get their own message rather
    // than the one about an invalid name.
    if (link && node->SubQuery && link->SubSelectColumnCount(node->SubQuery) > 1)
        Fail("More than 1 column for sub-select  specified in ");
    // With no link set or no query in the node, the sub-select cannot be resolved and is refused
    // in the same way as an unknown column.
    if (!link || !node->SubQuery || !link->ResolveSubSelectColumn(node->SubQuery, node))
        Fail("Invalid column name '" + node->ColumnName + "' or table correlation name '" + node->TableName +
             "' specified in ");
}

// Argument 0 is the tested expression and the others depend on the operator: pattern and escape
// for LIKE, the sub-select for IN with a query, plain values in the remaining cases.
void TTypeChecker::CheckPredicate(TExpToken* node) {
    const std::string name = UpperCase(node->Text);
    const std::uint8_t op = node->Operator % 128;
    auto mismatch = [&](const TExpToken* argument) {
        Fail("Type mismatch between " + name + " operator and expression '" +
             (argument ? argument->Text : "") + "' in ");
    };
    TExpToken* tested = node->GetArgument(0);
    // mismatch ends in Fail and does not return, so tested is not null from here on.
    if (!tested) mismatch(nullptr);
    Check(tested, node);
    if (op == eopLike || op == eopNotLike) {
        TExpToken* pattern = node->GetArgument(1);
        TExpToken* escape = node->GetArgument(2);
        Check(pattern, node);
        // The escape is optional; Check returns at once for a null node.
        Check(escape, node);
        if (!IsStringOrMemoType(tested->DataType, tested->Subtype)) mismatch(tested);
        if (!pattern || !IsStringOrMemoType(pattern->DataType, pattern->Subtype, Untyped)) mismatch(pattern);
        // An empty escape text passes, two bytes or more do not. The kind and type are tested
        // first, so the value is read as text just for a string constant.
        if (escape && (escape->Kind != etkConstant || escape->DataType != dtString ||
                       std::strlen(reinterpret_cast<const char*>(escape->Value())) > 1))
            Fail("ESCAPE clause of " + name + " operator must be a character constant, instead found '" +
                 escape->Text + "' in ");
    } else if (op == eopInSelect || op == eopNotInSelect) {
        TExpToken* select = node->GetArgument(1);
        Check(select, node);
        if (!select || !AreTypesComparable(tested->DataType, tested->Subtype, select->DataType,
                                           select->Subtype, Untyped))
            mismatch(select);
    } else {
        // Booleans compare for equality only: they have no order to lie
        // between.
        if ((op == eopBetween || op == eopNotBetween) && tested->DataType == dtBoolean) mismatch(tested);
        for (std::size_t i = 1; i < node->ArgumentCount(); ++i) {
            TExpToken* argument = node->GetArgument(i);
            if (!argument) continue;
            Check(argument, node);
            // The values adapt to the tested expression, which itself stays as it is. Both
            // conversions must come before the comparability test, as they change the argument's
            // type.
            ConvertDateTimeConstant(Code, Database, Table, argument, tested, Context);
            FoldDecimalConstant(argument, tested);
            if (!AreTypesComparable(tested->DataType, tested->Subtype, argument->DataType, argument->Subtype,
                                    Untyped))
                mismatch(argument);
        }
    }
    // No MaybeWrap follows: a predicate already is a condition.
    SetResult(node, dtBoolean, dstNone, 2, 0);
}

// Checks the arguments of a user-defined function against its declaration. The node's own result
// type is not set here.
void TTypeChecker::CheckCustomFunction(TExpToken* node, const std::string& name) {
    const TDataEngine* engine = DataEngine();
    // Looked up by the text as written; the upper-case name serves the message alone. For an
    // undeclared function the arguments are still checked, but their types are compared with
    // nothing.
    const TCustomFunctionDecl* decl = engine ? engine->FindCustomFunction(node->Text) : nullptr;
    const std::size_t count = decl ? decl->ArgumentCount : node->ArgumentCount();
    for (std::size_t i = 0; i < count; ++i) {
        TExpToken* argument = node->GetArgument(i);
        if (!argument) continue;
        Check(argument, node);
        if (!decl) continue;
        // The declaration lists pairs of type and subtype, so argument 1 has its entries at 2 and
        // 3. A missing type entry counts as untyped and accepts any argument.
        const std::uint8_t type =
            2 * i < decl->ArgumentDecls.size() ? decl->ArgumentDecls[2 * i] : std::uint8_t{dtUntyped};
        const std::uint8_t subtype =
            2 * i + 1 < decl->ArgumentDecls.size() ? decl->ArgumentDecls[2 * i + 1] : std::uint8_t{0};
        if (type != dtUntyped &&
            !AreTypesComparable(type, subtype, argument->DataType, argument->Subtype, true))
            Fail("Type mismatch between " + name + " function argument and expression '" + argument->Text +
                 "' in ");
    }
}

// Checks a built-in function's arguments and sets its result type. The helper lambdas check an
// argument on first use, so each case can name its arguments in the order in which errors should
// be reported.
void TTypeChecker::CheckFunction(TExpToken* node) {
    const std::uint8_t op = node->Operator;
    // Operators with these codes leave with their arguments unchecked and their type unchanged. A
    // new function operator needs a code outside these ranges to reach the switch below.
    if (op <= 20 || (op >= 27 && op <= 29) || (op >= 32 && op <= 36) || op >= 98) return;
    const std::string name = UpperCase(node->Text);
    if (op == eopCustomFunction) {
        CheckCustomFunction(node, name);
        return;
    }
    // Marks the arguments already checked, so that a case can ask for one again without resolving
    // its columns a second time.
    std::vector<bool> checked(node->ArgumentCount(), false);
    // The argument at index i, checked on first use; a missing one fails.
    auto arg = [&](std::size_t i, const std::string& message) -> TExpToken* {
        // The flag is touched after GetArgument has returned a node, never for a missing argument.
        TExpToken* a = node->GetArgument(i);
        if (!a) Fail(message);
        if (!checked[i]) {
            checked[i] = true;
            Check(a, node);
        }
        return a;
    };
    auto optional = [&](std::size_t i) -> TExpToken* {
        TExpToken* a = node->GetArgument(i);
        if (a && !checked[i]) {
            checked[i] = true;
            Check(a, node);
        }
        return a;
    };
    // A missing argument and one of the wrong type give the same message.
    auto needString = [&](std::size_t i, const std::string& message) {
        TExpToken* a = arg(i, message);
        if (!IsStringOrMemoType(a->DataType, a->Subtype)) Fail(message);
        return a;
    };
    auto needNumeric = [&](std::size_t i, const std::string& message) {
        TExpToken* a = arg(i, message);
        if (!IsNumericType(a->DataType)) Fail(message);
        return a;
    };
    auto needInteger = [&](std::size_t i, const std::string& message) {
        TExpToken* a = arg(i, message);
        if (!IsIntegerType(a->DataType)) Fail(message);
        return a;
    };
    // Result typed like a string argument (a BLOB gives a memo).
    auto likeString = [&](const TExpToken* a, std::int32_t size) {
        SetResult(node, a->DataType, a->DataType == dtBlob ? std::uint8_t{dstMemo} : a->Subtype, size, 0);
    };
    auto floatResult = [&]() { SetResult(node, dtFloat, dstNone, 8, 0); };
    auto integerResult = [&]() { SetResult(node, dtInteger, dstNone, 4, 0); };
    const std::string mathMessage = name + " function must contain a numeric expression in ";

    switch (op) {
    case eopSum:
    case eopRunSum: {
        TExpToken* a = needNumeric(0, name + " aggregate function must contain a numeric expression in ");
        // A total needs more room than one value: three Word values of 65535 make 196605, which no
        // longer fits 2 bytes. Small integers therefore add up in 4 bytes and integers in 8, while
        // other types keep their own size and scale.
        if (a->DataType == dtSmallInt || a->DataType == dtWord)
            SetResult(node, dtInteger, dstNone, 4, 0);
        else if (a->DataType == dtInteger)
            SetResult(node, dtLargeInt, dstNone, 8, 0);
        else
            SetResult(node, a->DataType, a->Subtype, a->Size, a->Scale);
        break;
    }
    case eopCount:
        // The argument may be missing, and its type does not matter for a count.
        optional(0);
        integerResult();
        break;
    case eopMin:
    case eopMax: {
        const std::string message =
            name +
            " aggregate function must contain a string, numeric, date, time, or timestamp expression in ";
        TExpToken* a = arg(0, message);
        if (!IsNumericType(a->DataType) && !IsDateTimeType(a->DataType) && a->DataType != dtString)
            Fail(message);
        // The result is a plain value, so the auto-increment subtype is not carried over.
        SetResult(node, a->DataType, a->Subtype == dstAutoInc ? std::uint8_t{dstNone} : a->Subtype, a->Size,
                  a->Scale);
        break;
    }
    case eopAvg: {
        const std::string message =
            name + " aggregate function must contain a numeric, date, time, or timestamp expression in ";
        TExpToken* a = arg(0, message);
        if (!IsNumericType(a->DataType) && !IsDateTimeType(a->DataType)) Fail(message);
        // The average of integers need not be whole: 1 and 2 give 1.5.
        if (IsIntegerType(a->DataType))
            SetResult(node, dtFloat, dstNone, 8, 0);
        else
            SetResult(node, a->DataType, a->Subtype, a->Size, a->Scale);
        break;
    }
    case eopUpper:
    case eopLower: {
        TExpToken* a = needString(0, name + " function must contain a string or memo expression in ");
        likeString(a, a->Size);
        break;
    }
    case eopSubstring: {
        TExpToken* a = needString(
            0, "Expression argument of SUBSTRING function must be a string or memo expression in ");
        needInteger(1, "FROM argument of SUBSTRING function must be an integer expression in ");
        if (node->GetArgument(2))
            needInteger(2, "FOR argument of SUBSTRING function must be an integer expression in ");
        // The part cannot be longer than its source, so the source's size is enough whatever FROM
        // and FOR say.
        likeString(a, a->Size);
        break;
    }
    case eopReplace: {
        needString(0, "Search argument of REPLACE function must be a string or memo expression in ");
        needString(1, "WITH argument of REPLACE function must be a string or memo expression in ");
        TExpToken* a =
            needString(2, "IN argument of REPLACE function must be a string or memo expression in ");
        likeString(a, a->Size);
        break;
    }
    case eopPosition:
        needString(0, "Search argument of POS function must be a string or memo expression in ");
        needString(1, "IN argument of POS function must be a string or memo expression in ");
        integerResult();
        break;
    case eopOccurs:
        needString(0, "Search argument of OCCURS function must be a string or memo expression in ");
        needString(1, "IN argument of OCCURSs function must be a string or memo expression in ");
        integerResult();
        break;
    case eopLTrim:
    case eopRTrim:
    case eopAllTrim: {
        // The trim character comes first and the source second; the result takes its type and size
        // from the source.
        needString(0, "Trim character argument of TRIM function must be a string or memo expression in ");
        TExpToken* a =
            needString(1, "FROM argument of TRIM function must be a string or memo expression in ");
        likeString(a, a->Size);
        break;
    }
    case eopLength:
        needString(0, "LENGTH function must contain a string or memo expression in ");
        integerResult();
        break;
    case eopLeft:
    case eopRight: {
        TExpToken* a = needString(0, "First argument of " + name +
                                         " function must contain a string or memo expression in ");
        needInteger(1, "FOR argument of " + name + " function must be an integer expression in ");
        likeString(a, a->Size);
        break;
    }
    case eopRepeat: {
        TExpToken* a =
            needString(0, "First argument of REPEAT function must contain a string or memo expression in ");
        TExpToken* n = needInteger(1, "FOR argument of REPEAT function must be an integer expression in ");
        std::int64_t size = a->Size;
        if (n->Kind == etkConstant) {
            // A negative count is treated as 0. One is taken off the size for the NUL, so that the
            // NUL is not repeated.
            const std::int64_t count = std::max<std::int64_t>(ConstantInteger(n), 0);
            const std::int64_t chars = std::max<std::int64_t>(a->Size - 1, 0);
            // The division tests the limit without forming a product that could overflow. 'ab' has
            // size 3 and 2 characters; repeated 3 times it needs 2 * 3 + 1 = 7.
            size = chars > 0 && count > kMaxExpressionStringSize / chars ? kMaxExpressionStringSize
                                                                         : chars * count + 1;
            // Still needed when chars * count equals the maximum exactly, as the NUL then goes one
            // past it.
            size = std::min<std::int64_t>(size, kMaxExpressionStringSize);
            // Nothing repeated gives NULL: the column keeps room for a
            // character, as LEFT(... FOR 0) keeps its argument's size.
            if (size < 2) size = std::max<std::int32_t>(a->Size, 2);
        }
        likeString(a, static_cast<std::int32_t>(size));
        break;
    }
    case eopConcat: {
        TExpToken* a =
            needString(0, "First argument of CONCAT function must contain a string or memo expression in ");
        TExpToken* b =
            needString(1, "Second argument of CONCAT function must contain a string or memo expression in ");
        // One of the two NULs is dropped, as in FinishBinary: sizes 11 and 4 give 14.
        const std::int64_t size =
            std::min<std::int64_t>(std::int64_t{a->Size} + b->Size - 1, kMaxExpressionStringSize);
        SetResult(node, BinaryResultType(eopAdd, a->DataType, b->DataType),
                  BinaryResultSubtype(eopAdd, a->DataType, a->Subtype, b->DataType, b->Subtype),
                  static_cast<std::int32_t>(size), 0);
        break;
    }
    case eopCast: {
        TExpToken* a = arg(0, "Missing CAST argument in ");
        // A NULL constant can be cast to any type, so it skips the test. node->DataType already
        // holds the target type when the check begins.
        if (!IsNullConstant(a) && !CastAllowed(node->DataType, a->DataType, Untyped))
            Fail("Type mismatch between " + Describe(a) + " '" + a->Text + "' and AS argument in ");
        SizeDataTypeToken(Code, Database, Table, node, Context);
        // A cast to Boolean may stand as a condition by itself. Wrapping comes after the sizing,
        // since it moves the cast into a copy below the new comparison.
        MaybeWrap(node);
        break;
    }
    case eopExtractYear:
    case eopExtractMonth:
    case eopExtractWeek:
    case eopExtractDay:
    case eopExtractDayOfWeek:
    case eopExtractDayOfYear:
    case eopExtractHour:
    case eopExtractMinute:
    case eopExtractSecond:
    case eopExtractMSecond: {
        const std::string message =
            "FROM argument of EXTRACT function must be a date, time, or timestamp expression in ";
        TExpToken* a = arg(0, message);
        if (a->DataType == dtString && a->Kind == etkConstant && !a->IsNull) {
            // Copied out because each attempt below clears and overwrites the constant's own
            // buffer.
            const std::string text(reinterpret_cast<const char*>(a->Value()));
            bool done = false;
            // The first type that parses wins, in the order date, time, timestamp. The constant
            // then takes that type for good.
            for (std::uint8_t type :
                 {std::uint8_t{dtDate}, std::uint8_t{dtTime}, std::uint8_t{dtTimestamp}}) {
                a->SetCapacity(static_cast<std::int32_t>(ValueBufferSize));
                std::memset(a->Value(), 0, ValueBufferSize);
                // At most ValueBufferSize - 1 bytes are copied, so the last zero from the memset
                // stays as the NUL.
                std::memcpy(a->Value(), text.c_str(), std::min(text.size(), ValueBufferSize - 1));
                if (ParseCanonicalDateTimeValue(a->Value(), type)) {
                    SetResult(a, type, dstNone, type == dtTimestamp ? 8 : 4, 0);
                    done = true;
                    break;
                }
            }
            if (!done) Fail(message);
        }
        if (!IsDateTimeType(a->DataType)) Fail(message);
        integerResult();
        break;
    }
    case eopYearsFromMsecs:
    case eopDaysFromMsecs:
    case eopHoursFromMsecs:
    case eopMinsFromMsecs:
    case eopSecsFromMsecs:
    case eopMsecsFromMsecs:
        needNumeric(0, node->Text + " function must contain a numeric expression in ");
        integerResult();
        break;
    case eopIf: {
        // Its parent is the function, so WrapPosition is false and a Boolean column is not turned
        // into a comparison here.
        TExpToken* c = arg(0, "First argument of IF function must be a boolean expression in ");
        if (c->DataType != dtBoolean) Fail("First argument of IF function must be a boolean expression in ");
        // The values must be checked before CheckValueArguments, which reads their types and
        // checks none itself.
        for (std::size_t i = 1; i < node->ArgumentCount(); ++i) optional(i);
        CheckValueArguments("IF", Code, Database, Table, Wrap, node, 1, Context, Untyped);
        break;
    }
    case eopIfNull:
        for (std::size_t i = 0; i < node->ArgumentCount(); ++i) optional(i);
        // The first value is argument 1: argument 0 is checked above but has no say in the result
        // type. COALESCE below starts at 0, so there all arguments count.
        CheckValueArguments("IFNULL", Code, Database, Table, Wrap, node, 1, Context, Untyped);
        break;
    case eopCoalesce:
        for (std::size_t i = 0; i < node->ArgumentCount(); ++i) optional(i);
        CheckValueArguments("COALESCE", Code, Database, Table, Wrap, node, 0, Context, Untyped);
        break;
    case eopAbs: {
        TExpToken* a = needNumeric(0, "ABS function must contain a numeric expression in ");
        SetResult(node, a->DataType, a->Subtype, a->Size, a->Scale);
        break;
    }
    case eopRound:
    case eopTruncate: {
        const bool round = op == eopRound;
        TExpToken* a =
            needNumeric(0, round ? "Source argument of ROUND function must be a numeric expression in "
                                 : "First argument of TRUNCATE function must be a numeric expression in ");
        if (node->GetArgument(1))
            needInteger(
                1, round ? "Decimal places argument of ROUND function must be an integer expression in "
                         : "Decimal places argument of TRUNCATE function must be an integer expression in ");
        // Type and scale stay those of the source, whatever number of decimal places is asked for.
        SetResult(node, a->DataType, a->Subtype, a->Size, a->Scale);
        break;
    }
    case eopMod: {
        TExpToken* a = needInteger(0, "First MOD function argument must contain an integer expression in ");
        TExpToken* b = needInteger(1, "Second MOD function argument must contain an integer expression in ");
        const std::uint8_t type = BinaryResultType(eopMod, a->DataType, b->DataType);
        SetResult(node, type, BinaryResultSubtype(eopMod, a->DataType, a->Subtype, b->DataType, b->Subtype),
                  SizeOfResultType(type), 0);
        break;
    }
    case eopAtan2:
        needNumeric(0, "First argument of ATAN2 function must be a numeric expression in ");
        needNumeric(1, "Second argument of ATAN2 function must contain a numeric expression in ");
        floatResult();
        break;
    case eopPower:
        needNumeric(0, "First argument of POWER function must be a numeric expression in ");
        needNumeric(1, "Second argument of POWER function must contain a numeric expression in ");
        floatResult();
        break;
    case eopCeiling:
    case eopFloor:
        needNumeric(0, mathMessage);
        // The result is a large integer even for a float or BCD argument.
        SetResult(node, dtLargeInt, dstNone, 8, 0);
        break;
    case eopPi: floatResult(); break;
    case eopRand:
        if (node->GetArgument(0))
            needInteger(0, "Seed argument of RAND function must be an integer expression in ");
        optional(1);
        floatResult();
        break;
    case eopSign:
        needNumeric(0, "SIGN function must contain a numeric expression in ");
        integerResult();
        break;
    case eopAcos:
    case eopAsin:
    case eopAtan:
    case eopCos:
    case eopCot:
    case eopDegrees:
    case eopExp:
    case eopLog:
    case eopLog10:
    case eopRadians:
    case eopSin:
    case eopSqrt:
    case eopTan:
        needNumeric(0, mathMessage);
        floatResult();
        break;
    case eopTextSearch:
    case eopTextOccurs: {
        needString(0, "Search argument of " + name + " function must be a string or memo in ");
        const std::string message =
            "Column argument of " + name + " function must be a string or memo column in ";
        TExpToken* c = arg(1, message);
        // Just a column will do, not an expression of string type, even though both would pass the
        // type test.
        if (c->Kind != etkColumn || !IsStringOrMemoType(c->DataType, c->Subtype)) Fail(message);
        if (op == eopTextSearch) {
            SetResult(node, dtBoolean, dstNone, 2, 0);
            MaybeWrap(node);
        } else {
            integerResult();
        }
        break;
    }
    case eopLastAutoInc:
    case eopIdentCurrent: {
        const std::string message =
            "Table name argument of " + name + " function must be a string constant in ";
        TExpToken* a = node->GetArgument(0);
        // The table name has to be known while the expression is checked, so only a non-NULL
        // string constant is accepted.
        if (!a || a->Kind != etkConstant || a->DataType != dtString || a->IsNull) Fail(message);
        checked[0] = true;
        // The constant does not go through Check here, so its parent is set by hand.
        a->Parent = node;
        if (Query)
            if (TExpressionQueryLink* link = ExpressionQueryLink())
                node->SourceTable = link->AddIdentityTable(Query, reinterpret_cast<const char*>(a->Value()));
        integerResult();
        break;
    }
    default: break;
    }
}

}  // namespace

void TypeCheckExpression(int errorCode, const std::string& databaseName, const std::string& tableName,
                         const std::string& context, TExpToken* node, TExpToken* parent, void* resolverObject,
                         ColumnResolverCallback resolver, bool wrapBooleans, bool allowUntyped,
                         TDataQuery* query) {
    // The order of the values must match the order of the public fields of TTypeChecker.
    TTypeChecker checker{errorCode, databaseName, tableName,    context, resolverObject,
                         resolver,  wrapBooleans, allowUntyped, query};
    // parent tells WrapPosition where the node stands. With null the node counts as the root, so a
    // lone Boolean there is wrapped if wrapBooleans is set.
    checker.Check(node, parent);
}

// Sets the size, and for BCD the scale, of a node whose DataType names the wanted type. Argument 0
// is the value to convert, 1 the length and 2 the scale; each may be missing.
void SizeDataTypeToken(int errorCode, const std::string& databaseName, const std::string& tableName,
                       TExpToken* node, const std::string& context) {
    auto fail = [&](const std::string& message) {
        RaiseExpressionError(errorCode, databaseName, tableName, message + context);
    };
    const std::string rangeMessage =
        "Length argument must be an integer greater than 0 and less than or equal to 512 in ";
    const TExpToken* value = node->GetArgument(0);
    const TExpToken* length = node->GetArgument(1);
    const TExpToken* scale = node->GetArgument(2);
    switch (node->DataType) {
    case dtString:
        // A GUID has a fixed size, so a length argument is not looked at.
        if (node->Subtype == dstGuid) {
            node->SetDataSize(39);
        } else if (length) {
            if (!IsIntegerType(length->DataType)) fail("Length argument must be an integer in ");
            const std::int64_t n = ConstantInteger(length);
            if (n < 1 || n > 512) fail(rangeMessage);
            // One byte more for the NUL: a length of 20 gives 21, the longest of 512 gives 513.
            node->SetDataSize(static_cast<std::int32_t>(n + 1));
        } else {
            // Without a length the value's size is taken over, or 10 when there is no value.
            SetSize(node, value ? value->Size : 10);
        }
        break;
    case dtDate:
    case dtInteger:
    case dtTime: node->SetDataSize(4); break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord: node->SetDataSize(2); break;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt: node->SetDataSize(8); break;
    case dtBlob:
        if (value) SetSize(node, value->Size);
        break;
    case dtBcd:
        node->SetDataSize(34);
        // A scale counts only together with a length, and the length itself is not used. Otherwise
        // the node keeps the scale it has.
        if (length && scale) {
            if (!IsIntegerType(scale->DataType)) fail("Scale argument must be an integer in ");
            const std::int64_t s = ConstantInteger(scale);
            if (s < 0 || s > 4)
                fail("Scale argument must be an integer less than or equal to 4 but greater than or equal to "
                     "0 for the "
                     "BCD data type ");
            node->Scale = static_cast<std::uint8_t>(s);
        }
        break;
    case dtBytes:
    case dtVarBytes: {
        // Bytes have no NUL, so a length of 512 gives a size of 512. A size taken from the value
        // has to pass the same range test as a written length.
        std::int64_t n = value ? value->Size : 10;
        if (length) {
            if (!IsIntegerType(length->DataType)) fail("Length argument must be an integer in ");
            n = ConstantInteger(length);
        }
        if (n < 1 || n > 512) fail(rangeMessage);
        node->SetDataSize(static_cast<std::int32_t>(n));
        break;
    }
    default: break;
    }
}

// Turns a string constant into the date, time or timestamp type of the operand beside it, in the
// constant's own buffer. Other pairs are left alone, so callers can try both directions without
// testing the types first.
void ConvertDateTimeConstant(int errorCode, const std::string& databaseName, const std::string& tableName,
                             TExpToken* candidate, const TExpToken* other, const std::string& context) {
    if (!candidate || !other || !IsDateTimeType(other->DataType)) return;
    if (candidate->Kind != etkConstant || candidate->DataType != dtString) return;
    const std::int32_t size = other->DataType == dtTimestamp ? 8 : 4;
    auto refuse = [&]() {
        RaiseExpressionError(errorCode, databaseName, tableName,
                             "Date, time, or timestamp expression expected, instead found '" +
                                 candidate->Text + "' in " + context);
    };
    // The value holds the text and its NUL; a text too long for the value
    // buffer is no date, time or timestamp.
    const std::size_t n = candidate->IsNull || !candidate->Value()
                              ? 0
                              : strnlen(reinterpret_cast<const char*>(candidate->Value()),
                                        static_cast<std::size_t>(candidate->Capacity()));
    // Refused before anything is written: the text and its NUL must fit the buffer, so
    // ValueBufferSize - 1 is the longest length allowed.
    if (n >= ValueBufferSize) refuse();
    // The parser works in place on a buffer of this size, which may be more than the constant had.
    candidate->SetCapacity(static_cast<std::int32_t>(ValueBufferSize));
    // A NULL takes the type of the other side over a zeroed value and stays NULL.
    if (candidate->IsNull) {
        std::memset(candidate->Value(), 0, ValueBufferSize);
    } else {
        // Clears what follows the text, which also gives it its NUL.
        std::memset(candidate->Value() + n, 0, ValueBufferSize - n);
        if (!ParseCanonicalDateTimeValue(candidate->Value(), other->DataType)) refuse();
    }
    // Reached only when the parse succeeded or the constant is NULL, so the new type always
    // matches what the buffer holds.
    candidate->DataType = other->DataType;
    candidate->Subtype = dstNone;
    candidate->Size = size;
    candidate->Scale = other->Scale;
}

// Finds the common result type for IF, IFNULL and COALESCE from the arguments starting at first.
// These must have been checked already.
void CheckValueArguments(const std::string& functionName, int errorCode, const std::string& databaseName,
                         const std::string& tableName, bool wrapBooleans, TExpToken* node, std::size_t first,
                         const std::string& context, bool allowUntyped) {
    (void)allowUntyped;
    std::vector<TExpToken*> values;
    for (std::size_t i = first; i < node->ArgumentCount(); ++i) {
        TExpToken* a = node->GetArgument(i);
        // A NULL constant has no type to offer and fits any other value, so it is left out. If
        // nothing else remains, the result would have no type and an error is raised.
        if (a && !IsNullConstant(a)) values.push_back(a);
    }
    if (values.empty())
        RaiseExpressionError(errorCode, databaseName, tableName,
                             "At least one of the " + functionName + " expression arguments in " + context +
                                 " must be a non-NULL value");
    // Each value is compared with its neighbour, not with all the others. Writing i + 1 < size()
    // keeps the unsigned arithmetic from wrapping below zero.
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
        if (!AreTypesComparable(values[i]->DataType, values[i]->Subtype, values[i + 1]->DataType,
                                values[i + 1]->Subtype, true))
            RaiseExpressionError(errorCode, databaseName, tableName,
                                 "Type mismatch between " + functionName + " expression arguments in " +
                                     context);
    // The first value that is no NULL constant decides the type.
    const TExpToken* lead = values.front();
    node->DataType = lead->DataType;
    node->Subtype = lead->Subtype;
    // For strings the largest size wins, so that any of the values fits: sizes 6 and 21 give 21.
    // With a BLOB among the values, or for another type, the first value's size and scale are
    // used.
    if (lead->DataType == dtString && std::none_of(values.begin(), values.end(), [](const TExpToken* a) {
            return a->DataType == dtBlob;
        })) {
        std::int32_t size = 0;
        std::uint8_t scale = 0;
        for (const TExpToken* a : values) {
            size = std::max(size, a->Size);
            scale = std::max(scale, a->Scale);
        }
        SetSize(node, size);
        node->Scale = scale;
    } else {
        SetSize(node, lead->Size);
        node->Scale = lead->Scale;
    }
    if (wrapBooleans && node->DataType == dtBoolean && WrapPosition(node)) WrapBooleanAsComparison(node);
}

// Turns a Boolean node into "node = True". The node keeps its address and a copy takes over its
// content, so pointers held by the parent or by a caller still lead to the right place in the
// tree.
void WrapBooleanAsComparison(TExpToken* node) {
    // The holders own both new tokens until the end, so an exception on the way does not leak
    // them.
    TExpressionHolder copy(AcquireExpToken());
    TExpressionHolder truth(AcquireExpToken());
    copy->Assign(*node);
    // The copy now hangs below the comparison, and the nodes under it must name it as their
    // parent, because WrapPosition goes by these links.
    copy->Parent = node;
    for (TExpToken* child : {copy->Left, copy->Right})
        if (child) child->Parent = copy.get();
    for (TExpToken* a : copy->Arguments)
        if (a) a->Parent = copy.get();
    truth->Kind = etkConstant;
    truth->Text = "True";
    truth->DataType = dtBoolean;
    truth->SetDataSize(2);
    const std::uint16_t one = 1;
    std::memcpy(truth->Value(), &one, 2);
    truth->Parent = node;
    // Kept aside, because the node is cleared and must return to the same place in the tree.
    TExpToken* parent = node->Parent;
    node->Clear();
    node->Parent = parent;
    node->Kind = etkBinary;
    node->Operator = eopEqual;
    node->Text = "=";
    node->DataType = dtBoolean;
    node->SetDataSize(2);
    // Ownership passes to the node as the last step, when nothing that could fail is left to do.
    node->Left = copy.release();
    node->Right = truth.release();
}
