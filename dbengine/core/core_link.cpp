/*
 * Forwards cipher and compression calls to the one running engine and turns its malloc'ed results
 * into vectors. Except for CipherFree, each call needs an engine and raises an error without one.
 */
#include "dbengine/core/core_link.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dbengine/core/engine.h"

namespace {

TDataEngine& Engine() {
    TDataEngine* e = DataEngine();
    if (!e) RaiseEngineError(ISAM_OSUNKNOWN);
    return *e;
}

// Takes over bytes, which must come from malloc, and frees them after copying. A null pointer with
// n = 0 gives an empty vector.
std::vector<uint8_t> TakeMalloced(uint8_t* bytes, uint32_t n) {
    std::vector<uint8_t> result(bytes, bytes + n);
    std::free(bytes);
    return result;
}

}  // namespace

void* CipherInit(const uint8_t* key, uint32_t keyLength, uint32_t& contextSize) {
    void* context = nullptr;
    contextSize = 0;
    Engine().CryptoInit(key, keyLength, contextSize, context);
    return context;
}

void CipherFree(void* context) {
    // A context can outlive the engine, so its memory is released here even when none is left.
    if (TDataEngine* e = DataEngine())
        e->CryptoFree(context);
    else
        std::free(context);
}

void CipherEncrypt(void* context, uint8_t* buffer, uint32_t length) {
    Engine().EncryptBuffer(context, buffer, length);
}

void CipherDecrypt(void* context, uint8_t* buffer, uint32_t length) {
    Engine().DecryptBuffer(context, buffer, length);
}

std::vector<uint8_t> CompressBytes(const uint8_t* bytes, size_t n, uint8_t level) {
    uint8_t* out = nullptr;
    uint32_t outBytes = 0;
    // Lengths are 32-bit: a larger block is refused, never cut.
    if (n > UINT32_MAX) Engine().RaiseError(ISAM_COMPRESS);
    Engine().Compress(bytes, uint32_t(n), outBytes, out, level);
    return TakeMalloced(out, outBytes);
}

std::vector<uint8_t> ExpandBytes(const uint8_t* bytes, size_t n, size_t maxBytes) {
    uint8_t* out = nullptr;
    uint32_t outBytes = 0;
    if (n > UINT32_MAX) Engine().RaiseError(ISAM_UNCOMPRESS);
    // The limit is capped before it is narrowed: 4294967296 would otherwise turn into 0.
    Engine().Decompress(bytes, uint32_t(n), outBytes, out, uint32_t(std::min<size_t>(maxBytes, UINT32_MAX)));
    return TakeMalloced(out, outBytes);
}
