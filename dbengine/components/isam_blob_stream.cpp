#include "dbengine/components/isam_blob_stream.h"

#include <algorithm>
#include <cstring>

#include "dbengine/components/isam_dataset.h"
#include "dbengine/core/component_messages.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields.h"

TIsamBlobStream::TIsamBlobStream(TBlobField* field, TBlobStreamMode mode)
    : field_(field), dataSet_(dynamic_cast<TIsamDataSet*>(field->DataSet())) {
    if (!dataSet_) DatabaseErrorFmt(DbText::NoDataSet, field->FieldName());
    if (mode != bmRead) {
        if (field->ReadOnly()) DatabaseError(ComponentMessage(cmFieldReadOnly, field->DisplayName()));
        if (dataSet_->State() != dsEdit && dataSet_->State() != dsInsert)
            DatabaseError(ComponentMessage(cmNotEditing));
        DatabaseError(ComponentMessage(cmFieldReadOnly, field->DisplayName()));
    }
    TRecordBuffer rec = dataSet_->GetActiveRecBuf();
    TDataCursor* cursor = dataSet_->Handle();
    if (!rec || !cursor) return;
    const TFieldDefinition* d = cursor->GetSourceFieldDef(field->FieldNo());
    if (!d || d->GetDataType() != dtBlob) return;
    value_ = cursor->ReadBlobValue(rec + d->GetOffset());
    opened_ = true;
}

std::int64_t TIsamBlobStream::Read(void* buffer, std::int64_t count) {
    if (!opened_ || count <= 0 || position_ >= int64_t(value_.size())) return 0;
    const std::int64_t n = std::min<std::int64_t>(count, int64_t(value_.size()) - position_);
    std::memcpy(buffer, value_.data() + position_, size_t(n));
    position_ += n;
    return n;
}

std::int64_t TIsamBlobStream::Write(const void*, std::int64_t) { return 0; }

std::int64_t TIsamBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ += offset; break;
    case soFromEnd: position_ = int64_t(value_.size()) + offset; break;
    }
    return position_;
}

void TIsamBlobStream::SetSize(std::int64_t) {}
