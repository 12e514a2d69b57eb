#pragma once

#include <cstddef>
#include <cstdint>

// Integers in the engine's files and flat forms are little-endian whatever
// the host: these read and write one of any width at a byte address.

template <typename T>
inline void StoreLE(uint8_t* out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

template <typename T>
inline T LoadLE(const uint8_t* in) {
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
    return static_cast<T>(v);
}
