/*
 * Computes MD5 digests over a message that may arrive in pieces of any size. MD5Init sets the
 * start state, MD5Update feeds full 64-byte blocks to Transform and keeps the remainder in the
 * context, and MD5Final pads, writes the digest and wipes the context. A context therefore needs
 * MD5Init again before its next message. MD5OfBuffer runs the whole sequence for data that is
 * already in one place.
 */
#include "dbengine/core/md5.h"

#include <cstring>

namespace {

// One constant per step, 16 for each round; Transform passes each round its own part, so the order
// matters.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Needs c from 1 to 31, since shifting a 32-bit value by 32 is undefined; the rounds use 4 to 23.
inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// The four rounds' mixing functions.
inline uint32_t MixF(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// A choice per bit: where z is 1 the result takes x, elsewhere y.
inline uint32_t MixG(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t MixH(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t MixI(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One round: 16 steps of four shifts, word g(i) of the block in step i.
// Written out by the compiler (constant bounds), with no branch per step.
template <uint32_t (*Mix)(uint32_t, uint32_t, uint32_t), int S0, int S1, int S2, int S3, int First,
          int Stride>
inline void Round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t m[16],
                  const uint32_t* sine) {
#pragma GCC unroll 4
    // The variables take turns as target (a, d, c, b), and each step uses the value just computed,
    // so the four lines cannot be reordered. The & 15 wraps the word index: with First 1 and
    // Stride 5 the first pass reads words 1, 6, 11 and 0.
    for (int i = 0; i < 16; i += 4) {
        a = b + Rotl(a + Mix(b, c, d) + m[(First + Stride * i) & 15] + sine[i], S0);
        d = a + Rotl(d + Mix(a, b, c) + m[(First + Stride * (i + 1)) & 15] + sine[i + 1], S1);
        c = d + Rotl(c + Mix(d, a, b) + m[(First + Stride * (i + 2)) & 15] + sine[i + 2], S2);
        b = c + Rotl(b + Mix(c, d, a) + m[(First + Stride * (i + 3)) & 15] + sine[i + 3], S3);
    }
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    // Builds each word low byte first, whatever the machine's byte order or the block's alignment:
    // bytes 01 02 03 04 give 0x04030201.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    Round<MixF, 7, 12, 17, 22, 0, 1>(a, b, c, d, m, kSine);
    Round<MixG, 5, 9, 14, 20, 1, 5>(a, b, c, d, m, kSine + 16);
    Round<MixH, 4, 11, 16, 23, 5, 3>(a, b, c, d, m, kSine + 32);
    Round<MixI, 6, 10, 15, 21, 0, 7>(a, b, c, d, m, kSine + 48);
    // Adding to the old state, rather than replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5Init(TMD5Context& context) {
    std::memset(&context, 0, sizeof(context));
    context.State[0] = 0x67452301;
    context.State[1] = 0xefcdab89;
    context.State[2] = 0x98badcfe;
    context.State[3] = 0x10325476;
}

void MD5Update(TMD5Context& context, const void* bytes, size_t n) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // Bytes waiting in Buffer, taken from the bit count before it is raised: after 100 bytes the
    // count is 800, and 100 & 63 leaves 36.
    size_t used = (context.Count[0] >> 3) & 63;
    // Joined to 64 bits so that a carry out of the low word reaches the high one.
    uint64_t bits = (uint64_t(context.Count[1]) << 32 | context.Count[0]) + uint64_t(n) * 8;
    context.Count[0] = uint32_t(bits);
    context.Count[1] = uint32_t(bits >> 32);
    if (used) {
        size_t take = 64 - used;
        if (n < take) {
            std::memcpy(context.Buffer + used, in, n);
            return;
        }
        std::memcpy(context.Buffer + used, in, take);
        Transform(context.State, context.Buffer);
        in += take;
        n -= take;
    }
    // Whole blocks straight from the caller's buffer.
    while (n >= 64) {
        Transform(context.State, in);
        in += 64;
        n -= 64;
    }
    // Fewer than 64 bytes remain and Buffer holds nothing pending, so they go to its start.
    std::memcpy(context.Buffer, in, n);
}

void MD5Final(uint8_t digest[16], TMD5Context& context) {
    uint8_t length[8];
    // The length is saved first because the padding below also passes through MD5Update and raises
    // Count.
    for (int i = 0; i < 4; ++i) {
        length[i] = uint8_t(context.Count[0] >> (8 * i));
        length[4 + i] = uint8_t(context.Count[1] >> (8 * i));
    }
    size_t used = (context.Count[0] >> 3) & 63;
    static const uint8_t kPadding[64] = {0x80};
    // Pads with 0x80 and zeros until 8 bytes of a block are free for the length. With 3 bytes used
    // that takes 53; with 60 used it takes 60, running into another block. At least one byte is
    // added, at most 64.
    MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    MD5Update(context, length, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = uint8_t(context.State[i] >> (8 * j));
    std::memset(&context, 0, sizeof(context));
}

void MD5OfBuffer(const void* bytes, size_t n, uint8_t digest[16]) {
    TMD5Context c;
    MD5Init(c);
    MD5Update(c, bytes, n);
    MD5Final(digest, c);
}

void MD5OfString(std::string_view text, uint8_t digest[16]) { MD5OfBuffer(text.data(), text.size(), digest); }

bool MD5DigestEqual(const uint8_t a[16], const uint8_t b[16]) { return std::memcmp(a, b, 16) == 0; }

// out may be the same buffer as a or b, and a second XOR with the same mask restores the input:
// 0x5A with 0x0F gives 0x55, and again 0x5A.
void XorBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
}
