/*
 * Exercises the engine's byte compression, its splitting and filtering of index text, and the
 * hooks that can take over those steps. The fixture creates the engine before each test and frees
 * it afterwards; its helpers turn raw output pointers into vectors and engine exceptions into
 * comparable codes. Some tests go past the engine to the zlib and byte-vector functions to check
 * their bounds and errors directly. The free functions ahead of the tests are hooks that change
 * text, drop a token, throw, or report bytes they never produced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/collation.h"
#include "dbengine/core/core_link.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/utils.h"
#include "dbengine/core/zlib_codec.h"

namespace {

class EngineServices : public ::testing::Test {
protected:
    void SetUp() override { engine = CreateEngineObject(); }
    void TearDown() override { FreeEngineObject(); }

    // The caller owns the block that comes back and releases it with std::free, so the bytes are
    // copied into a vector first. An empty result also works: a null range makes an empty vector
    // and free(nullptr) does nothing.
    std::vector<uint8_t> Pack(const std::vector<uint8_t>& in, uint8_t level = 6) {
        uint8_t* out = nullptr;
        uint32_t n = 0;
        engine->Compress(in.data(), static_cast<uint32_t>(in.size()), n, out, level);
        std::vector<uint8_t> v(out, out + n);
        std::free(out);
        return v;
    }
    std::vector<uint8_t> Unpack(const std::vector<uint8_t>& in, uint32_t max = 0x7FFFFFFF) {
        uint8_t* out = nullptr;
        uint32_t n = 0;
        engine->Decompress(in.data(), static_cast<uint32_t>(in.size()), n, out, max);
        std::vector<uint8_t> v(out, out + n);
        std::free(out);
        return v;
    }
    // Gives the code of the EIsamEngineError that f throws, or 0 when f returns normally. Other
    // exception types pass through and fail the test, so a hook's runtime_error leaking out of the
    // engine can't pass for an engine code.
    uint16_t CodeOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const EIsamEngineError& e) { return e.ErrorCode(); }
        return 0;
    }
    // In count mode the number beside each word is how often it occurs, and the words come back
    // sorted. Otherwise it is the zero-based offset at which the word starts, in text order.
    std::vector<std::pair<std::string, intptr_t>> Split(const std::string& text, bool countMode,
                                                        bool keepWildcard = false) {
        // Needed only because GetTextIndexDefaults fills all three arguments; the stop list isn't
        // passed to SplitIndexWords, so stop words are not removed here.
        TLocaleStringList stop;
        TCharSet space, include;
        engine->GetTextIndexDefaults(stop, space, include);
        TLocaleStringList words;
        engine->SplitIndexWords("T", "F", keepWildcard, countMode, include, space, words,
                                static_cast<uint32_t>(text.size()), text.data());
        std::vector<std::pair<std::string, intptr_t>> v;
        for (const auto& item : words.Items()) v.emplace_back(item.Text, item.Value);
        return v;
    }
    TDataEngine* engine = nullptr;
};

using Words = std::vector<std::pair<std::string, intptr_t>>;

void Upper(void*, const std::string&, const std::string&, std::string& text) {
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char may hold.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
void Throwing(void*, const std::string&, const std::string&, std::string&) { throw std::runtime_error("x"); }
void SkipMe(void*, const std::string&, const std::string&, const std::string& token, bool& include) {
    include = token != "me";
}
// Clears the flag before throwing, so a test can tell whether the engine overrides the
// half-finished answer or keeps it.
void ThrowingToken(void*, const std::string&, const std::string&, const std::string&, bool& include) {
    include = false;
    throw std::runtime_error("x");
}
void BrokenCompress(void*, const uint8_t*, uint32_t, uint8_t, uint8_t*&, uint32_t&) {
    throw std::runtime_error("x");
}
// Hooks that claim bytes without a buffer.
void EmptyCompress(void*, const uint8_t*, uint32_t, uint8_t, uint8_t*& out, uint32_t& n) {
    out = nullptr;
    n = 100;
}
void EmptyDecompress(void*, const uint8_t*, uint32_t, uint8_t*& out, uint32_t& n) {
    out = nullptr;
    n = 100;
}

}  // namespace

TEST_F(EngineServices, CompressionRoundTripsAtEveryLevel) {
    std::vector<uint8_t> data(100000);
    // The shift changes the pattern every 512 bytes, so the data is more than one 251-byte cycle
    // repeated.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7) % 251 ^ (i >> 9));
    // int(level) makes a failure print the level as a number; a uint8_t would print as a
    // character.
    for (uint8_t level : {0, 1, 6, 9}) EXPECT_EQ(Unpack(Pack(data, level)), data) << int(level);
    auto empty = Pack({});
    // Even empty input packs to a stream with some bytes, which is why a truly empty stream can be
    // rejected as damaged in the next test.
    EXPECT_GT(empty.size(), 0u);
    EXPECT_TRUE(Unpack(empty).empty());
}

TEST_F(EngineServices, BadCompressedDataIsError15002AndNeverLoops) {
    std::vector<uint8_t> data(50000, 'a');
    auto packed = Pack(data);
    auto cut = std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    EXPECT_EQ(CodeOf([&] { Unpack(cut); }), ISAM_UNCOMPRESS);
    auto damaged = packed;
    damaged[5] ^= 0xFF;
    damaged[6] ^= 0x55;
    EXPECT_EQ(CodeOf([&] { Unpack(damaged); }), ISAM_UNCOMPRESS);
    EXPECT_EQ(CodeOf([&] { Unpack({1, 2, 3}); }), ISAM_UNCOMPRESS);
    EXPECT_EQ(CodeOf([&] { Unpack({}); }), ISAM_UNCOMPRESS);
    EXPECT_EQ(CodeOf([&] { Unpack(packed, 1000); }), ISAM_UNCOMPRESS);  // would exceed the bound
    // The bound is inclusive: 50000 bytes fit a bound of 50000.
    EXPECT_EQ(Unpack(packed, 50000).size(), 50000u);
    // Calling the zlib layer directly shows its own exception type and message; through the engine
    // the same cut stream gives ISAM_UNCOMPRESS. FAIL() returns from the test, so it is reached
    // only if nothing was thrown.
    try {
        uint8_t* out = nullptr;
        uint32_t n = 0;
        ZDecompressBuffer(cut.data(), static_cast<uint32_t>(cut.size()), out, n);
        FAIL();
    } catch (const EZlibError& e) { EXPECT_EQ(std::string(e.what()), "Decompression error: buffer error"); }
    // The hooks come last because `packed` had to be made by the built-in compression. An
    // exception inside a hook must surface as the engine's own error code.
    engine->SetCompressHook(nullptr, BrokenCompress);
    EXPECT_EQ(CodeOf([&] { Pack(data); }), ISAM_COMPRESS);
    // If the engine accepted this hook's null buffer with a length of 100, Pack would copy 100
    // bytes from a null pointer.
    engine->SetCompressHook(nullptr, EmptyCompress);
    EXPECT_EQ(CodeOf([&] { Pack(data); }), ISAM_COMPRESS);
    engine->SetDecompressHook(nullptr, EmptyDecompress);
    EXPECT_EQ(CodeOf([&] { Unpack(packed); }), ISAM_UNCOMPRESS);
}

// The plain length of a stream is learned without keeping the plain bytes,
// then the stream is inflated into a block of exactly that length; a stream
// that is cut, damaged, longer than the bound or of another length fails.
TEST_F(EngineServices, TheInflatedLengthComesFirstThenTheBytesInPlace) {
    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i % 89) * (i % 7));
    const auto packed = Pack(data);
    const auto size = static_cast<uint32_t>(packed.size());
    ASSERT_EQ(ZInflatedLength(packed.data(), size, 200000), 200000u);
    std::vector<uint8_t> plain(data.size());
    ZInflateInto(packed.data(), size, plain.data(), uint32_t(plain.size()));
    EXPECT_EQ(plain, data);
    const auto empty = Pack({});
    // A bound of 0 is a real limit here, and an empty stream meets it.
    EXPECT_EQ(ZInflatedLength(empty.data(), uint32_t(empty.size()), 0), 0u);
    auto damaged = packed;
    damaged[size / 2] ^= 0xFF;
    // One byte larger than the data, so the case that claims 200001 bytes passes a length its
    // buffer really has.
    std::vector<uint8_t> roomy(data.size() + 1);
    struct TCase {
        const char* what;
        std::function<void()> call;
    };
    // The bounds and lengths miss by a single byte on either side of 200000, so an off-by-one in
    // the comparison shows up. The lambdas capture by reference and run before the locals go away.
    const std::vector<TCase> failing{
        {"cut", [&] { ZInflatedLength(packed.data(), size / 2, 200000); }},
        {"damaged", [&] { ZInflatedLength(damaged.data(), size, 200000); }},
        {"beyond the bound", [&] { ZInflatedLength(packed.data(), size, 199999); }},
        {"a block too short", [&] { ZInflateInto(packed.data(), size, plain.data(), 199999); }},
        {"a block too long", [&] { ZInflateInto(packed.data(), size, roomy.data(), 200001); }},
        {"cut into a block", [&] { ZInflateInto(packed.data(), size / 2, plain.data(), 200000); }},
    };
    for (const TCase& c : failing) EXPECT_THROW(c.call(), EZlibError) << c.what;
}

// The byte-vector forms: a bound beyond 32 bits means no bound, never a
// bound of 0.
TEST_F(EngineServices, ByteVectorsKeepTheirBounds) {
    std::vector<uint8_t> data(3000, 'x');
    auto packed = CompressBytes(data.data(), data.size(), 6);
    // Cut down to 32 bits, 1 << 32 would become 0 and refuse all 3000 bytes.
    EXPECT_EQ(ExpandBytes(packed.data(), packed.size(), size_t(1) << 32), data);
    EXPECT_EQ(ExpandBytes(packed.data(), packed.size(), SIZE_MAX), data);
    EXPECT_EQ(CodeOf([&] { ExpandBytes(packed.data(), packed.size(), 2999); }), ISAM_UNCOMPRESS);
}

// Damaged input from disk or the network either expands within its bound or
// fails with 15002: never a crash, an endless loop or an unbounded result.
TEST_F(EngineServices, RandomDamageNeverEscapesTheBound) {
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i % 97) * (i % 13));
    const auto packed = Pack(data);
    // The fixed seed and the standard-defined mt19937 sequence give the same damage on each run,
    // so a failure can be reproduced.
    std::mt19937 rng(99);
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        auto damaged = packed;
        int flips = 1 + static_cast<int>(rng() % 4);
        // The XOR value lies between 1 and 255, never 0, so each flip changes the byte it hits.
        for (int f = 0; f < flips; ++f)
            damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        // About one round in three also cuts the stream to a random shorter length, possibly to
        // nothing.
        if (rng() % 3 == 0) damaged.resize(rng() % damaged.size());
        // The bound sits above the true 20000 bytes, leaving room for damaged streams that expand
        // to something longer yet still legal.
        uint16_t code = CodeOf([&] { EXPECT_LE(Unpack(damaged, 30000).size(), 30000u); });
        if (code) {
            EXPECT_EQ(code, ISAM_UNCOMPRESS);
            ++failures;
        }
    }
    // Guards the test itself: if damage went mostly unnoticed, the loop would pass without having
    // checked much. Some rounds may still expand.
    EXPECT_GT(failures, 200);
}

TEST_F(EngineServices, TextIndexDefaults) {
    TLocaleStringList stop;
    TCharSet space, include;
    engine->GetTextIndexDefaults(stop, space, include);
    ASSERT_EQ(stop.Count(), 22);
    EXPECT_EQ(stop[0], "A");
    EXPECT_EQ(stop[21], "WILL");
    EXPECT_TRUE(space.Has(' ') && space.Has(1) && space.Has('`') && space.Has('\\') && space.Has('-'));
    // The apostrophe is neither a space nor an included character, so it is dropped without ending
    // the word: "don't" becomes "dont" in the next test.
    EXPECT_FALSE(space.Has('!') || space.Has(0) || space.Has('\''));
    EXPECT_TRUE(include.Has('_') && include.Has('z') && include.Has(128) && include.Has(254));
    EXPECT_FALSE(include.Has(255) || include.Has(127) || include.Has('\'') || include.Has('*'));
}

TEST_F(EngineServices, SplittingWords) {
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(Split("don't stop-me now", true), (Words{{"dont", 1}, {"me", 1}, {"now", 1}, {"stop", 1}}));
    EXPECT_EQ(Split("don't stop-me now", false), (Words{{"dont", 0}, {"stop", 6}, {"me", 11}, {"now", 14}}));
    // Words are cut at 60 characters, but offsets still follow the source text: 70 x's and a space
    // put "y" at 71.
    EXPECT_EQ(Split(std::string(70, 'x') + " y", false), (Words{{std::string(60, 'x'), 0}, {"y", 71}}));
    EXPECT_EQ(Split("data* base", false, true), (Words{{"data*", 0}, {"base", 6}}));
    EXPECT_EQ(Split("data* base", false, false), (Words{{"data", 0}, {"base", 6}}));
    // Counting ignores case and keeps the first spelling seen, so the four variants end up under
    // "Word".
    EXPECT_EQ(Split("Word word WORD other word", true), (Words{{"other", 1}, {"Word", 4}}));
    std::string many;
    for (int i = 0; i < 70000; ++i) many += "ab ";
    // The count stops at 65535, the 16-bit maximum, instead of wrapping; 70000 would wrap to 4464.
    EXPECT_EQ(Split(many, true), (Words{{"ab", 65535}}));
    EXPECT_TRUE(Split("", true).empty());
    engine->SetTextIndexTokenFilterHook(nullptr, SkipMe);
    // Dropping "me" leaves the later offsets alone: "now" still starts at 8.
    EXPECT_EQ(Split("stop me now", false), (Words{{"stop", 0}, {"now", 8}}));
    engine->SetTextIndexTokenFilterHook(nullptr, ThrowingToken);  // a failing filter includes the token
    EXPECT_EQ(Split("me", false), (Words{{"me", 0}}));
}

TEST_F(EngineServices, TextFilterHook) {
    const char* in = "some text";
    const char* out = nullptr;
    uint32_t n = 0;
    engine->FilterIndexText("T", "F", n, out, 9, in);
    // With no hook the input pointer itself comes back, so the caller must compare the pointers
    // before freeing: only a different pointer is a block to release.
    EXPECT_EQ(out, in);
    engine->SetTextIndexFilterHook(nullptr, Upper);
    engine->FilterIndexText("T", "F", n, out, 9, in);
    ASSERT_NE(out, in);
    EXPECT_EQ(std::string(out, n), "SOME TEXT");
    std::free(const_cast<char*>(out));
    engine->SetTextIndexFilterHook(nullptr, Throwing);
    // When the hook throws, the text is returned unfiltered: the input pointer and the input
    // length, here 4.
    engine->FilterIndexText("T", "F", n, out, 4, in);
    EXPECT_EQ(out, in);
    EXPECT_EQ(n, 4u);
}
