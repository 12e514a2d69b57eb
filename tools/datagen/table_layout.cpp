/*
 * Builds the table shapes that the writers are given. Small helpers make the columns and indexes,
 * and each public function returns freshly built layouts, with no state shared between calls.
 * Column order is part of the contract: a writer takes the values of a row in that order, so
 * moving or inserting a column also means changing the code that fills the rows.
 */
#include "tools/datagen/table_layout.h"

#include <strings.h>

namespace {

using T = TColumnType;

// The size is the limit in characters that TRowFileWriter::Row enforces.
TColumnLayout Str(const char* name, int size) { return {name, T::String, size}; }
TColumnLayout Int(const char* name) { return {name, T::Integer, 0}; }

// A primary index has no name and is always marked unique here, so its fields together must tell
// rows apart. With case ignored, "Anna" and "ANNA" count as the same key.
TIndexLayout Key(std::vector<std::string> fields, bool caseInsensitive = false) {
    return {"", std::move(fields), caseInsensitive, true};
}
// Unlike Key, this allows duplicates unless the caller asks for a unique index.
TIndexLayout Named(const char* name, std::vector<std::string> fields, bool caseInsensitive = false,
                   bool unique = false) {
    return {name, std::move(fields), caseInsensitive, unique};
}

}  // namespace

// The result counts from 0, whereas the engine's field numbers, as TTableReader::RowOf uses them,
// start at 1.
int TTableLayout::ColumnIndex(const std::string& name) const {
    for (size_t i = 0; i < Columns.size(); ++i)
        if (strcasecmp(Columns[i].Name.c_str(), name.c_str()) == 0) return int(i);
    return -1;
}

std::vector<TTableLayout> SharedTableLayouts() {
    std::vector<TTableLayout> t;
    t.push_back({"Preferences", {Str("PrefName", 64), Str("PrefVal", 255)}, Key({"PrefName"}), {}});
    t.push_back({"NAME",
                 {Str("FirstName", 48),
                  Str("LastName", 48),
                  Str("Sex", 1),
                  Str("BirthCountry", 48),
                  Str("BirthTown", 48),
                  Str("BirthDate", 8),
                  Str("BirthTime", 6),
                  {"TimeUnknown", T::Boolean, 0},
                  Int("Latitude"),
                  Int("Longitude"),
                  Str("TimeZone", 5),
                  Str("SummerTime", 5),
                  Str("Address1", 24),
                  Str("Address2", 24),
                  Str("PostalCode", 12),
                  Str("Town", 40),
                  Str("Country", 24),
                  Str("HomePhone", 24),
                  Str("WorkPhone", 24),
                  Str("Fax", 24),
                  {"Picture", T::Graphic, 0},
                  {"Notes", T::Memo, 0},
                  Str("Modem", 24)},
                 Key({"FirstName", "LastName"}, true),
                 {}});
    t.push_back({"CurrNAME", {Str("FirstName", 48), Str("LastName", 48)}, Key({}), {}});
    t.push_back({"GROUPS", {Str("GroupName", 40)}, Key({"GroupName"}, true), {}});
    // All three fields form the key, so a person may be in several groups and a group may hold
    // many persons. The index on the group alone is therefore not unique.
    t.push_back({"NAMEGRPS",
                 {Str("FirstName", 48), Str("LastName", 48), Str("GroupName", 40)},
                 Key({"FirstName", "LastName", "GroupName"}, true),
                 {Named("Groupname", {"GroupName"}, true)}});
    // The id is the key and the name has a unique index of its own, so a zone can be found either
    // way. Two zone names that differ only in case would clash.
    t.push_back({"ZONEID",
                 {Str("ZoneID", 4), Str("ZoneName", 40), Int("GregDate")},
                 Key({"ZoneID"}),
                 {Named("Zone", {"ZoneName"}, true, true)}});
    // StartDate is part of the key so that one zone can have several rows, each with its own start
    // date.
    t.push_back({"ZONE",
                 {Str("ZoneID", 4), Int("StartDate"), Int("TimeDelta"), Int("StartTime")},
                 Key({"ZoneID", "StartDate"}),
                 {}});
    t.push_back({"SUMMERID",
                 {Str("SummerID", 4), Str("SummerName", 40)},
                 Key({"SummerID"}),
                 {Named("Summer", {"SummerName"}, true, true)}});
    // No index on SummerID alone: the field list "SummerID" must pick this one.
    t.push_back({"SUMMER",
                 {Str("SummerID", 4), Int("FromDate"), Int("FromTime"), Int("TimeDiff")},
                 Key({"SummerID", "FromDate"}),
                 {}});
    // Position is not declared unique, so the index itself does not keep two rows of one state
    // from having the same coordinates.
    t.push_back({"PLACES",
                 {Str("StateID", 4), Str("PlaceName", 64), Int("Latitude"), Int("Longitude"),
                  Str("ZoneRef", 4), Str("SummerRef", 4)},
                 Key({"StateID", "PlaceName"}, true),
                 // The town the name index refers to by state and coordinates.
                 {Named("Position", {"StateID", "Latitude", "Longitude"})}});
    // The roles are the reverse of those in ZONEID: the name is the primary key, which gives the
    // states in name order, and the id has the unique secondary index.
    t.push_back({"STATES",
                 {Str("StateID", 4), Str("StateName", 48), Int("MaxLatitude"), Int("MinLatitude"),
                  Int("MaxLongitude"), Int("MinLongitude")},
                 Key({"StateName"}, true),
                 {Named("StateID", {"StateID"}, false, true)}});
    return t;
}

// The code is appended to each table name exactly as given: "DK" yields zadaviDK, TipsDK and so
// on.
std::vector<TTableLayout> LanguageTableLayouts(const std::string& code) {
    std::vector<TTableLayout> t;
    t.push_back({"zadavi" + code,
                 {Str("Code", 20), Str("Title", 80), Str("MTitle", 40), {"TextK", T::Memo, 0}},
                 Key({"Code"}),
                 {}});
    t.push_back({"Tips" + code, {{"TipNo", T::Integer, 0}, {"Tip", T::Memo, 0}}, Key({"TipNo"}), {}});
    t.push_back({"ORBIS" + code,
                 {Str("OrbisName", 20), {"SystemOrbis", T::Boolean, 0}},
                 Key({"OrbisName"}, true),
                 {}});
    // The nine D_ columns share one type and are appended in a loop, which makes eleven columns
    // with the two key fields. A row is identified by OrbisName and OrbisPlanetOrCusp together, so
    // one OrbisName can have several rows.
    std::vector<TColumnLayout> orbs{Str("OrbisName", 20), {"OrbisPlanetOrCusp", T::SmallInt, 0}};
    for (const char* d : {"D_0", "D_30", "D_45", "D_60", "D_90", "D_120", "D_135", "D_150", "D_180"})
        orbs.push_back({d, T::SmallInt, 0});
    t.push_back({"ORBDEF" + code, orbs, Key({"OrbisName", "OrbisPlanetOrCusp"}, true), {}});
    t.push_back({"HELP" + code, {Int("HelpNo"), {"HelpText", T::Memo, 0}}, Key({"HelpNo"}), {}});
    t.push_back({"KHLP" + code, {Int("HelpNo"), {"HelpText", T::Memo, 0}}, Key({"HelpNo"}), {}});
    return t;
}

// The first four fields and both indexes match those of PLACES. A name found here leads to its
// town by looking up the same StateID, Latitude and Longitude in the Position index of PLACES.
TTableLayout PlaceNamesLayout() {
    return {"PLACENAMES",
            {Str("StateID", 4), Str("PlaceName", 64), Int("Latitude"), Int("Longitude")},
            Key({"StateID", "PlaceName"}, true),
            {Named("Position", {"StateID", "Latitude", "Longitude"})}};
}

std::vector<TTableLayout> AtlasLanguageLayouts(const std::string& code) {
    std::vector<TTableLayout> t;
    t.push_back({"TOWNNAMES" + code,
                 {Str("StateID", 4),
                  Str("TownName", 64),
                  Int("Latitude"),
                  Int("Longitude"),
                  {"Shown", T::Boolean, 0}},
                 Key({"StateID", "TownName"}, true),
                 {Named("Position", {"StateID", "Latitude", "Longitude"})}});
    // Keyed by id, so a state has at most one name per language. The name index is not unique,
    // unlike the name key of STATES.
    t.push_back({"STATENAMES" + code,
                 {Str("StateID", 4), Str("StateName", 48)},
                 Key({"StateID"}),
                 {Named("StateName", {"StateName"}, true)}});
    return t;
}
