// The language dictionary file and its look-ups.
#include <gtest/gtest.h>

#include "appdata/language_dictionary.h"
#include "support/temp_folder.h"

namespace {

TEST(LanguageDictionary, LinesBecomeEntriesLookedUpWithoutRegardToCase) {
    TTempFolder folder;
    folder.WriteFile("Language/DK.INI",
                     "[SearchDlg]\r\nHouse=Hus\r\nCode Title=\"Titel\"\r\n\r\nno equals\r\n"
                     "house=second\r\nLong=" +
                         std::string(120, 'x') + "\r\nGreek=\xE9\r\nEmpty=\r\n");
    TLanguageDictionary dictionary;
    dictionary.Load(TLanguageDictionary::FileNameOf(folder.Path(), "DK"));
    // House, Code Title, house, Long, Greek and Empty. The repeated name counts as an entry of its
    // own, while the section line, the blank line and the line without an equals sign give none.
    EXPECT_EQ(dictionary.Count(), 6);
    EXPECT_EQ(dictionary.Lookup("HOUSE"), "Hus");  // the first of two wins
    EXPECT_EQ(dictionary.Lookup("code title"), "Titel");
    // The text of 120 characters is cut to 100.
    EXPECT_EQ(dictionary.Lookup("Long"), std::string(100, 'x'));
    EXPECT_EQ(dictionary.Lookup("Greek"), "\xC3\xA9");  // from the western code page
    EXPECT_EQ(dictionary.Lookup("Empty"), "");
    // A name that is not in the dictionary comes back as it was asked for.
    EXPECT_EQ(dictionary.Lookup("05h"), "05h");
    EXPECT_EQ(dictionary.LookupOrDefault("missing", "English"), "English");
    // An entry with an empty text is still found, so the default is not used.
    EXPECT_EQ(dictionary.LookupOrDefault("empty", "English"), "");
}

TEST(LanguageDictionary, AMissingFileNamesItselfAndKeepsTheEntries) {
    TTempFolder folder;
    folder.WriteFile("Language/UK.INI", "A=1\r\n");
    TLanguageDictionary dictionary;
    dictionary.Load(TLanguageDictionary::FileNameOf(folder.Path(), "UK"));
    const std::string missing = TLanguageDictionary::FileNameOf(folder.Path(), "XX");
    // Caught by hand, because the message must name the file.
    try {
        dictionary.Load(missing);
        FAIL() << "no error";
    } catch (const ELanguageDictionaryError& e) {
        EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
    }
    // The failed load has not cleared what the UK file gave.
    EXPECT_EQ(dictionary.Lookup("a"), "1");
    dictionary.Load("");  // nothing to load
    EXPECT_EQ(dictionary.Count(), 1);
}

}  // namespace
