// The data layer: its tables, the language switch, the menu texts and the
// preferences.
#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "platform/base/streams.h"
#include "platform/base/strings.h"
#include "support/data_fixture.h"

namespace {

// GoogleTest builds a new fixture object for each test, so tests do not see one another's
// preferences, table names or open tables.
class DataCollection : public ::testing::Test, public TDataFixture {
protected:
    // Picks the tables whose names carry a language code. The result is in index order (3, 4, 5,
    // 12, 15, 16), which is not the order of reopening, so expected lists must follow the indexes.
    std::vector<std::string> PerLanguageNames() {
        std::vector<std::string> names;
        for (int i : {3, 4, 5, 12, 15, 16}) names.push_back(Data->Table(i).TableName());
        return names;
    }
};

TEST_F(DataCollection, CreatesSeventeenClosedTablesAndConnectsNothing) {
    ASSERT_EQ(Data->TableCount(), 17);
    // The position in this list is the index that Data->Table(i) takes, so moving a table also
    // breaks PerLanguageNames and the loops below that start at 1.
    const char* names[] = {"Preferences", "NAME",     "CurrNAME", "zadaviBR", "Tips",     "ORBIS",
                           "GROUPS",      "NAMEGRPS", "ZONEID",   "ZONE",     "SUMMERID", "SUMMER",
                           "ORBISDEF",    "PLACES",   "STATES",   "HELPUK",   "KHLPUK"};
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(Data->Table(i).TableName(), names[i]);
        // The comparison counts case: before a connection the tables say DurEV while the database
        // itself is called DUREV.
        EXPECT_EQ(Data->Table(i).DatabaseName(), "DurEV");
        EXPECT_FALSE(Data->Table(i).Active());
    }
    EXPECT_EQ(Data->Database().DatabaseName(), "DUREV");
    EXPECT_EQ(Data->Database().Directory(), ProgramFolder() + "Data");
    // Creating the data layer only sets names and a folder; the connection waits for the first
    // use.
    EXPECT_EQ(Store.Connects, 0);
}

TEST_F(DataCollection, FirstPreferenceConnectsOnceWithThePassword) {
    // The password must be set before the first preference is read, because that read is what
    // connects.
    Store.RequiredPassword = "plovendur";
    EXPECT_EQ(Data->GetPrefString("Defaultlanguage", "UK"), "UK");
    EXPECT_EQ(Store.Connects, 1);
    EXPECT_EQ(Store.Passwords, std::vector<std::string>{"plovendur"});
    EXPECT_TRUE(Data->Preferences().Active());
    // Opening through the first preference has replaced the spelling DurEV with the database's own
    // DUREV.
    EXPECT_EQ(Data->Preferences().DatabaseName(), "DUREV");
    // Starts at 1 because Preferences, at index 0, is the one table that the read had to open.
    for (int i = 1; i < 17; ++i) EXPECT_FALSE(Data->Table(i).Active());
    Data->SetPrefInt("Count", 3);
    EXPECT_EQ(Data->GetPrefInt("Count", 0), 3);
    // The write and the second read reuse the open connection, so neither the connection count nor
    // the password list grows.
    EXPECT_EQ(Store.Connects, 1);
    EXPECT_EQ(Store.Passwords.size(), 1u);
}

TEST_F(DataCollection, LanguageSwitchRenamesAndReopensTheSixTables) {
    Data->EnsureConnected();
    Data->SetLanguageTables("UK");
    EXPECT_EQ(PerLanguageNames(),
              (std::vector<std::string>{"zadaviUK", "TipsUK", "ORBISUK", "ORBDEFUK", "HELPUK", "KHLPUK"}));
    // Renaming closed tables leaves them closed. Index 0 is left out of this check.
    for (int i = 1; i < 17; ++i) EXPECT_FALSE(Data->Table(i).Active()) << i;

    Data->SetActiveAll(true);
    for (int i = 0; i < 17; ++i) EXPECT_TRUE(Data->Table(i).Active()) << i;
    // Baselines for the later checks: they compare with these counts, so it does not matter how
    // many times the tables were opened before.
    const int namesOpened = Store.Table("NAME").Opens;
    const int helpOpened = Store.Table("HELPUK").Opens;

    Data->SetLanguageTables("UK");  // the same code: nothing happens
    EXPECT_EQ(Store.Table("HELPUK").Opens, helpOpened);

    Data->SetLanguageTables("DK");
    EXPECT_EQ(PerLanguageNames(),
              (std::vector<std::string>{"zadaviDK", "TipsDK", "ORBISDK", "ORBDEFDK", "HELPDK", "KHLPDK"}));
    for (int i = 0; i < 17; ++i) EXPECT_TRUE(Data->Table(i).Active()) << i;
    // The store counts openings under the table's name, so HELPDK has a count of its own and one
    // reopening gives exactly 1.
    EXPECT_EQ(Store.Table("HELPDK").Opens, 1);
    EXPECT_EQ(Store.Table("NAME").Opens, namesOpened);  // the common tables stay as they are

    // Closes Preferences too, which is why the loop at the end can start at 0.
    Data->SetActiveAll(false);
    Data->SetLanguageTables("uk");  // another code (case counts): renamed, left closed
    EXPECT_EQ(Data->HelpTexts().TableName(), "HELPuk");
    for (int i = 0; i < 17; ++i) EXPECT_FALSE(Data->Table(i).Active()) << i;
}

TEST_F(DataCollection, AMissingLanguageTableStopsTheReopening) {
    AddLanguageTables(Store, "FR");
    // The other five FR tables exist, so the failure comes at the fourth of the six steps, with
    // three tables open and three closed.
    Store.RemoveTable("HELPFR");
    Data->SetLanguageTables("DK");
    // The tables must be open before the switch, since closed ones are renamed without being
    // opened and no error would appear.
    Data->SetActiveAll(true);
    // Reopened in the order ORBIS, ORBDEF, KHLP, HELP, zadavi, Tips.
    EXPECT_ANY_THROW(Data->SetLanguageTables("FR"));
    EXPECT_TRUE(Data->OrbSetNames().Active());
    EXPECT_TRUE(Data->OrbValues().Active());
    EXPECT_TRUE(Data->SecondHelpTexts().Active());
    EXPECT_FALSE(Data->HelpTexts().Active());
    EXPECT_FALSE(Data->InterpretationTexts().Active());
    EXPECT_FALSE(Data->Tips().Active());
    EXPECT_EQ(Data->LanguageCode(), "FR");
    // The new code was stored before the error, so the same call now counts as no change and
    // returns without trying HELPFR again.
    EXPECT_NO_THROW(Data->SetLanguageTables("FR"));
}

TEST_F(DataCollection, MenuTextsComeFromHelpRecord11000) {
    Data->SetLanguageTables("UK");
    TMemoryStream stream;
    // Old content makes the check meaningful: with no record 11000 yet, the load must empty the
    // stream, not just leave it alone.
    stream.WriteBuffer("old", 3);
    Data->LoadMenuTextStream("UK", stream);
    EXPECT_EQ(stream.Size(), 0);
    // Record 11001 goes in first, so taking the first row instead of searching for 11000 would
    // give the wrong text.
    Store.AddRow("HELPUK", {"11001", "1=Other"});
    Store.AddRow("HELPUK", {"11000", "1=File\r\n2=Edit"});
    // With the table closed, the next load has to open it itself.
    Data->HelpTexts().Close();
    // There is no XX table. The text still comes from HELPUK, so the table set by
    // SetLanguageTables decides, not the code passed here.
    Data->LoadMenuTextStream("XX", stream);
    // The stream is handed over rewound, so a caller can read it without seeking first.
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.ReadRemaining(), "1=File\r\n2=Edit");

    TStringList lines;
    // Relies on the load having left the table on record 11000; the field is read from the current
    // row.
    Data->BlobToStrings(*Data->HelpTexts().FieldByName("HelpText"), lines);
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines[1], "2=Edit");
}

TEST_F(DataCollection, PreferencesRoundTripEveryType) {
    Data->SetPrefBool("Flag", true);
    EXPECT_TRUE(Data->GetPrefBool("Flag", false));
    // A flag is stored as a number, so it can also be read as 1 or 0. The default 7 would show up
    // if the text did not parse.
    EXPECT_EQ(Data->GetPrefInt("Flag", 7), 1);
    Data->SetPrefBool("Flag", false);
    EXPECT_FALSE(Data->GetPrefBool("Flag", true));
    EXPECT_EQ(Data->GetPrefInt("Flag", 7), 0);

    Data->SetPrefInt("MainForm_Top", -12);
    EXPECT_EQ(Data->GetPrefInt("MainForm_Top", 0), -12);
    Data->SetPrefFloat("Scale", 1.25);
    EXPECT_EQ(Data->GetPrefString("Scale", ""), "1.25");
    EXPECT_EQ(Data->GetPrefFloat("Scale", 0), 1.25);
    // A comma is accepted as the decimal sign when a number is read, so 2,5 gives 2.5.
    Data->SetPrefString("Comma", "2,5");
    EXPECT_EQ(Data->GetPrefFloat("Comma", 0), 2.5);
    // An empty text that was stored is a value: the default is for names without a row.
    Data->SetPrefString("Empty", "");
    EXPECT_EQ(Data->GetPrefString("Empty", "default"), "");
    EXPECT_EQ(Data->GetPrefString("Missing", "default"), "default");
    EXPECT_TRUE(Data->GetPrefBool("Missing", true));
    EXPECT_FALSE(Data->GetPrefBool("Missing", false));

    // Each name has one row: a second write edits it.
    EXPECT_EQ(Store.Table("Preferences").Rows.size(), 5u);
}

TEST_F(DataCollection, StoredTextsReadAsTheirType) {
    const struct {
        std::string Text;
        bool AsBool;
        int AsInt, AsInt64;
        double AsFloat;
    } cases[] = {
        {"1", true, 1, 1, 1},
        {"0", false, 0, 0, 0},
        {"yes", false, -5, -5, -5},                  // garbled numbers give the default
        {"", false, -5, 0, -5},                      // an empty 64-bit text is 0
        {"4294967297", false, -5, 1, 4294967297.0},  // the low 32 bits
        {"-3", false, -3, -3, -3},
    };
    for (const auto& c : cases) {
        Data->SetPrefString("Key", c.Text);
        // The default is true, so each false in the table comes from the stored text and not from
        // the default.
        EXPECT_EQ(Data->GetPrefBool("Key", true), c.AsBool) << c.Text;
        EXPECT_EQ(Data->GetPrefInt("Key", -5), c.AsInt) << c.Text;
        // 4294967297 is 2^32 + 1: the 32-bit read above gives its default -5, while this one
        // returns the low half, 1.
        EXPECT_EQ(Data->GetPrefInt64("Key", -5), c.AsInt64) << c.Text;
        EXPECT_EQ(Data->GetPrefFloat("Key", -5), c.AsFloat) << c.Text;
    }
}

}  // namespace
