// Cursor speed against SQLite in the same run, on one schema: an integer
// primary key, a string(40) with a secondary index, a float and a short
// string, ZID_BENCH_ROWS rows (1,000,000 by default) in a folder on local
// disk. Each case reports our time, SQLite's and their ratio, and flags a
// ratio more than 20 % worse than the one in baseline.txt beside this file.
// Both engines keep their default caches.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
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

// Takes the row count from the environment, 1,000,000 when unset. Text that is not a number
// becomes 0 in atoi and is then raised to the minimum of 1,000, which still leaves the 1 % scan 10
// rows.
int32_t RowCount() {
    const char* text = std::getenv("ZID_BENCH_ROWS");
    return text ? std::max(1000, std::atoi(text)) : 1000000;
}

// Derives a name from the id alone, so the lookups can rebuild the name of any row without storing
// it. The unsigned product wraps at 32 bits and scatters neighbouring ids. For id 1 it is
// 2654435761, which gives "Berta Berta 427799". The result is at most 19 characters long, well
// within the 40 of the field.
std::string NameOf(int32_t id) {
    static const char* parts[] = {"Aldo", "Berta", "Cyril", "Dana", "Egon", "Frida", "Gero", "Hanna"};
    uint32_t h = uint32_t(id) * 2654435761u;
    return std::string(parts[h % 8]) + " " + parts[(h >> 8) % 8] + " " + std::to_string(h % 1000003);
}

double Seconds(TClock::time_point from) {
    return std::chrono::duration<double>(TClock::now() - from).count();
}

// Our engine: one table per locale, filled once.
struct TOurs : TBenchEngine {
    // The table caches as the engine sizes them by default.
    TOurs() : TBenchEngine("cursor-bench") {}
    // The cursors are released before the base class is destroyed, as they were built on its
    // database.
    ~TOurs() { cursors.clear(); }
    // Creates a table, opens it and keeps its cursor in the list. The cases pick tables by
    // position there, so the order of the calls matters: "t" is 0 and "tl" is 1. The returned
    // reference stays valid when the list grows, because the list holds pointers and the cursors
    // themselves do not move.
    TDataCursor& Create(const std::string& name, int32_t localeId) {
        std::vector<TFieldDefinition> fields(4);
        auto field = [&](int i, const char* n, uint8_t type, uint16_t size) {
            fields[size_t(i)].SetNumber(i + 1);
            fields[size_t(i)].SetName(n);
            fields[size_t(i)].SetDataType(type);
            fields[size_t(i)].SetDeclaredSize(size);
        };
        field(0, "Id", dtInteger, 0);
        field(1, "Name", dtString, 40);
        field(2, "Score", dtFloat, 0);
        field(3, "Code", dtString, 8);
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        // Slot 0 is the unique key on Id; slot 1 is the index on Name, which the lookups select as
        // "ByName".
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1].SetName("ByName");
        defs[1].SetFieldNumber(0, 2);
        auto c = std::make_unique<TDataCursor>(database);
        c->SetTableName(name);
        c->Exclusive = true;
        c->CreateTable(localeId, 1, defs.data(), 1, fields.data(), 4, true, -1, 512, 4096, "", "", false, 0);
        c->Open();
        cursors.push_back(std::move(c));
        return *cursors.back();
    }
    // Appends row `id`.
    static void Append(TDataCursor& c, std::vector<uint8_t>& r, int32_t id) {
        // The buffer is reused for every row, so it is cleared before the new values go in.
        c.ClearRecordBuffer(r.data());
        std::string name = NameOf(id);
        double score = id * 0.25;
        c.PutFieldData(1, r.data(), &id);
        c.PutFieldData(2, r.data(), name.c_str());
        c.PutFieldData(3, r.data(), &score);
        c.PutFieldData(4, r.data(), "ab");
        c.AppendRecord(r.data(), false, false, false, true);
    }
    // Appends the ids 1 to rows with one shared buffer. The flush at the end belongs to the fill,
    // so the caller's timing includes it.
    static void Fill(TDataCursor& c, int32_t rows) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        for (int32_t id = 1; id <= rows; ++id) Append(c, r, id);
        c.FlushBuffers(true, false, false, true, true);
    }

    // In order of creation; the lookup and scan cases index into it.
    std::vector<std::unique_ptr<TDataCursor>> cursors;
};

struct TSqlite {
    // Sets up the counterpart without syncing and with the rollback journal in memory. The index
    // on name exists before the first row, as it does in our table, so both sides pay for its
    // upkeep while inserting.
    explicit TSqlite(const std::string& file) {
        sqlite3_open(file.c_str(), &db);
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA journal_mode=MEMORY");
        Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL, code TEXT)");
        Exec("CREATE INDEX byname ON t(name)");
    }
    ~TSqlite() { sqlite3_close(db); }
    void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // Inserts row `id` through the prepared INSERT INTO t VALUES(?,?,?,?).
    static void Insert(sqlite3_stmt* s, int32_t id) {
        std::string name = NameOf(id);
        sqlite3_bind_int(s, 1, id);
        // The name is a local string, so SQLite is told to copy it; the literal "ab" lives as long
        // as the program and needs no copy.
        sqlite3_bind_text(s, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 3, id * 0.25);
        sqlite3_bind_text(s, 4, "ab", 2, SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    // One transaction around all rows, since SQLite would otherwise commit after each insert. The
    // statement is prepared once and reused.
    void Fill(int32_t rows) {
        Exec("BEGIN");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &s, nullptr);
        for (int32_t id = 1; id <= rows; ++id) Insert(s, id);
        sqlite3_finalize(s);
        Exec("COMMIT");
    }
    sqlite3* db = nullptr;
};

// The shared state: both engines filled once, with the fill times.
struct TState {
    // Members are initialised in the order of their declaration, not of this list: ours must stay
    // declared before sqlite, whose file goes into the folder of ours. The two fill times are
    // stored per row, in seconds.
    TState() : rows(RowCount()), sqlite(ours.folder + "sqlite.db") {
        auto t = TClock::now();
        TDataCursor& c = ours.Create("t", 0);
        TOurs::Fill(c, rows);
        oursInsert = Seconds(t) / rows;
        t = TClock::now();
        sqlite.Fill(rows);
        sqliteInsert = Seconds(t) / rows;
        // The table with a locale is filled after both times are taken, so it does not count in
        // the insert result.
        TOurs::Fill(ours.Create("tl", 0x0407), rows);
    }
    int32_t rows;
    TOurs ours;
    TSqlite sqlite;
    double oursInsert = 0, sqliteInsert = 0;
};

// The first call fills all the tables and may take long, so the cases call it ahead of their timed
// loops. Later cases find the same rows and the same cursors.
TState& State() {
    static TState state;
    return state;
}

// Takes both times in seconds; unit turns them into the microseconds of the counters. The ratio is
// ours divided by SQLite's, so above 1 we are slower, and it is 0 when SQLite's time is 0. The
// name is the key handed to PrintRatio along with the baseline file.
void Report(benchmark::State& st, const std::string& name, double ours, double theirs, double unit) {
    st.counters["zid_us"] = ours * unit;
    st.counters["sqlite_us"] = theirs * unit;
    const double ratio = theirs > 0 ? ours / theirs : 0;
    st.counters["ratio"] = ratio;
    PrintRatio(ZID_BENCH_BASELINE, name, ratio);
}

// Only reports: the inserts were timed when the shared state was built, and the loop has nothing
// left to measure. The benchmark's own time column therefore says nothing about inserting.
void BM_BulkInsert(benchmark::State& st) {
    TState& s = State();
    for (auto _ : st) benchmark::DoNotOptimize(s.rows);
    Report(st, "insert", s.oursInsert, s.sqliteInsert, 1e6);
}

// The rows again, into a shared table and SQLite's, in transactions of
// 1,000 rows: what the journal of a commit costs.
void BM_InsertInTransactions(benchmark::State& st) {
    TState& s = State();
    const int32_t batch = 1000;
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        TDataCursor& c = s.ours.Create("tx", 0);
        // Create leaves the table open for exclusive use. It is closed and opened again as shared,
        // before the clock starts.
        c.Close();
        c.Exclusive = false;
        c.Open();
        std::vector<uint8_t> r = c.NewRecordBuffer();
        auto t = TClock::now();
        for (int32_t id = 1; id <= s.rows; ++id) {
            // Starts a transaction at ids 1, 1001, 2001 and so on, and commits at each multiple of
            // 1,000 or at the last row. With 2,500 rows the last batch is 2001 to 2500; without
            // the test for the last row it would stay uncommitted.
            if (id % batch == 1) s.ours.database->StartTransaction();
            TOurs::Append(c, r, id);
            if (id % batch == 0 || id == s.rows) s.ours.database->Commit(false, true);
        }
        ours = Seconds(t) / s.rows;
        // A second SQLite file, so the rows of the shared one stay as they are for the other
        // cases.
        TSqlite sqlite(s.ours.folder + "sqlite-tx.db");
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(sqlite.db, "INSERT INTO t VALUES(?,?,?,?)", -1, &q, nullptr);
        t = TClock::now();
        for (int32_t id = 1; id <= s.rows; ++id) {
            if (id % batch == 1) sqlite.Exec("BEGIN");
            TSqlite::Insert(q, id);
            if (id % batch == 0 || id == s.rows) sqlite.Exec("COMMIT");
        }
        theirs = Seconds(t) / s.rows;
        // Finalized here, before sqlite goes out of scope and closes the connection.
        sqlite3_finalize(q);
    }
    Report(st, "insert_tx", ours, theirs, 1e6);
}

void BM_PrimaryLookup(benchmark::State& st) {
    TState& s = State();
    const int n = 100000;
    std::mt19937 random(1);
    // The ids are drawn before the clock starts and serve both engines, so both do the same
    // searches. They lie in 1 to rows, so every search has a row to find.
    std::vector<int32_t> ids(n);
    for (int32_t& id : ids) id = int32_t(random() % uint32_t(s.rows)) + 1;
    TDataCursor& c = *s.ours.cursors[0];
    std::vector<uint8_t> key = c.NewRecordBuffer(), r = c.NewRecordBuffer();
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        // The cursor is shared and other cases leave it on another index, so the index is chosen
        // again.
        c.SetIndexNumber(0);
        auto t = TClock::now();
        for (int32_t id : ids) {
            c.PutFieldData(1, key.data(), &id);
            benchmark::DoNotOptimize(c.Find(false, key.data(), r.data(), 0, false, 0));
        }
        ours = Seconds(t) / n;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(s.sqlite.db, "SELECT * FROM t WHERE id=?", -1, &q, nullptr);
        t = TClock::now();
        for (int32_t id : ids) {
            sqlite3_bind_int(q, 1, id);
            // A column is read on a hit, so that the value of the row is fetched as well and not
            // just found.
            if (sqlite3_step(q) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_double(q, 2));
            sqlite3_reset(q);
        }
        theirs = Seconds(t) / n;
        sqlite3_finalize(q);
    }
    Report(st, "primary_lookup", ours, theirs, 1e6);
}

// Looks names up through the secondary index. The table argument is the position in the cursor
// list: 0 for the table with locale 0, 1 for the one with locale 0x0407. Both are compared with
// the same SQLite table, whose index orders text by bytes, so the two ratios share one reference.
void SecondaryLookup(benchmark::State& st, size_t table, const char* name) {
    TState& s = State();
    const int n = 100000;
    std::mt19937 random(2);
    std::vector<std::string> names(n);
    // Names are rebuilt from random ids with NameOf, so each one is present in the tables.
    for (auto& text : names) text = NameOf(int32_t(random() % uint32_t(s.rows)) + 1);
    TDataCursor& c = *s.ours.cursors[table];
    std::vector<uint8_t> key = c.NewRecordBuffer(), r = c.NewRecordBuffer();
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        c.SetIndexName("ByName");
        auto t = TClock::now();
        for (auto& text : names) {
            c.PutFieldData(2, key.data(), text.c_str());
            benchmark::DoNotOptimize(c.Find(false, key.data(), r.data(), 0, false, 1));
        }
        ours = Seconds(t) / n;
        sqlite3_stmt* q = nullptr;
        // The index does not force names to be unique; LIMIT 1 stops at the first match.
        sqlite3_prepare_v2(s.sqlite.db, "SELECT * FROM t WHERE name=? LIMIT 1", -1, &q, nullptr);
        t = TClock::now();
        for (auto& text : names) {
            // No copy is needed, since names outlives the statement.
            sqlite3_bind_text(q, 1, text.c_str(), int(text.size()), SQLITE_STATIC);
            if (sqlite3_step(q) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(q, 0));
            sqlite3_reset(q);
        }
        theirs = Seconds(t) / n;
        sqlite3_finalize(q);
    }
    Report(st, name, ours, theirs, 1e6);
}

void BM_SecondaryLookupByteOrder(benchmark::State& st) { SecondaryLookup(st, 0, "secondary_lookup"); }
void BM_SecondaryLookupLocale(benchmark::State& st) { SecondaryLookup(st, 1, "secondary_lookup_locale"); }

void BM_RangeScan(benchmark::State& st) {
    TState& s = State();
    const int32_t percent = int32_t(st.range(0));
    // Takes the given percentage of the rows from a third of the way in, both ends included. With
    // 1,000,000 rows, 1 % is 10,000 rows from 333,333 to 343,332 and 10 % ends at 433,332. The
    // division comes first, which keeps the product small.
    const int32_t span = s.rows / 100 * percent, from = s.rows / 3, to = from + span - 1;
    TDataCursor& c = *s.ours.cursors[0];
    std::vector<uint8_t> low = c.NewRecordBuffer(), high = c.NewRecordBuffer(), r = c.NewRecordBuffer();
    c.PutFieldData(1, low.data(), &from);
    c.PutFieldData(1, high.data(), &to);
    double ours = 0, theirs = 0;
    for (auto _ : st) {
        c.SetIndexNumber(0);
        auto t = TClock::now();
        // The range is set before the move to the beginning, so the scan starts at its first row,
        // and setting it is part of the time.
        c.SetRange(false, low.data(), 0, high.data(), 0);
        c.SetToBegin();
        double sum = 0;
        int32_t id = 0;
        // Larger than the declared 40 and 8 characters with a closing zero.
        char name[48], code[16];
        while (c.GetNextRecord(r.data()) == 0) {
            double score = 0;
            c.GetFieldData(1, r.data(), &id);
            c.GetFieldData(2, r.data(), name);
            c.GetFieldData(3, r.data(), &score);
            c.GetFieldData(4, r.data(), code);
            // All four fields go into the sum, and the SQLite loop adds up the same four columns,
            // so neither side can skip reading one.
            sum += score + id + name[0] + code[0];
        }
        benchmark::DoNotOptimize(sum);
        // The cursor is shared, so the range must be lifted, or later cases would see just this
        // part of the table.
        c.ResetRange();
        ours = Seconds(t);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(s.sqlite.db, "SELECT id,name,score,code FROM t WHERE id BETWEEN ? AND ?", -1, &q,
                           nullptr);
        t = TClock::now();
        sqlite3_bind_int(q, 1, from);
        sqlite3_bind_int(q, 2, to);
        sum = 0;
        while (sqlite3_step(q) == SQLITE_ROW)
            sum += sqlite3_column_int(q, 0) + sqlite3_column_double(q, 2) + sqlite3_column_text(q, 1)[0] +
                   sqlite3_column_text(q, 3)[0];
        benchmark::DoNotOptimize(sum);
        sqlite3_finalize(q);
        // This is the time of the whole scan, not of one row. It is overwritten in each iteration,
        // so the last of the three is reported.
        theirs = Seconds(t);
    }
    // The percentage is part of the name, so each size has its own entry, such as "range_scan_10".
    // The factor is again 1e6, from seconds to microseconds.
    Report(st, "range_scan_" + std::to_string(percent), ours, theirs, 1e3 * 1e3);
}

}  // namespace

BENCHMARK(BM_BulkInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertInTransactions)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimaryLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondaryLookupByteOrder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondaryLookupLocale)->Iterations(1)->Unit(benchmark::kMillisecond);
// The arguments are the percentages of rows to scan.
BENCHMARK(BM_RangeScan)->Arg(1)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);
