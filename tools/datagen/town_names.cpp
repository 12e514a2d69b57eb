/*
 * Collects the names a town can be found by, picks the one to show in a language and names
 * countries, drawing on the given other names and on ICU's locale and time-zone data. The
 * constructor prepares one transliterator and a set of zone names per language, which the other
 * methods share. MarkZoneTowns has to run before NamesOf and ShownName if zone cities are to
 * count, because it sets the CityOfZone that both pass to CityName. For a town without one,
 * CityName yields an empty text and the remaining sources decide.
 */
#include "tools/datagen/town_names.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/tznames.h>

#include <algorithm>
#include <set>

#include "platform/base/code_page.h"
#include "tools/datagen/datagen_error.h"

namespace {

std::string Utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string Lower(const std::string& name) {
    // The locale is fixed because lower-casing depends on it: under Turkish rules "I" would become
    // a dotless i, and comparisons would vary with the machine's settings.
    return Utf8(icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getEnglish()));
}

}  // namespace

std::string LocaleOfLanguage(const std::string& language) {
    static const std::map<std::string, std::string> locales = {
        {"UK", "en_GB"}, {"US", "en_US"}, {"DK", "da"}, {"GE", "de"},   {"GR", "el"},
        {"HU", "hu"},    {"FR", "fr"},    {"IT", "it"}, {"SP", "es"},   {"SW", "sv"},
        {"FI", "fi"},    {"DU", "nl"},    {"NR", "nb"}, {"BR", "pt_BR"}};
    const auto it = locales.find(language);
    // An unknown language is an error, not a fallback to English, so a new language needs an entry
    // here before the constructor or CountryName accepts it.
    if (it == locales.end()) throw EDataGenError("No locale for the language " + language);
    return it->second;
}

// Gives the plain-letter spellings of a name that differ from the name itself, so a name already
// in ASCII gives none. "København" gives "Koebenhavn" and "Kobenhavn", while "Malmö" gives only
// "Malmoe", since both passes end in the same text.
std::vector<std::string> AsciiSpellings(const std::string& name, icu::Transliterator& plain) {
    static const std::vector<std::pair<std::string, std::string>> common = {
        {"ä", "ae"}, {"Ä", "Ae"}, {"ö", "oe"}, {"Ö", "Oe"}, {"ü", "ue"}, {"Ü", "Ue"},
        {"ß", "ss"}, {"å", "aa"}, {"Å", "Aa"}, {"æ", "ae"}, {"Æ", "Ae"}};
    std::vector<std::string> spellings;
    for (const char* slashed : {"oe", "o"}) {
        std::string s = name;
        auto replace = [&s](const std::string& from, const std::string& to) {
            // The search goes on after the inserted text, so a replacement is never itself
            // searched.
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
                s.replace(at, from.size(), to);
        };
        // These replacements must come before the transliterator, which would reduce "ä" to "a"
        // and lose the "ae" spelling.
        for (const auto& [from, to] : common) replace(from, to);
        replace("ø", slashed);
        // Only the first letter is raised: "oe" gives "Oe" and "o" gives "O".
        replace("Ø", std::string(1, char(std::toupper(slashed[0]))) + (slashed + 1));
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
        plain.transliterate(u);
        const std::string out = Utf8(u);
        if (out != name && std::find(spellings.begin(), spellings.end(), out) == spellings.end())
            spellings.push_back(out);
    }
    return spellings;
}

TTownNameSource::TTownNameSource(const TOtherNames& otherNames, const std::vector<std::string>& languages)
    : otherNames_(otherNames) {
    // Greek has its own step first because Any-Latin would otherwise convert it by different
    // rules. Latin-ASCII comes last, to strip the accents that the earlier steps produce.
    UErrorCode status = U_ZERO_ERROR;
    // The transliteration the place search folds typed names with.
    plain_.reset(icu::Transliterator::createInstance("Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII",
                                                     UTRANS_FORWARD, status));
    if (U_FAILURE(status)) throw EDataGenError("ICU transliterator unavailable");
    for (const auto& language : languages) {
        // ICU calls do nothing when handed a failed status and may leave a warning in it, so each
        // creation starts from a clean one.
        status = U_ZERO_ERROR;
        std::unique_ptr<icu::TimeZoneNames> names(
            icu::TimeZoneNames::createInstance(icu::Locale(LocaleOfLanguage(language).c_str()), status));
        if (U_FAILURE(status)) throw EDataGenError("ICU time-zone names unavailable for " + language);
        zoneNames_[language] = std::move(names);
    }
}

// Defined here because deleting the ICU objects held by the smart pointers needs their complete
// types, which the headers above supply.
TTownNameSource::~TTownNameSource() = default;

// Empty when the zone is empty or the language was not given to the constructor. With ownOnly set,
// it is also empty when the name equals the last part of the zone's id.
std::string TTownNameSource::CityName(const std::string& zone, const std::string& language,
                                      bool ownOnly) const {
    const auto it = zoneNames_.find(language);
    if (it == zoneNames_.end() || zone.empty()) return {};
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(zone);
    icu::UnicodeString name;
    it->second->getExemplarLocationName(id, name);
    // Where the language has no name of its own ICU makes one of the zone's
    // id, without accents (Sao Paulo): that is no name in the language.
    std::string fromId = zone.substr(zone.rfind('/') + 1);
    std::replace(fromId.begin(), fromId.end(), '_', ' ');
    // "America/Argentina/Buenos_Aires" is compared as "Buenos Aires". A real name spelled like the
    // id, such as Berlin for Europe/Berlin in German, is left out too, so callers must have
    // another source for it.
    if (ownOnly && Utf8(name) == fromId) return {};
    return Utf8(name);
}

// Gives each zone to at most one town, the first in the list's order that lies in the zone and
// bears its city's name. "UK" must be among the constructor's languages: without it the city names
// are empty and no town is marked.
void TTownNameSource::MarkZoneTowns(std::vector<TTown>& towns) {
    // The zone's city by its English name (Europe/Copenhagen: Copenhagen),
    // compared in lower-case plain letters.
    std::map<std::string, std::string> pending;  // zone -> folded city name
    auto folded = [this](const std::string& name) { return Lower(Plain(name)); };
    // Each zone's city name is looked up and folded once, however many towns share the zone.
    for (const auto& town : towns)
        if (!town.Main->Zone.empty() && !pending.count(town.Main->Zone))
            pending[town.Main->Zone] = folded(CityName(town.Main->Zone, "UK", false));
    for (auto& town : towns) {
        const auto it = pending.find(town.Main->Zone);
        if (it == pending.end() || it->second.empty()) continue;
        bool bears = false;
        for (const TPlaceSource* s : town.Sources) {
            // One match is enough, whether in a source's own name or in its other names, so a town
            // listed under a local name can still be recognised by its English one.
            bears = bears || folded(s->Name) == it->second;
            const auto other = otherNames_.find({s->Country, s->Name});
            if (other != otherNames_.end())
                for (const auto& n : other->second) bears = bears || folded(n) == it->second;
        }
        if (!bears) continue;
        // The zone is copied before the entry is erased, since erasing invalidates the iterator.
        // With the entry gone, later towns of the zone are passed over.
        town.CityOfZone = it->first;
        pending.erase(it);
    }
}

// The order of the result matters, as the earlier of two names the index treats as equal is kept.
// Given "Kobenhavn" and "København", the accented one moves to the front, and its spellings then
// add only "Koebenhavn", because "Kobenhavn" is already there.
std::vector<std::string> TTownNameSource::NamesOf(const TTown& town) const {
    std::vector<std::string> names;
    // Starting with PlaceName keeps the town's main name out of the result. The comparison is
    // exact, so names that differ in case or accents both stay.
    std::set<std::string> seen{town.PlaceName};
    auto add = [&](const std::string& name) {
        if (!name.empty() && seen.insert(name).second) names.push_back(name);
    };
    for (const TPlaceSource* s : town.Sources) {
        add(s->Name);
        const auto other = otherNames_.find({s->Country, s->Name});
        if (other != otherNames_.end())
            for (const auto& n : other->second) add(n);
    }
    for (const auto& [language, zoneNames] : zoneNames_) add(CityName(town.CityOfZone, language, true));
    // Of names the index holds equal the first is kept: the one with its
    // accents (København before Kobenhavn).
    std::stable_partition(names.begin(), names.end(), [](const std::string& n) {
        // In UTF-8 every byte of a character outside ASCII has its high bit set, so one such byte
        // marks the name as accented or in another script.
        return std::any_of(n.begin(), n.end(), [](char c) { return (c & 0x80) != 0; });
    });
    // The loop runs over a copy because add appends to names, which could move its storage during
    // the iteration.
    for (const auto& name : std::vector<std::string>(names))
        for (const auto& spelling : AsciiSpellings(name, *plain_)) add(spelling);
    for (const auto& spelling : AsciiSpellings(town.PlaceName, *plain_)) add(spelling);
    return names;
}

// Tries the zone city's name in the language, then the town's own name, then its other names. An
// empty result means that none of them can be shown in the language's code page.
std::string TTownNameSource::ShownName(const TTown& town, const std::string& language) const {
    const std::string city = CityName(town.CityOfZone, language, true);
    if (!city.empty()) return city;
    // Its own name, where the language's code page holds letters the
    // western one lacks (Łódź in the central European one); where it
    // cannot hold the own name, the town's first name in the letters of the
    // language's own script (Θεσσαλονίκη for Thessaloníki in Greek).
    // A town of the language's own country shows that name even when the
    // gazetteer's own name is in Latin letters (Πειραιάς for Piraeus).
    static const std::map<std::string, std::vector<std::string>> countriesOf = {{"GR", {"GR", "CY"}}};
    const TCodePage codePage = CodePageOfLanguage(language);
    const auto own = countriesOf.find(language);
    // A language without an entry in countriesOf has no home towns, so its towns show their own
    // name whenever the code page can hold it.
    const bool home = own != countriesOf.end() && std::find(own->second.begin(), own->second.end(),
                                                            town.Main->Country) != own->second.end();
    if (!home && Utf8FitsCodePage(town.Main->Name, codePage)) return town.Main->Name;
    const auto other = otherNames_.find({town.Main->Country, town.Main->Name});
    // The name must fit the language's code page but not the western one, which singles out names
    // in the language's own letters. If the language uses the western page itself, no name can
    // pass both tests.
    if (other != otherNames_.end())
        for (const auto& name : other->second)
            if (Utf8FitsCodePage(name, codePage) && !Utf8FitsCodePage(name, cpWestern)) return name;
    // Reached with a fitting name only for a home town that has no other name in the language's
    // letters; its own name then serves after all.
    return Utf8FitsCodePage(town.Main->Name, codePage) ? town.Main->Name : std::string();
}

// A name that fits the western code page comes back unchanged, accents included. Only other names
// are transliterated, so "Θεσσαλονίκη" turns into Latin letters while "København" stays as it is.
std::string TTownNameSource::Plain(const std::string& name) const {
    if (Utf8FitsCodePage(name, cpWestern)) return name;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
    plain_->transliterate(u);
    return Utf8(u);
}

std::string TTownNameSource::CountryName(const std::string& country, const std::string& language) const {
    icu::UnicodeString name;
    // The first locale has a country but no language, and the second says in which language to
    // name that country.
    icu::Locale("", country.c_str()).getDisplayCountry(icu::Locale(LocaleOfLanguage(language).c_str()), name);
    std::string out = Utf8(name);
    if (out.empty()) return country;
    // A name with letters the language's code page lacks is reduced to plain Latin ones, so that
    // it can be stored in that page.
    if (!Utf8FitsCodePage(out, CodePageOfLanguage(language))) {
        icu::UnicodeString u = name;
        plain_->transliterate(u);
        out = Utf8(u);
    }
    return out;
}
