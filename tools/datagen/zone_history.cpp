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

// Standard offsets (seconds) of the periods, chosen so that no summer-time
// part is negative.
std::vector<int32_t> StandardOffsets(const std::vector<TOffsetPeriod>& periods) {
    std::vector<int32_t> standard;
    for (const auto& p : periods) standard.push_back(p.UtcOffset - p.SummerPart);
    for (size_t begin = 0; begin < periods.size();) {
        size_t end = begin;
        int32_t lowest = 0, highest = 0;
        while (end < periods.size() && standard[end] == standard[begin]) {
            lowest = std::min(lowest, periods[end].SummerPart);
            highest = std::max(highest, periods[end].SummerPart);
            ++end;
        }
        if (lowest < 0) {
            for (size_t i = begin; i < end; ++i) {
                if (highest <= 0)
                    standard[i] += lowest;  // the winter offset is the standard one
                else if (periods[i].SummerPart < 0)
                    standard[i] = periods[i].UtcOffset;
            }
        }
        begin = end;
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
        int32_t date = 0, time = 0;
        WallClock(periods[i].Start + int64_t(total[i - 1]) * 60, date, time);
        if (date / 10000 > LastYear) break;
        if (standardMinutes[i] != standardMinutes[i - 1]) {
            int32_t afterDate = 0, afterTime = 0;
            WallClock(periods[i].Start + int64_t(total[i]) * 60, afterDate, afterTime);
            const int32_t delta = MinutesToHhmm(-standardMinutes[i]);
            // Two changes on one local day: the later one holds for that day.
            if (h.Zone.back().StartDate >= afterDate)
                h.Zone.back().TimeDelta = delta;
            else
                h.Zone.push_back({afterDate, delta});
        }
        const int32_t before = total[i - 1] - standardMinutes[i - 1];
        const int32_t after = total[i] - standardMinutes[i];
        if (after != before) {
            const TSummerRow row{date, time, MinutesToHhmm(after)};
            if (!h.Summer.empty() && h.Summer.back().FromDate >= date)
                h.Summer.back() = row;
            else
                h.Summer.push_back(row);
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
