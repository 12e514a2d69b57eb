/*
 * Defines the two-letter code tables, indexed by the zero-based enum value; "DR" at index 16 has
 * no TPlanet member.
 */
#include "astro/zovtypes.h"

const char* const PointCode[PointCodeCount] = {"SU", "MO", "ME", "VE", "MA", "JU", "SA", "UR", "NE",
                                               "PL", "NN", "SN", "AS", "MC", "DS", "IC", "DR"};

const char* const SignCode[SignCodeCount] = {"AR", "TA", "GE", "CN", "LE", "VI",
                                             "LI", "SC", "SG", "CP", "AQ", "PI"};
