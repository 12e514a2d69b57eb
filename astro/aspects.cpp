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

std::int32_t ArcMinutes(long double a, long double b) {
  return static_cast<std::int32_t>(std::fabs(a - b) / Pi * 10800.0L);
}

void TestCandidate(int i, int j, int c, std::int32_t arc, bool natal, const OrbMatrix& orbs,
                   TAspectList& list) {
  const long double deviation = std::abs(arc - 900 * c);
  if (c > 12) c = 24 - c;
  if (!IsAspectSlot(c)) return;
  if (deviation > orbs[c][i] || deviation > orbs[c][j]) return;
  if (natal && (i == NorthNodePoint || i == AscendantPoint)) return;
  if (list.Count >= MaxAspects) return;
  const int k = ++list.Count;
  list.Records[k] = AspectRecord{i, j, c, deviation};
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
  for (int i = 1; i <= n - 1; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      const std::int32_t arc = ArcMinutes(own[i], own[j]);
      const int c = arc / 900;
      TestCandidate(i, j, c, arc, true, orbs, list);
      TestCandidate(i, j, c + 1, arc, true, orbs, list);
    }
  }
}

void CalculateSynastryAspects(const AspectLongitudes& own, const AspectLongitudes& partner, int n,
                              const OrbMatrix& orbs, TAspectList& list) {
  Clear(list);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      const std::int32_t arc = ArcMinutes(own[i], partner[j]);
      const int c = arc / 900;
      TestCandidate(i, j, c, arc, false, orbs, list);
      TestCandidate(i, j, c + 1, arc, false, orbs, list);
    }
  }
}
