/*
 * Finds house cusps on the ecliptic, in radians, for one latitude and obliquity. Cusp picks the
 * Placidus, Koch or Equal method, and each turns a point of the equator into a longitude through
 * EclipticOf, directly or by way of AscendantOf. A cusp without a value sets Failed, which nothing
 * here clears, so one test after a series of cusps covers them all.
 */
#include "astro/houses.h"

#include <cmath>

#include "astro/chart_math.h"
#include "astro/horoscope_error.h"

namespace {
constexpr int PlacidusIterationLimit = 100;
}

THouseFrame::THouseFrame(long double latitude, long double obliquity)
    : FLatitude(latitude), FObliquity(obliquity), FTanLatitude(SafeTan(latitude)),
      FTanObliquity(SafeTan(obliquity)), FCosObliquity(Cos(obliquity)) {}

// Only the sine part is divided, so the longitude stays in the quadrant of the right ascension.
long double THouseFrame::EclipticOf(long double rightAscension) const {
    return AngleOf(Cos(rightAscension), Sin(rightAscension) / FCosObliquity);
}

long double THouseFrame::AscendantOf(long double x) const {
    const long double y = x + HalfPi;
    const long double t = FTanLatitude * FTanObliquity;
    const long double r = ReduceModPi(AngleOf(-t * Sin(y), t * Cos(y) - 1));
    return EclipticOf(y - r + HalfPi);
}

long double THouseFrame::PlacidusCusp(int house, long double x) {
    const int k = house - 7;
    const int ak = k < 0 ? -k : k;
    // House 11 has k 4, f 1/3 and starts at x + 30°; house 2 has k -5, f 2/3 and starts at x -
    // 300° + 60°, the same direction as x + 120°.
    const long double f = ak / 3.0L - 1;
    const long double x0 = x + (k - ak) * Pi / 6;
    long double e = x0 + f * HalfPi;
    if (k == -6) return AscendantOf(x0);
    if (f == 0) return EclipticOf(e);
    const long double t = FTanObliquity * FTanLatitude;
    long double r = 0;
    int steps = 0;
    do {
        const long double s = -t * Sin(e);
        // Beyond the polar circles the semi-arc has no value here.
        if (!(std::fabs(s) < 1) || ++steps > PlacidusIterationLimit) {
            Failed = true;
            return 0;
        }
        // Newton's step for e - f * arccos(s) = x0; the loop tests the residual from before the
        // step.
        r = e - f * ArcCosOf(s) - x0;
        e = e + r / (Cos(e) * f * t / std::sqrt(1 - s * s) - 1);
    } while (std::fabs(r) > 0.0002L);
    return EclipticOf(e);
}

long double THouseFrame::KochCusp(int house, long double x) {
    // Houses 10, 11, 12, 1, 2, 3 give c = -3 to 2; houses 4 to 9 use the opposite house's c and
    // add half a turn.
    int c = house - 1 - (house >= 10 ? 12 : 0);
    const int d = c >= 3 ? 1 : 0;
    c -= 6 * d;
    const long double a = Sin(x) * FTanLatitude * -FTanObliquity;
    if (!(std::fabs(a) <= 1)) {
        Failed = true;
        return 0;
    }
    const long double h = ArcCosOf(a);
    return NormalizeAngle(AscendantOf(x + c / 3.0L * h) + d * Pi);
}

long double THouseFrame::Midheaven(long double ramc) const { return NormalizeAngle(EclipticOf(ramc)); }

long double THouseFrame::EqualCusp(int house, long double x) const {
    return WrapOnce(AscendantOf(x) + (house - 1) * Pi / 6);
}

long double THouseFrame::Cusp(std::uint8_t system, int house, long double ramc) {
    long double result;
    switch (system) {
    case HousePlacidus: result = PlacidusCusp(house, ramc); break;
    case HouseKoch: result = KochCusp(house, ramc); break;
    case HouseEqual: result = EqualCusp(house, ramc); break;
    default: throw EHoroscopeException("Invalid House System!");
    }
    if (!std::isfinite(result)) {
        Failed = true;
        result = 0;
    }
    return NormalizeAngle(result);
}
