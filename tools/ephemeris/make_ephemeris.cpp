// Writes the ephemeris file "DOD.IZI" (layout in astro/ephemeris.h) from the Swiss
// Ephemeris: geocentric apparent ecliptic longitudes of date, taken at Universal
// Time, in whole arc-minutes; the node is the mean node.
//
//   make_ephemeris <output file> [<data folder of the Swiss Ephemeris>]

#include <swephexp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "astro/ephemeris.h"

namespace {

// Records up to the first one that starts after 1 January 2301 (Gregorian), plus the
// two the interpolation reads beyond the record that holds a moment.
constexpr double LastCoveredJD = 2561513.5;

constexpr int Bodies[EphemerisBodyCount + 1] = {0,         SE_SUN,     SE_MOON,    SE_MERCURY,
                                                SE_VENUS,  SE_MARS,    SE_JUPITER, SE_SATURN,
                                                SE_URANUS, SE_NEPTUNE, SE_PLUTO,   SE_MEAN_NODE};

std::int16_t ArcMinutes(int body, double jd) {
    double xx[6];
    char error[AS_MAXCH];
    if (swe_calc_ut(jd, body, SEFLG_SWIEPH, xx, error) < 0) {
        std::fprintf(stderr, "make_ephemeris: body %d at %.1f: %s\n", body, jd, error);
        std::exit(1);
    }
    long minutes = std::lround(xx[0] * 60.0);
    minutes %= 21600;
    if (minutes < 0) minutes += 21600;
    return static_cast<std::int16_t>(minutes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_ephemeris <output file> [<ephemeris data folder>]\n");
        return 2;
    }
    const std::string output = argv[1];
    std::string data = argc > 2 ? argv[2] : "/usr/share/libswe/ephe";
    swe_set_ephe_path(data.data());

    const long records =
        static_cast<long>((LastCoveredJD - static_cast<double>(EphemerisStartJD)) / EphemerisRecordDays) + 3;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(records) * EphemerisRecordSize);
    for (long r = 0; r < records; ++r) {
        const double start = static_cast<double>(EphemerisStartJD) + 32.0 * r;
        std::uint8_t* record = bytes.data() + r * EphemerisRecordSize;
        for (int p = 1; p <= EphemerisBodyCount; ++p) {
            const int step = EphemerisStep[p];
            for (int j = 0; j < EphemerisRecordDays / step; ++j) {
                const auto v = static_cast<std::uint16_t>(ArcMinutes(Bodies[p], start + j * step));
                std::uint8_t* at = record + EphemerisOffset(p) + 2 * j;
                at[0] = static_cast<std::uint8_t>(v & 0xff);
                at[1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
    swe_close();

    const std::string temporary = output + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_ephemeris: cannot write %s\n", temporary.c_str());
        return 1;
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "make_ephemeris: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("make_ephemeris: %s, %ld records\n", output.c_str(), records);
    return 0;
}
