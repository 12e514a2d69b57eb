// The planner's join tree and the nested-loop scan over engine cursors: the
// plan of each query as a readable line, and the combined rows each join
// kind gives on small fixed tables.
#include <gtest/gtest.h>

#include "dbengine/core/errors.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "sql_fixture.h"
#include "sql_test_util.h"

namespace {

const char* KindName(std::uint8_t kind) {
    static const char* const names[] = {"seq", "inner", "left", "right"};
    return kind < 4 ? names[kind] : "?";
}

// "a:1 ->b inner (= a.X b.Y); b:2 | JC ... | WHERE ..." in list order.
std::string DumpPlan(const TQueryStatement& statement) {
    const TDataQuery& q = *statement.Query;
    std::string out;
    for (const auto& table : q.SourceTables) {
        if (!out.empty()) out += "; ";
        out += table->CorrelationName + ":" + std::to_string(table->Level);
        if (table->TableFilterCount() > 0) out += " filtered";
        for (const auto& join : table->Joins) {
            out += std::string(" ->") + join->Target->CorrelationName + " " + KindName(join->Kind);
            if (join->Condition) out += " " + DumpExpression(join->Condition, &statement);
        }
    }
    if (q.JoinConditionExpression) out += " | JC " + DumpExpression(q.JoinConditionExpression, &statement);
    if (q.WhereExpression) out += " | WHERE " + DumpExpression(q.WhereExpression, &statement);
    if (q.RowFilter) out += " | ROW " + DumpExpression(q.RowFilter, &statement);
    return out;
}

class JoinPlan : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        IntegerTable("a", {"Id", "X"}, {{1, 10}, {2, 20}, {3, 30}});
        IntegerTable("b", {"Id", "Y"}, {{1, 10}, {2, 10}, {3, 30}, {4, 40}});
        IntegerTable("c", {"Id", "X"}, {{1, 1}, {3, 3}});
        IntegerTable("n", {"Id", "X"}, {{10}, {11}});  // X NULL
    }

    // Prepares and plans text; the plan's dump or "ERROR <message>".
    // With execute, the execution-time steps follow: the WHERE conditions are
    // placed and a smaller table may drive an inner join.
    std::string Plan(const std::string& text, std::unique_ptr<TQueryStatement>* keep = nullptr,
                     bool execute = false) {
        std::unique_ptr<TQueryStatement> statement;
        try {
            statement = Prepare(text);
            TDataQuery& q = *statement->Query;
            q.OpenSourceTables();
            q.BuildJoinTree();
            q.RemoveRedundantLinks();
            q.CheckConditions();
            if (execute) {
                q.ResetSourceFilters();
                q.ApplyWhereFilters(1);
                q.ReorderJoins();
                q.ApplyWhereFilters(0);
            }
        } catch (const EIsamEngineError& e) { return "ERROR " + e.Context().Message; }
        std::string dump = DumpPlan(*statement);
        if (keep) *keep = std::move(statement);
        return dump;
    }

    // The Id of every table in FROM order per combined row ("-" for a table
    // standing at its end), rows separated by blanks.
    std::string Scan(const std::string& text, std::unique_ptr<TQueryStatement>* keep = nullptr) {
        std::unique_ptr<TQueryStatement> statement;
        const std::string plan = Plan(text, &statement, true);
        if (!statement) return plan;
        TDataQuery& q = *statement->Query;
        std::vector<TSourceTable*> byFrom;
        for (auto& t : q.SourceTables) byFrom.push_back(t.get());
        std::sort(byFrom.begin(), byFrom.end(), [](const TSourceTable* x, const TSourceTable* y) {
            return x->FromPosition < y->FromPosition;
        });
        std::unique_ptr<TExpressionEvaluator> conditions, where;
        if (q.JoinConditionExpression)
            conditions = std::make_unique<TExpressionEvaluator>(q.JoinConditionExpression, nullptr, 0,
                                                                &ReadSourceColumn);
        if (q.RowFilter)
            where = std::make_unique<TExpressionEvaluator>(q.RowFilter, nullptr, 0, &ReadSourceColumn);
        std::string rows;
        TSourceTable& driver = *q.SourceTables.front();
        for (bool ok = driver.FirstWithJoins(0); ok; ok = driver.NextWithJoins()) {
            if ((conditions && !conditions->IsTrue(nullptr)) || (where && !where->IsTrue(nullptr))) continue;
            std::string row;
            for (TSourceTable* t : byFrom) {
                if (!row.empty()) row += "/";
                int32_t id = 0;
                const bool isNull =
                    t->Cursor->ReadFieldValue(*t->Cursor->FieldDefByNumber(1), t->RecordBuffer.data(), &id);
                row += isNull ? "-" : std::to_string(id);
            }
            rows += (rows.empty() ? "" : " ") + row;
        }
        if (keep) *keep = std::move(statement);
        return rows;
    }
};

struct PlanCase {
    const char* sql;
    const char* plan;
};

TEST_F(JoinPlan, PlansShowJoinOrderAndWhereEachConditionWent) {
    const PlanCase cases[] = {
        // a WHERE comparison between two tables becomes an inner join, either way round
        {"SELECT * FROM a, b WHERE a.X = b.Y", "a:1 ->b inner (= a.X b.Y); b:2"},
        {"SELECT * FROM a, b WHERE b.Y = a.X", "a:1 ->b inner (= a.X b.Y); b:2"},
        // an OR over two tables is evaluated on each combined row
        {"SELECT * FROM a, b WHERE a.X = b.Y OR a.Id = 1",
         "a:1 ->b seq; b:2 | JC (OR (= a.X b.Y) (= a.Id 1))"},
        // a condition between outer-joined tables stays out of the outer join
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.Y WHERE a.Id = b.Id",
         "a:1 ->b left (= a.X b.Y); b:2 | JC (= a.Id b.Id)"},
        // a right outer join is b left outer join a, b first
        {"SELECT * FROM a RIGHT OUTER JOIN b ON a.X = b.Y", "b:1 ->a left (= b.Y a.X); a:2"},
        // a NOT over a join condition keeps its negation: it goes whole to the row conditions
        {"SELECT * FROM a, b WHERE NOT (a.X = b.Y)", "a:1 ->b seq; b:2 | JC (NOT (= a.X b.Y))"},
        {"SELECT * FROM a, b WHERE a.Id = 2 AND NOT (a.X = b.Y AND b.Id = 1)",
         "a:1 ->b seq; b:2 | JC (NOT (AND (= a.X b.Y) (= b.Id 1))) | WHERE (= a.Id 2)"},
        // single-table conditions stay in WHERE for the cursors
        {"SELECT * FROM a, b WHERE a.X = b.Y AND b.Id > 1",
         "a:1 ->b inner (= a.X b.Y); b:2 | WHERE (> b.Id 1)"},
        // an unqualified column several tables have belongs to the first in FROM order (b), not to
        // the first of the list, which the right outer join made c
        {"SELECT * FROM b RIGHT OUTER JOIN c ON b.Id = c.Id, a WHERE a.X = Id",
         "c:1 ->b left (= c.Id b.Id); b:2 ->a inner (= b.Id a.X); a:3"},
        {"SELECT * FROM b RIGHT OUTER JOIN c ON b.Id = c.Id, a WHERE a.Id = X",
         "c:1 ->a inner (= c.X a.Id) ->b left (= c.Id b.Id); b:2; a:3"},
        // a second inner join to a table that is already a join target
        {"SELECT * FROM a INNER JOIN b ON a.X = b.Y INNER JOIN c ON a.Id = c.Id WHERE c.X = b.Id",
         "ERROR Internal join error - table correlation name \"c\" is target of multiple join conditions in "
         "WHERE "
         "or JOIN clause"},
        {"SELECT * FROM a INNER JOIN b ON 1 = 1",
         "ERROR Internal join error - JOIN clause expression for table \"b\" is invalid"},
        {"SELECT * FROM a, b WHERE a.X + b.Y = 3", "a:1 ->b seq; b:2 | JC (= (+ a.X b.Y) 3)"},
        {"SELECT * FROM a, b WHERE a.X + b.Y = b.Id", "ERROR The join condition cannot contain multiple "
                                                      "table correlation names in either the left or right "
                                                      "operand in WHERE clause"},
        // a root of a further table becomes its join target
        {"SELECT * FROM a, b, c WHERE b.Id = c.Id AND a.X = b.Y",
         "a:1 ->b inner (= a.X b.Y); b:2 ->c inner (= b.Id c.Id); c:3"},
    };
    for (const auto& c : cases) {
        const auto nodes = ExpTokenPool().OutstandingCount();
        const std::string got = Plan(c.sql);
        EXPECT_EQ(ExpTokenPool().OutstandingCount(), nodes) << "nodes leaked by " << c.sql;
        if (std::string(c.plan) == "ERROR")
            EXPECT_EQ(got.rfind("ERROR", 0), 0u) << c.sql << " -> " << got;
        else
            EXPECT_EQ(got, c.plan) << c.sql;
    }
}

TEST_F(JoinPlan, AtExecutionConditionsArePlacedAndASmallerTableDrives) {
    const PlanCase cases[] = {
        {"SELECT * FROM a, b WHERE a.X = b.Y AND b.Id > 1",
         "a:1 ->b inner (= a.X b.Y); b:2 | WHERE (> b.Id 1) | ROW (> b.Id 1)"},
        {"SELECT * FROM a, b WHERE a.Id > 1", "a:1 filtered ->b seq; b:2 | WHERE (> a.Id 1)"},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.Y WHERE b.Id = 2",
         "a:1 ->b left (= a.X b.Y); b:2 | WHERE (= b.Id 2) | ROW (= b.Id 2)"},
        {"SELECT * FROM b, c WHERE b.Id = c.Id", "c:1 ->b inner (= c.Id b.Id); b:2"},
        {"SELECT * FROM b, c WHERE b.Id = c.Id NOJOINOPTIMIZE", "b:1 ->c inner (= b.Id c.Id); c:2"},
        {"SELECT * FROM a, b WHERE a.Id = b.Id", "a:1 ->b inner (= a.Id b.Id); b:2"},
        // equal counts change nothing
        {"SELECT * FROM a, a z WHERE a.Id = z.Id", "a:1 ->z inner (= a.Id z.Id); z:2"},
    };
    for (const auto& c : cases) EXPECT_EQ(Plan(c.sql, nullptr, true), c.plan) << c.sql;
}

TEST_F(JoinPlan, TheInnerFilterIsPreparedOncePerStatement) {
    std::unique_ptr<TQueryStatement> statement;
    Plan("SELECT * FROM a INNER JOIN b ON a.X = b.Y", &statement, true);
    ASSERT_TRUE(statement);
    TSourceTable& driver = *statement->Query->SourceTables.front();
    ASSERT_TRUE(driver.FirstWithJoins(0));
    const TExpToken* prepared = driver.Joins.front()->PreparedFilter();
    ASSERT_NE(prepared, nullptr);
    int rows = 1;
    while (driver.NextWithJoins()) {
        EXPECT_EQ(driver.Joins.front()->PreparedFilter(), prepared);
        ++rows;
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(JoinPlan, SourceTablesOpenInTheNamedDatabase) {
    TDataDirectory* memory = session->OpenDataDirectory("Memory", "");
    TDataDirectory* saved = database;
    database = memory;
    IntegerTable("m", {"Id"}, {{7}});
    database = saved;
    EXPECT_EQ(Scan("SELECT * FROM \"Memory/m\", c"), "7/1 7/3");
    EXPECT_EQ(Scan("SELECT * FROM a x, b x"),
              "ERROR Duplicate table correlation name 'x' found in source tables");
    const std::string missing = Plan("SELECT * FROM nothere");
    EXPECT_EQ(missing.rfind("ERROR", 0), 0u) << missing;
}

TEST_F(JoinPlan, LastWithJoinsStopsAtTheLastCombinedRow) {
    std::unique_ptr<TQueryStatement> statement;
    Plan("SELECT * FROM b INNER JOIN c ON b.Id = c.X", &statement, true);
    ASSERT_TRUE(statement);
    TSourceTable& driver = *statement->Query->SourceTables.front();
    ASSERT_EQ(driver.CorrelationName, "c");  // the smaller table drives
    ASSERT_TRUE(driver.LastWithJoins(0));
    TSourceTable& inner = *driver.Joins.front()->Target;
    int32_t id = 0;
    inner.Cursor->ReadFieldValue(*inner.Cursor->FieldDefByNumber(1), inner.RecordBuffer.data(), &id);
    EXPECT_EQ(id, 3);
    // c has two rows: one step back, then past its first
    EXPECT_TRUE(driver.Prior());
    EXPECT_FALSE(driver.Prior());
    EXPECT_TRUE(driver.AtBeginning);
}

struct ScanCase {
    const char* sql;
    const char* rows;
};

TEST_F(JoinPlan, TheScanGivesTheCombinedRowsOfEachJoinKind) {
    const ScanCase cases[] = {
        {"SELECT * FROM a INNER JOIN b ON a.X = b.Y", "1/1 1/2 3/3"},
        {"SELECT * FROM a, b WHERE b.Y = a.X", "1/1 1/2 3/3"},
        // an outer row without a match once, its target at its end
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.Y", "1/1 1/2 2/- 3/3"},
        {"SELECT * FROM a RIGHT OUTER JOIN b ON a.X = b.Y", "1/1 1/2 3/3 -/4"},
        {"SELECT * FROM c LEFT OUTER JOIN b ON c.X = b.Y", "1/- 3/-"},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.Y WHERE a.Id = b.Id", "1/1 3/3"},
        {"SELECT * FROM a, b WHERE NOT (a.X = b.Y)", "1/3 1/4 2/1 2/2 2/3 2/4 3/1 3/2 3/4"},
        {"SELECT * FROM a, b WHERE a.X = b.Y OR a.Id = 2", "1/1 1/2 2/1 2/2 2/3 2/4 3/3"},
        {"SELECT * FROM c, a", "1/1 1/2 1/3 3/1 3/2 3/3"},
        // chains: an outer join below an inner one, and two outer joins
        {"SELECT * FROM a INNER JOIN b ON a.X = b.Y LEFT OUTER JOIN c ON b.Id = c.Id", "1/1/1 1/2/- 3/3/3"},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.Y LEFT OUTER JOIN c ON b.Id = c.Id",
         "1/1/1 1/2/- 2/-/- 3/3/3"},
        {"SELECT * FROM a INNER JOIN b ON a.X = b.Y INNER JOIN c ON b.Id = c.Id", "1/1/1 3/3/3"},
        // below an unmatched outer row every table stands at its end, also
        // where the join would match the NULLs of its end
        {"SELECT * FROM c LEFT OUTER JOIN b ON c.X = b.Y LEFT OUTER JOIN n ON n.X = b.Id", "1/-/- 3/-/-"},
        {"SELECT * FROM c LEFT OUTER JOIN b ON c.X = b.Y INNER JOIN n ON b.Id = n.X", "1/-/- 3/-/-"},
        {"SELECT * FROM c LEFT OUTER JOIN b ON c.X = b.Y LEFT OUTER JOIN n ON n.X = b.Id LEFT OUTER JOIN a "
         "ON a.Id = n.Id",
         "1/-/-/- 3/-/-/-"},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.Y LEFT OUTER JOIN n ON n.X = b.Id",
         "1/1/- 1/2/- 2/-/- 3/3/-"},
        // single-table conditions: on the driving table's rows, on an inner target's, on an outer target's
        {"SELECT * FROM a, b WHERE a.X = b.Y AND b.Id > 1", "1/2 3/3"},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.Y WHERE a.Id > 1", "2/- 3/3"},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.Y WHERE b.Id = 2", "1/2"},
        {"SELECT * FROM a, b WHERE a.Id = 2 AND NOT (a.X = b.Y AND b.Id = 1)", "2/1 2/2 2/3 2/4"},
        // the smaller table drives; the rows are the same
        {"SELECT * FROM b, c WHERE b.Id = c.Id", "1/1 3/3"},
        // a source row whose inner join finds nothing is skipped
        {"SELECT * FROM b INNER JOIN c ON b.Id = c.X", "1/1 3/3"},
    };
    for (const auto& c : cases) {
        const auto nodes = ExpTokenPool().OutstandingCount();
        EXPECT_EQ(Scan(c.sql), c.rows) << c.sql;
        EXPECT_EQ(ExpTokenPool().OutstandingCount(), nodes) << "nodes leaked by " << c.sql;
    }
}

// An equality join onto a column reads its target once into a lookup and
// lists, for each outer row, the rows with the outer value: the same rows in
// the same order as the filter of the target's cursor that the same join
// gets when its column stands in an expression (no lookup serves that).
TEST_F(JoinPlan, AnEqualityJoinListsTheTargetRowsOfItsLookupInTheCursorsOrder) {
    // Keyed on Id, appended out of key order: the cursor reads in key order.
    IntegerTable("k", {"Id", "Y"}, {{5, 10}, {1, 30}, {3, 10}, {2, 10}, {4, 30}}, true);
    const struct {
        const char* sql;  // "~" stands for the join column, once plain and once as "~ + 0"
        const char* rows;
    } cases[] = {
        {"SELECT * FROM a INNER JOIN k ON a.X = ~", "1/2 1/3 1/5 3/1 3/4"},
        {"SELECT * FROM a LEFT OUTER JOIN k ON a.X = ~ AND k.Id <> 3", "1/2 1/5 2/- 3/1 3/4"},
        {"SELECT * FROM a, k WHERE ~ = a.X AND a.Id > 1", "3/1 3/4"},
        // the target's own conditions, served by its primary index, hold for
        // every outer row
        {"SELECT * FROM a INNER JOIN k ON a.X = ~ WHERE k.Id < 2 OR k.Id > 3", "1/5 3/1 3/4"},
        // NULL equals NULL in this dialect: an outer NULL finds the NULLs
        {"SELECT * FROM n INNER JOIN n m ON n.X = ~", "10/10 10/11 11/10 11/11"},
        // the smaller table drives, the lookup serves the larger
        {"SELECT * FROM k, a WHERE a.X = ~", "2/1 3/1 5/1 1/3 4/3"},
    };
    for (const auto& c : cases) {
        for (const bool plain : {true, false}) {
            std::string sql = c.sql;
            const std::string table = sql.find(" n m ") != std::string::npos ? "m" : "k";
            const std::string column = table + (table == "m" ? ".X" : ".Y");
            sql.replace(sql.find('~'), 1, plain ? column : column + " + 0");
            SCOPED_TRACE(sql);
            std::unique_ptr<TQueryStatement> statement;
            EXPECT_EQ(Scan(sql, &statement), c.rows);
            ASSERT_TRUE(statement);
            const TSourceTable& driver = *statement->Query->SourceTables.front();
            ASSERT_EQ(driver.Joins.size(), 1u);
            EXPECT_EQ(driver.Joins.front()->ServedByLookup(), plain);
        }
    }
}

}  // namespace
