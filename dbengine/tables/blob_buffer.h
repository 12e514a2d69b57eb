#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/core/safe_object.h"
#include "dbengine/tables/data_file.h"

class TDataCursor;

// An open BLOB: the whole value of one BLOB field in memory.
//
// BLOB field in a stored record (after the field's null-flag byte)
//   1   4   first block of the value's chain (0 when empty)
//   5   4   revision of the stored value, equal in every block of its chain
// The null flag is 1 exactly when the value is not empty. While the value
// is open in a cursor, bytes 1-4 of the field in that cursor's record
// buffer hold the negated handle of this object instead of the block.
//
// Invariants: the value is marked modified whenever its size changes or
// bytes are put into it; a write stores only modified values and clears
// the mark. A failed write leaves the mark set, so the value is written
// again by the next attempt; blocks already rewritten carry the new
// revision.
class TBlobBuffer : public TSafeObject {
public:
    explicit TBlobBuffer(TDataCursor* cursor) : Cursor(cursor) {}

    int32_t Size() const { return int32_t(Value.size()); }
    // Marks the value modified when the size changes; grown bytes are zero.
    void SetSize(int32_t n);
    void AddRef() { ++OpenCount; }
    void Release() {
        if (OpenCount > 0) --OpenCount;
    }
    void KeepOpenedValue() { OpenedValue = Value; }
    // The stored form of the value (compressed at the field's level, when
    // it has one), and back.
    std::vector<uint8_t> Compress() const;
    void Decompress();
    int32_t Handle32() const { return int32_t(Handle()); }
    uint8_t CompressionLevel() const { return FieldDef.GetCompression(); }

    TDataCursor* Cursor;
    bool Modified = false;
    int32_t Revision = 0;
    int32_t RecordNumber = 0;
    TFieldDefinition FieldDef;
    int32_t FirstBlock = 0;
    std::vector<uint8_t> Value;
    std::vector<uint8_t> OpenedValue;
    uint8_t Mode = 1;  // 1 read, 2 read and write
    uint16_t OpenCount = 0;
    bool AutoFree = false;
    int32_t ServerHandle = 0;
};
