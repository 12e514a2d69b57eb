#pragma once

// Builds the six atlas tables from the atlas sources under data/atlas:
//   places.tsv.gz   towns (country, division, name, latitude DDMM,
//                   longitude DDMM west positive, IANA zone, population)
//   gregorian.tsv   country code, tab, the date (YYYYMMDD) the Gregorian
//                   calendar started there; others 15821015
//   names.tsv.gz    country, town, the town's other names separated by "|"
//                   (English, native and others people search by)
// and the zone histories of the IANA time-zone database (zone_history.h).
// States are the countries (English names from ICU, which persons' records
// hold), bounded by their towns; each language has their names in its own
// (STATENAMES + code). Each zone of a town becomes a ZONEID row with its
// history, and a SUMMERID row with the same name when it ever kept summer
// time. Towns of one state at the same coordinates are one town: one PLACES
// row under the name of the most populous entry there, kept in the western
// code page (transliterated to Latin letters when it cannot hold it); a
// town whose name is then still outside the code page, longer than the
// field, or equal to a more populous town's name in the case- and
// accent-insensitive index is skipped and counted. Every other name of a
// town (town_names.h) goes to the name index (PLACENAMES, TOWNNAMES +
// code), which refers to the town by its state and coordinates.

#include <map>
#include <string>
#include <vector>

#include "tools/datagen/table_writer.h"

struct TAtlasCounts {
    int States = 0, Places = 0, Zones = 0, ZoneRows = 0, Summers = 0, SummerRows = 0;
    int SkippedPlaces = 0;  // names too long, or outside the code page even transliterated
    int OtherNames = 0;     // PLACENAMES rows: the towns' other names and plain-letter spellings
    int SharedNames = 0;    // of them, names another town holds too, kept with the town's name in brackets
    std::map<std::string, int> LanguageNames, ShownNames;  // TOWNNAMES rows by language, and shown ones
    std::string ZoneVersion;                               // the time-zone database's release
};

// zoneDatabase: the output of zone_transitions.py; languages: the program's
// language codes whose name tables are written.
TAtlasCounts BuildAtlas(const std::string& sourceFolder, const std::string& zoneDatabase,
                        const std::vector<std::string>& languages, TTableWriter& writer);
