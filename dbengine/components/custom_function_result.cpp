/*
 * Turns a variant into the bytes the engine keeps for a value of a custom function's declared
 * result type. The variant is first laid out in the engine type nearest to its own; when that is
 * already the declared type the bytes are returned as they are, otherwise they pass through
 * ConvertFieldValue in a fixed-size buffer. An empty vector means null, and steps that cannot
 * produce a value return one.
 */
#include "dbengine/components/custom_function_result.h"

#include <cstring>

#include "dbengine/core/data_types.h"
#include "dbengine/expr/field_conversion.h"
#include "platform/base/exceptions.h"
#include "platform/data/bcd.h"
#include "platform/data/fields.h"

namespace {

// Copies the object's memory as it stands, so T must be trivially copyable; an int16_t gives 2
// bytes in the machine's byte order.
template <typename T>
std::vector<uint8_t> BytesOf(T value) {
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// An empty text still gives one byte, the closing zero, which keeps it distinct from the empty
// vector that means null.
std::vector<uint8_t> TextValue(const std::string& text) {
    std::vector<uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

}  // namespace

std::vector<uint8_t> CustomFunctionResultValue(const Variant& result, uint8_t resultType) {
    if (result.IsNullOrEmpty()) return {};
    if (resultType == dtBlob)
        return result.VarType() == varString ? TextValue(result.AsString()) : std::vector<uint8_t>{};
    uint8_t type = dtUntyped;
    std::vector<uint8_t> value;
    switch (result.VarType()) {
    case varSmallint:
    case varByte:
        type = dtSmallInt;
        value = BytesOf(int16_t(result.AsInteger()));
        break;
    case varInteger:
        type = dtInteger;
        value = BytesOf(int32_t(result.AsInteger()));
        break;
    case varSingle:
    case varDouble:
        type = dtFloat;
        value = BytesOf(result.AsDouble());
        break;
    case varCurrency: {
        TBcd bcd;
        if (!CurrToBCD(result.AsCurrency(), bcd, 32, 4)) return {};
        type = dtBcd;
        value = BytesOf(bcd);
        break;
    }
    case varDate: {
        int32_t date = 0, time = 0;
        try {
            DateTimeToStamp(result.AsDateTime(), date, time);
        } catch (const Exception&) { return {}; }
        type = dtTimestamp;
        value = BytesOf(TimestampOf(date, time));
        break;
    }
    case varBoolean:
        type = dtBoolean;
        value = BytesOf(uint16_t(result.AsBoolean() ? 1 : 0));
        break;
    case varString:
        type = dtString;
        value = TextValue(result.AsString());
        break;
    default: return {};
    }
    if (type == resultType) return value;
    // Guards the copy into the fixed buffer below; a text that is already of the declared type has
    // been returned above and may be longer.
    if (value.size() > ValueBufferSize) return {};
    uint8_t buffer[ValueBufferSize] = {};
    std::memcpy(buffer, value.data(), value.size());
    // The conversion is told a text's length without its closing zero: "abc" is held in 4 bytes
    // and passed as 3.
    int32_t sourceSize = type == dtString ? int32_t(value.size() - 1) : int32_t(value.size());
    int32_t destinationSize = int32_t(DataTypeValueSize(resultType, 0));
    // The declared type comes without a length, so a string result may use the greatest string
    // length.
    if (resultType == dtString) destinationSize = int32_t(MaxStringChars);
    if (!ConvertFieldValue(type, sourceSize, type == dtBcd ? 4 : 0, resultType, destinationSize,
                           resultType == dtBcd ? 4 : 0, buffer))
        return {};
    // The converted text ends at its first zero byte; the rest of the buffer is not part of the
    // value.
    if (resultType == dtString) return TextValue(std::string(reinterpret_cast<const char*>(buffer)));
    return std::vector<uint8_t>(buffer, buffer + DataTypeValueSize(resultType, 0));
}
