// WHERE conditions on one table narrow that table's cursor: to a stretch of
// an index's keys where one part of the condition names one, else as a
// filter rated and built by the cursor's filter optimiser; conditions the
// cursor cannot carry stay row tests of the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/tables/data_cursor.h"
#include "sql_fixture.h"

namespace {

class WhereIndex : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        // Id (primary key), X (NULL in row 5), G
        IntegerTable("t", {"Id", "X", "G"}, {{1, 30, 1}, {2, 10, 2}, {3, 20, 1}, {4, 10, 2}, {5}}, true);
        IntegerTable("u", {"Id", "Name"}, {{1, 100}, {2, 200}, {9, 900}});
    }
    // Plans text through the execution-time placing of its conditions.
    std::unique_ptr<TQueryStatement> Placed(const std::string& text) {
        auto statement = Prepare(text);
        TDataQuery& q = *statement->Query;
        q.OpenSourceTables();
        q.BuildJoinTree();
        q.RemoveRedundantLinks();
        q.CheckConditions();
        q.ResetSourceFilters();
        q.ApplyWhereFilters(1);
        q.ReorderJoins();
        q.ApplyWhereFilters(0);
        return statement;
    }
    TSourceTable& Table(TQueryStatement& s, const std::string& name) {
        for (auto& t : s.Query->SourceTables)
            if (t->CorrelationName == name) return *t;
        throw std::runtime_error("no table " + name);
    }
};

}  // namespace

TEST_F(WhereIndex, ConditionsOnOneTableNarrowItsCursor) {
    enum THow { KeyRange, Filter, RowTest };
    const struct {
        const char* Sql;
        THow How;       // a key range of an index, a filter of t's cursor, or a test of each row
        int32_t Count;  // t's rows under its conditions
    } cases[] = {
        {"SELECT * FROM t WHERE Id > 2", KeyRange, 3},
        {"SELECT * FROM t WHERE Id > 2 AND G = 1", KeyRange, 1},
        {"SELECT * FROM t WHERE G = 1 AND Id BETWEEN 2 AND 4", KeyRange, 1},
        {"SELECT * FROM t WHERE Id IN (4, 1)", KeyRange, 2},
        {"SELECT * FROM t, u WHERE t.Id = u.Id AND t.Id IN (1, 2, 3)", KeyRange, 3},
        // An equality on the unique key: a stretch of one key at most, the
        // other parts tested on its row.
        {"SELECT * FROM t WHERE Id = 3", KeyRange, 1},
        {"SELECT * FROM t WHERE Id = 9", KeyRange, 0},
        {"SELECT * FROM t WHERE G = 2 AND X = 10 AND Id = 4", KeyRange, 1},
        {"SELECT * FROM t WHERE Id > 1 AND Id = 2 AND G = 1", KeyRange, 0},
        // No stretch of keys holds the rows: the optimiser's bitmap.
        {"SELECT * FROM t WHERE NOT (Id BETWEEN 2 AND 4)", Filter, 2},
        {"SELECT * FROM t WHERE Id < 2 OR Id > 4", Filter, 2},
        // Nothing indexed: a row test of the scan, the table unfiltered.
        {"SELECT * FROM t WHERE X IS NULL OR G = 1", RowTest, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto statement = Placed(c.Sql);
        TSourceTable& t = Table(*statement, "t");
        EXPECT_EQ(c.How == KeyRange, t.HasKeyRange());
        EXPECT_EQ(c.How == KeyRange, t.Cursor->RangeActive);
        EXPECT_EQ(c.How == Filter ? 1 : 0, t.Cursor->FilterCount());
        EXPECT_EQ(c.How == RowTest ? 0u : 1u, t.TableFilterCount());  // a row test: the query's
        EXPECT_EQ(c.Count, t.FilteredRecordCount());
        statement->Query->ResetSourceFilters();
        EXPECT_EQ(0, t.Cursor->FilterCount());
        EXPECT_FALSE(t.Cursor->RangeActive);
        EXPECT_EQ(5, t.Cursor->GetRecordCount());
    }
}

// A join restricts its target through a filter of the target's cursor with
// the rows above bound as constants; the combined rows are those of the
// row-by-row join, left-outer rows without a match included once.
TEST_F(WhereIndex, JoinsFilterTheirTargetsCursor) {
    const struct {
        const char* Sql;
        const char* Rows;  // t.Id/u.Id, sorted
    } cases[] = {
        {"SELECT * FROM t INNER JOIN u ON t.Id = u.Id", "1/1 2/2"},
        {"SELECT * FROM t LEFT OUTER JOIN u ON t.Id = u.Id", "1/1 2/2 3/- 4/- 5/-"},
        {"SELECT * FROM t LEFT OUTER JOIN u ON u.Id < t.G", "1/- 2/1 3/- 4/1 5/-"},
        {"SELECT * FROM t INNER JOIN u ON u.Id = t.G AND u.Name > 150", "2/2 4/2"},
        {"SELECT * FROM t INNER JOIN u ON t.X IS NULL OR u.Id = t.Id + 7", "2/9 5/1 5/2 5/9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto statement = Placed(c.Sql);
        TSourceTable& driver = *statement->Query->SourceTables.front();
        TSourceTable& t = Table(*statement, "t");
        TSourceTable& u = Table(*statement, "u");
        auto id = [](TSourceTable& s) {
            int32_t v = 0;
            return s.AtEnd || s.Cursor->GetFieldData(1, s.RecordBuffer.data(), &v) ? std::string("-")
                                                                                   : std::to_string(v);
        };
        std::vector<std::string> rows;
        for (bool ok = driver.FirstWithJoins(0); ok; ok = driver.NextWithJoins())
            rows.push_back(id(t) + "/" + id(u));
        std::sort(rows.begin(), rows.end());
        std::string joined;
        for (const auto& r : rows) joined += (joined.empty() ? "" : " ") + r;
        EXPECT_EQ(c.Rows, joined);
        ASSERT_FALSE(driver.Joins.empty());
        EXPECT_TRUE(driver.Joins.front()->CarriedByCursor());
    }
}

// The plan's readout of where each WHERE condition went and how much of it
// the cursor's indexes answer: 2 fully from an index, 1 an AND whose first
// part an index answers, 0 tested row by row.
TEST_F(WhereIndex, PlansShowTheOptimisationLevelOfEachCondition) {
    const struct {
        const char* Sql;
        const char* Levels;  // t's condition levels, then "ROW" when a row test remains
    } cases[] = {
        {"SELECT * FROM t WHERE Id > 2", "t[2]"},
        {"SELECT * FROM t WHERE Id IN (1, 3) OR Id IS NULL", "t[2]"},
        {"SELECT * FROM t WHERE Id > 2 AND G = 1", "t[1]"},
        {"SELECT * FROM t WHERE G = 1 AND Id > 2", "t[1]"},
        {"SELECT * FROM t WHERE NOT (Id BETWEEN 2 AND 4)", "t[2]"},
        {"SELECT * FROM t WHERE X IS NULL OR G = 1", "t[] ROW"},
        // on a join's target an unindexed condition tests the combined rows
        {"SELECT * FROM t, u WHERE t.Id = u.Id AND t.Id IN (1, 2, 3) AND u.Name > 100", "t[2] u[] ROW"},
        // on a table of its own it filters that table's rows one by one
        {"SELECT * FROM t, u WHERE t.Id IN (1, 2) AND u.Name > 100", "t[2] u[0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto statement = Placed(c.Sql);
        std::string dump;
        for (const char* name : {"t", "u"}) {
            auto& tables = statement->Query->SourceTables;
            if (std::none_of(tables.begin(), tables.end(),
                             [&](auto& s) { return s->CorrelationName == name; }))
                continue;
            std::string levels;
            for (auto level : Table(*statement, name).ConditionLevels())
                levels += (levels.empty() ? "" : ",") + std::to_string(level);
            dump += (dump.empty() ? "" : " ") + std::string(name) + "[" + levels + "]";
        }
        if (statement->Query->RowFilter) dump += " ROW";
        EXPECT_EQ(c.Levels, dump);
    }
}
