#pragma once
// THoroscope: one person's chart. It keeps the birth data and the time base derived
// from it, and while active computes houses, positions from the ephemeris file,
// natal aspects and synastry aspects against a partner chart. It answers the
// windows' questions in two-letter point and sign codes.
//
// Numbering of the chart's points:
//   position slots 1..12   Sun .. Pluto, North Node, South Node (radians)
//   position slots 13..18  cusps of houses 10, 11, 12, 1, 2, 3 (13 = MC, 16 = Ascendant)
//   cusp entries 1..12     cusps of houses 1..12; entry 0 repeats 12, entry 13 repeats 1
//   aspect points 1..14    slots 1..12, 13 = cusp entry 1, 14 = cusp entry 10
// Values handed out as "D.MM" are degrees with the minutes in the first two decimals.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "astro/aspects.h"
#include "astro/horoscope_error.h"
#include "astro/zovtypes.h"

class TWheelLink;
class THoroscope;

using THoroscopeEvent = std::function<void(THoroscope* sender)>;

// Dirty bits of a chart.
inline constexpr std::uint16_t DirtyPositions = 1;
inline constexpr std::uint16_t DirtyAspects = 2;
inline constexpr std::uint16_t DirtyYears = 4;

// Size of one transit house-story record.
inline constexpr int TxHouseStorySize = 100;

class THoroscope {
public:
    THoroscope();
    // A chart that goes tells its wheel and the charts that name it as partner,
    // so that none of them keeps pointing at it.
    ~THoroscope();
    THoroscope(const THoroscope&) = delete;
    THoroscope& operator=(const THoroscope&) = delete;

    // ---- birth data (setters validate, store, update the time base, recalculate when active)
    // First name, last name and state name hold at most NameLength characters; a
    // longer text is cut there.
    static constexpr int NameLength = 48;
    const std::string& FirstName() const { return FFirstName; }
    void SetFirstName(const std::string& v);
    const std::string& LastName() const { return FLastName; }
    void SetLastName(const std::string& v);
    // A chart slot holds a person once it has a name; an empty slot has no birth to calculate.
    bool HoldsPerson() const { return !FFirstName.empty() || !FLastName.empty(); }
    // "M" is male, anything else female.
    const std::string& Sex() const { return FSex; }
    void SetSex(const std::string& v) { FSex = v; }
    const std::string& PlaceName() const { return FPlaceName; }
    void SetPlaceName(const std::string& v);
    const std::string& StateName() const { return FStateName; }
    void SetStateName(const std::string& v);

    long double Latitude() const { return FLatitude; }  // D.MM, north positive, [-90, 90]
    void SetLatitude(long double v);
    long double Longitude() const { return FLongitude; }  // D.MM, west positive, [-180, 180]
    void SetLongitude(long double v);
    long double BirthDate() const { return FBirthDate; }  // YYYY.MMDD
    void SetBirthDate(long double v);
    long double BirthTime() const { return FBirthTime; }  // H.MM local clock time, [0, 24]
    void SetBirthTime(long double v);
    long double ZoneTime() const { return FZoneTime; }  // H.MM, west positive, [-12, 12]
    void SetZoneTime(long double v);
    long double SummerTime() const { return FSummerTime; }  // H.MM, [-12, 12]
    void SetSummerTime(long double v);
    long double GregorianStart() const { return FGregorianStart; }  // YYYY.MMDD
    void SetGregorianStart(long double v);
    bool TimeUnknown() const { return FTimeUnknown; }
    void SetTimeUnknown(bool v);
    int Day() const { return FDay; }
    int Month() const { return FMonth; }
    int Year() const { return FYear; }
    bool IsJulianDate() const;

    int FromYear() const { return FFromYear; }
    void SetFromYear(int v);
    int ToYear() const { return FToYear; }
    void SetToYear(int v);

    // 0 Placidus, 1 Koch, 2 Equal: the system chosen for the chart.
    std::uint8_t HouseSystem() const { return FHouseSystem; }
    void SetHouseSystem(std::uint8_t v);
    // The system the houses were computed in: the chosen one, or Equal houses
    // where the chosen one has no cusps (beyond the polar circles) or the
    // birth time is unknown. A later chart whose latitude allows the chosen
    // system gets it again.
    std::uint8_t HouseSystemInUse() const { return UpdateTimeBase(), FHouseSystemInUse; }
    bool HousesFellBack() const { return !FTimeUnknown && HouseSystemInUse() != FHouseSystem; }
    // Bit 0: aspect calculation.
    std::uint8_t Options() const { return FOptions; }
    void SetOptions(std::uint8_t v);

    bool Active() const { return FActive; }
    // True opens the ephemeris file when no chart has yet, then recalculates.
    void SetActive(bool v);

    // Copies names, birth data, place, house system and the time-unknown flag; keeps
    // Active as it was (recalculating once at the end).
    void AssignBirthData(const THoroscope& source);

    // ---- links (not owned)
    THoroscope* Partner() const { return FPartner; }
    void SetPartner(THoroscope* partner);
    TWheelLink* Wheel() const { return FWheel; }
    void SetWheel(TWheelLink* wheel) { FWheel = wheel; }

    // Raised at the end of every recalculation, with the chart as sender.
    THoroscopeEvent OnChange;

    // ---- time base: worked out once after the birth data change, when it is
    // first needed (placing a chart sets five values one after another)
    void UpdateTimeBase() const;
    long double UT() const { return UpdateTimeBase(), FUT; }  // decimal hours, may exceed 24
    long double DayOffset() const { return UpdateTimeBase(), FDayOffset; }
    long double JulianDay() const { return UpdateTimeBase(), FJulianDay; }
    int Weekday() const { return UpdateTimeBase(), FWeekday; }              // 0 = Sunday
    long double DayNumber() const { return UpdateTimeBase(), FDayNumber; }  // days from 1900-01-01 0h
    long double Centuries() const { return UpdateTimeBase(), FCenturies; }  // T
    long double RAMC() const { return UpdateTimeBase(), FRAMC; }            // radians
    long double Obliquity() const { return UpdateTimeBase(), FObliquity; }  // radians, this chart's own
    long double LatitudeAngle() const;                                      // radians

    // ---- calculation
    void Recalculate();
    bool CalculationFailed() const { return FCalculationFailed; }
    std::uint16_t DirtyWord() const { return FDirty; }
    // mask: 11 characters, one per body 1..11, "1" computes the body.
    void ReadEphemeris(const std::string& mask, long double jd);
    void CalculateHouses();
    void CalculateAspects();
    long double HouseCusp(int slot, long double ramc);
    long double AscendantOf(long double x) const;
    long double PlacidusCusp(int house, long double x);
    long double KochCusp(int house, long double x);
    long double EqualCusp(int house, long double x) const;

    // ---- positions
    long double PointAngle(int slot) const;             // slot 1..18, radians
    long double PointLongitude(int slot) const;         // slot 1..18, D.MM degrees
    bool IsRetrograde(int point) const;                 // point 1..12
    int DrawingOrder(int k) const;                      // point at place k 1..12 by longitude, else 0
    long double CuspAngle(int n) const;                 // n 0..13, radians
    long double CuspLongitude(int n) const;             // n 0..13, D.MM degrees
    long double WheelRotation() const;                  // 2pi - cusp 1
    long double AspectPointLongitude(int point) const;  // point 1..14, radians

    // ---- houses and signs (longitudes in D.MM degrees)
    int HouseOfLongitude(long double x) const;  // 1..12, 0 when none
    int HouseOfPlanet(int index) const;         // 0-based point index
    int HouseOfPointNumber(int k) const;        // k as PointNumberOf gives it
    TPlanetSet PlanetsInHouse(int house) const;
    TPlanetSet PlanetsInSign(int sign) const;
    TPlanetSet CuspsInSign(int sign) const;  // element h-1 for house h

    // ---- aspects
    // Orb of slotNumber 1..13 (slot 0..12) for point 1..14 (0..21 accepted), whole degrees.
    void SetOrb(int slotNumber, int point, int degrees);
    // Arc-minutes of slot 0..12 for point 0..21; 0 outside.
    std::int32_t Orb(AspectSlot slot, int point) const {
        return slot >= 0 && slot < OrbSlotRows && point >= 0 && point < OrbPointColumns ? FOrbs[slot][point]
                                                                                        : 0;
    }
    const OrbMatrix& Orbs() const { return FOrbs; }
    int AspectCount() const { return FNatal.Count; }
    int SynastryAspectCount() const { return FSynastry.Count; }
    bool GetAspect(int k, int& point1, int& point2, AspectSlot& slot, long double& deviation) const;
    bool GetSynastryAspect(int k, int& point1, int& point2, AspectSlot& slot, long double& deviation) const;
    const TAspectList& NatalAspects() const { return FNatal; }
    const TAspectList& SynastryAspects() const { return FSynastry; }

    // ---- code queries ("DR" is resolved as each says)
    std::string DescendantRulerCode() const;
    static int PointIndexOf(const std::string& code);
    int PointNumberOf(const std::string& code) const;
    static std::string SignCodeOfIndex(int k);
    int SignIndexOfPoint(int index) const;
    std::string SignCodeOf(const std::string& code) const;
    std::string HouseCodeOf(const std::string& code) const;
    std::string PartnerHouseCodeOf(const std::string& code) const;
    std::string NatalAspectTone(const std::string& code1, const std::string& code2) const;
    std::string SynastryAspectTone(const std::string& code1, const std::string& code2) const;
    std::string CrossAspectSide(const std::string& code1, const std::string& code2) const;
    int NatalAspectSlot(const std::string& code1, const std::string& code2) const;
    int NatalAspectIndex(const std::string& code1, const std::string& code2) const;
    long double SynastryAspectOrb(const std::string& code1, const std::string& code2) const;
    int SynastryAspectSlot(const std::string& code1, const std::string& code2) const;
    // index 6 or 7; the records are never filled and read as zeros.
    void GetTxHouseStory(int index, std::uint8_t (&buffer)[TxHouseStorySize]) const;

private:
    void Changed();
    void ChooseHouseSystem() const;
    void TimeBaseChanged();
    void RecalculatePass();
    void FinishPositions();
    void BuildCuspArray();
    AspectLongitudes AspectPointLongitudes() const;
    const AspectRecord* FindNatal(int p, int q) const;
    const AspectRecord* FindSynastry(int p, int q) const;
    std::string ResolveOwn(const std::string& code) const;
    bool ResolvePartner(const std::string& code, std::string& resolved) const;
    long double CrossLongitude(const std::string& code) const;

    std::string FFirstName, FLastName, FSex, FPlaceName, FStateName;
    long double FLatitude = 0, FLongitude = 0, FBirthDate = 1900.0101L, FBirthTime = 0;
    long double FZoneTime = 0, FSummerTime = 0, FGregorianStart = 1522.0101L;
    int FDay = 1, FMonth = 1, FYear = 1900;
    bool FTimeUnknown = false;
    int FFromYear = 1996, FToYear = 1997;
    std::uint8_t FHouseSystem = 0;
    mutable std::uint8_t FHouseSystemInUse = 0;
    long double FTenthCusp = 0;  // cusp 10; the Midheaven but in Equal houses
    std::uint8_t FOptions = 0;
    bool FActive = false;
    bool FFileOpen = false;
    bool FCalculationFailed = false;
    std::uint16_t FDirty = 0;

    mutable bool FTimeBaseStale = false;  // a new chart keeps its start values until set
    mutable long double FUT = 0, FDayOffset = 0, FJulianDay = 0, FDayNumber = 0, FCenturies = 0, FRAMC = 0;
    mutable long double FObliquity = 0.40932L;
    mutable int FWeekday = 0;

    std::array<long double, 19> FSlots{};
    std::array<long double, 14> FCusps{};
    std::array<bool, 13> FRetrograde{};
    std::array<int, 14> FDrawingOrder{};

    OrbMatrix FOrbs{};
    TAspectList FNatal, FSynastry;
    std::array<std::array<std::uint8_t, TxHouseStorySize>, 2> FTxHouseStory{};

    THoroscope* FPartner = nullptr;
    std::vector<THoroscope*> FPartnerOf;  // charts whose partner this chart is
    TWheelLink* FWheel = nullptr;
};
