// The interpretation texts of the other languages (data/interp/<code>.txt)
// against the English ones: the same codes, texts of a like length, in the
// language's code page, in that language, and every placeholder expanding to
// readable text for men and women of any first name.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "astro/draw/trans_msg.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "interp_files.h"
#include "platform/base/code_page.h"
#include "support/shipped_languages.h"

namespace {

namespace fs = std::filesystem;

// Counts code points, not bytes: a UTF-8 continuation byte has the bit pattern 10xxxxxx and is
// skipped, so "é" counts once though it takes two bytes. Without this, Greek texts would seem
// about twice as long as they are when compared with English.
std::size_t Letters(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// Splits at every byte that is neither an ASCII letter nor part of a multi-byte character. Bytes
// from 0x80 up stay in the word, so "für" is one word and not "f" and "r". An apostrophe ends a
// word.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added blank closes a word that ends the text. The unsigned type matters too: a negative
    // char passed to std::isalpha or std::tolower is undefined behaviour.
    for (unsigned char c : text + " ") {
        if (std::isalpha(c) || c >= 0x80) {
            word += char(std::tolower(c));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// English words that no sentence of the language holds; a language's own
// words of the same spelling are left out for it.
std::set<std::string> EnglishWordsFor(const std::string& code) {
    // "doesn" and "isn" are what Words() leaves of "doesn't" and "isn't". Entries must be in lower
    // case, since the words looked up here have been lowered.
    std::set<std::string> words = {"the",   "and",   "of",   "with", "that",      "is",    "are",  "his",
                                   "her",   "she",   "he",   "you",  "your",      "which", "this", "will",
                                   "would", "their", "they", "them", "when",      "what",  "who",  "not",
                                   "but",   "have",  "has",  "be",   "partner's", "doesn", "isn"};
    const std::map<std::string, std::set<std::string>> own = {{"DK", {"her", "have", "he"}},
                                                              {"GE", {"will", "die"}},
                                                              {"HU", {"is", "be", "has", "he"}},
                                                              {"FR", {"but"}},
                                                              {"SP", {"he"}},
                                                              {"SW", {"is"}},
                                                              {"NR", {"her", "is"}},
                                                              {"DU", {"is", "of"}},
                                                              {"FI", {"he"}}};
    // A language without an entry is held to the whole list.
    if (const auto it = own.find(code); it != own.end())
        for (const auto& w : it->second) words.erase(w);
    return words;
}

// Every language but English that has texts: those of one still being
// written are checked as far as they go.
std::vector<std::string> LanguagesWithTexts() {
    std::vector<std::string> languages;
    // English is absent because it is the yardstick. The list is built when the tests are
    // registered, so a language gets its tests only if its file exists by then.
    for (const char* code : {"DK", "FR", "GE", "GR", "IT", "BR", "SP", "SW", "FI", "DU", "NR", "HU"})
        if (fs::exists(DataSource() / "interp" / (std::string(code) + ".txt"))) languages.push_back(code);
    return languages;
}

// GoogleTest makes a new fixture for each test, so each one reads both files again and no test
// sees another's changes.
class LanguageTexts : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        file_ = DataSource() / "interp" / (GetParam() + ".txt");
        english_ = ReadInterpTexts(DataSource() / "interp" / "UK.txt");
        texts_ = ReadInterpTexts(file_);
    }
    fs::path file_;
    TInterpTexts english_, texts_;
};

TEST_P(LanguageTexts, HoldTheEnglishCodesWithTextsOfALikeLength) {
    // Codes are gathered by kind of fault and judged after the loops, so that one run shows them
    // all.
    std::vector<std::string> unknown, missing, empty, length, broken;
    for (const auto& [code, text] : texts_) {
        // A line of a text opens a paragraph with "`": any other line break
        // would be printed in the middle of a sentence.
        for (std::size_t at = text.Body.find('\n'); at != std::string::npos;
             at = text.Body.find('\n', at + 1))
            if (text.Body.compare(at + 1, 1, "`") != 0) {
                // A break at the very end of the body lands here too: the comparison then sees an
                // empty string, which is not "`". The code is listed once, however many such
                // breaks it has.
                broken.push_back(code);
                break;
            }
        const auto it = english_.find(code);
        if (it == english_.end()) {
            // With no English text to compare, the checks below cannot run for this code.
            unknown.push_back(code);
            continue;
        }
        const TInterpText& uk = it->second;
        // Titles must be present or absent exactly as in English. For the body, only an empty text
        // against a filled English one is reported here.
        if ((text.Body.empty() && !uk.Body.empty()) || (text.Title.empty() != uk.Title.empty()) ||
            (text.MTitle.empty() != uk.MTitle.empty()))
            empty.push_back(code);
        // The floor of 1 keeps an empty English body from causing a division by zero.
        const double ratio = double(Letters(text.Body)) / double(std::max<std::size_t>(1, Letters(uk.Body)));
        // Short bodies are exempt, as a few letters would swing the ratio. For 200 English
        // letters, 100 to 400 pass, while 99 or 401 are reported.
        if (Letters(uk.Body) >= 40 && (ratio < 0.5 || ratio > 2)) length.push_back(code);
    }
    for (const auto& [code, text] : english_)
        if (!texts_.count(code)) missing.push_back(code);
    auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (std::size_t i = 0; i < v.size() && i < 20; ++i) s += " " + v[i];
        return s;
    };
    EXPECT_TRUE(unknown.empty()) << "codes English has not:" << list(unknown);
    EXPECT_TRUE(empty.empty()) << "empty where English is not, or the reverse:" << list(empty);
    EXPECT_TRUE(broken.empty()) << "a line that does not open a paragraph:" << list(broken);
    EXPECT_TRUE(length.empty()) << length.size()
                                << " texts outside half and twice the English length:" << list(length);
    const std::vector<std::string> shipped = ShippedLanguages();
    // Only a shipped language must be complete; for the others the gaps collected above are
    // ignored.
    if (std::find(shipped.begin(), shipped.end(), GetParam()) != shipped.end())
        EXPECT_TRUE(missing.empty()) << missing.size() << " English codes without a text:" << list(missing);
}

TEST_P(LanguageTexts, AreWrittenInTheLanguageAndItsCodePage) {
    const auto english = EnglishWordsFor(GetParam());
    const TCodePage codePage = CodePageOfLanguage(GetParam());
    std::size_t words = 0, englishWords = 0;
    std::map<std::string, int> seen;
    for (const auto& [code, text] : texts_) {
        for (const std::string* part : {&text.Title, &text.MTitle, &text.Body}) {
            EXPECT_TRUE(Utf8FitsCodePage(*part, codePage)) << code << ": characters outside the code page";
            for (const auto& w : Words(*part)) {
                ++words;
                if (english.count(w)) {
                    ++englishWords;
                    // Kept only for the failure message, to show which words raised the share.
                    ++seen[w];
                }
            }
        }
    }
    std::string common;
    for (const auto& [w, n] : seen) common += " " + w + "=" + std::to_string(n);
    // The share must stay below one percent: among 10,000 words, 99 listed ones pass and 100 fail.
    // The comparison is strict, so a file without any words fails as well.
    EXPECT_LT(double(englishWords), 0.01 * double(words)) << "English words:" << common;
}

TEST_P(LanguageTexts, ExpandForMenAndWomenOfAnyNameWithoutLeftoverPlaceholders) {
    const TFileLanguage language(GetParam());
    const struct {
        const char* First;
        const char* Sex;
    } persons[] = {{"Anna", "F"},   {"Lars", "M"}, {"Agnes", "F"},
                   {"Mikkel", "M"}, {"Ove", "M"},  {"Karen", "F"}};
    std::vector<std::string> faults;
    for (const auto& x : persons) {
        for (const auto& z : persons) {
            // Leaves 30 ordered pairs, so every text is expanded for both sexes in either role,
            // couples of the same sex included.
            if (&x == &z) continue;
            THoroscope chart, partner;
            chart.SetFirstName(x.First);
            chart.SetLastName("Berg");
            chart.SetSex(x.Sex);
            partner.SetFirstName(z.First);
            partner.SetSex(z.Sex);
            chart.SetPartner(&partner);
            for (const auto& [code, text] : texts_) {
                for (const std::string* part : {&text.Title, &text.Body}) {
                    if (part->empty()) continue;
                    TTransMsg msg;
                    msg.TransLines = {*part};
                    msg.ExpandPlaceholders(&chart, &partner, 1, language);
                    std::string out;
                    for (const auto& l : msg.TransLines) out += l + "\n";
                    // The report's own markers stay for the report to fill.
                    for (const std::string marker : {"%DR", "%PS"})
                        for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker))
                            out.erase(at, marker.size());
                    // A doubled blank, or one before a comma or full stop, is the trace of a
                    // placeholder that expanded to nothing: "with %X, who" would become "with ,
                    // who".
                    if (out.find('%') != std::string::npos || out.find("  ") != std::string::npos ||
                        out.find(" ,") != std::string::npos || out.find(" .") != std::string::npos)
                        faults.push_back(code + " (" + x.First + "/" + z.First + "): " + out.substr(0, 160));
                }
            }
            // The partner is declared after the chart and so destroyed first; clearing the link
            // keeps the chart from pointing to a dead object during its own destruction.
            chart.SetPartner(nullptr);
        }
    }
    std::string shown;
    // Ten samples keep the log readable; the message still gives the full count.
    for (std::size_t i = 0; i < faults.size() && i < 10; ++i) shown += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size()
                                << " expansions with a placeholder left or a doubled blank:" << shown;
}

// The language code becomes the test name's suffix. GoogleTest needs these suffixes to be unique
// and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(EveryLanguage, LanguageTexts, testing::ValuesIn(LanguagesWithTexts()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
