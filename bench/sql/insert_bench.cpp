// INSERT through a prepared statement with parameters against SQLite in the
// same run, on one table with the same indexes in both engines:
//   t(Id key, Cust indexed, Code 0..99 unindexed, Amount float, Name string 20)
// Ids ascend, Cust is drawn at random (its index takes keys all over).
// Two kinds at each size of ZID_BENCH_SIZES ("10000,100000" by default):
//   insert_tx: transactions of 1,000 rows, each committed on its own;
//   bulk_insert: every row in one transaction.
// On disk both engines keep the same durability: a commit syncs its journal
// and the files (ours COMMIT FLUSH; SQLite synchronous FULL, the journal a
// file emptied at commit). In memory: our "Memory" database against
// SQLite's ":memory:". Both engines cache a table in SQLite's default
// page cache memory (2000 KiB), as bench_sql. Each round fills a new table; the median of
// ZID_BENCH_ROUNDS rounds (3) counts. Names as in bench_sql ("insert_tx_100k",
// "mem_bulk_insert_10k"); a ratio more than 20 % worse than the one in
// baseline-insert.txt beside this file is flagged.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sql/bench_setup.h"
#include "bench/support/ratio_baseline.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"

namespace {

using sqlbench::Seconds;
using sqlbench::SizeName;
using sqlbench::TClock;
using sqlbench::TScratch;

int Rounds() {
    const char* text = std::getenv("ZID_BENCH_ROUNDS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 3;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct TRow {
    int32_t id, cust, code;
    double amount;
    std::string name;
};

std::vector<TRow> Rows(int32_t count) {
    std::mt19937 random(11);
    std::vector<TRow> rows;
    rows.reserve(size_t(count));
    const uint32_t custs = uint32_t(std::max(count / 100, 1));
    for (int32_t id = 1; id <= count; ++id) {
        uint32_t h = uint32_t(id) * 2654435761u;
        rows.push_back({id, int32_t(random() % custs) + 1, int32_t(random() % 100),
                        double(random() % 100000) / 100, "Name " + std::to_string(h % 1000003)});
    }
    return rows;
}

// ---- our engine ---------------------------------------------------------------------

class TOurs {
public:
    // folder empty: the "Memory" database.
    explicit TOurs(const std::string& folder)
        : own_(folder, "zid-insert-bench"), database_(own_.Database()) {}

    void CreateTable(const std::string& name) {
        std::vector<TFieldDefinition> fields(5);
        auto field = [&](int i, const char* n, uint8_t type, uint16_t size) {
            fields[size_t(i)].SetNumber(i + 1);
            fields[size_t(i)].SetName(n);
            fields[size_t(i)].SetDataType(type);
            fields[size_t(i)].SetDeclaredSize(size);
        };
        field(0, "Id", dtInteger, 0);
        field(1, "Cust", dtInteger, 0);
        field(2, "Code", dtInteger, 0);
        field(3, "Amount", dtFloat, 0);
        field(4, "Name", dtString, 20);
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldCount(1);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1].SetName("ByCust");
        defs[1].SetFieldCount(1);
        defs[1].SetFieldNumber(0, 2);
        TDataCursor c(database_);
        c.SetTableName(name);
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 1, fields.data(), 5, true, -1, 512, 4096, "", "", false, 0);
    }

    TQueryStatement& Prepare(const std::string& sql) {
        statements_.push_back(std::make_unique<TQueryStatement>(database_));
        statements_.back()->Prepare(sql);
        return *statements_.back();
    }

    static void Bind(TQueryStatement& s, const TRow& row) {
        Set(*s.Parameters.at(0), dtInteger, &row.id, 4);
        Set(*s.Parameters.at(1), dtInteger, &row.cust, 4);
        Set(*s.Parameters.at(2), dtInteger, &row.code, 4);
        Set(*s.Parameters.at(3), dtFloat, &row.amount, 8);
        Set(*s.Parameters.at(4), dtString, row.name.c_str(), int32_t(row.name.size() + 1));
    }

private:
    static void Set(TExpToken& p, uint8_t type, const void* value, int32_t size) {
        p.DataType = type;
        p.Subtype = 0;
        p.Scale = 0;
        p.IsNull = 0;
        p.SetCapacity(size);
        p.SetDataSize(size);
        std::memcpy(p.Value(), value, size_t(size));
    }

    sqlbench::TOurSession own_;  // first: closed last
    TDataDirectory* database_;
    std::vector<std::unique_ptr<TQueryStatement>> statements_;
};

// ---- SQLite ---------------------------------------------------------------------------

class TTheirs {
public:
    explicit TTheirs(const std::string& file) {
        sqlite3_open(file.c_str(), &db_);
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA cache_size=-2000");  // as our tables' caches
        Exec("PRAGMA journal_mode=TRUNCATE");
    }
    ~TTheirs() { sqlite3_close(db_); }
    void Exec(const std::string& sql) { sqlbench::SqliteExec(db_, sql); }
    void CreateTable(const std::string& name) {
        Exec("CREATE TABLE " + name +
             "(Id INTEGER PRIMARY KEY, Cust INTEGER, Code INTEGER, Amount REAL, Name TEXT)");
        Exec("CREATE INDEX " + name + "ByCust ON " + name + "(Cust)");
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        return s;
    }
    static void Insert(sqlite3_stmt* s, const TRow& row) {
        sqlite3_bind_int(s, 1, row.id);
        sqlite3_bind_int(s, 2, row.cust);
        sqlite3_bind_int(s, 3, row.code);
        sqlite3_bind_double(s, 4, row.amount);
        sqlite3_bind_text(s, 5, row.name.c_str(), int(row.name.size()), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
    }

private:
    sqlite3* db_ = nullptr;
};

// ---- the cases ------------------------------------------------------------------------------

// Rows in transactions of `batch` rows (all of them in one when 0).
void CompareInserts(benchmark::State& st, bool memory, int32_t count, int32_t batch,
                    const std::string& name) {
    const std::vector<TRow> rows = Rows(count);
    if (batch <= 0) batch = count;
    std::vector<double> ours, theirs;
    for (auto _ : st) {
        TScratch scratch(memory, "zid-insert-bench");
        auto us = std::make_unique<TOurs>(scratch.folder);
        TTheirs them(memory ? ":memory:" : scratch.folder + "sqlite.db");
        const std::string commit = memory ? "COMMIT" : "COMMIT FLUSH";
        for (int round = 0; round < Rounds(); ++round) {
            const std::string table = "t" + std::to_string(round);
            us->CreateTable(table);
            them.CreateTable(table);
            TQueryStatement& insert = us->Prepare("INSERT INTO " + table + " VALUES(?,?,?,?,?)");
            TQueryStatement& start = us->Prepare("START TRANSACTION");
            TQueryStatement& end = us->Prepare(commit);
            auto t = TClock::now();
            for (int32_t i = 0; i < count; ++i) {
                if (i % batch == 0) start.Execute();
                TOurs::Bind(insert, rows[size_t(i)]);
                insert.Execute();
                if ((i + 1) % batch == 0 || i + 1 == count) end.Execute();
            }
            ours.push_back(Seconds(t));
            sqlite3_stmt* q = them.Prepare("INSERT INTO " + table + " VALUES(?,?,?,?,?)");
            t = TClock::now();
            for (int32_t i = 0; i < count; ++i) {
                if (i % batch == 0) them.Exec("BEGIN");
                TTheirs::Insert(q, rows[size_t(i)]);
                if ((i + 1) % batch == 0 || i + 1 == count) them.Exec("COMMIT");
            }
            theirs.push_back(Seconds(t));
            sqlite3_finalize(q);
        }
    }
    const double a = Median(ours), b = Median(theirs), ratio = a / b;
    st.counters["zid_ms"] = a * 1e3;
    st.counters["sqlite_ms"] = b * 1e3;
    st.counters["ratio"] = ratio;
    WarnIfWorse(ZID_BENCH_BASELINE, name, ratio);
    std::printf("ratio %s %.3f\n", name.c_str(), ratio);
    std::fflush(stdout);
}

const bool registered = [] {
    for (int32_t rows : sqlbench::Sizes(1000))
        for (bool memory : {false, true})
            for (int32_t batch : {1000, 0}) {
                const std::string name = std::string(memory ? "mem_" : "") +
                                         (batch ? "insert_tx_" : "bulk_insert_") + SizeName(rows);
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [=](benchmark::State& st) { CompareInserts(st, memory, rows, batch, name); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
    return true;
}();

}  // namespace
