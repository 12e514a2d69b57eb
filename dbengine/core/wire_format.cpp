/*
 * Builds, receives and unpacks messages made of a fixed header and a body of items, each item a
 * 4-byte little-endian length followed by its bytes. A writer goes through Begin, the Write calls
 * and then Finish, which packs, pads, fills in the header and encrypts. A reader loads a message
 * with Receive or Take, turns it into plain form with Unpack, and then reads items in the order
 * they were written. Both keep their bytes in a TMessageBuffer, which charges its size to an
 * optional account that may refuse. Loading reports damage through its result and problem_, while
 * unpacking and reading raise an error.
 */
#include "dbengine/core/wire_format.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/core/zlib_codec.h"

// Fields are stored one by one at fixed offsets in little-endian order, so neither struct padding
// nor the host's byte order reaches the wire.
void EncodeMessageHeader(const TMessageHeader& header, uint8_t out[wire::HeaderSize]) {
    std::memcpy(out + wire::DigestOffset, header.Digest.data(), 16);
    StoreLE<uint32_t>(out + wire::TotalLengthOffset, header.TotalLength);
    out[wire::LevelOffset] = header.Level;
    StoreLE<uint16_t>(out + wire::CodeOffset, header.Code);
    StoreLE<uint32_t>(out + wire::BodyLengthOffset, header.BodyLength);
}

// Checks nothing; Unpack compares the lengths with what really arrived.
TMessageHeader DecodeMessageHeader(const uint8_t in[wire::HeaderSize]) {
    TMessageHeader header;
    std::memcpy(header.Digest.data(), in + wire::DigestOffset, 16);
    header.TotalLength = LoadLE<uint32_t>(in + wire::TotalLengthOffset);
    header.Level = in[wire::LevelOffset];
    header.Code = LoadLE<uint16_t>(in + wire::CodeOffset);
    header.BodyLength = LoadLE<uint32_t>(in + wire::BodyLengthOffset);
    return header;
}

TMessageBuffer::TMessageBuffer(TMessageBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), account_(other.account_) {
    // The account's charge moves along with the bytes. Leaving the source at size zero keeps it
    // from giving the same bytes back a second time.
    other.bytes_.clear();
    other.bytes_.shrink_to_fit();
}

TMessageBuffer& TMessageBuffer::operator=(TMessageBuffer&& other) noexcept {
    if (this == &other) return *this;
    // The old bytes must go back to the old account before account_ is replaced.
    Release();
    bytes_ = std::move(other.bytes_);
    account_ = other.account_;
    other.bytes_.clear();
    other.bytes_.shrink_to_fit();
    return *this;
}

TMessageBuffer& TMessageBuffer::operator=(const TMessageBuffer& other) {
    if (this == &other) return *this;
    Release();
    // The copy belongs to no account, so its bytes are not charged anywhere.
    account_ = nullptr;
    bytes_ = other.bytes_;
    return *this;
}

void TMessageBuffer::SetAccount(TBufferAccount* account) {
    if (account == account_) return;
    // Changing the account empties the buffer, since the bytes held were charged to the previous
    // one. Set the account before filling it.
    Release();
    account_ = account;
}

// Leaves the account alone; callers have to match the change in size with Take or Give. Added
// bytes are zero.
void TMessageBuffer::Resize(size_t size) {
    if (size == bytes_.size()) return;
    // A block of exactly the size, so that the account sees what is held.
    std::vector<uint8_t> block(size, 0);
    std::copy_n(bytes_.begin(), std::min(size, bytes_.size()), block.begin());
    bytes_.swap(block);
}

// Grows to at least size, doubling where possible but not past upTo, all in whole steps. Holding 4
// steps, asked for 5 with upTo at 6, it compares 5 with the smaller of 8 and 6 and takes 6. An
// upTo of 0 means the largest message. On false the buffer is unchanged.
bool TMessageBuffer::TryGrow(uint32_t size, uint32_t upTo) {
    if (size <= bytes_.size()) return true;
    // Calculated in 64 bits, so rounding up a size near 2^32 cannot wrap.
    auto round = [](uint64_t n) { return (n + wire::BufferStep - 1) / wire::BufferStep * wire::BufferStep; };
    const uint64_t bound = round(upTo ? std::max(size, upTo) : std::max(size, wire::MaxMessageLength));
    const uint64_t wanted = std::max(round(size), std::min(2 * uint64_t(bytes_.size()), bound));
    const uint64_t more = wanted - bytes_.size();
    // The account is asked before allocating, so a refusal costs no memory.
    if (account_ && !account_->Take(more)) return false;
    try {
        Resize(size_t(wanted));
    } catch (...) {
        // Resize swaps in the new block only once it is complete, so after a failed allocation the
        // old bytes remain and just the charge has to be undone.
        if (account_) account_->Give(more);
        throw;
    }
    return true;
}

// Growing replaces the storage, so pointers taken from Data() earlier are no longer valid.
void TMessageBuffer::Grow(uint32_t size) {
    if (!TryGrow(size)) RaiseEngineError(ISAM_OSENOMEM);
}

void TMessageBuffer::Trim() {
    if (bytes_.size() <= wire::ShrinkAbove) return;
    const uint64_t less = bytes_.size() - wire::BufferStep;
    // Swapping with a new vector frees the large block, and the content is lost. The account is
    // credited only after the allocation has succeeded.
    std::vector<uint8_t>(wire::BufferStep, 0).swap(bytes_);
    if (account_) account_->Give(less);
}

void TMessageBuffer::Release() {
    const uint64_t held = bytes_.size();
    // clear() would keep the capacity; swapping with an empty vector frees it. The size is noted
    // beforehand for the account.
    std::vector<uint8_t>().swap(bytes_);
    if (account_ && held) account_->Give(held);
}

void TMessageBuffer::Swap(TMessageBuffer& other) {
    // Only the bytes change places, so with different accounts each would later be credited for
    // memory charged to the other.
    assert(account_ == other.account_);
    bytes_.swap(other.bytes_);
}

// --- writing ---

void TMessageWriter::Begin(uint16_t code) {
    code_ = code;
    // Room for the header is left at the front, and Finish fills it once the lengths are known.
    writePos_ = wire::HeaderSize;
    totalLength_ = 0;
    buffer_.Trim();
    buffer_.Grow(wire::HeaderSize);
}

// Appends one item; the word 7 goes out as 2 0 0 0 7 0.
void TMessageWriter::WriteItem(const void* bytes, uint32_t length) {
    // Added in 64 bits, because a large length could wrap a 32-bit sum and pass the test.
    if (uint64_t(writePos_) + 4 + length > wire::MaxBodyLength + wire::HeaderSize)
        RaiseEngineError(ISAM_COMPRESS);  // a reply beyond what any peer accepts
    // Growing may move the storage, so Data() is called again afterwards.
    buffer_.Grow(writePos_ + 4 + length);
    StoreLE<uint32_t>(buffer_.Data() + writePos_, length);
    if (length) std::memcpy(buffer_.Data() + writePos_ + 4, bytes, length);
    writePos_ += 4 + length;
}

void TMessageWriter::WriteText(std::string_view text) {
    // ReadText accepts no more than this length, so longer text is cut here instead of failing at
    // the reader.
    if (text.size() > wire::MaxTextLength) text = text.substr(0, wire::MaxTextLength);
    WriteItem(text.data(), uint32_t(text.size()));
}

void TMessageWriter::WriteWord(uint16_t value) {
    uint8_t b[2];
    StoreLE(b, value);
    WriteItem(b, 2);
}

void TMessageWriter::WriteLong(uint32_t value) {
    uint8_t b[4];
    StoreLE(b, value);
    WriteItem(b, 4);
}

void TMessageWriter::WriteInt64(int64_t value) {
    uint8_t b[8];
    StoreLE(b, value);
    WriteItem(b, 8);
}

// Sends the bit pattern as a 64-bit integer, which gives doubles the same byte order as the other
// values.
void TMessageWriter::WriteDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    uint8_t b[8];
    StoreLE(b, bits);
    WriteItem(b, 8);
}

// Call it once after the last item. The order matters: packing settles the body length, padding
// follows from that, the header records both, and encryption covers the finished bytes.
void TMessageWriter::Finish(TDataEngine& engine, const uint8_t digest[16], uint8_t level,
                            void* cipherContext) {
    TMessageHeader header;
    std::memcpy(header.Digest.data(), digest, 16);
    header.Code = code_;
    uint32_t bodyLength = writePos_ - wire::HeaderSize;
    if (level != 0) {
        uint8_t* packed = nullptr;
        uint32_t packedLength = 0;
        engine.Compress(buffer_.Data() + wire::HeaderSize, bodyLength, packedLength, packed, level);
        if (packedLength > wire::MaxBodyLength) {
            std::free(packed);
            engine.RaiseError(ISAM_COMPRESS);
        }
        // Packed data can be longer than its input, so the buffer may have to grow before the body
        // is overwritten.
        buffer_.Grow(wire::HeaderSize + packedLength);
        std::memcpy(buffer_.Data() + wire::HeaderSize, packed, packedLength);
        std::free(packed);
        bodyLength = packedLength;
    }
    header.Level = level;
    header.BodyLength = bodyLength;
    // BodyLength is exact while TotalLength includes the padding, so the reader can tell the two
    // apart.
    header.TotalLength = wire::PaddedLength(wire::HeaderSize + bodyLength);
    buffer_.Grow(header.TotalLength);
    uint32_t end = wire::HeaderSize + bodyLength;
    // After packing, the space behind the body may still hold plain text or older data; zeroing
    // keeps it out of the message.
    std::memset(buffer_.Data() + end, 0, header.TotalLength - end);
    EncodeMessageHeader(header, buffer_.Data());
    totalLength_ = header.TotalLength;
    // Bytes before CipherOffset stay as they are. Receive reads the digest and total length before
    // anything is decrypted.
    if (cipherContext)
        engine.EncryptBuffer(cipherContext, buffer_.Data() + wire::CipherOffset,
                             header.TotalLength - wire::CipherOffset);
}

// Exchanges the complete writing state, so a half-written message can be set aside and continued
// later. Both writers must use the same account, as Swap requires.
void TMessageWriter::SwapWith(TMessageWriter& parked) {
    buffer_.Swap(parked.buffer_);
    std::swap(code_, parked.code_);
    std::swap(writePos_, parked.writePos_);
    std::swap(totalLength_, parked.totalLength_);
}

// --- receiving ---

bool TMessageReader::CheckLength(uint32_t total, uint32_t maxLength) {
    // A total equal to the header size is valid and means an empty body.
    if (total < wire::HeaderSize || total > std::min(maxLength, wire::MaxMessageLength)) {
        problem_ = TWireProblem::BadLength;
        return false;
    }
    return true;
}

// Reads the digest, then the total length, then the rest, checking each before going on. waitMs
// limits each single wait, not the whole message. After Message, the content is still packed or
// encrypted until Unpack runs.
TReceiveResult TMessageReader::Receive(TMessageSource& source, const TDataEngine& engine, uint32_t waitMs,
                                       uint32_t maxLength) {
    problem_ = TWireProblem::None;
    received_ = 0;
    header_ = TMessageHeader();
    readPos_ = wire::HeaderSize;
    buffer_.Trim();
    buffer_.Grow(wire::HeaderSize);
    // Reads exactly n bytes at the receive position; false when the stream
    // ends, fails or the reader is stopped first, or the account refuses to
    // hold them (refused).
    bool refused = false;
    // Captured by reference: once the length is known, it becomes the limit for growing the
    // buffer.
    uint32_t total = 0;
    auto readExactly = [&](uint32_t n, bool& nothing) {
        nothing = false;
        uint32_t target = received_ + n;
        while (received_ < target) {
            if (source.Stopped()) return false;
            if (!source.WaitForData(waitMs)) {
                nothing = true;
                return false;
            }
            int want = int(std::min(target - received_, wire::TransferChunk));
            // Room only for what comes now.
            if (!buffer_.TryGrow(received_ + uint32_t(want), total)) {
                refused = true;
                return false;
            }
            int got = source.Receive(buffer_.Data() + received_, want);
            if (got <= 0) return false;
            // A stream may deliver less than was asked for, so the loop continues until the target
            // is reached.
            received_ += uint32_t(got);
        }
        return true;
    };
    bool nothing = false;
    if (!readExactly(16, nothing)) {
        // A wait that runs out before the first byte only means an idle connection; after part of
        // the digest it counts as a broken one.
        if (nothing && received_ == 0) return TReceiveResult::Nothing;
        problem_ = TWireProblem::Closed;
        return TReceiveResult::Broken;
    }
    if (!engine.IsAcceptedSignatureDigest(buffer_.Data())) {
        problem_ = TWireProblem::BadDigest;
        return TReceiveResult::Broken;
    }
    if (!readExactly(4, nothing)) {
        if (nothing) return TReceiveResult::Nothing;
        problem_ = TWireProblem::Closed;
        return TReceiveResult::Broken;
    }
    total = LoadLE<uint32_t>(buffer_.Data() + wire::TotalLengthOffset);
    // This check also keeps the subtraction below from wrapping, as the header is longer than the
    // 20 bytes already read.
    if (!CheckLength(total, maxLength)) return TReceiveResult::Broken;
    if (!readExactly(total - received_, nothing)) {
        // If only memory was lacking, the rest of the message is read and dropped, which leaves
        // the stream at the start of the next one. NoRoom is reported only when that succeeds.
        problem_ = refused && Discard(source, total, waitMs) ? TWireProblem::NoRoom : TWireProblem::Closed;
        return TReceiveResult::Broken;
    }
    // The other header fields stay empty until Unpack decodes them, since they may still be
    // encrypted.
    header_.TotalLength = total;
    return TReceiveResult::Message;
}

// Continues from received_, so it takes only the bytes of this message that are still outstanding.
bool TMessageReader::Discard(TMessageSource& source, uint32_t total, uint32_t waitMs) {
    // The buffer, back to one step, takes each piece in turn.
    buffer_.Trim();
    uint8_t* scrap = buffer_.Data();
    const uint32_t room = buffer_.Capacity();
    while (received_ < total) {
        if (source.Stopped() || !source.WaitForData(waitMs)) return false;
        const int got = source.Receive(scrap, int(std::min<uint32_t>(total - received_, room)));
        if (got <= 0) return false;
        received_ += uint32_t(got);
    }
    // With nothing counted as received, a later Unpack fails instead of reading scraps.
    received_ = 0;
    return true;
}

// Applies the checks of Receive to a message already in memory. The bytes are copied, and any
// beyond the announced total are ignored.
TReceiveResult TMessageReader::Take(const uint8_t* bytes, uint32_t length, const TDataEngine& engine) {
    problem_ = TWireProblem::None;
    header_ = TMessageHeader();
    readPos_ = wire::HeaderSize;
    received_ = 0;
    if (length < 16) {
        problem_ = TWireProblem::Closed;
        return TReceiveResult::Broken;
    }
    if (!engine.IsAcceptedSignatureDigest(bytes)) {
        problem_ = TWireProblem::BadDigest;
        return TReceiveResult::Broken;
    }
    if (length < 20) {
        problem_ = TWireProblem::Closed;
        return TReceiveResult::Broken;
    }
    uint32_t total = LoadLE<uint32_t>(bytes + wire::TotalLengthOffset);
    if (!CheckLength(total)) return TReceiveResult::Broken;
    if (length < total) {
        problem_ = TWireProblem::Closed;
        return TReceiveResult::Broken;
    }
    // A refusal by the account raises ISAM_OSENOMEM here and is not reported through problem_.
    buffer_.Grow(total);
    std::memcpy(buffer_.Data(), bytes, total);
    received_ = total;
    header_.TotalLength = total;
    return TReceiveResult::Message;
}

// Records the cause before raising, so it can still be read after the exception. Callers carry on
// as if the checked condition held, so this must not return.
void TMessageReader::Fail(TWireProblem problem) {
    problem_ = problem;
    RaiseEngineError(problem == TWireProblem::NoRoom ? ISAM_OSENOMEM : ISAM_UNCOMPRESS);
}

// Run once for each loaded message. It clears received_ at the end, so a second call fails with
// BadLength instead of decrypting twice.
void TMessageReader::Unpack(TDataEngine& engine, void* cipherContext, uint32_t maxBody) {
    const uint32_t total = received_;
    if (total < wire::HeaderSize) Fail(TWireProblem::BadLength);
    if (cipherContext)
        engine.DecryptBuffer(cipherContext, buffer_.Data() + wire::CipherOffset, total - wire::CipherOffset);
    header_ = DecodeMessageHeader(buffer_.Data());
    header_.TotalLength = total;  // what arrived, whatever the header says now
    readPos_ = wire::HeaderSize;
    // The body may be shorter than the space, because padding follows it, but never longer.
    if (header_.BodyLength > total - wire::HeaderSize) Fail(TWireProblem::BadBody);
    if (header_.Level != 0) Inflate(engine, std::min(maxBody, wire::MaxBodyLength));
    // From here on TotalLength marks the end of the plain body without padding, and the read
    // functions use it as their limit.
    header_.TotalLength = wire::HeaderSize + header_.BodyLength;
    received_ = 0;
}

// Inflates into a second buffer on the same account and swaps it in at the end, so a failure
// leaves the packed message in place. Until then both buffers are charged together.
void TMessageReader::Inflate(TDataEngine& engine, uint32_t maxBody) {
    const uint8_t* packed = buffer_.Data() + wire::HeaderSize;
    const uint32_t packedLength = header_.BodyLength;
    TMessageBuffer plain;
    plain.SetAccount(buffer_.Account());
    uint32_t plainLength = 0;
    if (!engine.Hooks.Decompress) {
        // The plain length first, then the memory for it, then the plain body.
        try {
            plainLength = ZInflatedLength(packed, packedLength, maxBody);
        } catch (const EZlibError&) { Fail(TWireProblem::BadBody); }
        if (!plain.TryGrow(wire::HeaderSize + plainLength, wire::HeaderSize + plainLength))
            Fail(TWireProblem::NoRoom);
        try {
            ZInflateInto(packed, packedLength, plain.Data() + wire::HeaderSize, plainLength);
        } catch (const EZlibError&) { Fail(TWireProblem::BadBody); }
    } else {
        // An installed decompressor gives its output at once; it is
        // counted from then on.
        uint8_t* output = nullptr;
        try {
            engine.Decompress(packed, packedLength, plainLength, output, maxBody);
        } catch (...) {
            // The decompressor's own exception is passed on, unlike the zlib errors above, which
            // become ISAM_UNCOMPRESS.
            problem_ = TWireProblem::BadBody;
            throw;
        }
        // The output is released with free on every way out, including when Fail raises.
        std::unique_ptr<uint8_t, decltype(&std::free)> owned(output, &std::free);
        if (!plain.TryGrow(wire::HeaderSize + plainLength, wire::HeaderSize + plainLength))
            Fail(TWireProblem::NoRoom);
        if (plainLength) std::memcpy(plain.Data() + wire::HeaderSize, output, plainLength);
    }
    // The header is copied too, so the plain body starts at the same offset as the packed one did.
    std::memcpy(plain.Data(), buffer_.Data(), wire::HeaderSize);
    buffer_.Swap(plain);
    header_.BodyLength = plainLength;
}

// Returns the item's real length, which may be below room. A failed check leaves the read position
// where it was.
uint32_t TMessageReader::ReadItem(void* destination, uint32_t room) {
    const uint32_t end = header_.TotalLength;
    if (readPos_ > end || end - readPos_ < 4) Fail(TWireProblem::BadBody);
    uint32_t length = LoadLE<uint32_t>(buffer_.Data() + readPos_);
    // The earlier test guarantees 4 bytes, so this subtraction cannot wrap. With the end at 40 and
    // the position at 30, 6 bytes remain after the prefix and a length of 7 fails.
    if (end - readPos_ - 4 < length || length > room) Fail(TWireProblem::BadBody);
    if (length) std::memcpy(destination, buffer_.Data() + readPos_ + 4, length);
    readPos_ += 4 + length;
    return length;
}

// Avoids a copy by pointing into the buffer, so the result is valid only until the next message is
// loaded.
const uint8_t* TMessageReader::ReadExactInPlace(uint32_t size) {
    const uint32_t end = header_.TotalLength;
    if (readPos_ > end || end - readPos_ < 4) Fail(TWireProblem::BadBody);
    const uint32_t length = LoadLE<uint32_t>(buffer_.Data() + readPos_);
    if (length != size || end - readPos_ - 4 < length) Fail(TWireProblem::BadBody);
    const uint8_t* bytes = buffer_.Data() + readPos_ + 4;
    readPos_ += 4 + length;
    return bytes;
}

void TMessageReader::ReadExact(void* destination, uint32_t size) {
    uint32_t start = readPos_;
    if (ReadItem(destination, size) != size) {
        // ReadItem has already stepped past an item that is too short, so the position is put
        // back. An item that is too long is refused inside ReadItem.
        readPos_ = start;
        Fail(TWireProblem::BadBody);
    }
}

std::string TMessageReader::ReadText() {
    char text[wire::MaxTextLength];
    uint32_t n = ReadItem(text, sizeof(text));
    // The length is passed along, so zero bytes inside the text are kept.
    return std::string(text, n);
}

uint8_t TMessageReader::ReadByte() {
    uint8_t b = 0;
    ReadExact(&b, 1);
    return b;
}

uint16_t TMessageReader::ReadWord() {
    uint8_t b[2];
    // The stored length must be exactly 2, so reading a word where a long was written fails
    // instead of returning half of it.
    ReadExact(b, 2);
    return LoadLE<uint16_t>(b);
}

uint32_t TMessageReader::ReadLong() {
    uint8_t b[4];
    ReadExact(b, 4);
    return LoadLE<uint32_t>(b);
}

int64_t TMessageReader::ReadInt64() {
    uint8_t b[8];
    ReadExact(b, 8);
    return LoadLE<int64_t>(b);
}

double TMessageReader::ReadDouble() {
    uint8_t b[8];
    ReadExact(b, 8);
    // Reverses WriteDouble: the integer restores the byte order and memcpy turns its bits back
    // into a double.
    uint64_t bits = LoadLE<uint64_t>(b);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// --- error replies ---

void WriteErrorReply(TMessageWriter& reply, const std::exception& error, std::string_view dataExtension) {
    if (const auto* engineError = dynamic_cast<const EIsamEngineError*>(&error)) {
        // Works on a copy, as the table name is changed for the reply. The error code itself
        // becomes the message code.
        TErrorContext context = engineError->Context();
        std::string table = context.TableName;
        size_t slash = table.find_last_of("\\/:");
        // Only the bare table name is sent, so "C:\data\orders.dat" with the extension ".dat" goes
        // out as "orders".
        if (slash != std::string::npos) table = table.substr(slash + 1);
        context.TableName = StripFileExt(table, dataExtension);
        reply.Begin(engineError->ErrorCode());
        // Entry 0 is not sent. Each error reply carries the same number of texts, so the receiver
        // can read them all alike. Finish is left to the caller.
        for (int i = 1; i < TErrorContext::Count; ++i) reply.WriteText(context[i]);
        return;
    }
    reply.Begin(ISAM_REMOTEUNKNOWN);
    // An exception from outside the engine has only its message, which goes into entry 6; the
    // others are sent empty.
    for (int i = 1; i < TErrorContext::Count; ++i)
        reply.WriteText(i == 6 ? std::string_view(error.what()) : "");
}

void WriteInvalidRequestReply(TMessageWriter& reply) {
    reply.Begin(ISAM_REMOTEINVREQUEST);
    // The empty texts keep the layout of the other error replies.
    for (int i = 1; i < TErrorContext::Count; ++i) reply.WriteText("");
}
