/*
 * Builds the delivered atlas tables from the place, name and time zone sources and writes them one
 * after another through a single writer. States and zones come first because the town rows carry
 * their ids; the towns follow, then their other names, then each language's names of towns and
 * states. A map of the names already held in each state is filled by the towns, extended by the
 * other names and copied for each language, so the order of these steps decides which town gets a
 * name. A malformed source line ends the build with EDataGenError.
 */
#include "tools/datagen/atlas_builder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/ulocdata.h>
#include <unicode/uniset.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/base/code_page.h"
#include "tools/datagen/datagen_error.h"
#include "tools/datagen/town_names.h"
#include "tools/datagen/zone_history.h"

namespace {

// Empty fields inside the line are kept, but one after the last separator is not: "a", tab, "b",
// tab gives two columns, and an empty line gives none. The column counts checked by the readers
// rest on this.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> cols;
    std::string col;
    std::istringstream in(line);
    while (std::getline(in, col, sep)) cols.push_back(col);
    return cols;
}

int ParseInt(const std::string& text, const std::string& where) {
    try {
        size_t used = 0;
        const int v = std::stoi(text, &used);
        // stoi stops at the first character it cannot use, so "12x" would pass as 12; comparing
        // the used length refuses it. Empty and overflowing texts throw inside stoi and end in the
        // same error below.
        if (used == text.size()) return v;
    } catch (const std::exception&) {}
    throw EDataGenError(where + ": \"" + text + "\" is not a number");
}

std::string ReadGzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw EDataGenError("Cannot read " + path);
    std::string text;
    char buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    // gzread returns 0 at the end and a negative number on an error. The result is kept so that
    // the file is closed before the exception leaves.
    const bool failed = n < 0;
    gzclose(f);
    if (failed) throw EDataGenError("Damaged file " + path);
    return text;
}

std::vector<TPlaceSource> ReadPlaces(const std::string& path) {
    std::istringstream in(ReadGzip(path));
    std::vector<TPlaceSource> places;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto c = Split(line, '\t');
        const std::string where = path + " line " + std::to_string(number);
        // Seven columns are required, although the second is not stored.
        if (c.size() != 7) throw EDataGenError(where + ": 7 columns expected");
        TPlaceSource p{c[0], c[2], c[5], ParseInt(c[3], where), ParseInt(c[4], where), ParseInt(c[6], where)};
        // The limits themselves are allowed: 9000 and -9000 for a latitude, 18000 and -18000 for a
        // longitude. The starting values of the state bounds further down rely on latitudes and
        // longitudes staying inside them.
        if (std::abs(p.Latitude) > 9000 || std::abs(p.Longitude) > 18000 || p.Name.empty())
            throw EDataGenError(where + ": coordinates out of range or no name");
        places.push_back(std::move(p));
    }
    return places;
}

std::map<std::string, int> ReadGregorian(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw EDataGenError("Cannot read " + path);
    std::map<std::string, int> dates;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto c = Split(line, '\t');
        if (c.size() < 2) throw EDataGenError(path + ": \"" + line + "\" has no date");
        // A second line for the same country replaces the first, and columns after the date are
        // ignored.
        dates[c[0]] = ParseInt(c[1], path);
    }
    return dates;
}

// Four digits, zero-padded; ids run from 1 to 1000.
std::string Id(int n) {
    if (n < 1 || n > 1000) throw EDataGenError("More than 1000 delivered rows of one kind");
    std::string s = std::to_string(n);
    // Id(7) is "0007" and Id(1000) is "1000". Since 0 is refused, "0000" never names a row and is
    // free to mean none.
    return std::string(4 - s.size(), '0') + s;
}

// Keeps a name the western code page can hold; transliterates others.
class TWesternNames {
public:
    TWesternNames() {
        UErrorCode status = U_ZERO_ERROR;
        // The first step brings any script to Latin letters, the second takes those down to ASCII.
        latin_.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) throw EDataGenError("ICU transliterator unavailable");
    }
    icu::Transliterator& Plain() { return *latin_; }
    std::string operator()(const std::string& name) {
        // A name that fits keeps its accents. One that does not is transliterated as a whole, so
        // Łódź becomes Lodz and loses its ó too, although the code page has that letter.
        if (Utf8FitsCodePage(name, cpWestern)) return name;
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
        latin_->transliterate(u);
        std::string out;
        u.toUTF8String(out);
        return out;
    }

private:
    std::unique_ptr<icu::Transliterator> latin_;
};

// Other names of the towns (names.tsv.gz): (country, town) -> names.
TOtherNames ReadOtherNames(const std::string& path) {
    std::istringstream in(ReadGzip(path));
    TOtherNames names;
    std::string line;
    while (std::getline(in, line)) {
        const auto c = Split(line, '\t');
        if (c.size() != 3) throw EDataGenError(path + ": \"" + line + "\" is not country, town and names");
        // A later line for the same country and town replaces the earlier names, unlike the
        // exonyms, which are added to them.
        names[{c[0], c[1]}] = Split(c[2], '|');
    }
    return names;
}

// English names of towns (exonyms.tsv: comments, then country, town and
// names as in names.tsv.gz) added to their other names.
void AddExonyms(const std::string& path, TOtherNames& names) {
    std::ifstream in(path);
    if (!in) throw EDataGenError("Cannot read " + path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto c = Split(line, '\t');
        if (c.size() != 3) throw EDataGenError(path + ": \"" + line + "\" is not country, town and names");
        // Creates an empty list for a town that had no other names so far, so an exonym is kept
        // even then.
        auto& other = names[{c[0], c[1]}];
        for (const auto& name : Split(c[2], '|'))
            if (std::find(other.begin(), other.end(), name) == other.end()) other.push_back(name);
    }
}

std::string CountryName(const std::string& code) {
    icu::UnicodeString name;
    // A locale with a region and no language is enough for ICU to give the country's English name;
    // if it gives none, the code itself serves as the name.
    icu::Locale("", code.c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
    std::string out;
    name.toUTF8String(out);
    return out.empty() ? code : out;
}

}  // namespace

TAtlasCounts BuildAtlas(const std::string& sourceFolder, const std::string& zoneDatabase,
                        const std::vector<std::string>& languages, TTableWriter& writer) {
    TAtlasCounts counts;
    auto places = ReadPlaces(sourceFolder + "/atlas/places.tsv.gz");
    const auto gregorian = ReadGregorian(sourceFolder + "/atlas/gregorian.tsv");
    const TZoneDatabase zones = ReadZoneDatabase(zoneDatabase);
    counts.ZoneVersion = zones.Version;
    TWesternNames western;
    const auto shared = SharedTableLayouts();
    // Returns a reference into the list of shared layouts, which lives until the end of the build;
    // an unknown name throws.
    auto layout = [&](const std::string& name) -> const TTableLayout& {
        for (const auto& t : shared)
            if (t.Name == name) return t;
        throw EDataGenError("No layout for " + name);
    };

    // States: the countries by name, bounded by their towns.
    struct TBounds {
        // Every start value lies outside the range of valid coordinates, so a country's first town
        // replaces all four. East takes the smallest longitude and West the largest, because
        // longitudes here grow towards the west.
        int MaxLat = -9999, MinLat = 9999, East = 99999, West = -99999;
    };
    std::map<std::string, TBounds> bounds;
    std::map<std::string, std::map<std::string, int>> zoneCountries;
    for (const auto& p : places) {
        TBounds& b = bounds[p.Country];
        b.MaxLat = std::max(b.MaxLat, p.Latitude);
        b.MinLat = std::min(b.MinLat, p.Latitude);
        b.East = std::min(b.East, p.Longitude);
        b.West = std::max(b.West, p.Longitude);
        // Counts towns by zone and country; the counts later pick the main country of each zone.
        // Towns without a zone are left out.
        if (!p.Zone.empty()) ++zoneCountries[p.Zone][p.Country];
    }
    std::vector<std::pair<std::string, std::string>> states;  // name, code
    for (const auto& [code, b] : bounds) states.emplace_back(western(CountryName(code)), code);
    // Ids are given in this order, by name and then by country code, so a new or renamed country
    // shifts the ids after it.
    std::sort(states.begin(), states.end());
    std::map<std::string, std::string> stateIds;
    writer.Begin(layout("STATES"), cpUtf8);
    for (size_t i = 0; i < states.size(); ++i) {
        const auto& [name, code] = states[i];
        const TBounds& b = bounds[code];
        stateIds[code] = Id(int(i) + 1);
        writer.Row({Id(int(i) + 1), name, std::to_string(b.MaxLat), std::to_string(b.MinLat),
                    std::to_string(b.East), std::to_string(b.West)});
    }
    writer.End();
    counts.States = int(states.size());

    // Zones and summer times, with their histories.
    std::map<std::string, std::string> zoneIds, summerIds;
    std::vector<TZoneHistory> histories;
    // Only zones that some town uses get a history, in the order of their names, which is also the
    // order of their ids.
    for (const auto& [zone, byCountry] : zoneCountries) histories.push_back(BuildZoneHistory(zones, zone));
    writer.Begin(layout("ZONEID"), cpUtf8);
    int zoneNo = 0;
    for (const auto& h : histories) {
        const auto& byCountry = zoneCountries[h.ZoneName];
        // The country with the most towns in the zone supplies the zone's Gregorian date. With
        // equal counts the first country code wins, and the map is never empty, since an entry
        // arises only by counting a town.
        const auto main = std::max_element(byCountry.begin(), byCountry.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; });
        const auto g = gregorian.find(main->first);
        // The ids are recorded while this table is written because the ZONE rows below look them
        // up.
        zoneIds[h.ZoneName] = Id(++zoneNo);
        writer.Row({Id(zoneNo), h.ZoneName, std::to_string(g == gregorian.end() ? 15821015 : g->second)});
    }
    writer.End();
    writer.Begin(layout("ZONE"), 1252);
    for (const auto& h : histories)
        for (const auto& r : h.Zone) {
            writer.Row({zoneIds[h.ZoneName], std::to_string(r.StartDate), std::to_string(r.TimeDelta),
                        std::to_string(r.StartTime)});
            ++counts.ZoneRows;
        }
    writer.End();
    writer.Begin(layout("SUMMERID"), cpUtf8);
    int summerNo = 0;
    for (const auto& h : histories)
        if (!h.Summer.empty()) {
            summerIds[h.ZoneName] = Id(++summerNo);
            writer.Row({Id(summerNo), h.ZoneName});
        }
    writer.End();
    writer.Begin(layout("SUMMER"), 1252);
    for (const auto& h : histories)
        for (const auto& r : h.Summer) {
            writer.Row({summerIds[h.ZoneName], std::to_string(r.FromDate), std::to_string(r.FromTime),
                        std::to_string(r.TimeDiff)});
            ++counts.SummerRows;
        }
    writer.End();
    counts.Zones = zoneNo;
    counts.Summers = summerNo;

    // Towns: one per state and place (the same coordinates to the minute),
    // with the data and the PLACES name of its most populous source entry;
    // the names of the others at that place are its other names.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> primary(icu::Collator::createInstance(icu::Locale::getEnglish(), status));
    if (U_FAILURE(status)) throw EDataGenError("ICU collator unavailable");
    // At primary strength case and accents do not count, so Irakleio and Irákleio get the same
    // key.
    primary->setStrength(icu::Collator::PRIMARY);
    auto nameKey = [&primary](const std::string& name) {
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
        // The first call, without a buffer, only measures the key; the second writes it into a
        // string of that size.
        std::string key(size_t(primary->getSortKey(u, nullptr, 0)), '\0');
        primary->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        return key;
    };
    // Points into the list of places, which must not grow or be reordered from here on.
    std::vector<const TPlaceSource*> byPopulation;
    for (const auto& p : places) byPopulation.push_back(&p);
    // Being stable, the sort leaves towns of equal population in source order, so the same sources
    // give the same winners.
    std::stable_sort(
        byPopulation.begin(), byPopulation.end(),
        [](const TPlaceSource* a, const TPlaceSource* b) { return a->Population > b->Population; });
    std::vector<TTown> towns;
    {
        std::map<std::tuple<std::string, int, int>, size_t> atPlace;
        for (const TPlaceSource* p : byPopulation) {
            // The next free index is offered with the key. If the place is new, the town is added
            // at that index; if not, the index of the town already there comes back. Entries of
            // 500 and 200 people at one place thus give one town, with the larger as its main
            // entry and both as sources.
            const auto [it, first] =
                atPlace.emplace(std::tuple(p->Country, p->Latitude, p->Longitude), towns.size());
            if (first) towns.push_back({p, {}, "", "", ""});
            towns[it->second].Sources.push_back(p);
        }
    }
    auto otherNames = ReadOtherNames(sourceFolder + "/atlas/names.tsv.gz");
    // Must come before the name source is built from the map, so that the exonyms are among the
    // names it is given.
    AddExonyms(sourceFolder + "/atlas/exonyms.tsv", otherNames);
    TTownNameSource nameSource(otherNames, languages);
    nameSource.MarkZoneTowns(towns);

    // PLACES: a town under its own name in the western code page; of two
    // towns whose names the index holds equal the more populous one stays.
    std::map<std::pair<std::string, std::string>, const TTown*> taken;  // (state, name key) -> town
    // Compared with the length of the UTF-8 text, so the limit counts bytes here.
    const size_t nameSize = size_t(layout("PLACES").Columns[1].Size);
    // Points into the list of towns, which gets no further entries after this.
    std::vector<TTown*> kept;
    for (auto& town : towns) {
        const std::string name = western(town.Main->Name);
        // The tests run from left to right and the name is claimed last, so a town refused for its
        // length or letters does not block the name for a less populous one. The code page is
        // tested again because transliteration may leave letters it lacks.
        if (name.size() > nameSize || !Utf8FitsCodePage(name, cpWestern) ||
            !taken.emplace(std::pair(town.Main->Country, nameKey(name)), &town).second) {
            ++counts.SkippedPlaces;
            continue;
        }
        town.PlaceName = name;
        town.StateId = stateIds[town.Main->Country];
        kept.push_back(&town);
    }
    // Sorts by state id and then by the upper-case name, so every row passed in must have these as
    // its first two columns.
    auto byName = [](const std::vector<std::vector<std::string>>& rows) {
        auto sorted = rows;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return std::tie(a[0], a[1]) < std::tie(b[0], b[1]); });
        return sorted;
    };
    auto upper = [](const std::string& name) {
        std::string out;
        icu::UnicodeString::fromUTF8(name).toUpper(icu::Locale::getEnglish()).toUTF8String(out);
        return out;
    };
    {
        std::vector<std::vector<std::string>> rows;
        for (const TTown* t : kept) {
            // A town whose zone is empty or has no summer rows finds no entry and gets "0000".
            const auto z = zoneIds.find(t->Main->Zone);
            const auto s = summerIds.find(t->Main->Zone);
            rows.push_back({t->StateId, upper(t->PlaceName), t->PlaceName, std::to_string(t->Main->Latitude),
                            std::to_string(t->Main->Longitude), z == zoneIds.end() ? "0000" : z->second,
                            s == summerIds.end() ? "0000" : s->second});
        }
        writer.Begin(layout("PLACES"), cpUtf8);
        for (auto& r : byName(rows)) {
            // The upper-case name was there only for the sort and is not written.
            r.erase(r.begin() + 1);
            writer.Row(r);
        }
        writer.End();
        counts.Places = int(rows.size());
    }

    // The other names in the western code page, each once per state and
    // never another town's PLACES name: the more populous town's first.
    std::map<const TTown*, std::vector<std::string>> allNames;
    {
        std::vector<std::vector<std::string>> rows;
        for (const TTown* t : kept) {
            // Kept for the language tables below, which go through the same names again.
            allNames[t] = nameSource.NamesOf(*t);
            for (const auto& raw : allNames[t]) {
                const std::string name = nameSource.Plain(raw);
                if (name.empty() || name.size() > nameSize || !Utf8FitsCodePage(name, cpWestern)) continue;
                std::string entry = name;
                const auto [holder, fresh] = taken.emplace(std::pair(t->Main->Country, nameKey(name)), t);
                if (!fresh) {
                    // A name another town holds (Irakleio of Irákleion, held by
                    // Irákleio): kept with the town's own name in brackets, so
                    // that a search for it offers both towns.
                    if (holder->second == t) continue;
                    // Irakleio, asked for by Irákleion but held by Irákleio, becomes "Irakleio
                    // (Irákleion)". The longer entry has to fit the field and be free in the state
                    // as well, or it is dropped.
                    entry = name + " (" + t->PlaceName + ")";
                    if (entry.size() > nameSize ||
                        !taken.emplace(std::pair(t->Main->Country, nameKey(entry)), t).second)
                        continue;
                    ++counts.SharedNames;
                }
                // The row has no town id; state and coordinates identify the town, which works
                // because there is one town per state and place.
                rows.push_back({t->StateId, upper(entry), entry, std::to_string(t->Main->Latitude),
                                std::to_string(t->Main->Longitude)});
            }
        }
        writer.Begin(PlaceNamesLayout(), 1252);
        for (auto& r : byName(rows)) {
            r.erase(r.begin() + 1);
            writer.Row(r);
        }
        writer.End();
        counts.OtherNames = int(rows.size());
    }

    // Each language's names of the towns and of the states.
    for (const std::string& code : languages) {
        const TCodePage codePage = CodePageOfLanguage(code);
        const auto atlasLayouts = AtlasLanguageLayouts(code);
        // Every language starts from its own copy, so a name taken in one language stays free in
        // the next, while the names in PLACES and the other names stay taken in all of them.
        auto seen = taken;
        std::vector<std::vector<std::string>> rows;
        int shown = 0;
        for (const TTown* t : kept) {
            auto add = [&](const std::string& name, bool isShown) {
                if (name.empty() || name.size() > nameSize || !Utf8FitsCodePage(name, codePage)) return;
                // The town's row in PLACES already has this name, so no row is needed.
                if (isShown && name == t->PlaceName) return;
                const auto [it, fresh] = seen.emplace(std::pair(t->Main->Country, nameKey(name)), t);
                // The name shown may be the town's own name with other letters (Łódź for Lodz).
                if (!fresh && !(isShown && it->second == t)) return;
                rows.push_back({t->StateId, upper(name), name, std::to_string(t->Main->Latitude),
                                std::to_string(t->Main->Longitude), isShown ? "1" : "0"});
                shown += isShown;
            };
            // The shown name goes first, so that it claims its key before any of the town's other
            // names can.
            add(nameSource.ShownName(*t, code), true);
            // Names that fit the western code page were already offered to the table of other
            // names, so only the rest are tried here, as names to search by and not to show.
            for (const auto& raw : allNames[t])
                if (!Utf8FitsCodePage(raw, cpWestern)) add(raw, false);
        }
        writer.Begin(atlasLayouts[0], codePage);
        for (auto& r : byName(rows)) {
            r.erase(r.begin() + 1);
            writer.Row(r);
        }
        writer.End();
        counts.LanguageNames[code] = int(rows.size());
        counts.ShownNames[code] = shown;
        writer.Begin(atlasLayouts[1], codePage);
        const size_t stateSize = size_t(atlasLayouts[1].Columns[1].Size);
        for (const auto& [name, stateCode] : states) {
            // A name too long for the field stays the STATES name.
            const std::string translated = nameSource.CountryName(stateCode, code);
            // Counts characters, not bytes as for the towns, so a name in Greek or Cyrillic
            // letters is not refused for taking two bytes each.
            const size_t length = size_t(icu::UnicodeString::fromUTF8(translated).countChar32());
            writer.Row({stateIds[stateCode], length > stateSize ? name : translated});
        }
        writer.End();
    }
    return counts;
}
