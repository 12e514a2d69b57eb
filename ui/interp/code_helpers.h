#pragma once
// Point numbers of the wheel to point codes, and sign codes to numbers.

#include <string>

// Points 1..12 "SU".."SN", 13..16 the angles "AS", "MC", "DS", "IC"; 0 and
// anything above 16 give the empty string.
void PlanetNumberToCode(unsigned n, std::string& code);
// "AR".."PI" (compared whole and case-sensitively) give 1..12, anything else 0.
int SignCodeToNumber(const std::string& code);
