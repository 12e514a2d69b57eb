#pragma once
// Shared set-up of the chart tests: the generated ephemeris file and the reference
// library.

#include <string>

#include "astro/ephemeris.h"

inline std::string ProgramEphemerisPath() { return std::string(ZID_PROGRAM_DIR) + "/" + EphemerisFileName; }

// Points the process's ephemeris file at the one the build wrote.
inline void OpenProgramEphemeris() {
    TEphemerisFile& file = TEphemerisFile::Instance();
    if (!file.IsOpen() || file.Path() != ProgramEphemerisPath()) file.Open(ProgramEphemerisPath());
}

// Angular difference a - b folded into (-180, 180] degrees.
inline double DegreeDifference(double a, double b) {
    double d = a - b;
    while (d > 180) d -= 360;
    while (d <= -180) d += 360;
    return d;
}
