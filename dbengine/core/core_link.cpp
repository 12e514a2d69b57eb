#include "dbengine/core/core_link.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "dbengine/core/engine.h"

namespace {

THooks* EngineHooks()
{
    TDataEngine* e = DataEngine();
    return e ? &e->Hooks : nullptr;
}

// Whole 8-byte blocks in place; the tail stays plain; the chain restarts.
template <typename Step>
void EachBlock(void* context, uint8_t* buffer, uint32_t length, Step step)
{
    THooks* h = EngineHooks();
    for (uint32_t at = 0; at + 8 <= length; at += 8)
        step(h, context, buffer + at);
    if (h && h->CryptoReset.Callback)
        h->CryptoReset.Callback(h->CryptoReset.UserData, context);
}

}  // namespace

void* CipherInit(const uint8_t* key, uint32_t keyLength, uint32_t& contextSize)
{
    THooks* h = EngineHooks();
    void* context = nullptr;
    contextSize = 0;
    if (h && h->CryptoInit.Callback)
        h->CryptoInit.Callback(h->CryptoInit.UserData, key, keyLength, context, contextSize);
    return context;
}

void CipherEncrypt(void* context, uint8_t* buffer, uint32_t length)
{
    EachBlock(context, buffer, length, [](THooks* h, void* c, uint8_t* block) {
        if (h && h->EncryptBlock.Callback)
            h->EncryptBlock.Callback(h->EncryptBlock.UserData, c, block);
    });
}

void CipherDecrypt(void* context, uint8_t* buffer, uint32_t length)
{
    EachBlock(context, buffer, length, [](THooks* h, void* c, uint8_t* block) {
        if (h && h->DecryptBlock.Callback)
            h->DecryptBlock.Callback(h->DecryptBlock.UserData, c, block);
    });
}

std::vector<uint8_t> CompressBytes(const uint8_t* bytes, size_t n, uint8_t level)
{
    THooks* h = EngineHooks();
    if (h && h->Compress.Callback) {
        uint8_t* out = nullptr;
        uint32_t outBytes = 0;
        try {
            h->Compress.Callback(h->Compress.UserData, bytes, uint32_t(n), level, out, outBytes);
        } catch (...) {
            RaiseEngineError(ISAM_COMPRESS);
        }
        std::vector<uint8_t> result(out, out + outBytes);
        std::free(out);
        return result;
    }
    uLongf size = compressBound(uLong(n));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes, uLong(n), level > 9 ? 9 : level) != Z_OK)
        RaiseEngineError(ISAM_COMPRESS);
    out.resize(size);
    return out;
}

std::vector<uint8_t> ExpandBytes(const uint8_t* bytes, size_t n, size_t maxBytes)
{
    THooks* h = EngineHooks();
    if (h && h->Decompress.Callback) {
        uint8_t* out = nullptr;
        uint32_t outBytes = 0;
        try {
            h->Decompress.Callback(h->Decompress.UserData, bytes, uint32_t(n), out, outBytes);
        } catch (...) {
            RaiseEngineError(ISAM_UNCOMPRESS);
        }
        std::vector<uint8_t> result(out, out + outBytes);
        std::free(out);
        if (result.size() > maxBytes)
            RaiseEngineError(ISAM_UNCOMPRESS);
        return result;
    }
    std::vector<uint8_t> out(maxBytes + 1);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, bytes, uLong(n)) != Z_OK || size > maxBytes)
        RaiseEngineError(ISAM_UNCOMPRESS);
    out.resize(size);
    return out;
}
