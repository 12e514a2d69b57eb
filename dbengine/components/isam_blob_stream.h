#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/streams.h"
#include "platform/data/db_types.h"

class TBlobField;
class TIsamDataSet;

// A stream on the value of a BLOB field of the record a dataset shows in its
// current state. Reading takes the whole value when the stream is made: a
// read of Count bytes at Position returns what lies there (fewer at the
// end) and moves on; at or past the end it returns 0 and Position stays.
// A stream that would write is refused ("Field '%s' cannot be modified")
// until the record's BLOB values can be changed in place, so no written
// value is dropped silently.
class TIsamBlobStream : public TStream {
public:
    TIsamBlobStream(TBlobField* field, TBlobStreamMode mode);
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t Size() override { return int64_t(value_.size()); }
    bool Opened() const { return opened_; }

private:
    TBlobField* field_;
    TIsamDataSet* dataSet_;
    bool opened_ = false;
    std::int64_t position_ = 0;
    std::vector<uint8_t> value_;
};
