#pragma once

// Builds the six atlas tables from the atlas sources under data/atlas:
//   places.tsv.gz   towns (country, division, name, latitude DDMM,
//                   longitude DDMM west positive, IANA zone, population)
//   gregorian.tsv   country code, tab, the date (YYYYMMDD) the Gregorian
//                   calendar started there; others 15821015
//   names.tsv.gz    country, town, the town's other names separated by "|"
//                   (English, native and others people search by)
// and the zone histories of the IANA time-zone database (zone_history.h).
// States are the countries (English names from ICU), bounded by their towns.
// Each zone of a town becomes a ZONEID row with its history, and a
// SUMMERID row with the same name when it ever kept summer time. Town names
// are kept in the western code page: a name it cannot hold is transliterated
// to Latin letters; a town whose name is then still outside the code page,
// or longer than the field, is skipped and counted. Towns of one state at
// the same coordinates are one town. Each name of a town (its own, its
// other names, and their spellings in plain letters: ae, oe, ue, ss, aa and
// o for the German and Nordic letters) is a PLACES row with the town's
// data, except other languages' spellings of its own name (names that begin
// with the same five letters). Of the names of one state that differ only in case or accents
// (equal in the case-insensitive name index) the first is kept: the towns'
// own names before other names, the most populous town's first.

#include <string>

#include "tools/datagen/table_writer.h"

struct TAtlasCounts {
    int States = 0, Places = 0, Zones = 0, ZoneRows = 0, Summers = 0, SummerRows = 0;
    int SkippedPlaces = 0;    // names too long, or outside the code page even transliterated
    int OtherNames = 0;       // rows of a town's other names and plain-letter spellings
    std::string ZoneVersion;  // the time-zone database's release
};

// zoneDatabase: the output of zone_transitions.py.
TAtlasCounts BuildAtlas(const std::string& sourceFolder, const std::string& zoneDatabase,
                        TTableWriter& writer);
