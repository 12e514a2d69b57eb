/*
 * Damages a table's BLOB, data and index parts on purpose and checks what the verify and repair
 * passes log and change. Each case creates a table, spoils it by appending bytes to a file or by
 * setting wrong values in the open table's definitions, then runs a pass with its repair flag off
 * or on. Logged lines pile up in a shared client, so a case clears them before comparing a further
 * pass. VerifyRepair returns false when it met faults, even if it mended them all.
 */
#include <filesystem>

#include "dbengine/tables/table_client.h"
#include "tables_fixture.h"

namespace {

// A cursor that keeps the lines of a verify or repair pass.
struct TLogClient : TTableClient {
    void DoLog(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

using TLines = std::vector<std::string>;

}  // namespace

class VerifyRepairTest : public TablesFixture {
protected:
    void AppendBytes(const std::string& name, size_t n) {
        // The stream is a temporary, so the bytes are flushed and the file closed when this
        // statement ends, before the next pass looks at its size.
        std::ofstream(folder + name, std::ios::binary | std::ios::app) << std::string(n, '\x5A');
    }
    TLogClient log;
};

TEST_F(VerifyRepairTest, BlobFileWithATornBlockIsCutAndRecounted) {
    TTableShape shape;
    shape.fields.push_back(MakeField(3, "Notes", dtBlob, 0, dstMemo));
    shape.blobBlockSize = 64;
    TDataTable* t = Create("blobs", shape);
    // 202 bytes make three whole 64-byte blocks and a torn one of 10, none of them counted in the
    // header.
    AppendBytes("blobs.blb", 3 * 64 + 10);
    TBlobFile& f = *t->BlobFile;
    EXPECT_FALSE(f.VerifyRepair(&log, false));
    EXPECT_EQ((TLines{"BLOB blocks not aligned on even block size boundaries",
                      "Physical BLOB block count not correct"}),
              log.lines);
    EXPECT_EQ(512u + 3 * 64 + 10, FileBytes("blobs.blb").size());  // verifying changes nothing
    EXPECT_EQ(1, f.GetNextBlock());
    log.lines.clear();
    EXPECT_FALSE(f.VerifyRepair(&log, true));
    EXPECT_EQ((TLines{"BLOB blocks not aligned on even block size boundaries, error fixed",
                      "Physical BLOB block count not correct, error fixed"}),
              log.lines);
    EXPECT_EQ(512u + 3 * 64, FileBytes("blobs.blb").size());
    // Blocks count from 1, so the three whole ones kept make 4 the next.
    EXPECT_EQ(4, f.GetNextBlock());
    // Block 5 lies past the next block, 4, to which the repair sets the pointer back.
    f.SetFreeBlock(5);
    log.lines.clear();
    EXPECT_FALSE(f.VerifyRepair(&log, true));
    EXPECT_EQ(TLines{"Invalid free BLOB block pointer in header, error fixed"}, log.lines);
    EXPECT_EQ(4, f.GetNextFreeBlock());
    EXPECT_TRUE(f.VerifyRepair(&log, false));
    CloseTable(t);
}

TEST_F(VerifyRepairTest, DataFileWithAPartialRecordAndAWrongOffsetIsMended) {
    TDataTable* t = Create("data");
    TRecord* r = t->DataFile->TakeFreeSlot(nullptr);
    r->Unpin();
    t->WriteChanges(false, false, false, false, false);
    AppendBytes("data.dat", 10);
    t->GetFieldDef(2)->SetOffset(40);
    // Each flag starts as the opposite of the expected result, so the pass must set all three.
    bool blobOk = false, indexOk = false, dataOk = true;
    t->VerifyFiles(&log, false, blobOk, indexOk, dataOk);
    EXPECT_FALSE(dataOk);
    EXPECT_TRUE(indexOk);
    EXPECT_TRUE(blobOk);
    EXPECT_EQ((TLines{"Invalid field offset for field Age in table header",
                      "Physical records not aligned on even record size boundaries"}),
              log.lines);
    // One 48-byte record was written, and the 10 odd bytes are too few for a second.
    EXPECT_EQ(512u + 2 * 768 + 48 + 10, FileBytes("data.dat").size());
    log.lines.clear();
    t->VerifyFiles(&log, true, blobOk, indexOk, dataOk);
    EXPECT_EQ((TLines{"Invalid field offset for field Age in table header, error fixed",
                      "Physical records not aligned on even record size boundaries, error fixed"}),
              log.lines);
    EXPECT_EQ(512u + 2 * 768 + 48, FileBytes("data.dat").size());
    EXPECT_EQ(37, t->GetFieldDef(2)->GetOffset());
    EXPECT_EQ(2, t->DataFile->GetNextSlot());
    EXPECT_NO_THROW(t->CheckHeaders());
    CloseTable(t);
}

TEST_F(VerifyRepairTest, IndexDefinitionsLoseUnknownFieldsAndUnusableIndexes) {
    TTableShape shape;
    TIndexDefinition byName;
    byName.SetName("ByName");
    byName.SetUnique(true);
    byName.SetKeySize(12);
    byName.SetFieldCount(1);
    byName.SetFieldNumber(0, 1);
    shape.secondary = {byName, byName};
    // Both entries are copies, so only the second gets the new name.
    shape.secondary[1].SetName("Empty");
    TDataTable* t = Create("ix", shape);
    TIndexDefinition& first = *t->GetIndexDef(1);
    first.SetFieldCount(2);
    first.SetFieldNumber(1, 9);  // no such field
    first.SetKeySize(17);
    TIndexDefinition& second = *t->GetIndexDef(2);
    second.SetFieldCount(0);
    second.SetFieldNumber(0, 0);
    EXPECT_FALSE(t->IndexFile->VerifyRepair(&log, true));
    // Dropping field 9 leaves one field and a key size of 12; with no fields the size comes to 0,
    // which costs the second index its place.
    EXPECT_EQ((TLines{"Invalid field number 9 in index ByName, error fixed and field removed from index",
                      "Invalid key size of 17 for index ByName, error fixed",
                      "Invalid key field count of 2 for index ByName, error fixed",
                      "Invalid key size of 0 for index Empty, error fixed and index removed"}),
              log.lines);
    EXPECT_EQ(1, t->GetSecondaryIndexCount());
    EXPECT_EQ(1, first.GetFieldCount());
    EXPECT_EQ(12, first.GetKeySize());
    EXPECT_NO_THROW(t->CheckHeaders());
    CloseTable(t);
}
