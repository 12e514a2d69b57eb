/*
 * Checks that a memo value can be read and written through blob streams on a table kept in a
 * temporary folder. Each test starts from one posted record, reaches its memo by stream, by field
 * or by raw blob call, and expects these ways to agree. Streams are released before the closing
 * checks, which expect no open blob on the table's handle.
 */
#include "components_fixture.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_table.h"
#include "support/temp_folder.h"

namespace {

// Turns an expected failure into text that can be compared. An action that finishes gives an empty
// string, and exceptions other than EDatabaseError pass through to the test.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) { return e.what(); }
    return "";
}

// A table with a memo, one record holding 40 bytes in it.
class BlobStreamTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
        // The table refers to the database only by the name Notes, so the database is named and
        // opened first.
        database = std::make_unique<TIsamDatabase>(nullptr);
        database->SetDatabaseName("Notes");
        database->SetDirectory(folder.Path());
        database->Open();
        table = std::make_unique<TIsamTable>(nullptr);
        table->SetDatabaseName("Notes");
        table->SetTableName("Texts");
        table->IsamFieldDefs().Add(1, "Id", 0, fcNoChange, {}, {}, {}, {}, true, 0, ftInteger);
        table->IsamFieldDefs().Add(2, "Text", 0, fcNoChange, {}, {}, {}, {}, false, 0, ftMemo);
        table->IndexDefs().Add("", "Id", icNone, {}, TIndexOptions{ixPrimary, ixUnique});
        table->CreateTable(0, 1);
        table->Open();
        table->Append();
        table->FieldByName("Id")->SetAsInteger(1);
        table->FieldByName("Text")->SetAsString(std::string(40, 'x'));
        table->Post();
    }
    void TearDown() override {
        // The table goes before the database it uses, and both go before the base class ends the
        // components.
        table.reset();
        database.reset();
        ComponentsTest::TearDown();
    }
    TTempFolder folder;
    std::unique_ptr<TIsamDatabase> database;
    std::unique_ptr<TIsamTable> table;
};

TEST_F(BlobStreamTest, ReadsTheValueOfTheShownRecord) {
    TField* memo = table->FieldByName("Text");
    EXPECT_EQ(memo->AsString(), std::string(40, 'x'));
    auto stream = table->CreateBlobStream(memo, bmRead);
    char buffer[100];
    EXPECT_EQ(stream->Read(buffer, 100), 40);  // short at the end
    EXPECT_EQ(stream->Read(buffer, 100), 0);   // past it: nothing, Position stays
    EXPECT_EQ(stream->Position(), 40);
    EXPECT_EQ(stream->Seek(-10, soFromEnd), 30);
    stream.reset();
    // Eight bytes cannot hold the value, so the call enlarges the vector to 40 + 40 / 4 = 50. The
    // second call finds enough room and leaves it alone. The result is the length of the value,
    // not of the vector.
    std::vector<uint8_t> bytes(8);
    EXPECT_EQ(table->GetBlobFieldData(2, bytes), 40);
    EXPECT_EQ(bytes.size(), 50u);  // grown to a quarter more than the value
    EXPECT_EQ(table->GetBlobFieldData(2, bytes), 40);
    EXPECT_EQ(bytes.size(), 50u);
    EXPECT_EQ(table->Handle()->OpenBlobCount(), 0);
}

TEST_F(BlobStreamTest, WritesStayOpenUntilPostOrCancel) {
    TField* memo = table->FieldByName("Text");
    EXPECT_EQ(MessageOf([&] { table->CreateBlobStream(memo, bmWrite); }),
              "Table is not in edit or insert mode");
    table->Edit();
    {
        auto write = table->CreateBlobStream(memo, bmWrite);  // empties the value first
        EXPECT_EQ(write->Size(), 0);
        write->Write("new", 3);
    }
    {
        // A later stream shares the modified value.
        auto more = table->CreateBlobStream(memo, bmReadWrite);
        // Moves behind the three bytes already written, so that the next two are appended.
        more->Seek(0, soFromEnd);
        more->Write("er", 2);
    }
    EXPECT_EQ(memo->AsString(), "newer");
    table->Cancel();
    EXPECT_EQ(memo->AsString(), std::string(40, 'x'));

    table->Edit();
    memo->SetAsString("posted");
    table->Post();
    // Reading through a second table object shows that the text comes from the posted record and
    // not from the first table's edit state.
    TIsamTable other(nullptr);
    other.SetDatabaseName("Notes");
    other.SetTableName("Texts");
    other.Open();
    EXPECT_EQ(other.FieldByName("Text")->AsString(), "posted");
    EXPECT_EQ(table->Handle()->OpenBlobCount(), 0);
}

}  // namespace
