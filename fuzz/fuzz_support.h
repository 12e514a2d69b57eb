// What every fuzz target shares: the entry point libFuzzer calls, and the
// rule that an input may fail only with the engine's own errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Splits the input at the first NUL: the part before and the part after.
inline void SplitAtNul(const std::uint8_t* data, std::size_t size, std::string& first, std::string& second) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = all.find('\0');
    first = all.substr(0, nul);
    second = nul == std::string::npos ? std::string() : all.substr(nul + 1);
}
