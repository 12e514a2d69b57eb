// Executing SELECT statements through the statement handle: the rows of
// plain, filtered, ordered, distinct, grouped and aggregate queries over
// small fixed tables, re-execution, the row limit and the progress stop.
#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "sql_fixture.h"

namespace {

class SelectExecution : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        // Id, X (NULL in row 5), G
        IntegerTable("t", {"Id", "X", "G"}, {{1, 30, 1}, {2, 10, 2}, {3, 20, 1}, {4, 10, 2}, {5}}, true);
        IntegerTable("u", {"Id", "Name"}, {{1, 100}, {2, 200}, {9, 900}});
    }

    // The rows as "a,b;c,d" with NULL as "-", or "ERROR <message>".
    static std::string Rows(TDataCursor* cursor) {
        std::string out;
        if (!cursor) return out;
        std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            if (!out.empty()) out += ";";
            for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
                const TFieldDefinition* d = cursor->FieldDefByNumber(n);
                if (d->Bytes[485]) continue;  // hidden
                if (n > 1) out += ",";
                std::uint8_t value[64] = {};
                if (cursor->GetFieldData(n, record.data(), value)) {
                    out += "-";
                    continue;
                }
                switch (d->GetDataType()) {
                case dtInteger: {
                    std::int32_t v;
                    std::memcpy(&v, value, 4);
                    out += std::to_string(v);
                    break;
                }
                case dtLargeInt: {
                    std::int64_t v;
                    std::memcpy(&v, value, 8);
                    out += std::to_string(v);
                    break;
                }
                case dtFloat: {
                    double v;
                    std::memcpy(&v, value, 8);
                    char text[32];
                    std::snprintf(text, sizeof text, "%g", v);
                    out += text;
                    break;
                }
                default: out += "?";
                }
            }
        }
        return out;
    }

    std::string Run(const std::string& sql, std::int32_t maxRows = -1) {
        try {
            auto statement = std::make_unique<TQueryStatement>(database);
            statement->MaxRowCount = maxRows;
            statement->Prepare(sql);
            return Rows(statement->Execute());
        } catch (const EIsamEngineError& e) { return "ERROR " + e.Context().Message; }
    }
};

TEST_F(SelectExecution, StatementsGiveTheirRows) {
    const struct {
        const char* sql;
        const char* rows;
    } cases[] = {
        {"SELECT Id, X FROM t", "1,30;2,10;3,20;4,10;5,-"},
        {"SELECT Id FROM t WHERE X > 10", "1;3"},
        {"SELECT Id FROM t WHERE X < 15 OR Id = 1", "1;2;4"},
        {"SELECT Id, X FROM t WHERE X > 0 ORDER BY X DESC, Id", "1,30;3,20;2,10;4,10"},
        {"SELECT Id + 1 AS N FROM t WHERE Id < 3 ORDER BY N DESC", "3;2"},
        {"SELECT DISTINCT X FROM t", "30;10;20;-"},
        {"SELECT DISTINCT X FROM t ORDER BY X", "-;10;20;30"},
        {"SELECT Id FROM t TOP 2", "1;2"},
        {"SELECT Id, X FROM t ORDER BY X DESC TOP 2", "1,30;3,20"},
        {"SELECT t.Id, Name FROM t, u WHERE t.Id = u.Id", "1,100;2,200"},
        {"SELECT t.Id, Name FROM t LEFT OUTER JOIN u ON t.Id = u.Id WHERE t.Id < 4", "1,100;2,200;3,-"},
        // aggregates: NULL adds nothing, AVG divides by the values counted
        {"SELECT COUNT(*), COUNT(X), SUM(X), MIN(X), MAX(X), AVG(X) FROM t", "5,4,70,10,30,17.5"},
        {"SELECT COUNT(*), SUM(X) FROM t WHERE Id > 9", "0,-"},
        {"SELECT G, COUNT(*), SUM(X) FROM t WHERE G > 0 GROUP BY G", "1,2,50;2,2,20"},
        {"SELECT G, SUM(X) FROM t GROUP BY G", "-,-;1,50;2,20"},
        {"SELECT G, SUM(G) FROM t GROUP BY G HAVING SUM(G) > 2", "2,4"},
        {"SELECT G, AVG(X) FROM t WHERE G > 0 GROUP BY G ORDER BY 2", "2,10;1,25"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
}

TEST_F(SelectExecution, RowLimitCountsResultRowsNotInputRows) {
    EXPECT_EQ(Run("SELECT Id FROM t", 2), "1;2");
    // grouped: every input row still adds to the groups kept
    EXPECT_EQ(Run("SELECT G, SUM(X) FROM t WHERE G > 0 GROUP BY G", 1), "1,50");
    EXPECT_EQ(Run("SELECT COUNT(*), SUM(X) FROM t", 1), "5,70");
}

TEST_F(SelectExecution, PreparedOnceExecutedWithNewParameters) {
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("SELECT Id FROM t WHERE X = ?");
    ASSERT_EQ(statement->Parameters.size(), 1u);
    const struct {
        std::int32_t x;
        const char* rows;
        std::int32_t count;
    } cases[] = {{10, "2;4", 2}, {30, "1", 1}, {99, "", 0}};
    for (const auto& [x, rows, count] : cases) {
        TExpToken* p = statement->Parameters[0];
        p->DataType = dtInteger;
        p->SetDataSize(4);
        p->IsNull = 0;
        std::memcpy(p->Value(), &x, 4);
        EXPECT_EQ(Rows(statement->Execute()), rows) << x;
        EXPECT_EQ(statement->RowsAffected, count);
        EXPECT_GE(statement->ExecutionTime, 0);
    }
}

TEST_F(SelectExecution, ProgressHandlerStopsTheScan) {
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("SELECT Id FROM t WHERE Id > 0");
    std::vector<int> seen;
    statement->OnQueryProgress = [&](int percent, bool& stop) {
        seen.push_back(percent);
        stop = percent >= 40;
    };
    TDataCursor* result = statement->Execute();
    EXPECT_EQ(seen.back(), 40);
    EXPECT_EQ(Rows(result), "1");
    EXPECT_EQ(statement->RowsAffected, 1);
}

TEST_F(SelectExecution, TransactionsSayWhenNoneOrOneIsActive) {
    EXPECT_EQ(Run("COMMIT").rfind("ERROR Transaction not in progress for database '", 0), 0u);
    EXPECT_EQ(Run("START TRANSACTION"), "");
    EXPECT_EQ(Run("START TRANSACTION").rfind("ERROR Transaction already in progress", 0), 0u);
    EXPECT_EQ(Run("ROLLBACK"), "");
    EXPECT_EQ(Run("ROLLBACK").rfind("ERROR Transaction not in progress", 0), 0u);
}

}  // namespace
