/*
 * Converts, cuts and rounds numbers held as double, as Currency (a 64-bit count of
 * ten-thousandths) and as packed decimal digits in TBcd. The conversions into Currency calculate
 * in 128-bit integers before the result is narrowed to 64 bits. Routines that take a number of
 * decimals first force it into the range they support. Rounding between Currency and TBcd sends
 * halves away from zero, while FloatToCurrency sends them to the even neighbour.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "dbengine/core/utils.h"

namespace {

constexpr int kMaxDecimals = 20;
// Just under 2^63 (about 9.223e18), so any smaller magnitude can be cast to int64_t without
// overflow.
constexpr long double kInt64Limit = 9.2e18L;

// Saturates at the nearer 64-bit limit, where a plain cast would wrap to an unrelated amount.
Currency ClampToCurrency(__int128 v) {
    if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<Currency>(v);
}

}  // namespace

// An n of zero or less skips the loop and gives 1.
long double PowerOf(int n, long double x) {
    long double r = 1.0L;
    for (int i = 0; i < n; ++i) r *= x;
    return r;
}

double IntPart(double x) { return std::trunc(x); }

// Cuts toward zero through the integer cast: -1.239 at two places scales to -123.9, becomes -123
// and returns -1.23. NaN and huge values come back unchanged, because casting them to int64_t
// would be undefined.
double TruncToDecimals(int n, double x) {
    if (n > kMaxDecimals) n = kMaxDecimals;
    if (n < 0) n = 0;
    if (x == 0) return 0;
    long double scale = PowerOf(n, 10.0L);
    long double scaled = static_cast<long double>(x) * scale;
    // Beyond 64 bits there are no decimals left to cut.
    if (std::fabs(scaled) >= kInt64Limit || std::isnan(scaled)) return x;
    return static_cast<double>(static_cast<long double>(static_cast<int64_t>(scaled)) / scale);
}

double RoundToDecimals(int n, double x) {
    if (n > kMaxDecimals) n = kMaxDecimals;
    if (n < 0) n = 0;
    if (x == 0) return 0;
    // Scaling by the exact power of ten (not by an inexact 0.1^n) keeps
    // halves such as 1.125 at two places going away from zero.
    long double scale = PowerOf(n, 10.0L);
    long double scaled = static_cast<long double>(x) * scale;
    // The half is added with the sign of x before truncating, so -2.5 at zero places becomes -3.0
    // and stays -3. No integer cast is involved, so large values need no range check.
    long double r = x > 0 ? std::trunc(scaled + 0.5L) : std::trunc(scaled - 0.5L);
    return static_cast<double>(r / scale);
}

// The last decimal digit of v says how many of the digits before it are decimals. For 123452 that
// is 2, so "12345" splits into 123 and "45", giving 1234500 ten-thousandths, or 123.45. The sign
// is removed from the text, so even the lowest int64_t needs no negation.
Currency ScaledDigitsToCurrency(int64_t v) {
    bool negative = v < 0;
    std::string digits = std::to_string(v);
    if (negative) digits.erase(0, 1);
    int decimals = digits.back() - '0';
    digits.pop_back();
    // Leading zeros make the split below possible: 53 means "5" with three decimals, which becomes
    // "005", or 0.005.
    if (static_cast<int>(digits.size()) < decimals) digits.insert(0, decimals - digits.size(), '0');
    // Whole units and the decimals, rounded to ten-thousandths.
    std::string whole = digits.substr(0, digits.size() - decimals);
    std::string fraction = digits.substr(digits.size() - decimals);
    __int128 units = 0;
    for (char c : whole) {
        units = units * 10 + (c - '0');
        // A whole part too large for Currency yields 0, not the nearest limit.
        if (units > std::numeric_limits<int64_t>::max() / CurrencyScale) return 0;
    }
    __int128 frac = 0;
    int used = 0;
    for (char c : fraction) {
        if (used == 4) {
            // Only the fifth decimal decides the rounding. A fraction of "99996" becomes 10000,
            // and the sum below carries it into the units.
            if (c >= '5') ++frac;
            break;
        }
        frac = frac * 10 + (c - '0');
        ++used;
    }
    while (used < 4) {
        frac *= 10;
        ++used;
    }
    __int128 value = units * CurrencyScale + frac;
    return ClampToCurrency(negative ? -value : value);
}

// Gives 10^n as an amount, already multiplied by the scale. Nothing checks for overflow; 14 is the
// largest n whose result fits 64 bits.
Currency PowerOfCurrency(int n) {
    Currency r = CurrencyScale;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// Integer division drops the fraction toward zero: -25000 (-2.5) becomes -20000.
Currency IntPartCurrency(Currency c) { return c / CurrencyScale * CurrencyScale; }

TBcd CurrencyToBcd(int decimals, Currency value) {
    TBcd b;
    std::memset(&b, 0, sizeof(b));
    if (decimals < 0) decimals = 0;
    if (decimals > 32) decimals = 32;
    bool negative = value < 0;
    __int128 v = value;
    // Negating in 128 bits also works for the lowest int64_t, which has no positive counterpart in
    // 64.
    if (negative) v = -v;
    // From ten-thousandths to units of 10^-decimals, halves away from zero.
    if (decimals < 4) {
        __int128 step = 1;
        for (int i = decimals; i < 4; ++i) step *= 10;
        // For 1.2345 at two decimals the step is 100, and (12345 + 50) / 100 gives 123, or 1.23.
        v = (v + step / 2) / step;
    } else {
        // A value too large for 32 digits at this scale is clamped to the
        // largest one, as BcdToCurrency clamps the other way.
        __int128 largest = 1;
        for (int i = 0; i < 32; ++i) largest *= 10;
        largest -= 1;
        for (int i = 4; i < decimals; ++i) {
            if (v > largest / 10) {
                v = largest;
                break;
            }
            v *= 10;
        }
    }
    b.Precision = 32;
    // The sign is the top bit and the scale sits below it. A negative amount that rounds to zero
    // loses its sign, so no negative zero is produced.
    b.SignScale = static_cast<uint8_t>((negative && v != 0 ? 0x80 : 0) | decimals);
    // Digits are right-aligned, with even positions in the high half of a byte. The memset above
    // supplies the leading zeros and lets each digit be OR-ed in.
    for (int i = 31; i >= 0 && v > 0; --i) {
        int digit = static_cast<int>(v % 10);
        v /= 10;
        if (i % 2)
            b.Digits[i / 2] = static_cast<uint8_t>(b.Digits[i / 2] | digit);
        else
            b.Digits[i / 2] = static_cast<uint8_t>(b.Digits[i / 2] | (digit << 4));
    }
    return b;
}

Currency BcdToCurrency(const TBcd& bcd) {
    int precision = bcd.Precision;
    if (precision == 0) return 0;
    if (precision > 64) precision = 64;
    int scale = BcdScale(bcd);
    __int128 v = 0;
    // Leaves headroom: one more digit after this test, and the factor of up to 10^4 further down,
    // still fit in 128 bits.
    constexpr __int128 kLimit = static_cast<__int128>(1) << 100;
    bool overflow = false;
    for (int i = 0; i < precision; ++i) {
        uint8_t byte = bcd.Digits[i / 2];
        int digit = (i % 2) ? (byte & 0x0F) : (byte >> 4);
        if (digit > 9) digit = 9;
        if (v > kLimit) {
            // Beyond any currency; stop before the 128-bit value overflows.
            overflow = true;
            break;
        }
        v = v * 10 + digit;
    }
    if (overflow)
        return BcdIsNegative(bcd) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (scale <= 4) {
        for (int i = scale; i < 4; ++i) v *= 10;
    } else if (scale - 4 > 31) {
        v = 0;  // a damaged scale (up to 63): every digit is a far decimal
    } else {
        __int128 step = 1;
        for (int i = 4; i < scale; ++i) step *= 10;
        // With scale 6, 1234567 (1.234567) has a step of 100 and becomes 12346, or 1.2346.
        v = (v + step / 2) / step;
    }
    return ClampToCurrency(BcdIsNegative(bcd) ? -v : v);
}

Currency TruncCurrency(int n, Currency c) {
    if (n > 4) n = 4;
    if (n < 0) n = 0;
    // For n = 2 the step is 100, so 12399 is cut to 12300.
    Currency step = PowerOfCurrency(4 - n) / CurrencyScale;  // ten-thousandths per unit of 10^-n
    return c / step * step;
}

Currency RoundCurrency(int n, Currency c) {
    if (n > 4) n = 4;
    if (n < 0) n = 0;
    Currency step = PowerOfCurrency(4 - n) / CurrencyScale;
    if (step == 1) return c;
    __int128 v = c;
    __int128 half = step / 2;
    // Rounds the magnitude and restores the sign: -12350 at two places becomes -12400. Near the
    // 64-bit limits the rounded value can fall outside, hence the clamp.
    __int128 r = v >= 0 ? (v + half) / step * step : -((-v + half) / step * step);
    return ClampToCurrency(r);
}

// Works on the exact binary value of x, without floating-point rounding. On false, c keeps its old
// value.
bool FloatToCurrency(double x, Currency& c) {
    if (!std::isfinite(x)) return false;
    if (x == 0) {
        c = 0;
        return true;
    }
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(x), &exponent);  // |x| = fraction * 2^exponent
    // Here |x| is at least 2^63. Refusing it also keeps the left shift below at 10 or less, well
    // within 128 bits.
    if (exponent > 63) return false;
    // |x| = mantissa * 2^shift exactly, the mantissa below 2^53.
    const auto mantissa = static_cast<unsigned __int128>(std::ldexp(fraction, 53));
    const int shift = exponent - 53;
    unsigned __int128 v = mantissa * static_cast<unsigned __int128>(CurrencyScale);
    if (shift >= 0) {
        v <<= shift;
    } else if (-shift >= 100) {
        v = 0;  // far below half a ten-thousandth
    } else {
        const int s = -shift;
        const unsigned __int128 whole = v >> s;
        const unsigned __int128 rest = v - (whole << s);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
        // Exact halves go to the even neighbour: 0.03125 is 312.5 ten-thousandths and gives 312,
        // while 0.09375 is 937.5 and gives 938.
        v = whole + ((rest > half || (rest == half && (whole & 1))) ? 1 : 0);
    }
    const bool negative = x < 0;
    // The negative side reaches one further, so the lowest int64_t is accepted.
    const auto limit =
        static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (v > limit) return false;
    c = negative ? static_cast<Currency>(-static_cast<__int128>(v)) : static_cast<Currency>(v);
    return true;
}

double CurrencyToFloat(Currency c) {
    // The exact decimal text, read back by a correctly rounding parser.
    __int128 v = c;
    const bool negative = v < 0;
    if (negative) v = -v;
    char text[40];
    char* end = text + sizeof text;
    char* p = end;
    // Digits are written from the back of the buffer. At least five are produced, so 50 becomes
    // "0.0050" with a digit before the point.
    for (int digits = 0; v > 0 || digits < 5; ++digits) {
        if (digits == 4) *--p = '.';
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    if (negative) *--p = '-';
    double x = 0;
    std::from_chars(p, end, x);
    return x;
}
