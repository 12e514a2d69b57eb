// Statements a hostile client may send, run through the planner and the
// executor: the longest operator chains a statement may hold, and sizes far
// beyond what result tables and table definitions allow. Each gives its
// rows or the engine's error, never a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_tree.h"
#include "sql_fixture.h"

namespace {

// count parts, each stem followed by its number when numbered, joined by separator.
std::string Joined(const std::string& stem, int count, const std::string& separator, bool numbered = false) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) out += separator;
        out += stem;
        if (numbered) out += std::to_string(i);
    }
    return out;
}

class HostileStatements : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        IntegerTable("t", {"Id", "X"}, {{1, 30}, {2, 10}, {3, 20}}, true);
    }

    // The number of rows, or "error" for the engine's error.
    std::string Outcome(const std::string& sql) {
        try {
            auto statement = Prepare(sql);
            TDataCursor* result = statement->Execute();
            if (!result) return "done";
            std::vector<std::uint8_t> record = result->NewRecordBuffer();
            int rows = 0;
            result->SetToBegin();
            while (result->GetNextRecord(record.data()) == 0) ++rows;
            return std::to_string(rows);
        } catch (const EIsamEngineError&) { return "error"; }
    }
};

TEST_F(HostileStatements, LongestOperatorChainsRunThroughThePlanner) {
    const int operands = kMaxStatementChainLinks;  // and the comparison at the chain's start
    const struct {
        std::string sql, rows;
    } cases[] = {
        {"SELECT * FROM t WHERE " + Joined("X = 1", operands - 1, " OR ") + " OR Id = 2", "1"},
        {"SELECT * FROM t WHERE " + Joined("Id > 1", operands, " AND "), "2"},
        {"SELECT * FROM t WHERE NOT (" + Joined("Id = 3", operands - 1, " OR ") + ")", "2"},
        {"SELECT * FROM t a, t b WHERE " + Joined("a.Id = b.X", operands / 2, " OR ") + " OR " +
             Joined("a.Id = b.Id", operands / 2, " OR "),
         "3"},
        {"SELECT * FROM t a, t b WHERE " + Joined("a.Id = b.Id", operands - 1, " AND ") + " AND b.X > 15",
         "2"},
        {"SELECT * FROM t a LEFT OUTER JOIN t b ON " + Joined("a.Id = b.Id", operands, " AND "), "3"},
        {"SELECT " + Joined("Id", operands, " * ") + " FROM t WHERE " + Joined("X", operands, " - ") + " < 0",
         "3"},
        {"SELECT Id FROM t WHERE " + Joined("Id", operands, " + ") + " > X", "3"},
    };
    for (const auto& c : cases) EXPECT_EQ(Outcome(c.sql), c.rows) << c.sql.substr(0, 80);
}

TEST_F(HostileStatements, SizesBeyondTheLimitsFailCleanly) {
    const std::string wideChars = Joined("CAST(X AS CHAR(250))", 400, ", ");
    const struct {
        std::string sql, outcome;
    } cases[] = {
        {"SELECT " + wideChars + " FROM t", "error"},  // a result row beyond the largest record
        {"SELECT " + Joined("X", 5000, ", ") + " FROM t", "error"},
        {"SELECT CAST(X AS CHAR(2147483647)) FROM t", "error"},
        {"SELECT CAST(X AS DECIMAL(2147483647, 2147483647)) FROM t", "error"},
        {"SELECT SUBSTRING(CAST(X AS CHAR(10)) FROM 2147483647 FOR 2147483647) FROM t", "3"},
        {"SELECT SUBSTRING(CAST(X AS CHAR(10)) FROM -2147483648 FOR -2147483648) FROM t", "3"},
        {"SELECT * FROM t WHERE CAST(X AS CHAR(10)) LIKE '" + Joined("%a", 20000, "") + "'", "0"},
        {"SELECT Id FROM t WHERE Id = " + std::string(5000, '9'), "error"},
        {"SELECT * FROM t WHERE Id IN (" + Joined("2", 5000, ", ") + ")", "1"},
        {"SELECT COUNT(*) FROM " + Joined("t a", 40, ", ", true) + " WHERE a0.Id = 0", "1"},
        {"CREATE TABLE w (" + Joined("c", 400, " CHAR(250), ", true) + " CHAR(250))", "error"},
        {"CREATE TABLE v (" + Joined("c", 5000, " INTEGER, ", true) + " INTEGER)", "error"},
        {"CREATE TABLE z (a CHAR(2147483647))", "error"},
        {"CREATE INDEX i ON t (" + Joined("X", 500, ", ") + ")", "error"},
    };
    for (const auto& c : cases) EXPECT_EQ(Outcome(c.sql), c.outcome) << c.sql.substr(0, 80);
}

}  // namespace
