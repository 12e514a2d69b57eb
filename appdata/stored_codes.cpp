/*
 * Turns dates, times and offsets into the fixed-width digit texts kept in the tables, and turns
 * stored integers and zone texts back into packed decimal values. The writers share one padding
 * helper, while the readers mostly just divide.
 */
#include "appdata/stored_codes.h"

#include <cmath>

#include "astro/text_helpers.h"
#include "platform/base/conversions.h"

namespace {
// The decimal text of value + bias without its first character: digits with
// leading zeros.
std::string DigitsWithZeros(long long value, long long bias) { return IntToStr(value + bias).substr(1); }
}  // namespace

// The bias supplies a leading 1 that is then cut off, which keeps the zeros: year 850, month 3,
// day 7 gives 108500307 and so "08500307".
std::string StoredDateText(int year, int month, int day) {
    return DigitsWithZeros(year * 10000LL + month * 100 + day, 100000000);
}

std::string StoredTimeText(int hour, int minute, int second) {
    return DigitsWithZeros(hour * 10000LL + minute * 100 + second, 1000000);
}

std::string StoredZoneText(int hours, int minutes, bool west) {
    return DigitsWithZeros(hours * 100LL + minutes, 10000) + (west ? "W" : "E");
}

std::string StoredSummerText(int hours, int minutes) {
    return "+" + DigitsWithZeros(hours * 100LL + minutes, 10000);
}

// Rounds because a decimal such as 35.41 has no exact binary form, and plain truncation could give
// 3540 instead of 3541.
int StoredCoordinate(long double dmm) {
    return static_cast<int>(std::lround(static_cast<double>(dmm * 100)));
}

long double CoordinateOfStored(int ddmm) { return ddmm / 100.0L; }
long double PackedDateOfStored(int yyyymmdd) { return yyyymmdd / 10000.0L; }
long double PackedTimeOfStored(int hhmmss) { return hhmmss / 10000.0L; }
long double OffsetOfStored(int hhmm) { return hhmm / 100.0L; }

// "0930E" gives -9.3, meaning 9 hours 30 minutes east, not 9.3 hours.
long double ZoneTimeOfStoredText(const std::string& text) {
    const long double zone = StrToIntOrZero(text.substr(0, 4)) / 100.0L;
    return text.size() >= 5 && text[4] == 'E' ? -zone : zone;
}

int NextAtlasId(int largestId) { return largestId <= 1000 ? 1001 : largestId + 1; }
