// The one text per type in which the engine writes and reads the values it
// stores itself (field-definition literals, filter and SQL constants, string
// results of conversions), independent of the user's locale:
//   date       yyyy-mm-dd
//   time       hh:mm, then :ss when seconds or milliseconds are not 0, then
//              .zzz (three digits) when the milliseconds are not 0; a reader
//              takes the milliseconds as a plain number, so older texts such
//              as 13:05:07.5 (5 ms) read as before
//   timestamp  the date, a blank, the time
//   boolean    True / False
//   float      general form, at most 15 significant digits, '.' as the point
//   BCD        up to 4 decimals, '.' as the point
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/data_types.h"
#include "platform/base/conversions.h"
#include "platform/base/date_time.h"
#include "platform/base/string_utils.h"

// Raises EConvertError with pattern ("'%s' is not a valid date") filled with text.
[[noreturn]] void RaiseConvertError(const char* pattern, const std::string& text);

// Day number and milliseconds of the day of a date-time, and back.
void DateTimeToDayMsecs(TDateTime value, std::int32_t& day, std::int32_t& msecs);
TDateTime DayMsecsToDateTime(std::int32_t day, std::int32_t msecs);

std::string FormatCanonicalDate(TDateTime value);
std::string FormatCanonicalTime(TDateTime value);
std::string FormatCanonicalTimestamp(TDateTime value);
std::string FormatBooleanText(bool flag);
std::string FormatCanonicalFloat(double value);
std::string FormatCanonicalBcd(Currency value);

// The same on day numbers and milliseconds of the day. A day below 1 gives
// an empty text.
std::string FormatCanonicalDay(std::int32_t day);
std::string FormatCanonicalMsecs(std::int32_t msecs);

// Parsers; each raises EConvertError on a bad text.
TDateTime ParseCanonicalDate(const std::string& text);
TDateTime ParseCanonicalTime(const std::string& text);
TDateTime ParseCanonicalTimestamp(const std::string& text);
std::uint16_t ParseBooleanText(const std::string& text);
double ParseCanonicalFloat(const std::string& text);
Currency ParseCanonicalBcd(const std::string& text);

// Non-raising readers: the day number, the milliseconds of the day, the
// timestamp value (day * 86,400,000 + milliseconds).
bool TryParseCanonicalDay(const std::string& text, std::int32_t& day);
bool TryParseCanonicalMsecs(const std::string& text, std::int32_t& msecs);
bool TryParseCanonicalStamp(const std::string& text, std::int32_t& day, std::int32_t& msecs);
bool TryParseCanonicalFloat(const std::string& text, double& value);

// The buffer holds a NUL-terminated text; for a date, time or timestamp type
// the binary value replaces it at the start of the buffer (the zero
// date-time when the text does not parse, and the result false). Any other
// type: true, nothing written. The buffer holds ValueBufferSize bytes.
bool ParseCanonicalDateTimeValue(std::uint8_t* buffer, std::uint8_t dataType);

// Whether text is a valid literal of the type (field defaults, minimum and
// maximum values); an empty text always is.
bool IsValidValueText(const std::string& text, std::uint8_t dataType);

// Rewrites a literal written in the current process-wide formats into the
// canonical text (see locale_settings.h). A float or BCD literal that is no
// number raises EConvertError.
void NormalizeValueText(const std::string& text, std::uint8_t dataType, std::string& out);

// Validators of single texts: the canonical texts above, and the local ones
// under the current process-wide format settings. Never raise.
bool IsValidBooleanText(std::string_view text);
bool IsValidFloatText(std::string_view text);
bool IsValidBcdText(std::string_view text);
bool IsValidDateText(std::string_view text);
bool IsValidTimestampText(std::string_view text);
bool IsValidTimeText(std::string_view text);
bool IsValidLocalDateText(std::string_view text);
bool IsValidLocalDateTimeText(std::string_view text);
bool IsValidLocalTimeText(std::string_view text);
