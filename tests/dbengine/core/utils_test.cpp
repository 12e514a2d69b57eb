/*
 * Checks the engine's free helper functions: dates, strings, paths, bytes, pattern matching,
 * decimal numbers, number texts and field sizes. Many tests are tables of inputs and expected
 * results run through one loop, so a new case is usually one more row. The tests share no state
 * and can run in any order. Currency values are 64-bit counts of 1/10000, so 25000 stands for 2.5.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>

#include "dbengine/core/utils.h"

namespace {

// Date-time (days since 1899-12-30) of a calendar date.
double Day(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // Subtracting two sys_days gives whole days, so 1899-12-30 itself is 0 and earlier dates are
    // negative. A time of day is added as a fraction, 0.5 being noon.
    return static_cast<double>(
        (sys_days(year(y) / month(m) / day(d)) - sys_days(1899y / December / 30d)).count());
}

}  // namespace

TEST(EngineUtilsDates, Spans) {
    // A stamp is a day number and the milliseconds since midnight. From 10:00 to 12:59 are 2 hours
    // 59 minutes, which count as 2; the reverse gives -2 and not -3, so spans are cut toward zero.
    TTimeStamp ten{730000, 10 * 3600000}, twelve59{730000, 12 * 3600000 + 59 * 60000};
    EXPECT_EQ(SpanInHours(twelve59, ten), 2);
    EXPECT_EQ(SpanInHours(ten, twelve59), -2);
    TTimeStamp later{730001, 23 * 3600000};  // 47 hours after {730000, 0}
    EXPECT_EQ(SpanInDays(later, {730000, 0}), 1);
    EXPECT_EQ(SpanInSeconds({730000, 1999}, {730000, 0}), 1);
    // One millisecond short of 14 days, so the second week is not complete.
    EXPECT_EQ(SpanInWeeks({730014, 0}, {730000, 1}), 1);
}

TEST(EngineUtilsDates, IsoWeeksAndDays) {
    // 1 January 2010 is a Friday. An ISO week belongs to the year of its Thursday, here 31
    // December 2009, so the day falls in week 53 of 2009.
    EXPECT_EQ(IsoWeekNumber(Day(2010, 1, 1)), 53);
    EXPECT_EQ(IsoWeekNumber(Day(2010, 1, 4)), 1);
    EXPECT_EQ(IsoWeekNumber(Day(2008, 12, 29)), 1);  // belongs to 2009's first week
    EXPECT_EQ(IsoWeekNumber(Day(2010, 12, 31)), 52);
    // Week one is the week that holds 4 January. In 2009 that is a Sunday, so the week starts on
    // Monday, 29 December 2008.
    EXPECT_EQ(IsoWeekOneStart(2009), Day(2008, 12, 29));
    EXPECT_EQ(IsoDayOfWeek(Day(2010, 1, 1)), 5);         // Friday
    EXPECT_EQ(IsoDayOfWeek(Day(1899, 12, 30)), 6);       // Saturday
    // The day number is negative here, so the time has to be removed by rounding down. Cutting
    // toward zero would move on to the next day and give Monday, 1.
    EXPECT_EQ(IsoDayOfWeek(Day(1800, 1, 5) + 0.75), 7);  // a Sunday, before the epoch
    EXPECT_EQ(DayOfYearNumber(Day(2024, 12, 31)), 366);
    EXPECT_EQ(DayOfYearNumber(Day(2023, 1, 1) + 0.5), 1);
}

TEST(EngineUtilsDates, MonthWeekdaySelectors) {
    // March 2024: Sundays 3, 10, 17, 24, 31.
    struct Case {
        // The five selectors are consecutive characters from the blank on: first, second, third,
        // fourth and last. '%' comes after them and matches nothing.
        char selector;
        int day;
        bool match;
    };
    const Case cases[] = {{' ', 3, true},  {'!', 10, true},  {'"', 17, true},  {'#', 24, true},
                          {'$', 31, true}, {'$', 24, false}, {' ', 10, false}, {'%', 3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMonthWeekday(c.selector, 1, Day(2024, 3, c.day)), c.match) << c.selector << c.day;
    // The 25th is the fourth and also the last Sunday of February 2024, so '$' means the last one
    // and not a fifth.
    EXPECT_TRUE(MatchesMonthWeekday('$', 1, Day(2024, 2, 25)));
    EXPECT_FALSE(MatchesMonthWeekday(' ', 2, Day(2024, 3, 3)));  // a Sunday, Monday asked
}

TEST(EngineUtilsDates, MillisecondBreakdown) {
    // A year counts as 365 days (31,536,000,000 ms), without leap days. Each function returns what
    // is left over in its own unit: DaysFromMsecs gives 3, not 2 * 365 + 3 = 733.
    int64_t ms = 2 * 31536000000LL + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000 + 6 * 1000 + 7;
    EXPECT_EQ(YearsFromMsecs(ms), 2);
    EXPECT_EQ(DaysFromMsecs(ms), 3);
    EXPECT_EQ(HoursFromMsecs(ms), 4);
    EXPECT_EQ(MinutesFromMsecs(ms), 5);
    EXPECT_EQ(SecondsFromMsecs(ms), 6);
    EXPECT_EQ(MsecsFromMsecs(ms), 7);
}

TEST(EngineUtilsStrings, SplittingAndPieces) {
    std::string text = "key=value=more", head;
    // Works on text in place: the part before the first separator goes to head, and text keeps the
    // rest, later separators included. Without a separator, head gets everything and text becomes
    // empty.
    SplitAtSeparator(text, '=', head);
    EXPECT_EQ(head, "key");
    EXPECT_EQ(text, "value=more");
    text = "plain";
    SplitAtSeparator(text, '=', head);
    EXPECT_EQ(head, "plain");
    EXPECT_EQ(text, "");
    // The old entry shows that the list is replaced, not added to. Two blanks in a row give an
    // empty piece between them.
    std::vector<std::string> list{"old"};
    SplitOnBlanks("a  b c", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b", "c"}));
    EXPECT_EQ(PadLeftWithChar("7", 3, '0'), "007");
    // Positions count from 1, which leaves 0 free for "not found".
    EXPECT_EQ(LastPosShort("ab", "abcab"), 4u);
    EXPECT_EQ(LastPosShort("x", "abc"), 0u);
    EXPECT_EQ(StrPosition("ca", "abcab"), 3u);
    // Occurrences don't overlap: "aaaaa" holds "aa" at 1 and 3, and the last 'a' is left over.
    EXPECT_EQ(StrOccurrences("aa", "aaaaa"), 2u);
    // Inserted text is not searched again; otherwise replacing "a" by "aa" would never end. The
    // length function must agree: 6 characters and 3 replacements that add one each make 9.
    EXPECT_EQ(StrReplaceAll("a", "aa", "banana"), "baanaanaa");
    EXPECT_EQ(StrReplacedLength("a", "aa", "banana"), 9u);
    EXPECT_EQ(StrReplaceAll("x", "x", "xx"), "xx");
    // A count of 0 still gives one copy, not an empty string.
    EXPECT_EQ(StrRepeat("ab", 0), "ab");
    EXPECT_EQ(StrRepeat("ab", 3), "ababab");
    EXPECT_EQ(RightChars("abc", 5), "abc");
    // A writable array rather than a literal, because the trim changes the buffer itself. It takes
    // the character off both ends and leaves the inner one.
    char buf[] = "**a*b**";
    StrTrimChar(buf, '*');
    EXPECT_STREQ(buf, "a*b");
    // With a quote given, doubled quotes of that kind alone collapse; a blank as the quote
    // collapses both kinds.
    EXPECT_EQ(CollapseDoubledQuotes('\'', "it''s \"\""), "it's \"\"");
    EXPECT_EQ(CollapseDoubledQuotes(' ', "it''s \"\""), "it's \"");
    EXPECT_EQ(StripLineBreaks("a\r\nb\n"), "ab");
}

TEST(EngineUtilsStrings, Paths) {
    struct Case {
        std::string got, want;
    };
    // A dot counts as the start of an extension only in the last part of the path, so
    // "dir.x\\name" stays whole. Extensions compare without regard to case. ForceFileExt swaps the
    // expected extension for the new one but appends to a different one: "people.idx" becomes
    // "people.idx.dbk". An empty path gets no backslash, as that would turn it into the root.
    const Case cases[] = {
        {StripFileExt("dir.x\\name.dat"), "dir.x\\name"},
        {StripFileExt("dir.x\\name"), "dir.x\\name"},
        {StripFileExt("name.DAT", ".dat"), "name"},
        {StripFileExt("name.idx", ".dat"), "name.idx"},
        {ForceFileExt(" people.DAT ", ".dat", ".dbk"), "people.dbk"},
        {ForceFileExt("people", ".dat", ".dbk"), "people.dbk"},
        {ForceFileExt("people.idx", ".dat", ".dbk"), "people.idx.dbk"},
        {AddTrailingBackslash(" C:\\data "), "C:\\data\\"},
        {AddTrailingBackslash(""), ""},
        {AddTrailingBackslash("x\\"), "x\\"},
        {StripOneTrailingBackslash("a\\\\"), "a\\"},
        {StripTrailingBackslashes("a\\\\"), "a"},
        {StripOneLeadingBackslash("\\\\a"), "\\a"},
        {TrimBackslashes("\\\\Memory\\"), "Memory"},
        {ForwardToBackslashes("a/b/c"), "a\\b\\c"},
        {ExtractBaseFileName("C:\\data\\people.dat", ".dat"), "people"},
        {ExtractBaseFileName("/home/u/Data/people.dat"), "people"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // A colon or a backslash is enough to make a name a path; a plain word has neither and is
    // taken as a name.
    EXPECT_TRUE(IsPathName("C:data"));
    EXPECT_TRUE(IsPathName("a\\b"));
    EXPECT_FALSE(IsPathName("DUREV"));
    // Case and the surrounding backslashes don't matter, but the rest has to be the whole word, so
    // "Memory2" is an ordinary name.
    EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
    EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
}

TEST(EngineUtilsStrings, CharacterClassesAndSets) {
    EXPECT_TRUE(IsIdentStartChar('_'));
    // The casts matter because plain char may be signed, which makes 200 and 255 negative; a
    // classifier that indexed a table with such a value would read in front of it.
    EXPECT_TRUE(IsIdentStartChar(static_cast<char>(200)));
    EXPECT_FALSE(IsIdentStartChar(static_cast<char>(255)));
    EXPECT_FALSE(IsIdentStartChar('1'));
    EXPECT_TRUE(IsIdentChar('1'));
    EXPECT_TRUE(IsOperatorChar('`'));
    EXPECT_TRUE(IsOperatorChar('>'));
    EXPECT_FALSE(IsOperatorChar('?'));
    EXPECT_TRUE(IsSpecialNameChar('@'));
    TCharSet set = StringToCharSet("cab\x01");
    // The set doesn't keep the order of the string: characters come back in ascending order. The
    // literal is in two pieces because a hex escape takes every hex digit that follows, and a, b
    // and c are hex digits.
    EXPECT_EQ(CharSetToString(set), "\x01"
                                    "abc");
    EXPECT_EQ(CharSetToString(StringToCharSet("")), "");
    uint32_t bits = 0;
    // Bit 31 is the top bit, where a shift in a signed type would go wrong.
    SetBit32(bits, 31, true);
    EXPECT_TRUE(TestBit32(bits, 31));
    SetBit32(bits, 31, false);
    EXPECT_EQ(bits, 0u);
}

TEST(EngineUtilsBytes, PrefixesZerosAndScrambler) {
    uint8_t a[300], b[300];
    std::memset(a, 7, sizeof(a));
    std::memset(b, 7, sizeof(b));
    // All 300 bytes agree, yet the result stops at 254, the longest prefix the function reports.
    EXPECT_EQ(CommonPrefixLength(a, b, 300), 254u);
    b[10] = 8;
    EXPECT_EQ(CommonPrefixLength(a, b, 300), 10u);
    uint8_t z[5] = {1, 0, 0, 0, 0};
    // Takes the address of the last byte and walks down. The 1 at z[0] ends the count at 4
    // although up to 10 were allowed; without it the walk would leave the array. With a limit of 2
    // the limit ends it.
    EXPECT_EQ(CountZeroBytesBackward(z + 4, 10), 4u);
    EXPECT_EQ(CountZeroBytesBackward(z + 4, 2), 2u);
    uint8_t data[64], copy[64];
    for (int i = 0; i < 64; ++i) data[i] = copy[i] = static_cast<uint8_t>(i * 37);
    // Scrambling twice with the same two key bytes restores the data, so one function serves both
    // directions.
    XorScramble(data, 64, 0x12, 0xFE);
    EXPECT_NE(std::memcmp(data, copy, 64), 0);
    XorScramble(data, 64, 0x12, 0xFE);
    EXPECT_EQ(std::memcmp(data, copy, 64), 0);
    uint8_t one = 0;
    // A zero byte shows the mask itself: 0x0F and 0xF0 together give 0xFF.
    XorScramble(&one, 1, 0x0F, 0xF0);
    EXPECT_EQ(one, 0xFF);
}

TEST(EngineUtilsMatching, Wildcards) {
    struct Case {
        const char* text;
        const char* pattern;
        // percent picks '%' and '_' as the wildcards in place of '*', and the other set is then
        // plain text: "a_" matches "ab" only with percent set. An empty escape means there is
        // none.
        bool percent, caseSensitive;
        const char* escape;
        bool match;
    };
    // The escape covers just the next character: in "ab\\**" the first '*' is literal and the
    // second a wildcard, so "ab*" matches and "ab" doesn't. The last two rows use '%' as its own
    // escape, so "%%" asks for one real '%'.
    const Case cases[] = {
        {"ab", "a*", false, false, "", true},
        {"ab", "*", false, false, "", true},
        {"", "*", false, false, "", true},
        {"ab", "a_", true, false, "", true},
        {"ab", "a_", false, false, "", false},
        {"*b", "\\*b", false, false, "\\", true},
        {"xb", "\\*b", false, false, "\\", false},
        {"PEOPLE", "peo*", false, false, "", true},
        {"PEOPLE", "peo*", false, true, "", false},
        {"abc", "a*c*", false, false, "", true},
        {"abc", "*b", false, false, "", false},
        {"a%c", "a\\%c", true, false, "\\", true},
        {"abc", "a\\%c", true, false, "\\", false},
        {"", "", false, false, "", true},
        {"a", "", false, false, "", false},
        // two or more any-run characters at the end match the used-up text
        {"ab", "ab%%", true, false, "", true},
        {"ab", "ab**", false, false, "", true},
        {"", "**", false, false, "", true},
        {"", "%%%", true, false, "", true},
        {"ab", "ab\\**", false, false, "\\", false},
        {"ab*", "ab\\**", false, false, "\\", true},
        {"", "%%", true, false, "%", false},
        {"%", "%%", true, false, "%", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(c.text, c.pattern, c.percent, c.caseSensitive, c.escape), c.match)
            << c.text << " ~ " << c.pattern;
}

TEST(EngineUtilsMatching, WildcardsStayPolynomialOnHostilePatterns) {
    std::string text(200, 'a');
    std::string pattern;
    // Sixty wildcards over 200 equal letters can be placed in a huge number of ways, and without a
    // 'b' in the text every one fails. Trying them all would never finish in practice.
    for (int i = 0; i < 60; ++i) pattern += "*a";
    pattern += "b";
    EXPECT_FALSE(MatchesWildcard(text, pattern, false, true));  // exponential if backtracking blindly
    EXPECT_TRUE(MatchesWildcard(text + "b", pattern, false, true));
}

TEST(EngineUtilsMatching, Like) {
    struct Case {
        const char* text;
        const char* pattern;
        char escape;
        bool match;
    };
    // An escape of 0 means none. In "abcbc" against "a%bc" the first "bc" leaves text over, so the
    // '%' has to stretch on to the second one. A '%' escape at the end of the pattern has nothing
    // to cover and works as a wildcard again, which is why "%%%" matches "%x".
    const Case cases[] = {
        {"abc", "a%c", 0, true},
        {"abc", "%", 0, true},
        {"abc", "_b_", 0, true},
        {"abc", "a%%", 0, true},
        {"abc", "a_", 0, false},
        {"100%", "100!%", '!', true},
        {"1000", "100!%", '!', false},
        {"", "%", 0, true},
        {"", "_", 0, false},
        {"abcbc", "a%bc", 0, true},
        {"abcbd", "a%bc", 0, false},
        {"ABC", "abc", 0, false},
        // with '%' as the escape, "%%" is a literal '%'
        {"", "%%", '%', false},
        {"%", "%%", '%', true},
        {"a", "a%", '%', true},
        {"", "%%%", '%', false},
        {"%x", "%%%", '%', true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesLike(0, c.text, c.pattern, c.escape), c.match) << c.text << " LIKE " << c.pattern;
    EXPECT_TRUE(MatchesLike(0x0409, "r\xE9sum\xE9", "resum%"));  // accents ignored under a locale
}

TEST(EngineUtilsNumbers, Rounding) {
    // Halves go away from zero, on both sides. 2.5 and 1.125 have exact binary forms, so these are
    // true halves and not values slightly off.
    EXPECT_DOUBLE_EQ(RoundToDecimals(0, 2.5), 3);
    EXPECT_DOUBLE_EQ(RoundToDecimals(0, -2.5), -3);
    EXPECT_DOUBLE_EQ(RoundToDecimals(1, 2.26), 2.3);
    EXPECT_DOUBLE_EQ(RoundToDecimals(2, -1.125), -1.13);
    EXPECT_DOUBLE_EQ(TruncToDecimals(1, 2.29), 2.2);
    EXPECT_DOUBLE_EQ(TruncToDecimals(1, -2.29), -2.2);
    // More than 20 decimals are treated as 20.
    EXPECT_DOUBLE_EQ(TruncToDecimals(25, 1.5), TruncToDecimals(20, 1.5));
    EXPECT_DOUBLE_EQ(TruncToDecimals(4, 1e300), 1e300);  // beyond 64 bits: unchanged, no overflow
    EXPECT_DOUBLE_EQ(RoundToDecimals(0, 0), 0);
    EXPECT_EQ(RoundCurrency(0, 25000), 30000);
    EXPECT_EQ(RoundCurrency(0, -25000), -30000);
    // 12350 is 1.2350; to two places that is 1.24, stored as 12400.
    EXPECT_EQ(RoundCurrency(2, 12350), 12400);
    EXPECT_EQ(TruncCurrency(2, 12399), 12300);
    EXPECT_EQ(TruncCurrency(0, -12399), -10000);
    // Currency has four decimals, so rounding to nine leaves it as it is.
    EXPECT_EQ(RoundCurrency(9, 12399), 12399);
    EXPECT_DOUBLE_EQ(IntPart(-2.7), -2);
    // The exponent comes first: 2 to the power of 3 is 8, while the other order would give 9.
    EXPECT_DOUBLE_EQ(static_cast<double>(PowerOf(3, 2.0L)), 8);
    EXPECT_EQ(PowerOfCurrency(2), 1000000);
    EXPECT_EQ(IntPartCurrency(-12399), -10000);
}

TEST(EngineUtilsNumbers, ScaledDigitsAndBcd) {
    // The last digit tells how many decimals the digits before it have: 451 is 45 with one
    // decimal, 4.5 or 45000; 52 is 5 with two, 0.05 or 500; 50 is 5 with none.
    EXPECT_EQ(ScaledDigitsToCurrency(451), 45000);
    EXPECT_EQ(ScaledDigitsToCurrency(52), 500);
    EXPECT_EQ(ScaledDigitsToCurrency(-121), -12000);
    EXPECT_EQ(ScaledDigitsToCurrency(50), 50000);
    EXPECT_EQ(ScaledDigitsToCurrency(1234565), 12346);  // 1.23456 to four places
    // The first argument is the number of decimals. SignScale keeps the sign in its top bit and
    // the scale in the low six. Digits holds 32 digits, two to a byte and right-aligned, so the 15
    // of -1.5 fills the last byte.
    TBcd b = CurrencyToBcd(1, -15000);                  // -1.5
    EXPECT_EQ(b.Precision, 32);
    EXPECT_TRUE(b.SignScale & 0x80);
    EXPECT_EQ(b.SignScale & 0x3F, 1);
    EXPECT_EQ(b.Digits[15], 0x15);
    EXPECT_EQ(BcdToCurrency(b), -15000);
    // With four decimals each value comes back exactly; with two it must equal what RoundCurrency
    // gives, so both ways of rounding agree.
    for (Currency c : {0LL, 1LL, -1LL, 123456789LL, -922337203685477LL, 9999LL}) {
        EXPECT_EQ(BcdToCurrency(CurrencyToBcd(4, c)), c);
        EXPECT_EQ(BcdToCurrency(CurrencyToBcd(2, c)), RoundCurrency(2, c));
    }
    TBcd zero{};
    EXPECT_EQ(BcdToCurrency(zero), 0);
    // Damaged records: every digit 9 at any precision clamps; a scale of up
    // to 63 leaves only far decimals, which round to 0.
    TBcd damaged{};
    // Far more than the 32 digits the record holds, so the count can't be trusted as a bound for
    // reading them.
    damaged.Precision = 255;
    std::memset(damaged.Digits, 0x99, sizeof(damaged.Digits));
    EXPECT_EQ(BcdToCurrency(damaged), std::numeric_limits<int64_t>::max());
    damaged.SignScale = 0x80;
    EXPECT_EQ(BcdToCurrency(damaged), std::numeric_limits<int64_t>::min());
    // Twenty nines at scale 36 are about 1e-16, far below half of the smallest Currency step of
    // 0.0001, and the larger scales make them smaller still.
    damaged.Precision = 20;
    for (uint8_t scale : {uint8_t(63), uint8_t(43), uint8_t(36)}) {
        damaged.SignScale = scale;
        EXPECT_EQ(BcdToCurrency(damaged), 0) << int(scale);
    }
    // A large value at a scale that leaves it more than 32 digits clamps to
    // all nines instead of overflowing; one that fits keeps its digits.
    TBcd wide = CurrencyToBcd(32, std::numeric_limits<int64_t>::max());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(wide.Digits[i], 0x99) << i;  // 32 digits
    TBcd small = CurrencyToBcd(32, 1);                                  // 0.0001 to 32 places
    // 1 and 28 zeros take 29 of the 32 digits. Three zeros lead, so the 1 is the low half of the
    // second byte.
    EXPECT_EQ(small.Digits[1], 0x01);  // 1 followed by 28 zeros in a 32-digit field
    EXPECT_EQ(BcdToCurrency(small), 1);
    EXPECT_EQ(NegateInteger(5), -5);
    // The smallest integer has no positive counterpart in 32 bits, so it stays as it is.
    EXPECT_EQ(NegateInteger(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
}

TEST(EngineUtilsValidators, Texts) {
    struct Case {
        bool (*check)(std::string_view);
        const char* text;
        bool valid;
    };
    // The rows stand on both sides of the limits of each type. Blanks around the number and a plus
    // sign are accepted; an empty text or a trailing letter is not.
    const Case cases[] = {
        {IsValidWordText, "65535", true},
        {IsValidWordText, "65536", false},
        {IsValidWordText, "-1", false},
        {IsValidSmallIntText, "-32768", true},
        {IsValidSmallIntText, "32768", false},
        {IsValidIntegerText, "2147483647", true},
        {IsValidIntegerText, "2147483648", false},
        {IsValidIntegerText, "12a", false},
        {IsValidIntegerText, "", false},
        {IsValidIntegerText, " +42 ", true},
        {IsValidLargeIntText, "-9223372036854775808", true},
        {IsValidLargeIntText, "9223372036854775808", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.valid) << c.text;
}

TEST(EngineDataTypes, SizesAndTimestamps) {
    // A GUID in braces has 38 characters and needs one byte more. The fixed string follows the
    // same pattern: 512 + 1.
    EXPECT_EQ(DataTypeValueSize(dtString, dstGuid), 39);
    EXPECT_EQ(DataTypeValueSize(dtString, dstFixed), 513);
    // 13 is no known type and gives 0 instead of an error.
    EXPECT_EQ(DataTypeValueSize(13, 0), 0);
    EXPECT_EQ(DataTypeValueSize(dtBcd, 0), 34);
    EXPECT_EQ(DataTypeValueSize(dtBoolean, 0), 2);
    EXPECT_EQ(DataTypeValueSize(dtLargeInt, 0), 8);
    // A timestamp is the day number times 86,400,000 plus the milliseconds of the day.
    // TimestampOfTime below puts a bare time on this same day.
    double ts = TimestampOf(DayOf18991230, 3600000);
    EXPECT_EQ(ts, 693594.0 * 86400000 + 3600000);
    EXPECT_EQ(DateOfTimestamp(ts), DayOf18991230);
    EXPECT_EQ(TimeOfTimestamp(ts), 3600000);
    EXPECT_EQ(TimestampOfTime(3600000), ts);
    // Date and time of a stored timestamp always agree: a fraction of a
    // millisecond before midnight is the next day at 0, never a time of
    // 86,400,000; damaged values read as 0 rather than as garbage.
    struct TsCase {
        double ts;
        int32_t date, time;
    };
    // 0.3 ms before midnight rounds up, and the day must move along with the time. For -1.0 the
    // day is rounded down to -1, which leaves 86,399,999 ms, so a time is never negative.
    const TsCase tsCases[] = {
        {693595.0 * 86400000 - 0.3, 693595, 0},
        {693595.0 * 86400000 - 1.0, 693594, 86399999},
        {-1.0, -1, 86399999},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0},
        {1e300, 0, 0},
    };
    for (const auto& c : tsCases) {
        EXPECT_EQ(DateOfTimestamp(c.ts), c.date) << c.ts;
        EXPECT_EQ(TimeOfTimestamp(c.ts), c.time) << c.ts;
    }
    struct Case {
        uint8_t type;
        uint16_t length;
        uint16_t size;
    };
    // A string takes one byte more than declared (20 gives 21), bytes take exactly the declared
    // length, and the other known types ignore it. 14 is no known type and gets size 0.
    const Case cases[] = {{dtString, 20, 21}, {dtDate, 0, 4}, {dtBlob, 0, 8},      {dtBcd, 0, 34},
                          {dtBytes, 16, 16},  {dtWord, 0, 2}, {dtTimestamp, 0, 8}, {14, 5, 0}};
    for (const auto& c : cases) {
        TFieldShape f;
        f.DataType = c.type;
        f.DeclaredLength = c.length;
        f.DeclaredScale = 2;
        ComputeFieldPhysicalSize(f);
        EXPECT_EQ(f.Size, c.size) << int(c.type);
        // The declared scale is carried over whatever the type, even for the unknown one.
        EXPECT_EQ(f.Scale, 2);
    }
}
