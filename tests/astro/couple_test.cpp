// Couples computed from birth data and checked against the reference library: an
// unknown birth time, a southern and an eastern place, a Julian-era date and a
// place above the polar circle. The pair's code queries are checked against what
// the reference positions imply.
#include <gtest/gtest.h>
#include <swephexp.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>

#include "astro/chart_math.h"
#include "astro/horoscope.h"
#include "astro/houses.h"
#include "astro/text_helpers.h"
#include "astro_fixture.h"

namespace {

// Builds charts for five births and compares their positions, cusps, signs, houses and aspects
// with the Swiss Ephemeris. For each test the fixture turns every TPerson into a THoroscope and a
// matching TReference, and the charts stay without partners until a test calls Link. Expected
// codes, slots and tones are derived from the reference positions by the fixture's own helpers.
// Where a position lies too close to a cusp, sign boundary or orb limit for the two sources to
// agree reliably, the comparison is skipped.
struct TPerson {
    const char* Name;
    // Values are packed: 1965.0412 is 12 April 1965, 14.25 is 14:25, and 55.41 is 55 degrees 41
    // minutes. Zones and longitudes are negative to the east, latitudes negative to the south. A
    // date before GregorianStart is read in the Julian calendar.
    long double Date, Time, Zone, Summer, Latitude, Longitude, GregorianStart;
    bool TimeUnknown;
};

// The tests address these rows by position: 2 is the unknown time, 3 the Julian date and 4 the
// polar place. Reordering them would change what those checks cover.
const TPerson People[] = {
    {"Copenhagen", 1965.0412L, 14.25L, -1, 0, 55.41L, -12.34L, 1582.1015L, false},
    {"Sydney, south and east", 1970.1105L, 8.10L, -10, 1, -33.52L, -151.13L, 1582.1015L, false},
    {"Buenos Aires, time unknown", 1950.0301L, 0, 3, 0, -34.36L, 58.22L, 1582.1015L, true},
    {"London under the Julian calendar", 1650.0615L, 10.00L, 0, 0, 51.30L, 0.07L, 1752.0914L, false},
    {"Tromso, above the polar circle", 1980.1221L, 12.00L, -1, 0, 69.39L, -18.57L, 1582.1015L, false},
};

constexpr const char* Codes[] = {"SU", "MO", "ME", "VE", "MA", "JU", "SA",
                                 "UR", "NE", "PL", "NN", "SN", "AS", "MC"};
// Entry b belongs to aspect point b + 1. The list ends at the North Node, because the South Node
// is derived from it and the Ascendant and Midheaven come from the house calculation.
constexpr int Bodies[] = {SE_SUN,    SE_MOON,   SE_MERCURY, SE_VENUS, SE_MARS,     SE_JUPITER,
                          SE_SATURN, SE_URANUS, SE_NEPTUNE, SE_PLUTO, SE_MEAN_NODE};
constexpr double BodyTolerance[] = {1.2, 2.5, 3.5, 3.0, 1.0, 1.0, 2.5, 1.2, 1.0, 1.0, 0.6};  // arc-minutes
// Orbs in degrees of the aspect slots 0..12 (for every point).
constexpr int OrbDegrees[13] = {8, 0, 2, 2, 5, 0, 7, 0, 7, 2, 2, 0, 8};

// Folds degrees into one turn from 0. Floor handles negative input too: -10 becomes -10 + 360 =
// 350, where fmod would leave it at -10.
double Normal(double d) { return d - 360 * std::floor(d / 360); }

// What the reference library says of one person.
struct TReference {
    // Index 0 stays unused in these arrays, so that the numbers match the chart's own points,
    // houses and bodies.
    std::array<double, 15> Point{};  // aspect points 1..14, degrees
    std::array<double, 13> Cusp{};   // houses 1..12, degrees
    std::array<double, 12> Speed{};  // bodies 1..11, degrees a day
};

// Charts are made anew for each test, so a partner linked in one test cannot show up in another,
// which the test without a partner relies on.
class Couples : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char path[] = ZID_SWE_DATA;
        swe_set_ephe_path(path);
    }
    void SetUp() override {
        // The ephemeris has to be open before Build switches the charts on.
        OpenProgramEphemeris();
        for (std::size_t i = 0; i < std::size(People); ++i) {
            Charts[i] = std::make_unique<THoroscope>();
            Build(People[i], *Charts[i]);
            // The reference needs the finished chart, from which it takes the Julian day and the
            // house system.
            Refs[i] = Reference(People[i], *Charts[i]);
        }
    }

    static void Build(const TPerson& p, THoroscope& c) {
        c.SetFirstName(p.Name);
        c.SetGregorianStart(p.GregorianStart);
        c.SetBirthDate(p.Date);
        c.SetBirthTime(p.Time);
        c.SetZoneTime(p.Zone);
        c.SetSummerTime(p.Summer);
        c.SetLatitude(p.Latitude);
        c.SetLongitude(p.Longitude);
        c.SetTimeUnknown(p.TimeUnknown);
        // SetOrb numbers slots from 1 and is given degrees, unlike OrbMatrix with its slots from 0
        // and its minutes.
        for (int slot = 0; slot <= 12; ++slot)
            for (int point = 1; point <= 14; ++point) c.SetOrb(slot + 1, point, OrbDegrees[slot]);
        // Activation comes last, when the birth data and orbs are complete.
        c.SetActive(true);
    }

    // Both sides use the chart's own Julian day, so a difference here points to positions or
    // houses and not to the conversion of the birth time. That conversion is checked apart for the
    // London birth.
    static TReference Reference(const TPerson& p, const THoroscope& c) {
        TReference r;
        char error[AS_MAXCH];
        for (int b = 0; b < 11; ++b) {
            double xx[6];
            // A negative result means failure, with the reason in error. The speed flag is needed
            // for xx[3], the daily motion in longitude.
            EXPECT_GE(swe_calc_ut(double(c.JulianDay()), Bodies[b], SEFLG_SWIEPH | SEFLG_SPEED, xx, error), 0)
                << error;
            r.Point[b + 1] = xx[0];
            r.Speed[b + 1] = xx[3];
        }
        r.Point[12] = Normal(r.Point[11] + 180);
        double cusps[13], ascmc[10];
        // The library counts eastern longitudes as positive, hence the changed sign. The chart's
        // choice between Equal and Placidus houses is passed on.
        swe_houses_ex(double(c.JulianDay()), 0, double(HmsToDecimal(p.Latitude)),
                      -double(HmsToDecimal(p.Longitude)), c.HouseSystemInUse() == HouseEqual ? 'E' : 'P',
                      cusps, ascmc);
        for (int h = 1; h <= 12; ++h) r.Cusp[h] = cusps[h];
        // Without a birth time the houses are whole signs starting with the Sun's sign. A Sun at
        // 340 degrees has sign 11, so house 1 begins at 330 and house 2 at 0. These cusps replace
        // the calculated ones, and must do so before the Ascendant is taken from cusp 1.
        if (p.TimeUnknown) {
            const int sunSign = static_cast<int>(r.Point[1] / 30);
            for (int h = 1; h <= 12; ++h) r.Cusp[h] = Normal((sunSign + h - 1) * 30.0);
        }
        r.Point[13] = r.Cusp[1];
        // The Midheaven is the meridian; in Equal houses cusp 10 is not.
        r.Point[14] = p.TimeUnknown ? r.Cusp[10] : ascmc[1];
        return r;
    }

    // House 1..12 of a longitude among reference cusps; 0 when it lies within margin of a cusp.
    static int House(const TReference& r, double x, double margin = 0.1) {
        // A point this near a cusp could fall on either side of it in the chart, so callers get 0
        // and skip the check.
        for (int h = 1; h <= 12; ++h)
            if (std::fabs(DegreeDifference(x, r.Cusp[h])) < margin) return 0;
        for (int h = 1; h <= 12; ++h) {
            // Widths and offsets are folded so that a house may span 0 Aries: from 350 to 20 the
            // width is 30, and a point at 5 lies 15 inside. The index wraps from house 12 to house
            // 1.
            const double width = Normal(r.Cusp[h % 12 + 1] - r.Cusp[h]);
            if (Normal(x - r.Cusp[h]) < width) return h;
        }
        return 0;
    }

    // The remainder by 12 is needed because a tiny negative x can round to exactly 360 in Normal,
    // which would give index 12.
    static std::string SignCodeOfDegrees(double x) { return SignCode[static_cast<int>(Normal(x) / 30) % 12]; }
    // A tenth of a degree is 6 arc-minutes, more than the largest body tolerance of 3.5, so an
    // allowed deviation cannot carry a point across an unnoticed boundary.
    static bool NearSignBoundary(double x) {
        const double within = std::fmod(Normal(x), 30.0);
        return within < 0.1 || within > 29.9;
    }

    // The slot of the first aspect of a pair by the reference positions, -1 for none,
    // -2 when the pair lies too near an orb's edge to tell.
    static int FirstAspect(double a, double b, bool natal, int first) {
        // The arc is not folded at 180 degrees, so it can reach nearly 21600 minutes and k can
        // reach 24.
        const double arc = std::fabs(a - b) * 60;
        const int c = static_cast<int>(arc / 900);
        // Only the multiples of 15 degrees on either side of the arc can match. Neighbouring orbs
        // add up to 9 degrees at most, less than the 15 between slots, so no pair has two aspects
        // here.
        for (int k : {c, c + 1}) {
            const double deviation = std::fabs(arc - 900 * k);
            // Beyond the opposition the slots run back: k = 22, or 330 degrees, is slot 2 again.
            const int slot = k > 12 ? 24 - k : k;
            if (slot == 1 || slot == 5 || slot == 7 || slot == 11) continue;
            // As first point of a natal pair the North Node and the Ascendant take no aspect; in
            // synastry they do.
            if (natal && (first == 11 || first == 13)) return -1;
            // Within 6 minutes of the limit the small differences in position could decide, so the
            // pair is left undecided before the orb is applied.
            if (std::fabs(deviation - OrbDegrees[slot] * 60) < 6) return -2;
            if (deviation <= OrbDegrees[slot] * 60) return slot;
        }
        return -1;
    }

    // The tone that an aspect of the given slot between aspect points p and q must have.
    static std::string ExpectedTone(int slot, int p, int q, bool synastry) {
        // The two groups together cover points 1 to 14 without overlap, so a conjunction between
        // valid points never has the tone "U".
        const auto benefic = [](int x) {
            return x == 1 || x == 2 || x == 3 || x == 4 || x == 6 || x == 11 || x == 13 || x == 14;
        };
        const auto malefic = [](int x) { return x == 5 || x == 7 || x == 8 || x == 9 || x == 10 || x == 12; };
        switch (slot) {
        case -1: return "U";
        case 2:
        case 4:
        case 8: return "+";
        // This is the only slot besides the conjunction whose tone differs between natal and
        // synastry.
        case 10: return synastry ? "-" : "+";
        case 3:
        case 6:
        case 9:
        case 12: return "-";
        // This is reached by conjunctions. Natal ones follow the first point alone; in synastry
        // both points must be benefic for "+", and a single malefic one makes it "-".
        default:
            if (!synastry) return benefic(p) ? "+" : malefic(p) ? "-" : "U";
            if (benefic(p) && benefic(q)) return "+";
            return malefic(p) || malefic(q) ? "-" : "U";
        }
    }

    // Each chart gets a plain pointer to the other, while the fixture's array keeps ownership of
    // both.
    void Link(int a, int b) {
        Charts[a]->SetPartner(Charts[b].get());
        Charts[b]->SetPartner(Charts[a].get());
    }

    // Charts and Refs use the same index as People.
    std::array<std::unique_ptr<THoroscope>, std::size(People)> Charts;
    std::array<TReference, std::size(People)> Refs;
};

TEST_F(Couples, EachChartAgreesWithTheReference) {
    for (std::size_t i = 0; i < std::size(People); ++i) {
        const TPerson& p = People[i];
        const THoroscope& c = *Charts[i];
        SCOPED_TRACE(p.Name);
        ASSERT_TRUE(c.Active());
        for (int b = 1; b <= 11; ++b) {
            // Chart angles are in radians, so they are turned into degrees, folded across 0 Aries
            // and compared in arc-minutes.
            EXPECT_LE(std::fabs(DegreeDifference(double(c.PointAngle(b) * 180 / Pi), Refs[i].Point[b])) * 60,
                      BodyTolerance[b - 1])
                << "body " << b;
            // Sun and Moon never run backwards, and the node is left out. Near a station the
            // motion is almost zero and its sign uncertain, so bodies slower than 0.01 degrees a
            // day are skipped.
            if (b >= 3 && b <= 10 && std::fabs(Refs[i].Speed[b]) > 0.01) {
                EXPECT_EQ(c.IsRetrograde(b), Refs[i].Speed[b] < 0) << "body " << b;
            }
        }
        for (int h = 1; h <= 12; ++h)
            EXPECT_NEAR(DegreeDifference(double(c.CuspAngle(h) * 180 / Pi), Refs[i].Cusp[h]), 0, 0.05)
                << "cusp " << h;
    }
    // The Julian-era date and the polar latitude as such.
    const int julian = 3, polar = 4;
    EXPECT_TRUE(Charts[julian]->IsJulianDate());
    // Exact equality is possible because this birth has no zone or summer time: 10:00 is already
    // universal time.
    EXPECT_EQ(double(Charts[julian]->JulianDay()), swe_julday(1650, 6, 15, 10.0, SE_JUL_CAL));
    // Placidus houses are not defined for every degree above the polar circle, so the chart has to
    // change to Equal houses.
    EXPECT_EQ(Charts[polar]->HouseSystemInUse(), HouseEqual);
    EXPECT_EQ(Charts[2]->HouseSystemInUse(), HouseEqual);
}

TEST_F(Couples, SignHouseAndRulerCodes) {
    for (std::size_t i = 0; i < std::size(People); ++i) {
        const THoroscope& c = *Charts[i];
        const TReference& r = Refs[i];
        SCOPED_TRACE(People[i].Name);
        for (int p = 1; p <= 14; ++p) {
            if (!NearSignBoundary(r.Point[p])) {
                EXPECT_EQ(c.SignCodeOf(Codes[p - 1]), SignCodeOfDegrees(r.Point[p])) << Codes[p - 1];
            }
            const int house = House(r, r.Point[p]);
            if (p <= 12 && house != 0) {
                EXPECT_EQ(c.HouseCodeOf(Codes[p - 1]), TwoDigitText(house)) << Codes[p - 1];
            }
        }
        // The Descendant and the Imum Coeli are looked up at the whole degree opposite
        // the Ascendant and the Midheaven.
        if (!People[i].TimeUnknown) {
            for (const auto& [code, axis] : {std::pair{"DS", 13}, std::pair{"IC", 14}}) {
                // An Ascendant at 123.7 is cut to 123, and the Descendant is looked up at 303. If
                // the fraction is within 0.01 of a whole degree, the chart may cut to a
                // neighbouring degree, so such cases are skipped below.
                const double whole = std::floor(r.Point[axis]);
                const int house = House(r, std::fmod(whole + 180, 360.0));
                if (house != 0 && r.Point[axis] - whole > 0.01 && r.Point[axis] - whole < 0.99) {
                    EXPECT_EQ(c.HouseCodeOf(code), TwoDigitText(house)) << code;
                }
            }
        }
        if (!NearSignBoundary(r.Cusp[7])) {
            static const char* const rulers[] = {"MA", "VE", "ME", "MO", "SU", "ME",
                                                 "VE", "PL", "JU", "SA", "UR", "NE"};
            // The table runs by sign from Aries. An Ascendant at 100 degrees puts the Descendant
            // at 280, sign 9, whose ruler is Saturn.
            const std::string ruler = rulers[static_cast<int>(Normal(r.Cusp[1] + 180) / 30) % 12];
            EXPECT_EQ(c.DescendantRulerCode(), ruler);
            // "DR" stands in for whichever body rules the Descendant, so it must give the same
            // answers as that body's own code.
            EXPECT_EQ(c.SignCodeOf("DR"), c.SignCodeOf(ruler));
            EXPECT_EQ(c.HouseCodeOf("DR"), c.HouseCodeOf(ruler));
        }
    }
}

TEST_F(Couples, PairQueries) {
    const std::pair<int, int> pairs[] = {{0, 1}, {2, 3}, {4, 0}};
    for (const auto& [a, b] : pairs) {
        Link(a, b);
        const THoroscope& own = *Charts[a];
        const THoroscope& other = *Charts[b];
        const TReference& ra = Refs[a];
        const TReference& rb = Refs[b];
        SCOPED_TRACE(std::string(People[a].Name) + " with " + People[b].Name);
        // Without a birth time the Ascendant and Midheaven are left out on both sides. The limit
        // can be read from this chart alone because the one with the unknown time comes first in
        // its pair.
        const int n = own.TimeUnknown() ? 12 : 14;
        int tones = 0;
        std::set<std::string> toneKinds;
        for (int p = 1; p <= n; ++p) {
            // This chart's point is placed among the partner's cusps.
            const int house = House(rb, ra.Point[p]);
            if (p <= 12 && house != 0) {
                EXPECT_EQ(own.PartnerHouseCodeOf(Codes[p - 1]), TwoDigitText(house)) << Codes[p - 1];
            }
            for (int q = 1; q <= n; ++q) {
                // Synastry: this chart's point p against the partner's point q.
                const int slot = FirstAspect(ra.Point[p], rb.Point[q], false, p);
                // The answer -2 means too near an orb's edge, so neither slot nor tone is
                // compared.
                if (slot != -2) {
                    EXPECT_EQ(own.SynastryAspectSlot(Codes[p - 1], Codes[q - 1]), slot)
                        << Codes[p - 1] << "x" << Codes[q - 1];
                    const std::string tone = own.SynastryAspectTone(Codes[p - 1], Codes[q - 1]);
                    EXPECT_EQ(tone, ExpectedTone(slot, p, q, true))
                        << Codes[p - 1] << "x" << Codes[q - 1] << " slot " << slot;
                    tones += slot >= 0;
                    toneKinds.insert(tone);
                }
                if (slot >= 0) {
                    const std::string side = own.CrossAspectSide(Codes[p - 1], Codes[q - 1]);
                    EXPECT_TRUE(side == "X" || side == "Z");
                }
                // Natal, both orders of the pair.
                if (q > p) {
                    // The lower point number goes first, because the rule for the node and the
                    // Ascendant looks only at the first point.
                    const int natal = FirstAspect(ra.Point[p], ra.Point[q], true, p);
                    if (natal != -2) {
                        EXPECT_EQ(own.NatalAspectSlot(Codes[p - 1], Codes[q - 1]), natal)
                            << Codes[p - 1] << "-" << Codes[q - 1];
                        EXPECT_EQ(own.NatalAspectTone(Codes[p - 1], Codes[q - 1]),
                                  ExpectedTone(natal, p, q, false))
                            << Codes[p - 1] << "-" << Codes[q - 1] << " slot " << natal;
                    }
                }
            }
        }
        if (!own.TimeUnknown()) {
            for (const auto& [code, axis] : {std::pair{"DS", 13}, std::pair{"IC", 14}}) {
                const double whole = std::floor(ra.Point[axis]);
                const int house = House(rb, std::fmod(whole + 180, 360.0));
                if (house != 0 && ra.Point[axis] - whole > 0.01 && ra.Point[axis] - whole < 0.99) {
                    EXPECT_EQ(own.PartnerHouseCodeOf(code), TwoDigitText(house)) << code;
                }
            }
        }
        // These totals guard against a run in which nearly everything was skipped: some aspects
        // must have been compared, and every tone must have occurred.
        EXPECT_GT(tones, 5);
        EXPECT_EQ(toneKinds, (std::set<std::string>{"+", "-", "U"}));
        // "DR" of the second code is the partner's ruler, of the first this chart's.
        const std::string ownRuler = own.DescendantRulerCode(), otherRuler = other.DescendantRulerCode();
        for (const char* code : {"SU", "MO", "VE", "MA"}) {
            EXPECT_EQ(own.SynastryAspectTone(code, "DR"), own.SynastryAspectTone(code, otherRuler));
            EXPECT_EQ(own.SynastryAspectTone("DR", code), own.SynastryAspectTone(ownRuler, code));
            // Even in a natal query a second code of "DR" means the partner's ruler, looked up
            // among this chart's own points.
            EXPECT_EQ(own.NatalAspectTone(code, "DR"), own.NatalAspectTone(code, otherRuler));
            EXPECT_EQ(own.PartnerHouseCodeOf("DR"), own.PartnerHouseCodeOf(ownRuler));
        }
    }
}

TEST_F(Couples, CrossSidesFollowTheDegreesWithinTheSigns) {
    Link(0, 1);
    const THoroscope& own = *Charts[0];
    const TReference& ra = Refs[0];
    const TReference& rb = Refs[1];
    for (int p = 1; p <= 14; ++p) {
        for (int q = 1; q <= 14; ++q) {
            const double a = ra.Point[p], b = rb.Point[q];
            std::string expected;
            // Up to 15 degrees apart, the longitudes themselves are compared, and the smaller one
            // on this chart's side gives "X". The difference is not folded, so pairs across 0
            // Aries go to the other branch.
            if (std::fabs(a - b) <= 15) {
                if (std::fabs(std::fabs(a - b) - 15) < 0.1 || std::fabs(a - b) < 0.1) continue;
                expected = a < b ? "X" : "Z";
            } else {
                double wa = std::fmod(a, 30.0), wb = std::fmod(b, 30.0);
                if (std::fabs(std::fabs(wa - wb) - 15) < 0.1 || std::fabs(wa - wb) < 0.1 || wa < 0.1 ||
                    wb < 0.1 || wa > 29.9 || wb > 29.9)
                    continue;
                // The shorter way round the sign decides. For 359 and 2 degrees the places are 29
                // and 2; they differ by 27, so the 2 becomes 32 and the result is "X". At most one
                // of these two shifts applies, since either leaves a gap below 15.
                if (wb > wa && wb - wa > 15) wa += 30;
                if (wa > wb && wa - wb > 15) wb += 30;
                expected = wa < wb ? "X" : "Z";
            }
            EXPECT_EQ(own.CrossAspectSide(Codes[p - 1], Codes[q - 1]), expected)
                << Codes[p - 1] << " " << Codes[q - 1];
        }
    }
    // The Descendant is not among the fourteen aspect points, so it has no side.
    EXPECT_EQ(own.CrossAspectSide("DS", "SU"), "U");
}

// Nothing is linked here, so each query must fall back to its own answer for no result: "99" for
// houses, "U" for tones and sides, -1 for numbers.
TEST_F(Couples, WithoutAPartner) {
    const THoroscope& alone = *Charts[0];
    EXPECT_EQ(alone.PartnerHouseCodeOf("SU"), "99");
    EXPECT_EQ(alone.PartnerHouseCodeOf("DR"), "99");
    EXPECT_EQ(alone.NatalAspectTone("SU", "MO"), "U");
    EXPECT_EQ(alone.SynastryAspectTone("SU", "MO"), "U");
    EXPECT_EQ(alone.CrossAspectSide("SU", "MO"), "U");
    // The natal queries fail as well, because "DR" as second code needs the partner's ruler.
    EXPECT_EQ(alone.NatalAspectSlot("SU", "DR"), -1);
    EXPECT_EQ(alone.NatalAspectIndex("SU", "DR"), -1);
    EXPECT_EQ(alone.SynastryAspectSlot("SU", "DR"), -1);
    EXPECT_EQ(alone.SynastryAspectOrb("SU", "DR"), -1);
}

}  // namespace
