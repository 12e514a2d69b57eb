/*
 * Checks that the filters of a table cursor show exactly the records they should, in Id order, in
 * name order and in record order, and that the view stays right through repositioning and writes.
 * Append writes each row both to the table and to the list of rows that serves as the model, while
 * Visible reads the view back from the cursor. One test compares fixed lists of ids; another
 * generates filter texts, each paired with a C++ predicate that picks the expected rows from the
 * model. Writes made straight on the cursor bypass the model, so a test that goes on comparing
 * with it must repeat them there.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

namespace {

// One row of the model: Id (primary key), Name (NULL when empty option),
// Score (NULL when empty option).
struct TModelRow {
    int32_t Id = 0;
    std::optional<std::string> Name;
    std::optional<double> Score;
};

// Secondary index on field 2. It is not set unique, since the tests store repeated names and
// several rows with no name.
TIndexDefinition ByName() {
    TIndexDefinition d;
    d.SetName("ByName");
    d.SetFieldNumber(0, 2);
    return d;
}

}  // namespace

class FilterTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Name", dtString, 10),
                                             MakeField(3, "Score", dtFloat)};
        // The array has a definition for each index slot, though only the first two are filled in
        // here.
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1] = ByName();
        TDataCursor c(database);
        c.SetTableName("t");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 1, fields.data(), int32_t(fields.size()), true, -1, 512, 1024, "",
                      "", false, 0);
        // The tests work through this second cursor, opened without the Exclusive flag that the
        // creating cursor sets.
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("t");
        cursor->Open();
    }
    void TearDown() override {
        // The cursor was built on the fixture's database, so it goes before the base class tears
        // down.
        cursor.reset();
        TablesFixture::TearDown();
    }

    // Builds a full record from a model row, passing a null pointer for an empty option to store
    // NULL. It serves both as a record to write and as the values for Locate, which reads only the
    // fields it is told to compare.
    std::vector<uint8_t> Image(const TModelRow& m) {
        std::vector<uint8_t> r = cursor->NewRecordBuffer();
        cursor->InitRecord(r.data());
        cursor->PutFieldData(1, r.data(), &m.Id);
        cursor->PutFieldData(2, r.data(), m.Name ? m.Name->c_str() : nullptr);
        cursor->PutFieldData(3, r.data(), m.Score ? &*m.Score : nullptr);
        return r;
    }
    // Keeps the table and the model in step. The order of the list matters: it is the order of
    // appending, by which the expected results break ties between equal names.
    void Append(const TModelRow& m) {
        auto r = Image(m);
        cursor->AppendRecord(r.data());
        rows.push_back(m);
    }
    int32_t IdOf(const uint8_t* r) {
        int32_t id = 0;
        cursor->GetFieldData(1, r, &id);
        return id;
    }
    // The ids of the view, walked forward and then backward (the backward
    // walk reversed); both must agree and match the record count.
    std::vector<int32_t> Visible() {
        std::vector<int32_t> forward, backward;
        std::vector<uint8_t> r = cursor->NewRecordBuffer();
        // SetToBegin stands before the first visible record, so the first GetNextRecord returns
        // that record; SetToEnd mirrors this for the backward walk.
        cursor->SetToBegin();
        while (cursor->GetNextRecord(r.data()) == 0) forward.push_back(IdOf(r.data()));
        cursor->SetToEnd();
        while (cursor->GetPriorRecord(r.data()) == 0) backward.push_back(IdOf(r.data()));
        std::reverse(backward.begin(), backward.end());
        // These are EXPECT checks because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(int32_t(forward.size()), cursor->GetRecordCount());
        return forward;
    }
    // Adds an expression filter and switches it on at once. The returned pointer is what
    // DeactivateFilter and DropFilter take.
    TFilter* Filter(const std::string& text) {
        TFilter* f = nullptr;
        cursor->AddFilter(0, text, f, false, false, true, true, false);
        cursor->ActivateFilter(f);
        return f;
    }

    std::unique_ptr<TDataCursor> cursor;
    std::vector<TModelRow> rows;
};

// Each filter is activated once, under the Id index, and must hold its selection as the cursor
// then changes to the name index and to no index.
TEST_F(FilterTest, ExpressionFiltersSelectTheirRecordsInIndexAndRecordOrder) {
    for (const TModelRow& m : std::vector<TModelRow>{{5, "eve", 2.5},
                                                     {1, "bob", std::nullopt},
                                                     {4, std::nullopt, 9.0},
                                                     {2, "amy", 7.5},
                                                     {3, "bob", 1.0},
                                                     {6, "dan", 7.5}})
        Append(m);
    // ById also serves for record order, where only the set of records is compared.
    struct TCase {
        const char* Text;
        std::vector<int32_t> ById, ByName;
    };
    // NULL names sort first and the two bobs keep their order of appending, so the whole table by
    // name is 4, 2, 1, 3, 6, 5. Comparisons with NULL give plain true or false: id 4 has no name
    // and passes Name <> 'dan', and id 1 has no score, so Score >= 7.5 is false for it and the NOT
    // lets it in.
    const std::vector<TCase> cases{
        {"Score > 2", {2, 4, 5, 6}, {4, 2, 6, 5}},
        {"Score > 2 AND Name <> 'dan'", {2, 4, 5}, {4, 2, 5}},
        {"Name = 'bob'", {1, 3}, {1, 3}},
        {"Name IS NULL OR Score IS NULL", {1, 4}, {4, 1}},
        {"NOT (Score >= 7.5)", {1, 3, 5}, {1, 3, 5}},
        {"Id BETWEEN 2 AND 4", {2, 3, 4}, {4, 2, 3}},
        {"Id IN (1, 6, 9)", {1, 6}, {1, 6}},
        {"Name LIKE 'b%'", {1, 3}, {1, 3}},
        {"1 = 1", {1, 2, 3, 4, 5, 6}, {4, 2, 1, 3, 6, 5}},
        {"Id > 99", {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        cursor->SetIndexNumber(0);
        TFilter* f = Filter(c.Text);
        EXPECT_EQ(c.ById, Visible());
        cursor->SetIndexName("ByName");
        EXPECT_EQ(c.ByName, Visible());
        cursor->SetIndexNumber(NoIndex);
        // Without an index the records come in an order that is not Id order (they were appended
        // as 5, 1, 4, 2, 3, 6), so the ids are sorted before the comparison.
        std::vector<int32_t> sorted = Visible();
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(c.ById, sorted);
        cursor->DeactivateFilter(f);
        // Switching the filter off must bring back all six rows before it is dropped.
        EXPECT_EQ(6, cursor->GetRecordCount());
        cursor->DropFilter(f);
    }
}

TEST_F(FilterTest, PositionsLocateAndUpkeepFollowTheFilter) {
    for (int32_t id = 1; id <= 6; ++id) Append({id, id % 2 ? "odd" : "even", double(id)});
    Filter("Name = 'even'");
    std::vector<uint8_t> r = cursor->NewRecordBuffer();
    // The record number is the position in the index, visible or not.
    cursor->SetToBegin();
    ASSERT_EQ(0, cursor->GetNextRecord(r.data()));
    EXPECT_EQ(2, IdOf(r.data()));
    EXPECT_EQ(2, cursor->GetRecNo());
    cursor->SetToRecNo(3);  // id 3 is hidden: the next visible one
    EXPECT_EQ(4, IdOf(cursor->GetCurrentRecordBuffer()));
    EXPECT_EQ(4, cursor->GetRecNo());
    // Locate finds only visible records.
    int16_t fields[] = {1};
    // Only field 1 is listed for Locate, so the name and score in this image are fillers.
    auto values = Image({3, "", 0});
    EXPECT_FALSE(cursor->Locate(1, fields, r.data(), 0, false, values.data()));
    values = Image({6, "", 0});
    EXPECT_TRUE(cursor->Locate(1, fields, r.data(), 0, false, values.data()));
    EXPECT_EQ(6, IdOf(r.data()));
    // A failing append stays hidden; a passing one shows; deletes and
    // modifies move records in and out.
    Append({7, "odd", 7});
    Append({8, "even", 8});
    EXPECT_EQ((std::vector<int32_t>{2, 4, 6, 8}), Visible());
    values = Image({4, "", 0});
    ASSERT_TRUE(cursor->Locate(1, fields, r.data(), 0, false, values.data()));
    // The view held 2, 4, 6 and 8, so deleting 4 leaves three.
    cursor->DeleteRecord(r.data());
    EXPECT_EQ(3, cursor->GetRecordCount());
    values = Image({2, "", 0});
    ASSERT_TRUE(cursor->Locate(1, fields, r.data(), 0, false, values.data()));
    // Reads the record at the cursor's position into the buffer before changing it. The new name
    // fails the filter, so id 2 must leave the view although the record still exists.
    cursor->GetCurrentRecord(r.data(), true);
    cursor->PutFieldData(2, r.data(), "odd");
    cursor->ModifyRecord(r.data());
    EXPECT_EQ((std::vector<int32_t>{6, 8}), Visible());
}

TEST_F(FilterTest, ErrorsOfAddingAndSwitching) {
    Append({1, "a", 1.0});
    TFilter* f = nullptr;
    // Runs a call and returns the engine's error code, or 0 if nothing was thrown. Another type of
    // exception is not caught and fails the test.
    auto code = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EIsamEngineError& e) { return int(e.ErrorCode()); }
        return 0;
    };
    EXPECT_EQ(ISAM_INVALIDFILTER, code([&] { cursor->AddFilter(0, "Id + 1", f, false, false, 1, 1, 0); }));
    EXPECT_EQ(ISAM_INVALIDFILTER, code([&] { cursor->AddFilter(0, "Id = 1 Id", f, false, false, 1, 1, 0); }));
    EXPECT_EQ(ISAM_INVALIDFILTER, code([&] { cursor->AddFilter(0, "Nope = 1", f, false, false, 1, 1, 0); }));
    EXPECT_EQ(ISAM_INVALIDFILTER, code([&] { cursor->AddFilter(0, "", f, false, false, 1, 1, 0); }));
    // The refused texts must leave no filter behind; the count to the limit further down also
    // relies on starting from zero.
    EXPECT_EQ(0, cursor->FilterCount());
    TDataCursor other(database);
    other.SetTableName("t");
    other.Open();
    // A filter belongs to the cursor that added it: another cursor on the same table can neither
    // activate nor drop it.
    TFilter* foreign = nullptr;
    other.AddFilter(0, "Id = 1", foreign, false, false, 1, 1, 0);
    EXPECT_EQ(ISAM_NOSUCHFILTER, code([&] { cursor->ActivateFilter(foreign); }));
    EXPECT_EQ(ISAM_NOSUCHFILTER, code([&] { cursor->DropFilter(foreign); }));
    // A cursor takes 64 filters, active or not, and the 65th is refused.
    for (int i = 0; i < 64; ++i) cursor->AddFilter(0, "Id > 0", f, false, false, 1, 1, 0);
    EXPECT_EQ(ISAM_INTERNALLIMIT, code([&] { cursor->AddFilter(0, "Id > 0", f, false, false, 1, 1, 0); }));
    // A callback filter.
    cursor->DropAllFilters();
    // The 7 given here comes back as the callback's last argument. The one row is visible only if
    // it arrives unchanged.
    cursor->AddFilter(7, "", f, false, false, 1, 1, 1,
                      [](TDataCursor&, const uint8_t*, int32_t user) { return user == 7; });
    cursor->ActivateFilter(f);
    EXPECT_EQ(1, cursor->GetRecordCount());
}

// Random filters over random rows with NULLs against a brute-force model,
// in two index orders and record order, again after writes made while the
// filter is active.
TEST_F(FilterTest, RandomFiltersMatchTheModel) {
    // The fixed seed and the plain remainder in pick, rather than a library distribution, give the
    // same rows and filters on each run. Adding or moving a draw changes everything generated
    // after it.
    std::mt19937 rng(14);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* names[] = {"amy", "bob", "cy", "dan"};
    auto randomRow = [&](int32_t id) {
        TModelRow m{id, std::nullopt, std::nullopt};
        // One draw in five leaves the field NULL; scores are whole numbers from 0 to 9, so equal
        // values are common.
        if (pick(5)) m.Name = names[pick(4)];
        if (pick(5)) m.Score = pick(10);
        return m;
    };
    // Since 61 is prime, id * 3 % 61 gives each id from 1 to 60 once, in the order 3, 6, ... 60,
    // 2, 5 and so on. Record order therefore differs from Id order.
    for (int32_t id = 1; id <= 60; ++id) Append(randomRow(id * 3 % 61));
    using TPredicate = std::function<bool(const TModelRow&)>;
    // Returns a filter text with the predicate that means the same on a model row. It is a
    // std::function so that it can call itself. The predicates capture by value because they
    // outlive the call that made them.
    std::function<std::pair<std::string, TPredicate>(int)> gen =
        [&](int depth) -> std::pair<std::string, TPredicate> {
        // Kinds 0 to 4 are single conditions and 5 to 7 nest further. From depth 3 on only single
        // conditions are drawn, which ends the recursion.
        const int kind = depth > 2 ? pick(5) : pick(8);
        const int v = pick(10);
        const std::string s = names[pick(4)];
        static const char* ops[] = {"=", "<>", ">", "<", ">=", "<="};
        const int op = pick(6);
        auto cmp = [op](double a, double b) {
            switch (op) {
            case 0: return a == b;
            case 1: return a != b;
            case 2: return a > b;
            case 3: return a < b;
            case 4: return a >= b;
            default: return a <= b;
            }
        };
        switch (kind) {
        case 0:
            return {"Score " + std::string(ops[op]) + " " + std::to_string(v),
                    [=](const TModelRow& m) { return m.Score ? cmp(*m.Score, v) : op == 1; }};
        case 1:
            return {"Id " + std::string(ops[op]) + " " + std::to_string(v * 6),
                    [=](const TModelRow& m) { return cmp(m.Id, v * 6); }};
        case 2: return {"Name = '" + s + "'", [=](const TModelRow& m) { return m.Name && *m.Name == s; }};
        case 3: {
            const bool isNull = pick(2);
            return {std::string(isNull ? "Score IS NULL" : "Name IS NOT NULL"),
                    [=](const TModelRow& m) { return isNull ? !m.Score : bool(m.Name); }};
        }
        case 4:
            // Both bounds are included: v = 5 gives ids 15 to 30, while v = 0 gives 0 to 0 and
            // matches nothing.
            return {"Id BETWEEN " + std::to_string(v * 3) + " AND " + std::to_string(v * 6),
                    [=](const TModelRow& m) { return m.Id >= v * 3 && m.Id <= v * 6; }};
        case 5: {
            auto [t, p] = gen(depth + 1);
            // Plain negation is enough, as conditions on NULL are already true or false and there
            // is no third value to carry through.
            return {"NOT (" + t + ")", [p](const TModelRow& m) { return !p(m); }};
        }
        default: {
            auto [a, pa] = gen(depth + 1);
            auto [b, pb] = gen(depth + 1);
            const bool both = kind == 6;
            return {"(" + a + (both ? ") AND (" : ") OR (") + b + ")",
                    [=](const TModelRow& m) { return both ? pa(m) && pb(m) : pa(m) || pb(m); }};
        }
        }
    };
    // Computes the ids that Visible should return. The pointers in sel lead into rows, so they are
    // used only within the call, before a write can move the elements.
    auto expected = [&](const TPredicate& p, bool byName) {
        std::vector<const TModelRow*> sel;
        for (const auto& m : rows)
            if (p(m)) sel.push_back(&m);
        std::stable_sort(sel.begin(), sel.end(), [&](auto a, auto b) {
            if (byName) {
                // A missing name sorts before any other. For two equal or two missing names
                // neither comes first, and the stable sort keeps their order in rows.
                if (a->Name != b->Name) return !a->Name || (b->Name && *a->Name < *b->Name);
                return false;  // equal names: by record id, the order of appending
            }
            return a->Id < b->Id;
        });
        std::vector<int32_t> ids;
        for (auto m : sel) ids.push_back(m->Id);
        return ids;
    };
    for (int round = 0; round < 40; ++round) {
        auto [text, p] = gen(0);
        SCOPED_TRACE(text);
        cursor->SetIndexNumber(0);
        TFilter* f = Filter(text);
        ASSERT_EQ(expected(p, false), Visible());
        cursor->SetIndexName("ByName");
        ASSERT_EQ(expected(p, true), Visible());
        if (round % 4 == 0) {
            // Writes while the filter is active: an append, a modify, a delete.
            cursor->SetIndexNumber(0);
            // Ids from 100 up cannot clash with the first 60 rows, nor with each other, since the
            // round number differs.
            int32_t id = 100 + round;
            Append(randomRow(id));
            std::vector<uint8_t> r = cursor->NewRecordBuffer();
            int16_t field[] = {1};
            // Taken after the append, so the new row can itself be chosen for the change.
            const auto shown = expected(p, false);
            if (!shown.empty()) {
                const int32_t victimId = shown[size_t(pick(int(shown.size())))];
                auto& victim =
                    *std::find_if(rows.begin(), rows.end(), [&](auto& m) { return m.Id == victimId; });
                auto key = Image(victim);
                ASSERT_TRUE(cursor->Locate(1, field, r.data(), 0, false, key.data()));
                cursor->GetCurrentRecord(r.data(), true);
                // The Id stays, but name and score are drawn anew, so the record may move in the
                // name index, leave the view or stay in it.
                TModelRow changed = randomRow(victim.Id);
                auto image = Image(changed);
                // Image starts from a newly initialised record. The header of the stored record,
                // just read into r, is copied over it so that ModifyRecord gets the new field
                // values under the existing header.
                std::memcpy(image.data(), r.data(), size_t(RecordHeaderSize));
                cursor->ModifyRecord(image.data());
                // Assigned in place: the row keeps its position in the list, on which the order
                // among equal names depends.
                victim = changed;
            }
            ASSERT_EQ(expected(p, false), Visible());
            // Evaluated again because the change may have taken the last visible record out of the
            // view.
            if (!expected(p, false).empty()) {
                cursor->SetToBegin();
                ASSERT_EQ(0, cursor->GetNextRecord(r.data()));
                const int32_t gone = IdOf(r.data());
                cursor->DeleteRecord(r.data());
                // The search is sure to find the row, as the view was just checked to equal the
                // model's selection.
                rows.erase(std::find_if(rows.begin(), rows.end(), [&](auto& m) { return m.Id == gone; }));
            }
            ASSERT_EQ(expected(p, false), Visible());
            cursor->SetIndexNumber(NoIndex);
            auto physical = Visible();
            std::sort(physical.begin(), physical.end());
            ASSERT_EQ(expected(p, false), physical);
        }
        // Dropped while still active. If it stayed in force, it would narrow the view of the next
        // round.
        cursor->DropFilter(f);
    }
}
