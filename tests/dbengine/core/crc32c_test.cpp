#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/crc32c.h"

namespace {

// Check values of the iSCSI standard and of the usual CRC catalogue: the
// processor's instruction and the tables must both give them.
TEST(Crc32cTest, KnownValuesByInstructionAndByTables) {
    const std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF);
    std::vector<uint8_t> rising(32);
    for (size_t i = 0; i < rising.size(); ++i) rising[i] = uint8_t(i);
    const std::string digits = "123456789";
    struct Case {
        const char* what;
        const void* bytes;
        int64_t count;
        uint32_t crc;
    } cases[] = {
        {"nothing", "", 0, 0x00000000u},
        {"123456789", digits.data(), 9, 0xE3069283u},
        {"32 zero bytes", zeros.data(), 32, 0x8A9136AAu},
        {"32 bytes 0xFF", ones.data(), 32, 0x62A8AB43u},
        {"32 rising bytes", rising.data(), 32, 0x46DD794Eu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crc32c(0, c.bytes, c.count), c.crc) << c.what;
        EXPECT_EQ(Crc32cByTables(0, c.bytes, c.count), c.crc) << c.what;
    }
}

// Every length and alignment (the eight-byte steps and the byte tails),
// and a checksum carried on over pieces, give the same as one pass.
TEST(Crc32cTest, LengthsAlignmentsAndPiecesAgree) {
    std::mt19937 draw(7);
    std::vector<uint8_t> bytes(300);
    for (uint8_t& b : bytes) b = uint8_t(draw());
    for (int64_t start = 0; start < 9; ++start)
        for (int64_t count = 0; count + start <= int64_t(bytes.size()); count += 7) {
            const uint8_t* p = bytes.data() + start;
            const uint32_t whole = Crc32cByTables(0, p, count);
            ASSERT_EQ(Crc32c(0, p, count), whole) << start << " " << count;
            const int64_t cut = count / 3;
            ASSERT_EQ(Crc32c(Crc32c(0, p, cut), p + cut, count - cut), whole) << start << " " << count;
            ASSERT_EQ(Crc32cByTables(Crc32cByTables(0, p, cut), p + cut, count - cut), whole);
        }
}

}  // namespace
