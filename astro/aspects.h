#pragma once
// Aspects and orbs: natal aspects within one chart, synastry aspects against a partner.
//
// Aspect points are numbered 1..14: 1..12 the bodies and nodes, 13 the Ascendant,
// 14 the Midheaven. Separations are whole arc-minutes in 15-degree slots; a slot's
// exact angle is 15 x slot degrees, and only slots 0, 2, 3, 4, 6, 8, 9, 10 and 12
// are aspects.

#include <array>
#include <cstdint>

using AspectSlot = std::int32_t;

inline constexpr int MaxAspects = 150;       // records per list
inline constexpr int MaxPointAspects = 28;   // record numbers per point
inline constexpr int AspectPointCount = 14;  // points 1..14
inline constexpr int OrbSlotRows = 13;       // slots 0..12
inline constexpr int OrbPointColumns = 22;   // point numbers 0..21, of which 1..14 are used

struct AspectRecord {
    std::int32_t FirstPoint = 0;   // a point of this chart
    std::int32_t SecondPoint = 0;  // natal: a higher point of this chart; synastry: the partner's point
    AspectSlot Slot = 0;           // folded, 0..12
    long double Deviation = 0;     // arc-minutes from the exact angle, never negative
};

// Per point: the record numbers (1-based) it takes part in, in the order found.
struct TPointAspects {
    std::int32_t Count = 0;
    std::array<std::int32_t, MaxPointAspects> Records{};
};

// One list of aspect records (numbered 1..Count) with its per-point index.
struct TAspectList {
    std::int32_t Count = 0;
    std::array<AspectRecord, MaxAspects + 1> Records{};        // entry 0 unused
    std::array<TPointAspects, AspectPointCount + 1> Points{};  // entry 0 unused

    const AspectRecord& Record(int k) const { return Records[k]; }
};

// Orbs in arc-minutes, [slot][point].
using OrbMatrix = std::array<std::array<std::int32_t, OrbPointColumns>, OrbSlotRows>;

// Longitudes of aspect points 1..14 in radians (entry 0 unused).
using AspectLongitudes = std::array<long double, AspectPointCount + 1>;

// True for the slots that are aspects (0, 2, 3, 4, 6, 8, 9, 10, 12).
bool IsAspectSlot(int slot);

// Rebuilds a natal list over the points 1..n (n = 12 with an unknown birth time, else 14).
void CalculateNatalAspects(const AspectLongitudes& own, int n, const OrbMatrix& orbs, TAspectList& list);

// Rebuilds a synastry list: this chart's points 1..n against the partner's points 1..n.
// Both points' orbs are taken from this chart's matrix.
void CalculateSynastryAspects(const AspectLongitudes& own, const AspectLongitudes& partner, int n,
                              const OrbMatrix& orbs, TAspectList& list);
