/*
 * Computes the checksum with the processor's crc32 instruction when it is there at run time, else
 * from tables built at compile time. The inner routines work on the inverted value; the public
 * ones invert on entry and on exit, which is what lets a result be passed back in to continue. A
 * count of 0 returns crc unchanged.
 */
#include "dbengine/core/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define ZID_CRC32C_X86 1
#endif

namespace {

constexpr uint32_t Polynomial = 0x82F63B78u;  // reflected 0x1EDC6F41

using TTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr TTables MakeTables() {
    TTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ Polynomial : c >> 1;
        // Entry i is the remainder of the single byte i. For 128, seven shifts bring the bit down
        // to 1 and the eighth yields Polynomial itself.
        t[0][i] = c;
    }
    // Table k holds the same byte followed by k zero bytes.
    for (uint32_t i = 0; i < 256; ++i)
        for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr TTables Tables = MakeTables();

uint32_t Software(uint32_t c, const uint8_t* p, int64_t n) {
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;  // the bytes are taken little-endian, as the x86 does
        // The first of the eight bytes has seven after it and so uses table 7; the last uses table
        // 0.
        c = Tables[7][lo & 0xFF] ^ Tables[6][(lo >> 8) & 0xFF] ^ Tables[5][(lo >> 16) & 0xFF] ^
            Tables[4][lo >> 24] ^ Tables[3][hi & 0xFF] ^ Tables[2][(hi >> 8) & 0xFF] ^
            Tables[1][(hi >> 16) & 0xFF] ^ Tables[0][hi >> 24];
    }
    for (; n > 0; ++p, --n) c = Tables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef ZID_CRC32C_X86
// The target attribute allows the instruction in this function alone, so it may be called only
// after the processor check. On x86-64, 15 bytes go as 8, 4 and three single ones.
__attribute__((target("sse4.2"))) uint32_t Hardware(uint32_t c, const uint8_t* p, int64_t n) {
#if defined(__x86_64__)
    uint64_t c64 = c;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        c64 = _mm_crc32_u64(c64, v);
    }
    c = uint32_t(c64);
#endif
    for (; n >= 4; p += 4, n -= 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        c = _mm_crc32_u32(c, v);
    }
    for (; n > 0; ++p, --n) c = _mm_crc32_u8(c, *p);
    return c;
}

#endif

bool LittleEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

uint32_t Crc32c(uint32_t crc, const void* bytes, int64_t count) {
#ifdef ZID_CRC32C_X86
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    if (hardware) return ~Hardware(~crc, static_cast<const uint8_t*>(bytes), count);
#endif
    return Crc32cByTables(crc, bytes, count);
}

uint32_t Crc32cByTables(uint32_t crc, const void* bytes, int64_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~crc;
    if (LittleEndian()) return ~Software(c, p, count);
    for (; count > 0; ++p, --count) c = Tables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}
