#pragma once

#include <string>
#include <string_view>

#include "platform/base/format_settings.h"

// A moment as days since 1899-12-30 00:00; the fraction is the time of day.
// Before that day the whole part counts back and the fraction still counts
// forward: -1.25 is 1899-12-29 06:00.
using TDateTime = double;

// Day number of 1899-12-30 counted from 0001-01-01 as day 1.
constexpr int DateDelta = 693594;

bool IsLeapYear(int year);
// 28..31; 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);

// Years 1..9999. EncodeDate/EncodeTime raise EConvertError on a value out of range.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
TDateTime EncodeDate(int year, int month, int day);
// Hours 0..23, minutes and seconds 0..59, milliseconds 0..999; 24:00:00.000
// is accepted as the end of the day (1.0).
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
TDateTime EncodeTime(int hour, int minute, int second, int msec);

// The time is rounded to the nearest millisecond, which may carry into the next day.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec);

// 1 for Sunday .. 7 for Saturday.
int DayOfWeek(TDateTime dt);

// The local wall-clock time; Date is its day (time 0), Time its time of day.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Pattern letters, without regard to case: d dd ddd dddd ddddd (short date)
// dddddd (long date), m mm mmm mmmm (minutes right after an hour), yy yyyy,
// h hh, n nn, s ss, z zzz, t (short time) tt (long time), c (short date and
// long time, the time left out at midnight), am/pm a/p ampm (12-hour clock),
// "/" the date separator, ":" the time separator, text in '...' or "..."
// as it stands.
std::string FormatDateTime(std::string_view format, TDateTime dt,
                           const TFormatSettings& fs = DefaultFormatSettings());
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());

// Dates: up to three numbers separated by the date separator, in the order
// of the short date format (day, month, year; month, day, year; or year,
// month, day). Two numbers take the current year; a year written with one
// or two digits falls in the century window from 50 years before to 49 years
// after the current year.
// Times: hour[:minute[:second[.msec]]] with an optional AM/PM marker.
// A date and time: the date, blanks, the time.
// The Str* forms raise EConvertError ("'x' is not a valid date", "... time",
// "... date and time").
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& value,
                      const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
