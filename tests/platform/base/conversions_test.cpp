/*
 * Checks conversion between text and integers, floats and scaled currency, followed by trimming
 * and case rules for strings. The number tests are mostly tables of input and expected result,
 * with the limits and the raising calls checked separately after them. Rejected text is reported
 * through a false result, a caller's default or EConvertError, depending on the call. One test
 * changes the process-wide locale and has to put it back before it ends.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "platform/base/conversions.h"
#include "platform/base/exceptions.h"
#include "platform/base/string_utils.h"

namespace {

TEST(Conversions, Integers) {
    // Blanks may lead but not trail. Hex text fills the 32 bits as a pattern, so $FFFFFFFF is -1
    // and $100000000, which needs 33 bits, is refused. Decimal text is held to the signed range,
    // so 2147483648 is refused although its bits would fit.
    struct {
        const char* Text;
        bool Valid;
        int Value;
    } cases[] = {
        {"42", true, 42},
        {"-5", true, -5},
        {"+7", true, 7},
        {"  12", true, 12},
        {"12 ", false, 0},
        {"12a", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$1F", true, 31},
        {"0x10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"$100000000", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, std::numeric_limits<int>::min()},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(TryStrToInt(c.Text, v), c.Valid) << c.Text;
        // The value left behind by a refused text is not part of the contract tested here, so v is
        // compared on valid rows only.
        if (c.Valid) { EXPECT_EQ(v, c.Value) << c.Text; }
        // 99 is no row's Value, so the default cannot be mistaken for a parsed number.
        EXPECT_EQ(StrToIntDef(c.Text, 99), c.Valid ? c.Value : 99) << c.Text;
    }
    EXPECT_THROW(StrToInt("12a"), EConvertError);
    try {
        StrToInt("x1");
    } catch (const EConvertError& e) { EXPECT_EQ(e.Message(), "'x1' is not a valid integer value"); }
    // The lowest value has a magnitude one above the highest, so these digits are valid only with
    // the minus sign; without it they raise below.
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    EXPECT_EQ(StrToInt64Def("x", -1), -1);
    EXPECT_EQ(IntToStr(-1234567890123LL), "-1234567890123");
    // The second argument is a minimum width: 255 is FF, padded with zeros to four digits.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
}

TEST(Conversions, FloatsFollowTheGivenSeparatorNotTheProcessLocale) {
    // a process locale with a decimal comma must not matter
    const char* old = std::setlocale(LC_ALL, nullptr);
    // A copy is needed, because the next setlocale call may overwrite the string that old points
    // to.
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    TFormatSettings comma = DefaultFormatSettings();
    comma.DecimalSeparator = ',';
    // Without settings the separator is a point, even while the C library may be using a comma.
    EXPECT_EQ(StrToFloat("1.5"), 1.5);
    EXPECT_EQ(StrToFloat("1,5", comma), 1.5);
    EXPECT_THROW(StrToFloat("1.5", comma), EConvertError);
    EXPECT_THROW(StrToFloat("1,5"), EConvertError);
    EXPECT_EQ(FloatToStr(1.5, comma), "1,5");
    EXPECT_EQ(FloatToStr(1.5), "1.5");
    // The locale belongs to the whole process, so leaving it changed would reach tests that run
    // later.
    std::setlocale(LC_ALL, saved.c_str());

    // Floats accept blanks on both sides, unlike integers. A value too large for a double (1e400)
    // is refused, while one too small (1e-400) becomes 0. The words inf and nan, and a thousands
    // comma, are not numbers here.
    struct {
        const char* Text;
        bool Valid;
        double Value;
    } cases[] = {{" -2.5e3 ", true, -2500}, {".5", true, 0.5},   {"5.", true, 5},   {"+1E-2", true, 0.01},
                 {"1e400", false, 0},       {"1e-400", true, 0}, {"inf", false, 0}, {"nan", false, 0},
                 {"1,000", false, 0},       {"", false, 0},      {"e5", false, 0},  {"1e", false, 0}};
    for (const auto& c : cases) {
        // No valid row expects -1, so a call that reports success without storing a value is
        // noticed, even where 0 is expected.
        double v = -1;
        EXPECT_EQ(TryStrToFloat(c.Text, v), c.Valid) << c.Text;
        if (c.Valid) { EXPECT_EQ(v, c.Value) << c.Text; }
    }
}

TEST(Conversions, FloatTexts) {
    // The text carries at most 15 significant digits, so 0.1 + 0.2 loses its binary error and
    // reads 0.3. Fifteen digits before the point are still written out, while 1e15 needs sixteen
    // and switches to an exponent. On the small side 1e-5 stays plain and 1.5e-6 does not.
    struct {
        double Value;
        const char* General;
    } cases[] = {{0, "0"},
                 {1.5, "1.5"},
                 {-0.25, "-0.25"},
                 {100, "100"},
                 {0.1 + 0.2, "0.3"},
                 {1e15, "1E15"},
                 {123456789012345, "123456789012345"},
                 {1e-5, "0.00001"},
                 {1.5e-6, "1.5E-6"},
                 {2.5e20, "2.5E20"},
                 {1.0 / 3, "0.333333333333333"}};
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.Value), c.General) << c.General;
    EXPECT_EQ(FloatToStr(std::nan("")), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY), "-INF");

    // Halves round away from zero on the decimal digits, not on the binary value: the double for
    // 2.675 lies slightly below it, yet gives 2.68. A negative value that rounds to zero loses its
    // sign, as -0.001 does.
    struct {
        double Value;
        int Decimals;
        const char* Fixed;
    } fixed[] = {{2.675, 2, "2.68"},      {1.005, 2, "1.01"},  {-1.5, 0, "-2"},
                 {0.5, 0, "1"},           {-0.001, 2, "0.00"}, {9.995, 2, "10.00"},
                 {1234.5, 1, "1234.5"},   {0, 3, "0.000"},     {1e20, 2, "100000000000000000000.00"},
                 {0.000123, 5, "0.00012"}};
    for (const auto& c : fixed) EXPECT_EQ(FloatToStrFixed(c.Value, c.Decimals), c.Fixed) << c.Fixed;
    EXPECT_THROW(FloatToStrFixed(1, 19), EConvertError);
}

TEST(Conversions, Currency) {
    // Currency is a 64-bit count of ten-thousandths, so 125000 is 12.5.
    EXPECT_EQ(CurrToStr(125000), "12.5");
    EXPECT_EQ(CurrToStr(-1), "-0.0001");
    EXPECT_EQ(CurrToStr(30000), "3");
    // This value has no positive counterpart in 64 bits, so code that negates it before taking its
    // digits would overflow.
    EXPECT_EQ(CurrToStr(std::numeric_limits<std::int64_t>::min()), "-922337203685477.5808");
    EXPECT_EQ(StrToCurr("12.5"), 125000);
    EXPECT_EQ(StrToCurr("-0.00005"), -1);  // rounded half away from zero
    // The text is 12344.4 ten-thousandths, which rounds down.
    EXPECT_EQ(StrToCurr("1.23444"), 12344);
    EXPECT_EQ(StrToCurr("922337203685477.5807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(StrToCurr("922337203685477.5808"), EConvertError);
    EXPECT_THROW(StrToCurr("1.2.3"), EConvertError);
    EXPECT_THROW(StrToCurr("."), EConvertError);
}

TEST(StringUtils, TrimAndCase) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    // The plain functions change ASCII letters only and leave é alone; the Ansi ones below also
    // convert accented and Greek letters.
    EXPECT_EQ(UpperCase("abc-é"), "ABC-é");
    EXPECT_EQ(LowerCase("ABC-É"), "abc-É");
    // The result can hold more letters than the input, since ß becomes SS; code must not assume an
    // equal length.
    EXPECT_EQ(AnsiUpperCase("één straße"), "ÉÉN STRASSE");
    EXPECT_EQ(AnsiLowerCase("ΑΘΉΝΑ"), "αθήνα");
    EXPECT_EQ(CompareText("abc", "ABD") < 0, true);
    EXPECT_TRUE(SameText("Zid", "ZID"));
    EXPECT_FALSE(SameText("Zid", "ZIDS"));
    EXPECT_TRUE(AnsiSameText("Ærø", "æRØ"));
    // The literals are split because B and b are hex digits and would otherwise be read as part of
    // the \xFF escape.
    EXPECT_EQ(FoldCase("A\xFF"
                       "B"),
              "a\xFF"
              "b");  // bytes that are no UTF-8 stay
}

}  // namespace
