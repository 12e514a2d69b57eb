/*
 * Small conversions between numbers, packed dates and display text, each independent of the
 * others. Unusable input gives an empty text, a default or an EConvertError, depending on the
 * function.
 */
#include "astro/text_helpers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/base/conversions.h"
#include "platform/base/date_time.h"
#include "platform/base/exceptions.h"

int StrToIntOrZero(const std::string& text) { return StrToIntDef(text, 0); }

// 7 gives "07"; negative numbers and those above 9 are written as they are.
std::string TwoDigitText(int n) { return n >= 0 && n <= 9 ? "0" + std::to_string(n) : std::to_string(n); }

std::string FormatTwoDecimals(long double x) {
    // Truncated to a whole number of hundredths, as an integer would be: no minus zero.
    const long double v = (std::trunc(x * 100) + 0.0L) / 100;
    // Written without the C library's locale, which the screen layer may have set to
    // the user's: the point is the program's fixed decimal separator.
    char buffer[128];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    // A value too long for the buffer gives an empty text.
    if (result.ec != std::errc()) return "";
    std::string text(buffer, result.ptr);
    if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
    return text;
}

std::string TrimTrailingBlanks(const std::string& text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// Splits at the first ch, which belongs to neither part; without ch both parts are empty.
std::string TextBeforeOrAfterChar(const std::string& text, bool before, char ch) {
    const auto p = text.find(ch);
    if (p == std::string::npos) return "";
    return before ? text.substr(0, p) : text.substr(p + 1);
}

// Red is the lowest byte: 255, 128, 0 gives 255 + 32768 = 33023. Parts must lie in 0..255, or they
// spill into the next colour.
std::uint32_t RGBColor(int red, int green, int blue) {
    return static_cast<std::uint32_t>(red + green * 256 + blue * 65536);
}

// Numbers 1 to 14 follow the chart's aspect points, not its position slots, where 13 is the MC.
std::string PlanetEnglishName(int n) {
    static const char* const names[] = {
        "Sun",     "Moon",  "Murcury",    "Venus",      "Mars",      "Jupiter", "Saturn",    "Uranus",
        "Neptune", "Pluto", "North Node", "South Node", "Ascendant", "MC",      "Decendant", "IC"};
    return n >= 1 && n <= 16 ? names[n - 1] : "";
}

// Reads n as YYYYMMDD and replaces each part that is out of range on its own: 19991345 becomes 16
// November 1999, and 0 becomes 16 November 2000.
std::string DateNumberToText(std::int32_t n) {
    int y = n / 10000, m = n / 100 % 100, d = n % 100;
    if (y < 1 || y > 9999) y = 2000;
    if (m < 1 || m > 12) m = 11;
    if (d < 1 || d > 31) d = 16;
    return DateToStr(EncodeDate(y, m, d));
}

std::string DateTimeText(long double date, long double time) {
    if (!std::isfinite(date) || !std::isfinite(time) || std::fabs(date) > 1e5L || std::fabs(time) > 1e5L)
        throw EConvertError("Invalid date or time");
    // Rounding keeps a binary fraction just below the decimal value from losing a unit: 14.3005
    // becomes 143005, read as 14:30:05. The limit above keeps both products within 1e9.
    const std::int64_t dn = std::llround(date * 10000), tn = std::llround(time * 10000);
    const TDateTime day = EncodeDate(static_cast<int>(dn / 10000), static_cast<int>(dn / 100 % 100),
                                     static_cast<int>(dn % 100));
    const TDateTime clock = EncodeTime(static_cast<int>(tn / 10000), static_cast<int>(tn / 100 % 100),
                                       static_cast<int>(tn % 100), 0);
    return DateToStr(day) + " " + TimeToStr(clock);
}
