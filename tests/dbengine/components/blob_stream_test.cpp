#include "components_fixture.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_table.h"
#include "support/temp_folder.h"

namespace {

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) { return e.what(); }
    return "";
}

// A table with a memo whose value the engine's cursor writes.
class BlobStreamTest : public ComponentsTest {
protected:
    void SetUp() override {
        ComponentsTest::SetUp();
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
        TDataCursor& c = *table->Handle();
        std::vector<uint8_t> record(size_t(c.GetRecordSize()), 0);
        c.InitRecord(record.data());
        const int32_t id = 1;
        c.PutFieldData(1, record.data(), &id);
        const std::string text(40, 'x');
        c.WriteBlobValue(record.data() + c.FieldDefByNumber(2)->GetOffset(),
                         reinterpret_cast<const uint8_t*>(text.data()), text.size());
        c.AppendRecord(record.data());
        table->Refresh();
        table->First();
    }
    void TearDown() override {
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
    std::vector<uint8_t> bytes(8);
    EXPECT_EQ(table->GetBlobFieldData(2, bytes), 40);
    EXPECT_EQ(bytes.size(), 50u);  // grown to a quarter more than the value
}

TEST_F(BlobStreamTest, WritingStreamsAreRefusedAloud) {
    TField* memo = table->FieldByName("Text");
    EXPECT_EQ(MessageOf([&] { table->CreateBlobStream(memo, bmWrite); }),
              "Table is not in edit or insert mode");
    table->Edit();
    EXPECT_EQ(MessageOf([&] { memo->SetAsString("new"); }), "Field 'Text' cannot be modified");
    table->Cancel();
    EXPECT_EQ(memo->AsString(), std::string(40, 'x'));
}

}  // namespace
