// The table component against its own cursor: 100,000 random FindKey on a
// 20,000-row table (warm), and a 50,000-row range scan reading three fields
// (integer, string, float) through the field objects into fixed buffers.
// Each case runs once through TIsamTable and once through the same cursor
// directly; the "allocs/op" counter counts heap allocations per call or row.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unistd.h>

#include "dbengine/components/components_unit.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_table.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Counts calls of operator new in the whole process. It is atomic because allocations may come
// from more than one thread.
std::atomic<long> gAllocations{0};
}

// Replaces the global operator new, so allocations inside the engine are counted along with those
// of this program. The standard array form forwards here as well. A size of 0 is raised to 1,
// since malloc(0) may return null, which would be taken for a lack of memory.
void* operator new(std::size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory comes from malloc above, so both forms of delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// One database with two tables: "Small" of 20,000 rows and "Large" of
// 50,000 rows; Id integer (primary), Name string(40), Value float.
struct TFixture {
    // Starts the component layer, opens a database in a fresh folder and fills both tables. The
    // process id in the folder name keeps runs going on at the same time apart. The tables find
    // the database by the name "Bench", so it is named and opened before Make is called.
    TFixture() {
        DatabaseComponentsStart();
        folder = std::filesystem::temp_directory_path().string() + "/zid-components-bench-" +
                 std::to_string(getpid()) + "/";
        std::filesystem::create_directories(folder);
        database = std::make_unique<TIsamDatabase>(nullptr);
        database->SetDatabaseName("Bench");
        database->SetDirectory(folder);
        database->Open();
        small = Make("Small", 20000);
        large = Make("Large", 50000);
    }
    // The tables go before their database, the database before the component layer ends, and the
    // folder once nothing uses its files.
    ~TFixture() {
        small.reset();
        large.reset();
        database.reset();
        DatabaseComponentsEnd();
        std::filesystem::remove_all(folder);
    }
    // Creates a table, fills it with Ids 1 to rows without gaps and returns it open on its first
    // row. The searches rely on the unbroken Ids: every number drawn from the range is found.
    std::unique_ptr<TIsamTable> Make(const std::string& name, int rows) {
        auto t = std::make_unique<TIsamTable>(nullptr);
        t->SetDatabaseName("Bench");
        t->SetTableName(name);
        t->IsamFieldDefs().Add(1, "Id", 0, fcNoChange, {}, {}, {}, {}, true, 0, ftInteger);
        t->IsamFieldDefs().Add(2, "Name", 0, fcNoChange, {}, {}, {}, {}, false, 40, ftString);
        t->IsamFieldDefs().Add(3, "Value", 0, fcNoChange, {}, {}, {}, {}, false, 0, ftFloat);
        t->IndexDefs().Add("", "Id", icNone, {}, TIndexOptions{ixPrimary, ixUnique});
        t->CreateTable(0, 1);
        t->Open();
        for (int i = 1; i <= rows; ++i) {
            t->Append();
            t->Fields().Fields(0)->SetAsInteger(i);
            // Spreads the names so that they do not follow the Id: row 13 gives 102947 % 100003,
            // hence "Name 2944". For 50,000 rows the product stays below 396 million and fits an
            // int.
            t->Fields().Fields(1)->SetAsString("Name " + std::to_string(i * 7919 % 100003));
            t->Fields().Fields(2)->SetAsFloat(i * 0.5);
            t->Post();
        }
        t->First();
        return t;
    }
    std::string folder;
    std::unique_ptr<TIsamDatabase> database;
    std::unique_ptr<TIsamTable> small, large;
};

// Filled on the first call, which the cases make before their timed loops; all four then share the
// same tables.
TFixture& Fixture() {
    static TFixture f;
    return f;
}

constexpr int Searches = 100000;

// Searches through the component. The generator has the same seed as in the cursor case, so both
// look for the same Ids in the same order. The key vector is made once and only its element
// changes.
void BM_TableFindKey(benchmark::State& state) {
    TIsamTable& t = *Fixture().small;
    std::mt19937 random(7);
    std::vector<Variant> key{Variant(0)};
    long allocations = 0, calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < Searches; ++i) {
            key[0] = Variant(int32_t(random() % 20000 + 1));
            // The count is taken around FindKey alone; drawing the number and storing it in the
            // key adds to the time but not to the allocations.
            const long before = gAllocations;
            benchmark::DoNotOptimize(t.FindKey(key));
            allocations += gAllocations - before;
            ++calls;
        }
    }
    state.SetItemsProcessed(calls);
    // An inverted rate is the measured seconds divided by the calls: 0.3 s for 300,000 calls shows
    // as 1 microsecond.
    state.counters["ns/op"] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/op"] = double(allocations) / double(calls);
}

// The same searches on the cursor that the component itself holds, so table and caches are the
// same. Here the caller does the key work: it clears the record, stores the Id, builds the key
// from it and then searches. All of these steps are inside the allocation count.
void BM_CursorFindKey(benchmark::State& state) {
    TDataCursor& c = *Fixture().small->Handle();
    std::mt19937 random(7);
    std::vector<uint8_t> record(size_t(c.GetRecordSize()), 0);
    std::vector<uint8_t> key(size_t(c.GetKeySize()), 0);
    long allocations = 0, calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < Searches; ++i) {
            const int32_t id = int32_t(random() % 20000 + 1);
            const long before = gAllocations;
            c.ClearRecordBuffer(record.data());
            c.PutFieldData(1, record.data(), &id);
            c.BuildKey(record.data(), key.data());
            benchmark::DoNotOptimize(c.Find(true, key.data(), record.data(), 0, false, 1));
            allocations += gAllocations - before;
            ++calls;
        }
    }
    state.SetItemsProcessed(calls);
    state.counters["ns/op"] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/op"] = double(allocations) / double(calls);
}

// Reads all rows through field objects, which are looked up once before the loop. The move to the
// first row is timed but lies outside the allocation count.
void BM_TableRangeScan(benchmark::State& state) {
    TIsamTable& t = *Fixture().large;
    TField* id = t.Fields().Fields(0);
    TField* name = t.Fields().Fields(1);
    TField* value = t.Fields().Fields(2);
    int32_t idBuffer;
    // Room for the 40 characters of the declared field and a closing zero.
    char nameBuffer[41];
    double valueBuffer;
    long allocations = 0, rows = 0;
    for (auto _ : state) {
        t.First();
        const long before = gAllocations;
        while (!t.Eof()) {
            id->GetData(&idBuffer);
            name->GetData(nameBuffer);
            value->GetData(&valueBuffer);
            // Using a part of each buffer keeps the compiler from dropping the reads.
            benchmark::DoNotOptimize(idBuffer + valueBuffer + nameBuffer[0]);
            t.Next();
            ++rows;
        }
        allocations += gAllocations - before;
    }
    state.SetItemsProcessed(rows);
    state.counters["ns/row"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/row"] = double(allocations) / double(rows);
}

// The same scan without the component. GetNextRecord both moves and loads the row, and any result
// other than 0 ends the loop. The cursor numbers its fields from 1, where Fields(0) above is the
// first field.
void BM_CursorRangeScan(benchmark::State& state) {
    TDataCursor& c = *Fixture().large->Handle();
    std::vector<uint8_t> record(size_t(c.GetRecordSize()), 0);
    int32_t idBuffer;
    char nameBuffer[41];
    double valueBuffer;
    long allocations = 0, rows = 0;
    for (auto _ : state) {
        c.SetToBegin();
        const long before = gAllocations;
        while (c.GetNextRecord(record.data()) == 0) {
            c.GetFieldData(1, record.data(), &idBuffer);
            c.GetFieldData(2, record.data(), nameBuffer);
            c.GetFieldData(3, record.data(), &valueBuffer);
            benchmark::DoNotOptimize(idBuffer + valueBuffer + nameBuffer[0]);
            ++rows;
        }
        allocations += gAllocations - before;
    }
    state.SetItemsProcessed(rows);
    state.counters["ns/row"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/row"] = double(allocations) / double(rows);
}

// Fixed iteration counts give each pair of cases equal work: 300,000 searches or 250,000 rows.
BENCHMARK(BM_TableFindKey)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CursorFindKey)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TableRangeScan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CursorRangeScan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
