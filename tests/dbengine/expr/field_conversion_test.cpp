// ConvertFieldValue: every pair of types in one matrix, then the boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/field_conversion.h"

namespace {

// Feeds readable values through ConvertFieldValue, which converts in place inside one buffer, and
// compares what comes back with a textual expectation. Load writes the source text in the binary
// form of its type, Check keeps a copy of those bytes, converts and judges the outcome, and
// Describe turns the result back into text. The matrix test crosses source values with destination
// shapes, so the order of kColumns and the order of the expectations in a matrix row must stay the
// same. The boundary test names its destination per case, and the last two tests call the
// conversion directly where exact doubles or day numbers matter.
struct TypeShape {
    std::uint8_t Type;
    std::int32_t Size;  // destination size used in the matrix
    // Destination scale, which matters for dtBcd: scale 2 turns the text "12" into "12/2" in the
    // expectations.
    std::uint8_t Scale;
};

// The matrix columns, in this order.
const TypeShape kColumns[] = {
    {dtString, 20, 0},   {dtDate, 4, 0},  {dtBlob, 8, 0},     {dtBoolean, 2, 0},  {dtSmallInt, 2, 0},
    {dtInteger, 4, 0},   {dtFloat, 8, 0}, {dtBcd, 34, 2},     {dtBytes, 4, 0},    {dtTime, 4, 0},
    {dtTimestamp, 8, 0}, {dtWord, 2, 0},  {dtVarBytes, 6, 0}, {dtLargeInt, 8, 0},
};
// Taken from the array, so MatrixRow::To grows with it. A row with too few entries still compiles
// and ends in null pointers, so a new column needs an entry in each row.
constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// Writes the high half of a byte first, two lowercase digits per byte: 0x4a becomes "4a". Load
// reads the same notation for byte types.
std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Copies as many bytes as T has, so the type of the argument decides the stored width. That is why
// Load casts before calling it: an uncast std::stoi result would write four bytes into a two-byte
// field.
template <typename T>
void Put(std::uint8_t* buffer, T value) {
    std::memcpy(buffer, &value, sizeof value);
}

// Reads through memcpy because a byte buffer promises no alignment for T. The caller names T, and
// it must match the width that the conversion wrote.
template <typename T>
T Get(const std::uint8_t* buffer) {
    T value;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

// Fills the buffer from a readable value and returns its size.
std::int32_t Load(std::uint8_t type, const std::string& text, std::uint8_t scale, std::uint8_t* buffer) {
    // Clearing the full buffer gives strings their terminator and lets Check demand zeros behind
    // the value.
    std::memset(buffer, 0, ValueBufferSize);
    std::int32_t day = 0, ms = 0;
    switch (type) {
    case dtString:
        std::memcpy(buffer, text.data(), text.size());
        // The size leaves out the terminator: "abc" gives 3.
        return static_cast<std::int32_t>(text.size());
    case dtDate:
        // The "day:" form stores a raw day number, for days that have no calendar text, such as 0,
        // or that sit at the end of the 32-bit range.
        if (text.rfind("day:", 0) == 0)
            day = std::stoi(text.substr(4));
        else
            EXPECT_TRUE(TryParseCanonicalDay(text, day));
        Put(buffer, day);
        return 4;
    case dtTime:
        EXPECT_TRUE(TryParseCanonicalMsecs(text, ms));
        Put(buffer, ms);
        return 4;
    case dtTimestamp:
        // The "ms:" form stores the double as given, so a case can hold a timestamp with no valid
        // date, such as 1e300.
        if (text.rfind("ms:", 0) == 0) {
            Put(buffer, std::stod(text.substr(3)));
        } else {
            EXPECT_TRUE(TryParseCanonicalStamp(text, day, ms));
            Put(buffer, TimestampOf(day, ms));
        }
        return 8;
    // A boolean takes two bytes and keeps its number, so "7" stays 7. The boundary case expects
    // "True" from it, which shows that nonzero counts, not just 1.
    case dtBoolean: Put(buffer, static_cast<std::uint16_t>(std::stoi(text))); return 2;
    case dtSmallInt: Put(buffer, static_cast<std::int16_t>(std::stoi(text))); return 2;
    case dtWord: Put(buffer, static_cast<std::uint16_t>(std::stoi(text))); return 2;
    case dtInteger: Put(buffer, static_cast<std::int32_t>(std::stol(text))); return 4;
    case dtLargeInt: Put(buffer, static_cast<std::int64_t>(std::stoll(text))); return 8;
    case dtFloat: Put(buffer, text == "nan" ? std::nan("") : std::stod(text)); return 8;
    // The text first becomes a Currency, a whole number of ten-thousandths (12.75 is 127500), and
    // is then packed with the source scale into 34 bytes.
    case dtBcd: Put(buffer, CurrencyToBcd(scale, ParseCanonicalBcd(text))); return 34;
    case dtBytes:
    case dtVarBytes:
    case dtBlob:
        // Takes two hex digits per byte, so "41424344" fills four bytes. The bound i + 1 keeps
        // substr from starting a pair that has one digit.
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            buffer[i / 2] = static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16));
        return static_cast<std::int32_t>(text.size() / 2);
    // An unlisted type stores nothing and reports size 0. The boundary case with type 13 depends
    // on this: its text is ignored and the zeroed buffer must come back unchanged.
    default: return 0;
    }
}

// The value in the buffer, readable.
std::string Describe(const TypeShape& to, const std::uint8_t* buffer) {
    switch (to.Type) {
    // Reads up to the first zero byte, so a truncated string must have been terminated: "abc" into
    // two characters has to read as "ab".
    case dtString: return std::string(reinterpret_cast<const char*>(buffer));
    case dtDate: {
        const auto day = Get<std::int32_t>(buffer);
        // Day 1 is 0001-01-01. Lower numbers are printed raw, so an unexpected zero shows up as
        // "day:0" in the failure message.
        return day < 1 ? "day:" + std::to_string(day) : FormatCanonicalDay(day);
    }
    case dtTime: return FormatCanonicalMsecs(Get<std::int32_t>(buffer));
    case dtTimestamp: {
        const double stamp = Get<double>(buffer);
        // Day and time of day are taken from the same double, so an error in either half shows in
        // the text.
        return FormatCanonicalDay(DateOfTimestamp(stamp)) + " " +
               FormatCanonicalMsecs(TimeOfTimestamp(stamp));
    }
    case dtBoolean:
    case dtWord: return std::to_string(Get<std::uint16_t>(buffer));
    case dtSmallInt: return std::to_string(Get<std::int16_t>(buffer));
    case dtInteger: return std::to_string(Get<std::int32_t>(buffer));
    case dtLargeInt: return std::to_string(Get<std::int64_t>(buffer));
    case dtFloat: return FormatCanonicalFloat(Get<double>(buffer));
    case dtBcd: {
        const TBcd bcd = Get<TBcd>(buffer);
        // Appends the stored scale, because 2.5 with scale 2 and 2.5 with scale 4 are equal as
        // numbers but differ as fields.
        return FormatCanonicalBcd(BcdToCurrency(bcd)) + "/" + std::to_string(BcdScale(bcd));
    }
    // Byte types are dumped over the full destination size, padding included: "abc" in five bytes
    // reads "6162630000".
    default: return Hex(buffer, static_cast<std::size_t>(to.Size));
    }
}

// Looks at the full buffer, not just the destination size, so source bytes left behind by a failed
// conversion are found too.
bool AllZero(const std::uint8_t* buffer) {
    for (std::size_t i = 0; i < ValueBufferSize; ++i)
        if (buffer[i] != 0) return false;
    return true;
}

// Runs one conversion and checks it against an expectation:
//   "FAIL"        false, buffer all zero
//   "FAIL:<v>"    false, the value <v> (a defined default)
//   "RAW"         true, the source bytes (at most the destination size), zeros after
//   "SAME"        true, buffer untouched
//   anything else true and that value
void Check(std::uint8_t fromType, const std::string& fromText, std::uint8_t fromScale, const TypeShape& to,
           const std::string& expected) {
    std::uint8_t buffer[ValueBufferSize];
    std::uint8_t source[ValueBufferSize];
    const std::int32_t fromSize = Load(fromType, fromText, fromScale, buffer);
    // The conversion overwrites its input, so the bytes needed for "RAW" and "SAME" have to be
    // saved first.
    std::memcpy(source, buffer, ValueBufferSize);
    const bool ok = ConvertFieldValue(fromType, fromSize, fromScale, to.Type, to.Size, to.Scale, buffer);
    const std::string where =
        "from type " + std::to_string(fromType) + " '" + fromText + "' to type " + std::to_string(to.Type);
    // The bare word is matched first and the prefix form after it, so "FAIL" demands a zeroed
    // buffer while "FAIL:1899-12-30" demands that default value.
    if (expected == "FAIL") {
        EXPECT_FALSE(ok) << where;
        EXPECT_TRUE(AllZero(buffer)) << where;
    } else if (expected.rfind("FAIL:", 0) == 0) {
        EXPECT_FALSE(ok) << where;
        EXPECT_EQ(Describe(to, buffer), expected.substr(5)) << where;
    } else if (expected == "RAW") {
        EXPECT_TRUE(ok) << where;
        // The smaller size wins. Five source bytes into a four-byte field compare four bytes, and
        // a 34-byte BCD into dtBytes of size 4 also compares four.
        const std::size_t n = static_cast<std::size_t>(std::min(fromSize, to.Size));
        EXPECT_EQ(Hex(buffer, n), Hex(source, n)) << where;
        std::uint8_t zeros[ValueBufferSize] = {};
        // Covers everything from byte n to the end of the buffer, so the cut-off tail of a longer
        // source must have been cleared.
        EXPECT_EQ(std::memcmp(buffer + n, zeros, ValueBufferSize - n), 0) << where;
    } else if (expected == "SAME") {
        EXPECT_TRUE(ok) << where;
        EXPECT_EQ(std::memcmp(buffer, source, ValueBufferSize), 0) << where;
    } else {
        EXPECT_TRUE(ok) << where;
        EXPECT_EQ(Describe(to, buffer), expected) << where;
    }
}

// One source value with its expected outcome for each destination. To is indexed by the position
// in kColumns, not by the type number.
struct MatrixRow {
    std::uint8_t Type;
    const char* Text;
    std::uint8_t Scale;
    // One expectation per column: string date BLOB boolean smallint integer
    // float BCD bytes time timestamp word varbytes largeint.
    const char* To[kColumnCount];
};

// Shorthand for the markers that Check recognises. It receives them as std::string and compares
// the text, so a literal "FAIL" works the same as Z.
const char* const Z = "FAIL";
const char* const R = "RAW";
const char* const S = "SAME";

// Values are chosen to fit some columns and miss others. 70000 fails for the two 16-bit types but
// fits a float and a BCD, and 1000000000000000 fails for BCD because Currency ends near
// 922337203685477.58. Text that is no date still leaves the default 1899-12-30 behind a failure.
const MatrixRow kMatrix[] = {
    {dtString,
     "12",
     0,
     {"12", "FAIL:1899-12-30", Z, Z, "12", "12", "12", "12/2", R, Z, "FAIL:1899-12-30 00:00", "12", R, "12"}},
    {dtString,
     "2003-02-28",
     0,
     {"2003-02-28", "2003-02-28", Z, Z, Z, Z, Z, Z, R, Z, "2003-02-28 00:00", Z, R, Z}},
    {dtString,
     "10:30",
     0,
     {"10:30", "FAIL:1899-12-30", Z, Z, Z, Z, Z, Z, R, "10:30", "1899-12-30 10:30", Z, R, Z}},
    {dtString,
     "true",
     0,
     {"true", "FAIL:1899-12-30", Z, "1", Z, Z, Z, Z, R, Z, "FAIL:1899-12-30 00:00", Z, R, Z}},
    {dtDate, "2003-02-28", 0, {"2003-02-28", S, Z, Z, Z, Z, Z, Z, R, Z, "2003-02-28 00:00", Z, R, Z}},
    {dtTime, "01:00", 0, {"01:00", Z, Z, Z, Z, Z, Z, Z, R, S, "1899-12-30 01:00", Z, R, Z}},
    {dtTimestamp,
     "2003-02-28 10:00",
     0,
     {"2003-02-28 10:00", "2003-02-28", Z, Z, Z, Z, Z, Z, R, "10:00", S, Z, R, Z}},
    {dtBoolean, "1", 0, {"True", Z, Z, S, "1", "1", Z, "1/2", R, Z, Z, "1", R, "1"}},
    {dtBoolean, "0", 0, {"False", Z, Z, S, "0", "0", Z, "0/2", R, Z, Z, "0", R, "0"}},
    {dtSmallInt, "-5", 0, {"-5", Z, Z, "1", S, "-5", "-5", "-5/2", R, Z, Z, Z, R, "-5"}},
    {dtWord, "65535", 0, {"65535", Z, Z, "1", Z, "65535", "65535", "65535/2", R, Z, Z, S, R, "65535"}},
    {dtInteger, "70000", 0, {"70000", Z, Z, Z, Z, S, "70000", "70000/2", R, Z, Z, Z, R, "70000"}},
    {dtLargeInt, "1000000000000000", 0, {"1000000000000000", Z, Z, Z, Z, Z, "1E15", Z, R, Z, Z, Z, R, S}},
    {dtFloat, "2.9", 0, {"2.9", Z, Z, Z, "2", "2", S, "2.9/2", R, Z, Z, "2", R, "2"}},
    {dtBcd, "12.75", 2, {"12.75", Z, Z, Z, "12", "12", "12.75", S, R, Z, Z, "12", R, "12"}},
    {dtBytes, "41424344", 0, {"ABCD", R, Z, R, R, R, R, R, "41424344", R, R, R, R, R}},
    {dtVarBytes, "4142434445", 0, {"ABCDE", R, Z, R, R, R, R, R, R, R, R, R, "414243444500", R}},
    {dtBlob, "0102030405060708", 0, {S, S, S, S, S, S, S, S, S, S, S, S, S, S}},
};

}  // namespace

TEST(ConvertFieldValue, EveryPairOfTypes) {
    // Check loads the source afresh for each column, since the previous conversion has already
    // overwritten its buffer.
    for (const MatrixRow& row : kMatrix)
        for (std::size_t c = 0; c < kColumnCount; ++c)
            Check(row.Type, row.Text, row.Scale, kColumns[c], row.To[c]);
}

TEST(ConvertFieldValue, Boundaries) {
    // Carries its own destination shape, so size and scale can vary where the matrix keeps them
    // fixed: dtBytes appears here with sizes 4 and 5, and dtBcd with scales 0, 2 and 4.
    struct Case {
        std::uint8_t From;
        const char* Text;
        std::uint8_t FromScale;
        TypeShape To;
        const char* Expected;
    } cases[] = {
        // narrowing out of range fails instead of keeping the low bits
        {dtInteger, "32767", 0, {dtSmallInt, 2, 0}, "32767"},
        {dtInteger, "-32768", 0, {dtSmallInt, 2, 0}, "-32768"},
        {dtInteger, "32768", 0, {dtSmallInt, 2, 0}, "FAIL"},
        {dtInteger, "65536", 0, {dtWord, 2, 0}, "FAIL"},
        {dtInteger, "-1", 0, {dtWord, 2, 0}, "FAIL"},
        {dtSmallInt, "-1", 0, {dtWord, 2, 0}, "FAIL"},
        {dtWord, "32767", 0, {dtSmallInt, 2, 0}, "32767"},
        {dtWord, "32768", 0, {dtSmallInt, 2, 0}, "FAIL"},
        {dtLargeInt, "2147483647", 0, {dtInteger, 4, 0}, "2147483647"},
        {dtLargeInt, "2147483648", 0, {dtInteger, 4, 0}, "FAIL"},
        {dtString, "70000", 0, {dtSmallInt, 2, 0}, "FAIL"},
        {dtString, "-2147483648", 0, {dtInteger, 4, 0}, "-2147483648"},
        {dtString, "9223372036854775807", 0, {dtLargeInt, 8, 0}, "9223372036854775807"},
        {dtString, "9223372036854775808", 0, {dtLargeInt, 8, 0}, "FAIL"},
        {dtFloat, "-2.9", 0, {dtInteger, 4, 0}, "-2"},
        {dtFloat, "2147483647.9", 0, {dtInteger, 4, 0}, "2147483647"},
        {dtFloat, "2147483648", 0, {dtInteger, 4, 0}, "FAIL"},
        {dtFloat, "1e10", 0, {dtInteger, 4, 0}, "FAIL"},
        {dtFloat, "1e30", 0, {dtLargeInt, 8, 0}, "FAIL"},
        {dtFloat, "nan", 0, {dtInteger, 4, 0}, "FAIL"},
        {dtFloat, "nan", 0, {dtString, 20, 0}, "FAIL"},
        {dtBcd, "-12.75", 2, {dtInteger, 4, 0}, "-12"},
        {dtBcd, "100000", 0, {dtSmallInt, 2, 0}, "FAIL"},
        // BCD
        {dtFloat, "2.5", 0, {dtBcd, 34, 2}, "2.5/2"},
        {dtFloat, "1.23456", 0, {dtBcd, 34, 4}, "1.2346/4"},
        {dtFloat, "-1.23454", 0, {dtBcd, 34, 4}, "-1.2345/4"},
        {dtFloat, "1e15", 0, {dtBcd, 34, 2}, "FAIL"},
        {dtLargeInt, "922337203685477", 0, {dtBcd, 34, 0}, "922337203685477/0"},
        {dtString, "12.345", 0, {dtBcd, 34, 4}, "12.345/4"},
        {dtString, "x", 0, {dtBcd, 34, 2}, "FAIL"},
        {dtSmallInt, "-32768", 0, {dtBcd, 34, 0}, "-32768/0"},
        // texts
        {dtString, "TrUe", 0, {dtBoolean, 2, 0}, "1"},
        {dtString, "yes", 0, {dtBoolean, 2, 0}, "FAIL"},
        {dtBoolean, "7", 0, {dtString, 20, 0}, "True"},
        {dtString, "abc", 0, {dtString, 2, 0}, "ab"},
        {dtString, "abc", 0, {dtBytes, 5, 0}, "6162630000"},
        {dtString, "2003-02-30", 0, {dtDate, 4, 0}, "FAIL:1899-12-30"},
        {dtString, "10:00", 0, {dtTimestamp, 8, 0}, "1899-12-30 10:00"},
        {dtString, "13:05:00.250", 0, {dtTime, 4, 0}, "13:05:00.250"},
        {dtString, "1.5E300", 0, {dtFloat, 8, 0}, "1.5E300"},
        {dtDate, "day:0", 0, {dtString, 20, 0}, "FAIL"},
        {dtDate, "day:1", 0, {dtString, 20, 0}, "0001-01-01"},
        {dtTime, "01:00", 0, {dtString, 20, 0}, "01:00"},
        {dtTimestamp, "ms:3600000", 0, {dtString, 20, 0}, "FAIL"},
        {dtTimestamp, "ms:1e300", 0, {dtDate, 4, 0}, "FAIL"},
        {dtTimestamp, "ms:-1e300", 0, {dtTime, 4, 0}, "FAIL"},
        {dtTimestamp, "ms:1e300", 0, {dtBytes, 4, 0}, "RAW"},
        {dtDate, "day:2147483647", 0, {dtString, 20, 0}, "5879611-07-11"},
        {dtTimestamp, "2003-02-28 23:59:59.999", 0, {dtDate, 4, 0}, "2003-02-28"},
        {dtTimestamp, "2003-02-28 23:59:59.999", 0, {dtTime, 4, 0}, "23:59:59.999"},
        {dtLargeInt, "9007199254740993", 0, {dtFloat, 8, 0}, "9.00719925474099E15"},
        {dtBcd, "12.75", 2, {dtBytes, 4, 0}, "RAW"},
        {dtBytes, "41424344", 0, {dtBlob, 8, 0}, "FAIL"},
        {dtBytes, "41424344", 0, {dtVarBytes, 2, 0}, "4142"},
        {dtBlob, "01", 0, {dtString, 20, 0}, "SAME"},
        {13, "01", 0, {dtInteger, 4, 0}, "SAME"},
    };
    // Fractions are dropped before the range is judged: 2147483647.9 still fits an integer,
    // 2147483648 does not. The large integer 9007199254740993 is 2^53 + 1, which no double holds,
    // so its expected text is that of the rounded neighbour.
    for (const Case& c : cases) Check(c.From, c.Text, c.FromScale, c.To, c.Expected);
}

TEST(ConvertFieldValue, FloatAndBcdRoundOnceAtEveryMagnitude) {
    // Takes a count of ten-thousandths, so 199900 stands for 19.99. Scale 4 keeps all four
    // decimals on the way through the BCD.
    auto bcdToFloat = [](Currency c) {
        std::uint8_t buffer[ValueBufferSize] = {};
        const TBcd bcd = CurrencyToBcd(4, c);
        std::memcpy(buffer, &bcd, sizeof bcd);
        EXPECT_TRUE(ConvertFieldValue(dtBcd, 34, 4, dtFloat, 8, 0, buffer));
        double x;
        std::memcpy(&x, buffer, 8);
        return x;
    };
    // Returns ten-thousandths whatever the scale: 19.99 stored with scale 2 still comes back as
    // 199900.
    auto floatToBcd = [](double x, std::uint8_t scale) {
        std::uint8_t buffer[ValueBufferSize] = {};
        std::memcpy(buffer, &x, 8);
        EXPECT_TRUE(ConvertFieldValue(dtFloat, 8, 0, dtBcd, 34, scale, buffer));
        TBcd bcd;
        std::memcpy(&bcd, buffer, sizeof bcd);
        return BcdToCurrency(bcd);
    };
    // At this size doubles lie 64 apart. Turning 300000000000020000 into a double before dividing
    // by 10000 would give 300000000000019968 and then a result 1/256 below 30000000000002.
    EXPECT_EQ(bcdToFloat(300000000000020000LL), 30000000000002.0);
    EXPECT_EQ(bcdToFloat(-300000000000020000LL), -30000000000002.0);
    EXPECT_EQ(bcdToFloat(199900), 19.99);
    EXPECT_EQ(bcdToFloat(std::numeric_limits<Currency>::max()), 922337203685477.5807);
    // The nearest double is about 300000000000.00067. Multiplied by 10000 in double arithmetic it
    // lands on 3000000000000006.5, and a second rounding to even gives 6 at the end instead of 7.
    EXPECT_EQ(floatToBcd(300000000000.0007, 4), 3000000000000007LL);
    EXPECT_EQ(floatToBcd(-300000000000.0007, 4), -3000000000000007LL);
    EXPECT_EQ(floatToBcd(19.99, 2), 199900);
    EXPECT_EQ(floatToBcd(0.00005, 4), 1);    // the double is 0.0000500000000000000024, above the half
    EXPECT_EQ(floatToBcd(0.03125, 4), 312);  // an exact half goes to even
    EXPECT_EQ(floatToBcd(0.03135, 4), 314);
    // Every whole number of ten-thousandths up to 2^53 survives the round trip.
    for (Currency c = 1; c < (Currency{1} << 53); c = c * 3 + 7)
        EXPECT_EQ(floatToBcd(bcdToFloat(c), 4), c) << c;
}

TEST(ConvertFieldValue, EveryDateConvertsToATimestampAndBack) {
    for (const std::int32_t day : {std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min(), 1, 0, -1, 693594}) {
        // The list holds both ends of the 32-bit range, the days around zero, and 693594, which is
        // 1899-12-30 when 0001-01-01 is day 1.
        std::uint8_t buffer[ValueBufferSize] = {};
        std::memcpy(buffer, &day, 4);
        // A day has 86400000 milliseconds, which is 1024 times 84375. Even 2147483647 whole days
        // therefore fit a double exactly, and the way back can demand equality.
        ASSERT_TRUE(ConvertFieldValue(dtDate, 4, 0, dtTimestamp, 8, 0, buffer)) << day;
        ASSERT_TRUE(ConvertFieldValue(dtTimestamp, 8, 0, dtDate, 4, 0, buffer)) << day;
        std::int32_t back;
        std::memcpy(&back, buffer, 4);
        EXPECT_EQ(back, day);
    }
    // Noon of the last day still has a date; the day after it not.
    for (const auto& [stamp, fits] : {std::pair{2147483648.0 * MsecsPerDay - MsecsPerDay / 2, true},
                                      std::pair{2147483648.0 * MsecsPerDay, false},
                                      std::pair{-2147483648.0 * MsecsPerDay - MsecsPerDay / 2, false}}) {
        std::uint8_t buffer[ValueBufferSize] = {};
        std::memcpy(buffer, &stamp, 8);
        // The third stamp lies half a day below the lowest day number. Cutting -2147483648.5
        // toward zero would give a day that fits, so the expected failure shows that negative
        // stamps round down.
        EXPECT_EQ(ConvertFieldValue(dtTimestamp, 8, 0, dtDate, 4, 0, buffer), fits) << stamp;
    }
}
