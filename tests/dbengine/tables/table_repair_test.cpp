// Verification and repair of whole tables: small damaged fixtures give
// their log lines, verification changes nothing, repair makes verification
// clean and keeps every intact record.
#include <cstring>
#include <filesystem>
#include <set>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

namespace {

std::vector<uint8_t> Row(TDataCursor& c, int32_t id, const std::string& name) {
    std::vector<uint8_t> r = c.NewRecordBuffer();
    c.InitRecord(r.data());
    c.PutFieldData(1, r.data(), &id);
    c.PutFieldData(2, r.data(), name.c_str());
    return r;
}

}  // namespace

// A table "r": Id (unique primary), Name (non-unique index ByName), Notes
// (a BLOB of 64-byte blocks); five records, record 1 with a three-block
// BLOB (owner 7, 100 bytes).
class TableRepairTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Name", dtString, 10),
                                             MakeField(3, "Notes", dtBlob, 0, dstMemo)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1].SetName("ByName");
        defs[1].SetFieldNumber(0, 2);
        defs[TextIndexSlot] = TextIndexDefinition();
        TDataCursor c(database);
        c.SetTableName("r");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 1, fields.data(), 3, true, -1, 64, 1024, "", "", false, 0);
        c.Open();
        for (int32_t id = 1; id <= 5; ++id) {
            auto row = Row(c, id * 10, "n" + std::to_string(id));
            c.AppendRecord(row.data());
        }
        c.Close();
        Edit([&](TDataTable& t) {
            std::vector<uint8_t> value(100);
            for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i);
            int32_t prior = 0;
            for (int32_t at = 0; at < 100; at += 46) {
                TBlock* b = t.BlobFile->AllocateBlock(nullptr);
                const int32_t n = std::min(46, 100 - at);
                b->WriteBytes(0, n, value.data() + at);
                b->SetRevision(7);
                b->SetPriorBlock(prior);
                if (at == 0) b->SetTotalSize(100);
                if (at + n < 100) b->SetNextBlock(b->Number + 1);
                prior = b->Number;
                b->Unpin();
            }
            SetBlob(t, 1, 1, 7);
        });
    }

    // Changes the closed table through its files, then writes it back.
    void Edit(const std::function<void(TDataTable&)>& change) {
        TDataTable* t = OpenShared("r");
        change(*t);
        t->WriteChanges(false, true, true, true, true);
        CloseTable(t);
    }
    static uint8_t* Field(TDataTable& t, TRecord* r, int32_t n) {
        return r->Image() + t.GetFieldDef(n)->GetOffset();
    }
    static void WithRecord(TDataTable& t, int32_t slot, const std::function<void(TRecord*)>& change) {
        TRecord* r = nullptr;
        ASSERT_EQ(1, t.GetRecord(nullptr, slot, r));
        r->MarkChanged();
        change(r);
        r->Unpin();
    }
    static void SetBlob(TDataTable& t, int32_t slot, int32_t block, int32_t owner) {
        WithRecord(t, slot, [&](TRecord* r) {
            uint8_t* f = Field(t, r, 3);
            f[0] = 1;
            StoreLE<int32_t>(f + 1, block);
            StoreLE<int32_t>(f + 5, owner);
        });
    }

    // Runs RepairTable; the log lines between the first and the last.
    bool Run(bool verifyOnly, std::vector<std::string>& lines, bool force = false) {
        TDataCursor c(database);
        c.SetTableName("r");
        c.Exclusive = true;
        std::vector<std::string> all;
        c.SetLogHandler([&](const std::string& line) { all.push_back(line); });
        c.SetSteppedProgressHandler([&](const std::string& step, int percent) {
            steps.push_back({step, percent});
        });
        const bool sound = c.RepairTable(verifyOnly, false, force);
        EXPECT_GE(all.size(), 2u);
        const std::string kind = verifyOnly ? "Verification of table r " : "Repair of table r ";
        EXPECT_EQ(0u, all.front().find(kind + "started at ")) << all.front();
        EXPECT_EQ(0u, all.back().find(kind + "completed at ")) << all.back();
        lines.assign(all.begin() + 1, all.end() - 1);
        return sound;
    }
    std::vector<uint8_t> Files() {
        std::vector<uint8_t> bytes;
        for (const char* name : {"r.dat", "r.idx", "r.blb"}) {
            auto f = FileBytes(name);
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        return bytes;
    }
    // The Ids of the active records, in primary key order, read through a
    // cursor (also checks that each index holds every record).
    std::vector<int32_t> Ids() {
        TDataCursor c(database);
        c.SetTableName("r");
        c.Open();
        std::vector<int32_t> ids;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t id = 0;
            c.GetFieldData(1, r.data(), &id);
            ids.push_back(id);
        }
        for (int32_t n = 0; n <= 1; ++n) {
            c.SelectIndex(n);
            int64_t keys = 0;
            EXPECT_EQ("", c.CheckIndexTree(keys));
            EXPECT_EQ(int64_t(ids.size()), keys) << "index " << n;
        }
        EXPECT_EQ(int32_t(ids.size()), c.GetTableRecordCount());
        return ids;
    }
    std::vector<std::pair<std::string, int>> steps;
};

TEST_F(TableRepairTest, ASoundTableVerifiesCleanAndReportsItsSteps) {
    std::vector<std::string> lines;
    EXPECT_TRUE(Run(true, lines));
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ((std::pair<std::string, int>{"Verifying headers", 0}), steps.front());
    EXPECT_EQ((std::pair<std::string, int>{"Verifying record and BLOB data", 100}), steps.back());
}

TEST_F(TableRepairTest, DamagedTablesGiveTheirFindingsAndRepairKeepsIntactRecords) {
    struct TCase {
        const char* what;
        std::function<void(TDataTable&)> damage;
        std::vector<std::string> found;  // verification's lines
        std::vector<int32_t> ids;        // after the repair
    };
    const std::string invalid = "Indexes do not match record data and are invalid";
    const std::string lost = "BLOB blocks neither in use nor free in BLOB file";
    const TCase cases[] = {
        {"a BLOB reference beyond the BLOB file",
         [&](TDataTable& t) { SetBlob(t, 2, 999, 3); },
         {"Invalid BLOB offset into BLOB file for physical record # 2"},
         {10, 20, 30, 40, 50}},
        {"a BLOB owned by another",
         [&](TDataTable& t) { SetBlob(t, 1, 1, 8); },
         {"Invalid BLOB offset in BLOB file for physical record # 1", lost},
         {10, 20, 30, 40, 50}},
        {"a BLOB chain looping on itself",
         [&](TDataTable& t) {
             TBlock* b = nullptr;
             ASSERT_EQ(1, t.GetBlock(nullptr, 2, b));
             b->SetNextBlock(2);
             b->Unpin();
         },
         {"Recursive intra-block pointer in BLOB file for physical record # 1",
          "BLOB size mismatch in BLOB file for physical record # 1", lost},
         {10, 20, 30, 40, 50}},
        {"a record without its RecordID",
         [&](TDataTable& t) { WithRecord(t, 3, [](TRecord* r) { r->SetRecordID(0); }); },
         {"Logical record ID for physical record # 3 is invalid", invalid},
         {10, 20, 30, 40, 50}},
        {"a wrong record count",
         [&](TDataTable& t) { t.SetRecordCount(6); },
         {invalid},
         {10, 20, 30, 40, 50}},
        {"a last RecordID below the records'",
         [&](TDataTable& t) { t.SetLastRecordID(2); },
         {"Invalid next available record ID"},
         {10, 20, 30, 40, 50}},
        {"a duplicate key",
         [&](TDataTable& t) {
             WithRecord(t, 5, [&](TRecord* r) { StoreLE<int32_t>(Field(t, r, 1) + 1, 40); });
         },
         {invalid},
         {10, 20, 30, 40}},
        {"a torn index page",
         [&](TDataTable& t) {
             TPage* p = nullptr;
             ASSERT_EQ(1, t.GetPage(nullptr, 0, t.GetRootPage(0), p));
             p->SetEntryValue(2, 4);
             p->Unpin();
         },
         {invalid},
         {10, 20, 30, 40, 50}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Edit(c.damage);
        const auto damaged = Files();
        std::vector<std::string> lines;
        EXPECT_FALSE(Run(true, lines));
        EXPECT_EQ(c.found, lines);
        EXPECT_EQ(damaged, Files()) << "verification changed the files";

        EXPECT_FALSE(Run(false, lines));
        ASSERT_FALSE(lines.empty());
        const std::string first = c.found.front() == invalid ? invalid + ", starting to fix indexes"
                                                             : c.found.front() + ", error fixed";
        EXPECT_EQ(first, lines.front());
        EXPECT_TRUE(Run(true, lines)) << (lines.empty() ? "" : lines.front());
        EXPECT_EQ(c.ids, Ids());
    }
}

TEST_F(TableRepairTest, RepairLogsWhatItMends) {
    // The duplicate: the rebuild keeps the lower slot and deletes the other.
    Edit([&](TDataTable& t) {
        WithRecord(t, 5, [&](TRecord* r) { StoreLE<int32_t>(Field(t, r, 1) + 1, 40); });
        TBlock* b = nullptr;
        ASSERT_EQ(1, t.GetBlock(nullptr, 2, b));
        b->SetNextBlock(2);
        b->Unpin();
    });
    std::vector<std::string> lines;
    EXPECT_FALSE(Run(false, lines));
    EXPECT_EQ(
        (std::vector<std::string>{
            "Recursive intra-block pointer in BLOB file for physical record # 1, error fixed",
            "BLOB size mismatch in BLOB file for physical record # 1, error fixed",
            "BLOB blocks neither in use nor free in BLOB file, error fixed",
            "Indexes do not match record data and are invalid, starting to fix indexes",
            "Error rebuilding index keys for physical record # 5, error fixed but physical record deleted",
            "Invalid indexes fixed"}),
        lines);
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30, 40}), Ids());
    // The cut chain: two blocks, its total size corrected.
    TDataTable* t = OpenShared("r");
    TBlock* b = nullptr;
    ASSERT_EQ(1, t->GetBlock(nullptr, 1, b));
    EXPECT_EQ(92, b->GetTotalSize());
    b->Unpin();
    ASSERT_EQ(1, t->GetBlock(nullptr, 2, b));
    EXPECT_EQ(0, b->GetNextBlock());
    b->Unpin();
    CloseTable(t);

    // A forced rebuild of sound indexes says nothing and keeps the table sound.
    EXPECT_TRUE(Run(false, lines, true));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ("Rebuilding indexes", steps.back().first);
}

TEST_F(TableRepairTest, APartialRecordAtTheEndIsCutOff) {
    // A write cut short: part of a sixth record beyond the header's count.
    {
        std::ofstream tail(folder + "r.dat", std::ios::binary | std::ios::app);
        tail << "partial record";
    }
    std::vector<std::string> lines;
    EXPECT_FALSE(Run(true, lines));
    EXPECT_EQ((std::vector<std::string>{"Physical records not aligned on even record size boundaries"}),
              lines);
    EXPECT_FALSE(Run(false, lines));
    EXPECT_TRUE(Run(true, lines));
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30, 40, 50}), Ids());
}

TEST_F(TableRepairTest, TheTableMustBeClosedAndExclusive) {
    TDataCursor c(database);
    c.SetTableName("r");
    EXPECT_EQ(ISAM_NEEDEXCLACCESS, CodeOf([&] { c.RepairTable(true, false, false); }));
    c.Exclusive = true;
    c.Open();
    EXPECT_EQ(ISAM_TABLEOPEN, CodeOf([&] { c.RepairTable(true, false, false); }));
}

// Bytes of the closed table's files changed or cut: verification reports
// without crashing or walking past the files, and repair always ends in a
// table that verification accepts and that reads whole through every index.
// Layout of r: field definitions at 512, 1280 and 2048 (declared size at
// +166, offset at +172), records of 56 bytes from 2816; BLOB block n at
// 512 + (n - 1) x 64 (used bytes at +8).
TEST_F(TableRepairTest, EveryDamagedHeaderFieldEndsInATableVerificationAccepts) {
    struct TCase {
        const char* what;
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> data, blobs;  // offset, bytes
        int64_t cutData = -1, cutBlobs = -1;
        std::vector<int32_t> ids;  // after the repair
    };
    const std::vector<int32_t> all{10, 20, 30, 40, 50};
    const TCase cases[] = {
        {"a field offset far beyond the record", {{1452, {0xF0, 0x7F}}}, {}, -1, -1, all},
        {"a field count of 0", {{47, {0, 0}}}, {}, -1, -1, all},
        {"a BLOB block with no used bytes", {}, {{520, {0, 0}}}, -1, -1, all},
        {"a BLOB field count of 5 and the BLOB file cut", {{49, {5, 0}}}, {}, -1, 512 + 64, all},
        // What a repair killed after making the BLOB file anew leaves.
        {"a BLOB field count of 0 and an empty BLOB file", {{49, {0, 0}}}, {}, -1, 0, all},
        {"a slot count with its high byte set", {{32, {0x01}}}, {}, -1, -1, all},
        {"the memo field's offset inside the record header", {{2220, {5, 0}}}, {}, -1, -1, all},
        {"a string of length 0 and the records cut",
         {{1446, {0, 0}}},
         {},
         2816 + 4 * 56 + 20,
         -1,
         {10, 20, 30, 40}},
        {"a field of type 0", {{1280 + 164, {0}}}, {}, -1, -1, all},
        {"the free BLOB chain through a block in use", {}, {{512 + 3 * 64 + 4, {2, 0, 0, 0}}}, -1, -1, all},
    };
    auto cut = [&](const std::string& name, int64_t size) {
        if (size >= 0) std::filesystem::resize_file(folder + name, uintmax_t(size));
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // A freed fourth block, so that the free chain holds one.
        Edit([&](TDataTable& t) {
            TBlock* b = t.BlobFile->AllocateBlock(nullptr);
            t.BlobFile->ReleaseBlock(b);
            b->Unpin();
        });
        for (const auto& [at, bytes] : c.data) PatchFile("r.dat", at, bytes);
        for (const auto& [at, bytes] : c.blobs) PatchFile("r.blb", at, bytes);
        cut("r.dat", c.cutData);
        cut("r.blb", c.cutBlobs);
        std::vector<std::string> lines;
        EXPECT_FALSE(Run(true, lines));
        EXPECT_FALSE(lines.empty());
        EXPECT_FALSE(Run(false, lines));
        EXPECT_TRUE(Run(true, lines)) << (lines.empty() ? "" : lines.front());
        EXPECT_EQ(c.ids, Ids());
    }
}

// One damaged size byte of a header: verification and repair read and write
// inside their buffers whatever the byte says, and where the byte
// contradicts the rest of the header (the other fields' offsets, the record
// length, the file size) repair keeps that layout: every name and the BLOB
// of record 1 survive it.
TEST_F(TableRepairTest, OneDamagedSizeByteLosesNoValue) {
    struct TCase {
        const char* what;
        int64_t at;
        uint8_t byte;
        std::vector<std::string> found;  // verification's first lines
    };
    const TCase cases[] = {
        // Name's stored physical size 11 -> 0xF00B: it only repeats what the
        // declared size gives.
        {"the high byte of a stored physical size", 1280 + 170, 0xF0, {}},
        {"the high byte of a stored physical size, a little", 1280 + 170, 0x01, {}},
        // Name's declared size 10 -> 266: the offsets of Notes and the
        // record length still say 10.
        {"the high byte of a declared size",
         1280 + 167,
         0x01,
         {"Invalid field length for field Name in table header (266)"}},
        {"a declared size one larger",
         1280 + 166,
         11,
         {"Invalid field length for field Name in table header (11)"}},
    };
    auto names = [&] {
        std::vector<std::string> out;
        TDataCursor c(database);
        c.SetTableName("r");
        c.Open();
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            char name[16] = {};
            c.GetFieldData(2, r.data(), name);
            out.push_back(name);
            if (out.size() == 1) {
                const std::vector<uint8_t> blob =
                    c.ReadBlobValue(r.data() + c.Table->GetFieldDef(3)->GetOffset());
                EXPECT_EQ(100u, blob.size()) << "the BLOB of record 1";
            }
        }
        return out;
    };
    const std::vector<std::string> all{"n1", "n2", "n3", "n4", "n5"};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        PatchFile("r.dat", c.at, {c.byte});
        std::vector<std::string> lines;
        const bool sound = Run(true, lines);
        EXPECT_EQ(c.found.empty(), sound);
        if (!c.found.empty()) {
            ASSERT_GE(lines.size(), c.found.size());
            EXPECT_EQ(c.found, std::vector<std::string>(lines.begin(), lines.begin() + c.found.size()));
        }
        Run(false, lines);
        for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find("BLOB")) << line;
        EXPECT_TRUE(Run(true, lines)) << (lines.empty() ? "" : lines.front());
        EXPECT_EQ((std::vector<int32_t>{10, 20, 30, 40, 50}), Ids());
        EXPECT_EQ(all, names());
    }
}

// An index whose key size is smaller than its fields (ByName: 16 -> 6, the
// definition of slot 1 at 512 + 768 in the index file, key size at +61):
// no key is built from it; opening the table gives the engine's error,
// verification reports it and repair mends it.
TEST_F(TableRepairTest, AKeySizeBelowItsFieldsIsRefusedUntilRepaired) {
    PatchFile("r.idx", 512 + 768 + 61, {6, 0});
    {
        TDataCursor c(database);
        c.SetTableName("r");
        EXPECT_EQ(ISAM_INDEXCORRUPT, CodeOf([&] { c.Open(); }));
    }
    std::vector<std::string> lines;
    EXPECT_FALSE(Run(true, lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Invalid key size of 6 for index ByName", lines.front());
    EXPECT_FALSE(Run(false, lines));
    EXPECT_TRUE(Run(true, lines)) << (lines.empty() ? "" : lines.front());
    EXPECT_EQ((std::vector<int32_t>{10, 20, 30, 40, 50}), Ids());
}
