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
#include "platform/base/exceptions.h"
#include "platform/base/streams.h"
#include "platform/os/file_layer.h"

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
    const std::vector<std::uint8_t> bytes = EncodeEphemeris(records, [](int body, std::int64_t g) {
        return ArcMinutes(Bodies[body],
                          static_cast<double>(EphemerisStartJD) + double(g) * EphemerisStep[body]);
    });
    swe_close();

    const std::string temporary = output + ".tmp";
    try {
        TFileStream file(temporary, fmCreate);
        file.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    } catch (const Exception& e) {
        std::fprintf(stderr, "make_ephemeris: %s\n", e.what());
        return 1;
    }
    if (!FileLayer().Rename(temporary, output, true)) {
        std::fprintf(stderr, "make_ephemeris: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("make_ephemeris: %s, %ld records\n", output.c_str(), records);
    return 0;
}
