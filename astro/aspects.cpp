#include "astro/aspects.h"

#include <cmath>
#include <cstdlib>

#include "astro/chart_math.h"

namespace {

constexpr int NorthNodePoint = 11;
constexpr int AscendantPoint = 13;

void Enter(TPointAspects& point, int record) {
    // Two aspects for one pair can overfill a point's list; the surplus stays out of
    // the index (the records themselves are kept).
    if (point.Count < MaxPointAspects) point.Records[point.Count++] = record;
}

// Trunc(|a - b| / pi x 10800) in extended precision.
std::int32_t ExactArcMinutes(long double a, long double b) {
    const long double x = std::fabs(a - b) / Pi * 10800.0L;
    if (!(x < 1e9L)) return -1;
    auto t = static_cast<std::int32_t>(static_cast<double>(x));
    if (static_cast<long double>(t) > x) --t;  // rounding to double crossed a whole number
    return t;
}

// The points' longitudes in arc-minutes as doubles: a pair's separation from these
// is within 1e-11 of the extended one, so its whole minutes are the same unless it
// lies that close to a whole number; then the extended formula decides.
struct TScaled {
    std::array<double, AspectPointCount + 1> Minutes{};
    explicit TScaled(const AspectLongitudes& l) {
        for (int p = 1; p <= AspectPointCount; ++p) Minutes[p] = static_cast<double>(l[p] / Pi * 10800.0L);
    }
};

inline std::int32_t ArcMinutes(const AspectLongitudes& l1, const TScaled& s1, int i,
                               const AspectLongitudes& l2, const TScaled& s2, int j) {
    const double x = std::fabs(s1.Minutes[i] - s2.Minutes[j]);
    if (x < 1e9) {
        const auto t = static_cast<std::int32_t>(x);
        const double fraction = x - t;
        if (fraction > 1e-9 && fraction < 1 - 1e-9) return t;
    }
    return ExactArcMinutes(l1[i], l2[j]);
}

// Slots 0..24 before folding: whether the folded slot is an aspect.
constexpr bool AspectAt[25] = {true, false, true,  true, true,  false, true, false, true,
                               true, true,  false, true, false, true,  true, true,  false,
                               true, false, true,  true, true,  false, true};

inline void TestCandidate(int i, int j, int c, std::int32_t arc, const OrbMatrix& orbs, TAspectList& list) {
    // Two points a full turn apart (2 pi against 0) reach c = 25: no aspect slot.
    if (c < 0 || c > 24 || !AspectAt[c]) return;
    const std::int32_t deviation = std::abs(arc - 900 * c);
    if (c > 12) c = 24 - c;
    if (deviation > orbs[c][i] || deviation > orbs[c][j]) return;
    if (list.Count >= MaxAspects) return;
    const int k = ++list.Count;
    list.Records[k] = AspectRecord{i, j, c, static_cast<long double>(deviation)};
    Enter(list.Points[i], k);
    Enter(list.Points[j], k);
}

void Clear(TAspectList& list) {
    list.Count = 0;
    for (auto& p : list.Points) p.Count = 0;
}

}  // namespace

bool IsAspectSlot(int slot) {
    return slot >= 0 && slot <= 12 && slot != 1 && slot != 5 && slot != 7 && slot != 11;
}

void CalculateNatalAspects(const AspectLongitudes& own, int n, const OrbMatrix& orbs, TAspectList& list) {
    Clear(list);
    const TScaled scaled(own);
    for (int i = 1; i <= n - 1; ++i) {
        // The North Node and the Ascendant take no natal aspect as first point.
        if (i == NorthNodePoint || i == AscendantPoint) continue;
        for (int j = i + 1; j <= n; ++j) {
            const std::int32_t arc = ArcMinutes(own, scaled, i, own, scaled, j);
            if (arc < 0) continue;
            const int c = arc / 900;
            TestCandidate(i, j, c, arc, orbs, list);
            TestCandidate(i, j, c + 1, arc, orbs, list);
        }
    }
}

void CalculateSynastryAspects(const AspectLongitudes& own, const AspectLongitudes& partner, int n,
                              const OrbMatrix& orbs, TAspectList& list) {
    Clear(list);
    const TScaled scaledOwn(own), scaledPartner(partner);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            const std::int32_t arc = ArcMinutes(own, scaledOwn, i, partner, scaledPartner, j);
            if (arc < 0) continue;
            const int c = arc / 900;
            TestCandidate(i, j, c, arc, orbs, list);
            TestCandidate(i, j, c + 1, arc, orbs, list);
        }
    }
}
