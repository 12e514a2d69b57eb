#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "dbengine/core/byte_order.h"
#include "dbengine/tables/data_cursor.h"
#include "support/file_faults.h"
#include "tables_fixture.h"

namespace {

TIndexDefinition IndexOn(const std::string& name, uint16_t field, bool unique) {
    TIndexDefinition d;
    d.SetName(name);
    d.SetFieldNumber(0, field);
    d.SetUnique(unique);
    return d;
}

// Creates a table of Id (primary key) and Name with a secondary index on
// Name, through a cursor of the database.
void CreateNamesTable(TDataDirectory* database, const std::string& name, int32_t pageSize = 1024) {
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger), MakeField(2, "Name", dtString, 30)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0] = IndexOn("", 1, true);
    defs[1] = IndexOn("ByName", 2, false);
    TDataCursor c(database);
    c.SetTableName(name);
    c.Exclusive = true;
    c.CreateTable(0, 1, defs.data(), 1, fields.data(), 2, true, -1, 512, pageSize, "", "", false, 0);
}

std::vector<uint8_t> NameRow(TDataCursor& c, int32_t id, const std::string& name) {
    std::vector<uint8_t> r = c.NewRecordBuffer();
    c.InitRecord(r.data());
    c.PutFieldData(1, r.data(), &id);
    c.PutFieldData(2, r.data(), name.c_str());
    return r;
}

// Walks every index and compares it with the data file: each key belongs to
// an active record whose key it is, in a sound tree, one key per record.
// Returns the ids of the records, or a text of the first disagreement.
std::string CheckIndexesAgainstData(TDataCursor& c, std::multiset<int32_t>* ids = nullptr) {
    const int32_t saved = c.IndexNumber;
    std::string error;
    for (int32_t n = 0; n <= c.GetSecondaryIndexCount() && error.empty(); ++n) {
        c.SelectIndex(n);
        int64_t keys = 0;
        error = c.CheckIndexTree(keys);
        if (!error.empty()) break;
        if (keys != c.GetTableRecordCount())
            error = "index " + std::to_string(n) + " holds " + std::to_string(keys) + " keys for " +
                    std::to_string(c.GetTableRecordCount()) + " records";
        c.MoveToFirst();
        std::vector<uint8_t> key(size_t(c.GetKeySize()));
        for (int64_t k = 0; k < keys && error.empty(); ++k) {
            if (k > 0) c.Skip(1);
            c.ReadCurrentRecord();
            const uint8_t* r = c.GetCurrentRecordBuffer();
            c.BuildKey(r, key.data());
            if (r[0] != 0)
                error = "a key points at a free slot";
            else if (!std::equal(key.begin(), key.end(), c.CurrentKey.begin()))
                error = "a key differs from its record's";
            if (ids && n == 0) {
                int32_t id = 0;
                c.GetFieldData(1, r, &id);
                ids->insert(id);
            }
        }
    }
    c.SelectIndex(saved);
    return error;
}

}  // namespace

class CursorFaultTest : public TablesFixture {};

// A write-back that fails at any call leaves the cached table consistent (no
// key without its record); the next flush writes it all and the files
// reopen consistent.
TEST_F(CursorFaultTest, AFailedWriteLeavesNoKeyPointingAtNothing) {
    TFaultyFileLayer faults(folder);
    int run = 0;
    ForEveryFault(faults, fcWrite | fcSync, [&](const std::function<void()>& arm) {
        const std::string name = "f" + std::to_string(run++);
        CreateNamesTable(database, name);
        std::set<int32_t> expected;
        {
            TDataCursor c(database);
            c.SetTableName(name);
            c.Open();
            for (int32_t id = 1; id <= 40; ++id) {
                auto row = NameRow(c, id, "name" + std::to_string(id % 7));
                c.AppendRecord(row.data());
                expected.insert(id);
            }
            arm();
            auto row = NameRow(c, 99, "late");
            if (EngineCodeOf([&] { c.AppendRecord(row.data()); }) == 0) expected.insert(99);
            ASSERT_EQ("", CheckIndexesAgainstData(c));
            faults.Disarm();
            c.FlushBuffers(true, false, false, true, true);
            if (c.GetTableRecordCount() == 41) expected.insert(99);
        }
        TDataCursor c(database);
        c.SetTableName(name);
        c.Open();
        std::multiset<int32_t> ids;
        ASSERT_EQ("", CheckIndexesAgainstData(c, &ids));
        EXPECT_EQ(std::multiset<int32_t>(expected.begin(), expected.end()), ids);
    });
}

// args: folder, table, first id, count, "strict" or "loose" change
// detection. Appends, modifies and deletes its own records in the shared
// table.
ZID_CHILD_ROLE(WriteOwnRecords) {
    TChildEngine child;
    // The other writer holds the table for a while, and takes it again at
    // once: tries 2 ms apart may miss the gaps for a while on a busy machine.
    child.engine->TableReadLockRetryCount = child.engine->TableWriteLockRetryCount = 2500;
    child.engine->TableReadLockWaitTime = child.engine->TableWriteLockWaitTime = 2;
    InstallDataTableFactory();
    TDataSession* session = child.engine->NewSession();
    session->SetLockRetryCount(50);
    session->SetLockWaitTime(2);
    session->SetStrictChangeDetection(args.at(4) == "strict");
    TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
    bool ok = true;
    try {
        TDataCursor c(database);
        c.SetTableName(args.at(1));
        c.Open();
        const int32_t first = std::stoi(args.at(2)), count = std::stoi(args.at(3));
        std::vector<uint8_t> r = c.NewRecordBuffer();
        for (int32_t i = 0; i < count; ++i) {
            const int32_t id = first + i;
            auto row = NameRow(c, id, "n" + std::to_string(i % 13));
            c.AppendRecord(row.data());
            if (i % 3 == 0) {
                auto key = NameRow(c, id, "");
                ok = ok && c.Find(false, key.data(), r.data(), 0, false, 0);
                c.PutFieldData(2, r.data(), ("m" + std::to_string(i)).c_str());
                c.ModifyRecord(r.data());
            }
            if (i % 5 == 0) {
                auto key = NameRow(c, id, "");
                ok = ok && c.Find(false, key.data(), r.data(), 0, false, 0);
                c.DeleteRecord(r.data());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ok = false;
    }
    session->FreeAllDatabases();
    child.engine->FreeSession(session);
    FreeEngineObject();
    return ok ? 0 : 1;
}

class CursorTwoProcessTest : public TablesFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(CursorTwoProcessTest, TwoProcessesWriteOneTableAtOnce) {
    CreateNamesTable(database, "shared", 1024);
    const int32_t count = 1500;
    TChildProcess a("WriteOwnRecords", {folder, "shared", "1", std::to_string(count), GetParam()});
    TChildProcess b("WriteOwnRecords", {folder, "shared", "100001", std::to_string(count), GetParam()});
    EXPECT_EQ(0, a.Finish());
    EXPECT_EQ(0, b.Finish());
    std::multiset<int32_t> expected;
    for (int32_t first : {1, 100001})
        for (int32_t i = 0; i < count; ++i)
            if (i % 5 != 0) expected.insert(first + i);
    TDataCursor c(database);
    c.SetTableName("shared");
    c.Open();
    std::multiset<int32_t> ids;
    ASSERT_EQ("", CheckIndexesAgainstData(c, &ids));
    EXPECT_EQ(expected, ids);
    // The modified names are the ones stored.
    std::vector<uint8_t> r = c.NewRecordBuffer();
    auto key = NameRow(c, 100001 + 3, "");
    ASSERT_TRUE(c.Find(false, key.data(), r.data(), 0, false, 0));
    char name[40] = {};
    c.GetFieldData(2, r.data(), name);
    EXPECT_STREQ("m3", name);
}

INSTANTIATE_TEST_SUITE_P(ChangeDetection, CursorTwoProcessTest, ::testing::Values("strict", "loose"));
