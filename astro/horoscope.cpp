/*
 * Holds one person's chart: takes birth data, derives the time base from it, and computes houses,
 * positions and aspects for the code queries to read. A setter that changes a value marks what is
 * stale and, on an active chart, runs Recalculate. That settles time base and house system, then
 * computes houses, bodies, cusp array and aspects in this order. Slots 1 to 12 hold bodies and
 * nodes, 13 the meridian, 14 to 18 the cusps 11, 12, 1, 2, 3. Charts can be linked as partners,
 * with a back list that clears the link when one is destroyed.
 */
#include "astro/horoscope.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "astro/busy_cursor.h"
#include "astro/chart_math.h"
#include "astro/ephemeris.h"
#include "astro/houses.h"
#include "astro/wheel_link.h"

namespace {

constexpr long double LatitudeLimit = 90, LongitudeLimit = 180, TimeLimit = 24, OffsetLimit = 12;
// Zone times run from 12 h west (positive) to 14 h east (negative): Kiribati's
// Line Islands keep +14, Samoa and Tonga +13, Chatham +12:45.
constexpr long double ZoneWestLimit = 12, ZoneEastLimit = 14;

// Both ends belong to the range. A NaN fails the comparisons and so counts as outside.
bool Within(long double v, long double low, long double high) { return v >= low && v <= high; }

std::string TwoDigits(int n) { return n >= 0 && n <= 9 ? "0" + std::to_string(n) : std::to_string(n); }

// Points whose conjunctions count as harmonious or as tense (0-based indexes).
bool IsBenefic(int index) {
    switch (index) {
    case plSun:
    case plMoon:
    case plMercury:
    case plVenus:
    case plJupiter:
    case plNorthNode:
    case plAsc:
    case plMc: return true;
    default: return false;
    }
}

bool IsMalefic(int index) {
    switch (index) {
    case plMars:
    case plSaturn:
    case plUranus:
    case plNeptune:
    case plPluto:
    case plSouthNode: return true;
    default: return false;
    }
}

std::string RulerOfSign(const std::string& sign) {
    static const struct {
        const char* Sign;
        const char* Ruler;
    } rulers[] = {{"LE", "SU"}, {"CN", "MO"}, {"GE", "ME"}, {"VI", "ME"}, {"TA", "VE"}, {"LI", "VE"},
                  {"AR", "MA"}, {"SG", "JU"}, {"CP", "SA"}, {"AQ", "UR"}, {"PI", "NE"}, {"SC", "PL"}};
    for (const auto& r : rulers)
        if (sign == r.Sign) return r.Ruler;
    return "";
}

// The lower cusp belongs to the house, the upper one to the next. A house across 0 Aries has c1 >
// c2 and is tested in two parts: from 350 to 20, 355 passes the first and 10 the second, while 20
// is outside.
bool InHouse(long double x, long double c1, long double c2) {
    const bool wrap = c1 > c2;
    const long double upper = wrap ? 360 : c2;
    return (x >= c1 && x < upper) || (wrap && x >= 0 && x < c2);
}

// The text cut after its first n characters (UTF-8 sequences are kept whole).
std::string FirstCharacters(const std::string& text, int n) {
    std::size_t at = 0;
    // Only lead bytes are counted, and the scan stops at the lead byte of character n + 1, so
    // character n keeps its trailing bytes.
    for (int count = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // continuation byte
        if (count++ == n) break;
    }
    return text.substr(0, at);
}

// How far below a full turn a turned cusp may lie and still be 0 Aries (radians).
constexpr long double TurnedCuspTolerance = 1e-12L;

// The whole degrees decide the sign, so a value in degrees and minutes works too: 95.40 gives 3.
// Exactly 360 gives 12 % 12 = 0. The argument must not be negative.
int SignOfLongitude(long double degrees) {
    return static_cast<int>(static_cast<std::int64_t>(degrees / 30) % 12);
}

}  // namespace

THoroscope::THoroscope() : FObliquity(StartObliquity) {
    for (int k = 1; k <= 12; ++k) FDrawingOrder[k] = k;
    FDrawingOrder[13] = 1;
}

// ---------------------------------------------------------------- setters

void THoroscope::SetFirstName(const std::string& v) { FFirstName = FirstCharacters(v, NameLength); }

void THoroscope::SetLastName(const std::string& v) { FLastName = FirstCharacters(v, NameLength); }

void THoroscope::SetStateName(const std::string& v) { FStateName = FirstCharacters(v, NameLength); }

void THoroscope::SetPlaceName(const std::string& v) {
    // Names in parentheses are stripped only on double-byte code-page systems; this
    // system keeps text in UTF-8, so the name is stored as given.
    FPlaceName = v;
}

// The range-checked setters share this order: an unchanged value returns without work, and a bad
// one throws before anything is stored. An exception from the recalculation in TimeBaseChanged
// comes later, when the new value is already in place.
void THoroscope::SetLatitude(long double v) {
    if (v == FLatitude) return;
    if (!Within(v, -LatitudeLimit, LatitudeLimit)) throw EHoroscopeException("Incorrect Latitude Value!");
    FLatitude = v;
    TimeBaseChanged();
}

void THoroscope::SetLongitude(long double v) {
    if (v == FLongitude) return;
    if (!Within(v, -LongitudeLimit, LongitudeLimit)) throw EHoroscopeException("Incorrect Longitude Value!");
    FLongitude = v;
    TimeBaseChanged();
}

void THoroscope::SetBirthTime(long double v) {
    if (v == FBirthTime) return;
    if (!Within(v, 0, TimeLimit)) throw EHoroscopeException("Incorrect Time Value!");
    FBirthTime = v;
    TimeBaseChanged();
}

void THoroscope::SetZoneTime(long double v) {
    if (v == FZoneTime) return;
    if (!Within(v, -ZoneEastLimit, ZoneWestLimit)) throw EHoroscopeException("Incorrect Zone Time!");
    FZoneTime = v;
    TimeBaseChanged();
}

void THoroscope::SetSummerTime(long double v) {
    if (v == FSummerTime) return;
    if (!Within(v, -OffsetLimit, OffsetLimit)) throw EHoroscopeException("Incorrect Summer Time!");
    FSummerTime = v;
    TimeBaseChanged();
}

void THoroscope::SetBirthDate(long double v) {
    if (v == FBirthDate) return;
    // Any date is taken, but it has to be a number that splits into year, month, day.
    if (!(std::fabs(v) < 1000000)) throw EHoroscopeException("Incorrect Date Value!");
    FBirthDate = v;
    // The date is packed as year.mmdd. For 1985.0723 the casts see 198507.231 and 19850723.001,
    // which give month 7 and day 23. The added 0.001 makes up for a product that rounding left
    // just under a whole number.
    FYear = static_cast<int>(v);
    FMonth = static_cast<int>(static_cast<std::int64_t>(v * 100 + 0.001L) % 100);
    FDay = static_cast<int>(static_cast<std::int64_t>(v * 10000 + 0.001L) % 100);
    TimeBaseChanged();
}

void THoroscope::SetGregorianStart(long double v) {
    if (v == FGregorianStart) return;
    FGregorianStart = v;
    TimeBaseChanged();
}

void THoroscope::SetTimeUnknown(bool v) {
    if (v == FTimeUnknown) return;
    FTimeUnknown = v;
    TimeBaseChanged();
}

bool THoroscope::IsJulianDate() const { return FBirthDate < FGregorianStart; }

// Years outside 1500 .. 2099 are ignored without an error. The end is kept 1 to 3 years after the
// start: for a new start of 2000, an end of 2003 stays, while 2010 becomes 2001. SetToYear mirrors
// this and moves the start.
void THoroscope::SetFromYear(int v) {
    if (v == FFromYear || v < 1500 || v >= 2100) return;
    if (v >= FToYear || v + 3 < FToYear) FToYear = v + 1;
    FFromYear = v;
    FDirty |= DirtyYears;
    if (FActive) Recalculate();
}

void THoroscope::SetToYear(int v) {
    if (v == FToYear || v <= 1500 || v > 2100) return;
    if (FFromYear >= v || FFromYear + 3 < v) FFromYear = v - 1;
    FToYear = v;
    FDirty |= DirtyYears;
    if (FActive) Recalculate();
}

void THoroscope::SetHouseSystem(std::uint8_t v) {
    if (v == FHouseSystem) return;
    FHouseSystem = v;
    ChooseHouseSystem();
    FDirty = 255;
    if (FActive) Recalculate();
}

void THoroscope::SetOptions(std::uint8_t v) {
    if (v == FOptions) return;
    if ((v ^ FOptions) & 1) {
        FNatal.Count = 0;
        if (v & 1)
            FDirty |= DirtyAspects;
        else
            FDirty &= static_cast<std::uint16_t>(~DirtyAspects);
    }
    FOptions = v;
    if (FActive) Recalculate();
}

// The wheel and the partner links may hold this chart's address, so they are told or cleared here.
// Charts that had it as partner are marked but not recalculated; their next pass compares them
// with themselves.
THoroscope::~THoroscope() {
    if (FWheel) FWheel->ChartDestroyed(this);
    if (FPartner) std::erase(FPartner->FPartnerOf, this);
    for (THoroscope* chart : FPartnerOf) {
        chart->FPartner = nullptr;
        chart->FDirty |= DirtyAspects;
    }
}

void THoroscope::SetPartner(THoroscope* partner) {
    // The back list changes only with the partner, otherwise a repeated call would enter this
    // chart twice. The aspects are marked in either case, so setting the same partner again
    // refreshes an active chart.
    if (FPartner != partner) {
        if (FPartner) std::erase(FPartner->FPartnerOf, this);
        if (partner) partner->FPartnerOf.push_back(this);
    }
    FPartner = partner;
    FDirty |= DirtyAspects;
    if (FActive) Recalculate();
}

void THoroscope::SetOrb(int slotNumber, int point, int degrees) {
    if (slotNumber < 1 || slotNumber > OrbSlotRows || point < 0 || point >= OrbPointColumns)
        throw EHoroscopeException("Incorrect Orb Index.");
    std::int32_t& orb = FOrbs[slotNumber - 1][point];
    const auto value =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{degrees} * 60, INT32_MIN, INT32_MAX));
    if (orb == value) return;
    orb = value;
    FDirty = 255;
    if (FActive) Recalculate();
}

// Switching off keeps the computed values and the open file. Switching on opens the default
// ephemeris if none is open; if that throws, FActive has not been touched.
void THoroscope::SetActive(bool v) {
    if (!v) {
        FActive = false;
        return;
    }
    TEphemerisFile& file = TEphemerisFile::Instance();
    if (!file.IsOpen()) file.Open(DefaultEphemerisPath());
    FFileOpen = file.IsOpen();
    if (FFileOpen) {
        FActive = true;
        try {
            Recalculate();
        } catch (...) {
            // A chart whose positions could not be computed does not count as active.
            FActive = false;
            throw;
        }
    }
    if (FWheel) FWheel->Invalidate();
}

void THoroscope::AssignBirthData(const THoroscope& source) {
    const bool wasActive = FActive;
    // With the chart inactive the setters only store and mark, so no calculation sees a mixture of
    // old and new data. Orbs, options, partner and the Gregorian start are not copied.
    SetActive(false);
    FFirstName = source.FFirstName;
    FLastName = source.FLastName;
    FSex = source.FSex;
    SetBirthDate(source.FBirthDate);
    SetBirthTime(source.FBirthTime);
    SetZoneTime(source.FZoneTime);
    SetSummerTime(source.FSummerTime);
    SetLatitude(source.FLatitude);
    SetLongitude(source.FLongitude);
    SetPlaceName(source.FPlaceName);
    FStateName = source.FStateName;
    SetHouseSystem(source.FHouseSystem);
    SetTimeUnknown(source.FTimeUnknown);
    if (wasActive) SetActive(true);
}

// ---------------------------------------------------------------- time base

long double THoroscope::LatitudeAngle() const { return DegToRad(HmsToDecimal(FLatitude)); }

void THoroscope::TimeBaseChanged() {
    FTimeBaseStale = true;
    FDirty = 255;
    if (FActive) Recalculate();
}

void THoroscope::UpdateTimeBase() const {
    if (!FTimeBaseStale) return;
    // Cleared before the work, because ChooseHouseSystem at the end calls this method again and
    // would otherwise recurse without end.
    FTimeBaseStale = false;
    FDayOffset = 0;
    // Zone time is positive to the west and summer time is taken off: 14 h local, zone -1 and
    // summer time 1 give 14 + (-1 - 1) = 12 h UT.
    FUT = DegMinToDecimal(FBirthTime) + (DegMinToDecimal(FZoneTime) - DegMinToDecimal(FSummerTime));
    // A negative sum belongs to the day before: 1 h in zone -14 gives -13, then 11 h with a day
    // offset of -1.
    while (FUT < 0) {
        FDayOffset -= 1;
        FUT += 24;
    }
    const bool julian = IsJulianDate();
    FJulianDay = JulianDayOfDate(FYear, FMonth, !julian, FDay) + FDayOffset + FUT / 24;
    // 0 is Sunday. The 1.5 moves the change of day from noon to midnight and aligns the count:
    // 2451545.0, noon on Saturday 1 January 2000, gives 2451546 % 7 = 6.
    const std::int64_t w = static_cast<std::int64_t>(FJulianDay + 1.5L) % 7;
    FWeekday = static_cast<int>(w < 0 ? w + 7 : w);
    FDayNumber = DayNumberOfDate(FDay, FMonth, FYear, julian) + FDayOffset;
    FCenturies = (FDayNumber + HmsToDecimal(DecimalToDegMin(FUT)) / 24) / DaysPerCentury;
    // The true obliquity: the mean one and the nutation in obliquity; the
    // same nutation gives the sidereal time its equation of the equinoxes.
    long double nutationLongitude = 0, nutationObliquity = 0;
    Nutation(FJulianDay, nutationLongitude, nutationObliquity);
    FObliquity = 0.40932L - 2.2714E-4L * FCenturies + nutationObliquity;
    FRAMC =
        SiderealTime(DegToRad(HmsToDecimal(-FLongitude)), FCenturies, nutationLongitude, nutationObliquity);
    ChooseHouseSystem();
}

// ---------------------------------------------------------------- recalculation

void THoroscope::ChooseHouseSystem() const {
    UpdateTimeBase();
    // Where latitude and obliquity together reach 90 degrees, parts of the ecliptic never rise or
    // set, and systems such as Placidus have no solution. With an obliquity near 23.4 degrees that
    // begins near latitude 66.6.
    const bool polar = !(HalfPi > std::fabs(LatitudeAngle()) + FObliquity);
    FHouseSystemInUse = FTimeUnknown || polar ? HouseEqual : FHouseSystem;
}

void THoroscope::Recalculate() {
    UpdateTimeBase();
    // Needed although UpdateTimeBase may have done it: with a fresh time base that call returns at
    // once, and an Equal fallback from the last calculation would stay in force.
    ChooseHouseSystem();
    {
        TBusyCursor busy;
        // At most two passes run. If the chosen system fails, Equal houses replace it and the pass
        // is repeated in full, because FDirty is not cleared until the loop ends. An exception
        // also leaves FDirty set, so the work stays due.
        for (;;) {
            RecalculatePass();
            if (FCalculationFailed && FHouseSystemInUse != HouseEqual) {
                FHouseSystemInUse = HouseEqual;
                continue;
            }
            break;
        }
        FDirty = 0;
        if (FWheel) {
            FWheel->ResetDualRefresh();
            if (FActive) FWheel->UpdateFromChart();
        }
    }
    if (OnChange) OnChange(this);
}

void THoroscope::RecalculatePass() {
    FCalculationFailed = false;
    if (FDirty & DirtyPositions) {
        // The order matters: FinishPositions derives the South Node from the body just read, and
        // BuildCuspArray needs the cusps and, for an unknown time, the Sun.
        CalculateHouses();
        ReadEphemeris("11111111111", FJulianDay);
        FinishPositions();
        BuildCuspArray();
    }
    if (FDirty & DirtyAspects) {
        CalculateAspects();
        // A partner linked back has aspects built from this chart's positions, so they are renewed
        // too. Calling CalculateAspects and not Recalculate keeps the two charts from calling each
        // other in turn.
        if (FPartner && FPartner->FPartner == this) FPartner->CalculateAspects();
    }
}

void THoroscope::ReadEphemeris(const std::string& mask, long double jd) {
    TEphemerisWindow window;
    TEphemerisFile::Instance().ReadWindow(jd, window);
    for (int p = 1; p <= EphemerisBodyCount; ++p) {
        // Character p - 1 of the mask stands for body p. A body left out, or past the end of a
        // short mask, keeps its old position.
        if (static_cast<std::size_t>(p) > mask.size() || mask[p - 1] != '1') continue;
        bool retrograde = false;
        FSlots[p] = InterpolateBody(window, p, retrograde);
        FRetrograde[p] = retrograde;
    }
}

void THoroscope::FinishPositions() {
    FSlots[12] = NormalizeAngle(FSlots[11] + Pi);
    for (int p = 1; p <= 12; ++p)
        if (FSlots[p] < 0) FSlots[p] += TwoPi;
    for (int k = 1; k <= 12; ++k) FDrawingOrder[k] = k;
    // Sorts slot numbers by longitude in exchange passes over gaps of 6, 3 and 1. The last gap
    // repeats until no neighbours are out of order, which alone ensures the result. The strict
    // comparison leaves equal longitudes unswapped, so the loop ends.
    for (int gap : {6, 3, 1}) {
        bool swapped;
        do {
            swapped = false;
            for (int j = 1; j <= 12 - gap; ++j) {
                if (FSlots[FDrawingOrder[j + gap]] < FSlots[FDrawingOrder[j]]) {
                    std::swap(FDrawingOrder[j], FDrawingOrder[j + gap]);
                    swapped = true;
                }
            }
        } while (swapped);
    }
    FDrawingOrder[13] = FDrawingOrder[1];
}

namespace {
// Slots 13 to 15 are houses 10 to 12 and slots 16 to 18 are houses 1 to 3: 14 - 3 = 11, but 17 - 3
// - 12 = 2.
int HouseOfSlot(int slot) { return slot - 3 - (slot > 15 ? 12 : 0); }
}  // namespace

// Only six cusps are computed; BuildCuspArray gets the other six as their opposites. A failure
// sets the flag that makes Recalculate start again with Equal houses.
void THoroscope::CalculateHouses() {
    THouseFrame frame{LatitudeAngle(), Obliquity()};
    FTenthCusp = frame.Cusp(FHouseSystemInUse, 10, FRAMC);
    for (int slot : {16, 14, 15, 17, 18})
        FSlots[slot] = frame.Cusp(FHouseSystemInUse, HouseOfSlot(slot), FRAMC);
    // The MC point is the meridian whatever the houses: in Equal houses cusp 10
    // (the Ascendant + 270 degrees) is not the Midheaven.
    FSlots[13] = FHouseSystemInUse == HouseEqual ? frame.Midheaven(FRAMC) : FTenthCusp;
    if (frame.Failed) FCalculationFailed = true;
}

long double THoroscope::HouseCusp(int slot, long double ramc) {
    THouseFrame frame{LatitudeAngle(), Obliquity()};
    const long double cusp = frame.Cusp(FHouseSystemInUse, HouseOfSlot(slot), ramc);
    if (frame.Failed) FCalculationFailed = true;
    return cusp;
}

long double THoroscope::AscendantOf(long double x) const {
    return THouseFrame{LatitudeAngle(), Obliquity()}.AscendantOf(x);
}

long double THoroscope::PlacidusCusp(int house, long double x) {
    THouseFrame frame{LatitudeAngle(), Obliquity()};
    const long double cusp = frame.PlacidusCusp(house, x);
    if (frame.Failed) FCalculationFailed = true;
    return cusp;
}

long double THoroscope::KochCusp(int house, long double x) {
    THouseFrame frame{LatitudeAngle(), Obliquity()};
    const long double cusp = frame.KochCusp(house, x);
    if (frame.Failed) FCalculationFailed = true;
    return cusp;
}

long double THoroscope::EqualCusp(int house, long double x) const {
    return THouseFrame{LatitudeAngle(), Obliquity()}.EqualCusp(house, x);
}

// Cusps 1 to 3 come from slots 16 to 18, cusps 11 and 12 from slots 14 and 15; 7 to 9 and 4 to 6
// lie opposite. Cusp 10 needs FTenthCusp, because slot 13 holds the meridian. Entries 0 and 13
// repeat cusps 12 and 1.
void THoroscope::BuildCuspArray() {
    for (int i = 0; i < 3; ++i) {
        FCusps[1 + i] = FSlots[16 + i];
        FCusps[7 + i] = NormalizeAngle(FSlots[16 + i] - Pi);
        FCusps[10 + i] = i == 0 ? FTenthCusp : FSlots[13 + i];
        FCusps[4 + i] = NormalizeAngle(FCusps[10 + i] - Pi);
    }
    FCusps[0] = FCusps[12];
    FCusps[13] = FCusps[1];
    if (!FTimeUnknown) return;
    // Without a birth time the cusps are turned so that house 1 begins with the Sun's sign: with
    // the Sun at 100 degrees, sign is 3 and cusp 1 moves to 90. ChooseHouseSystem has forced Equal
    // houses, so one shift puts the rest on sign borders as well. The slots keep their computed
    // angles.
    const int sign = SignOfLongitude(PointLongitude(1));
    const long double d = sign * Pi / 6 - FCusps[1];
    for (auto& c : FCusps) {
        c += d;
        if (c < 0) c += TwoPi;
        if (c >= TwoPi) c -= TwoPi;
        // The cusps now lie on whole signs. The one at 0 Aries can come out a rounding
        // error below a full turn, where it would read 360 degrees and belong to no
        // sign: it is 0.
        if (TwoPi - c < TurnedCuspTolerance) c = 0;
    }
}

// ---------------------------------------------------------------- aspects

AspectLongitudes THoroscope::AspectPointLongitudes() const {
    AspectLongitudes l{};
    for (int p = 1; p <= AspectPointCount; ++p) l[p] = AspectPointLongitude(p);
    return l;
}

// Aspect points 1 to 12 match the slots, but 13 is the first cusp, turned if the time is unknown,
// and 14 is the meridian in slot 13.
long double THoroscope::AspectPointLongitude(int point) const {
    if (point >= 1 && point <= 12) return FSlots[point];
    if (point == 13) return FCusps[1];
    if (point == 14) return FSlots[13];
    throw EHoroscopeException("Incorrect Aspect Index.");
}

void THoroscope::CalculateAspects() {
    // The Ascendant and the meridian depend on the hour, so an unknown time leaves them out.
    // Without a partner the synastry list compares the chart with itself.
    const int n = FTimeUnknown ? 12 : 14;
    const AspectLongitudes own = AspectPointLongitudes();
    CalculateNatalAspects(own, n, FOrbs, FNatal);
    CalculateSynastryAspects(own, FPartner ? FPartner->AspectPointLongitudes() : own, n, FOrbs, FSynastry);
}

// Records count from 1. When the result is false the outputs are left untouched, so the caller
// must test it.
bool THoroscope::GetAspect(int k, int& point1, int& point2, AspectSlot& slot, long double& deviation) const {
    if (k < 1 || k > FNatal.Count) return false;
    const AspectRecord& r = FNatal.Records[k];
    point1 = r.FirstPoint;
    point2 = r.SecondPoint;
    slot = r.Slot;
    deviation = r.Deviation;
    return true;
}

bool THoroscope::GetSynastryAspect(int k, int& point1, int& point2, AspectSlot& slot,
                                   long double& deviation) const {
    if (k < 1 || k > FSynastry.Count) return false;
    const AspectRecord& r = FSynastry.Records[k];
    point1 = r.FirstPoint;
    point2 = r.SecondPoint;
    slot = r.Slot;
    deviation = r.Deviation;
    return true;
}

// ---------------------------------------------------------------- positions

long double THoroscope::PointAngle(int slot) const {
    if (slot < 1 || slot > 18) throw EHoroscopeException("Incorrect Point Index.");
    return FSlots[slot];
}

long double THoroscope::PointLongitude(int slot) const { return DecimalToDegMin(RadToDeg(PointAngle(slot))); }

bool THoroscope::IsRetrograde(int point) const { return point >= 1 && point <= 12 && FRetrograde[point]; }

int THoroscope::DrawingOrder(int k) const { return k >= 1 && k <= 12 ? FDrawingOrder[k] : 0; }

long double THoroscope::CuspAngle(int n) const {
    if (n < 0 || n > 13) throw EHoroscopeException("Incorrect Cusp Index.");
    return FCusps[n];
}

long double THoroscope::CuspLongitude(int n) const { return DecimalToDegMin(RadToDeg(CuspAngle(n))); }

long double THoroscope::WheelRotation() const { return TwoPi - FCusps[1]; }

// ---------------------------------------------------------------- houses and signs

int THoroscope::HouseOfLongitude(long double x) const {
    if (!std::isfinite(x)) return 0;
    // Far from the circle, stepping by 360 would never arrive: reduce at once.
    if (std::fabs(x) > 3600) x = std::fmod(x, 360.0L);
    while (x < 0) x += 360;
    while (x > 360) x -= 360;
    // The cusps are in degrees and minutes, so x must come in the form PointLongitude gives.
    for (int i = 1; i <= 12; ++i)
        if (InHouse(x, CuspLongitude(i), CuspLongitude(i == 12 ? 1 : i + 1))) return i;
    return 0;
}

int THoroscope::HouseOfPlanet(int index) const {
    if (index < 0 || index > 17) return 0;
    return HouseOfLongitude(PointLongitude(index + 1));
}

// The Descendant (18) and the IC (21) have no slot of their own and are taken opposite the
// Ascendant in slot 16 and the meridian in slot 13.
int THoroscope::HouseOfPointNumber(int k) const {
    if (k == 18) return HouseOfLongitude(static_cast<std::int64_t>(PointLongitude(16) + 180) % 360);
    if (k == 21) return HouseOfLongitude(static_cast<std::int64_t>(PointLongitude(13) + 180) % 360);
    return HouseOfPlanet(k);
}

TPlanetSet THoroscope::PlanetsInHouse(int house) const {
    TPlanetSet set;
    if (house < 1 || house > 12) return set;
    const long double c1 = CuspLongitude(house), c2 = CuspLongitude(house == 12 ? 1 : house + 1);
    for (int p = 1; p <= 12; ++p)
        if (InHouse(PointLongitude(p), c1, c2)) set.Include(p - 1);
    return set;
}

TPlanetSet THoroscope::PlanetsInSign(int sign) const {
    TPlanetSet set;
    for (int p = 1; p <= 12; ++p) {
        const long double l = PointLongitude(p);
        if (sign * 30 <= l && l < sign * 30 + 30) set.Include(p - 1);
    }
    return set;
}

TPlanetSet THoroscope::CuspsInSign(int sign) const {
    TPlanetSet set;
    for (int h = 1; h <= 12; ++h) {
        const long double c = CuspLongitude(h);
        if (sign * 30 <= c && c <= sign * 30 + 30) set.Include(h - 1);
    }
    return set;
}

// ---------------------------------------------------------------- code queries

int THoroscope::PointIndexOf(const std::string& code) {
    for (int i = 0; i < 16; ++i)
        if (code == PointCode[i]) return i;
    return 0;
}

int THoroscope::PointNumberOf(const std::string& code) const {
    for (int i = 0; i <= plSouthNode; ++i)
        if (code == PointCode[i]) return i;
    if (code == "MC") return 12;
    if (code == "AS") return 15;
    if (code == "DS") return 18;
    if (code == "IC") return 21;
    if (code == "DR") {
        const std::string ruler = DescendantRulerCode();
        return ruler.empty() ? 0 : PointNumberOf(ruler);
    }
    return 0;
}

std::string THoroscope::SignCodeOfIndex(int k) { return k >= 0 && k < SignCodeCount ? SignCode[k] : ""; }

int THoroscope::SignIndexOfPoint(int index) const { return SignOfLongitude(PointLongitude(index + 1)); }

std::string THoroscope::SignCodeOf(const std::string& code) const {
    if (code.size() >= 3) return "XX";
    const int k = PointNumberOf(code);
    int sign;
    // An opposite point lies six signs on: an Ascendant in sign 10 puts the Descendant in (10 + 6)
    // % 12 = 4.
    if (k == 21)
        sign = (SignOfLongitude(PointLongitude(13)) + 6) % 12;
    else if (k == 18)
        sign = (SignOfLongitude(PointLongitude(16)) + 6) % 12;
    else
        sign = SignOfLongitude(PointLongitude(k + 1));
    return SignCode[sign];
}

std::string THoroscope::DescendantRulerCode() const { return RulerOfSign(SignCodeOf("DS")); }

std::string THoroscope::HouseCodeOf(const std::string& code) const {
    return TwoDigits(HouseOfPointNumber(PointNumberOf(code)));
}

// The longitude comes from this chart, the cusps from the partner. "99" means no partner, "00" no
// house found.
std::string THoroscope::PartnerHouseCodeOf(const std::string& code) const {
    if (!FPartner) return "99";
    const int k = PointNumberOf(code);
    long double x;
    if (k == 18)
        x = static_cast<std::int64_t>(PointLongitude(16) + 180) % 360;
    else if (k == 21)
        x = static_cast<std::int64_t>(PointLongitude(13) + 180) % 360;
    else
        x = PointLongitude(k + 1);
    return TwoDigits(FPartner->HouseOfLongitude(x));
}

std::string THoroscope::ResolveOwn(const std::string& code) const {
    return code == "DR" ? DescendantRulerCode() : code;
}

// The second code of a pair belongs to the partner, so its "DR" is the ruler of the partner's
// Descendant. Other codes pass unchanged and need no partner.
bool THoroscope::ResolvePartner(const std::string& code, std::string& resolved) const {
    if (code != "DR") {
        resolved = code;
        return true;
    }
    if (!FPartner) return false;
    resolved = FPartner->DescendantRulerCode();
    return true;
}

// The result points into FNatal, so its contents change when CalculateAspects runs again. Null
// means no aspect or a point out of range.
const AspectRecord* THoroscope::FindNatal(int p, int q) const {
    if (p < 1 || p > AspectPointCount || q < 1 || q > AspectPointCount) return nullptr;
    // The records of point p in the order found, then those of q.
    for (int k = 1; k <= FNatal.Count; ++k) {
        const AspectRecord& r = FNatal.Records[k];
        if ((r.FirstPoint == p || r.SecondPoint == p) && r.SecondPoint == q) return &r;
    }
    for (int k = 1; k <= FNatal.Count; ++k) {
        const AspectRecord& r = FNatal.Records[k];
        if ((r.FirstPoint == q || r.SecondPoint == q) && r.SecondPoint == p) return &r;
    }
    return nullptr;
}

// The order counts here: p is this chart's point and q the partner's, so Sun with Moon is not Moon
// with Sun.
const AspectRecord* THoroscope::FindSynastry(int p, int q) const {
    if (p < 1 || p > AspectPointCount || q < 1 || q > AspectPointCount) return nullptr;
    for (int k = 1; k <= FSynastry.Count; ++k) {
        const AspectRecord& r = FSynastry.Records[k];
        if (r.FirstPoint == p && r.SecondPoint == q) return &r;
    }
    return nullptr;
}

// "U" stands for no tone: no partner, no aspect found, or a slot in neither list. For a
// conjunction, slot 0, the first point alone decides: Venus gives "+", Mars "-".
std::string THoroscope::NatalAspectTone(const std::string& code1, const std::string& code2) const {
    if (!FPartner) return "U";
    const std::string c1 = ResolveOwn(code1);
    std::string c2;
    if (!ResolvePartner(code2, c2)) return "U";
    const int i1 = PointIndexOf(c1);
    const AspectRecord* r = FindNatal(i1 + 1, PointIndexOf(c2) + 1);
    if (!r) return "U";
    switch (r->Slot) {
    case 2:
    case 4:
    case 8:
    case 10: return "+";
    case 3:
    case 6:
    case 9:
    case 12: return "-";
    case 0: return IsBenefic(i1) ? "+" : IsMalefic(i1) ? "-" : "U";
    default: return "U";
    }
}

std::string THoroscope::SynastryAspectTone(const std::string& code1, const std::string& code2) const {
    const auto isHouseCode = [](const std::string& c) { return c > "00" && c < "13"; };
    if (isHouseCode(code1) || isHouseCode(code2) || !FPartner) return "U";
    const std::string c1 = ResolveOwn(code1);
    std::string c2;
    if (!ResolvePartner(code2, c2)) return "U";
    const int i1 = PointIndexOf(c1), i2 = PointIndexOf(c2);
    const AspectRecord* r = FindSynastry(i1 + 1, i2 + 1);
    if (!r) return "U";
    switch (r->Slot) {
    case 2:
    case 4:
    case 8: return "+";
    case 3:
    case 6:
    case 9:
    case 10:
    case 12: return "-";
    case 0:
        // Here both points count, unlike in NatalAspectTone: Sun with Venus is "+", and Mars on
        // either side makes it "-".
        if (IsBenefic(i1) && IsBenefic(i2)) return "+";
        if (IsMalefic(i1) || IsMalefic(i2)) return "-";
        return "U";
    default: return "U";
    }
}

// The angles are read from the cusps, so they follow a turned chart. NaN marks a code not found,
// which CrossAspectSide has to test for, since ordered comparisons with NaN are false.
long double THoroscope::CrossLongitude(const std::string& code) const {
    if (code == "MC") return CuspLongitude(10);
    if (code == "AS") return CuspLongitude(1);
    for (int i = 0; i <= plSouthNode; ++i)
        if (code == PointCode[i]) return PointLongitude(i + 1);
    return std::nanl("");
}

std::string THoroscope::CrossAspectSide(const std::string& code1, const std::string& code2) const {
    if (!FPartner) return "U";
    std::string c2;
    if (!ResolvePartner(code2, c2)) return "U";
    long double a = CrossLongitude(ResolveOwn(code1)), b = FPartner->CrossLongitude(c2);
    if (std::isnan(a) || std::isnan(b)) return "U";
    if (std::fabs(a - b) <= 15) return a < b ? "X" : "Z";
    // Beyond 15 degrees only the place within the sign counts; the integer division finds the
    // whole signs, so 95 becomes 5. If the places differ by more than 15, the smaller gets 30
    // added: 28 and 92 give 28 and 2, then 28 and 32, hence "X". Equal places give "Z".
    long double ra = a - static_cast<std::int64_t>(a) / 30 * 30;
    long double rb = b - static_cast<std::int64_t>(b) / 30 * 30;
    if (rb > ra && rb - ra > 15) ra += 30;
    if (ra > rb && ra - rb > 15) rb += 30;
    return ra < rb ? "X" : "Z";
}

// -1 means none, as 0 is a real slot, the conjunction. A partner is needed only when code2 is
// "DR".
int THoroscope::NatalAspectSlot(const std::string& code1, const std::string& code2) const {
    std::string c2;
    if (!ResolvePartner(code2, c2)) return -1;
    const AspectRecord* r = FindNatal(PointIndexOf(ResolveOwn(code1)) + 1, PointIndexOf(c2) + 1);
    return r ? r->Slot : -1;
}

// The result counts from 1 and fits GetAspect. A record in the order asked for wins over a
// reversed one.
int THoroscope::NatalAspectIndex(const std::string& code1, const std::string& code2) const {
    std::string c2;
    if (!ResolvePartner(code2, c2)) return -1;
    const int p = PointIndexOf(ResolveOwn(code1)) + 1, q = PointIndexOf(c2) + 1;
    for (int k = 1; k <= FNatal.Count; ++k)
        if (FNatal.Records[k].FirstPoint == p && FNatal.Records[k].SecondPoint == q) return k;
    for (int k = 1; k <= FNatal.Count; ++k)
        if (FNatal.Records[k].FirstPoint == q && FNatal.Records[k].SecondPoint == p) return k;
    return -1;
}

long double THoroscope::SynastryAspectOrb(const std::string& code1, const std::string& code2) const {
    std::string c2;
    if (!ResolvePartner(code2, c2)) return -1;
    const AspectRecord* r = FindSynastry(PointIndexOf(ResolveOwn(code1)) + 1, PointIndexOf(c2) + 1);
    return r ? r->Deviation : -1;
}

int THoroscope::SynastryAspectSlot(const std::string& code1, const std::string& code2) const {
    if (code1 == "IC") return -1;
    std::string c2;
    if (!ResolvePartner(code2, c2)) return -1;
    const AspectRecord* r = FindSynastry(PointIndexOf(ResolveOwn(code1)) + 1, PointIndexOf(c2) + 1);
    return r ? r->Slot : -1;
}

// Indexes 6 and 7 map to the stored blocks 0 and 1. The parameter is a reference to an array, so
// the compiler rejects an array of another size.
void THoroscope::GetTxHouseStory(int index, std::uint8_t (&buffer)[TxHouseStorySize]) const {
    if (index != 6 && index != 7) throw EHoroscopeException("Invalid index in GetTxHouseStory!");
    std::memcpy(buffer, FTxHouseStory[index - 6].data(), TxHouseStorySize);
}
