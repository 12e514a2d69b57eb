#pragma once

// Zone and summer-time histories of one IANA zone, from ICU's transitions,
// in the atlas's row encodings:
//   zone rows   (StartDate YYYYMMDD, TimeDelta signed HHMM, negative east)
//     one at the zone's earliest known offset (StartDate FirstDate) and one
//     at each later change of its standard offset, dated by the local day on
//     which the new offset is first in force; the atlas finds offsets by date
//     alone, so on the day of a change the new offset holds for the whole day;
//   summer rows (FromDate YYYYMMDD, FromTime HHMM, TimeDiff HHMM)
//     one at each change of the daylight-saving amount, at the wall-clock
//     time in force just before the change.
// Offsets are rounded to whole minutes (local mean times carry seconds).
// Rows stop at LastYear; the histories hold at most MaxZoneRows and
// MaxSummerRows entries, the latest ones kept, as the atlas editor shows no more.

#include <cstdint>
#include <string>
#include <vector>

struct TZoneRow {
    int32_t StartDate = 0;
    int32_t TimeDelta = 0;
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

// Raises EZoneHistoryError for a name ICU does not know.
TZoneHistory BuildZoneHistory(const std::string& zoneName);

// Signed HHMM of an offset in milliseconds, rounded to the minute.
int32_t OffsetToHhmm(int64_t offsetMs);
