#pragma once
// Small ephemeris files made by the tests, in a temporary folder of their own.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "astro/ephemeris.h"
#include "support/temp_folder.h"

// Sample g (counted over the whole file) of body p, in arc-minutes.
using TSampleFunction = std::function<int(int body, std::int64_t g)>;

inline void WriteEphemeris(const std::string& path, std::int64_t records, const TSampleFunction& sample) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(records) * EphemerisRecordSize);
    for (std::int64_t r = 0; r < records; ++r) {
        for (int p = 1; p <= EphemerisBodyCount; ++p) {
            const int perRecord = EphemerisRecordDays / EphemerisStep[p];
            for (int j = 0; j < perRecord; ++j) {
                const auto v =
                    static_cast<std::uint16_t>(static_cast<std::int16_t>(sample(p, r * perRecord + j)));
                std::uint8_t* at = bytes.data() + r * EphemerisRecordSize + EphemerisOffset(p) + 2 * j;
                at[0] = static_cast<std::uint8_t>(v & 0xff);
                at[1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Records enough for any chart up to the year 2100.
inline constexpr std::int64_t RecordsTo2100 = 8000;

// Every body standing still at the given longitudes (degrees, bodies 1..11).
inline void WriteStillEphemeris(const std::string& path, const double (&degrees)[EphemerisBodyCount + 1]) {
    WriteEphemeris(path, RecordsTo2100,
                   [&](int body, std::int64_t) { return static_cast<int>(degrees[body] * 60 + 0.5); });
}
