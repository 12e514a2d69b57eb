/*
 * Computes sine and cosine on a reduced argument, converts packed degree and time values, resolves
 * angles into quadrants, counts days in both calendars and gives nutation and sidereal time. The
 * functions keep no state; results come back as values or through reference parameters. For
 * sidereal time a century count becomes a Julian Day, the nutation of that moment is added to the
 * mean time, and NormalizeAngle takes off the whole turns.
 */
#include "astro/chart_math.h"

#include <array>
#include <cmath>

namespace {

// pi/2 as a 33-bit head, so that k x head is exact for any quadrant count used
// here, and the rest of it.
constexpr long double HalfPiHead = 1.570796326734125614166259765625L;
constexpr long double HalfPiTail = 6.07710050650619260147514420985846997e-11L;
constexpr long double TwoOverPi = 0.636619772367581343075535053490057448L;
constexpr long double ReductionLimit = 1e6L;

// x = k pi/2 + r with |r| <= pi/4 (about); returns k mod 4.
int Reduce(long double x, long double& r) {
    // The nearest quadrant count; a count one off only leaves |r| a little above pi/4.
    const double y = static_cast<double>(x * TwoOverPi);
    // Adding half away from zero before the truncation rounds to the nearest count: x = 2 gives y
    // = 1.27 and n = 1, so r is about 0.429 and Sin returns the cosine of it, 0.909.
    const auto n = static_cast<std::int64_t>(y < 0 ? y - 0.5 : y + 0.5);
    const long double k = static_cast<long double>(n);
    r = (x - k * HalfPiHead) - k * HalfPiTail;
    // The mask also works for negative counts: -1 & 3 is 3, the quadrant where the sine is minus
    // the cosine of r.
    return static_cast<int>(n & 3);
}

// Taylor series on the reduced argument (|r| < 0.8): the first left-out term is
// below 1e-22, well under the last bit of an extended real.
constexpr int KernelTerms = 11;

// Runs at compile time; n and factorial carry on from one term to the next, so for the sine k = 1
// multiplies by 2 and 3 and gives -1/6.
constexpr std::array<long double, KernelTerms> KernelCoefficients(bool sine) {
    std::array<long double, KernelTerms> c{};
    long double factorial = 1;
    int n = sine ? 1 : 0;
    for (int k = 0; k < KernelTerms; ++k) {
        // (-1)^k / (2k + 1)! for the sine, (-1)^k / (2k)! for the cosine
        while (n < 2 * k + (sine ? 1 : 0)) factorial *= ++n;
        c[k] = (k % 2 ? -1 : 1) / factorial;
    }
    return c;
}
constexpr auto SineCoefficients = KernelCoefficients(true);
constexpr auto CosineCoefficients = KernelCoefficients(false);

long double Series(const std::array<long double, KernelTerms>& c, long double r2) {
    long double sum = c[KernelTerms - 1];
    for (int k = KernelTerms - 2; k >= 0; --k) sum = sum * r2 + c[k];
    return sum;
}

long double SinKernel(long double r) { return r * Series(SineCoefficients, r * r); }
long double CosKernel(long double r) { return Series(CosineCoefficients, r * r); }

}  // namespace

long double Sin(long double x) {
    // The negated test also sends NaN to the library, which would otherwise reach the integer
    // conversion in Reduce.
    if (!(std::fabs(x) < ReductionLimit)) return std::sin(x);
    long double r;
    switch (Reduce(x, r)) {
    case 0: return SinKernel(r);
    case 1: return CosKernel(r);
    case 2: return -SinKernel(r);
    default: return -CosKernel(r);
    }
}

long double Cos(long double x) {
    if (!(std::fabs(x) < ReductionLimit)) return std::cos(x);
    long double r;
    switch (Reduce(x, r)) {
    case 0: return CosKernel(r);
    case 1: return -SinKernel(r);
    case 2: return -CosKernel(r);
    default: return SinKernel(r);
    }
}

// The fraction holds minutes as hundredths: 10.30 becomes 10 + 0.30 / 0.6 = 10.5.
long double DegMinToDecimal(long double x) { return Int(x) + Frac(x) / 0.6L; }

long double DecimalToDegMin(long double x) { return Int(x) + Frac(x) * 0.6L; }

// Unpacks H.MMSS: for 1.3000 the three terms are 3.6111 - 0.6667 - 1.4444 = 1.5 hours. The guard
// keeps a product such as 129.99999 from losing a minute in the truncation; working on the
// magnitude lets it act alike for negative times.
long double HmsToDecimal(long double x) {
    const long double a = std::fabs(x);
    const long double r = a * 2.7777777777777777778L - Int(a) * 0.66666666666666666667L -
                          Int(a * 100.0L + RoundingGuard) / 90.0L;
    return x < 0 ? -r : r;
}

// Packs into H.MMSS, cut to whole seconds: 1.5 gives 4000 + 5400 + 3600 = 13000, hence 1.3000. The
// small addend saves a second that rounding left just short.
long double DecimalToHms(long double x) {
    return Int(Int(x) * 4000.0L + x * 3600.0L + Int(x * 60.0L) * 40.0L + 0.000138888888888888888888L) /
           10000.0L;
}

long double DegToRad(long double x) { return x * DegreeFactor; }

long double RadToDeg(long double x) { return x / DegreeFactor; }

int SignOf(long double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

long double SafeTan(long double x) {
    const long double c = Cos(x);
    return c == 0 ? 0.0L : Sin(x) / c;
}

long double SafeArcSin(long double x) {
    const long double a = std::fabs(x);
    if (a == 1.0L) return x < 0 ? -HalfPi : HalfPi;
    if (!(a < 1.0L)) return std::nanl("");
    return std::atan(x / std::sqrt(1.0L - x * x));
}

long double ArcCosOf(long double x) { return HalfPi - SafeArcSin(x); }

// Angle from 0 up to a full turn whose cosine goes with a and sine with b, which need not be
// normalised: (1, 1) gives pi/4 and (1, -1) gives 7 pi/4. b = 0 is taken out first because of the
// division.
long double AngleOf(long double a, long double b) {
    if (b == 0) return a < 0 ? Pi : 0.0L;
    return (b < 0 ? Pi : 0.0L) + HalfPi + std::atan(-a / b);
}

long double EclipticOfRightAscension(long double x, long double obliquity) {
    return AngleOf(Cos(x), Sin(x) / Cos(obliquity));
}

long double WrapOnce(long double x) { return x + ((x < 0 ? 1 : 0) - (x > TwoPi ? 1 : 0)) * TwoPi; }

// Truncation leaves a remainder with the sign of x, which WrapOnce lifts if negative: -7 goes to
// -0.717 and then to 5.566.
long double NormalizeAngle(long double x) { return WrapOnce(x - Int(x / TwoPi) * TwoPi); }

long double ReduceModPi(long double x) { return std::fabs(x - Int(x / Pi) * Pi); }

// x is in degrees and must not be negative; signs count from 0, so 95.5 gives sign 3 and degree
// 5.5.
void SplitSignDegree(long double x, std::uint8_t& sign, long double& degree) {
    sign = static_cast<std::uint8_t>(static_cast<std::int64_t>(x) / 30);
    degree = x - sign * 30.0L;
}

std::int16_t ReadSmallInt(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Gives a x + b y + c = 0 scaled to a unit normal, so the left side is a point's signed distance:
// (0,0) and (4,3) give 0.6, -0.8 and 0. Two equal points count as a vertical line.
void LineThroughPoints(int x1, int y1, int x2, int y2, long double& a, long double& b, long double& c) {
    if (x1 == x2) {
        a = 1;
        b = 0;
        c = -x1;
    } else if (y1 == y2) {
        a = 0;
        b = 1;
        c = -y1;
    } else {
        a = static_cast<long double>(y2 - y1) / (x2 - x1);
        b = -1;
        c = y1 - x1 * a;
    }
    const long double n = std::sqrt(a * a + b * b);
    a /= n;
    b /= n;
    c /= n;
}

long double JulianDayOfDate(int year, int month, bool gregorian, long double day) {
    long double y = year, m = month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end. For 2000-01-01 with day 1.5 the sum is 2452653 + 428 + 1.5 - 13 - 1524.5 =
    // 2451545.
    if (month < 3) {
        y -= 1;
        m += 12;
    }
    long double g = 0;
    if (gregorian) {
        const long double a = Int(y / 100.0L);
        g = 2 - a + Int(a / 4.0L);
    }
    return Int(365.25L * (y + 4716)) + Int(30.6001L * (m + 1)) + day + g - 1524.5L;
}

long double JulianDayOfDateNumber(std::int32_t n, bool gregorian) {
    int year = n / 10000, month = n / 100 % 100;
    const int day = n % 100;
    if (month < 3) {
        year -= 1;
        month += 12;
    }
    int g = 0;
    if (gregorian) {
        const int a = year / 100;
        g = 2 - a + a / 4;
    }
    return Int(365.25L * (year + 4716)) + Int(30.6001L * (month + 1)) + day + g - 1524.5L;
}

// Adding 0.5 moves the change of day from noon to midnight, and the century correction applies
// from gregorianStartJD on. 2451544.5 gives c = 6715 and e = 14, hence 20000101.
std::int32_t DateNumberOfJulianDay(long double gregorianStartJD, long double jd) {
    const std::int64_t z = static_cast<std::int64_t>(jd + 0.5L);
    std::int64_t a = z;
    if (z >= gregorianStartJD) {
        const std::int64_t alpha = static_cast<std::int64_t>((z - 1867216.25L) / 36524.25L);
        a = z + 1 + alpha - static_cast<std::int64_t>(alpha / 4.0L);
    }
    const std::int64_t b = a + 1524;
    const std::int64_t c = static_cast<std::int64_t>((b - 122.1L) / 365.25L);
    const std::int64_t d = static_cast<std::int64_t>(365.25L * c);
    const std::int64_t e = static_cast<std::int64_t>((b - d) / 30.6001L);
    const std::int64_t day =
        static_cast<std::int64_t>(jd + 0.5L - z + b - d - static_cast<std::int64_t>(30.6001L * e));
    const std::int64_t month = e < 14 ? e - 1 : e - 13;
    const std::int64_t year = c - 4716 + (month < 3 ? 1 : 0);
    return static_cast<std::int32_t>(year * 10000 + month * 100 + day);
}

std::int32_t DayNumberOfDate(int day, int month, int year, bool julian) {
    // Months are counted from March, so leap days fall at the end of a counted year. 1900-01-01
    // gives 0 in the Gregorian calendar and 12 in the Julian.
    const int e = year * 12 + month - 3;
    int n = 2 * (month < 3 ? 1 : 0) + (5 * e + 1 + 2 * month) / 12 + e / 48 + day - 9904 + 30 * (month - 3) +
            360 * (year - 1900);
    if (!julian) n = n + e / 4800 - e / 1200 + 2;
    return n;
}

namespace {
// An angle in degrees brought into [0, 360) before it is turned into radians,
// so the sine of an argument many turns long costs no long reduction.
double ReducedRadians(long double degrees) {
    constexpr double Degree = 3.14159265358979323846 / 180.0;
    // floor rather than truncation brings negative angles into range as well: -30 becomes 330.
    return double(degrees - 360.0L * std::floor(degrees / 360.0L)) * Degree;
}
}  // namespace

void Nutation(long double julianDay, long double& longitude, long double& obliquity) {
    // The four largest terms of the IAU 1980 series (within 0.5" and 0.1");
    // double precision is far below that error.
    constexpr double ArcSecond = 3.14159265358979323846 / 648000.0;
    const long double t = (julianDay - 2451545.0L) / DaysPerCentury;
    const double node = ReducedRadians(125.04452L - 1934.136261L * t);
    const double sun2 = 2 * ReducedRadians(280.4665L + 36000.7698L * t);
    const double moon2 = 2 * ReducedRadians(218.3165L + 481267.8813L * t);
    const double sinNode = std::sin(node), cosNode = std::cos(node);
    const double sin2Node = 2 * sinNode * cosNode, cos2Node = 1 - 2 * sinNode * sinNode;
    longitude =
        (-17.20 * sinNode - 1.32 * std::sin(sun2) - 0.23 * std::sin(moon2) + 0.21 * sin2Node) * ArcSecond;
    obliquity =
        (9.20 * cosNode + 0.57 * std::cos(sun2) + 0.10 * std::cos(moon2) - 0.09 * cos2Node) * ArcSecond;
}

long double SiderealTime(long double eastLongitude, long double t) {
    long double nutationLongitude = 0, nutationObliquity = 0;
    Nutation(t * DaysPerCentury + 2415020.5L, nutationLongitude, nutationObliquity);
    return SiderealTime(eastLongitude, t, nutationLongitude, nutationObliquity);
}

long double SiderealTime(long double eastLongitude, long double t, long double nutationLongitude,
                         long double nutationObliquity) {
    constexpr long double Degree = Pi / 180.0L;
    // Day number 0 is 1900-01-01 0h UT, Julian Day 2415020.5.
    const long double days = t * DaysPerCentury + (2415020.5L - 2451545.0L);
    const long double c = days / DaysPerCentury;
    // Mean sidereal time of Greenwich (IAU 1982), the whole turns of the
    // 360 degrees a day taken away before they can cost precision.
    const long double mean = 280.46061837L + 360.0L * Frac(days) + 0.98564736629L * days +
                             0.000387933L * c * c - c * c * c / 38710000.0L;
    // Apparent: plus the equation of the equinoxes, the nutation in
    // longitude times the cosine of the obliquity.
    const long double obliquity = (23.439291L - 0.0130042L * c) * Degree + nutationObliquity;
    // The daily 0.9856 degrees add up to about 100 turns in a century, so the sum needs the
    // reduction.
    return NormalizeAngle(eastLongitude + mean * Degree + nutationLongitude * std::cos(obliquity));
}
