/*
 * Computes the value of an expression tree for the current row. EvaluateNode picks the work by
 * node kind; operands are evaluated first through TOperand, and the operator functions then write
 * into a result node whose type, size and scale were set beforehand from the source node. In pool
 * mode the value nodes are pooled copies given back after use; a cached evaluator writes into a
 * mirror of the tree that it keeps between rows. Chains along left operands are walked in loops,
 * so a long AND or a long sum does not recurse once per link. Arithmetic that has no value, such
 * as a division by zero, gives NULL, while an overlong concatenation or an illegal column raises
 * an error.
 */
#include "dbengine/expr/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/evaluation_core.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/expr/expr_links.h"
#include "dbengine/expr/type_check.h"
#include "dbengine/expr/type_rules.h"

namespace {

// A Currency counts ten-thousandths, so 1.25 is held as 12500; multiplying whole units by this
// puts them on the same footing.
constexpr long double kCurrencyScale = 10000.0L;

bool IsTextType(std::uint8_t t) { return t == dtString || t == dtBlob; }

// A value in ten-thousandths rounded to the nearest whole (ties to even);
// false beyond the currency range.
bool RoundToCurrency(long double x, Currency& c) {
    // A NaN would pass both range tests below, as comparisons with it are false, and reach a cast
    // that is undefined for it.
    if (!std::isfinite(x)) return false;
    const long double r = std::nearbyint(x);
    // The upper test is >= because the limit rounds up to 2^63 where long double is no wider than
    // double, and 2^63 itself does not fit a Currency.
    if (r >= 9223372036854775807.0L || r < -9223372036854775807.0L) return false;
    c = static_cast<Currency>(r);
    return true;
}

// Strings compare as index keys do: under locale 0 byte by byte up to the
// terminating zero (keys are zero-padded), otherwise by the locale's
// collation.
int CompareText(std::int32_t locale, const char* a, const char* b, bool ignoreCase, std::uint32_t length) {
    // A length of 0 sets no limit here; with length 3, 'abcd' and 'abcx' compare equal. The result
    // is brought to -1, 0 or 1 since the C functions promise only a sign.
    if (locale == 0 && !ignoreCase) {
        const int c = length ? std::strncmp(a, b, length) : std::strcmp(a, b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return CompareLocaleStrings(locale, a, b, ignoreCase, length);
}

// A NULL counts as false, which is what keeps AND and OR two-valued; callers test for nonzero and
// not for one particular true value.
std::uint16_t BooleanOf(const TExpToken* node) { return node->IsNull ? 0 : GetValue<std::uint16_t>(node); }

// -1, 0 or 1 for two non-NULL values of comparable types.
int CompareNumeric(const TExpToken* l, const TExpToken* r) {
    const std::uint8_t lt = l->DataType, rt = r->DataType;
    // A float on either side decides first, so a BCD beside it is compared in whole units and not
    // in ten-thousandths.
    if (lt == dtFloat || rt == dtFloat) {
        const long double a = ValueAsFloat(lt, l->Value()), b = ValueAsFloat(rt, r->Value());
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // Two BCD values compare exactly, as 64-bit counts of ten-thousandths.
    if (lt == dtBcd && rt == dtBcd) {
        const Currency a = CurrencyOf(l), b = CurrencyOf(r);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (lt == dtBcd || rt == dtBcd) {
        // The other operand is scaled up instead of the BCD being divided down, which would bring
        // in binary fractions: 1.5 against the integer 2 compares 15000 with 20000 and gives -1.
        const long double a = lt == dtBcd ? static_cast<long double>(CurrencyOf(l))
                                          : ValueAsFloat(lt, l->Value()) * kCurrencyScale;
        const long double b = rt == dtBcd ? static_cast<long double>(CurrencyOf(r))
                                          : ValueAsFloat(rt, r->Value()) * kCurrencyScale;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const std::int64_t a = ValueAsLargeInt(lt, l->Value()), b = ValueAsLargeInt(rt, r->Value());
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Puts the three date and time types on one scale: a date becomes the timestamp with time 0 on
// that day, and a time stays its bare count with no day in it.
double StampOf(const TExpToken* node) {
    if (node->DataType == dtDate) return TimestampOf(GetValue<std::int32_t>(node), 0);
    if (node->DataType == dtTime) return GetValue<std::int32_t>(node);
    return GetValue<double>(node);
}

int Sign(long double a, long double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Bytes compare over the left operand's size. Where the right operand holds
// fewer bytes, its missing tail counts as zero bytes (fixed-size bytes values
// are zero-padded); a size beyond a value buffer counts only what the buffer
// holds. Nothing past either value is read.
int CompareBytesValues(const TExpToken* l, const TExpToken* r) {
    // The bytes that can really be read: a negative size or a node without a buffer gives 0.
    const auto held = [](const TExpToken* t) {
        return static_cast<std::uint32_t>(std::clamp(t->Size, 0, t->Value() ? t->Capacity() : 0));
    };
    const std::uint32_t left = held(l), right = held(r);
    // With left 01 02 and right 01 02 03 just two bytes are compared and the answer is 0, so
    // swapping the operands can change the result.
    if (right >= left) return CompareBytes(l->Value(), r->Value(), left);
    if (int c = CompareBytes(l->Value(), r->Value(), right)) return c;
    const std::uint8_t* tail = l->Value() + right;
    // The common part was equal, so the left tail decides: 01 02 00 against 01 02 gives 0, and 01
    // 02 05 against 01 02 gives 1.
    return std::any_of(tail, tail + (left - right), [](std::uint8_t b) { return b != 0; }) ? 1 : 0;
}

// The integer types and float: most comparisons and arithmetic meet only
// these, and they take the short paths below (with the results of the
// general ones).
bool IsPlainNumber(std::uint8_t t) {
    return t == dtInteger || t == dtFloat || t == dtSmallInt || t == dtWord || t == dtLargeInt;
}

std::int64_t PlainInteger(const TExpToken* node) {
    // The default reads eight bytes and so serves largeint; callers must rule out a float first,
    // or its bits would be taken for an integer.
    switch (node->DataType) {
    case dtInteger: return GetValue<std::int32_t>(node);
    case dtSmallInt: return GetValue<std::int16_t>(node);
    case dtWord: return GetValue<std::uint16_t>(node);
    default: return GetValue<std::int64_t>(node);
    }
}

// CompareNumeric for two plain numbers. A float meets a 32-bit or smaller
// integer exactly as a double; a largeint beside a float still goes through
// long double.
int ComparePlainNumbers(const TExpToken* l, const TExpToken* r) {
    const std::uint8_t lt = l->DataType, rt = r->DataType;
    if (lt != dtFloat && rt != dtFloat) {
        const std::int64_t a = PlainInteger(l), b = PlainInteger(r);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // A double holds whole numbers exactly only up to 2^53: the largeint 9007199254740993 would
    // become 9007199254740992 and wrongly equal that float. Integers of 32 bits or fewer have no
    // such trouble and take the double path below.
    if (lt == dtLargeInt || rt == dtLargeInt) return CompareNumeric(l, r);
    const double a = lt == dtFloat ? GetValue<double>(l) : static_cast<double>(PlainInteger(l));
    const double b = rt == dtFloat ? GetValue<double>(r) : static_cast<double>(PlainInteger(r));
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ValueAsFloat with the two commonest types first.
long double FloatOperand(const TExpToken* node) {
    if (node->DataType == dtFloat) return GetValue<double>(node);
    if (node->DataType == dtInteger) return GetValue<std::int32_t>(node);
    return ValueAsFloat(node->DataType, node->Value());
}

// Compares two non-NULL values; equalOnly types (boolean, bytes) give 0 or 1.
int CompareValues(const TExpToken* l, const TExpToken* r, std::int32_t locale) {
    const std::uint8_t lt = l->DataType, rt = r->DataType;
    // Text is tested before the other types, so one text operand is enough to make this a
    // comparison of texts under the locale.
    if (IsTextType(lt) || IsTextType(rt)) return CompareText(locale, TextOf(l), TextOf(r), false, 0);
    if (lt == dtDate && rt == dtDate) {
        const std::int32_t a = GetValue<std::int32_t>(l), b = GetValue<std::int32_t>(r);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (lt == dtTime && rt == dtTime) {
        const std::int32_t a = GetValue<std::int32_t>(l), b = GetValue<std::int32_t>(r);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // Pairs of different date and time types meet as timestamps: a date equals the timestamp at
    // time 0 of that day and is less than one later the same day. Same-type dates and times were
    // compared as 32-bit integers above.
    if (IsDateTimeType(lt) && IsDateTimeType(rt)) return Sign(StampOf(l), StampOf(r));
    // Both sides are reduced to zero or nonzero first, so two true values with different bits,
    // such as 1 and 0xFFFF, are equal.
    if (lt == dtBoolean && rt == dtBoolean)
        return (GetValue<std::uint16_t>(l) != 0) == (GetValue<std::uint16_t>(r) != 0) ? 0 : 1;
    if ((lt == dtBytes || lt == dtVarBytes) && (rt == dtBytes || rt == dtVarBytes))
        return CompareBytesValues(l, r);
    if (IsNumericType(lt) && IsNumericType(rt)) return CompareNumeric(l, r);
    return 0;
}

bool ComparisonHolds(std::uint8_t op, int cmp) {
    switch (op) {
    case eopEqual: return cmp == 0;
    case eopNotEqual: return cmp != 0;
    case eopGreater: return cmp > 0;
    case eopLess: return cmp < 0;
    case eopGreaterEqual: return cmp >= 0;
    case eopLessEqual: return cmp <= 0;
    default: return false;
    }
}

// Writes a true or false answer even when operands are NULL. For = and <>, two NULLs are equal and
// a NULL differs from any value. For the ordering operators, a NULL string is read as the empty
// text, while for other types a NULL beside a value makes the test false. An untyped operand
// counts as NULL, so the shortcut for common pairs lets it fall through to these rules.
void EvaluateComparison(std::uint8_t op, const TExpToken* l, const TExpToken* r, TExpToken* result,
                        std::int32_t locale) {
    if (!l->IsNull && !r->IsNull) {
        // The commonest pairs first, compared as CompareValues would.
        const std::uint8_t lt = l->DataType, rt = r->DataType;
        if (IsPlainNumber(lt) && IsPlainNumber(rt)) {
            SetBooleanResult(result, ComparisonHolds(op, ComparePlainNumbers(l, r)));
            return;
        }
        if (lt == dtBoolean && rt == dtBoolean) {
            const bool same = (GetValue<std::uint16_t>(l) != 0) == (GetValue<std::uint16_t>(r) != 0);
            SetBooleanResult(result, ComparisonHolds(op, same ? 0 : 1));
            return;
        }
    }
    const bool ln = l->IsNull || l->DataType == dtUntyped, rn = r->IsNull || r->DataType == dtUntyped;
    if (op == eopEqual || op == eopNotEqual) {
        if (ln || rn) {
            const bool equal = ln && rn;
            SetBooleanResult(result, op == eopEqual ? equal : !equal);
            return;
        }
        SetBooleanResult(result, ComparisonHolds(op, CompareValues(l, r, locale)));
        return;
    }
    // This must come before the test for a single NULL: NULL < 'a' compares the empty text with
    // 'a' and holds, although NULL = '' was answered as false above.
    const bool strings = IsStringOrMemoType(l->DataType, l->Subtype, true) &&
                         IsStringOrMemoType(r->DataType, r->Subtype, true) &&
                         (IsTextType(l->DataType) || IsTextType(r->DataType));
    if (strings) {
        SetBooleanResult(result, ComparisonHolds(op, CompareText(locale, TextOf(l), TextOf(r), false, 0)));
        return;
    }
    if (ln != rn) {
        SetBooleanResult(result, false);
        return;
    }
    // Two NULLs count as equal here, so <= and >= hold for them and < and > do not.
    SetBooleanResult(result, ComparisonHolds(op, ln ? 0 : CompareValues(l, r, locale)));
}

// A NULL operand adds nothing, so 'a' + NULL gives 'a', and the result is not NULL even when both
// operands are.
void Concatenate(const TExpToken* l, const TExpToken* r, TExpToken* result) {
    const char* a = TextOf(l);
    const char* b = TextOf(r);
    const std::size_t na = std::strlen(a), nb = std::strlen(b);
    RequireStringLength(std::uint64_t{na} + nb, "concatenation");
    // Size counts the terminating zero, so a result of size 6 has room for five characters: 'abc'
    // + 'defg' takes three from the left, two from the right and gives 'abcde'. The error above
    // concerns the engine's limit on the full length; this cut concerns the size of the result
    // node.
    const std::size_t room = result->Size > 0 ? static_cast<std::size_t>(result->Size) - 1 : 0;
    const std::size_t ca = std::min(na, room), cb = std::min(nb, room - ca);
    result->SetCapacity(static_cast<std::int32_t>(ca + cb + 1));
    char* out = reinterpret_cast<char*>(result->Value());
    // The left text may be the result's own value (a + b into a's node never
    // happens, but memmove keeps it safe).
    std::memmove(out, a, ca);
    std::memmove(out + ca, b, cb);
    out[ca + cb] = 0;
    result->IsNull = 0;
}

// Tries the cases from special to general: a timestamp minus any moment, then two dates or two
// times subtracted, then a moment moved by a count. Both operands must be non-NULL, which
// EvaluateBinaryOperator has checked before calling. A timestamp case writes a double and the
// others a 32-bit integer.
void DateTimeArithmetic(std::uint8_t op, const TExpToken* l, const TExpToken* r, TExpToken* result) {
    const std::uint8_t lt = l->DataType, rt = r->DataType;
    // Going through unsigned keeps the low 32 bits, so one past 2147483647 becomes -2147483648
    // instead of a signed overflow.
    auto wrap32 = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    if (op == eopSubtract && lt == dtTimestamp && IsDateTimeType(rt)) {
        PutValue<double>(result,
                         GetValue<double>(l) - (rt == dtDate   ? TimestampOf(GetValue<std::int32_t>(r), 0)
                                                : rt == dtTime ? GetValue<std::int32_t>(r)
                                                               : GetValue<double>(r)));
        return;
    }
    // The left value is widened to 64 bits before the subtraction, so that the difference itself
    // cannot overflow; wrap32 then narrows it.
    if (op == eopSubtract && lt == rt && (lt == dtDate || lt == dtTime)) {
        PutValue<std::int32_t>(result,
                               wrap32(std::int64_t{GetValue<std::int32_t>(l)} - GetValue<std::int32_t>(r)));
        return;
    }
    // The moment may stand on either side of a plus, so 5 + date is computed as date + 5.
    const bool leftIsMoment = IsDateTimeType(lt);
    const TExpToken* moment = leftIsMoment ? l : r;
    const TExpToken* count = leftIsMoment ? r : l;
    if (moment->DataType == dtTimestamp) {
        // The float holds any millisecond count: a largeint is added whole.
        const long double n = static_cast<long double>(ValueAsLargeInt(count->DataType, count->Value()));
        const long double stamp = GetValue<double>(moment);
        PutValue<double>(result, static_cast<double>(op == eopSubtract ? stamp - n : stamp + n));
        return;
    }
    // Days and times are 32-bit: a largeint gives its low 32 bits.
    const std::int32_t n = ValueAsInteger(count->DataType, count->Value());
    // The count is widened before it is negated, because -(-2147483648) has no 32-bit value.
    const std::int64_t delta = op == eopSubtract ? -std::int64_t{n} : n;
    PutValue<std::int32_t>(result, wrap32(GetValue<std::int32_t>(moment) + delta));
}

// The width comes from the result's type, not from the operands': for a largeint result two 32-bit
// operands are widened first, so 2147483647 + 1 gives 2147483648, while an integer result wraps to
// -2147483648. Unsigned arithmetic makes this wrapping well defined.
void IntegerArithmetic(std::uint8_t op, const TExpToken* l, const TExpToken* r, TExpToken* result) {
    if (result->DataType == dtLargeInt) {
        const std::uint64_t a = static_cast<std::uint64_t>(ValueAsLargeInt(l->DataType, l->Value()));
        const std::uint64_t b = static_cast<std::uint64_t>(ValueAsLargeInt(r->DataType, r->Value()));
        std::uint64_t v = 0;
        switch (op) {
        case eopAdd: v = a + b; break;
        case eopSubtract: v = a - b; break;
        case eopMultiply: v = a * b; break;
        case eopMod: {
            const std::int64_t sb = static_cast<std::int64_t>(b);
            // A zero divisor gives NULL. A divisor of -1 is answered without dividing, since the
            // remainder is 0 for any dividend and the smallest 64-bit integer divided by -1
            // overflows. Otherwise the sign follows the dividend: -7 mod 3 is -1.
            if (sb == 0) return SetNullResult(result);
            v = sb == -1 ? 0 : static_cast<std::uint64_t>(static_cast<std::int64_t>(a) % sb);
            break;
        }
        default: return SetNullResult(result);
        }
        PutValue<std::int64_t>(result, static_cast<std::int64_t>(v));
        return;
    }
    // Operands wider than 32 bits lose their upper half here, before the operation and not after
    // it.
    const std::uint32_t a = static_cast<std::uint32_t>(ValueAsInteger(l->DataType, l->Value()));
    const std::uint32_t b = static_cast<std::uint32_t>(ValueAsInteger(r->DataType, r->Value()));
    std::uint32_t v = 0;
    switch (op) {
    case eopAdd: v = a + b; break;
    case eopSubtract: v = a - b; break;
    case eopMultiply: v = a * b; break;
    case eopMod: {
        const std::int32_t sb = static_cast<std::int32_t>(b);
        // The same two special divisors as in the 64-bit case: 0 gives NULL, and -1 would overflow
        // with the smallest 32-bit integer.
        if (sb == 0) return SetNullResult(result);
        v = sb == -1 ? 0 : static_cast<std::uint32_t>(static_cast<std::int32_t>(a) % sb);
        break;
    }
    default: return SetNullResult(result);
    }
    PutValue<std::int32_t>(result, static_cast<std::int32_t>(v));
}

void FloatArithmetic(std::uint8_t op, const TExpToken* l, const TExpToken* r, TExpToken* result) {
    // The work is done in long double and narrowed to double once, when the result is stored.
    const long double a = FloatOperand(l), b = FloatOperand(r);
    long double v = 0;
    switch (op) {
    case eopAdd: v = a + b; break;
    case eopSubtract: v = a - b; break;
    case eopMultiply: v = a * b; break;
    case eopDivide:
        // The test also catches negative zero, so a division by zero gives NULL and not an
        // infinity.
        if (b == 0) return SetNullResult(result);
        v = a / b;
        break;
    default: return SetNullResult(result);
    }
    PutValue<double>(result, static_cast<double>(v));
}

// Computes in ten-thousandths, whichever of the operands is BCD. a and b are the operands in that
// scale, while lv and rv are the same values in whole units; the products and quotients below mix
// the two so that the scale is applied exactly once in v.
void BcdArithmetic(std::uint8_t op, const TExpToken* l, const TExpToken* r, TExpToken* result) {
    const bool lb = l->DataType == dtBcd, rb = r->DataType == dtBcd;
    const long double lv = ValueAsFloat(l->DataType, l->Value());  // whole units
    const long double rv = ValueAsFloat(r->DataType, r->Value());
    const long double a = lb ? static_cast<long double>(CurrencyOf(l)) : lv * kCurrencyScale;
    const long double b = rb ? static_cast<long double>(CurrencyOf(r)) : rv * kCurrencyScale;
    long double v = 0;
    switch (op) {
    case eopAdd: v = a + b; break;
    case eopSubtract: v = a - b; break;
    // Two scaled factors carry the scale twice, so one is divided out: 1.5 * 2 as BCDs is 15000 *
    // 20000 / 10000 = 30000, that is 3. With one BCD operand the other is taken in whole units:
    // 15000 * 2 = 30000.
    case eopMultiply: v = lb && rb ? a * b / kCurrencyScale : (lb ? a * rv : lv * b); break;
    case eopDivide:
        // A BCD divisor is tested on its exact count, any other on its value in whole units.
        if ((rb && CurrencyOf(r) == 0) || (!rb && rv == 0)) return SetNullResult(result);
        // Between two BCDs the scales cancel and one is put back: 3 / 2 is 30000 / 20000 * 10000 =
        // 15000. A BCD divided by a plain number keeps its scale: 30000 / 2 = 15000. A plain
        // number divided by a BCD lacks the scale twice: 3 / 20000 * 10000 * 10000 = 15000.
        if (lb && rb)
            v = a / b * kCurrencyScale;
        else if (lb)
            v = a / rv;
        else
            v = lv / b * kCurrencyScale * kCurrencyScale;
        break;
    default: return SetNullResult(result);
    }
    Currency c = 0;
    // A value outside the currency range becomes NULL instead of wrapping as the integer types do.
    if (!RoundToCurrency(v, c)) return SetNullResult(result);
    // A BCD on the left sets the scale; the right operand's scale is used when the left is not
    // BCD.
    PutCurrency(result, c, lb ? l->Scale : r->Scale);
}

}  // namespace

// ---- shared helpers ----------------------------------------------------------

Currency CurrencyOf(const TExpToken* node) {
    TBcd bcd;
    // The value is copied out, since the bytes of a value buffer need not be aligned for a TBcd;
    // the node must hold a whole one.
    std::memcpy(&bcd, node->Value(), sizeof bcd);
    return BcdToCurrency(bcd);
}

void PutCurrency(TExpToken* node, Currency c, int scale) {
    const TBcd bcd = CurrencyToBcd(scale, c);
    node->SetCapacity(static_cast<std::int32_t>(sizeof bcd));
    std::memcpy(node->Value(), &bcd, sizeof bcd);
}

// The bytes are zeroed as well as flagged because NOT reads its operand's value without looking at
// IsNull: a boolean set to NULL here counts there as false, and its NOT is true.
void SetNullResult(TExpToken* result) {
    result->IsNull = 1;
    if (result->Size > 0) {
        result->SetCapacity(result->Size);
        std::memset(result->Value(), 0, static_cast<std::size_t>(result->Size));
    }
}

void SetBooleanResult(TExpToken* result, bool value) {
    result->IsNull = 0;
    PutValue<std::uint16_t>(result, NormalizeBoolean(value ? 0xFFFF : 0));
}

// Zeros enough for any comparison length, so that a NULL compares as the
// empty string however far a comparison looks.
const char kNoText[65537] = {};

// The answer is never a null pointer, so callers can scan it at once; a value that is present must
// end in a zero byte, since no length goes with it.
const char* TextOf(const TExpToken* node) {
    if (node->IsNull || !node->Value() || node->DataType == dtUntyped) return kNoText;
    return reinterpret_cast<const char*>(node->Value());
}

void CopyValue(TExpToken* destination, const TExpToken* source) {
    destination->IsNull = source->IsNull;
    const std::int32_t n = std::max(source->Size, 0);
    if (n > 0) {
        destination->SetCapacity(n);
        // The source's Size may exceed the buffer it holds, so the copy stops at its capacity,
        // although the destination still takes the full Size.
        std::memcpy(destination->Value(), source->Value(),
                    static_cast<std::size_t>(std::min(n, source->Capacity())));
    }
    destination->Size = n;
}

long double ValueAsFloat(std::uint8_t type, const std::uint8_t* value) {
    switch (type) {
    case dtFloat: {
        double v;
        std::memcpy(&v, value, 8);
        return v;
    }
    case dtBcd: {
        TBcd bcd;
        std::memcpy(&bcd, value, sizeof bcd);
        // A BCD comes back in whole units, unlike CurrencyOf, which gives ten-thousandths; code
        // that uses both must not mix them.
        return static_cast<long double>(BcdToCurrency(bcd)) / kCurrencyScale;
    }
    default: return static_cast<long double>(ValueAsLargeInt(type, value));
    }
}

std::int32_t ValueAsInteger(std::uint8_t type, const std::uint8_t* value) {
    // Keeps the low 32 bits and raises nothing on overflow: the largeint 4294967301 gives 5.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(ValueAsLargeInt(type, value))));
}

// ---- operators -----------------------------------------------------------------

void EvaluateUnaryOperator(std::uint8_t op, const TExpToken* operand, TExpToken* result) {
    // Just the low seven bits select the operator, so a code with the top bit set acts like the
    // one without it.
    op %= 128;
    switch (op) {
    // These three answer for a NULL operand too, so they must come before the test that turns a
    // NULL operand into a NULL result.
    case eopIsNull: SetBooleanResult(result, operand->IsNull != 0); return;
    case eopIsNotNull: SetBooleanResult(result, operand->IsNull == 0); return;
    case eopNot: SetBooleanResult(result, GetValue<std::uint16_t>(operand) == 0); return;
    default: break;
    }
    if (operand->IsNull || operand->DataType == dtUntyped) return SetNullResult(result);
    result->IsNull = 0;
    const bool negate = op == eopNegate;
    switch (operand->DataType) {
    case dtSmallInt: {
        // The value is negated as unsigned, so that -32768, which has no positive counterpart in
        // 16 bits, stays -32768 without a signed overflow. The wider integers and the currency
        // below follow the same pattern.
        const std::uint16_t v = GetValue<std::uint16_t>(operand);
        PutValue<std::uint16_t>(result, negate ? static_cast<std::uint16_t>(0u - v) : v);
        break;
    }
    case dtWord: PutValue<std::uint16_t>(result, GetValue<std::uint16_t>(operand)); break;
    case dtInteger:
    case dtDate:
    case dtTime: {
        const std::uint32_t v = GetValue<std::uint32_t>(operand);
        PutValue<std::uint32_t>(result, negate ? 0u - v : v);
        break;
    }
    case dtLargeInt: {
        const std::uint64_t v = GetValue<std::uint64_t>(operand);
        PutValue<std::uint64_t>(result, negate ? 0u - v : v);
        break;
    }
    case dtFloat:
    case dtTimestamp: {
        const double v = GetValue<double>(operand);
        PutValue<double>(result, negate ? -v : v);
        break;
    }
    case dtBcd: {
        const Currency c = CurrencyOf(operand);
        PutCurrency(result, negate ? static_cast<Currency>(0ull - static_cast<std::uint64_t>(c)) : c,
                    operand->Scale);
        break;
    }
    // Other types, text among them, pass through unchanged, and CopyValue also takes over the
    // operand's size.
    default: CopyValue(result, operand); break;
    }
}

// The operators are grouped by how they treat NULL. Comparisons, AND and OR deal with it
// themselves and give true or false; joining texts reads it as empty; the remaining arithmetic
// gives NULL when either operand is NULL or untyped. The caller must have set the result's type,
// because it selects both concatenation and the kind of arithmetic.
void EvaluateBinaryOperator(std::uint8_t op, const TExpToken* left, const TExpToken* right, TExpToken* result,
                            std::int32_t locale) {
    op %= 128;
    switch (op) {
    case eopEqual:
    case eopNotEqual:
    case eopGreater:
    case eopLess:
    case eopGreaterEqual:
    case eopLessEqual: EvaluateComparison(op, left, right, result, locale); return;
    case eopAnd: SetBooleanResult(result, BooleanOf(left) != 0 && BooleanOf(right) != 0); return;
    case eopOr: SetBooleanResult(result, BooleanOf(left) != 0 || BooleanOf(right) != 0); return;
    default: break;
    }
    // This has to precede the NULL test below, or 'a' + NULL would be NULL and not 'a'.
    if (op == eopAdd && IsTextType(result->DataType)) {
        Concatenate(left, right, result);
        return;
    }
    if (left->IsNull || right->IsNull || left->DataType == dtUntyped || right->DataType == dtUntyped)
        return SetNullResult(result);
    // PutValue leaves the null flag alone, so it is cleared here; the arithmetic functions set it
    // again when they find no value.
    result->IsNull = 0;
    // The operands are looked at before the result's type, because moments need their own rules
    // even where the result is stored as a plain number.
    if (IsDateTimeType(left->DataType) || IsDateTimeType(right->DataType)) {
        DateTimeArithmetic(op, left, right, result);
        return;
    }
    switch (result->DataType) {
    case dtInteger:
    case dtLargeInt: IntegerArithmetic(op, left, right, result); break;
    case dtFloat: FloatArithmetic(op, left, right, result); break;
    case dtBcd: BcdArithmetic(op, left, right, result); break;
    default: SetNullResult(result); break;
    }
}

// The right operand comes before the left in the parameters, after the result. An operator other
// than = is answered as <>, and NULLs follow the rules of those two: two NULLs are equal, and one
// NULL differs from any text.
void EvaluatePartialCompare(std::uint8_t op, std::int32_t partialLength, bool caseInsensitive,
                            std::int32_t locale, TExpToken* result, const TExpToken* right,
                            const TExpToken* left) {
    op %= 128;
    const bool ln = left->IsNull || left->DataType == dtUntyped,
               rn = right->IsNull || right->DataType == dtUntyped;
    if (ln || rn) {
        const bool equal = ln && rn;
        SetBooleanResult(result, op == eopEqual ? equal : !equal);
        return;
    }
    // The mask limits the length to 65535. With length 2, 'Smith' and 'Smythe' are equal, as both
    // begin with 'Sm'.
    const int cmp = CompareText(locale, TextOf(left), TextOf(right), caseInsensitive,
                                static_cast<std::uint32_t>(std::max(partialLength & 0xFFFF, 0)));
    SetBooleanResult(result, op == eopEqual ? cmp == 0 : cmp != 0);
}

void RequireStringLength(std::uint64_t n, const char* what) {
    // One character less than the maximum size, because the terminating zero takes a place in the
    // buffer.
    if (n > static_cast<std::uint64_t>(kMaxExpressionStringSize - 1))
        RaiseExpressionError(kSqlErrorCode, std::string(), std::string(),
                             std::string("Result of ") + what + " longer than " +
                                 std::to_string(kMaxExpressionStringSize - 1) + " characters");
}

// ---- the walk --------------------------------------------------------------------

TOperand::TOperand(const TEvalEnv& env, const TExpToken* source, TExpToken* mirror) {
    if (!source || (env.Cached && !mirror)) {
        FNode = AcquireExpToken();
        FOwned = true;
        FNode->IsNull = 1;
        FNode->SetCapacity(ValueBufferSize);
        std::memset(FNode->Value(), 0, ValueBufferSize);
        return;
    }
    if (env.Cached) {
        FNode = mirror;
        // The mirror was cloned with these values in it, so they are ready without any work for
        // the row.
        if (source->Kind == etkConstant || source->Kind == etkSubSelect) return;  // never written
        PrepareMirror(source, FNode);
        EvaluateNode(source, FNode, env);
        return;
    }
    FNode = NewResultNode(source);
    FOwned = true;
    // When a constructor throws, the destructor does not run, so the pooled node has to be given
    // back here.
    try {
        EvaluateNode(source, FNode, env);
    } catch (...) {
        ReleaseExpToken(FNode);
        throw;
    }
}

// Needed before a mirror node is evaluated again, because the previous row may have changed these
// fields: a concatenation sets Size and a NULL sets the flag. The value bytes and their buffer
// stay as they were, so the evaluation that follows must write them or set the NULL.
void PrepareMirror(const TExpToken* source, TExpToken* mirror) {
    mirror->DataType = source->DataType;
    mirror->Subtype = source->Subtype;
    mirror->Size = source->Size;
    mirror->Scale = source->Scale;
    mirror->IsNull = source->IsNull;
}

TExpToken* NewResultNode(const TExpToken* source) {
    // The holder gives the node back should Assign throw; after release it belongs to the caller.
    TExpressionHolder node(AcquireExpToken());
    node->Assign(*source);
    // The copy must not own the source's operands.
    node->Left = node->Right = node->Parent = nullptr;
    node->Arguments.clear();
    return node.release();
}

TOperand::~TOperand() {
    if (FOwned) ReleaseExpToken(FNode);
}

namespace {

// Answers LIKE, IN and BETWEEN with true or false, and the NOT forms invert that answer, so NULL
// NOT LIKE 'a%' is true. The comparisons inside IN and BETWEEN use result as scratch space, which
// is why the final answer is written last.
void EvaluatePredicate(const TExpToken* source, TExpToken* result, const TEvalEnv& env) {
    const std::uint8_t op = source->Operator % 128;
    const TExpToken* a0 = source->GetArgument(0);
    switch (op) {
    case eopLike:
    case eopNotLike: {
        TOperand text(env, a0, MirrorArgument(env, result, 0));
        TOperand pattern(env, source->GetArgument(1), MirrorArgument(env, result, 1));
        // The escape is read from the source node and not evaluated, so it has to be a constant;
        // its first byte is used, and 0 is passed on when there is none.
        const TExpToken* escapeNode = source->GetArgument(2);
        const char escape = escapeNode && escapeNode->Value() && !escapeNode->IsNull
                                ? static_cast<char>(escapeNode->Value()[0])
                                : 0;
        const bool match = !text->IsNull && !pattern->IsNull &&
                           MatchesLike(env.Locale, TextOf(text.get()), TextOf(pattern.get()), escape);
        SetBooleanResult(result, op == eopLike ? match : !match);
        return;
    }
    case eopInList:
    case eopNotInList: {
        TOperand value(env, a0, MirrorArgument(env, result, 0));
        bool found = false;
        // Argument 0 is the tested value, so the list starts at 1. The loop ends at the first
        // match and the later items are not evaluated.
        for (std::size_t i = 1; i < source->ArgumentCount() && !found; ++i) {
            const TExpToken* item = source->GetArgument(i);
            // A missing item is passed over; as an operand it would read as NULL and match a NULL
            // value.
            if (!item) continue;
            TOperand candidate(env, item, MirrorArgument(env, result, i));
            // The rules of = apply, under which two NULLs are equal: NULL IN (1, NULL) is true,
            // and 2 NOT IN (1, NULL) is true as well.
            EvaluateBinaryOperator(eopEqual, value.get(), candidate.get(), result, env.Locale);
            found = GetValue<std::uint16_t>(result) != 0;
        }
        SetBooleanResult(result, op == eopInList ? found : !found);
        return;
    }
    case eopBetween:
    case eopNotBetween: {
        TOperand value(env, a0, MirrorArgument(env, result, 0));
        bool inside = false;
        {
            TOperand low(env, source->GetArgument(1), MirrorArgument(env, result, 1));
            EvaluateBinaryOperator(eopGreaterEqual, value.get(), low.get(), result, env.Locale);
            inside = GetValue<std::uint16_t>(result) != 0;
        }
        // The upper bound is evaluated only when the lower one holds. Both bounds are included: 3
        // BETWEEN 1 AND 3 passes 3 >= 1 and then 3 <= 3.
        if (inside) {
            TOperand high(env, source->GetArgument(2), MirrorArgument(env, result, 2));
            EvaluateBinaryOperator(eopLessEqual, value.get(), high.get(), result, env.Locale);
            inside = GetValue<std::uint16_t>(result) != 0;
        }
        SetBooleanResult(result, op == eopBetween ? inside : !inside);
        return;
    }
    case eopInSelect:
    case eopNotInSelect: {
        TOperand value(env, a0, MirrorArgument(env, result, 0));
        const TExpToken* select = source->GetArgument(1);
        bool found = false;
        TExpressionQueryLink* link = ExpressionQueryLink();
        // The link is first asked to answer directly and fills found if it can. When it returns
        // false, a small tree "selected column = value" is built and the sub-select is asked for a
        // matching row. Without a link or a sub-query, found stays false.
        if (select && select->SubQuery && link &&
            !link->SubSelectHoldsValue(select->SubQuery, *value.get(), *select, found)) {
            TExpressionHolder comparison(AcquireExpToken());
            TExpressionHolder selected(AcquireExpToken());
            selected->Assign(*select);
            selected->Kind = etkColumn;
            selected->Arguments.clear();
            comparison->Kind = etkBinary;
            comparison->Operator = eopEqual;
            comparison->Text.assign(1, '=');  // GCC 12 sees a false overlap in = "=" here
            comparison->DataType = dtBoolean;
            comparison->SetDataSize(2);
            // The new node is attached to the comparison before it is filled, so the holder
            // already owns it if Assign throws.
            comparison->Left = AcquireExpToken();
            comparison->Left->Assign(*value.get());
            comparison->Left->Arguments.clear();
            // A cached value is a mirror node with operands of its own; the links are cut so that
            // freeing the comparison does not free them too.
            comparison->Left->Left = comparison->Left->Right = nullptr;
            comparison->Right = selected.release();
            found = link->SubSelectHasMatch(select->SubQuery, comparison.get());
        }
        SetBooleanResult(result, op == eopInSelect ? found : !found);
        return;
    }
    default: SetBooleanResult(result, false); return;
    }
}

}  // namespace

namespace {

// A list that keeps its first N items in place.
template <typename T, std::size_t N>
class TChainLevels {
public:
    explicit TChainLevels(T first) { push_back(first); }
    void push_back(T item) {
        if (count_ < N)
            inline_[count_] = item;
        else
            more_.push_back(item);
        ++count_;
    }
    // There is no range check, so i must be below size(). With N = 8, item 9 is found at more_[1].
    T operator[](std::size_t i) const { return i < N ? inline_[i] : more_[i - N]; }
    T back() const { return (*this)[count_ - 1]; }
    std::size_t size() const { return count_; }

private:
    // Slots stay unset until pushed; count_ covers both stores and tells which of them hold an
    // item.
    T inline_[N];
    std::vector<T> more_;
    std::size_t count_ = 0;
};

bool IsLogicalNode(const TExpToken* node) {
    return node && node->Kind == etkBinary &&
           (node->Operator % 128 == eopAnd || node->Operator % 128 == eopOr);
}

// A binary or partial-compare node applied to its evaluated operands.
void ApplyBinary(const TExpToken* source, TExpToken* result, const TExpToken* left, const TExpToken* right,
                 const TEvalEnv& env) {
    // The partial comparison applies to text alone; with any other left operand the node acts as
    // the ordinary comparison. Note that the call hands over right before left.
    if (source->Kind == etkPartialCompare) {
        if (IsTextType(left->DataType))
            EvaluatePartialCompare(source->Operator, source->PartialLength, source->CaseInsensitive != 0,
                                   env.Locale, result, right, left);
        else
            EvaluateBinaryOperator(source->Operator, left, right, result, env.Locale);
        return;
    }
    const std::uint8_t op = source->Operator % 128;
    if (op == eopAdd && IsTextType(left->DataType) &&
        (IsTextType(right->DataType) || right->DataType == dtUntyped)) {
        // Both sizes count a terminating zero and the result needs one: sizes 6 and 4, five and
        // three characters, give 6 + 4 - 1 = 9. An untyped operand of size 0 is taken as 1 and
        // adds nothing. This is worked out from the row's operands before the call, because
        // Concatenate cuts the text to result->Size.
        const std::int64_t size = std::int64_t{left->Size} + std::max(right->Size, 1) - 1;
        result->Size = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 1, kMaxExpressionStringSize));
        result->Scale = 0;
    }
    EvaluateBinaryOperator(op, left, right, result, env.Locale);
}

// A chain of AND and OR nodes along their left operands, from the top: each
// right operand is evaluated first and may decide its node, whose value then
// passes up unchanged; the left operand of the lowest node is evaluated last.
void EvaluateLogicalChain(const TExpToken* top, TExpToken* result, const TEvalEnv& env) {
    // For (a OR b) AND c, c is evaluated first: if false, the whole is false at once. Otherwise b
    // is next, and if it is true the answer is true and a is not read. A value found lower down
    // holds for the top because the right operands passed on the way were true under AND or false
    // under OR, and so leave the left value as it is.
    const TExpToken* node = top;
    TExpToken* mirror = result;
    bool value = false;
    for (;;) {
        const std::uint8_t op = node->Operator % 128;
        {
            // The inner scope gives a pooled right operand back before the walk goes down, so a
            // long chain holds one such node at a time.
            TOperand right(env, node->Right, MirrorRight(env, mirror));
            const bool decided = BooleanOf(right.get()) != 0;
            if ((op == eopAnd && !decided) || (op == eopOr && decided)) {
                if (node == top) {
                    // When the top node is decided by its right operand, that operand's null flag
                    // goes with it: an AND decided by a NULL is flagged NULL and has the value
                    // false.
                    result->IsNull = right->IsNull;
                    PutValue<std::uint16_t>(result, NormalizeBoolean(decided));
                    return;
                }
                value = decided;
                break;
            }
        }
        TExpToken* leftMirror = MirrorLeft(env, mirror);
        // A cached walk goes down only where the mirror has the node too. In pool mode mirror is a
        // null pointer below the top, which MirrorLeft and MirrorRight do not follow.
        if (IsLogicalNode(node->Left) && (!env.Cached || leftMirror)) {
            node = node->Left;
            mirror = leftMirror;
            continue;
        }
        TOperand left(env, node->Left, leftMirror);
        value = BooleanOf(left.get()) != 0;
        break;
    }
    SetBooleanResult(result, value);
}

// A chain of other binary nodes along their left operands, from the bottom:
// each level's value is the left operand of the level above.
void EvaluateValueChain(const TExpToken* top, TExpToken* result, const TEvalEnv& env) {
    // A logical node on the left also ends the chain, since it needs its own walk, in which
    // operands may be skipped. Here the left operand is evaluated before the right, the reverse of
    // the logical walk.
    if (!IsBinaryLink(top->Left) || IsLogicalNode(top->Left)) {
        // One level (a comparison of a column, say): no chain to walk.
        TOperand left(env, top->Left, MirrorLeft(env, result));
        TOperand right(env, top->Right, MirrorRight(env, result));
        ApplyBinary(top, result, left.get(), right.get(), env);
        return;
    }
    // The levels of a row's walk; only chains longer than a few levels
    // (long sums or concatenations) take their list from the heap.
    constexpr std::size_t kInlineLevels = 8;
    // Index 0 is the top and the last index the bottom. For a + b + c the list holds the whole sum
    // and then a + b; level 1 computes a + b and level 0 adds c to it in the caller's result.
    TChainLevels<const TExpToken*, kInlineLevels> chain(top);
    TChainLevels<TExpToken*, kInlineLevels> mirrors(result);
    for (;;) {
        const TExpToken* left = chain.back()->Left;
        if (!IsBinaryLink(left) || IsLogicalNode(left)) break;
        TExpToken* leftMirror = MirrorLeft(env, mirrors.back());
        if (env.Cached && !leftMirror) break;
        chain.push_back(left);
        mirrors.push_back(leftMirror);
    }
    std::size_t level = chain.size() - 1;
    // Pool mode: the value of the level below, given back once used.
    TExpressionHolder below;
    // Level 0 writes straight into the caller's node, which the caller has already prepared. Lower
    // levels use their mirror node or a pooled copy, and these must be given the source's type and
    // size here, as TOperand would have done.
    TExpToken* levelResult = level == 0 ? result : env.Cached ? mirrors[level] : nullptr;
    if (level > 0) {
        if (env.Cached)
            PrepareMirror(chain[level], levelResult);
        else
            below.reset(levelResult = NewResultNode(chain[level]));
    }
    {
        // Only the bottom level evaluates a left operand; higher up it is the value of the level
        // below.
        TOperand left(env, chain[level]->Left, MirrorLeft(env, levelResult));
        TOperand right(env, chain[level]->Right, MirrorRight(env, levelResult));
        ApplyBinary(chain[level], levelResult, left.get(), right.get(), env);
    }
    while (level > 0) {
        --level;
        TExpToken* leftValue = levelResult;
        TExpressionHolder current;
        levelResult = level == 0 ? result : env.Cached ? mirrors[level] : nullptr;
        if (level > 0) {
            if (env.Cached)
                PrepareMirror(chain[level], levelResult);
            else
                current.reset(levelResult = NewResultNode(chain[level]));
        }
        // The right operand is evaluated while below still owns the left value, so leftValue stays
        // valid through ApplyBinary.
        TOperand right(env, chain[level]->Right, MirrorRight(env, levelResult));
        ApplyBinary(chain[level], levelResult, leftValue, right.get(), env);
        // Only now is the lower level's node given back, its value having been used; the current
        // one takes its place as the next left operand. At level 0 current is empty, so this frees
        // the last one. In cached mode both holders stay empty.
        below.reset(current.release());
    }
}

}  // namespace

// Expects result to carry the source's fields already, from NewResultNode or PrepareMirror, since
// the operators read its type and size. It recurses through TOperand for the operands.
void EvaluateNode(const TExpToken* source, TExpToken* result, const TEvalEnv& env) {
    switch (source->Kind) {
    case etkUnary: {
        TOperand operand(env, source->Left, MirrorLeft(env, result));
        EvaluateUnaryOperator(source->Operator, operand.get(), result);
        return;
    }
    case etkBinary:
        if (IsLogicalNode(source))
            EvaluateLogicalChain(source, result, env);
        else
            EvaluateValueChain(source, result, env);
        return;
    case etkPartialCompare: EvaluateValueChain(source, result, env); return;
    case etkColumn:
        // All columns (*) is expanded before evaluation, never read as a column.
        if (!env.Reader || source->ColumnName == "*")
            RaiseExpressionError(kSqlErrorCode, std::string(), std::string(),
                                 "Internal error: Column '" + source->ColumnName + "' specified illegally");
        // The reader is not given the source node, so it has to find the column from the fields
        // that result took over from it, and it writes the value into the same node.
        env.Reader(env.ReaderObject, env.Context, result);
        return;
    case etkFunction: EvaluateFunction(source, result, env); return;
    case etkPredicate: EvaluatePredicate(source, result, env); return;
    default: return;  // constants and sub-selects are their own value
    }
}

// Evaluates once in pool mode and returns a pooled node that the caller must give back. It has no
// operands, so it can outlive the tree and serve as an operand in another one.
TExpToken* EvaluateExpression(const TExpToken* node, void* context, void* readerObject, std::int32_t locale,
                              ColumnValueReader reader) {
    const TEvalEnv env{context, readerObject, locale, reader, false};
    if (!node) {  // an empty expression is NULL
        TExpToken* null = AcquireExpToken();
        null->Kind = etkConstant;
        null->IsNull = 1;
        return null;
    }
    // The holder gives the node back if the evaluation throws.
    TExpressionHolder result(NewResultNode(node));
    EvaluateNode(node, result.get(), env);
    // As a constant the node is its own value: evaluating it again leaves it as it is.
    result->Kind = result->Kind == etkSubSelect ? etkColumn : etkConstant;
    result->Left = result->Right = nullptr;
    result->Parent = nullptr;
    result->Arguments.clear();
    return result.release();
}

// ---- the cached evaluator ------------------------------------------------------------

TExpressionEvaluator::TExpressionEvaluator(const TExpToken* tree, void* readerObject, std::int32_t locale,
                                           ColumnValueReader reader)
    : FTree(tree), FResults(CloneExpression(tree)), FReaderObject(readerObject), FLocale(locale),
      FReader(reader) {}

// The mirror alone belongs to the evaluator. The tree remains the caller's and must keep its shape
// and its constants while the evaluator is in use, because the mirror was cloned once and is
// walked beside it node by node.
TExpressionEvaluator::~TExpressionEvaluator() { FreeExpression(FResults); }

// The reference is to the root of the mirror, not to a copy, so the next Evaluate overwrites what
// it shows; a caller that needs the value longer must copy it.
const TExpToken& TExpressionEvaluator::Evaluate(void* context) {
    const TEvalEnv env{context, FReaderObject, FLocale, FReader, true};
    TOperand root(env, FTree, FResults);
    return *root.get();
}

bool TExpressionEvaluator::IsTrue(void* context) {
    const TExpToken& value = Evaluate(context);
    // A NULL condition counts as not true. The value is read as a 16-bit boolean, so the tree must
    // be one that yields a boolean.
    return !value.IsNull && GetValue<std::uint16_t>(&value) != 0;
}
