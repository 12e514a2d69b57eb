/*
 * Does calendar arithmetic on whole day numbers: a date is floored to its day serial, split into
 * year, month and day where needed, and weekdays come from the serial modulo 7. The month, year
 * and ISO week functions combine these steps, and the span and breakdown functions are plain
 * integer divisions of milliseconds. No state is kept, so calls may come in any order.
 */
#include <cmath>

#include "dbengine/core/utils.h"

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerWeek = 604800000;
constexpr int64_t kMsPerYear = 31536000000LL;
constexpr int64_t kUnixEpochSerial = 25569;  // 1970-01-01 in days since 1899-12-30

// Floor, not truncation, so that -0.25 belongs to day -1 and not to day 0.
int64_t DaySerial(double date) { return static_cast<int64_t>(std::floor(date)); }

// Proleptic Gregorian calendar over day serials (days since 1899-12-30).
int64_t SerialFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before. 1970-01-01 becomes year 1969, day 306, and the sum before the
    // last term is 0, giving 25569.
    y -= m <= 2;
    // The shift by 399 makes the division round down for negative years, so yoe stays within 0 to
    // 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kUnixEpochSerial;
}

void CivilFromSerial(int64_t serial, int64_t& y, int& m, int& d) {
    int64_t z = serial - kUnixEpochSerial + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365. On the last day of an era,
    // 146096, they give 145999 / 365 = 399, where the plain division would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March as 0, so 10 and 11 are January and February, and the next line adds the
    // year back for them.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

int DaysInMonth(int64_t y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

int IsoDaySerial(int64_t serial) {
    // Serial 0 is a Saturday: (0 + 5) % 7 + 1 = 6. A negative remainder is lifted into 0 to 6
    // first.
    int64_t r = (serial + 5) % 7;
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

int64_t TotalMs(TTimeStamp a, TTimeStamp b) {
    // Widened to 64 bits before subtracting, so distant dates cannot overflow. The result is
    // negative when a is earlier, and the spans then truncate toward zero: -1500 ms is -1 second.
    return (int64_t(a.Date) - b.Date) * kMsPerDay + (int64_t(a.Time) - b.Time);
}

}  // namespace

int64_t SpanInSeconds(TTimeStamp a, TTimeStamp b) { return TotalMs(a, b) / kMsPerSecond; }
int64_t SpanInHours(TTimeStamp a, TTimeStamp b) { return TotalMs(a, b) / kMsPerHour; }
int64_t SpanInDays(TTimeStamp a, TTimeStamp b) { return TotalMs(a, b) / kMsPerDay; }
int64_t SpanInWeeks(TTimeStamp a, TTimeStamp b) { return TotalMs(a, b) / kMsPerWeek; }

bool MatchesMonthWeekday(char selector, int weekday, double date) {
    int64_t serial = DaySerial(date), y;
    int m, d;
    CivilFromSerial(serial, y, m, d);
    int last = DaysInMonth(y, m);
    int64_t first = serial - (d - 1);
    // Turns Monday 1 .. Sunday 7 into Sunday 1 .. Saturday 7: 7 % 7 + 1 = 1.
    auto sundayBased = [](int64_t s) { return IsoDaySerial(s) % 7 + 1; };
    if (selector == '$') {
        // Searched from the month's end, so the first hit is the last occurrence, be it the fourth
        // or the fifth.
        for (int day = last; day >= 1; --day)
            if (sundayBased(first + day - 1) == weekday) return day == d;
        return false;
    }
    int wanted;
    switch (selector) {
    case ' ': wanted = 1; break;
    case '!': wanted = 2; break;
    case '"': wanted = 3; break;
    case '#': wanted = 4; break;
    default: return false;
    }
    int found = 0;
    // A weekday falling on the 29th is its fifth occurrence: '#' stops at the 22nd and gives
    // false, while '$' matches.
    for (int day = 1; day <= last; ++day)
        if (sundayBased(first + day - 1) == weekday && ++found == wanted) return day == d;
    return false;
}

int IsoDayOfWeek(double date) { return IsoDaySerial(DaySerial(date)); }

int DayOfYearNumber(double date) {
    int64_t serial = DaySerial(date), y;
    int m, d;
    CivilFromSerial(serial, y, m, d);
    return static_cast<int>(serial - SerialFromCivil(y, 1, 1) + 1);
}

double IsoWeekOneStart(int year) {
    int64_t jan4 = SerialFromCivil(year, 1, 4);
    return static_cast<double>(jan4 - (IsoDaySerial(jan4) - 1));
}

int IsoWeekNumber(double date) {
    int64_t serial = DaySerial(date), y;
    int m, d;
    CivilFromSerial(serial, y, m, d);
    int64_t thisStart = static_cast<int64_t>(IsoWeekOneStart(static_cast<int>(y)));
    int64_t nextStart = static_cast<int64_t>(IsoWeekOneStart(static_cast<int>(y + 1)));
    int64_t prevStart = static_cast<int64_t>(IsoWeekOneStart(static_cast<int>(y - 1)));
    // Days around New Year can belong to a neighbouring year's week. 2021-01-01 lies before that
    // year's first Monday, 4 January, so it counts from 2019-12-30: day 369, week 53.
    int64_t base = serial >= nextStart ? nextStart : (serial < thisStart ? prevStart : thisStart);
    int64_t days = serial - base + 1;
    return static_cast<int>(days % 7 != 0 ? days / 7 + 1 : days / 7);
}

int64_t YearsFromMsecs(int64_t ms) { return ms / kMsPerYear; }
// Each part takes the remainder of the larger units first: 90061001 ms is 1 day, 1 hour, 1 minute,
// 1 second and 1 ms.
int64_t DaysFromMsecs(int64_t ms) { return ms % kMsPerYear / kMsPerDay; }
int64_t HoursFromMsecs(int64_t ms) { return ms % kMsPerYear % kMsPerDay / kMsPerHour; }
int64_t MinutesFromMsecs(int64_t ms) { return ms % kMsPerYear % kMsPerDay % kMsPerHour / kMsPerMinute; }
int64_t SecondsFromMsecs(int64_t ms) {
    return ms % kMsPerYear % kMsPerDay % kMsPerHour % kMsPerMinute / kMsPerSecond;
}
int64_t MsecsFromMsecs(int64_t ms) {
    return ms % kMsPerYear % kMsPerDay % kMsPerHour % kMsPerMinute % kMsPerSecond;
}
