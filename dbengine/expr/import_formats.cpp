/*
 * Converts single field values between text and their binary column form, following a caller's
 * date and time patterns or decimal character. The buffer functions work in place: they take the
 * old content out of the buffer, clear it and write the converted value over it. A pattern is
 * first reduced to the order of its letter runs and one separator, and the text is then cut into
 * parts that are matched to those runs by position. The internal parsers raise a conversion error
 * on bad text; the buffer functions turn that into a false result and a defined fallback value,
 * while the functions that return a value let it reach the caller.
 */
#include "dbengine/expr/import_formats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "dbengine/core/data_types.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/expr/locale_settings.h"
#include "platform/base/conversions.h"
#include "platform/base/exceptions.h"
#include "platform/base/string_utils.h"

namespace {

// A two-digit year is placed in the hundred years that begin this many years before the current
// one.
constexpr int kTwoDigitYearWindow = 50;
constexpr std::size_t kMaxText = 255;

// The length is capped, so a buffer that holds no terminator within the first 255 bytes still
// gives a bounded string.
std::string BufferText(const std::uint8_t* buffer) {
    const char* text = reinterpret_cast<const char*>(buffer);
    return std::string(text, strnlen(text, kMaxText));
}

// Buffer must have room for ValueBufferSize bytes, all of which are overwritten. Longer text is
// cut to one byte less, so the last byte stays zero and ends the string.
void WriteText(std::uint8_t* buffer, const std::string& text) {
    std::memset(buffer, 0, ValueBufferSize);
    std::memcpy(buffer, text.data(), std::min(text.size(), ValueBufferSize - 1));
}

// A decimal integer, blanks around it allowed; false for anything else.
bool ReadDecimal(std::string part, int& value) {
    part = Trim(part);
    // Nine digits reach at most 999999999, which fits an int, so the loop below cannot overflow.
    // Signs are refused as non-digits, so a successful result is never negative; DayOfDate relies
    // on that when it uses -1 for a part not seen.
    if (part.empty() || part.size() > 9) return false;
    value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Letter runs of a pattern (upper-cased letters in order) and its separator.
struct TPatternShape {
    std::string Runs;
    char Separator = 0;
    bool TwelveHour = false;
};

// Repeated letters collapse into one run and the first other non-blank character becomes the
// separator: "dd/mm/yyyy" gives runs "DMY" and '/'. Later separators are not recorded, so a date
// text has to use that one character throughout.
TPatternShape DateShape(const std::string& pattern) {
    TPatternShape shape;
    for (char c : pattern) {
        if (c == ' ') continue;
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u == 'D' || u == 'M' || u == 'Y') {
            if ((shape.Runs.empty() || shape.Runs.back() != u) && shape.Runs.size() < 3) shape.Runs += u;
        } else if (!shape.Separator) {
            shape.Separator = c;
        }
    }
    return shape;
}

// "hh:nn:ss.zzz" gives runs "HMSZ" and ':'. The '.' is not recorded because ':' came first;
// TakePart handles it through allowDot. An am/pm marker only sets TwelveHour and adds no run.
TPatternShape TimeShape(const std::string& pattern) {
    TPatternShape shape;
    char lastRun = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == ' ') continue;
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Minutes written with n (as the writer's pattern language allows) read
        // as minutes, so that such a text reads back without losing them.
        if (u == 'N') u = 'M';
        if (u == 'A' || u == 'P') {
            if (i + 1 < pattern.size() && std::toupper(static_cast<unsigned char>(pattern[i + 1])) == 'M') {
                shape.TwelveHour = true;
                // Without this skip the marker's m would be read as a minutes run and shift the
                // matching of the parts.
                ++i;  // the m of the marker
            }
            continue;
        }
        if (u == 'H' || u == 'M' || u == 'S' || u == 'Z') {
            if (u != lastRun && shape.Runs.size() < 4) shape.Runs += u;
            lastRun = u;
        } else if (!shape.Separator) {
            shape.Separator = c;
        }
    }
    return shape;
}

// Takes the next part of text: up to the separator (dropped), or with allowDot
// up to a '.' when no separator is left, or all of the rest.
std::string TakePart(std::string& text, char separator, bool allowDot) {
    // With ':' and allowDot, "12:30:45.250" yields "12", "30", "45" and "250": the dot counts only
    // once no ':' is left. When text is used up, further calls return empty parts, which
    // ReadDecimal refuses.
    std::size_t at = separator ? text.find(separator) : std::string::npos;
    if (at == std::string::npos && allowDot) at = text.find('.');
    std::string part;
    if (at == std::string::npos) {
        part = text;
        text.clear();
    } else {
        part = text.substr(0, at);
        text.erase(0, at + 1);
    }
    return part;
}

// Returns the day number stored in date columns, which is the TDateTime day plus DateDelta. Parts
// are read in the order of the pattern's runs, so "DMY" and "MDY" give different dates for the
// same text.
std::int32_t DayOfDate(const std::string& text, const std::string& pattern, int currentYear) {
    const TPatternShape shape = DateShape(pattern);
    std::string rest = text;
    int day = -1, month = -1, year = -1;
    std::size_t yearDigits = 0;
    for (char run : shape.Runs) {
        const std::string part = TakePart(rest, shape.Separator, false);
        int value = 0;
        if (!ReadDecimal(part, value)) RaiseConvertError("'%s' is not a valid date", text);
        if (run == 'D')
            day = value;
        else if (run == 'M')
            month = value;
        else {
            year = value;
            yearDigits = Trim(part).size();
        }
    }
    // A value still at -1 means the pattern lacks a day, month or year run; an empty pattern ends
    // here too.
    if (day < 0 || month < 0 || year < 0) RaiseConvertError("'%s' is not a valid date", text);
    // The digits as typed decide, not the value, so "0024" stays year 24. With current year 2024
    // the base is 1974 and its century 1900: "80" becomes 1980, while "30" becomes 1930, lies
    // before the base and moves on to 2030.
    if (yearDigits <= 2) {
        const int base = currentYear - kTwoDigitYearWindow;
        year += base / 100 * 100;
        if (kTwoDigitYearWindow != 0 && year < base) year += 100;
    }
    TDateTime dt = 0;
    // Raises for a combination that is no calendar date, since the parts were checked only for
    // being digits.
    if (!TryEncodeDate(year, month, day, dt)) RaiseConvertError("'%s' is not a valid date", text);
    return static_cast<std::int32_t>(std::lround(dt)) + DateDelta;
}

// Removes the first occurrence of marker (ignoring case); true when found.
bool RemoveMarker(std::string& part, const char* marker) {
    // Marker must be given in upper case, because it is searched for in an upper-cased copy, and
    // must be two characters long, because exactly two are erased from part.
    const std::string upper = UpperCase(part);
    const std::size_t at = upper.find(marker);
    if (at == std::string::npos) return false;
    part.erase(at, 2);
    part = Trim(part);
    return true;
}

// Returns milliseconds since midnight, from 0 to 86399999. With "h:mm am/pm", "3:05 PM" gives the
// parts "3" and "05 PM"; the marker is removed and adds 12 hours, so the result is 15:05, or
// 54300000.
std::int32_t MsecsOfTime(const std::string& text, const std::string& pattern) {
    const TPatternShape shape = TimeShape(pattern);
    std::string rest = text;
    std::string parts[4];
    // All four parts are taken whatever the pattern holds, so that a marker is found even in a
    // part that has no run of its own.
    for (std::string& part : parts) part = TakePart(rest, shape.Separator, true);
    int offset = 0;
    // This must come before the parts are read as numbers, since ReadDecimal refuses letters. For
    // the same reason a marker in the text is an error when it stands in a part the pattern reads
    // and the pattern has no am/pm.
    if (shape.TwelveHour)
        for (std::string& part : parts) {
            if (RemoveMarker(part, "AM"))
                offset = 0;
            else if (RemoveMarker(part, "PM"))
                offset = 12;
        }
    int hour = 0, minute = 0, second = 0, msec = 0;
    for (std::size_t i = 0; i < shape.Runs.size(); ++i) {
        int value = 0;
        if (!ReadDecimal(parts[i], value)) RaiseConvertError("'%s' is not a valid time", text);
        switch (shape.Runs[i]) {
        case 'H': hour = value; break;
        case 'M': minute = value; break;
        case 'S': second = value; break;
        default: msec = value; break;
        }
    }
    if (shape.TwelveHour) hour = (hour == 12 ? 0 : hour) + offset;  // 12 AM is 0, 12 PM is 12
    // The check follows the 12-hour adjustment, so "13 PM" becomes hour 25 and is refused.
    if (hour > 23 || minute > 59 || second > 59 || msec > 999)
        RaiseConvertError("'%s' is not a valid time", text);
    return ((hour * 60 + minute) * 60 + second) * 1000 + msec;
}

// The first blank divides the text, so the date part cannot contain one, while the time part may,
// as in "3:05 PM". Both outputs must be empty on entry: they are assigned only when a blank is
// found, and the check for empty parts depends on that.
void SplitStamp(const std::string& text, const std::string& datePattern, const std::string& timePattern,
                std::string& datePart, std::string& timePart) {
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos) {
        datePart = text.substr(0, blank);
        timePart = text.substr(blank + 1);
    }
    if (datePart.empty() || timePart.empty() || datePattern.empty() || timePattern.empty())
        RaiseConvertError("'%s' is not a valid date and time", text);
}

// Settings under which '/' and ':' in a pattern write themselves.
TFormatSettings LiteralSeparators() {
    TFormatSettings fs = CurrentFormatSettings();
    fs.DateSeparator = '/';
    fs.TimeSeparator = ':';
    return fs;
}

std::string ReplaceChar(std::string text, char from, char to) {
    if (from != to) std::replace(text.begin(), text.end(), from, to);
    return text;
}

}  // namespace

// The year in local time, as tm_year counts from 1900.
int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Takes off the DateDelta that DayOfDate added, giving a TDateTime with no time fraction. The
// explicit year makes the reading of two-digit years independent of the clock.
TDateTime ParseDateWithPattern(const std::string& text, const std::string& pattern, int currentYear) {
    return static_cast<TDateTime>(DayOfDate(text, pattern, currentYear) - DateDelta);
}

TDateTime ParseDateWithPattern(const std::string& text, const std::string& pattern) {
    return ParseDateWithPattern(text, pattern, CurrentYear());
}

// The result is a fraction of a day: noon is 43200000 of 86400000 milliseconds, or 0.5.
TDateTime ParseTimeWithPattern(const std::string& text, const std::string& pattern) {
    return MsecsOfTime(text, pattern) / static_cast<double>(MsecsPerDay);
}

TDateTime ParseTimestampWithPatterns(const std::string& text, const std::string& datePattern,
                                     const std::string& timePattern) {
    std::string datePart, timePart;
    SplitStamp(text, datePattern, timePattern, datePart, timePart);
    return ParseDateWithPattern(datePart, datePattern) + ParseTimeWithPattern(timePart, timePattern);
}

// On entry the buffer holds text, on return the column value: a 4-byte day number, 4-byte
// milliseconds or an 8-byte timestamp. False means the text did not fit its pattern and a fallback
// was written.
bool ParseDateTimeWithFormat(std::uint8_t* buffer, std::uint8_t dataType, const std::string& datePattern,
                             const std::string& timePattern) {
    // The text has to be copied out before the next line clears the same buffer.
    const std::string text = BufferText(buffer);
    std::memset(buffer, 0, ValueBufferSize);
    try {
        switch (dataType) {
        case dtDate: {
            const std::int32_t day = DayOfDate(text, datePattern, CurrentYear());
            std::memcpy(buffer, &day, 4);
            return true;
        }
        case dtTime: {
            const std::int32_t ms = MsecsOfTime(text, timePattern);
            std::memcpy(buffer, &ms, 4);
            return true;
        }
        case dtTimestamp: {
            std::string datePart, timePart;
            SplitStamp(text, datePattern, timePattern, datePart, timePart);
            const double stamp = TimestampOf(DayOfDate(datePart, datePattern, CurrentYear()),
                                             MsecsOfTime(timePart, timePattern));
            std::memcpy(buffer, &stamp, 8);
            return true;
        }
        default: return true;
        }
    } catch (const EConvertError&) {
        // The value of the zero date-time.
        if (dataType == dtDate) {
            const std::int32_t day = DayOf18991230;
            std::memcpy(buffer, &day, 4);
        } else if (dataType == dtTimestamp) {
            const double stamp = TimestampOf(DayOf18991230, 0);
            std::memcpy(buffer, &stamp, 8);
        }
        return false;
    }
}

// The reverse direction: the binary value in the buffer is replaced by its text. A value that
// cannot be written leaves an empty string and returns false; a type that is not date, time or
// timestamp leaves the buffer untouched and returns true.
bool FormatDateTimeWithFormat(std::uint8_t* buffer, std::uint8_t dataType, const std::string& datePattern,
                              const std::string& timePattern) {
    std::int32_t day = 0, ms = 0;
    switch (dataType) {
    case dtDate: std::memcpy(&day, buffer, 4); break;
    case dtTime:
        std::memcpy(&ms, buffer, 4);
        // A time has no date of its own; this day lets it pass the day check below.
        day = DayOf18991230;
        break;
    case dtTimestamp: {
        double stamp = 0;
        std::memcpy(&stamp, buffer, 8);
        // The limit lies below the largest long long, about 9.22e18, so that llround has a
        // representable result. NaN and infinities are stopped here too.
        if (!std::isfinite(stamp) || std::fabs(stamp) > 9.0e18) {  // no whole millisecond count
            WriteText(buffer, std::string());
            return false;
        }
        // A timestamp counts milliseconds with the day number as the multiple of a whole day:
        // 172800500 splits into day 2 and 500 ms.
        const long long whole = std::llround(stamp);
        day = static_cast<std::int32_t>(whole / MsecsPerDay);
        ms = static_cast<std::int32_t>(whole % MsecsPerDay);
        break;
    }
    default: return true;
    }
    // Day numbers start at 1, so a zeroed date is refused. A negative timestamp is caught here as
    // well, because its quotient and remainder are zero or negative.
    if (day < 1 || ms < 0 || ms >= MsecsPerDay) {
        WriteText(buffer, std::string());
        return false;
    }
    const TFormatSettings fs = LiteralSeparators();
    const TDateTime dt = static_cast<double>(day - DateDelta) + ms / static_cast<double>(MsecsPerDay);
    std::string text;
    try {
        if (dataType == dtDate)
            text = FormatDateTime(datePattern, static_cast<double>(day - DateDelta), fs);
        else if (dataType == dtTime)
            text = FormatDateTime(timePattern, dt, fs);
        else
            text = FormatDateTime(datePattern, dt, fs) + " " + FormatDateTime(timePattern, dt, fs);
    } catch (const Exception&) {
        WriteText(buffer, std::string());
        return false;
    }
    WriteText(buffer, text);
    return true;
}

// Puts the settings' decimal separator in place of the given one before parsing: with ',' given
// and '.' in the settings, "1,5" is parsed as "1.5". Text that is no number raises, and the caller
// has to handle it.
double TextToFloatWithDecimalChar(const std::string& text, char separator) {
    TFormatSettings fs = CurrentFormatSettings();
    return StrToFloat(ReplaceChar(text, separator, fs.DecimalSeparator), fs);
}

// Same replacement as for floats, but the result is the 64-bit Currency integer, so this function
// never holds the amount as a double.
std::int64_t TextToCurrencyWithDecimalChar(const std::string& text, char separator) {
    TFormatSettings fs = CurrentFormatSettings();
    return StrToCurr(ReplaceChar(text, separator, fs.DecimalSeparator), fs);
}

std::string FloatToTextWithDecimalChar(char separator, double value) {
    // The general float text, its decimal point the chosen separator whatever
    // the process-wide settings hold (the canonical text always writes '.').
    return ReplaceChar(FormatCanonicalFloat(value), '.', separator);
}

std::string CurrencyToTextWithDecimalChar(char separator, std::int64_t value) {
    // The same copy of the settings must serve both the writing and the replacement, as the
    // character to replace is the one CurrToStr has just used.
    TFormatSettings fs = CurrentFormatSettings();
    return ReplaceChar(CurrToStr(value, fs), fs.DecimalSeparator, separator);
}

// Replaces number text in the buffer by a double or a BCD value. Text that cannot be parsed stores
// zero and returns false. Scale matters only for BCD.
bool ParseNumberWithDecimalChar(std::uint8_t* buffer, std::uint8_t dataType, std::uint8_t scale,
                                char decimalChar) {
    const std::string text = BufferText(buffer);
    std::memset(buffer, 0, ValueBufferSize);
    if (dataType == dtFloat) {
        double value = 0;
        bool ok = true;
        try {
            value = TextToFloatWithDecimalChar(text, decimalChar);
        } catch (const Exception&) {
            value = 0;
            ok = false;
        }
        std::memcpy(buffer, &value, 8);
        return ok;
    }
    if (dataType == dtBcd) {
        Currency value = 0;
        bool ok = true;
        try {
            value = TextToCurrencyWithDecimalChar(text, decimalChar);
        } catch (const Exception&) {
            value = 0;
            ok = false;
        }
        // Runs after a failure too, so the buffer then holds a properly encoded BCD zero rather
        // than bare zero bytes.
        const TBcd bcd = CurrencyToBcd(scale, value);
        std::memcpy(buffer, &bcd, sizeof bcd);
        return ok;
    }
    return true;
}

// Replaces a double or BCD value in the buffer by its text, with decimalChar as the decimal point.
// Other types keep their buffer content and return true.
bool FormatNumberWithDecimalChar(std::uint8_t* buffer, std::uint8_t dataType, char decimalChar) {
    std::string text;
    if (dataType == dtFloat) {
        double value = 0;
        std::memcpy(&value, buffer, 8);
        // NaN and infinities have no number text here, so the field becomes an empty string and
        // the caller gets false.
        if (!std::isfinite(value)) {
            WriteText(buffer, std::string());
            return false;
        }
        text = FloatToTextWithDecimalChar(decimalChar, value);
    } else if (dataType == dtBcd) {
        TBcd bcd;
        std::memcpy(&bcd, buffer, sizeof bcd);
        text = CurrencyToTextWithDecimalChar(decimalChar, BcdToCurrency(bcd));
    } else {
        return true;
    }
    // The value was copied out above, so its bytes can now be overwritten.
    WriteText(buffer, text);
    return true;
}
