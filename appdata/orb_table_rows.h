#pragma once
// The per-language orb-value table as the rows the chart pictures read
// (astro/orb_rows.h): "OrbisName", "OrbisPlanetOrCusp" and the columns
// "D_0" .. "D_180" in whole degrees, in table order.

#include "astro/orb_rows.h"

class TZidTable;

class TOrbTableRows : public TOrbRows {
public:
    explicit TOrbTableRows(TZidTable& table) : table_(table) {}
    bool Locate(const std::string& name, int point) override;
    bool ReadRow(TOrbRow& row) override;

private:
    TZidTable& table_;
};
