/*
 * Screens raw type codes against the known set, so that DataTypeValueSize is never asked about an
 * unknown one.
 */
#include "dbengine/expr/type_codes.h"

bool IsEngineDataTypeCode(std::uint8_t code) {
    return code <= dtWord || code == dtVarBytes || code == dtLargeInt;
}

std::int32_t FixedValueSize(std::uint8_t code) {
    switch (code) {
    case dtString:
    case dtBlob:
    case dtBytes:
    case dtVarBytes: return 0;
    default: return IsEngineDataTypeCode(code) ? DataTypeValueSize(code, 0) : 0;
    }
}
