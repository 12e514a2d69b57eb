#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/data_types.h"

// The engine's pure utility routines: date and time arithmetic, bit and
// character sets, string and path helpers, wildcard and LIKE matching, a byte
// scrambler, decimal rounding, currency and BCD helpers, text validators.
// They keep no state and never raise.

// ---------------------------------------------------------------- dates ---
// A date-time is days since 30 December 1899 with the time as the fraction.
// A stamp is whole days (day 1 = 1 January 0001) and milliseconds of the day.
struct TTimeStamp {
    int32_t Date = 0;
    int32_t Time = 0;
};

int64_t SpanInSeconds(TTimeStamp a, TTimeStamp b);  // from b to a, truncated
int64_t SpanInHours(TTimeStamp a, TTimeStamp b);
int64_t SpanInDays(TTimeStamp a, TTimeStamp b);
int64_t SpanInWeeks(TTimeStamp a, TTimeStamp b);

// Selector ' ' first, '!' second, '"' third, '#' fourth, '$' last occurrence
// of the weekday (1 Sunday .. 7 Saturday) in the date's month.
bool MatchesMonthWeekday(char selector, int weekday, double date);
int IsoDayOfWeek(double date);     // Monday 1 .. Sunday 7
int DayOfYearNumber(double date);  // 1 for 1 January
double IsoWeekOneStart(int year);  // the Monday of the week holding 4 January
int IsoWeekNumber(double date);

// Breakdown of a millisecond count: years of 365 days, then days, hours,
// minutes, seconds and the milliseconds left.
int64_t YearsFromMsecs(int64_t ms);
int64_t DaysFromMsecs(int64_t ms);
int64_t HoursFromMsecs(int64_t ms);
int64_t MinutesFromMsecs(int64_t ms);
int64_t SecondsFromMsecs(int64_t ms);
int64_t MsecsFromMsecs(int64_t ms);

// ---------------------------------------------------------------- sets ---
bool TestBit32(uint32_t set, int n);
void SetBit32(uint32_t& set, int n, bool on);

// A 256-bit set of character codes (32 bytes, bit c for code c).
struct TCharSet {
    uint8_t Bits[32] = {};
    bool Has(uint8_t c) const { return (Bits[c >> 3] >> (c & 7)) & 1; }
    void Include(uint8_t c) { Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] | (1u << (c & 7))); }
    void Exclude(uint8_t c) { Bits[c >> 3] = static_cast<uint8_t>(Bits[c >> 3] & ~(1u << (c & 7))); }
    bool operator==(const TCharSet&) const = default;
};

std::string CharSetToString(const TCharSet& set);  // codes 1..255 ascending
TCharSet StringToCharSet(std::string_view text);

// ------------------------------------------------------------- strings ---
// head = text before the first separator, text = the rest after it; without
// a separator head = text and text = empty.
void SplitAtSeparator(std::string& text, char separator, std::string& head);
// The pieces between single blanks (two blanks in a row give an empty piece).
void SplitOnBlanks(std::string_view text, std::vector<std::string>& list);
std::string PadLeftWithChar(std::string_view text, size_t length, char c);
std::string LeftChars(std::string_view text, size_t n);
std::string RightChars(std::string_view text, size_t n);
size_t LastPosShort(std::string_view pattern, std::string_view text);  // 1-based, 0 if none

// In place on zero-terminated texts.
void StrTrimChar(char* text, char c);
void StrTrimCharLeft(char* text, char c);
void StrTrimCharRight(char* text, char c);

std::string StrLeftCopy(std::string_view text, size_t n);
std::string StrRightCopy(std::string_view text, size_t n);
std::string StrRepeat(std::string_view text, size_t n);                  // at least once
size_t StrPosition(std::string_view pattern, std::string_view text);     // 1-based, 0 if none
size_t StrOccurrences(std::string_view pattern, std::string_view text);  // non-overlapping
size_t StrReplacedLength(std::string_view pattern, std::string_view replacement, std::string_view text);
// Every occurrence, left to right, without re-scanning replaced text.
std::string StrReplaceAll(std::string_view pattern, std::string_view replacement, std::string_view text);

std::string StripLineBreaks(std::string_view text);
// Each doubled quote becomes one; quote '"' or '\'' handles that character
// only, any other value both.
std::string CollapseDoubledQuotes(char quote, std::string_view text);

// ---------------------------------------------------------------- paths ---
std::string ForwardToBackslashes(std::string_view text);
// Removes the extension (from the last '.' after the last separator); when an
// extension is given (with its dot) only if it equals that one, ignoring case.
std::string StripFileExt(std::string_view name, std::string_view extension = {});
// Trimmed; an extension equal to expected (ignoring case) is replaced by the
// new one, otherwise the new one is appended.
std::string ForceFileExt(std::string_view name, std::string_view expected, std::string_view newExtension);
std::string AddTrailingBackslash(std::string_view path);
std::string StripOneTrailingBackslash(std::string_view path);
std::string StripOneLeadingBackslash(std::string_view path);
std::string StripTrailingBackslashes(std::string_view path);
std::string StripLeadingBackslashes(std::string_view path);
std::string TrimBackslashes(std::string_view path);
bool IsPathName(std::string_view name);            // contains ':' or '\'
bool IsMemoryDatabaseName(std::string_view name);  // "Memory", ignoring case and outer '\'
std::string ExtractBaseFileName(std::string_view path, std::string_view extension = {});

inline const std::string& BackslashString() {
    static const std::string s = "\\";
    return s;
}
inline const std::string& SlashString() {
    static const std::string s = "/";
    return s;
}
inline const std::string& ColonString() {
    static const std::string s = ":";
    return s;
}
inline const std::string& DotString() {
    static const std::string s = ".";
    return s;
}

bool IsIdentStartChar(char c);  // 'A'-'Z', 'a'-'z', '_', 128-254
bool IsDigitChar(char c);
bool IsIdentChar(char c);
bool IsSpecialNameChar(char c);  // '!', '$', '@'
bool IsOperatorChar(char c);     // '*' .. '/', ':' .. '>', '\', '`'

// ------------------------------------------------------------ raw bytes ---
size_t CommonPrefixLength(const void* a, const void* b, size_t n);  // at most n and 254
// Zero bytes at p, p-1, ..., at most n and 254.
size_t CountZeroBytesBackward(const void* p, size_t n);
void ZeroFillBytes(void* p, size_t n);  // n 0..255
// Symmetric scrambler with a rolling 16-bit key; applying it twice restores.
void XorScramble(void* buffer, size_t length, uint8_t low, uint8_t high);

// ------------------------------------------------------------- matching ---
bool CompareWildcardChars(char a, char b, bool caseSensitive);
// Star mode ('*' any run) or percent mode ('%' any run, '_' one character);
// escape: empty or one character. Time is bounded by text × pattern length.
bool MatchesWildcard(std::string_view text, std::string_view pattern, bool percentMode, bool caseSensitive,
                     std::string_view escape = {});
// The SQL LIKE: '%' any run, '_' one character, escape (0 for none) makes the
// next pattern character literal; characters compare under the locale.
bool MatchesLike(int32_t localeId, const char* text, const char* pattern, char escape = 0);

// -------------------------------------------------------------- numbers ---
double TruncToDecimals(int n, double x);
double RoundToDecimals(int n, double x);  // halves away from zero
long double PowerOf(int n, long double x);
double IntPart(double x);

// Decimal digits whose last digit says how many of the others are decimals:
// 451 is 4.5, 52 is 0.05, -121 is -1.2.
Currency ScaledDigitsToCurrency(int64_t v);
TBcd CurrencyToBcd(int decimals, Currency value);
Currency BcdToCurrency(const TBcd& bcd);  // 0 for precision 0
Currency PowerOfCurrency(int n);          // 10^n in ten-thousandths
Currency IntPartCurrency(Currency c);     // whole units, toward zero
Currency TruncCurrency(int n, Currency c);
Currency RoundCurrency(int n, Currency c);  // halves away from zero
// x × 10000 rounded once from x's exact binary value to the nearest whole
// number, halves to even; false for a value beyond the currency range or
// not a number.
bool FloatToCurrency(double x, Currency& c);
// c / 10000 as the nearest double, rounded once.
double CurrencyToFloat(Currency c);

// Wraps for the smallest value (which stays itself) instead of overflowing.
constexpr int32_t NegateInteger(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }
constexpr int32_t MaxInteger(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t MinInteger(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr int64_t MaxLargeInt(int64_t a, int64_t b) { return a > b ? a : b; }
constexpr int64_t MinLargeInt(int64_t a, int64_t b) { return a < b ? a : b; }
constexpr uint16_t MaxWordValue(uint16_t a, uint16_t b) { return a > b ? a : b; }
constexpr uint16_t MinWordValue(uint16_t a, uint16_t b) { return a < b ? a : b; }
constexpr int16_t MaxSmallInt(int16_t a, int16_t b) { return a > b ? a : b; }
constexpr int16_t MinSmallInt(int16_t a, int16_t b) { return a < b ? a : b; }
constexpr Currency MaxCurrency(Currency a, Currency b) { return a > b ? a : b; }
constexpr Currency MinCurrency(Currency a, Currency b) { return a < b ? a : b; }
constexpr double MaxFloat(double a, double b) { return a > b ? a : b; }
constexpr double MinFloat(double a, double b) { return a < b ? a : b; }
constexpr uint8_t MaxByteValue(uint8_t a, uint8_t b) { return a > b ? a : b; }

// ----------------------------------------------------------- validators ---
bool IsValidWordText(std::string_view text);
bool IsValidIntegerText(std::string_view text);
bool IsValidSmallIntText(std::string_view text);
bool IsValidLargeIntText(std::string_view text);

// The validators of boolean, float, BCD, date and time texts live with the
// parsers of those texts, in dbengine/expr/canonical_text.h.
