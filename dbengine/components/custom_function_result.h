#pragma once

#include <cstdint>
#include <vector>

#include "platform/data/variant.h"

// The engine value of a custom function's result, given as a variant, for
// the function's declared engine result type; empty for a null result.
//  - Unassigned or Null: null.
//  - Declared BLOB (memo): a text becomes its bytes and a zero byte, of any
//    length; anything else is null.
//  - Otherwise by the variant's type: small integer or byte a smallint,
//    integer an integer, single or double a float, currency a BCD with 4
//    decimals, date a timestamp, boolean a boolean, text its bytes and a zero
//    byte; any other type is null. That value is converted to the declared
//    type (a text longer than a value buffer only to a string, unchanged);
//    a value that does not convert is null.
std::vector<uint8_t> CustomFunctionResultValue(const Variant& result, uint8_t resultType);
