// The import tokenizer and the import and export value formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/import_formats.h"
#include "dbengine/expr/import_parser.h"
#include "dbengine/expr/locale_settings.h"
#include "platform/base/exceptions.h"

namespace {

// Every token up to the end as "kind:text".
std::string Tokens(const std::string& text, char delimiter = ',') {
    // The null argument leaves the parser without whatever its constructor can take; the whole
    // setup comes from the public fields below, all set before SetLine.
    TImportParser parser(nullptr);
    parser.Delimiter = delimiter;
    // These three fields reach the exception: the error tests expect code 11309, table name
    // "people" and a message ending in "in import data".
    parser.ErrorCode = 11309;
    parser.TableName = "people";
    parser.Context = "import data";
    parser.SetLine(text.c_str());
    std::string out;
    // The limit turns a parser that never reports its end into a failed comparison after 100
    // tokens instead of a hanging test.
    for (int guard = 0; guard < 100; ++guard) {
        const int kind = parser.NextToken();
        std::string shown = parser.GetTokenText();
        // Line breaks and delimiters come back with their character code as the kind. The two line
        // breaks are shown by name so that the expected strings stay on one line.
        if (kind == 10) shown = "LF";
        if (kind == 13) shown = "CR";
        // The end token is added before the loop stops, so a complete scan finishes with "0:". An
        // expected string without it would accept a scan that was cut short.
        out += (out.empty() ? "" : " ") + std::to_string(kind) + ":" + shown;
        if (kind == 0) break;
    }
    return out;
}

// The cast drops the time of day, and DateDelta moves the day count from the TDateTime origin to
// the numbering FormatCanonicalDay takes.
std::string DayText(TDateTime dt) { return FormatCanonicalDay(static_cast<std::int32_t>(dt) + DateDelta); }

// Rounds rather than truncates, because a day fraction such as 22:30:00.123 is not exact in binary
// and could otherwise lose a millisecond. 10:30 is 0.4375 of a day, or 37800000 milliseconds.
std::string TimeText(TDateTime dt) {
    return FormatCanonicalMsecs(static_cast<std::int32_t>(std::llround(dt * MsecsPerDay)));
}

// Takes a plain function pointer, so the lambdas passed in must not capture anything. Another
// exception type is not caught here and fails the test.
std::string ConvertError(void (*f)()) {
    try {
        f();
    } catch (const EConvertError& e) { return e.what(); }
    // Returned when nothing was thrown, so a missing error shows up as a text mismatch in the
    // caller.
    return "no error";
}

}  // namespace

TEST(ImportParser, Tokens) {
    // A doubled single quote collapses inside single quotes and in plain text, but not inside
    // double quotes. Leading blanks are skipped, while a leading tab belongs to the text. Text
    // right after a closing quote starts a token of its own: 'ab'cd gives "3:ab 1:cd".
    const std::pair<std::string, std::string> cases[] = {
        {"a,,'b,c',x\r\n", "1:a 44:, 44:, 3:b,c 44:, 1:x 13:CR 10:LF 0:"},
        {"\"d\"\"e\"", "4:d\"e 0:"},
        {"\"a''b\"", "4:a''b 0:"},  // inside double quotes only "" collapses
        {"'a\"\"b'", "3:a\"\"b 0:"},
        {"'ab' ,c", "3:ab 44:, 1:c 0:"},
        {"'ab'cd,", "3:ab 1:cd 44:, 0:"},
        {"'it''s'", "3:it's 0:"},
        {"it''s", "1:it's 0:"},
        {"   ", "0:"},
        {"\tab", "1:\tab 0:"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Tokens(text), expected) << text;
    // Blanks after plain text are kept: the token is "ab" with two spaces, and the third space in
    // the expected string is the one Tokens puts between tokens.
    EXPECT_EQ(Tokens("ab  ;c", ';'), "1:ab   59:; 1:c 0:");
}

// The tokens before the open quote read normally, and the error comes only when the scan reaches
// it. The message repeats the source text after the quote, so the doubled quote in a""b is not
// collapsed there.
TEST(ImportParser, UnterminatedQuotes) {
    for (const auto& [text, message] :
         {std::pair<std::string, std::string>{"x,'abc", "Missing single quote after 'abc' in import data"},
          {"\"a\"\"b", "Missing double quote after 'a\"\"b' in import data"}}) {
        try {
            Tokens(text);
            // Records the failure without leaving the test, so the second quote kind is still
            // tried.
            ADD_FAILURE() << "no error for " << text;
        } catch (const EIsamEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), 11309);
            EXPECT_EQ(e.Context().Message, message);
            EXPECT_EQ(e.Context().TableName, "people");
        }
    }
}

TEST(ImportParser, DelimitersThatMeanSomethingElseAreRefused) {
    EXPECT_EQ(Tokens("a\tb", '\t'), "1:a 9:\t 1:b 0:");
    // A delimiter is reported with its own code as the kind, so codes 0, 1, 3 and 4 would look
    // like the end, plain text and the two quoted kinds. Line breaks, blanks and quotes already
    // have their own part in the scan.
    for (const char delimiter : {'\0', '\x01', '\x03', '\x04', '\r', '\n', ' ', '\'', '"'}) {
        try {
            // The line starts with the delimiter under test. For NUL an 'x' takes its place,
            // because the text is passed on as a C string and would end at once.
            Tokens(std::string(1, delimiter == 0 ? 'x' : delimiter) + "a", delimiter);
            ADD_FAILURE() << "no error for delimiter " << int(delimiter);
        } catch (const EIsamEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), 11309);
            // The character is given by its code, 13 for a carriage return, so that control
            // characters stay readable in the message.
            EXPECT_EQ(e.Context().Message, "Invalid delimiter character (code " +
                                               std::to_string(int(delimiter)) + ") in import data");
        }
    }
}

TEST(ImportFormats, DatePatterns) {
    // One digit is enough where the pattern has two. Results are compared in year-month-day form,
    // so a swap of day and month would show.
    EXPECT_EQ(DayText(ParseDateWithPattern("5/2/2003", "dd/mm/yyyy", 2003)), "2003-02-05");
    EXPECT_EQ(DayText(ParseDateWithPattern("2003-02-05", "yyyy-mm-dd", 2003)), "2003-02-05");
    EXPECT_EQ(DayText(ParseDateWithPattern("02/05/03", "mm/dd/yy", 2003)), "2003-02-05");
    // The last argument is the year that two-digit years are placed around: with 2003, 60 becomes
    // 1960 and 52 becomes 2052.
    EXPECT_EQ(DayText(ParseDateWithPattern("02/05/60", "mm/dd/yy", 2003)), "1960-02-05");
    EXPECT_EQ(DayText(ParseDateWithPattern("02/05/52", "mm/dd/yy", 2003)), "2052-02-05");
    EXPECT_EQ(DayText(ParseDateWithPattern("03-02-05", "yyyy-mm-dd", 2003)),
              "2003-02-05");  // the text decides
    // Without separators the text is refused, even though the pattern gives the width of each
    // part.
    EXPECT_EQ(ConvertError([] { ParseDateWithPattern("20030205", "yyyymmdd", 2003); }),
              "'20030205' is not a valid date");
    // An impossible day is an error and does not roll over into March.
    EXPECT_EQ(ConvertError([] { ParseDateWithPattern("31/02/2003", "dd/mm/yyyy", 2003); }),
              "'31/02/2003' is not a valid date");
}

TEST(ImportFormats, TimePatterns) {
    const std::string pattern = "hh:mm:ss.zzz ampm";
    // PM adds twelve hours to 10, while hour 12 is special: 12 AM is midnight and 12 PM stays 12.
    EXPECT_EQ(TimeText(ParseTimeWithPattern("10:30:00.123 PM", pattern)), "22:30:00.123");
    EXPECT_EQ(TimeText(ParseTimeWithPattern("12:00:00.000 AM", pattern)), "00:00");
    EXPECT_EQ(TimeText(ParseTimeWithPattern("12:34:56.789 PM", pattern)), "12:34:56.789");
    // When the pattern asks for a marker and the text has none, 12 counts as the morning hour and
    // becomes 00:30.
    EXPECT_EQ(TimeText(ParseTimeWithPattern("12:30:00.000", pattern)), "00:30");
    EXPECT_EQ(TimeText(ParseTimeWithPattern("10:30", "hh:mm")), "10:30");
    // Parts of the text beyond the pattern are dropped, here the seconds. The reverse fails:
    // "10:30" does not satisfy "hh:mm:ss".
    EXPECT_EQ(TimeText(ParseTimeWithPattern("10:30:15", "hh:mm")), "10:30");
    EXPECT_EQ(TimeText(ParseTimeWithPattern("10:30", "hh:nn")),
              "10:30");  // n writes minutes, so it reads them
    EXPECT_EQ(TimeText(ParseTimeWithPattern("10:30:15", "hh:nn:ss")), "10:30:15");
    EXPECT_EQ(ConvertError([] { ParseTimeWithPattern("10:30", "hh:mm:ss"); }), "'10:30' is not a valid time");
    EXPECT_EQ(ConvertError([] { ParseTimeWithPattern("25:00", "hh:mm"); }), "'25:00' is not a valid time");
    // Date and time must not be joined by a T; the round-trip cases below use a blank.
    EXPECT_EQ(ConvertError([] { ParseTimestampWithPatterns("2003-02-05T10:30", "yyyy-mm-dd", "hh:mm"); }),
              "'2003-02-05T10:30' is not a valid date and time");
}

// Both conversions work in place: the buffer holds text, then the binary value, then text again.
// Each step therefore depends on the one before it having succeeded, which is why the steps use
// ASSERT_TRUE.
TEST(ImportFormats, BufferConversionsRoundTrip) {
    struct TCase {
        std::uint8_t Type;
        const char* DatePattern;
        const char* TimePattern;
        const char* Text;
        // Differs from Text where reading is looser than writing: "2/5/2003" is accepted but
        // written as "02/05/2003".
        const char* Exported;
    };
    const TCase cases[] = {
        {dtDate, "dd/mm/yyyy", "hh:mm", "05/02/2003", "05/02/2003"},
        {dtDate, "mm/dd/yyyy", "hh:mm", "2/5/2003", "02/05/2003"},
        {dtTime, "yyyy-mm-dd", "hh:mm:ss.zzz ampm", "10:30:00.123 PM", "10:30:00.123 PM"},
        {dtTime, "yyyy-mm-dd", "hh:mm:ss", "23:59:59", "23:59:59"},
        {dtTimestamp, "yyyy-mm-dd", "hh:mm", "2003-02-05 10:30", "2003-02-05 10:30"},
        {dtTimestamp, "dd/mm/yyyy", "hh:mm:ss", "05/02/2003 00:00:01", "05/02/2003 00:00:01"},
        {dtTimestamp, "yyyy-mm-dd", "hh:nn:ss", "2003-02-05 10:30:15", "2003-02-05 10:30:15"},
    };
    for (const TCase& c : cases) {
        std::uint8_t buffer[ValueBufferSize] = {};
        std::strcpy(reinterpret_cast<char*>(buffer), c.Text);
        ASSERT_TRUE(ParseDateTimeWithFormat(buffer, c.Type, c.DatePattern, c.TimePattern)) << c.Text;
        ASSERT_TRUE(FormatDateTimeWithFormat(buffer, c.Type, c.DatePattern, c.TimePattern)) << c.Text;
        EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.Exported);
        // Reads the exported text, still in the buffer, once more: what the export writes, the
        // import must accept.
        ASSERT_TRUE(ParseDateTimeWithFormat(buffer, c.Type, c.DatePattern, c.TimePattern)) << c.Exported;
    }
    // A text that does not read leaves the zero date-time.
    std::uint8_t buffer[ValueBufferSize] = {};
    std::strcpy(reinterpret_cast<char*>(buffer), "junk");
    EXPECT_FALSE(ParseDateTimeWithFormat(buffer, dtDate, "yyyy-mm-dd", "hh:mm"));
    std::int32_t day = 0;
    // A date is stored as a 32-bit day number. It is copied out with memcpy because the byte
    // buffer promises no alignment for an integer.
    std::memcpy(&day, buffer, 4);
    EXPECT_EQ(day, DayOf18991230);
    // A day before the calendar cannot be written.
    day = 0;
    std::memcpy(buffer, &day, 4);
    EXPECT_FALSE(FormatDateTimeWithFormat(buffer, dtDate, "yyyy-mm-dd", "hh:mm"));
    EXPECT_EQ(buffer[0], 0);
    // Nor a timestamp beyond any millisecond count.
    for (const double stamp : {1e300, -1e300}) {
        std::memcpy(buffer, &stamp, 8);
        // Scaled to milliseconds, such a value fits no 64-bit integer, so it has to be refused
        // before any conversion to one. Both signs are tried because each passes a different
        // limit.
        EXPECT_FALSE(FormatDateTimeWithFormat(buffer, dtTimestamp, "yyyy-mm-dd", "hh:mm")) << stamp;
        EXPECT_EQ(buffer[0], 0);
    }
}

TEST(ImportFormats, SeparatorsWrittenAsTheyStandUnderAnyLocale) {
    // Whatever the process-wide settings hold, '/' and ':' write themselves.
    TLocaleFormatScope scope(0x0407);
    // The test needs a date separator other than '/', such as the German '.', or a wrongly
    // replaced separator would look the same as a correct one.
    if (CurrentFormatSettings().DateSeparator == '/' || CurrentFormatSettings().TimeSeparator != ':')
        GTEST_SKIP() << "the locale's own separators show nothing here";
    std::uint8_t buffer[ValueBufferSize] = {};
    const double stamp = TimestampOf(731251, 37800000);  // 2003-02-05 10:30
    std::memcpy(buffer, &stamp, 8);
    ASSERT_TRUE(FormatDateTimeWithFormat(buffer, dtTimestamp, "dd/mm/yyyy", "hh:mm"));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "05/02/2003 10:30");
    ASSERT_TRUE(ParseDateTimeWithFormat(buffer, dtTimestamp, "dd/mm/yyyy", "hh:mm"));
    double back = 0;
    std::memcpy(&back, buffer, 8);
    // Exact comparison works because 10:30 has no seconds that the "hh:mm" pattern could lose.
    EXPECT_EQ(back, stamp);
}

TEST(ImportFormats, DecimalCharacters) {
    // With ',' chosen, a text with '.' still reads as 1.5.
    for (const char* text : {"1,5", "1.5"}) {
        std::uint8_t buffer[ValueBufferSize] = {};
        std::strcpy(reinterpret_cast<char*>(buffer), text);
        ASSERT_TRUE(ParseNumberWithDecimalChar(buffer, dtFloat, 0, ',')) << text;
        double v = 0;
        std::memcpy(&v, buffer, 8);
        EXPECT_EQ(v, 1.5) << text;
    }
    std::uint8_t buffer[ValueBufferSize] = {};
    const double v = 1.5;
    std::memcpy(buffer, &v, 8);
    ASSERT_TRUE(FormatNumberWithDecimalChar(buffer, dtFloat, ','));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "1,5");

    std::strcpy(reinterpret_cast<char*>(buffer), "12;345");
    // Scale 2 keeps two of the three decimals: 12.345 is rounded to 12.35, not cut to 12.34.
    ASSERT_TRUE(ParseNumberWithDecimalChar(buffer, dtBcd, 2, ';'));
    ASSERT_TRUE(FormatNumberWithDecimalChar(buffer, dtBcd, ';'));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "12;35");

    std::memset(buffer, 0, sizeof buffer);
    std::strcpy(reinterpret_cast<char*>(buffer), "abc");
    EXPECT_FALSE(ParseNumberWithDecimalChar(buffer, dtBcd, 2, ','));
    TBcd bcd;
    std::memcpy(&bcd, buffer, sizeof bcd);
    // Failed input still leaves a well-formed zero with the requested scale in the buffer, not the
    // bytes of "abc".
    EXPECT_EQ(BcdToCurrency(bcd), 0);
    EXPECT_EQ(BcdScale(bcd), 2);
    std::strcpy(reinterpret_cast<char*>(buffer), "x1");
    EXPECT_FALSE(ParseNumberWithDecimalChar(buffer, dtFloat, 0, ','));

    // Under process-wide settings with ',' the chosen separator is still the
    // one written, and what is written reads back.
    TLocaleFormatScope scope(0x0407);
    // Without the locale's comma in force the cases below would prove nothing, so the test stops
    // here.
    ASSERT_EQ(CurrentDecimalSeparator(), ',');
    // The '.' case matters most: it is the thousand separator of this locale, yet "1.5" must read
    // as 1.5 and not as 15.
    for (const auto& [separator, text] :
         {std::pair{';', "1;5"}, std::pair{'.', "1.5"}, std::pair{',', "1,5"}}) {
        double value = 1.5;
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, &value, 8);
        ASSERT_TRUE(FormatNumberWithDecimalChar(buffer, dtFloat, separator));
        EXPECT_STREQ(reinterpret_cast<char*>(buffer), text);
        ASSERT_TRUE(ParseNumberWithDecimalChar(buffer, dtFloat, 0, separator)) << text;
        std::memcpy(&value, buffer, 8);
        EXPECT_EQ(value, 1.5) << text;
    }
}
