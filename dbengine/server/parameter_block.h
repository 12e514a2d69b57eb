#pragma once

// The parameter block of statement executes and server procedures.
//
//   item                 width
//   count n              2      at most MaxParameters, of them at most
//                               MaxParameters - 1 BLOBs
//   definitions          768    n field definitions (type, size, scale)
//   value records        size+1 per parameter: a flag byte (1 = has a
//                               value) and the value; a BLOB's value is a
//                               4-byte length and a 4-byte reference
//   BLOB bytes           length one further item after each BLOB's record
//
// Every item must have exactly the width its definition gives (15002
// else); counts and total BLOB bytes beyond the bounds are 11308. A server
// procedure's hook gets and gives the block in its flat form: the same
// items back to back, each a 4-byte little-endian length and its bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/tables/data_file.h"

class TMessageReader;
class TMessageWriter;

constexpr uint32_t MaxParameters = 1024;

struct TParameterValue {
    TFieldDefinition Definition;
    std::vector<uint8_t> Value;  // flag byte and value
    std::vector<uint8_t> Blob;   // a BLOB's bytes
};

std::vector<TParameterValue> ReadParameterBlock(TMessageReader& r);
void WriteParameterBlock(TMessageWriter& w, const std::vector<TParameterValue>& parameters);
std::string FlattenParameterBlock(const std::vector<TParameterValue>& parameters);
std::vector<TParameterValue> UnflattenParameterBlock(const std::string& flat);
