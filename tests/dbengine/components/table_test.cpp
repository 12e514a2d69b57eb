/*
 * Drives the table component against real files in a temporary folder: moving, editing,
 * transactions, key searches, ranges, master-detail links and refusals. The fixture opens a
 * database, creates the table through one component and fills in six rows, and the tests compare
 * the names read in order as a single string, which shows sorting, filtering and missing rows at
 * once. A second component on the same table serves as another cursor, to show what it sees of
 * changes made elsewhere. Such a cursor needs a Refresh where its buffered rows could be out of
 * date.
 */
#include "components_fixture.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_table.h"
#include "dbengine/core/errors.h"
#include "support/temp_folder.h"

namespace {

// Runs the action and returns the text of its database error; an empty text means it did not fail
// that way.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) { return e.what(); }
    return "";
}

// A person table in a database of its own: Id, Name, City, Born; the primary
// index on Id, a case-insensitive index "ByCity" on City and Name.
class TableComponentTest : public ComponentsTest {
protected:
    // The order matters: the database is named and open before a table refers to it by that name,
    // the fields and indexes are defined before CreateTable, and rows need an open table. Ids run
    // from 1 to 6 in the order of the list.
    void SetUp() override {
        ComponentsTest::SetUp();
        database = std::make_unique<TIsamDatabase>(nullptr);
        database->SetDatabaseName("People");
        database->SetDirectory(folder.Path());
        database->Open();
        table = MakeTable();
        // A size is given for the two text fields only, 30 and 20; the integer and the date pass
        // 0.
        table->IsamFieldDefs().Add(1, "Id", 0, fcNoChange, {}, {}, {}, {}, true, 0, ftInteger);
        table->IsamFieldDefs().Add(2, "Name", 0, fcNoChange, {}, {}, {}, {}, false, 30, ftString);
        table->IsamFieldDefs().Add(3, "City", 0, fcNoChange, {}, {}, {}, {}, false, 20, ftString);
        table->IsamFieldDefs().Add(4, "Born", 0, fcNoChange, {}, {}, {}, {}, false, 0, ftDate);
        table->IndexDefs().Add("", "Id", icNone, {}, TIndexOptions{ixPrimary, ixUnique});
        table->IndexDefs().Add("ByCity", "City;Name", icNone, {}, TIndexOptions{ixCaseInsensitive});
        table->CreateTable(0, 1);
        table->Open();
        const char* rows[][2] = {{"Ada", "Paris"}, {"Ben", "Rome"}, {"Cyd", "Paris"},
                                 {"Dee", "Oslo"},  {"Eve", "Rome"}, {"Fay", "Paris"}};
        int id = 1;
        for (auto& r : rows) {
            table->Append();
            table->FieldByName("Id")->SetAsInteger(id++);
            table->FieldByName("Name")->SetAsString(r[0]);
            table->FieldByName("City")->SetAsString(r[1]);
            table->Post();
        }
    }
    void TearDown() override {
        // Released in the reverse of their creation, so the table closes while its database is
        // still there.
        table.reset();
        database.reset();
        ComponentsTest::TearDown();
    }
    // Each call gives an independent component for the same table, still closed; the caller opens
    // it.
    std::unique_ptr<TIsamTable> MakeTable() {
        auto t = std::make_unique<TIsamTable>(nullptr);
        t->SetDatabaseName("People");
        t->SetTableName("Persons");
        return t;
    }
    // Walks the rows in the order of the current index and within the current range, with a space
    // after each name. It leaves the cursor at the end, so a test that needs a certain record must
    // move there again.
    std::string Names(TIsamTable& t) {
        std::string out;
        for (t.First(); !t.Eof(); t.Next()) out += t.FieldByName("Name")->AsString() + " ";
        return out;
    }
    TTempFolder folder;
    std::unique_ptr<TIsamDatabase> database;
    std::unique_ptr<TIsamTable> table;
};

TEST_F(TableComponentTest, IteratesEditsAppendsAndDeletes) {
    EXPECT_EQ(Names(*table), "Ada Ben Cyd Dee Eve Fay ");
    EXPECT_EQ(table->RecordCount(), 6);
    table->First();
    table->Next();
    EXPECT_EQ(table->RecNo(), 2);
    table->Edit();
    table->FieldByName("Name")->SetAsString("Bob");
    table->Post();
    table->Next();
    // The cursor had moved on from the edited row to the third, so Cyd is the one that goes.
    table->Delete();
    EXPECT_EQ(Names(*table), "Ada Bob Dee Eve Fay ");
    // Record numbers count the rows that are left: Ada, Bob, Dee, Eve, so the fourth is Eve.
    table->SetRecNo(4);
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Eve");
    const TBookmark mark = table->GetBookmark();
    table->First();
    table->GotoBookmark(mark);
    EXPECT_EQ(table->RecNo(), 4);

    // A second table component sees the changes; RecNo -1 while inserting.
    auto other = MakeTable();
    other->Open();
    EXPECT_EQ(Names(*other), "Ada Bob Dee Eve Fay ");
    other->Append();
    EXPECT_EQ(other->RecNo(), -1);
    other->Cancel();
    EXPECT_EQ(other->RecordCount(), 5);
    EXPECT_TRUE(table->Exists());
    // Closed for the last checks: Exists has to work without an open cursor, and the table name is
    // then changed.
    table->Close();
    EXPECT_TRUE(table->Exists());
    table->SetTableName("Nobody");
    EXPECT_FALSE(table->Exists());
}

// A transaction's changes reach a second table component on the same table
// when it is committed, and vanish for both when it is rolled back.
TEST_F(TableComponentTest, TransactionsAsASecondCursorSeesThem) {
    auto other = MakeTable();
    other->Open();
    const auto addRow = [&](int id, const char* name) {
        table->Append();
        table->FieldByName("Id")->SetAsInteger(id);
        table->FieldByName("Name")->SetAsString(name);
        table->Post();
    };
    // Covers an insertion and a deletion in one transaction, so the rollback has to remove Gus and
    // bring Ada back.
    database->StartTransaction();
    addRow(7, "Gus");
    table->First();
    table->Delete();  // Ada
    database->Rollback();
    // Both cursors may still hold rows read before the rollback, so each is refreshed before its
    // names are compared.
    table->Refresh();
    other->Refresh();
    EXPECT_EQ(Names(*table), "Ada Ben Cyd Dee Eve Fay ");
    EXPECT_EQ(Names(*other), "Ada Ben Cyd Dee Eve Fay ");

    database->StartTransaction();
    // Uses Id 7 a second time; the unique primary index allows it only because the rollback really
    // removed the first row.
    addRow(7, "Gus");
    database->Commit();
    other->Refresh();
    EXPECT_EQ(Names(*other), "Ada Ben Cyd Dee Eve Fay Gus ");
    EXPECT_EQ(other->RecordCount(), 7);
}

TEST_F(TableComponentTest, KeySearches) {
    table->SetIndexName("ByCity");
    EXPECT_EQ(table->IndexName(), "ByCity");
    // City sorts first and name second: Dee in Oslo, then Ada, Cyd and Fay in Paris, then Ben and
    // Eve in Rome.
    EXPECT_EQ(Names(*table), "Dee Ada Cyd Fay Ben Eve ");

    // A prefix of the key: the first record of the city.
    EXPECT_TRUE(table->FindKey({Variant("rome")}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Ben");
    EXPECT_TRUE(table->FindKey({Variant("Paris"), Variant("Cyd")}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Cyd");
    // A missing key leaves the record.
    EXPECT_FALSE(table->FindKey({Variant("Lima")}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Cyd");

    // Nearest: the next key, and past the end the last record.
    table->FindNearest({Variant("P")});
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Ada");
    table->FindNearest({Variant("Zurich")});
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Eve");
    EXPECT_FALSE(table->Eof());

    // SetKey searches on all index fields, whatever the last FindKey used.
    table->FindKey({Variant("Oslo")});
    // From here on, field assignments fill the search key and not the record, until GotoKey runs
    // the search or Cancel drops it.
    table->SetKey();
    table->FieldByName("City")->SetAsString("Paris");
    table->FieldByName("Name")->SetAsString("Cyd");
    EXPECT_TRUE(table->GotoKey());
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Cyd");
    table->SetKey();
    // Id is no part of ByCity, so it cannot be given a value while a key is being entered.
    EXPECT_EQ(MessageOf([&] { table->FieldByName("Id")->SetAsInteger(1); }),
              "Field 'Id' is not in the current index");
    table->Cancel();

    // By field list, and a list no index starts with.
    table->SetIndexFieldNames("Id");
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_TRUE(table->FindKey({Variant(4)}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Dee");
    // Name does occur in ByCity, but only in second place, and an index must begin with the listed
    // fields.
    EXPECT_EQ(MessageOf([&] { table->SetIndexFieldNames("Name"); }), "No index for fields 'Name'");
}

TEST_F(TableComponentTest, LocateAndLookup) {
    TLocateOptions partial{loCaseInsensitive, loPartialKey};
    EXPECT_TRUE(
        table->Locate("City;Name", Variant(std::vector<Variant>{Variant("ROME"), Variant("e")}), partial));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Eve");
    // Without options the case counts, so "eve" finds nothing and the cursor stays where it was.
    EXPECT_FALSE(table->Locate("Name", Variant("eve"), {}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Eve");
    // Lookup only reads: it fetches Dee's city while the cursor stays on Eve, and gives null when
    // no row matches.
    EXPECT_EQ(table->Lookup("Name", Variant("Dee"), "City").AsString(), "Oslo");
    EXPECT_TRUE(table->Lookup("Name", Variant("Nobody"), "City").IsNull());
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "Eve");
    EXPECT_EQ(MessageOf([&] { table->Locate("", Variant(1), {}); }), "No fields specified for locate");
}

TEST_F(TableComponentTest, RangeWithUnequalFieldCounts) {
    table->SetIndexName("ByCity");
    // From all of Paris up to Rome's "Ben": one field at the start, two at the end.
    table->SetRange({Variant("Paris")}, {Variant("Rome"), Variant("Ben")});
    // A bound with fewer fields takes in each key that begins with it, so all of Paris belongs to
    // the range. The end names Ben as well, which leaves Eve out, and RecordCount counts the range
    // alone.
    EXPECT_EQ(Names(*table), "Ada Cyd Fay Ben ");
    EXPECT_EQ(table->RecordCount(), 4);
    table->CancelRange();
    EXPECT_EQ(table->RecordCount(), 6);
}

TEST_F(TableComponentTest, MasterDetail) {
    // Master: the cities' first persons by Id; detail: persons of the master's city.
    auto master = MakeTable();
    master->Open();
    TDataSource source(nullptr);
    source.SetDataSet(master.get());
    // The master's City is matched with the leading field of this index, so the detail table needs
    // ByCity and not the order by Id.
    table->SetIndexName("ByCity");
    table->SetMasterSource(&source);
    table->SetMasterFields("City");
    master->First();
    EXPECT_EQ(Names(*table), "Ada Cyd Fay ");
    // Moves the master from Ada in Paris to Ben in Rome; the detail range has to follow without
    // any call on the detail table.
    master->Next();
    EXPECT_EQ(Names(*table), "Ben Eve ");
    // A new detail record takes the master's city.
    table->Append();
    EXPECT_EQ(table->FieldByName("City")->AsString(), "Rome");
    table->Cancel();
    EXPECT_EQ(MessageOf([&] {
                  TDataSource back(nullptr);
                  back.SetDataSet(table.get());
                  // The detail table already depends on master, so this link would close a loop;
                  // it is refused at the moment it is set.
                  master->SetMasterSource(&back);
              }),
              "Circular data links are not allowed");
}

TEST_F(TableComponentTest, EmptyTablesAndRecordsDeletedElsewhere) {
    auto other = MakeTable();
    other->Open();
    table->First();
    table->Edit();
    table->FieldByName("Name")->SetAsString("Ann");
    // The value from before the edit stays readable until the edit is posted or cancelled.
    EXPECT_EQ(table->FieldByName("Name")->OldValue().AsString(), "Ada");
    table->Cancel();
    // Another component deletes the record this one shows: editing it fails.
    other->First();
    // Both cursors stand on the first record, so this deletes the very row the first component
    // still shows.
    other->Delete();
    try {
        table->Edit();
        ADD_FAILURE() << "edited a deleted record";
    } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), 8708); }
    // The refused edit must not leave the component halfway into the edit state.
    EXPECT_EQ(table->State(), dsBrowse);

    while (!other->IsEmpty()) other->Delete();
    // Needed because the other component did the deleting. An empty table then reports both its
    // beginning and its end at once.
    table->Refresh();
    table->First();
    EXPECT_TRUE(table->Bof());
    EXPECT_TRUE(table->Eof());
    EXPECT_FALSE(table->GetCurrentRecord(nullptr));
    EXPECT_EQ(table->RecordCount(), 0);
}

TEST_F(TableComponentTest, RefusalsWhileOpening) {
    TIsamTable t(nullptr);
    t.SetDatabaseName("People");
    EXPECT_EQ(MessageOf([&] { t.Open(); }), "Missing table name");
    // A refused open leaves the component closed, so it can be given a name and tried again.
    EXPECT_FALSE(t.Active());
    // A name with a path is split at the last backslash: the folder, backslash included, replaces
    // the database name "People", and only the last part remains as the table name.
    t.SetTableName("C:\\Other\\Folder\\Persons");
    EXPECT_EQ(t.DatabaseName(), "C:\\Other\\Folder\\");
    EXPECT_EQ(t.TableName(), "Persons");
}

}  // namespace
