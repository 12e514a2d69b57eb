#pragma once

#include <cstdint>

// Table stream: the records a cursor sees, self-describing, in memory
// (TDataCursor::SaveToStream writes it, LoadFromStream appends its records).
// Integers little-endian.
//
//    offset 0   16  MD5 digest of the saving engine's signature
//    offset 16   8  engine version 40000 (signed)
//    offset 24   2  field count n (unsigned, at most 1024)
//    offset 26      n descriptors: type (1), the low 8 bits of the field's
//                   size (1), scale (1), name length L (1), name (L)
//    then           records to the end: per field in descriptor order a
//                   presence byte (1 a value follows, anything else NULL),
//                   then for a BLOB its length V (4, signed) and V bytes,
//                   for any other field exactly its size in bytes (its
//                   value form: strings zero-padded)
//
// Loading matches fields by name and checks every count and length against
// the bytes left; a failure raises 11312 with one of the texts
//   "Invalid signature in stream data", "Invalid engine version number in
//   stream data", "Invalid field count in stream data" (also for a count of
//   0 followed by bytes), "Invalid field definitions in stream data",
//   "Invalid NULL byte in stream data", "Invalid data value in stream data"
//   (also for a stored value whose width is not the receiving field's),
//   "Invalid BLOB field size in stream data", "Invalid BLOB data value in
//   stream data"
// and an unknown field name raises 9985. Records appended before a failure
// stay in the table.

constexpr int64_t StreamEngineVersion = 40000;
constexpr int32_t StreamHeaderSize = 26;
constexpr int32_t MaxStreamFields = 1024;
