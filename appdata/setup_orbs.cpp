// Orbs of a chart from the per-language orb-value table: one row per point
// of a named set ("OrbisName", "OrbisPlanetOrCusp" 1..14), whole degrees in
// the columns below. The rows of one set follow each other in table order.

#include <array>

#include "appdata/zid_setup.h"
#include "appdata/zid_table.h"
#include "astro/horoscope.h"

namespace {
constexpr int AspectSlots = 13, OrbPoints = 14;
constexpr size_t OrbSetNameLength = 80;
// The column of each aspect slot 1..13; none: the slot keeps 0.
constexpr std::array<const char*, AspectSlots> SlotColumns = {"D_0",   nullptr, "D_30",  "D_45",  "D_60",
                                                              nullptr, "D_90",  nullptr, "D_120", "D_135",
                                                              "D_150", nullptr, "D_180"};

// The name without its first "&" (the menu's accelerator mark).
std::string WithoutAccelerator(const std::string& name) {
    const size_t amp = name.find('&');
    if (amp == std::string::npos) return name;
    return name.substr(0, amp) + name.substr(amp + 1, OrbSetNameLength);
}

void SetPointOrbs(THoroscope& chart, TZidTable& table, int point) {
    for (int slot = 1; slot <= AspectSlots; ++slot) {
        const char* column = SlotColumns[size_t(slot - 1)];
        chart.SetOrb(slot, point, column ? table.FieldByName(column)->AsInteger() : 0);
    }
}
}  // namespace

void TZidSetup::LoadOrbs(TZidTable& table, THoroscope& chart) {
    if (OrbisName.empty()) return;
    OrbisName = WithoutAccelerator(OrbisName);
    const bool wasActive = chart.Active();
    chart.SetActive(false);
    for (int slot = 1; slot <= AspectSlots; ++slot)
        for (int point = 1; point <= OrbPoints; ++point) chart.SetOrb(slot, point, 0);
    if (table.Locate("OrbisName;OrbisPlanetOrCusp", {OrbisName, 1}, false)) {
        int point = 1;
        for (;;) {
            // A row of a point the chart does not have is passed over.
            if (point >= 1 && point <= OrbPoints) SetPointOrbs(chart, table, point);
            table.Next();
            if (table.Eof() || table.FieldByName("OrbisName")->AsString() != OrbisName) break;
            point = table.FieldByName("OrbisPlanetOrCusp")->AsInteger();
        }
    }
    chart.SetActive(wasActive);
}
