// Per-row evaluation of seven filters over 1,000,000 generated rows, against
// SQLite counting the same rows of an in-memory table with the same WHERE
// clauses, in one run. Each pair reports ns per row; the SQLite line also
// carries "ratio" (ours / SQLite). Goal: ratio at most 1.2 on every filter,
// with no allocation per row (the evaluator reuses its nodes). A ratio more
// than 20 % worse than the one in baseline.txt beside this file is flagged.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ratio_baseline.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/evaluator.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/filter_prepare.h"
#include "dbengine/expr/type_check.h"
#include "platform/base/date_time.h"

// Counts every operator new of the process, so that the evaluation loop can
// show it allocates nothing per row.
std::atomic<std::int64_t> gAllocations{0};

// malloc(0) may return null, which would be taken for a failure here, so a request for 0 bytes
// asks for 1. Array new is counted too, since its default form calls this one. Relaxed order is
// enough because only the total matters.
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete must hand it to free. The compiler may
// pick the sized form, and it has to match as well.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr std::size_t kRows = 1000000;

// One generated record. The field widths are those that kColumns declares and Read copies, so a
// change here has to be made in all three places.
struct TRow {
    std::int32_t Age;
    std::uint16_t Active;
    double Amount;
    std::int32_t Born;  // day number
    char Name[24];
};

// 40 names chosen around the filters. Smith, Smyth and Smoth match 'Sm%th' while Smitherson does
// not, but Smitherson does have 'mit' at positions 2 to 4, as Smith has.
const char* const kNames[] = {
    "Smith",    "Smyth",    "Smoth",  "Smitherson", "Jones",    "Brown",   "Miller",  "Davis",
    "Garcia",   "Wilson",   "Moore",  "Taylor",     "Thomas",   "Martin",  "Lee",     "Walker",
    "Hall",     "Young",    "King",   "Wright",     "Lopez",    "Hill",    "Scott",   "Green",
    "Adams",    "Baker",    "Nelson", "Carter",     "Mitchell", "Perez",   "Roberts", "Turner",
    "Phillips", "Campbell", "Parker", "Evans",      "Edwards",  "Collins", "Stewart", "Sanchez"};

const std::vector<TRow>& Rows() {
    // Built once from a fixed seed and read by both sides, so their match counts can be compared.
    // The order of the random() calls decides the data; moving one changes every row after it.
    static const std::vector<TRow> rows = [] {
        std::vector<TRow> r(kRows);
        std::mt19937 random(7);
        const std::int32_t first = static_cast<std::int32_t>(EncodeDate(1930, 1, 1)) + DateDelta;
        for (TRow& row : r) {
            row.Age = static_cast<std::int32_t>(random() % 90);
            row.Active = static_cast<std::uint16_t>(random() % 2);
            // 0.00 to 199.99 in steps of a hundredth. Amount * 2 lies between 100 and 200 for
            // amounts from 50.00 to 100.00, about a quarter of the rows.
            row.Amount = static_cast<double>(random() % 20000) / 100.0;
            // 40,000 days reach from 1930 into 2039, so the filter on CURRENT_DATE finds rows on
            // both sides of today.
            row.Born = first + static_cast<std::int32_t>(random() % 40000);
            std::snprintf(row.Name, sizeof row.Name, "%s",
                          kNames[random() % (sizeof kNames / sizeof kNames[0])]);
        }
        return r;
    }();
    return rows;
}

struct TColumnDef {
    const char* Name;
    std::uint8_t Type;
    std::int32_t Size;
};
// The order counts: Resolve numbers the columns from 1 by their place here, and Read switches on
// that number. Name is third, so it becomes column 3 and is served by case 3.
const TColumnDef kColumns[] = {{"Age", dtInteger, 4},
                               {"Active", dtBoolean, 2},
                               {"Name", dtString, 24},
                               {"Amount", dtFloat, 8},
                               {"Born", dtDate, 4}};

// Callback for the type check: gives a column token its type, size and number, or returns false if
// the name is not in kColumns.
bool Resolve(void*, TExpToken* column) {
    for (std::size_t i = 0; i < sizeof kColumns / sizeof kColumns[0]; ++i) {
        if (!SameTextShort(column->ColumnName, kColumns[i].Name)) continue;
        column->DataType = kColumns[i].Type;
        column->SetDataSize(kColumns[i].Size);
        column->ColumnNumber = static_cast<std::uint16_t>(i + 1);
        return true;
    }
    return false;
}

// Callback for the evaluator: copies one field of the current row into the token's value. The
// context is the row pointer that BM_Ours passes to IsTrue.
void Read(void*, void* context, TExpToken* result) {
    const TRow& row = *static_cast<const TRow*>(context);
    // No generated field is null, so the flag is cleared on each read rather than left as an
    // earlier use set it.
    result->IsNull = 0;
    std::uint8_t* v = result->Value();
    switch (result->ColumnNumber) {
    case 1: std::memcpy(v, &row.Age, 4); break;
    case 2: std::memcpy(v, &row.Active, 2); break;
    case 3: std::memcpy(v, row.Name, sizeof row.Name); break;
    case 4: std::memcpy(v, &row.Amount, 8); break;
    default: std::memcpy(v, &row.Born, 4); break;
    }
}

// Names 5 to 24 of kNames, so about half the rows match through the list alone.
const char* kInList =
    "('Jones', 'Brown', 'Miller', 'Davis', 'Garcia', 'Wilson', 'Moore', 'Taylor', 'Thomas', 'Martin', 'Lee', "
    "'Walker', 'Hall', 'Young', 'King', 'Wright', 'Lopez', 'Hill', 'Scott', 'Green')";

struct TFilterPair {
    std::string Ours;
    std::string Sqlite;
};

// Each pair must select the same rows on both sides. A filter's place here is its index k
// everywhere else: the benchmark argument, the slot in the gOurs arrays and, plus one, its printed
// number.
const std::vector<TFilterPair>& Filters() {
    static const std::vector<TFilterPair> filters = {
        {"Age > 30 AND Active", "Age > 30 AND Active"},
        {"Name LIKE 'Sm%th'", "Name LIKE 'Sm%th'"},
        {"UPPER(Name) = 'SMITH'", "upper(Name) = 'SMITH'"},
        {"Amount * 2 BETWEEN 100 AND 200", "Amount * 2 BETWEEN 100 AND 200"},
        {std::string("EXTRACT(YEAR FROM Born) = 1970 OR Name IN ") + kInList,
         std::string("CAST(strftime('%Y', Born) AS INTEGER) = 1970 OR Name IN ") + kInList},
        {"SUBSTRING(Name FROM 2 FOR 3) = 'mit'", "substr(Name, 2, 3) = 'mit'"},
        {"Born + 30 > CURRENT_DATE", "Born + 30 > julianday(date('now', 'localtime'))"},
    };
    return filters;
}

void ReportRatio(std::size_t k, double ratio) {
    // k counts from 0 and the names from 1, so k = 3 is reported as "filter4".
    const std::string name = "filter" + std::to_string(k + 1);
    PrintRatio(ZID_BENCH_BASELINE, name, ratio);
}

// BM_Ours leaves its results here for BM_Sqlite, one slot per filter. Zero means that our side has
// not run, and then no ratio is given. A repeated run overwrites the slot, so the last one counts.
double gOursNsPerRow[8] = {};
std::int64_t gOursMatches[8] = {};

// Takes the filter text through the whole chain once: parse, type check with Resolve, prepare with
// Read, then an evaluator over the prepared tree. Only the pass over the rows is timed.
void BM_Ours(benchmark::State& state) {
    const std::size_t k = static_cast<std::size_t>(state.range(0));
    TExpressionParser parser;
    parser.ErrorCode = 10051;
    parser.Context = "filter expression";
    parser.SetText(Filters()[k].Ours);
    parser.NextToken();
    TExpressionHolder tree(parser.ParseExpression(epoPredicates));
    TypeCheckExpression(10051, "bench", "people", "filter expression", tree.get(), nullptr, nullptr, Resolve,
                        true, true);
    // Declared after tree and before evaluator, so destruction runs backwards: the evaluator goes
    // first, then the prepared tree it was given, then the parsed one.
    TExpressionHolder prepared(PrepareFilterExpression(tree.get(), nullptr, Read, false, false, 0));
    TExpressionEvaluator evaluator(prepared.get(), nullptr, 0, Read);
    const auto& rows = Rows();
    std::int64_t matches = 0;
    double seconds = 0;
    // Read only after the chain is set up and Rows() has been built, so their allocations do not
    // count against the rows.
    const std::int64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Reset on each iteration, so the final value is the count of one pass and can be compared
        // with SQLite's count(*).
        matches = 0;
        // IsTrue is given a non-const pointer, hence the cast; Read only reads through it.
        for (const TRow& row : rows) matches += evaluator.IsTrue(const_cast<TRow*>(&row)) ? 1 : 0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(matches);
    }
    const double evaluated = static_cast<double>(state.iterations()) * kRows;
    state.counters["allocs_per_row"] =
        static_cast<double>(gAllocations.load() - allocationsBefore) / evaluated;
    // For example, 0.5 s over 10 iterations is 10,000,000 rows, or 50 ns per row.
    gOursNsPerRow[k] = seconds * 1e9 / evaluated;
    gOursMatches[k] = matches;
    state.counters["ns_per_row"] = gOursNsPerRow[k];
    state.counters["matches"] = static_cast<double>(matches);
    state.SetLabel(Filters()[k].Ours.substr(0, 40));
}

sqlite3* SqliteTable() {
    // Filled on the first call and kept for the other filters, so the million inserts happen once
    // and outside the timed loops.
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        // SQLite's LIKE ignores the case of ASCII letters by default; this makes it
        // case-sensitive.
        sqlite3_exec(d, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
        sqlite3_exec(d, "CREATE TABLE t (Age INTEGER, Active INTEGER, Name TEXT, Amount REAL, Born REAL)",
                     nullptr, nullptr, nullptr);
        // One transaction around all inserts; otherwise SQLite would run each as a transaction of
        // its own.
        sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(d, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (const TRow& row : Rows()) {
            sqlite3_bind_int(insert, 1, row.Age);
            sqlite3_bind_int(insert, 2, row.Active);
            // SQLITE_STATIC tells SQLite not to copy the text. That holds because the rows are
            // static and unchanging. The length -1 makes it read up to the terminating zero.
            sqlite3_bind_text(insert, 3, row.Name, -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 4, row.Amount);
            // Takes off the DateDelta that Rows added, then shifts to Julian days. These begin at
            // noon, so midnight ends in .5, just as julianday(date(...)) does in the last filter.
            sqlite3_bind_double(insert, 5, row.Born - DateDelta + 2415018.5);  // Julian day
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void BM_Sqlite(benchmark::State& state) {
    const std::size_t k = static_cast<std::size_t>(state.range(0));
    sqlite3* db = SqliteTable();
    const std::string sql = "SELECT count(*) FROM t WHERE " + Filters()[k].Sqlite;
    sqlite3_stmt* statement = nullptr;
    // A clause that SQLite rejects ends this benchmark with its message, before the loop starts.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    std::int64_t matches = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // count(*) gives a single row, so one step does the whole scan, and the reset makes the
        // next step scan again. On the first iteration it has nothing to undo.
        sqlite3_reset(statement);
        if (sqlite3_step(statement) == SQLITE_ROW) matches = sqlite3_column_int64(statement, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    sqlite3_finalize(statement);
    const double ns = seconds * 1e9 / (static_cast<double>(state.iterations()) * kRows);
    state.counters["ns_per_row"] = ns;
    state.counters["matches"] = static_cast<double>(matches);
    if (gOursNsPerRow[k] > 0) {
        state.counters["ratio"] = gOursNsPerRow[k] / ns;
        ReportRatio(k, gOursNsPerRow[k] / ns);
    }
    // A ratio means something only if both sides chose the same rows, so a difference in count
    // replaces the usual label.
    if (gOursMatches[k] != matches)
        state.SetLabel("row counts differ from ours");
    else
        state.SetLabel(Filters()[k].Sqlite.substr(0, 40));
}

void RegisterPairs() {
    // Ours is registered before Sqlite for each k, because benchmarks run in that order and the
    // second needs the first's time. The limit must equal the number of entries in Filters() and
    // stay within the 8 slots of the gOurs arrays.
    for (int k = 0; k < 7; ++k) {
        benchmark::RegisterBenchmark(("Filter" + std::to_string(k + 1) + "/Ours").c_str(), BM_Ours)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Filter" + std::to_string(k + 1) + "/Sqlite").c_str(), BM_Sqlite)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
    }
}

// The comma expression calls RegisterPairs while static variables are being initialised, so the
// benchmarks are known before the library starts running them. The value 0 carries no meaning.
const int kRegistered = (RegisterPairs(), 0);

}  // namespace
