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
#include "tools/datagen/zone_history.h"

namespace {

struct TPlaceSource {
    std::string Country, Name, Zone;
    int Latitude = 0, Longitude = 0;
    long Population = 0;
};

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
        if (c.size() != 7) throw EDataGenError(where + ": 7 columns expected");
        TPlaceSource p{c[0], c[2], c[5], ParseInt(c[3], where), ParseInt(c[4], where), ParseInt(c[6], where)};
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
        dates[c[0]] = ParseInt(c[1], path);
    }
    return dates;
}

// Four digits, zero-padded; ids run from 1 to 1000.
std::string Id(int n) {
    if (n < 1 || n > 1000) throw EDataGenError("More than 1000 delivered rows of one kind");
    std::string s = std::to_string(n);
    return std::string(4 - s.size(), '0') + s;
}

// Keeps a name the western code page can hold; transliterates others.
class TWesternNames {
public:
    TWesternNames() {
        UErrorCode status = U_ZERO_ERROR;
        latin_.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) throw EDataGenError("ICU transliterator unavailable");
    }
    icu::Transliterator& Plain() { return *latin_; }
    std::string operator()(const std::string& name) {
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
std::map<std::pair<std::string, std::string>, std::vector<std::string>>
ReadOtherNames(const std::string& path) {
    std::istringstream in(ReadGzip(path));
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> names;
    std::string line;
    while (std::getline(in, line)) {
        const auto c = Split(line, '\t');
        if (c.size() != 3) throw EDataGenError(path + ": \"" + line + "\" is not country, town and names");
        names[{c[0], c[1]}] = Split(c[2], '|');
    }
    return names;
}

// A name in plain lower-case letters.
std::string Folded(const std::string& name, icu::Transliterator& plain) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
    plain.transliterate(u);
    std::string out;
    u.toLower(icu::Locale::getEnglish()).toUTF8String(out);
    return out;
}

size_t CommonBeginning(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

// Spellings in plain letters that keep the sound of the letters: German
// ae, oe, ue and ss; Danish and Norwegian aa, ae and oe, or o for the
// slashed o; then any other accent dropped. Names already plain have none.
std::vector<std::string> AsciiSpellings(const std::string& name, icu::Transliterator& plain) {
    static const std::vector<std::pair<std::string, std::string>> common = {
        {"ä", "ae"}, {"Ä", "Ae"}, {"ö", "oe"}, {"Ö", "Oe"}, {"ü", "ue"}, {"Ü", "Ue"},
        {"ß", "ss"}, {"å", "aa"}, {"Å", "Aa"}, {"æ", "ae"}, {"Æ", "Ae"}};
    std::vector<std::string> spellings;
    for (const char* slashed : {"oe", "o"}) {
        std::string s = name;
        auto replace = [&s](const std::string& from, const std::string& to) {
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
                s.replace(at, from.size(), to);
        };
        for (const auto& [from, to] : common) replace(from, to);
        replace("ø", slashed);
        replace("Ø", std::string(1, char(std::toupper(slashed[0]))) + (slashed + 1));
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        plain.transliterate(u);
        std::string out;
        u.toUTF8String(out);
        if (out != name && std::find(spellings.begin(), spellings.end(), out) == spellings.end())
            spellings.push_back(out);
    }
    return spellings;
}

std::string CountryName(const std::string& code) {
    icu::UnicodeString name;
    icu::Locale("", code.c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
    std::string out;
    name.toUTF8String(out);
    return out.empty() ? code : out;
}

}  // namespace

TAtlasCounts BuildAtlas(const std::string& sourceFolder, const std::string& zoneDatabase,
                        TTableWriter& writer) {
    TAtlasCounts counts;
    auto places = ReadPlaces(sourceFolder + "/atlas/places.tsv.gz");
    const auto gregorian = ReadGregorian(sourceFolder + "/atlas/gregorian.tsv");
    const TZoneDatabase zones = ReadZoneDatabase(zoneDatabase);
    counts.ZoneVersion = zones.Version;
    TWesternNames western;
    const auto shared = SharedTableLayouts();
    auto layout = [&](const std::string& name) -> const TTableLayout& {
        for (const auto& t : shared)
            if (t.Name == name) return t;
        throw EDataGenError("No layout for " + name);
    };

    // States: the countries by name, bounded by their towns.
    struct TBounds {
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
        if (!p.Zone.empty()) ++zoneCountries[p.Zone][p.Country];
    }
    std::vector<std::pair<std::string, std::string>> states;  // name, code
    for (const auto& [code, b] : bounds) states.emplace_back(western(CountryName(code)), code);
    std::sort(states.begin(), states.end());
    std::map<std::string, std::string> stateIds;
    writer.Begin(layout("STATES"), 1252);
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
    for (const auto& [zone, byCountry] : zoneCountries) histories.push_back(BuildZoneHistory(zones, zone));
    writer.Begin(layout("ZONEID"), 1252);
    int zoneNo = 0;
    for (const auto& h : histories) {
        const auto& byCountry = zoneCountries[h.ZoneName];
        const auto main = std::max_element(byCountry.begin(), byCountry.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; });
        const auto g = gregorian.find(main->first);
        zoneIds[h.ZoneName] = Id(++zoneNo);
        writer.Row({Id(zoneNo), h.ZoneName, std::to_string(g == gregorian.end() ? 15821015 : g->second)});
    }
    writer.End();
    writer.Begin(layout("ZONE"), 1252);
    for (const auto& h : histories)
        for (const auto& r : h.Zone) {
            writer.Row({zoneIds[h.ZoneName], std::to_string(r.StartDate), std::to_string(r.TimeDelta)});
            ++counts.ZoneRows;
        }
    writer.End();
    writer.Begin(layout("SUMMERID"), 1252);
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

    // Towns in (state, name) order. Towns of one state at the same place
    // (the same coordinates to the minute) are one town, with the data of
    // the most populous; every name of theirs names it. First the towns'
    // own names, the most populous town's first, then their other names and
    // plain-letter spellings. The name index ignores case and accents
    // (primary strength), so a name it holds equal to one already taken is
    // left out: a town's own name always wins over another's other name.
    struct TPlaceRow {
        std::string State, Name, Upper;
        const TPlaceSource* Source;
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> primary(icu::Collator::createInstance(icu::Locale::getEnglish(), status));
    if (U_FAILURE(status)) throw EDataGenError("ICU collator unavailable");
    primary->setStrength(icu::Collator::PRIMARY);
    std::vector<const TPlaceSource*> byPopulation;
    for (const auto& p : places) byPopulation.push_back(&p);
    std::stable_sort(
        byPopulation.begin(), byPopulation.end(),
        [](const TPlaceSource* a, const TPlaceSource* b) { return a->Population > b->Population; });
    std::map<std::tuple<std::string, int, int>, const TPlaceSource*> atPlace;
    for (const TPlaceSource* p : byPopulation)
        atPlace.emplace(std::tuple(p->Country, p->Latitude, p->Longitude), p);
    auto townOf = [&](const TPlaceSource* p) { return atPlace.at({p->Country, p->Latitude, p->Longitude}); };
    const auto otherNames = ReadOtherNames(sourceFolder + "/atlas/names.tsv.gz");
    // The letters of a country's main language (ICU's exemplar characters).
    std::map<std::string, icu::UnicodeSet> lettersOf;
    auto nativeLetters = [&lettersOf](const std::string& country) -> const icu::UnicodeSet& {
        auto it = lettersOf.find(country);
        if (it != lettersOf.end()) return it->second;
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale("und", country.c_str());
        locale.addLikelySubtags(status);
        icu::UnicodeSet letters;
        if (ULocaleData* data = ulocdata_open(locale.getLanguage(), &status)) {
            if (USet* set = ulocdata_getExemplarSet(data, nullptr, USET_CASE_INSENSITIVE,
                                                    ULOCDATA_ES_STANDARD, &status))
                letters = *icu::UnicodeSet::fromUSet(set), uset_close(set);
            ulocdata_close(data);
        }
        return lettersOf.emplace(country, letters).first->second;
    };
    std::vector<TPlaceRow> rows;
    std::set<std::pair<std::string, std::string>> seen;
    const size_t nameSize = size_t(layout("PLACES").Columns[1].Size);
    auto add = [&](const std::string& rawName, const TPlaceSource* town, bool own) {
        std::string name = western(rawName);
        if (name.size() > nameSize || !Utf8FitsCodePage(name, cpWestern)) {
            if (own) ++counts.SkippedPlaces;
            return;
        }
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
        std::string key(size_t(primary->getSortKey(u, nullptr, 0)), '\0');
        primary->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        if (!seen.insert({town->Country, key}).second) return;
        std::string upper;
        u.toUpper(icu::Locale::getEnglish()).toUTF8String(upper);
        rows.push_back({stateIds[town->Country], name, upper, town});
        if (!own) ++counts.OtherNames;
    };
    for (const TPlaceSource* p : byPopulation) add(p->Name, townOf(p), true);
    for (const TPlaceSource* p : byPopulation) {
        std::vector<std::string> names{p->Name};
        const auto other = otherNames.find({p->Country, p->Name});
        // Not the other languages' spellings of the town's own name
        // (Copenhague, Copenhaga beside Copenhagen): the own name is found
        // by what they begin with, and they would come first in a completion.
        const std::string own = Folded(p->Name, western.Plain());
        if (other != otherNames.end())
            for (const auto& name : other->second)
                if (CommonBeginning(Folded(name, western.Plain()), own) < std::min<size_t>(5, own.size()))
                    names.push_back(name);
        // Of names equal but for accents, the one in the letters of the
        // country's language first (København before Köbenhavn), then others
        // with accents (München before Munchen): the index finds the town
        // by either spelling.
        const icu::UnicodeSet& native = nativeLetters(p->Country);
        auto rank = [&native](const std::string& n) {
            const icu::UnicodeString u = icu::UnicodeString::fromUTF8(n);
            bool accented = false, foreign = false;
            for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
                const UChar32 c = u.char32At(i);
                if (c < 0x80) continue;
                accented = true;
                if (!native.contains(c)) foreign = true;
            }
            return accented ? (foreign ? 1 : 0) : 2;
        };
        std::stable_sort(names.begin() + 1, names.end(),
                         [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
        for (const auto& name : std::vector<std::string>(names))
            for (auto& spelling : AsciiSpellings(name, western.Plain())) names.push_back(spelling);
        for (size_t i = 1; i < names.size(); ++i) add(names[i], townOf(p), false);
    }
    std::sort(rows.begin(), rows.end(), [](const TPlaceRow& a, const TPlaceRow& b) {
        return std::tie(a.State, a.Upper) < std::tie(b.State, b.Upper);
    });
    writer.Begin(layout("PLACES"), 1252);
    for (const auto& r : rows) {
        const auto z = zoneIds.find(r.Source->Zone);
        const auto s = summerIds.find(r.Source->Zone);
        writer.Row({r.State, r.Name, std::to_string(r.Source->Latitude), std::to_string(r.Source->Longitude),
                    z == zoneIds.end() ? "0000" : z->second, s == summerIds.end() ? "0000" : s->second});
    }
    writer.End();
    counts.Places = int(rows.size());
    return counts;
}
