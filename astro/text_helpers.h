#pragma once
// Small number, text and date helpers shared by the dialogs and windows.

#include <cstdint>
#include <string>

// The integer value of the text; 0 when it is none.
int StrToIntOrZero(const std::string& text);
// "07" for 0..9, the plain decimal otherwise.
std::string TwoDigitText(int n);
// x truncated to hundredths, printed with at least four characters and two decimals.
std::string FormatTwoDecimals(long double x);
std::string TrimTrailingBlanks(const std::string& text);
// The part before (before = true) or after the first ch; empty when ch does not occur.
std::string TextBeforeOrAfterChar(const std::string& text, bool before, char ch);
// A colour as 0x00BBGGRR.
std::uint32_t RGBColor(int red, int green, int blue);
// Fixed English names of the points 1..16 (spelt as the program has always spelt them).
std::string PlanetEnglishName(int n);

// The system's short date text of an integer YYYYMMDD. A year outside 1..9999
// becomes 2000, a month outside 1..12 becomes 11, a day outside 1..31 becomes 16;
// a date that still does not exist raises EConvertError.
std::string DateNumberToText(std::int32_t n);
// Packed date YYYY.MMDD and time H.MMSS as the system's short date text, a blank
// and its long time text. A date or time that does not exist raises EConvertError.
std::string DateTimeText(long double date, long double time);
