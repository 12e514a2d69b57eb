/*
 * Maps stream calls onto the cursor's BLOB functions for one field of one record buffer. The
 * constructor picks the buffer from the dataset's state and opens the BLOB, or joins the one a
 * modified field already holds open; reads, writes and truncation then work at position_. The
 * destructor passes a change on to the field and dataset, and releases the BLOB when nothing holds
 * it. Without a record or cursor the stream stays unopened, and its data calls do nothing.
 */
#include "dbengine/components/isam_blob_stream.h"

#include <algorithm>
#include <limits>

#include "dbengine/components/isam_dataset.h"
#include "dbengine/core/component_messages.h"
#include "dbengine/core/errors.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields.h"

namespace {

// In the filter and old-value states the dataset works on other record buffers than the one being
// edited, so the field's Modified flag says nothing about a BLOB open there.
bool SharesModifiedBlob(const TIsamDataSet* dataSet, const TBlobField* field) {
    return dataSet->State() != dsFilter && dataSet->State() != dsOldValue && field->Modified();
}

}  // namespace

TIsamBlobStream::TIsamBlobStream(TBlobField* field, TBlobStreamMode mode)
    : field_(field), dataSet_(dynamic_cast<TIsamDataSet*>(field->DataSet())), fieldNo_(field->FieldNo()) {
    if (!dataSet_) DatabaseErrorFmt(DbText::NoDataSet, field->FieldName());
    bool retry = true;
    for (;;) {
        // Fetched anew on each pass, because the refresh below may change which record and buffer
        // are active.
        record_ = dataSet_->GetActiveRecBuf();
        TDataCursor* cursor = dataSet_->Handle();
        if (!record_ || !cursor) return;
        if (SharesModifiedBlob(dataSet_, field_)) {
            opened_ = true;
            break;
        }
        if (mode != bmRead) {
            if (field->ReadOnly()) DatabaseError(ComponentMessage(cmFieldReadOnly, field->DisplayName()));
            if (dataSet_->State() != dsEdit && dataSet_->State() != dsInsert)
                DatabaseError(ComponentMessage(cmNotEditing));
        }
        try {
            int32_t size = 0;
            cursor->OpenBlob(fieldNo_, record_, false, size, true, false, mode == bmRead ? 1 : 2);
        } catch (const EIsamEngineError& e) {
            // Only a read is tried again, and only once: retry is cleared before the refresh, so a
            // second failure of the same kind is raised.
            if (e.ErrorCode() == ISAM_KEYORRECDELETED && mode == bmRead && retry) {
                retry = false;
                dataSet_->Refresh();
                continue;
            }
            throw;
        }
        opened_ = true;
        break;
    }
    // position_ is still 0 here, so truncating at it empties the value.
    if (mode == bmWrite) Truncate();
}

TIsamBlobStream::~TIsamBlobStream() {
    if (!opened_) return;
    try {
        // The flag is set before the test below, so a BLOB this stream changed counts as modified
        // and stays open for the post.
        if (modified_) field_->SetModified(true);
        const TDataSetState s = dataSet_->State();
        if (s == dsFilter || s == dsOldValue || !field_->Modified())
            if (dataSet_->Handle()) dataSet_->Handle()->FreeBlob(fieldNo_, record_, 0, false);
        if (modified_) dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (...) {
        // A failure here is not passed on out of the stream's end.
    }
}

std::int64_t TIsamBlobStream::Read(void* buffer, std::int64_t count) {
    if (!opened_ || count <= 0 || !dataSet_->Handle()) return 0;
    // The cursor counts in 32 bits, so one call moves at most 2147483647 bytes; the result tells
    // the caller how many were moved.
    const int32_t want = int32_t(std::min<std::int64_t>(count, std::numeric_limits<int32_t>::max()));
    int32_t got = 0;
    try {
        dataSet_->Handle()->GetBlob(fieldNo_, record_, false, got, want, buffer, int32_t(position_));
    } catch (const EIsamEngineError& e) {
        if (e.ErrorCode() == ISAM_INVALIDBLOBOFFSET) return 0;
        // Reaching the end of the value is a short read: got holds the bytes delivered before it.
        if (e.ErrorCode() != ISAM_ENDOFBLOB) throw;
    }
    position_ += got;
    return got;
}

std::int64_t TIsamBlobStream::Write(const void* buffer, std::int64_t count) {
    if (!opened_ || count <= 0 || !dataSet_->Handle()) return 0;
    const int32_t n = int32_t(std::min<std::int64_t>(count, std::numeric_limits<int32_t>::max()));
    dataSet_->Handle()->PutBlob(fieldNo_, record_, false, n, buffer, int32_t(position_));
    position_ += n;
    modified_ = true;
    return n;
}

std::int64_t TIsamBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ += offset; break;
    // The offset is added to the size, so -4 on a 10-byte value gives position 6.
    case soFromEnd: position_ = GetBlobSize() + offset; break;
    }
    return position_;
}

void TIsamBlobStream::SetSize(std::int64_t newSize) {
    // Truncate cuts at position_, so the position moves to the new size and stays there.
    position_ = newSize;
    Truncate();
}

void TIsamBlobStream::Truncate() {
    if (!opened_ || !dataSet_->Handle()) return;
    dataSet_->Handle()->TruncateBlob(fieldNo_, record_, false, int32_t(position_));
    modified_ = true;
}

std::int64_t TIsamBlobStream::GetBlobSize() {
    if (!opened_ || !dataSet_->Handle()) return 0;
    int32_t size = 0;
    dataSet_->Handle()->GetBlobSize(fieldNo_, record_, false, size);
    return size;
}
