/*
 * Decides from type and subtype codes alone whether operands, pairs and casts fit, and which type
 * and subtype a result gets. Nothing here keeps state or raises an error: a refusal is a false
 * return, and a pair without a result type gives dtUntyped. BinaryOperandsAllowed sends a pair to
 * LeftAccepted when the right side is untyped and to PairAccepted when both sides have types. The
 * result functions do not repeat that check, so their answer means something only for operands
 * that were accepted first. Public functions that take an operator reduce its code modulo 128, and
 * the helpers rely on that.
 */
#include "dbengine/expr/type_rules.h"

#include "dbengine/core/data_types.h"
#include "dbengine/expr/exp_token.h"

namespace {

// Leaves dtTime out, so a time is comparable with neither a date nor a timestamp.
bool IsDateOrStamp(std::uint8_t t) { return t == dtDate || t == dtTimestamp; }

// Types that may stand on the left of the operator at all.
bool LeftAccepted(std::uint8_t op, std::uint8_t t, std::uint8_t s) {
    // Consulted only when the right operand is untyped, so the left type alone must justify the
    // operator.
    switch (op) {
    case eopEqual:
    case eopNotEqual:
        return IsStringOrMemoType(t, s) || IsDateTimeType(t) || t == dtBoolean || IsNumericType(t) ||
               t == dtBytes;
    case eopGreater:
    case eopLess:
    case eopGreaterEqual:
    case eopLessEqual: return IsStringOrMemoType(t, s) || IsDateTimeType(t) || IsNumericType(t);
    case eopAnd:
    case eopOr: return t == dtBoolean;
    case eopAdd: return IsStringOrMemoType(t, s) || IsDateTimeType(t) || IsNumericType(t);
    case eopSubtract: return IsDateTimeType(t) || IsNumericType(t);
    case eopMultiply:
    case eopDivide: return IsNumericType(t);
    case eopMod: return IsIntegerType(t);
    default: return false;
    }
}

// Expects both types to be set, since BinaryOperandsAllowed handles untyped operands before
// calling this.
bool PairAccepted(std::uint8_t op, std::uint8_t lt, std::uint8_t ls, std::uint8_t rt, std::uint8_t rs) {
    switch (op) {
    case eopEqual:
    case eopNotEqual:
        if (lt == dtBoolean && rt == dtBoolean) return true;
        if (lt == dtBytes && rt == dtBytes) return true;
        // Booleans and bytes can be tested for equality but not ordered; the other pairs share the
        // ordering rules below.
        [[fallthrough]];
    case eopGreater:
    case eopLess:
    case eopGreaterEqual:
    case eopLessEqual:
        return (IsStringOrMemoType(lt, ls) && IsStringOrMemoType(rt, rs)) ||
               (IsDateOrStamp(lt) && IsDateOrStamp(rt)) || (IsNumericType(lt) && IsNumericType(rt)) ||
               (lt == dtTime && rt == dtTime);
    case eopAnd:
    case eopOr: return lt == dtBoolean && rt == dtBoolean;
    case eopAdd:
        if (IsStringOrMemoType(lt, ls)) return IsStringOrMemoType(rt, rs);
        // Only whole numbers shift a date or time: dtDate + dtInteger passes, dtDate + dtFloat and
        // dtDate + dtDate do not.
        if (IsDateTimeType(lt)) return IsIntegerType(rt);
        if (IsIntegerType(lt)) return IsDateTimeType(rt) || IsNumericType(rt);
        if (lt == dtFloat || lt == dtBcd) return IsNumericType(rt);
        return false;
    case eopSubtract:
        if (lt == dtDate) return rt == dtDate || IsIntegerType(rt);
        if (lt == dtTime) return rt == dtTime || IsIntegerType(rt);
        // The rule is one-sided: dtTimestamp - dtDate is accepted, while dtDate - dtTimestamp is
        // refused by the dtDate line above.
        if (lt == dtTimestamp) return IsDateTimeType(rt) || IsIntegerType(rt);
        return IsNumericType(lt) && IsNumericType(rt);
    case eopMultiply:
    case eopDivide: return IsNumericType(lt) && IsNumericType(rt);
    case eopMod: return IsIntegerType(lt) && IsIntegerType(rt);
    default: return false;
    }
}

std::uint8_t NumericResult(std::uint8_t op, std::uint8_t lt, std::uint8_t rt) {
    if (op == eopDivide) {
        // Division never yields an integer type: dtInteger / dtInteger gives dtFloat, dtBcd /
        // dtInteger gives dtBcd, and a dtFloat on either side forces dtFloat.
        if ((lt == dtBcd && rt != dtFloat) || (rt == dtBcd && lt != dtFloat)) return dtBcd;
        return dtFloat;
    }
    // The order of these tests is the precedence: dtFloat beats dtBcd, which beats dtLargeInt.
    if (lt == dtFloat || rt == dtFloat) return dtFloat;
    if (lt == dtBcd || rt == dtBcd) return dtBcd;
    if (lt == dtLargeInt || rt == dtLargeInt) return dtLargeInt;
    // Small types widen here, so dtSmallInt + dtWord gives dtInteger.
    return dtInteger;
}

}  // namespace

// A BLOB counts as text only with subtype dstMemo; allowUntyped additionally lets dtUntyped
// through.
bool IsStringOrMemoType(std::uint8_t type, std::uint8_t subtype, bool allowUntyped) {
    return type == dtString || (type == dtBlob && subtype == dstMemo) || (allowUntyped && type == dtUntyped);
}

bool IsMemoType(std::uint8_t type, std::uint8_t subtype, bool allowUntyped) {
    return (type == dtBlob && subtype == dstMemo) || (allowUntyped && type == dtUntyped);
}

bool IsNumericType(std::uint8_t type, bool allowUntyped) {
    switch (type) {
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBcd:
    case dtWord:
    case dtLargeInt: return true;
    default: return allowUntyped && type == dtUntyped;
    }
}

bool IsIntegerType(std::uint8_t type, bool allowUntyped) {
    switch (type) {
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: return true;
    default: return allowUntyped && type == dtUntyped;
    }
}

bool IsDateTimeType(std::uint8_t type, bool allowUntyped) {
    return type == dtDate || type == dtTime || type == dtTimestamp || (allowUntyped && type == dtUntyped);
}

bool UnaryOperandAllowed(std::uint8_t op, std::uint8_t type, bool allowUntyped) {
    // Codes 128 apart are treated as the same operator, here and in the other functions that take
    // one.
    op %= 128;
    if (type == dtUntyped)
        return allowUntyped && (op == eopNegate || op == eopPlusSign || op == eopNot || op == eopIsNull ||
                                op == eopIsNotNull);
    switch (op) {
    case eopNot:
    case eopIsNull:
    case eopIsNotNull: return type == dtBoolean;
    case eopPlusSign:
        // dtWord may take a plus sign but not a negation, which is why it is tested before falling
        // into the shared list.
        if (type == dtWord) return true;
        [[fallthrough]];
    case eopNegate:
        return type == dtDate || type == dtSmallInt || type == dtInteger || type == dtFloat ||
               type == dtBcd || type == dtTime || type == dtTimestamp || type == dtLargeInt;
    default: return false;
    }
}

std::uint8_t UnaryResultType(std::uint8_t op, std::uint8_t type) {
    op %= 128;
    if (op == eopNot || op == eopIsNull || op == eopIsNotNull) return dtBoolean;
    // Negation and plus sign keep the operand's type, so a negated dtSmallInt stays dtSmallInt.
    return type;
}

std::uint8_t UnaryResultSubtype(std::uint8_t op, std::uint8_t subtype) {
    op %= 128;
    if (op == eopNot || op == eopIsNull || op == eopIsNotNull) return dstNone;
    return subtype;
}

bool BinaryOperandsAllowed(std::uint8_t op, std::uint8_t leftType, std::uint8_t leftSubtype,
                           std::uint8_t rightType, std::uint8_t rightSubtype, bool allowUntyped) {
    op %= 128;
    // An untyped left operand is refused even with allowUntyped set, so an untyped operand can
    // only stand on the right.
    if (leftType == dtUntyped) return false;
    if (rightType == dtUntyped) {
        if (!allowUntyped) return false;
        // A BLOB column may be compared with NULL.
        return LeftAccepted(op, leftType, leftSubtype) || leftType == dtBlob;
    }
    return PairAccepted(op, leftType, leftSubtype, rightType, rightSubtype);
}

std::uint8_t BinaryResultType(std::uint8_t op, std::uint8_t leftType, std::uint8_t rightType) {
    op %= 128;
    switch (op) {
    case eopEqual:
    case eopNotEqual:
    case eopGreater:
    case eopLess:
    case eopGreaterEqual:
    case eopLessEqual:
    case eopAnd:
    case eopOr: return dtBoolean;
    default: break;
    }
    const bool stringy =
        (leftType == dtString || leftType == dtBlob) && (rightType == dtString || rightType == dtBlob);
    // One BLOB operand is enough to make the concatenation a BLOB; dtString + dtBlob gives dtBlob,
    // and BinaryResultSubtype marks it dstMemo.
    if (op == eopAdd && stringy) return leftType == dtString && rightType == dtString ? dtString : dtBlob;
    if (op == eopAdd || op == eopSubtract) {
        // Shifting by an integer keeps the date or time type. The integer may come first only in
        // an addition, so 5 + date is a date.
        if (IsDateTimeType(leftType) && IsIntegerType(rightType)) return leftType;
        if (op == eopAdd && IsIntegerType(leftType) && IsDateTimeType(rightType)) return rightType;
        if (op == eopSubtract) {
            // A difference of two dates or two times is a dtInteger, but anything subtracted from
            // a timestamp, a plain date or time included, gives dtFloat.
            if (leftType == dtDate && rightType == dtDate) return dtInteger;
            if (leftType == dtTime && rightType == dtTime) return dtInteger;
            if (leftType == dtTimestamp && IsDateTimeType(rightType)) return dtFloat;
        }
    }
    if ((op == eopAdd || op == eopSubtract || op == eopMultiply || op == eopDivide || op == eopMod) &&
        IsNumericType(leftType) && IsNumericType(rightType))
        return NumericResult(op, leftType, rightType);
    return dtUntyped;
}

std::uint8_t BinaryResultSubtype(std::uint8_t op, std::uint8_t leftType, std::uint8_t leftSubtype,
                                 std::uint8_t rightType, std::uint8_t rightSubtype) {
    op %= 128;
    switch (op) {
    case eopAdd:
        // Text is settled by type first, so the money rules below see only operands whose left
        // side is neither string nor BLOB.
        if (leftType == dtString) return rightType == dtBlob ? dstMemo : dstNone;
        if (leftType == dtBlob) return dstMemo;
        [[fallthrough]];
    case eopMultiply:
        // Addition and multiplication take dstMoney from either side: a plain 2 * money is money,
        // just as money * 2 is.
        if (leftSubtype == dstNone) return rightSubtype == dstMoney ? dstMoney : dstNone;
        return leftSubtype == dstMoney && IsNumericType(rightType) ? dstMoney : dstNone;
    case eopSubtract:
    // Here only the left side passes dstMoney on: money / 4 stays money, while 100 / money has
    // subtype dstNone.
    case eopDivide: return leftSubtype == dstMoney && IsNumericType(rightType) ? dstMoney : dstNone;
    default: return dstNone;
    }
}

bool AreTypesComparable(std::uint8_t leftType, std::uint8_t leftSubtype, std::uint8_t rightType,
                        std::uint8_t rightSubtype, bool allowUntyped) {
    // The sides are not interchangeable: this branch admits an untyped right side against a typed
    // left one, including a BLOB that is not a memo.
    if (rightType == dtUntyped)
        return allowUntyped && leftType != dtUntyped && leftType != dtVarBytes &&
               (IsStringOrMemoType(leftType, leftSubtype) || IsDateTimeType(leftType) ||
                leftType == dtBoolean || IsNumericType(leftType) || leftType == dtBytes ||
                leftType == dtBlob);
    if (IsStringOrMemoType(leftType, leftSubtype)) return IsStringOrMemoType(rightType, rightSubtype);
    if (IsDateOrStamp(leftType)) return IsDateOrStamp(rightType);
    if (leftType == dtBoolean) return rightType == dtBoolean;
    if (IsNumericType(leftType)) return IsNumericType(rightType);
    if (leftType == dtBytes) return rightType == dtBytes;
    if (leftType == dtTime) return rightType == dtTime;
    // A BLOB without dstMemo ends here when the right side has a type, so two such BLOBs are not
    // comparable.
    return false;
}

bool CastAllowed(std::uint8_t targetType, std::uint8_t sourceType, bool allowUntyped) {
    if (targetType == dtUntyped) return false;
    // Must come before the untyped test: these targets take every source, even an untyped one when
    // allowUntyped is false.
    if (targetType == dtString || targetType == dtBlob || targetType == dtBytes || targetType == dtVarBytes)
        return true;
    if (sourceType == dtUntyped) return allowUntyped;
    switch (targetType) {
    case dtString:
    case dtBlob:
    case dtBytes:
    case dtVarBytes: return true;
    case dtDate:
        // A time cannot become a date, nor a date a time, though both convert to dtTimestamp. A
        // dtBlob source is refused by this target and by all those below.
        return sourceType == dtString || sourceType == dtDate || sourceType == dtBytes ||
               sourceType == dtTimestamp || sourceType == dtVarBytes;
    case dtTime:
        return sourceType == dtString || sourceType == dtBytes || sourceType == dtTime ||
               sourceType == dtTimestamp || sourceType == dtVarBytes;
    case dtTimestamp:
        return sourceType == dtString || sourceType == dtDate || sourceType == dtBytes ||
               sourceType == dtTime || sourceType == dtTimestamp || sourceType == dtVarBytes;
    case dtBoolean:
        // Of the numeric types only dtFloat is missing here, so a float cannot be cast to a
        // boolean.
        return sourceType == dtString || sourceType == dtBoolean || sourceType == dtSmallInt ||
               sourceType == dtInteger || sourceType == dtBcd || sourceType == dtBytes ||
               sourceType == dtWord || sourceType == dtVarBytes || sourceType == dtLargeInt;
    case dtSmallInt:
    case dtWord:
        return sourceType == dtString || sourceType == dtBoolean || IsNumericType(sourceType) ||
               sourceType == dtBytes || sourceType == dtVarBytes;
    case dtInteger:
    case dtFloat:
    case dtBcd:
    case dtLargeInt:
        // Unlike dtSmallInt and dtWord above, these targets refuse a dtBoolean source.
        return sourceType == dtString || IsNumericType(sourceType) || sourceType == dtBytes ||
               sourceType == dtVarBytes;
    default: return false;
    }
}
