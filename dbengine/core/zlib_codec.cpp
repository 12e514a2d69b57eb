/*
 * Wraps zlib in two styles. The buffer functions start from an estimated malloc block, grow it
 * while zlib still has output, and hand it to the caller at the end. The other pair works without
 * a growing block: ZInflatedLength runs the stream once to measure it, then ZInflateInto runs it
 * again into a block of that size. A zlib failure becomes an EZlibError through Fail, and a failed
 * allocation becomes std::bad_alloc.
 */
#include "dbengine/core/zlib_codec.h"

#include <zlib.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

constexpr uint32_t kStep = 256;

// Works in 64 bits so that a length near 4 GB cannot wrap, then caps at the largest multiple of
// 256 that fits 32 bits. With step 256, 1112 becomes 1280.
uint32_t RoundUp(uint64_t n, uint32_t step) {
    uint64_t r = (n + step - 1) / step * step;
    return r > 0xFFFFFF00u ? 0xFFFFFF00u : static_cast<uint32_t>(r);
}

[[noreturn]] void Fail(const char* side, int code) { throw EZlibError(std::string(side) + zError(code)); }

// A malloc'ed output block that is freed unless it is handed over.
class TOutput {
public:
    explicit TOutput(uint32_t size)
        : size_(size), data_(static_cast<uint8_t*>(std::malloc(size ? size : 1))) {
        if (!data_) throw std::bad_alloc();
    }
    ~TOutput() { std::free(data_); }
    void Grow(uint32_t size) {
        auto* p = static_cast<uint8_t*>(std::realloc(data_, size));
        // A failed realloc leaves the old block alive and still in data_, so the destructor frees
        // it.
        if (!p) throw std::bad_alloc();
        data_ = p;
        size_ = size;
    }
    uint8_t* Release(uint32_t used) {
        uint8_t* p = static_cast<uint8_t*>(std::realloc(data_, used ? used : 1));
        // When trimming fails the untrimmed block is still valid, so it is handed over instead.
        // Clearing data_ then keeps the destructor from freeing what the caller now owns.
        if (!p) p = data_;
        data_ = nullptr;
        return p;
    }
    uint8_t* data() { return data_; }
    uint32_t size() const { return size_; }

private:
    uint32_t size_;
    uint8_t* data_;
};

}  // namespace

void ZCompressBuffer(const uint8_t* input, uint32_t inputLength, int level, uint32_t& outputLength,
                     uint8_t*& output) {
    // Room for the input plus a tenth and 12 bytes: 1000 bytes of input give 1112, rounded up to
    // 1280.
    TOutput out(RoundUp(uint64_t(inputLength) + inputLength / 10 + 12, kStep));
    z_stream z = {};
    int rc = deflateInit(&z, level);
    if (rc != Z_OK) Fail("Compression error: ", rc);
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = inputLength;
    z.next_out = out.data();
    z.avail_out = out.size();
    while (true) {
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR only means that the output room ran out, which the growth below cures.
        if (rc < 0 && rc != Z_BUF_ERROR) {
            // z_stream is a plain struct with no destructor, so the stream is ended by hand before
            // Fail throws.
            deflateEnd(&z);
            Fail("Compression error: ", rc);
        }
        // More room, 256 bytes at a time, within 32-bit lengths.
        if (out.size() > 0xFFFFFFFFu - kStep) {
            deflateEnd(&z);
            Fail("Compression error: ", Z_MEM_ERROR);
        }
        uint32_t used = out.size() - z.avail_out;
        out.Grow(out.size() + kStep);
        // Growing may move the block, so the write position is rebuilt from the count of bytes
        // already written.
        z.next_out = out.data() + used;
        z.avail_out = out.size() - used;
    }
    uint32_t produced = static_cast<uint32_t>(z.total_out);
    rc = deflateEnd(&z);
    if (rc < 0) Fail("Compression error: ", rc);
    // The caller's variables are set only here, after the last step that can throw.
    outputLength = produced;
    output = out.Release(produced);
}

void ZDecompressBuffer(const uint8_t* input, uint32_t inputLength, uint8_t*& output, uint32_t& outputLength,
                       uint32_t maxOutput) {
    // The input length rounded up serves as both first size and growth step, so large inputs need
    // fewer rounds. 1000 bytes of input give blocks of 1024, 2048, 3072 and so on, each held to
    // maxOutput.
    uint32_t step = RoundUp(inputLength ? inputLength : 1, kStep);
    TOutput out(step < maxOutput ? step : (maxOutput ? maxOutput : 1));
    z_stream z = {};
    int rc = inflateInit(&z);
    if (rc != Z_OK) Fail("Decompression error: ", rc);
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = inputLength;
    z.next_out = out.data();
    z.avail_out = out.size();
    while (true) {
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // Z_NEED_DICT is positive, so a test for negative codes would miss it. No dictionary is
        // ever supplied, so it is reported as damaged data.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            inflateEnd(&z);
            Fail("Decompression error: ", rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
        }
        if (z.avail_out != 0) {
            // Output room left but no end: the input is used up, the stream cut short.
            inflateEnd(&z);
            Fail("Decompression error: ", Z_BUF_ERROR);
        }
        uint32_t used = out.size() - z.avail_out;
        // The block is full at the bound and the stream has not ended, so it counts as too long.
        if (used >= maxOutput) {
            inflateEnd(&z);
            Fail("Decompression error: ", Z_MEM_ERROR);
        }
        // The sum is taken in 64 bits so that it cannot wrap before the cap. With maxOutput 3000
        // and a step of 1024, the third block is 3000 bytes, not 3072.
        uint64_t grown = uint64_t(out.size()) + step;
        out.Grow(static_cast<uint32_t>(grown < maxOutput ? grown : maxOutput));
        z.next_out = out.data() + used;
        z.avail_out = out.size() - used;
    }
    uint32_t produced = static_cast<uint32_t>(z.total_out);
    rc = inflateEnd(&z);
    if (rc < 0) Fail("Decompression error: ", rc);
    outputLength = produced;
    output = out.Release(produced);
}

namespace {

// An inflate stream that ends itself.
class TInflater {
public:
    TInflater(const uint8_t* input, uint32_t inputLength) {
        const int rc = inflateInit(&z_);
        // A throw here skips the destructor, which is right because no stream was set up to end.
        if (rc != Z_OK) Fail("Decompression error: ", rc);
        z_.next_in = const_cast<Bytef*>(input);
        z_.avail_in = inputLength;
    }
    ~TInflater() { inflateEnd(&z_); }
    // A copy would share zlib's internal state and end it twice.
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    // Inflates into the block; true at the end of the stream. A stream that
    // stops short of its end with room left is cut short.
    bool Step(uint8_t* output, uint32_t room) {
        z_.next_out = output;
        z_.avail_out = room;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) return true;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            Fail("Decompression error: ", rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
        if (z_.avail_out != 0) Fail("Decompression error: ", Z_BUF_ERROR);
        // False means the whole block was filled and more may follow, so the caller can go on with
        // fresh room.
        return false;
    }
    uint64_t Produced() const { return z_.total_out; }

private:
    z_stream z_ = {};
};

}  // namespace

uint32_t ZInflatedLength(const uint8_t* input, uint32_t inputLength, uint32_t maxOutput) {
    TInflater inflater(input, inputLength);
    uint8_t scratch[16384];
    // The bound is tested after each full scratch block, so inflating runs past it by at most one
    // block. With maxOutput 20000, a 50000-byte stream passes at 16384 and fails at 32768.
    while (!inflater.Step(scratch, sizeof scratch))
        if (inflater.Produced() > maxOutput) Fail("Decompression error: ", Z_MEM_ERROR);
    // The Step that reaches the end skips the loop's test, so the final total is checked here.
    if (inflater.Produced() > maxOutput) Fail("Decompression error: ", Z_MEM_ERROR);
    return static_cast<uint32_t>(inflater.Produced());
}

void ZInflateInto(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputLength) {
    TInflater inflater(input, inputLength);
    uint8_t extra = 0;
    // The block first, then one byte more, which a stream of the said
    // length leaves untouched.
    if (!inflater.Step(output, outputLength) && !inflater.Step(&extra, 1))
        Fail("Decompression error: ", Z_MEM_ERROR);
    // Catches a stream that ended at the wrong length. For an expected 100 bytes, a 99-byte stream
    // ends in the first Step and a 101-byte one in the second, and both fail here.
    if (inflater.Produced() != outputLength) Fail("Decompression error: ", Z_DATA_ERROR);
}
