/*
 * Converts between an integer counting ten-thousandths and a packed decimal with two digits per
 * byte, high half first. Both directions work on the magnitude in 128 bits, round halves away from
 * zero and apply the sign last, returning false for a value or layout they cannot represent.
 */
#include "platform/data/bcd.h"

#include <cstring>
#include <limits>

bool CurrToBCD(int64_t currency, TBcd& bcd, int precision, int decimals) {
    std::memset(&bcd, 0, sizeof(bcd));
    if (precision < 1 || precision > 32 || decimals < 0 || decimals > precision) return false;
    bool negative = currency < 0;
    __int128 v = currency;
    if (negative) v = -v;
    // Ten-thousandths to units of 10^-decimals, halves away from zero.
    if (decimals < 4) {
        // With 2 decimals step is 100, so 12350 (1.2350) becomes (12350 + 50) / 100 = 124, or
        // 1.24.
        __int128 step = 1;
        for (int i = decimals; i < 4; ++i) step *= 10;
        v = (v + step / 2) / step;
    }
    for (int i = 4; i < decimals; ++i) v *= 10;
    int digits[32] = {};
    for (int i = precision - 1; i >= 0; --i) {
        digits[i] = int(v % 10);
        v /= 10;
    }
    // Digits left over mean the value needs more than precision places.
    if (v != 0) return false;
    bcd.Precision = uint8_t(precision);
    bool zero = true;
    for (int i = 0; i < precision; ++i) {
        if (digits[i]) zero = false;
        bcd.Digits[i / 2] |= uint8_t(i % 2 ? digits[i] : digits[i] << 4);
    }
    // A negative amount that rounds to zero gets no sign.
    bcd.SignScale = uint8_t((negative && !zero ? 0x80 : 0) | decimals);
    return true;
}

bool BCDToCurr(const TBcd& bcd, int64_t& currency) {
    currency = 0;
    if (bcd.Precision == 0) return true;
    int precision = bcd.Precision;
    int scale = BcdScale(bcd);
    if (precision > 64 || scale > 32 || scale > precision) return false;
    __int128 v = 0;
    // Stopping at 2^100 leaves room for one more digit and the later scaling by up to 10^4.
    constexpr __int128 kLimit = static_cast<__int128>(1) << 100;
    for (int i = 0; i < precision; ++i) {
        uint8_t byte = bcd.Digits[i / 2];
        int digit = (i % 2) ? (byte & 0x0F) : (byte >> 4);
        if (digit > 9 || v > kLimit) return false;
        v = v * 10 + digit;
    }
    if (scale <= 4) {
        for (int i = scale; i < 4; ++i) v *= 10;
    } else {
        __int128 step = 1;
        for (int i = 4; i < scale; ++i) step *= 10;
        v = (v + step / 2) / step;
    }
    if (v > std::numeric_limits<int64_t>::max()) return false;
    currency = int64_t(BcdIsNegative(bcd) ? -v : v);
    return true;
}
