#include "dbengine/core/data_types.h"

#include <cmath>

int32_t DateOfTimestamp(double timestamp) {
    return static_cast<int32_t>(std::floor(timestamp / MsecsPerDay));
}

int32_t TimeOfTimestamp(double timestamp) {
    double days = std::floor(timestamp / MsecsPerDay);
    return static_cast<int32_t>(std::llround(timestamp - days * MsecsPerDay));
}

uint16_t DataTypeValueSize(uint8_t type, uint8_t subtype) {
    switch (type) {
        case dtString: return subtype == dstGuid ? 39 : 513;
        case dtBlob:
        case dtBytes:
        case dtVarBytes: return 513;
        case dtDate:
        case dtInteger:
        case dtTime: return 4;
        case dtBoolean:
        case dtSmallInt:
        case dtWord: return 2;
        case dtFloat:
        case dtTimestamp:
        case dtLargeInt: return 8;
        case dtBcd: return 34;
        default: return 0;
    }
}

void CopyFieldScale(TFieldShape& field) { field.Scale = field.DeclaredScale; }

void ComputeFieldPhysicalSize(TFieldShape& field) {
    switch (field.DataType) {
        case dtString: field.Size = static_cast<uint16_t>(field.DeclaredLength + 1); break;
        case dtDate:
        case dtInteger:
        case dtTime: field.Size = 4; break;
        case dtBlob:
        case dtFloat:
        case dtTimestamp:
        case dtLargeInt: field.Size = 8; break;
        case dtBoolean:
        case dtSmallInt:
        case dtWord: field.Size = 2; break;
        case dtBcd: field.Size = 34; break;
        case dtBytes:
        case dtVarBytes: field.Size = field.DeclaredLength; break;
        default: field.Size = 0; break;
    }
    CopyFieldScale(field);
}
