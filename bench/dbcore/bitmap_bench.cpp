// Record bitmaps as filters and ranges walk them.
#include <benchmark/benchmark.h>

#include <random>

#include "dbengine/core/records_bitmap.h"

namespace {

constexpr int32_t kRecords = 1000000;

// The fixed seed gives the same bitmap on each run. Records count from 1, and rng() % 100 lies in
// 0..99, so 1 sets about 10,000 records and 100 sets all of them.
TRecordsBitmap Filled(int percent) {
    TRecordsBitmap b;
    b.SetRecordCount(kRecords);
    std::mt19937 rng(3);
    for (int32_t r = 1; r <= kRecords; ++r)
        if (static_cast<int>(rng() % 100) < percent) b.Include(r);
    return b;
}

void BitmapCount(benchmark::State& state) {
    TRecordsBitmap b = Filled(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(b.Count());
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BitmapCount)->Arg(1)->Arg(50)->Arg(100);

void BitmapWalkFindNext(benchmark::State& state) {
    TRecordsBitmap b = Filled(static_cast<int>(state.range(0)));
    // Runs on across iterations, so the reported rate is per record found, not per record in the
    // bitmap.
    int64_t found = 0;
    for (auto _ : state) {
        int32_t r = 0;
        while (b.FindNext(r, 1)) ++found;
    }
    state.SetItemsProcessed(found);
}
BENCHMARK(BitmapWalkFindNext)->Arg(1)->Arg(10)->Arg(90)->Unit(benchmark::kMillisecond);

void BitmapSkipFindNext(benchmark::State& state) {
    TRecordsBitmap b = Filled(50);
    for (auto _ : state) {
        // Starts one before the first record, and goes back to 0 on each iteration so that every
        // pass covers the whole bitmap.
        int32_t r = 0;
        int32_t steps = 0;
        while (b.FindNext(r, 1000)) ++steps;
        benchmark::DoNotOptimize(steps);
    }
}
BENCHMARK(BitmapSkipFindNext)->Unit(benchmark::kMicrosecond);

}  // namespace
