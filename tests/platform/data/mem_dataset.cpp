/*
 * Serves rows held in a vector through the record-buffer calls of TDataSet. A buffer holds the
 * field slots, then the calculated fields, then an Info block with row id, record number and
 * bookmark flag. InternalOpen lays out the slots, GetRecord moves cursor_ and has Fill copy a row
 * out, and InternalPost writes the active buffer back. Field access goes through ActiveRecBuf,
 * which picks the buffer by state, so filtering and searching set filterBuffer_ and the dsFilter
 * state together. BLOB values live beside the image, and edits to them wait in pendingBlobs_ until
 * the post.
 */
#include "mem_dataset.h"

#include <cstdlib>

namespace {

// A stream on one BLOB value of the dataset's active record; a writing
// stream hands its bytes back when it goes.
class TMemBlobStream : public TMemoryStream {
public:
    TMemBlobStream(TMemDataSet* dataSet, TField* field, TBlobStreamMode mode)
        : dataSet_(dataSet), field_(field), mode_(mode) {
        // A stream opened with bmWrite starts empty, so what is written replaces the whole value;
        // the other modes start with the present value and are rewound to its first byte.
        if (mode != bmWrite) {
            std::string v = dataSet->BlobValue(field->FieldNo());
            if (!v.empty()) Write(v.data(), int64_t(v.size()));
            SetPosition(0);
        }
    }
    ~TMemBlobStream() override {
        if (mode_ == bmRead) return;
        std::string bytes(reinterpret_cast<const char*>(Memory()), size_t(Size()));
        // The bytes are stored before the change event goes out, so whoever reacts to the event
        // already reads the new value.
        dataSet_->SetPendingBlob(field_->FieldNo(), bytes);
        static_cast<TBlobField*>(field_)->SetModified(true);
        dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    }

private:
    TMemDataSet* dataSet_;
    TField* field_;
    TBlobStreamMode mode_;
};

}  // namespace

// The bookkeeping sits after the record image and the calculated fields, at
// the next offset its alignment allows.
size_t TMemDataSet::InfoOffset() const {
    const size_t end = size_t(imageSize_ + CalcFieldsSize());
    // Rounds up to a multiple of the alignment: with an alignment of 4, an end of 10 gives 12, and
    // 12 stays 12.
    return (end + alignof(Info) - 1) / alignof(Info) * alignof(Info);
}

TMemDataSet::Info& TMemDataSet::InfoOf(TRecordBuffer buffer) const {
    return *reinterpret_cast<Info*>(buffer + InfoOffset());
}

// Null means that there is no record to read, which GetFieldData reports as a null field and
// BlobValue as an empty string.
TRecordBuffer TMemDataSet::ActiveRecBuf() const {
    switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filterBuffer_;
    case dsOldValue: return oldImage_.empty() ? nullptr : const_cast<uint8_t*>(oldImage_.data());
    default: return nullptr;
    }
}

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
    Calls.push_back("AllocRecordBuffer");
    // Zeroed memory makes each field start as null, since a slot's first byte is its "has a value"
    // flag. The size depends on the layout, so InternalOpen must have run before.
    return static_cast<TRecordBuffer>(std::calloc(InfoOffset() + sizeof(Info), 1));
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    std::free(buffer);
    buffer = nullptr;
}

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
    // A bookmark is the row's id, not its index, so it still finds the row after earlier rows have
    // been deleted.
    std::memcpy(data, &InfoOf(buffer).id, sizeof(int32_t));
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(&InfoOf(buffer).id, data, sizeof(int32_t));
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return TBookmarkFlag(InfoOf(buffer).flag);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) { InfoOf(buffer).flag = value; }

// Ids come from a counter that only goes up, so at most one row matches; -1 means that the row is
// gone.
int TMemDataSet::IndexOfId(int32_t id) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return int(i);
    return -1;
}

// Asks the filter handler about one row. The handler reads fields as usual, and filterBuffer_ with
// the dsFilter state directs those reads to this row's image. A handler that leaves accept alone
// keeps the row. The former buffer and state are put back rather than cleared, because a handler
// may itself cause another call of Visible.
bool TMemDataSet::Visible(int index) {
    if (!Filtered() || !OnFilterRecord()) return true;
    TRecordBuffer saved = filterBuffer_;
    filterBuffer_ = rows_[size_t(index)].image.data();
    TDataSetState old = SetTempState(dsFilter);
    bool accept = true;
    try {
        OnFilterRecord()(this, accept);
    } catch (...) {
        // Without this an exception from the handler would leave the dataset in dsFilter, reading
        // from the tested row.
        RestoreState(old);
        filterBuffer_ = saved;
        throw;
    }
    RestoreState(old);
    filterBuffer_ = saved;
    return accept;
}

// The start row is tested too, so callers pass the neighbour of the cursor. With three rows and
// the middle one hidden, Step(1, 1) gives 2 and Step(1, -1) gives 0.
int TMemDataSet::Step(int start, int direction) {
    for (int i = start; i >= 0 && i < int(rows_.size()); i += direction)
        if (Visible(i)) return i;
    return direction > 0 ? int(rows_.size()) : -1;
}

void TMemDataSet::Fill(TRecordBuffer buffer, int index) {
    std::memcpy(buffer, rows_[size_t(index)].image.data(), size_t(imageSize_));
    Info& info = InfoOf(buffer);
    info.flag = bfCurrent;
    info.id = rows_[size_t(index)].id;
    int recNo = 0;
    // The record number counts visible rows from 1: if row 1 of rows 0 to 3 is hidden, row 3 gets
    // number 3.
    for (int i = 0; i <= index; ++i)
        if (Visible(i)) ++recNo;
    info.recNo = recNo;
    // Comes last, so that the fields and the record number are in the buffer before anything is
    // calculated from them.
    GetCalcFields(buffer);
}

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    Calls.push_back(mode == gmNext    ? "GetRecord next"
                    : mode == gmPrior ? "GetRecord prior"
                                      : "GetRecord current");
    switch (mode) {
    case gmNext:
        // At the end cursor_ stays at the row count, one past the last row, so a following gmPrior
        // returns the last visible row. gmPrior parks it at -1 in the same way.
        cursor_ = Step(cursor_ + 1, 1);
        if (cursor_ >= int(rows_.size())) return grEOF;
        break;
    case gmPrior:
        cursor_ = Step(cursor_ - 1, -1);
        if (cursor_ < 0) return grBOF;
        break;
    case gmCurrent:
        // The cursor does not move here; a row that the filter now hides counts as an error, not
        // as a reason to search on.
        if (cursor_ < 0 || cursor_ >= int(rows_.size()) || !Visible(cursor_)) return grError;
        break;
    }
    Fill(buffer, cursor_);
    return grOK;
}

void TMemDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
    // The new row goes to the end with a fresh id and no BLOB values; cursor_ must point at it
    // afterwards, because InternalPost adds those values through cursor_.
    rows_.push_back(Row{nextId_++, std::vector<uint8_t>(buffer, buffer + imageSize_), {}});
    cursor_ = int(rows_.size()) - 1;
}

void TMemDataSet::InternalOpen() {
    Calls.push_back("InternalOpen");
    offsets_.clear();
    sizes_.clear();
    imageSize_ = 0;
    // Each slot is one flag byte and then the data; a BLOB has the flag alone. A 4-byte field, a
    // BLOB and a 2-byte field get the offsets 0, 5 and 6, and the image is 9 bytes long.
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        TFieldDef* def = FieldDefs().Items(i);
        int size = IsBlobFieldType(def->DataType()) ? 0 : FieldDataSize(def->DataType(), def->Size());
        offsets_.push_back(imageSize_);
        sizes_.push_back(size);
        imageSize_ += 1 + size;
    }
    // Rows outlive a close, so their images are fitted to the layout just computed; bytes added
    // here are zero.
    for (Row& r : rows_) r.image.resize(size_t(imageSize_));
    if (DefaultFields()) CreateFields();
    BindFields(true);
    BookmarkSize = sizeof(int32_t);
    // Before the first row, so that the first gmNext starts its search at index 0.
    cursor_ = -1;
    open_ = true;
}

void TMemDataSet::InternalClose() {
    Calls.push_back("InternalClose");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
}

void TMemDataSet::InternalDelete() {
    Calls.push_back("InternalDelete");
    // The next row slides into the place of the deleted one. If the last row went, cursor_ equals
    // the row count and gmCurrent reports grError.
    rows_.erase(rows_.begin() + cursor_);
}

void TMemDataSet::InternalFirst() {
    Calls.push_back("InternalFirst");
    cursor_ = -1;
}

void TMemDataSet::InternalLast() {
    Calls.push_back("InternalLast");
    cursor_ = int(rows_.size());
}

void TMemDataSet::InternalGotoBookmark(const void* bookmark) {
    int32_t id;
    std::memcpy(&id, bookmark, sizeof(id));
    int at = IndexOfId(id);
    // A bookmark of a deleted row raises, whereas InternalSetToRecord leaves the cursor where it
    // is when the id is unknown.
    if (at < 0) DatabaseError(DbText::RecordNotFound);
    cursor_ = at;
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    int at = IndexOfId(InfoOf(buffer).id);
    if (at >= 0) cursor_ = at;
}

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
    Calls.push_back("InternalInitRecord");
    std::memset(buffer, 0, size_t(imageSize_));
    pendingBlobs_.clear();
}

void TMemDataSet::InternalEdit() {
    Calls.push_back("InternalEdit");
    // Keeps the field slots as they were before the edit; ActiveRecBuf hands them out in the
    // dsOldValue state.
    oldImage_.assign(ActiveBuffer(), ActiveBuffer() + imageSize_);
    pendingBlobs_.clear();
}

void TMemDataSet::InternalCancel() {
    Calls.push_back("InternalCancel");
    pendingBlobs_.clear();
}

void TMemDataSet::InternalPost() {
    Calls.push_back("InternalPost");
    // Goes before any change to rows_, so an exception from the base class leaves the stored rows
    // as they were.
    TDataSet::InternalPost();
    TRecordBuffer b = ActiveBuffer();
    if (State() == dsEdit) {
        rows_[size_t(cursor_)].image.assign(b, b + imageSize_);
    } else {
        InternalAddRecord(b, true);
    }
    // Runs after the row is stored, when cursor_ stands on it for an edit and an insert alike. An
    // empty value clears the flag, so an empty BLOB reads as null.
    for (auto& [fieldNo, value] : pendingBlobs_) {
        rows_[size_t(cursor_)].blobs[fieldNo] = value;
        rows_[size_t(cursor_)].image[size_t(FieldOffset(fieldNo))] = value.empty() ? 0 : 1;
    }
    pendingBlobs_.clear();
}

int TMemDataSet::GetRecNo() const {
    TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!b || IsEmpty()) return 0;
    return InfoOf(b).recNo;
}

int TMemDataSet::GetRecordCount() const {
    // Visible switches the dataset's state while the handler runs, so it cannot be const; the
    // state is back in place when it returns.
    auto* self = const_cast<TMemDataSet*>(this);
    int n = 0;
    for (int i = 0; i < int(rows_.size()); ++i)
        if (self->Visible(i)) ++n;
    return n;
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) {
    std::memset(buffer + imageSize_, 0, size_t(CalcFieldsSize()));
}

bool TMemDataSet::BookmarkValid(const uint8_t* bookmark) {
    int32_t id;
    std::memcpy(&id, bookmark, sizeof(id));
    return IndexOfId(id) >= 0;
}

int TMemDataSet::CompareBookmarks(const uint8_t* b1, const uint8_t* b2) {
    // A null bookmark sorts before a real one, and two nulls are equal.
    if (!b1 || !b2) return b1 == b2 ? 0 : (b1 ? -1 : 1);
    int32_t a, b;
    std::memcpy(&a, b1, 4);
    std::memcpy(&b, b2, 4);
    int ia = IndexOfId(a), ib = IndexOfId(b);
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}

// Returns false for a null field and then leaves the buffer untouched; a null buffer just asks
// whether there is a value. Fields numbered from 1 lie in the image, the others in the calculated
// part behind it.
bool TMemDataSet::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer rec = ActiveRecBuf();
    if (!rec) return false;
    if (field->FieldNo() > 0) {
        const uint8_t* slot = rec + FieldOffset(field->FieldNo());
        if (field->IsBlob()) {
            // While editing, a pending value decides, because the slot's flag is not brought in
            // line with it until the post.
            if (State() == dsEdit || State() == dsInsert) {
                auto it = pendingBlobs_.find(field->FieldNo());
                if (it != pendingBlobs_.end()) return !it->second.empty();
            }
            return slot[0] != 0;
        }
        if (slot[0] && buffer) std::memcpy(buffer, slot + 1, size_t(sizes_[size_t(field->FieldNo() - 1)]));
        return slot[0] != 0;
    }
    // The images used in these two states end after the field slots, so there is no calculated
    // part to read.
    if (State() == dsOldValue || State() == dsFilter) return false;
    const uint8_t* calc = rec + imageSize_ + field->Offset();
    if (calc[0] && buffer) std::memcpy(buffer, calc + 1, size_t(field->DataSize()));
    return calc[0] != 0;
}

void TMemDataSet::SetFieldData(TField* field, const void* buffer) {
    TDataSetState s = State();
    if (s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsFilter && s != dsNewValue)
        DatabaseError(DbText::NotEditing);
    TRecordBuffer rec = ActiveRecBuf();
    if (field->FieldNo() < 1) {
        uint8_t* calc = rec + imageSize_ + field->Offset();
        calc[0] = buffer ? 1 : 0;
        if (buffer) std::memcpy(calc + 1, buffer, size_t(field->DataSize()));
    } else {
        // While fields are being calculated, only the calculated ones may be set.
        if (s == dsCalcFields) DatabaseError(DbText::NotEditing);
        if (field->ReadOnly() && s != dsFilter) DatabaseErrorFmt(DbText::FieldReadOnly, field->DisplayName());
        // Comes before the slot is touched, so an exception from the check leaves the old value in
        // place.
        field->Validate(buffer);
        uint8_t* slot = rec + FieldOffset(field->FieldNo());
        slot[0] = buffer ? 1 : 0;
        size_t n = size_t(sizes_[size_t(field->FieldNo() - 1)]);
        if (buffer)
            std::memcpy(slot + 1, buffer, n);
        else
            std::memset(slot + 1, 0, n);
    }
    // Given the states let in above, this leaves dsEdit and dsInsert.
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

std::string TMemDataSet::BlobValue(int fieldNo) {
    if (State() == dsEdit || State() == dsInsert) {
        auto it = pendingBlobs_.find(fieldNo);
        if (it != pendingBlobs_.end()) return it->second;
        // A new record has no stored row to fall back on.
        if (State() == dsInsert) return "";
    }
    TRecordBuffer rec = ActiveRecBuf();
    if (!rec) return "";
    // Looks the row up by the buffer's own id, because cursor_ may stand on another row while
    // buffers are being filled.
    int at = IndexOfId(InfoOf(rec).id);
    if (at < 0) return "";
    auto it = rows_[size_t(at)].blobs.find(fieldNo);
    return it == rows_[size_t(at)].blobs.end() ? "" : it->second;
}

std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    if (mode != bmRead && State() != dsEdit && State() != dsInsert) DatabaseError(DbText::NotEditing);
    if (mode != bmRead) {
        // The null flag of the slot follows the value when the record is posted.
        TRecordBuffer rec = ActiveRecBuf();
        rec[FieldOffset(field->FieldNo())] = 1;
    }
    return std::make_unique<TMemBlobStream>(this, field, mode);
}

void TMemDataSet::SetFiltered(bool value) {
    TDataSet::SetFiltered(value);
    // The current row may be hidden now, and record numbers in the buffers were counted under the
    // old setting.
    if (Active()) First();
}

bool TMemDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    // Reading ahead can leave cursor_ away from the active record, and the start below is counted
    // from cursor_.
    UpdateCursorPos();
    CursorPosChanged();
    int start = restart ? (goForward ? 0 : RowCount() - 1) : cursor_ + (goForward ? 1 : -1);
    int at = Step(start, goForward ? 1 : -1);
    // Step answers -1 or the row count when nothing is left; cursor_ then keeps its place and no
    // scroll event fires.
    bool found = at >= 0 && at < RowCount();
    if (found) {
        if (BeforeScroll) BeforeScroll(this);
        cursor_ = at;
        Resync({rmExact, rmCenter});
        if (AfterScroll) AfterScroll(this);
    }
    SetFound(found);
    return found;
}

// Returns the index of the first visible row whose fields all match, or -1, without moving
// cursor_. The fields are read straight from each row's image, by the same switch to dsFilter that
// Visible uses.
int TMemDataSet::LocateIndex(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    for (int i = 0; i < RowCount(); ++i) {
        if (!Visible(i)) continue;
        filterBuffer_ = rows_[size_t(i)].image.data();
        TDataSetState old = SetTempState(dsFilter);
        bool match = true;
        for (size_t k = 0; k < fields.size() && match; ++k) {
            // An array supplies one value per field in the order of keyFields; a single value is
            // compared with each field named.
            const Variant& v = keyValues.IsArray() ? keyValues[int(k)] : keyValues;
            match = FieldMatchesValue(*fields[k], v, options);
        }
        RestoreState(old);
        filterBuffer_ = nullptr;
        if (match) return i;
    }
    return -1;
}

bool TMemDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    if (BeforeScroll) BeforeScroll(this);
    int at = LocateIndex(keyFields, keyValues, options);
    if (at < 0) return false;
    // Must be set before Resync, which refills the buffers around the cursor.
    cursor_ = at;
    Resync({rmExact, rmCenter});
    if (AfterScroll) AfterScroll(this);
    return true;
}

// Reads the results from the found row's image, so the active record stays where it is. No match
// gives Null, one result field gives its plain value, and several give an array in the order of
// resultFields.
Variant TMemDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                            const std::string& resultFields) {
    int at = LocateIndex(keyFields, keyValues, {});
    if (at < 0) return Variant::Null();
    std::vector<TField*> fields;
    GetFieldList(fields, resultFields);
    filterBuffer_ = rows_[size_t(at)].image.data();
    TDataSetState old = SetTempState(dsFilter);
    std::vector<Variant> values;
    for (TField* f : fields) values.push_back(f->Value());
    RestoreState(old);
    filterBuffer_ = nullptr;
    return values.size() == 1 ? values[0] : Variant(std::move(values));
}
