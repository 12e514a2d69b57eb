/*
 * Serves the records of a table as orb rows: Locate moves the table's cursor, and ReadRow copies
 * the record under it and steps on, so repeated calls walk the table until its end.
 */
#include "appdata/orb_table_rows.h"

#include "appdata/zid_table.h"

namespace {
// The order decides which entry of Degrees a column fills: D_0 goes to entry 0, D_180 to entry 8.
constexpr const char* Columns[OrbColumnCount] = {"D_0",   "D_30",  "D_45",  "D_60", "D_90",
                                                 "D_120", "D_135", "D_150", "D_180"};
}

bool TOrbTableRows::Locate(const std::string& name, int point) {
    return table_.Locate("OrbisName;OrbisPlanetOrCusp", {name, point}, true);
}

bool TOrbTableRows::ReadRow(TOrbRow& row) {
    if (table_.Eof()) return false;
    row.OrbisName = table_.FieldByName("OrbisName")->AsString();
    row.OrbisPlanetOrCusp = table_.FieldByName("OrbisPlanetOrCusp")->AsInteger();
    for (int c = 0; c < OrbColumnCount; ++c)
        row.Degrees[size_t(c)] = table_.FieldByName(Columns[c])->AsInteger();
    table_.Next();
    return true;
}
