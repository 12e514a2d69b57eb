#pragma once

// Zone and summer-time histories of the IANA time-zone database's zones in
// the atlas's row encodings. The database comes from the system's zoneinfo
// files through tools/datagen/zone_transitions.py, whose output lists per
// zone its offsets from UTC and their summer-time parts, change by change
// (format in that script). From it:
//   zone rows   (StartDate YYYYMMDD, TimeDelta signed HHMM, negative east,
//                StartTime HHMM)
//     one at the zone's earliest offset (StartDate FirstDate, StartTime 0)
//     and one at each later change of its standard offset;
//   summer rows (FromDate YYYYMMDD, FromTime HHMM, TimeDiff HHMM)
//     one at each change of the summer-time part.
// Both kinds of change are dated by the wall clock in force just before
// the change (a clock set forward at 23:00 to midnight dates its change
// 23:00 of the old day, one set back at midnight to 23:00 dates it 00:00 of
// the new day), so that every moment of the change day takes its offset.
// The keys are (id, date): of two changes of one kind on one day, the
// first keeps its moment and takes the offset of the second.
// The zoneinfo files mark summer-time periods without their standard
// offset: a summer period takes that of the periods around it (where they
// differ, the one that leaves an hour). The atlas keeps no negative summer
// time: where the database counts a winter offset as a negative summer
// time (Ireland since 1971, Namibia 1994-2017, Morocco's Ramadan hour), the
// lower offset is the standard one from the first such winter to the last,
// and the higher one its summer time; a lone negative period is a change of
// the standard offset.
// Offsets are rounded to whole minutes (local mean times carry seconds): the
// total offset is the database's total rounded to the minute, and the
// summer-time part is what the rounded standard offset leaves of it.
// Rows stop at LastYear; the histories hold at most MaxZoneRows and
// MaxSummerRows entries, the latest ones kept, as the atlas editor shows no more.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TZoneRow {
    int32_t StartDate = 0;
    int32_t TimeDelta = 0;
    int32_t StartTime = 0;
};

struct TSummerRow {
    int32_t FromDate = 0;
    int32_t FromTime = 0;
    int32_t TimeDiff = 0;
};

struct TZoneHistory {
    std::string ZoneName;
    std::vector<TZoneRow> Zone;
    std::vector<TSummerRow> Summer;  // empty when the zone never kept summer time
};

// One stretch of constant offset: from Start (UTC seconds; the first
// stretch of a zone starts at EarliestStart) the offset from UTC and its
// summer-time part, in seconds, east positive.
struct TOffsetPeriod {
    int64_t Start = 0;
    int32_t UtcOffset = 0;
    int32_t SummerPart = 0;
};

inline constexpr int64_t EarliestStart = INT64_MIN;

struct TZoneDatabase {
    std::string Version;  // the database's release, e.g. "2026f"
    std::map<std::string, std::vector<TOffsetPeriod>> Zones;
};

inline constexpr int32_t FirstDate = 18000101;
inline constexpr int LastYear = 2050;
inline constexpr size_t MaxZoneRows = 50;
inline constexpr size_t MaxSummerRows = 500;

class EZoneHistoryError : public std::exception {
public:
    explicit EZoneHistoryError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Reads the output of zone_transitions.py; raises EZoneHistoryError for a
// missing or malformed file.
TZoneDatabase ReadZoneDatabase(const std::string& path);

// Raises EZoneHistoryError for a name the database does not hold.
TZoneHistory BuildZoneHistory(const TZoneDatabase& database, const std::string& zoneName);

// The rows of a zone from its offset periods.
TZoneHistory ZoneHistoryOf(const std::string& zoneName, std::vector<TOffsetPeriod> periods);
