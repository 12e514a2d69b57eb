// SQL statements against SQLite in the same run, on one schema with the same
// indexes in both engines:
//   orders(Id key, Cust indexed, Code 0..99 unindexed, Amount float, Name string 20)
//     ZID_BENCH_ROWS rows (100,000 by default); Cust 1..rows/100, 2 % of them
//     pointing at no customer
//   custs(Id key, Region 1..100, Code 0..99 unindexed, Name string 20)  rows/100
//   regions(Id key, Code 0..99 unindexed, Name string 20)               100
//   copy: the shape of orders, empty, for INSERT ... SELECT, UPDATE, DELETE
// Each case runs in a folder on disk (SQLite without syncing and with its
// journal in memory: we do not sync either) and in our "Memory" database
// against SQLite's ":memory:". Each reads every column of every result row,
// reports both times, their ratio (ours / SQLite's) and both row counts, and
// flags a ratio more than 20 % worse than the one in baseline.txt beside
// this file (ratios of the disk run; "mem_" before the name for memory).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ratio_baseline.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"

namespace {

using TClock = std::chrono::steady_clock;

int32_t RowCount() {
    const char* text = std::getenv("ZID_BENCH_ROWS");
    return text ? std::max(10000, std::atoi(text)) : 100000;
}

double Seconds(TClock::time_point from) {
    return std::chrono::duration<double>(TClock::now() - from).count();
}

std::string NameOf(int32_t id) {
    static const char* parts[] = {"Aldo", "Berta", "Cyril", "Dana", "Egon", "Frida", "Gero", "Hanna"};
    uint32_t h = uint32_t(id) * 2654435761u;
    return std::string(parts[h % 8]) + " " + std::to_string(h % 1000003);
}

// The generated rows, shared by both engines.
struct TOrder {
    int32_t id, cust, code;
    double amount;
    std::string name;
};
struct TCust {
    int32_t id, region, code;
    std::string name;
};

struct TData {
    explicit TData(int32_t rows) {
        std::mt19937 random(7);
        const int32_t custs = rows / 100;
        for (int32_t id = 1; id <= rows; ++id) {
            int32_t cust = int32_t(random() % uint32_t(custs)) + 1;
            if (random() % 50 == 0) cust += custs;  // no such customer
            orders.push_back(
                {id, cust, int32_t(random() % 100), double(random() % 100000) / 100, NameOf(id)});
        }
        for (int32_t id = 1; id <= custs; ++id)
            customers.push_back(
                {id, int32_t(random() % 100) + 1, int32_t(random() % 100), NameOf(id + rows)});
        for (int32_t id = 1; id <= 100; ++id) regions.push_back({id, 0, int32_t(id - 1), NameOf(-id)});
    }
    std::vector<TOrder> orders;
    std::vector<TCust> customers, regions;
};

// ---- our engine ---------------------------------------------------------------------

TDataEngine* StartEngine() {
    static TDataEngine* engine = [] {
        TDataEngine* e = CreateEngineObject();
        e->SetSessionFactory(&DataSessionFactory());
        e->Activate();
        // Caches near SQLite's default page cache, as the cursor benchmark
        // has them (its 2 MB hold pages, ours whole records and expanded keys).
        e->MaxTableIndexBufferSize = 2 << 20;
        e->MaxTableDataBufferSize = 64 << 10;
        InstallDataTableFactory();
        return e;
    }();
    return engine;
}

class TOurs {
public:
    // folder empty: the "Memory" database.
    explicit TOurs(const std::string& folder) {
        TDataEngine* engine = StartEngine();
        session_ = engine->NewSession();
        const std::string scratch = std::filesystem::temp_directory_path().string() +
                                    "/zid-sql-bench-private-" + std::to_string(getpid()) +
                                    (folder.empty() ? "-m/" : "-d/");
        std::filesystem::create_directories(scratch);
        session_->SetPrivateDirectory(scratch);
        database_ = folder.empty() ? session_->OpenDataDirectory("Memory", "")
                                   : session_->OpenDataDirectory("", folder);
    }
    ~TOurs() {
        session_->FreeAllDatabases();
        StartEngine()->FreeSession(session_);
    }

    void Fill(const TData& data) {
        TDataCursor& orders = Create("orders", true);
        std::vector<uint8_t> r = orders.NewRecordBuffer();
        for (const auto& o : data.orders) {
            orders.ClearRecordBuffer(r.data());
            orders.PutFieldData(1, r.data(), &o.id);
            orders.PutFieldData(2, r.data(), &o.cust);
            orders.PutFieldData(3, r.data(), &o.code);
            orders.PutFieldData(4, r.data(), &o.amount);
            orders.PutFieldData(5, r.data(), o.name.c_str());
            orders.AppendRecord(r.data(), false, false, false, true);
        }
        orders.FlushBuffers(true, false, false, true, true);
        Create("copy", true);
        FillCustomers(Create("custs", false), data.customers);
        FillCustomers(Create("regions", false), data.regions);
    }

    // Runs a prepared statement; the result's rows, every column read.
    int64_t Run(TQueryStatement& statement) {
        TDataCursor* result = statement.Execute();
        if (!result) return statement.RowsAffected;
        std::vector<uint8_t> r = result->NewRecordBuffer();
        result->SetToBegin();
        int64_t rows = 0;
        alignas(8) char value[600];
        double sink = 0;
        const int32_t fields = result->GetFieldCount();
        while (result->GetNextRecord(r.data()) == 0) {
            ++rows;
            for (int32_t n = 1; n <= fields; ++n)
                if (!result->GetFieldData(n, r.data(), value)) sink += value[0];
        }
        benchmark::DoNotOptimize(sink);
        return rows;
    }

    std::unique_ptr<TQueryStatement> Prepare(const std::string& sql) {
        auto statement = std::make_unique<TQueryStatement>(database_);
        statement->Prepare(sql);
        return statement;
    }

    static void SetInteger(TQueryStatement& statement, size_t n, int32_t v) {
        TExpToken* p = statement.Parameters.at(n);
        p->DataType = dtInteger;
        p->SetDataSize(4);
        p->IsNull = 0;
        std::memcpy(p->Value(), &v, 4);
    }

private:
    TDataCursor& Create(const std::string& name, bool order) {
        std::vector<TFieldDefinition> fields(5);
        auto field = [&](int i, const char* n, uint8_t type, uint16_t size) {
            fields[size_t(i)].SetNumber(i + 1);
            fields[size_t(i)].SetName(n);
            fields[size_t(i)].SetDataType(type);
            fields[size_t(i)].SetDeclaredSize(size);
        };
        field(0, "Id", dtInteger, 0);
        if (order) {
            field(1, "Cust", dtInteger, 0);
            field(2, "Code", dtInteger, 0);
            field(3, "Amount", dtFloat, 0);
        } else {
            field(1, "Region", dtInteger, 0);
            field(2, "Code", dtInteger, 0);
            field(3, "Spare", dtFloat, 0);
        }
        field(4, "Name", dtString, 20);
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldCount(1);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        int32_t secondary = 0;
        if (order) {
            defs[1].SetName("ByCust");
            defs[1].SetFieldCount(1);
            defs[1].SetFieldNumber(0, 2);
            secondary = 1;
        }
        auto c = std::make_unique<TDataCursor>(database_);
        c->SetTableName(name);
        c->Exclusive = true;
        c->CreateTable(0, 1, defs.data(), secondary, fields.data(), 5, true, -1, 512, 4096, "", "", false, 0);
        c->Open();
        cursors_.push_back(std::move(c));
        return *cursors_.back();
    }

    static void FillCustomers(TDataCursor& c, const std::vector<TCust>& rows) {
        std::vector<uint8_t> r = c.NewRecordBuffer();
        for (const auto& row : rows) {
            c.ClearRecordBuffer(r.data());
            c.PutFieldData(1, r.data(), &row.id);
            c.PutFieldData(2, r.data(), &row.region);
            c.PutFieldData(3, r.data(), &row.code);
            c.PutFieldData(5, r.data(), row.name.c_str());
            c.AppendRecord(r.data(), false, false, false, true);
        }
        c.FlushBuffers(true, false, false, true, true);
        c.Close();
    }

public:
    // Closes the fill cursors so that statements open the tables themselves.
    void CloseFillCursors() { cursors_.clear(); }

private:
    TDataSession* session_;
    TDataDirectory* database_;
    std::vector<std::unique_ptr<TDataCursor>> cursors_;
};

// ---- SQLite ---------------------------------------------------------------------------

class TTheirs {
public:
    explicit TTheirs(const std::string& file) {
        sqlite3_open(file.c_str(), &db_);
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA journal_mode=MEMORY");
        for (const char* t : {"orders", "copy"})
            Exec(std::string("CREATE TABLE ") + t +
                 "(Id INTEGER PRIMARY KEY, Cust INTEGER, Code INTEGER, Amount REAL, Name TEXT)");
        Exec("CREATE INDEX ByCust ON orders(Cust)");
        Exec("CREATE INDEX CopyByCust ON copy(Cust)");
        for (const char* t : {"custs", "regions"})
            Exec(std::string("CREATE TABLE ") + t +
                 "(Id INTEGER PRIMARY KEY, Region INTEGER, Code INTEGER, Spare REAL, Name TEXT)");
    }
    ~TTheirs() { sqlite3_close(db_); }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "SQLite: %s: %s\n", sql.c_str(), error);
            sqlite3_free(error);
        }
    }

    void Fill(const TData& data) {
        Exec("BEGIN");
        sqlite3_stmt* s = Prepare("INSERT INTO orders VALUES(?,?,?,?,?)");
        for (const auto& o : data.orders) {
            sqlite3_bind_int(s, 1, o.id);
            sqlite3_bind_int(s, 2, o.cust);
            sqlite3_bind_int(s, 3, o.code);
            sqlite3_bind_double(s, 4, o.amount);
            sqlite3_bind_text(s, 5, o.name.c_str(), int(o.name.size()), SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        for (const char* t : {"custs", "regions"}) {
            s = Prepare(std::string("INSERT INTO ") + t + " VALUES(?,?,?,NULL,?)");
            for (const auto& c : std::string(t) == "custs" ? data.customers : data.regions) {
                sqlite3_bind_int(s, 1, c.id);
                sqlite3_bind_int(s, 2, c.region);
                sqlite3_bind_int(s, 3, c.code);
                sqlite3_bind_text(s, 4, c.name.c_str(), int(c.name.size()), SQLITE_STATIC);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
            sqlite3_finalize(s);
        }
        Exec("COMMIT");
        Exec("ANALYZE");
    }

    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "SQLite: %s: %s\n", sql.c_str(), sqlite3_errmsg(db_));
        return s;
    }

    // Steps through every row reading every column; the rows (or the
    // changes of a statement without rows).
    int64_t Run(sqlite3_stmt* s) {
        int64_t rows = 0;
        double sink = 0;
        const int columns = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < columns; ++i) {
                if (sqlite3_column_type(s, i) == SQLITE_TEXT)
                    sink += sqlite3_column_text(s, i)[0];
                else
                    sink += sqlite3_column_double(s, i);
            }
        }
        sqlite3_reset(s);
        benchmark::DoNotOptimize(sink);
        return columns ? rows : sqlite3_changes(db_);
    }

private:
    sqlite3* db_ = nullptr;
};

// ---- the two set-ups --------------------------------------------------------------------

std::string ScratchFolder(bool memory) {
    if (memory) return std::string();
    std::string folder =
        std::filesystem::temp_directory_path().string() + "/zid-sql-bench-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(folder);
    return folder;
}

struct TSetup {
    explicit TSetup(bool memory)
        : folder(ScratchFolder(memory)), prefix(memory ? "mem_" : ""), ours(folder),
          theirs(memory ? ":memory:" : folder + "sqlite.db") {
        ours.Fill(Data());
        ours.CloseFillCursors();
        theirs.Fill(Data());
    }
    ~TSetup() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    static const TData& Data() {
        static TData data(RowCount());
        return data;
    }
    std::string folder, prefix;
    TOurs ours;
    TTheirs theirs;
};

TSetup& Setup(bool memory) {
    static std::unique_ptr<TSetup> disk, mem;
    auto& s = memory ? mem : disk;
    if (!s) s = std::make_unique<TSetup>(memory);
    return *s;
}

void Report(benchmark::State& st, const std::string& name, double ours, double theirs, int64_t ourRows,
            int64_t theirRows) {
    st.counters["zid_ms"] = ours * 1e3;
    st.counters["sqlite_ms"] = theirs * 1e3;
    const double ratio = theirs > 0 ? ours / theirs : 0;
    st.counters["ratio"] = ratio;
    st.counters["zid_rows"] = double(ourRows);
    st.counters["sqlite_rows"] = double(theirRows);
    WarnIfWorse(ZID_BENCH_BASELINE, name, ratio);
    if (ourRows != theirRows)
        std::fprintf(stderr, "ROWS DIFFER: %s ours %lld, SQLite %lld\n", name.c_str(), (long long)ourRows,
                     (long long)theirRows);
    std::printf("ratio %s %.3f rows %lld %lld\n", name.c_str(), ratio, (long long)ourRows,
                (long long)theirRows);
}

// One statement with the same text in both dialects (ours first, SQLite's
// second when they differ), run `repeat` times; the best of the rounds (one
// for IN (sub-select), its join and the data changes). Our first round also
// plans the statement (opens its tables, creates its result table), which
// SQLite's prepare does before the timing.
void Compare(benchmark::State& st, bool memory, const std::string& name, const std::string& ourSql,
             const std::string& theirSql, int repeat = 1, int rounds = 3) {
    TSetup& s = Setup(memory);
    double ours = 1e30, theirs = 1e30;
    int64_t ourRows = 0, theirRows = 0;
    for (auto _ : st) {
        std::unique_ptr<TQueryStatement> statement;
        try {
            statement = s.ours.Prepare(ourSql);
        } catch (const EIsamEngineError& e) {
            std::printf("ratio %s%s gap: %s\n", s.prefix.c_str(), name.c_str(), e.Context().Message.c_str());
            st.SkipWithError("not supported yet");
            return;
        }
        sqlite3_stmt* q = s.theirs.Prepare(theirSql);
        for (int round = 0; round < rounds; ++round) {
            auto t = TClock::now();
            ourRows = 0;
            for (int i = 0; i < repeat; ++i) ourRows += s.ours.Run(*statement);
            ours = std::min(ours, Seconds(t));
            t = TClock::now();
            theirRows = 0;
            for (int i = 0; i < repeat; ++i) theirRows += s.theirs.Run(q);
            theirs = std::min(theirs, Seconds(t));
        }
        sqlite3_finalize(q);
    }
    Report(st, s.prefix + name, ours, theirs, ourRows, theirRows);
}

void Compare(benchmark::State& st, bool memory, const std::string& name, const std::string& sql,
             int rounds = 3) {
    Compare(st, memory, name, sql, sql, 1, rounds);
}

// The same parameterised statement with n sets of integer parameters.
void CompareWithParameters(benchmark::State& st, bool memory, const std::string& name, const std::string& sql,
                           const std::vector<std::vector<int32_t>>& parameters) {
    TSetup& s = Setup(memory);
    double ours = 1e30, theirs = 1e30;
    int64_t ourRows = 0, theirRows = 0;
    for (auto _ : st) {
        auto statement = s.ours.Prepare(sql);
        sqlite3_stmt* q = s.theirs.Prepare(sql);
        for (int round = 0; round < 2; ++round) {
            auto t = TClock::now();
            ourRows = 0;
            for (const auto& values : parameters) {
                for (size_t i = 0; i < values.size(); ++i) TOurs::SetInteger(*statement, i, values[i]);
                ourRows += s.ours.Run(*statement);
            }
            ours = std::min(ours, Seconds(t));
            t = TClock::now();
            theirRows = 0;
            for (const auto& values : parameters) {
                for (size_t i = 0; i < values.size(); ++i) sqlite3_bind_int(q, int(i + 1), values[i]);
                theirRows += s.theirs.Run(q);
            }
            theirs = std::min(theirs, Seconds(t));
        }
        sqlite3_finalize(q);
    }
    Report(st, s.prefix + name, ours, theirs, ourRows, theirRows);
}

// ---- the cases ------------------------------------------------------------------------------

void BM_PointLookup(benchmark::State& st) {
    std::mt19937 random(1);
    std::vector<std::vector<int32_t>> ids(50);
    for (auto& id : ids) id = {int32_t(random() % uint32_t(RowCount())) + 1};
    CompareWithParameters(st, st.range(0), "point_lookup", "SELECT * FROM orders WHERE Id = ?", ids);
}

void BM_IndexedRange(benchmark::State& st) {
    std::mt19937 random(2);
    const int32_t custs = RowCount() / 100, span = custs / 100;  // 1 % of the rows each
    std::vector<std::vector<int32_t>> ranges(5);
    for (auto& r : ranges) {
        const int32_t from = int32_t(random() % uint32_t(custs - span)) + 1;
        r = {from, from + span - 1};
    }
    CompareWithParameters(st, st.range(0), "indexed_range", "SELECT * FROM orders WHERE Cust BETWEEN ? AND ?",
                          ranges);
}

void BM_UnindexedFilter(benchmark::State& st) {
    Compare(st, st.range(0), "unindexed_filter", "SELECT * FROM orders WHERE Code = 7 AND Amount > 100");
}

void BM_Join2Indexed(benchmark::State& st) {
    Compare(st, st.range(0), "join2_index",
            "SELECT o.Id, o.Amount, c.Name FROM orders o INNER JOIN custs c ON o.Cust = c.Id WHERE o.Code = "
            "7 AND o.Id <= 10000");
}

void BM_Join2Unindexed(benchmark::State& st) {
    Compare(st, st.range(0), "join2_noindex",
            "SELECT o.Id, r.Name FROM orders o INNER JOIN regions r ON o.Code = r.Code WHERE o.Code = 7 AND "
            "o.Id <= 10000");
}

void BM_Join3Indexed(benchmark::State& st) {
    Compare(st, st.range(0), "join3_index",
            "SELECT o.Id, c.Name, r.Name FROM orders o INNER JOIN custs c ON o.Cust = c.Id "
            "INNER JOIN regions r ON c.Region = r.Id WHERE o.Code = 7 AND o.Id <= 10000");
}

void BM_Join3Unindexed(benchmark::State& st) {
    Compare(st, st.range(0), "join3_noindex",
            "SELECT o.Id, c.Name, r.Name FROM orders o INNER JOIN custs c ON o.Cust = c.Id "
            "INNER JOIN regions r ON c.Code = r.Code WHERE o.Code = 7 AND o.Id <= 10000");
}

void BM_LeftJoin(benchmark::State& st) {
    Compare(st, st.range(0), "left_join",
            "SELECT o.Id, c.Name FROM orders o LEFT OUTER JOIN custs c ON o.Cust = c.Id WHERE o.Code = 7 AND "
            "o.Id <= 10000");
}

void BM_GroupBy(benchmark::State& st) {
    Compare(st, st.range(0), "group_by",
            "SELECT Code, COUNT(*), SUM(Amount), MIN(Amount), MAX(Id) FROM orders GROUP BY Code");
}

void BM_Distinct(benchmark::State& st) {
    Compare(st, st.range(0), "distinct", "SELECT DISTINCT Cust FROM orders WHERE Code < 50");
}

void BM_OrderByTop(benchmark::State& st) {
    Compare(st, st.range(0), "order_top", "SELECT Id, Amount FROM orders ORDER BY Amount DESC, Id TOP 10",
            "SELECT Id, Amount FROM orders ORDER BY Amount DESC, Id LIMIT 10");
}

void BM_Union(benchmark::State& st) {
    Compare(st, st.range(0), "union",
            "SELECT Cust FROM orders WHERE Code = 1 UNION SELECT Cust FROM orders WHERE Code = 2");
}

// IN (sub-select) and the same rows as a join: the sub-select's result is
// looked up, not scanned, for each outer row.
void BM_InSubSelect(benchmark::State& st) {
    Compare(st, st.range(0), "in_subselect",
            "SELECT o.Id FROM orders o WHERE o.Id <= 10000 AND o.Cust IN (SELECT c.Id FROM custs c WHERE "
            "c.Code < 50)",
            1);
}

void BM_InAsJoin(benchmark::State& st) {
    Compare(
        st, st.range(0), "in_as_join",
        "SELECT o.Id FROM orders o INNER JOIN custs c ON o.Cust = c.Id WHERE o.Id <= 10000 AND c.Code < 50",
        1);
}

// The data changes run once each, in this order, on the copy table.
void BM_InsertSelect(benchmark::State& st) {
    const std::string n = std::to_string(std::min(100000, RowCount()));
    Compare(st, st.range(0), "insert_select", "INSERT INTO copy SELECT * FROM orders WHERE Id <= " + n,
            "INSERT INTO copy SELECT * FROM orders WHERE Id <= " + n, 1, 1);
}

void BM_Update(benchmark::State& st) {
    Compare(st, st.range(0), "update_10pct", "UPDATE copy SET Amount = Amount + 1 WHERE Code < 10",
            "UPDATE copy SET Amount = Amount + 1 WHERE Code < 10", 1, 1);
}

void BM_Delete(benchmark::State& st) {
    Compare(st, st.range(0), "delete_10pct", "DELETE FROM copy WHERE Code >= 90",
            "DELETE FROM copy WHERE Code >= 90", 1, 1);
}

}  // namespace

#define ZID_SQL_CASE(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)
ZID_SQL_CASE(BM_PointLookup);
ZID_SQL_CASE(BM_IndexedRange);
ZID_SQL_CASE(BM_UnindexedFilter);
ZID_SQL_CASE(BM_Join2Indexed);
ZID_SQL_CASE(BM_Join2Unindexed);
ZID_SQL_CASE(BM_Join3Indexed);
ZID_SQL_CASE(BM_Join3Unindexed);
ZID_SQL_CASE(BM_LeftJoin);
ZID_SQL_CASE(BM_GroupBy);
ZID_SQL_CASE(BM_Distinct);
ZID_SQL_CASE(BM_OrderByTop);
ZID_SQL_CASE(BM_Union);
ZID_SQL_CASE(BM_InSubSelect);
ZID_SQL_CASE(BM_InAsJoin);
ZID_SQL_CASE(BM_InsertSelect);
ZID_SQL_CASE(BM_Update);
ZID_SQL_CASE(BM_Delete);
