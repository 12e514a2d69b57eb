// SQL statements against SQLite in the same run, on one schema with the same
// indexes in both engines:
//   orders(Id key, Cust indexed, Code 0..99 unindexed, Amount float, Name string 20)
//     n rows; Cust 1..n/100, 2 % of them pointing at no customer
//   custs(Id key, Region 1..100, Code 0..99 unindexed, Name string 20)  n/100
//   regions(Id key, Code 0..99 unindexed, Name string 20)               100
//   copy: the shape of orders, for INSERT ... SELECT, UPDATE, DELETE
// Every case runs at each size of ZID_BENCH_SIZES (rows of orders, comma
// separated; "10000,100000" by default, "10000,100000,1000000" for the
// baseline: write-baseline.sh beside this file), in a folder on disk and in
// our "Memory" database against SQLite's ":memory:". On disk both engines
// keep the same durability: a data change is one transaction whose commit
// syncs its journal and the files (SQLite: synchronous FULL, the journal a
// file emptied at commit). Both get the same cache memory: SQLite its
// default page cache of 2000 KiB (cache_size -2000, set explicitly), our
// engine per table the same 2000 KiB, split between its record cache and
// its index page cache (kRecordCacheBytes, kIndexCacheBytes; a table's BLOB
// cache stays empty, the schema has no BLOBs).
// A case runs ZID_BENCH_ROUNDS rounds (5 by default), each engine in turn
// within a round; the parameters of a parameterised case (the keys of the
// point look-up, 20,000 per round; the ranges of the indexed range) are
// drawn afresh from the whole table for each round, the same for both
// engines, so that no round finds its keys cached by the one before. Each
// case reads every column of every result row and reports the median of
// its rounds for each engine, their ratio (ours / SQLite's) and both row
// counts, and flags a ratio more than 20 % worse than the one in
// baseline.txt beside this file. Names: the kind, "_" and the size
// ("point_lookup_100k"); "mem_" before them for memory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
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

#include "bench/sql/bench_setup.h"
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

using sqlbench::Seconds;
using sqlbench::SizeName;
using sqlbench::TClock;
using sqlbench::TOurSession;
using sqlbench::TScratch;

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

class TOurs {
public:
    // folder empty: the "Memory" database.
    explicit TOurs(const std::string& folder) : own_(folder, "zid-sql-bench"), database_(own_.Database()) {}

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
    TOurSession own_;  // first: closed last
    TDataDirectory* database_;
    std::vector<std::unique_ptr<TDataCursor>> cursors_;
};

// ---- SQLite ---------------------------------------------------------------------------

class TTheirs {
public:
    explicit TTheirs(const std::string& file) {
        sqlite3_open(file.c_str(), &db_);
        // Our commit of a statement syncs the journal before the table
        // files are written and the files before the journal is emptied;
        // the journal is a file cut to nothing at commit.
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA cache_size=-2000");
        Exec("PRAGMA journal_mode=TRUNCATE");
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

    void Exec(const std::string& sql) { sqlbench::SqliteExec(db_, sql); }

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

// ---- the set-ups ---------------------------------------------------------------------------

struct TSetup {
    TSetup(bool memory, int32_t rows)
        : scratch(memory, "zid-sql-bench"), memory(memory), rows(rows), data(rows), ours(scratch.folder),
          theirs(memory ? ":memory:" : scratch.folder + "sqlite.db") {
        ours.Fill(data);
        ours.CloseFillCursors();
        theirs.Fill(data);
    }
    std::string Name(const std::string& kind) const {
        return (memory ? "mem_" : "") + kind + "_" + SizeName(rows);
    }
    TScratch scratch;  // first: removed last
    bool memory;
    int32_t rows;
    TData data;
    TOurs ours;
    TTheirs theirs;
};

// One set-up at a time (the cases run size by size): a million rows in
// both engines take much memory.
TSetup& Setup(bool memory, int32_t rows) {
    static std::unique_ptr<TSetup> current;
    if (!current || current->memory != memory || current->rows != rows) {
        current.reset();
        current = std::make_unique<TSetup>(memory, rows);
    }
    return *current;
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
    std::fflush(stdout);
}

// Rounds per case: 5, or ZID_BENCH_ROUNDS (more for a profile).
const int kRounds = [] {
    const char* text = std::getenv("ZID_BENCH_ROUNDS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 5;
}();

// The times of one engine's rounds; the median counts (the upper middle
// of an even count).
class TRoundTimes {
public:
    void Add(double seconds) { times_.push_back(seconds); }
    double Median() {
        if (times_.empty()) return 0;
        auto middle = times_.begin() + std::ptrdiff_t(times_.size() / 2);
        std::nth_element(times_.begin(), middle, times_.end());
        return *middle;
    }

private:
    std::vector<double> times_;
};

// Runs both engines' parts of a round, each timed, SQLite first in every
// other round so that neither always finds the machine as the other left it.
void TimeRound(int round, TRoundTimes& ours, const std::function<void()>& runOurs, TRoundTimes& theirs,
               const std::function<void()>& runTheirs) {
    auto timed = [](TRoundTimes& times, const std::function<void()>& run) {
        const auto t = TClock::now();
        run();
        times.Add(Seconds(t));
    };
    if (round % 2 == 0) {
        timed(ours, runOurs);
        timed(theirs, runTheirs);
    } else {
        timed(theirs, runTheirs);
        timed(ours, runOurs);
    }
}

// A statement with the same text in both dialects unless `theirSql` is
// given; `before` runs untimed in both engines ahead of every round (it
// puts the table a data change works on back as it was). Our first round
// also plans the statement (opens its tables, creates its result table),
// which SQLite's prepare does before the timing.
struct TStatement {
    std::string ourSql, theirSql;
    std::vector<std::string> before;
};

void Compare(benchmark::State& st, TSetup& s, const std::string& kind, const TStatement& c) {
    const std::string theirSql = c.theirSql.empty() ? c.ourSql : c.theirSql;
    TRoundTimes ours, theirs;
    int64_t ourRows = 0, theirRows = 0;
    for (auto _ : st) {
        std::unique_ptr<TQueryStatement> statement;
        try {
            statement = s.ours.Prepare(c.ourSql);
        } catch (const EIsamEngineError& e) {
            std::printf("ratio %s gap: %s\n", s.Name(kind).c_str(), e.Context().Message.c_str());
            st.SkipWithError("not supported yet");
            return;
        }
        sqlite3_stmt* q = s.theirs.Prepare(theirSql);
        for (int round = 0; round < kRounds; ++round) {
            for (const std::string& sql : c.before) {
                auto step = s.ours.Prepare(sql);
                s.ours.Run(*step);
                s.theirs.Exec(sql);
            }
            TimeRound(
                round, ours, [&] { ourRows = s.ours.Run(*statement); }, theirs,
                [&] { theirRows = s.theirs.Run(q); });
        }
        sqlite3_finalize(q);
    }
    Report(st, s.Name(kind), ours.Median(), theirs.Median(), ourRows, theirRows);
}

// The integer parameters of one round: one vector per execution.
using TParameterSets = std::vector<std::vector<int32_t>>;

// The same parameterised statement with each set of integer parameters,
// the sets drawn afresh for every round by `draw` (the same sets for both
// engines in a round).
void CompareWithParameters(benchmark::State& st, TSetup& s, const std::string& kind, const std::string& sql,
                           const std::function<TParameterSets(std::mt19937&)>& draw, uint32_t seed) {
    TRoundTimes ours, theirs;
    int64_t ourRows = 0, theirRows = 0;
    std::mt19937 random(seed);
    for (auto _ : st) {
        auto statement = s.ours.Prepare(sql);
        sqlite3_stmt* q = s.theirs.Prepare(sql);
        for (int round = 0; round < kRounds; ++round) {
            const TParameterSets parameters = draw(random);
            auto runOurs = [&] {
                ourRows = 0;
                for (const auto& values : parameters) {
                    for (size_t i = 0; i < values.size(); ++i) TOurs::SetInteger(*statement, i, values[i]);
                    ourRows += s.ours.Run(*statement);
                }
            };
            auto runTheirs = [&] {
                theirRows = 0;
                for (const auto& values : parameters) {
                    for (size_t i = 0; i < values.size(); ++i) sqlite3_bind_int(q, int(i + 1), values[i]);
                    theirRows += s.theirs.Run(q);
                }
            };
            TimeRound(round, ours, runOurs, theirs, runTheirs);
        }
        sqlite3_finalize(q);
    }
    Report(st, s.Name(kind), ours.Median(), theirs.Median(), ourRows, theirRows);
}

// ---- the cases ------------------------------------------------------------------------------

// Keys drawn per round from the whole table.
constexpr int32_t kPointLookups = 20000;

void PointLookup(benchmark::State& st, TSetup& s) {
    auto draw = [rows = s.rows](std::mt19937& random) {
        TParameterSets ids(kPointLookups);
        for (auto& id : ids) id = {int32_t(random() % uint32_t(rows)) + 1};
        return ids;
    };
    CompareWithParameters(st, s, "point_lookup", "SELECT * FROM orders WHERE Id = ?", draw, 1);
}

void IndexedRange(benchmark::State& st, TSetup& s) {
    const int32_t custs = s.rows / 100, span = custs / 100;  // 1 % of the rows each
    auto draw = [custs, span](std::mt19937& random) {
        TParameterSets ranges(5);
        for (auto& r : ranges) {
            const int32_t from = int32_t(random() % uint32_t(custs - span)) + 1;
            r = {from, from + span - 1};
        }
        return ranges;
    };
    CompareWithParameters(st, s, "indexed_range", "SELECT * FROM orders WHERE Cust BETWEEN ? AND ?", draw, 2);
}

// The data changes work on the copy table, filled (or emptied) untimed
// before each round.
void InsertSelect(benchmark::State& st, TSetup& s) {
    Compare(st, s, "insert_select", {"INSERT INTO copy SELECT * FROM orders", "", {"DELETE FROM copy"}});
}

const std::vector<std::string> kFullCopy = {"DELETE FROM copy", "INSERT INTO copy SELECT * FROM orders"};

void Update(benchmark::State& st, TSetup& s) {
    Compare(st, s, "update_10pct", {"UPDATE copy SET Amount = Amount + 1 WHERE Code < 10", "", kFullCopy});
}

void Delete(benchmark::State& st, TSetup& s) {
    Compare(st, s, "delete_10pct", {"DELETE FROM copy WHERE Code >= 90", "", kFullCopy});
}

struct TKind {
    const char* name;
    std::function<void(benchmark::State&, TSetup&)> run;
};

std::function<void(benchmark::State&, TSetup&)> Select(const char* kind, const char* ours,
                                                       const char* theirs = "") {
    return [=](benchmark::State& st, TSetup& s) { Compare(st, s, kind, {ours, theirs, {}}); };
}

const std::vector<TKind>& Kinds() {
    static const std::vector<TKind> kinds = {
        {"point_lookup", PointLookup},
        {"indexed_range", IndexedRange},
        {"unindexed_filter",
         Select("unindexed_filter", "SELECT * FROM orders WHERE Code = 7 AND Amount > 100")},
        {"join2_index",
         Select("join2_index",
                "SELECT o.Id, o.Amount, c.Name FROM orders o INNER JOIN custs c ON o.Cust = c.Id "
                "WHERE o.Code = 7 AND o.Id <= 10000")},
        {"join2_noindex",
         Select("join2_noindex", "SELECT o.Id, r.Name FROM orders o INNER JOIN regions r ON o.Code = r.Code "
                                 "WHERE o.Code = 7 AND o.Id <= 10000")},
        {"join3_index",
         Select("join3_index",
                "SELECT o.Id, c.Name, r.Name FROM orders o INNER JOIN custs c ON o.Cust = c.Id "
                "INNER JOIN regions r ON c.Region = r.Id WHERE o.Code = 7 AND o.Id <= 10000")},
        {"join3_noindex",
         Select("join3_noindex",
                "SELECT o.Id, c.Name, r.Name FROM orders o INNER JOIN custs c ON o.Cust = c.Id "
                "INNER JOIN regions r ON c.Code = r.Code WHERE o.Code = 7 AND o.Id <= 10000")},
        {"left_join",
         Select("left_join", "SELECT o.Id, c.Name FROM orders o LEFT OUTER JOIN custs c ON o.Cust = "
                             "c.Id WHERE o.Code = 7 AND o.Id <= 10000")},
        {"group_by",
         Select("group_by",
                "SELECT Code, COUNT(*), SUM(Amount), MIN(Amount), MAX(Id) FROM orders GROUP BY Code")},
        {"distinct", Select("distinct", "SELECT DISTINCT Cust FROM orders WHERE Code < 50")},
        {"order_top", Select("order_top", "SELECT Id, Amount FROM orders ORDER BY Amount DESC, Id TOP 10",
                             "SELECT Id, Amount FROM orders ORDER BY Amount DESC, Id LIMIT 10")},
        {"union",
         Select("union",
                "SELECT Cust FROM orders WHERE Code = 1 UNION SELECT Cust FROM orders WHERE Code = 2")},
        // IN (sub-select) and the same rows as a join: the sub-select's
        // result is looked up, not scanned, for each outer row.
        {"in_subselect", Select("in_subselect", "SELECT o.Id FROM orders o WHERE o.Id <= 10000 AND o.Cust IN "
                                                "(SELECT c.Id FROM custs c WHERE c.Code < 50)")},
        {"in_as_join", Select("in_as_join", "SELECT o.Id FROM orders o INNER JOIN custs c ON o.Cust = c.Id "
                                            "WHERE o.Id <= 10000 AND c.Code < 50")},
        {"insert_select", InsertSelect},
        {"update_10pct", Update},
        {"delete_10pct", Delete},
    };
    return kinds;
}

// Size by size, disk then memory, every kind: one set-up alive at a time.
const bool registered = [] {
    for (int32_t rows : sqlbench::Sizes(10000))
        for (bool memory : {false, true})
            for (const TKind& kind : Kinds()) {
                const std::string name =
                    (memory ? "mem_" : "") + std::string(kind.name) + "_" + SizeName(rows);
                benchmark::RegisterBenchmark(
                    name.c_str(),
                    [run = kind.run, memory, rows](benchmark::State& st) { run(st, Setup(memory, rows)); })
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
    return true;
}();

}  // namespace
