// BLOB values of 4 KB and 1 MB written into and read from one record,
// through a cursor and through SQLite in the same run (both without
// syncing each write to disk). Compare Ours* with Sqlite* of the same size.
// ForcedCommit: a transaction of 100 rows with a 4 KB BLOB each, committed
// to survive a power cut (ours with a forced flush, SQLite with
// journal_mode=DELETE and synchronous=FULL); it reports both times and
// their ratio, and flags a ratio more than 20 % worse than the one in
// baseline.txt beside this file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// Fills the value with a repeatable pattern, each byte being i * 31 + seed modulo 256. Seed 1
// starts 1, 32, 63 and seed 2 starts 2, 33, 64, so two values of equal size with these seeds
// differ in every byte.
std::vector<uint8_t> Value(int64_t size, int seed) {
    std::vector<uint8_t> v(static_cast<size_t>(size));
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 + size_t(seed));
    return v;
}

// Table `name`: 1 Id integer (the primary key), 2 Data BLOB in 4 KB blocks.
void CreateBlobTable(TDataDirectory* database, const std::string& name) {
    // Field numbers count from 1 while the vector counts from 0: fields[0] is field 1. The same
    // numbers are used later by PutFieldData and OpenBlob.
    std::vector<TFieldDefinition> fields(2);
    fields[0].SetNumber(1);
    fields[0].SetName("Id");
    fields[0].SetDataType(dtInteger);
    fields[1].SetNumber(2);
    fields[1].SetName("Data");
    fields[1].SetDataType(dtBlob);
    for (auto& f : fields) f.ComputePhysical();
    // The array has the full IndexSlotCount entries although just slot 0 is filled in, with a
    // unique key on field 1.
    std::vector<TIndexDefinition> defs(IndexSlotCount);
    defs[0].SetFieldNumber(0, 1);
    defs[0].SetUnique(true);
    TDataCursor c(database);
    c.SetTableName(name);
    c.Exclusive = true;
    c.CreateTable(0, 1, defs.data(), 0, fields.data(), 2, true, -1, 4096, 4096, "", "", false, 0);
}

// A store of our engine in its own temporary folder, holding a single record with Id 1. Write and
// Read both work on that record, so the table does not gain rows while a case runs. The SQLite
// store has the same two methods, which lets the templates below take either.
struct TOurs {
    TOurs() {
        engine = CreateEngineObject();
        engine->SetSessionFactory(&DataSessionFactory());
        engine->Activate();
        InstallDataTableFactory();
        char pattern[] = "/tmp/zid-blob-bench-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why pattern is a writable array and not a
        // pointer to a literal. The slash is added because file names are appended directly to
        // folder.
        folder = std::string(mkdtemp(pattern)) + "/";
        session = engine->NewSession();
        database = session->OpenDataDirectory("", folder);
        CreateBlobTable(database, "b");
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("b");
        cursor->Open();
        record = cursor->NewRecordBuffer();
        cursor->InitRecord(record.data());
        int32_t id = 1;
        cursor->PutFieldData(1, record.data(), &id);
        cursor->AppendRecord(record.data());
    }
    // Teardown runs against the order of construction: the cursor before the database it was built
    // on, the session before the engine, and the folder last, when the engine is gone.
    ~TOurs() {
        cursor.reset();
        session->FreeAllDatabases();
        engine->FreeSession(session);
        EngineFiles().FreeAll();
        FreeEngineObject();
        std::filesystem::remove_all(folder);
    }
    // Replaces the BLOB of the one record. The record is fetched again first, so the buffer holds
    // the current row when the BLOB is opened; the old value is cut to length 0, the new one put
    // in its place, and ModifyRecord then stores the row.
    void Write(const std::vector<uint8_t>& v) {
        cursor->SetToBegin();
        cursor->GetNextRecord(record.data());
        int32_t size = 0;
        cursor->OpenBlob(2, record.data(), false, size, true, false, 2);
        cursor->TruncateBlob(2, record.data(), false, 0);
        cursor->PutBlob(2, record.data(), false, int32_t(v.size()), v.data(), 0);
        cursor->ModifyRecord(record.data());
    }
    // OpenBlob reports the length in size, which fixes the size of out before GetBlob copies into
    // it. The caller passes the same vector each time, so after the first read of a given size the
    // resize needs no new memory. The result is the byte count GetBlob reports.
    size_t Read(std::vector<uint8_t>& out) {
        cursor->SetToBegin();
        cursor->GetNextRecord(record.data());
        int32_t size = 0, got = 0;
        cursor->OpenBlob(2, record.data(), false, size, false, false, 1);
        out.resize(size_t(size));
        cursor->GetBlob(2, record.data(), false, got, size, out.data(), 0);
        cursor->FreeBlob(2, record.data(), 0, false);
        return size_t(got);
    }
    TDataEngine* engine;
    std::string folder;
    TDataSession* session;
    TDataDirectory* database;
    std::unique_ptr<TDataCursor> cursor;
    std::vector<uint8_t> record;
};

// The SQLite side of the comparison. Row 1 is inserted with a NULL value at the start, because the
// UPDATE would otherwise match no row. Both statements are prepared once, so parsing SQL is not
// part of the measured time.
struct TSqlite {
    TSqlite() {
        char pattern[] = "/tmp/zid-blob-sqlite-XXXXXX";
        folder = mkdtemp(pattern);
        sqlite3_open((folder + "/b.db").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA synchronous=OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB);"
                     "INSERT INTO t VALUES(1, NULL);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "UPDATE t SET data=? WHERE id=1", -1, &update, nullptr);
        sqlite3_prepare_v2(db, "SELECT data FROM t WHERE id=1", -1, &select, nullptr);
    }
    // The statements are finalized first: sqlite3_close refuses to close a connection that still
    // has prepared statements.
    ~TSqlite() {
        sqlite3_finalize(update);
        sqlite3_finalize(select);
        sqlite3_close(db);
        std::filesystem::remove_all(folder);
    }
    void Write(const std::vector<uint8_t>& v) {
        // SQLITE_STATIC makes SQLite use the caller's bytes without copying them. This holds
        // because v outlives the step, and the next Write binds a new value before it steps again.
        sqlite3_bind_blob(update, 1, v.data(), int(v.size()), SQLITE_STATIC);
        sqlite3_step(update);
        sqlite3_reset(update);
    }
    size_t Read(std::vector<uint8_t>& out) {
        size_t n = 0;
        if (sqlite3_step(select) == SQLITE_ROW) {
            n = size_t(sqlite3_column_bytes(select, 0));
            // The column pointer is valid just until the statement is stepped or reset, so the
            // bytes are copied out before the reset below.
            out.assign(static_cast<const uint8_t*>(sqlite3_column_blob(select, 0)),
                       static_cast<const uint8_t*>(sqlite3_column_blob(select, 0)) + n);
        }
        sqlite3_reset(select);
        return n;
    }
    std::string folder;
    sqlite3* db = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* select = nullptr;
};

// Measures overwriting one BLOB with a value of range(0) bytes. Two different values take turns,
// starting with a, so each write really changes the content. The store and both values are made
// before the loop and are not timed.
template <typename T>
void Write(benchmark::State& state) {
    T store;
    const std::vector<uint8_t> a = Value(state.range(0), 1), b = Value(state.range(0), 2);
    bool flip = false;
    for (auto _ : state) store.Write((flip = !flip) ? a : b);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Measures reading one BLOB back. The store starts without a value, so one is written before the
// loop; out is kept between rounds so that its memory is reused.
template <typename T>
void Read(benchmark::State& state) {
    T store;
    store.Write(Value(state.range(0), 1));
    std::vector<uint8_t> out;
    for (auto _ : state) benchmark::DoNotOptimize(store.Read(out));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OursWrite(benchmark::State& s) { Write<TOurs>(s); }
void SqliteWrite(benchmark::State& s) { Write<TSqlite>(s); }
void OursRead(benchmark::State& s) { Read<TOurs>(s); }
void SqliteRead(benchmark::State& s) { Read<TSqlite>(s); }

// One commit of 100 rows with BLOBs: ours, then SQLite's, per iteration.
void ForcedCommit(benchmark::State& state) {
    using TClock = std::chrono::steady_clock;
    constexpr int32_t Rows = 100;
    TBenchEngine ours("forced-commit");
    CreateBlobTable(ours.database, "c");
    TDataCursor cursor(ours.database);
    cursor.SetTableName("c");
    cursor.Open();
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    sqlite3* db = nullptr;
    // The SQLite file lies in our engine's folder, so both sides commit to the same disk.
    sqlite3_open((ours.folder + "c.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; CREATE TABLE t(id INTEGER PRIMARY "
                 "KEY, data BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?)", -1, &insert, nullptr);
    const std::vector<uint8_t> value = Value(4096, 3);
    int32_t id = 0;
    double oursTime = 0, theirTime = 0;
    for (auto _ : state) {
        // Ids carry on from one iteration to the next, which keeps the primary key unique. The
        // loop leaves id one past the last row, so the first batch is 1 to 100, id ends at 101,
        // and the second batch starts at 102; one number is skipped between batches.
        const int32_t first = id + 1;
        auto t = TClock::now();
        ours.database->StartTransaction();
        for (id = first; id < first + Rows; ++id) {
            cursor.InitRecord(record.data());
            cursor.PutFieldData(1, record.data(), &id);
            int32_t size = 0;
            cursor.OpenBlob(2, record.data(), false, size, false, false, 2);
            cursor.PutBlob(2, record.data(), false, int32_t(value.size()), value.data(), 0);
            // FreeBlob below gets the record as it was while the BLOB was open, before
            // AppendRecord was handed the writable buffer.
            std::vector<uint8_t> open = record;
            cursor.AppendRecord(record.data());
            cursor.FreeBlob(2, open.data(), 0, false);
        }
        // The commit falls inside the timed part, as does SQLite's COMMIT below; the two times are
        // summed separately over the iterations.
        ours.database->Commit(true, true);
        oursTime += std::chrono::duration<double>(TClock::now() - t).count();
        t = TClock::now();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // SQLite receives the same ids and the same value as our table did in this iteration.
        for (int32_t n = first; n < first + Rows; ++n) {
            sqlite3_bind_int(insert, 1, n);
            sqlite3_bind_blob(insert, 2, value.data(), int(value.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        theirTime += std::chrono::duration<double>(TClock::now() - t).count();
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    const double n = double(state.iterations());
    state.counters["zid_ms"] = oursTime / n * 1e3;
    state.counters["sqlite_ms"] = theirTime / n * 1e3;
    // Ours divided by SQLite's, so a value above 1 means that we are slower. A zero time gives 0
    // instead of a division by zero.
    const double ratio = theirTime > 0 ? oursTime / theirTime : 0;
    state.counters["ratio"] = ratio;
    PrintRatio(ZID_BENCH_BASELINE, "forced_commit", ratio);
}

}  // namespace

// A fixed count of 30 gives 3,000 rows on each side; the reported times are means per commit of
// 100 rows.
BENCHMARK(ForcedCommit)->Iterations(30)->Unit(benchmark::kMillisecond);
// The argument is the BLOB size in bytes, read through state.range(0); 1 << 20 is 1,048,576.
BENCHMARK(OursWrite)->Arg(4096)->Arg(1 << 20);
BENCHMARK(SqliteWrite)->Arg(4096)->Arg(1 << 20);
BENCHMARK(OursRead)->Arg(4096)->Arg(1 << 20);
BENCHMARK(SqliteRead)->Arg(4096)->Arg(1 << 20);
