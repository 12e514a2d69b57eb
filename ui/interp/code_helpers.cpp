/*
 * Turns point numbers into codes through the PointCodes table, and sign codes into numbers by
 * searching a table of its own in order.
 */
#include "ui/interp/code_helpers.h"

#include "ui/interp/interp_codes.h"

namespace {
constexpr const char* SignCodes[12] = {"AR", "TA", "GE", "CN", "LE", "VI",
                                       "LI", "SC", "SG", "CP", "AQ", "PI"};
}

void PlanetNumberToCode(unsigned n, std::string& code) { code = n >= 1 && n <= 16 ? PointCodes[n - 1] : ""; }

int SignCodeToNumber(const std::string& code) {
    for (int i = 0; i < 12; ++i)
        if (code == SignCodes[i]) return i + 1;
    return 0;
}
