/*
 * Copies one named orb set from the table into a chart, a row per point, stopping at the first row
 * of another set.
 */
#include "astro/orb_rows.h"

#include "astro/horoscope.h"

namespace {
// Together with OrbColumnSlot these make up slots 0 to 12, so a loaded point keeps no orb from an
// earlier set.
constexpr int NoAspectSlots[] = {1, 5, 7, 11};
}

bool LoadChartOrbs(THoroscope& chart, TOrbRows& rows, const std::string& name) {
    if (!rows.Locate(name, 1)) return false;
    const bool wasActive = chart.Active();
    chart.SetActive(false);
    TOrbRow row;
    std::string setName;
    bool first = true;
    while (rows.ReadRow(row)) {
        if (first) {
            setName = row.OrbisName;
            first = false;
        } else if (row.OrbisName != setName) {
            break;
        }
        const int point = row.OrbisPlanetOrCusp;
        if (point < 1 || point > AspectPointCount) continue;  // not a point of the chart
        for (int c = 0; c < OrbColumnCount; ++c) chart.SetOrb(OrbColumnSlot[c] + 1, point, row.Degrees[c]);
        for (int slot : NoAspectSlots) chart.SetOrb(slot + 1, point, 0);
    }
    if (wasActive) chart.SetActive(true);
    return true;
}
