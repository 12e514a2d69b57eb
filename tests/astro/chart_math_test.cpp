// Angles and packed values beyond the worked examples.
#include <gtest/gtest.h>

#include <cmath>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "astro/chart_math.h"

namespace {

// Compares angle, packed-value and rounding helpers in extended precision with known values or
// with the standard library. RealCase lets functions of one long double share a single table,
// while helpers with other signatures have tests of their own. The tests share no state, and the
// one that changes the x87 control word puts it back before it checks its results.
struct RealCase {
    const char* Name;
    long double (*Function)(long double);
    long double Argument;
    long double Expected;
};

// Packed values carry minutes and seconds as decimal digits: 10 hours, 30 minutes and 15 seconds
// become 10.3015. A full turn normalizes to 0 and does not stay at TwoPi.
TEST(ChartMath, PackedValueConversions) {
    const RealCase cases[] = {
        {"DecimalToHms 10.504166", DecimalToHms, 10.0L + 30.0L / 60 + 15.0L / 3600, 10.3015L},
        {"NormalizeAngle 2pi", NormalizeAngle, TwoPi, 0.0L},
        {"SafeArcSin 1", SafeArcSin, 1.0L, HalfPi},
        {"SafeArcSin 0.5", SafeArcSin, 0.5L, Pi / 6},
        {"ArcCosOf -1", ArcCosOf, -1.0L, Pi},
        {"ReduceModPi 4", ReduceModPi, 4.0L, 4.0L - Pi},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(double(c.Function(c.Argument)), double(c.Expected), 1e-12) << c.Name;
}

// Arguments outside -1 to 1 give NaN even when they exceed 1 by only 1e-7; they are not clamped to
// a right angle.
TEST(ChartMath, ArcSineBeyondOneHasNoValue) {
    EXPECT_TRUE(std::isnan(SafeArcSin(1.0000001L)));
    EXPECT_TRUE(std::isnan(ArcCosOf(-1.5L)));
}

// The cosine comes first and the sine second. The result runs through the full turn from 0
// upwards: 5.9 has a negative sine and must come back as 5.9, not as about -0.38.
TEST(ChartMath, AngleOfInvertsCosineAndSine) {
    const struct {
        long double A, B, Expected;
    } cases[] = {{std::cos(0.5L), std::sin(0.5L), 0.5L},
                 {std::cos(2.5L), std::sin(2.5L), 2.5L},
                 {std::cos(5.9L), std::sin(5.9L), 5.9L}};
    for (const auto& c : cases)
        EXPECT_NEAR(double(AngleOf(c.A, c.B)), double(c.Expected), 1e-15) << c.A << "," << c.B;
}

TEST(ChartMath, SplitSignDegreeAndSmallInt) {
    std::uint8_t sign = 0;
    long double degree = 0;
    // Signs count from 0: 359.75 is 11 * 30 + 29.75, so the sign is 11.
    SplitSignDegree(359.75L, sign, degree);
    EXPECT_EQ(sign, 11);
    EXPECT_NEAR(double(degree), 29.75, 1e-15);
    // The low byte comes first, so 1f 54 reads as 0x541f, which is 21535. The value is signed,
    // hence ff ff reads as -1.
    const std::uint8_t bytes[] = {0x1f, 0x54, 0xff, 0xff};
    EXPECT_EQ(ReadSmallInt(bytes), 21535);
    EXPECT_EQ(ReadSmallInt(bytes + 2), -1);
}

// The coefficients are scaled so that a * a + b * b is 1, which makes a * x + b * y + c a signed
// distance. The point (7, 5) lies 4 from the line x = 3.
TEST(ChartMath, LineThroughPointsGivesDistances) {
    long double a, b, c;
    LineThroughPoints(3, 0, 3, 10, a, b, c);  // vertical x = 3
    EXPECT_NEAR(double(a * 7 + b * 5 + c), 4.0, 1e-15);
    LineThroughPoints(0, 0, 4, 4, a, b, c);  // diagonal: (0, 2) lies sqrt(2) away
    EXPECT_NEAR(double(std::fabs(a * 0 + b * 2 + c)), std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(double(a * a + b * b), 1.0, 1e-15);
}

TEST(ChartMath, SiderealTimeTurnsOnceASiderealDay) {
    const long double t0 = 36524.0L / DaysPerCentury;
    // One sidereal day is 1 / SiderealRatio days, converted to centuries like t0; after it the
    // sidereal time should be back at the same angle.
    const long double t1 = t0 + (1.0L / SiderealRatio) / DaysPerCentury;
    // Nutation moves it by less than a tenth of an arc second in a day.
    EXPECT_NEAR(double(SiderealTime(0, t0)), double(SiderealTime(0, t1)), 5e-7);
    EXPECT_NEAR(double(SiderealTime(0.5L, t0) - SiderealTime(0, t0)), 0.5, 1e-12);
}

}  // namespace

namespace {

TEST(ChartMath, SineAndCosineMatchTheLibrary) {
    // The range covers about 19 turns on both sides of zero. The difference is taken in extended
    // precision before it is narrowed, because doubles near 1 cannot show an error of 1e-17.
    for (long double x = -60; x < 60; x += 0.0137L) {
        ASSERT_NEAR(double(Sin(x) - std::sin(x)), 0, 1e-17) << double(x);
        ASSERT_NEAR(double(Cos(x) - std::cos(x)), 0, 1e-17) << double(x);
    }
    // Quarter turns and very large arguments strain the reduction to a small angle the most.
    for (long double x : {0.0L, HalfPi, Pi, 3 * HalfPi, TwoPi, -HalfPi, 1e7L, -1e7L}) {
        EXPECT_NEAR(double(Sin(x) - std::sin(x)), 0, 1e-17) << double(x);
        EXPECT_NEAR(double(Cos(x) - std::cos(x)), 0, 1e-17) << double(x);
    }
}

}  // namespace

namespace {

TEST(ChartMath, IntTruncatesTowardZero) {
    // The list holds values a few units of extended precision below a whole number, such as
    // 7199.999999999999999, which must give 7199, and 1e30, which no 64-bit integer can hold.
    const long double values[] = {0.0L,
                                  -0.0L,
                                  0.5L,
                                  -0.5L,
                                  1.0L,
                                  -1.0L,
                                  1.5L,
                                  -1.5L,
                                  2.5L,
                                  -2.5L,
                                  7199.999999999999999L,
                                  7200.0L,
                                  12.99999999999999999L,
                                  -3.0000000000000000001L,
                                  1e15L + 0.5L,
                                  -1e15L - 0.5L,
                                  4e18L,
                                  -9e18L,
                                  1e30L,
                                  0.99999999999999999989L};
    for (long double v : values) {
        EXPECT_EQ(Int(v), std::trunc(v)) << double(v);
        // -0.5 truncates to minus zero, which compares equal to plain zero, so the sign is checked
        // separately.
        EXPECT_EQ(std::signbit(Int(v)), std::signbit(std::trunc(v))) << double(v);
    }
    // A step of 1/16 is exact in binary, so the sum does not drift and whole numbers are met
    // exactly.
    for (long double v = -1000; v < 1000; v += 0.0625L) ASSERT_EQ(Int(v), std::trunc(v)) << double(v);
}

// Where reals have no more than double precision (a machine without x87, or
// valgrind, which emulates it so), Int still truncates: the x87 unit is set
// to round every result to 53 bits while Int runs.
TEST(ChartMath, IntTruncatesInDoublePrecisionArithmetic) {
#if defined(__x86_64__) || defined(__i386__)
    // Volatile makes the values be read at run time, so that Int works on them under the changed
    // precision and is not evaluated beforehand.
    volatile long double values[] = {5.5L, -5.5L, 1234.75L, -0.999L, 2047.5L, 1e15L + 0.5L, 3e17L};
    long double got[std::size(values)];
    fpu_control_t saved;
    _FPU_GETCW(saved);
    // The extended setting has both precision bits on, so they are cleared first; adding the
    // double setting alone would change nothing.
    const fpu_control_t doublePrecision = (saved & ~_FPU_EXTENDED) | _FPU_DOUBLE;
    _FPU_SETCW(doublePrecision);
    for (size_t i = 0; i < std::size(values); ++i) got[i] = Int(values[i]);
    // Full precision returns before any comparison, so that std::trunc and the test library run
    // under the normal setting.
    _FPU_SETCW(saved);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(got[i], std::trunc(values[i])) << double(values[i]);
#else
    GTEST_SKIP() << "no x87 precision control here";
#endif
}

}  // namespace
