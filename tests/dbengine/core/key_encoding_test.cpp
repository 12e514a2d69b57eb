/*
 * Checks that field values turn into index keys which, compared byte by byte, sort as the values
 * do. One test compares hand-worked keys in hexadecimal, one goes through field descriptions to
 * cover text, booleans, raw bytes and decimals, and the last sorts thousands of random values and
 * compares neighbouring keys. Numeric keys put the highest byte first, and signed types have their
 * sign bit changed so that negative values come before positive ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dbengine/core/collation.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/core/utils.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// Runs an encoder into a scratch buffer of 8 bytes and shows the first n. The buffer is not
// cleared, so n must not exceed what the encoder writes.
template <typename F>
std::string Key(F encode, size_t n) {
    uint8_t out[8];
    encode(out);
    return Hex(out, n);
}

}  // namespace

TEST(KeyEncoding, WorkedExamples) {
    struct Case {
        std::string key;
        const char* want;
    };
    // The amount is held in ten-thousandths, so 15000 stands for 1.5. Its key must equal that of
    // EncodeScaledKey(15000), where the last bytes 3A 98 are 15000.
    TBcd oneAndHalf = CurrencyToBcd(1, 15000);
    TFieldShape bcd;
    bcd.DataType = dtBcd;
    bcd.Size = 34;
    // For integers the sign bit is flipped: -1000 is FF FF FC 18 and becomes 7F FF FC 18, below
    // the 80 of zero. Words have no sign and stay as they are. A positive double gets its top bit
    // set, so 1.0 goes from 3F F0 to BF F0; a negative one has all bits inverted, so -1.0 goes
    // from BF F0 00 to 40 0F FF. Negative zero must give the key of zero, as the two compare
    // equal.
    const Case cases[] = {
        {Key([](uint8_t* o) { EncodeIntegerKey(0, o); }, 4), "80 00 00 00"},
        {Key([](uint8_t* o) { EncodeIntegerKey(1, o); }, 4), "80 00 00 01"},
        {Key([](uint8_t* o) { EncodeIntegerKey(-1, o); }, 4), "7F FF FF FF"},
        {Key([](uint8_t* o) { EncodeIntegerKey(1000, o); }, 4), "80 00 03 E8"},
        {Key([](uint8_t* o) { EncodeIntegerKey(-1000, o); }, 4), "7F FF FC 18"},
        {Key([](uint8_t* o) { EncodeSmallIntKey(2, o); }, 2), "80 02"},
        {Key([](uint8_t* o) { EncodeSmallIntKey(-2, o); }, 2), "7F FE"},
        {Key([](uint8_t* o) { EncodeWordKey(258, o); }, 2), "01 02"},
        {Key([](uint8_t* o) { EncodeWordKey(0x8000, o); }, 2), "80 00"},
        {Key([](uint8_t* o) { EncodeWordKey(1, o); }, 2), "00 01"},
        {Key([](uint8_t* o) { EncodeLargeIntKey(-5, o); }, 8), "7F FF FF FF FF FF FF FB"},
        {Key([&](uint8_t* o) { EncodeFieldKey(bcd, &oneAndHalf, o, 0, false); }, 8),
         "80 00 00 00 00 00 3A 98"},
        {Key([](uint8_t* o) { EncodeScaledKey(15000, o); }, 8), "80 00 00 00 00 00 3A 98"},
        {Key([](uint8_t* o) { EncodeFloatKey(0.0, o); }, 8), "80 00 00 00 00 00 00 00"},
        {Key([](uint8_t* o) { EncodeFloatKey(-0.0, o); }, 8), "80 00 00 00 00 00 00 00"},
        {Key([](uint8_t* o) { EncodeFloatKey(0.5, o); }, 8), "BF E0 00 00 00 00 00 00"},
        {Key([](uint8_t* o) { EncodeFloatKey(1.0, o); }, 8), "BF F0 00 00 00 00 00 00"},
        {Key([](uint8_t* o) { EncodeFloatKey(2.5, o); }, 8), "C0 04 00 00 00 00 00 00"},
        {Key([](uint8_t* o) { EncodeFloatKey(-1.0, o); }, 8), "40 0F FF FF FF FF FF FF"},
        {Key([](uint8_t* o) { EncodeFloatKey(-2.5, o); }, 8), "3F FB FF FF FF FF FF FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.key, c.want);
}

TEST(KeyEncoding, FieldKeysByType) {
    TFieldShape text;
    text.DataType = dtString;
    text.DeclaredLength = 7;
    ComputeFieldPhysicalSize(text);
    // Seven characters declared make a key of eight bytes.
    EXPECT_EQ(FieldKeySize(text), 8);
    // Whatever follows the terminating zero is left over from earlier values; if it entered the
    // key, equal texts would get different keys.
    char value[8] = {'M', 'a', 'i', 'e', 'r', 0, 'x', 'y'};  // bytes after the zero do not count
    uint8_t key[8], upper[8];
    EncodeFieldKey(text, value, key, 0, false);
    EXPECT_EQ(Hex(key, 8), "4D 61 69 65 72 00 00 00");
    char other[8] = {'M', 'A', 'I', 'E', 'R', 0, 0, 0};
    EncodeFieldKey(text, value, key, 0x0407, true);
    EncodeFieldKey(text, other, upper, 0x0407, true);
    EXPECT_EQ(Hex(key, 8), Hex(upper, 8));  // equal in a case-insensitive index
    TFieldShape flag;
    flag.DataType = dtBoolean;
    ComputeFieldPhysicalSize(flag);
    // A boolean is read as a two-byte value and keyed like a word, hence two bytes in the result.
    uint16_t t = 1;
    EncodeFieldKey(flag, &t, key, 0, false);
    EXPECT_EQ(Hex(key, 2), "00 01");
    TFieldShape bytes;
    bytes.DataType = dtBytes;
    bytes.DeclaredLength = 3;
    ComputeFieldPhysicalSize(bytes);
    // Raw bytes are copied as they are. The zero in the middle does not end the value as it would
    // in a text.
    const uint8_t raw[3] = {0xFF, 0, 7};
    EncodeFieldKey(bytes, raw, key, 0, false);
    EXPECT_EQ(Hex(key, 3), "FF 00 07");
    TFieldShape bcd;
    bcd.DataType = dtBcd;
    ComputeFieldPhysicalSize(bcd);
    EXPECT_EQ(FieldKeySize(bcd), 8);
    // A decimal whose bytes are all zero must encode as the number zero, with the same key as an
    // integer zero of eight bytes.
    TBcd empty{};
    EncodeFieldKey(bcd, &empty, key, 0, false);
    EXPECT_EQ(Hex(key, 8), "80 00 00 00 00 00 00 00");
}

// Keys of random values of every numeric type sort byte-wise as the values.
TEST(KeyEncoding, KeysSortByteWiseInValueOrder) {
    // The fixed seed makes a failure come back with the same values on the next run.
    std::mt19937_64 rng(12345);
    // Sorts its own copy of the values, encodes them and compares each key with the one before.
    // Neighbours are enough, because order carries over from pair to pair. Equal values must give
    // equal keys, so the expected result is 0 for them and -1 otherwise.
    auto check = [](auto values, auto encode, size_t width) {
        std::sort(values.begin(), values.end());
        std::vector<std::array<uint8_t, 8>> keys;
        for (auto v : values) {
            std::array<uint8_t, 8> k{};
            encode(v, k.data());
            keys.push_back(k);
        }
        for (size_t i = 1; i < keys.size(); ++i) {
            int want = values[i - 1] < values[i] ? -1 : 0;
            ASSERT_EQ(CompareBytes(keys[i - 1].data(), keys[i].data(), static_cast<uint32_t>(width)), want)
                << i;
        }
    };
    std::vector<int32_t> ints{INT32_MIN, -1, 0, 1, INT32_MAX};
    std::vector<int64_t> larges{INT64_MIN, -1, 0, 1, INT64_MAX};
    std::vector<int16_t> smalls{INT16_MIN, -1, 0, 1, INT16_MAX};
    // The values around 0x8000 would change places if words had their top bit flipped like signed
    // types.
    std::vector<uint16_t> words{0, 1, 0x7FFF, 0x8000, 0xFFFF};
    std::vector<double> floats{-std::numeric_limits<double>::infinity(),
                               -1e300,
                               -2.5,
                               -1.0,
                               -1e-300,
                               0.0,
                               1e-300,
                               0.5,
                               1.0,
                               2.5,
                               1e300,
                               std::numeric_limits<double>::infinity()};
    std::vector<Currency> money;
    for (int i = 0; i < 2000; ++i) {
        ints.push_back(static_cast<int32_t>(rng()));
        larges.push_back(static_cast<int64_t>(rng()));
        smalls.push_back(static_cast<int16_t>(rng()));
        words.push_back(static_cast<uint16_t>(rng()));
        double d;
        uint64_t bits = rng();
        // Random bits reach tiny and huge exponents of both signs, which ordinary numbers rarely
        // do. NaN is left out because it has no place in an order and would break the sort.
        std::memcpy(&d, &bits, 8);
        if (!std::isnan(d)) floats.push_back(d);
        // Adds values of everyday size, within about 2.1 million either side of zero, where many
        // keys share their leading bytes.
        floats.push_back(static_cast<double>(static_cast<int32_t>(rng())) / 1000.0);
        // Amounts from -1000000000000 to 999999999999 in ten-thousandths, that is up to 100
        // million either side of zero.
        money.push_back(static_cast<int64_t>(rng() % 2000000000000ULL) - 1000000000000LL);
    }
    check(
        ints, [](int32_t v, uint8_t* o) { EncodeIntegerKey(v, o); }, 4);
    check(
        larges, [](int64_t v, uint8_t* o) { EncodeLargeIntKey(v, o); }, 8);
    check(
        smalls, [](int16_t v, uint8_t* o) { EncodeSmallIntKey(v, o); }, 2);
    check(
        words, [](uint16_t v, uint8_t* o) { EncodeWordKey(v, o); }, 2);
    check(
        floats, [](double v, uint8_t* o) { EncodeFloatKey(v, o); }, 8);
    TFieldShape bcd;
    bcd.DataType = dtBcd;
    bcd.Size = 34;
    // Goes through the decimal form and the field encoder, as in the worked example, so the
    // conversion to TBcd and back must keep all four decimals for the order to hold.
    check(
        money,
        [&](Currency v, uint8_t* o) {
            TBcd b = CurrencyToBcd(4, v);
            EncodeFieldKey(bcd, &b, o, 0, false);
        },
        8);
}
