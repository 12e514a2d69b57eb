/*
 * Builds the database that tests of the data layer run against, without touching a disk. One
 * function declares the tables that exist once, another those that exist once per language, and
 * the fixture calls both before it creates the collection on the filled store. Several names in
 * one key or index are joined with semicolons.
 */
#pragma once
// A data folder in memory: the seventeen tables of the data layer with a few
// rows, the per-language ones for "UK" and "DK".

#include <memory>

#include "appdata/data_collection.h"
#include "support/memory_tables.h"

// The code becomes the end of each table name: "UK" gives zadaviUK, TipsUK, ORBISUK and so on, so
// a further language needs one more call.
inline void AddLanguageTables(TMemoryStore& store, const std::string& code) {
    store.AddTable("zadavi" + code, {"Code", "Title", "MTitle", "TextK"}, "Code");
    store.AddTable("Tips" + code, {"TipNo:I", "Tip"}, "TipNo");
    store.AddTable("ORBIS" + code, {"OrbisName"}, "OrbisName");
    store.AddTable("ORBDEF" + code,
                   {"OrbisName", "OrbisPlanetOrCusp:I", "D_0:I", "D_30:I", "D_45:I", "D_60:I", "D_90:I",
                    "D_120:I", "D_135:I", "D_150:I", "D_180:I"},
                   "OrbisName;OrbisPlanetOrCusp");
    store.AddTable("HELP" + code, {"HelpNo:I", "HelpText"}, "HelpNo");
    store.AddTable("KHLP" + code, {"HelpNo:I", "HelpText"}, "HelpNo");
}

inline void AddCommonTables(TMemoryStore& store) {
    store.AddTable("Preferences", {"PrefName", "PrefVal"}, "PrefName");
    store.AddTable("NAME",
                   {"FirstName", "LastName", "Sex", "BirthCountry", "BirthTown", "BirthDate", "BirthTime",
                    "TimeUnknown", "Latitude:I", "Longitude:I", "TimeZone", "SummerTime"},
                   "FirstName;LastName");
    store.AddTable("CurrNAME", {"FirstName", "LastName"}, "");
    store.AddTable("GROUPS", {"GroupName"}, "GroupName");
    // The key spans all three fields, so one person can stand in several groups.
    store.AddTable("NAMEGRPS", {"FirstName", "LastName", "GroupName"}, "FirstName;LastName;GroupName");
    store.AddTable("ZONEID", {"ZoneID", "ZoneName", "GregDate:I"}, "ZoneID");
    store.AddIndex("ZONEID", "Zone", "ZoneName");
    // StartDate is part of the key: a zone has one row for each date at which its time changes.
    store.AddTable("ZONE", {"ZoneID", "StartDate:I", "TimeDelta:I", "StartTime:I"}, "ZoneID;StartDate");
    store.AddTable("SUMMERID", {"SummerID", "SummerName"}, "SummerID");
    store.AddIndex("SUMMERID", "Summer", "SummerName");
    store.AddTable("SUMMER", {"SummerID", "FromDate:I", "FromTime:I", "TimeDiff:I"}, "SummerID;FromDate");
    store.AddTable("PLACES", {"StateID", "PlaceName", "Latitude:I", "Longitude:I", "ZoneRef", "SummerRef"},
                   "StateID;PlaceName");
    store.AddTable("STATES", {"StateID", "StateName"}, "StateName");
}

// A store with every table and a collection over it, as the program starts:
// the string table's country "BR" at creation.
struct TDataFixture {
    // Declared before Data, so it is destroyed after the collection that works on it.
    TMemoryStore Store;
    std::unique_ptr<TDataCollection> Data;

    TDataFixture() {
        AddCommonTables(Store);
        AddLanguageTables(Store, "UK");
        AddLanguageTables(Store, "DK");
        // Comes last, when the store holds the 11 common tables and 2 x 6 language tables.
        Data = std::make_unique<TDataCollection>(Store, "BR");
    }
};
