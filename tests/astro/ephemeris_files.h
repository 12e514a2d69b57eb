#pragma once
// Small ephemeris files made by the tests, in a temporary folder of their own.

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "astro/ephemeris.h"
#include "support/temp_folder.h"

using TSampleFunction = TEphemerisSample;

inline void WriteEphemeris(const std::string& path, std::int64_t records, const TSampleFunction& sample) {
    std::vector<std::uint8_t> bytes = EncodeEphemeris(records, sample);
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
