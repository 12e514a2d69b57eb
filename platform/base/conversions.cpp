/*
 * Parses and prints integers, floating point numbers and fixed-point currency. The parsers report
 * failure by returning false and write the caller's value only on success; the raising and
 * defaulting functions are thin wrappers round them. Finite non-zero floats are printed by first
 * rounding to 15 decimal digits in ToDecimal, after which FloatToStr and FloatToStrFixed place the
 * point, zeros and sign themselves. Currency stays in integer arithmetic throughout, so it picks
 * up no binary rounding.
 */
#include "platform/base/conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/base/exceptions.h"
#include "platform/base/string_utils.h"

namespace {

// Control characters count as blanks too. The cast matters where char is signed: bytes from 0x80
// up would be negative and pass as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses [blanks][sign](digits | $hex | 0xhex). Decimal values must lie in
// [minValue, maxValue]; hexadecimal ones may use all `hexBits` bits and wrap.
bool ParseInteger(std::string_view s, std::int64_t minValue, std::int64_t maxValue, int hexBits,
                  std::int64_t& value) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    // The sign comes before the hexadecimal prefix, so "-$10" is -16.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size()) return false;
    bool hex = false;
    if (s[i] == '$') {
        hex = true;
        ++i;
    } else if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Refuses a prefix without digits, such as "$" or "0x".
    if (i >= s.size()) return false;
    std::uint64_t acc = 0;
    if (hex) {
        int digits = 0;
        for (; i < s.size(); ++i) {
            int d = HexValue(s[i]);
            if (d < 0) return false;
            acc = (acc << 4) | static_cast<std::uint64_t>(d);
            // Only digits from the first non-zero one on are counted, so leading zeros are free:
            // "$00000000FF" counts as two digits. With 32 bits the ninth counted digit is refused,
            // before anything can be shifted out of acc.
            if (acc != 0 && ++digits > hexBits / 4) return false;
            if (acc == 0) digits = 0;
        }
        // Narrowing to 32 bits before the sign is read lets the top bit act as the sign:
        // "$FFFFFFFF" becomes -1. minValue and maxValue play no part for hexadecimal.
        if (hexBits == 32) {
            auto v32 = static_cast<std::uint32_t>(acc);
            if (negative) v32 = 0u - v32;
            value = static_cast<std::int32_t>(v32);
        } else {
            value = static_cast<std::int64_t>(negative ? 0 - acc : acc);
        }
        return true;
    }
    // The largest magnitude allowed. Negating minValue itself would overflow, so it is moved one
    // towards zero, negated, and the one added back: -2147483648 gives 2147483647 + 1.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(-(minValue + 1)) + 1 : static_cast<std::uint64_t>(maxValue);
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        std::uint64_t d = static_cast<std::uint64_t>(s[i] - '0');
        // Tests before multiplying, so acc cannot overflow. For "2147483648" as an int the last
        // step compares 214748364 with (2147483647 - 8) / 10 = 214748363 and refuses; with a minus
        // sign the limit is one higher and it passes.
        if (acc > (limit - d) / 10) return false;
        acc = acc * 10 + d;
    }
    // Negating in unsigned arithmetic also works for the lowest value, whose magnitude has no
    // signed form.
    value = negative ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
    return true;
}

[[noreturn]] void RaiseConvert(const char* what, std::string_view s) {
    throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

// The value rounded to `significant` decimal digits: digits without the
// point, and the decimal exponent of the first digit.
struct TDecimal {
    bool Negative = false;
    // Keeps trailing zeros: ToDecimal delivers exactly as many digits as asked for, the first
    // standing before the point of the scientific form.
    std::string Digits;
    int Exponent = 0;
};

// Needs a finite value, since the text of an infinity or NaN has no exponent to find; the callers
// sort those out first. 2.675 at 15 digits becomes "267500000000000" with exponent 0.
TDecimal ToDecimal(double value, int significant) {
    char buf[64];
    // The precision of the scientific form counts the digits after the point, hence one less.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, significant - 1);
    std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
    TDecimal d;
    size_t i = 0;
    if (text[0] == '-') {
        d.Negative = true;
        i = 1;
    }
    size_t e = text.find('e');
    for (size_t k = i; k < e; ++k)
        if (text[k] != '.') d.Digits.push_back(text[k]);
    // from_chars takes a minus but not a plus, so a '+' is stepped over: "e+20" is read from the
    // 2, "e-05" from the minus.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), d.Exponent);
    return d;
}

std::string SpecialText(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// The decimal exponent of the first significant digit of a well-formed
// number text with "." as point (0 for a zero).
long DecimalMagnitude(std::string_view t) {
    size_t e = t.find_first_of("eE");
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = t.substr(e + 1);
        if (!x.empty() && x[0] == '+') x.remove_prefix(1);
        bool neg = !x.empty() && x[0] == '-';
        if (neg) x.remove_prefix(1);
        // Capped so that an exponent of any length cannot overflow; its sign is all that matters
        // at that size.
        for (char c : x) exponent = std::min(exponent * 10 + (c - '0'), 1000000L);
        if (neg) exponent = -exponent;
        t = t.substr(0, e);
    }
    size_t point = t.find('.');
    std::string_view whole = t.substr(0, point);
    size_t firstNonZero = whole.find_first_not_of('0');
    // "120.5" has three whole digits from the 1 on, which gives 2.
    if (firstNonZero != std::string_view::npos)
        return static_cast<long>(whole.size() - firstNonZero) - 1 + exponent;
    if (point == std::string_view::npos) return 0;
    std::string_view frac = t.substr(point + 1);
    size_t nz = frac.find_first_not_of('0');
    if (nz == std::string_view::npos) return 0;
    // "0.00012e3" has three zeros after the point: -3 - 1 + 3 = -1, as for 0.12.
    return -static_cast<long>(nz) - 1 + exponent;
}

bool ParseFloat(std::string_view s, double& value, const TFormatSettings& fs) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    // A copy, because the separator is replaced by '.' in place below.
    std::string t(s.substr(b, e - b));
    if (t.empty()) return false;
    size_t start = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    bool negative = t[0] == '-';
    bool sawDigit = false;
    for (size_t k = start; k < t.size(); ++k) {
        char c = t[k];
        if (c >= '0' && c <= '9') {
            sawDigit = true;
        } else if (c == fs.DecimalSeparator) {
            // With another separator set, a '.' in the text falls through to the refusal below, so
            // "1.5" is not read where the comma is the decimal sign.
            t[k] = '.';
        } else if (c == 'e' || c == 'E') {
            if (!sawDigit) return false;
        } else if (c != '+' && c != '-') {
            // Also keeps out "inf" and "nan", which from_chars would accept.
            return false;
        }
    }
    if (!sawDigit) return false;
    double v = 0;
    const char* first = t.data() + start;
    auto r = std::from_chars(first, t.data() + t.size(), v, std::chars_format::general);
    // The loop above checks characters, not their order. Texts such as two points or a stray sign
    // at the end are caught here, because from_chars stops short of the end. An overflow such as
    // 1e999 stays an error; only a number too small to hold becomes zero.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        // from_chars reports underflow as out of range too: that is a zero
        if (r.ec == std::errc::result_out_of_range && r.ptr == t.data() + t.size() &&
            DecimalMagnitude(std::string_view(first, static_cast<size_t>(t.data() + t.size() - first))) < 0)
            v = 0;
        else
            return false;
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace

bool TryStrToInt(std::string_view s, int& value) {
    std::int64_t v;
    if (!ParseInteger(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 32, v))
        return false;
    // Cannot cut anything off: decimal input was held to the range of int, and 32-bit hexadecimal
    // went through int32_t.
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view s) {
    int v;
    if (!TryStrToInt(s, v)) RaiseConvert("integer value", s);
    return v;
}

// Out-of-range numbers give the default as well as malformed ones.
int StrToIntDef(std::string_view s, int defaultValue) {
    int v;
    return TryStrToInt(s, v) ? v : defaultValue;
}

bool TryStrToInt64(std::string_view s, std::int64_t& value) {
    return ParseInteger(s, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        64, value);
}

std::int64_t StrToInt64(std::string_view s) {
    std::int64_t v;
    if (!TryStrToInt64(s, v)) RaiseConvert("integer value", s);
    return v;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t defaultValue) {
    std::int64_t v;
    return TryStrToInt64(s, v) ? v : defaultValue;
}

std::string IntToStr(std::int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string IntToHex(std::int64_t value, int digits) {
    char buf[24];
    // Negative values print as 64-bit two's complement, so -1 gives sixteen F's whatever `digits`
    // says: it pads but does not cut.
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(value), 16);
    std::string s = UpperCase(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    return s;
}

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
    return ParseFloat(s, value, fs);
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
    double v;
    if (!ParseFloat(s, v, fs)) RaiseConvert("floating point value", s);
    return v;
}

double StrToFloatDef(std::string_view s, double defaultValue, const TFormatSettings& fs) {
    double v;
    return ParseFloat(s, v, fs) ? v : defaultValue;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return SpecialText(value);
    // Catches negative zero too, which would otherwise print a minus sign.
    if (value == 0) return "0";
    // Fifteen digits hide the binary noise, so 0.1 + 0.2 prints as 0.3. The layout is chosen from
    // the rounded exponent: 999999999999999.9 rounds up and prints as 1E15.
    TDecimal d = ToDecimal(value, 15);
    while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
    std::string out = d.Negative ? "-" : "";
    int n = static_cast<int>(d.Digits.size());
    // 0.00001 has exponent -5 and is still written out; 0.000001 becomes 1E-6.
    if (d.Exponent >= 15 || d.Exponent < -5) {
        out += d.Digits[0];
        if (n > 1) {
            out += fs.DecimalSeparator;
            out.append(d.Digits, 1);
        }
        out += 'E';
        out += IntToStr(d.Exponent);
    } else if (d.Exponent < 0) {
        out += '0';
        out += fs.DecimalSeparator;
        // 0.00123 has exponent -3: two zeros after the point, then "123".
        out.append(static_cast<size_t>(-d.Exponent - 1), '0');
        out += d.Digits;
    } else {
        int whole = d.Exponent + 1;
        // 1200 is held as "12" with exponent 3, so two of its four whole digits must be put back
        // as zeros.
        if (n <= whole) {
            out += d.Digits;
            out.append(static_cast<size_t>(whole - n), '0');
        } else {
            out.append(d.Digits, 0, static_cast<size_t>(whole));
            out += fs.DecimalSeparator;
            out.append(d.Digits, static_cast<size_t>(whole));
        }
    }
    return out;
}

std::string FloatToStrFixed(double value, int decimals, const TFormatSettings& fs) {
    if (decimals < 0 || decimals > 18)
        throw EConvertError("Invalid number of decimals: " + IntToStr(decimals));
    if (!std::isfinite(value)) return SpecialText(value);
    // Rounded from the 15-digit value, so that 2.675 prints as the 2.68 it
    // reads as and not as its binary neighbour 2.67499999...
    // digits: the whole part followed by the decimals, plus one to round with.
    std::string digits;
    // How many of the digits stand before the point; 0 for values below one, whose whole part is
    // filled in as "0" later.
    int wholeCount = 0;
    if (value != 0) {
        TDecimal d = ToDecimal(std::fabs(value), 15);
        if (d.Exponent >= 0) {
            wholeCount = d.Exponent + 1;
            digits = d.Digits;
        } else {
            // 0.05 has exponent -2, so one zero goes in front and the string starts right after
            // the point.
            digits = std::string(static_cast<size_t>(-d.Exponent - 1), '0') + d.Digits;
        }
    }
    // Cuts or pads to the wanted length plus the rounding digit. 2.675 with two decimals keeps
    // "2675"; the 5 rounds "267" up to "268".
    digits.resize(static_cast<size_t>(wholeCount + decimals + 1), '0');
    bool up = digits.back() >= '5';
    digits.pop_back();
    if (up) {
        size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k > 0) {
            // The carry stops at the first digit that is not 9. If all were 9 the number grows by
            // a digit: 9.99 with one decimal goes from "99" to "00" to "100", and with two whole
            // digits now reads 10.0.
            ++digits[k - 1];
        } else {
            digits.insert(digits.begin(), '1');
            ++wholeCount;
        }
    }
    std::string whole = digits.substr(0, static_cast<size_t>(wholeCount));
    if (whole.empty()) whole = "0";
    // A value that rounds to nothing loses its sign: -0.001 with two decimals is "0.00".
    bool isZero = digits.find_first_not_of('0') == std::string::npos;
    std::string out = (value < 0 && !isZero) ? "-" : "";
    out += whole;
    if (decimals > 0) {
        out += fs.DecimalSeparator;
        out.append(digits, static_cast<size_t>(wholeCount));
    }
    return out;
}

std::string CurrToStr(TCurrency value, const TFormatSettings& fs) {
    bool negative = value < 0;
    // Negated as unsigned, so the lowest value keeps its full magnitude.
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string out = negative ? "-" : "";
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v / 10000);
    out.append(buf, r.ptr);
    unsigned frac = static_cast<unsigned>(v % 10000);
    if (frac != 0) {
        char f[5];
        // The padding keeps the place value: a remainder of 1 is "0001", printed as 0.0001.
        // Because the remainder is not zero, the loop below meets a digit that stops it.
        std::snprintf(f, sizeof f, "%04u", frac);
        std::string fracText(f);
        while (fracText.back() == '0') fracText.pop_back();
        out += fs.DecimalSeparator;
        out += fracText;
    }
    return out;
}

bool TryStrToCurr(std::string_view s, TCurrency& value, const TFormatSettings& fs) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    std::string_view t = s.substr(b, e - b);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    size_t point = t.find(fs.DecimalSeparator);
    std::string_view whole = t.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
    // One side of the separator may be missing: ".5" and "5." are read, a lone separator or sign
    // is not.
    if (whole.empty() && frac.empty()) return false;
    auto allDigits = [](std::string_view v) {
        for (char c : v)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (!allDigits(whole) || !allDigits(frac)) return false;
    // Room for the scaling below: the whole part is held to 2^64, and four more digits keep it
    // under 2^78. The exact range is tested only at the end.
    unsigned __int128 acc = 0;
    const unsigned __int128 cap = static_cast<unsigned __int128>(1) << 64;
    for (char c : whole) {
        acc = acc * 10 + static_cast<unsigned>(c - '0');
        if (acc > cap) return false;
    }
    // Missing decimals count as zero: "1.5" becomes 15000.
    for (size_t k = 0; k < 4; ++k)
        acc = acc * 10 + (k < frac.size() ? static_cast<unsigned>(frac[k] - '0') : 0u);
    // The fifth decimal decides alone. Rounding the magnitude before the sign is applied takes
    // halves away from zero: "-0.00005" becomes -0.0001.
    if (frac.size() > 4 && frac[4] >= '5') acc += 1;
    // The negative side reaches one further, to 2^63.
    unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 63) - (negative ? 0 : 1);
    if (acc > limit) return false;
    value = negative ? static_cast<TCurrency>(0 - static_cast<std::uint64_t>(acc))
                     : static_cast<TCurrency>(static_cast<std::uint64_t>(acc));
    return true;
}

TCurrency StrToCurr(std::string_view s, const TFormatSettings& fs) {
    TCurrency v;
    if (!TryStrToCurr(s, v, fs)) RaiseConvert("floating point value", s);
    return v;
}
