#pragma once

// The wall clock of a place through time, from the atlas's zone history
// (ZONE: StartDate, TimeDelta, StartTime) and summer-time history (SUMMER:
// FromDate, FromTime, TimeDiff). Each change is dated by the clock in force
// just before it, so a change moves the clock from its own moment by the
// difference of the offsets: forward it leaves moments that never happened,
// back it shows moments twice, and a jump of a whole day leaves a date that
// never existed. Before the first change both offsets are 0 (as the
// look-ups of the data layer give).
//
// Offsets are whole minutes: the zone offset positive west (as stored), the
// summer time positive.

#include <cstdint>
#include <vector>

struct TClockChange {
    std::int32_t Date = 0;   // YYYYMMDD
    std::int32_t Time = 0;   // HHMM by the clock before the change
    std::int32_t Value = 0;  // the stored offset, signed HHMM
};

struct TClockOffsets {
    int Zone = 0;    // minutes, positive west
    int Summer = 0;  // minutes
    int East() const { return Summer - Zone; }
    bool operator==(const TClockOffsets&) const = default;
};

enum TClockKind {
    ckOnce,        // the moment happened once
    ckSkipped,     // the clock jumped over it
    ckRepeated,    // the clock showed it twice
    ckNoSuchDate,  // the clock jumped over the whole date
};

struct TClockReading {
    TClockKind Kind = ckOnce;
    // Once: First. Repeated: the first and the second occurrence. Skipped
    // and no such date: the offsets before and after the jump.
    TClockOffsets First, Second;
    // The change behind a skipped or repeated moment: at From (minutes since
    // 1970-01-01 00:00 of the wall clock) the clock was set to To.
    std::int64_t From = 0, To = 0;
};

class TLocalClock {
public:
    TLocalClock() = default;
    // Each history in its stored order (by date).
    TLocalClock(const std::vector<TClockChange>& zone, const std::vector<TClockChange>& summer);

    // The reading of a wall-clock moment: date YYYYMMDD, time HHMMSS (the
    // seconds are not looked at).
    TClockReading Read(std::int32_t date, std::int32_t time) const;

    // Minutes since 1970-01-01 00:00 of a wall-clock date and HHMM time, and
    // the date and time of such minutes.
    static std::int64_t WallMinutes(std::int32_t date, std::int32_t hhmm);
    static void DateAndTime(std::int64_t wallMinutes, std::int32_t& date, std::int32_t& hhmm);

private:
    // From At on (minutes of the clock before it) the offsets are Offsets.
    struct TChange {
        std::int64_t At;
        TClockOffsets Offsets;
    };
    // The span of wall-clock minutes that period k (0 before the first
    // change) covers: [Begin, End).
    std::int64_t Begin(std::size_t k) const;
    std::int64_t End(std::size_t k) const;
    const TClockOffsets& OffsetsOf(std::size_t k) const;

    std::vector<TChange> changes_;
};
