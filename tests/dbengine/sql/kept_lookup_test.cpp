// A join's lookup of its target kept from one execution of a prepared
// statement to the next: used again while nothing changed, read anew after a
// change of the target by this session (committed, uncommitted, rolled
// back), by another session of this process and by another process, and
// when the target's own conditions change with a parameter.
#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/core/data_session.h"
#include "sql_fixture.h"
#include "support/child_process.h"

namespace {

// The two columns of each result row as "1/2 3/-" ("-" for NULL).
std::string Pairs(TDataCursor* result) {
    std::string out;
    std::vector<std::uint8_t> r = result->NewRecordBuffer();
    result->SetToBegin();
    while (result->GetNextRecord(r.data()) == 0) {
        std::int32_t a = 0, b = 0;
        result->GetFieldData(1, r.data(), &a);
        const bool none = result->GetFieldData(2, r.data(), &b);
        out += (out.empty() ? "" : " ") + std::to_string(a) + "/" + (none ? "-" : std::to_string(b));
    }
    return out;
}

class KeptLookup : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        IntegerTable("a", {"Id", "X"}, {{1, 10}, {2, 20}, {3, 30}}, true);
        // b.Y has no index: the join reads b into its lookup (a drives
        // whatever the counts under the WHERE)
        IntegerTable("b", {"Id", "Y"}, {{1, 10}, {2, 10}, {3, 30}, {4, 40}, {5, 50}}, true);
        join_ = Prepare("SELECT a.Id, b.Id FROM a INNER JOIN b ON a.X = b.Y WHERE b.Id < ? NOJOINOPTIMIZE");
        SetLimit(99);
    }
    void TearDown() override {
        join_.reset();  // its tables close before their session goes
        SqlFixture::TearDown();
    }

    void SetLimit(std::int32_t limit) {
        TExpToken* p = join_->Parameters.at(0);
        p->DataType = dtInteger;
        p->SetDataSize(4);
        p->IsNull = 0;
        std::memcpy(p->Value(), &limit, 4);
    }

    // The joined ids as "a/b a/b", executing the kept statement again.
    std::string Joined() {
        const std::string out = Pairs(join_->Execute());
        const TSourceTable& driver = *join_->Query->SourceTables.front();
        EXPECT_TRUE(driver.Joins.size() == 1 && driver.Joins.front()->ServedByLookup());
        return out;
    }

    static void Run(TDataDirectory* db, const std::string& sql) {
        TQueryStatement statement(db);
        statement.Prepare(sql);
        statement.Execute();
    }

    std::unique_ptr<TQueryStatement> join_;
};

TEST_F(KeptLookup, ServesUntilThisSessionChangesTheTarget) {
    EXPECT_EQ(Joined(), "1/1 1/2 3/3");
    EXPECT_EQ(Joined(), "1/1 1/2 3/3");
    Run(database, "UPDATE b SET Y = 20 WHERE Id = 4");
    EXPECT_EQ(Joined(), "1/1 1/2 2/4 3/3");
    // uncommitted changes are this session's rows; a rollback takes them back
    Run(database, "START TRANSACTION");
    Run(database, "UPDATE b SET Y = 30 WHERE Id = 1");
    EXPECT_EQ(Joined(), "1/2 2/4 3/1 3/3");
    Run(database, "ROLLBACK");
    EXPECT_EQ(Joined(), "1/1 1/2 2/4 3/3");
    // a rollback, then a change of its own that brings the change counter
    // back to where it stood when the lookup was read
    Run(database, "START TRANSACTION");
    Run(database, "UPDATE b SET Y = 30 WHERE Id = 1");
    EXPECT_EQ(Joined(), "1/2 2/4 3/1 3/3");
    Run(database, "ROLLBACK");
    Run(database, "START TRANSACTION");
    Run(database, "UPDATE b SET Y = 40 WHERE Id = 4");
    EXPECT_EQ(Joined(), "1/1 1/2 3/3");
    Run(database, "ROLLBACK");
    Run(database, "START TRANSACTION");
    Run(database, "DELETE FROM b WHERE Id = 1");
    Run(database, "INSERT INTO b VALUES (6, 30)");
    EXPECT_EQ(Joined(), "1/2 2/4 3/3 3/6");
    Run(database, "ROLLBACK");
    EXPECT_EQ(Joined(), "1/1 1/2 2/4 3/3");
}

// The target's key range and filters from the WHERE narrow what the lookup
// reads: a wider range reads it anew.
TEST_F(KeptLookup, ServesUntilTheTargetsOwnConditionsChange) {
    SetLimit(2);
    EXPECT_EQ(Joined(), "1/1");
    SetLimit(3);
    EXPECT_EQ(Joined(), "1/1 1/2");
    SetLimit(99);
    EXPECT_EQ(Joined(), "1/1 1/2 3/3");
}

TEST_F(KeptLookup, IsReadAnewAfterAnotherSessionCommits) {
    EXPECT_EQ(Joined(), "1/1 1/2 3/3");
    TDataSession* other = engine->NewSession();
    TDataDirectory* otherDatabase = other->OpenDataDirectory("", folder);
    Run(otherDatabase, "UPDATE b SET Y = 30 WHERE Id = 5");
    other->FreeAllDatabases();
    engine->FreeSession(other);
    EXPECT_EQ(Joined(), "1/1 1/2 3/3 3/5");
}

// RunStatements: data_change_test.cpp's role, statements run by a fresh process.
TEST_F(KeptLookup, IsReadAnewAfterAnotherProcessCommits) {
    EXPECT_EQ(Joined(), "1/1 1/2 3/3");
    TChildProcess writer("RunStatements", {folder, "UPDATE b SET Y = 20 WHERE Id = 1"});
    ASSERT_EQ(0, writer.Finish());
    EXPECT_EQ(Joined(), "1/2 2/1 3/3");
}

// A join whose target a key range serves for each outer row reads the
// target into its lookup once the outer rows outnumber the target's rows
// (the range of the last outer row no longer narrowing what it reads), and
// lists each later outer row's rows by its column's value: outer rows with
// NULL or no partner, inner and left outer, and after a change of the target.
// b's last row (Y NULL) is no a.X's partner.
class RangesTurnToLookup : public SqlFixture {
protected:
    void SetUp() override {
        SqlFixture::SetUp();
        std::vector<std::vector<int>> outer;
        for (int id = 1; id <= 40; ++id)
            outer.push_back(id % 10 == 0 ? std::vector<int>{id} : std::vector<int>{id, id % 7});
        IntegerTable("a", {"Id", "X"}, outer, true);
        IntegerTable("b", {"Id", "Y"}, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {7}}, true);
    }

    // The rows the join gives by the definition: b.Y = 10 * a.X for X in 1..5.
    static std::string Expected(bool outer, int changedId = 0, int changedY = 0) {
        std::string out;
        for (int id = 1; id <= 40; ++id) {
            const int x = id % 10 == 0 ? 0 : id % 7;
            const bool match = x >= 1 && x <= 5;
            if (!match && !outer) continue;
            const int y = x == changedId ? changedY : 10 * x;
            out += (out.empty() ? "" : " ") + std::to_string(id) + "/" + (match ? std::to_string(y) : "-");
        }
        return out;
    }
};

TEST_F(RangesTurnToLookup, GiveTheRowsOfTheRanges) {
    for (const char* kind : {"INNER", "LEFT OUTER"}) {
        SCOPED_TRACE(kind);
        const bool outer = std::string(kind) != "INNER";
        auto join =
            Prepare(std::string("SELECT a.Id, b.Y FROM a ") + kind + " JOIN b ON a.X = b.Id NOJOINOPTIMIZE");
        EXPECT_EQ(Pairs(join->Execute()), Expected(outer));
        const TSourceTable& driver = *join->Query->SourceTables.front();
        ASSERT_EQ(driver.Joins.size(), 1u);
        EXPECT_TRUE(driver.Joins.front()->ServedByLookup());
        EXPECT_EQ(Pairs(join->Execute()), Expected(outer));
        auto change = Prepare("UPDATE b SET Y = 99 WHERE Id = 3");
        change->Execute();
        EXPECT_EQ(Pairs(join->Execute()), Expected(outer, 3, 99));
        Prepare("UPDATE b SET Y = 30 WHERE Id = 3")->Execute();
    }
    // = holds between NULLs: an outer NULL finds the target's NULL, which
    // no group of the lookup lists
    auto nulls = Prepare("SELECT a.Id, b.Id FROM a INNER JOIN b ON a.X = b.Y NOJOINOPTIMIZE");
    EXPECT_EQ(Pairs(nulls->Execute()), "10/7 20/7 30/7 40/7");
    EXPECT_EQ(Pairs(nulls->Execute()), "10/7 20/7 30/7 40/7");
}

}  // namespace
