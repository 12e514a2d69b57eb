#pragma once

// The wire format of the remote protocol, one codec for both ends of a
// connection (the server's connection threads and the remote client).
//
// A message is a 27-byte header, a body of items and padding:
//
//   offset  width  field
//        0     16  signature digest: MD5 of the sender's engine signature
//       16      4  total length: header + body + padding, a multiple of 8
//       20      1  compression level: 0 plain body, else the zlib level
//       21      2  code: request code, or result code in a reply
//                  (0 success, 11284 interim reply, else an engine error)
//       23      4  body length: the body as it travels (after compression)
//       27      -  body: items, each a 4-byte length and that many bytes
//
// All integers little-endian. Total length = 27 + body length rounded up to
// a multiple of 8; pad bytes are written as zero and never read. On an
// encrypted connection the region from offset 20 to the end is enciphered
// in whole 8-byte blocks (CBC, the chain restarting with every message), so
// its last 4 bytes travel plain.
//
// Bounds: a received total length must lie between 27 and MaxMessageLength,
// its body must fit inside it, a plain body never exceeds MaxBodyLength
// (also after decompression), and an item never passes the end of the body
// nor its destination. Anything else is a broken message: the receive
// reports it, or the reading raises engine error 15002, and the message
// leaves nothing behind but the connection's buffers.
//
// Buffers: a receive grows its buffer only as the bytes arrive (a length
// announced in a header reserves nothing), and a receiver may cap the total
// length (a server before login accepts only frames a login needs). A
// buffer may answer to an account (a server's memory budget): the account
// is asked before the buffer's block grows and told when it shrinks, so it
// always knows every byte the buffer holds. When the account refuses a
// receive, the rest of the frame is read and thrown away and the receive
// reports NoRoom, so the connection stays in step. A compressed body's plain
// length is learned before anything is inflated, and the plain body is taken
// from the account at once: when the account refuses, the unpack raises
// 11016 and reports NoRoom (the frame was read whole). A buffer that a large
// message grew past ShrinkAbove goes back to one step when the next message
// begins, or when its owner trims it, so an idle connection keeps little.

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

class TDataEngine;

namespace wire {

constexpr uint32_t HeaderSize = 27;
constexpr uint32_t DigestOffset = 0;
constexpr uint32_t TotalLengthOffset = 16;
constexpr uint32_t LevelOffset = 20;
constexpr uint32_t CodeOffset = 21;
constexpr uint32_t BodyLengthOffset = 23;
constexpr uint32_t CipherOffset = 20;  // enciphered from here to the end

constexpr uint32_t BufferStep = 32768;     // buffers grow in these steps
constexpr uint32_t TransferChunk = 65536;  // the most one socket call moves
constexpr uint32_t MaxBodyLength = 64u * 1024 * 1024;
constexpr uint32_t MaxMessageLength = ((HeaderSize + MaxBodyLength + 7) / 8) * 8;
constexpr uint32_t MaxTextLength = 255;
constexpr uint32_t ShrinkAbove = 4 * BufferStep;

constexpr uint16_t ResultOk = 0;
constexpr uint16_t ResultInterim = 11284;
constexpr uint16_t RequestConnect = 0;
constexpr uint16_t RequestPing = 1;
constexpr uint16_t RequestReconnect = 10;
constexpr uint16_t RequestLogin = 20;
constexpr uint16_t RequestCallbackResponse = 780;

constexpr uint32_t PaddedLength(uint32_t length) { return (length + 7) / 8 * 8; }

}  // namespace wire

// Interim reply kinds: the first item of every interim reply.
enum class InterimReplyKind : uint16_t {
    Password = 0,       // answer: 1 byte, try again
    FilterRecord = 1,   // record, 4-byte record number; answer: 1 byte, passes
    Progress = 2,       // 2-byte percent
    AbortProgress = 3,  // 2-byte percent, 1-byte abort; answer: 1 byte, abort
    StepProgress = 4,   // text, 2-byte percent
    LogMessage = 5,     // text
    DataLoss = 6,       // 1-byte code, text, two flags; answer: the two flags
};

struct TMessageHeader {
    std::array<uint8_t, 16> Digest{};
    uint32_t TotalLength = 0;
    uint8_t Level = 0;
    uint16_t Code = 0;
    uint32_t BodyLength = 0;
};

void EncodeMessageHeader(const TMessageHeader& header, uint8_t out[wire::HeaderSize]);
TMessageHeader DecodeMessageHeader(const uint8_t in[wire::HeaderSize]);

// Where the memory of message buffers is counted: asked before a buffer's
// block grows, told when it shrinks or goes.
class TBufferAccount {
public:
    virtual ~TBufferAccount() = default;
    // False refuses: the buffer stays as it is.
    virtual bool Take(uint64_t bytes) = 0;
    virtual void Give(uint64_t bytes) = 0;
};

// A buffer that grows in 32 KB steps, zero-filling new space; Trim gives
// back what a large message took. Its block grows at least to double (up to
// the largest message, or the size the caller says it will reach), so a
// frame read in pieces is copied only a few times; the account always sees
// the block's whole size.
class TMessageBuffer {
public:
    TMessageBuffer() = default;
    ~TMessageBuffer() { Release(); }
    TMessageBuffer(TMessageBuffer&& other) noexcept;
    TMessageBuffer& operator=(TMessageBuffer&& other) noexcept;
    // A copy holds the same bytes and is counted nowhere (the client reads
    // from copies; a server never copies a buffer).
    TMessageBuffer(const TMessageBuffer& other) : bytes_(other.bytes_) {}
    TMessageBuffer& operator=(const TMessageBuffer& other);

    // Counts this buffer's memory in the account (nullptr: nowhere). Set
    // while the buffer is empty.
    void SetAccount(TBufferAccount* account);
    TBufferAccount* Account() const { return account_; }
    // Back to one step when the buffer is larger than ShrinkAbove.
    void Trim();
    uint8_t* Data() { return bytes_.data(); }
    const uint8_t* Data() const { return bytes_.data(); }
    uint32_t Capacity() const { return uint32_t(bytes_.size()); }
    // Room for `size` bytes; false, the buffer unchanged, when the account
    // refuses. `upTo`: the size the buffer is known to reach, which bounds
    // the doubling.
    bool TryGrow(uint32_t size, uint32_t upTo = 0);
    // The same; engine error 11016 when the account refuses.
    void Grow(uint32_t size);
    // Gives back all the memory (a connection that ends).
    void Release();
    // Exchanges the contents of two buffers of the same account.
    void Swap(TMessageBuffer& other);

private:
    // Sets the block to exactly `size` bytes (account already settled).
    void Resize(size_t size);

    std::vector<uint8_t> bytes_;
    TBufferAccount* account_ = nullptr;
};

// An outgoing message: begin with a code, append items, finish, send.
class TMessageWriter {
public:
    void Begin(uint16_t code);
    uint16_t Code() const { return code_; }
    void SetCode(uint16_t code) { code_ = code; }

    void WriteItem(const void* bytes, uint32_t length);
    // Texts longer than 255 bytes are cut to 255.
    void WriteText(std::string_view text);
    void WriteByte(uint8_t value) { WriteItem(&value, 1); }
    void WriteWord(uint16_t value);
    void WriteLong(uint32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);

    // Compresses the body at the level (0: plain), writes the header with the
    // digest, pads, and enciphers from offset 20 with the connection's
    // cipher context when one is given (nullptr: the message travels plain).
    // Raises engine error 15001 when compression fails.
    void Finish(TDataEngine& engine, const uint8_t digest[16], uint8_t level, void* cipherContext);

    const uint8_t* Data() const { return buffer_.Data(); }
    uint32_t Capacity() const { return buffer_.Capacity(); }
    void Release() { buffer_.Release(); }
    void Trim() { buffer_.Trim(); }
    void SetAccount(TBufferAccount* account) { buffer_.SetAccount(account); }
    uint32_t TotalLength() const { return totalLength_; }
    uint32_t BodyLength() const { return writePos_ - wire::HeaderSize; }

    // Parks this unfinished message in `parked` and restores it from there.
    void SwapWith(TMessageWriter& parked);

private:
    TMessageBuffer buffer_;
    uint16_t code_ = 0;
    uint32_t writePos_ = wire::HeaderSize;
    uint32_t totalLength_ = 0;
};

// Where a receive reads from: a socket, or bytes in a test.
class TMessageSource {
public:
    virtual ~TMessageSource() = default;
    // True when bytes (or the end of the stream) can be read within the wait.
    virtual bool WaitForData(uint32_t timeoutMs) = 0;
    // Bytes read, 0 at the end of the stream, -1 on failure.
    virtual int Receive(void* buffer, int count) = 0;
    // True when the reader is told to stop.
    virtual bool Stopped() const { return false; }
};

enum class TReceiveResult : uint8_t { Nothing = 0, Message = 1, Broken = 2 };

// Why a receive or an unpack failed.
enum class TWireProblem : uint8_t {
    None,
    Closed,     // the stream ended or failed mid-message
    BadDigest,  // not a message of this protocol
    BadLength,  // a total length outside the bounds
    BadBody,    // body length, compression or items inconsistent
    NoRoom,     // the account refused the frame's memory; it was read away
};

// An incoming message: receive, unpack, read items in order.
class TMessageReader {
public:
    // Waits up to waitMs for each part. The digest must be one the engine
    // accepts; the total length must lie within the bounds.
    // A total length above maxLength is a broken message (BadLength).
    TReceiveResult Receive(TMessageSource& source, const TDataEngine& engine, uint32_t waitMs,
                           uint32_t maxLength = wire::MaxMessageLength);
    // Takes a whole message from memory (the same checks as Receive).
    TReceiveResult Take(const uint8_t* bytes, uint32_t length, const TDataEngine& engine);
    TWireProblem Problem() const { return problem_; }

    // Deciphers (when a context is given), decompresses and sets the read
    // position to the first item. Raises 15002 for a body that does not fit
    // or does not expand within maxBody (at most MaxBodyLength), and 11016
    // (NoRoom) when the account refuses the plain body.
    void Unpack(TDataEngine& engine, void* cipherContext, uint32_t maxBody = wire::MaxBodyLength);

    const TMessageHeader& Header() const { return header_; }
    uint16_t Code() const { return header_.Code; }
    uint8_t Level() const { return header_.Level; }
    uint32_t BodyLength() const { return header_.BodyLength; }
    bool AtEnd() const { return readPos_ >= header_.TotalLength; }
    // Back to the first item.
    void Rewind() { readPos_ = wire::HeaderSize; }

    // Copies the next item into the destination and returns its length.
    // Raises 15002 when the item passes the end of the body or is longer
    // than the room.
    uint32_t ReadItem(void* destination, uint32_t room);
    // The next item, which must be exactly `size` bytes long (15002 else).
    void ReadExact(void* destination, uint32_t size);
    // The same without a copy: the item's bytes where they are, valid until
    // the next receive.
    const uint8_t* ReadExactInPlace(uint32_t size);
    std::string ReadText();  // at most 255 bytes
    uint8_t ReadByte();
    uint16_t ReadWord();
    uint32_t ReadLong();
    int64_t ReadInt64();
    double ReadDouble();

    const uint8_t* Data() const { return buffer_.Data(); }
    uint32_t Capacity() const { return buffer_.Capacity(); }
    void Release() { buffer_.Release(); }
    void Trim() { buffer_.Trim(); }
    void SetAccount(TBufferAccount* account) { buffer_.SetAccount(account); }

private:
    [[noreturn]] void Fail(TWireProblem problem);
    // Inflates the received body into a buffer of its plain length, which
    // the account must grant first.
    void Inflate(TDataEngine& engine, uint32_t maxBody);
    // Reads and drops the rest of a frame of `total` bytes; false when the
    // stream ends first.
    bool Discard(TMessageSource& source, uint32_t total, uint32_t waitMs);
    bool CheckLength(uint32_t total, uint32_t maxLength = wire::MaxMessageLength);

    TMessageBuffer buffer_;
    TMessageHeader header_;
    uint32_t received_ = 0;
    uint32_t readPos_ = wire::HeaderSize;
    TWireProblem problem_ = TWireProblem::None;
};

// The error reply for an exception: for an engine error its code and the
// context strings 2 to 9 (the table name reduced to its file name without
// the data extension); for anything else 11279 with the message as the
// sixth of eight texts.
void WriteErrorReply(TMessageWriter& reply, const std::exception& error,
                     std::string_view dataExtension = ".dat");
// Result 11308 with eight empty texts.
void WriteInvalidRequestReply(TMessageWriter& reply);
