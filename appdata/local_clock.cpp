/*
 * Merges two histories of clock changes into one sorted list and tells whether a wall-clock moment
 * happened once, twice or not at all. Period k lies between change k - 1 and change k, with period
 * 0 before the first change. A period begins by the clock after its change and ends by the clock
 * before the next one, so neighbouring spans overlap where the clock goes back and leave a gap
 * where it goes forward. Read counts the spans that hold the moment.
 */
#include "appdata/local_clock.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::int64_t MinutesPerDay = 1440;
constexpr std::int64_t Forever = std::numeric_limits<std::int64_t>::max() / 4;

// The sign is taken off before hours and minutes are split and put back at the end: -530 gives 5 *
// 60 + 30 = 330 and then -330.
int MinutesOfStored(std::int32_t hhmm) {
    const int a = std::abs(hhmm);
    return (hhmm < 0 ? -1 : 1) * (a / 100 * 60 + a % 100);
}

// A lasting object, because OffsetsOf returns a reference and period 0 has no entry in changes_.
const TClockOffsets Unset{};

}  // namespace

std::int64_t TLocalClock::WallMinutes(std::int32_t date, std::int32_t hhmm) {
    std::int64_t y = date / 10000;
    const std::int64_t m = date / 100 % 100, d = date % 100;
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before. For 19700101 that gives y = 1969, doy = 306 and, after
    // the shift by 719468, day 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return days * MinutesPerDay + hhmm / 100 * 60 + hhmm % 100;
}

void TLocalClock::DateAndTime(std::int64_t wallMinutes, std::int32_t& date, std::int32_t& hhmm) {
    std::int64_t days = wallMinutes / MinutesPerDay, minute = wallMinutes % MinutesPerDay;
    // Division truncates toward zero, so moments before 1970 need a correction: -1 leaves minute
    // -1 of day 0, which becomes minute 1439 of day -1, or 19691231 at 2359.
    if (minute < 0) minute += MinutesPerDay, --days;
    const std::int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    date = std::int32_t((yoe + era * 400 + (m <= 2 ? 1 : 0)) * 10000 + m * 100 + d);
    hhmm = std::int32_t(minute / 60 * 100 + minute % 60);
}

TLocalClock::TLocalClock(const std::vector<TClockChange>& zone, const std::vector<TClockChange>& summer) {
    // Both histories merged by their moments; where a zone and a summer-time
    // change fall on one moment they are one change of the clock.
    struct TEvent {
        std::int64_t At;
        bool IsZone;
        int Minutes;
    };
    std::vector<TEvent> events;
    for (const auto& c : zone)
        events.push_back({WallMinutes(c.Date, c.Time), true, MinutesOfStored(c.Value)});
    for (const auto& c : summer)
        events.push_back({WallMinutes(c.Date, c.Time), false, MinutesOfStored(c.Value)});
    // Stable, so events of one moment keep their order and the last stored change of a history
    // wins.
    std::stable_sort(events.begin(), events.end(),
                     [](const TEvent& a, const TEvent& b) { return a.At < b.At; });
    // Holds both offsets in force; each event replaces one and carries the other over to the new
    // period.
    TClockOffsets now;
    for (const TEvent& e : events) {
        (e.IsZone ? now.Zone : now.Summer) = e.Minutes;
        // A second event at the same moment overwrites the entry of the first, so the At values
        // rise strictly.
        if (!changes_.empty() && changes_.back().At == e.At)
            changes_.back().Offsets = now;
        else
            changes_.push_back({e.At, now});
    }
}

const TClockOffsets& TLocalClock::OffsetsOf(std::size_t k) const {
    return k == 0 ? Unset : changes_[k - 1].Offsets;
}

std::int64_t TLocalClock::Begin(std::size_t k) const {
    if (k == 0) return -Forever;
    // At is read on the old clock, so the new one starts at At plus the gain in East. With 60
    // minutes gained at 02:00 the period begins at 03:00, and 02:30 lies in no span.
    return changes_[k - 1].At + OffsetsOf(k).East() - OffsetsOf(k - 1).East();
}

std::int64_t TLocalClock::End(std::size_t k) const { return k < changes_.size() ? changes_[k].At : Forever; }

TClockReading TLocalClock::Read(std::int32_t date, std::int32_t time) const {
    const std::int64_t moment = WallMinutes(date, time / 100);
    // Periods whose spans may hold the moment: no clock moves by two days.
    const auto near = [&](std::int64_t at) {
        return std::size_t(std::lower_bound(changes_.begin(), changes_.end(), at,
                                            [](const TChange& c, std::int64_t v) { return c.At < v; }) -
                           changes_.begin());
    };
    // The number of changes before a moment is also the number of the period then in force, so
    // both bounds are valid period numbers, up to changes_.size().
    const std::size_t first = near(moment - 2 * MinutesPerDay), last = near(moment + 2 * MinutesPerDay);
    std::vector<std::size_t> holding;
    for (std::size_t k = first; k <= last; ++k)
        if (Begin(k) <= moment && moment < End(k)) holding.push_back(k);
    TClockReading reading;
    if (holding.size() == 1) {
        reading.First = OffsetsOf(holding[0]);
        return reading;
    }
    if (holding.size() >= 2) {
        reading.Kind = ckRepeated;
        reading.First = OffsetsOf(holding.front());
        reading.Second = OffsetsOf(holding.back());
        // When the clock goes back from 03:00 to 02:00, From is 03:00 and To is 02:00.
        reading.From = End(holding.front());
        reading.To = Begin(holding.back());
        return reading;
    }
    // Skipped: the change whose jump holds the moment.
    for (std::size_t k = first + 1; k <= last; ++k) {
        const std::int64_t at = changes_[k - 1].At;
        if (at <= moment && moment < Begin(k)) {
            reading.First = OffsetsOf(k - 1);
            reading.Second = OffsetsOf(k);
            reading.From = at;
            reading.To = Begin(k);
            const std::int64_t dayStart = WallMinutes(date, 0);
            // The date is missing only if the jump covers it from midnight to midnight.
            reading.Kind = at <= dayStart && Begin(k) >= dayStart + MinutesPerDay ? ckNoSuchDate : ckSkipped;
            return reading;
        }
    }
    reading.Kind = ckSkipped;  // spans that do not meet: the offsets around the moment
    return reading;
}
