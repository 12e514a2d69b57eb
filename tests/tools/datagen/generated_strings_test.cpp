// The numbered texts the generator writes, read back the way the program's
// string table reads them.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <string>

#include "appdata/language.h"
#include "astro/draw/word_joins.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "support/shipped_languages.h"

namespace {

struct TPageTextCase {
    const char* language;
    const char* footer;    // page word + number, as the chart pages print it
    const char* progress;  // texts 101 + 100 + number, as the progress window shows it
};

}  // namespace

// The page word (text 100) labels every printed page: it must be a word, not
// the blank that quotes around it would leave.
TEST(GeneratedStrings, PageWordLabelsThePages) {
    SetProgramFolder(ZID_PROGRAM_DIR);
    const TPageTextCase cases[] = {
        {"UK", "Page 3", "Printing Page 3"},
        {"US", "Page 3", "Printing Page 3"},
        {"DK", "Side 3", "Udskriver Side 3"},
        {"GE", "Seite 3", "Drucke Seite 3"},
    };
    for (const TPageTextCase& c : cases) {
        TLanguage language;
        language.SetCountry(c.language);
        language.SetActive(true);
        EXPECT_EQ(language.GetText(100) + "3", c.footer) << c.language;
        EXPECT_EQ(Trim(language.GetText(100)) + " 3", c.footer) << c.language;  // the report's label
        EXPECT_EQ(language.GetText(101) + language.GetText(100) + "3", c.progress) << c.language;
    }
    SetProgramFolder("");
}

// The page set-up dialog's labels and buttons, the person search's title and
// its entry for all persons are numbered texts: each language has every one
// of them.
TEST(GeneratedStrings, DialogsFindTheirTextsInEveryLanguage) {
    SetProgramFolder(ZID_PROGRAM_DIR);
    const int texts[] = {172, 349, 351, 352, 353, 354, 355, 356, 357,
                         358, 360, 361, 362, 363, 364, 463, 687, 1072};
    for (const std::string& code : ShippedLanguages()) {
        TLanguage language;
        language.SetCountry(code);
        language.SetActive(true);
        for (int text : texts) EXPECT_FALSE(Trim(language.GetText(text)).empty()) << code << " text " << text;
    }
    SetProgramFolder("");
}

// The symbol explanation gives every symbol a name of its own, in every language.
TEST(GeneratedStrings, EverySymbolHasANameOfItsOwn) {
    SetProgramFolder(ZID_PROGRAM_DIR);
    for (const std::string& code : ShippedLanguages()) {
        TLanguage language;
        language.SetCountry(code);
        language.SetActive(true);
        std::set<std::string> names;
        for (int symbol = 0; symbol <= 37; ++symbol) {
            const std::string name = Trim(language.SymbolName(symbol));
            EXPECT_FALSE(name.empty()) << code << " symbol " << symbol;
            EXPECT_TRUE(names.insert(name).second)
                << code << " symbol " << symbol << " repeats \"" << name << "\"";
        }
    }
    SetProgramFolder("");
}

namespace {

// The numbers of a strings file's non-empty texts, or the keys of a
// dictionary (in lower case), as the sources under data/ hold them.
std::set<std::string> Entries(const std::string& file, bool lowerCase) {
    std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/" + file);
    EXPECT_TRUE(in) << file;
    std::set<std::string> entries;
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos) continue;
        const std::string value = Trim(line.substr(eq + 1));
        if (value.empty() || value == "\"\"") continue;
        std::string key = Trim(line.substr(0, eq));
        if (lowerCase)
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        entries.insert(key);
    }
    return entries;
}

}  // namespace

// Every language says in its own words what English says: each numbered
// text and each dictionary entry English has, the language has too (a
// missing one would show the English text in its place).
TEST(GeneratedStrings, EveryLanguageHasEveryTextEnglishHas) {
    const std::set<std::string> texts = Entries("strings/UK.txt", false);
    const std::set<std::string> words = Entries("program/Language/UK.INI", true);
    for (const std::string& code : ShippedLanguages()) {
        if (code == "UK") continue;
        if (code != "US") {
            const std::set<std::string> own = Entries("strings/" + code + ".txt", false);
            // Languages that name the owner after the thing have no possessive ending.
            const bool ownerAfter = !OwnerAfterNoun(code, "Anna").empty();
            for (const std::string& text : texts)
                if (!(ownerAfter && text == "969"))
                    EXPECT_TRUE(own.count(text)) << code << " lacks text " << text;
        }
        const std::set<std::string> own = Entries("program/Language/" + code + ".INI", true);
        for (const std::string& word : words)
            EXPECT_TRUE(own.count(word)) << code << " lacks the entry " << word;
    }
}
