#pragma once

#include <cstddef>
#include <cstdint>

// The Blowfish block cipher (64-bit blocks, 16 rounds, the standard initial
// tables), with cipher-block chaining. The context is 4184 bytes.
struct TBlowfishContext {
    uint8_t InitialVector[8];
    uint8_t Chain[8];
    uint32_t S[4][256];
    uint32_t P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);

// Key bytes are taken cyclically; initial vector and chain are the given 8
// bytes, or zero when initialVector is null.
void BlowfishInit(TBlowfishContext& context, const uint8_t* key, size_t keyLength,
                  const uint8_t* initialVector = nullptr);
// One block; in and out may be the same.
void BlowfishEncryptBlock(const TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);
void BlowfishDecryptBlock(const TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);
// out := encrypt(in XOR chain); chain := out.
void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);
// out := decrypt(in) XOR chain; chain := in.
void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t in[8], uint8_t out[8]);
void BlowfishResetChain(TBlowfishContext& context);
