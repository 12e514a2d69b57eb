// A data folder of an older version keeps the names of persons and groups in
// the western code page. Opening it converts those tables: every name and
// note reads as before, and names of any script are then stored and found
// again, also after the folder is opened anew. A table that cannot be
// converted now (open elsewhere) stays readable, and a name it cannot hold is
// refused with an error naming it, never stored as question marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "appdata/data_collection.h"
#include "appdata/isam_tables.h"
#include "dbengine/components/components_unit.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_table.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"
#include "support/temp_folder.h"

namespace {

constexpr int32_t WesternLocale = 0x0409;

class UnicodeTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        DatabaseComponentsStart();
        std::filesystem::create_directory(folder.Path("Data"));
        SetProgramFolder(folder.Path());
        TIsamDatabase db(nullptr);
        db.SetDatabaseName("Old");
        db.SetDirectory(folder.Path("Data"));
        db.Open();
        auto create = [](TIsamTable& t, const char* name) {
            t.SetDatabaseName("Old");
            t.SetTableName(name);
        };
        TIsamTable prefs(nullptr);
        create(prefs, "Preferences");
        prefs.IsamFieldDefs().Add(1, "PrefName", 0, fcNoChange, {}, {}, {}, {}, true, 64, ftString);
        prefs.IsamFieldDefs().Add(2, "PrefVal", 0, fcNoChange, {}, {}, {}, {}, false, 255, ftString);
        prefs.IndexDefs().Add("", "PrefName", icNone, {}, TIndexOptions{ixPrimary, ixUnique});
        prefs.CreateTable(WesternLocale, 1, -1, 512, 4096, "", Password, true);
        TIsamTable names(nullptr);
        create(names, "NAME");
        names.IsamFieldDefs().Add(1, "FirstName", 0, fcNoChange, {}, {}, {}, {}, false, 48, ftString);
        names.IsamFieldDefs().Add(2, "LastName", 0, fcNoChange, {}, {}, {}, {}, false, 48, ftString);
        names.IsamFieldDefs().Add(3, "Notes", 0, fcNoChange, {}, {}, {}, {}, false, 0, ftMemo);
        names.IndexDefs().Add("", "FirstName;LastName", icNone, {},
                              TIndexOptions{ixPrimary, ixUnique, ixCaseInsensitive});
        names.CreateTable(WesternLocale, 1, -1, 512, 4096, "", Password, true);
        names.Open();
        names.Append();
        names.FieldByName("FirstName")->SetAsString("Åse");
        names.FieldByName("LastName")->SetAsString("Øster Lund");
        names.FieldByName("Notes")->SetAsString("Café au lait\nMüsli");
        names.Post();
        names.Close();
    }
    void TearDown() override {
        SetProgramFolder("");
        DatabaseComponentsEnd();
    }
    // The folder opened as the program opens it, and its persons' table.
    TZidTable& OpenPersons() {
        data = std::make_unique<TDataCollection>(provider, "UK");
        data->EnsureConnected();
        data->Persons().Open();
        return data->Persons();
    }

    static constexpr const char* Password = TDataCollection::TablePassword;
    TTempFolder folder;
    TIsamTables provider;
    std::unique_ptr<TDataCollection> data;
};

struct TName {
    const char* first;
    const char* last;
};
const TName EveryScript[] = {{"Νίκος", "Παπαδόπουλος"}, {"Ödön", "Kőrösi"},   {"Łucja", "Łęczycka"},
                             {"Řehoř", "Dvořák"},       {"İpek", "Yığılmaz"}, {"Мария", "Новикова"}};

TEST_F(UnicodeTablesTest, AnOlderFolderIsConvertedAndThenKeepsNamesOfAnyScript) {
    {
        TZidTable& names = OpenPersons();
        ASSERT_TRUE(names.FindKey({std::string("Åse"), std::string("Øster Lund")}));
        EXPECT_EQ(names.FieldByName("Notes")->AsString(), "Café au lait\nMüsli");
        for (const TName& n : EveryScript) {
            names.Append();
            names.FieldByName("FirstName")->SetAsString(n.first);
            names.FieldByName("LastName")->SetAsString(n.last);
            names.Post();
        }
        // The longest name the person dialog takes fits, in any script.
        names.Append();
        std::string longest;
        for (int i = 0; i < 48; ++i) longest += "Ω";
        names.FieldByName("FirstName")->SetAsString(longest);
        names.FieldByName("LastName")->SetAsString(longest);
        names.Post();
    }
    data.reset();
    TZidTable& names = OpenPersons();
    for (const TName& n : EveryScript) {
        SCOPED_TRACE(n.last);
        ASSERT_TRUE(names.FindKey({std::string(n.first), std::string(n.last)}));
        EXPECT_EQ(names.FieldByName("FirstName")->AsString(), n.first);
        EXPECT_EQ(names.FieldByName("LastName")->AsString(), n.last);
    }
    // The name index still ignores case, in every script.
    ASSERT_TRUE(names.FindKey({AnsiUpperCase("Νίκος"), AnsiLowerCase("Παπαδόπουλος")}));
    EXPECT_EQ(names.FieldByName("LastName")->AsString(), "Παπαδόπουλος");
    ASSERT_TRUE(names.FindKey({std::string("åse"), std::string("ØSTER LUND")}));
    EXPECT_EQ(names.FieldByName("Notes")->AsString(), "Café au lait\nMüsli");
    // The old files are kept beside the converted ones.
    EXPECT_TRUE(std::filesystem::exists(folder.Path("Data/NAME.dbk")));
}

TEST_F(UnicodeTablesTest, ATableInUseStaysAsItWasAndRefusesWhatItCannotHold) {
    TIsamDatabase db(nullptr);
    db.SetDatabaseName("Elsewhere");
    db.SetDirectory(folder.Path("Data"));
    db.Open();
    TIsamTable held(nullptr);
    held.SetDatabaseName("Elsewhere");
    held.SetTableName("NAME");
    held.Open();
    TZidTable& names = OpenPersons();
    ASSERT_TRUE(names.FindKey({std::string("Åse"), std::string("Øster Lund")}));
    names.Edit();
    try {
        names.FieldByName("LastName")->SetAsString("Kőrösi");
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Kőrösi"), std::string::npos) << e.what();
    }
    // The refused row was given up; the table goes on.
    EXPECT_EQ(names.FieldByName("LastName")->AsString(), "Øster Lund");
    names.Edit();
    names.FieldByName("FirstName")->SetAsString("Åsa");
    names.Post();
    ASSERT_TRUE(names.FindKey({std::string("Åsa"), std::string("Øster Lund")}));
}

}  // namespace
