// Executing SELECT statements through the statement handle: the rows of
// plain, filtered, ordered, distinct, grouped and aggregate queries over
// small fixed tables, UNION, INTO and saved results, BLOB and BCD columns,
// re-execution, the row limit, the progress stop and the aggregate shortcut.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "dbengine/core/base_file.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/tables/data_table.h"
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

    // The names of the files in the scratch folder (database and private folder).
    std::set<std::string> FolderFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string Run(const std::string& sql, std::int32_t maxRows = -1, bool live = false) {
        try {
            auto statement = std::make_unique<TQueryStatement>(database);
            statement->MaxRowCount = maxRows;
            statement->RequestLive = live;
            statement->Prepare(sql);
            return Rows(statement->Execute());
        } catch (const EIsamEngineError& e) {
            return "ERROR " +
                   (e.Context().Message.empty() ? std::to_string(e.ErrorCode()) : e.Context().Message);
        }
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
        // TOP on an unindexed order keeps tied rows in their order of arrival
        {"SELECT Id, X FROM t WHERE X > 0 ORDER BY X TOP 2", "2,10;4,10"},
        {"SELECT Id, X FROM t WHERE X > 0 ORDER BY X TOP 3", "2,10;4,10;3,20"},
        {"SELECT DISTINCT X FROM t WHERE X > 0 ORDER BY X DESC TOP 2", "30;20"},
        {"SELECT DISTINCT G FROM t TOP 2", "1;2"},
        {"SELECT t.Id, Name FROM t, u WHERE t.Id = u.Id", "1,100;2,200"},
        {"SELECT t.Id, Name FROM t LEFT OUTER JOIN u ON t.Id = u.Id WHERE t.Id < 4", "1,100;2,200;3,-"},
        // aggregates: NULL adds nothing, AVG divides by the values counted
        {"SELECT COUNT(*), COUNT(X), SUM(X), MIN(X), MAX(X), AVG(X) FROM t", "5,4,70,10,30,17.5"},
        {"SELECT COUNT(*), SUM(X) FROM t WHERE Id > 9", "0,-"},
        {"SELECT G, COUNT(X) FROM t GROUP BY G", "-,0;1,2;2,2"},
        {"SELECT G, COUNT(*), SUM(X) FROM t WHERE G > 0 GROUP BY G", "1,2,50;2,2,20"},
        {"SELECT G, SUM(X) FROM t GROUP BY G", "-,-;1,50;2,20"},
        {"SELECT G, SUM(G) FROM t GROUP BY G HAVING SUM(G) > 2", "2,4"},
        {"SELECT G, AVG(X) FROM t WHERE G > 0 GROUP BY G ORDER BY 2", "2,10;1,25"},
        // HAVING binds to the aggregate column whose argument is not shown
        {"SELECT G, SUM(X) FROM t WHERE G > 0 GROUP BY G HAVING SUM(X) > 20", "1,50"},
        // an average over no values is 0
        {"SELECT G, AVG(X) FROM t GROUP BY G", "-,0;1,25;2,10"},
        {"SELECT COUNT(*), AVG(X) FROM t WHERE Id > 9", "0,0"},
        // a running sum adds the groups up in result order
        {"SELECT G, RUNSUM(X) FROM t WHERE G > 0 GROUP BY G", "1,50;2,70"},
        {"SELECT G, RUNSUM(X) FROM t WHERE G > 0 GROUP BY G HAVING RUNSUM(X) > 60", "2,70"},
        // IS NULL compares with NULL
        {"SELECT Id FROM t WHERE X IS NULL", "5"},
        {"SELECT Id FROM t WHERE X IS NOT NULL AND G IS NOT NULL ORDER BY Id DESC", "4;3;2;1"},
        {"SELECT t.Id FROM t LEFT OUTER JOIN u ON t.Id = u.Id WHERE Name IS NULL", "3;4;5"},
        // a plain column after an aggregate of it: HAVING reads the plain
        // column, as what it is (not the AVG column typed as its argument)
        {"SELECT AVG(G) AS A, G FROM t GROUP BY 2 HAVING G < 2", "1,1"},
        {"SELECT AVG(X) AS A, G FROM t GROUP BY 2 HAVING G > 1", "10,2"},
        {"SELECT AVG(X), G FROM t WHERE G > 0 GROUP BY G HAVING G <= 1 AND AVG(X) > 20", "25,1"},
        {"SELECT AVG(X) AS A, X FROM t WHERE X > 0 GROUP BY X HAVING X >= 15 AND X <= 30", "20,20;30,30"},
        // an alias of the aggregate reads the aggregate's value
        {"SELECT G, AVG(X) AS X FROM t WHERE G > 0 GROUP BY G HAVING X > 12.5", "1,25"},
        // nothing repeated is NULL, as nothing taken from the left
        {"SELECT Id, REPEAT('ab' FOR 0), LEFT('ab' FOR 0), REPEAT('ab' FOR 2) FROM t WHERE Id = 1",
         "1,-,-,'abab'"},
        {"SELECT REPEAT('ab' FOR G - 1) FROM t WHERE Id < 3", "-;'ab'"},
        // HAVING binds only aggregates that are result columns
        {"SELECT G FROM t GROUP BY G HAVING SUM(X) > 20",
         "ERROR Invalid column name 'X' or table correlation name '' specified in HAVING clause"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
}

// Booleans compare for equality only, with or without an index on them:
// an order comparison is refused where the condition is checked.
TEST_F(SelectExecution, BooleansCompareForEqualityOnly) {
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "not indexed");
        Run("DROP TABLE b");
        Run("CREATE TABLE b (Id INTEGER, F BOOLEAN)");
        if (indexed) Run("CREATE INDEX bf ON b (F)");
        Run("INSERT INTO b VALUES (1, TRUE)");
        Run("INSERT INTO b VALUES (2, FALSE)");
        Run("INSERT INTO b VALUES (3, NULL)");
        EXPECT_EQ(Run("SELECT Id FROM b WHERE F = TRUE"), "1");
        EXPECT_EQ(Run("SELECT Id FROM b WHERE F = FALSE"), "2");
        for (const char* condition : {"F < TRUE", "F > FALSE", "F <= TRUE", "F >= FALSE",
                                      "F BETWEEN TRUE AND FALSE", "F NOT BETWEEN FALSE AND TRUE"}) {
            const std::string rows = Run(std::string("SELECT Id FROM b WHERE ") + condition);
            EXPECT_EQ(rows.rfind("ERROR Type mismatch between ", 0), 0u) << condition << ": " << rows;
        }
    }
}

// Asking for a live result never loses the WHERE conditions.
TEST_F(SelectExecution, ALiveRequestKeepsItsConditions) {
    EXPECT_EQ(Run("SELECT Id, X FROM t", -1, true), "1,30;2,10;3,20;4,10;5,-");
    EXPECT_EQ(Run("SELECT Id FROM t WHERE X > 10", -1, true), "1;3");
    EXPECT_EQ(Run("SELECT Id + 1 AS N FROM t", -1, true), "2;3;4;5;6");
}

// A live result computes its calculated columns in the source cursor and
// gives the rows of the canned result.
TEST_F(SelectExecution, LiveCalculatedColumnsGiveTheCannedRows) {
    const char* queries[] = {
        "SELECT Id, X * 2 AS Twice, Id + X FROM t",       "SELECT Id, X / 4, COALESCE(X, -1) FROM t",
        "SELECT Id * 1.5, 'k' AS K, G - 1 FROM t",        "SELECT RecordID, Id FROM t",
        "SELECT RecordID, RecordID + 1, RecordID FROM t", "SELECT Id, X - Id AS Diff FROM t ORDER BY Id",
    };
    for (const char* sql : queries) {
        SCOPED_TRACE(sql);
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->RequestLive = true;
        statement->Prepare(sql);
        const std::string live = Rows(statement->Execute());
        EXPECT_TRUE(statement->LiveResult);
        EXPECT_EQ(live, Run(sql));
    }
    EXPECT_EQ(Run("SELECT Id, X * 2 AS Twice FROM t", -1, true), "1,60;2,20;3,40;4,20;5,-");
    EXPECT_EQ(Run("SELECT RecordID, Id FROM t WHERE Id > 3"), "4,4;5,5");
}

// The conditions of a live result are filters of its cursor: they read the
// table's fields, whatever columns the result shows and under whatever names.
TEST_F(SelectExecution, ALiveResultCarriesItsConditions) {
    const char* queries[] = {
        "SELECT Id FROM t WHERE X > 10",
        "SELECT Id, X * 2 AS D FROM t WHERE G = 2 OR X IS NULL",
        "SELECT X AS Id, Id AS X FROM t WHERE Id > 2 AND X < 30",
        "SELECT Id, X FROM t WHERE X > 0 ORDER BY Id",
    };
    for (const char* sql : queries) {
        SCOPED_TRACE(sql);
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->RequestLive = true;
        statement->Prepare(sql);
        const std::string live = Rows(statement->Execute());
        EXPECT_TRUE(statement->LiveResult);
        EXPECT_EQ(live, Run(sql));
        EXPECT_EQ(Rows(statement->Execute()), live);  // executed again: the same filter, once
    }
    EXPECT_EQ(Run("SELECT X AS Id, Id AS X FROM t WHERE Id > 2 AND X < 30", -1, true), "20,3;10,4");
    // a sub-select in the conditions keeps the result live and editable
    for (const char* sql : {"SELECT Id FROM t WHERE Id IN (SELECT Id FROM u)",
                            "SELECT Id FROM t WHERE Id NOT IN (SELECT Id FROM u WHERE Id > 1)"}) {
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->RequestLive = true;
        statement->Prepare(sql);
        EXPECT_EQ(Rows(statement->Execute()), Run(sql)) << sql;
        EXPECT_TRUE(statement->LiveResult) << sql;
    }
    EXPECT_EQ(Run("SELECT Id FROM t WHERE Id IN (SELECT Id FROM u)", -1, true), "1;2");
}

// IN compares with =, by which NULL equals NULL: a NULL value is in a list
// or a sub-select's result that holds NULL, and NOT IN is the negation. The
// answer is the same whether the sub-select's result is scanned through a
// filter or its numbers are looked up.
TEST_F(SelectExecution, InAndNotInTreatNullAsAValue) {
    const struct {
        const char* where;
        const char* rows;
    } cases[] = {
        {"X IN (SELECT X FROM t WHERE Id > 3)", "2;4;5"},  // {10, NULL}
        {"X NOT IN (SELECT X FROM t WHERE Id > 3)", "1;3"},
        {"NOT (X IN (SELECT X FROM t WHERE Id > 3))", "1;3"},
        {"X IN (SELECT X FROM t WHERE Id < 3)", "1;2;4"},  // {30, 10}
        {"X NOT IN (SELECT X FROM t WHERE Id < 3)", "3;5"},
        {"X NOT IN (SELECT X FROM t WHERE Id > 9)", "1;2;3;4;5"},  // empty
        {"X IN (SELECT X FROM t WHERE Id > 9)", ""},
        {"X IN (10, NULL)", "2;4;5"},
        {"X NOT IN (10, NULL)", "1;3"},
        {"NOT (X IN (10, NULL))", "1;3"},
        {"X NOT IN (10, 30)", "3;5"},
        // texts, booleans and dates: looked up by their own keys
        {"CAST(X AS VARCHAR(8)) IN (SELECT CAST(X AS VARCHAR(8)) FROM t WHERE Id > 3)", "2;4;5"},
        {"CAST(X AS VARCHAR(8)) NOT IN (SELECT CAST(X AS VARCHAR(8)) FROM t WHERE Id > 3)", "1;3"},
        {"(X > 15) IN (SELECT X > 25 FROM t WHERE Id < 3)", "1;2;3;4;5"},
        {"(X > 15) IN (SELECT X > 25 FROM t WHERE Id = 2)", "2;4;5"},
        {"(X > 15) NOT IN (SELECT X > 25 FROM t WHERE Id = 2)", "1;3"},
        {"CAST('2024-01-01' AS DATE) + X IN (SELECT CAST('2024-01-01' AS DATE) + X FROM t WHERE Id > 3)",
         "2;4;5"},
        {"CAST('2024-01-01' AS DATE) + X NOT IN (SELECT CAST('2024-01-01' AS DATE) + X FROM t WHERE Id < 3)",
         "3;5"},
        // integers a double does not hold: the sub-select's rows are tested
        {"CAST(X AS LARGEINT) * 1000000000000001 IN (SELECT CAST(X AS LARGEINT) * 1000000000000001 FROM t "
         "WHERE Id > 3)",
         "2;4;5"},
        {"CAST(X AS LARGEINT) * 1000000000000001 NOT IN (SELECT CAST(X AS LARGEINT) * 1000000000000001 FROM "
         "t "
         "WHERE Id < 3)",
         "3;5"},
    };
    for (const auto& c : cases)
        for (const char* select : {"SELECT X ", "SELECT DISTINCT X ", "SELECT X + 0 "}) {
            std::string where = c.where;
            const std::size_t at = where.find("SELECT X ");
            if (at == std::string::npos && select != std::string("SELECT X ")) continue;
            if (at != std::string::npos) where.replace(at, 9, select);
            EXPECT_EQ(Run("SELECT Id FROM t WHERE " + where), c.rows) << where;
        }
}

TEST_F(SelectExecution, ALiveResultRecomputesItsColumnsAfterAnEdit) {
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->RequestLive = true;
    statement->Prepare("SELECT Id, X, X * 2 AS Twice FROM t");
    TDataCursor* result = statement->Execute();
    ASSERT_TRUE(statement->LiveResult);
    std::vector<std::uint8_t> record = result->NewRecordBuffer();
    result->SetToBegin();
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    ASSERT_EQ(result->GetCurrentRecord(record.data(), true), 0);
    const std::int32_t x = 7;
    result->PutFieldData(2, record.data(), &x);
    std::int32_t twice = 0;
    EXPECT_FALSE(result->GetFieldData(3, record.data(), &twice));
    EXPECT_EQ(twice, 14);
    result->ModifyRecord(record.data());
    EXPECT_EQ(Rows(result), "1,7,14;2,10,20;3,20,40;4,10,20;5,-,-");
}

TEST_F(SelectExecution, UnionMergesItsMembers) {
    const struct {
        const char* sql;
        const char* rows;
    } cases[] = {
        {"SELECT Id FROM t UNION SELECT Id FROM u", "1;2;3;4;5;9"},
        {"SELECT Id FROM t UNION ALL SELECT Id FROM u ORDER BY Id", "1;1;2;2;3;4;5;9"},
        // UNION also drops the repeats within the first query
        {"SELECT X FROM t UNION SELECT Id FROM u", "30;10;20;-;1;2;9"},
        // a last member of kind UNION compares every member's rows
        {"SELECT X FROM t UNION ALL SELECT Id FROM u UNION SELECT Id FROM u ORDER BY 1", "-;1;2;9;10;20;30"},
        // a last UNION ALL keeps that member's repeats
        {"SELECT G FROM t UNION SELECT Id FROM u UNION ALL SELECT Id FROM u ORDER BY 1", "-;1;1;2;2;9;9"},
        {"SELECT Id FROM t UNION SELECT Id FROM u ORDER BY Id DESC TOP 2", "9;5"},
        {"SELECT Id FROM t WHERE Id < 3 UNION ALL SELECT Id + 100 FROM u WHERE Id > 1", "1;2;102;109"},
        // a member without conditions is read live, its column computed by its cursor
        {"SELECT Id FROM t WHERE Id < 3 UNION ALL SELECT Id + 100 FROM u", "1;2;101;102;109"},
        {"SELECT G, COUNT(*) FROM t WHERE G > 0 GROUP BY G UNION ALL SELECT Id, Name FROM u WHERE Id < 3",
         "1,2;1,100;2,2;2,200"},
        // a member's longer text is not cut
        {"SELECT 'ab' FROM u WHERE Id = 1 UNION ALL SELECT 'abcdef' FROM u WHERE Id = 2", "'ab';'abcdef'"},
        {"SELECT Id, X FROM t UNION SELECT Id FROM u",
         "ERROR The number of columns  in the UNION queries must match"},
        {"SELECT Id FROM t UNION ALL SELECT Id * 1.5 FROM u",
         "ERROR Type mismatch between column expression 'Id * 1.5' and column expression 'Id' in the UNION "
         "ALL "
         "queries"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.sql), c.rows) << c.sql;
}

TEST_F(SelectExecution, IntoMakesATableThatStays) {
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->RequestLive = true;
    statement->Prepare("SELECT Id, X AS Value INTO v FROM t WHERE X > 10");
    EXPECT_EQ(Rows(statement->Execute()), "1,30;3,20");
    EXPECT_FALSE(statement->LiveResult);
    EXPECT_EQ(Rows(statement->Execute()), "1,30;3,20");  // emptied and filled again
    statement.reset();
    EXPECT_EQ(Run("SELECT Value FROM v ORDER BY Value"), "20;30");
    EXPECT_EQ(Run("SELECT Id INTO v FROM t"), "ERROR 13060");
    EXPECT_EQ(Run("SELECT Id FROM t WHERE Id IN (SELECT Id INTO w FROM u)"),
              "ERROR The INTO clause can only be used with the parent query");
}

TEST_F(SelectExecution, SaveResultCopiesTheRows) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live);
        const std::string name = live ? "saved_live" : "saved";
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->RequestLive = live;
        statement->Prepare(live ? "SELECT Id, X FROM t" : "SELECT Id, X FROM t WHERE Id > 2");
        statement->Execute();
        EXPECT_EQ(statement->LiveResult, live);
        std::vector<int> progress;
        statement->OnProgress = [&](int percent) { progress.push_back(percent); };
        statement->SaveResult("", name, false);
        statement.reset();
        EXPECT_EQ(Run("SELECT * FROM " + name), live ? "1,30;2,10;3,20;4,10;5,-" : "3,20;4,10;5,-");
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
    }
    auto insert = std::make_unique<TQueryStatement>(database);
    insert->Prepare("INSERT INTO u VALUES (7, 700)");
    insert->Execute();
    EXPECT_THROW(insert->SaveResult("", "nothing", false), EIsamEngineError);
}

// Each execution replaces the rows; the member's "Distinct" index that the
// UNION ALL dropped is made again for the DISTINCT of the next run.
TEST_F(SelectExecution, AUnionExecutedAgainReplacesItsRows) {
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare(
        "SELECT DISTINCT G FROM t WHERE G > 0 UNION ALL SELECT Id FROM u WHERE Id > ? ORDER BY 1");
    TExpToken* p = statement->Parameters.at(0);
    p->DataType = dtInteger;
    p->SetDataSize(4);
    p->IsNull = 0;
    const struct {
        std::int32_t id;
        const char* rows;
    } cases[] = {{0, "1;1;2;2;9"}, {0, "1;1;2;2;9"}, {1, "1;2;2;9"}};
    for (const auto& [id, rows] : cases) {
        std::memcpy(p->Value(), &id, 4);
        EXPECT_EQ(Rows(statement->Execute()), rows) << id;
    }
}

// COUNT(*) and MIN or MAX over an indexed column are answered without a
// scan: the scan would report progress at every step, the shortcut only
// once at 100.
TEST_F(SelectExecution, SingleAggregateShortcutScansNothing) {
    {
        TDataCursor c(database);
        c.SetTableName("t");
        c.Exclusive = true;
        c.Open();
        TIndexDefinition byX;
        byX.SetName("ByX");
        byX.SetFieldNumber(0, 2);
        byX.SetFieldCount(1);
        c.AddSecondaryIndex(byX);
        c.Close();
    }
    const struct {
        const char* sql;
        const char* rows;
        bool shortcut;
    } cases[] = {
        {"SELECT COUNT(*) FROM t", "5", true},
        {"SELECT COUNT(*) FROM t WHERE G = 1", "2", true},
        // NULLs stand first in the index: they are no minimum
        {"SELECT MIN(X) FROM t", "10", true},
        {"SELECT MAX(X) FROM t", "30", true},
        {"SELECT MAX(X) FROM t WHERE G = 2", "10", true},
        {"SELECT MIN(X) FROM t WHERE Id > 9", "-", true},
        {"SELECT MIN(Id) FROM t", "1", true},
        {"SELECT MIN(G) FROM t", "1", false},  // no index on G
        {"SELECT SUM(X) FROM t", "70", false},
        {"SELECT COUNT(*), MAX(X) FROM t", "5,30", false},
    };
    for (const auto& c : cases) {
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(c.sql);
        std::vector<int> progress;
        statement->OnQueryProgress = [&](int percent, bool&) { progress.push_back(percent); };
        EXPECT_EQ(Rows(statement->Execute()), c.rows) << c.sql;
        EXPECT_EQ(statement->Query->UseAggregateShortcut, c.shortcut) << c.sql;
        if (c.shortcut) {
            EXPECT_EQ(progress, std::vector<int>{100}) << c.sql;
        } else {
            EXPECT_GT(progress.size(), 1u) << c.sql;
        }
    }
}

TEST_F(SelectExecution, BlobColumnsInResultsAndConditions) {
    {
        std::vector<TFieldDefinition> defs{MakeField(1, "Id", dtInteger),
                                           MakeField(2, "Notes", dtBlob, 0, dstMemo),
                                           MakeField(3, "Pic", dtBlob, 0, dstGraphic)};
        std::vector<TIndexDefinition> indexes(IndexSlotCount);
        TDataCursor c(database);
        c.SetTableName("b");
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 0, defs.data(), 3, true, -1, 512, 1024, "", "", false, 0);
        c.Open();
        const std::string notes[] = {"a cat", "", std::string(700, 'd') + "og"};
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.InitRecord(r.data());
            const int32_t id = i + 1;
            c.PutFieldData(1, r.data(), &id);
            for (const int32_t field : {2, 3}) {
                int32_t size = 0;
                c.OpenBlob(field, r.data(), false, size, false, false, 2);
                c.PutBlob(field, r.data(), false, int32_t(notes[i].size()), notes[i].data(), 0);
            }
            std::vector<uint8_t> open = r;
            c.AppendRecord(r.data());
            c.FreeBlob(2, open.data(), 0, false);
            c.FreeBlob(3, open.data(), 0, false);
        }
        c.Close();
    }
    const std::string longNote = "'" + std::string(700, 'd') + "og'";
    const struct {
        const char* sql;
        std::string rows;
        bool live;
    } cases[] = {
        {"SELECT Id, Notes FROM b WHERE Id <> 2", "1,'a cat';3," + longNote, false},
        {"SELECT Id, Notes FROM b", "1,'a cat';2,-;3," + longNote, true},
        {"SELECT Id, Pic FROM b WHERE Id = 1", "1,'a cat'", false},
        {"SELECT Id FROM b WHERE Notes LIKE '%cat%' OR Notes = 'x'", "1", false},
        {"SELECT Id FROM b WHERE Notes IS NULL", "2", false},
        {"SELECT Id FROM b WHERE Pic IS NOT NULL", "1;3", false},
        {"SELECT Id, Notes + '!' AS N FROM b WHERE Id = 1", "1,'a cat!'", false},
        {"SELECT Id, Notes FROM b ORDER BY Id DESC TOP 1", "3," + longNote, false},
        {"SELECT COUNT(Notes) FROM b", "2", false},
        {"SELECT Id, Notes FROM b WHERE Id = 1 UNION ALL SELECT Id, Notes FROM b WHERE Id = 3",
         "1,'a cat';3," + longNote, false},
        {"SELECT Id, Notes FROM b UNION SELECT Id, Notes FROM b",
         "ERROR You cannot UNION queries containing BLOB columns", false},
        {"SELECT DISTINCT Notes FROM b", "ERROR Invalid BLOB column 'Notes' specified in DISTINCT clause",
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.sql, -1, c.live), c.rows) << c.sql;
}

// BCD sums and averages go through the currency type, rounded at the
// column's scale.
TEST_F(SelectExecution, BcdAggregatesRoundAtTheColumnScale) {
    {
        std::vector<TFieldDefinition> defs{MakeField(1, "G", dtInteger), MakeField(2, "Amount", dtBcd)};
        defs[1].SetDeclaredDecimals(2);
        defs[1].ComputePhysical();
        std::vector<TIndexDefinition> indexes(IndexSlotCount);
        TDataCursor c(database);
        c.SetTableName("money");
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 0, defs.data(), 2, true, -1, 512, 1024, "", "", false, 0);
        c.Open();
        const struct {
            int32_t g;
            Currency amount;  // ten-thousandths
        } rows[] = {{1, 1000}, {1, 2000}, {1, 3000}, {2, 10000}, {2, 20000}, {2, 20000}};
        for (const auto& row : rows) {
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.InitRecord(r.data());
            c.PutFieldData(1, r.data(), &row.g);
            const TBcd bcd = CurrencyToBcd(2, row.amount);
            c.PutFieldData(2, r.data(), &bcd);
            c.AppendRecord(r.data());
        }
        c.Close();
    }
    EXPECT_EQ(Run("SELECT G, SUM(Amount), MIN(Amount), MAX(Amount) FROM money GROUP BY G"),
              "1,0.6000,0.1000,0.3000;2,5.0000,1.0000,2.0000");
    EXPECT_EQ(Run("SELECT G, AVG(Amount) FROM money GROUP BY G"), "1,0.2000;2,1.6700");
    EXPECT_EQ(Run("SELECT SUM(Amount) FROM money"), "5.6000");
}

// A result of one table without a primary index of its own keeps the
// source records' RecordIDs; rows of a UNION member get new ones after them.
TEST_F(SelectExecution, PlainResultKeepsTheSourceRecordIDs) {
    const struct {
        const char* sql;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {"SELECT Name FROM u WHERE Id > 1", {2, 3}},
        {"SELECT X FROM t WHERE Id > 3", {4, 5}},
        {"SELECT X FROM t WHERE Id = 4", {4}},
        {"SELECT Name FROM u WHERE Id > 1 UNION ALL SELECT Name FROM u WHERE Id = 1", {2, 3, 4}},
    };
    for (const auto& c : cases) {
        auto statement = std::make_unique<TQueryStatement>(database);
        statement->Prepare(c.sql);
        TDataCursor* result = statement->Execute();
        std::vector<std::int32_t> ids;
        std::vector<std::uint8_t> record = result->NewRecordBuffer();
        while (result->GetNextRecord(record.data()) == 0)
            ids.push_back(TDataCursor::GetRecordID(record.data()));
        EXPECT_EQ(ids, c.ids) << c.sql;
    }
}

// "key = value" on the table's unique key reads the one row from the
// index: a value that is not exactly of the key's type finds what = finds,
// whichever side it stands on; a row limit of none and a deleted row give
// nothing.
TEST_F(SelectExecution, AKeyLookUpFindsWhatTheComparisonFinds) {
    const struct {
        const char* sql;
        std::int32_t maxRows;
        const char* rows;
    } cases[] = {
        // the value on either side, converted exactly to the key's type
        {"SELECT * FROM t WHERE Id = 3", -1, "3,20,1"},
        {"SELECT X FROM t WHERE 2 = Id", -1, "10"},
        {"SELECT Id, G FROM t WHERE Id = 4.0", -1, "4,2"},
        {"SELECT Id FROM t WHERE Id = 1 + 1", -1, "2"},
        // values no key equals (4294967299 is 3 in the key's low 32 bits)
        {"SELECT Id FROM t WHERE Id = 2.5", -1, ""},
        {"SELECT Id FROM t WHERE Id = 4294967299", -1, ""},
        {"SELECT Id FROM t WHERE Id = -3", -1, ""},
        {"SELECT Id FROM t WHERE Id = NULL", -1, ""},
        {"SELECT Id FROM t WHERE Id = 9", -1, ""},
        {"SELECT Id FROM t WHERE Id = 3", 0, ""},
        {"SELECT Id FROM t WHERE Id = 6", -1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.sql, c.maxRows), c.rows) << c.sql;
    EXPECT_EQ(Run("DELETE FROM t WHERE Id = 3"), "");
    EXPECT_EQ(Run("INSERT INTO t VALUES (6, 60, 3)"), "");
    EXPECT_EQ(Run("SELECT Id FROM t WHERE Id = 3"), "");
    EXPECT_EQ(Run("SELECT X FROM t WHERE Id = 6"), "60");
}

TEST_F(SelectExecution, RowLimitCountsResultRowsNotInputRows) {
    EXPECT_EQ(Run("SELECT Id FROM t", 2), "1;2");
    // grouped: every input row still adds to the groups kept
    EXPECT_EQ(Run("SELECT G, SUM(X) FROM t WHERE G > 0 GROUP BY G", 1), "1,50");
    EXPECT_EQ(Run("SELECT COUNT(*), SUM(X) FROM t", 1), "5,70");
}

// DISTINCT over more rows than it looks up at once: each value (NULL too)
// comes once, where it first came, also when the row limit stops the scan
// amid the rows and when the statement runs again.
TEST_F(SelectExecution, DistinctKeepsEachValueWhereItFirstCame) {
    std::vector<std::vector<int>> rows;
    for (int id = 1; id <= 300; ++id)
        rows.push_back(id % 13 == 0 ? std::vector<int>{id, 1}
                                    : std::vector<int>{id, 1 + id % 4, id * 37 % 101});
    IntegerTable("many", {"Id", "G", "X"}, rows, true);
    // the distinct values of the first `limit` rows with G < 4
    auto firstArrivals = [](int limit) {
        std::set<int> seen;
        std::string out;
        for (int id = 1; id <= 300 && limit > 0; ++id) {
            const bool noX = id % 13 == 0;
            if (!noX && id % 4 == 3) continue;
            --limit;
            const int x = noX ? -1 : id * 37 % 101;
            if (seen.insert(x).second)
                out += (out.empty() ? "" : ";") + (noX ? std::string("-") : std::to_string(x));
        }
        return out;
    };
    const std::string sql = "SELECT DISTINCT X FROM many WHERE G < 4";
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare(sql);
    for (int run = 0; run < 2; ++run) EXPECT_EQ(Rows(statement->Execute()), firstArrivals(300)) << run;
    // the limit counts the rows read, repeated ones too
    EXPECT_EQ(Run(sql, 70), firstArrivals(70));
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

// Results of more rows than go into the result table at once keep the rows
// in their order, stop at the row limit amid them, and a statement run again
// holds only its new rows.
TEST_F(SelectExecution, LargeResultsKeepTheirRowsInArrivalOrder) {
    std::vector<std::vector<int>> rows;
    for (int id = 1; id <= 2600; ++id) rows.push_back({id, id * 7 % 2609, id % 3});
    IntegerTable("big", {"Id", "X", "G"}, rows, true);
    auto ids = [](int from, int limit, const std::function<bool(int)>& take) {
        std::string out;
        for (int id = from; id <= 2600 && limit != 0; ++id) {
            if (!take(id)) continue;
            out += (out.empty() ? "" : ";") + std::to_string(id);
            --limit;
        }
        return out;
    };
    auto notTwo = [](int id) { return id % 3 != 2; };
    const struct {
        const char* sql;
        std::int32_t maxRows;
        std::string rows;
    } cases[] = {
        {"SELECT Id FROM big WHERE G < 2", -1, ids(1, -1, notTwo)},
        {"SELECT Id FROM big WHERE G < 2", 1500, ids(1, 1500, notTwo)},
        {"SELECT DISTINCT Id FROM big WHERE X >= 0", 1030, ids(1, 1030, [](int) { return true; })},
        // both members keep their source's RecordIDs
        {"SELECT Id FROM big WHERE G = 0 UNION ALL SELECT Id FROM big WHERE G = 1", -1, ids(1, -1, notTwo)},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.sql, c.maxRows), c.rows) << c.sql << " " << c.maxRows;

    auto statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("SELECT Id, X FROM big WHERE Id > ? AND G < 2");
    for (const std::int32_t after : {10, 1900, 2599}) {
        TExpToken* p = statement->Parameters[0];
        p->DataType = dtInteger;
        p->SetDataSize(4);
        p->IsNull = 0;
        std::memcpy(p->Value(), &after, 4);
        TDataCursor* result = statement->Execute();
        std::string got;
        std::vector<std::uint8_t> record = result->NewRecordBuffer();
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0) {
            std::int32_t id = 0;
            result->GetFieldData(1, record.data(), &id);
            got += (got.empty() ? "" : ";") + std::to_string(id);
        }
        EXPECT_EQ(got, ids(after + 1, -1, notTwo)) << after;
    }
}

// A scan over many rows, with deleted slots between them, reads each
// remaining row once, also when the prepared statement runs again after
// changes; a data change with the same condition still works on its rows.
TEST_F(SelectExecution, LongScansReadEachRowOnce) {
    std::vector<std::vector<int>> rows;
    for (int id = 1; id <= 1000; ++id) rows.push_back({id, id % 10, id % 3});
    IntegerTable("big", {"Id", "X", "G"}, rows, true);
    auto totals = [](int deletedX, int extra) {
        std::int64_t sum[3] = {}, count[3] = {};
        for (int id = 1; id <= 1000 + extra; ++id)
            if (id % 10 != deletedX && id % 10 > 1) sum[id % 3] += id, ++count[id % 3];
        std::string out;
        for (int g = 0; g < 3; ++g)
            out += (g ? ";" : "") + std::to_string(g) + "," + std::to_string(count[g]) + "," +
                   std::to_string(sum[g]);
        return out;
    };
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("SELECT G, COUNT(*), SUM(Id) FROM big WHERE X > 1 GROUP BY G");
    EXPECT_EQ(Rows(statement->Execute()), totals(-1, 0));
    EXPECT_EQ(Run("DELETE FROM big WHERE X = 7"), "");
    EXPECT_EQ(Run("INSERT INTO big VALUES (1001, 1, 2)"), "");
    EXPECT_EQ(Run("INSERT INTO big VALUES (1002, 2, 0)"), "");
    EXPECT_EQ(Rows(statement->Execute()), totals(7, 2));
    EXPECT_EQ(Run("SELECT COUNT(*) FROM big WHERE X = 7"), "0");
    EXPECT_EQ(Run("SELECT Id FROM big WHERE X = 2 AND Id > 900 TOP 3"), "902;912;922");
}

// COUNT(*) with a condition no index serves tests the table's records
// itself, block by block in slot order: free slots, NULLs, rows past the
// first block, a statement run again after changes and the uncommitted rows
// of the session's own transaction all count as a scan of the rows would.
// MIN along an index with such a condition stops at the first row passing.
TEST_F(SelectExecution, ACountOverAnUnindexedConditionCountsThePassingRecords) {
    // X NULL in every 7th row; more rows than one block of records holds
    std::vector<std::vector<int>> rows;
    for (int id = 1; id <= 4000; ++id)
        rows.push_back(id % 7 == 0 ? std::vector<int>{id} : std::vector<int>{id, id % 10, id % 3});
    IntegerTable("big", {"Id", "X", "G"}, rows, true);
    std::set<int> deleted, added;
    auto expected = [&](const std::function<bool(int id, bool null)>& passes) {
        int n = 0;
        for (int id = 1; id <= 4000; ++id)
            if (!deleted.contains(id) && passes(id, id % 7 == 0)) ++n;
        for (int id : added)
            if (passes(id, false)) ++n;
        return std::to_string(n);
    };
    const struct {
        const char* sql;
        std::function<bool(int, bool)> passes;
    } cases[] = {
        {"SELECT COUNT(*) FROM big WHERE X > 6", [](int id, bool null) { return !null && id % 10 > 6; }},
        // two-valued: NULL differs from 3
        {"SELECT COUNT(*) FROM big WHERE X <> 3", [](int id, bool null) { return null || id % 10 != 3; }},
        {"SELECT COUNT(*) FROM big WHERE X IS NULL", [](int, bool null) { return null; }},
        {"SELECT COUNT(*) FROM big WHERE X = 2 OR G = 1",
         [](int id, bool null) { return !null && (id % 10 == 2 || id % 3 == 1); }},
        // with a term an index serves the cursor's filter counts
        {"SELECT COUNT(*) FROM big WHERE Id > 3990 AND X = 5",
         [](int id, bool null) { return !null && id > 3990 && id % 10 == 5; }},
    };
    std::vector<std::unique_ptr<TQueryStatement>> prepared;
    for (const auto& c : cases) prepared.push_back(Prepare(c.sql));
    auto check = [&](const char* when) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(Run(cases[i].sql), expected(cases[i].passes)) << when << ": " << cases[i].sql;
            EXPECT_EQ(Rows(prepared[i]->Execute()), expected(cases[i].passes))
                << when << ", prepared: " << cases[i].sql;
            // two columns: no shortcut, the scan of the rows counts
            const std::string both = "SELECT COUNT(*), COUNT(*)" + std::string(cases[i].sql).substr(15);
            EXPECT_EQ(Run(both), expected(cases[i].passes) + "," + expected(cases[i].passes))
                << when << ": " << both;
        }
    };
    check("at first");
    EXPECT_EQ(Run("DELETE FROM big WHERE X = 9 OR Id < 50"), "");
    for (int id = 1; id <= 4000; ++id)
        if ((id % 7 != 0 && id % 10 == 9) || id < 50) deleted.insert(id);
    check("after a delete");
    database->StartTransaction();
    for (int id : {5001, 5002, 5007}) {
        EXPECT_EQ(Run("INSERT INTO big VALUES (" + std::to_string(id) + ", " + std::to_string(id % 10) +
                      ", " + std::to_string(id % 3) + ")"),
                  "");
        added.insert(id);
    }
    check("inside a transaction");
    database->Rollback();
    added.clear();
    check("after the rollback");
    EXPECT_EQ(Run("SELECT MIN(Id) FROM big WHERE X = 8"), "58");
    EXPECT_EQ(Run("SELECT MAX(Id) FROM big WHERE X IS NULL"), "3997");
    EXPECT_EQ(Run("SELECT MIN(Id) FROM big WHERE X = 11"), "-");
}

// A statement prepared once and run again and again (in a folder and in
// memory) reads with each run's parameters what the table holds then: the
// changes of its own session's other statements and another session's. A
// new layout waits until the statements that hold the table are freed.
TEST_F(SelectExecution, APreparedStatementRunAgainSeesItsParametersAndEveryChange) {
    TDataSession* other = engine->NewSession();
    for (const bool memory : {false, true}) {
        TDataDirectory* home = memory ? session->OpenDataDirectory("Memory", "") : database;
        TDataDirectory* elsewhere =
            memory ? other->OpenDataDirectory("Memory", "") : other->OpenDataDirectory("", folder);
        std::swap(database, home);
        IntegerTable("p", {"Id", "X"}, {{1, 10}, {2, 20}, {3, 30}}, true);
        auto byId = Prepare("SELECT * FROM p WHERE Id = ?");
        auto bump = Prepare("UPDATE p SET X = X + 1 WHERE Id = ?");
        auto drop = Prepare("DELETE FROM p WHERE Id = ?");
        auto set = [](TQueryStatement& s, const std::int32_t* id) {
            TExpToken* p = s.Parameters.at(0);
            p->DataType = dtInteger;
            p->SetDataSize(4);
            p->IsNull = id ? 0 : 1;
            if (id) std::memcpy(p->Value(), id, 4);
        };
        auto find = [&](std::optional<std::int32_t> id) {
            set(*byId, id ? &*id : nullptr);
            return Rows(byId->Execute());
        };
        auto change = [&](TQueryStatement& s, std::int32_t id) {
            set(s, &id);
            s.Execute();
            return s.RowsAffected;
        };
        auto elsewhereRun = [&](const std::string& sql) {
            TQueryStatement s(elsewhere);
            s.Prepare(sql);
            s.Execute();
        };
        const char* where = memory ? "memory" : "folder";
        EXPECT_EQ(find(2), "2,20") << where;
        EXPECT_EQ(find(3), "3,30") << where;
        EXPECT_EQ(find(std::nullopt), "") << where;
        EXPECT_EQ(find(9), "") << where;
        EXPECT_EQ(change(*bump, 2), 1) << where;
        EXPECT_EQ(change(*bump, 2), 1) << where;
        EXPECT_EQ(change(*bump, 9), 0) << where;
        EXPECT_EQ(find(2), "2,22") << where;
        EXPECT_EQ(change(*drop, 1), 1) << where;
        EXPECT_EQ(change(*drop, 1), 0) << where;
        EXPECT_EQ(find(1), "") << where;
        // another session's changes
        elsewhereRun("UPDATE p SET X = 33 WHERE Id = 3");
        elsewhereRun("INSERT INTO p VALUES (4, 40)");
        elsewhereRun("INSERT INTO p VALUES (1, 11)");
        EXPECT_EQ(find(3), "3,33") << where;
        EXPECT_EQ(find(4), "4,40") << where;
        EXPECT_EQ(find(1), "1,11") << where;
        EXPECT_EQ(change(*bump, 4), 1) << where;
        EXPECT_EQ(change(*drop, 3), 1) << where;
        EXPECT_EQ(find(4), "4,41") << where;
        EXPECT_EQ(find(3), "") << where;
        // The prepared statements hold the table: its layout stays while
        // they live, and they run on.
        EXPECT_EQ(Run("ALTER TABLE p ADD Y INTEGER"), "ERROR 11013") << where;
        EXPECT_EQ(find(4), "4,41") << where;
        byId.reset();
        bump.reset();
        drop.reset();
        EXPECT_EQ(Run("ALTER TABLE p ADD Y INTEGER"), "") << where;
        EXPECT_EQ(Run("CREATE INDEX ByX ON p (X)"), "") << where;
        byId = Prepare("SELECT * FROM p WHERE Id = ?");
        elsewhereRun("UPDATE p SET Y = 7 WHERE Id = 4");
        EXPECT_EQ(find(4), "4,41,7") << where;
        EXPECT_EQ(find(1), "1,11,-") << where;
        byId.reset();
        std::swap(database, home);
    }
    other->FreeAllDatabases();
    engine->FreeSession(other);
}

TEST_F(SelectExecution, TransactionsSayWhenNoneOrOneIsActive) {
    EXPECT_EQ(Run("COMMIT").rfind("ERROR Transaction not in progress for database '", 0), 0u);
    EXPECT_EQ(Run("START TRANSACTION"), "");
    EXPECT_EQ(Run("START TRANSACTION").rfind("ERROR Transaction already in progress", 0), 0u);
    EXPECT_EQ(Run("ROLLBACK"), "");
    EXPECT_EQ(Run("ROLLBACK").rfind("ERROR Transaction not in progress", 0), 0u);
}

// The scratch folder is both the database and the private folder: a canned
// result is made while the database is inside a transaction.
TEST_F(SelectExecution, CannedResultInsideATransaction) {
    EXPECT_EQ(Run("START TRANSACTION"), "");
    EXPECT_EQ(Run("SELECT Id, X FROM t WHERE X > 10 ORDER BY X"), "3,20;1,30");
    EXPECT_EQ(Run("SELECT G, COUNT(*) FROM t GROUP BY G"), "-,1;1,2;2,2");
    EXPECT_EQ(Run("COMMIT"), "");
}

// A canned result lives in memory; one that outgrows the memory file's
// bound goes on in an unlinked file of the private folder: every row is
// there in its order, the cursor counts and walks them both ways, it
// survives another execution, and no file of it shows in the folder.
TEST_F(SelectExecution, AResultThatOutgrowsMemoryKeepsEveryRow) {
    std::vector<std::vector<int>> rows;
    for (int id = 1; id <= 200; ++id) rows.push_back({id});
    IntegerTable("n", {"Id"}, rows);
    const auto before = FolderFiles();
    const std::string wide(400, 'w');
    auto statement = std::make_unique<TQueryStatement>(database);
    statement->Prepare("SELECT a.Id, b.Id, '" + wide + "' FROM n a, n b ORDER BY a.Id DESC, b.Id");
    for (int execution = 0; execution < 2; ++execution) {
        TDataCursor* result = statement->Execute();
        ASSERT_NE(result, nullptr);
        auto* object = dynamic_cast<TMemoryFile*>(result->Table->DataFile->FileObject);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->Spilled());
        EXPECT_EQ(result->GetRecordCount(), 40000);
        EXPECT_EQ(FolderFiles(), before);
        std::vector<std::uint8_t> record = result->NewRecordBuffer();
        auto pair = [&] {
            std::int32_t a = 0, b = 0;
            result->GetFieldData(1, record.data(), &a);
            result->GetFieldData(2, record.data(), &b);
            return std::to_string(a) + "," + std::to_string(b);
        };
        result->SetToBegin();
        std::int32_t walked = 0, lastA = 201, lastB = 0;
        bool ordered = true;
        while (result->GetNextRecord(record.data()) == 0) {
            std::int32_t a = 0, b = 0;
            result->GetFieldData(1, record.data(), &a);
            result->GetFieldData(2, record.data(), &b);
            ordered = ordered && (a < lastA || (a == lastA && b > lastB));
            lastA = a, lastB = b;
            ++walked;
        }
        EXPECT_EQ(walked, 40000);
        EXPECT_TRUE(ordered);
        result->SetToEnd();
        ASSERT_EQ(result->GetPriorRecord(record.data()), 0);
        EXPECT_EQ(pair(), "1,200");
        std::uint8_t text[600] = {};
        result->GetFieldData(3, record.data(), text);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text)), wide);
    }
    statement.reset();
    EXPECT_EQ(FolderFiles(), before);
}

}  // namespace

TEST_F(SelectExecution, TopOverAnIndexedOrderTakesTheFirstRowsOfThatOrder) {
    ASSERT_EQ(Run("CREATE INDEX ByX ON t (X)"), "");
    EXPECT_EQ(Run("SELECT Id, X FROM t WHERE X > 0 ORDER BY X TOP 2"), "2,10;4,10");
    EXPECT_EQ(Run("SELECT Id, X FROM t ORDER BY X DESC TOP 2"), "1,30;3,20");
    EXPECT_EQ(Run("SELECT X FROM t WHERE X > 0 ORDER BY X TOP 3"), "10;10;20");
}
