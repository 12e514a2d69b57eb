/*
 * Folds place names to a plain common form and ranks names by their edit distance from a typed
 * one. The folder transliterates with ICU, reduces the result to letters, digits and single
 * blanks, and ends with SaintsSpelledOut. ClosestNames expects both sides folded already and
 * returns indices into the list it was given.
 */
#include "appdata/place_names.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <tuple>

TPlaceNameFolder::TPlaceNameFolder() {
    UErrorCode status = U_ZERO_ERROR;
    // The steps run from left to right: Greek goes first so that its own rules apply before
    // Any-Latin handles the remaining scripts, and accents are dropped only once the text is
    // Latin.
    plain_.reset(icu::Transliterator::createInstance("Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII; Upper",
                                                     UTRANS_FORWARD, status));
    // Without a transliterator the folder still works, but bytes outside ASCII then turn into
    // blanks.
    if (U_FAILURE(status)) plain_.reset();
}

// Defined here because unique_ptr needs the complete Transliterator type to delete it, and the
// header only declares that type.
TPlaceNameFolder::~TPlaceNameFolder() = default;

std::string TPlaceNameFolder::operator()(const std::string& name) const {
    std::string plain;
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    if (plain_ && !ascii) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
        plain_->transliterate(u);
        u.toUTF8String(plain);
    } else {
        plain = name;
    }
    // Letters and digits, upper case; any run of other characters one blank.
    std::string folded;
    // In "St.-Malo" the point writes a blank and the hyphen adds no second one, giving "ST MALO".
    // Leading punctuation writes nothing.
    for (char c : plain) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80)
            folded += char(std::toupper(u));
        else if (!folded.empty() && folded.back() != ' ')
            folded += ' ';
    }
    if (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return SaintsSpelledOut(folded);
}

// "ST", "STE" and "SAINTE" as words are "SAINT": St Malo, St.-Malo, Ste Foy.
std::string SaintsSpelledOut(const std::string& folded) {
    std::string out;
    std::size_t at = 0;
    while (at <= folded.size()) {
        std::size_t end = folded.find(' ', at);
        if (end == std::string::npos) end = folded.size();
        const std::string word = folded.substr(at, end - at);
        if (!out.empty()) out += ' ';
        out += word == "ST" || word == "STE" || word == "SAINTE" ? "SAINT" : word;
        at = end + 1;
    }
    return out;
}

std::size_t NameDistance(const std::string& a, const std::string& b) {
    // One row of the edit table is enough: when row[j] is computed it still holds the value for
    // one letter less of a, row[j - 1] is already updated, and diagonal keeps the old row[j - 1].
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t(0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::size_t NameCloseness(const std::string& typed, const std::string& name) {
    // For typed "SAN" and the name "SANTOS" the whole distance is 3, but the first three letters
    // match, so the result is 0 + 1 = 1.
    const std::size_t whole = NameDistance(typed, name);
    if (name.size() <= typed.size()) return whole;
    // A name that goes on after the typed text is one step away at least.
    return std::min(whole, NameDistance(typed, name.substr(0, typed.size())) + 1);
}

std::vector<std::size_t> ClosestNames(const std::string& typed, const std::vector<std::string>& foldedNames,
                                      std::size_t count) {
    // Farther than a third of the typed letters (at least two) is no longer a
    // misspelling of it.
    const std::size_t limit = std::max<std::size_t>(2, typed.size() / 3);
    struct TScore {
        std::size_t Closeness, Whole, Index;
    };
    std::vector<TScore> scores;
    for (std::size_t i = 0; i < foldedNames.size(); ++i) {
        const std::size_t closeness = NameCloseness(typed, foldedNames[i]);
        if (closeness <= limit) scores.push_back({closeness, NameDistance(typed, foldedNames[i]), i});
    }
    // Equal closeness is settled by the whole distance: for "SAN" both "SANTA" and "SANTOS" score
    // 1, and "SANTA" comes first with 2 against 3. The index settles the rest, since std::sort
    // alone does not keep the order of equals.
    std::sort(scores.begin(), scores.end(), [](const TScore& a, const TScore& b) {
        return std::tie(a.Closeness, a.Whole, a.Index) < std::tie(b.Closeness, b.Whole, b.Index);
    });
    std::vector<std::size_t> best;
    for (std::size_t i = 0; i < scores.size() && best.size() < count; ++i) best.push_back(scores[i].Index);
    return best;
}
