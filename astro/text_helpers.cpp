#include "astro/text_helpers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "astro/horoscope_error.h"

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

std::string ShortDateText(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
    throw EHoroscopeException("Invalid argument to date encode");
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", d, m, y);
  return buffer;
}

std::string LongTimeText(int h, int m, int s) {
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
    throw EHoroscopeException("Invalid argument to time encode");
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, m, s);
  return buffer;
}

}  // namespace

int StrToIntOrZero(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;
  const char* start = text.c_str() + i;
  if ((*start < '0' || *start > '9') && *start != '-' && *start != '+') return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(start, &end, 10);
  if (end == start || *end != '\0' || errno == ERANGE) return 0;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

std::string TwoDigitText(int n) {
  return n >= 0 && n <= 9 ? "0" + std::to_string(n) : std::to_string(n);
}

std::string FormatTwoDecimals(long double x) {
  const long double v = std::trunc(x * 100) / 100;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%4.2Lf", v);
  return buffer;
}

std::string TrimTrailingBlanks(const std::string& text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string TextBeforeOrAfterChar(const std::string& text, bool before, char ch) {
  const auto p = text.find(ch);
  if (p == std::string::npos) return "";
  return before ? text.substr(0, p) : text.substr(p + 1);
}

std::uint32_t RGBColor(int red, int green, int blue) {
  return static_cast<std::uint32_t>(red + green * 256 + blue * 65536);
}

std::string PlanetEnglishName(int n) {
  static const char* const names[] = {"Sun", "Moon", "Murcury", "Venus", "Mars", "Jupiter",
                                      "Saturn", "Uranus", "Neptune", "Pluto", "North Node",
                                      "South Node", "Ascendant", "MC", "Decendant", "IC"};
  return n >= 1 && n <= 16 ? names[n - 1] : "";
}

std::string DateNumberToText(std::int32_t n) {
  int y = n / 10000, m = n / 100 % 100, d = n % 100;
  if (y < 1 || y > 9999) y = 2000;
  if (m < 1 || m > 12) m = 11;
  if (d < 1 || d > 31) d = 16;
  return ShortDateText(y, m, d);
}

std::string DateTimeText(long double date, long double time) {
  if (!std::isfinite(date) || !std::isfinite(time) || std::fabs(date) > 1e5L || std::fabs(time) > 1e5L)
    throw EHoroscopeException("Invalid argument to date encode");
  const std::int64_t dn = std::llround(date * 10000), tn = std::llround(time * 10000);
  const std::string day = ShortDateText(static_cast<int>(dn / 10000), static_cast<int>(dn / 100 % 100),
                                        static_cast<int>(dn % 100));
  return day + " " + LongTimeText(static_cast<int>(tn / 10000), static_cast<int>(tn / 100 % 100),
                                  static_cast<int>(tn % 100));
}
