/*
 * Runs the data layer's table classes against a real table on disk. The fixture creates and fills
 * a small table with the database components, then the test reaches the same folder through
 * TIsamTables, so the two sides share the stored files and not their objects. The test is one long
 * sequence: searches, edits and the deletion each start from the row and the contents that the
 * step before left, so steps cannot be moved freely.
 */
#include <gtest/gtest.h>

#include "appdata/isam_tables.h"
#include "dbengine/components/components_unit.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_table.h"
#include "platform/base/streams.h"
#include "support/temp_folder.h"

namespace {

// A small preferences table written through the table component, then read
// and changed through the data layer's tables.
class IsamTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the first component is created; TearDown makes the matching end call after
        // the test body.
        DatabaseComponentsStart();
        // The database and the table are locals, so both are destroyed when SetUp returns, the
        // table first, before the test opens the folder.
        TIsamDatabase db(nullptr);
        db.SetDatabaseName("Setup");
        db.SetDirectory(folder.Path());
        db.Open();
        TIsamTable t(nullptr);
        t.SetDatabaseName("Setup");
        t.SetTableName("Preferences");
        t.IsamFieldDefs().Add(1, "PrefName", 0, fcNoChange, {}, {}, {}, {}, true, 40, ftString);
        t.IsamFieldDefs().Add(2, "PrefVal", 0, fcNoChange, {}, {}, {}, {}, false, 100, ftString);
        t.IsamFieldDefs().Add(3, "Notes", 0, fcNoChange, {}, {}, {}, {}, false, 0, ftMemo);
        // This primary index on PrefName is the key that FindKey and FindNearest search, and its
        // order puts the rows as Alpha, Gamma, Omega.
        t.IndexDefs().Add("", "PrefName", icNone, {}, TIndexOptions{ixPrimary, ixUnique});
        t.CreateTable(0, 1);
        t.Open();
        for (const char* name : {"Alpha", "Gamma", "Omega"}) {
            t.Append();
            t.FieldByName("PrefName")->SetAsString(name);
            t.FieldByName("PrefVal")->SetAsString(std::string(name) + "!");
            t.Post();
        }
    }
    void TearDown() override { DatabaseComponentsEnd(); }
    TTempFolder folder;
};

TEST_F(IsamTablesTest, ReadsSearchesAndWritesARealTable) {
    TIsamTables provider;
    auto db = provider.CreateDatabase();
    db->SetDatabaseName("DUREV");
    db->SetDirectory(folder.Path());
    db->SetConnected(true);
    auto table = provider.CreateTable();
    // Spelled differently from the DUREV above: a table finds its database whatever the case of
    // the name.
    table->SetDatabaseName("DurEV");
    table->SetTableName("Preferences");
    table->Open();

    EXPECT_TRUE(table->FindKey({std::string("Gamma")}));
    EXPECT_EQ(table->FieldByName("PrefVal")->AsString(), "Gamma!");
    // A failed search leaves the cursor where it was, on Gamma.
    EXPECT_FALSE(table->FindKey({std::string("Beta")}));
    EXPECT_EQ(table->FieldByName("PrefName")->AsString(), "Gamma");
    // Beta falls between Alpha and Gamma, so the nearest row is the first one after it.
    table->FindNearest({std::string("Beta")});
    EXPECT_EQ(table->FieldByName("PrefName")->AsString(), "Gamma");
    table->FindNearest({std::string("Zulu")});  // past the last row: the last row
    EXPECT_EQ(table->FieldByName("PrefName")->AsString(), "Omega");
    EXPECT_FALSE(table->Eof());
    // The last argument makes the search ignore case. It also moves to Alpha, the row that the
    // edit below changes.
    EXPECT_TRUE(table->Locate("PrefName", {std::string("alpha")}, true));
    EXPECT_EQ(table->FieldByName("PrefVal")->AsString(), "Alpha!");

    table->Edit();
    table->FieldByName("PrefVal")->SetAsString("changed");
    table->Post();
    // Closing and reopening makes the next read come from the stored table instead of the record
    // in memory.
    table->Close();
    table->Open();
    ASSERT_TRUE(table->FindKey({std::string("Alpha")}));
    EXPECT_EQ(table->FieldByName("PrefVal")->AsString(), "changed");
    EXPECT_ANY_THROW(table->FieldByName("Missing"));

    // A memo through streams, cleared, and a row deleted.
    table->Edit();
    TMemoryStream in;
    // The length is 8 + 1 + 8 = 17 characters, counting the line break and no closing null.
    in.Write("line one\nline two", 17);
    // Writing left the position at the end; the memo is to be loaded from the first byte.
    in.SetPosition(0);
    table->FieldByName("Notes")->LoadFromStream(in);
    table->Post();
    TMemoryStream out;
    table->FieldByName("Notes")->SaveToStream(out);
    // The stream's memory has no closing null, so the size has to be given.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size())),
              "line one\nline two");
    table->Edit();
    table->FieldByName("Notes")->Clear();
    table->Post();
    EXPECT_EQ(table->FieldByName("Notes")->AsString(), "");
    table->Delete();
    EXPECT_FALSE(table->FindKey({std::string("Alpha")}));
    EXPECT_TRUE(table->FindKey({std::string("Omega")}));
}

}  // namespace
