#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/format_settings.h"

// Integers. Leading blanks, a sign, decimal digits or hexadecimal after "$"
// or "0x"; nothing may follow the number. Out of range is an error.
// StrToInt/StrToInt64 raise EConvertError ("'x' is not a valid integer value").
int StrToInt(std::string_view s);
int StrToIntDef(std::string_view s, int defaultValue);
bool TryStrToInt(std::string_view s, int& value);
std::int64_t StrToInt64(std::string_view s);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t defaultValue);
bool TryStrToInt64(std::string_view s, std::int64_t& value);
std::string IntToStr(std::int64_t value);
// Upper-case hexadecimal, at least `digits` digits.
std::string IntToHex(std::int64_t value, int digits);

// Floating point with the decimal separator of the settings (never the
// process locale). Blanks around the number are allowed, an exponent
// "e"/"E" too; a thousand separator is not.
// StrToFloat raises EConvertError ("'x' is not a valid floating point value").
double StrToFloat(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloatDef(std::string_view s, double defaultValue,
                     const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs = DefaultFormatSettings());

// General form: at most 15 significant digits, no trailing zeros, an
// exponent ("1E20", "1E-5") below 1E-5 or from 1E15 on, no thousand separators.
std::string FloatToStr(double value, const TFormatSettings& fs = DefaultFormatSettings());

// Fixed form with exactly `decimals` decimals (0..18), rounded half away from
// zero as printed decimals are; no thousand separators.
std::string FloatToStrFixed(double value, int decimals, const TFormatSettings& fs = DefaultFormatSettings());

// Currency: a signed 64-bit count of ten-thousandths.
using TCurrency = std::int64_t;
// Up to four decimals, trailing zeros dropped ("12.5", "-0.0001", "3").
std::string CurrToStr(TCurrency value, const TFormatSettings& fs = DefaultFormatSettings());
// Raises EConvertError for a bad text or one out of range; more than four
// decimals are rounded to the nearest ten-thousandth (half away from zero).
TCurrency StrToCurr(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToCurr(std::string_view s, TCurrency& value, const TFormatSettings& fs = DefaultFormatSettings());
