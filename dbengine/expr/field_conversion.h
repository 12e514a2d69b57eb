// Conversion of a value between engine data types, in place in a value buffer
// of ValueBufferSize bytes. Never raises: a value that does not convert gives
// false and leaves a defined default (0, the zero date-time, an all-zero BCD
// or an empty string) in the zeroed buffer. A value that the destination type
// cannot hold (70000 as a smallint, 1e10 as an integer, -1 as a word) does
// not convert.
#pragma once

#include <cstdint>

bool ConvertFieldValue(std::uint8_t sourceType, std::int32_t sourceSize, std::uint8_t sourceScale,
                       std::uint8_t destinationType, std::int32_t destinationSize,
                       std::uint8_t destinationScale, std::uint8_t* buffer);
