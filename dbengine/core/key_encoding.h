#pragma once

#include <cstdint>

#include "dbengine/core/data_types.h"

// Order-preserving byte forms of field values in index keys: an unsigned
// byte-by-byte comparison (CompareBytes) of two keys orders them as their
// values. Big-endian, fixed widths, no allocation.

void EncodeFloatKey(double value, uint8_t out[8]);
void EncodeIntegerKey(int32_t value, uint8_t out[4]);
void EncodeLargeIntKey(int64_t value, uint8_t out[8]);
void EncodeScaledKey(int64_t value, uint8_t out[8]);  // currency: value x 10000
void EncodeSmallIntKey(int16_t value, uint8_t out[2]);
void EncodeWordKey(uint16_t value, uint8_t out[2]);

// Key bytes of a field: 8 for a BCD field, otherwise its stored size.
uint16_t FieldKeySize(const TFieldShape& field);

// Writes FieldKeySize(field) bytes of key form for the stored value of the
// field (its record bytes). A string is its text up to the zero byte, the
// rest of its width zero; under caseInsensitive it is upper-cased in the
// locale first. Bytes, varbytes and BLOB references are copied unchanged.
void EncodeFieldKey(const TFieldShape& field, const void* value, uint8_t* key, int32_t localeId,
                    bool caseInsensitive);

// Whether the key form of a field of the type equates and orders exactly as
// the expression evaluator compares its values: numeric, date and time
// fields.
bool KeyComparable(uint8_t type);
