// Optimize, copy and upgrade of whole tables through a cursor.
#include <unistd.h>

#include <cstring>
#include <random>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"
#include "support/file_faults.h"
#include "tables_fixture.h"

namespace {

// Exercises optimizing and copying a small table and compares its rows before and after. The
// fixture appends and deletes records through a cursor, then closes it and writes the BLOB chains
// directly into the opened table. The tests take snapshots of the live rows, which read records
// slot by slot and follow the block chains, so they show physical order and stored bytes instead
// of a cursor's view. A separate repair call in checking mode then judges whether the resulting
// files are sound.
struct TRowSeen {
    int32_t id = 0;
    std::string name;  // "<null>" for NULL
    int32_t recordId = 0;
    std::string notes;  // the BLOB's bytes
    // Compares recordId as well, so two equal snapshots mean that the records kept their record
    // IDs, not just their values.
    bool operator==(const TRowSeen&) const = default;
};

}  // namespace

// A table "m": Id (primary), Name (string 10, default "dflt", index
// ByName), Notes (BLOB of 64-byte blocks); 30 records appended in a shuffled
// order, every third deleted again, record 7 with a NULL name and every
// fifth with a BLOB of 100 bytes.
class TableMaintenanceTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        session->SetPrivateDirectory(privateFolder.Path());
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Name", dtString, 10),
                                             MakeField(3, "Notes", dtBlob, 0, dstMemo)};
        fields[1].SetDefault("dflt");
        // Slot 0 is the primary index, slot 1 is ByName and TextIndexSlot holds the text index
        // definition. The secondary count of 1 passed to CreateTable covers ByName alone.
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1].SetName("ByName");
        defs[1].SetFieldNumber(0, 2);
        defs[TextIndexSlot] = TextIndexDefinition();
        TDataCursor c(database);
        c.SetTableName("m");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 1, fields.data(), 3, true, -1, 64, 1024, "kept", "", false, 0);
        c.Open();
        std::vector<int32_t> ids(30);
        for (int32_t i = 0; i < 30; ++i) ids[size_t(i)] = i + 1;
        // The fixed seed repeats the same shuffle on each run with a given standard library, so a
        // failure can be reproduced.
        std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
        for (int32_t id : ids) {
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.InitRecord(r.data());
            c.PutFieldData(1, r.data(), &id);
            // Names run against the Ids: Id 1 gives "n99" and Id 30 gives "n70". All have two
            // digits, so string order equals numeric order and ByName visits the Ids downwards.
            const std::string name = "n" + std::to_string(100 - id);
            c.PutFieldData(2, r.data(), id == 7 ? nullptr : name.c_str());
            c.AppendRecord(r.data());
        }
        std::vector<uint8_t> r = c.NewRecordBuffer();
        // Deletes Ids 3, 6 and so on to 30, ten records, which leaves 20 live ones. Id 7 is not
        // among them, so the NULL name survives.
        for (int32_t id = 3; id <= 30; id += 3) {
            std::vector<uint8_t> key = c.NewRecordBuffer();
            c.PutFieldData(1, key.data(), &id);
            // The key buffer has just the Id set. Find fills r with the whole record, and that is
            // what DeleteRecord is then given.
            ASSERT_TRUE(c.Find(false, key.data(), r.data(), 0, false, 0));
            c.DeleteRecord(r.data());
        }
        c.Close();
        // BLOBs straight into the files: every fifth record, 100 bytes.
        TDataTable* t = OpenShared("m");
        // Slots count from 1 and include deleted records, so the status has to be tested. Of the
        // multiples of five, 15 and 30 are already deleted, which leaves BLOBs on 5, 10, 20 and
        // 25.
        for (int32_t slot = 1; slot <= t->PhysicalRecordCount(); ++slot) {
            TRecord* rec = nullptr;
            ASSERT_EQ(1, t->GetRecord(nullptr, slot, rec));
            const int32_t id = LoadLE<int32_t>(rec->Image() + t->GetFieldDef(1)->GetOffset() + 1);
            if (rec->GetStatus() == 0 && id % 5 == 0) {
                rec->MarkChanged();
                uint8_t* f = rec->Image() + t->GetFieldDef(3)->GetOffset();
                // A field starts with a byte that is nonzero when it has a value. For a BLOB the
                // first block number follows at offset 1 and the revision at offset 5, here the
                // same Id that WriteBlob stamps on the blocks.
                f[0] = 1;
                StoreLE<int32_t>(f + 1, WriteBlob(*t, id));
                StoreLE<int32_t>(f + 5, id);
            }
            rec->Unpin();
        }
        t->WriteChanges(false, true, true, true, true);
        CloseTable(t);
    }
    // Writes 100 bytes, each equal to the Id, as a chain of blocks and returns the first block's
    // number. With steps of 46 the blocks hold 46, 46 and 8 bytes. The total size is set on the
    // first block alone.
    static int32_t WriteBlob(TDataTable& t, int32_t id) {
        int32_t first = 0;
        TBlock* last = nullptr;
        for (int32_t at = 0; at < 100; at += 46) {
            TBlock* b = t.BlobFile->AllocateBlock(nullptr);
            std::vector<uint8_t> bytes(46, uint8_t(id));
            b->WriteBytes(0, std::min(46, 100 - at), bytes.data());
            b->SetRevision(id);
            if (!last) {
                first = b->Number;
                b->SetTotalSize(100);
            } else {
                // The previous block stays pinned until this point because its forward link needs
                // the number of the block allocated after it.
                b->SetPriorBlock(last->Number);
                last->SetNextBlock(b->Number);
                last->Unpin();
            }
            last = b;
        }
        last->Unpin();
        return first;
    }

    // The rows of a table in physical order, with their BLOB bytes.
    std::vector<TRowSeen> Rows(const std::string& table, const std::string& path = {}) {
        TDataDirectory* db = path.empty() ? database : session->OpenDataDirectory("", path);
        TDataTable* t = OpenShared(table, db);
        std::vector<TRowSeen> rows;
        for (int32_t slot = 1; slot <= t->PhysicalRecordCount(); ++slot) {
            TRecord* r = nullptr;
            EXPECT_EQ(1, t->GetRecord(nullptr, slot, r));
            const uint8_t* image = r->Image();
            if (r->GetStatus() == 0) {
                TRowSeen row;
                row.id = LoadLE<int32_t>(image + t->GetFieldDef(1)->GetOffset() + 1);
                const uint8_t* name = image + t->GetFieldDef(2)->GetOffset();
                row.name = name[0] ? std::string(reinterpret_cast<const char*>(name + 1)) : "<null>";
                row.recordId = r->GetRecordID();
                // Follows the chain until a next block number of 0. A field whose first block
                // number is 0 skips the loop and leaves notes empty.
                for (int32_t n = LoadLE<int32_t>(image + t->GetFieldDef(3)->GetOffset() + 1); n != 0;) {
                    TBlock* b = nullptr;
                    EXPECT_EQ(1, t->GetBlock(nullptr, n, b));
                    std::string part(size_t(b->GetUsedBytes()), '\0');
                    b->ReadBytes(0, b->GetUsedBytes(), part.data());
                    row.notes += part;
                    n = b->GetNextBlock();
                    b->Unpin();
                }
                rows.push_back(row);
            }
            r->Unpin();
        }
        // The live rows counted by status must agree with the count the table itself keeps.
        EXPECT_EQ(int32_t(rows.size()), t->GetRecordCount());
        TDirectoryTable* d = t;
        db->CloseTable(d, false, false, false);
        // Closes just the directory opened here for a given path; the fixture's own database stays
        // open for the test.
        if (db != database) session->CloseDataDirectory(db);
        return rows;
    }
    bool Sound(const std::string& table, TDataDirectory* db = nullptr) {
        TDataCursor c(db ? db : database);
        c.SetTableName(table);
        c.Exclusive = true;
        return c.RepairTable(true, false, false);
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(folder + name); }

    TTempFolder privateFolder;
};

TEST_F(TableMaintenanceTest, OptimizeWritesTheIndexOrderAndKeepsNullsAndBlobs) {
    auto before = Rows("m");
    ASSERT_EQ(20u, before.size());
    std::vector<int> reported;
    TDataCursor c(database);
    c.SetTableName("m");
    c.Exclusive = true;
    c.SetProgressHandler([&](int percent) { reported.push_back(percent); });
    EXPECT_EQ(20, c.OptimizeTable("ByName", false));
    EXPECT_EQ(100, reported.back());
    const auto after = Rows("m");
    // The same rows, now in name order with the NULL name first.
    auto order = [](const TRowSeen& r) { return std::make_pair(r.name != "<null>", r.name); };
    std::sort(before.begin(), before.end(),
              [&](const TRowSeen& a, const TRowSeen& b) { return order(a) < order(b); });
    EXPECT_EQ(before, after);
    EXPECT_EQ("<null>", after.front().name);
    // If row 5 were missing, the lambda would return an empty string and the comparison would
    // fail.
    EXPECT_EQ(std::string(100, char(5)), [&] {
        for (const auto& r : after)
            if (r.id == 5) return r.notes;
        return std::string();
    }());
    for (const char* ext : {".dbk", ".ibk", ".bbk"}) EXPECT_TRUE(Exists(std::string("m") + ext)) << ext;
    EXPECT_TRUE(Sound("m"));
    // Nothing but the lock file may remain in the private folder once the optimize is done.
    for (const auto& entry : std::filesystem::directory_iterator(privateFolder.Path()))
        EXPECT_EQ("isam.lck", entry.path().filename().string());
}

TEST_F(TableMaintenanceTest, OptimizeWithoutBackupAcrossFileSystems) {
    // A private folder on another file system, when there is one.
    char shm[] = "/dev/shm/zid-private-XXXXXX";
    // mkdtemp fills in the X characters in place, so shm must be a writable array. If it fails,
    // the test runs with the private folder from SetUp.
    const bool other = mkdtemp(shm) != nullptr;
    if (other) session->SetPrivateDirectory(shm);
    const auto before = Rows("m");
    TDataCursor c(database);
    c.SetTableName("m");
    c.Exclusive = true;
    // A rename cannot cross file systems, so new files made in a private folder elsewhere would
    // have to be copied into place. Passing true here leaves no backup files.
    EXPECT_EQ(20, c.OptimizeTable("", true));
    EXPECT_EQ(before.size(), Rows("m").size());
    for (const char* ext : {".dbk", ".ibk", ".bbk"}) EXPECT_FALSE(Exists(std::string("m") + ext)) << ext;
    EXPECT_TRUE(Sound("m"));
    if (other) std::filesystem::remove_all(shm);
}

TEST_F(TableMaintenanceTest, OptimizeOfAnEmptyTableAndItsPreconditions) {
    TDataCursor c(database);
    c.SetTableName("m");
    EXPECT_EQ(ISAM_NEEDEXCLACCESS, CodeOf([&] { c.OptimizeTable("", false); }));
    c.Exclusive = true;
    c.Open();
    // Exclusive is already set, so this error comes from the cursor being open: optimizing needs
    // an exclusive but closed cursor.
    EXPECT_EQ(ISAM_TABLEOPEN, CodeOf([&] { c.OptimizeTable("", false); }));
    c.EmptyTable();
    c.Close();
    EXPECT_EQ(0, c.OptimizeTable("ByName", true));
    c.Open();
    EXPECT_EQ(0, c.GetTableRecordCount());
    // An empty table must keep its structure through the rebuild: the index, the description and
    // the block size given in SetUp.
    EXPECT_EQ(1, c.GetSecondaryIndexCount());
    EXPECT_EQ("kept", c.Table->GetDescription());
    EXPECT_EQ(64, c.Table->GetBlobBlockSize());
}

TEST_F(TableMaintenanceTest, CopyWritesTheViewWithItsRecordIdsIntoAnotherDatabase) {
    TTempFolder other;
    TDataCursor c(database);
    c.SetTableName("m");
    c.Open();
    c.SetIndexName("ByName");
    c.CopyTable(other.Path(), "copy", false);
    // Copying has the opposite precondition to optimizing: a closed cursor is refused, with the
    // same ISAM_TABLEOPEN code.
    EXPECT_EQ(ISAM_TABLEOPEN, CodeOf([&] {
                  TDataCursor closed(database);
                  closed.SetTableName("m");
                  closed.CopyTable("", "again", true);
              }));
    c.CopyTable("", "inside", true);
    c.Close();
    auto source = Rows("m");
    const auto copied = Rows("copy", other.Path());
    ASSERT_EQ(source.size(), copied.size());
    // In the cursor's order (ByName); a NULL name takes the default.
    for (const auto& row : copied) {
        // Matches by Id because the positions differ: the source is in its shuffled physical
        // order, the copy in name order.
        auto it =
            std::find_if(source.begin(), source.end(), [&](const TRowSeen& s) { return s.id == row.id; });
        ASSERT_NE(source.end(), it);
        EXPECT_EQ(it->recordId, row.recordId);
        EXPECT_EQ(it->notes, row.notes);
        EXPECT_EQ(it->name == "<null>" ? "dflt" : it->name, row.name);
    }
    EXPECT_EQ("dflt", copied.front().name);  // record 7 came first in name order
    TDataDirectory* db = session->OpenDataDirectory("", other.Path());
    EXPECT_TRUE(Sound("copy", db));
    {
        TDataCursor check(db);  // gone before its database
        check.SetTableName("copy");
        check.Open();
        // ByName decided the order of the copied rows, but this copy does not carry it as an
        // index.
        EXPECT_EQ(0, check.GetSecondaryIndexCount());
        EXPECT_TRUE(check.IsPrimaryIndexDefault());
    }
    session->CloseDataDirectory(db);
    EXPECT_TRUE(Sound("inside"));
    EXPECT_EQ(source.size(), Rows("inside").size());
}

TEST_F(TableMaintenanceTest, AFailedOptimizeLeavesTheTableAsItWas) {
    const auto files = [&] {
        std::vector<uint8_t> all;
        for (const char* name : {"m.dat", "m.idx", "m.blb"}) {
            auto bytes = FileBytes(name);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        return all;
    };
    const auto before = files();
    const auto rows = Rows("m");
    std::map<std::string, std::vector<uint8_t>> originals;
    for (const char* name : {"m.dat", "m.idx", "m.blb"}) originals[name] = FileBytes(name);
    TFaultyFileLayer faults;  // every file: the private folder's too
    ForEveryFault(faults, fcWrite | fcSync, [&](auto arm) {
        TDataCursor c(database);
        c.SetTableName("m");
        c.Exclusive = true;
        // Armed after the cursor is set up and disarmed before the checks, so that the fault falls
        // within the optimize and not in the code that inspects its result.
        arm();
        const int code = CodeOf([&] { c.OptimizeTable("ByName", true); });
        faults.Disarm();
        if (code != 0) {
            // After an error the three files must match byte for byte, which is stricter than
            // comparing rows.
            EXPECT_EQ(before, files());
        } else {
            auto sorted = Rows("m");
            EXPECT_EQ(rows.size(), sorted.size());
            EXPECT_TRUE(Sound("m"));
            // Back to the original files for the next point.
            for (const auto& [name, bytes] : originals) {
                // A successful optimize has reordered the files, so without this the next round's
                // comparison with the bytes in before would fail.
                std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator(privateFolder.Path()))
            EXPECT_EQ("isam.lck", entry.path().filename().string());
    });
}
