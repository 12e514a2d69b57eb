// Key encoding and comparison as every index probe uses them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/collation.h"
#include "dbengine/core/key_encoding.h"

namespace {

constexpr int kKeys = 1000000;

// Builds names such as "Meier417" from a fixed seed, so each run encodes and compares the same
// strings. Repeats are possible: there are 8 first parts and 1000 suffixes.
std::vector<std::string> Names(int n) {
    // The escapes are single-byte Latin-1 letters, u and A with umlaut, so the collation code also
    // meets bytes above 127.
    static const char* first[] = {"M\xFCller", "Meier", "Schmidt",  "Schneider",
                                  "Fischer",   "Weber", "\xC4rzte", "Becker"};
    std::mt19937 rng(1);
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(std::string(first[rng() % 8]) + std::to_string(rng() % 1000));
    return v;
}

void EncodeIntegerKeys(benchmark::State& state) {
    uint8_t key[4];
    for (auto _ : state) {
        for (int i = 0; i < kKeys; ++i) {
            // The product is taken in uint32_t because it would overflow a signed int, which is
            // undefined. From i = 271182 on it passes 2,147,483,647 and turns negative, so keys of
            // both signs are encoded.
            EncodeIntegerKey(static_cast<int32_t>(static_cast<uint32_t>(i) * 7919u), key);
            benchmark::DoNotOptimize(key);
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(EncodeIntegerKeys)->Unit(benchmark::kMillisecond);

void EncodeFloatKeys(benchmark::State& state) {
    uint8_t key[8];
    for (auto _ : state) {
        for (int i = 0; i < kKeys; ++i) {
            // The first value is negative zero and all others are below zero, so it is the
            // encoding of negative numbers that gets timed.
            EncodeFloatKey(i * -0.37, key);
            benchmark::DoNotOptimize(key);
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(EncodeFloatKeys)->Unit(benchmark::kMillisecond);

void EncodeCaseInsensitiveStringKeys(benchmark::State& state) {
    TFieldShape field;
    field.DataType = dtString;
    field.DeclaredLength = 30;
    // Works from the type and declared length, so both are set first.
    ComputeFieldPhysicalSize(field);
    auto names = Names(1000);
    std::vector<std::array<char, 31>> values(names.size());
    // At most 30 characters are copied into 31 zeroed bytes, so the terminator is always there.
    for (size_t i = 0; i < names.size(); ++i) std::strncpy(values[i].data(), names[i].c_str(), 30);
    uint8_t key[31];
    for (auto _ : state) {
        for (int i = 0; i < kKeys; ++i) {
            EncodeFieldKey(field, values[static_cast<size_t>(i) % values.size()].data(), key, 0x0407, true);
            benchmark::DoNotOptimize(key);
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(EncodeCaseInsensitiveStringKeys)->Unit(benchmark::kMillisecond);

void CompareKeysByteWise(benchmark::State& state) {
    std::vector<std::array<uint8_t, 24>> keys(1024);
    std::mt19937 rng(2);
    for (auto& k : keys) {
        for (auto& b : k) b = static_cast<uint8_t>(rng() % 4);  // long common prefixes
    }
    for (auto _ : state) {
        int sum = 0;
        // Pairs entry i with entry 7i, both modulo 1024: i = 200 compares 200 with 376. When i is
        // a multiple of 512 both indexes are equal, so a few comparisons find identical keys and
        // have to go through all 24 bytes.
        for (int i = 0; i < kKeys; ++i)
            sum += CompareBytes(keys[static_cast<size_t>(i) & 1023].data(),
                                keys[static_cast<size_t>(i * 7) & 1023].data(), 24);
        // Using the sum keeps the compiler from dropping the comparisons.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(CompareKeysByteWise)->Unit(benchmark::kMillisecond);

void CompareKeysCollated(benchmark::State& state) {
    // 1024 names, to match the mask 1023 used below.
    auto names = Names(1024);
    // The first argument is the locale; the second is passed on as the comparison's last flag.
    int32_t locale = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kKeys; ++i)
            sum +=
                CompareLocaleStrings(locale, names[static_cast<size_t>(i) & 1023].c_str(),
                                     names[static_cast<size_t>(i * 7) & 1023].c_str(), state.range(1) != 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(CompareKeysCollated)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0x0407, 0})
    ->Args({0x0407, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
