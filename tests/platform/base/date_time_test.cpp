/*
 * Checks the calendar, clock, formatting and parsing functions on TDateTime, a number whose whole
 * part counts days from 1899-12-30 and whose fraction is the time of day. The first tests compare
 * encoding and decoding with fixed numbers. The formatting and parsing tests then build their
 * dates with EncodeDate and EncodeTime, so a fault in those shows up there too. Separators and
 * field order come from a TFormatSettings, or from the defaults when none is passed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/base/date_time.h"
#include "platform/base/exceptions.h"

namespace {

TEST(DateTime, DayNumbersOfTheCalendar) {
    // Weekdays run from 1 for Sunday to 7 for Saturday, and must stay in that range for negative
    // serials too: day -1 is a Friday, 6. The rows for the years 1 and 9999 cover the ends of the
    // calendar.
    struct {
        int Y, M, D;
        double Serial;
        int DayOfWeek;
    } cases[] = {{1899, 12, 30, 0, 7},       {1899, 12, 31, 1, 1},    {1900, 1, 1, 2, 2},
                 {1899, 12, 29, -1, 6},      {2000, 2, 29, 36585, 3}, {1, 1, 1, -693593, 2},
                 {9999, 12, 31, 2958465, 6}, {1970, 1, 1, 25569, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Serial);
        int y, m, d;
        DecodeDate(c.Serial, y, m, d);
        // The three parts are packed into one number, so 2000-02-29 compares as 20000229 and a
        // mismatch shows the whole date.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.Y * 10000 + c.M * 100 + c.D);
        EXPECT_EQ(DayOfWeek(c.Serial), c.DayOfWeek);
    }
    TDateTime dt;
    // 1900 divides by 100 but not by 400, so it is no leap year; 2000 is.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, dt));
    EXPECT_FALSE(TryEncodeDate(2023, 13, 1, dt));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, dt));
    EXPECT_THROW(EncodeDate(2021, 4, 31), EConvertError);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    // An impossible month gives 0 days instead of raising.
    EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

TEST(DateTime, TimesAndTheirRounding) {
    TDateTime t = EncodeTime(13, 5, 7, 5);
    int h, n, s, ms;
    DecodeTime(t, h, n, s, ms);
    // Packed as hours, minutes, seconds and three digits of milliseconds: 13:05:07.005 becomes
    // 130507005.
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 130507005);
    // Exactly 24:00 is accepted as one full day; a single millisecond more is refused.
    EXPECT_EQ(EncodeTime(24, 0, 0, 0), 1.0);
    EXPECT_THROW(EncodeTime(24, 0, 0, 1), EConvertError);
    EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
    // before 1899-12-30 the fraction still counts forward
    int y, m, d;
    DecodeDateTime(-1.25, y, m, d, h, n, s, ms);
    // -1.25 is day -1 (December 29) plus a quarter day, hence 06:00, and not a quarter day back
    // from it.
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
    // a time a hair below midnight rounds into the next day
    DecodeDateTime(EncodeDate(2020, 12, 31) + 0.99999999999, y, m, d, h, n, s, ms);
    // The missing part is under a microsecond, finer than the millisecond fields. The carry has to
    // pass through day, month and year, or the result would be an impossible time such as 24:00.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20210101);
    EXPECT_EQ(h + n + s + ms, 0);
    EXPECT_THROW(DecodeDate(NAN, y, m, d), EConvertError);
    EXPECT_THROW(DecodeDate(1e12, y, m, d), EConvertError);
}

TEST(DateTime, Formatting) {
    TDateTime dt = EncodeDate(2003, 2, 5) + EncodeTime(14, 7, 9, 45);
    TFormatSettings us = DefaultFormatSettings();
    // The / in a format and the short date used by ddddd and c both come from these settings.
    us.DateSeparator = '/';
    us.ShortDateFormat = "M/d/yyyy";
    struct {
        const char* Format;
        const char* Text;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2003-02-05 14:07:09.045"},
        {"d.m.yy", "5.2.03"},
        {"ddd dddd mmm mmmm", "Wed Wednesday Feb February"},
        {"hh:mm", "14:07"},  // m right after an hour: minutes
        {"h:nn am/pm", "2:07 pm"},
        {"h:nn AMPM", "2:07 PM"},
        {"h a/p", "2 p"},
        {"'yyyy' \"d\" yyyy", "yyyy d 2003"},
        {"ddddd", "2/5/2003"},
        {"c", "2/5/2003 14:07:09"},
        {"mm/dd", "02/05"},
    };
    // An am/pm mark anywhere in the format turns the hour to the 12-hour clock, even when it
    // follows the h: 14 becomes 2. Quoted text is copied without being read as fields.
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.Format, dt, us), c.Text) << c.Format;
    EXPECT_EQ(DateToStr(dt), "2003-02-05");
    EXPECT_EQ(TimeToStr(dt), "14:07:09");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2003, 2, 5)), "2003-02-05");  // no time at midnight
    // Hour 0 is written as 12 on the 12-hour clock.
    EXPECT_EQ(FormatDateTime("hh AMPM", EncodeTime(0, 30, 0, 0)), "12 AM");
    TFormatSettings loop = DefaultFormatSettings();
    // ddddd stands for the short date format, which here names itself; the expansion has to stop
    // instead of recursing without end.
    loop.ShortDateFormat = "ddddd";
    EXPECT_NO_THROW(FormatDateTime("ddddd", dt, loop));
}

TEST(DateTime, Parsing) {
    TFormatSettings us = DefaultFormatSettings();
    us.DateSeparator = '/';
    us.ShortDateFormat = "M/d/yyyy";
    TFormatSettings eu = DefaultFormatSettings();
    eu.DateSeparator = '.';
    eu.ShortDateFormat = "dd.mm.yyyy";
    EXPECT_EQ(StrToDate("2003-02-05"), EncodeDate(2003, 2, 5));
    EXPECT_EQ(StrToDate("2/5/2003", us), EncodeDate(2003, 2, 5));
    EXPECT_EQ(StrToDate("5.2.2003", eu), EncodeDate(2003, 2, 5));
    // The digits after the point are a count of milliseconds, not a decimal fraction: .5 means 5
    // ms, not 500.
    EXPECT_EQ(StrToTime("10:00:01.5"), EncodeTime(10, 0, 1, 5));
    EXPECT_EQ(StrToTime("12:30 AM"), EncodeTime(0, 30, 0, 0));
    EXPECT_EQ(StrToTime("1:15 pm"), EncodeTime(13, 15, 0, 0));
    // The order of day and month follows ShortDateFormat, so 2/5 is February 5 here, as is 5.2
    // under the eu settings.
    EXPECT_EQ(StrToDateTime("2/5/2003 10:00:00", us), EncodeDate(2003, 2, 5) + EncodeTime(10, 0, 0, 0));
    // Text with only a time gives day 0, a value below 1.
    EXPECT_EQ(StrToDateTime("13:45"), EncodeTime(13, 45, 0, 0));
    int y, m, d;
    DecodeDate(StrToDate("5.2.99", eu), y, m, d);
    // Either century passes; what is fixed is that a two-digit year is completed and not taken as
    // the year 99.
    EXPECT_TRUE(y == 1999 || y == 2099);
    // These cover impossible dates and times, text that is no date, trailing characters, and an
    // hour above 12 combined with PM.
    const char* bad[] = {"2003-02-30", "2003-13-01", "x", "", "2003-02-05x", "25:00", "10:60", "13:00 PM"};
    for (const char* b : bad) {
        TDateTime v;
        EXPECT_FALSE(TryStrToDateTime(b, v)) << b;
    }
    try {
        StrToDate("2003-02-30");
        FAIL();
    } catch (const EConvertError& e) { EXPECT_EQ(e.Message(), "'2003-02-30' is not a valid date"); }
    EXPECT_THROW(StrToTime("25:00"), EConvertError);
}

TEST(DateTime, NowIsToday) {
    TDateTime now = Now();
    EXPECT_EQ(Date(), std::trunc(now));
    EXPECT_GT(now, EncodeDate(2020, 1, 1));
    EXPECT_LT(Time(), 1.0);
}

}  // namespace
