// House cusps: the polar failure, and where the systems agree.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/chart_math.h"
#include "astro/horoscope_error.h"
#include "astro/houses.h"

namespace {

// The six cusps from the Midheaven on to the third house. The other six lie opposite them.
constexpr int Houses[] = {10, 11, 12, 1, 2, 3};

TEST(Houses, PlacidusAndKochShareMidheavenAndAscendant) {
    for (long double ramc = 0.05L; ramc < TwoPi; ramc += 0.4L) {
        // Latitudes in radians. The largest, 1.0, is about 57 degrees and so stays south of the
        // polar circle, where both systems have a value.
        for (long double latitude : {-0.9L, -0.3L, 0.0L, 0.7L, 1.0L}) {
            // 0.4091 radians is the obliquity of the ecliptic, about 23.44 degrees.
            THouseFrame frame{latitude, 0.4091L};
            for (int house : {10, 1})
                EXPECT_NEAR(double(frame.Cusp(HousePlacidus, house, ramc)),
                            double(frame.Cusp(HouseKoch, house, ramc)), 1e-12);
        }
    }
}

TEST(Houses, EqualHousesStepThirtyDegreesFromTheAscendant) {
    THouseFrame frame{0.6L, 0.4091L};
    const long double ascendant = frame.AscendantOf(1.3L);
    for (int house : Houses)
        EXPECT_NEAR(double(NormalizeAngle(frame.Cusp(HouseEqual, house, 1.3L) - ascendant)),
                    double(NormalizeAngle((house - 1) * Pi / 6)), 1e-12);
}

// Beyond the polar circle the intermediate cusps have no value: the frame says so
// instead of giving a number.
TEST(Houses, PolarLatitudeFailsForPlacidusAndKoch) {
    for (std::uint8_t system : {HousePlacidus, HouseKoch}) {
        bool failedSomewhere = false;
        for (long double ramc = 0; ramc < TwoPi; ramc += 0.1L) {
            // A new frame for each RAMC, so that Failed tells about these six cusps alone.
            THouseFrame frame{DegToRad(80.0L), 0.4091L};
            for (int house : Houses) {
                const long double cusp = frame.Cusp(system, house, ramc);
                // A cusp that fails still returns a finite angle within the circle. Callers have
                // to look at Failed to know whether it means anything.
                EXPECT_TRUE(std::isfinite(cusp));
                EXPECT_GE(cusp, 0);
                EXPECT_LE(cusp, TwoPi);
            }
            // Not every RAMC has to fail at this latitude, so one failure in the whole turn is
            // enough.
            failedSomewhere |= frame.Failed;
        }
        EXPECT_TRUE(failedSomewhere) << int(system);
    }
    // At the same latitude Equal houses need just the Ascendant and do not fail.
    THouseFrame equal{DegToRad(80.0L), 0.4091L};
    for (int house : Houses) equal.Cusp(HouseEqual, house, 2.0L);
    EXPECT_FALSE(equal.Failed);
}

TEST(Houses, UnknownSystemIsRefused) {
    THouseFrame frame{0.5L, 0.4091L};
    EXPECT_THROW(frame.Cusp(3, 10, 1.0L), EHoroscopeException);
}

}  // namespace
