#pragma once
// Rows of the per-language orb table, read in table order. The data layer
// implements the source; LoadChartOrbs fills a chart from one named orb set.

#include <array>
#include <string>

class THoroscope;

// Degrees of the columns "D_0", "D_30", "D_45", "D_60", "D_90", "D_120", "D_135",
// "D_150", "D_180", in this order.
inline constexpr int OrbColumnCount = 9;
// The aspect slot (0..12) that each column fills.
inline constexpr std::array<int, OrbColumnCount> OrbColumnSlot = {0, 2, 3, 4, 6, 8, 9, 10, 12};

struct TOrbRow {
    std::string OrbisName;
    int OrbisPlanetOrCusp = 0;  // point 1..14
    std::array<int, OrbColumnCount> Degrees{};
};

class TOrbRows {
public:
    virtual ~TOrbRows() = default;
    // Positions on the row (name, point) compared without regard to case; false when
    // there is none.
    virtual bool Locate(const std::string& name, int point) = 0;
    // Reads the current row and moves to the next; false at the end of the table.
    virtual bool ReadRow(TOrbRow& row) = 0;
};

// Fills a chart's orbs from the set named name: from the row (name, 1) on, every row
// while "OrbisName" stays the same. The chart is deactivated while loading and its
// Active restored afterwards (one recalculation). False when the set does not exist.
bool LoadChartOrbs(THoroscope& chart, TOrbRows& rows, const std::string& name);
