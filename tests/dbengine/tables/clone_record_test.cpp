// Copying the current record (CloneCurrentRecord): fields, a private copy
// of each BLOB, autoincrement fields and system bytes left out, and an
// error code where there is no current record.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

TEST_F(TablesFixture, CloneCurrentRecordCopiesFieldsAndOwnsItsBlobs) {
    // "k": 1 Id autoincrement (primary key), 2 Name string 10, 3 Notes memo.
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger, 0, dstAutoInc),
                                         MakeField(2, "Name", dtString, 10),
                                         MakeField(3, "Notes", dtBlob, 0, dstMemo)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0].SetFieldNumber(0, 1);
    defs[0].SetUnique(true);
    TDataCursor c(database);
    c.SetTableName("k");
    c.Exclusive = true;
    c.CreateTable(0, 1, defs.data(), 0, fields.data(), 3, true, -1, 64, 1024, "", "", false, 0);
    c.Open();
    std::vector<uint8_t> r = c.NewRecordBuffer();
    EXPECT_EQ(ISAM_NOCURRREC, c.CloneCurrentRecord(r.data()));
    c.InitRecord(r.data());
    c.PutFieldData(2, r.data(), "first");
    const std::string notes(300, 'n');  // a few blocks
    int32_t size = 0;
    c.OpenBlob(3, r.data(), false, size, true, false, 2);
    c.PutBlob(3, r.data(), false, int32_t(notes.size()), notes.data(), 0);
    c.AppendRecord(r.data());

    c.SetToBegin();
    ASSERT_EQ(0, c.GetNextRecord(r.data()));
    std::vector<uint8_t> copy = c.NewRecordBuffer();
    ASSERT_EQ(0, c.CloneCurrentRecord(copy.data()));
    int32_t id = -1;
    EXPECT_TRUE(c.GetFieldData(1, copy.data(), &id));  // left NULL: the append numbers it
    char name[16] = {};
    EXPECT_FALSE(c.GetFieldData(2, copy.data(), name));
    EXPECT_STREQ("first", name);
    EXPECT_EQ(0,
              std::memcmp(copy.data(), std::vector<uint8_t>(RecordHeaderSize, 0).data(), RecordHeaderSize));
    // The copy's memo is its own: changed and appended, the original stays.
    c.PutBlob(3, copy.data(), false, 5, "other", 0);
    c.AppendRecord(copy.data());
    std::vector<std::string> seen;
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
        c.OpenBlob(3, r.data(), false, size, true, false, 1);
        std::string text(size_t(size), 0);
        int32_t got = 0;
        c.GetBlob(3, r.data(), false, got, size, text.data(), 0);
        c.FreeBlob(3, r.data(), 0, false);
        seen.push_back(text);
    }
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(notes, seen[0]);
    EXPECT_EQ("other" + notes.substr(5), seen[1]);
    // Past the last record there is nothing to copy.
    EXPECT_EQ(ISAM_EOF, c.CloneCurrentRecord(r.data()));
}
