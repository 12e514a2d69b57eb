#include "tools/datagen/zone_history.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Date (YYYYMMDD) and time (HHMM) of a wall-clock moment given in seconds
// since 1970-01-01 00:00 of that clock, on the proleptic Gregorian calendar;
// the time is rounded to the nearest minute.
void WallClock(int64_t wallSeconds, int32_t& date, int32_t& time) {
    const int64_t minutes = (wallSeconds >= 0 ? wallSeconds + 30 : wallSeconds - 29) / 60;
    int64_t days = minutes / 1440;
    int64_t minuteOfDay = minutes % 1440;
    if (minuteOfDay < 0) {
        minuteOfDay += 1440;
        --days;
    }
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

int32_t RoundToMinutes(int32_t seconds) { return int32_t(std::lround(seconds / 60.0)); }

int32_t MinutesToHhmm(int32_t minutes) {
    const int32_t a = std::abs(minutes);
    return (minutes < 0 ? -1 : 1) * (a / 60 * 100 + a % 60);
}

template <class Row>
void KeepLatest(std::vector<Row>& rows, size_t limit) {
    if (rows.size() > limit) rows.erase(rows.begin(), rows.end() - std::ptrdiff_t(limit));
}

// Standard offsets (seconds) of the periods. The zoneinfo files mark a
// period as summer time without saying from which standard offset, and the
// reader's guess goes wrong where a zone moved to another standard offset
// as its summer time began (Inuvik in 1979), so a summer period takes the
// standard offset of the periods before and after it; where these differ,
// the one that leaves an hour of summer time, else the one that leaves the
// reader's amount, else the one before. Then no summer time stays negative: from the first to the last
// negative period of a stretch of one standard offset without positive
// summer time (Ireland's winters since 1971, Namibia's 1994-2017), the
// lower offset is the standard one.
std::vector<int32_t> StandardOffsets(const std::vector<TOffsetPeriod>& periods) {
    const size_t n = periods.size();
    std::vector<int32_t> standard(n);
    for (size_t i = 0; i < n; ++i) {
        const TOffsetPeriod& p = periods[i];
        standard[i] = p.UtcOffset - p.SummerPart;
        if (p.SummerPart == 0) continue;
        std::vector<int32_t> candidates;
        for (size_t j = i; j-- > 0;)
            if (periods[j].SummerPart == 0) {
                candidates.push_back(periods[j].UtcOffset);
                break;
            }
        for (size_t j = i + 1; j < n; ++j)
            if (periods[j].SummerPart == 0) {
                candidates.push_back(periods[j].UtcOffset);
                break;
            }
        if (candidates.empty()) continue;
        standard[i] = candidates[0];
        if (candidates.size() == 2 && candidates[0] != candidates[1])
            for (int32_t amount : {3600, p.SummerPart}) {
                const auto c = std::find_if(candidates.begin(), candidates.end(),
                                            [&](int32_t s) { return p.UtcOffset - s == amount; });
                if (c != candidates.end()) {
                    standard[i] = *c;
                    break;
                }
            }
    }
    for (size_t begin = 0; begin < n;) {
        size_t end = begin, firstNegative = n, lastNegative = n;
        int32_t lowest = 0;
        while (end < n && standard[end] == standard[begin] && periods[end].UtcOffset <= standard[end]) {
            if (periods[end].UtcOffset < standard[end]) {
                if (firstNegative == n) firstNegative = end;
                lastNegative = end;
                lowest = std::min(lowest, periods[end].UtcOffset - standard[end]);
            }
            ++end;
        }
        if (firstNegative != n)
            for (size_t i = firstNegative; i <= lastNegative; ++i) standard[i] += lowest;
        begin = std::max(end, begin + 1);
    }
    return standard;
}

}  // namespace

TZoneHistory ZoneHistoryOf(const std::string& zoneName, std::vector<TOffsetPeriod> periods) {
    if (periods.empty()) throw EZoneHistoryError("No offsets for time zone " + zoneName);
    const std::vector<int32_t> standard = StandardOffsets(periods);
    // Minutes east: the rounded total, and the rounded standard part of it.
    std::vector<int32_t> total, standardMinutes;
    for (size_t i = 0; i < periods.size(); ++i) {
        total.push_back(RoundToMinutes(periods[i].UtcOffset));
        standardMinutes.push_back(std::min(total.back(), RoundToMinutes(standard[i])));
    }
    TZoneHistory h;
    h.ZoneName = zoneName;
    h.Zone.push_back({FirstDate, MinutesToHhmm(-standardMinutes[0])});
    if (total[0] != standardMinutes[0])
        h.Summer.push_back({FirstDate, 0, MinutesToHhmm(total[0] - standardMinutes[0])});
    for (size_t i = 1; i < periods.size(); ++i) {
        // The moment of the change by the clock in force just before it.
        // (Its unrounded offset: a clock of local mean time set to a whole
        // minute changes at its own midnight.)
        int32_t date = 0, time = 0;
        WallClock(periods[i].Start + periods[i - 1].UtcOffset, date, time);
        if (date / 10000 > LastYear) break;
        if (standardMinutes[i] != standardMinutes[i - 1]) {
            const TZoneRow row{date, MinutesToHhmm(-standardMinutes[i]), time};
            // Two changes on one day: the first keeps its moment, the offset
            // is the one that holds for the rest of the day.
            if (h.Zone.back().StartDate >= date)
                h.Zone.back().TimeDelta = row.TimeDelta;
            else
                h.Zone.push_back(row);
        }
        const int32_t before = total[i - 1] - standardMinutes[i - 1];
        const int32_t after = total[i] - standardMinutes[i];
        if (after != before) {
            if (!h.Summer.empty() && h.Summer.back().FromDate >= date)
                h.Summer.back().TimeDiff = MinutesToHhmm(after);
            else
                h.Summer.push_back({date, time, MinutesToHhmm(after)});
        }
    }
    KeepLatest(h.Zone, MaxZoneRows);
    KeepLatest(h.Summer, MaxSummerRows);
    return h;
}

TZoneHistory BuildZoneHistory(const TZoneDatabase& database, const std::string& zoneName) {
    const auto it = database.Zones.find(zoneName);
    if (it == database.Zones.end())
        throw EZoneHistoryError("The time-zone database " + database.Version + " has no zone " + zoneName);
    return ZoneHistoryOf(zoneName, it->second);
}

TZoneDatabase ReadZoneDatabase(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw EZoneHistoryError("Cannot read " + path);
    TZoneDatabase database;
    std::string line;
    std::vector<TOffsetPeriod>* zone = nullptr;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = path + " line " + std::to_string(number);
        if (line.rfind("# version ", 0) == 0) {
            database.Version = line.substr(10);
            continue;
        }
        std::istringstream cols(line);
        std::string first;
        std::getline(cols, first, '\t');
        if (first == "Z") {
            std::string name;
            std::getline(cols, name);
            zone = &database.Zones[name];
            continue;
        }
        TOffsetPeriod p;
        if (!zone || !(cols >> p.UtcOffset >> p.SummerPart))
            throw EZoneHistoryError(where + ": a zone line or a change expected");
        if (first == "-") {
            p.Start = EarliestStart;
        } else {
            try {
                p.Start = std::stoll(first);
            } catch (const std::exception&) {
                throw EZoneHistoryError(where + ": \"" + first + "\" is not a time");
            }
        }
        if (std::abs(p.UtcOffset) > 26 * 3600 || std::abs(p.SummerPart) > 4 * 3600 ||
            (p.Start == EarliestStart) != zone->empty() || (!zone->empty() && p.Start <= zone->back().Start))
            throw EZoneHistoryError(where + ": offset out of range or change out of order");
        zone->push_back(p);
    }
    if (database.Version.empty() || database.Zones.empty())
        throw EZoneHistoryError(path + " holds no zone histories");
    return database;
}
