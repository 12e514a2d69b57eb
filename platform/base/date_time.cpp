/*
 * Encodes, decodes, formats and parses dates held as a double: whole days counted from 1899-12-30,
 * with the time of day as the fraction. Below zero the fraction still runs forward in the day, so
 * -1.25 is 06:00 on 1899-12-29, and code joining a date and a time must allow for that. Reading a
 * value goes through Split and Decode into one TParts, which the formatter then walks its pattern
 * with. Parsing moves a TScanner over the text and hands the numbers to TryEncodeDate and
 * TryEncodeTime, which do the range checks.
 */
#include "platform/base/date_time.h"

#include <cmath>
#include <cstdint>
#include <ctime>

#include "platform/base/exceptions.h"
#include "platform/base/string_utils.h"

namespace {

constexpr std::int64_t MSecsPerDay = 86400000;
constexpr int MinDateSerial = -693593;           // 0001-01-01
constexpr int MaxDateSerial = 2958465;           // 9999-12-31
constexpr std::int64_t UnixEpochSerial = 25569;  // 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end.
    y -= m <= 2;
    // Rounds down for negative years too, which plain division would not.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Counts days from 1 March. The 153 is the length of five months in a row from March; for 1
    // May, two months in, (153 * 2 + 2) / 5 = 61, that is 31 + 30.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 lead from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year within the
    // 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the calendar year they were moved out of.
    year = static_cast<int>(y + (month <= 2));
}

// The day number and the milliseconds of the day, rounded.
void Split(TDateTime dt, std::int64_t& day, std::int64_t& msec) {
    // Leaves a day of margin at each end. Testing for finite values first matters, since a NaN
    // would slip through both comparisons.
    if (!std::isfinite(dt) || dt < MinDateSerial - 1.0 || dt > MaxDateSerial + 1.0)
        throw EConvertError("Invalid date and time value");
    double whole = std::trunc(dt);
    day = static_cast<std::int64_t>(whole);
    // The fraction counts by its size, not its sign, which is what makes times before 1899-12-30
    // run forward.
    msec = std::llround(std::fabs(dt - whole) * static_cast<double>(MSecsPerDay));
    // Rounding can reach a full day: 1.999999999 gives 86400000 and becomes midnight of day 2, not
    // an hour of 24.
    if (msec >= MSecsPerDay) {
        msec -= MSecsPerDay;
        day += 1;
    }
}

struct TParts {
    int Year, Month, Day, Hour, Minute, Second, MSec, DayOfWeek;
};

TParts Decode(TDateTime dt) {
    std::int64_t day, msec;
    Split(dt, day, msec);
    TParts p{};
    CivilFromDays(day - UnixEpochSerial, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(msec / 3600000);
    p.Minute = static_cast<int>(msec / 60000 % 60);
    p.Second = static_cast<int>(msec / 1000 % 60);
    p.MSec = static_cast<int>(msec % 1000);
    // 1899-12-30 was a Saturday
    p.DayOfWeek = static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
    return p;
}

std::string Padded(int value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
    // `at` must not lie beyond the end of s, or the subtraction wraps round.
    return s.size() - at >= prefix.size() && SameText(s.substr(at, prefix.size()), prefix);
}

// True when the pattern holds an AM/PM specifier outside quotes.
bool UsesTwelveHours(std::string_view f) {
    // Looks at the whole pattern beforehand, because in "h:nn am/pm" the hour is written before
    // the marker is met.
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c == '"' || c == '\'') {
            size_t close = f.find(c, i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (Up(c) == 'A' && (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
                                    StartsWithNoCase(f, i, "ampm"))) {
            return true;
        }
    }
    return false;
}

void AppendFormatted(std::string& out, std::string_view f, TDateTime dt, const TParts& p,
                     const TFormatSettings& fs, int depth) {
    if (depth > 2) return;  // a date format that names itself
    // Decided separately for each nested pattern, so a time format reached through "t" or "c"
    // follows its own marker.
    const bool twelve = UsesTwelveHours(f);
    // The last specifier written. Separators, quoted text and plain characters leave the loop body
    // by `continue` and do not change it, so in "hh:mm" the M still sees the H.
    char lastToken = ' ';
    size_t i = 0;
    // Steps over a run of one letter in either case and returns its length.
    auto count = [&](char letter) {
        size_t n = 0;
        while (i + n < f.size() && Up(f[i + n]) == letter) ++n;
        i += n;
        return static_cast<int>(n);
    };
    while (i < f.size()) {
        char c = f[i];
        char token = Up(c);
        switch (token) {
        case '"':
        case '\'': {
            size_t close = f.find(c, i + 1);
            // An unclosed quote takes the rest of the pattern as text.
            if (close == std::string_view::npos) close = f.size();
            out.append(f.substr(i + 1, close - i - 1));
            i = close < f.size() ? close + 1 : close;
            continue;
        }
        case 'Y': {
            int n = count('Y');
            out += n <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4);
            break;
        }
        case 'M': {
            int n = count('M');
            // Right after an hour, M means minutes; anywhere else it means the month.
            if (lastToken == 'H')
                out += n == 1 ? std::to_string(p.Minute) : Padded(p.Minute, 2);
            else if (n == 1)
                out += std::to_string(p.Month);
            else if (n == 2)
                out += Padded(p.Month, 2);
            else if (n == 3)
                out += fs.ShortMonthNames[static_cast<size_t>(p.Month - 1)];
            else
                out += fs.LongMonthNames[static_cast<size_t>(p.Month - 1)];
            break;
        }
        case 'D': {
            int n = count('D');
            if (n == 1)
                out += std::to_string(p.Day);
            else if (n == 2)
                out += Padded(p.Day, 2);
            else if (n == 3)
                out += fs.ShortDayNames[static_cast<size_t>(p.DayOfWeek - 1)];
            else if (n == 4)
                out += fs.LongDayNames[static_cast<size_t>(p.DayOfWeek - 1)];
            else if (n == 5)
                AppendFormatted(out, fs.ShortDateFormat, dt, p, fs, depth + 1);
            else
                AppendFormatted(out, fs.LongDateFormat, dt, p, fs, depth + 1);
            break;
        }
        case 'H': {
            int n = count('H');
            int h = p.Hour;
            if (twelve) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += n == 1 ? std::to_string(h) : Padded(h, 2);
            break;
        }
        case 'N': {
            int n = count('N');
            out += n == 1 ? std::to_string(p.Minute) : Padded(p.Minute, 2);
            break;
        }
        case 'S': {
            int n = count('S');
            out += n == 1 ? std::to_string(p.Second) : Padded(p.Second, 2);
            break;
        }
        case 'Z': {
            int n = count('Z');
            out += n < 3 ? std::to_string(p.MSec) : Padded(p.MSec, 3);
            break;
        }
        case 'T': {
            int n = count('T');
            AppendFormatted(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, p, fs, depth + 1);
            break;
        }
        case 'C': {
            // Called only to step over the run; its length makes no difference.
            count('C');
            AppendFormatted(out, fs.ShortDateFormat, dt, p, fs, depth + 1);
            // Exact midnight prints the date alone.
            if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.MSec != 0) {
                out += ' ';
                AppendFormatted(out, fs.LongTimeFormat, dt, p, fs, depth + 1);
            }
            break;
        }
        case 'A': {
            bool pm = p.Hour >= 12;
            if (StartsWithNoCase(f, i, "am/pm")) {
                // The text comes from the pattern itself, so its case is kept: "AM/PM" in the
                // afternoon gives "PM", "am/pm" gives "pm". "ampm" takes the strings of the
                // settings instead.
                std::string_view spec = f.substr(pm ? i + 3 : i, 2);
                out.append(spec);
                i += 5;
            } else if (StartsWithNoCase(f, i, "a/p")) {
                out += f[pm ? i + 2 : i];
                i += 3;
            } else if (StartsWithNoCase(f, i, "ampm")) {
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                // An A that starts no marker is plain text.
                out += c;
                ++i;
                continue;
            }
            break;
        }
        case '/':
            out += fs.DateSeparator;
            ++i;
            continue;
        case ':':
            out += fs.TimeSeparator;
            ++i;
            continue;
        default:
            out += c;
            ++i;
            continue;
        }
        lastToken = token;
    }
}

// A cursor over a text being parsed.
struct TScanner {
    std::string_view S;
    size_t I = 0;
    // Skips spaces only; a tab is not taken as a blank here.
    void SkipBlanks() {
        while (I < S.size() && S[I] == ' ') ++I;
    }
    bool AtEnd() {
        SkipBlanks();
        return I >= S.size();
    }
    bool Char(char c) {
        SkipBlanks();
        if (I < S.size() && S[I] == c) {
            ++I;
            return true;
        }
        return false;
    }
    // Up to 9 digits; digitCount tells how many.
    bool Number(int& value, int& digitCount) {
        SkipBlanks();
        value = 0;
        digitCount = 0;
        while (I < S.size() && S[I] >= '0' && S[I] <= '9') {
            // Nine digits fit an int, so the value cannot overflow; a tenth makes the whole number
            // fail.
            if (++digitCount > 9) return false;
            value = value * 10 + (S[I++] - '0');
        }
        return digitCount > 0;
    }
    bool Word(std::string_view w) {
        SkipBlanks();
        // An empty word must not match. If the settings had an empty AM text, it would match
        // anywhere and turn each time into a morning one.
        if (!w.empty() && StartsWithNoCase(S, I, w)) {
            I += w.size();
            return true;
        }
        return false;
    }
};

enum TDateOrder { doMDY, doDMY, doYMD };

TDateOrder DateOrder(std::string_view format) {
    // The first D, Y or M of the pattern settles the order: "dd.mm.yyyy" gives day, month, year.
    for (char c : format) {
        char u = Up(c);
        if (u == 'D') return doDMY;
        if (u == 'Y') return doYMD;
        if (u == 'M') return doMDY;
    }
    return doMDY;
}

int CurrentYear() {
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    return y;
}

bool ScanDate(TScanner& sc, TDateTime& value, const TFormatSettings& fs) {
    int n[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
    int parts = 0;
    if (!sc.Number(n[0], digits[0])) return false;
    parts = 1;
    // Once a separator is taken a number must follow, so "1/2/" is refused.
    while (parts < 3 && sc.Char(fs.DateSeparator)) {
        if (!sc.Number(n[parts], digits[parts])) return false;
        ++parts;
    }
    // A single number is not a date; this is how a text such as "14:30" gets passed on to the time
    // parser by TryStrToDateTime.
    if (parts < 2) return false;
    int y, m, d, yearDigits = 4;
    TDateOrder order = DateOrder(fs.ShortDateFormat);
    // Without a year the current one is used, and only the day-first order puts the day in front.
    if (parts == 2) {
        y = CurrentYear();
        if (order == doDMY) {
            d = n[0];
            m = n[1];
        } else {
            m = n[0];
            d = n[1];
        }
    } else if (order == doMDY) {
        m = n[0], d = n[1], y = n[2], yearDigits = digits[2];
    } else if (order == doDMY) {
        d = n[0], m = n[1], y = n[2], yearDigits = digits[2];
    } else {
        y = n[0], m = n[1], d = n[2], yearDigits = digits[0];
    }
    // Goes by the digits written, not by the value: "0085" stays the year 85.
    if (yearDigits <= 2) {
        // the century window: the 50 years before and the 49 after this year
        int current = CurrentYear();
        int century = current - current % 100;
        // With 2030 as the current year, "79" stays 2079, while "80" gives 2080, past the limit,
        // and becomes 1980. In 2070, "10" gives 2010, too far back, and becomes 2110.
        y += century;
        if (y > current + 49)
            y -= 100;
        else if (y < current - 50)
            y += 100;
    }
    return TryEncodeDate(y, m, d, value);
}

bool ScanTime(TScanner& sc, TDateTime& value, const TFormatSettings& fs) {
    auto marker = [&](int& ampm) {
        if (sc.Word(fs.TimeAMString) || sc.Word("AM"))
            ampm = 0;
        else if (sc.Word(fs.TimePMString) || sc.Word("PM"))
            ampm = 1;
    };
    int ampm = -1;
    // The marker may stand before or after the time; the second try below runs only if none was
    // found here.
    marker(ampm);
    int h = 0, m = 0, s = 0, ms = 0, digits = 0;
    if (!sc.Number(h, digits)) return false;
    // Each further part is optional, so "14" alone is 14:00.
    if (sc.Char(fs.TimeSeparator)) {
        if (!sc.Number(m, digits)) return false;
        if (sc.Char(fs.TimeSeparator)) {
            if (!sc.Number(s, digits)) return false;
            if (sc.Char('.') || sc.Char(fs.DecimalSeparator)) {
                if (!sc.Number(ms, digits)) return false;
            }
        }
    }
    if (ampm < 0) marker(ampm);
    // With a marker the hour runs to 12 only, and 12 counts as 0: 12 AM is 00:00 and 12 PM is
    // 12:00.
    if (ampm >= 0) {
        if (h < 0 || h > 12) return false;
        if (h == 12) h = 0;
        if (ampm == 1) h += 12;
    }
    // TryEncodeTime accepts 24:00 as a full day, but a text may not say so.
    if (h == 24) return false;
    return TryEncodeTime(h, m, s, ms, value);
}

template <typename Scan>
bool ScanWhole(std::string_view s, TDateTime& value, const TFormatSettings& fs, Scan scan) {
    TScanner sc{s};
    TDateTime v;
    // The scan must use up the whole text. The caller's value is set only after that, so a failed
    // parse leaves it as it was.
    if (!scan(sc, v, fs) || !sc.AtEnd()) return false;
    value = v;
    return true;
}

[[noreturn]] void RaiseConvert(std::string_view s, const char* what) {
    throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // With 0 days, no day of a wrong month can be valid.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    // Shifts from the 1970 count to the serial one: 1970-01-01 is 0 + 25569.
    date = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                               UnixEpochSerial);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime d;
    if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
    return d;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) {
    // Exactly 24:00 is a whole day, 1.0; other times with hour 24 fail the range check below.
    if (hour == 24 && minute == 0 && second == 0 && msec == 0) {
        time = 1.0;
        return true;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    // The sum stays below 86400000 and fits an int; the division gives the fraction of the day.
    time = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) /
           static_cast<double>(MSecsPerDay);
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime t;
    if (!TryEncodeTime(hour, minute, second, msec, t)) throw EConvertError("Invalid argument to time encode");
    return t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    // Decoding the time together with the date lets a time that rounds up to midnight move the
    // date on as well.
    TParts p = Decode(dt);
    year = p.Year, month = p.Month, day = p.Day;
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec) {
    TParts p = Decode(dt);
    hour = p.Hour, minute = p.Minute, second = p.Second, msec = p.MSec;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec) {
    TParts p = Decode(dt);
    year = p.Year, month = p.Month, day = p.Day;
    hour = p.Hour, minute = p.Minute, second = p.Second, msec = p.MSec;
}

int DayOfWeek(TDateTime dt) { return Decode(dt).DayOfWeek; }

TDateTime Now() {
    // Seconds and milliseconds come from one reading of the clock, so they belong to the same
    // instant.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    // A leap second can arrive as 60, which EncodeTime refuses, so it is held at 59. The plain sum
    // is right for days from 1899-12-30 on, where the fraction is added.
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                      static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
    // One reading serves both parts; a second call could fall on the other side of midnight.
    TDateTime n = Now();
    return n - std::trunc(n);
}

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs) {
    // Throws EConvertError for a value outside the range of dates, before any text is made.
    TParts p = Decode(dt);
    std::string out;
    AppendFormatted(out, format.empty() ? std::string_view("c") : format, dt, p, fs, 0);
    return out;
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("ddddd", dt, fs); }
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("tt", dt, fs); }
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("c", dt, fs); }

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
    return ScanWhole(s, value, fs, ScanDate);
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
    return ScanWhole(s, value, fs, ScanTime);
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
    TScanner sc{s};
    TDateTime date;
    // Tries a date first. If that fails, the moved cursor is dropped and TryStrToTime starts
    // afresh on the whole text.
    if (ScanDate(sc, date, fs)) {
        if (sc.AtEnd()) {
            value = date;
            return true;
        }
        TDateTime time;
        if (ScanTime(sc, time, fs) && sc.AtEnd()) {
            // Before 1899-12-30 the time is subtracted: day -1 at 06:00 is -1.25, which Split
            // reads back the same way.
            value = date < 0 ? date - time : date + time;
            return true;
        }
        // A good date followed by something that is no time fails as a whole and is not tried
        // again as a time alone.
        return false;
    }
    return TryStrToTime(s, value, fs);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
    TDateTime v;
    if (!TryStrToDate(s, v, fs)) RaiseConvert(s, "date");
    return v;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
    TDateTime v;
    if (!TryStrToTime(s, v, fs)) RaiseConvert(s, "time");
    return v;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
    TDateTime v;
    if (!TryStrToDateTime(s, v, fs)) RaiseConvert(s, "date and time");
    return v;
}
