#include "astro/draw/possessive.h"

#include <cstring>

#include "astro/draw/word_joins.h"
#include "astro/language_texts.h"

namespace {

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

char LastLetter(const std::string& first) {
    const char c = first.empty() ? '\0' : first.back();
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Whether the possessive of the name is the name and an apostrophe alone.
bool ApostropheOnly(const std::string& country, const std::string& first) {
    const char last = LastLetter(first);
    const bool hissing = last == 's' || last == 'x' || last == 'z';
    if (country == "DK" || country == "NR" || country == "DU") return hissing;
    if (country == "GE") return hissing || EndsWith(first, "\xc3\x9f");
    if (country == "UK" || country == "US") return last == 's';
    return false;
}

std::string DropTrailingBlanks(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Characters from..from+count-1 (1-based); shorter or empty past the end.
std::string Chars(const std::string& s, std::size_t from, std::size_t count) {
    if (from < 1 || from > s.size()) return {};
    return s.substr(from - 1, count);
}

bool EndsInOneOf(const std::string& first, const char* letters) {
    const char last = LastLetter(first);
    return last != '\0' && std::strchr(letters, last) != nullptr;
}

// Finnish: "Annan", "Kallen"; "Larsin" after a consonant; a double k, p or t
// before the last vowel weakens to one ("Mikko": "Mikon", "Antti": "Antin").
std::string FinnishGenitive(const std::string& first, const TLanguageTexts& language) {
    if (!EndsInOneOf(first, "aeiouy") && static_cast<unsigned char>(first.back()) < 0x80) return first + "in";
    std::string stem = first;
    const std::size_t n = stem.size();
    if (n >= 3 && EndsInOneOf(stem, "aeiouy") && stem[n - 2] == stem[n - 3] &&
        std::strchr("kpt", stem[n - 2]))
        stem.erase(n - 2, 1);
    return DropTrailingBlanks(stem + language.GetText(969));
}

}  // namespace

std::string PossessiveOfName(const std::string& country, const std::string& first,
                             const TLanguageTexts& language) {
    if (first.empty()) return first;
    // Swedish adds no "s" after a name ending in s, x or z ("Lars bil", "Max bil").
    if (country == "SW" && EndsInOneOf(first, "sxz")) return first;
    if (ApostropheOnly(country, first)) return first + "'";
    // Dutch writes "Anna's", "René's" after a sounding vowel and "Peters",
    // "Annes" after a consonant or a mute e.
    if (country == "DU")
        return first + (EndsInOneOf(first, "aiouy") || EndsWith(first, "\xc3\xa9") ? "'s" : "s");
    if (country == "FI") return FinnishGenitive(first, language);
    return DropTrailingBlanks(first + language.GetText(969));
}

std::string NameWithOwnedText(const std::string& country, const std::string& first, const std::string& text,
                              const TLanguageTexts& language) {
    const std::size_t at = text.find("%X");
    if (at != std::string::npos) {
        std::string owned = text;
        owned.replace(at, 2, first);
        ApplyWordJoins(country, owned, {first});
        return owned;
    }
    const std::string ending = DropTrailingBlanks(language.GetText(969));
    if (ending.empty() || text.compare(0, ending.size(), ending) != 0) return first + text;
    return PossessiveOfName(country, first, language) + text.substr(ending.size());
}

std::string CodeToCaption(const std::string& code, const std::string& first, const std::string& second,
                          const TLanguageTexts& language, const TDictionaryLookup& dict) {
    const bool tone = code.find_first_of("+-") != std::string::npos;
    if (code.find('X') == std::string::npos) {
        if (tone) return dict(Chars(code, 1, 2)) + dict(Chars(code, 3, 1)) + dict(Chars(code, 4, 2));
        // A language whose sign takes another case after "in" keeps the whole
        // phrase under "IN" and the sign's code ("INVI": " στην Παρθένο").
        const std::string placedKey = "IN" + Chars(code, 3, 2);
        const std::string placed = dict(placedKey);
        if (!placed.empty() && placed != placedKey) return dict(Chars(code, 1, 2)) + placed;
        return dict(Chars(code, 1, 2)) + dict("IN") + dict(Chars(code, 3, 2));
    }
    if (code.size() > 7) return {};
    const std::string country = language.Country();
    auto owned = [&](const std::string& name, const std::string& key) {
        const std::string after = OwnerAfterNoun(country, name);
        if (!after.empty()) return dict(key) + " " + after;
        const std::string form = dict(key + "G");
        return PossessiveOfName(country, name, language) + " " +
               (form.empty() || form == key + "G" ? dict(key) : form);
    };
    if (tone)
        return owned(first, Chars(code, 1, 2)) + dict(Chars(code, 4, 1)) + owned(second, Chars(code, 5, 2));
    return owned(first, Chars(code, 1, 2)) + dict("IN") + owned(second, Chars(code, 4, 2));
}
