#pragma once
// Angles, packed values, calendars and sidereal time of the chart calculation.
// Reals are 80-bit extended; angles are radians unless a name says degrees.

#include <cmath>
#include <cstdint>

inline constexpr long double Pi = 3.14159265358979323846264338327950288L;
inline constexpr long double HalfPi = 1.5707963267948966192L;
inline constexpr long double TwoPi = 6.2831853071795864770L;
// The program's degree factor: exactly ten decimals, not pi/180 to full precision.
inline constexpr long double DegreeFactor = 0.0174532925L;
inline constexpr long double SiderealRatio = 1.0L + 0.0027379092933L;
inline constexpr long double DaysPerCentury = 36525.0L;
inline constexpr long double RoundingGuard = 0.00004L;
// Obliquity before any chart has computed its own.
inline constexpr long double StartObliquity = 0.409209L;

// Truncation toward zero, kept as a real (Int) and its remainder (Frac). Below 2^62
// the conversion to a 64-bit integer truncates whatever the precision of the
// arithmetic (extended on x87, double where a machine or an emulator has no
// more) and without touching the rounding mode; the sign of x stays, -0 included.
inline long double Int(long double x) {
    const long double a = std::fabs(x);
    if (!(a < 4611686018427387904.0L)) return std::trunc(x);
    return std::copysign(static_cast<long double>(static_cast<std::int64_t>(a)), x);
}
inline long double Frac(long double x) { return x - Int(x); }

// Sine and cosine in extended precision. The arguments met here are a few turns
// at most; they are reduced against a two-part pi/2 first, which is much faster
// than the library's general reduction and as exact.
long double Sin(long double x);
long double Cos(long double x);

long double DegMinToDecimal(long double x);
long double DecimalToDegMin(long double x);
long double HmsToDecimal(long double x);
long double DecimalToHms(long double x);
long double DegToRad(long double x);
long double RadToDeg(long double x);
int SignOf(long double x);

long double SafeTan(long double x);
// |x| = 1 gives +-pi/2; |x| > 1 has no arc sine and gives NaN: callers that can
// meet such a value test it first.
long double SafeArcSin(long double x);
long double ArcCosOf(long double x);
long double AngleOf(long double a, long double b);
long double EclipticOfRightAscension(long double x, long double obliquity);
long double WrapOnce(long double x);
long double NormalizeAngle(long double x);
long double ReduceModPi(long double x);
void SplitSignDegree(long double x, std::uint8_t& sign, long double& degree);
std::int16_t ReadSmallInt(const std::uint8_t* p);
void LineThroughPoints(int x1, int y1, int x2, int y2, long double& a, long double& b, long double& c);

long double JulianDayOfDate(int year, int month, bool gregorian, long double day);
long double JulianDayOfDateNumber(std::int32_t n, bool gregorian);
std::int32_t DateNumberOfJulianDay(long double gregorianStartJD, long double jd);
std::int32_t DayNumberOfDate(int day, int month, int year, bool julian);
// Nutation in longitude and in obliquity (radians) at a Julian Day.
void Nutation(long double julianDay, long double& longitude, long double& obliquity);
// Apparent sidereal time, the right ascension of the meridian (radians), at
// a place of the given east longitude (radians) and the moment t in Julian
// centuries of Universal Time from day number 0 (1900-01-01 0h).
long double SiderealTime(long double eastLongitude, long double t);
// The same with the moment's nutation (as Nutation gives it) already known.
long double SiderealTime(long double eastLongitude, long double t, long double nutationLongitude,
                         long double nutationObliquity);
