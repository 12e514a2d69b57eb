/*
 * Reads the text sources under data/ into maps and gives charts random birth data. ReadInterpTexts
 * keys each entry by its code and reports an unreadable file or a repeated code as a test failure,
 * then carries on. TFileLanguage loads the English numbered texts first and lets the chosen
 * language overwrite them. RandomBirth draws from the caller's generator, so the caller's seed
 * decides the couples. All functions are inline, so several test sources can include the header.
 */
#pragma once
// The interpretation texts of a language (data/interp/<code>.txt: "@@ code<TAB>
// title<TAB>main title" and the text lines below it) and its numbered texts
// (data/strings/<code>.txt over the English ones), as the tests read them;
// random birth data for the couples whose texts the tests walk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "astro/horoscope.h"
#include "astro/language_texts.h"

// Title and MTitle are the second and third columns of the "@@" line; Body holds the lines below
// it joined by line breaks.
struct TInterpText {
    std::string Title, MTitle, Body;
};

using TInterpTexts = std::map<std::string, TInterpText>;

inline std::filesystem::path DataSource() { return std::filesystem::path(ZID_SOURCE_DIR) / "data"; }

inline TInterpTexts ReadInterpTexts(const std::filesystem::path& file) {
    std::ifstream in(file);
    EXPECT_TRUE(in.good()) << file;
    TInterpTexts texts;
    std::string line, code;
    while (std::getline(in, line)) {
        // Files with Windows line ends would otherwise keep a carriage return in the last column
        // and in every body line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("@@ ", 0) == 0) {
            std::vector<std::string> c;
            std::stringstream s(line.substr(3));
            for (std::string part; std::getline(s, part, '\t');) c.push_back(part);
            // A header with fewer columns gets empty titles, so c[1] and c[2] can be read.
            c.resize(3);
            code = c[0];
            // emplace keeps the first entry when a code repeats; the lines that follow are then
            // added to that entry's body.
            EXPECT_TRUE(texts.emplace(code, TInterpText{c[1], c[2], ""}).second)
                << file << ": " << code << " twice";
        } else if (!code.empty()) {
            // Lines above the first header never get here, as code is still empty. The lines "a",
            // "", "b" become "a\n\nb", while blank lines before the first text line add nothing.
            auto& body = texts[code].Body;
            body += (body.empty() ? "" : "\n") + line;
        }
    }
    // Drops the blank lines that separate an entry from the next header.
    for (auto& [code, text] : texts)
        while (!text.Body.empty() && text.Body.back() == '\n') text.Body.pop_back();
    return texts;
}

// A std::string selects this overload and a path the one above.
inline TInterpTexts ReadInterpTexts(const std::string& language) {
    return ReadInterpTexts(DataSource() / "interp" / (language + ".txt"));
}

// The numbered texts of a language over the English ones, as the program reads them.
class TFileLanguage : public TLanguageTexts {
public:
    explicit TFileLanguage(const std::string& code) : code_(code) {
        for (const std::string& file : {std::string("UK"), code}) {
            std::ifstream in(DataSource() / "strings" / (file + ".txt"));
            for (std::string line; std::getline(in, line);) {
                const auto eq = line.find('=');
                if (line.empty() || line[0] == ';' || eq == std::string::npos) continue;
                try {
                    std::string value = line.substr(eq + 1);
                    // One pair of quotes is removed, so a text can keep spaces at its ends. The
                    // size check leaves a lone quote as it is.
                    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                        value = value.substr(1, value.size() - 2);
                    // A key that doesn't start with a number makes std::stoi raise, and the line
                    // is skipped.
                    texts_[std::stoi(line.substr(0, eq))] = value;
                } catch (const std::exception&) {}
            }
        }
    }
    std::string GetText(int id) const override {
        const auto it = texts_.find(id);
        return it == texts_.end() ? "" : it->second;
    }
    std::string Country() const override { return code_; }

private:
    std::string code_;
    std::map<int, std::string> texts_;
};

inline void RandomBirth(THoroscope& c, std::mt19937& r) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); };
    // Packs the date as year.monthday: 5 July 1984 is 1984 + 0.07 + 0.0005 = 1984.0705. Days stop
    // at 28 so that every month has them.
    c.SetBirthDate(pick(1930, 2010) + pick(1, 12) / 100.0L + pick(1, 28) / 10000.0L);
    // Hours and minutes are packed alike: 14:05 is 14.05, so the fraction stays below 0.60.
    c.SetBirthTime(pick(0, 23) + pick(0, 59) / 100.0L);
    c.SetZoneTime(pick(-14, 12));
    // The largest value is 65.59 and the smallest -60, short of both polar circles.
    c.SetLatitude(pick(-60, 65) + pick(0, 59) / 100.0L);
    c.SetLongitude(pick(-179, 179) + pick(0, 59) / 100.0L);
}
