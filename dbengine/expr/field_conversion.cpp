/*
 * Converts one value to another engine data type inside the caller's buffer. ConvertFieldValue
 * picks a From function by the source type; that function reads the source through a TValueCell
 * into a local and then writes the result through the same cell. Source and result share the same
 * bytes and each write clears them first, so whatever is needed from the source must be read
 * before the first write. Integer results pass the range check of WriteInteger, and BCD results
 * are built from a Currency. The returned flag tells whether the value converted.
 */
#include "dbengine/expr/field_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dbengine/core/data_types.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/locale_settings.h"

namespace {

// Limits how much of a string is handed to the canonical date, time and float parsers; the other
// targets read the string up to MaxStringChars.
constexpr std::size_t kMaxCanonicalText = 255;

// The value buffer with typed access; every result is written after the
// buffer has been zeroed.
class TValueCell {
public:
    explicit TValueCell(std::uint8_t* buffer) : FBuffer(buffer) {}

    // Copying with memcpy puts no alignment demand on the buffer and suits any trivially copyable
    // type. The caller must name the type really stored, since nothing here checks it.
    template <typename T>
    T Read() const {
        T value;
        std::memcpy(&value, FBuffer, sizeof(T));
        return value;
    }

    void Zero() { std::memset(FBuffer, 0, ValueBufferSize); }

    // The ok flag is handed straight back, so a caller can store a default value and report
    // failure in one statement.
    template <typename T>
    bool Write(T value, bool ok = true) {
        Zero();
        std::memcpy(FBuffer, &value, sizeof(T));
        return ok;
    }

    // The text is copied without its NUL; for a text shorter than the buffer the zeroed bytes
    // behind it end the string. Text beyond MaxStringChars is cut and the result is still ok.
    bool WriteText(const std::string& text, bool ok = true) {
        Zero();
        std::memcpy(FBuffer, text.data(), std::min(text.size(), MaxStringChars));
        return ok;
    }

    // The string value: up to its NUL, within the buffer.
    std::string Text(std::size_t limit = MaxStringChars) const {
        const auto* chars = reinterpret_cast<const char*>(FBuffer);
        return std::string(chars, strnlen(chars, limit));
    }

    // Raw copy of the source value's bytes, at most the destination size.
    bool RawCopy(std::int32_t sourceSize, std::int32_t destinationSize) {
        // A source of 10 bytes and a destination of 4 keep 4 bytes, and the rest of the buffer
        // becomes zero. A cut is not reported as a failure.
        const std::size_t n = Clamp(std::min(sourceSize, destinationSize));
        // The bytes need a temporary home because Zero wipes the source, which lies in the same
        // buffer.
        std::uint8_t copy[ValueBufferSize];
        std::memcpy(copy, FBuffer, n);
        Zero();
        std::memcpy(FBuffer, copy, n);
        return true;
    }

    bool Fail() {
        Zero();
        return false;
    }

    // Negative sizes become 0 and large ones stop at the buffer size, so the copies in RawCopy
    // stay within both arrays.
    static std::size_t Clamp(std::int32_t n) {
        return static_cast<std::size_t>(
            std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(ValueBufferSize)));
    }

private:
    std::uint8_t* FBuffer;
};

// Dates and times are stored as 32-bit integers too but are not listed, so a number does not
// convert to or from them by way of this test.
bool IsIntegerType(std::uint8_t t) {
    return t == dtSmallInt || t == dtInteger || t == dtWord || t == dtLargeInt;
}
bool IsBytesType(std::uint8_t t) { return t == dtBytes || t == dtVarBytes; }

// An integer value into one of the integer types; false (and 0) when the type
// cannot hold it.
bool WriteInteger(TValueCell& cell, std::int64_t v, std::uint8_t type) {
    // The range is tested on the 64-bit value before narrowing, since a cast alone would wrap:
    // 65536 as a word would turn into 0.
    switch (type) {
    case dtSmallInt:
        if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
            return cell.Fail();
        return cell.Write(static_cast<std::int16_t>(v));
    case dtWord:
        if (v < 0 || v > std::numeric_limits<std::uint16_t>::max()) return cell.Fail();
        return cell.Write(static_cast<std::uint16_t>(v));
    case dtInteger:
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return cell.Fail();
        return cell.Write(static_cast<std::int32_t>(v));
    case dtLargeInt: return cell.Write(v);
    default: return cell.Fail();
    }
}

// Currency (ten-thousandths) into a BCD of the given scale; false with an
// all-zero BCD when the value is beyond the currency range.
bool WriteBcdUnits(TValueCell& cell, long double units, std::uint8_t scale) {
    // The argument is in whole units, so 5 becomes 50000 ten-thousandths. The product is formed in
    // floating point because a large 64-bit integer times the scale would overflow.
    const long double scaled = units * CurrencyScale;
    // Written as a negated "inside the range" so that a NaN, which fails each comparison, is
    // refused as well.
    if (!(scaled >= static_cast<long double>(std::numeric_limits<Currency>::min()) &&
          scaled <= static_cast<long double>(std::numeric_limits<Currency>::max())))
        return cell.Fail();
    return cell.Write(CurrencyToBcd(scale, static_cast<Currency>(scaled)));
}

// Takes an amount already in ten-thousandths, unlike WriteBcdUnits, which multiplies first.
// Passing whole units here would give a value 10000 times too small.
bool WriteBcd(TValueCell& cell, Currency currency, std::uint8_t scale) {
    return cell.Write(CurrencyToBcd(scale, currency));
}

bool FromString(TValueCell& cell, std::int32_t sourceSize, std::uint8_t to, std::int32_t toSize,
                std::uint8_t toScale) {
    const std::string canonical = cell.Text(kMaxCanonicalText);
    std::int32_t day = DayOf18991230, msecs = 0;
    switch (to) {
    case dtDate: {
        const bool ok = TryParseCanonicalDay(canonical, day);
        // A failed date stores the day number of the zero date, which is why this branch does not
        // use Fail and its plain zero bytes.
        return cell.Write<std::int32_t>(ok ? day : DayOf18991230, ok);
    }
    case dtTime: {
        const bool ok = TryParseCanonicalMsecs(canonical, msecs);
        return cell.Write<std::int32_t>(ok ? msecs : 0, ok);
    }
    case dtTimestamp: {
        const bool ok = TryParseCanonicalStamp(canonical, day, msecs);
        // The default is the zero date at midnight, again written as a real value instead of
        // cleared bytes.
        return cell.Write(ok ? TimestampOf(day, msecs) : TimestampOf(DayOf18991230, 0), ok);
    }
    case dtBoolean: {
        const std::string text = cell.Text();
        if (SameText(text, "TRUE")) return cell.Write<std::uint16_t>(1);
        if (SameText(text, "FALSE")) return cell.Write<std::uint16_t>(0);
        return cell.Fail();
    }
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: {
        std::int64_t v;
        // The text is parsed at 64 bits for all four integer types and narrowed afterwards, so
        // "70000" parses for a smallint and is then refused by WriteInteger.
        if (!TryStrToInt64(cell.Text(), v)) return cell.Fail();
        return WriteInteger(cell, v, to);
    }
    case dtFloat: {
        double v;
        if (!TryParseCanonicalFloat(canonical, v)) return cell.Fail();
        return cell.Write(v);
    }
    case dtBcd: {
        Currency c;
        // Currency text is read with the current format settings, while the float branch above
        // expects the canonical form.
        if (!TryStrToCurr(cell.Text(), c, CurrentFormatSettings())) return cell.Fail();
        return WriteBcd(cell, c, toScale);
    }
    case dtBytes:
    case dtVarBytes: return cell.RawCopy(sourceSize, toSize);
    default: return cell.Fail();
    }
}

bool FromDate(TValueCell& cell, std::int32_t sourceSize, std::uint8_t to, std::int32_t toSize) {
    const auto day = cell.Read<std::int32_t>();
    switch (to) {
    // Day numbers below 1 have no text form, so they fail instead of reaching the formatter.
    case dtString: return day < 1 ? cell.Fail() : cell.WriteText(FormatCanonicalDay(day));
    case dtTimestamp: return cell.Write(TimestampOf(day, 0));
    case dtBytes:
    case dtVarBytes: return cell.RawCopy(sourceSize, toSize);
    default: return cell.Fail();
    }
}

bool FromTime(TValueCell& cell, std::int32_t sourceSize, std::uint8_t to, std::int32_t toSize) {
    const auto msecs = cell.Read<std::int32_t>();
    switch (to) {
    case dtString: return cell.WriteText(FormatCanonicalMsecs(msecs));
    case dtTimestamp: return cell.Write(TimestampOfTime(msecs));
    case dtBytes:
    case dtVarBytes: return cell.RawCopy(sourceSize, toSize);
    default: return cell.Fail();
    }
}

bool FromTimestamp(TValueCell& cell, std::int32_t sourceSize, std::uint8_t to, std::int32_t toSize) {
    // Rounding to a whole millisecond first keeps a tiny fraction below a boundary from falling
    // into the previous day or millisecond when the parts are taken.
    const double stamp = std::round(cell.Read<double>());
    // Bytes take the stored value as it is, so this comes before the range check, which would
    // refuse stamps that can still be copied.
    if (IsBytesType(to)) return cell.RawCopy(sourceSize, toSize);
    // Beyond the day numbers a date can hold the value is no timestamp at all.
    if (!IsTimestampInDateRange(stamp)) return cell.Fail();
    const std::int32_t day = DateOfTimestamp(stamp);
    const std::int32_t msecs = TimeOfTimestamp(stamp);
    switch (to) {
    case dtString:
        if (day < 1) return cell.Fail();
        return cell.WriteText(FormatCanonicalDay(day) + " " + FormatCanonicalMsecs(msecs));
    case dtDate: return cell.Write(day);
    case dtTime: return cell.Write(msecs);
    case dtBytes:
    case dtVarBytes: return cell.RawCopy(sourceSize, toSize);
    default: return cell.Fail();
    }
}

bool FromBoolean(TValueCell& cell, std::int32_t sourceSize, std::uint8_t to, std::int32_t toSize,
                 std::uint8_t toScale) {
    const bool flag = cell.Read<std::uint16_t>() != 0;
    if (to == dtString) return cell.WriteText(FormatBooleanText(flag));
    if (IsIntegerType(to)) return WriteInteger(cell, flag ? 1 : 0, to);
    // CurrencyScale is one whole unit in ten-thousandths, so true becomes 1 and not 0.0001.
    if (to == dtBcd) return WriteBcd(cell, flag ? CurrencyScale : 0, toScale);
    if (IsBytesType(to)) return cell.RawCopy(sourceSize, toSize);
    return cell.Fail();
}

// smallint, word, integer and largeint.
bool FromInteger(TValueCell& cell, std::uint8_t from, std::int32_t sourceSize, std::uint8_t to,
                 std::int32_t toSize, std::uint8_t toScale) {
    // The value is widened from its own width and sign: the bytes FF FF are 65535 as a word but -1
    // as a smallint.
    std::int64_t v = 0;
    switch (from) {
    case dtSmallInt: v = cell.Read<std::int16_t>(); break;
    case dtWord: v = cell.Read<std::uint16_t>(); break;
    case dtInteger: v = cell.Read<std::int32_t>(); break;
    default: v = cell.Read<std::int64_t>(); break;
    }
    if (to == dtString) return cell.WriteText(IntToStr(v));
    if (to == dtBoolean) {
        // Of the integer types, the two 16-bit ones convert to boolean; integer and largeint fail.
        if (from != dtSmallInt && from != dtWord) return cell.Fail();
        return cell.Write<std::uint16_t>(v != 0 ? 1 : 0);
    }
    if (IsIntegerType(to)) return WriteInteger(cell, v, to);
    if (to == dtFloat) return cell.Write(static_cast<double>(v));
    if (to == dtBcd) return WriteBcdUnits(cell, static_cast<long double>(v), toScale);
    if (IsBytesType(to)) return cell.RawCopy(sourceSize, toSize);
    return cell.Fail();
}

bool FromFloat(TValueCell& cell, std::int32_t sourceSize, std::uint8_t to, std::int32_t toSize,
               std::uint8_t toScale) {
    const double x = cell.Read<double>();
    // NaN and the infinities have no canonical text, so they fail.
    if (to == dtString) return std::isfinite(x) ? cell.WriteText(FormatCanonicalFloat(x)) : cell.Fail();
    if (IsIntegerType(to)) {
        // Dropping the fraction before the range check lets 32767.9 become the smallint 32767 and
        // -0.5 become the word 0. The check must precede the cast, which is undefined outside the
        // 64-bit range; its negated form also stops NaN.
        const double whole = std::trunc(x);
        // 2^63 is the first double beyond the 64-bit range.
        if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return cell.Fail();
        return WriteInteger(cell, static_cast<std::int64_t>(whole), to);
    }
    if (to == dtBcd) {
        Currency scaled = 0;
        if (!FloatToCurrency(x, scaled)) return cell.Fail();
        return WriteBcd(cell, scaled, toScale);
    }
    if (IsBytesType(to)) return cell.RawCopy(sourceSize, toSize);
    return cell.Fail();
}

bool FromBcd(TValueCell& cell, std::int32_t sourceSize, std::uint8_t to, std::int32_t toSize) {
    const Currency c = BcdToCurrency(cell.Read<TBcd>());
    if (to == dtString) return cell.WriteText(CurrToStr(c, CurrentFormatSettings()));
    // Integer division drops the fraction toward zero: 2.75 is held as 27500 and gives 2, and
    // -2.75 gives -2.
    if (IsIntegerType(to)) return WriteInteger(cell, c / CurrencyScale, to);
    if (to == dtFloat) return cell.Write(CurrencyToFloat(c));
    // The size is limited to the BCD itself, so a larger declared size brings no stray bytes from
    // behind it.
    if (IsBytesType(to)) return cell.RawCopy(std::min<std::int32_t>(sourceSize, sizeof(TBcd)), toSize);
    return cell.Fail();
}

}  // namespace

bool ConvertFieldValue(std::uint8_t sourceType, std::int32_t sourceSize, std::uint8_t sourceScale,
                       std::uint8_t destinationType, std::int32_t destinationSize,
                       std::uint8_t destinationScale, std::uint8_t* buffer) {
    TValueCell cell(buffer);
    // Equal types leave the buffer alone, except strings and bytes, whose declared sizes may
    // differ and which are cut to the destination size.
    if (sourceType == destinationType) {
        if (sourceType == dtString || IsBytesType(sourceType))
            return cell.RawCopy(sourceSize, destinationSize);
        return true;
    }
    switch (sourceType) {
    case dtString: return FromString(cell, sourceSize, destinationType, destinationSize, destinationScale);
    case dtDate: return FromDate(cell, sourceSize, destinationType, destinationSize);
    case dtTime: return FromTime(cell, sourceSize, destinationType, destinationSize);
    case dtTimestamp: return FromTimestamp(cell, sourceSize, destinationType, destinationSize);
    case dtBoolean: return FromBoolean(cell, sourceSize, destinationType, destinationSize, destinationScale);
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
        return FromInteger(cell, sourceType, sourceSize, destinationType, destinationSize, destinationScale);
    case dtFloat: return FromFloat(cell, sourceSize, destinationType, destinationSize, destinationScale);
    case dtBcd: return FromBcd(cell, sourceSize, destinationType, destinationSize);
    case dtBytes:
    case dtVarBytes:
        // Bytes go to other types as a raw copy without interpretation; a BLOB destination is
        // refused.
        if (destinationType == dtBlob) return cell.Fail();
        return cell.RawCopy(sourceSize, destinationSize);
    default:
        // BLOB or a code that is no data type: nothing to convert.
        (void)sourceScale;
        return true;
    }
}
