// House cusps: the worked latitude, the polar failure, and where the systems agree.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/chart_math.h"
#include "astro/horoscope_error.h"
#include "astro/houses.h"

namespace {

constexpr int Houses[] = {10, 11, 12, 1, 2, 3};

double Deg(long double radians) { return double(radians * 180 / Pi); }

TEST(Houses, LatitudeFiftyOneThirtyAtRamcZero) {
  const struct { std::uint8_t System; double Cusps[6]; } cases[] = {
    {HousePlacidus, {0, 38.65, 82.44, 116.57, 132.62, 152.55}},
    {HouseKoch, {0, 59.50, 92.73, 116.57, 137.91, 158.88}},
    {HouseEqual, {26.57, 56.57, 86.57, 116.57, 146.57, 176.57}},
  };
  for (const auto& c : cases) {
    THouseFrame frame{DegToRad(HmsToDecimal(51.30L)), 23.44L * Pi / 180};
    for (int i = 0; i < 6; ++i) {
      const double cusp = Deg(frame.Cusp(c.System, Houses[i], 0));
      EXPECT_NEAR(std::remainder(cusp - c.Cusps[i], 360.0), 0, 0.01) << int(c.System) << " house " << Houses[i];
    }
    EXPECT_FALSE(frame.Failed);
  }
}

TEST(Houses, PlacidusAndKochShareMidheavenAndAscendant) {
  for (long double ramc = 0.05L; ramc < TwoPi; ramc += 0.4L) {
    for (long double latitude : {-0.9L, -0.3L, 0.0L, 0.7L, 1.0L}) {
      THouseFrame frame{latitude, 0.4091L};
      for (int house : {10, 1})
        EXPECT_NEAR(double(frame.Cusp(HousePlacidus, house, ramc)), double(frame.Cusp(HouseKoch, house, ramc)), 1e-12);
    }
  }
}

TEST(Houses, EqualHousesStepThirtyDegreesFromTheAscendant) {
  THouseFrame frame{0.6L, 0.4091L};
  const long double ascendant = frame.AscendantOf(1.3L);
  for (int house : Houses)
    EXPECT_NEAR(double(NormalizeAngle(frame.Cusp(HouseEqual, house, 1.3L) - ascendant)), double(NormalizeAngle((house - 1) * Pi / 6)), 1e-12);
}

// Beyond the polar circle the intermediate cusps have no value: the frame says so
// instead of giving a number.
TEST(Houses, PolarLatitudeFailsForPlacidusAndKoch) {
  for (std::uint8_t system : {HousePlacidus, HouseKoch}) {
    bool failedSomewhere = false;
    for (long double ramc = 0; ramc < TwoPi; ramc += 0.1L) {
      THouseFrame frame{DegToRad(80.0L), 0.4091L};
      for (int house : Houses) {
        const long double cusp = frame.Cusp(system, house, ramc);
        EXPECT_TRUE(std::isfinite(cusp));
        EXPECT_GE(cusp, 0);
        EXPECT_LE(cusp, TwoPi);
      }
      failedSomewhere |= frame.Failed;
    }
    EXPECT_TRUE(failedSomewhere) << int(system);
  }
  THouseFrame equal{DegToRad(80.0L), 0.4091L};
  for (int house : Houses) equal.Cusp(HouseEqual, house, 2.0L);
  EXPECT_FALSE(equal.Failed);
}

TEST(Houses, UnknownSystemIsRefused) {
  THouseFrame frame{0.5L, 0.4091L};
  EXPECT_THROW(frame.Cusp(3, 10, 1.0L), EHoroscopeException);
}

}  // namespace
