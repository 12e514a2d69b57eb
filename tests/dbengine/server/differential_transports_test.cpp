// The differential filter and SQL tests of the local engine, each body
// written once and run on a local database and through a server on
// loopback: a short slice of each (ZID_FILTER_ROUNDS_REMOTE expressions,
// default 200; ZID_SQLDIFF_REMOTE_COUNT queries, ZID_SQLDIFF_REMOTE_WRITES
// changes of memo and BLOB values, ZID_SQLDIFF_REMOTE_KEYS changes of key
// columns and ZID_SQLDIFF_REMOTE_TRANSACTIONS transactions of SQL statements
// from ZID_SQLDIFF_SEED, default 150, 60, 100 and 40).

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/tables/index_page.h"

#include "support/filter_differential.h"
#include "support/sql_differential.h"
#include "transports_fixture.h"

namespace {

class DifferentialTransports : public CursorTransports {
protected:
    // The tables of both tests, made locally in the database's folder.
    void SetUp() override {
        CursorTransports::SetUp();
        TDataSession* local = engine->NewSession();
        {
            TDataDirectory* database = local->OpenDataDirectory("", stars);
            filter_differential::CreateTable(database, 0);
            sql_differential::TSqlComparison::CreateAll(database);
        }
        local->FreeAllDatabases();
        engine->FreeSession(local);
    }
    // Time for a run of n expressions or queries (longer runs by the
    // environment variables): a guard against a hang, generous enough for
    // a sanitizer build on a busy machine.
    static uint32_t Allowed(int n) { return 120000 + uint32_t(std::max(n, 0)) * 100; }
};

// Switching the index by number switches the server's cursor too (the
// client alone took the new index's key size and the next bookmark it sent
// did not fit); physical order, which has no name, is refused remotely.
TEST_P(DifferentialTransports, IndexNumberSwitchesTheIndexOnBothSides) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("f");
        c.Open();
        const char* names[] = {"cy", "amy", "bob"};
        for (int32_t id = 1; id <= 3; ++id) {
            filter_differential::TRow row;
            row.Id = id;
            row.Name = names[id - 1];
            filter_differential::Append(c, row);
        }
        auto ids = [&] {
            std::vector<int32_t> seen;
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == 0) seen.push_back(filter_differential::IdOf(c, r.data()));
            return seen;
        };
        c.SetIndexNumber(1);
        EXPECT_EQ(ids(), (std::vector<int32_t>{2, 3, 1}));
        c.SetIndexNumber(0);
        EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3}));
        if (Remote()) {
            try {
                c.SetIndexNumber(NoIndex);
                ADD_FAILURE() << "physical order accepted";
            } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), ISAM_INVALIDINDEXNAME); }
            EXPECT_EQ(c.IndexNumber, 0);
        }
    });
}

TEST_P(DifferentialTransports, RandomFiltersMatchRecordByRecordEvaluation) {
    const int rounds = filter_differential::ScopedSeed("ZID_FILTER_ROUNDS_REMOTE", 200);
    Run(
        [&](TDataDirectory& database) {
            TDataCursor cursor(&database), reference(&database);
            for (TDataCursor* c : {&cursor, &reference}) {
                c->SetTableName("f");
                c->Open();
            }
            // Physical order has no name on the wire.
            std::vector<int32_t> orders{0, 1, 2, 3, 4};
            if (!Remote()) orders.push_back(NoIndex);
            filter_differential::RandomFilters(&cursor, &reference, rounds, orders);
        },
        Allowed(rounds));
}

TEST_P(DifferentialTransports, GeneratedQueriesGiveSQLitesRows) {
    const int seed = filter_differential::ScopedSeed("ZID_SQLDIFF_SEED", 1),
              count = filter_differential::ScopedSeed("ZID_SQLDIFF_REMOTE_COUNT", 150);
    sql_differential::TSqlComparison lite;
    Run(
        [&](TDataDirectory& database) {
            sql_differential::TQueryGenerator generator{unsigned(seed)};
            int failures = 0;
            for (int i = 0; i < count && failures < 10; ++i) {
                sql_differential::TQueryPair q = generator.Next();
                std::string difference = lite.Compare(&database, q);
                if (difference.empty()) continue;
                ++failures;
                ADD_FAILURE() << "query " << i << " (seed " << seed << ")\n  ours:   " << q.ours
                              << "\n  SQLite: " << q.theirs << "\n"
                              << difference;
            }
        },
        Allowed(count));
}

TEST_P(DifferentialTransports, WrittenMemoAndBlobValuesReadBack) {
    const int seed = filter_differential::ScopedSeed("ZID_SQLDIFF_SEED", 1),
              count = filter_differential::ScopedSeed("ZID_SQLDIFF_REMOTE_WRITES", 60);
    sql_differential::TSqlComparison lite;
    Run(
        [&](TDataDirectory& database) {
            for (const std::string& difference :
                 sql_differential::RunWrites(lite, &database, unsigned(seed), count))
                ADD_FAILURE() << difference;
        },
        Allowed(count));
}

TEST_P(DifferentialTransports, TransactionStatementsKeepOrUndoAsSQLitesDo) {
    const int seed = filter_differential::ScopedSeed("ZID_SQLDIFF_SEED", 1),
              count = filter_differential::ScopedSeed("ZID_SQLDIFF_REMOTE_TRANSACTIONS", 40);
    sql_differential::TSqlComparison lite;
    Run(
        [&](TDataDirectory& database) {
            for (const std::string& difference :
                 sql_differential::RunTransactions(lite, &database, unsigned(seed), count))
                ADD_FAILURE() << difference;
        },
        Allowed(count));
}

TEST_P(DifferentialTransports, ChangedKeysLeaveSQLitesTable) {
    const int seed = filter_differential::ScopedSeed("ZID_SQLDIFF_SEED", 1),
              count = filter_differential::ScopedSeed("ZID_SQLDIFF_REMOTE_KEYS", 100);
    sql_differential::TSqlComparison lite;
    Run(
        [&](TDataDirectory& database) {
            for (const std::string& difference :
                 sql_differential::RunKeyChanges(lite, &database, unsigned(seed), count))
                ADD_FAILURE() << difference;
        },
        Allowed(count));
}

INSTANTIATE_TEST_SUITE_P(Transports, DifferentialTransports,
                         ::testing::Values(TTransport::Local, TTransport::Remote), TransportName);

}  // namespace
