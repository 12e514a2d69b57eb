// Canonical value texts, their parsers, literal checks and the rewriting of
// local literals; the process locale never matters.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/locale_settings.h"
#include "platform/base/exceptions.h"

namespace {

// Goes through the parser under test instead of computing the number itself, so expected values
// built with it rely on TryParseCanonicalDay. A date the parser refuses is recorded as a failure
// with its text, and the test goes on with whatever is in day, which starts at 0.
std::int32_t Day(int y, int m, int d) {
    std::int32_t day = 0;
    // Ten characters and the terminator for a four-digit year; snprintf would cut a longer text
    // rather than overrun.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    EXPECT_TRUE(TryParseCanonicalDay(text, day)) << text;
    return day;
}

// Milliseconds since midnight, without range checks. 13:05:07.005 gives ((13 * 60 + 5) * 60 + 7) *
// 1000 + 5 = 47107005, and the last value of a day, 86399999, fits easily in 32 bits.
std::int32_t Msecs(int h, int m, int s, int ms) { return ((h * 60 + m) * 60 + s) * 1000 + ms; }

// Returns the text of the EConvertError that f throws. A call that succeeds gives "no error",
// which matches none of the expected messages, and an exception of another type passes through and
// fails the test.
std::string ConvertMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const EConvertError& e) { return e.what(); }
    return "no error";
}

// Installs settings with ',' as the decimal point and a month-first date for
// the life of the object.
class TCommaSettings {
public:
    // The old settings must be saved before anything changes. The new ones start as a copy of
    // them, so fields not set here keep their current values.
    TCommaSettings() {
        SaveFormatSettings(FSaved);
        TLocaleSettings s = FSaved;
        s.DecimalSeparator = ',';
        s.ThousandSeparator = '.';
        s.DateSeparator = '/';
        s.ShortDateFormat = "M/d/yyyy";
        RestoreFormatSettings(s);
    }
    // Runs on every way out of a test, including the early return of a failed ASSERT, so later
    // tests don't inherit the comma.
    ~TCommaSettings() { RestoreFormatSettings(FSaved); }

private:
    TLocaleSettings FSaved;
};

}  // namespace

TEST(CanonicalText, DatesAndTimes) {
    EXPECT_EQ(Day(1899, 12, 30), DayOf18991230);
    // Days count from 1 at 0001-01-01, which leaves 0 free for "no date"; it formats as the empty
    // text below.
    EXPECT_EQ(Day(1, 1, 1), 1);
    EXPECT_EQ(FormatCanonicalDay(Day(987, 3, 5)), "0987-03-05");
    EXPECT_EQ(FormatCanonicalDay(0), "");
    // The parser takes months and days of one digit, while the formatter pads them.
    EXPECT_EQ(FormatCanonicalDate(ParseCanonicalDate("2003-2-5")), "2003-02-05");

    struct Case {
        std::int32_t Ms;
        const char* Text;
    } times[] = {
        {Msecs(13, 5, 0, 0), "13:05"},
        {Msecs(13, 5, 7, 0), "13:05:07"},
        {Msecs(13, 5, 7, 5), "13:05:07.005"},
        {Msecs(13, 5, 0, 250), "13:05:00.250"},  // milliseconds kept with zero seconds
        {Msecs(0, 0, 0, 0), "00:00"},
        {Msecs(23, 59, 59, 999), "23:59:59.999"},
    };
    for (const Case& c : times) {
        EXPECT_EQ(FormatCanonicalMsecs(c.Ms), c.Text);
        // No valid time is -1, so a parser that reports success without storing a result is caught
        // even for 00:00.
        std::int32_t back = -1;
        EXPECT_TRUE(TryParseCanonicalMsecs(c.Text, back));
        EXPECT_EQ(back, c.Ms) << c.Text;
    }
    EXPECT_EQ(FormatCanonicalTime(ParseCanonicalTime("1:05 pm")), "13:05");
    // In the twelve-hour form 12 AM is hour 0 and 12 PM stays 12; other PM hours gain 12, as 1:05
    // pm above becomes 13:05.
    EXPECT_EQ(FormatCanonicalTime(ParseCanonicalTime("12:30 AM")), "00:30");
    EXPECT_EQ(FormatCanonicalTime(ParseCanonicalTime("12:30 PM")), "12:30");
    // Older texts wrote the milliseconds unpadded: .5 is 5 ms, .50 is 50 ms.
    std::int32_t ms;
    ASSERT_TRUE(TryParseCanonicalMsecs("13:05:07.5", ms));
    EXPECT_EQ(ms, Msecs(13, 5, 7, 5));
    ASSERT_TRUE(TryParseCanonicalMsecs("13:05:07.50", ms));
    EXPECT_EQ(ms, Msecs(13, 5, 7, 50));

    EXPECT_EQ(FormatCanonicalTimestamp(ParseCanonicalTimestamp("2003-02-28 10:00")), "2003-02-28 10:00");
    // A time alone falls on 1899-12-30, the day timestamps count from, and a date alone means
    // midnight.
    EXPECT_EQ(FormatCanonicalTimestamp(ParseCanonicalTimestamp("10:00")), "1899-12-30 10:00");
    EXPECT_EQ(FormatCanonicalTimestamp(ParseCanonicalTimestamp("2003-02-28")), "2003-02-28 00:00");
    // The whole part counts days from 1899-12-30 and the fraction is a time of day going forward,
    // even below zero: -1 gives 12-29 and .25 gives 06:00. Plain subtraction of 1.25 days would
    // give 12-28 18:00 instead.
    EXPECT_EQ(FormatCanonicalTimestamp(-1.25), "1899-12-29 06:00");
}

TEST(CanonicalText, ParserMessages) {
    struct Case {
        std::function<void()> Parse;
        const char* Message;
    } cases[] = {
        {[] { ParseCanonicalTime("24:00"); }, "'24:00' is not a valid time"},
        {[] { ParseCanonicalTime("10"); }, "'10' is not a valid time"},
        {[] { ParseCanonicalTime("10:60"); }, "'10:60' is not a valid time"},
        {[] { ParseCanonicalTime("10:00:00.1000"); }, "'10:00:00.1000' is not a valid time"},
        {[] { ParseCanonicalTimestamp("2003-02-30 10:00"); },
         "'2003-02-30 10:00' is not a valid date and time"},
        {[] { ParseCanonicalDate("2003/02/05"); }, "'2003/02/05' is not a valid date"},
        {[] { ParseCanonicalDate("2003-02-29"); }, "'2003-02-29' is not a valid date"},
        {[] { ParseCanonicalDate("0-01-01"); }, "'0-01-01' is not a valid date"},
        {[] { ParseBooleanText("yes"); }, "'yes' is not a valid boolean"},
        {[] { ParseCanonicalFloat("1.5x"); }, "'1.5x' is not a valid floating point value"},
    };
    // Each message quotes the whole input, so a timestamp with an impossible date is reported in
    // full and not by its date part.
    for (const Case& c : cases) EXPECT_EQ(ConvertMessage(c.Parse), c.Message);
    EXPECT_EQ(ParseBooleanText("TrUe"), 1);
    EXPECT_EQ(ParseBooleanText("false"), 0);
    EXPECT_EQ(FormatBooleanText(true), "True");
    EXPECT_THROW(ParseCanonicalBcd("12.5.1"), EConvertError);
}

TEST(CanonicalText, NumbersIgnoreTheProcessLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the string setlocale returns may be overwritten by the next call.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be missing; the texts must not care either way
    EXPECT_EQ(FormatCanonicalFloat(1.5), "1.5");
    // Exponents are written with a capital E, no plus sign and no leading zeros.
    EXPECT_EQ(FormatCanonicalFloat(1e20), "1E20");
    EXPECT_EQ(FormatCanonicalFloat(0.0001), "0.0001");
    EXPECT_EQ(FormatCanonicalFloat(-2.5e-7), "-2.5E-7");
    // BCD values are integers in units of 1/10000, so 12.75 is 127500.
    EXPECT_EQ(FormatCanonicalBcd(127500), "12.75");
    EXPECT_EQ(FormatCanonicalBcd(-50000), "-5");
    EXPECT_DOUBLE_EQ(ParseCanonicalFloat("1.5"), 1.5);
    EXPECT_EQ(ParseCanonicalBcd("12.75"), 127500);
    // Half of the smallest unit, 0.0001, rounds up to 1 instead of vanishing.
    EXPECT_EQ(ParseCanonicalBcd("0.00005"), 1);
    // The locale belongs to the whole process. The checks above are EXPECTs, which don't return
    // early, so this line is reached after a mismatch too.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(CanonicalText, LocalDecimalSeparatorIsAcceptedButNeverWritten) {
    TCommaSettings comma;
    EXPECT_EQ(FormatCanonicalFloat(1.5), "1.5");
    EXPECT_DOUBLE_EQ(ParseCanonicalFloat("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(ParseCanonicalFloat("1,5"), 1.5);
    EXPECT_EQ(FormatCanonicalBcd(15000), "1.5");
    EXPECT_EQ(ParseCanonicalBcd("1,5"), 15000);
}

TEST(CanonicalText, EveryTypeRoundTrips) {
    // Whatever the engine's settings and the process locale (where one with a
    // decimal comma is installed), canonical texts come back unchanged.
    TCommaSettings comma;
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string savedLocale = old ? old : "C";
    // The first installed name wins, so those with a decimal comma come before C.UTF-8. If none is
    // installed the locale stays as it was.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"})
        if (std::setlocale(LC_ALL, name)) break;
    const char* dates[] = {"0001-01-01", "1899-12-30", "2003-02-28", "2000-02-29", "9999-12-31"};
    for (const char* text : dates) EXPECT_EQ(FormatCanonicalDate(ParseCanonicalDate(text)), text);
    const char* times[] = {"00:00", "13:05", "13:05:07", "13:05:00.250", "23:59:59.999"};
    for (const char* text : times) EXPECT_EQ(FormatCanonicalTime(ParseCanonicalTime(text)), text);
    const char* stamps[] = {"1899-12-30 00:00", "2003-02-28 10:00", "2026-12-12 07:15:01.001",
                            "0001-01-01 00:00"};
    for (const char* text : stamps) EXPECT_EQ(FormatCanonicalTimestamp(ParseCanonicalTimestamp(text)), text);
    const char* floats[] = {"0",    "1.5",    "-2.25",  "123456789012345",
                            "1E20", "1.5E-7", "0.0001", "3.14159265358979"};
    for (const char* text : floats) EXPECT_EQ(FormatCanonicalFloat(ParseCanonicalFloat(text)), text);
    // 922337203685477.5807 is the largest 64-bit integer in units of 1/10000; a detour through
    // double would lose its last digits.
    const char* bcds[] = {"0", "12.75", "-0.0001", "922337203685477.5807", "-3"};
    for (const char* text : bcds) EXPECT_EQ(FormatCanonicalBcd(ParseCanonicalBcd(text)), text);
    for (bool flag : {true, false}) EXPECT_EQ(ParseBooleanText(FormatBooleanText(flag)), flag ? 1 : 0);
    std::setlocale(LC_ALL, savedLocale.c_str());
}

TEST(CanonicalText, BinaryValuesFromTexts) {
    std::uint8_t buffer[ValueBufferSize] = {};
    // Clears the whole buffer first, so that no bytes of an earlier value survive behind a shorter
    // text. The conversion then works in place, replacing the text with the binary value.
    auto load = [&](const char* text) {
        std::memset(buffer, 0, sizeof buffer);
        std::strcpy(reinterpret_cast<char*>(buffer), text);
    };
    load("2003-02-28");
    EXPECT_TRUE(ParseCanonicalDateTimeValue(buffer, dtDate));
    std::int32_t day;
    std::memcpy(&day, buffer, 4);
    EXPECT_EQ(day, Day(2003, 2, 28));

    load("01:00");
    EXPECT_TRUE(ParseCanonicalDateTimeValue(buffer, dtTime));
    std::int32_t ms;
    std::memcpy(&ms, buffer, 4);
    EXPECT_EQ(ms, 3600000);

    load("2003-02-28 01:00");
    EXPECT_TRUE(ParseCanonicalDateTimeValue(buffer, dtTimestamp));
    double stamp;
    std::memcpy(&stamp, buffer, 8);
    EXPECT_EQ(stamp, TimestampOf(Day(2003, 2, 28), 3600000));

    load("garbage");
    // A failed parse still overwrites the text, leaving midnight of 1899-12-30, so the buffer
    // holds a proper value even when the result is false.
    EXPECT_FALSE(ParseCanonicalDateTimeValue(buffer, dtTimestamp));
    std::memcpy(&stamp, buffer, 8);
    EXPECT_EQ(stamp, TimestampOf(DayOf18991230, 0));

    load("2003-02-30");
    EXPECT_FALSE(ParseCanonicalDateTimeValue(buffer, dtDate));
    std::memcpy(&day, buffer, 4);
    EXPECT_EQ(day, DayOf18991230);

    load("anything");
    // For a type that is neither date nor time the call succeeds and leaves the text alone.
    EXPECT_TRUE(ParseCanonicalDateTimeValue(buffer, dtInteger));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "anything");
}

TEST(CanonicalText, ValidLiterals) {
    struct Case {
        const char* Text;
        std::uint8_t Type;
        bool Valid;
    } cases[] = {
        {"", dtInteger, true},
        {"70000", dtSmallInt, false},
        {"-32768", dtSmallInt, true},
        {"65535", dtWord, true},
        {"-1", dtWord, false},
        {"2147483648", dtInteger, false},
        {"2147483648", dtLargeInt, true},
        {"CURRENT_TIME", dtTimestamp, true},
        {"current_date", dtDate, true},
        {"CURRENT_TIME", dtDate, false},
        {"2003-02-30", dtDate, false},
        {"10:00", dtTime, true},
        {"2003-02-28 10:00", dtTimestamp, true},
        {"TRUE", dtBoolean, true},
        {"yes", dtBoolean, false},
        {"1.5", dtFloat, true},
        {"1.5x", dtFloat, false},
        {"12.75", dtBcd, true},
        {"anything", dtString, true},
        {"anything", dtBlob, true},
        {"anything", 13, true},
    };
    // The type is shown as an int because a std::uint8_t would print as a character.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidValueText(c.Text, c.Type), c.Valid) << c.Text << " " << int(c.Type);

    // The utility layer's validators answer through the same parsers.
    EXPECT_TRUE(IsValidDateText("2003-02-28"));
    EXPECT_FALSE(IsValidTimeText("24:00"));
    EXPECT_TRUE(IsValidBooleanText("false"));
}

TEST(CanonicalText, NormalizeLocalLiterals) {
    TCommaSettings local;
    struct Case {
        const char* Text;
        std::uint8_t Type;
        const char* Canonical;
    } cases[] = {
        {"2/5/2003", dtDate, "2003-02-05"},
        {"DATE", dtDate, "CURRENT_DATE"},
        {"NOW", dtTimestamp, "CURRENT_TIMESTAMP"},
        {"time", dtTimestamp, "CURRENT_TIME"},
        {"TIME", dtTime, "CURRENT_TIME"},
        {"2/5/2003 10:00:00", dtTimestamp, "2003-02-05 10:00"},
        {"2/5/2003", dtTimestamp, "2003-02-05"},
        {"10:00", dtTimestamp, "10:00"},
        {"10:00:30", dtTime, "10:00:30"},
        {"1,5", dtFloat, "1.5"},
        {"12,75", dtBcd, "12.75"},
        {"not a date", dtDate, "not a date"},
        {"x", dtString, "x"},
        {"", dtFloat, ""},
    };
    // The month-first format makes 2/5/2003 the fifth of February. A date that can't be read
    // passes through unchanged for a later check to refuse.
    for (const Case& c : cases) {
        std::string out;
        NormalizeValueText(c.Text, c.Type, out);
        EXPECT_EQ(out, c.Canonical) << c.Text;
    }
    std::string out;
    // Unlike an unreadable date, an unreadable number throws.
    EXPECT_THROW(NormalizeValueText("abc", dtFloat, out), EConvertError);
}

TEST(CanonicalText, TextsStayCanonicalWhileAnotherThreadSwitchesLocales) {
    // Atomic because the loop in the other thread reads it while this thread writes it.
    std::atomic<bool> stop{false};
    // Each pass creates and destroys a scope, so the settings switch back and forth during the
    // checks below.
    std::thread switcher([&stop] {
        while (!stop) TLocaleFormatScope german(0x0407);  // ',' as the decimal point
    });
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(FormatCanonicalFloat(1.5), "1.5");
        ASSERT_EQ(ParseCanonicalFloat("2.25"), 2.25);
        ASSERT_EQ(FormatCanonicalBcd(15000), "1.5");
    }
    // Must come before the join, which would otherwise wait forever.
    stop = true;
    switcher.join();
    // Checked after the join, when no scope is left alive.
    EXPECT_EQ(CurrentDecimalSeparator(), '.');
}
