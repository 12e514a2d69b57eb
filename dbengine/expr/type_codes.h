// Checks on engine data type codes met in data from outside.
#pragma once

#include <cstdint>

#include "dbengine/core/data_types.h"

// Whether code is 0 (untyped) or one of the engine's data types.
bool IsEngineDataTypeCode(std::uint8_t code);

// Value size of a fixed-width type; 0 for strings, BLOBs, bytes and unknown codes.
std::int32_t FixedValueSize(std::uint8_t code);
