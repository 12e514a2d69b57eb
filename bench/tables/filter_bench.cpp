// Filtered record counts against SQLite in the same run, ZID_BENCH_ROWS rows
// (1,000,000 by default): an indexed equality AND a predicate on a column
// without an index, and a whole-table scan with a predicate on a column
// without an index. Each case reports our time, SQLite's and their ratio,
// and flags a ratio more than 20 % worse than the one in
// baseline.txt beside this file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_engine.h"
#include "bench/support/ratio_baseline.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/tables/data_cursor.h"

namespace {

using TClock = std::chrono::steady_clock;

// Unset, the variable gives 1,000,000 rows. Text that is not a number reads as 0, and anything
// below 1,000 is raised to 1,000, so "50" gives 1,000 rows.
int32_t RowCount() {
    const char* text = std::getenv("ZID_BENCH_ROWS");
    return text ? std::max(1000, std::atoi(text)) : 1000000;
}

// Group (1,000 values, indexed) and value (1,000 values, no index) of a row.
int32_t GroupOf(int32_t id) { return int32_t((uint32_t(id) * 2654435761u >> 7) % 1000u); }
// The arithmetic is unsigned, so a large product wraps instead of overflowing. Id 1 gives 40503 +
// 17 = 40520, so 520, which passes Val > 500.
int32_t ValueOf(int32_t id) { return int32_t((uint32_t(id) * 40503u + 17u) % 1000u); }

double Seconds(TClock::time_point from) {
    return std::chrono::duration<double>(TClock::now() - from).count();
}

// Our engine: the table t (Id primary key, Grp indexed, Val, Code), filled once.
struct TOurs : TBenchEngine {
    // The base has already created the engine here, and the table is not yet open, so Create's
    // cursor opens under these sizes: 2 MB for index pages and 64 KB for data.
    TOurs() : TBenchEngine("filter-bench") {
        engine->MaxTableIndexBufferSize = 2 << 20;
        engine->MaxTableDataBufferSize = 64 << 10;
    }
    // This body runs before the base's destructor, which frees the database the cursor works on.
    ~TOurs() { cursor.reset(); }
    void Create(int32_t rows) {
        std::vector<TFieldDefinition> fields(4);
        auto field = [&](int i, const char* n, uint8_t type, uint16_t size) {
            fields[size_t(i)].SetNumber(i + 1);
            fields[size_t(i)].SetName(n);
            fields[size_t(i)].SetDataType(type);
            fields[size_t(i)].SetDeclaredSize(size);
        };
        field(0, "Id", dtInteger, 0);
        field(1, "Grp", dtInteger, 0);
        field(2, "Val", dtInteger, 0);
        field(3, "Code", dtString, 8);
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        // Slot 0 is the primary key on field 1 (Id), slot 1 the index on field 2 (Grp). Field
        // numbers count from 1, unlike the positions in fields.
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1].SetName("ByGrp");
        defs[1].SetFieldNumber(0, 2);
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("t");
        cursor->Exclusive = true;
        cursor->CreateTable(0, 1, defs.data(), 1, fields.data(), 4, true, -1, 512, 4096, "", "", false, 0);
        cursor->Open();
        std::vector<uint8_t> r = cursor->NewRecordBuffer();
        for (int32_t id = 1; id <= rows; ++id) {
            cursor->ClearRecordBuffer(r.data());
            // PutFieldData takes the address of a value, so both results need a variable.
            const int32_t group = GroupOf(id), value = ValueOf(id);
            cursor->PutFieldData(1, r.data(), &id);
            cursor->PutFieldData(2, r.data(), &group);
            cursor->PutFieldData(3, r.data(), &value);
            cursor->PutFieldData(4, r.data(), "ab");
            cursor->AppendRecord(r.data(), false, false, false, true);
        }
        cursor->FlushBuffers(true, false, false, true, true);
    }
    // Adds, switches on and counts a filter, then drops it.
    int32_t Count(const std::string& text) {
        TFilter* f = nullptr;
        // AddFilter hands the new filter back through f. Adding and dropping it fall inside the
        // timed span, as preparing and finalizing the statement do on SQLite's side.
        cursor->AddFilter(0, text, f, false, false, true, true, false);
        cursor->ActivateFilter(f);
        const int32_t n = cursor->GetRecordCount();
        cursor->DropFilter(f);
        return n;
    }

    // Null until Create has run, which Count relies on.
    std::unique_ptr<TDataCursor> cursor;
};

struct TSqlite {
    explicit TSqlite(const std::string& file) {
        sqlite3_open(file.c_str(), &db);
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA journal_mode=MEMORY");
        Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, grp INTEGER, val INTEGER, code TEXT)");
        Exec("CREATE INDEX bygrp ON t(grp)");
    }
    ~TSqlite() { sqlite3_close(db); }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    void Fill(int32_t rows) {
        // One transaction holds all the inserts; without it SQLite would commit each row by
        // itself.
        Exec("BEGIN");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &s, nullptr);
        for (int32_t id = 1; id <= rows; ++id) {
            sqlite3_bind_int(s, 1, id);
            sqlite3_bind_int(s, 2, GroupOf(id));
            sqlite3_bind_int(s, 3, ValueOf(id));
            sqlite3_bind_text(s, 4, "ab", 2, SQLITE_STATIC);
            sqlite3_step(s);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
    }
    int64_t Count(const std::string& sql) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
        // A statement that yields no row gives -1, which no record count equals, so Compare
        // reports it as a difference.
        int64_t n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
        sqlite3_finalize(q);
        return n;
    }
    sqlite3* db = nullptr;
};

// The order of the members matters: sqlite is built after ours because its file lies in
// ours.folder, and is closed before ours removes that folder.
struct TState {
    TState() : rows(RowCount()), sqlite(ours.folder + "sqlite.db") {
        ours.Create(rows);
        sqlite.Fill(rows);
    }
    int32_t rows;
    TOurs ours;
    TSqlite sqlite;
};

// Built on the first call and shared by both benchmarks, so the tables are filled once per
// process.
TState& State() {
    static TState state;
    return state;
}

void Report(benchmark::State& st, const std::string& name, double ours, double theirs, double unit,
            const std::string& unitName) {
    st.counters["zid_" + unitName] = ours * unit;
    st.counters["sqlite_" + unitName] = theirs * unit;
    // The ratio comes from the raw seconds, so unit affects only the displayed times. A zero
    // SQLite time gives ratio 0, which raises no warning.
    const double ratio = theirs > 0 ? ours / theirs : 0;
    st.counters["ratio"] = ratio;
    PrintRatio(ZID_BENCH_BASELINE, name, ratio);
}

// Both sides count the same rows, or the figures mean nothing.
void Compare(benchmark::State& st, const std::string& name, const std::string& filter,
             const std::string& where, double unit, const std::string& unitName) {
    // Fetched ahead of the loop, so that filling the tables is not timed.
    TState& s = State();
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        auto t = TClock::now();
        const int32_t n = s.ours.Count(filter);
        // Assigned, not summed: Report gets the times of the last iteration.
        ours = Seconds(t);
        t = TClock::now();
        const int64_t m = s.sqlite.Count("SELECT count(*) FROM t WHERE " + where);
        theirs = Seconds(t);
        if (n != m)
            st.SkipWithError(("counts differ: " + std::to_string(n) + " / " + std::to_string(m)).c_str());
    }
    Report(st, name, ours, theirs, unit, unitName);
}

void BM_FilteredCountIndexed(benchmark::State& st) {
    Compare(st, "filter_count_indexed", "Grp = 123 AND Val > 500", "grp = 123 AND val > 500", 1e6, "us");
}

void BM_FilteredCountScan(benchmark::State& st) {
    // The unit turns seconds into nanoseconds per row: at 1,000,000 rows it is 1000, so 0.05 s
    // shows as 50.
    Compare(st, "filter_count_scan", "Val > 500", "val > 500", 1e9 / State().rows, "ns_per_row");
}

}  // namespace

// The library's own time column covers both engines together; the separate times are in the
// counters.
BENCHMARK(BM_FilteredCountIndexed)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredCountScan)->Iterations(5)->Unit(benchmark::kMillisecond);
