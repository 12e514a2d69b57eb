/*
 * Checks the MD5 and Blowfish functions against fixed vectors, then the engine's buffer encryption
 * and its hooks. The first tests call the primitives directly and compare hex text. The later ones
 * share a fixture that creates an engine and a cipher context keyed by the MD5 digest of a
 * password. They run whole buffers through it and swap in hooks that count, fail or use a context
 * of their own, to pin down when the chain is reset and which contexts the default steps accept.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/core/blowfish.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/md5.h"

namespace {

// Takes two digits per byte, so "4ef9" gives 0x4e, 0xf9. The bound i + 1 < size drops an odd last
// digit, and an empty text gives an empty vector.
std::vector<uint8_t> Hex(const std::string& h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        v.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
}

// High half first and in lower case, so that the result compares directly with the vectors: 0x4e
// gives d[4] and d[14], "4e".
std::string ToHex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

}  // namespace

TEST(MD5, PublishedVectors) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        uint8_t d[16];
        MD5OfString(c.text, d);
        EXPECT_EQ(ToHex(d, 16), c.digest) << c.text;
        // The same in uneven pieces, across block boundaries.
        TMD5Context ctx;
        MD5Init(ctx);
        // Seven does not divide MD5's 64-byte block, so in the 80-character text the piece at 63
        // spans bytes 63 to 69 and crosses the boundary. That text ends with a piece of 3 bytes,
        // and the empty text makes no update call at all.
        for (size_t i = 0; i < c.text.size(); i += 7)
            MD5Update(ctx, c.text.data() + i, std::min<size_t>(7, c.text.size() - i));
        uint8_t e[16];
        MD5Final(e, ctx);
        EXPECT_TRUE(MD5DigestEqual(d, e));
        const uint8_t zero[sizeof(TMD5Context)] = {};
        EXPECT_EQ(std::memcmp(&ctx, zero, sizeof(ctx)), 0);  // cleared
    }
    uint8_t a[3] = {1, 2, 3}, b[3] = {3, 2, 1}, x[3];
    // Byte by byte: 1^3 = 2, 2^2 = 0, 3^1 = 2.
    XorBytes(a, b, x, 3);
    EXPECT_EQ(ToHex(x, 3), "020002");
}

TEST(Blowfish, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    // The last key has 24 bytes and the others 8, so the key length passed to BlowfishInit is
    // tested too.
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
    };
    for (const auto& c : cases) {
        TBlowfishContext ctx;
        auto key = Hex(c.key);
        BlowfishInit(ctx, key.data(), key.size());
        auto plain = Hex(c.plain);
        uint8_t out[8], back[8];
        BlowfishEncryptBlock(ctx, plain.data(), out);
        EXPECT_EQ(ToHex(out, 8), c.cipher) << c.key;
        BlowfishDecryptBlock(ctx, out, back);
        EXPECT_EQ(std::memcmp(back, plain.data(), 8), 0);
    }
}

TEST(Blowfish, ChainedModeVector) {
    auto key = Hex("0123456789abcdeff0e1d2c3b4a59687");
    auto iv = Hex("fedcba9876543210");
    uint8_t data[32] = {};
    // The text has 28 characters. Copying 29 bytes takes its closing zero along, and the zeroed
    // array supplies the last three bytes of the fourth block.
    std::memcpy(data, "7654321 Now is the time for ", 29);
    TBlowfishContext ctx;
    BlowfishInit(ctx, key.data(), key.size(), iv.data());
    uint8_t out[32];
    // The context carries the chain from one block to the next, so the blocks must go through in
    // ascending order.
    for (int i = 0; i < 32; i += 8) BlowfishEncryptCBC(ctx, data + i, out + i);
    EXPECT_EQ(ToHex(out, 32), "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc");
    // Deciphering has to start from the initial vector again, not from the last cipher block that
    // the loop above left in the chain.
    BlowfishResetChain(ctx);
    for (int i = 0; i < 32; i += 8) BlowfishDecryptCBC(ctx, out + i, out + i);
    EXPECT_EQ(std::memcmp(out, data, 32), 0);
}

namespace {

// Holds an engine that is created but not activated, and one context made by the engine's default
// init step before a test sets any hook.
class EngineCipher : public ::testing::Test {
protected:
    void SetUp() override {
        engine = CreateEngineObject();
        uint8_t key[16];
        MD5OfString("secret", key);
        engine->CryptoInit(key, 16, size, context);
    }
    void TearDown() override {
        // The context goes first, since freeing it needs the engine.
        engine->CryptoFree(context);
        FreeEngineObject();
    }
    TDataEngine* engine = nullptr;
    void* context = nullptr;
    uint32_t size = 0;
};

}  // namespace

TEST_F(EngineCipher, WholeBlocksChangeTheTailStaysAndEveryBufferStandsAlone) {
    EXPECT_EQ(size, 4184u);
    struct Case {
        uint32_t length;
        uint32_t changed;
    };
    // The changed part is the length rounded down to a multiple of 8: 20 gives 16, 12 gives 8, and
    // 7 has no whole block.
    for (Case c : {Case{20, 16}, Case{12, 8}, Case{7, 0}, Case{16, 16}}) {
        std::vector<uint8_t> plain(c.length);
        for (uint32_t i = 0; i < c.length; ++i) plain[i] = static_cast<uint8_t>(i * 11 + 1);
        auto once = plain, twice = plain;
        engine->EncryptBuffer(context, once.data(), c.length);
        engine->EncryptBuffer(context, twice.data(), c.length);
        EXPECT_EQ(once, twice) << c.length;  // the chain restarts after each buffer
        // Checks both sides at once: bytes below c.changed must differ and the tail must not. A
        // cipher byte can equal its plain byte by chance, so another key or pattern could fail
        // here with a correct cipher.
        for (uint32_t i = 0; i < c.length; ++i)
            EXPECT_EQ(once[i] != plain[i], i < c.changed) << c.length << "@" << i;
        engine->DecryptBuffer(context, once.data(), c.length);
        EXPECT_EQ(once, plain);
    }
    // Chained inside a buffer: two equal blocks encipher differently.
    std::vector<uint8_t> same(16, 0x5A);
    engine->EncryptBuffer(context, same.data(), 16);
    EXPECT_NE(std::memcmp(same.data(), same.data() + 8, 8), 0);
}

namespace {
// The hook's own data comes first, then the cipher context; this one ignores both.
void XorBlock(void*, void*, uint8_t* block) {
    for (int i = 0; i < 8; ++i) block[i] ^= 0xFF;
}
void FailingBlock(void*, void*, uint8_t*) { throw std::runtime_error("hook failed"); }
void CountReset(void* data, void*) { ++*static_cast<int*>(data); }
void FailingReset(void*, void*) { throw std::logic_error("reset failed"); }
}  // namespace

TEST_F(EngineCipher, HooksReplaceTheDefaultsAndTheChainIsResetAfterFailures) {
    int resets = 0;
    engine->SetEncryptBlockHook(nullptr, XorBlock);
    engine->SetCryptoResetHook(&resets, CountReset);
    // One whole block and a tail of one byte: buf[0] turns from 0 to 0xFF, while buf[8] stays 8.
    uint8_t buf[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    engine->EncryptBuffer(context, buf, 9);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[8], 8);
    EXPECT_EQ(resets, 1);
    engine->SetEncryptBlockHook(nullptr, FailingBlock);
    EXPECT_THROW(engine->EncryptBuffer(context, buf, 9), std::runtime_error);
    // The count rises although the block step threw, so a failed buffer leaves no half-advanced
    // chain to the next one.
    EXPECT_EQ(resets, 2);
    engine->EncryptBuffer(context, buf, 3);  // no whole block: only the reset
    EXPECT_EQ(resets, 3);
    // A reset hook failing too: the block step's failure comes out, once.
    engine->SetCryptoResetHook(nullptr, FailingReset);
    EXPECT_THROW(engine->EncryptBuffer(context, buf, 9), std::runtime_error);
    // Three bytes hold no whole block, so no earlier failure hides the one from the reset.
    EXPECT_THROW(engine->EncryptBuffer(context, buf, 3), std::logic_error);
}

namespace {
// A cipher of the hooks' own: a one-byte key and a count of the blocks it
// enciphered, 16 bytes in all, far smaller than the engine's context.
struct TTinyCipher {
    uint8_t Key;
    uint8_t Spare[7];
    uint64_t Blocks;
};
// Keeps just the first key byte. calloc starts Blocks at zero, and the test gives the context back
// through CryptoFree.
void TinyInit(void*, const uint8_t* key, uint32_t, void*& out, uint32_t& size) {
    auto* c = static_cast<TTinyCipher*>(std::calloc(1, sizeof(TTinyCipher)));
    c->Key = key[0];
    out = c;
    size = sizeof(TTinyCipher);
}
// XOR undoes itself, so the same function serves as encrypt and decrypt hook. Blocks counts both
// directions.
void TinyBlock(void*, void* context, uint8_t* block) {
    auto* c = static_cast<TTinyCipher*>(context);
    for (int i = 0; i < 8; ++i) block[i] ^= c->Key;
    ++c->Blocks;
}
}  // namespace

// Hooks without a reset hook: the engine's default leaves a context it did
// not make alone, and its block steps refuse one.
TEST_F(EngineCipher, DefaultStepsNeverTouchAContextMadeByAnInitHook) {
    engine->SetCryptoInitHook(nullptr, TinyInit);
    engine->SetEncryptBlockHook(nullptr, TinyBlock);
    engine->SetDecryptBlockHook(nullptr, TinyBlock);
    uint8_t key = 0x0F;
    uint32_t tinySize = 0;
    void* tiny = nullptr;
    engine->CryptoInit(&key, 1, tinySize, tiny);
    ASSERT_EQ(tinySize, sizeof(TTinyCipher));
    uint8_t buf[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    engine->EncryptBuffer(tiny, buf, 16);
    engine->CryptoReset(tiny);
    EXPECT_EQ(buf[0], 1 ^ 0x0F);
    // Two blocks from 16 bytes. A reset that wrote into this small context would have disturbed
    // the count.
    EXPECT_EQ(static_cast<TTinyCipher*>(tiny)->Blocks, 2u);
    engine->DecryptBuffer(tiny, buf, 16);
    EXPECT_EQ(buf[15], 16);
    EXPECT_EQ(static_cast<TTinyCipher*>(tiny)->Blocks, 4u);

    // A null hook brings the engine's default block steps back, while the context is still the one
    // from TinyInit.
    engine->SetEncryptBlockHook(nullptr, nullptr);
    engine->SetDecryptBlockHook(nullptr, nullptr);
    // Local, because this fixture does not derive from CoreFixture and so lacks its CodeOf.
    auto codeOf = [](auto body) {
        try {
            body();
        } catch (const EIsamEngineError& e) { return int(e.ErrorCode()); }
        return 0;
    };
    EXPECT_EQ(codeOf([&] { engine->EncryptBuffer(tiny, buf, 16); }), ISAM_OSUNKNOWN);
    EXPECT_EQ(codeOf([&] { engine->DecryptBlock(tiny, buf); }), ISAM_OSUNKNOWN);
    // The refusals came before any change: the buffer still holds the deciphered bytes and the
    // count stays at 4.
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(static_cast<TTinyCipher*>(tiny)->Blocks, 4u);
    // The engine's own context keeps its default steps.
    uint8_t mine[8] = {};
    engine->EncryptBlock(context, mine);
    EXPECT_NE(std::memcmp(mine, std::array<uint8_t, 8>{}.data(), 8), 0);
    engine->CryptoFree(tiny);
}
