// Result columns: expansion of "*" in FROM order, default names and their
// "_n" suffixes, the 60-character limit, the aggregate and UNION checks, and
// the live-or-canned decision.
#include <gtest/gtest.h>

#include "dbengine/core/errors.h"
#include "sql_fixture.h"

namespace {

class ResultColumns : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        IntegerTable("a", {"Id", "X"}, {{1, 10}});
        IntegerTable("b", {"Id", "Y", "Z"}, {{1, 10, 5}});
    }

    // The result names joined by "," or "ERROR <message>".
    std::string Names(const std::string& text) {
        try {
            auto statement = Prepare(text);
            TDataQuery& q = *statement->Query;
            for (auto& member : q.UnionMembers) {
                member->OpenSourceTables();
                member->BuildResultColumns();
            }
            q.OpenSourceTables();
            q.BuildResultColumns();
            std::string out;
            for (const auto& c : q.ResultColumns) out += (out.empty() ? "" : ",") + c->ResultColumnName;
            return out;
        } catch (const EIsamEngineError& e) { return "ERROR " + e.Context().Message; }
    }
};

TEST_F(ResultColumns, NamesAndExpansion) {
    const std::string alias70(70, 'q');
    const struct {
        std::string sql, names;
    } cases[] = {
        {"SELECT * FROM a, b", "Id,X,Id_1,Y,Z"},
        // b goes first in the list, a's columns still come first
        {"SELECT * FROM a RIGHT OUTER JOIN b ON a.X = b.Y", "Id,X,Id_1,Y,Z"},
        {"SELECT b.*, X FROM a, b", "Id,Y,Z,X"},
        {"SELECT X, X FROM a", "X,X_1"},
        {"SELECT RecordID AS RecordID FROM a", "RecordID_1"},
        {"SELECT SUM(X), SUM(X * Id), COUNT(*) FROM a", "Sum Of X,Sum Of Expr,Count Of *"},
        {"SELECT X + 1, Id * 2 FROM a", "Expression,Expression_1"},
        {"SELECT X AS " + alias70 + " FROM a", std::string(60, 'q')},
        {"SELECT X AS x, Id AS X FROM a", "x,X_1"},
        {"SELECT X, COUNT(*) FROM a",
         "ERROR Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
        {"SELECT * AS s FROM a",
         "ERROR Invalid use of column correlation name 's' for '*' specified in source columns"},
        {"SELECT q.* FROM a",
         "ERROR Invalid column name '*' or table correlation name 'q' specified in source columns"},
        {"SELECT Id, X, 1 FROM a UNION SELECT Id, Y, Z, 2 FROM b",
         "ERROR The number of columns  in the UNION queries must match"},
    };
    for (const auto& c : cases) EXPECT_EQ(Names(c.sql), c.names) << c.sql;
}

TEST_F(ResultColumns, NameSuffixesStayWithinSixtyCharacters) {
    auto statement = Prepare("SELECT X FROM a");
    TDataQuery& q = *statement->Query;
    const std::string long60(60, 'n');
    q.ResultColumns.front()->ResultColumnName = long60;
    EXPECT_EQ(q.NameResultColumn(long60, "", agNone, nullptr), std::string(58, 'n') + "_1");
    EXPECT_EQ(q.NameResultColumn("", "", agAvg, nullptr), "Average Of Expr");
}

TEST_F(ResultColumns, LiveOrCanned) {
    const struct {
        const char* sql;
        bool live;
    } cases[] = {
        {"SELECT X FROM a", true},
        {"SELECT X FROM a, b", false},
        {"SELECT DISTINCT X FROM a", false},
        {"SELECT X FROM a TOP 2", false},
        {"SELECT X FROM a ORDER BY X", false},  // no index serves it
        {"INSERT INTO b SELECT * FROM a", true},
        // calculated columns become the cursor's computed fields, but an
        // INSERT takes stored values only
        {"SELECT X + 1, X FROM a", true},
        {"INSERT INTO b SELECT X + 1 FROM a", false},
        // a query that reads the table it fills would see its own new rows
        {"INSERT INTO a SELECT * FROM a", false},
    };
    for (const auto& c : cases) {
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->RequestLive = true;
        statement->Prepare(c.sql);
        TDataQuery* q = statement->Query.get();
        if (q->Kind == skInsert) {
            q->OpenSourceTables();
            q = q->SubQueries.front().get();
            q->RequestLive = true;
        }
        q->OpenSourceTables();
        q->BuildResultColumns();
        EXPECT_EQ(q->CanBeLive(), c.live) << c.sql;
    }
}

}  // namespace
