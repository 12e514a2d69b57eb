// SELECT against SQLite on a local database (the generator and the
// comparison are in support/sql_differential.h, with the dialect rules).
//
// ZID_SQLDIFF_SEED picks the query stream (default 1); ZID_SQLDIFF_COUNT the
// number of queries (default a short run), ZID_SQLDIFF_WRITES the number of
// changes of the write test, ZID_SQLDIFF_KEYS those of the key-change test. A failing query is printed with
// both engines' rows; its minimised form joins the table of fixed cases below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "sql_fixture.h"
#include "support/sql_differential.h"

namespace {

using namespace sql_differential;

class DifferentialSql : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        TSqlComparison::CreateAll(database);
        lite_ = std::make_unique<TSqlComparison>();
    }
    void TearDown() override {
        lite_.reset();
        SqlFixture::TearDown();
    }
    std::string Compare(const TQueryPair& q) { return lite_->Compare(database, q); }

    std::unique_ptr<TSqlComparison> lite_;
};

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text && *text ? unsigned(std::strtoul(text, nullptr, 10)) : fallback;
}

// Faults the generated queries found, minimised: {ours, SQLite's when it
// differs, the order is unique}.
TEST_F(DifferentialSql, FoundCasesGiveSQLitesRows) {
    const struct {
        const char* ours;
        const char* theirs;
        bool ordered;
    } cases[] = {
        // a condition on three tables keeps the join order (reversed, it
        // read a table not yet positioned)
        {"SELECT a.Id, c.Id FROM a INNER JOIN b ON a.K = b.Id INNER JOIN c ON b.K = c.Id WHERE a.N < c.N",
         nullptr, false},
        {"SELECT a.Id, c.Id FROM a INNER JOIN b ON a.K = b.Id INNER JOIN c ON b.K = c.Id AND a.Id <= c.F",
         nullptr, false},
        // IS NULL in the ON of a right join that the planner turns round
        {"SELECT a.Id, b.Id FROM a RIGHT OUTER JOIN b ON a.K = b.Id AND a.N IS NULL", nullptr, false},
        {"SELECT a.Id, b.Id FROM a RIGHT OUTER JOIN b ON a.K = b.Id AND a.S IS NOT NULL", nullptr, false},
        // an indexed WHERE condition on a table joined below an outer join
        // drops the combined row, not only the table's own rows
        {"SELECT a.Id, b.Id, c.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id INNER JOIN c ON b.K = c.Id WHERE "
         "c.K = 3",
         "SELECT a.Id, b.Id, c.Id FROM a LEFT OUTER JOIN (b INNER JOIN c ON b.K = c.Id) ON a.K = b.Id WHERE "
         "c.K = 3",
         false},
        {"SELECT COUNT(*) FROM a LEFT OUTER JOIN b ON a.K = b.Id INNER JOIN c ON b.K = c.Id WHERE c.Id "
         "BETWEEN 7 AND 0",
         "SELECT COUNT(*) FROM a LEFT OUTER JOIN (b INNER JOIN c ON b.K = c.Id) ON a.K = b.Id "
         "WHERE c.Id BETWEEN 7 AND 0",
         false},
        // below an outer row without a match the tables stand at their
        // ends: a join onto a nullable reference matches nothing there
        {"SELECT a.Id, b.Id, c.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id LEFT OUTER JOIN c ON c.K = b.Id",
         nullptr, false},
        {"SELECT a.Id, b.Id, c.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id INNER JOIN c ON b.Id = c.K",
         "SELECT a.Id, b.Id, c.Id FROM a LEFT OUTER JOIN (b INNER JOIN c ON b.Id = c.K) ON a.K = b.Id",
         false},
        // COUNT of a group whose values are all NULL is 0
        {"SELECT a.N, COUNT(a.N), COUNT(a.F) FROM a GROUP BY a.N", nullptr, false},
        {"SELECT b.N, COUNT(a.Id) FROM a RIGHT OUTER JOIN b ON a.K = b.Id GROUP BY b.N", nullptr, false},
        // HAVING's aggregate over a column that is no result column of its own
        {"SELECT a.N, SUM(a.Id) FROM a GROUP BY a.N HAVING SUM(a.Id) > 2", nullptr, false},
        {"SELECT b.S, SUM(a.Id) FROM a INNER JOIN b ON a.K = b.Id GROUP BY b.S HAVING SUM(a.Id) > 2", nullptr,
         false},
    };
    for (const auto& c : cases) {
        TQueryPair q{c.ours, c.theirs ? c.theirs : c.ours, {}, c.ordered};
        EXPECT_EQ(Compare(q), "") << c.ours;
    }
}

// MIN or MAX alone over a string column whose index ignores case: the
// column's order decides, as for both together and for ORDER BY (the
// index's ends hold case variants of the answer).
TEST_F(DifferentialSql, MinAndMaxOverCaseInsensitiveIndexGiveSQLitesRows) {
    for (const char* change : {"CREATE TABLE n (s CHAR(4), f INTEGER)", "INSERT INTO n VALUES ('b', 1)",
                               "INSERT INTO n VALUES ('a', 2)", "INSERT INTO n VALUES ('A', 3)",
                               "INSERT INTO n VALUES ('B', 4)", "INSERT INTO n VALUES (NULL, 5)"})
        ASSERT_EQ(lite_->Change(database, change), "") << change;
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("CREATE NOCASE INDEX ns ON n (s)");
    statement->Execute();
    lite_->Lite("CREATE INDEX ns ON n (s COLLATE NOCASE)");
    for (const char* query :
         {"SELECT MIN(s) FROM n", "SELECT MAX(s) FROM n", "SELECT MIN(s) FROM n WHERE s > 'A'",
          "SELECT MAX(s) FROM n WHERE f < 100", "SELECT MIN(s), MAX(s) FROM n"})
        EXPECT_EQ(Compare(TQueryPair{query, query, {}, true}), "") << query;
    EXPECT_EQ(Compare(TQueryPair{"SELECT s FROM n WHERE s IS NOT NULL ORDER BY s",
                                 "SELECT s FROM n WHERE s IS NOT NULL ORDER BY s",
                                 {},
                                 true}),
              "");
}

// IN and NOT IN (sub-select) of each type the tables hold, a sub-select's
// result with and without NULLs, numbers of both kinds against each other;
// SQLite's side reads the two-valued EXISTS (... IS x).
TEST_F(DifferentialSql, InSubSelectsOfEachTypeGiveSQLitesRows) {
    const struct {
        const char* value;   // a's column, or an expression of it
        const char* column;  // of c, the sub-select's
        const char* where;   // of c, the sub-select's ('#' for the table)
    } cases[] = {
        {"a.S", "S", "#.Id < 9"},      {"a.S", "S", "#.S IS NULL OR #.Id > 6"},
        {"a.F", "F", "#.Id > 3"},      {"a.F", "F", "#.F IS NULL OR #.Id < 5"},
        {"a.N", "F", "#.Id > 2"},      {"a.F", "N", "#.N IS NULL OR #.Id > 4"},
        {"a.N + 0.5", "F", "#.F > 1"}, {"a.K", "N", "#.Id < 12"},
        {"a.F", "F", "#.Id > 99"},  // an empty result
    };
    for (const auto& c : cases)
        for (const bool negated : {false, true}) {
            auto named = [&](char table) {
                std::string text = c.where;
                std::replace(text.begin(), text.end(), '#', table);
                return text;
            };
            const std::string ours = std::string("SELECT a.Id FROM a WHERE ") + c.value +
                                     (negated ? " NOT IN " : " IN ") + "(SELECT c." + c.column +
                                     " FROM c WHERE " + named('c') + ")";
            const std::string theirs = std::string("SELECT a.Id FROM a WHERE ") + (negated ? "NOT " : "") +
                                       "EXISTS (SELECT 1 FROM c AS s WHERE (" + named('s') + ") AND s." +
                                       c.column + " IS " + c.value + ")";
            EXPECT_EQ(Compare(TQueryPair{ours, theirs, {}, false}), "") << ours;
        }
}

TEST_F(DifferentialSql, GeneratedQueriesGiveSQLitesRows) {
    const unsigned seed = EnvNumber("ZID_SQLDIFF_SEED", 1), count = EnvNumber("ZID_SQLDIFF_COUNT", 500);
    TQueryGenerator generator(seed);
    int failures = 0;
    for (unsigned i = 0; i < count && failures < 10; ++i) {
        TQueryPair q = generator.Next();
        std::string difference = Compare(q);
        if (difference.empty()) continue;
        ++failures;
        ADD_FAILURE() << "query " << i << " (seed " << seed << ")\n  ours:   " << q.ours
                      << "\n  SQLite: " << q.theirs << "\n"
                      << difference;
    }
}

// INSERT, UPDATE, INSERT ... SELECT and DELETE write memo and BLOB values
// that SELECT reads back as SQLite does (ZID_SQLDIFF_WRITES statements,
// default a short run).
TEST_F(DifferentialSql, WrittenMemoAndBlobValuesReadBack) {
    const unsigned seed = EnvNumber("ZID_SQLDIFF_SEED", 1), count = EnvNumber("ZID_SQLDIFF_WRITES", 120);
    for (const std::string& difference : RunWrites(*lite_, database, seed, int(count)))
        ADD_FAILURE() << difference;
}

// UPDATE and DELETE narrowed on the key they change leave SQLite's table
// and count SQLite's rows (ZID_SQLDIFF_KEYS statements, default a short run).
TEST_F(DifferentialSql, ChangedKeysLeaveSQLitesTable) {
    const unsigned seed = EnvNumber("ZID_SQLDIFF_SEED", 1), count = EnvNumber("ZID_SQLDIFF_KEYS", 300);
    for (const std::string& difference : RunKeyChanges(*lite_, database, seed, int(count)))
        ADD_FAILURE() << difference;
}

}  // namespace
