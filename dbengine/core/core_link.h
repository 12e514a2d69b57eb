#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The engine's cipher and compression services (hooks or defaults) in the
// shape the file copies and the session passwords use them. Contexts are
// freed with CipherFree.

void* CipherInit(const uint8_t* key, uint32_t keyLength, uint32_t& contextSize);
void CipherFree(void* context);
void CipherEncrypt(void* context, uint8_t* buffer, uint32_t length);
void CipherDecrypt(void* context, uint8_t* buffer, uint32_t length);

// Raises 15001 on failure.
std::vector<uint8_t> CompressBytes(const uint8_t* bytes, size_t n, uint8_t level);
// Raises 15002 on failure or when the result would exceed maxBytes.
std::vector<uint8_t> ExpandBytes(const uint8_t* bytes, size_t n, size_t maxBytes);
