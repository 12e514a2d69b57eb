#include "astro/draw/trans_msg.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <vector>

#include "astro/draw/possessive.h"
#include "astro/draw/word_joins.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"

TTransMsg::TTransMsg() {
    Font.Name = "Arial";
    Font.SetSize(8);
}

void TTransMsg::SetMessageFont(const TFont& font) {
    Font.Name = font.Name;
    Font.Height = font.Height;
    Font.Style = font.Style;
}

namespace {

// Whether text written after `before` begins a sentence: nothing before it,
// or the end of a sentence, a paragraph mark or the caller's heading end,
// past blanks, line breaks and closing quotes or brackets.
bool AtSentenceStart(const std::string& before, const std::string& headingEnd) {
    size_t n = before.size();
    while (n > 0 && std::strchr(" \t\r\n\"')", before[n - 1]) != nullptr) --n;
    if (!headingEnd.empty() && n >= headingEnd.size() &&
        before.compare(n - headingEnd.size(), headingEnd.size(), headingEnd) == 0)
        return true;
    return n == 0 || std::strchr(".!?`", before[n - 1]) != nullptr;
}

}  // namespace

void TTransMsg::ReplaceToken(std::string& text, const std::string& token, const std::string& normal,
                             const std::string& start, const std::string& headingEnd) {
    if (token.empty()) return;
    std::string out;
    size_t from = 0;
    // Scanning resumes after each insertion, so a replacement holding its own
    // token is left as it stands and the loop ends.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
        out.append(text, from, at - from);
        out += !start.empty() && AtSentenceStart(out, headingEnd) ? start : normal;
        from = at + token.size();
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

namespace {

// Pronoun texts (normal, start) for %?4 .. %?1, by gender.
struct TPronouns {
    int normal[5], start[5];
};
constexpr TPronouns kMale{{0, 954, 958, 962, 966}, {0, 953, 957, 961, 965}};
constexpr TPronouns kFemale{{0, 956, 960, 964, 968}, {0, 955, 959, 963, 967}};

void ReplacePerson(std::string& text, const std::string& mark, const std::string& first, bool male,
                   const TLanguageTexts& lang, const std::string& headingEnd) {
    const TPronouns& p = male ? kMale : kFemale;
    for (int k = 4; k >= 1; --k)
        TTransMsg::ReplaceToken(text, mark + std::to_string(k), lang.GetText(p.normal[k]),
                                lang.GetText(p.start[k]), headingEnd);
    TTransMsg::ReplaceToken(text, mark, first, "");
}

// Greek drops the final ν of "την" and "στην" before a consonant that can be drawn out
// (β γ δ ζ θ λ μ ν ρ σ φ χ) and keeps it before a vowel and before the stops
// κ π τ ξ ψ and μπ ντ γκ: "τη ζωή", "την πόρτα", "την μπάλα". A woman's
// pronoun and a name's article come out as "την" whatever follows them, so
// the rule is applied to the expanded text.
bool DropsGreekFinalNu(const std::string& next) {
    static const char* const continuants[] = {"β", "γ", "δ", "ζ", "θ", "λ", "μ", "ν", "ρ", "σ", "φ", "χ",
                                              "Β", "Γ", "Δ", "Ζ", "Θ", "Λ", "Μ", "Ν", "Ρ", "Σ", "Φ", "Χ"};
    static const char* const stops[] = {"μπ", "ντ", "γκ", "Μπ", "Ντ", "Γκ", "ΜΠ", "ΝΤ", "ΓΚ"};
    auto starts = [&](const char* p) { return next.compare(0, std::strlen(p), p) == 0; };
    return std::any_of(std::begin(continuants), std::end(continuants), starts) &&
           std::none_of(std::begin(stops), std::end(stops), starts);
}

void ApplyGreekFinalNu(std::string& text) {
    for (const std::string article : {"την ", "Την ", "στην ", "Στην "}) {
        for (size_t at = text.find(article); at != std::string::npos; at = text.find(article, at + 1)) {
            const bool wordStart = at == 0 || static_cast<unsigned char>(text[at - 1]) < 0x80 &&
                                                  !std::isalnum(static_cast<unsigned char>(text[at - 1]));
            if (!wordStart || !DropsGreekFinalNu(text.substr(at + article.size(), 4))) continue;
            text.erase(at + article.size() - 3, 2);  // the two bytes of the final ν
        }
    }
}

}  // namespace

void TTransMsg::ExpandPlaceholders(THoroscope* chart, THoroscope* otherChart, int which,
                                   const TLanguageTexts& language) {
    chart_ = chart;
    other_ = otherChart;
    which_ = which;
    if (TransLines.empty() || !chart) return;
    std::string text;
    for (size_t i = 0; i < TransLines.size(); ++i) {
        if (i) text += "\r\n";
        text += TransLines[i];
    }
    if (text.empty()) return;
    const std::string country = language.Country();
    std::vector<std::string> names = {chart->FirstName()};
    if (THoroscope* z = chart->Partner()) {
        names.push_back(z->FirstName());
        bool male = z->Sex() == "M";
        const std::string& first = z->FirstName();
        if (country == "BR")
            ReplaceToken(text, "%Z5", language.GetText(male ? 1104 : 1101),
                         language.GetText(male ? 1103 : 1102), HeadingEnd);
        else
            ReplaceToken(text, "%Z5", PossessiveOfName(country, first, language), "");
        ReplacePerson(text, "%Z", first, male, language, HeadingEnd);
        ReplacePerson(text, "% Z", first, male, language, HeadingEnd);
    }
    bool male = chart->Sex() == "M";
    const std::string& first = chart->FirstName();
    ReplaceToken(text, "%X6", first + " " + chart->LastName(), "");
    if (country == "BR")
        ReplaceToken(text, "%X5", language.GetText(male ? 1104 : 1101), language.GetText(male ? 1103 : 1102),
                     HeadingEnd);
    else
        ReplaceToken(text, "%X5", PossessiveOfName(country, first, language), "");
    ReplacePerson(text, "%X", first, male, language, HeadingEnd);
    if (country == "GR") ApplyGreekFinalNu(text);
    ApplyWordJoins(country, text, names);
    std::string cleaned;
    for (char ch : text)
        if (ch != '\r' && ch != '\n') cleaned += ch;
    TransLines.clear();
    std::string line;
    for (char ch : cleaned) {
        if (LineBreaks && ch == '`') {
            TransLines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    TransLines.push_back(line);
}
