// The chart component: setters, the recalculation cycle, links, orbs and failures.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "astro/busy_cursor.h"
#include "astro/chart_math.h"
#include "astro/horoscope.h"
#include "astro/houses.h"
#include "astro/orb_rows.h"
#include "astro/wheel_link.h"
#include "astro_fixture.h"

namespace {

class Chart : public ::testing::Test {
protected:
    // Switching a chart on reads positions from the ephemeris, so one has to be open before the
    // test body runs.
    void SetUp() override { OpenProgramEphemeris(); }

    // Copenhagen, 12 April 1965, 14.25 local time.
    static void Copenhagen(THoroscope& c) {
        c.SetBirthDate(1965.0412L);
        c.SetBirthTime(14.25L);
        // Zones and longitudes count west as positive. Copenhagen lies east of Greenwich, so both
        // the zone and the longitude are negative.
        c.SetZoneTime(-1);
        c.SetLatitude(55.41L);
        c.SetLongitude(-12.34L);
    }
    static void WideOrbs(THoroscope& c) {
        // SetOrb counts its slots from 1 to 13, while Orb counts the same slots from 0 to 12: what
        // SetOrb(2, 1, ...) stores is read back with Orb(1, 1).
        for (int slot = 1; slot <= 13; ++slot)
            for (int point = 1; point <= 14; ++point) c.SetOrb(slot, point, 8);
    }
};

// Stands in for the wheel and writes down the name of each call it gets, so that a test can
// compare the order of the calls as well as their number. A chart keeps a bare pointer to it, so
// the log must either outlive the chart or be taken off with SetWheel(nullptr).
struct TWheelLog : TWheelLink {
    std::vector<std::string> Calls;
    void ResetDualRefresh() override { Calls.push_back("reset"); }
    void UpdateFromChart() override { Calls.push_back("update"); }
    void Invalidate() override { Calls.push_back("invalidate"); }
    void ChartDestroyed(const THoroscope*) override { Calls.push_back("destroyed"); }
};

TEST_F(Chart, SettersRefuseValuesOutOfRangeAndChangeNothing) {
    // Each row pairs a setter with its getter and message. TooLow and TooHigh lie one minute
    // beyond the limits, for example 90.01 for 90 degrees 1 minute.
    const struct {
        const char* Message;
        std::function<void(THoroscope&, long double)> Set;
        std::function<long double(const THoroscope&)> Get;
        long double Low, High, TooLow, TooHigh;
    } cases[] = {
        {"Incorrect Latitude Value!", &THoroscope::SetLatitude, &THoroscope::Latitude, -90, 90, -90.01L,
         90.01L},
        {"Incorrect Longitude Value!", &THoroscope::SetLongitude, &THoroscope::Longitude, -180, 180, -180.01L,
         180.01L},
        {"Incorrect Time Value!", &THoroscope::SetBirthTime, &THoroscope::BirthTime, 0, 24, -0.01L, 24.01L},
        {"Incorrect Zone Time!", &THoroscope::SetZoneTime, &THoroscope::ZoneTime, -14, 12, -14.01L, 12.01L},
        {"Incorrect Summer Time!", &THoroscope::SetSummerTime, &THoroscope::SummerTime, -12, 12, -12.01L,
         12.01L},
    };
    for (const auto& c : cases) {
        // A new chart for each row, so that the getter still gives the initial 0 when the refused
        // values are tried.
        THoroscope chart;
        // NaN is tried as well because it compares false with both limits: a check of the form x <
        // low || x > high would let it in.
        for (long double bad : {c.TooLow, c.TooHigh, std::nanl("")}) {
            // The Julian day is taken before the call, to show that a refused value does not leak
            // into the derived time either.
            const long double jd = chart.JulianDay();
            try {
                c.Set(chart, bad);
                // Reached when the setter returns normally. ADD_FAILURE records the miss and lets
                // the loop go on to the other values.
                ADD_FAILURE() << c.Message << " not raised for " << double(bad);
            } catch (const EHoroscopeException& e) { EXPECT_STREQ(e.what(), c.Message); }
            EXPECT_EQ(c.Get(chart), 0) << c.Message;
            EXPECT_EQ(chart.JulianDay(), jd) << c.Message;
        }
        // The limits themselves belong to the range, and the value comes back exactly as it was
        // given.
        for (long double good : {c.Low, c.High}) {
            EXPECT_NO_THROW(c.Set(chart, good)) << c.Message;
            EXPECT_EQ(c.Get(chart), good) << c.Message;
        }
    }
    THoroscope chart;
    EXPECT_THROW(chart.SetBirthDate(std::nanl("")), EHoroscopeException);
    // The refused date leaves the one a new chart starts with, 1 January 1900.
    EXPECT_EQ(chart.BirthDate(), 1900.0101L);
}

// Zones east of 12 h: a chart in local time there equals the chart of the same
// moment at Greenwich.
TEST_F(Chart, ZonesUpTo14HoursEastGiveTheChartOfTheSameMoment) {
    // UtDate and UtTime give the moment of Date and Time as seen at Greenwich. Universal time is
    // local time plus zone minus summer time, worked out after the minutes are unpacked. For
    // Chatham that is 0:00 - 12:45 - 1:00 = -13:45, which is 10:15 on the day before and here also
    // in the year before.
    const struct {
        const char* Place;
        long double Date, Time, Zone, Summer, Latitude, Longitude, UtDate, UtTime;
    } cases[] = {
        // Apia, summer time on top of +13:00 (local 10 Jan 2015 12:00 = 9 Jan 22:00 UT).
        {"Apia", 2015.0110L, 12.00L, -13, 1, -13.50L, 171.46L, 2015.0109L, 22.00L},
        // Kiritimati at +14:00 (local 1 Jun 2015 06:30 = 31 May 16:30 UT).
        {"Kiritimati", 2015.0601L, 6.30L, -14, 0, 1.52L, 157.24L, 2015.0531L, 16.30L},
        // Chatham in summer, +12:45 and 1 h (local 1 Jan 2015 00:00 = 31 Dec 10:15 UT).
        {"Chatham", 2015.0101L, 0.00L, -12.45L, 1, -43.57L, 176.34L, 2014.1231L, 10.15L},
    };
    for (const auto& c : cases) {
        THoroscope local, greenwich;
        // Both charts get the same place, so the only difference is how the moment is written. The
        // Greenwich chart keeps the zone and summer time of 0 that a new chart has.
        local.SetLatitude(c.Latitude);
        local.SetLongitude(c.Longitude);
        local.SetBirthDate(c.Date);
        local.SetBirthTime(c.Time);
        local.SetZoneTime(c.Zone);
        local.SetSummerTime(c.Summer);
        local.SetActive(true);
        greenwich.SetLatitude(c.Latitude);
        greenwich.SetLongitude(c.Longitude);
        greenwich.SetBirthDate(c.UtDate);
        greenwich.SetBirthTime(c.UtTime);
        greenwich.SetActive(true);
        // 1e-9 of a day is less than a tenth of a millisecond, so a zone wrong by even one minute
        // would show.
        EXPECT_NEAR(double(local.JulianDay()), double(greenwich.JulianDay()), 1e-9) << c.Place;
        for (int p = 1; p <= 12; ++p)
            EXPECT_NEAR(double(local.PointAngle(p)), double(greenwich.PointAngle(p)), 1e-9)
                << c.Place << " " << p;
        // The first cusp depends on the sidereal time as well as on the place, so it would move
        // with an error in the time that slow planets hardly show.
        EXPECT_NEAR(double(local.CuspAngle(1)), double(greenwich.CuspAngle(1)), 1e-9) << c.Place;
    }
}

TEST_F(Chart, YearSpanStaysBetweenOneAndThreeYears) {
    // SetFrom tells which end is set to Value. When the new span would be empty or too long, the
    // other end is moved to one year away: From 2000 against To 2005 gives 2000 to 2001, and To
    // 2006 against From 2001 gives 2005 to 2006. A refused year leaves both ends alone.
    const struct {
        int From, To;
        bool SetFrom;
        int Value, ExpectedFrom, ExpectedTo;
    } cases[] = {
        {2004, 2005, true, 2000, 2000, 2001},   // From 2000 with To 2005 moves To
        {2001, 2002, false, 2003, 2001, 2003},  // To 2003 with From 2001 keeps From
        {2001, 2002, false, 2006, 2005, 2006},  // more than three years: From follows
        {1996, 1997, true, 2100, 1996, 1997},   // 2100 is no year to start from
        {1996, 1997, true, 1499, 1996, 1997},
        {1996, 1997, false, 1500, 1996, 1997},
        {1996, 1997, false, 2100, 2099, 2100},
        {1996, 1997, true, 1997, 1997, 1998},  // From reaching To pushes To on
    };
    for (const auto& c : cases) {
        THoroscope chart;
        // To goes first, so that From is then set against its final partner one year later and has
        // no reason to push it.
        chart.SetToYear(c.To);
        chart.SetFromYear(c.From);
        // Confirms the starting span, since either setter may move the other end and the case
        // would then test something else.
        ASSERT_EQ(chart.FromYear(), c.From);
        ASSERT_EQ(chart.ToYear(), c.To);
        if (c.SetFrom)
            chart.SetFromYear(c.Value);
        else
            chart.SetToYear(c.Value);
        EXPECT_EQ(chart.FromYear(), c.ExpectedFrom) << c.Value;
        EXPECT_EQ(chart.ToYear(), c.ExpectedTo) << c.Value;
    }
}

TEST_F(Chart, ActiveChartRecalculatesOncePerChangeAndNotForTheSameValue) {
    THoroscope chart;
    Copenhagen(chart);
    int changes = 0;
    // The callback runs when the recalculation is complete, which is why no dirty flag may be left
    // when it is called.
    chart.OnChange = [&](THoroscope* sender) {
        EXPECT_EQ(sender, &chart);
        EXPECT_EQ(sender->DirtyWord(), 0);
        ++changes;
    };
    EXPECT_EQ(changes, 0);  // inactive: no recalculation
    chart.SetActive(true);
    EXPECT_EQ(changes, 1);
    // Values equal to those already held cause no work. That the third call changes nothing shows
    // that a new chart starts with Placidus.
    chart.SetBirthDate(1965.0412L);
    chart.SetLatitude(55.41L);
    chart.SetHouseSystem(HousePlacidus);
    EXPECT_EQ(changes, 1);
    // Three real changes, each with a recalculation of its own: the count goes from 1 to 4.
    chart.SetBirthTime(14.26L);
    chart.SetHouseSystem(HouseKoch);
    chart.SetOrb(9, 1, 6);
    EXPECT_EQ(changes, 4);
    chart.SetActive(false);
    // With the chart off, the change is stored and flagged but nothing is computed. 255 has the
    // low eight bits set, against 0 after a finished recalculation.
    chart.SetBirthTime(14.27L);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(chart.DirtyWord(), 255);
}

TEST_F(Chart, WheelIsResetThenUpdatedAndRedrawnOnSwitchOn) {
    // The chart is declared before the wheel, so the wheel is destroyed first. The
    // SetWheel(nullptr) further down therefore also keeps the chart from holding a pointer to a
    // wheel that is gone.
    THoroscope chart;
    Copenhagen(chart);
    TWheelLog wheel;
    chart.SetWheel(&wheel);
    chart.SetActive(true);
    // The reset has to come before the update. The invalidate belongs to switching on: the change
    // of birth time below gives the first two calls alone.
    EXPECT_EQ(wheel.Calls, (std::vector<std::string>{"reset", "update", "invalidate"}));
    wheel.Calls.clear();
    chart.SetBirthTime(15);
    EXPECT_EQ(wheel.Calls, (std::vector<std::string>{"reset", "update"}));
    chart.SetWheel(nullptr);
    chart.SetBirthTime(16);
    // The size is still 2 from the change before, so the detached wheel heard nothing of the last
    // one.
    EXPECT_EQ(wheel.Calls.size(), 2u);
}

TEST_F(Chart, AChartThatGoesIsForgottenByItsWheelAndByChartsNamingItPartner) {
    // Declared before the charts so that it is still there when the second chart reports its own
    // end to it.
    TWheelLog wheel;
    THoroscope first;
    Copenhagen(first);
    // Held by pointer, so that the test can destroy this chart while the other one lives on.
    auto second = std::make_unique<THoroscope>();
    Copenhagen(*second);
    second->SetWheel(&wheel);
    // The partner is named, dropped and named again, so that the link is made and undone once
    // before the partner goes. A leftover from the first round would show up below.
    first.SetPartner(second.get());
    first.SetPartner(nullptr);
    first.SetPartner(second.get());
    first.SetActive(true);
    // The destructor has to clear the pointer in the first chart. Otherwise the recalculation at
    // the next setter would read a destroyed object.
    second.reset();
    EXPECT_EQ(first.Partner(), nullptr);
    EXPECT_EQ(wheel.Calls.back(), "destroyed");
    first.SetBirthTime(15);  // recalculates without the partner that went
    EXPECT_EQ(first.Partner(), nullptr);
}

// Beyond the polar circle the houses are Equal whatever was chosen; further
// south the chosen system holds again, active chart or not.
TEST_F(Chart, PolarLatitudeFallsBackToEqualHousesOnlyWhileItMust) {
    // Run with the chart off and on, because the system in use must be right without waiting for a
    // recalculation.
    for (bool active : {false, true}) {
        THoroscope chart;
        Copenhagen(chart);
        // Koch differs from the system a new chart has, so its return at latitude 50 shows that
        // the choice was kept and not just reset.
        chart.SetHouseSystem(HouseKoch);
        chart.SetActive(active);
        chart.SetLatitude(70);
        // Two values are kept apart: HouseSystem is the choice and stays Koch, while
        // HouseSystemInUse is what the cusps are computed with.
        EXPECT_EQ(chart.HouseSystemInUse(), HouseEqual);
        EXPECT_EQ(chart.HouseSystem(), HouseKoch);
        EXPECT_TRUE(chart.HousesFellBack());
        chart.SetLatitude(50);
        EXPECT_EQ(chart.HouseSystemInUse(), HouseKoch);
        EXPECT_FALSE(chart.HousesFellBack());
        chart.SetLatitude(70);
        // A choice made beyond the polar circle is remembered but not yet used. It takes effect at
        // latitude -50, which also shows that the sign of the latitude does not matter.
        chart.SetHouseSystem(HousePlacidus);
        EXPECT_EQ(chart.HouseSystemInUse(), HouseEqual);
        chart.SetLatitude(-50);
        EXPECT_EQ(chart.HouseSystemInUse(), HousePlacidus);
    }
}

// Chosen again by hand beyond the polar circle, Placidus fails for a meridian near
// 60 degrees and the chart falls back to Equal houses.
TEST_F(Chart, FailingCuspFallsBackToEqualHouses) {
    THoroscope chart;
    Copenhagen(chart);
    chart.SetLatitude(70);
    // Looks for a birth time that brings the meridian near 60 degrees. Ten minutes turn it by
    // about 2.5 degrees, and the window reaches 0.1 radian, about 5.7 degrees, to either side, so
    // the steps cannot jump over it. RAMC follows the birth time although the chart is still off.
    for (long double t = 0; t < 24; t += 0.10L) {
        chart.SetBirthTime(t);
        if (std::fabs(chart.RAMC() - Pi / 3) < 0.1L) break;
    }
    // Tells a search that found its time from one that ran out of the day.
    ASSERT_LT(std::fabs(chart.RAMC() - Pi / 3), 0.1L);
    // Switched on after the search, so that the steps above do not each cost a recalculation.
    chart.SetActive(true);
    chart.SetHouseSystem(HousePlacidus);
    EXPECT_EQ(chart.HouseSystemInUse(), HouseEqual);
    EXPECT_EQ(chart.HouseSystem(), HousePlacidus);
    // A cusp without a value is handled by the fallback and does not count as a failed
    // calculation: the chart still has a full set of cusps.
    EXPECT_FALSE(chart.CalculationFailed());
    // Equal houses are recognised by their spacing: cusp h lies (h - 1) * 30 degrees beyond the
    // first. Both sides are normalized, so a passage through 0 degrees does no harm.
    for (int h = 1; h <= 12; ++h)
        EXPECT_NEAR(double(NormalizeAngle(chart.CuspAngle(h) - chart.CuspAngle(1))),
                    double(NormalizeAngle((h - 1) * Pi / 6)), 1e-9);
}

TEST_F(Chart, FinishedPositions) {
    THoroscope chart;
    Copenhagen(chart);
    chart.SetActive(true);
    // Points 11 and 12 are the two lunar nodes, which lie opposite each other by definition.
    EXPECT_NEAR(double(NormalizeAngle(chart.PointAngle(12) - chart.PointAngle(11))), double(Pi), 1e-15);
    // DrawingOrder gives point numbers by rising angle. Neighbours may be equal, hence LE.
    for (int k = 1; k < 12; ++k)
        EXPECT_LE(chart.PointAngle(chart.DrawingOrder(k)), chart.PointAngle(chart.DrawingOrder(k + 1)));
    // A list that named one point twice could still be rising, so the twelve entries are also
    // checked to be different.
    std::set<int> order;
    for (int k = 1; k <= 12; ++k) order.insert(chart.DrawingOrder(k));
    EXPECT_EQ(order.size(), 12u);
    // Positions outside 1 to 12 give 0, which is no point number, where PointAngle and CuspAngle
    // raise an exception.
    EXPECT_EQ(chart.DrawingOrder(0), 0);
    EXPECT_EQ(chart.DrawingOrder(13), 0);
    // The Sun, the Moon and the two nodes are not marked retrograde, whatever way their longitude
    // moves.
    for (int p : {1, 2, 11, 12}) EXPECT_FALSE(chart.IsRetrograde(p));
    // Cusps: opposite pairs, and the repeated entries.
    for (int h = 1; h <= 6; ++h)
        EXPECT_NEAR(double(NormalizeAngle(chart.CuspAngle(h + 6) - chart.CuspAngle(h))), double(Pi), 1e-15);
    // Entry 0 repeats cusp 12 and entry 13 repeats cusp 1, so code that looks at the cusp before
    // or after a house needs no wrap of its own.
    EXPECT_EQ(chart.CuspAngle(0), chart.CuspAngle(12));
    EXPECT_EQ(chart.CuspAngle(13), chart.CuspAngle(1));
    // Position slot 16 holds the Ascendant and slot 13 the Midheaven, the beginnings of houses 1
    // and 10.
    EXPECT_EQ(chart.CuspAngle(1), chart.PointAngle(16));
    EXPECT_EQ(chart.CuspAngle(10), chart.PointAngle(13));
    // The tolerance of 0 asks for equality once both sides are rounded to double.
    EXPECT_NEAR(double(chart.WheelRotation()), double(TwoPi - chart.CuspAngle(1)), 0);
    EXPECT_THROW(chart.PointAngle(19), EHoroscopeException);
    EXPECT_THROW(chart.CuspAngle(14), EHoroscopeException);
}

// The set queries answer as the single ones: points by house and by sign, cusps by
// sign (a cusp on a sign's end counting for both signs).
TEST_F(Chart, HouseAndSignSetsAgreeWithTheSingleQueries) {
    THoroscope chart;
    Copenhagen(chart);
    chart.SetActive(true);
    // The chart stays on, so each time gives new cusps and spreads the points differently over the
    // houses.
    for (long double time : {0.0L, 5.10L, 11.40L, 18.20L}) {
        chart.SetBirthTime(time);
        for (int n = 1; n <= 12; ++n) {
            // Houses are numbered from 1 but signs from 0, hence n here and n - 1 in the two calls
            // below.
            const TPlanetSet inHouse = chart.PlanetsInHouse(n);
            const TPlanetSet inSign = chart.PlanetsInSign(n - 1);
            const TPlanetSet cusps = chart.CuspsInSign(n - 1);
            // Points and cusps count from 1, but their members in the sets, and the arguments of
            // the single queries, count from 0.
            for (int p = 1; p <= 12; ++p) {
                EXPECT_EQ(inHouse.Contains(p - 1), chart.HouseOfPlanet(p - 1) == n)
                    << "house " << n << " point " << p;
                EXPECT_EQ(inSign.Contains(p - 1), chart.SignIndexOfPoint(p - 1) == n - 1)
                    << "sign " << n - 1 << " point " << p;
                const long double c = chart.CuspLongitude(p);
                // The second condition takes in a cusp exactly on the end of the sign. A cusp at
                // 60 degrees is in sign 2 because 60 / 30 = 2, and in sign 1 because 60 = 30 * 2.
                EXPECT_EQ(cusps.Contains(p - 1), Int(c / 30) == n - 1 || c == 30 * n)
                    << "sign " << n - 1 << " cusp " << p;
            }
            // Twelve points fill members 0 to 11, so member 12 must stay empty.
            EXPECT_FALSE(inHouse.Contains(12));
        }
    }
    // Longitudes beyond the circle count round it, however far they lie.
    for (long double x : {5.3L, 95.1L, 200.0L, 359.5L}) {
        EXPECT_EQ(chart.HouseOfLongitude(x - 720), chart.HouseOfLongitude(x)) << double(x);
        EXPECT_EQ(chart.HouseOfLongitude(x + 3600), chart.HouseOfLongitude(x)) << double(x);
        EXPECT_EQ(chart.HouseOfLongitude(x + 360 * 1e12L), chart.HouseOfLongitude(x)) << double(x);
    }
    // At this size neighbouring long doubles lie far more than a turn apart, so no particular
    // house can be expected, just a valid number.
    for (long double x : {1e30L, -1e300L}) {
        const int house = chart.HouseOfLongitude(x);
        EXPECT_TRUE(house >= 1 && house <= 12) << double(x);
    }
}

TEST_F(Chart, UnknownBirthTimeTurnsEqualHousesToTheSunsSign) {
    THoroscope chart;
    Copenhagen(chart);
    // Wide orbs give the aspect lists something to hold, so that the loops at the end have records
    // to check.
    WideOrbs(chart);
    chart.SetTimeUnknown(true);
    chart.SetHouseSystem(HousePlacidus);
    chart.SetActive(true);
    // Equal houses are the rule for an unknown time and not a rescue, so HousesFellBack stays
    // false although Placidus was chosen.
    EXPECT_EQ(chart.HouseSystemInUse(), HouseEqual);
    EXPECT_FALSE(chart.HousesFellBack());
    // The first cusp is put at the start of the Sun's sign. On 12 April the Sun is in Aries, sign
    // 0, so the expected angle is 0. House 1 then covers the whole sign and must contain the Sun.
    const int sunSign = static_cast<int>(chart.PointLongitude(1) / 30);
    EXPECT_NEAR(double(chart.CuspAngle(1)), double(sunSign * Pi / 6), 1e-12);
    EXPECT_EQ(chart.HouseOfPlanet(0), 1);
    // The position slots keep the cusps as computed.
    EXPECT_GT(std::fabs(chart.PointAngle(16) - chart.CuspAngle(1)), 1e-3);
    // Points above 12 are neither bodies nor nodes and hang on the birth time, so with the time
    // unknown they may appear on neither side of an aspect.
    for (const TAspectList* list : {&chart.NatalAspects(), &chart.SynastryAspects()})
        for (int k = 1; k <= list->Count; ++k) {
            EXPECT_LE(list->Records[k].FirstPoint, 12);
            EXPECT_LE(list->Records[k].SecondPoint, 12);
        }
}

// The turned cusps lie in [0, 2pi), so the cusp at 0 Aries that every such chart has
// reads as 0 degrees and counts for one sign, like every other cusp.
TEST_F(Chart, TurnedCuspsStayBelowAFullTurn) {
    THoroscope chart;
    Copenhagen(chart);
    chart.SetTimeUnknown(true);
    chart.SetActive(true);
    // The chart is on, so both setters in each round recalculate and the cusps are read fresh for
    // every date and place.
    for (int i = 0; i < 3000; ++i) {
        // Builds a packed date from i. For i = 400 the year is 1950 + 1, the month 1 + 4 and the
        // day 1 + 8, which gives 1951.0509. Days stop at 28, so the date exists in every month.
        chart.SetBirthDate(1950 + i / 365 + (1 + i % 12) / 100.0L + (1 + i % 28) / 10000.0L);
        // Whole degrees run from -60 to 59 with up to 59 minutes on top, which keeps the place
        // between the polar circles.
        chart.SetLatitude((i * 7 % 120 - 60) + (i % 60) / 100.0L);
        for (int h = 0; h <= 13; ++h) {
            ASSERT_GE(chart.CuspAngle(h), 0) << i << " cusp " << h;
            // The upper limit is strict: an angle equal to TwoPi would read as 360 degrees, which
            // belongs to no sign from 0 to 11.
            ASSERT_LT(chart.CuspAngle(h), TwoPi) << i << " cusp " << h;
        }
        int counted = 0;
        // The popcount of the bits is the number of cusps in the sign. A cusp that no sign claims
        // lowers the sum, and one claimed by two signs raises it.
        for (int sign = 0; sign < 12; ++sign) counted += std::popcount(chart.CuspsInSign(sign).Bits);
        ASSERT_EQ(counted, 12) << i;
    }
}

TEST_F(Chart, DateOutsideTheEphemerisIsAnErrorNotStaleData) {
    THoroscope chart;
    Copenhagen(chart);
    // Accepted without complaint, since a chart that is off reads no ephemeris. The error comes at
    // switching on, and the chart then stays off.
    chart.SetBirthDate(1400.0101L);
    EXPECT_THROW(chart.SetActive(true), EHoroscopeException);
    EXPECT_FALSE(chart.Active());
    chart.SetBirthDate(1965.0412L);
    chart.SetActive(true);
    int changes = 0;
    chart.OnChange = [&](THoroscope*) { ++changes; };
    // The same error from a setter on a running chart. OnChange must stay silent, and the dirty
    // flags must remain set so that the old positions do not pass for those of the new date.
    EXPECT_THROW(chart.SetBirthDate(2400.0101L), EHoroscopeException);
    EXPECT_EQ(changes, 0);
    EXPECT_NE(chart.DirtyWord(), 0);
}

// A recalculation shows the hourglass and gives the previous cursor back, also when
// it fails.
std::vector<int> CursorLog;
// The hooks are plain function pointers that cannot carry state, so they write to the log at
// namespace level. The 7 stands for the previous cursor: it has to come back to the restoring hook
// unchanged.
int ShowHourglassForTest() {
    CursorLog.push_back(-1);
    return 7;
}
void RestoreCursorForTest(int cursor) { CursorLog.push_back(cursor); }

TEST_F(Chart, HourglassDuringRecalculationAlsoOnFailure) {
    SetBusyCursorHooks(&ShowHourglassForTest, &RestoreCursorForTest);
    // Cleared before the chart is filled, so the single pair found later also shows that setters
    // on a chart that is off do not touch the cursor.
    CursorLog.clear();
    THoroscope chart;
    Copenhagen(chart);
    chart.SetActive(true);
    EXPECT_EQ(CursorLog, (std::vector<int>{-1, 7}));
    CursorLog.clear();
    // The exception leaves the recalculation early, and the cursor must be given back on that way
    // out too.
    EXPECT_THROW(chart.SetBirthDate(1400.0101L), EHoroscopeException);
    EXPECT_EQ(CursorLog, (std::vector<int>{-1, 7}));
    // The hooks are not tied to the chart, so they are taken out here. Otherwise recalculations in
    // later tests would go on writing to the log.
    SetBusyCursorHooks(nullptr, nullptr);
}

// With the same orbs on both sides, each chart's synastry list is the other's seen
// from the other side; a change of one chart rebuilds both.
TEST_F(Chart, PartnersRebuildEachOthersSynastry) {
    THoroscope a, b;
    Copenhagen(a);
    Copenhagen(b);
    // A different date gives the two charts different positions. With equal ones, a list that was
    // never mirrored could still compare equal.
    b.SetBirthDate(1968.0930L);
    WideOrbs(a);
    WideOrbs(b);
    a.SetActive(true);
    b.SetActive(true);
    a.SetPartner(&b);
    b.SetPartner(&a);
    int partnerChanges = 0;
    // Set after both links are made, so it counts just what the change of the first chart causes.
    b.OnChange = [&](THoroscope*) { ++partnerChanges; };
    // Rebuilds the synastry list of both charts, but the partner's own data have not changed and
    // its OnChange is not called.
    a.SetBirthTime(3.10L);
    EXPECT_EQ(partnerChanges, 0);
    // Collects a chart's synastry records as a set, because the two charts may list them in a
    // different order. With swap the two points change places: Sun to Moon in one list is Moon to
    // Sun in the other.
    const auto mirrored = [](const THoroscope& chart, bool swap) {
        std::set<std::tuple<int, int, int, long double>> records;
        for (int k = 1; k <= chart.SynastryAspectCount(); ++k) {
            int p1, p2;
            AspectSlot slot;
            long double deviation;
            EXPECT_TRUE(chart.GetSynastryAspect(k, p1, p2, slot, deviation));
            records.insert(swap ? std::make_tuple(p2, p1, slot, deviation)
                                : std::make_tuple(p1, p2, slot, deviation));
        }
        return records;
    };
    // Makes the comparison mean something: an empty list would match trivially, and a full one may
    // have dropped different aspects on each side.
    ASSERT_GT(a.SynastryAspectCount(), 10);
    ASSERT_LT(a.SynastryAspectCount(), MaxAspects);
    EXPECT_EQ(mirrored(a, false), mirrored(b, true));
}

TEST_F(Chart, AssignBirthDataCopiesBirthDataOnly) {
    THoroscope source, target;
    Copenhagen(source);
    source.SetFirstName("Karen");
    source.SetSex("F");
    source.SetPlaceName("Copenhagen");
    source.SetHouseSystem(HouseKoch);
    // Gregorian start and orbs are settings and not birth data, so they stay behind. Since 1965
    // lies after both charts' Gregorian starts, the Julian days can still be compared below.
    source.SetGregorianStart(1700.0301L);
    source.SetOrb(1, 1, 9);
    // The target is on, yet the copied fields together must cause one recalculation and not one
    // for each field.
    target.SetActive(true);
    int changes = 0;
    target.OnChange = [&](THoroscope*) { ++changes; };
    target.AssignBirthData(source);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(target.Active());
    EXPECT_EQ(target.FirstName(), "Karen");
    EXPECT_EQ(target.PlaceName(), "Copenhagen");
    EXPECT_EQ(target.HouseSystem(), HouseKoch);
    EXPECT_EQ(target.JulianDay(), source.JulianDay());
    EXPECT_EQ(target.GregorianStart(), 1522.0101L);
    // SetOrb(1, 1, 9) on the source is slot 0 here. The target still has the 0 it started with.
    EXPECT_EQ(target.Orb(0, 1), 0);
}

// Names hold at most 48 characters, counted as characters, not bytes.
TEST_F(Chart, NamesAreCutAfter48Characters) {
    // The letter is two bytes long in UTF-8, so 48 of them take the 96 bytes expected below.
    const std::string ae = "\xC3\xA6";
    std::string ae50;
    for (int i = 0; i < 50; ++i) ae50 += ae;
    // The fourth row puts the two-byte letter at character 48. A cut after 48 bytes would split it
    // and leave half a letter, while a cut after 48 characters keeps 49 bytes.
    const struct {
        std::string Given, Kept;
    } cases[] = {
        {std::string(48, 'a'), std::string(48, 'a')},
        {std::string(49, 'a'), std::string(48, 'a')},
        {ae50, ae50.substr(0, 96)},
        {std::string(47, 'a') + ae + "b", std::string(47, 'a') + ae},
        {"", ""},
    };
    for (const auto& c : cases) {
        THoroscope chart;
        chart.SetFirstName(c.Given);
        chart.SetLastName(c.Given);
        chart.SetStateName(c.Given);
        EXPECT_EQ(chart.FirstName(), c.Kept) << c.Given;
        EXPECT_EQ(chart.LastName(), c.Kept) << c.Given;
        EXPECT_EQ(chart.StateName(), c.Kept) << c.Given;
    }
}

// An orb table in memory that works like a cursor on a database table: Locate places At on a row,
// and ReadRow hands out that row and moves on. Reading past the last row gives false.
class TOrbTable : public TOrbRows {
public:
    std::vector<TOrbRow> Rows;
    std::size_t At = 0;
    // Compares the name without regard to case but the point exactly. After a miss At stands
    // behind the last row, so a ReadRow that followed would find nothing.
    bool Locate(const std::string& name, int point) override {
        for (At = 0; At < Rows.size(); ++At)
            if (strcasecmp(Rows[At].OrbisName.c_str(), name.c_str()) == 0 &&
                Rows[At].OrbisPlanetOrCusp == point)
                return true;
        return false;
    }
    bool ReadRow(TOrbRow& row) override {
        if (At >= Rows.size()) return false;
        // The row is copied before At moves, so the next call continues with the row after it.
        row = Rows[At++];
        return true;
    }
};

TEST_F(Chart, OrbSetLoadsFromItsFirstRowToTheNextSet) {
    TOrbTable table;
    // The wanted set stands between two others, to show where reading starts and stops. The row
    // with the impossible point comes before the one for point 14, so skipping it must not end the
    // loading.
    table.Rows = {{"Tight", 1, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
                  {"Standard", 1, {10, 2, 3, 6, 8, 9, 3, 2, 10}},
                  {"Standard", 2, {9, 2, 3, 6, 8, 9, 3, 2, 11}},
                  {"Standard", 40, {9, 9, 9, 9, 9, 9, 9, 9, 9}},  // no such point: skipped
                  {"Standard", 14, {5, 1, 1, 4, 5, 5, 1, 1, 5}},
                  {"Wide", 3, {12, 12, 12, 12, 12, 12, 12, 12, 12}}};
    THoroscope chart;
    Copenhagen(chart);
    chart.SetOrb(2, 1, 7);  // slot 1 is no aspect: loading clears it
    chart.SetActive(true);
    int changes = 0;
    chart.OnChange = [&](THoroscope*) { ++changes; };
    // An unknown name gives false and leaves the chart alone: the count of changes checked below
    // is still the one from the successful load.
    EXPECT_FALSE(LoadChartOrbs(chart, table, "Missing"));
    // Written in capitals on purpose, as the table finds names whatever their case.
    ASSERT_TRUE(LoadChartOrbs(chart, table, "STANDARD"));
    // A whole set counts as one change, although it fills many orbs.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(chart.Active());
    // The slots that the nine columns of a row belong to, in column order. Slot times 15 degrees
    // is the angle: slot 8 is the trine of 120 degrees. The four numbers missing here are checked
    // as zero at the end.
    const int slots[] = {0, 2, 3, 4, 6, 8, 9, 10, 12};
    for (int c = 0; c < 9; ++c) {
        // The rows hold degrees and the chart holds minutes of arc, so the 10 in the first column
        // becomes 600.
        EXPECT_EQ(chart.Orb(slots[c], 1), table.Rows[1].Degrees[c] * 60);
        EXPECT_EQ(chart.Orb(slots[c], 2), table.Rows[2].Degrees[c] * 60);
        EXPECT_EQ(chart.Orb(slots[c], 14), table.Rows[4].Degrees[c] * 60);
        EXPECT_EQ(chart.Orb(slots[c], 3), 0);  // the next set is not read
    }
    for (int slot : {1, 5, 7, 11}) EXPECT_EQ(chart.Orb(slot, 1), 0);
}

TEST_F(Chart, IndexErrors) {
    THoroscope chart;
    // Calls with an index out of range, each with the text it has to raise. They are stored as
    // lambdas and run inside the try block below.
    const struct {
        const char* Message;
        std::function<void()> Call;
    } cases[] = {
        {"Incorrect Aspect Index.", [&] { chart.AspectPointLongitude(15); }},
        {"Incorrect Aspect Index.", [&] { chart.AspectPointLongitude(0); }},
        {"Invalid index in GetTxHouseStory!",
         [&] {
             std::uint8_t b[TxHouseStorySize];
             chart.GetTxHouseStory(5, b);
         }},
        {"Incorrect Orb Index.", [&] { chart.SetOrb(14, 1, 5); }},
        {"Incorrect Orb Index.", [&] { chart.SetOrb(1, 22, 5); }},
    };
    for (const auto& c : cases) {
        try {
            c.Call();
            ADD_FAILURE() << c.Message;
        } catch (const EHoroscopeException& e) { EXPECT_STREQ(e.what(), c.Message); }
    }
    std::uint8_t story[TxHouseStorySize];
    // Filled with a value other than zero first, so that zeros afterwards prove that the call
    // wrote the whole buffer.
    std::fill(std::begin(story), std::end(story), 0xAA);
    chart.GetTxHouseStory(7, story);
    EXPECT_TRUE(std::all_of(std::begin(story), std::end(story), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Chart, AspectOptionClearsTheNatalList) {
    THoroscope chart;
    Copenhagen(chart);
    WideOrbs(chart);
    chart.SetActive(true);
    ASSERT_GT(chart.AspectCount(), 0);
    // Switched off first. A running chart would compute the list again at once, and the clearing
    // could not be seen.
    chart.SetActive(false);
    chart.SetOptions(1);
    EXPECT_EQ(chart.AspectCount(), 0);
    // The flag is what makes the next switch-on build the list again.
    EXPECT_NE(chart.DirtyWord() & DirtyAspects, 0);
    chart.SetActive(true);
    EXPECT_GT(chart.AspectCount(), 0);
}

}  // namespace
