// Dates, times and decimal numbers in delimited import and export text,
// written with a user's date pattern, time pattern and decimal separator,
// converted in place in a value buffer of ValueBufferSize bytes.
//
// Reading a date pattern takes only the order of its d, m and y runs and its
// first other character (the separator); a time pattern the order of its h,
// m (or n, both minutes), s and z runs, its separator and whether it holds an
// AM/PM marker. A
// year written with at most two digits falls into the hundred years that
// start 50 years before the current year. Writing uses the whole pattern;
// '/' and ':' are written as they stand, so that an exported text reads
// back with the same patterns.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/date_time.h"

// Buffer routines: never raise; false for a text or value that does not
// convert (the buffer then holds the zero value or an empty text).
bool ParseDateTimeWithFormat(std::uint8_t* buffer, std::uint8_t dataType, const std::string& datePattern,
                             const std::string& timePattern);
bool FormatDateTimeWithFormat(std::uint8_t* buffer, std::uint8_t dataType, const std::string& datePattern,
                              const std::string& timePattern);
bool ParseNumberWithDecimalChar(std::uint8_t* buffer, std::uint8_t dataType, std::uint8_t scale,
                                char decimalChar);
bool FormatNumberWithDecimalChar(std::uint8_t* buffer, std::uint8_t dataType, char decimalChar);

// Raise EConvertError for a text that is no number.
double TextToFloatWithDecimalChar(const std::string& text, char separator);
std::int64_t TextToCurrencyWithDecimalChar(const std::string& text, char separator);
std::string FloatToTextWithDecimalChar(char separator, double value);
std::string CurrencyToTextWithDecimalChar(char separator, std::int64_t value);

// Pattern readers; raise EConvertError ("'%s' is not a valid date", "... time",
// "... date and time"). currentYear decides two-digit years.
TDateTime ParseDateWithPattern(const std::string& text, const std::string& pattern, int currentYear);
TDateTime ParseDateWithPattern(const std::string& text, const std::string& pattern);
TDateTime ParseTimeWithPattern(const std::string& text, const std::string& pattern);
TDateTime ParseTimestampWithPatterns(const std::string& text, const std::string& datePattern,
                                     const std::string& timePattern);

int CurrentYear();
