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
#include "support/filter_differential.h"
#include "tables_fixture.h"

using namespace filter_differential;

// Two cursors on the table "f" of support/filter_differential.h.
class FilterOptimiserTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        ConfigureEngine();
        CreateTable(database, localeId);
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

    // Settings the table's files read when they open.
    virtual void ConfigureEngine() {}
    int32_t IdOf(const uint8_t* r) { return filter_differential::IdOf(*cursor, r); }
    void RandomFilters(int rounds) {
        filter_differential::RandomFilters(cursor.get(), reference.get(), rounds);
    }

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

// The key list again, with caches too small for the table: the list then
// comes from a walk of the index's leaves (records not cached), or there is
// none and the steps walk the leaves, gathering the shown records over
// several of them (neither cached).
struct TCacheCounts {
    const char* Name;
    int32_t DataBuffers, IndexPages;
};

class FilterOptimiserSmallCacheTest : public FilterOptimiserKeyListTest,
                                      public ::testing::WithParamInterface<TCacheCounts> {
protected:
    void ConfigureEngine() override {
        engine->MaxTableDataBufferCount = GetParam().DataBuffers;
        if (GetParam().IndexPages > 0) engine->MaxTableIndexBufferCount = GetParam().IndexPages;
    }
};

TEST_P(FilterOptimiserSmallCacheTest, RandomFiltersMatchRecordByRecordEvaluation) {
    RandomFilters(ScopedSeed("ZID_FILTER_ROUNDS", 1500) / 3);
}

INSTANTIATE_TEST_SUITE_P(Caches, FilterOptimiserSmallCacheTest,
                         ::testing::Values(TCacheCounts{"RecordsUncached", 8, 0},
                                           TCacheCounts{"NeitherCached", 8, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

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
