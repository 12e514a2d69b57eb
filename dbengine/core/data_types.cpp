#include "dbengine/core/data_types.h"

#include <cmath>

namespace {

// Whole milliseconds of a stored timestamp, so that its date and its time of
// day always agree (a fraction just below midnight is the next day at 0). A
// damaged value that is not a number, or lies beyond every 32-bit day
// number, reads as 0.
int64_t WholeMilliseconds(double timestamp) {
    if (!IsTimestampInDateRange(timestamp)) return 0;
    return std::llround(timestamp);
}

int64_t DayOfMilliseconds(int64_t ms) {
    constexpr int64_t kDay = static_cast<int64_t>(MsecsPerDay);
    return ms >= 0 ? ms / kDay : -((-ms + kDay - 1) / kDay);
}

}  // namespace

bool IsTimestampInDateRange(double timestamp) {
    if (!std::isfinite(timestamp)) return false;
    const double whole = std::round(timestamp);
    // Both limits are exact doubles: 2^31 days of milliseconds.
    constexpr double kFirst = -2147483648.0 * MsecsPerDay;
    constexpr double kBeyondLast = 2147483648.0 * MsecsPerDay;
    return whole >= kFirst && whole < kBeyondLast;
}

int32_t DateOfTimestamp(double timestamp) {
    return static_cast<int32_t>(DayOfMilliseconds(WholeMilliseconds(timestamp)));
}

int32_t TimeOfTimestamp(double timestamp) {
    int64_t ms = WholeMilliseconds(timestamp);
    return static_cast<int32_t>(ms - DayOfMilliseconds(ms) * static_cast<int64_t>(MsecsPerDay));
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
