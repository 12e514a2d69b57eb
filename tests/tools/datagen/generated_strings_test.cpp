// The numbered texts the generator writes, read back the way the program's
// string table reads them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "appdata/language.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"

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

// The page set-up dialog's labels and buttons and the person search's entry
// for all persons are numbered texts: each language has every one of them.
TEST(GeneratedStrings, DialogsFindTheirTextsInEveryLanguage) {
    SetProgramFolder(ZID_PROGRAM_DIR);
    const int texts[] = {172, 349, 351, 352, 353, 354, 355, 356, 357,
                         358, 360, 361, 362, 363, 364, 687, 1072};
    for (const char* code : {"UK", "DK", "GE", "GR", "HU"}) {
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
    for (const char* code : {"UK", "DK", "GE", "GR", "HU"}) {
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
