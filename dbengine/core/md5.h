#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The MD5 message digest. The context is 88 bytes: four state words, the
// message length in bits (low word first) and a 64-byte block buffer.
struct TMD5Context {
    uint32_t State[4];
    uint32_t Count[2];
    uint8_t Buffer[64];
};
static_assert(sizeof(TMD5Context) == 88);

using TMD5Digest = uint8_t[16];

void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* bytes, size_t n);
// Writes the digest and clears the context.
void MD5Final(uint8_t digest[16], TMD5Context& context);
void MD5OfString(std::string_view text, uint8_t digest[16]);
void MD5OfBuffer(const void* bytes, size_t n, uint8_t digest[16]);
bool MD5DigestEqual(const uint8_t a[16], const uint8_t b[16]);
void XorBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);
