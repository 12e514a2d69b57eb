/*
 * Adapts short words to the word that follows them, in place on UTF-8 text: French elision ("de
 * Anne" becomes "d'Anne") and the Spanish forms of "y" and "o". A country code selects the rules.
 * Both sets go through JoinWord, which finds a whole word with one blank after it and asks a
 * predicate about the text behind the blank. OwnerAfterNoun builds a short "of somebody" phrase
 * and reuses the French rules for it.
 */
#include "astro/draw/word_joins.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the byte before `at` ends a word (or nothing is before it).
bool WordStartsAt(const std::string& text, std::size_t at) {
    if (at == 0) return true;
    const unsigned char before = static_cast<unsigned char>(text[at - 1]);
    // Bytes from 0x80 up belong to accented letters in UTF-8 and count as part of a word, as does
    // an apostrophe. The "de " in "monde entier" is rejected because of the n before it.
    return before < 0x80 && !IsAsciiLetter(char(before)) && text[at - 1] != '\'';
}

bool StartsWithAny(const std::string& text, std::size_t at, const char* const* prefixes, std::size_t count) {
    return std::any_of(prefixes, prefixes + count,
                       [&](const char* p) { return text.compare(at, std::strlen(p), p) == 0; });
}

bool StartsWithName(const std::string& text, std::size_t at, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        // An empty name would match everywhere. The check behind the name keeps "Henri" from
        // matching the start of "Henriette".
        if (name.empty() || text.compare(at, name.size(), name) != 0) return false;
        const std::size_t end = at + name.size();
        return end == text.size() || !IsAsciiLetter(text[end]);
    });
}

// French vowels, plain and accented, as UTF-8 beginnings of a word.
bool StartsWithFrenchVowel(const std::string& text, std::size_t at) {
    static const char* const vowels[] = {"a", "e", "i", "o", "u", "y", "A", "E", "I", "O", "U", "Y",
                                         "à", "â", "ä", "é", "è", "ê", "ë", "î", "ï", "ô", "ö", "ù",
                                         "û", "ü", "ÿ", "æ", "œ", "À", "Â", "Ä", "É", "È", "Ê", "Ë",
                                         "Î", "Ï", "Ô", "Ö", "Ù", "Û", "Ü", "Æ", "Œ"};
    return StartsWithAny(text, at, vowels, std::size(vowels));
}

// Replaces each whole word `word` followed by one blank and a word at which
// `joins` holds by `joined` (in place of the word and its blank).
template <typename Joins>
void JoinWord(std::string& text, const std::string& word, const std::string& joined, Joins joins) {
    const std::string pattern = word + " ";
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
        const std::size_t next = at + pattern.size();
        // The length test comes before the predicate, so predicates may read text[next] without a
        // check of their own.
        if (!WordStartsAt(text, at) || next >= text.size() || !joins(next)) continue;
        text.replace(at, pattern.size(), joined);
    }
}

void ApplyFrenchElision(std::string& text, const std::vector<std::string>& names) {
    auto beforeVowel = [&](std::size_t next) {
        // Spelling does not tell whether an h is silent, so elision before h happens only for the
        // names passed in.
        return StartsWithFrenchVowel(text, next) ||
               ((text[next] == 'h' || text[next] == 'H') && StartsWithName(text, next, names));
    };
    for (const char* word :
         {"de", "De", "que", "Que", "lorsque", "Lorsque", "puisque", "Puisque", "jusque", "Jusque"}) {
        const std::string w(word);
        // Drops the final e and adds an apostrophe: "lorsque" becomes "lorsqu'", and the blank
        // goes too.
        JoinWord(text, w, w.substr(0, w.size() - 1) + "'", beforeVowel);
    }
    // Accepts "il" and "ils" but no longer word such as "illustre", where an l follows.
    auto beforeIl = [&](std::size_t next) {
        return text.compare(next, 2, "il") == 0 &&
               (next + 2 == text.size() || !IsAsciiLetter(text[next + 2]) || text[next + 2] == 's');
    };
    JoinWord(text, "si", "s'", beforeIl);
    JoinWord(text, "Si", "S'", beforeIl);
}

// "y" before an i sound ("i", "hi", not the "hie"/"hia" glide) and "o" before
// an o sound ("o", "ho").
void ApplySpanishConjunctions(std::string& text) {
    static const char* const iSound[] = {"i", "I", "í", "Í", "hi", "Hi", "hí", "Hí"};
    static const char* const glides[] = {"hie", "hia", "hio", "hiu", "Hie", "Hia", "Hio", "Hiu"};
    static const char* const oSound[] = {"o", "O", "ó", "Ó", "ho", "Ho", "hó", "Hó"};
    // "y hijo" becomes "e hijo", while "y hielo" stays because "hie" is among the glides.
    auto iFollows = [&](std::size_t next) {
        return StartsWithAny(text, next, iSound, std::size(iSound)) &&
               !StartsWithAny(text, next, glides, std::size(glides));
    };
    auto oFollows = [&](std::size_t next) { return StartsWithAny(text, next, oSound, std::size(oSound)); };
    JoinWord(text, "y", "e ", iFollows);
    JoinWord(text, "Y", "E ", iFollows);
    JoinWord(text, "o", "u ", oFollows);
    JoinWord(text, "O", "U ", oFollows);
}

}  // namespace

// Countries other than these two leave the text unchanged.
void ApplyWordJoins(const std::string& country, std::string& text, const std::vector<std::string>& names) {
    if (country == "FR") ApplyFrenchElision(text, names);
    if (country == "SP") ApplySpanishConjunctions(text);
}

// Returns an empty string for a country without a rule, which callers must expect.
std::string OwnerAfterNoun(const std::string& country, const std::string& first) {
    if (country == "IT") return "di " + first;
    if (country == "SP" || country == "BR") return "de " + first;
    if (country != "FR") return {};
    std::string owner = "de " + first;
    // The name itself is passed as the list, so a leading h always elides here: "Hugo" gives
    // "d'Hugo", while "Marie" gives "de Marie".
    ApplyFrenchElision(owner, {first});
    return owner;
}
