// The process-wide format settings and the settings of a locale.
#include <gtest/gtest.h>

#include <stdexcept>

#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/locale_settings.h"

// Depends on every earlier test in the same process having restored the settings it changed, which
// TLocaleFormatScope does at the end of its block.
TEST(LocaleSettings, ProcessStartsAtTheFixedValues) {
    const TLocaleSettings s = CurrentFormatSettings();
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(CurrentDecimalSeparator(), '.');
}

TEST(LocaleSettings, LocaleZeroIsFixed) {
    TLocaleSettings s;
    // Starting from a different separator shows that the call overwrites the field rather than
    // leaving it alone.
    s.DecimalSeparator = ',';
    GetLocaleFormatSettings(0, s);
    EXPECT_EQ(s.ThousandSeparator, ',');
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.DateSeparator, '-');
    EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    // The name arrays count from zero: month 11 is December, and the week starts with Sunday at 0.
    EXPECT_EQ(s.LongMonthNames[11], "December");
    EXPECT_EQ(s.ShortDayNames[0], "Sun");
}

TEST(LocaleSettings, OtherLocalesComeFromLocaleData) {
    TLocaleSettings german;
    GetLocaleFormatSettings(0x0407, german);
    EXPECT_EQ(german.DecimalSeparator, ',');
    EXPECT_EQ(german.ThousandSeparator, '.');
    EXPECT_EQ(german.DateSeparator, '.');
    EXPECT_EQ(german.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(german.LongMonthNames[2], "M\xE4rz");  // code page 1252
    EXPECT_EQ(german.LongDayNames[0], "Sonntag");

    TLocaleSettings american;
    GetLocaleFormatSettings(0x0409, american);
    EXPECT_EQ(american.DecimalSeparator, '.');
    EXPECT_EQ(american.DateSeparator, '/');
    // Unlike locale zero, this pattern has an upper-case M and single letters.
    EXPECT_EQ(american.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(american.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(american.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(american.CurrencyString, "$");
    EXPECT_EQ(american.CurrencyDecimals, 2);
}

TEST(LocaleSettings, ScopeRestoresAlsoOnFailure) {
    try {
        TLocaleFormatScope scope(0x0407);
        EXPECT_EQ(CurrentDecimalSeparator(), ',');
        // Old literals are read in the table's locale and written canonically.
        std::string out;
        // While the scope is active the comma is the decimal separator, so "1,5" is one and a
        // half; the output uses '.' regardless.
        NormalizeValueText("1,5", dtFloat, out);
        EXPECT_EQ(out, "1.5");
        NormalizeValueText("05.02.2003", dtDate, out);
        EXPECT_EQ(out, "2003-02-05");
        // Leaves the block by an exception, so only the destructor of the scope can put the old
        // settings back. The checks after the catch see whether it did.
        throw std::runtime_error("conversion failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(CurrentDecimalSeparator(), '.');
    EXPECT_EQ(CurrentFormatSettings().ShortDateFormat, "yyyy-mm-dd");
}
