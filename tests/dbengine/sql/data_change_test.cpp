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
        // a bare NULL column takes the type of the column it goes to
        {"INSERT INTO t (Id, X) SELECT Id + 10, NULL FROM w WHERE V > 7",
         "2: 1,30;2,10;3,20;4,10;5,0;11,-;13,-"},
        {"INSERT INTO t SELECT NULL, NULL, NULL FROM w WHERE V > 8", "1: -,-;1,30;2,10;3,20;4,10;5,0"},
        // read from the table it fills: the rows as they were before the first insert
        {"INSERT INTO t SELECT Id + 10, X, G FROM t",
         "5: 1,30;2,10;3,20;4,10;5,0;11,30;12,10;13,20;14,10;15,0"},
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

// A change of the column that the WHERE narrows the scan on (a stretch of
// the primary or of a secondary index) changes every qualifying row once and
// counts it once, outside and inside a transaction, whatever the plan.
TEST_F(DataChange, ChangingTheNarrowedKeyReachesEveryRowOnce) {
    const struct {
        const char* sql;
        const char* result;
    } cases[] = {
        {"UPDATE k SET Id = Id + 1000 WHERE Id < 5", "4: 5,50;6,60;1001,10;1002,20;1003,30;1004,40"},
        {"UPDATE k SET Id = Id + 1000 WHERE Id BETWEEN 2 AND 5",
         "4: 1,10;6,60;1002,20;1003,30;1004,40;1005,50"},
        {"UPDATE k SET Id = Id + 1000 WHERE Id IN (1, 2, 3)", "3: 4,40;5,50;6,60;1001,10;1002,20;1003,30"},
        {"UPDATE k SET Id = Id - 1000 WHERE Id > 2", "4: -997,30;-996,40;-995,50;-994,60;1,10;2,20"},
        {"UPDATE k SET Id = Id + 1000 WHERE Id = 3", "1: 1,10;2,20;4,40;5,50;6,60;1003,30"},
        {"UPDATE k SET V = V + 100 WHERE V < 45", "4: 1,110;2,120;3,130;4,140;5,50;6,60"},
        {"UPDATE k SET V = V - 100 WHERE V > 25", "4: 1,10;2,20;3,-70;4,-60;5,-50;6,-40"},
        {"UPDATE k SET V = V + 5 WHERE V IN (20, 30, 40)", "3: 1,10;2,25;3,35;4,45;5,50;6,60"},
        {"UPDATE k SET Id = Id * 10, V = V + 1 WHERE V BETWEEN 20 AND 50 AND Id <> 3",
         "3: 1,10;3,30;6,60;20,21;40,41;50,51"},
        // row 1 meets two rows of w: changed once, with the value of the first
        {"UPDATE k SET Id = Id + 1000 FROM k, w WHERE k.Id = w.Id AND k.Id < 5",
         "2: 2,20;4,40;5,50;6,60;1001,10;1003,30"},
        {"UPDATE k SET V = w.V FROM k INNER JOIN w ON k.Id = w.Id WHERE k.Id < 4",
         "2: 1,7;2,20;3,9;4,40;5,50;6,60"},
        {"UPDATE k SET Id = Id + 1000 WHERE Id IN (SELECT Id FROM w)",
         "2: 2,20;4,40;5,50;6,60;1001,10;1003,30"},
        {"DELETE FROM k WHERE Id < 5", "4: 5,50;6,60"},
        {"DELETE FROM k WHERE V IN (20, 40, 60)", "3: 1,10;3,30;5,50"},
    };
    for (const bool inTransaction : {false, true})
        for (const auto& c : cases) {
            SetUp();
            IntegerTable("k", {"Id", "V"}, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}}, true);
            ASSERT_EQ(Run("CREATE INDEX kv ON k (V)", ""), "0: ");
            if (inTransaction) Run("START TRANSACTION", "");
            const std::string result = Run(c.sql, "SELECT Id, V FROM k ORDER BY Id");
            if (inTransaction) Run("COMMIT", "");
            EXPECT_EQ(result, c.result) << c.sql << (inTransaction ? " (in a transaction)" : "");
            EXPECT_EQ(Select("SELECT Id, V FROM k ORDER BY Id"), std::string(c.result).substr(3)) << c.sql;
        }
}

// Rows spread over many record blocks, freed slots taken again (record
// order no longer key order): UPDATE and DELETE change exactly their rows,
// on disk and in memory, and both indexes still find every row left.
TEST_F(DataChange, ScatteredRowsOfALargeTableChangeExactly) {
    for (const bool memory : {false, true}) {
        SetUp();
        if (memory) database = session->OpenDataDirectory("Memory", "");
        std::vector<std::vector<int>> rows;
        for (int id = 1; id <= 3000; ++id) rows.push_back({id, id, id % 10});
        IntegerTable("big", {"Id", "X", "G"}, rows, true);
        ASSERT_EQ(Run("CREATE INDEX bx ON big (X)", ""), "0: ");
        ASSERT_EQ(Run("DELETE FROM big WHERE G = 3", ""), "300: ");
        ASSERT_EQ(Run("INSERT INTO big SELECT Id + 5000, X + 5000, 3 FROM big WHERE G = 4", ""), "300: ");
        EXPECT_EQ(Run("UPDATE big SET X = X + 100000 WHERE G = 3 OR G = 5", ""), "600: ");
        EXPECT_EQ(Run("DELETE FROM big WHERE G = 7 OR Id > 7990", ""), "301: ");
        std::string expected;
        for (int id = 1; id <= 8000; ++id) {
            const int g = id > 5000 ? 3 : id % 10;
            if (id > 5000 && (id - 5000) % 10 != 4) continue;
            if ((id <= 5000 && (g == 3 || id > 3000)) || g == 7 || id > 7990) continue;
            const int x = id + (g == 3 || g == 5 ? 100000 : 0);
            expected += (expected.empty() ? "" : ";") + std::to_string(id) + "," + std::to_string(x);
        }
        EXPECT_EQ(Select("SELECT Id, X FROM big ORDER BY Id"), expected) << memory;
        EXPECT_EQ(Select("SELECT Id, X FROM big WHERE Id > 0 ORDER BY Id"), expected) << memory;
        EXPECT_EQ(Select("SELECT Id, X FROM big WHERE X > 0 ORDER BY Id"), expected) << memory;
        EXPECT_EQ(Select("SELECT Id FROM big WHERE X IN (15, 100015, 105014)"), "15;5014") << memory;
        EXPECT_EQ(Select("SELECT Id FROM big WHERE X = 17 OR X = 100017 OR X = 107994"), "") << memory;
    }
}

TEST_F(DataChange, StopOrFailureKeepsTheCommittedRowsAndRollsBackTheRest) {
    const auto stopAt60 = [](int percent, bool& stop) { stop = percent >= 60; };
    // committed every 2 rows: rows 1 and 2 stay, the third is undone
    EXPECT_EQ(Run("UPDATE t SET X = 99 COMMIT INTERVAL 2", "SELECT Id, X FROM t ORDER BY Id", stopAt60),
              "2: 1,99;2,99;3,20;4,10;5,0");
    SetUp();
    // rows go in as the sub-select's scan finds them: the second fails and the first goes
    EXPECT_EQ(
        Run("INSERT INTO t SELECT 9, V, 0 FROM w"),
        "ERROR 9729 ISAM Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 't'");
    EXPECT_EQ(Select("SELECT Id, X FROM t ORDER BY Id"), "1,30;2,10;3,20;4,10;5,0");
    // in the caller's transaction the row before the duplicate stays
    ASSERT_EQ(Run("START TRANSACTION", ""), "0: ");
    EXPECT_EQ(
        Run("INSERT INTO t SELECT Id + 10, V, 0 FROM w"),
        "ERROR 9729 ISAM Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 't'");
    EXPECT_EQ(Select("SELECT Id, X FROM t ORDER BY Id"), "1,30;2,10;3,20;4,10;5,0;11,7");
    ASSERT_EQ(Run("ROLLBACK", ""), "0: ");
    // and so do the rows before a value that fails
    ASSERT_EQ(Run("START TRANSACTION", ""), "0: ");
    EXPECT_EQ(Run("INSERT INTO t SELECT V + 20, V, SUBSTRING('12x' FROM V - 6 FOR 1) FROM w"),
              "ERROR Type mismatch between column G and constant value SUBSTRING('12x' FROM V - 6 FOR 1) in "
              "INSERT statement");
    EXPECT_EQ(Select("SELECT Id, X FROM t ORDER BY Id"), "1,30;2,10;3,20;4,10;5,0;27,7;28,8");
    ASSERT_EQ(Run("ROLLBACK", ""), "0: ");
    // the sub-select's scan stops the INSERT: the first row was committed
    EXPECT_EQ(Run("INSERT INTO t SELECT Id + 10, V, 0 FROM w COMMIT INTERVAL 1",
                  "SELECT Id, X FROM t ORDER BY Id", stopAt60),
              "1: 1,30;2,10;3,20;4,10;5,0;11,7");
}

TEST_F(DataChange, CallersTransactionIsLeftToTheCaller) {
    // a canned result is not made inside a transaction: the counts are read after it
    EXPECT_EQ(Run("START TRANSACTION", ""), "0: ");
    EXPECT_EQ(Run("DELETE FROM t WHERE G = 2", ""), "2: ");
    EXPECT_EQ(Run("ROLLBACK", "SELECT COUNT(*) FROM t"), "0: 5");
}

// A table of an integer key, a memo and a binary BLOB column, with one row
// (1, 'first', NULL); m2 (Id, Note) is empty.
class MemoChange : public DataChange {
protected:
    void SetUp() override {
        DataChange::SetUp();
        MakeTable("m", true);
        MakeTable("m2", false);
        Run("INSERT INTO m (Id, Note) SELECT Id, 'first' FROM t WHERE Id = 1", "");
    }

    void MakeTable(const std::string& name, bool withPicture) {
        std::vector<TFieldDefinition> defs{MakeField(1, "Id", dtInteger),
                                           MakeField(2, "Note", dtBlob, 0, dstMemo)};
        if (withPicture) defs.push_back(MakeField(3, "Pic", dtBlob, 0, dstNone));
        std::vector<TIndexDefinition> indexes(IndexSlotCount);
        indexes[0].SetFieldCount(1);
        indexes[0].SetFieldNumber(0, 1);
        indexes[0].SetUnique(true);
        TDataCursor c(database);
        c.SetTableName(name);
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 0, defs.data(), int32_t(defs.size()), true, -1, 512, 1024, "", "",
                      false, 0);
    }

    // "Id:note:pic;..." of a table in key order, read through a cursor ("-"
    // for NULL; long values as their length and last letters).
    std::string Rows(const std::string& name) {
        TDataCursor c(database);
        c.SetTableName(name);
        c.Open();
        std::string out;
        std::vector<std::uint8_t> r = c.NewRecordBuffer();
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            std::int32_t id = 0;
            c.GetFieldData(1, r.data(), &id);
            out += (out.empty() ? "" : ";") + std::to_string(id);
            for (std::int32_t field = 2; field <= c.GetFieldCount(); ++field) {
                const std::uint8_t* at = r.data() + c.FieldDefByNumber(field)->GetOffset();
                std::string value = "-";
                if (at[0] != 0) {
                    const std::vector<std::uint8_t> bytes = c.ReadBlobValue(at);
                    value.assign(bytes.begin(), bytes.end());
                    if (value.size() > 20)
                        value = std::to_string(value.size()) + "..." + value.substr(value.size() - 3);
                }
                out += ":" + value;
            }
        }
        return out;
    }
};

TEST_F(MemoChange, MemoAndBlobValuesAreWritten) {
    const struct {
        const char* sql;
        const char* m;
        const char* m2;
    } cases[] = {
        {"INSERT INTO m VALUES (2, 'hello', NULL)", "1:first:-;2:hello:-", ""},
        {"INSERT INTO m VALUES (2, 'hello', 'bytes')", "1:first:-;2:hello:bytes", ""},
        {"UPDATE m SET Note = 'changed'", "1:changed:-", ""},
        {"UPDATE m SET Note = Note", "1:first:-", ""},
        {"UPDATE m SET Pic = Note, Note = Note + '!'", "1:first!:first", ""},
        {"UPDATE m SET Note = NULL", "1:-:-", ""},
        {"INSERT INTO m2 SELECT Id, Note FROM m", "1:first:-", "1:first"},
        {"INSERT INTO m2 SELECT Id + 5, Note FROM m WHERE Note = 'first'", "1:first:-", "6:first"},
        {"INSERT INTO m (Id, Pic, Note) SELECT Id + 5, NULL, Note FROM m", "1:first:-;6:first:-", ""},
        {"INSERT INTO m2 SELECT Id + 5, NULL FROM m", "1:first:-", "6:-"},
        {"INSERT INTO m (Id, Note) VALUES (3, 5)",
         "ERROR Type mismatch between column 'Note' and constant '5' in insert values", ""},
        {"UPDATE m SET Note = 5",
         "ERROR Type mismatch between column 'Note' and constant '5' in update values", ""},
    };
    for (const auto& c : cases) {
        SetUp();
        const std::string result = Run(c.sql, "");
        if (result.rfind("ERROR", 0) == 0) {
            EXPECT_EQ(result, c.m) << c.sql;
            continue;
        }
        EXPECT_EQ(Rows("m"), c.m) << c.sql;
        EXPECT_EQ(Rows("m2"), c.m2) << c.sql;
    }
}

// A value longer than a record and many rows copied: every BLOB block is
// written, and each row keeps its own value.
TEST_F(MemoChange, LongValuesAreCopiedWhole) {
    ASSERT_EQ(Run("UPDATE m SET Note = Note + '" + std::string(3000, 'x') + "yz'", ""), "1: ");
    ASSERT_EQ(Run("INSERT INTO m2 SELECT Id, Note FROM m", ""), "1: ");
    ASSERT_EQ(Run("INSERT INTO m2 SELECT Id + 10, Note + '!' FROM m2", ""), "1: ");
    EXPECT_EQ(Rows("m2"), "1:3007...xyz;11:3008...yz!");
}

// ---- locks against another process ----

// args: folder, table, then the ids of rows. Locks those rows of the table
// (a key of the first field) as an edit does and reports whether every lock
// came; holds them until the parent lets go.
ZID_CHILD_ROLE(LockRowsById) {
    TChildEngine child;
    InstallDataTableFactory();
    TDataSession* session = child.engine->NewSession();
    session->SetLockRetryCount(0);
    TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
    bool all = true;
    {
        TDataCursor c(database);
        c.SetTableName(args.at(1));
        c.Open();
        std::vector<std::uint8_t> r = c.NewRecordBuffer();
        for (std::size_t i = 2; i < args.size(); ++i) {
            const std::int32_t wanted = std::stoi(args[i]);
            bool locked = false;
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == 0) {
                std::int32_t id = 0;
                if (c.GetFieldData(1, r.data(), &id) || id != wanted) continue;
                locked = EngineCodeOf([&] { c.GetCurrentRecord(r.data(), true); }) == 0;
                break;
            }
            all = all && locked;
        }
        ReportToParent(all);
    }
    session->FreeAllDatabases();
    child.engine->FreeSession(session);
    FreeEngineObject();
    return 0;
}

// args: folder, then statements. Runs them in a process of its own.
ZID_CHILD_ROLE(RunStatements) {
    TChildEngine child;
    InstallDataTableFactory();
    TDataSession* session = child.engine->NewSession();
    TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
    for (std::size_t i = 1; i < args.size(); ++i) {
        TQueryStatement statement(database);
        statement.Prepare(args[i]);
        statement.Execute();
    }
    session->FreeAllDatabases();
    child.engine->FreeSession(session);
    FreeEngineObject();
    return 0;
}

class DataChangeLocks : public DataChange {
protected:
    void SetUp() override {
        DataChange::SetUp();
        session->SetLockRetryCount(1);
        session->SetLockWaitTime(1);
    }
    // Whether another process can lock every row of t with these ids.
    bool OtherProcessCanLock(const std::vector<std::string>& ids) {
        std::vector<std::string> args{folder, "t"};
        args.insert(args.end(), ids.begin(), ids.end());
        TChildProcess child("LockRowsById", args);
        const bool locked = child.Ready();
        EXPECT_EQ(0, child.Finish());
        return locked;
    }
};

// A row another process is editing stops the UPDATE or DELETE that would
// change it, and only that one; a change leaves no lock behind.
TEST_F(DataChangeLocks, ARowEditedElsewhereStopsOnlyTheChangesOfIt) {
    TChildProcess editor("LockRowsById", {folder, "t", "3"});
    ASSERT_TRUE(editor.Ready());
    const std::string before = "0: 1,30;2,10;3,20;4,10;5,0";
    const std::string locked = "ERROR 10258 ISAM Engine Error # 10258 Cannot lock record in the table 't'";
    EXPECT_EQ(Run("UPDATE t SET X = X + 1 WHERE G = 1"), locked);
    EXPECT_EQ(Run("DELETE FROM t WHERE Id >= 3"), locked);
    EXPECT_EQ(Run("SELECT Id FROM t WHERE Id = 0"), before);  // rolled back whole
    EXPECT_EQ(Run("UPDATE t SET X = X + 1 WHERE G = 2"), "2: 1,30;2,11;3,20;4,11;5,0");
    EXPECT_EQ(Run("DELETE FROM t WHERE Id = 5"), "1: 1,30;2,11;3,20;4,11");
    EXPECT_EQ(0, editor.Finish());
    EXPECT_EQ(Run("UPDATE t SET X = 0"), "4: 1,0;2,0;3,0;4,0");
    EXPECT_TRUE(OtherProcessCanLock({"1", "2", "3", "4"}));
}

// A statement reads what another process committed before it began, though
// every page of the table is still cached from the statement before, and
// whichever way it reads the rows.
TEST_F(DataChangeLocks, AStatementSeesWhatAnotherProcessCommittedBeforeIt) {
    TDataCursor held(database);  // keeps t and its cache open between statements
    held.SetTableName("t");
    held.Open();
    const struct {
        const char* change;
        const char* query;
        const char* result;
    } cases[] = {
        {"UPDATE t SET X = 11 WHERE Id = 2", "SELECT Id, X FROM t WHERE X > 5", "1,30;2,11;3,20;4,10"},
        {"UPDATE t SET X = 12 WHERE Id = 2", "SELECT Id, X FROM t WHERE Id = 2", "2,12"},
        {"DELETE FROM t WHERE Id = 3", "SELECT COUNT(*) FROM t", "4"},
        {"INSERT INTO t VALUES (6, 60, 3)", "SELECT Id, X FROM t WHERE Id > 3", "4,10;5,0;6,60"},
    };
    for (const auto& c : cases) {
        Select(c.query);  // the table cached as it stands
        TChildProcess writer("RunStatements", {folder, c.change});
        ASSERT_EQ(0, writer.Finish()) << c.change;
        EXPECT_EQ(Select(c.query), c.result) << c.change;
    }
}

// The rows INSERT ... SELECT appends in the caller's transaction stay locked
// to others from the commit that shows them to the end of the transaction.
TEST_F(DataChangeLocks, RowsAppendedInATransactionStayLockedToOthersUntilItEnds) {
    EXPECT_EQ(Run("START TRANSACTION", ""), "0: ");
    EXPECT_EQ(Run("INSERT INTO t SELECT Id + 10, V, 0 FROM w WHERE V > 7 COMMIT INTERVAL 1", ""), "2: ");
    EXPECT_FALSE(OtherProcessCanLock({"11"}));
    EXPECT_FALSE(OtherProcessCanLock({"13"}));
    EXPECT_TRUE(OtherProcessCanLock({"2"}));
    EXPECT_EQ(Run("COMMIT", "SELECT COUNT(*) FROM t"), "0: 7");
    EXPECT_TRUE(OtherProcessCanLock({"11", "13"}));
}

}  // namespace
