// Patterns in the interpretation texts that a reader notices and a script can
// count: a name standing where the possessive belongs (Danish "hos %X", German
// "von %X", Hungarian "%X személyét"), one person named twice in a sentence,
// Greek "την" before a consonant that drops the final ν, and the same sentence
// coming back again and again in one couple's report. Each language is held at
// its limit, so the counts can only go down; the counts are printed for the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "astro/astro_fixture.h"
#include "astro/draw/trans_msg.h"
#include "astro/horoscope.h"
#include "astro/orb_rows.h"
#include "interp_files.h"
#include "print/report_texts.h"
#include "support/shipped_languages.h"

namespace {

// ---- sentences and words

// The sentences of a text: paragraphs end at "`", sentences at ".", "!" or "?"
// before a blank or the end.
std::vector<std::string> Sentences(const std::string& text) {
    std::vector<std::string> out;
    std::string s;
    auto flush = [&] {
        const auto first = s.find_first_not_of(' ');
        if (first != std::string::npos) out.push_back(s.substr(first, s.find_last_not_of(' ') - first + 1));
        s.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '`') {
            flush();
            continue;
        }
        s += c == '\n' || c == '\r' ? ' ' : c;
        const bool end = c == '.' || c == '!' || c == '?';
        if (end && (i + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 1])) ||
                    text[i + 1] == '`'))
            flush();
    }
    flush();
    return out;
}

std::vector<std::string> Words(const std::string& sentence) {
    std::vector<std::string> words;
    std::string w;
    for (unsigned char c : sentence + " ") {
        if (std::isalnum(c) || c >= 0x80 || c == '%' || c == '\'') {
            w += char(std::tolower(c));
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    return words;
}

// ---- the patterns of the stored texts

// A name placeholder that stands for the name itself: "%X", the possessive
// "%X5" or the full name "%X6", not a pronoun ("%X1".."%X4").
std::size_t NamesOf(const std::string& sentence, char person) {
    std::size_t n = 0;
    for (auto at = sentence.find({'%', person}); at != std::string::npos;
         at = sentence.find({'%', person}, at + 2)) {
        const char next = at + 2 < sentence.size() ? sentence[at + 2] : ' ';
        n += next < '1' || next > '4';
    }
    return n;
}

std::size_t SentencesNamingOnePersonTwice(const std::string& text) {
    std::size_t n = 0;
    for (const auto& s : Sentences(text)) n += NamesOf(s, 'X') >= 2 || NamesOf(s, 'Z') >= 2;
    return n;
}

// A name where the language's possessive form belongs.
std::size_t NameForPossessive(const std::string& language, const std::string& text) {
    static const std::map<std::string, std::vector<std::string>> forms = {
        {"DK", {"hos %X", "hos %Z"}}, {"GE", {"von %X", "von %Z"}}, {"HU", {"%X személyét", "%Z személyét"}}};
    const auto it = forms.find(language);
    if (it == forms.end()) return 0;
    std::size_t n = 0;
    for (const auto& form : it->second)
        for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
            const auto end = at + form.size();
            n += end >= text.size() || text[end] < '1' || text[end] > '6';
        }
    return n;
}

// Hungarian cannot put a case ending or an article on a name the expander
// writes, so a text that needs one is wrong whatever the name: "egy %Z ruháiról
// tett tréfa" (an article before the name) and "számára" standing for a plain
// dative after a verb of giving or hurting ("bázist ad %X számára", "jobban
// fájhat %X számára") instead of "a társának", "neki" or a turned sentence.
std::size_t HungarianCaseOnAName(const std::string& text) {
    static const std::vector<std::string> articles = {"egy", "Egy", "a", "A", "az", "Az"};
    static const std::vector<std::string> datives = {
        "ad",    "adhat",   "adnak",         "adja",       "fáj",   "fájhat",
        "okoz",  "okozhat", "okoznak",       "okozhatnak", "segít", "segíthet",
        "enged", "hagy",    "megmutathatja", "megmutatja", "kínál", "kínálhat"};
    std::vector<std::string> words;
    std::string w;
    for (char c : text + " ") {  // punctuation stays on its word: "segít." ends a sentence
        if (c == ' ' || c == '`') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    auto isName = [](const std::string& word) { return word == "%X" || word == "%Z"; };
    auto in = [](const std::vector<std::string>& list, const std::string& word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        n += in(articles, words[i]) && isName(words[i + 1]);
        std::string verb = words[i];
        if (!verb.empty() && verb[0] >= 'A' && verb[0] <= 'Z') verb[0] = char(verb[0] - 'A' + 'a');
        n += i + 2 < words.size() && in(datives, verb) && isName(words[i + 1]) &&
             words[i + 2].rfind("számára", 0) == 0;
    }
    return n;
}

// Greek keeps the final ν of "την" before a vowel and before the stops κ, π,
// τ, ξ, ψ and the stop digraphs μπ, ντ, γκ (τσ and τζ begin with τ) and drops
// it before every other consonant: "τη ζωή", "την πόρτα", "την μπάλα". A
// woman's "%X2" or "%Z2" becomes "την" too.
bool DropsFinalNu(const std::string& word) {
    static const std::vector<std::string> continuants = {"β", "γ", "δ", "ζ", "θ", "λ", "μ", "ν",
                                                         "ρ", "σ", "φ", "χ", "Β", "Γ", "Δ", "Ζ",
                                                         "Θ", "Λ", "Μ", "Ν", "Ρ", "Σ", "Φ", "Χ"};
    static const std::vector<std::string> stops = {"μπ", "ντ", "γκ", "Μπ", "Ντ", "Γκ", "ΜΠ", "ΝΤ", "ΓΚ"};
    auto starts = [&](const std::string& p) { return word.compare(0, p.size(), p) == 0; };
    return std::any_of(continuants.begin(), continuants.end(), starts) &&
           std::none_of(stops.begin(), stops.end(), starts);
}

std::size_t GreekNuBeforeContinuant(const std::string& text) {
    const auto words = Words(text);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        n += (words[i] == "την" || words[i] == "Την" || words[i] == "%x2" || words[i] == "%z2") &&
             DropsFinalNu(words[i + 1]);
    return n;
}

// A Greek sentence that speaks of both persons by pronouns alone ("Η θέλησή %X3
// ... τις φιλοδοξίες %Z3"): for two men or two women every pronoun is the same
// "του" or "της", and the reader cannot tell whose is whose. A person called by
// role ("%Z2 σύντροφό %X3", "%Z3 συντρόφου %X3", "το ταίρι %X3": the partner of
// the other) is named, not left to a pronoun.
std::size_t SentencesWithBothByPronounOnly(const std::string& text) {
    static const std::regex byRole(R"((%[XZ][1-3] )?(σύντροφ|συντρόφ|ταίρι|ταιριού)[^ ,.;:·]* %[XZ]3)");
    std::size_t n = 0;
    for (const auto& sentence : Sentences(text)) {
        const std::string s = std::regex_replace(sentence, byRole, "");
        auto pronouns = [&](char person) {
            std::size_t k = 0;
            for (auto at = s.find({'%', person}); at != std::string::npos; at = s.find({'%', person}, at + 2))
                k += at + 2 < s.size() && s[at + 2] >= '2' && s[at + 2] <= '4';
            return k;
        };
        n += pronouns('X') > 0 && pronouns('Z') > 0 && NamesOf(s, 'X') == 0 && NamesOf(s, 'Z') == 0;
    }
    return n;
}

// A text on a contact between the two charts ("SUX-MCZ", "SUX-MCZ/G",
// "NEX08Z") whose first mention of a person is a pronoun, before either of
// them has been named.
bool CrossTextOpensWithPronoun(const std::string& code, const std::string& text) {
    const bool cross =
        code.size() >= 6 && code[2] == 'X' && (code[5] == 'Z' || (code.size() >= 7 && code[6] == 'Z'));
    for (auto at = text.find('%'); cross && at != std::string::npos; at = text.find('%', at + 1))
        if (at + 1 < text.size() && (text[at + 1] == 'X' || text[at + 1] == 'Z'))
            return at + 2 < text.size() && text[at + 2] >= '2' && text[at + 2] <= '4';
    return false;
}

// A relative "που" hung on a Greek clitic pronoun ("... %Z2 αναστατώνουν, που
// γαντζώνεται"): "που" cannot take a weak pronoun as its antecedent, so the
// sentence breaks.
std::size_t GreekThatAfterClitic(const std::string& text) {
    static const std::regex clitic(R"(%[XZ][23] [^ ,.%]+, που )");
    return std::distance(std::sregex_iterator(text.begin(), text.end(), clitic), std::sregex_iterator());
}

// The Greek word for the partner ("το ταίρι του", "του ταιριού της") used again
// in a text that has used it once: the text then reads as a string of the same
// phrase where the partner's name or "σύντροφος" belongs.
std::size_t GreekPartnerWordAgain(const std::string& text) {
    static const std::regex partner("(ταίρι|ταιριού) %[XZ]3");
    const auto n =
        std::distance(std::sregex_iterator(text.begin(), text.end(), partner), std::sregex_iterator());
    return n > 1 ? n - 1 : 0;
}

// ---- one couple's report

const char* const AspectPoints[] = {"SU", "MO", "ME", "VE", "MA", "JU", "SA", "UR", "NE", "PL"};

// The points a point's aspect lists leave out because the report prints the
// pair under another point: in both kinds of list, and in the cross lists only.
bool Skipped(const std::string& p, const std::string& q, bool cross) {
    static const std::map<std::string, std::string> both = {
        {"SU", "VE MA"}, {"MO", "SU VE MA"}, {"MA", "VE"}, {"ME", "SU MO VE MA"}};
    static const std::map<std::string, std::string> crossOnly = {
        {"JU", "SU MO VE MA"}, {"SA", "SU MO VE MA"}, {"IC", "SU MO VE MA"}};
    auto listed = [&](const std::map<std::string, std::string>& m) {
        const auto it = m.find(p);
        return it != m.end() && it->second.find(q) != std::string::npos;
    };
    return q == p || listed(both) || (cross && listed(crossOnly));
}

// The texts of the interpretation report of a couple, in the order the report
// prints them, each expanded for its column: the first partner's column and
// the full-width blocks speak of the first partner as "%X", the second
// column of the second partner.
class TCoupleReport {
public:
    TCoupleReport(const TInterpTexts& texts, const TLanguageTexts& language, THoroscope& a, THoroscope& b)
        : texts_(texts), language_(language), c_{&a, &b} {
        Wide("Q01");
        Section("SU", {"Q03"}, {"Q05"}, {"Q11"});
        Section("MO", {"Q20"}, {"Q22"}, {"Q24"});
        Wide("Q26");
        for (int side : {0, 1}) {
            Column(side, "DS" + c_[side]->SignCodeOf("DS"));
            Column(side, "ASX" + c_[side]->PartnerHouseCodeOf("AS") + "Z");
        }
        Wide("DS" + a.SignCodeOf("DS") + "/DS" + b.SignCodeOf("DS"));
        Wide("Q30");
        Natal("AS");
        Wide("Q27");
        Cross("AS");
        Wide("Q29");
        Section("DR", {}, {}, {});
        Wide("Q31");
        bool seventh = false;
        for (int side : {0, 1})
            for (int k = 0; k < 12; ++k)
                if (c_[side]->HouseCodeOf(kPoints[k]) == "07") {
                    Column(side, std::string(kPoints[k]) + "07/D");
                    seventh = true;
                }
        if (!seventh) Column(1, "Q32");
        Section("VE", {"Q33"}, {"Q34"}, {"Q36"});
        Section("MA", {"Q38"}, {"Q39"}, {"Q41"});
        Section("ME", {"Q43"}, {"Q44"}, {"Q46"});
        Section("JU", {"Q48"}, {}, {});
        Wide("Q49");
        Blocks("SA");
        Cross("SA");
        Wide("Q50");
        Cross("MC");
        Cross("IC");
        Wide("Q52");
    }
    const std::vector<std::string>& Texts() const { return out_; }
    // The titles the report prints as headings above the texts.
    const std::vector<std::string>& Headings() const { return headings_; }

private:
    static constexpr const char* kPoints[] = {"SU", "MO", "ME", "VE", "MA", "JU",
                                              "SA", "UR", "NE", "PL", "NN", "SN"};

    void Section(const std::string& p, const std::vector<std::string>& opening,
                 const std::vector<std::string>& natal, const std::vector<std::string>& cross) {
        for (const auto& q : opening) Wide(q);
        Blocks(p);
        for (const auto& q : natal) Wide(q);
        Natal(p);
        for (const auto& q : cross) Wide(q);
        Cross(p);
    }
    // A point in its sign and house, in the partner's house, and the two signs together.
    void Blocks(const std::string& p) {
        for (int side : {0, 1}) {
            THoroscope& c = *c_[side];
            if (p == "DR") {
                const std::string r = c.DescendantRulerCode();
                Column(side, "DR" + c.HouseCodeOf(r));
                Column(side, r + "X" + c.PartnerHouseCodeOf(r) + "Z");
                continue;
            }
            Column(side, p + c.SignCodeOf(p));
            Column(side, p + c.SignCodeOf(p) + "/" + c.Sex());
            Column(side, p + c.HouseCodeOf(p));
            Column(side, p + "X" + c.PartnerHouseCodeOf(p) + "Z");
        }
        if (p == "DR") return;
        Wide(p + c_[0]->SignCodeOf(p) + "/" + p + c_[1]->SignCodeOf(p));
        Wide(p + "X" + c_[0]->SynastryAspectTone(p, p) + p + "Z");
    }
    void Natal(const std::string& p) {
        for (const std::string q : AspectPoints) {
            if (Skipped(p, q, false) || !FirstWalk('N', p, q)) continue;
            std::string tone[2];
            for (int side : {0, 1}) {
                THoroscope& c = *c_[side];
                tone[side] = c.NatalAspectTone(p, q);
                if (p == "DR" && q == c.DescendantRulerCode()) continue;
                std::string key = p + tone[side] + q;
                if (!texts_.count(key)) key = q + tone[side] + p;
                Column(side, key);
                Column(side, key + "/" + c.Sex());
            }
            if (p != "DR") SharedNote(tone, {"Q07", "Q08", "Q09", "Q10"}, p + "/" + q);
        }
    }
    void Cross(const std::string& p) {
        for (const std::string q : AspectPoints) {
            if (Skipped(p, q, true) || !FirstWalk('X', p, q)) continue;
            std::string tone[2];
            for (int side : {0, 1}) {
                THoroscope& own = *c_[side];
                THoroscope& other = *c_[1 - side];
                tone[side] = own.SynastryAspectTone(p, q);
                if (tone[side] == "U") tone[side] = other.SynastryAspectTone(q, p);
                if (tone[side] == "U") continue;
                const std::string v = own.CrossAspectSide(p, q) == "X" ? p : q;
                const std::string key = p + "X" + tone[side] + q + "Z", back = q + "X" + tone[side] + p + "Z";
                for (const std::string& code : {key, key + "/" + own.Sex(), key + "/" + v})
                    Column(side, code);
                for (const std::string& code : {back, back + "/" + other.Sex(), back + "/" + v})
                    Column(1 - side, code);
            }
            if (p != "DR")
                SharedNote(tone, {"Q13", "Q14", "Q15", "Q16"},
                           texts_.count(p + "/" + q) ? p + "/" + q : q + "/" + p);
        }
    }
    // The note on a contact both charts have (the same aspect in each chart, or a
    // cross contact both ways), the note on its tones, and the pair's own text.
    void SharedNote(const std::string (&tone)[2], const std::array<const char*, 4>& notes,
                    const std::string& pair) {
        if (tone[0] == "U" || tone[1] == "U") return;
        Wide(notes[0]);
        Wide(tone[0] == "+" && tone[1] == "+"   ? notes[1]
             : tone[0] == "-" && tone[1] == "-" ? notes[3]
                                                : notes[2]);
        Wide(pair);
    }
    // A pair of points is interpreted once, under the first of its points the report reaches.
    bool FirstWalk(char kind, const std::string& p, const std::string& q) {
        return walked_.insert(kind + std::min(p, q) + "-" + std::max(p, q)).second;
    }
    void Wide(const std::string& code) { Column(0, code); }
    void Column(int side, const std::string& code) {
        const auto it = texts_.find(code);
        if (it == texts_.end() || it->second.Body.empty()) return;
        TTransMsg msg;
        msg.TransLines = {it->second.Body};
        msg.ExpandPlaceholders(c_[side], c_[1 - side], 1, language_);
        headings_.push_back(it->second.Title);
        std::string text;
        for (const auto& line : msg.TransLines) text += line + "`";
        for (const std::string marker : {"%PS", "%DR", "BoldStart", "BoldEnd"})
            for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker))
                text.erase(at, marker.size());
        out_.push_back(text);
    }

    const TInterpTexts& texts_;
    const TLanguageTexts& language_;
    THoroscope* c_[2];
    std::vector<std::string> out_, headings_;
    std::set<std::string> walked_;
};

struct TRepeats {
    std::size_t Sentences = 0;  // copies of whole sentences that come more than three times
    std::size_t Openings = 0;   // copies of sentence openings (five words) that come more than three times
    std::string Shown;          // the repeated sentences and openings with their counts
};

// Sentences of five or more words, and their first five words, that come back
// more than three times in the texts; a heading of five or more words counts as
// a sentence (headings share their openings by design, so those are not counted).
TRepeats RepeatsIn(const std::vector<std::string>& texts, const std::vector<std::string>& headings = {}) {
    std::map<std::string, std::size_t> sentences, openings;
    for (const auto& heading : headings) {
        const auto words = Words(heading);
        if (words.size() < 5) continue;
        std::string all;
        for (const auto& w : words) all += w + " ";
        ++sentences[all];
    }
    for (const auto& text : texts)
        for (const auto& s : Sentences(text)) {
            const auto words = Words(s);
            if (words.size() < 5) continue;
            std::string all, first;
            for (std::size_t i = 0; i < words.size(); ++i) {
                all += words[i] + " ";
                if (i < 5) first += words[i] + " ";
            }
            ++sentences[all];
            ++openings[first];
        }
    TRepeats r;
    for (auto [counts, total] : {std::pair{&sentences, &r.Sentences}, std::pair{&openings, &r.Openings}})
        for (const auto& [s, n] : *counts)
            if (n > 3) {
                *total += n;
                r.Shown += "\n    " + std::to_string(n) + "x " + s.substr(0, 70);
            }
    return r;
}

// ---- the limits: today's counts of each language, lowered as its texts are rewritten

struct TLimits {
    std::size_t NameForPossessive, NameTwice, GreekNu, ReportSentences, ReportOpenings;
    std::size_t HungarianCase = 0;  // Hungarian only: an article or a dative "számára" on a name
    // Greek only: sentences naming neither person though they speak of both,
    // texts on a contact between the charts that open with a pronoun, and a
    // relative "που" after a clitic.
    std::size_t BothByPronounOnly = 0, OpensWithPronoun = 0, ThatAfterClitic = 0;
    std::size_t PartnerWordAgain = 0;  // Greek only: "ταίρι" for the partner again in one text
};

const std::map<std::string, TLimits> Limits = {
    {"UK", {0, 1157, 0, 0, 4}},   {"DK", {31, 1211, 0, 0, 0}},
    {"GE", {118, 1436, 0, 0, 6}}, {"GR", {0, 104, 0, 0, 0, 0, 0, 0, 0, 14}},
    {"HU", {0, 631, 0, 0, 4, 0}}, {"FR", {0, 1223, 0, 0, 20}},
    {"BR", {0, 1341, 0, 0, 25}},  {"SP", {0, 1296, 0, 0, 16}},
    {"IT", {0, 1344, 0, 0, 20}},  {"SW", {0, 1394, 0, 0, 24}},
    {"NR", {0, 1333, 0, 0, 26}},  {"DU", {0, 1248, 0, 0, 22}},
    {"FI", {0, 1036, 0, 0, 4}},
};

// ---- the counters themselves, on sentences written to show each pattern

TEST(InterpretationPatterns, CountersSeeThePatterns) {
    EXPECT_EQ(SentencesNamingOnePersonTwice("%X hilft, indem %X zuhört. %Z nickt."), 1u);
    EXPECT_EQ(SentencesNamingOnePersonTwice("%X5 Sun warms %Z, and %Z1 thanks %X2."), 0u);
    EXPECT_EQ(SentencesNamingOnePersonTwice("%Z wins %X5 heart.`Then %X smiles."), 0u);
    EXPECT_EQ(SentencesNamingOnePersonTwice("%Z sees %X6 as %X sees %Z5 work. %X1 nods."), 1u);
    EXPECT_EQ(NameForPossessive("DK", "optimismen hos %Z og hos %X1, i øjnene hos %X."), 2u);
    EXPECT_EQ(NameForPossessive("GE", "von der Stärke von %X"), 1u);
    EXPECT_EQ(NameForPossessive("HU", "untathatja %Z személyét"), 1u);
    EXPECT_EQ(NameForPossessive("UK", "hos %X von %Z"), 0u);
    EXPECT_EQ(
        HungarianCaseOnAName(
            "egy %Z ruháiról tett tréfa, bázist ad %X számára, a %Z terve. Segít. %X "
            "számára fontos, ismerősnek tűnik %Z számára, egy könnyed tréfa %Z ruháiról. Segít %Z számára."),
        4u);
    EXPECT_EQ(GreekNuBeforeContinuant(
                  "την ζωή, την πόρτα, την μπάλα, την αγάπη, %X2 λέει, την ντροπή, %Z2 σέβεται"),
              3u);
    EXPECT_EQ(
        SentencesWithBothByPronounOnly("Η θέλησή %X3 και η καριέρα %Z3. %X1 %X στηρίζει τους στόχους %Z3. "
                                       "Η φωνή %X3 ηρεμεί. Με %Z2 σύντροφό %X3 %X2 βοηθούν. Η καριέρα "
                                       "%Z3 συντρόφου %X3 και η δική %X3. Για %Z4 η ζωή μαζί %X3."),
        2u);
    EXPECT_TRUE(CrossTextOpensWithPronoun("SUX-MCZ", "Η θέλησή %X3 μπορεί, και %X1 %X."));
    EXPECT_TRUE(CrossTextOpensWithPronoun("NEX08Z/G", "Για %Z4 %X1 %X είναι."));
    EXPECT_FALSE(CrossTextOpensWithPronoun("SUX-MCZ/G", "Με %Z1 %Z η θέλησή %X3."));
    EXPECT_FALSE(CrossTextOpensWithPronoun("SUAR", "Η θέλησή %X3."));
    EXPECT_EQ(GreekThatAfterClitic("%Z2 αναστατώνει, που γαντζώνεται. Σε %Z4, που θέλει. %X2 βλέπει, που"),
              1u);
    EXPECT_EQ(
        GreekPartnerWordAgain("Το ταίρι %X3 γελά. Η φωνή του ταιριού %Z3 και το ταίρι %X3. Το ταίρι μας."),
        2u);
    EXPECT_EQ(GreekPartnerWordAgain("Στο ταίρι %Z3 δίνει χώρο."), 0u);
    EXPECT_EQ(Sentences("One. Two 2.5 too!`Three?").size(), 3u);
    const TRepeats r =
        RepeatsIn({"The pitfall is that Anna waits. A b c d e.", "The pitfall is that Anna waits.",
                   "The pitfall is that Anna waits.", "The pitfall is that Anna waits too long."});
    EXPECT_EQ(r.Sentences, 0u);
    EXPECT_EQ(r.Openings, 4u);
    EXPECT_EQ(RepeatsIn({"A b c d e.", "A b c d e.", "A b c d e.", "A b c d e."}).Sentences, 4u);
    // A heading printed over each of four notes repeats like a sentence; short ones and openings do not
    // count.
    const std::vector<std::string> heading(4, "A contact felt both ways"), shortHeading(9, "Tense both ways");
    EXPECT_EQ(RepeatsIn({}, heading).Sentences, 4u);
    EXPECT_EQ(RepeatsIn({}, heading).Openings, 0u);
    EXPECT_EQ(RepeatsIn({}, shortHeading).Sentences, 0u);
}

// A text as the program shows it to two women, where every pronoun is feminine.
std::string ForTwoWomen(const std::string& body, const TLanguageTexts& language) {
    THoroscope a, b;
    a.SetFirstName("Μαρία");
    b.SetFirstName("Ελένη");
    a.SetSex("F");
    b.SetSex("F");
    a.SetPartner(&b);
    b.SetPartner(&a);
    TTransMsg msg;
    msg.TransLines = {body};
    msg.ExpandPlaceholders(&a, &b, 1, language);
    std::string text;
    for (const auto& line : msg.TransLines) text += line + " ";
    return text;
}

TEST(InterpretationPatterns, GreekDropsTheFinalNuWhereTheNextWordAsksForIt) {
    const TFileLanguage greek("GR");
    EXPECT_EQ(ForTwoWomen("και %X2 λέει, %Z2 σέβεται, %X2 πάει, %X2 αγαπά, %Z2 μπερδεύει, την Μαρία, στην "
                          "ζωή, στην αρχή.`Την βλέπει.",
                          greek),
              "και τη λέει, τη σέβεται, την πάει, την αγαπά, την μπερδεύει, τη Μαρία, στη ζωή, στην αρχή. Τη "
              "βλέπει. ");
}

class LanguagePatterns : public testing::TestWithParam<std::string> {};

TEST_P(LanguagePatterns, StayWithinTheLanguagesLimits) {
    const std::string language = GetParam();
    ASSERT_TRUE(Limits.count(language)) << "no limits for " << language;
    const TLimits& limit = Limits.at(language);
    std::size_t possessive = 0, twice = 0, nu = 0, hungarianCase = 0, byPronoun = 0, opening = 0, that = 0,
                partnerAgain = 0;
    const TFileLanguage names(language);
    for (const auto& [code, text] : ReadInterpTexts(language)) {
        possessive += NameForPossessive(language, text.Body);
        twice += SentencesNamingOnePersonTwice(text.Body);
        if (language == "HU") hungarianCase += HungarianCaseOnAName(text.Body);
        if (language != "GR") continue;
        nu += GreekNuBeforeContinuant(ForTwoWomen(text.Title + " " + text.Body, names));
        byPronoun += SentencesWithBothByPronounOnly(text.Body);
        opening += CrossTextOpensWithPronoun(code, text.Body);
        that += GreekThatAfterClitic(text.Body);
        partnerAgain += GreekPartnerWordAgain(text.Body);
    }
    std::cout << language << ": name for the possessive " << possessive
              << ", one person named twice in a sentence " << twice << ", Greek final nu before a continuant "
              << nu << ", Greek sentences with both persons by pronoun alone " << byPronoun
              << ", Greek cross texts opening with a pronoun " << opening << ", Greek \"που\" after a clitic "
              << that << ", Greek \"ταίρι\" again in a text " << partnerAgain
              << ", Hungarian case or article on a name " << hungarianCase << "\n";
    EXPECT_LE(possessive, limit.NameForPossessive);
    EXPECT_LE(twice, limit.NameTwice);
    EXPECT_LE(nu, limit.GreekNu);
    EXPECT_LE(hungarianCase, limit.HungarianCase);
    EXPECT_LE(byPronoun, limit.BothByPronounOnly);
    EXPECT_LE(opening, limit.OpensWithPronoun);
    EXPECT_LE(that, limit.ThatAfterClitic);
    EXPECT_LE(partnerAgain, limit.PartnerWordAgain);
}

TEST_P(LanguagePatterns, ACouplesReportRepeatsFewSentences) {
    OpenProgramEphemeris();
    const std::string language = GetParam();
    ASSERT_TRUE(Limits.count(language)) << "no limits for " << language;
    const TLimits& limit = Limits.at(language);
    const TInterpTexts texts = ReadInterpTexts(language);
    const TFileLanguage names(language);
    TReportOrbRows orbs;
    std::mt19937 random(58);
    TRepeats worst;
    for (int couple = 0; couple < 6; ++couple) {
        THoroscope a, b;
        RandomBirth(a, random);
        RandomBirth(b, random);
        a.SetFirstName("Anna");
        a.SetSex("F");
        b.SetFirstName(couple % 2 ? "Lars" : "Karen");
        b.SetSex(couple % 2 ? "M" : "F");
        a.SetPartner(&b);
        b.SetPartner(&a);
        a.SetActive(true);
        b.SetActive(true);
        for (THoroscope* c : {&a, &b}) ASSERT_TRUE(LoadChartOrbs(*c, orbs, "Medium"));
        const TCoupleReport report(texts, names, a, b);
        const TRepeats r = RepeatsIn(report.Texts(), report.Headings());
        if (r.Sentences + r.Openings > worst.Sentences + worst.Openings) worst = r;
    }
    std::cout << language << ": in the worst of six reports, sentences repeated more than three times "
              << worst.Sentences << ", openings repeated more than three times " << worst.Openings
              << worst.Shown << "\n";
    EXPECT_LE(worst.Sentences, limit.ReportSentences);
    EXPECT_LE(worst.Openings, limit.ReportOpenings);
}

// Every language the program ships with texts of its own.
std::vector<std::string> LanguagesWithTexts() {
    std::vector<std::string> languages;
    for (const std::string& code : ShippedLanguages())
        if (code != "US") languages.push_back(code);
    return languages;
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, LanguagePatterns, testing::ValuesIn(LanguagesWithTexts()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
