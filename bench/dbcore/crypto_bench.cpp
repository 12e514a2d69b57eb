// Digest and cipher throughput.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/core/md5.h"

namespace {

void MD5Throughput(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    uint8_t digest[16];
    for (auto _ : state) {
        MD5OfBuffer(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MD5Throughput)->Arg(64)->Arg(65536);

void BlowfishBufferThroughput(benchmark::State& state) {
    TDataEngine* engine = CreateEngineObject();
    // MD5 yields 16 bytes, which is exactly the key length handed to CryptoInit.
    uint8_t key[16];
    MD5OfString("password", key);
    void* context = nullptr;
    uint32_t size = 0;
    // Key setup happens once, outside the timed loop, so the figure covers encryption alone.
    engine->CryptoInit(key, 16, size, context);
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // The same buffer goes in on every iteration without being refilled, so no copying is
        // timed.
        engine->EncryptBuffer(context, data.data(), static_cast<uint32_t>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    // The context came from this engine, so it is released before the engine object goes.
    engine->CryptoFree(context);
    FreeEngineObject();
}
BENCHMARK(BlowfishBufferThroughput)->Arg(512)->Arg(65536);

}  // namespace
