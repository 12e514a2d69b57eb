#pragma once

#include <cstdint>
#include <string>

// Helpers shared by the three table file formats (data_file.h, index_file.h,
// blob_file.h): every file starts with a 512-byte header whose first 25
// bytes have one layout in all three:
//
//   offset 0   4   change counter, +1 at every header write and mark
//   offset 4   4   reserved, zero
//   offset 8   1   format version, always 6
//   offset 9   16  MD5 digest of the engine signature that created the file
//
// A short string of n is a length byte and up to n characters in n + 1
// bytes; a length byte above n reads as n.

constexpr int32_t TableHeaderSize = 512;
constexpr uint8_t TableFormatVersion = 6;
constexpr int32_t HeaderCounterOffset = 0;
constexpr int32_t HeaderVersionOffset = 8;
constexpr int32_t HeaderSignatureOffset = 9;

std::string GetShortString(const uint8_t* at, int32_t maxLength);
void SetShortString(uint8_t* at, int32_t maxLength, const std::string& text);

// The change counter of one table file's header as this process knows it
// on disk: the one it last read or wrote whole, and the highest one it has
// tried to write since. A header write that failed may have left its
// counter on disk, so every counter in that span is this process's own; any
// other was written by another process. (The counter in the cached header
// runs ahead of the disk by the marks of changes not yet written, so it
// cannot tell the two apart.) Counters wrap around, as on disk.
class TDiskCounter {
public:
    void Confirm(uint32_t counter) { confirmed_ = attempted_ = counter; }
    void Attempt(uint32_t counter) {
        if (counter - confirmed_ > attempted_ - confirmed_) attempted_ = counter;
    }
    bool IsOwn(uint32_t onDisk) const { return onDisk - confirmed_ <= attempted_ - confirmed_; }

private:
    uint32_t confirmed_ = 0;
    uint32_t attempted_ = 0;
};

// Version 6 and the engine's signature (or the default one) on a header;
// 12035 for an older known version, 12036 otherwise.
void CheckTableHeaderSignature(const uint8_t* header, const std::string& tableName,
                               const std::string& databaseName);
// A file shorter than its header, or (header given) a header of zeros,
// was never written whole: a table whose creation a cut stopped. Raises
// 8961 with a message that says so.
void CheckHeaderWritten(int64_t fileSize, int64_t headerSize, const uint8_t* header,
                        const std::string& tableName, const std::string& databaseName);
// Version 6 and the engine's current signature digest into a new header.
void StampTableHeader(uint8_t* header);
