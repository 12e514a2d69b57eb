#pragma once

#include <cstdint>
#include <stdexcept>

// The engine's default compressor and decompressor over zlib (deflate with
// the zlib header). Outputs are allocated with malloc; the caller frees them.
// Failures raise EZlibError with "Compression error: " or "Decompression
// error: " and zlib's message.

class EZlibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most a decompression produces unless the caller asks for a bound.
constexpr uint32_t DefaultMaxExpandedSize = 0x7FFFFFFFu;

void ZCompressBuffer(const uint8_t* input, uint32_t inputLength, int level, uint32_t& outputLength,
                     uint8_t*& output);
// A stream that is cut short, damaged, or would expand beyond maxOutput bytes
// is an error; the work is bounded by the input and maxOutput.
void ZDecompressBuffer(const uint8_t* input, uint32_t inputLength, uint8_t*& output, uint32_t& outputLength,
                       uint32_t maxOutput = DefaultMaxExpandedSize);

// The plain length of a zlib stream, learned by inflating it into a small
// scratch block: nothing of the plain data is kept. A stream that is cut
// short, damaged, or would expand beyond maxOutput bytes is an error.
uint32_t ZInflatedLength(const uint8_t* input, uint32_t inputLength, uint32_t maxOutput);
// Inflates a stream whose plain length is known into `output`, which holds
// exactly that many bytes; a stream of another length is an error.
void ZInflateInto(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t outputLength);
