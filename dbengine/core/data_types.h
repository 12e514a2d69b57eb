#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/data/bcd.h"

// The engine's data types: one-byte type and subtype codes, value layouts
// (little-endian) and sizes, shared by fields, expression tokens, index keys,
// conversions and the flat form of remote filters.

enum EngineDataType : uint8_t {
    dtUntyped = 0,     // no value: a NULL constant or an untyped parameter
    dtString = 1,      // single-byte characters and a NUL; at most 512 characters
    dtDate = 2,        // int32 day number, day 1 = 1 January 0001
    dtBlob = 3,        // contents outside the record; 8 bytes in it
    dtBoolean = 4,     // uint16 0 or 1
    dtSmallInt = 5,    // int16
    dtInteger = 6,     // int32
    dtFloat = 7,       // IEEE double
    dtBcd = 8,         // TBcd, 34 bytes
    dtBytes = 9,       // declared number (1..512) of raw bytes
    dtTime = 10,       // int32 milliseconds since midnight
    dtTimestamp = 11,  // double: day number * 86,400,000 + milliseconds of the day
    dtWord = 12,       // uint16
    dtVarBytes = 15,   // as bytes
    dtLargeInt = 18,   // int64
};

enum EngineDataSubtype : uint8_t {
    dstNone = 0,
    dstMoney = 21,    // float shown as currency
    dstMemo = 22,     // BLOB of text
    dstGraphic = 26,  // BLOB of a picture
    dstAutoInc = 29,  // integer assigned by the engine
    dstFixed = 31,    // string whose trailing blanks belong to the value
    dstGuid = 50,     // GUID text of 38 characters
};

// One value of any type fits in a value buffer: 512 characters and the NUL.
constexpr size_t ValueBufferSize = 513;
using TValueBuffer = uint8_t[ValueBufferSize];
constexpr size_t MaxStringChars = 512;
constexpr size_t GuidTextLength = 38;

// Currency: a signed 64-bit count of ten-thousandths.
using Currency = int64_t;
constexpr Currency CurrencyScale = 10000;

// Decimal record as stored in records (TBcd, the data-access layer's
// record: Precision 0 means the value 0; the engine writes precision 32).

// Dates, times and timestamps.
constexpr int32_t DayOf18991230 = 693594;  // day number of 30 December 1899
constexpr int32_t MsecsPerDay = 86400000;

constexpr double TimestampOf(int32_t date, int32_t time) {
    return static_cast<double>(date) * MsecsPerDay + time;
}
// Whether a timestamp, in whole milliseconds, falls on a day that a date can
// hold; the timestamp of every date does.
bool IsTimestampInDateRange(double timestamp);
int32_t DateOfTimestamp(double timestamp);  // whole days
int32_t TimeOfTimestamp(double timestamp);  // milliseconds of the day
// A time handed on as a timestamp stands on 30 December 1899.
constexpr double TimestampOfTime(int32_t time) { return TimestampOf(DayOf18991230, time); }

// Size of a value buffer for the type: string of subtype 50: 39; other
// strings, BLOB, bytes, varbytes: 513; date, integer, time: 4; boolean,
// smallint, word: 2; float, timestamp, largeint: 8; BCD: 34; other codes: 0.
uint16_t DataTypeValueSize(uint8_t type, uint8_t subtype);

// The shape of a field that sizes and key building need. Tables fill it from
// their field definitions.
struct TFieldShape {
    uint8_t DataType = dtUntyped;
    uint8_t DataSubtype = dstNone;
    uint16_t DeclaredLength = 0;  // characters of a string, bytes of a bytes field
    uint8_t DeclaredScale = 0;
    uint16_t Size = 0;  // bytes the field takes in a record
    uint8_t Scale = 0;  // stored scale
};

// Size of the field in a record from its type and declared length: string:
// length + 1; date, integer, time: 4; BLOB, float, timestamp, largeint: 8;
// boolean, smallint, word: 2; BCD: 34; bytes and varbytes: the declared
// length; other types 0. Also copies the declared scale (CopyFieldScale).
void ComputeFieldPhysicalSize(TFieldShape& field);
void CopyFieldScale(TFieldShape& field);
