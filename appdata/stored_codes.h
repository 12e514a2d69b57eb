#pragma once
// How birth data and atlas values are kept in the tables, and how readers
// turn them into the chart's packed forms.
//
//   person rows (NAME)
//     BirthDate   "YYYYMMDD"  eight digits; as integer / 10000 the packed date YYYY.MMDD
//     BirthTime   "HHMMSS"    six digits;   as integer / 10000 the packed time H.MMSS
//     Latitude    DDMM        signed integer, D.MM x 100 rounded; north positive
//     Longitude   DDDMM       the same; west positive
//     TimeZone    "HHMMx"     the offset's four digits, x "W" west or "E" east
//     SummerTime  "+HHMM"     as integer (the sign accepted) / 100 the offset H.MM
//   atlas rows
//     coordinates DDMM as above; dates YYYYMMDD and offsets HHMM as integers
//     (a zone offset negative east); ids kept as decimal texts, "0000" none,
//     new ids from 1001 on.

#include <string>

// Writers, as the person dialog stores its values.
std::string StoredDateText(int year, int month, int day);
std::string StoredTimeText(int hour, int minute, int second);
std::string StoredZoneText(int hours, int minutes, bool west);
std::string StoredSummerText(int hours, int minutes);
// A D.MM angle as DDMM (times 100, rounded half away from zero).
int StoredCoordinate(long double dmm);

// Readers.
long double CoordinateOfStored(int ddmm);      // D.MM
long double PackedDateOfStored(int yyyymmdd);  // YYYY.MMDD
long double PackedTimeOfStored(int hhmmss);    // H.MMSS
long double OffsetOfStored(int hhmm);          // H.MM
// The zone offset of a TimeZone text: its first four characters as a number
// (0 when they are none) / 100, negated when the fifth character is "E"; a
// text shorter than five characters has no direction and stays positive.
long double ZoneTimeOfStoredText(const std::string& text);

// The id for a new state, zone or summer-time definition: the largest id
// plus one, or 1001 when that largest id is 1000 or less (or there is none).
int NextAtlasId(int largestId);
inline constexpr const char* NoAtlasReference = "0000";
