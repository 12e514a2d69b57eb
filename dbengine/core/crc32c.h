#pragma once

#include <cstdint>

// CRC-32C (the Castagnoli polynomial, reflected, as iSCSI and ext4 use it):
// the checksum of the rollback journal. Computed by the processor's crc32
// instruction where it has one (SSE4.2), else eight bytes at a time from
// tables. Crc32c(Crc32c(0, a), b) equals the checksum of a followed by b.
uint32_t Crc32c(uint32_t crc, const void* bytes, int64_t count);
// The same from tables alone, whatever the processor has.
uint32_t Crc32cByTables(uint32_t crc, const void* bytes, int64_t count);
