#pragma once

#include <cstdint>

#include "platform/base/streams.h"
#include "platform/data/db_types.h"

class TBlobField;
class TIsamDataSet;

// A stream on the value of a BLOB field of the record a dataset shows in its
// current state, through the cursor's open BLOB of that record buffer.
//  - Read at Position returns the bytes there (fewer at the end of the
//    value, 0 at or past it, where Position stays).
//  - A stream that writes needs the edit or insert state; write mode
//    empties the value first. A modified value stays open in the record
//    buffer until the record is posted or cancelled, and later streams on
//    the field share it; an unmodified one is released with the stream.
//  - Opening for reading a record another user changed refreshes the
//    dataset and tries once more.
class TIsamBlobStream : public TStream {
public:
    TIsamBlobStream(TBlobField* field, TBlobStreamMode mode);
    ~TIsamBlobStream() override;
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t Size() override { return GetBlobSize(); }
    void Truncate();
    std::int64_t GetBlobSize();
    bool Opened() const { return opened_; }

private:
    TBlobField* field_;
    TIsamDataSet* dataSet_;
    uint8_t* record_ = nullptr;
    int32_t fieldNo_ = 0;
    bool opened_ = false;
    bool modified_ = false;
    std::int64_t position_ = 0;
};
