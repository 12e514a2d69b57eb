/*
 * Converts dates, times, timestamps, booleans, floats and BCD values to and from the engine's
 * locale-independent text, and checks and rewrites literals. Date-times pass through a shared
 * middle form, a day number plus the milliseconds of the day: the formatters split a value into
 * that pair and the TryParse readers produce it. The raising parsers and the validators wrap such
 * readers and differ in how they report a bad text. NormalizeValueText instead reads the
 * process-wide local formats and writes the canonical text. Nothing is cached here; local settings
 * are fetched per call, so a change to them affects the next call.
 */
#include "dbengine/expr/canonical_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "dbengine/core/utils.h"
#include "dbengine/expr/locale_settings.h"
#include "platform/base/exceptions.h"
#include "platform/base/string_utils.h"

namespace {

constexpr const char* kBadDate = "'%s' is not a valid date";
constexpr const char* kBadTime = "'%s' is not a valid time";
constexpr const char* kBadDateTime = "'%s' is not a valid date and time";
constexpr const char* kBadBoolean = "'%s' is not a valid boolean";
constexpr const char* kBadFloat = "'%s' is not a valid floating point value";
// Shared by Limited and the buffer reader ParseCanonicalDateTimeValue, so that a date or time
// literal is checked on as many bytes as the buffer reader would look at.
constexpr std::size_t kMaxCanonicalText = 255;

// A decimal integer: an optional sign and digits, nothing else.
bool ParseDecimal(const std::string& text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a minus sign but no plus sign, so the plus is stepped over by hand.
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    auto r = std::from_chars(first, last, value);
    // Both tests are needed: the error code catches text without digits and values too large for
    // int, the end pointer catches trailing characters such as the x in 12x.
    return r.ec == std::errc() && r.ptr == last;
}

// The width counts digits only, and a minus sign comes in front of the zeros: 7 with width 3 gives
// 007, -7 gives -007. A longer number is never cut, so a five-digit year would stay whole.
void AppendPadded(std::string& out, long long value, int width) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value);
    const int length = static_cast<int>(r.ptr - digits);
    if (value < 0) out += '-';
    for (int i = length; i < width; ++i) out += '0';
    out.append(digits, r.ptr);
}

// Day number (day 1 = 0001-01-01) from a civil date, and back.
constexpr std::int32_t kUnixEpochDay = 719163;

// Counts years from March, so that the leap day falls at the end of the year and month lengths
// follow one formula. Whole eras of 400 years have 146097 days each. For 0001-01-01 the year
// becomes 0, the day of the year 306, and 306 - 719468 + 719163 gives day 1. The date must already
// have passed ValidCivil.
std::int32_t DayFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int32_t>(era * 146097 + static_cast<int>(doe) - 719468) + kUnixEpochDay;
}

// Inverse of DayFromCivil, again with years starting in March. Day 1 gives z = 306, era 0, year 0
// and day of the year 306; mp is then 1532 / 153 = 10, which maps to January, and the last step
// moves the year on to 1.
void CivilFromDay(std::int32_t day, int& y, unsigned& m, unsigned& d) {
    // 64-bit: the shift to the era base must not overflow near the largest day numbers.
    const long long z = static_cast<long long>(day) - kUnixEpochDay + 719468;
    // Division truncates toward zero, so negative values are shifted first to get the floor;
    // otherwise doe would be negative before its conversion to unsigned.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days from the day count before dividing by 365; without the corrections the
    // last days of a leap year would fall into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int>(yoe + era * 400);
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool ValidCivil(int y, int m, int d) {
    // The month is tested before DaysInAMonth is called, so that function never gets a month
    // outside 1 to 12. The year limits keep parsed dates at day 1 or later and within four digits.
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInAMonth(y, m);
}

std::string Limited(const std::string& text) { return text.substr(0, kMaxCanonicalText); }

bool IsCurrentKeyword(const std::string& text, const char* word) { return SameText(text, word); }

}  // namespace

void RaiseConvertError(const char* pattern, const std::string& text) {
    std::string message(pattern);
    const auto at = message.find("%s");
    // Replaces the first %s by plain text insertion, not by a printf call, so percent signs inside
    // the bad text have no effect. A pattern without %s is raised unchanged.
    if (at != std::string::npos) message.replace(at, 2, text);
    throw EConvertError(message);
}

// The whole part counts days from 1899-12-30 and the fraction is a time of day taken without its
// sign. So -1.25 is one day before that date at 06:00 (21,600,000 ms), not 18:00 two days before.
// DayMsecsToDateTime follows the same rule.
void DateTimeToDayMsecs(TDateTime value, std::int32_t& day, std::int32_t& msecs) {
    const double whole = std::trunc(value);
    long long ms = std::llround(std::fabs(value - whole) * MsecsPerDay);
    long long days = static_cast<long long>(whole) + DayOf18991230;
    // Rounding can reach a full day: 1.9999999999 gives 86,400,000 ms, which becomes 0 ms on day
    // 2. The carry moves away from zero for negative values, and keeps msecs below one day.
    if (ms >= MsecsPerDay) {
        ms -= MsecsPerDay;
        days += value < 0 ? -1 : 1;
    }
    day = static_cast<std::int32_t>(days);
    msecs = static_cast<std::int32_t>(ms);
}

TDateTime DayMsecsToDateTime(std::int32_t day, std::int32_t msecs) {
    const double days = static_cast<double>(day) - DayOf18991230;
    const double fraction = static_cast<double>(msecs) / MsecsPerDay;
    // Before 1899-12-30 the time is subtracted, since the fraction's size, not its sign, holds the
    // time: one day before at 06:00 gives -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

// ---- texts of values ----------------------------------------------------------

std::string FormatCanonicalDay(std::int32_t day) {
    if (day < 1) return std::string();
    int y;
    unsigned m, d;
    CivilFromDay(day, y, m, d);
    std::string out;
    AppendPadded(out, y, 4);
    out += '-';
    AppendPadded(out, m, 2);
    out += '-';
    AppendPadded(out, d, 2);
    return out;
}

std::string FormatCanonicalMsecs(std::int32_t msecs) {
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again. The result lies within one day: -1 becomes 86,399,999 and prints as
    // 23:59:59.999.
    msecs = ((msecs % MsecsPerDay) + MsecsPerDay) % MsecsPerDay;
    const int ms = msecs % 1000;
    const int seconds = msecs / 1000 % 60;
    const int minutes = msecs / 60000 % 60;
    const int hours = msecs / 3600000;
    std::string out;
    AppendPadded(out, hours, 2);
    out += ':';
    AppendPadded(out, minutes, 2);
    // Milliseconds force the seconds out too, because the reader looks for a point only after a
    // second colon. 47,107,005 gives 13:05:07.005, while 0 gives just 00:00.
    if (seconds != 0 || ms != 0) {
        out += ':';
        AppendPadded(out, seconds, 2);
    }
    if (ms != 0) {
        out += '.';
        AppendPadded(out, ms, 3);
    }
    return out;
}

std::string FormatCanonicalDate(TDateTime value) {
    std::int32_t day, msecs;
    DateTimeToDayMsecs(value, day, msecs);
    return FormatCanonicalDay(day);
}

std::string FormatCanonicalTime(TDateTime value) {
    std::int32_t day, msecs;
    DateTimeToDayMsecs(value, day, msecs);
    return FormatCanonicalMsecs(msecs);
}

std::string FormatCanonicalTimestamp(TDateTime value) {
    std::int32_t day, msecs;
    DateTimeToDayMsecs(value, day, msecs);
    return FormatCanonicalDay(day) + " " + FormatCanonicalMsecs(msecs);
}

std::string FormatBooleanText(bool flag) { return flag ? "True" : "False"; }

std::string FormatCanonicalFloat(double value) { return FloatToStr(value, DefaultFormatSettings()); }

std::string FormatCanonicalBcd(Currency value) { return CurrToStr(value, DefaultFormatSettings()); }

// ---- parsers -------------------------------------------------------------------

bool TryParseCanonicalDay(const std::string& text, std::int32_t& day) {
    const auto first = text.find('-');
    if (first == std::string::npos) return false;
    const auto second = text.find('-', first + 1);
    if (second == std::string::npos) return false;
    int y, m, d;
    if (!ParseDecimal(text.substr(0, first), y) ||
        !ParseDecimal(text.substr(first + 1, second - first - 1), m) ||
        !ParseDecimal(text.substr(second + 1), d) || !ValidCivil(y, m, d))
        return false;
    day = DayFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    return true;
}

bool TryParseCanonicalMsecs(const std::string& original, std::int32_t& msecs) {
    std::string text = original;
    // The marker is searched in the upper-case copy but erased from the original at the same
    // position, which relies on UpperCase keeping the length. The marker may stand directly after
    // the digits or after a blank; Trim removes what the erasure leaves at the ends.
    const std::string upper = UpperCase(text);
    bool twelveHour = false;
    int offset = 0;
    auto marker = upper.find("AM");
    if (marker != std::string::npos) {
        text.erase(marker, 2);
        twelveHour = true;
    } else if ((marker = upper.find("PM")) != std::string::npos) {
        text.erase(marker, 2);
        twelveHour = true;
        offset = 12;
    }
    text = Trim(text);
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    int hour, minute, second = 0, ms = 0;
    if (!ParseDecimal(text.substr(0, colon), hour)) return false;
    const std::string rest = text.substr(colon + 1);
    const auto colon2 = rest.find(':');
    // A point is recognised only in the seconds part. In 13:05.5 the minutes would be 05.5, which
    // ParseDecimal refuses.
    if (colon2 != std::string::npos) {
        if (!ParseDecimal(rest.substr(0, colon2), minute)) return false;
        const std::string seconds = rest.substr(colon2 + 1);
        const auto dot = seconds.find('.');
        if (dot != std::string::npos) {
            if (!ParseDecimal(seconds.substr(0, dot), second) || !ParseDecimal(seconds.substr(dot + 1), ms))
                return false;
        } else if (!ParseDecimal(seconds, second)) {
            return false;
        }
    } else if (!ParseDecimal(rest, minute)) {
        return false;
    }
    // 12 AM is hour 0 and 12 PM stays 12; other hours gain the offset, so 1 PM becomes 13. The
    // range test comes after this step, so 13 PM becomes 25 and is refused.
    if (twelveHour) {
        if (hour == 12 && offset == 0)
            hour = 0;
        else if (!(hour == 12 && offset == 12))
            hour += offset;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        return false;
    // 13:05:07.5 gives ((13 * 60 + 5) * 60 + 7) * 1000 + 5 = 47,107,005. The output is written
    // only here, after all checks.
    msecs = ((hour * 60 + minute) * 60 + second) * 1000 + ms;
    return true;
}

bool TryParseCanonicalStamp(const std::string& text, std::int32_t& day, std::int32_t& msecs) {
    // Splits at the first blank, leaving later blanks to the time reader, so 2024-03-05 1:05 PM is
    // read. Any text with a blank needs a date in front of it. When the time half fails, day has
    // already been set, so callers must ignore both outputs on false.
    const auto blank = text.find(' ');
    if (blank != std::string::npos)
        return TryParseCanonicalDay(text.substr(0, blank), day) &&
               TryParseCanonicalMsecs(text.substr(blank + 1), msecs);
    if (text.find(':') != std::string::npos) {
        // A time alone is placed on 1899-12-30, the zero day of date-times, so its value is a
        // plain fraction of a day.
        day = DayOf18991230;
        return TryParseCanonicalMsecs(text, msecs);
    }
    msecs = 0;
    return TryParseCanonicalDay(text, day);
}

TDateTime ParseCanonicalDate(const std::string& text) {
    std::int32_t day;
    if (!TryParseCanonicalDay(text, day)) RaiseConvertError(kBadDate, text);
    return DayMsecsToDateTime(day, 0);
}

TDateTime ParseCanonicalTime(const std::string& text) {
    std::int32_t msecs;
    if (!TryParseCanonicalMsecs(text, msecs)) RaiseConvertError(kBadTime, text);
    // The time becomes a fraction of a day: 06:00 is 21,600,000 of 86,400,000 ms, or 0.25.
    return static_cast<double>(msecs) / MsecsPerDay;
}

TDateTime ParseCanonicalTimestamp(const std::string& text) {
    std::int32_t day, msecs;
    if (!TryParseCanonicalStamp(text, day, msecs)) RaiseConvertError(kBadDateTime, text);
    return DayMsecsToDateTime(day, msecs);
}

std::uint16_t ParseBooleanText(const std::string& text) {
    if (SameText(text, "TRUE")) return 1;
    if (SameText(text, "FALSE")) return 0;
    // No return follows because RaiseConvertError is declared noreturn.
    RaiseConvertError(kBadBoolean, text);
}

namespace {
// Accepts '.' and the current local decimal separator as the point.
std::string WithPoint(const std::string& text) {
    const char local = CurrentDecimalSeparator();
    std::string out = text;
    if (local != '.')
        for (char& c : out)
            if (c == local) c = '.';
    return out;
}
}  // namespace

bool TryParseCanonicalFloat(const std::string& text, double& value) {
    // Infinities and NaN are refused even if the reader takes them. In that case value has been
    // written although the result is false.
    return TryStrToFloat(WithPoint(text), value, DefaultFormatSettings()) && std::isfinite(value);
}

double ParseCanonicalFloat(const std::string& text) {
    double value;
    if (!TryParseCanonicalFloat(text, value)) RaiseConvertError(kBadFloat, text);
    return value;
}

Currency ParseCanonicalBcd(const std::string& text) {
    return StrToCurr(WithPoint(text), DefaultFormatSettings());
}

// ---- binary values from texts ----------------------------------------------------

bool ParseCanonicalDateTimeValue(std::uint8_t* buffer, std::uint8_t dataType) {
    if (dataType != dtDate && dataType != dtTime && dataType != dtTimestamp) return true;
    const std::size_t length = strnlen(reinterpret_cast<const char*>(buffer), kMaxCanonicalText);
    // The text is copied out before anything is written, because the binary value goes over the
    // same bytes. The length is capped in case no terminator comes within the limit.
    const std::string text(reinterpret_cast<const char*>(buffer), length);
    std::int32_t day = DayOf18991230, msecs = 0;
    bool ok;
    if (dataType == dtDate) {
        ok = TryParseCanonicalDay(text, day);
        if (!ok) day = DayOf18991230;
        std::memcpy(buffer, &day, 4);
    } else if (dataType == dtTime) {
        ok = TryParseCanonicalMsecs(text, msecs);
        if (!ok) msecs = 0;
        std::memcpy(buffer, &msecs, 4);
    } else {
        ok = TryParseCanonicalStamp(text, day, msecs);
        // Both halves are reset, since a good date followed by a bad time leaves the parsed day
        // behind.
        if (!ok) day = DayOf18991230, msecs = 0;
        // A timestamp is stored as an 8-byte double, whereas dates and times above take 4-byte
        // integers. memcpy is used because the buffer is a byte array with no promised alignment.
        const double stamp = TimestampOf(day, msecs);
        std::memcpy(buffer, &stamp, 8);
    }
    return ok;
}

// ---- literals ------------------------------------------------------------------------

bool IsValidValueText(const std::string& text, std::uint8_t dataType) {
    if (text.empty()) return true;
    std::int32_t day, msecs;
    switch (dataType) {
    case dtDate: return IsCurrentKeyword(text, "CURRENT_DATE") || TryParseCanonicalDay(Limited(text), day);
    case dtTime:
        return IsCurrentKeyword(text, "CURRENT_TIME") || TryParseCanonicalMsecs(Limited(text), msecs);
    case dtTimestamp:
        // A timestamp literal may name the current date or time alone, matching the short forms
        // NormalizeValueText can write for this type.
        return IsCurrentKeyword(text, "CURRENT_TIMESTAMP") || IsCurrentKeyword(text, "CURRENT_DATE") ||
               IsCurrentKeyword(text, "CURRENT_TIME") || TryParseCanonicalStamp(Limited(text), day, msecs);
    case dtBoolean: return SameText(text, "TRUE") || SameText(text, "FALSE");
    case dtSmallInt: return IsValidSmallIntText(text);
    case dtWord: return IsValidWordText(text);
    case dtInteger: return IsValidIntegerText(text);
    case dtLargeInt: return IsValidLargeIntText(text);
    case dtFloat: {
        double v;
        return TryParseCanonicalFloat(text, v);
    }
    case dtBcd: {
        Currency v;
        return TryStrToCurr(WithPoint(text), v, DefaultFormatSettings());
    }
    // Types without a case here, strings among them, are not checked and count as valid.
    default: return true;
    }
}

void NormalizeValueText(const std::string& text, std::uint8_t dataType, std::string& out) {
    // The text is copied first so that a date or time that cannot be read stays as written;
    // IsValidValueText can then judge it. Float and BCD behave differently: their readers raise.
    out = text;
    if (text.empty()) return;
    const TLocaleSettings local = CurrentFormatSettings();
    TDateTime value;
    switch (dataType) {
    case dtDate:
        if (SameText(text, "DATE"))
            out = "CURRENT_DATE";
        else if (TryStrToDate(text, value, local))
            out = FormatCanonicalDate(value);
        break;
    case dtTime:
        if (SameText(text, "TIME"))
            out = "CURRENT_TIME";
        else if (TryStrToTime(text, value, local))
            out = FormatCanonicalTime(value);
        break;
    case dtTimestamp:
        if (SameText(text, "NOW"))
            out = "CURRENT_TIMESTAMP";
        else if (SameText(text, "DATE"))
            out = "CURRENT_DATE";
        else if (SameText(text, "TIME"))
            out = "CURRENT_TIME";
        // A date alone or a time alone keeps its short form; the host's
        // date-time reader would accept either and add the missing half.
        else if (TryStrToDate(text, value, local))
            out = FormatCanonicalDate(value);
        else if (TryStrToTime(text, value, local))
            out = FormatCanonicalTime(value);
        else if (TryStrToDateTime(text, value, local))
            out = FormatCanonicalTimestamp(value);
        break;
    case dtFloat: out = FormatCanonicalFloat(StrToFloat(text, local)); break;
    case dtBcd: out = FormatCanonicalBcd(StrToCurr(text, local)); break;
    default: break;
    }
}

// ---- validators of single texts ------------------------------------------------------

namespace {

// Turns every exception into false, which lets the validators below promise not to raise. The
// string copies are made inside the callbacks so that a failed allocation is caught as well.
template <typename Parse>
bool Validates(Parse parse) {
    try {
        return parse();
    } catch (...) { return false; }
}

}  // namespace

bool IsValidBooleanText(std::string_view text) { return SameText(text, "TRUE") || SameText(text, "FALSE"); }

bool IsValidFloatText(std::string_view text) {
    return Validates([&] {
        double v;
        return TryParseCanonicalFloat(std::string(text), v);
    });
}

bool IsValidBcdText(std::string_view text) {
    return Validates([&] {
        Currency c;
        return TryStrToCurr(WithPoint(std::string(text)), c, DefaultFormatSettings());
    });
}

// Stricter than IsValidValueText: an empty text and keywords such as CURRENT_DATE are refused
// here, and the text is not cut to 255 bytes.
bool IsValidDateText(std::string_view text) {
    return Validates([&] {
        std::int32_t day;
        return TryParseCanonicalDay(std::string(text), day);
    });
}

bool IsValidTimestampText(std::string_view text) {
    return Validates([&] {
        std::int32_t day, msecs;
        return TryParseCanonicalStamp(std::string(text), day, msecs);
    });
}

bool IsValidTimeText(std::string_view text) {
    return Validates([&] {
        std::int32_t msecs;
        return TryParseCanonicalMsecs(std::string(text), msecs);
    });
}

// The settings are fetched inside the callback on each call, so the answer follows the formats in
// force at that moment and a failure to fetch them also yields false.
bool IsValidLocalDateText(std::string_view text) {
    return Validates([&] {
        TDateTime v;
        return TryStrToDate(text, v, CurrentFormatSettings());
    });
}

bool IsValidLocalDateTimeText(std::string_view text) {
    return Validates([&] {
        TDateTime v;
        return TryStrToDateTime(text, v, CurrentFormatSettings());
    });
}

bool IsValidLocalTimeText(std::string_view text) {
    return Validates([&] {
        TDateTime v;
        return TryStrToTime(text, v, CurrentFormatSettings());
    });
}
