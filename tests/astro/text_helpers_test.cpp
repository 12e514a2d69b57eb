// Number, text and date helpers of the dialogs.
#include <gtest/gtest.h>

#include <clocale>

#include "astro/text_helpers.h"
#include "platform/base/exceptions.h"

namespace {

// The whole text has to be a number that fits an int: one letter, a lone sign or 2147483648, one
// more than the largest 32-bit value, gives 0. A caller cannot tell this from a real 0.
TEST(TextHelpers, IntegersOrZero) {
    const struct {
        const char* Text;
        int Expected;
    } cases[] = {{"-5", -5},        {"42", 42},
                 {"5a", 0},         {"", 0},
                 {"-", 0},          {"1.5", 0},
                 {"a5", 0},         {"2147483647", 2147483647},
                 {"2147483648", 0}, {"99999999999999999999", 0}};
    for (const auto& c : cases) EXPECT_EQ(StrToIntOrZero(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(TextHelpers, NumbersAsText) {
    EXPECT_EQ(TwoDigitText(5), "05");
    EXPECT_EQ(TwoDigitText(0), "00");
    EXPECT_EQ(TwoDigitText(12), "12");
    EXPECT_EQ(TwoDigitText(-3), "-3");
    EXPECT_EQ(FormatTwoDecimals(3.14159L), "3.14");
    // Decimals are cut off and not rounded: -2.999 becomes -2.99. A value cut down to zero loses
    // its minus sign as well.
    EXPECT_EQ(FormatTwoDecimals(-2.999L), "-2.99");
    EXPECT_EQ(FormatTwoDecimals(0.5L), "0.50");
    EXPECT_EQ(FormatTwoDecimals(1234.567L), "1234.56");
    EXPECT_EQ(FormatTwoDecimals(0), "0.00");
    EXPECT_EQ(FormatTwoDecimals(-0.001L), "0.00");
    // Just the leading digits are compared, since 1e30 has no exact binary value and its last
    // digits are not round.
    EXPECT_EQ(FormatTwoDecimals(1e30L).substr(0, 5), "10000");
    // The user's number format does not reach the text.
    for (const char* comma : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "da_DK.UTF-8"}) {
        // setlocale returns null for a locale that is not installed, and the check is then left
        // out.
        if (!std::setlocale(LC_NUMERIC, comma)) continue;
        EXPECT_EQ(FormatTwoDecimals(3.14159L), "3.14") << comma;
        // The locale holds for the whole process, so it is put back for the tests that follow.
        std::setlocale(LC_NUMERIC, "C");
    }
    EXPECT_EQ(RGBColor(255, 0, 0), 0x0000FFu);
    // Red goes into the lowest byte and blue into the third, so 1, 2, 3 reads backwards in
    // hexadecimal.
    EXPECT_EQ(RGBColor(1, 2, 3), 0x030201u);
}

TEST(TextHelpers, Texts) {
    EXPECT_EQ(TrimTrailingBlanks("ab c  "), "ab c");
    EXPECT_EQ(TrimTrailingBlanks("   "), "");
    // A tab is not a blank here and stays.
    EXPECT_EQ(TrimTrailingBlanks("x\t"), "x\t");
    EXPECT_EQ(TextBeforeOrAfterChar("a;b;c", true, ';'), "a");
    EXPECT_EQ(TextBeforeOrAfterChar("a;b;c", false, ';'), "b;c");
    // Without the separator the text before it is empty, not the whole text.
    EXPECT_EQ(TextBeforeOrAfterChar("abc", true, ';'), "");
    EXPECT_EQ(PlanetEnglishName(3), "Murcury");
    EXPECT_EQ(PlanetEnglishName(15), "Decendant");
    EXPECT_EQ(PlanetEnglishName(0), "");
    EXPECT_EQ(PlanetEnglishName(17), "");
}

TEST(TextHelpers, Dates) {
    EXPECT_EQ(DateNumberToText(19650412), "1965-04-12");
    EXPECT_EQ(DateNumberToText(0), "2000-11-16");
    EXPECT_EQ(DateNumberToText(19651399), "1965-11-16");
    EXPECT_EQ(DateNumberToText(20000229), "2000-02-29");
    // Day 30 passes as a day number but February has no such day, so the date as a whole is
    // refused.
    EXPECT_THROW(DateNumberToText(20000230), EConvertError);
    EXPECT_THROW(DateNumberToText(19000229), EConvertError);
    EXPECT_EQ(DateTimeText(1965.0412L, 14.2530L), "1965-04-12 14:25:30");
    EXPECT_EQ(DateTimeText(2000.0101L, 0), "2000-01-01 00:00:00");
    EXPECT_THROW(DateTimeText(2000.0231L, 1), EConvertError);
    // 24.3 is 24 hours 30 minutes, which is no time of day.
    EXPECT_THROW(DateTimeText(2000.0101L, 24.3L), EConvertError);
}

}  // namespace
