/*
 * Drives a table cursor through creation, record changes, navigation, ranges, filters, index
 * upkeep, locking and damaged files, and checks what it returns against values worked out by hand
 * or against a model kept in memory. Most tests create table "t" in the fixture's database, open
 * one or more cursors on it, and pass records around as raw byte buffers filled and read by field
 * number. The recurring check pairs a structural pass over each index tree with a walk in index
 * order that also verifies record numbers. The random tests take fixed seeds, so a failing
 * sequence can be repeated. Tests with a second session free its cursors first, then its
 * databases, then the session itself.
 */
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/canonical_text.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/date_time.h"
#include "tables_fixture.h"

namespace {

// Fields: 1 Id integer, 2 Name string, 3 Score float.
struct TRow {
    // The model maps use this value as their key too, so a row's Id must equal the key it is
    // stored under.
    int32_t Id = 0;
    std::string Name;
    // Read from the record buffer after the append, since the engine assigns it then. CheckOrders
    // needs it to break ties between equal names in the non-unique ByName index; rows that are not
    // compared that way may leave it 0.
    int32_t RecordID = 0;
};

// Builds the definition of one index; with an empty name and field 1 it also serves as the primary
// one. The field order in the list is the order of significance in the key, so {2, 1} sorts by
// Name first and by Id among equal names.
TIndexDefinition Secondary(const std::string& name, std::vector<uint16_t> fields, bool unique,
                           bool caseInsensitive, std::vector<bool> descending = {},
                           TIndexCompression compression = icNone) {
    TIndexDefinition d;
    d.SetName(name);
    for (size_t i = 0; i < fields.size(); ++i) {
        d.SetFieldNumber(int(i), fields[i]);
        // The descending list may be shorter than the field list: {true} on two fields marks the
        // first and leaves the second at its default. Without the test, the read would go past the
        // vector's end.
        if (i < descending.size()) d.SetFieldDescending(int(i), descending[i]);
    }
    d.SetUnique(unique);
    d.SetCaseInsensitive(caseInsensitive);
    d.SetCompression(compression);
    return d;
}

}  // namespace

// Shared helpers for the cursor tests. CreateTable makes "t" and closes its cursor again on
// return, OpenCursor gives an independent cursor on it, and Row, IdOf and NameOf translate between
// values and record buffers. They assume the field numbers 1 Id, 2 Name and 3 Score, so a test
// that lays out its own table can use only those helpers whose fields match.
class CursorTest : public TablesFixture {
protected:
    // Creates "t" through a cursor: Id (primary key), Name, Score.
    void CreateTable(int32_t pageSize, int nameSize, std::vector<TIndexDefinition> secondary,
                     TIndexCompression primaryCompression = icNone, int32_t localeId = 0) {
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Name", dtString, uint16_t(nameSize)),
                                             MakeField(3, "Score", dtFloat)};
        // The array covers all index slots: slot 0 is the primary index and the secondary ones
        // follow from slot 1. The count passed to the creation leaves the primary out, so two
        // secondary definitions fill slots 1 and 2 and are passed as 2.
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0] = Secondary("", {1}, true, false, {}, primaryCompression);
        for (size_t i = 0; i < secondary.size(); ++i) defs[i + 1] = secondary[i];
        TDataCursor c(database);
        c.SetTableName("t");
        c.Exclusive = true;
        // The true after the field count lets the creation replace an existing "t", which tests
        // that call this in a loop depend on. The -1 is the last autoincrement value to start
        // from, 512 the blob block size and pageSize the index page size.
        c.CreateTable(localeId, 1, defs.data(), int32_t(secondary.size()), fields.data(),
                      int32_t(fields.size()), true, -1, 512, pageSize, "", "", false, 0);
    }
    // A second table "t2" of one integer field.
    void CreateTable2() {
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger)};
        // The definitions stay blank, primary slot included, so the table gets the default primary
        // index, which is ordered by RecordID rather than by a field.
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        TDataCursor c(database);
        c.SetTableName("t2");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 0, fields.data(), 1, true, -1, 512, 1024, "", "", false, 0);
    }
    // Each call gives a cursor with its own position, index and range, so two of them can stand on
    // different records of "t". An exclusive one has to be closed or destroyed before another
    // cursor can use the table.
    std::unique_ptr<TDataCursor> OpenCursor(bool exclusive = false) {
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName("t");
        c->Exclusive = exclusive;
        c->Open();
        return c;
    }
    // Fills a complete record for an append, and also serves as a search key: a search reads just
    // the fields of the current index, so on the primary index Row(c, 150, "") is enough to look
    // for Id 150.
    static std::vector<uint8_t> Row(TDataCursor& c, int32_t id, const std::string& name) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        c.PutFieldData(1, r.data(), &id);
        c.PutFieldData(2, r.data(), name.c_str());
        // Score follows from Id, which lets a filter or a Locate on Score pick known ids: 79 gives
        // 39.5 and 281 gives 140.5.
        double score = id * 0.5;
        c.PutFieldData(3, r.data(), &score);
        return r;
    }
    static int32_t IdOf(TDataCursor& c, const uint8_t* r) {
        int32_t id = 0;
        c.GetFieldData(1, r, &id);
        return id;
    }
    static std::string NameOf(TDataCursor& c, const uint8_t* r) {
        // Larger than the longest string field a table accepts, 512 characters, and zeroed
        // beforehand, so the text always ends inside the array.
        char name[600] = {};
        c.GetFieldData(2, r, name);
        return name;
    }
    // Every index's tree is sound and holds one key per record.
    static void CheckTrees(TDataCursor& c, int64_t expected) {
        // Selecting an index changes the cursor's state, so the current one is put back at the
        // end. The assertions return from this helper only, not from the test; callers that must
        // stop on a failure wrap the call in ASSERT_NO_FATAL_FAILURE.
        int32_t saved = c.IndexNumber;
        // The bound is inclusive because number 0 is the primary index: with two secondary indexes
        // the loop visits 0, 1 and 2.
        for (int32_t n = 0; n <= c.GetSecondaryIndexCount(); ++n) {
            c.SelectIndex(n);
            int64_t keys = 0;
            ASSERT_EQ("", c.CheckIndexTree(keys)) << "index " << n;
            ASSERT_EQ(expected, keys) << "index " << n;
        }
        c.SelectIndex(saved);
    }
    // The records in the cursor's current order, with record numbers checked.
    static std::vector<TRow> Walk(TDataCursor& c) {
        // Record numbers start at 1 and count from the start of the current range, so the n-th row
        // read must report n, with or without a range. Under a filter this would not hold, because
        // record numbers count the hidden keys too; filtered tests therefore walk by themselves.
        std::vector<TRow> rows;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            rows.push_back({IdOf(c, r.data()), NameOf(c, r.data()), TDataCursor::GetRecordID(r.data())});
            EXPECT_EQ(int32_t(rows.size()), c.GetRecNo());
        }
        return rows;
    }
};

// Random appends, modifications and deletions against a model, compared
// after every step: the tree invariants of every index and each index's
// order, across page sizes and compressions.
class CursorModelTest
    : public CursorTest,
      public ::testing::WithParamInterface<std::tuple<int32_t, TIndexCompression, int32_t>> {
protected:
    // All three indexes share the tested compression. ByNameDesc is unique, but its key contains
    // Id, which the primary index already keeps unique, so a key violation in these tests can come
    // from the primary key alone.
    void CreateModelTable() {
        const auto [pageSize, compression, localeId] = GetParam();
        CreateTable(pageSize, 20,
                    {Secondary("ByName", {2}, false, true, {}, compression),
                     Secondary("ByNameDesc", {2, 1}, true, false, {true, false}, compression)},
                    compression, localeId);
    }
    // Each index's order against the model's.
    static void CheckOrders(TDataCursor& c, const std::map<int32_t, TRow>& model, int32_t localeId) {
        // Sorts the model by a comparison written independently of the key format and compares the
        // ids position by position with the walk. It leaves the last index, ByNameDesc, selected,
        // so a caller that goes on to search by Id has to select index 0 again.
        std::vector<TRow> rows;
        for (auto& [id, row] : model) rows.push_back(row);
        auto upper = [&](std::string s) {
            // A case-insensitive index is modelled as one over upper-cased text: "anna7" and
            // "Anna7" become equal here, and then the RecordID decides between them.
            LocaleUpperCase(localeId, s);
            return s;
        };
        // Text order: bytes, or the locale's collation.
        auto text = [&](const std::string& a, const std::string& b) {
            // Locale 0 compares bytes, which puts "Cecil" before "anna" because capitals have the
            // smaller codes. Any other locale goes through the collation function the engine
            // offers, so the model follows its rules and not the byte values.
            return localeId == 0 ? a.compare(b) : CompareLocaleStrings(localeId, a.c_str(), b.c_str(), false);
        };
        struct TOrder {
            const char* index;
            std::function<bool(const TRow&, const TRow&)> less;
        } orders[] = {
            {"", [](const TRow& a, const TRow& b) { return a.Id < b.Id; }},
            {"ByName",
             [&](const TRow& a, const TRow& b) {
                 // Equal names in a non-unique index stand in RecordID order. Comparing by Id
                 // instead would give wrong expectations, since ids arrive in random order and
                 // RecordIDs in order of appending.
                 int c = text(upper(a.Name), upper(b.Name));
                 return c != 0 ? c < 0 : a.RecordID < b.RecordID;
             }},
            {"ByNameDesc",
             [&](const TRow& a, const TRow& b) {
                 // The name runs downwards (c > 0) while the Id still runs upwards, matching the
                 // {true, false} flags: "gus1" comes before "anna1", and two rows named "gus1"
                 // with ids 5 and 9 come as 5, 9.
                 int c = text(a.Name, b.Name);
                 return c != 0 ? c > 0 : a.Id < b.Id;
             }},
        };
        for (auto& order : orders) {
            c.SetIndexName(order.index);
            std::sort(rows.begin(), rows.end(), order.less);
            std::vector<TRow> walked = Walk(c);
            ASSERT_EQ(rows.size(), walked.size()) << order.index;
            for (size_t i = 0; i < rows.size(); ++i)
                ASSERT_EQ(rows[i].Id, walked[i].Id) << order.index << " at " << i;
        }
    }
};

// Each step draws a number from 0 to 9: below 6 appends, 6 and 7 modify, 8 and 9 delete. Ids come
// from a range of 400, so over 2000 steps many appends meet an id already present and take the
// refusal path.
TEST_P(CursorModelTest, IndexesFollowAModelOfTheRecords) {
    const auto [pageSize, compression, localeId] = GetParam();
    CreateModelTable();
    auto c = OpenCursor(true);
    std::map<int32_t, TRow> model;
    // The seed depends on page size and compression but not on the locale, so both locales see the
    // same sequence of operations and differ in the collation alone.
    std::mt19937 random(uint32_t(pageSize) + compression);
    const char* names[] = {"anna", "Anna", "bela", "Cecil", "dora", "emil", "Fay", "gus"};
    auto makeName = [&] { return std::string(names[random() % 8]) + std::to_string(random() % 40); };
    std::vector<uint8_t> r = c->NewRecordBuffer();
    for (int step = 0; step < 2000; ++step) {
        const int op = int(random() % 10);
        const int32_t id = int32_t(random() % 400);
        // An empty model forces an append, because the other branch picks a row with random() %
        // model.size(), which would divide by zero.
        if (op < 6 || model.empty()) {
            std::string name = makeName();
            auto row = Row(*c, id, name);
            int code = CodeOf([&] { c->AppendRecord(row.data()); });
            if (model.count(id)) {
                // The refused append must leave the indexes as they were. Nothing is compared in
                // this step because of the continue, but any leftover key shows as a wrong count
                // in a later tree check.
                ASSERT_EQ(ISAM_KEYVIOL, code);
                continue;
            }
            ASSERT_EQ(0, code);
            // The RecordID is taken from the row buffer, which the append has filled in; before
            // the append it would not be known.
            model[id] = {id, name, TDataCursor::GetRecordID(row.data())};
        } else {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            // The blank name does not matter here: the search runs on the primary index, which
            // stays selected because CheckTrees restores it.
            auto key = Row(*c, it->first, "");
            ASSERT_TRUE(c->Find(false, key.data(), r.data(), 0, false, 0));
            ASSERT_EQ(it->first, IdOf(*c, r.data()));
            if (op < 8) {
                std::string name = makeName();
                c->PutFieldData(2, r.data(), name.c_str());
                // Takes the record lock for the change. The null buffer keeps the read from
                // overwriting r, which already holds the new name that ModifyRecord is to write.
                ASSERT_EQ(0, c->GetCurrentRecord(nullptr, true));
                c->ModifyRecord(r.data());
                it->second.Name = name;
            } else {
                c->DeleteRecord(r.data());
                model.erase(it);
            }
        }
        ASSERT_EQ(int32_t(model.size()), c->GetRecordCount());
        // The full tree check runs at every seventh step and at each of the last 19 steps, 1981 to
        // 1999, while the record count above is compared after each change that was accepted.
        if (step % 7 == 0 || step > 1980) { ASSERT_NO_FATAL_FAILURE(CheckTrees(*c, int64_t(model.size()))); }
    }
    ASSERT_NO_FATAL_FAILURE(CheckOrders(*c, model, localeId));
    // Deleting everything leaves no pages in use by a tree.
    c->SetIndexNumber(0);
    c->SetToBegin();
    // Going back to the beginning after each deletion makes every pass remove the first remaining
    // record, so the tree shrinks from its left edge until the read reports the end.
    while (c->GetNextRecord(r.data()) == 0) {
        c->DeleteRecord(r.data());
        c->SetToBegin();
    }
    EXPECT_EQ(0, c->GetRecordCount());
    // A root page number of 0 means that the index has no tree at all, which is the state expected
    // of an empty index.
    for (int32_t n = 0; n <= 2; ++n) EXPECT_EQ(0, c->Table->GetRootPage(n));
}

// Batches appended at once, their keys in random order, below, among and
// above those the indexes hold: the trees and orders of single appends. A
// batch meeting a key a unique index holds, or holding one twice, changes
// nothing and is refused.
TEST_P(CursorModelTest, ABatchAppendGivesTheTreesOfSingleAppends) {
    const int32_t localeId = std::get<2>(GetParam());
    CreateModelTable();
    auto c = OpenCursor(true);
    std::map<int32_t, TRow> model;
    std::mt19937 random(uint32_t(localeId) + 11);
    const char* names[] = {"anna", "Anna", "bela", "Cecil", "dora", "emil", "Fay", "gus"};
    auto makeName = [&] { return std::string(names[random() % 8]) + std::to_string(random() % 90); };
    // The ids are the even numbers 0 to 5998 in random order. The first 200 go in singly, and the
    // cases below take slices of the rest by position, so a batch's keys fall below, among and
    // above those already held.
    std::vector<int32_t> ids(3000);
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = int32_t(i) * 2;
    std::shuffle(ids.begin(), ids.end(), random);
    for (int i = 0; i < 200; ++i) {
        auto row = Row(*c, ids[size_t(i)], makeName());
        c->AppendRecord(row.data());
        model[ids[size_t(i)]] = {ids[size_t(i)], NameOf(*c, row.data()),
                                 TDataCursor::GetRecordID(row.data())};
    }
    const int32_t size = c->GetRecordSize();
    // Lays the records end to end in one buffer. AppendRecords gets just a pointer and a count, so
    // record i must begin at i times the record size.
    auto batch = [&](const std::vector<int32_t>& keys) {
        std::vector<uint8_t> records;
        for (int32_t id : keys) {
            auto row = Row(*c, id, makeName());
            records.insert(records.end(), row.begin(), row.end());
        }
        return records;
    };
    enum TExtra { kNone, kHeldKey, kRepeatedKey };  // a key added at the batch's end
    const struct {
        size_t from, count;  // of ids; none: ascending past every key
        TExtra extra;
        bool taken;
    } cases[] = {
        {200, 900, kNone, true},         {1100, 1, kNone, true},    {1101, 60, kHeldKey, false},
        {1101, 60, kRepeatedKey, false}, {1101, 1500, kNone, true}, {2601, 0, kNone, true},
    };
    // The slice starting at 1101 is tried three times: twice with a spoiling key at its end, then
    // without one. The third try can succeed only if the two refused batches left none of their 60
    // keys behind.
    for (const auto& k : cases) {
        std::vector<int32_t> keys(ids.begin() + ptrdiff_t(k.from), ids.begin() + ptrdiff_t(k.from + k.count));
        // The last case has an empty slice and gets the odd ids 7001 to 7799 instead: 400 keys in
        // rising order, all above the largest id of the shuffled list, 5998.
        if (keys.empty())
            for (int32_t id = 7001; id < 7800; id += 2) keys.push_back(id);
        if (k.extra == kHeldKey) keys.push_back(model.begin()->first);
        if (k.extra == kRepeatedKey) keys.push_back(keys.front());
        std::vector<uint8_t> records = batch(keys);
        // A duplicate makes AppendRecords return false instead of raising an error, unlike the
        // single append, which raises ISAM_KEYVIOL.
        ASSERT_EQ(k.taken, c->AppendRecords(records.data(), int32_t(keys.size()))) << k.from;
        if (k.taken)
            for (size_t i = 0; i < keys.size(); ++i) {
                // The batch buffer is read back after the append because it now carries the
                // RecordIDs, which the ByName order needs for equal names.
                const uint8_t* r = records.data() + i * size_t(size);
                model[keys[i]] = {keys[i], NameOf(*c, r), TDataCursor::GetRecordID(r)};
            }
        ASSERT_EQ(int32_t(model.size()), c->GetRecordCount()) << k.from;
        ASSERT_NO_FATAL_FAILURE(CheckTrees(*c, int64_t(model.size())));
        ASSERT_NO_FATAL_FAILURE(CheckOrders(*c, model, localeId));
    }
}

// A batch into empty indexes builds each tree from its sorted keys: for
// batches of two keys to several levels of pages, the trees are sound and
// give the model's orders, and they take later appends, changes and
// deletions as a tree of single appends does.
TEST_P(CursorModelTest, ABatchIntoEmptyIndexesBuildsSoundTrees) {
    const int32_t localeId = std::get<2>(GetParam());
    const char* names[] = {"anna", "Anna", "bela", "Cecil", "dora", "emil", "Fay", "gus"};
    // Each size gets a fresh table, since CreateModelTable replaces the one of the pass before.
    // The batch is the first thing the table sees, so all three indexes are empty when it arrives.
    for (const size_t count : {size_t(2), size_t(37), size_t(2500)}) {
        SCOPED_TRACE(count);
        CreateModelTable();
        auto c = OpenCursor(true);
        std::mt19937 random(uint32_t(count) + uint32_t(localeId));
        auto makeName = [&] { return std::string(names[random() % 8]) + std::to_string(random() % 90); };
        std::vector<int32_t> ids(count);
        // Multiples of 3 leave two free ids between neighbours, so the later appends can land
        // between keys that the batch placed.
        for (size_t i = 0; i < count; ++i) ids[i] = int32_t(i) * 3;
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<uint8_t> records;
        for (int32_t id : ids) {
            auto row = Row(*c, id, makeName());
            records.insert(records.end(), row.begin(), row.end());
        }
        ASSERT_TRUE(c->AppendRecords(records.data(), int32_t(count)));
        std::map<int32_t, TRow> model;
        const size_t size = size_t(c->GetRecordSize());
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* r = records.data() + i * size;
            model[ids[i]] = {ids[i], NameOf(*c, r), TDataCursor::GetRecordID(r)};
        }
        ASSERT_NO_FATAL_FAILURE(CheckTrees(*c, int64_t(model.size())));
        ASSERT_NO_FATAL_FAILURE(CheckOrders(*c, model, localeId));
        // Later changes: new keys between and beyond the built ones, and
        // deletions, found on the primary index.
        c->SetIndexNumber(0);
        std::vector<uint8_t> r = c->NewRecordBuffer();
        for (int step = 0; step < 300; ++step) {
            // The range ends 30 past the batch's span: for 2 keys the ids drawn are 0 to 35 while
            // the batch holds 0 and 3; for 2500 they are 0 to 7529 and the batch ends at 7497.
            const int32_t id = int32_t(random() % (count * 3 + 30));
            // Two steps of three append and the third deletes. An append of an id the model holds
            // must be refused, and the model then stays unchanged.
            if (step % 3 != 2) {
                auto row = Row(*c, id, makeName());
                const int code = CodeOf([&] { c->AppendRecord(row.data()); });
                ASSERT_EQ(model.count(id) ? ISAM_KEYVIOL : 0, code);
                if (code == 0) model[id] = {id, NameOf(*c, row.data()), TDataCursor::GetRecordID(row.data())};
            } else if (!model.empty()) {
                auto it = model.begin();
                std::advance(it, random() % model.size());
                auto key = Row(*c, it->first, "");
                ASSERT_TRUE(c->Find(false, key.data(), r.data(), 0, false, 0));
                c->DeleteRecord(r.data());
                model.erase(it);
            }
        }
        ASSERT_NO_FATAL_FAILURE(CheckTrees(*c, int64_t(model.size())));
        ASSERT_NO_FATAL_FAILURE(CheckOrders(*c, model, localeId));
        // Gives up the exclusive use of "t" so that the next pass can create it again.
        c->Close();
    }
}

// Two page sizes, four compressions and two locales make 16 runs of each test of this class.
INSTANTIATE_TEST_SUITE_P(PageSizesAndCompressions, CursorModelTest,
                         ::testing::Combine(::testing::Values(1024, 4096),
                                            ::testing::Values(icNone, icDuplicateByte, icTrailingByte,
                                                              icFull),
                                            ::testing::Values(0, 0x0407)));

// The largest key leaves room for two entries per page: splits and merges
// still keep the tree sound.
TEST_F(CursorTest, TheLargestKeyKeepsTheTreeSoundWithTwoEntriesPerPage) {
    // A unique index on the name alone: key size 337 = (1024 - 13) div 3.
    CreateTable(1024, 335, {Secondary("Big", {2}, true, false)});
    // The primary index stays small while "Big" carries the 337-byte keys. 1024 - 13 leaves 1011
    // bytes, and 1011 / 3 is exactly 337, so a name field one character longer would exceed the
    // limit.
    auto c = OpenCursor(true);
    c->SetIndexName("Big");
    ASSERT_EQ(337, c->GetKeySize());
    c->SetIndexNumber(0);
    std::mt19937 random(7);
    std::set<int32_t> ids;
    for (int i = 0; i < 120; ++i) {
        int32_t id = int32_t(random() % 1000);
        // The names share a prefix of 300 characters and differ in the digits after it, so keys
        // can be told apart near their end only.
        auto row = Row(*c, id, std::string(300, 'x') + std::to_string(id));
        // Repeated random ids are refused as key violations and simply left out of the set; the
        // checks below count the accepted ones.
        if (CodeOf([&] { c->AppendRecord(row.data()); }) == 0) ids.insert(id);
    }
    CheckTrees(*c, int64_t(ids.size()));
    std::vector<uint8_t> r = c->NewRecordBuffer();
    for (int i = 0; i < 60 && !ids.empty(); ++i) {
        auto it = ids.begin();
        std::advance(it, random() % ids.size());
        auto key = Row(*c, *it, "");
        ASSERT_TRUE(c->Find(false, key.data(), r.data(), 0, false, 0));
        c->DeleteRecord(r.data());
        ids.erase(it);
        // Checked after every deletion, since with so few entries to a page even one removal can
        // empty or merge pages.
        ASSERT_NO_FATAL_FAILURE(CheckTrees(*c, int64_t(ids.size())));
    }
    // Record numbers equal ranks; ranges count by two descents.
    std::vector<TRow> walked = Walk(*c);
    ASSERT_EQ(ids.size(), walked.size());
    auto low = Row(*c, 200, ""), high = Row(*c, 600, "");
    // The zeros after the bounds are field counts, where 0 takes the whole key. Both bounds belong
    // to the range, as the expected count with its >= and <= shows.
    c->SetRange(false, low.data(), 0, high.data(), 0);
    int64_t inside = std::count_if(ids.begin(), ids.end(), [](int32_t id) { return id >= 200 && id <= 600; });
    EXPECT_EQ(inside, c->GetRecordCount());
    // Walk checks the record numbers as well, so this also proves that they restart at 1 at the
    // range's first record.
    EXPECT_EQ(size_t(inside), Walk(*c).size());
}

// Keys appended in rising order fill the pages they leave behind: the
// index takes about as many pages as its keys need, not twice as many.
// Keys put between them afterwards, and deletions, keep the tree sound and
// in order.
TEST_F(CursorTest, RisingKeysFillTheirPagesAndLaterKeysFitBetweenThem) {
    const struct {
        int32_t pageSize;
        TIndexCompression compression;
    } cases[] = {{1024, icNone}, {4096, icNone}, {1024, icFull}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.pageSize) + " " + std::to_string(int(k.compression)));
        CreateTable(k.pageSize, 12, {}, k.compression);
        auto c = OpenCursor(true);
        const int32_t rows = 12000;  // more leaves than a branch page of 1 KB holds
        // Only even ids are appended, so that the second phase finds a free odd id between any two
        // neighbours.
        for (int32_t id = 2; id <= 2 * rows; id += 2) {
            auto row = Row(*c, id, "");
            c->AppendRecord(row.data(), false);
        }
        ASSERT_NO_FATAL_FAILURE(CheckTrees(*c, rows));
        if (k.compression == icNone) {
            // Key 5 bytes and record number 4 to an entry.
            const int32_t perPage = (k.pageSize - 13) / 9, full = (rows + perPage - 1) / perPage;
            // With 1 KB pages 1011 / 9 gives 112 entries to a page and 12000 rows need 108 pages;
            // the limit is 108 + 10 + 2 = 120. Pages left half full would take more than 200. The
            // compressed case is left out because its entries have no fixed size to calculate
            // with.
            EXPECT_LE(static_cast<TDataTable*>(c->Table)->IndexFile->BufferCount(), full + full / 10 + 2);
        }
        std::mt19937 random(3);
        std::set<int32_t> ids;
        for (int32_t id = 2; id <= 2 * rows; id += 2) ids.insert(id);
        for (int i = 0; i < 1500; ++i) {
            // Draws from 0 to 24099, just past the largest id of 24000, so new keys land between
            // the old ones, below the first and beyond the last. Ids already present are skipped
            // rather than tried.
            const int32_t id = int32_t(random() % uint32_t(2 * rows + 100));
            if (ids.count(id)) continue;
            auto row = Row(*c, id, "");
            c->AppendRecord(row.data(), false);
            ids.insert(id);
        }
        std::vector<uint8_t> r = c->NewRecordBuffer();
        for (int i = 0; i < 1500; ++i) {
            auto it = ids.begin();
            std::advance(it, random() % ids.size());
            auto key = Row(*c, *it, "");
            ASSERT_TRUE(c->Find(false, key.data(), r.data(), 0, false, 0));
            c->DeleteRecord(r.data());
            ids.erase(it);
        }
        ASSERT_NO_FATAL_FAILURE(CheckTrees(*c, int64_t(ids.size())));
        c->SetIndexNumber(0);
        std::vector<TRow> walked = Walk(*c);
        ASSERT_EQ(ids.size(), walked.size());
        // The set iterates in rising order, so it can be compared with the walk directly; the
        // sizes have to be asserted first, because this form of std::equal reads as many rows as
        // there are ids.
        EXPECT_TRUE(std::equal(ids.begin(), ids.end(), walked.begin(),
                               [](int32_t id, const TRow& row) { return row.Id == id; }));
        c->Close();
        TDataCursor drop(database);
        drop.SetTableName("t");
        drop.DeleteTable();
    }
}

// Walks the cursor over its boundary states. Before the first and after the last record it reports
// ISAM_BOF or ISAM_EOF on a read of the current record, while positions in between give code 0 and
// the record.
TEST_F(CursorTest, NavigationAtTheEdges) {
    CreateTable(1024, 20, {});
    auto c = OpenCursor();
    std::vector<uint8_t> r = c->NewRecordBuffer();
    // An empty table: both flags, 8706 and a zeroed buffer.
    c->SetToBegin();
    EXPECT_TRUE(c->AtBeginning && c->AtEnd);
    // A marker byte inside the record: it must be gone after the failed read, so a caller cannot
    // mistake leftovers in its buffer for a record.
    r[30] = 7;
    EXPECT_EQ(ISAM_EOF, c->GetNextRecord(r.data()));
    EXPECT_EQ(0, r[30]);
    EXPECT_EQ(ISAM_NOCURRREC, c->GetCurrentRecord(r.data()));
    // Appended out of order, so slots and RecordIDs run 30, 10, 20 while the primary index runs
    // 10, 20, 30. Any step that followed the slots would give a different id.
    for (int32_t id : {30, 10, 20}) {
        auto row = Row(*c, id, "n" + std::to_string(id));
        c->AppendRecord(row.data());
    }
    struct {
        std::function<void()> move;
        // The code that a read of the current record must give after the move. The id beside it is
        // compared only when this code is 0.
        int current;
        int32_t id;
    } cases[] = {
        {[&] { c->SetToBegin(); }, ISAM_BOF, 0},
        {[&] { c->SetToEnd(); }, ISAM_EOF, 0},
        {[&] { c->SetToBegin(), c->GetNextRecord(nullptr); }, 0, 10},
        {[&] { c->SetToEnd(), c->GetPriorRecord(nullptr); }, 0, 30},
        {[&] { c->SetToBegin(), c->GetNextRecord(nullptr), c->Skip(5); }, ISAM_EOF, 30},
        {[&] { c->SetToRecNo(2); }, 0, 20},
        {[&] { c->GotoRecNo(0); }, ISAM_BOF, 0},
        {[&] { c->GotoRecNo(9); }, ISAM_EOF, 0},
    };
    for (auto& k : cases) {
        k.move();
        // Clears what the case before left behind, so a read that fills nothing cannot pass with
        // the old id.
        std::fill(r.begin(), r.end(), 0);
        EXPECT_EQ(k.current, c->GetCurrentRecord(r.data()));
        if (k.current == 0) { EXPECT_EQ(k.id, IdOf(*c, r.data())); }
    }
    // A locking read at BOF reports it and takes no lock.
    c->SetToBegin();
    EXPECT_EQ(ISAM_BOF, c->GetCurrentRecord(r.data(), true));
    EXPECT_EQ(0, c->Table->LockedRecords.Count());
    // The cursor stays on the last record at EOF after a long skip.
    c->SetToBegin();
    c->GetNextRecord(nullptr);
    c->Skip(5);
    c->ReadCurrentRecord();
    EXPECT_EQ(30, IdOf(*c, c->GetCurrentRecordBuffer()));
    // Bookmarks.
    c->SetToRecNo(2);
    // On the primary index a bookmark holds the record's key, so it stays valid while the cursor
    // moves elsewhere.
    std::vector<uint8_t> mark = c->GetBookmark();
    c->SetToBegin();
    EXPECT_TRUE(c->SetToBookmark(mark.data()));
    EXPECT_EQ(20, IdOf(*c, c->GetCurrentRecordBuffer()));
    // Record blocks.
    int32_t count = 10;
    std::vector<uint8_t> records(size_t(10 * c->GetRecordSize())), marks(size_t(10 * c->GetKeySize()));
    // The count goes in as the number wanted and comes back as the number read. Asking for 10 of 3
    // records runs into the table's beginning, hence ISAM_BOF, yet the rows are still delivered in
    // index order, 10 first and 30 last.
    EXPECT_EQ(ISAM_BOF, c->ReadLastRecordBlock(count, records.data(), marks.data()));
    EXPECT_EQ(3, count);
    EXPECT_EQ(10, IdOf(*c, records.data()));
    EXPECT_EQ(30, IdOf(*c, records.data() + 2 * c->GetRecordSize()));
    count = 10;
    EXPECT_EQ(ISAM_EOF, c->ReadFirstRecordBlock(count, records.data(), marks.data()));
    EXPECT_EQ(3, count);
    // The count has to be set again before each call, because the call before left 3 in it.
    count = 10;
    EXPECT_EQ(ISAM_EOF, c->ReadAbsoluteRecordBlock(1, count, records.data(), marks.data()));
    EXPECT_EQ(2, count);  // the records after the first
    EXPECT_EQ(20, IdOf(*c, records.data()));
    count = 1;
    std::vector<uint8_t> first(marks.begin(), marks.begin() + c->GetKeySize());
    auto ten = Row(*c, 10, "");
    c->BuildKey(ten.data(), first.data());
    EXPECT_EQ(0, c->ReadBookmarkRecordBlock(2, first.data(), records.data(), marks.data(), count, true));
    EXPECT_EQ(1, count);
    EXPECT_EQ(30, IdOf(*c, records.data()));               // the second after the bookmark's
    EXPECT_EQ(10, IdOf(*c, c->GetCurrentRecordBuffer()));  // back at the bookmark
    // SetToCursor outside this cursor's range.
    auto other = OpenCursor();
    auto low = Row(*c, 15, ""), high = Row(*c, 40, "");
    // The range 15 to 40 holds 20 and 30. The other cursor first stands on 10, which this cursor
    // cannot reach; after one more step it stands on 20, the first record of the range, so the
    // record number is 1 and not 2.
    c->SetRange(false, low.data(), 0, high.data(), 0);
    other->SetToBegin();
    other->GetNextRecord(nullptr);
    EXPECT_EQ(ISAM_RECNOTFOUND, CodeOf([&] { c->SetToCursor(*other); }));
    other->GetNextRecord(nullptr);
    c->SetToCursor(*other);
    EXPECT_EQ(1, c->GetRecNo());
    // A cursor of another table.
    CreateTable2();
    TDataCursor elsewhere(database);
    elsewhere.SetTableName("t2");
    elsewhere.Open();
    elsewhere.SetToBegin();
    EXPECT_EQ(ISAM_RECNOTFOUND, CodeOf([&] { c->SetToCursor(elsewhere); }));
}

// A key range is placed by its bounds' keys and its keys counted only when
// a record number or a count asks: each way through it agrees, on a tree of
// several levels, with ranges inside, between, before and past the keys,
// and so under a filter that hides a stretch of them.
TEST_F(CursorTest, AKeyRangeIsWalkedNumberedAndCountedAlike) {
    CreateTable(1024, 20, {});
    auto c = OpenCursor();
    // The even ids 2 to 600 make 300 rows, so each odd bound falls between two keys, and bounds
    // below 2 or above 600 fall outside the tree.
    for (int32_t id = 2; id <= 600; id += 2) {
        auto row = Row(*c, id, "n");
        c->AppendRecord(row.data());
    }
    auto key = [&](int32_t id) {
        std::vector<uint8_t> k(size_t(c->GetKeySize()), 0);
        c->BuildKey(Row(*c, id, "").data(), k.data());
        return k;
    };
    // Stands for a missing bound. The range then keeps its default empty key on that side and
    // reaches to the first or last record.
    constexpr int32_t Open = INT32_MIN;
    struct {
        int32_t low, high;
        bool lowInclusive, highInclusive;
        int32_t first, last;  // the range's ids, every even one between; 0 for none
    } cases[] = {
        // A whole key excluded stays in the stretch: the caller tests the rows.
        {100, 200, true, true, 100, 200}, {100, 200, false, false, 100, 200},
        {601, 700, true, true, 0, 0},     {-5, 1, true, true, 0, 0},
        {0, 3, true, true, 2, 2},         {599, 1000, true, true, 600, 600},
        {7, 7, true, true, 0, 0},         {200, 100, true, true, 0, 0},
        {Open, 10, true, true, 2, 10},    {590, Open, true, true, 590, 600},
        {Open, Open, true, true, 2, 600}, {60, 300, true, true, 60, 300},
    };
    // The filter hides the ids from 80 to 280, the leaf pages of several.
    auto shown = [](int32_t id, bool filtered) { return !filtered || id < 80 || id > 280; };
    std::vector<uint8_t> r = c->NewRecordBuffer();
    for (bool filtered : {false, true}) {
        if (filtered) {
            TFilter* f = nullptr;
            // Score is half the Id, so Score < 40 shows the ids below 80 and Score > 140 those
            // above 280. The filter stays active for all cases of the second pass.
            c->AddFilter(0, "Score < 40 OR Score > 140", f, false, false, true, true, false);
            c->ActivateFilter(f);
        }
        for (const auto& k : cases) {
            SCOPED_TRACE(std::to_string(k.low) + ".." + std::to_string(k.high) +
                         (filtered ? " filtered" : ""));
            TKeyRange range;
            if (k.low != Open) range.Low = key(k.low), range.LowLength = c->GetKeySize();
            if (k.high != Open) range.High = key(k.high), range.HighLength = c->GetKeySize();
            range.LowInclusive = k.lowInclusive;
            range.HighInclusive = k.highInclusive;
            std::vector<int32_t> expected;
            // A case with first 0 expects nothing, so the loop must not run for it; counting up
            // from 0 would otherwise enter ids that do not exist.
            for (int32_t id = k.first; k.first != 0 && id <= k.last; id += 2)
                if (shown(id, filtered)) expected.push_back(id);
            const auto n = int32_t(expected.size());
            // The record number counts every key of the range, shown or not.
            auto recNoOf = [&](int32_t id) { return (id - k.first) / 2 + 1; };

            c->SetKeyRange(0, range);
            std::vector<int32_t> forward;
            c->SetBeforeFirst();
            while (c->GetNextRecord(r.data()) == 0) {
                forward.push_back(IdOf(*c, r.data()));
                // In the range 60 to 300 the filter hides 80 to 280, yet id 282 still has the
                // number (282 - 60) / 2 + 1 = 112, because the hidden keys before it count.
                EXPECT_EQ(recNoOf(forward.back()), c->GetRecNo());
            }
            EXPECT_EQ(expected, forward);
            // The range is set anew before each way through it, so the backward walk and the count
            // start from a fresh range and do not profit from what the way before worked out.
            c->SetKeyRange(0, range);
            std::vector<int32_t> backward;
            c->SetToEnd();
            while (c->GetPriorRecord(r.data()) == 0) {
                backward.push_back(IdOf(*c, r.data()));
                EXPECT_EQ(recNoOf(backward.back()), c->GetRecNo());
            }
            std::reverse(backward.begin(), backward.end());
            EXPECT_EQ(expected, backward);
            c->SetKeyRange(0, range);
            // The record count, unlike the record number, leaves hidden rows out: for 60 to 300
            // under the filter it is 10 + 10 = 20, while the last row's record number is 121.
            EXPECT_EQ(n, c->GetRecordCount());
            // Going to record number n is tried without the filter only. With it, n counts shown
            // rows and no longer names the last one.
            if (n > 0 && !filtered) {
                EXPECT_TRUE(c->SetToRecNo(n));
                EXPECT_EQ(expected.back(), IdOf(*c, c->GetCurrentRecordBuffer()));
            }
            // A key sought outside the range lands on its nearer end.
            c->SetKeyRange(0, range);
            auto below = Row(*c, -100, ""), above = Row(*c, 10000, "");
            // The search fails because the key is absent, but with the nearest flag set it still
            // fills r. In an empty range there is no row to land on, and the comparison then
            // reduces to 0 against 0.
            EXPECT_FALSE(c->Find(false, below.data(), r.data(), 0, true, 0));
            EXPECT_EQ(n > 0 ? expected.front() : 0, n > 0 ? IdOf(*c, r.data()) : 0);
            EXPECT_FALSE(c->Find(false, above.data(), r.data(), 0, true, 0));
            EXPECT_EQ(n > 0 ? expected.back() : 0, n > 0 ? IdOf(*c, r.data()) : 0);
            c->DropKeyRange();
            // The filter hides the 101 even ids from 80 to 280, so 199 of the 300 rows are left
            // once the range is gone. The read after it must give id 2, the first record of the
            // whole index.
            EXPECT_EQ(filtered ? 300 - 101 : 300, c->GetRecordCount());
            EXPECT_EQ(0, c->GetNextRecord(r.data()));
            EXPECT_EQ(2, IdOf(*c, r.data()));
        }
    }
}

// A forward block read gives the rows of the walk in its order and leaves
// the cursor where the walk would stand: along the primary index over slots
// partly in key order and partly against it, with deleted slots between,
// along a secondary index, inside a key range that ends inside a leaf, and
// in a transaction whose new records are in the cache only.
TEST_F(CursorTest, ABlockReadGivesTheRowsOfTheWalk) {
    CreateTable(1024, 20, {Secondary("ByName", {2}, false, false)});
    auto c = OpenCursor();
    auto append = [&](int32_t id) {
        // The names come from id * 37 modulo 101, which scatters neighbouring ids over the name
        // index, so a block read along ByName meets slots in no regular order.
        auto row = Row(*c, id, "n" + std::to_string(id * 37 % 101));
        c->AppendRecord(row.data());
    };
    for (int32_t id = 1; id <= 400; ++id) append(id);
    // Appended from 1000 down to 801, so for these rows the slot numbers rise while the keys fall.
    for (int32_t id = 1000; id > 800; --id) append(id);
    std::vector<uint8_t> r = c->NewRecordBuffer();
    // Deletes while walking: after each deletion the next read has to go on with the following
    // record. Every id divisible by 7 goes, 57 of the first group and 28 of the second, which
    // leaves 515 of 600 rows.
    c->SetBeforeFirst();
    while (c->GetNextRecord(r.data()) == 0)
        if (IdOf(*c, r.data()) % 7 == 0) c->DeleteRecord(r.data());
    auto walk = [&] {
        std::vector<int32_t> ids;
        c->SetBeforeFirst();
        while (c->GetNextRecord(r.data()) == 0) ids.push_back(IdOf(*c, r.data()));
        return ids;
    };
    auto inBlocks = [&](int32_t size) {
        std::vector<int32_t> ids;
        std::vector<uint8_t> block(size_t(size) * size_t(c->GetRecordSize()));
        c->SetBeforeFirst();
        for (;;) {
            // The count is both the request and the answer, so it is reset to the full block size
            // for each call. A block of 5000 takes all rows at once, while blocks of 256 give 256,
            // 256 and 3 for the 515 rows.
            int32_t count = size;
            const int code = c->ReadNextRecordBlock(count, block.data(), nullptr);
            for (int32_t i = 0; i < count; ++i)
                ids.push_back(IdOf(*c, block.data() + size_t(i) * size_t(c->GetRecordSize())));
            // A short block ends the loop as well as ISAM_EOF does. Either way the rows it
            // delivered have already been collected above.
            if (code == ISAM_EOF || count < size) return ids;
        }
    };
    auto check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const std::vector<int32_t> expected = walk();
        // The last check reads expected[7], so there have to be enough rows; the assertion also
        // keeps two empty lists from counting as agreement.
        ASSERT_GT(expected.size(), 8u);
        for (int32_t size : {1, 7, 256, 5000}) EXPECT_EQ(expected, inBlocks(size)) << "blocks of " << size;
        // The walk goes on after a block from the row after its last.
        std::vector<uint8_t> block(size_t(7) * size_t(c->GetRecordSize()));
        c->SetBeforeFirst();
        int32_t count = 7;
        c->ReadNextRecordBlock(count, block.data(), nullptr);
        ASSERT_EQ(0, c->GetNextRecord(r.data()));
        // The block took the rows 0 to 6 of the walk, so the next single read must give the one at
        // index 7.
        EXPECT_EQ(expected[7], IdOf(*c, r.data()));
    };
    check("primary index");
    c->SetIndexName("ByName");
    check("secondary index");
    c->SetIndexNumber(0);
    TKeyRange range;
    auto key = [&](int32_t id) {
        std::vector<uint8_t> k(size_t(c->GetKeySize()), 0);
        c->BuildKey(Row(*c, id, "").data(), k.data());
        return k;
    };
    // The lower bound 50 is a stored key. The upper bound 301 is 43 * 7 and was deleted above, so
    // the range ends at a key the index no longer holds.
    range.Low = key(50), range.LowLength = c->GetKeySize();
    range.High = key(301), range.HighLength = c->GetKeySize();
    c->SetKeyRange(0, range);
    check("key range");
    c->DropKeyRange();
    database->StartTransaction();
    // The ids 401 to 500 lie in the gap between the two groups, so none of them collides. The
    // rollback below removes them again.
    for (int32_t id = 401; id <= 500; ++id) append(id);
    check("transaction");
    database->Rollback();
}

// Along an index under a filter that shows one record in fifty, the shown
// records enter the cache and few hidden ones: the read-ahead does not load
// the hidden ones that follow each shown one. Shown records a little apart share a read (the
// gaps' bytes pass through it uncached), each byte of the file read once
// at most.
TEST_F(CursorTest, AFilteredWalkReadsTheShownRecordsOnly) {
    CreateTable(1024, 20, {});
    {
        auto c = OpenCursor();
        for (int32_t id = 1; id <= 3000; ++id) {
            // One row in 50 is named "shown", which makes 60 of 3000, the last of them with id
            // 3000.
            auto row = Row(*c, id, id % 50 == 0 ? "shown" : "hidden");
            c->AppendRecord(row.data());
        }
    }
    auto c = OpenCursor();  // the table opened again: nothing cached
    TFilter* f = nullptr;
    c->AddFilter(0, "Name = 'shown'", f, false, false, true, true, false);
    c->ActivateFilter(f);
    // Taken after the open and the filter's activation, so that only the bytes read by the walk
    // are counted.
    const int64_t before = c->Table->DataFile->BytesRead;
    std::vector<int32_t> ids;
    std::vector<uint8_t> r = c->NewRecordBuffer();
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == 0) ids.push_back(IdOf(*c, r.data()));
    ASSERT_EQ(60u, ids.size());
    EXPECT_EQ(3000, ids.back());
    const int64_t recordSize = c->Table->GetRecordSize();
    // The bound is the size of all records together: reading any stretch of the file twice while
    // loading the rest would exceed it.
    EXPECT_LE(c->Table->DataFile->BytesRead - before, 3000 * recordSize);
    int32_t hiddenCached = 0;
    for (int32_t id = 1; id <= 3000; ++id) {
        // The id can serve as the slot number here because the rows were appended to an empty
        // table in the order 1 to 3000, without deletions.
        const bool cached = c->Table->DataFile->CachedBuffer(id) != nullptr;
        if (id % 50 == 0) { EXPECT_TRUE(cached) << id; }
        hiddenCached += id % 50 != 0 && cached ? 1 : 0;
    }
    // Allows ten hidden records for each shown one, 600 of 2940. Loading everything that follows a
    // shown record would go far beyond that.
    EXPECT_LE(hiddenCached, 60 * 10);
}

TEST_F(CursorTest, FindNearestPartialAndLocate) {
    CreateTable(
        1024, 20,
        {Secondary("ByName", {2}, false, true), Secondary("NameId", {2, 1}, true, false, {true, false})});
    auto c = OpenCursor();
    for (auto [id, name] : std::vector<std::pair<int32_t, std::string>>{
             {10, "Ida"}, {20, "hugo"}, {30, "Hugo"}, {40, "zora"}, {50, "Abel"}}) {
        auto row = Row(*c, id, name);
        c->AppendRecord(row.data());
    }
    std::vector<uint8_t> r = c->NewRecordBuffer();
    // Nearest: between two keys goes to the greater, past the last to the last.
    auto key = Row(*c, 25, "");
    // After the record buffer, Find takes a length for a partial last string, the nearest flag and
    // the number of key fields to compare, with 0 standing for all of them. The result is false
    // whenever the key itself is absent, even if a nearest record was found.
    EXPECT_FALSE(c->Find(false, key.data(), r.data(), 0, true, 0));
    EXPECT_EQ(30, IdOf(*c, r.data()));
    key = Row(*c, 99, "");
    EXPECT_FALSE(c->Find(false, key.data(), r.data(), 0, true, 0));
    EXPECT_EQ(50, IdOf(*c, r.data()));
    EXPECT_FALSE(c->AtEnd);
    // A non-unique case-insensitive index: whole key and partial key.
    c->SetIndexName("byname");
    // Rows 20 "hugo" and 30 "Hugo" have equal keys in this index. The search gives the first of
    // them, and 20 was appended earlier, so its RecordID is the smaller one.
    key = Row(*c, 0, "HUGO");
    EXPECT_TRUE(c->Find(false, key.data(), r.data(), 0, false, 0));
    EXPECT_EQ(20, IdOf(*c, r.data()));
    // The length 2 compares just the first two characters, so "zo" matches "zora"; as a whole key
    // it would match nothing.
    key = Row(*c, 0, "zo");
    EXPECT_TRUE(c->Find(false, key.data(), r.data(), 2, false, 0));
    EXPECT_EQ(40, IdOf(*c, r.data()));
    // A descending two-field index: one field, and a range on it.
    c->SetIndexName("NameId");
    // This index is case-sensitive and descending by name, in byte order: zora, hugo, Ida, Hugo,
    // Abel. With one key field compared, the Id 0 in the search row plays no part.
    key = Row(*c, 0, "hugo");
    EXPECT_TRUE(c->Find(false, key.data(), r.data(), 0, false, 1));
    EXPECT_EQ(20, IdOf(*c, r.data()));
    auto from = Row(*c, 0, "zora"), to = Row(*c, 0, "Hugo");
    // In a descending index the range starts at the greater value. From "zora" to "Hugo" it holds
    // zora, hugo, Ida and Hugo, which makes four; with the bounds exchanged, as tried below, it is
    // empty.
    c->SetRange(false, from.data(), 1, to.data(), 1);
    EXPECT_EQ(4, c->GetRecordCount());
    c->SetToBegin();
    c->GetNextRecord(r.data());
    EXPECT_EQ(40, IdOf(*c, r.data()));
    EXPECT_EQ(1, c->GetRecNo());
    c->SetRange(false, to.data(), 1, from.data(), 1);
    EXPECT_EQ(0, c->GetRecordCount());
    c->ResetRange();
    // Locate: by an index, case-insensitive and partial, and by a scan.
    c->SetIndexNumber(0);
    // Locate takes a list of field numbers and reads the sought values from a record buffer: field
    // 2 is Name and field 3 is Score.
    int16_t name[] = {2}, score[] = {3};
    auto values = Row(*c, 0, "HU");
    EXPECT_TRUE(c->Locate(1, name, r.data(), 2, true, values.data()));
    EXPECT_EQ("hugo", NameOf(*c, r.data()));
    // Locate may use another index for its search, but the cursor's current index must still be
    // the primary one afterwards.
    EXPECT_EQ(0, c->IndexNumber);
    values = Row(*c, 40, "");
    // No index covers Score, so this one scans. Row 40 has the Score 20.0 and is found; the value
    // 20.5, made from id 41 below, belongs to no row, and the cursor then stays on 40.
    EXPECT_TRUE(c->Locate(1, score, r.data(), 0, false, values.data()));
    EXPECT_EQ(40, IdOf(*c, r.data()));
    values = Row(*c, 41, "");
    EXPECT_FALSE(c->Locate(1, score, r.data(), 0, false, values.data()));
    EXPECT_EQ(40, IdOf(*c, c->GetCurrentRecordBuffer()));
}

// The whole-index descending flag sorts every key field descending, as the
// per-field flags do; the RecordID suffix of a non-unique index stays
// ascending.
TEST_F(CursorTest, TheWholeIndexDescendingFlagReversesTheOrder) {
    // The key is Name and then Score, and Score is half the Id. Where two rows share a name the
    // larger id must come first, so the order shows whether the flag reached the second field as
    // well.
    TIndexDefinition whole = Secondary("Whole", {2, 3}, false, false);
    whole.SetDescending(true);
    CreateTable(1024, 20, {whole, Secondary("PerField", {2, 3}, false, false, {true, true})});
    auto c = OpenCursor();
    for (auto [id, name] : std::vector<std::pair<int32_t, std::string>>{
             {1, "b"}, {2, "d"}, {3, "a"}, {4, "d"}, {5, "c"}, {6, "b"}})
        c->AppendRecord(Row(*c, id, name).data());
    auto ids = [&](const std::string& index) {
        c->SetIndexName(index);
        std::vector<int32_t> out;
        for (const TRow& row : Walk(*c)) out.push_back(row.Id);
        return out;
    };
    // By name downwards this is d, d, c, b, b, a; within the pairs the higher Score leads, which
    // gives 4 before 2 and 6 before 1.
    EXPECT_EQ((std::vector<int32_t>{4, 2, 5, 6, 1, 3}), ids("Whole"));
    EXPECT_EQ(ids("PerField"), ids("Whole"));
    CheckTrees(*c, 6);
    // A key search and a range follow the same order.
    std::vector<uint8_t> r = c->NewRecordBuffer();
    c->SetIndexName("Whole");
    auto key = Row(*c, 0, "c");
    EXPECT_TRUE(c->Find(false, key.data(), r.data(), 0, false, 1));
    EXPECT_EQ(5, IdOf(*c, r.data()));
    auto from = Row(*c, 0, "d"), to = Row(*c, 0, "b");
    // From "d" down to "b" by the first field alone: the ids 4, 2, 5, 6 and 1. Only 3, named "a",
    // is outside.
    c->SetRange(false, from.data(), 1, to.data(), 1);
    EXPECT_EQ(5, c->GetRecordCount());
}

TEST_F(CursorTest, RecordRulesDefaultsConstraintsAndAutoIncrement) {
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger, 0, dstAutoInc),
                                         MakeField(2, "Name", dtString, 10), MakeField(3, "Flag", dtBoolean),
                                         MakeField(4, "Born", dtDate)};
    fields[1].SetRequired(true);
    // Case setting 2 stores the text in capitals, as the "AB" read back further down shows.
    fields[1].SetCharCase(2);
    // A minimum of "True" on a boolean field accepts true only, so writing false must raise
    // ISAM_MINVALERR.
    fields[2].SetMinimum("True");
    fields[3].SetDefault("CURRENT_DATE");
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0] = Secondary("", {1}, true, false);
    TDataCursor maker(database);
    maker.SetTableName("t");
    maker.Exclusive = true;
    // The 41 is the last autoincrement value given out, so the first record gets 42.
    maker.CreateTable(0, 1, defs.data(), 0, fields.data(), 4, false, 41, 512, 1024, "", "", false, 0);
    auto c = OpenCursor();
    std::vector<uint8_t> r = c->NewRecordBuffer();
    c->InitRecord(r.data());
    // GetFieldData returns true for a null field, so false means that the default has put a value
    // there. A null target asks for that state without copying anything.
    EXPECT_FALSE(c->GetFieldData(4, r.data(), nullptr));  // today
    uint16_t yes = 1, no = 0;
    c->PutFieldData(3, r.data(), &yes);
    // An empty string is stored as null: the required field refuses it and
    // nothing is written.
    c->PutFieldData(2, r.data(), "   ");
    EXPECT_EQ(ISAM_REQDERR, CodeOf([&] { c->AppendRecord(r.data()); }));
    EXPECT_TRUE(c->GetFieldData(1, r.data(), nullptr));  // the autoincrement value given back
    c->PutFieldData(2, r.data(), "ab  ");
    c->PutFieldData(3, r.data(), &no);
    // The name is valid by now, so the check reaches the Flag field and fails there. The count of
    // 0 after it shows that neither refused append has stored a record.
    EXPECT_EQ(ISAM_MINVALERR, CodeOf([&] { c->AppendRecord(r.data()); }));
    EXPECT_EQ(0, c->GetTableRecordCount());
    c->PutFieldData(3, r.data(), &yes);
    c->AppendRecord(r.data());
    // Two appends failed before this one, yet the value is 42: a refused append gives its
    // autoincrement value back. The stored name has lost its trailing spaces.
    EXPECT_EQ(42, IdOf(*c, r.data()));
    EXPECT_EQ("AB", NameOf(*c, r.data()));
    EXPECT_EQ(42, c->Table->GetLastAutoIncValue());
    int32_t big = 500;
    c->PutFieldData(1, r.data(), &big);
    c->AppendRecord(r.data());
    // A value given explicitly that exceeds the last one moves the counter up, so the next
    // automatic value is 501 and cannot collide with this record.
    EXPECT_EQ(500, c->Table->GetLastAutoIncValue());
    EXPECT_EQ(ISAM_KEYVIOL, CodeOf([&] { c->AppendRecord(r.data()); }));
    // The third append was refused for its key and has used up no RecordID, so the last one is
    // still 2.
    EXPECT_EQ(2, c->Table->GetLastRecordID());
    // The last slot freed is the next one used.
    c->SetToEnd();
    c->GetPriorRecord(r.data());
    c->DeleteRecord(r.data());
    // Setting the field to null asks for an automatic value again. Without this the buffer would
    // still carry 500 from the deleted record.
    c->PutFieldData(1, r.data(), nullptr);
    c->AppendRecord(r.data());
    // The table still has two slots after one deletion and one append, so the freed slot was used
    // again instead of the file growing.
    EXPECT_EQ(2, c->Table->PhysicalRecordCount());
    EXPECT_EQ(501, IdOf(*c, r.data()));
    // At the largest values: no autoincrement value repeats; RecordIDs wrap
    // to 1.
    c->Table->SetLastAutoIncValue(INT32_MAX);
    c->PutFieldData(1, r.data(), nullptr);
    EXPECT_EQ(ISAM_TABLEFULL, CodeOf([&] { c->AppendRecord(r.data()); }));
    int32_t id = 7;
    // An explicit id avoids the exhausted autoincrement counter, so that the append reaches the
    // RecordID step, where the number after INT32_MAX is 1.
    c->PutFieldData(1, r.data(), &id);
    c->Table->SetLastRecordID(INT32_MAX);
    c->AppendRecord(r.data());
    EXPECT_EQ(1, TDataCursor::GetRecordID(r.data()));
    EXPECT_EQ(1, c->Table->GetLastRecordID());
}

TEST_F(CursorTest, IndexManagement) {
    CreateTable(1024, 20, {});
    auto c = OpenCursor(true);
    for (auto [id, name] : std::vector<std::pair<int32_t, std::string>>{{1, "x"}, {2, "y"}, {3, "x"}}) {
        auto row = Row(*c, id, name);
        c->AppendRecord(row.data());
    }
    // Writes everything out first, so that the byte comparison below sees a finished index file
    // and not one with changes still in the cache.
    c->FlushBuffers(true, false, false, true, true);
    const std::vector<uint8_t> before = FileBytes("t.idx");
    // A handler that stops at the first duplicate leaves the index file as it was.
    c->SetDataLostHandler([](TDataLossCause cause, const std::string&, bool& goOn, bool&) {
        EXPECT_EQ(dlKeyViolation, cause);
        // Clearing the flag stops the build. The call then returns without raising an error, and
        // the index is simply not there.
        goOn = false;
    });
    c->AddSecondaryIndex(Secondary("ByName", {2}, true, false));
    EXPECT_EQ(before, FileBytes("t.idx"));
    EXPECT_EQ(0, c->GetSecondaryIndexCount());
    EXPECT_EQ(3, c->GetTableRecordCount());
    // Without a handler the duplicate goes, and is logged.
    c->SetDataLostHandler(nullptr);
    std::vector<std::string> log;
    c->SetLogHandler([&](const std::string& text) { log.push_back(text); });
    // Rows 1 and 3 are both named "x". One of them is removed to make the unique index possible,
    // which leaves two records and one line in the log.
    c->AddSecondaryIndex(Secondary("ByName", {2}, true, false));
    EXPECT_EQ(1u, log.size());
    EXPECT_EQ(2, c->GetTableRecordCount());
    EXPECT_FALSE(FileBytes("t.dbk").empty());  // the data file as it was
    CheckTrees(*c, 2);
    EXPECT_EQ(ISAM_INVALIDINDEXNAME, CodeOf([&] { c->SetIndexName("nope"); }));
    // A Name of 20 characters takes 22 key bytes, so sixteen of them need 352, more than the 337
    // that a 1024-byte page allows; fifteen would need 330.
    EXPECT_EQ(ISAM_INVALIDKEY, CodeOf([&] {
                  c->AddSecondaryIndex(
                      Secondary("Big", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, true, false));
              }));
    // Deleting the primary index rebuilds the default one on RecordID.
    c->DeleteIndex("");
    EXPECT_TRUE(c->IsPrimaryIndexDefault());
    CheckTrees(*c, 2);
    c->DeleteAllIndexes();
    EXPECT_EQ(0, c->GetSecondaryIndexCount());
    EXPECT_EQ(2, c->GetRecordCount());
    c->Close();
    auto shared = OpenCursor();
    // Changing the set of indexes needs the table exclusively. The access is checked first, since
    // ByName has already been deleted and the code still speaks of access.
    EXPECT_EQ(ISAM_NEEDEXCLACCESS, CodeOf([&] { shared->DeleteIndex("ByName"); }));
}

TEST_F(CursorTest, CreationRefusesBadDefinitions) {
    struct {
        int code;
        // Spoils one aspect of a definition that is otherwise valid. The page sizes 1016 and 16392
        // are both multiples of 8, so rounding up does not bring them into the permitted range.
        // The name " id " collides with "Id" because names are trimmed and compared without regard
        // to case.
        std::function<void(std::vector<TFieldDefinition>&, std::vector<TIndexDefinition>&, int32_t&,
                           int32_t&)>
            edit;
    } cases[] = {
        {ISAM_FLDLIMIT, [](auto& f, auto&, auto&, auto&) { f.clear(); }},
        {ISAM_INDEXLIMIT, [](auto&, auto&, auto& page, auto&) { page = 1016; }},
        {ISAM_INDEXLIMIT, [](auto&, auto&, auto& page, auto&) { page = 16392; }},
        {ISAM_BLOBLIMIT, [](auto&, auto&, auto&, auto& block) { block = 56; }},
        {ISAM_INVALIDFIELDNAME, [](auto& f, auto&, auto&, auto&) { f[1].SetName("recordid"); }},
        {ISAM_INVALIDFIELDNAME, [](auto& f, auto&, auto&, auto&) { f[1].SetName(" id "); }},
        {ISAM_INVALIDFIELDNAME, [](auto& f, auto&, auto&, auto&) { f[1].SetName("9x"); }},
        {ISAM_INVALIDFLDTYPE, [](auto& f, auto&, auto&, auto&) { f[1].SetNumber(1); }},
        {ISAM_INVALIDFLDTYPE, [](auto& f, auto&, auto&, auto&) { f[1].SetDeclaredSize(513); }},
        {ISAM_INVALIDFLDTYPE, [](auto& f, auto&, auto&, auto&) { f[1].SetDeclaredSize(0); }},
        {ISAM_INVALIDFLDTYPE, [](auto& f, auto&, auto&, auto&) { f[0].SetCompression(3); }},
        {ISAM_INVALIDVCHKSTRUCT, [](auto& f, auto&, auto&, auto&) { f[0].SetDefault("abc"); }},
        {ISAM_INVALIDINDEXNAME, [](auto&, auto& d, auto&, auto&) { d[1].SetName("-x"); }},
        {ISAM_INDEXEXISTS, [](auto&, auto& d, auto&, auto&) { d[2].SetName("ONE"); }},
        {ISAM_INVALIDIDXDESC,
         [](auto&, auto& d, auto&, auto&) { d[1].SetFieldNumber(1, 0), d[1].SetFieldNumber(2, 2); }},
        {ISAM_INVALIDIDXDESC, [](auto&, auto& d, auto&, auto&) { d[1].SetFieldNumber(0, 9); }},
        {ISAM_INVALIDKEY, [](auto& f, auto& d, auto&, auto&) { f[1].SetDeclaredSize(400); }},
        {ISAM_SEARCHCOLREQD,
         [](auto& f, auto&, auto&, auto&) { f[1].SetDataType(dtBlob), f[1].SetDeclaredSize(0); }},
    };
    for (auto& k : cases) {
        // Definitions and sizes are built anew for each case, so that one case's damage does not
        // carry over to the next.
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Name", dtString, 20)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[1] = Secondary("one", {2}, false, false);
        defs[2] = Secondary("two", {1, 2}, true, false);
        int32_t page = 1024, block = 512;
        k.edit(fields, defs, page, block);
        TDataCursor c(database);
        c.SetTableName("bad");
        c.Exclusive = true;
        EXPECT_EQ(k.code, CodeOf([&] {
                      // Overwriting is off here, so a refused creation that left files behind
                      // would show in the TableExists check and could also change the code of the
                      // next case.
                      c.CreateTable(0, 1, defs.data(), 2, fields.data(), int32_t(fields.size()), false, -1,
                                    block, page, "", "", false, 0);
                  }))
            << &k - cases;
        EXPECT_FALSE(database->TableExists("bad"));
    }
    // Sizes round up to 8; an existing table needs overwrite.
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    TDataCursor c(database);
    c.SetTableName("good");
    c.Exclusive = true;
    // Encryption is requested with a password of blanks only, which is refused as no password.
    EXPECT_EQ(ISAM_INVALIDPASSWORD, CodeOf([&] {
                  c.CreateTable(0, 1, defs.data(), 0, fields.data(), 1, false, -1, 512, 1024, "", "  ", true,
                                0);
              }));
    EXPECT_EQ(ISAM_CANNOTLOADLDDRV, CodeOf([&] {
                  c.CreateTable(0x7ABC, 1, defs.data(), 0, fields.data(), 1, false, -1, 512, 1024, "", "",
                                false, 0);
              }));
    // 4100 is no multiple of 8 and becomes 4104; the later 1020 becomes 1024 and so just reaches
    // the smallest size accepted.
    c.CreateTable(0, 1, defs.data(), 0, fields.data(), 1, false, -1, 512, 4100, "", "", false, 0);
    c.Open();
    EXPECT_EQ(4104, c.Table->GetIndexPageSize());
    c.Close();
    EXPECT_EQ(ISAM_TABLEEXISTS, CodeOf([&] {
                  c.CreateTable(0, 1, defs.data(), 0, fields.data(), 1, false, -1, 512, 4100, "", "", false,
                                0);
              }));
    // The same name again, this time with the overwrite flag set: the table is replaced, as its
    // new page size shows.
    c.CreateTable(0, 1, defs.data(), 0, fields.data(), 1, true, -1, 512, 1020, "", "", false, 0);
    c.Open();
    EXPECT_EQ(1024, c.Table->GetIndexPageSize());
    EXPECT_TRUE(c.IsPrimaryIndexDefault());
    // Emptying keeps the definition and takes records again.
    std::vector<uint8_t> r = c.NewRecordBuffer();
    for (int32_t id : {1, 2}) {
        c.PutFieldData(1, r.data(), &id);
        c.AppendRecord(r.data());
    }
    c.EmptyTable();
    EXPECT_EQ(0, c.GetRecordCount());
    // r still holds id 2, which the table held before it was emptied. The append can succeed only
    // if the old key has gone from the index.
    c.AppendRecord(r.data());
    EXPECT_EQ(1, c.GetRecordCount());
    c.Close();
    c.RenameTable("better");
    EXPECT_TRUE(database->TableExists("better"));
    // The cursor still carries the old name after the rename, so it is set by hand before the
    // deletion.
    c.SetTableName("better");
    c.DeleteTable();
    EXPECT_FALSE(database->TableExists("better"));
}

// Delete and rename read the data header first: another program's files
// and an encrypted table without its password are left where they are.
TEST_F(CursorTest, DeleteAndRenameLeaveWhatIsNoTableOrLacksItsPassword) {
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    TDataCursor c(database);
    c.SetTableName("secret");
    c.Exclusive = true;
    // Creates the table encrypted. The session knows the password from then on, so the next
    // statement has to remove it before the refusals can be tested.
    c.CreateTable(0, 1, defs.data(), 0, fields.data(), 1, false, -1, 512, 1024, "", "sesame", true, 0);
    session->RemoveAllPasswords();
    for (const char* name : {"junk.dat", "junk.idx"})
        std::ofstream(folder + name, std::ios::binary) << "these bytes belong to another program";
    // An empty file covers the case where there are fewer bytes than a header needs; it must be
    // refused with the same code as foreign content.
    std::ofstream(folder + "empty.dat", std::ios::binary).flush();
    struct TCase {
        const char* table;
        uint16_t code;
    };
    for (const TCase& k : {TCase{"secret", ISAM_NOTSUFFTABLERIGHTS}, TCase{"junk", ISAM_BADSIGNATURE},
                           TCase{"empty", ISAM_BADSIGNATURE}}) {
        SCOPED_TRACE(k.table);
        TDataCursor d(database);
        d.SetTableName(k.table);
        // The refused deletion must leave the files in place, or the rename after it would meet a
        // missing table and raise a different code.
        EXPECT_EQ(k.code, CodeOf([&] { d.DeleteTable(); }));
        EXPECT_EQ(k.code, CodeOf([&] { d.RenameTable("moved"); }));
        EXPECT_TRUE(database->TableExists(k.table));
        EXPECT_FALSE(database->TableExists("moved"));
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "junk.idx"));
    session->AddPassword("sesame");
    // With the password back, the same cursor may rename and delete, which shows that the earlier
    // refusals did no damage to the table.
    c.RenameTable("moved");
    c.SetTableName("moved");
    c.DeleteTable();
    EXPECT_FALSE(database->TableExists("moved"));
}

TEST_F(CursorTest, OptimisticAndPessimisticLockingAcrossSessions) {
    // Few and short retries, because the conflicts below are created on a single thread: the
    // holder cannot let go while the other side waits, so waiting longer would not change the
    // result.
    engine->TableReadLockRetryCount = engine->TableWriteLockRetryCount = 2;
    engine->TableReadLockWaitTime = engine->TableWriteLockWaitTime = 1;
    CreateTable(1024, 20, {});
    auto a = OpenCursor();
    auto row = Row(*a, 1, "one");
    a->AppendRecord(row.data());
    TDataSession* other = engine->NewSession();
    TDataDirectory* db2 = other->OpenDataDirectory("", folder);
    other->SetLockRetryCount(1);
    other->SetLockWaitTime(1);
    {
        // The inner block ends the second session's cursor before its databases and the session
        // itself are freed.
        TDataCursor b(db2);
        b.SetTableName("t");
        b.Open();
        std::vector<uint8_t> ra = a->NewRecordBuffer(), rb = b.NewRecordBuffer();
        // Both cursors read the same record first. Each buffer is then a copy of the same state,
        // and that is what the later checks for a change compare against.
        a->SetToBegin();
        a->GetNextRecord(ra.data());
        b.SetToBegin();
        b.GetNextRecord(rb.data());
        // Pessimistic: the record lock of one session keeps the other out
        // until the write ends it.
        ASSERT_EQ(0, a->GetCurrentRecord(ra.data(), true));
        EXPECT_EQ(ISAM_RECLOCKFAILED, CodeOf([&] { b.GetCurrentRecord(rb.data(), true); }));
        // The change has to come from the session that holds the lock. ModifyRecord writes it and
        // also releases the lock, so the refusal below is about b's old copy and no longer about
        // the lock.
        a->PutFieldData(2, ra.data(), "uno");
        a->ModifyRecord(ra.data());
        // The other session's copy is now stale.
        EXPECT_EQ(ISAM_KEYORRECDELETED, CodeOf([&] { b.GetCurrentRecord(rb.data(), true); }));
        // A plain read brings b's copy up to date, and only then does the locking read succeed.
        // CancelRecord gives that lock back without writing.
        ASSERT_EQ(0, b.GetCurrentRecord(rb.data()));
        ASSERT_EQ(0, b.GetCurrentRecord(rb.data(), true));
        b.CancelRecord();
        // Optimistic: the hash of the copy read is checked at the write.
        session->SetLockProtocol(lpOptimistic);
        other->SetLockProtocol(lpOptimistic);
        ASSERT_EQ(0, b.GetCurrentRecord(rb.data(), true));
        // Under the optimistic protocol both sessions get through the locking read, since nothing
        // is held until the write.
        ASSERT_EQ(0, a->GetCurrentRecord(ra.data(), true));
        a->PutFieldData(2, ra.data(), "eins");
        a->ModifyRecord(ra.data());
        b.PutFieldData(2, rb.data(), "one");
        // a has written "eins" since b read the record, so b's write is refused instead of
        // replacing it. The deletion is refused for the same reason.
        EXPECT_EQ(ISAM_KEYORRECDELETED, CodeOf([&] { b.ModifyRecord(rb.data()); }));
        EXPECT_EQ(ISAM_KEYORRECDELETED, CodeOf([&] { b.DeleteRecord(rb.data()); }));
        // Table locks and semaphores.
        session->SetLockProtocol(lpPessimistic);
        ASSERT_EQ(0, a->GetCurrentRecord(ra.data(), true));
        // The table lock is refused while a record lock exists, even one held by the same cursor,
        // so the record has to be released first.
        EXPECT_EQ(ISAM_LOCKED, CodeOf([&] { a->LockTable(); }));
        a->CancelRecord();
        // Number 0 is not accepted as a semaphore. Number 3 can be held by one session at a time,
        // and a refusal comes back as false, not as an error.
        EXPECT_FALSE(a->LockSemaphore(0));
        EXPECT_TRUE(a->LockSemaphore(3));
        EXPECT_FALSE(b.LockSemaphore(3));
        EXPECT_TRUE(a->UnlockSemaphore(3));
    }
    other->FreeAllDatabases();
    engine->FreeSession(other);
}

// A writer prepares its changes in its own buffers: another session reads
// the committed table meanwhile without waiting, and is kept out only while
// the files change.
TEST_F(CursorTest, ReadersOfAnotherSessionWaitOnlyWhileTheFilesChange) {
    // A reader that is kept out fails at once instead of waiting.
    engine->TableReadLockRetryCount = 0;
    // With no retries and no waiting, a conflict shows as an error code at once, so the test can
    // tell that a reader was let through from one that merely waited.
    engine->TableReadLockWaitTime = 0;
    CreateTable(1024, 20, {});
    auto a = OpenCursor();
    auto one = Row(*a, 1, "one");
    a->AppendRecord(one.data());
    TDataSession* other = engine->NewSession();
    TDataDirectory* db2 = other->OpenDataDirectory("", folder);
    other->SetStrictChangeDetection(true);  // a change check at every read
    // Reads the whole table from the start each time, so every call reflects what the cursor's
    // session can see at that moment.
    auto names = [](TDataCursor& c) {
        std::vector<std::string> seen;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) seen.push_back(NameOf(c, r.data()));
        return seen;
    };
    using TNames = std::vector<std::string>;
    {
        // In a transaction, in the middle of a change (as a cursor's write
        // holds it): the reader opens and reads the committed rows.
        database->StartTransaction();
        auto two = Row(*a, 2, "two");
        a->AppendRecord(two.data());
        // Takes the write lock by hand, as a cursor does in the middle of a change. The second row
        // exists in the writer's buffers only, so the reader must see "one" alone.
        a->Table->WriteLockAndCheck();
        TDataCursor b(db2);
        b.SetTableName("t");
        ASSERT_EQ(0, CodeOf([&] { b.Open(); }));
        EXPECT_EQ(TNames{"one"}, names(b));
        a->Table->WriteUnlock();
        database->Commit(false, true);
        // The same reader, without being opened again, sees both rows after the commit, because
        // strict detection makes it check for changes when it reads.
        EXPECT_EQ((TNames{"one", "two"}), names(b));
    }
    {
        // Outside one: the writer keeps the reader out from its first write
        // to the files to the end of its change.
        a->Table->WriteLockAndCheck();
        TDataCursor c(db2);
        c.SetTableName("t");
        ASSERT_EQ(0, CodeOf([&] { c.Open(); }));
        EXPECT_EQ((TNames{"one", "two"}), names(c));
        // This is the first write to the files. Until now the reader could open and read in spite
        // of the write lock; from here to WriteUnlock its read lock is refused.
        a->Table->WriteChanges(false, true, false, false, false);
        EXPECT_EQ(ISAM_READLOCK, CodeOf([&] { c.Table->ReadLockAndCheck(); }));
        a->Table->WriteUnlock();
        EXPECT_EQ(0, CodeOf([&] { c.Table->ReadLockAndCheck(); }));
        // Pairs with the read lock that succeeded on the line above. It has to be released before
        // the cursor and its session go away.
        c.Table->ReadUnlock();
    }
    other->FreeAllDatabases();
    engine->FreeSession(other);
}

TEST_F(CursorTest, RecordBlocksReportEachRecordInItsStatusBytes) {
    CreateTable(1024, 20, {});
    auto c = OpenCursor();
    for (int32_t id : {1, 2, 3, 4}) {
        auto row = Row(*c, id, "n");
        c->AppendRecord(row.data());
    }
    // Blocks are plain arrays with a fixed stride: record i starts at i * size and its bookmark at
    // i * markSize.
    const size_t size = size_t(c->GetRecordSize()), markSize = size_t(c->GetKeySize());
    int32_t count = 3;
    std::vector<uint8_t> records(4 * size), marks(4 * markSize);
    ASSERT_EQ(0, c->ReadFirstRecordBlock(count, records.data(), marks.data()));
    ASSERT_EQ(3, count);
    // Record 2 goes meanwhile: refreshing and deleting report it not found.
    auto other = OpenCursor();
    auto key = Row(*other, 2, "");
    std::vector<uint8_t> r = other->NewRecordBuffer();
    ASSERT_TRUE(other->Find(false, key.data(), r.data(), 0, false, 0));
    other->DeleteRecord(r.data());
    c->RefreshRecordBlock(3, records.data(), marks.data());
    // The first byte of a returned record is its status: 0 for a good one and 1 for one that is
    // gone, in which case the next four bytes hold the error code in little-endian order. Record 3
    // after it is still filled normally.
    EXPECT_EQ(0, records[0]);
    EXPECT_EQ(1, records[size]);
    EXPECT_EQ(ISAM_KEYORRECDELETED, LoadLE<int32_t>(&records[size + 1]));
    EXPECT_EQ(3, IdOf(*c, &records[2 * size]));
    int32_t deleted = 0;
    // Three bookmarks are passed and record 2 is already gone, so two are deleted. Record 4 was
    // not in the block and is the one left.
    c->DeleteRecordBlock(3, deleted, records.data(), marks.data());
    EXPECT_EQ(2, deleted);
    EXPECT_EQ(ISAM_KEYORRECDELETED, LoadLE<int32_t>(&records[size + 1]));
    EXPECT_EQ(1, c->GetTableRecordCount());
    // Adding and updating through field value lists: Id (1 + 4), Name
    // (1 + 21), Score (1 + 8).
    std::vector<uint8_t> values(1 + 4 + 1 + 21 + 1 + 8, 0), mark(markSize), record(size);
    // Clears the whole list first, so the end of a longer earlier name cannot remain behind a
    // shorter one and the Score's presence byte stays 0.
    auto fill = [&](int32_t id, const char* name) {
        std::fill(values.begin(), values.end(), 0);
        values[0] = 1;
        StoreLE<int32_t>(&values[1], id);
        values[5] = 1;
        std::memcpy(&values[6], name, std::strlen(name));
    };
    fill(7, "seven");
    c->InitRecord(record.data());
    c->AddRecordBlock(count, values.data(), mark.data(), record.data());
    EXPECT_EQ(1, count);
    EXPECT_EQ(0, record[0]);
    fill(7, "again");
    c->InitRecord(record.data());
    c->AddRecordBlock(count, values.data(), mark.data(), record.data());
    EXPECT_EQ(0, count);
    // Status 2 marks a record that could not be added, with the error code behind it as before.
    // The count of 0 says the same for the block as a whole.
    EXPECT_EQ(2, record[0]);
    EXPECT_EQ(ISAM_KEYVIOL, LoadLE<int32_t>(&record[1]));
    // The bookmark of record 7 is its key.
    auto seven = Row(*c, 7, "");
    c->BuildKey(seven.data(), mark.data());
    ASSERT_TRUE(c->Find(false, seven.data(), record.data(), 0, false, 0));  // the copy the caller holds
    fill(7, "renamed");
    // The update needs both the bookmark to find the record and the copy the caller read, so the
    // search above has to fill the record buffer before this call.
    c->UpdateRecordBlock(count, values.data(), mark.data(), record.data());
    EXPECT_EQ(1, count);
    EXPECT_EQ("renamed", NameOf(*c, c->GetCurrentRecordBuffer()));
}

TEST_F(CursorTest, HeadersAndDefinitionHelpers) {
    CreateTable(1024, 20, {Secondary("ByName", {2}, false, false)});
    TDataCursor closed(database);
    closed.SetTableName("t");
    std::array<uint8_t, TableHeaderSize> header{};
    std::string password;
    // Works on a cursor that was never opened: the header is read straight from the table's file.
    closed.GetDataHeader(header.data(), password);
    EXPECT_EQ(TableFormatVersion, header[8]);
    EXPECT_EQ(3, LoadLE<uint16_t>(&header[DataHeader::FieldCount]));
    // Renumbering maps key fields to positions.
    std::vector<TFieldDefinition> fields{MakeField(5, "A", dtInteger), MakeField(9, "B", dtString, 4)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[1] = Secondary("ByB", {9, 5}, true, false);
    // Replaces field numbers by positions: fields 5 and 9 become 1 and 2, so the key {9, 5}
    // becomes {2, 1}. The fields themselves are renumbered as well.
    TDataCursor::RenumberDefinitions(defs.data(), 1, fields.data(), 2);
    EXPECT_EQ(2, defs[1].GetFieldNumber(0));
    EXPECT_EQ(1, defs[1].GetFieldNumber(1));
    EXPECT_EQ(2, fields[1].GetNumber());
    TFieldDefinition changed = fields[1];
    // The result is true when the two definitions differ, so false is what equal ones give.
    EXPECT_FALSE(TDataCursor::CompareFieldDefs(fields[1], changed));
    changed.SetMinimum("a");
    EXPECT_TRUE(TDataCursor::CompareFieldDefs(fields[1], changed));
    // Renaming an index keeps it current.
    auto c = OpenCursor(true);
    c->SetIndexName("ByName");
    // A copy is changed and handed over, so the table's own definition stays as it is until
    // RenameIndexDef puts the new one in.
    TIndexDefinition d = *c->Table->GetIndexDef(1);
    d.SetName("Names");
    c->RenameIndexDef(1, d);
    EXPECT_EQ("Names", c->IndexName);
    EXPECT_TRUE(c->IndexNameExists("names"));
    c->Close();
    // A header written under another engine signature.
    PatchFile("t.dat", 9, {1, 2, 3});
    // The changed bytes follow the format version at offset 8, so the version still matches and
    // the refusal comes from the signature.
    EXPECT_EQ(12036, CodeOf([&] { closed.GetDataHeader(header.data(), password); }));
}

TEST_F(CursorTest, DefaultsAndLimitsOfEveryType) {
    std::vector<TFieldDefinition> fields{
        MakeField(1, "S", dtString, 40), MakeField(2, "T", dtTime),     MakeField(3, "TS", dtTimestamp),
        MakeField(4, "F", dtFloat),      MakeField(5, "I", dtInteger),  MakeField(6, "W", dtWord),
        MakeField(7, "L", dtLargeInt),   MakeField(8, "B", dtBcd),      MakeField(9, "SI", dtSmallInt),
        MakeField(10, "D", dtDate),      MakeField(11, "Bo", dtBoolean)};
    fields[7].SetDeclaredDecimals(4);
    // One default for each field, in field order: "CURRENT_GUID" goes to field 1 and "True" to
    // field 11. They are given as text and must come back in the binary form of each type.
    const char* defaults[] = {
        "CURRENT_GUID", "12:30", "2020-01-02 03:04:05", "1.5", "-7", "65535", "9000000000",
        "12.3456",      "-3",    "2000-02-29",          "True"};
    for (size_t i = 0; i < fields.size(); ++i) fields[i].SetDefault(defaults[i]);
    fields[4].SetMinimum("-10");
    fields[4].SetMaximum("10");
    fields[3].SetMaximum("2.5");
    fields[9].SetMinimum("1999-12-31");
    // A GUID's text begins with a brace and a hexadecimal digit, which sorts below "{Z", so the
    // default passes this limit and "{ZZ" does not.
    fields[0].SetMaximum("{Z");
    fields[6].SetMinimum("8999999999");
    // This maximum contradicts the field's own default of True, so a record left at its defaults
    // fails in its last field. Cases that test another field have to set this one to false first.
    fields[10].SetMaximum("False");
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    TDataCursor maker(database);
    maker.SetTableName("t");
    maker.Exclusive = true;
    maker.CreateTable(0, 1, defs.data(), 0, fields.data(), int32_t(fields.size()), false, -1, 512, 1024, "",
                      "", false, 0);
    auto c = OpenCursor();
    std::vector<uint8_t> r = c->NewRecordBuffer();
    c->InitRecord(r.data());
    uint8_t value[520] = {};
    c->GetFieldData(1, r.data(), value);
    // 36 characters of GUID text and the two braces make 38.
    EXPECT_EQ(38u, std::strlen(reinterpret_cast<char*>(value)));
    EXPECT_EQ('{', value[0]);
    int32_t day = 0, ms = 0;
    auto get = [&](int32_t field) {
        std::memset(value, 0, sizeof value);
        EXPECT_FALSE(c->GetFieldData(field, r.data(), value)) << field;
    };
    get(2);
    // Times are milliseconds since midnight: 12.5 hours * 3600000 is 45000000.
    EXPECT_EQ(45000000, LoadLE<int32_t>(value));
    get(3);
    DateTimeToDayMsecs(EncodeDate(2020, 1, 2), day, ms);
    double t;
    std::memcpy(&t, value, 8);
    EXPECT_EQ(TimestampOf(day, 3 * 3600000 + 4 * 60000 + 5000), t);
    get(4);
    std::memcpy(&t, value, 8);
    EXPECT_EQ(1.5, t);
    get(5);
    EXPECT_EQ(-7, LoadLE<int32_t>(value));
    get(6);
    EXPECT_EQ(65535, LoadLE<uint16_t>(value));
    get(7);
    EXPECT_EQ(9000000000LL, LoadLE<int64_t>(value));
    get(8);
    TBcd bcd;
    std::memcpy(&bcd, value, sizeof bcd);
    // The decimal has four places, and the currency value is scaled by 10000, so 12.3456 comes out
    // as 123456.
    EXPECT_EQ(123456, BcdToCurrency(bcd));
    get(9);
    EXPECT_EQ(-3, LoadLE<int16_t>(value));
    get(10);
    DateTimeToDayMsecs(EncodeDate(2000, 2, 29), day, ms);
    EXPECT_EQ(day, LoadLE<int32_t>(value));
    get(11);
    EXPECT_EQ(1, LoadLE<uint16_t>(value));
    // Each limit, in field order: the first failing field raises.
    struct {
        int32_t field;
        std::function<void(uint8_t*)> put;
        int code;
    } limits[] = {
        {1, [](uint8_t* v) { std::strcpy(reinterpret_cast<char*>(v), "{ZZ"); }, ISAM_MAXVALERR},
        {4,
         [](uint8_t* v) {
             double f = 2.75;
             std::memcpy(v, &f, 8);
         },
         ISAM_MAXVALERR},
        {5, [](uint8_t* v) { StoreLE<int32_t>(v, -11); }, ISAM_MINVALERR},
        {5, [](uint8_t* v) { StoreLE<int32_t>(v, 11); }, ISAM_MAXVALERR},
        {7, [](uint8_t* v) { StoreLE<int64_t>(v, 8999999998LL); }, ISAM_MINVALERR},
        {10, [](uint8_t* v) { StoreLE<int32_t>(v, 1); }, ISAM_MINVALERR},
    };
    // Each case starts from a fresh record with valid defaults and breaks one limit, so the code
    // raised must belong to that field.
    for (auto& k : limits) {
        std::vector<uint8_t> row = c->NewRecordBuffer();
        c->InitRecord(row.data());
        uint16_t no = 0;
        c->PutFieldData(11, row.data(), &no);
        // Clears the remains of earlier values, so that a short value such as an integer is not
        // followed by old bytes.
        std::memset(value, 0, sizeof value);
        k.put(value);
        c->PutFieldData(k.field, row.data(), value);
        EXPECT_EQ(k.code, CodeOf([&] { c->AppendRecord(row.data()); })) << k.field;
    }
    uint16_t yes = 1;
    // Back to the record with all defaults: each other field is within its limits, so the error
    // can come from field 11 alone.
    c->PutFieldData(11, r.data(), &yes);
    EXPECT_EQ(ISAM_MAXVALERR, CodeOf([&] { c->AppendRecord(r.data()); }));
    EXPECT_EQ(0, c->GetTableRecordCount());
}

TEST_F(CursorTest, FullTextParametersCrossPagesAndSurviveEmptying) {
    CreateTable(1024, 20, {});
    auto c = OpenCursor(true);
    const TLocaleStringList& defaults = c->GetTextIndexStopWords();
    EXPECT_GT(defaults.Count(), 0);  // the engine's, without a parameter page
    TLocaleStringList words;
    // 200 words of 8 characters are 1600 characters, more than one 1024-byte index page can hold,
    // so the list has to continue on another page.
    for (int i = 0; i < 200; ++i) words.Add("word" + std::to_string(1000 + i));
    TCharSet space, include;
    space.Include(' ');
    include.Include('#');
    c->SetTextIndexParams(&words, &space, &include);
    // Closing and opening again makes the cursor read the parameters from the file instead of
    // keeping those it was given.
    c->Close();
    c->Open();
    ASSERT_EQ(200, c->GetTextIndexStopWords().Count());
    // Checks the last word, which is read correctly only if the whole chain of pages was followed
    // and the order kept.
    EXPECT_EQ("word1199", c->GetTextIndexStopWords()[199]);
    EXPECT_TRUE(c->GetTextIndexIncludeChars().Has('#'));
    EXPECT_TRUE(c->GetTextIndexSpaceChars().Has(' '));
    c->EmptyTable();
    c->Close();
    c->Open();
    EXPECT_EQ(200, c->GetTextIndexStopWords().Count());
}

// A second cursor of the same table keeps its place while the first one
// splits and merges the pages under it.
TEST_F(CursorTest, AnotherCursorKeepsItsPlaceWhileTheTreeChanges) {
    CreateTable(1024, 20, {Secondary("ByName", {2}, false, false)});
    auto writer = OpenCursor(), reader = OpenCursor();
    // The even ids 0 to 398 fill the tree first and leave room for an odd id behind each one.
    for (int32_t id = 0; id < 400; id += 2) {
        auto row = Row(*writer, id, "n" + std::to_string(id));
        writer->AppendRecord(row.data(), false);
    }
    std::vector<uint8_t> r = reader->NewRecordBuffer();
    reader->SetToBegin();
    std::vector<int32_t> seen;
    // The reader stops after 50 rows, on id 98, and keeps that place while the writer works.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(0, reader->GetNextRecord(r.data()));
        seen.push_back(IdOf(*reader, r.data()));
    }
    // Odd ids everywhere, and the even ones below the reader go.
    for (int32_t id = 1; id < 400; id += 2) {
        auto row = Row(*writer, id, "n" + std::to_string(id));
        writer->AppendRecord(row.data(), false);
    }
    for (int32_t id = 0; id < 60; id += 2) {
        auto key = Row(*writer, id, "");
        // The writer's search overwrites r, which does the reader no harm: its place is kept in
        // the cursor and its earlier ids are already in the list.
        ASSERT_TRUE(writer->Find(false, key.data(), r.data(), 0, false, 0));
        writer->DeleteRecord(r.data(), false);
    }
    while (reader->GetNextRecord(r.data()) == 0) seen.push_back(IdOf(*reader, r.data()));
    std::vector<int32_t> expected;
    // The reader saw the even ids 0 to 98 before the changes. After them it goes on behind 98,
    // where the odd ids are now present too, so 99 to 399 come without a gap; the odd ids below 98
    // are not seen.
    for (int32_t id = 0; id < 100; id += 2) expected.push_back(id);
    for (int32_t id = 99; id < 400; ++id) expected.push_back(id);
    EXPECT_EQ(expected, seen);
    // 200 even and 200 odd rows less the 30 even ones from 0 to 58.
    EXPECT_EQ(int32_t(400 - 30), reader->GetTableRecordCount());
}

TEST_F(CursorTest, ALostIndexFileIsRebuiltAndAPrimaryIndexCanBeAdded) {
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger), MakeField(2, "Name", dtString, 20),
                                         MakeField(3, "Score", dtFloat)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    TDataCursor maker(database);
    maker.SetTableName("t");
    maker.Exclusive = true;
    maker.CreateTable(0, 1, defs.data(), 0, fields.data(), 3, false, -1, 512, 1024, "", "", false, 0);
    {
        // The block closes the table, so that its files are complete and no longer in use when the
        // index file is removed.
        auto c = OpenCursor(true);
        for (int32_t id : {5, 3, 9, 1}) {
            auto row = Row(*c, id, "n");
            c->AppendRecord(row.data());
        }
    }
    std::filesystem::remove(folder + "t.idx");
    auto c = OpenCursor(true);
    // The open has to build the index from the data file alone; four keys in a sound tree show
    // that it found every record.
    CheckTrees(*c, 4);
    std::vector<TRow> rows = Walk(*c);
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ(5, rows[0].Id);  // RecordID order
    // A user-defined primary index on Id replaces the default one.
    c->AddPrimaryIndex(Secondary("", {1}, true, false));
    // The records are re-sorted by Id, so the walk changes from the appending order 5, 3, 9, 1 to
    // 1, 3, 5, 9. A second user-defined primary index is refused.
    EXPECT_FALSE(c->IsPrimaryIndexDefault());
    CheckTrees(*c, 4);
    rows = Walk(*c);
    EXPECT_EQ(1, rows[0].Id);
    EXPECT_EQ(9, rows[3].Id);
    EXPECT_EQ(ISAM_PRIMARYKEYREDEFINE, CodeOf([&] { c->AddPrimaryIndex(Secondary("", {2}, true, false)); }));
}

TEST_F(CursorTest, PhysicalOrderWalksTheSlots) {
    CreateTable(1024, 20, {});
    auto c = OpenCursor();
    for (int32_t id : {30, 10, 20, 40}) {
        auto row = Row(*c, id, "n");
        c->AppendRecord(row.data());
    }
    c->SetIndexNumber(NoIndex);
    // Without an index the key is the slot number, a 32-bit integer, so it takes 4 bytes.
    EXPECT_EQ(4, c->GetKeySize());
    std::vector<TRow> rows = [&] {
        std::vector<TRow> out;
        std::vector<uint8_t> r = c->NewRecordBuffer();
        c->SetToBegin();
        while (c->GetNextRecord(r.data()) == 0) out.push_back({IdOf(*c, r.data()), "", 0});
        return out;
    }();
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ(30, rows[0].Id);
    EXPECT_EQ(40, rows[3].Id);
    // Deleting slot 2 and appending again refills it; the view follows.
    std::vector<uint8_t> r = c->NewRecordBuffer();
    c->SetToRecNo(2);
    // Slot 2 holds id 10, the second row appended, although that is the smallest id of the table.
    ASSERT_EQ(2, c->GetPhysicalRecNo());
    c->GetCurrentRecord(r.data());
    EXPECT_EQ(10, IdOf(*c, r.data()));
    c->DeleteRecord(r.data());
    EXPECT_EQ(3, c->GetRecordCount());
    EXPECT_EQ(3, c->GetPhysicalRecNo());  // the next visible slot
    auto row = Row(*c, 50, "n");
    c->AppendRecord(row.data());
    // The append puts the cursor on the new record. Slot 2 was the only free one, so the record
    // lies there and not at the end of the file.
    EXPECT_EQ(2, c->GetPhysicalRecNo());
    EXPECT_EQ(4, c->GetRecordCount());
    std::vector<uint8_t> mark = c->GetBookmark();
    c->SetToBegin();
    EXPECT_TRUE(c->SetToBookmark(mark.data()));
    EXPECT_EQ(50, IdOf(*c, c->GetCurrentRecordBuffer()));
    c->SetIndexNumber(0);
    // Changing the index keeps the record and changes the order around it: by Id the rows are 20,
    // 30, 40 and 50, so the same record is now number 4.
    EXPECT_EQ(50, IdOf(*c, c->GetCurrentRecordBuffer()));
    EXPECT_EQ(4, c->GetRecNo());
}

TEST_F(CursorTest, ATransactionRolledBackLeavesTheTableAsBefore) {
    CreateTable(1024, 20, {Secondary("ByName", {2}, false, false)});
    auto c = OpenCursor();
    auto first = Row(*c, 1, "kept");
    c->AppendRecord(first.data());
    database->StartTransaction();
    // 198 rows with long enough keys to need several index pages, so the rollback has to undo page
    // splits as well as records.
    for (int32_t id = 2; id < 200; ++id) {
        auto row = Row(*c, id, "gone" + std::to_string(id));
        c->AppendRecord(row.data());
    }
    EXPECT_EQ(199, c->GetRecordCount());
    database->Rollback();
    std::vector<TRow> rows = Walk(*c);
    // Only the row from before the transaction is left. The same cursor is used without reopening,
    // so its cached pages must have been dropped too.
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(1, rows[0].Id);
    CheckTrees(*c, 1);
    database->StartTransaction();
    // Id 2 was used in the transaction that was rolled back. It can be appended again only if no
    // key of it has remained.
    auto second = Row(*c, 2, "two");
    c->AppendRecord(second.data());
    database->Commit(true, true);
    c->Close();
    c->Open();
    EXPECT_EQ(2u, Walk(*c).size());
    CheckTrees(*c, 2);
}

TEST_F(CursorTest, ACursorIsFoundByItsHandleOnlyWhileItLives) {
    uint32_t handle = 0;
    {
        TDataCursor c(database);
        // The number is kept beyond the cursor's life. A lookup after the destruction must give
        // null and not a pointer to memory that is gone.
        handle = c.Handle();
        EXPECT_EQ(&c, TSafeObject::FromHandleAs<TDataCursor>(handle));
    }
    EXPECT_EQ(nullptr, TSafeObject::FromHandle(handle));
}

TEST_F(CursorTest, DamagedIndexPagesRaiseInsteadOfMisleading) {
    CreateTable(1024, 20, {Secondary("ByName", {2}, false, false)});
    {
        // The block closes the table, so the copy of the index file taken below contains all pages
        // in their final form.
        auto c = OpenCursor(true);
        for (int32_t id = 1; id <= 300; ++id) {
            auto row = Row(*c, id, "n" + std::to_string(id));
            c->AppendRecord(row.data());
        }
    }
    std::vector<uint8_t> idx = FileBytes("t.idx");
    // The header holds one 4-byte page number for each index, beginning with the primary one, so
    // index 1 is read 4 bytes further on.
    auto rootOf = [&](int index) {
        return LoadLE<int32_t>(&idx[size_t(IndexHeader::RootPages + 4 * index)]);
    };
    // Pages are numbered from 1: page 1 starts at IndexDataStart and page 3 lies 2048 bytes behind
    // it.
    auto pageAt = [](int32_t page) { return IndexDataStart + int64_t(page - 1) * 1024; };
    struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"a root of leaf kind", [&] { PatchFile("t.idx", pageAt(rootOf(0)), {pkLeaf}); }},
        // The primary root's first child pointer names the other index's root.
        {"a child of another index",
         [&] {
             uint8_t bytes[4];
             StoreLE<int32_t>(bytes, rootOf(1));
             // An entry of the primary root begins with the 5 bytes of the Id key, and the child's
             // page number follows; this overwrites the number in the first entry.
             PatchFile("t.idx", pageAt(rootOf(0)) + PageHeaderSize + 5,
                       {bytes[0], bytes[1], bytes[2], bytes[3]});
         }},
    };
    for (auto& k : cases) {
        // Restores the whole file first, so each case carries its own damage only.
        PatchFile("t.idx", 0, std::vector<uint8_t>(idx.begin(), idx.end()));
        k.damage();
        // The open (which goes to the first record) or the search refuses it.
        EXPECT_EQ(ISAM_INDEXCORRUPT, CodeOf([&] {
                      // Opens the table inside the checked call, because the error may come from
                      // the open already, and a new open makes sure that the damaged page is read
                      // from the file.
                      auto c = OpenCursor(true);
                      auto key = Row(*c, 150, "");
                      std::vector<uint8_t> r = c->NewRecordBuffer();
                      c->Find(false, key.data(), r.data(), 0, false, 0);
                  }))
            << k.what;
    }
}

// Sessions of one process on threads of their own: writers add rows with
// random names (page splits in the name index), half of them in
// transactions, while readers look names up and step through the index
// without any lock. A reader may meet a page a writer is changing, with or
// without a lock of its own at the moment it looks again: it reads again
// and never calls the busy table damaged.
TEST_F(CursorTest, ReadersOfOtherSessionsNeverTakeABusyIndexForADamagedOne) {
    CreateTable(1024, 20, {Secondary("ByName", {2}, false, true)});
    constexpr int kWriters = 3, kReaders = 3, kRowsEach = 1000;
    // Tells the readers when to stop: they go on as long as a writer is at work, however long that
    // takes.
    std::atomic<int> writersLeft{kWriters};
    std::mutex lock;
    std::vector<std::string> failures;
    // The threads collect their messages here and the main thread reports them after the join. At
    // most 10 are kept, so one repeated error does not flood the output.
    auto fail = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        if (failures.size() < 10) failures.push_back(what);
    };
    // Gives each thread its own session. Engine errors are caught here because an exception
    // leaving a thread's function would end the whole process. The cursor lives inside the work,
    // so it is gone before the databases are freed.
    auto inSession = [&](const std::function<void(TDataDirectory&)>& work) {
        TDataSession* s = engine->NewSession();
        s->SetLockRetryCount(50);
        s->SetLockWaitTime(5);
        try {
            work(*s->OpenDataDirectory("", folder));
        } catch (const EIsamEngineError& e) { fail("error " + std::to_string(e.ErrorCode())); }
        s->FreeAllDatabases();
        engine->FreeSession(s);
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            inSession([&](TDataDirectory& db) {
                TDataCursor c(&db);
                c.SetTableName("t");
                c.Open();
                std::mt19937 random(uint32_t(w) + 1);
                for (int i = 0; i < kRowsEach; ++i) {
                    const bool transaction = i % 2 == 0;
                    if (transaction) db.StartTransaction();
                    // The ids of the writers do not overlap: writer 0 uses 1 to 1000 and writer 2
                    // uses 2001 to 3000. No append can therefore fail for its key, and any error
                    // reported is a real one.
                    auto row = Row(c, w * kRowsEach + i + 1, std::to_string(random() % 100000));
                    c.AppendRecord(row.data());
                    if (transaction) db.Commit(false, true);
                }
                c.Close();
            });
            // Stands outside the session helper so that it also runs after an engine error;
            // otherwise the readers would wait for this writer forever.
            --writersLeft;
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&, r] {
            inSession([&](TDataDirectory& db) {
                TDataCursor c(&db);
                c.SetTableName("t");
                c.Open();
                c.SetIndexName("ByName");
                std::mt19937 random(uint32_t(r) + 100);
                std::vector<uint8_t> record = c.NewRecordBuffer();
                while (writersLeft > 0) {
                    auto key = Row(c, 0, std::to_string(random() % 100000));
                    // With the nearest flag a name that is not there still places the cursor
                    // somewhere in the index, so the steps below go through pages that writers may
                    // be splitting. The result itself does not matter.
                    c.Find(false, key.data(), record.data(), 0, true, 0);
                    for (int step = 0; step < 20 && c.GetNextRecord(record.data()) == 0; ++step) {}
                }
                c.Close();
            });
        });
    for (auto& t : threads) t.join();
    for (const auto& f : failures) ADD_FAILURE() << f;
    auto c = OpenCursor();
    // All 3000 rows must be in both indexes, each tree sound, once the threads have finished.
    CheckTrees(*c, kWriters * kRowsEach);
}
