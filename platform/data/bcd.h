#pragma once

#include <cstdint>

// The 34-byte decimal record of BCD fields and values:
//
//   offset 0   Precision  number of decimal digits held (0 means the value 0)
//   offset 1   SignScale  bit 7 negative, bits 0..5 digits after the point
//   offset 2   Digits     32 bytes, two digits a byte, high nibble first
//
// Invariants: a nibble is 0..9; digits beyond Precision are zero.
struct TBcd {
    uint8_t Precision;
    uint8_t SignScale;
    uint8_t Digits[32];
};
static_assert(sizeof(TBcd) == 34);

constexpr bool BcdIsNegative(const TBcd& b) { return (b.SignScale & 0x80) != 0; }
constexpr int BcdScale(const TBcd& b) { return b.SignScale & 0x3F; }

// Currency (ten-thousandths in 64 bits) to a record of the given precision
// (1..64 digits, at most 32 stored) and 4 decimals; false when the value
// does not fit the precision.
bool CurrToBCD(int64_t currency, TBcd& bcd, int precision = 32, int decimals = 4);
// A record to currency, rounding further decimals half away from zero;
// false for a malformed record (a nibble above 9, a scale above 32, a
// precision above 64) or a value beyond the currency range.
bool BCDToCurr(const TBcd& bcd, int64_t& currency);
