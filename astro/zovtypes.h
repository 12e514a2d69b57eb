#pragma once
// Signs, chart points and their two-letter codes.

#include <cstdint>
#include <string>

enum TSign : std::uint8_t {
    siAries,
    siTaurus,
    siGemini,
    siCancer,
    siLeo,
    siVirgo,
    siLibra,
    siScorpio,
    siSagittarius,
    siCapricorn,
    siAquarius,
    siPisces
};

enum TPlanet : std::uint8_t {
    plSun,
    plMoon,
    plMercury,
    plVenus,
    plMars,
    plJupiter,
    plSaturn,
    plUranus,
    plNeptune,
    plPluto,
    plNorthNode,
    plSouthNode,
    plAsc,
    plMc,
    plDsc,
    plIc
};

// A set of chart points, one bit per TPlanet (element k is the point numbered k+1).
struct TPlanetSet {
    std::uint16_t Bits = 0;

    bool Contains(int element) const { return element >= 0 && element < 16 && (Bits >> element) & 1u; }
    void Include(int element) {
        if (element >= 0 && element < 16) Bits = static_cast<std::uint16_t>(Bits | (1u << element));
    }
    bool Empty() const { return Bits == 0; }
    bool operator==(const TPlanetSet&) const = default;
};

inline constexpr int PointCodeCount = 17;
inline constexpr int SignCodeCount = 12;

// "SU" .. "IC" in TPlanet order, then "DR" (the ruler of the Descendant's sign).
extern const char* const PointCode[PointCodeCount];
// "AR" .. "PI" in TSign order.
extern const char* const SignCode[SignCodeCount];
