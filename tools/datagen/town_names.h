#pragma once

// The names of the atlas's towns, for its name index (table_layout.h): a
// town's other names from the gazetteer (names.tsv.gz), the names ICU's
// locale data gives the city of each time zone in every language of the
// program (Copenhagen, København, Kopenhagen, Koppenhága, Κοπεγχάγη), and
// their plain-letter spellings. The name a language shows is the zone
// city's name in that language; otherwise the town's own name, which the
// language's code page may hold where the western one cannot (Łódź), or
// where it cannot hold that, the town's name in the script of the
// language's code page (Θεσσαλονίκη in Greek).

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Transliterator;
class TimeZoneNames;
U_NAMESPACE_END

struct TPlaceSource {
    std::string Country, Name, Zone;
    int Latitude = 0, Longitude = 0;
    long Population = 0;
};

// One town: the source entries at its place, the most populous first.
struct TTown {
    const TPlaceSource* Main = nullptr;
    std::vector<const TPlaceSource*> Sources;
    std::string PlaceName, StateId;
    std::string CityOfZone;  // the zone whose city this town is, if any
};

// (country, town name of places.tsv.gz) -> other names
using TOtherNames = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

class TTownNameSource {
public:
    TTownNameSource(const TOtherNames& otherNames, const std::vector<std::string>& languages);
    ~TTownNameSource();

    // Marks in each zone the most populous town that bears the name of the
    // zone's city (towns ordered by population).
    void MarkZoneTowns(std::vector<TTown>& towns);
    // Every name of the town but its PLACES name, UTF-8, each once.
    std::vector<std::string> NamesOf(const TTown& town) const;
    // The name the language (a program language code) shows, or empty for
    // the town's PLACES name.
    std::string ShownName(const TTown& town, const std::string& language) const;
    // The name in plain Latin letters when the western code page cannot hold it.
    std::string Plain(const std::string& name) const;
    // The country's name in the language, in a form its code page holds.
    std::string CountryName(const std::string& country, const std::string& language) const;

private:
    // The name of the zone's city in the language; ownOnly: empty where the
    // language has none but the one made of the zone's id.
    std::string CityName(const std::string& zone, const std::string& language, bool ownOnly) const;

    const TOtherNames& otherNames_;
    std::unique_ptr<icu::Transliterator> plain_;
    std::map<std::string, std::unique_ptr<icu::TimeZoneNames>> zoneNames_;  // by language code
};

// Spellings in plain letters that keep the sound of the letters (German ae,
// oe, ue, ss; Nordic aa, ae, oe or o), then any other accent dropped.
std::vector<std::string> AsciiSpellings(const std::string& name, icu::Transliterator& plain);

// The ICU locale of a program language code (UK en_GB, GE de, GR el, ...).
std::string LocaleOfLanguage(const std::string& language);
