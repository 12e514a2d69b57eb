/*
 * Checks the frames the engine's client and server exchange, byte by byte and as round trips. A
 * writer goes through Begin, the item writes and Finish; a reader takes the frame from memory with
 * Take or from a source with Receive, then Unpack deciphers and inflates the body, and the items
 * are read in the order they were written. The fixture holds one engine and at most one cipher for
 * a test. Later tests damage frames, limit the memory and follow the buffers' size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/blowfish.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/wire_format.h"

namespace {

class WireFormat : public ::testing::Test {
protected:
    void SetUp() override { engine = CreateEngineObject(); }
    void TearDown() override {
        // The engine frees the cipher, so this has to come before the engine goes.
        if (cipher) engine->CryptoFree(cipher);
        FreeEngineObject();
    }
    // The key is the 16-byte MD5 of the password. The handle is also kept in the fixture, so a
    // test can pass the same one to the reader and TearDown can free it.
    void* Cipher(const std::string& password = "quorbinthal") {
        uint8_t key[16];
        MD5OfString(password, key);
        uint32_t size = 0;
        engine->CryptoInit(key, 16, size, cipher);
        return cipher;
    }
    // Copies the finished frame, so the writer can begin another message while the test keeps this
    // one.
    std::vector<uint8_t> Bytes(const TMessageWriter& w) {
        return std::vector<uint8_t>(w.Data(), w.Data() + w.TotalLength());
    }
    // Takes and unpacks a frame; the engine error code of the unpack (0 when none).
    int TakeAndUnpack(TMessageReader& r, const std::vector<uint8_t>& frame, void* context = nullptr) {
        // -1 marks a frame refused on receipt, apart from the error codes that Unpack raises on a
        // frame already taken.
        if (r.Take(frame.data(), uint32_t(frame.size()), *engine) != TReceiveResult::Message) return -1;
        try {
            r.Unpack(*engine, context);
        } catch (const EIsamEngineError& e) { return e.ErrorCode(); }
        return 0;
    }
    TDataEngine* engine = nullptr;
    void* cipher = nullptr;
};

// The digest of the default signature, as every default engine stamps it.
const uint8_t kDefaultDigest[16] = {0x47, 0x00, 0xad, 0x94, 0x6e, 0x35, 0x47, 0xe6,
                                    0xbb, 0xdb, 0xe3, 0xd9, 0x88, 0x12, 0x53, 0x88};

TEST_F(WireFormat, KnownAnswerFramesAndPadding) {
    TMessageWriter w;
    w.Begin(1234);
    w.WriteByte('A');  // 5-byte body: one item of one byte
    w.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
    std::vector<uint8_t> expected(kDefaultDigest, kDefaultDigest + 16);
    // 27 + 5 = 32 bytes fill four blocks exactly: no padding.
    for (uint8_t b : {32, 0, 0, 0, 0, 0xD2, 0x04, 5, 0, 0, 0, 1, 0, 0, 0, 0x41}) expected.push_back(b);
    EXPECT_EQ(Bytes(w), expected);

    // A body of 6 bytes: 33 bytes padded with zeros to 40.
    w.Begin(7);
    w.WriteItem("xy", 2);
    w.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
    auto padded = Bytes(w);
    ASSERT_EQ(padded.size(), 40u);
    EXPECT_EQ(padded[16], 40);
    EXPECT_EQ(padded[23], 6);
    // The body starts at 27 with the item's four length bytes, so the text is at 31; 'x', 'y' and
    // seven zeros reach the end at 40.
    EXPECT_EQ(std::vector<uint8_t>(padded.begin() + 31, padded.end()),
              std::vector<uint8_t>({'x', 'y', 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(WireFormat, EncipheredFromOffsetTwentyWithTheLastFourBytesPlain) {
    TMessageWriter plain, sealed;
    // Both frames get the same content, so any difference between them comes from the cipher.
    for (auto* w : {&plain, &sealed}) {
        w->Begin(0);
        w->WriteByte('Z');
    }
    plain.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
    sealed.Finish(*engine, engine->SignatureDigest().data(), 0, Cipher());
    auto p = Bytes(plain), s = Bytes(sealed);
    // From offset 20 there are 12 bytes: one block of 8 is enciphered, and the remaining 4, too
    // few for a block, stay plain. The digest and the total length lie in front of that and can be
    // read without the key.
    ASSERT_EQ(s.size(), 32u);
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + 20, s.begin()));
    EXPECT_TRUE(std::equal(p.begin() + 28, p.end(), s.begin() + 28));
    TBlowfishContext bf;
    uint8_t key[16];
    MD5OfString("quorbinthal", key);
    // Works out the block with Blowfish directly, without the writer, so the result doesn't rest
    // on the code under test.
    BlowfishInit(bf, key, 16);
    uint8_t block[8];
    BlowfishEncryptBlock(bf, p.data() + 20, block);  // zero vector: the first block is plain ECB
    EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(s.begin() + 20, s.begin() + 28));

    TMessageReader r;
    ASSERT_EQ(TakeAndUnpack(r, s, cipher), 0);
    EXPECT_EQ(r.ReadByte(), 'Z');
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(WireFormat, CompressedEncipheredItemsRoundTrip) {
    TMessageWriter w;
    w.Begin(350);
    // 5000 equal bytes shrink to almost nothing. A frame below 200 bytes therefore proves that the
    // body was compressed, while the length still has to be a multiple of 8.
    std::string big(5000, 'x');
    w.WriteText("hello");
    w.WriteItem(big.data(), uint32_t(big.size()));
    w.WriteWord(0xBEEF);
    w.WriteLong(0xDEADBEEF);
    w.WriteInt64(-5);
    w.WriteDouble(2.5);
    // An empty text is still an item with a length of 0; it has to be read like the others, or
    // AtEnd stays false.
    w.WriteText("");
    w.Finish(*engine, engine->SignatureDigest().data(), 6, Cipher());
    EXPECT_EQ(w.TotalLength() % 8, 0u);
    EXPECT_LT(w.TotalLength(), 200u);
    TMessageReader r;
    ASSERT_EQ(TakeAndUnpack(r, Bytes(w), cipher), 0);
    EXPECT_EQ(r.Code(), 350);
    EXPECT_EQ(r.Level(), 6);
    EXPECT_EQ(r.ReadText(), "hello");
    std::string got(5000, '\0');
    EXPECT_EQ(r.ReadItem(got.data(), 5000), 5000u);
    EXPECT_EQ(got, big);
    EXPECT_EQ(r.ReadWord(), 0xBEEF);
    EXPECT_EQ(r.ReadLong(), 0xDEADBEEFu);
    EXPECT_EQ(r.ReadInt64(), -5);
    EXPECT_EQ(r.ReadDouble(), 2.5);
    EXPECT_EQ(r.ReadText(), "");
    EXPECT_TRUE(r.AtEnd());
    try {
        // Reading past the last item raises an error rather than giving a zero that could pass for
        // data.
        r.ReadByte();
        FAIL();
    } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), ISAM_UNCOMPRESS); }
}

TEST_F(WireFormat, CustomSignatureStillAcceptsTheDefaultDigest) {
    TMessageWriter w;
    w.Begin(1);
    // Stamped with the default digest while the engine will have another signature by the time it
    // reads the frame.
    w.Finish(*engine, kDefaultDigest, 0, nullptr);
    auto frame = Bytes(w);
    engine->SetEngineSignature("OTHER");
    TMessageReader r;
    EXPECT_EQ(r.Take(frame.data(), uint32_t(frame.size()), *engine), TReceiveResult::Message);
    uint8_t foreign[16];
    MD5OfString("FOREIGN", foreign);
    // The digest is the first 16 bytes. The rest of the frame is the one just accepted, so the
    // digest alone causes the refusal.
    std::memcpy(frame.data(), foreign, 16);
    EXPECT_EQ(r.Take(frame.data(), uint32_t(frame.size()), *engine), TReceiveResult::Broken);
    EXPECT_EQ(r.Problem(), TWireProblem::BadDigest);
}

TEST_F(WireFormat, MalformedFramesAreRefused) {
    TMessageWriter w;
    w.Begin(60);
    w.WriteText("abc");
    w.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
    const std::vector<uint8_t> good = Bytes(w);
    // Makes a copy of the good frame with four bytes replaced, so a case differs from a valid
    // message in one field.
    auto with = [&](uint32_t offset, uint32_t value) {
        auto f = good;
        std::memcpy(f.data() + offset, &value, 4);
        return f;
    };
    // The good frame is 27 + 4 + 3 = 34 bytes, padded to 40. A total of 64 makes the reader wait
    // for bytes that never come, which counts as closed, while a body length of 100 shows only on
    // unpacking. A length of 0xFFFFFFF0 plus the 27-byte header wraps to 11 in 32 bits, so a check
    // on that sum would let it pass.
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        int result;  // -1 refused by the receive, else the unpack's error code
        TWireProblem problem;
    } cases[] = {
        {"total below the header", with(wire::TotalLengthOffset, 20), -1, TWireProblem::BadLength},
        {"total beyond the bound", with(wire::TotalLengthOffset, wire::MaxMessageLength + 8), -1,
         TWireProblem::BadLength},
        {"total beyond the bytes", with(wire::TotalLengthOffset, 64), -1, TWireProblem::Closed},
        {"cut inside the digest", std::vector<uint8_t>(good.begin(), good.begin() + 10), -1,
         TWireProblem::Closed},
        {"body longer than the message", with(wire::BodyLengthOffset, 100), ISAM_UNCOMPRESS,
         TWireProblem::BadBody},
        {"body length near 4 GB", with(wire::BodyLengthOffset, 0xFFFFFFF0u), ISAM_UNCOMPRESS,
         TWireProblem::BadBody},
    };
    for (const Case& c : cases) {
        TMessageReader r;
        EXPECT_EQ(TakeAndUnpack(r, c.frame), c.result) << c.what;
        EXPECT_EQ(r.Problem(), c.problem) << c.what;
    }
    // A compressed body that is not a zlib stream.
    auto garbled = good;
    // The level now says the body is compressed although it is plain. The header is still valid,
    // so the frame is taken and the inflating fails.
    garbled[wire::LevelOffset] = 5;
    TMessageReader r;
    EXPECT_EQ(TakeAndUnpack(r, garbled), ISAM_UNCOMPRESS);
    // Items that pass the body's end or their destination.
    struct ItemCase {
        const char* what;
        uint32_t itemLength;
        uint32_t room;
    } items[] = {
        {"item past the end", 1000, 2000}, {"item past the room", 3, 2}, {"huge item", 0xFFFFFFFFu, 10}};
    for (const ItemCase& c : items) {
        // 27 is the start of the body, where the length of the first item stands. The frame itself
        // stays valid, so the error must come from ReadItem. A length of 0xFFFFFFFF would wrap if
        // added to the read position in 32 bits.
        auto f = with(27, c.itemLength);
        TMessageReader ir;
        ASSERT_EQ(TakeAndUnpack(ir, f), 0);
        std::vector<uint8_t> room(c.room);
        try {
            ir.ReadItem(room.data(), c.room);
            ADD_FAILURE() << c.what;
        } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), ISAM_UNCOMPRESS) << c.what; }
    }
}

// Bytes from memory, given out in pieces as a socket would.
class TBytesSource : public TMessageSource {
public:
    explicit TBytesSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool WaitForData(uint32_t) override { return true; }
    // Gives at most what is left. At the end it returns 0, as a closed socket does, and since
    // WaitForData always says yes, the reader sees an end and not a timeout.
    int Receive(void* buffer, int count) override {
        const int n = std::min(count, int(bytes_.size() - at_));
        std::memcpy(buffer, bytes_.data() + at_, size_t(n));
        at_ += size_t(n);
        return n;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

TEST_F(WireFormat, BuffersGrowAsBytesArriveAndShrinkAfterALargeMessage) {
    TMessageWriter w;
    w.Begin(60);
    w.WriteItem(std::string(3 << 20, 'z').data(), 3 << 20);
    w.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
    std::vector<uint8_t> large = Bytes(w);
    // A header that announces the whole 3 MB but brings 100 bytes: the
    // buffer holds what came, not what was announced.
    TBytesSource cut(std::vector<uint8_t>(large.begin(), large.begin() + 100));
    TMessageReader r;
    EXPECT_EQ(r.Receive(cut, *engine, 10), TReceiveResult::Broken);
    // Room is added as data arrives, so a peer can't make the receiver set aside 3 MB by
    // announcing it.
    EXPECT_LE(r.Capacity(), 2 * wire::TransferChunk);
    // A cap on the length refuses it outright.
    TBytesSource capped(large);
    // The last argument is the cap. The announced length already fails it, so the reason is
    // BadLength and not a lack of bytes.
    EXPECT_EQ(r.Receive(capped, *engine, 10, 4096), TReceiveResult::Broken);
    EXPECT_EQ(r.Problem(), TWireProblem::BadLength);
    // The whole message is read; the next one gives the memory back.
    TBytesSource whole(large);
    ASSERT_EQ(r.Receive(whole, *engine, 10), TReceiveResult::Message);
    EXPECT_GE(r.Capacity(), uint32_t(3 << 20));
    // The writer held the 3 MB as well; beginning a small message lets go of them, as receiving
    // one does for the reader.
    w.Begin(60);
    w.WriteText("small");
    w.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
    EXPECT_LE(w.Capacity(), wire::ShrinkAbove);
    TBytesSource small(Bytes(w));
    ASSERT_EQ(r.Receive(small, *engine, 10), TReceiveResult::Message);
    EXPECT_LE(r.Capacity(), wire::ShrinkAbove);
    r.Unpack(*engine, nullptr);
    EXPECT_EQ(r.ReadText(), "small");
    // A compressed body may expand no further than the receiver allows.
    w.Begin(60);
    w.WriteItem(std::string(100000, 'q').data(), 100000);
    w.Finish(*engine, engine->SignatureDigest().data(), 9, nullptr);
    TBytesSource packed(Bytes(w));
    // 100,000 equal bytes make a small frame that passes the receive. Its inflated size shows only
    // in Unpack, where the limit of 4096 stops it.
    ASSERT_EQ(r.Receive(packed, *engine, 10), TReceiveResult::Message);
    EXPECT_THROW(r.Unpack(*engine, nullptr, 4096), EIsamEngineError);
}

// An account that refuses what would take it past its limit.
class TLimitedAccount : public TBufferAccount {
public:
    explicit TLimitedAccount(uint64_t limit) : limit_(limit) {}
    bool Take(uint64_t bytes) override {
        // A refusal leaves Held as it was, so the caller owes nothing for the bytes it didn't get.
        if (Held + bytes > limit_) return false;
        Held += bytes;
        return true;
    }
    void Give(uint64_t bytes) override { Held -= bytes; }
    // The bytes now taken and not yet given back; the tests compare it with the reader's capacity.
    uint64_t Held = 0;

private:
    uint64_t limit_;
};

// A message of 4 MB, plain or compressed to a few kilobytes: an account of
// 1 MB refuses it (read away, or not inflated) and holds no more than its
// limit meanwhile; an account of 16 MB takes it and sees the whole plain
// body. Either account is back at nothing once the buffers go.
TEST_F(WireFormat, AnAccountSeesEveryByteOfTheBuffersAndRefusesWhatPassesIt) {
    constexpr uint32_t kBody = 4u << 20;
    const std::string body(kBody, 'm');
    for (const uint8_t level : {uint8_t(0), uint8_t(9)}) {
        SCOPED_TRACE(int(level));
        TMessageWriter w;
        w.Begin(60);
        w.WriteItem(body.data(), kBody);
        w.Finish(*engine, engine->SignatureDigest().data(), level, nullptr);
        const std::vector<uint8_t> frame = Bytes(w);
        TLimitedAccount small(1u << 20), large(16u << 20);
        {
            TMessageReader r;
            r.SetAccount(&small);
            TBytesSource source(frame);
            // A plain frame is too large on arrival. The compressed one fits at a few kilobytes
            // and passes the limit only when inflated, so Unpack is where it fails.
            if (level == 0) {
                EXPECT_EQ(r.Receive(source, *engine, 10), TReceiveResult::Broken);
            } else {
                ASSERT_EQ(r.Receive(source, *engine, 10), TReceiveResult::Message);
                try {
                    r.Unpack(*engine, nullptr);
                    ADD_FAILURE() << "unpacked beyond the account";
                } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), ISAM_OSENOMEM); }
            }
            EXPECT_EQ(r.Problem(), TWireProblem::NoRoom);
            EXPECT_LE(small.Held, 1u << 20);
            // After the failure the account must still match the buffers exactly; a difference
            // would be bytes charged but not held, or held but not charged.
            EXPECT_EQ(small.Held, r.Capacity());
        }
        // The inner block has ended the reader by now, and its destructor has to have returned the
        // bytes.
        EXPECT_EQ(small.Held, 0u);
        {
            TMessageReader r;
            r.SetAccount(&large);
            TBytesSource source(frame);
            ASSERT_EQ(r.Receive(source, *engine, 10), TReceiveResult::Message);
            r.Unpack(*engine, nullptr);
            std::string read(kBody, '\0');
            ASSERT_EQ(r.ReadItem(read.data(), kBody), kBody);
            EXPECT_EQ(read, body);
            EXPECT_GE(large.Held, kBody);
            EXPECT_EQ(large.Held, r.Capacity());
            // Trim gives the large buffers back and keeps one step of memory for the next message.
            r.Trim();
            EXPECT_EQ(large.Held, wire::BufferStep);
        }
        EXPECT_EQ(large.Held, 0u);
    }
    // A reply that would pass the account fails with 11016 and keeps
    // nothing beyond it.
    TLimitedAccount small(1u << 20);
    {
        TMessageWriter w;
        w.SetAccount(&small);
        w.Begin(0);
        try {
            w.WriteItem(body.data(), kBody);
            ADD_FAILURE() << "wrote beyond the account";
        } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), ISAM_OSENOMEM); }
        EXPECT_LE(small.Held, 1u << 20);
        // After the failed write the same writer must be usable again: a fresh Begin drops the
        // unfinished message, and a short text fits the account.
        w.Begin(0);
        w.WriteText("refused");
    }
    EXPECT_EQ(small.Held, 0u);
}

TEST_F(WireFormat, ErrorRepliesCarryEightTexts) {
    TErrorContext context;
    context.UserName = "bob";
    // The reply carries just the table's name, so the folder and the extension must be gone:
    // "Customers" is expected below.
    context.TableName = "/srv/data/Customers.dat";
    context.Message = "m";
    EIsamEngineError engineError(ISAM_KEYVIOL, 0, 0, context);
    std::runtime_error other("disk on fire");
    struct Case {
        const std::exception* error;
        uint16_t code;
        std::vector<std::string> texts;
    } cases[] = {
        {&engineError, ISAM_KEYVIOL, {"bob", "", "Customers", "", "", "m", "", ""}},
        {&other, ISAM_REMOTEUNKNOWN, {"", "", "", "", "", "disk on fire", "", ""}},
    };
    for (const Case& c : cases) {
        TMessageWriter w;
        // Begins the message itself, with the error code as the frame's code, and leaves Finish to
        // the caller, who knows the digest, level and cipher.
        WriteErrorReply(w, *c.error);
        w.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
        TMessageReader r;
        ASSERT_EQ(TakeAndUnpack(r, Bytes(w)), 0);
        EXPECT_EQ(r.Code(), c.code);
        for (const std::string& t : c.texts) EXPECT_EQ(r.ReadText(), t);
        EXPECT_TRUE(r.AtEnd());
    }
}

}  // namespace
