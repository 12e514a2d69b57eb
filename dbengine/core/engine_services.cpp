// The engine's cipher, compression and text-index services: the installed
// hooks, or the defaults (Blowfish in CBC mode, zlib, the word rules).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "dbengine/core/blowfish.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/core/zlib_codec.h"

namespace {

// Upper-case words, 22 in all; GetTextIndexDefaults reserves that number, so change both together.
const char* const kStopWords[] = {"A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",   "IS",
                                  "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS", "TO",
                                  "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"};

TCharSet DefaultSpaceChars() {
    TCharSet s;
    // Byte 0 is left out and is not in the include set either, so SplitIndexWords drops it without
    // ending the word.
    for (int c = 1; c <= 32; ++c) s.Include(static_cast<uint8_t>(c));
    for (char c : std::string_view("*+,-./:;<=>\\`")) s.Include(static_cast<uint8_t>(c));
    return s;
}

TCharSet DefaultIncludeChars() {
    TCharSet s;
    for (int c = '0'; c <= '9'; ++c) s.Include(static_cast<uint8_t>(c));
    for (int c = 'A'; c <= 'Z'; ++c) s.Include(static_cast<uint8_t>(c));
    for (int c = 'a'; c <= 'z'; ++c) s.Include(static_cast<uint8_t>(c));
    s.Include('_');
    // Bytes 128 to 254 count as word characters, 255 does not. A character in neither default set,
    // such as the apostrophe, vanishes inside a word: "don't" becomes "dont".
    for (int c = 128; c <= 254; ++c) s.Include(static_cast<uint8_t>(c));
    return s;
}

}  // namespace

// --- ciphers ---

TBlowfishContext* TDataEngine::OwnCipher(void* context) {
    // The lock covers the lookup only. The pointer is used after its release, so a context must
    // not be freed while another thread still works with it.
    std::lock_guard guard(cipherLock_);
    return std::binary_search(ownCiphers_.begin(), ownCiphers_.end(), context)
               ? static_cast<TBlowfishContext*>(context)
               : nullptr;
}

void TDataEngine::CryptoInit(const uint8_t* key, uint32_t keyLength, uint32_t& contextSize, void*& context) {
    if (Hooks.CryptoInit) {
        Hooks.CryptoInit.Callback(Hooks.CryptoInit.UserData, key, keyLength, context, contextSize);
        // The hook's block may sit where a context of ours was freed.
        std::lock_guard guard(cipherLock_);
        auto at = std::lower_bound(ownCiphers_.begin(), ownCiphers_.end(), context);
        // If the address stayed listed, OwnCipher would take the hook's block for a Blowfish
        // context and the default steps would run on it.
        if (at != ownCiphers_.end() && *at == context) ownCiphers_.erase(at);
        return;
    }
    // The block comes from the malloc family because CryptoFree releases both kinds of context
    // with free().
    auto* own = static_cast<TBlowfishContext*>(std::calloc(1, sizeof(TBlowfishContext)));
    if (!own) throw std::bad_alloc();
    BlowfishInit(*own, key, keyLength, nullptr);
    {
        std::lock_guard guard(cipherLock_);
        auto at = std::lower_bound(ownCiphers_.begin(), ownCiphers_.end(), own);
        // The list stays sorted for the binary searches and holds an address once, so the single
        // erase in CryptoFree is enough.
        if (at == ownCiphers_.end() || *at != own) ownCiphers_.insert(at, own);
    }
    contextSize = sizeof(TBlowfishContext);
    context = own;
}

void TDataEngine::CryptoFree(void* context) {
    if (!context) return;
    {
        // The address leaves the list before the memory is released. In the other order, another
        // thread could be given the same address and register it, and this erase would then remove
        // the new entry.
        std::lock_guard guard(cipherLock_);
        auto at = std::lower_bound(ownCiphers_.begin(), ownCiphers_.end(), context);
        if (at != ownCiphers_.end() && *at == context) ownCiphers_.erase(at);
    }
    std::free(context);
}

namespace {

// The default block steps need a context of the engine's own; anything
// else came from an init hook and has no Blowfish schedule to run.
TBlowfishContext& DefaultCipher(TBlowfishContext* own) {
    // Happens when an init hook made the context but no block hook is installed; the caller gets
    // error 11047.
    if (!own) RaiseEngineError(ISAM_OSUNKNOWN);
    return *own;
}

// One block step: the hook, or the default CBC step on the engine's context.
template <typename THookPair>
auto BlockStep(const THookPair& hook, TBlowfishContext* own,
               void (*cbc)(TBlowfishContext&, const uint8_t*, uint8_t*)) {
    // The hook is held by reference and must outlive the returned step. The caller looks up the
    // context once beforehand, so a long buffer does not take the cipher mutex for each block.
    return [&hook, own, cbc](void* context, uint8_t* block) {
        if (hook)
            hook.Callback(hook.UserData, context, block);
        else
            cbc(DefaultCipher(own), block, block);
    };
}

}  // namespace

void TDataEngine::EncryptBlock(void* context, uint8_t block[8]) {
    // With a hook installed the context is opaque and is not looked up. The chain is not restarted
    // here, so successive single blocks stay chained until CryptoReset.
    TBlowfishContext* own = Hooks.EncryptBlock ? nullptr : OwnCipher(context);
    BlockStep(Hooks.EncryptBlock, own, BlowfishEncryptCBC)(context, block);
}

void TDataEngine::DecryptBlock(void* context, uint8_t block[8]) {
    TBlowfishContext* own = Hooks.DecryptBlock ? nullptr : OwnCipher(context);
    BlockStep(Hooks.DecryptBlock, own, BlowfishDecryptCBC)(context, block);
}

void TDataEngine::CryptoReset(void* context) {
    // A context that is not the engine's own is left alone when no reset hook is installed.
    if (Hooks.CryptoReset)
        Hooks.CryptoReset.Callback(Hooks.CryptoReset.UserData, context);
    else if (TBlowfishContext* own = OwnCipher(context))
        BlowfishResetChain(*own);
}

namespace {

// Runs the block steps and restarts the chain afterwards, also on failure.
// When a block step fails, that failure is the one passed on: a reset hook
// failing as well is dropped rather than ending the process.
template <typename Step>
void ChainedBuffer(TDataEngine& engine, void* context, uint8_t* buffer, uint32_t length, Step step) {
    try {
        // Only whole blocks are processed: with a length of 20, the blocks at 0 and 8 are run and
        // the last 4 bytes stay unchanged.
        for (uint32_t i = 0; i + 8 <= length; i += 8) step(context, buffer + i);
    } catch (...) {
        try {
            engine.CryptoReset(context);
        } catch (...) {}
        throw;
    }
    engine.CryptoReset(context);
}

}  // namespace

void TDataEngine::EncryptBuffer(void* context, uint8_t* buffer, uint32_t length) {
    // Below 8 bytes no block step runs, so the lookup is skipped and a null context does no harm.
    TBlowfishContext* own = Hooks.EncryptBlock || length < 8 ? nullptr : OwnCipher(context);
    ChainedBuffer(*this, context, buffer, length, BlockStep(Hooks.EncryptBlock, own, BlowfishEncryptCBC));
}

void TDataEngine::DecryptBuffer(void* context, uint8_t* buffer, uint32_t length) {
    TBlowfishContext* own = Hooks.DecryptBlock || length < 8 ? nullptr : OwnCipher(context);
    ChainedBuffer(*this, context, buffer, length, BlockStep(Hooks.DecryptBlock, own, BlowfishDecryptCBC));
}

// --- compression ---

void TDataEngine::Compress(const uint8_t* input, uint32_t inputLength, uint32_t& outputLength,
                           uint8_t*& output, uint8_t level) {
    output = nullptr;
    outputLength = 0;
    try {
        if (Hooks.Compress) {
            Hooks.Compress.Callback(Hooks.Compress.UserData, input, inputLength, level, output, outputLength);
            // A size without a block counts as failure, while no block with size 0 is accepted as
            // an empty result.
            if (!output && outputLength) throw EZlibError("Compression error: no output");
        } else
            ZCompressBuffer(input, inputLength, level, outputLength, output);
    } catch (...) {
        // Any failure, a hook's own exception included, ends as ISAM_COMPRESS with the outputs
        // cleared, so the caller has nothing to free.
        std::free(output);
        output = nullptr;
        outputLength = 0;
        RaiseError(ISAM_COMPRESS);
    }
}

void TDataEngine::Decompress(const uint8_t* input, uint32_t inputLength, uint32_t& outputLength,
                             uint8_t*& output, uint32_t maxOutput) {
    output = nullptr;
    outputLength = 0;
    try {
        if (Hooks.Decompress) {
            Hooks.Decompress.Callback(Hooks.Decompress.UserData, input, inputLength, output, outputLength);
            // The hook is not told the limit, so its result is checked afterwards: with maxOutput
            // 4096, a result of 5000 bytes is freed and ISAM_UNCOMPRESS raised. The default codec
            // receives the limit directly.
            if (outputLength > maxOutput) throw EZlibError("Decompression error: result too large");
            if (!output && outputLength) throw EZlibError("Decompression error: no output");
        } else {
            ZDecompressBuffer(input, inputLength, output, outputLength, maxOutput);
        }
    } catch (...) {
        std::free(output);
        output = nullptr;
        outputLength = 0;
        RaiseError(ISAM_UNCOMPRESS);
    }
}

// --- text index ---

void TDataEngine::GetTextIndexDefaults(TLocaleStringList& stopWords, TCharSet& spaceChars,
                                       TCharSet& includeChars) {
    stopWords.SetCapacity(22);
    for (const char* w : kStopWords) stopWords.Add(w);
    spaceChars = DefaultSpaceChars();
    includeChars = DefaultIncludeChars();
}

void TDataEngine::FilterIndexText(const std::string& tableName, const std::string& fieldName,
                                  uint32_t& outLength, const char*& outText, uint32_t inLength,
                                  const char* inText) {
    // Without a hook, or when filtering fails, the result is the caller's own text. Otherwise it
    // is a malloc'ed block to be released with free(), even if the filtered text is empty, so
    // ownership depends on whether outText still equals inText.
    outText = inText;
    outLength = inLength;
    if (!Hooks.TextIndexFilter) return;
    try {
        std::string text(inText, inLength);
        Hooks.TextIndexFilter.Callback(Hooks.TextIndexFilter.UserData, tableName, fieldName, text);
        char* copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (!copy) return;
        std::memcpy(copy, text.data(), text.size());
        // The terminator is not counted in outLength.
        copy[text.size()] = '\0';
        outText = copy;
        outLength = static_cast<uint32_t>(text.size());
    } catch (...) {
        outText = inText;
        outLength = inLength;
    }
}

void TDataEngine::FilterIndexToken(const std::string& tableName, const std::string& fieldName, bool& include,
                                   const std::string& word) {
    include = true;
    if (!Hooks.TextIndexTokenFilter) return;
    try {
        // A hook that throws after clearing include does not lose the word, because the handler
        // sets it to true again.
        Hooks.TextIndexTokenFilter.Callback(Hooks.TextIndexTokenFilter.UserData, tableName, fieldName, word,
                                            include);
    } catch (...) { include = true; }
}

// Cuts the text at space characters and passes each word through the token filter. For "red fox,
// red", count mode gives red 2 and fox 1; otherwise the list holds red 0, fox 4 and red 9, the
// offsets of the first characters. Stop words are not removed here.
void TDataEngine::SplitIndexWords(const std::string& tableName, const std::string& fieldName,
                                  bool keepWildcard, bool countMode, const TCharSet& includeChars,
                                  const TCharSet& spaceChars, TLocaleStringList& result, uint32_t textLength,
                                  const char* text) {
    result.Clear();
    std::string word;
    word.reserve(MaxIndexWordLength);
    uint32_t first = 0;
    auto endWord = [&] {
        bool include = true;
        FilterIndexToken(tableName, fieldName, include, word);
        if (include) {
            if (countMode) {
                int index;
                if (result.Find(word, index)) {
                    // The count stops at 65535 instead of growing further.
                    if (result.Value(index) < 65535) result.SetValue(index, result.Value(index) + 1);
                } else {
                    // After a failed Find, index is the place where the word belongs.
                    result.Insert(index, word, 1);
                }
            } else {
                result.Insert(result.Count(), word,
                              static_cast<intptr_t>(first));  // text order, duplicates stay
            }
        }
        word.clear();
    };
    for (uint32_t j = 0; j < textLength; ++j) {
        auto c = static_cast<uint8_t>(text[j]);
        // The default space set contains the asterisk, so without this exception "comp*" would
        // lose its wildcard.
        bool keptWildcard = keepWildcard && c == '*';
        if (spaceChars.Has(c) && !keptWildcard) {
            // Runs of separators produce no empty words.
            if (!word.empty()) endWord();
        } else if (includeChars.Has(c) || keptWildcard) {
            // Characters beyond the maximum length are dropped up to the next separator, so a long
            // word is kept as its prefix and its tail does not start another word.
            if (word.size() < MaxIndexWordLength) {
                if (word.empty()) first = j;
                word += static_cast<char>(c);
            }
        }
    }
    // Text that does not end in a separator still has its last word pending.
    if (!word.empty()) endWord();
}
