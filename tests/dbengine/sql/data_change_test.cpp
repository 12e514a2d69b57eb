// INSERT, UPDATE and DELETE through the statement handle: rows affected, the
// rows left behind, key columns changed once, joined updates, the commit
// interval and a stop part-way.
#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "sql_fixture.h"

namespace {

class DataChange : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        IntegerTable("t", {"Id", "X", "G"}, {{1, 30, 1}, {2, 10, 2}, {3, 20, 1}, {4, 10, 2}, {5, 0, 0}},
                     true);
        // two rows for target row 1
        IntegerTable("w", {"Id", "V"}, {{1, 7}, {1, 8}, {3, 9}});
    }

    // "rows affected: rows of SELECT" or "ERROR <message>".
    std::string Run(const std::string& sql, const std::string& check = "SELECT Id, X FROM t ORDER BY Id",
                    std::function<void(int, bool&)> progress = nullptr) {
        try {
            auto statement = std::make_unique<TQueryStatement>(database);
            statement->OnQueryProgress = progress;
            statement->Prepare(sql);
            statement->Execute();
            return std::to_string(statement->RowsAffected) + ": " + (check.empty() ? "" : Select(check));
        } catch (const EIsamEngineError& e) {
            return "ERROR " + (e.Context().Message.empty() ? std::to_string(e.ErrorCode()) + " " + e.what()
                                                           : e.Context().Message);
        }
    }

    std::string Select(const std::string& sql) {
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(sql);
        TDataCursor* cursor = statement->Execute();
        std::string out;
        std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            if (!out.empty()) out += ";";
            for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
                std::int32_t v = 0;
                if (n > 1) out += ",";
                out += cursor->GetFieldData(n, record.data(), &v) ? "-" : std::to_string(v);
            }
        }
        return out;
    }
};

TEST_F(DataChange, StatementsChangeTheirRows) {
    const struct {
        const char* sql;
        const char* result;
    } cases[] = {
        {"INSERT INTO t VALUES (6, 60, 3)", "1: 1,30;2,10;3,20;4,10;5,0;6,60"},
        {"INSERT INTO t (X, Id) VALUES (1, 7)", "1: 1,30;2,10;3,20;4,10;5,0;7,1"},
        {"INSERT INTO t VALUES (6, 60)", "ERROR The number of values must match the number of table columns"},
        {"INSERT INTO t (Nope) VALUES (1)",
         "ERROR Invalid column name 'Nope' or table correlation name '' specified in table columns"},
        {"INSERT INTO t SELECT Id + 10, V, 0 FROM w WHERE V > 7", "2: 1,30;2,10;3,20;4,10;5,0;11,8;13,9"},
        {"UPDATE t SET X = X + 1 WHERE G = 1", "2: 1,31;2,10;3,21;4,10;5,0"},
        {"UPDATE t SET X = NULL WHERE Id > 3", "2: 1,30;2,10;3,20;4,-;5,-"},
        // the key moves every row ahead of the scan: each is still changed once
        {"UPDATE t SET Id = Id * 10", "5: 10,30;20,10;30,20;40,10;50,0"},
        {"UPDATE t SET Id = Id + 10 COMMIT INTERVAL 0", "5: 11,30;12,10;13,20;14,10;15,0"},
        // row 1 meets two rows of w and changes once
        {"UPDATE t SET X = X + 1 FROM t, w WHERE t.Id = w.Id", "2: 1,31;2,10;3,21;4,10;5,0"},
        {"DELETE FROM t WHERE X = 10", "2: 1,30;3,20;5,0"},
        {"DELETE FROM t WHERE Id IN (SELECT Id FROM w)", "2: 2,10;4,10;5,0"},
        {"DELETE FROM t", "5: "},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(Run(c.sql), c.result) << c.sql;
    }
}

TEST_F(DataChange, StopKeepsTheCommittedRowsAndRollsBackTheRest) {
    const auto stopAt60 = [](int percent, bool& stop) { stop = percent >= 60; };
    // committed every 2 rows: rows 1 and 2 stay, the third is undone
    EXPECT_EQ(Run("UPDATE t SET X = 99 COMMIT INTERVAL 2", "SELECT Id, X FROM t ORDER BY Id", stopAt60),
              "2: 1,99;2,99;3,20;4,10;5,0");
}

TEST_F(DataChange, CallersTransactionIsLeftToTheCaller) {
    // a canned result is not made inside a transaction: the counts are read after it
    EXPECT_EQ(Run("START TRANSACTION", ""), "0: ");
    EXPECT_EQ(Run("DELETE FROM t WHERE G = 2", ""), "2: ");
    EXPECT_EQ(Run("ROLLBACK", "SELECT COUNT(*) FROM t"), "0: 5");
}

}  // namespace
