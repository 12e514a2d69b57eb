// A stored person into a chart, and the chart of that person against the
// reference library.
#include <gtest/gtest.h>
#include <swephexp.h>

#include <cmath>

#include "appdata/person_loader.h"
#include "appdata/stored_codes.h"
#include "astro/astro_fixture.h"
#include "astro/horoscope.h"
#include "support/data_fixture.h"

namespace {

// Chart angles are in radians, the reference library's in degrees.
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;

// The fixture has the same name as the function under test, so the tests must call it as
// ::PersonLoader.
class PersonLoader : public ::testing::Test, public TDataFixture {
protected:
    PersonLoader() {
        // Values go by position: names, sex, state, place, date, time, a flag for an unknown time,
        // latitude, longitude, zone and summer time. Here 5541 is 55 degrees 41 minutes, and the
        // minus in -1234 means east.
        Store.AddRow("NAME", {"Karen", "Blixen", "F", "Denmark", "Copenhagen", StoredDateText(1965, 4, 12),
                              StoredTimeText(9, 30, 0), "0", "5541", "-1234", StoredZoneText(1, 0, false),
                              StoredSummerText(0, 0)});
        Store.AddRow("NAME", {"Old", "Timer", "M", "Denmark", "Copenhagen", "17000301", "120000", "1", "5541",
                              "-1234", "0100E", "+0000"});
        Store.AddRow("NAME", {"West", "Wind", "M", "USA", "Boston", "19800101", "000507", "0", "4221", "7104",
                              "0500X", "+0100"});
        Store.AddRow("STATES", {"45", "Denmark"});
        // Number 45 ties the place to Denmark, and the 1 leads to the ZONEID row, whose date
        // 17000301 becomes the Gregorian start for the person born in 1700.
        Store.AddRow("PLACES", {"45", "Copenhagen", "5541", "-1234", "1", "0000"});
        Store.AddRow("ZONEID", {"1", "Central", "17000301"});
        // The tables get their language names before they are opened.
        Data->SetLanguageTables("UK");
        Data->SetActiveAll(true);
        // The loader takes the data layer from this global pointer, not from an argument.
        SetDataCollection(Data.get());
    }
    // Clears the pointer before the base class destroys Data.
    ~PersonLoader() override { SetDataCollection(nullptr); }
};

TEST_F(PersonLoader, StoredTextsBecomeTheChartsBirthData) {
    THoroscope chart;
    // The names match in any case, and the chart takes the stored spelling.
    ASSERT_TRUE(::PersonLoader("karen", "BLIXEN", chart));
    EXPECT_EQ(chart.FirstName(), "Karen");
    EXPECT_EQ(chart.LastName(), "Blixen");
    EXPECT_EQ(chart.Sex(), "F");
    EXPECT_EQ(chart.StateName(), "Denmark");
    EXPECT_EQ(chart.PlaceName(), "Copenhagen");
    EXPECT_EQ(chart.Latitude(), 55.41L);
    EXPECT_EQ(chart.Longitude(), -12.34L);
    // A date is packed as year, then month and day as decimals: 12 April 1965 is 1965.0412. Times
    // work alike, so 9:30 is 9.3 and 0:05:07 is 0.0507.
    EXPECT_EQ(chart.BirthDate(), 1965.0412L);
    EXPECT_EQ(chart.BirthTime(), 9.3L);
    // East is negative, for hours as for longitudes.
    EXPECT_EQ(chart.ZoneTime(), -1.0L);
    EXPECT_EQ(chart.SummerTime(), 0);
    EXPECT_FALSE(chart.TimeUnknown());
    EXPECT_EQ(chart.GregorianStart(), 1522.0101L);  // born after 1930
    EXPECT_FALSE(chart.Active());

    ASSERT_TRUE(::PersonLoader("West", "Wind", chart));
    EXPECT_EQ(chart.ZoneTime(), 5.0L);  // no "E": west
    EXPECT_EQ(chart.SummerTime(), 1.0L);
    EXPECT_EQ(chart.BirthTime(), 0.0507L);

    ASSERT_TRUE(::PersonLoader("Old", "Timer", chart));
    EXPECT_TRUE(chart.TimeUnknown());
    EXPECT_EQ(chart.GregorianStart(), 1700.0301L);  // from the place's zone
}

TEST_F(PersonLoader, AMissingPersonOrDataLayerLeavesTheChart) {
    OpenProgramEphemeris();
    THoroscope chart;
    ASSERT_TRUE(::PersonLoader("Karen", "Blixen", chart));
    // The chart is calculated first, so a failed load that touched it would show as a changed
    // angle or as a chart switched off.
    chart.SetActive(true);
    const long double sun = chart.PointAngle(1);
    EXPECT_FALSE(::PersonLoader("Nobody", "Here", chart));
    EXPECT_TRUE(chart.Active());
    EXPECT_EQ(chart.FirstName(), "Karen");
    EXPECT_EQ(chart.PointAngle(1), sun);
    SetDataCollection(nullptr);
    EXPECT_FALSE(::PersonLoader("Karen", "Blixen", chart));
}

TEST_F(PersonLoader, ABadStoredValueRaisesAndLeavesTheChartOff) {
    // The latitude 9100 means 91 degrees, beyond the pole; the other values are acceptable, so the
    // error comes from this one.
    Store.AddRow("NAME",
                 {"Bad", "Latitude", "M", "", "", "19800101", "120000", "0", "9100", "0", "0000W", "+0000"});
    OpenProgramEphemeris();
    THoroscope chart;
    // Switched on beforehand, so that the last check shows the loader switching it off.
    chart.SetActive(true);
    EXPECT_THROW(::PersonLoader("Bad", "Latitude", chart), EHoroscopeException);
    EXPECT_FALSE(chart.Active());
}

TEST_F(PersonLoader, ChartOfAStoredPersonAgreesWithTheReference) {
    OpenProgramEphemeris();
    static char path[] = ZID_SWE_DATA;
    swe_set_ephe_path(path);
    THoroscope chart;
    ASSERT_TRUE(::PersonLoader("Karen", "Blixen", chart));
    chart.SetActive(true);
    // 09:30 at zone one hour east is 08:30 Universal Time.
    const double jd = swe_julday(1965, 4, 12, 8.5, SE_GREG_CAL);
    const int bodies[] = {SE_SUN,     SE_MOON,   SE_MERCURY, SE_VENUS,   SE_MARS,
                          SE_JUPITER, SE_SATURN, SE_URANUS,  SE_NEPTUNE, SE_PLUTO};
    for (int p = 1; p <= 10; ++p) {
        double xx[6];
        char error[AS_MAXCH];
        // A negative result means failure, with the reason in error; otherwise the result holds
        // flags.
        ASSERT_GE(swe_calc_ut(jd, bodies[p - 1], SEFLG_SWIEPH, xx, error), 0) << error;
        // Chart points count from 1 and the array from 0. The angles may differ by 4 arc minutes.
        EXPECT_NEAR(DegreeDifference(double(chart.PointAngle(p)) * RadToDeg, xx[0]), 0, 4.0 / 60)
            << "point " << p;
    }
    double cusps[13], ascmc[10];
    // The library counts east as positive, so the stored -12.34 becomes +12 degrees 34 minutes. P
    // asks for Placidus houses.
    swe_houses(jd, 55 + 41 / 60.0, 12 + 34 / 60.0, 'P', cusps, ascmc);
    // Cusp 1 is compared with the ascendant and cusp 10 with the midheaven, the first two values
    // of ascmc.
    EXPECT_NEAR(DegreeDifference(double(chart.CuspAngle(1)) * RadToDeg, ascmc[0]), 0, 0.05);
    EXPECT_NEAR(DegreeDifference(double(chart.CuspAngle(10)) * RadToDeg, ascmc[1]), 0, 0.05);
}

}  // namespace
