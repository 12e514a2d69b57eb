// The engine against the reference library: calendars, house cusps, body positions
// and retrograde flags.
#include <gtest/gtest.h>
#include <swephexp.h>

#include <cmath>
#include <random>

#include "astro/chart_math.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"
#include "astro/houses.h"
#include "astro_fixture.h"

namespace {

constexpr double RadToTrueDeg = 180.0 / 3.14159265358979323846;

// The library's data path is global and set once for the suite. The generator is a member with a
// fixed seed, so every test starts from the same sequence whichever others run. The standard
// leaves the distributions to the library vendor, so the drawn values may differ between
// platforms.
class Reference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char path[] = ZID_SWE_DATA;
        swe_set_ephe_path(path);
    }
    std::mt19937_64 Random{20261212};
    double Uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(Random);
    }
    // Both ends can be drawn here, while Uniform leaves out its upper end.
    int UniformInt(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }
};

TEST_F(Reference, JulianDaysDatesAndWeekdaysAreExact) {
    for (int i = 0; i < 20000; ++i) {
        // Days stop at 28 so that every drawn date exists in every month.
        const int year = UniformInt(1500, 2200), month = UniformInt(1, 12), day = UniformInt(1, 28);
        // Up to 1700 either calendar may be drawn, so both are also tested outside the period in
        // which they were in use; later years are Gregorian only.
        const bool gregorian = UniformInt(0, 1) == 1 || year > 1700;
        const double hour = UniformInt(0, 47) * 0.5;
        const double swe = swe_julday(year, month, day, hour, gregorian ? SE_GREG_CAL : SE_JUL_CAL);
        ASSERT_EQ(double(JulianDayOfDate(year, month, gregorian, day + hour / 24.0L)), swe)
            << year << "-" << month << "-" << day;
        // The date is packed as year, month and day digits: 5 June 1987 is 19870605.
        const std::int32_t number = year * 10000 + month * 100 + day;
        ASSERT_EQ(JulianDayOfDateNumber(number, gregorian),
                  swe_julday(year, month, day, 0, gregorian ? SE_GREG_CAL : SE_JUL_CAL));
        // This function takes the day first, and its flag means Julian, the reverse of the two
        // above. It counts from Julian Day 2415020.5, which is added before comparing.
        ASSERT_EQ(DayNumberOfDate(day, month, year, !gregorian) + 2415020.5,
                  swe_julday(year, month, day, 0, gregorian ? SE_GREG_CAL : SE_JUL_CAL));
        // Back from the Julian Day, with the calendar switching where the reference switches.
        int y, m, d;
        double h;
        // The date is not compared with the drawn one, since a day given in one calendar may come
        // back in the other. Both sides change to Gregorian at 2299160.5, the midnight that begins
        // 15 October 1582.
        swe_revjul(swe, swe >= 2299160.5 ? SE_GREG_CAL : SE_JUL_CAL, &y, &m, &d, &h);
        ASSERT_EQ(DateNumberOfJulianDay(2299161, swe), y * 10000 + m * 100 + d) << swe;
    }
}

TEST_F(Reference, ChartWeekdayIsExact) {
    THoroscope chart;
    for (int i = 0; i < 2000; ++i) {
        const int year = UniformInt(1600, 2100), month = UniformInt(1, 12), day = UniformInt(1, 28);
        // Dates are packed as year.MMDD and times as hours.minutes: 21 June 1990 is 1990.0621 and
        // half past two in the afternoon is 14.30.
        chart.SetBirthDate(year + month / 100.0L + day / 10000.0L);
        chart.SetBirthTime(UniformInt(0, 23) + UniformInt(0, 59) / 100.0L);
        // Both weekdays are taken from the chart's own Julian Day, so the zone shift cannot set
        // them a day apart. Sunday is 6 in the library and becomes (6 + 1) % 7 = 0.
        chart.SetZoneTime(UniformInt(-12, 12));
        // The reference counts from Monday = 0, the chart from Sunday = 0.
        ASSERT_EQ(chart.Weekday(), (swe_day_of_week(chart.JulianDay()) + 1) % 7) << double(chart.JulianDay());
    }
}

TEST_F(Reference, CuspsFromOwnRamcAndObliquity) {
    const struct {
        std::uint8_t System;
        int Letter;
    } systems[] = {{HousePlacidus, 'P'}, {HouseKoch, 'K'}, {HouseEqual, 'E'}};
    // Six cusps are enough, since each of the other houses begins exactly opposite one of these.
    const int houses[] = {10, 11, 12, 1, 2, 3};
    for (const auto& s : systems) {
        for (int i = 0; i < 3000; ++i) {
            // Latitudes stay within 60 degrees because Placidus and Koch are not defined beyond
            // the polar circles. The obliquity range is about 23.41 to 23.49 degrees.
            const long double latitude = Uniform(-60, 60), ramc = Uniform(0, 6.283185307179586),
                              obliquity = Uniform(0.4085, 0.4100);
            THouseFrame frame{DegToRad(latitude), obliquity};
            // The library numbers cusps from 1 and leaves element 0 unused, hence 13 elements.
            double cusps[13], ascmc[10];
            swe_houses_armc(double(ramc) * RadToTrueDeg, double(latitude), double(obliquity) * RadToTrueDeg,
                            s.Letter, cusps, ascmc);
            for (int house : houses) {
                const double ours = double(frame.Cusp(s.System, house, ramc)) * RadToTrueDeg;
                // Both sides get the same meridian and obliquity, so only the house formulas can
                // differ. That allows a limit of 0.0001 degree, far tighter than in the tests of
                // whole charts.
                ASSERT_NEAR(DegreeDifference(ours, cusps[house]), 0, 1e-4)
                    << char(s.Letter) << " house " << house << " latitude " << double(latitude) << " ramc "
                    << double(ramc);
            }
            // Looked at after the six cusps, so a failure in one of them is caught even if its
            // value happened to be close.
            ASSERT_FALSE(frame.Failed);
        }
    }
}

TEST_F(Reference, WholePipelineCusps) {
    OpenProgramEphemeris();
    const struct {
        std::uint8_t System;
        int Letter;
    } systems[] = {{HousePlacidus, 'P'}, {HouseKoch, 'K'}, {HouseEqual, 'E'}};
    for (const auto& s : systems) {
        for (int i = 0; i < 1500; ++i) {
            THoroscope chart;
            chart.SetBirthDate(UniformInt(1600, 2099) + UniformInt(1, 12) / 100.0L +
                               UniformInt(1, 28) / 10000.0L);
            chart.SetBirthTime(UniformInt(0, 23) + UniformInt(0, 59) / 100.0L);
            chart.SetZoneTime(UniformInt(-11, 11) + UniformInt(0, 1) * 0.30L);
            chart.SetSummerTime(UniformInt(0, 1));
            chart.SetLatitude(UniformInt(-59, 59) + UniformInt(0, 59) / 100.0L);
            chart.SetLongitude(UniformInt(-179, 179) + UniformInt(0, 59) / 100.0L);
            chart.SetHouseSystem(s.System);
            chart.SetActive(true);
            ASSERT_EQ(chart.HouseSystem(), s.System);
            double cusps[13], ascmc[10];
            // The library wants decimal degrees with east positive, while the chart keeps
            // degrees.minutes with west positive. Hence the conversion of both and the minus
            // before the longitude.
            swe_houses_ex(double(chart.JulianDay()), 0, double(HmsToDecimal(chart.Latitude())),
                          -double(HmsToDecimal(chart.Longitude())), s.Letter, cusps, ascmc);
            // Point 13 is the Midheaven, which the library returns in ascmc[1]; ascmc[0] is the
            // Ascendant.
            ASSERT_NEAR(DegreeDifference(double(chart.PointAngle(13)) * RadToTrueDeg, ascmc[1]), 0, 0.02)
                << "MC";
            for (int house = 1; house <= 12; ++house)
                ASSERT_NEAR(DegreeDifference(double(chart.CuspAngle(house)) * RadToTrueDeg, cusps[house]), 0,
                            0.05)
                    << char(s.Letter) << " house " << house << " JD " << double(chart.JulianDay());
        }
    }
}

TEST_F(Reference, ApparentSiderealTime) {
    for (int i = 0; i < 5000; ++i) {
        const double jd =
            Uniform(swe_julday(1600, 1, 1, 0, SE_GREG_CAL), swe_julday(2100, 1, 1, 0, SE_GREG_CAL));
        // The time argument is in centuries from Julian Day 2415020.5. The library answers in
        // hours, and 15 degrees go to the hour. The limit below is 0.2 seconds, or 0.2 * 15 / 3600
        // = 0.00083 degree.
        const double ours = double(SiderealTime(0, (jd - 2415020.5L) / DaysPerCentury)) * RadToTrueDeg;
        // Within a fifth of a second of time: the reference's model of the
        // Earth's rotation parts from this one by up to 0.15 s around 1600.
        ASSERT_NEAR(DegreeDifference(ours, swe_sidtime(jd) * 15), 0, 0.2 * 15 / 3600) << jd;
    }
}

// Cusps, Ascendant and Midheaven within an arc minute of the reference at
// every latitude where the house system is defined, and at 70 degrees north,
// where the chart keeps equal houses.
TEST_F(Reference, CuspsWithinAnArcMinuteUpToThePolarCircles) {
    OpenProgramEphemeris();
    constexpr double ArcMinute = 1.0 / 60;
    const struct {
        std::uint8_t System;
        int Letter;
    } systems[] = {{HousePlacidus, 'P'}, {HouseKoch, 'K'}, {HouseEqual, 'E'}};
    for (const auto& s : systems) {
        for (int i = 0; i < 1500; ++i) {
            THoroscope chart;
            chart.SetHouseSystem(s.System);
            chart.SetBirthDate(UniformInt(1600, 2099) + UniformInt(1, 12) / 100.0L +
                               UniformInt(1, 28) / 10000.0L);
            chart.SetBirthTime(UniformInt(0, 23) + UniformInt(0, 59) / 100.0L);
            chart.SetZoneTime(UniformInt(-11, 11));
            // Every third chart lies at exactly 70 degrees north, which gives 500 polar charts for
            // each system. The others stay below 66 degrees, short of the polar circles.
            const bool polar = i % 3 == 0;
            const int degrees = polar ? 70 : UniformInt(-65, 65);
            // The minutes take the sign of the degrees, as the packed form needs: -55 with 30
            // minutes must become -55.30, while plain addition would give -54.70.
            chart.SetLatitude(degrees + (degrees < 0 ? -1 : 1) * UniformInt(0, polar ? 0 : 59) / 100.0L);
            chart.SetLongitude(UniformInt(-179, 179) + UniformInt(0, 59) / 100.0L);
            chart.SetActive(true);
            ASSERT_EQ(chart.HouseSystem(), s.System);
            // HouseSystem still reports the chosen system after a fall back, so the reference must
            // be asked for the system in use. With the chosen letter the polar charts would be
            // compared with a different kind of house.
            const int letter = chart.HouseSystemInUse() == HouseEqual ? 'E' : s.Letter;
            double cusps[13], ascmc[10];
            swe_houses_ex(double(chart.JulianDay()), 0, double(HmsToDecimal(chart.Latitude())),
                          -double(HmsToDecimal(chart.Longitude())), letter, cusps, ascmc);
            const std::string where = std::string(1, char(letter)) + " latitude " +
                                      std::to_string(double(chart.Latitude())) + " JD " +
                                      std::to_string(double(chart.JulianDay()));
            ASSERT_NEAR(DegreeDifference(double(chart.CuspAngle(1)) * RadToTrueDeg, ascmc[0]), 0, ArcMinute)
                << "Ascendant " << where;
            ASSERT_NEAR(DegreeDifference(double(chart.PointAngle(13)) * RadToTrueDeg, ascmc[1]), 0, ArcMinute)
                << "Midheaven " << where;
            for (int house = 1; house <= 12; ++house)
                ASSERT_NEAR(DegreeDifference(double(chart.CuspAngle(house)) * RadToTrueDeg, cusps[house]), 0,
                            ArcMinute)
                    << "house " << house << " " << where;
        }
    }
}

// The MC point is the meridian in Equal houses too, chosen or forced beyond the
// polar circle; a chart that had to fall back leaves the next one, further
// south, the chosen system.
TEST_F(Reference, TheMidheavenIsTheMeridianAndThePolarFallBackDoesNotStick) {
    OpenProgramEphemeris();
    constexpr double ArcMinute = 1.0 / 60;
    // One chart serves all the cases, because the test is about what one case leaves behind for
    // the next. A new chart for each would hide a fall back that sticks.
    THoroscope chart;
    chart.SetBirthDate(1990.0621L);
    chart.SetBirthTime(12.00L);
    chart.SetZoneTime(0);
    // The chart is activated before the loop, so the changes made there must reach the results
    // without another activation.
    chart.SetActive(true);
    // The order matters: a case that falls back is followed by one further south, where the chosen
    // system must be in use again.
    const struct {
        std::uint8_t Chosen;
        long double Latitude, Longitude;  // degrees.minutes, west positive
        std::uint8_t InUse;
    } cases[] = {
        {HousePlacidus, 69.39L, -18.57L, HouseEqual},     // Tromsø: forced
        {HousePlacidus, 55.24L, -10.23L, HousePlacidus},  // Odense, right after
        {HouseEqual, 55.41L, -12.34L, HouseEqual},        // Copenhagen, chosen
        {HouseKoch, 69.39L, -18.57L, HouseEqual},        {HouseKoch, 48.51L, -2.21L, HouseKoch},
    };
    for (const auto& c : cases) {
        chart.SetHouseSystem(c.Chosen);
        chart.SetLatitude(c.Latitude);
        chart.SetLongitude(c.Longitude);
        const std::string where = "latitude " + std::to_string(double(c.Latitude));
        // The choice and the system in use are kept apart. In the first case HouseSystem stays
        // Placidus, HouseSystemInUse says Equal and HousesFellBack is true; where Equal itself was
        // chosen, nothing counts as a fall back.
        EXPECT_EQ(chart.HouseSystem(), c.Chosen) << where;
        EXPECT_EQ(chart.HouseSystemInUse(), c.InUse) << where;
        EXPECT_EQ(chart.HousesFellBack(), c.InUse != c.Chosen) << where;
        const int letter = c.InUse == HouseEqual ? 'E' : c.InUse == HouseKoch ? 'K' : 'P';
        double cusps[13], ascmc[10];
        // For Copenhagen the longitude -12.34 means 12 degrees 34 minutes east, which reaches the
        // library as about +12.567.
        swe_houses_ex(double(chart.JulianDay()), 0, double(HmsToDecimal(c.Latitude)),
                      -double(HmsToDecimal(c.Longitude)), letter, cusps, ascmc);
        EXPECT_NEAR(DegreeDifference(double(chart.PointAngle(13)) * RadToTrueDeg, ascmc[1]), 0, ArcMinute)
            << "Midheaven " << where;
        // The same Midheaven is number 14 among the aspect points but 13 for PointAngle, and both
        // must follow the meridian, not the tenth cusp of Equal houses.
        EXPECT_NEAR(DegreeDifference(double(chart.AspectPointLongitude(14)) * RadToTrueDeg, ascmc[1]), 0,
                    ArcMinute)
            << "MC aspect point " << where;
        for (int house = 1; house <= 12; ++house)
            EXPECT_NEAR(DegreeDifference(double(chart.CuspAngle(house)) * RadToTrueDeg, cusps[house]), 0,
                        ArcMinute)
                << "house " << house << " " << where;
    }
}

TEST_F(Reference, BodyLongitudesFromTheFile) {
    OpenProgramEphemeris();
    // Largest allowed difference in arc-minutes, bodies 1..11.
    const double tolerance[EphemerisBodyCount + 1] = {0,   1.2, 2.5, 3.5, 3.0, 1.0,
                                                      1.0, 2.5, 1.2, 1.0, 1.0, 0.6};
    const int bodies[EphemerisBodyCount + 1] = {0,         SE_SUN,     SE_MOON,    SE_MERCURY,
                                                SE_VENUS,  SE_MARS,    SE_JUPITER, SE_SATURN,
                                                SE_URANUS, SE_NEPTUNE, SE_PLUTO,   SE_MEAN_NODE};
    const double from = swe_julday(1600, 1, 1, 0, SE_GREG_CAL), to = swe_julday(2100, 1, 1, 0, SE_GREG_CAL);
    double worst[EphemerisBodyCount + 1] = {};
    TEphemerisWindow window;
    for (int i = 0; i < 20000; ++i) {
        const double jd = Uniform(from, to);
        // One window is filled per date and serves the eleven bodies; it must be read again before
        // a body is taken for another date.
        TEphemerisFile::Instance().ReadWindow(jd, window);
        for (int p = 1; p <= EphemerisBodyCount; ++p) {
            bool retrograde;
            // The interpolated angle is normalised before it is converted. The retrograde flag is
            // required by the call but not tested here.
            const double ours = double(NormalizeAngle(InterpolateBody(window, p, retrograde))) * RadToTrueDeg;
            double xx[6];
            char error[AS_MAXCH];
            // A negative result means that the library failed and its reason is in the error text;
            // the longitude in xx[0] may be used only after this check.
            ASSERT_GE(swe_calc_ut(jd, bodies[p], SEFLG_SWIEPH, xx, error), 0) << error;
            const double minutes = std::fabs(DegreeDifference(ours, xx[0])) * 60;
            worst[p] = std::max(worst[p], minutes);
            ASSERT_LE(minutes, tolerance[p]) << "body " << p << " JD " << jd;
        }
    }
    // The largest differences go into the test report, which shows how much room the limits leave.
    // A failed assertion ends the test earlier, so they are recorded only when every body passed.
    for (int p = 1; p <= EphemerisBodyCount; ++p)
        RecordProperty("worst_" + std::to_string(p), std::to_string(worst[p]));
}

TEST_F(Reference, RetrogradeFlagsAgreeAwayFromStations) {
    OpenProgramEphemeris();
    // Speeds (degrees a day) below which a body counts as near a station.
    const double clearSpeed[EphemerisBodyCount + 1] = {0,    0,    0,     0.1,   0.05,  0.05,
                                                       0.01, 0.01, 0.005, 0.005, 0.005, 0};
    const int bodies[EphemerisBodyCount + 1] = {0,         SE_SUN,     SE_MOON,    SE_MERCURY,
                                                SE_VENUS,  SE_MARS,    SE_JUPITER, SE_SATURN,
                                                SE_URANUS, SE_NEPTUNE, SE_PLUTO,   SE_MEAN_NODE};
    const double from = swe_julday(1600, 1, 1, 0, SE_GREG_CAL), to = swe_julday(2100, 1, 1, 0, SE_GREG_CAL);
    TEphemerisWindow window;
    int retrogrades = 0;
    for (int i = 0; i < 20000; ++i) {
        const double jd = Uniform(from, to);
        TEphemerisFile::Instance().ReadWindow(jd, window);
        for (int p = 1; p <= EphemerisBodyCount; ++p) {
            bool retrograde;
            InterpolateBody(window, p, retrograde);
            // The Sun, the Moon and the node must never be flagged. For the mean node this is a
            // rule of the program and not astronomy, since its motion is backwards, so it is not
            // compared with the library's speed.
            if (p < 3 || p > 10) {
                ASSERT_FALSE(retrograde) << "body " << p;
                continue;
            }
            double xx[6];
            char error[AS_MAXCH];
            // The speed flag is needed for xx[3], the daily motion in longitude; without it that
            // element holds no speed to compare.
            ASSERT_GE(swe_calc_ut(jd, bodies[p], SEFLG_SWIEPH | SEFLG_SPEED, xx, error), 0) << error;
            // Near a station the speed passes through zero, and a tiny difference between the two
            // sources can turn its sign. Such dates are skipped, with smaller limits for the
            // slower outer bodies.
            if (std::fabs(xx[3]) < clearSpeed[p]) continue;
            ASSERT_EQ(retrograde, xx[3] < 0) << "body " << p << " JD " << jd << " speed " << xx[3];
            // The flag adds 1 or 0. Eight bodies on 20000 dates allow at most 160000 comparisons,
            // of which more than 20000 must be retrograde.
            retrogrades += retrograde;
        }
    }
    EXPECT_GT(retrogrades, 20000);  // the comparison saw plenty of both states
}

}  // namespace
