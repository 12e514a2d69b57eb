// The filter optimiser: the optimisation levels it gives expressions, and,
// differentially, that a filter built from index ranges and bitmaps shows
// exactly the records that record-by-record evaluation accepts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

namespace {

TIndexDefinition Index(const std::string& name, std::vector<uint16_t> fields, bool caseInsensitive = false,
                       std::vector<bool> descending = {}) {
    TIndexDefinition d;
    d.SetName(name);
    for (size_t i = 0; i < fields.size(); ++i) {
        d.SetFieldNumber(int(i), fields[i]);
        if (i < descending.size()) d.SetFieldDescending(int(i), descending[i]);
    }
    d.SetCaseInsensitive(caseInsensitive);
    return d;
}

int ScopedSeed(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

}  // namespace

// "f": 1 Id integer (primary key), 2 Name string 6, 3 Qty integer, 4 Code
// string 3, 5 Flag boolean, 6 Score float, 7 Notes string 40, 8 Extra
// integer (no index). Indexes: ByName, ByNameCI (case-insensitive), ByQty
// (descending), ByCodeQty (Code, then Qty descending), ByFlag, ByScore; the
// word index over Notes.
class FilterOptimiserTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        std::vector<TFieldDefinition> fields{
            MakeField(1, "Id", dtInteger),       MakeField(2, "Name", dtString, 6),
            MakeField(3, "Qty", dtInteger),      MakeField(4, "Code", dtString, 3),
            MakeField(5, "Flag", dtBoolean),     MakeField(6, "Score", dtFloat),
            MakeField(7, "Notes", dtString, 40), MakeField(8, "Extra", dtInteger)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1] = Index("ByName", {2});
        defs[2] = Index("ByNameCI", {2}, true);
        defs[3] = Index("ByQty", {3}, false, {true});
        defs[4] = Index("ByCodeQty", {4, 3}, false, {false, true});
        defs[5] = Index("ByFlag", {5});
        defs[6] = Index("ByScore", {6});
        defs[TextIndexSlot].SetFieldNumber(0, 7);
        TDataCursor c(database);
        c.SetTableName("f");
        c.Exclusive = true;
        c.CreateTable(localeId, 1, defs.data(), 6, fields.data(), int32_t(fields.size()), true, -1, 512, 1024,
                      "", "", false, 0);
        cursor = Open();
        reference = Open();
    }
    void TearDown() override {
        reference.reset();
        cursor.reset();
        TablesFixture::TearDown();
    }
    std::unique_ptr<TDataCursor> Open() {
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName("f");
        c->Open();
        return c;
    }

    struct TRow {
        int32_t Id = 0;
        std::optional<std::string> Name, Code, Notes;
        std::optional<int32_t> Qty, Extra;
        std::optional<bool> Flag;
        std::optional<double> Score;
    };
    void Fill(TDataCursor& c, const TRow& m, std::vector<uint8_t>& r) {
        c.PutFieldData(1, r.data(), &m.Id);
        c.PutFieldData(2, r.data(), m.Name ? m.Name->c_str() : nullptr);
        c.PutFieldData(3, r.data(), m.Qty ? &*m.Qty : nullptr);
        c.PutFieldData(4, r.data(), m.Code ? m.Code->c_str() : nullptr);
        uint16_t flag = m.Flag && *m.Flag ? 1 : 0;
        c.PutFieldData(5, r.data(), m.Flag ? &flag : nullptr);
        c.PutFieldData(6, r.data(), m.Score ? &*m.Score : nullptr);
        c.PutFieldData(7, r.data(), m.Notes ? m.Notes->c_str() : nullptr);
        c.PutFieldData(8, r.data(), m.Extra ? &*m.Extra : nullptr);
    }
    void Append(TDataCursor& c, const TRow& m) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        Fill(c, m, r);
        c.AppendRecord(r.data());
    }
    int32_t IdOf(const uint8_t* r) {
        int32_t id = 0;
        cursor->GetFieldData(1, r, &id);
        return id;
    }
    TFilter* Add(TDataCursor& c, const std::string& text, bool allowComplement, bool estimate,
                 bool caseInsensitive = false, bool noPartial = false) {
        TFilter* f = nullptr;
        c.AddFilter(0, text, f, noPartial, caseInsensitive, allowComplement, estimate, false);
        return f;
    }

    void RandomFilters(int rounds);

    int32_t localeId = 0;
    std::unique_ptr<TDataCursor> cursor, reference;
};

// Steps in index order jump along the sorted keys of the visible records
// (kept for any number of them here, not only for a few).
class FilterOptimiserKeyListTest : public FilterOptimiserTest {
protected:
    void SetUp() override {
        FilterOptimiserTest::SetUp();
        saved = engine->TableFilterIndexThreshhold;
        engine->TableFilterIndexThreshhold = 100;
    }
    void TearDown() override {
        engine->TableFilterIndexThreshhold = saved;
        FilterOptimiserTest::TearDown();
    }
    uint8_t saved = 1;
};

// The same table in a locale's collation (German).
class FilterOptimiserLocaleTest : public FilterOptimiserTest {
protected:
    void SetUp() override {
        localeId = 0x0407;
        FilterOptimiserTest::SetUp();
    }
};

// The optimisation level of each expression, with and without estimates
// and the scan threshold (the threshold holds only where the SQL engine
// asks for it; here it is asked for directly).
TEST_F(FilterOptimiserTest, OptimisationLevelsOfExpressions) {
    for (int32_t id = 1; id <= 100; ++id) {
        TRow m;
        m.Id = id;
        m.Qty = id <= 95 ? id % 7 : -1;  // Qty >= 0 matches 95 of 100
        m.Name = id % 10 == 0 ? "x" : "n" + std::to_string(id % 10);
        m.Score = id;
        m.Extra = id;
        Append(*cursor, m);
    }
    struct TCase {
        const char* Text;
        bool Thresholds;
        int Level;
    };
    const std::vector<TCase> cases{
        {"Qty > 5", false, 2},
        {"5 < Qty", false, 2},  // normalised to Qty > 5
        {"NOT (5 >= Qty)", false, 2},
        {"Qty + 1 > 5", false, 0},
        {"Extra = 1 AND Qty = 2", false, 1},
        {"Qty = 2 AND Extra = 1", false, 1},
        {"Qty = 2 AND Name = 'x'", false, 2},
        {"Extra = 1 OR Qty = 2", false, 0},
        {"Qty = 1 OR Name = 'x'", false, 2},
        {"1 = 1", false, 2},
        {"Qty IS NULL", false, 2},
        {"Name IS NOT NULL", false, 2},
        {"Qty = NULL", false, 2},
        {"Qty > NULL", false, 0},
        {"Qty IN (1, 2, NULL)", false, 2},
        {"Qty NOT BETWEEN 1 AND 3", false, 2},
        {"Name LIKE 'n%'", false, 2},
        {"Name LIKE '%1'", false, 0},
        {"UPPER(Name) = UPPER('n1')", false, 2},
        {"UPPER(Name) > UPPER('n')", false, 2},
        {"LOWER(Name) > LOWER('N')", false, 0},
        {"LOWER(Name) = LOWER('N1')", false, 0},
        {"UPPER(Name) = 'N1'", false, 0},
        {"TEXTSEARCH('cat' IN Notes)", false, 2},
        {"TEXTSEARCH('cat dog*' IN Notes) = False", false, 2},
        {"Extra IS NULL", false, 0},
        // A constant that the column's type cannot hold exactly, or that a
        // key cannot hold whole, is compared record by record.
        {"Score = 9007199254740993", false, 0},
        {"Score = 3", false, 2},
        {"Name = 'abcdefghij'", false, 0},
        // More than 90 percent of the records: not worth the index, unless
        // the other side of an AND is fully indexed.
        {"Qty >= 0", false, 2},
        {"Qty >= 0", true, 0},
        {"Qty >= 0 AND Name = 'x'", true, 2},
        {"Qty >= 0 AND Extra = 1", true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TFilter* f = Add(*cursor, c.Text, false, false);
        EXPECT_EQ(c.Level, cursor->GetOptimizeLevel(f->Expression, c.Thresholds, true));
        EXPECT_EQ(c.Level, cursor->GetOptimizeLevel(f->Expression, c.Thresholds, c.Thresholds));
        EXPECT_EQ(c.Level, f->Expression->OptimizeLevel);
        cursor->DropFilter(f);
    }
    // The refused side carries the mark; the rescued one is served.
    TFilter* f = Add(*cursor, "Qty >= 0", false, false);
    cursor->GetOptimizeLevel(f->Expression, true, true);
    EXPECT_EQ(1, f->Expression->Deferred);
    EXPECT_EQ(95, f->Expression->EstimatedRows);
    f = Add(*cursor, "Qty >= 0 AND Name = 'x'", false, false);
    cursor->GetOptimizeLevel(f->Expression, true, true);
    EXPECT_EQ(2, f->Expression->Left->OptimizeLevel);
    EXPECT_EQ(10, f->Expression->EstimatedRows);
    // The cursor's index is where it was.
    EXPECT_EQ(0, cursor->IndexNumber);
}

// Random expressions over a table with NULLs, ascending, descending,
// case-insensitive and compound indexes and a word index: the visible set,
// the filtered count and the order in both directions match the records
// that a reference cursor accepts one by one, with and without the
// complement scan, and again after appends, modifies and deletes made
// through the filtered cursor and through another one.
void FilterOptimiserTest::RandomFilters(int rounds) {
    std::mt19937 rng(uint32_t(ScopedSeed("ZID_FILTER_SEED", 14)));
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const std::vector<std::string> names{"amy", "Amy", "AMY", "bob", "Bo", "b", "", "zed", "Zoe"};
    const std::vector<std::string> codes{"a", "B", "c", "ab"};
    const std::vector<std::string> words{"cat", "dog", "the", "and", "catalog", "Dogma", "red", "o'neil"};
    int32_t nextId = 1;
    auto randomRow = [&](int32_t id) {
        TRow m;
        m.Id = id;
        if (pick(6)) m.Name = names[size_t(pick(int(names.size())))];
        if (pick(6)) m.Qty = pick(9) - 3;
        if (pick(5)) m.Code = codes[size_t(pick(int(codes.size())))];
        if (pick(5)) m.Flag = pick(2) == 1;
        if (pick(5)) m.Score = (pick(9) - 4) * 0.5;
        if (pick(4)) {
            std::string n;
            for (int i = pick(4); i >= 0; --i)
                n += (n.empty() ? "" : pick(2) ? " " : "-") + words[size_t(pick(8))];
            m.Notes = n;
        }
        if (pick(4)) m.Extra = pick(5);
        return m;
    };
    for (int i = 0; i < 90; ++i) Append(*cursor, randomRow(nextId++));

    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char ch : s) q += ch == '\'' ? std::string("''") : std::string(1, ch);
        return q + "'";
    };
    const char* ops[] = {"=", "<>", ">", "<", ">=", "<="};
    auto intValue = [&] { return pick(12) == 0 ? std::string("NULL") : std::to_string(pick(11) - 4); };
    auto nameValue = [&] {
        const int k = pick(14);
        if (k == 0) return std::string("NULL");
        if (k == 1) return quoted("abcdefgh");  // longer than the field
        if (k == 2) return quoted(names[size_t(pick(int(names.size())))].substr(0, 1) + "*");
        return quoted(names[size_t(pick(int(names.size())))]);
    };
    std::function<std::string(int)> gen = [&](int depth) -> std::string {
        const int kind = depth >= 3 ? pick(16) : pick(21);
        switch (kind) {
        case 0: return "Qty " + std::string(ops[pick(6)]) + " " + intValue();
        case 1: return std::to_string(pick(11) - 4) + " " + ops[pick(6)] + " Qty";
        case 2: return "Name " + std::string(ops[pick(6)]) + " " + nameValue();
        case 3: return "Code " + std::string(ops[pick(6)]) + " " + quoted(codes[size_t(pick(4))]);
        case 4:
            return std::string(pick(2) ? "UPPER" : "LOWER") + "(Name) " + ops[pick(6)] + " " +
                   (pick(2) ? "UPPER(" + nameValue() + ")" : nameValue());
        case 5: {
            const char* cols[] = {"Qty", "Name", "Code", "Flag", "Score", "Notes", "Extra"};
            return std::string(cols[pick(7)]) + (pick(2) ? " IS NULL" : " IS NOT NULL");
        }
        case 6: {
            std::string list;
            for (int i = pick(3); i >= 0; --i) list += (list.empty() ? "" : ", ") + intValue();
            return std::string("Qty ") + (pick(3) ? "IN" : "NOT IN") + " (" + list + ")";
        }
        case 7: {
            std::string list;
            for (int i = pick(3); i >= 0; --i) list += (list.empty() ? "" : ", ") + nameValue();
            return std::string(pick(2) ? "UPPER(Name)" : "Name") + (pick(3) ? " IN" : " NOT IN") + " (" +
                   list + ")";
        }
        case 8:
            return std::string("Qty ") + (pick(3) ? "BETWEEN " : "NOT BETWEEN ") +
                   std::to_string(pick(7) - 3) + " AND " + std::to_string(pick(7) - 2);
        case 9:
            return std::string("Name ") + (pick(3) ? "BETWEEN " : "NOT BETWEEN ") + nameValue() + " AND " +
                   nameValue();
        case 10: {
            const char* patterns[] = {"'b%'", "'A%'", "'%o%'", "'A_y'", "'Bo%%'", "'%'"};
            return std::string("Name ") + (pick(3) ? "LIKE " : "NOT LIKE ") + patterns[pick(6)];
        }
        case 11: {
            const char* texts[] = {"cat",  "cat dog", "ca*",         "the", "the and",
                                   "dog*", "o'neil",  "catalog red", "*"};
            std::string call = "TEXTSEARCH(" + quoted(texts[pick(9)]) + " IN Notes)";
            const int form = pick(3);
            return form == 0 ? call : call + (form == 1 ? " = True" : " <> True");
        }
        case 12: {
            const char* forms[] = {"Flag", "Flag = True", "Flag <> False", "NOT Flag"};
            return forms[pick(4)];
        }
        case 13: return "Score " + std::string(ops[pick(6)]) + " " + std::to_string((pick(9) - 4) * 0.5);
        case 14:
            return pick(2) ? "Qty + 1 > " + intValue()
                           : "Extra " + std::string(ops[pick(6)]) + " " + intValue();
        case 15: return pick(2) ? "1 = 1" : "Qty > 2.5";
        case 16:
        case 17: return "NOT (" + gen(depth + 1) + ")";
        case 18:
        case 19: return "(" + gen(depth + 1) + ") AND (" + gen(depth + 1) + ")";
        default: return "(" + gen(depth + 1) + ") OR (" + gen(depth + 1) + ")";
        }
    };
    const std::vector<int32_t> orders{0, 1, 2, 3, 4, NoIndex};
    std::vector<uint8_t> r = cursor->NewRecordBuffer();
    // The visible ids in the cursor's order, walked forward and backward.
    auto shown = [&](std::vector<int32_t>& backward) {
        std::vector<int32_t> forward;
        backward.clear();
        cursor->SetToBegin();
        while (cursor->GetNextRecord(r.data()) == 0) forward.push_back(IdOf(r.data()));
        cursor->SetToEnd();
        while (cursor->GetPriorRecord(r.data()) == 0) backward.push_back(IdOf(r.data()));
        std::reverse(backward.begin(), backward.end());
        return forward;
    };
    // The ids the reference filter accepts, in the same order.
    auto expected = [&](TFilter* check, int32_t order) {
        std::vector<int32_t> ids;
        if (reference->IndexNumber != order) reference->SetIndexNumber(order);
        std::vector<uint8_t> b = reference->NewRecordBuffer();
        reference->SetToBegin();
        while (reference->GetNextRecord(b.data()) == 0)
            if (check->Accepts(b.data())) ids.push_back(IdOf(b.data()));
        return ids;
    };
    int indexed = 0, refused = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string text = gen(0);
        const bool caseInsensitive = pick(5) == 0, noPartial = pick(5) == 0;
        SCOPED_TRACE(text + (caseInsensitive ? " [case-insensitive]" : "") +
                     (noPartial ? " [no partial]" : ""));
        TFilter* check = nullptr;
        try {
            check = Add(*reference, text, false, false, caseInsensitive, noPartial);
        } catch (const EIsamEngineError&) {
            ++refused;  // a combination the type check does not accept
            continue;
        }
        const bool complement = round % 2 == 0;
        TFilter* f = Add(*cursor, text, complement, complement, caseInsensitive, noPartial);
        if (f->OptimizeLevel > 0) ++indexed;
        const int32_t order = orders[size_t(round % orders.size())];
        cursor->SetIndexNumber(order);
        // Now and then a key range on the primary index as well.
        const bool ranged = order == 0 && round % 4 == 0;
        if (ranged) {
            std::vector<uint8_t> low = cursor->NewRecordBuffer(), high = cursor->NewRecordBuffer();
            const int32_t from = pick(nextId), to = from + pick(nextId);
            cursor->PutFieldData(1, low.data(), &from);
            cursor->PutFieldData(1, high.data(), &to);
            for (TDataCursor* c : {cursor.get(), reference.get()}) {
                c->SetIndexNumber(0);
                c->SetRange(false, low.data(), 1, high.data(), 1);
            }
        }
        cursor->ActivateFilter(f);
        std::vector<int32_t> backward, want = expected(check, order);
        ASSERT_EQ(want, shown(backward));
        ASSERT_EQ(want, backward);
        ASSERT_EQ(int32_t(want.size()), cursor->GetRecordCount());
        if (round % 10 == 0) {
            // Writes through the filtered cursor: an append, a modify and a
            // delete of visible records; then one by another cursor.
            Append(*cursor, randomRow(nextId++));
            std::vector<int32_t> now = expected(check, order);
            ASSERT_EQ(now, shown(backward));
            if (!now.empty()) {
                cursor->SetToBegin();
                for (int skip = pick(int(now.size())); skip >= 0; --skip) cursor->GetNextRecord(r.data());
                cursor->GetCurrentRecord(r.data(), true);
                TRow changed = randomRow(IdOf(r.data()));
                Fill(*cursor, changed, r);
                cursor->ModifyRecord(r.data());
                now = expected(check, order);
                ASSERT_EQ(now, shown(backward));
                ASSERT_EQ(now, backward);
            }
            if (!now.empty()) {
                cursor->SetToEnd();
                cursor->GetPriorRecord(r.data());
                cursor->DeleteRecord(r.data());
                now = expected(check, order);
                ASSERT_EQ(now, shown(backward));
                ASSERT_EQ(int32_t(now.size()), cursor->GetRecordCount());
            }
            if (reference->IndexNumber != 0) reference->SetIndexNumber(0);
            std::vector<uint8_t> b = reference->NewRecordBuffer();
            reference->SetToBegin();
            for (int skip = pick(20); skip >= 0 && reference->GetNextRecord(b.data()) == 0; --skip) {}
            if (!reference->AtEnd) reference->DeleteRecord(b.data());
            Append(*reference, randomRow(nextId++));
            now = expected(check, order);
            ASSERT_EQ(now, shown(backward));
            ASSERT_EQ(now, backward);
            ASSERT_EQ(int32_t(now.size()), cursor->GetRecordCount());
        }
        cursor->DropFilter(f);
        reference->DropFilter(check);
        if (ranged)
            for (TDataCursor* c : {cursor.get(), reference.get()}) c->ResetRange();
    }
    // The optimiser took part in a good share of the expressions.
    EXPECT_GT(indexed, rounds / 3);
    EXPECT_LT(refused, rounds / 10);
}

TEST_F(FilterOptimiserTest, RandomFiltersMatchRecordByRecordEvaluation) {
    RandomFilters(ScopedSeed("ZID_FILTER_ROUNDS", 1500));
}

TEST_F(FilterOptimiserKeyListTest, RandomFiltersMatchRecordByRecordEvaluation) {
    RandomFilters(ScopedSeed("ZID_FILTER_ROUNDS", 1500) / 3);
}

// Under a collation, strings sharing a prefix need not lie together in an
// index: prefix compares stay record by record, the rest uses the indexes.
TEST_F(FilterOptimiserLocaleTest, RandomFiltersMatchRecordByRecordEvaluation) {
    RandomFilters(ScopedSeed("ZID_FILTER_ROUNDS", 1500) / 3);
}

// A chained callback filter is asked only about the records that pass the
// filters before it, and again when one of those is switched off.
TEST_F(FilterOptimiserTest, ChainedCallbackSeesOnlyTheSurvivors) {
    for (int32_t id = 1; id <= 40; ++id) {
        TRow m;
        m.Id = id;
        m.Qty = id % 4;
        Append(*cursor, m);
    }
    TFilter* indexed = Add(*cursor, "Qty = 1", true, true);
    int asked = 0;
    TFilter* callback = nullptr;
    cursor->AddFilter(0, "", callback, false, false, true, true, true,
                      [&](TDataCursor& c, const uint8_t* record, int32_t) {
                          ++asked;
                          int32_t id = 0;
                          c.GetFieldData(1, record, &id);
                          return id > 20;
                      });
    cursor->ActivateFilter(indexed);
    cursor->ActivateFilter(callback);
    EXPECT_EQ(0, callback->OptimizeLevel);
    EXPECT_EQ(10, asked);
    EXPECT_EQ(5, cursor->GetRecordCount());
    // Without the first filter the callback is asked about every record.
    asked = 0;
    cursor->DeactivateFilter(indexed);
    EXPECT_EQ(40, asked);
    EXPECT_EQ(20, cursor->GetRecordCount());
    asked = 0;
    cursor->ActivateFilter(nullptr);
    EXPECT_EQ(10, asked);
    EXPECT_EQ(5, cursor->GetRecordCount());
}

// Record-by-record evaluation reads dense candidates in blocks past the
// cache: enciphered slots are deciphered, records changed in the cache and
// not yet written count as changed, deleted slots never pass.
TEST_F(TablesFixture, BlockReadsOfEvaluationSeeEncipheredAndCachedRecords) {
    std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger), MakeField(2, "Val", dtInteger)};
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0].SetFieldNumber(0, 1);
    defs[0].SetUnique(true);
    {
        TDataCursor c(database);
        c.SetTableName("e");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 0, fields.data(), 2, true, -1, 512, 1024, "", "secret", true, 0);
    }
    session->AddPassword("secret");
    TDataCursor c(database);
    c.SetTableName("e");
    c.Open();
    std::vector<uint8_t> r = c.NewRecordBuffer();
    for (int32_t id = 1; id <= 3000; ++id) {
        c.InitRecord(r.data());
        const int32_t val = id % 10;
        c.PutFieldData(1, r.data(), &id);
        c.PutFieldData(2, r.data(), &val);
        c.AppendRecord(r.data());
    }
    c.FlushBuffers(true, false, true, true, true);
    // Change every 7th record to 9 and delete every 11th; the model counts.
    int32_t expected = 0;
    for (int32_t id = 1; id <= 3000; ++id) {
        std::vector<uint8_t> key = c.NewRecordBuffer();
        c.PutFieldData(1, key.data(), &id);
        ASSERT_TRUE(c.Find(false, key.data(), r.data(), 0, false, 0));
        if (id % 11 == 0) {
            c.DeleteRecord(r.data());
            continue;
        }
        int32_t val = id % 10;
        if (id % 7 == 0) {
            c.GetCurrentRecord(r.data(), true);
            val = 9;
            c.PutFieldData(2, r.data(), &val);
            c.ModifyRecord(r.data());
        }
        expected += val >= 8 ? 1 : 0;
    }
    TFilter* f = nullptr;
    c.AddFilter(0, "Val >= 8", f, false, false, true, true, false);
    c.ActivateFilter(f);
    EXPECT_EQ(0, f->OptimizeLevel);
    EXPECT_EQ(expected, c.GetRecordCount());
}
