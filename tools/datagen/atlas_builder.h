#pragma once

// Builds the six atlas tables from the atlas sources under data/atlas:
//   places.tsv.gz   towns (country, division, name, latitude DDMM,
//                   longitude DDMM west positive, IANA zone, population)
//   gregorian.tsv   country code, tab, the date (YYYYMMDD) the Gregorian
//                   calendar started there; others 15821015
//   zone-aliases.tsv zones the build's ICU does not know yet, each with the
//                   zone whose history it shared
// States are the countries (English names from ICU), bounded by their towns.
// Each zone of a town becomes a ZONEID row with its history from ICU, and a
// SUMMERID row with the same name when it ever kept summer time. Town names
// are kept in the western code page: a name it cannot hold is transliterated
// to Latin letters; a town whose name is then still outside the code page,
// or longer than the field, is skipped and counted. Of the towns of one state whose names differ only in
// case or accents (equal in the case-insensitive name index) the most
// populous is kept.

#include <string>

#include "tools/datagen/table_writer.h"

struct TAtlasCounts {
    int States = 0, Places = 0, Zones = 0, ZoneRows = 0, Summers = 0, SummerRows = 0;
    int SkippedPlaces = 0;  // names too long, or outside the code page even transliterated
};

TAtlasCounts BuildAtlas(const std::string& sourceFolder, TTableWriter& writer);
