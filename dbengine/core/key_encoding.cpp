/*
 * Builds index key bytes from stored field values. EncodeFieldKey picks a form by data type, loads
 * numbers from the record bytes and hands them to the number encoders, which adjust the sign where
 * there is one and store the result high byte first through BigEndian. Text is padded with zeros,
 * and types without a form of their own are copied. Keys can be compared only when built with the
 * same locale and case setting.
 */
#include "dbengine/core/key_encoding.h"

#include <cstring>

#include "dbengine/core/utils.h"
#include "platform/os/locale.h"

namespace {

template <typename U>
void BigEndian(U v, uint8_t* out) {
    for (int i = int(sizeof(U)) - 1; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(v);
        v = static_cast<U>(v >> 8);
    }
}

// Copies the bytes because a value inside a record need not be aligned for its type.
template <typename T>
T LoadValue(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

}  // namespace

void EncodeFloatKey(double value, uint8_t out[8]) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    if (value >= 0)  // also -0.0, which then keys as +0.0
        bits = (bits & 0x7FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    else
        bits = ~bits;
    BigEndian(bits, out);
}

void EncodeIntegerKey(int32_t value, uint8_t out[4]) {
    // Flipping the sign bit moves negatives below zero: -1 becomes 7FFFFFFF and 0 becomes
    // 80000000.
    BigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, out);
}

void EncodeLargeIntKey(int64_t value, uint8_t out[8]) {
    BigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ULL, out);
}

void EncodeScaledKey(int64_t value, uint8_t out[8]) { EncodeLargeIntKey(value, out); }

void EncodeSmallIntKey(int16_t value, uint8_t out[2]) {
    BigEndian(static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u), out);
}

void EncodeWordKey(uint16_t value, uint8_t out[2]) { BigEndian(value, out); }

bool KeyComparable(uint8_t type) {
    switch (type) {
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
    case dtDate:
    case dtTime:
    case dtFloat:
    case dtTimestamp: return true;
    default: return false;
    }
}

uint16_t FieldKeySize(const TFieldShape& field) { return field.DataType == dtBcd ? 8 : field.Size; }

void EncodeFieldKey(const TFieldShape& field, const void* value, uint8_t* key, int32_t localeId,
                    bool caseInsensitive) {
    switch (field.DataType) {
    case dtString: {
        const auto* text = static_cast<const uint8_t*>(value);
        size_t n = 0;
        while (n < field.Size && text[n] != 0) ++n;
        std::memcpy(key, text, n);
        // Clears whatever the record holds after the text, so equal strings give equal keys.
        std::memset(key + n, 0, field.Size - n);
        if (caseInsensitive) {
            const uint8_t* up = OsUpperCaseTable(static_cast<uint32_t>(localeId));
            for (size_t i = 0; i < n; ++i) key[i] = up[key[i]];
        }
        break;
    }
    case dtDate:
    case dtInteger:
    case dtTime: EncodeIntegerKey(LoadValue<int32_t>(value), key); break;
    case dtBoolean:
    case dtWord: EncodeWordKey(LoadValue<uint16_t>(value), key); break;
    case dtSmallInt: EncodeSmallIntKey(LoadValue<int16_t>(value), key); break;
    case dtFloat:
    case dtTimestamp: EncodeFloatKey(LoadValue<double>(value), key); break;
    case dtBcd: EncodeScaledKey(BcdToCurrency(LoadValue<TBcd>(value)), key); break;
    case dtLargeInt: EncodeLargeIntKey(LoadValue<int64_t>(value), key); break;
    default: std::memcpy(key, value, field.Size); break;
    }
}
