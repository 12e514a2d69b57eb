#pragma once

#include <cstdint>
#include <string>

#include "dbengine/core/engine_file.h"

class TBaseFile;

// File image, as every copy writes it.
//
// Plain image (level 0): the file's bytes, nothing before or after.
// Compressed image (level 1 and above):
//    offset 0   16 bytes  MD5 digest of the text "ISAM_COMP"
//    offset 16   1 byte   compression level
//    offset 17  chunks until the source is exhausted: a 4-byte signed
//               little-endian length L (above 0), then L bytes compressed
//               from one read of at most 65,536 source bytes.
// A reader recognises a compressed image by the digest; anything else is a
// plain image. The uncompressed length is not stored: a separate file ends
// with the file, an image inside a stream has its length from the caller.
//
// The copies below work on catalogued file objects, hold both objects'
// locks for the whole loop, and answer 0 or a negated engine error code
// (catalogue failures, 9217 for a short read, 9218 for a short write).
// Compression errors (15001, 15002) and errors of the progress callback are
// raised after the locks are released and the copy's own handle is closed.

constexpr int ImageChunkSize = 65536;
constexpr int ImageHeaderSize = 17;

// The 16 digest bytes that open a compressed image.
const uint8_t* CompressedImageDigest();

// Copies the file into a new file (of the same kind) at a level.
int32_t CopyFileOut(TBaseFile& file, int32_t handle, int progressStep, TCopyProgress progress, void* userData,
                    int level, const std::string& destination, bool isMemory);
// Replaces the file's contents with an image file's; the file ends where the
// copied bytes end.
int32_t CopyFileIn(TBaseFile& file, int32_t handle, int progressStep, TCopyProgress progress, void* userData,
                   const std::string& source, bool isMemory);
// Appends an image of the file at the stream's position: of the whole file,
// or with a length of 0 and above of exactly that many bytes (zeros for the
// part beyond the file's end).
int32_t CopyToStream(TBaseFile& file, int32_t handle, int progressStep, TCopyProgress progress,
                     void* userData, int level, int32_t streamHandle, TBaseFile& stream, int64_t length = -1);
// Replaces the file's contents with the image at the stream's position,
// length bytes once expanded; the stream is left just after the image.
int32_t CopyFromStream(TBaseFile& file, int32_t handle, int progressStep, TCopyProgress progress,
                       void* userData, int64_t length, int32_t streamHandle, TBaseFile& stream);
// Moves the stream just past an image of length bytes.
int32_t SkipInStream(TBaseFile& stream, int32_t streamHandle, int64_t length);
