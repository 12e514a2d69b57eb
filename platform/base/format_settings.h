#pragma once

#include <array>
#include <string>

// Format settings of number and date texts. Nothing here reads the user's
// environment: `DefaultFormatSettings` holds fixed values, and callers that
// want other ones pass a copy changed as they need.
struct TFormatSettings {
    std::string CurrencyString;
    int CurrencyFormat = 0;
    int NegCurrFormat = 0;
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    int CurrencyDecimals = 2;
    char DateSeparator = '-';
    std::string ShortDateFormat = "yyyy-mm-dd";
    std::string LongDateFormat = "dddd, mmmm dd, yyyy";
    char TimeSeparator = ':';
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "hh:mm";
    std::string LongTimeFormat = "hh:mm:ss";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
};

// The fixed settings above (thousands ',', decimal '.', dates yyyy-mm-dd,
// 24-hour times, English names).
const TFormatSettings& DefaultFormatSettings();
