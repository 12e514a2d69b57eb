#include "tools/datagen/zone_history.h"

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <cmath>
#include <memory>

namespace {

constexpr double MsPerMinute = 60000.0;

// Date (YYYYMMDD) and time (HHMM) of a UTC moment under a given total offset,
// on the proleptic Gregorian calendar.
void WallClock(UDate utc, int64_t offsetMs, int32_t& date, int32_t& time) {
    const int64_t minutes = int64_t(std::floor((utc + double(offsetMs)) / MsPerMinute + 0.5));
    int64_t days = minutes / 1440;
    int64_t minuteOfDay = minutes % 1440;
    if (minuteOfDay < 0) {
        minuteOfDay += 1440;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    date = int32_t(y * 10000 + m * 100 + d);
    time = int32_t(minuteOfDay / 60 * 100 + minuteOfDay % 60);
}

template <class Row>
void KeepLatest(std::vector<Row>& rows, size_t limit) {
    if (rows.size() > limit) rows.erase(rows.begin(), rows.end() - std::ptrdiff_t(limit));
}

}  // namespace

int32_t OffsetToHhmm(int64_t offsetMs) {
    const int64_t minutes = int64_t(std::llround(double(offsetMs) / MsPerMinute));
    const int64_t a = minutes < 0 ? -minutes : minutes;
    const int32_t hhmm = int32_t(a / 60 * 100 + a % 60);
    return minutes < 0 ? -hhmm : hhmm;
}

TZoneHistory BuildZoneHistory(const std::string& zoneName) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneName)));
    icu::UnicodeString id;
    zone->getID(id);
    if (id == icu::UnicodeString("Etc/Unknown") && zoneName != "Etc/Unknown")
        throw EZoneHistoryError("Unknown time zone: " + zoneName);
    auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
    if (!basic) throw EZoneHistoryError("Time zone without transitions: " + zoneName);

    TZoneHistory h;
    h.ZoneName = zoneName;
    // The offset before the first transition.
    UErrorCode status = U_ZERO_ERROR;
    const UDate start = -5364662400000.0;  // 1800-01-01T00:00Z
    int32_t raw = 0, dst = 0;
    zone->getOffset(start, false, raw, dst, status);
    if (U_FAILURE(status)) throw EZoneHistoryError("Time zone offsets unavailable: " + zoneName);
    int32_t stdHhmm = OffsetToHhmm(-int64_t(raw));
    int32_t dstHhmm = OffsetToHhmm(dst);
    h.Zone.push_back({FirstDate, stdHhmm});
    if (dstHhmm != 0) h.Summer.push_back({FirstDate, 0, dstHhmm});

    icu::TimeZoneTransition t;
    UDate at = start;
    while (basic->getNextTransition(at, false, t)) {
        at = t.getTime();
        const icu::TimeZoneRule* from = t.getFrom();
        const icu::TimeZoneRule* to = t.getTo();
        const int64_t beforeTotal = int64_t(from->getRawOffset()) + from->getDSTSavings();
        const int64_t afterTotal = int64_t(to->getRawOffset()) + to->getDSTSavings();
        int32_t date = 0, time = 0;
        WallClock(at, beforeTotal, date, time);
        if (date / 10000 > LastYear) break;
        const int32_t newStd = OffsetToHhmm(-int64_t(to->getRawOffset()));
        const int32_t newDst = OffsetToHhmm(to->getDSTSavings());
        if (newStd != stdHhmm) {
            int32_t afterDate = 0, afterTime = 0;
            WallClock(at, afterTotal, afterDate, afterTime);
            // Two changes on one local day: the later one holds for that day.
            if (!h.Zone.empty() && h.Zone.back().StartDate == afterDate)
                h.Zone.back().TimeDelta = newStd;
            else
                h.Zone.push_back({afterDate, newStd});
            stdHhmm = newStd;
        }
        if (newDst != dstHhmm) {
            if (!h.Summer.empty() && h.Summer.back().FromDate == date)
                h.Summer.back() = {date, time, newDst};
            else
                h.Summer.push_back({date, time, newDst});
            dstHhmm = newDst;
        }
    }
    KeepLatest(h.Zone, MaxZoneRows);
    KeepLatest(h.Summer, MaxSummerRows);
    return h;
}
