// The worked examples of the chart calculation, one table: arithmetic and calendars,
// time base, ephemeris reading, houses, aspects and the chart's code queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "astro/aspects.h"
#include "astro/chart_math.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"
#include "astro/houses.h"
#include "ephemeris_files.h"

namespace {

// Turns a number into text with fixed decimals. The examples compare texts, so the number of
// decimals is also the tolerance of the comparison.
std::string Num(long double x, int decimals = 6) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Lf", decimals, x);
    return buffer;
}

std::string Deg(long double radians, int decimals = 2) {
    // fmod keeps the sign of its argument, so a negative angle gets one full turn added.
    long double d = std::fmod(radians * 180 / Pi, 360.0L);
    if (d < 0) d += 360;
    // Rounding can reach the full circle after the reduction: 359.999 would print as 360.00 with
    // two decimals. It is shown as 0.00 instead, so that one direction has one text.
    if (std::stold(Num(d, decimals)) >= 360) d = 0;
    return Num(d, decimals);
}

// Bodies standing still where the chart examples need them: Venus and Mars in
// conjunction, the Sun and Pluto 150 degrees apart.
const double StillDegrees[EphemerisBodyCount + 1] = {0,   10,  135, 50,  100,     100.5,
                                                     200, 250, 300, 330, 160.005, 40};

// Fixture for the table of examples. It writes an ephemeris with fixed positions, in which the
// longitudes are the same on every date, so the expected aspects do not depend on the birth date
// chosen.
class WorkedExamples : public ::testing::Test {
protected:
    // Must stay above Still, whose initializer asks it for a path: members are initialized in the
    // order of their declaration.
    TTempFolder Folder;
    std::string Still = Folder.Path("still.izi");

    void SetUp() override { WriteStillEphemeris(Still, StillDegrees); }

    static void Orbs(THoroscope& c, int degrees) {
        for (int slot = 1; slot <= 13; ++slot)
            for (int point = 1; point <= 14; ++point) c.SetOrb(slot, point, degrees);
    }

    // A chart in Copenhagen whose Descendant lies a few degrees before the Sun at 10
    // degrees, so that the Sun stands in house 7.
    std::unique_ptr<THoroscope> SunInSeventh() {
        // The ephemeris reader is one shared object, and earlier examples leave other files open
        // in it, so the still one is opened again here.
        TEphemerisFile::Instance().Open(Still);
        auto c = std::make_unique<THoroscope>();
        c->SetBirthDate(1980.0601L);
        c->SetLatitude(55.41L);
        c->SetLongitude(-12.34L);
        Orbs(*c, 8);
        // Switched on before the search, so that each new birth time gives new cusps to look at.
        c->SetActive(true);
        // Steps of 0.05 decimal hours, three minutes. The setter wants hours.minutes, so the
        // fraction is multiplied by 0.6: 2.25 hours becomes 2.15, a quarter past two.
        for (long double t = 0; t < 24; t += 0.05L) {
            c->SetBirthTime(Int(t) + Frac(t) * 0.6L);
            // With cusp 7 between 3 and 9 degrees and cusp 8 beyond 10, the Sun at 10 degrees
            // falls into house 7.
            if (c->CuspLongitude(7) > 3 && c->CuspLongitude(7) < 9 && c->CuspLongitude(8) > 10) return c;
        }
        // No birth time fitted. The examples that need this chart test for null and answer with
        // the text "no chart".
        return nullptr;
    }

    // Writes an ephemeris from the given samples, reads the window for the day d days after its
    // start and returns the interpolated longitude of one body in minutes of arc, the unit of the
    // samples. The direction is handed back when the caller asks for it.
    std::string OnSteadyFile(const TSampleFunction& samples, long double d, int body,
                             bool* retrograde = nullptr) {
        // The same path is used at each call. Opening it again after writing makes the reader work
        // with the new samples.
        const std::string path = Folder.Path("steady.izi");
        WriteEphemeris(path, 20, samples);
        TEphemerisFile::Instance().Open(path);
        TEphemerisWindow window;
        TEphemerisFile::Instance().ReadWindow(EphemerisStartJD + d, window);
        bool r = false;
        const long double l = InterpolateBody(window, body, r);
        if (retrograde) *retrograde = r;
        // Back from radians to degrees and then to minutes, so that the result can be set beside
        // the sample values.
        return Num(l * 180 / Pi * 60, 4);
    }
};

// One row of the table. Actual is a function and runs when the loop reaches the row, so a row can
// build on what earlier rows left behind.
struct TExample {
    const char* Name;
    std::function<std::string()> Actual;
    std::string Expected;
};

TEST_F(WorkedExamples, AllAsOneTable) {
    // These three charts are shared by several rows through their captures, which makes the order
    // of the rows part of the test: the time base keeps its date, and the chart with the Sun in
    // house 7 is built once and later given the partner.
    THoroscope timeBase;
    std::unique_ptr<THoroscope> seventh;
    THoroscope partner;

    const TExample examples[] = {
        // Angles, packed values, calendars.
        {"DegMinToDecimal(12.30)", [] { return Num(DegMinToDecimal(12.30L)); }, "12.500000"},
        {"DecimalToDegMin(12.5)", [] { return Num(DecimalToDegMin(12.5L)); }, "12.300000"},
        {"DegMinToDecimal(-0.30)", [] { return Num(DegMinToDecimal(-0.30L)); }, "-0.500000"},
        {"HmsToDecimal(10.3015)", [] { return Num(HmsToDecimal(10.3015L)); }, "10.504167"},
        {"HmsToDecimal(-1.30)", [] { return Num(HmsToDecimal(-1.30L)); }, "-1.500000"},
        {"DayNumberOfDate(1, 1, 1900, Gregorian)",
         [] { return std::to_string(DayNumberOfDate(1, 1, 1900, false)); }, "0"},
        {"DayNumberOfDate(15, 10, 1582, Gregorian)",
         [] { return std::to_string(DayNumberOfDate(15, 10, 1582, false)); }, "-115860"},
        {"DayNumberOfDate(1, 1, 1900, Julian)",
         [] { return std::to_string(DayNumberOfDate(1, 1, 1900, true)); }, "12"},
        {"JulianDayOfDate(2000, 1, Gregorian, 1.5)",
         [] { return Num(JulianDayOfDate(2000, 1, true, 1.5L), 1); }, "2451545.0"},
        {"JulianDayOfDateNumber(15821015, Gregorian)",
         [] { return Num(JulianDayOfDateNumber(15821015, true), 1); }, "2299160.5"},
        {"JulianDayOfDateNumber(15821004, Julian)",
         [] { return Num(JulianDayOfDateNumber(15821004, false), 1); }, "2299159.5"},
        {"DateNumberOfJulianDay(2299161, 2299160.5)",
         [] { return std::to_string(DateNumberOfJulianDay(2299161, 2299160.5L)); }, "15821015"},
        {"DateNumberOfJulianDay(2299161, 2299159.5)",
         [] { return std::to_string(DateNumberOfJulianDay(2299161, 2299159.5L)); }, "15821004"},
        {"AngleOf(1, 0)", [] { return Num(AngleOf(1, 0)); }, Num(0)},
        {"AngleOf(0, 1)", [] { return Num(AngleOf(0, 1)); }, Num(HalfPi)},
        {"AngleOf(-1, 0)", [] { return Num(AngleOf(-1, 0)); }, Num(Pi)},
        {"AngleOf(0, -1)", [] { return Num(AngleOf(0, -1)); }, Num(3 * HalfPi)},
        {"NormalizeAngle(-0.1)", [] { return Num(NormalizeAngle(-0.1L), 12); }, Num(TwoPi - 0.1L, 12)},
        {"NormalizeAngle(7)", [] { return Num(NormalizeAngle(7), 12); }, Num(7 - TwoPi, 12)},
        {"SplitSignDegree(275.5)",
         [] {
             std::uint8_t s;
             long double d;
             SplitSignDegree(275.5L, s, d);
             return std::to_string(s) + " " + Num(d, 1);
         },
         "9 5.5"},
        {"SafeArcSin(-1)", [] { return Num(SafeArcSin(-1)); }, Num(-HalfPi)},

        // Time base.
        {"23.00 local, zone 5 west: UT, offset, JD",
         [&] {
             // 23 + 5 gives 28 hours of universal time. It is not reduced below 24 and the day
             // offset stays 0, so the Julian day is midnight of 10 March plus 28/24 of a day.
             timeBase.SetBirthDate(1990.0310L);
             timeBase.SetBirthTime(23);
             timeBase.SetZoneTime(5);
             timeBase.SetSummerTime(0);
             return Num(timeBase.UT(), 2) + " " + Num(timeBase.DayOffset(), 0) + " " +
                    Num(timeBase.JulianDay() - JulianDayOfDate(1990, 3, true, 10), 6);
         },
         "28.00 0 " + Num(28.0L / 24)},
        {"1.00 local, zone 3 east, summer 1: a day back",
         [&] {
             // The date is still 10 March from the row above. 1 - 3 - 1 = -3 hours, so a day is
             // added to the time and taken from the date: 21.00 with offset -1, and the day number
             // is that of 9 March.
             timeBase.SetBirthTime(1);
             timeBase.SetZoneTime(-3);
             timeBase.SetSummerTime(1);
             return Num(timeBase.UT(), 2) + " " + Num(timeBase.DayOffset(), 0) + " " +
                    Num(timeBase.JulianDay() - JulianDayOfDate(1990, 3, true, 9), 6) + " " +
                    Num(timeBase.DayNumber() - DayNumberOfDate(9, 3, 1990, false), 0);
         },
         "21.00 -1 " + Num(21.0L / 24) + " 0"},
        {"1582.1004 before a Gregorian start of 1582.1015 is Julian",
         [&] {
             THoroscope c;
             // The calendar changes on this date. 4 October 1582 lies before it and is read as
             // Julian, which makes it the day directly before 15 October Gregorian: 2299159.5
             // against 2299160.5, and day -115861 against -115860.
             c.SetGregorianStart(1582.1015L);
             c.SetBirthDate(1582.1004L);
             return std::string(c.IsJulianDate() ? "julian " : "gregorian ") + Num(c.JulianDay(), 1) + " " +
                    Num(c.DayNumber(), 0);
         },
         "julian 2299159.5 -115861"},
        {"latitude 70 north forces Equal, 50 gives the chosen system back",
         [] {
             // The chart stays off: the system in use follows the latitude alone. 2 is Equal, and
             // 0 is the system a new chart has.
             THoroscope c;
             c.SetLatitude(70);
             const int a = c.HouseSystemInUse();
             c.SetLatitude(50);
             return std::to_string(a) + " " + std::to_string(c.HouseSystemInUse());
         },
         "2 0"},
        {"setting BirthDate to its value changes nothing",
         [&] {
             // Switching on reads positions, so a file must be open. 1900.0101 is the date a new
             // chart already has, hence no change.
             TEphemerisFile::Instance().Open(Still);
             THoroscope c;
             c.SetActive(true);
             int changes = 0;
             c.OnChange = [&](THoroscope*) { ++changes; };
             c.SetBirthDate(1900.0101L);
             return std::to_string(changes);
         },
         "0"},
        {"weekday of JD 2451545.0",
         [] {
             // Noon on 1 January 2000 is JD 2451545.0, a Saturday, which counts as 6.
             THoroscope c;
             c.SetBirthDate(2000.0101L);
             c.SetBirthTime(12);
             return std::to_string(c.Weekday());
         },
         "6"},

        // Ephemeris reading.
        {"record start gives the tabulated sample",
         [&] {
             // Samples stand 32 days apart, so day 5 * 32 falls on sample 5: 500 + 25 * 13 = 825.
             // No interpolation error may show there, although the samples around it are uneven.
             return OnSteadyFile(
                 [](int, std::int64_t g) { return static_cast<int>(500 + (g * g * 13) % 3000); }, 5 * 32, 1);
         },
         Num(500 + (25 * 13) % 3000, 4)},
        {"21590 then 10 is unwrapped and reduced",
         [&] {
             // Sample 5 is 21590 and sample 6 is 21610, stored as 10 after the full circle of
             // 21600 minutes. Halfway between them the answer is 21600, reduced to 0. An average
             // of the stored values would give 10800, the opposite side of the sky.
             return OnSteadyFile(
                 [](int, std::int64_t g) {
                     // The remainder is taken twice because % keeps the sign in C++: adding 21600
                     // in between also brings negative sums into the circle.
                     return static_cast<int>(((21590 + 20 * (g - 5)) % 21600 + 21600) % 21600);
                 },
                 5 * 32 + 16, 1);
         },
         "0.0000"},
        {"Mercury decreasing is retrograde, the Sun never",
         [&] {
             // Both flags start with the opposite of the expected answer, so that the call has to
             // set them.
             bool mercury = false, sun = true;
             OnSteadyFile([](int, std::int64_t g) { return static_cast<int>(9000 - 5 * g); }, 100.25L, 3,
                          &mercury);
             // The same falling samples as for Mercury. The longitude goes backwards, but the Sun
             // is still reported as direct.
             OnSteadyFile([](int, std::int64_t g) { return static_cast<int>(9000 - 5 * g); }, 100.25L, 1,
                          &sun);
             return std::string(mercury ? "R" : "D") + (sun ? "R" : "D");
         },
         "RD"},
        {"South Node opposite the North Node",
         [&] {
             TEphemerisFile::Instance().Open(Still);
             THoroscope c;
             c.SetBirthDate(1980.0601L);
             c.SetActive(true);
             return Deg(c.PointAngle(12) - c.PointAngle(11), 6);
         },
         "180.000000"},
        {"equal longitudes keep the sorted order",
         [&] {
             // The eleven bodies of the file share one longitude, and the South Node follows at
             // 280 degrees. The sort must leave equal angles in the order of their numbers.
             const double same[EphemerisBodyCount + 1] = {0,   100, 100, 100, 100, 100,
                                                          100, 100, 100, 100, 100, 100};
             const std::string path = Folder.Path("same.izi");
             WriteStillEphemeris(path, same);
             TEphemerisFile::Instance().Open(path);
             THoroscope c;
             c.SetBirthDate(1980.0601L);
             c.SetActive(true);
             std::string order;
             for (int k = 1; k <= 12; ++k) order += std::to_string(c.DrawingOrder(k)) + " ";
             return order;
         },
         "1 2 3 4 5 6 7 8 9 10 11 12 "},

        // Houses, latitude 51.30 north at RAMC 0 with an obliquity of 23.44 degrees.
        {"Placidus cusps 10 11 12 1 2 3",
         [] {
             // 51.30 is 51 degrees 30 minutes, so it is unpacked to 51.5 before it becomes
             // radians. One frame serves all six cusps.
             THouseFrame f{DegToRad(HmsToDecimal(51.30L)), 23.44L * Pi / 180};
             std::string s;
             for (int h : {10, 11, 12, 1, 2, 3}) s += Deg(f.Cusp(HousePlacidus, h, 0)) + " ";
             return s;
         },
         "0.00 38.65 82.44 116.57 132.62 152.55 "},
        {"Koch cusps 10 11 12 1 2 3",
         [] {
             THouseFrame f{DegToRad(HmsToDecimal(51.30L)), 23.44L * Pi / 180};
             std::string s;
             // Cusps 10 and 1 come out as in the Placidus row, 0.00 and 116.57. The two systems
             // differ in the cusps between them.
             for (int h : {10, 11, 12, 1, 2, 3}) s += Deg(f.Cusp(HouseKoch, h, 0)) + " ";
             return s;
         },
         "0.00 59.50 92.73 116.57 137.91 158.88 "},
        {"Equal cusps 10 11 12 1 2 3",
         [] {
             THouseFrame f{DegToRad(HmsToDecimal(51.30L)), 23.44L * Pi / 180};
             std::string s;
             // Counted from the Ascendant at 116.57, the tenth cusp is 90 degrees earlier at
             // 26.57, although the Midheaven is at 0.00 here.
             for (int h : {10, 11, 12, 1, 2, 3}) s += Deg(f.Cusp(HouseEqual, h, 0)) + " ";
             return s;
         },
         "26.57 56.57 86.57 116.57 146.57 176.57 "},
        {"a longitude on a cusp belongs to the house it begins",
         [&] {
             // Builds the chart that the rows on code queries use further down. If this row moves
             // below them, they answer "no chart".
             seventh = SunInSeventh();
             if (!seventh) return std::string("no chart");
             std::string s;
             // The longitude is exactly the cusp, and house h must claim it, not the house before.
             for (int h : {1, 4, 7, 12})
                 s += std::to_string(seventh->HouseOfLongitude(seventh->CuspLongitude(h)));
             return s;
         },
         "14712"},

        // Aspects.
        {"Sun 10, Moon 130, orb 8 for trines",
         [] {
             AspectLongitudes l{};
             // The other points are spread 7.3 degrees apart, so that no pair of them makes an
             // exact aspect. Their orbs are zero, and the one record can come from the Sun and
             // Moon alone.
             for (int p = 1; p <= 14; ++p) l[p] = (200 + 7.3L * p) * Pi / 180;
             l[1] = 10 * Pi / 180;
             l[2] = 130.005L * Pi / 180;
             OrbMatrix o{};
             // Slot 8 times 15 degrees is the trine, and 480 minutes is an orb of 8 degrees for
             // both points. The distance of 120.005 degrees is off by 0.3 minutes, which reads as
             // a deviation of 0.
             o[8][1] = o[8][2] = 480;
             TAspectList list;
             CalculateNatalAspects(l, 14, o, list);
             return std::to_string(list.Count) + " " + std::to_string(list.Records[1].Slot) + " " +
                    Num(list.Records[1].Deviation, 0);
         },
         "1 8 0"},
        {"Sun 350, Moon 12: semi-sextile at 480",
         [] {
             AspectLongitudes l{};
             for (int p = 1; p <= 14; ++p) l[p] = (200 + 7.3L * p) * Pi / 180;
             // The distance runs across 0 degrees: 21.995 degrees, which is 8.005 short of 30.
             // That is 480.3 minutes, counted as 480, and a deviation equal to the orb is still an
             // aspect.
             l[1] = 350.005L * Pi / 180;
             l[2] = 12 * Pi / 180;
             OrbMatrix o{};
             o[2][1] = o[2][2] = 480;
             TAspectList list;
             CalculateNatalAspects(l, 14, o, list);
             return std::to_string(list.Count) + " " + std::to_string(list.Records[1].Slot) + " " +
                    Num(list.Records[1].Deviation, 0);
         },
         "1 2 480"},
        {"nodes: no natal aspect, a synastry one",
         [] {
             AspectLongitudes l{};
             for (int p = 1; p <= 14; ++p) l[p] = (200 + 7.3L * p) * Pi / 180;
             // The nodes oppose each other in every chart, so the natal list leaves that pair out.
             // In the second chart they change places, which puts one chart's point 11 exactly on
             // the other's point 12. With orbs of zero, just such exact aspects count.
             l[11] = 40 * Pi / 180;
             l[12] = 220 * Pi / 180;
             AspectLongitudes q = l;
             q[11] = 220 * Pi / 180;
             q[12] = 40 * Pi / 180;
             OrbMatrix o{};
             TAspectList natal, synastry;
             CalculateNatalAspects(l, 14, o, natal);
             CalculateSynastryAspects(l, q, 14, o, synastry);
             bool nodes = false;
             for (int k = 1; k <= synastry.Count; ++k)
                 nodes |= synastry.Records[k].FirstPoint == 11 && synastry.Records[k].SecondPoint == 12;
             return std::to_string(natal.Count) + (nodes ? " yes" : " no");
         },
         "0 yes"},
        {"with a 151st aspect the count stays 150",
         [] {
             AspectLongitudes l{};
             // Fourteen points within 0.13 radians, about 7.4 degrees, and orbs of 900 minutes, 15
             // degrees: each of the 14 * 14 = 196 pairs is a conjunction. The list fills up at 150
             // and the rest are dropped without an error.
             for (int p = 1; p <= 14; ++p) l[p] = p * 0.01L;
             OrbMatrix o{};
             for (auto& row : o) row.fill(900);
             TAspectList list;
             CalculateSynastryAspects(l, l, 14, o, list);
             return std::to_string(list.Count);
         },
         "150"},

        // The chart's code queries.
        {"SignCodeOf(ABC)", [&] { return seventh ? seventh->SignCodeOf("ABC") : "no chart"; }, "XX"},
        {"SignCodeOf(DS) is opposite the Ascendant's sign",
         [&] {
             if (!seventh) return std::string("no chart");
             // The seventh cusp was chosen between 3 and 9 degrees, so the Ascendant is in sign 6
             // and (6 + 6) % 12 = 0 is Aries.
             return seventh->SignCodeOf("DS") + " " +
                    SignCode[(static_cast<int>(seventh->CuspLongitude(1) / 30) + 6) % 12];
         },
         "AR AR"},
        {"HouseCodeOf(SU) for a Sun in house 7",
         [&] { return seventh ? seventh->HouseCodeOf("SU") : "no chart"; }, "07"},
        {"HouseCodeOf(DS) is the house of the degree opposite the Ascendant",
         [&] {
             if (!seventh) return std::string("no chart");
             const std::string h = seventh->HouseCodeOf("DS");
             // The Descendant lies exactly on cusp 7, and rounding may put it to either side, so
             // both houses are accepted.
             return std::string(h == "06" || h == "07" ? "06 or 07" : h);
         },
         "06 or 07"},
        {"without a partner: 99 and U",
         [&] {
             if (!seventh) return std::string("no chart");
             // Has to run before the next row, which sets the partner. The tone of the natal
             // aspect is also U here, although Venus and Mars stand half a degree apart in this
             // chart. DR names no point, hence slot -1.
             return seventh->PartnerHouseCodeOf("SU") + " " + seventh->NatalAspectTone("VE", "MA") + " " +
                    seventh->SynastryAspectTone("VE", "MA") + " " + seventh->CrossAspectSide("SU", "MO") +
                    " " + std::to_string(seventh->NatalAspectSlot("VE", "DR"));
         },
         "99 U U U -1"},
        {"natal Venus-Mars conjunction: + from Venus, - from Mars",
         [&] {
             if (!seventh) return std::string("no chart");
             // The partner reads the same still ephemeris, so its planets have the same longitudes
             // and just its houses differ. The link made here is also what the two synastry rows
             // below rely on.
             partner.SetBirthDate(1985.0101L);
             partner.SetLatitude(-33.52L);
             partner.SetLongitude(-151.13L);
             Orbs(partner, 8);
             partner.SetActive(true);
             seventh->SetPartner(&partner);
             partner.SetPartner(seventh.get());
             // The answer depends on which planet is named first, so both orders are asked.
             return seventh->NatalAspectTone("VE", "MA") + seventh->NatalAspectTone("MA", "VE");
         },
         "+-"},
        {"synastry Venus-Mars conjunction: - either way",
         [&] {
             return seventh
                        ? seventh->SynastryAspectTone("VE", "MA") + seventh->SynastryAspectTone("MA", "VE")
                        : "no chart";
         },
         "--"},
        {"quincunx: + within one chart, - between the charts",
         [&] {
             // The Sun at 10 and Pluto at 160.005 degrees are a quincunx apart. Both charts have
             // these positions, so the same aspect is found within the chart and between the two,
             // and just the tone differs.
             return seventh ? seventh->NatalAspectTone("SU", "PL") + seventh->SynastryAspectTone("SU", "PL")
                            : "no chart";
         },
         "+-"},
        {"PointIndexOf(DR)", [] { return std::to_string(THoroscope::PointIndexOf("DR")); }, "0"},
        {"GetTxHouseStory(6) reads zeros, (5) raises",
         [] {
             THoroscope c;
             std::uint8_t b[TxHouseStorySize];
             // Ones beforehand, so that zeros afterwards must have been written by the call.
             std::fill(b, b + TxHouseStorySize, 1);
             c.GetTxHouseStory(6, b);
             std::string s = std::all_of(b, b + TxHouseStorySize, [](std::uint8_t x) { return x == 0; })
                                 ? "zeros"
                                 : "bytes";
             try {
                 c.GetTxHouseStory(5, b);
             } catch (const EHoroscopeException& e) { s += std::string(" ") + e.what(); }
             return s;
         },
         "zeros Invalid index in GetTxHouseStory!"},
        {"a place name keeps its parentheses outside double-byte systems",
         [] {
             THoroscope c;
             c.SetPlaceName("Roskilde (Sj\xC3\xA6lland)");
             return c.PlaceName();
         },
         "Roskilde (Sj\xC3\xA6lland)"},
    };
    // Runs the rows from top to bottom, as the shared charts require. EXPECT_EQ lets the rest of
    // the table run after a row that fails.
    for (const auto& e : examples) EXPECT_EQ(e.Actual(), e.Expected) << e.Name;
    // The reader outlives this fixture, so the file from its folder is closed here and not left
    // open for later tests.
    TEphemerisFile::Instance().Close();
}

}  // namespace
