/*
 * Implements a dataset over an engine cursor: the base class drives opening, fetching and editing,
 * and the overrides here turn those steps into cursor calls. Record buffers share one layout, and
 * GetActiveRecBuf picks by dataset state the buffer that field reads and writes go to. Key search,
 * ranges, filters and Locate build on this, switching the state for a moment so that ordinary
 * field assignments land in a key or search buffer. TIsamDBDataSet adds the database, taken from
 * its session before the cursor opens and given back after it closes.
 */
#include "dbengine/components/isam_dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "dbengine/components/components_unit.h"
#include "dbengine/components/isam_blob_stream.h"
#include "dbengine/components/isam_database.h"
#include "dbengine/components/isam_defs.h"
#include "dbengine/components/isam_engine.h"
#include "dbengine/components/isam_session.h"
#include "dbengine/core/component_messages.h"
#include "dbengine/core/errors.h"
#include "platform/os/locale.h"

namespace {

constexpr int32_t RecordInfoSize = 5;  // RecNo (int32) and the bookmark flag

// Being noreturn lets a function such as GetIndexField end with it and return no value on that
// path.
[[noreturn]] void Refuse(TComponentMessage message, std::string_view arg = {}) {
    DatabaseError(ComponentMessage(message, arg));
}

// Restores a temporary state when the scope ends.
class TTempState {
public:
    // The caller has already switched the state and hands over the former one, so this object
    // belongs directly after SetTempState; an exception in between would leave the temporary state
    // in force.
    TTempState(TDataSet* dataSet, TDataSetState saved, void (*restore)(TDataSet*, TDataSetState))
        : dataSet_(dataSet), saved_(saved), restore_(restore) {}
    ~TTempState() { restore_(dataSet_, saved_); }
    // A copy would restore the state a second time, so copying is switched off.
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

private:
    TDataSet* dataSet_;
    TDataSetState saved_;
    void (*restore_)(TDataSet*, TDataSetState);
};

}  // namespace

// --- TIsamDataSet ---

TIsamDataSet::TIsamDataSet(TComponent* owner) : TDataSet(owner) {}

TIsamDataSet::~TIsamDataSet() {
    try {
        Close();
    } catch (...) {}
    // A cursor that Close left behind goes through DestroyCursor, because one owned by an SQL
    // result must be let go and not deleted by the unique_ptr.
    if (cursor_) DestroyCursor();
}

void TIsamDataSet::SetAutoDisplayLabels(bool value) {
    // Switching labels off leaves those already set, since ApplyDisplayLabels then returns at
    // once.
    if (value == autoDisplayLabels_) return;
    autoDisplayLabels_ = value;
    ApplyDisplayLabels();
}

// The bytes are copied because the information may start at any offset, such as 13, where reading
// an int32 in place would be misaligned.
TIsamDataSet::TRecordInfo TIsamDataSet::ReadInfo(const uint8_t* buffer) const {
    TRecordInfo info{};
    std::memcpy(&info.RecNo, buffer + recordInfoOffset_, 4);
    info.Flag = buffer[recordInfoOffset_ + 4];
    return info;
}

void TIsamDataSet::WriteInfo(uint8_t* buffer, const TRecordInfo& info) const {
    std::memcpy(buffer + recordInfoOffset_, &info.RecNo, 4);
    buffer[recordInfoOffset_ + 4] = info.Flag;
}

// --- buffers ---

TRecordBuffer TIsamDataSet::AllocRecordBuffer() { return new uint8_t[size_t(recordBufferSize_)](); }

void TIsamDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

// A buffer holds the engine record, the calculated fields, the record information and the
// bookmark, in this order. With a 100-byte record, 20 calculated bytes and a 12-byte key, the
// information starts at 120, the bookmark at 125, and the buffer is 137 bytes. It must run again
// whenever one of the sizes changes, as SwitchToIndex does for the bookmark.
void TIsamDataSet::ComputeBufferLayout() {
    recordInfoOffset_ = recordSize_ + CalcFieldsSize();
    bookmarkOffset_ = recordInfoOffset_ + RecordInfoSize;
    recordBufferSize_ = bookmarkOffset_ + BookmarkSize;
}

void TIsamDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
    std::memcpy(data, buffer + bookmarkOffset_, size_t(BookmarkSize));
}

void TIsamDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(buffer + bookmarkOffset_, data, size_t(BookmarkSize));
}

TBookmarkFlag TIsamDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return TBookmarkFlag(ReadInfo(buffer).Flag);
}

void TIsamDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
    // Writes the flag byte alone, so the record number stored before it stays.
    buffer[recordInfoOffset_ + 4] = uint8_t(value);
}

// Decides for each state which record the fields see, and so where GetFieldData, SetFieldData and
// BLOB streams work. Null means there is no record to use: an empty dataset while browsing, a key
// or old-value buffer that is not allocated, or a state not listed. Callers must test for it.
TRecordBuffer TIsamDataSet::GetActiveRecBuf() const {
    switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsSetKey: return keyBuffer_ ? keyBuffer_->Record.data() : nullptr;
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filterBuffer_;
    case dsOldValue: return oldValueBuffer_.empty() ? nullptr : const_cast<uint8_t*>(oldValueBuffer_.data());
    default: return nullptr;
    }
}

void TIsamDataSet::ClearCalcFields(TRecordBuffer buffer) {
    // Clears just the part between the engine record and the record information.
    std::memset(buffer + recordSize_, 0, size_t(CalcFieldsSize()));
}

// --- opening and closing ---

void TIsamDataSet::OpenCursor(bool infoQuery) {
    if (!cursor_) {
        TDataCursor* made = CreateCursor();
        if (!made) Refuse(cmCreateTableHandle);
        // CreateCursor may have stored the cursor in cursor_ itself. Resetting a unique_ptr to the
        // pointer it already holds would delete the cursor in use.
        if (made != cursor_.get()) cursor_.reset(made);
    }
    TDataSet::OpenCursor(infoQuery);
}

void TIsamDataSet::CloseCursor() {
    // The base closes first, while the cursor is still there for the steps it runs.
    TDataSet::CloseCursor();
    if (cursor_) DestroyCursor();
}

void TIsamDataSet::DestroyCursor() {
    if (!cursor_) return;
    // cursor_ is emptied before the cursor closes, so code reached from Close finds the dataset
    // without a cursor.
    std::unique_ptr<TDataCursor> cursor = std::move(cursor_);
    if (cursor->SqlSource) {
        (void)cursor.release();  // an SQL result's cursor belongs to its result set
        return;
    }
    cursor->Close();
}

// Prepares everything that depends on the cursor, in a fixed order. Record and key sizes come
// first, then the fields, because the calculated size enters the buffer layout; the old-value and
// key buffers need those sizes, and the index and filters come last, on a cursor set to its
// beginning.
void TIsamDataSet::InternalOpen() {
    if (!cursor_) return;
    recordSize_ = cursor_->GetRecordSize();
    BookmarkSize = cursor_->GetKeySize();
    canModify_ = !cursor_->ReadOnly;
    // Marks the definitions as stale, so that Update builds them from this cursor and keeps none
    // from an earlier opening.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    GetIndexInfo();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    ApplyDisplayLabels();
    ApplyFieldOrigins();
    ComputeBufferLayout();
    oldValueBuffer_.assign(size_t(recordBufferSize_), 0);
    AllocKeyBuffers();
    cursor_->SetToBegin();
    ApplyIndex();
    // The filters are created even when Filtered is off, because FindRecord borrows them; only
    // activating them depends on Filtered.
    if (!Filter().empty()) exprFilter_ = CreateExprFilter(Filter(), FilterOptions());
    if (OnFilterRecord()) funcFilter_ = CreateFuncFilter();
    if (Filtered()) ActivateFilters();
}

void TIsamDataSet::InternalClose() {
    // The cursor discards its filters when it closes.
    exprFilter_ = funcFilter_ = nullptr;
    filterRecord_.clear();
    // Also clears keyBuffer_, which points into the vector being emptied.
    FreeKeyBuffers();
    oldValueBuffer_.clear();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    indexFieldCount_ = 0;
    canModify_ = false;
}

void TIsamDataSet::DoBeforeClose() {
    // Settles a pending edit or key entry while the dataset is still open.
    CheckBrowseMode();
    TDataSet::DoBeforeClose();
}

// --- field definitions ---

void TIsamDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TIsamDataSet::InternalInitFieldDefs() {
    if (!cursor_) return;
    ClearFieldDefs();
    // Engine field numbers start at 1, so the loop includes the count itself.
    for (int32_t n = 1; n <= cursor_->GetFieldCount(); ++n) {
        const TFieldDefinition& def = *cursor_->FieldDefByNumber(n);
        TFieldType type;
        int size;
        GetFieldDefInfo(def, type, size);
        AddFieldDef(n, def, type, size);
    }
}

void TIsamDataSet::AddFieldDef(int fieldNo, const TFieldDefinition& def, TFieldType type, int size) {
    // A field whose type has no counterpart is left out. The definition therefore carries the
    // engine's number and not its position: with field 2 left out, the list holds numbers 1 and 3.
    if (type == ftUnknown) return;
    TFieldDefs& defs = FieldDefs();
    WithinUpdate(&defs, [&] {
        TFieldDef* item = defs.AddFieldDef();
        item->SetName(def.GetName());
        item->SetDataType(type);
        item->SetSize(size);
        item->SetRequired(def.GetRequired());
        item->SetFieldNo(fieldNo);
    });
}

void TIsamDataSet::GetFieldDefInfo(const TFieldDefinition& def, TFieldType& type, int& size) {
    type = EngineToFieldType(def.GetDataType(), def.GetDataSubtype());
    size = type == ftUnknown
               ? 0
               : EngineFieldSize(def.GetDataType(), def.GetDeclaredSize(), def.GetDeclaredDecimals());
}

void TIsamDataSet::ApplyDisplayLabels() {
    if (!cursor_ || !autoDisplayLabels_) return;
    for (int i = 0; i < FieldCount(); ++i) {
        TField* f = Fields().Fields(i);
        // Calculated and lookup fields, and those without an engine number, have no definition in
        // the cursor to take a label from.
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup || f->FieldNo() < 1) continue;
        const TFieldDefinition* d = cursor_->GetSourceFieldDef(f->FieldNo());
        if (d && !d->GetDescription().empty()) f->SetDisplayLabel(d->GetDescription());
    }
}

void TIsamDataSet::ApplyFieldOrigins() {
    if (!cursor_) return;
    for (int i = 0; i < FieldCount(); ++i) {
        TField* f = Fields().Fields(i);
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup || f->FieldNo() < 1) continue;
        const TFieldDefinition* d = cursor_->GetSourceFieldDef(f->FieldNo());
        // The origin reads as table and field, such as "Orders.Total", with the name from the
        // source definition even if the dataset's field is called otherwise.
        if (d) f->SetOrigin(cursor_->TableName + "." + d->GetName());
    }
}

// --- fetching ---

TGetResult TIsamDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    // Fetches one record into the buffer and completes it: engine record, record information,
    // calculated fields, bookmark. Engine failures arrive as return codes or as exceptions; both
    // are brought to one code, so the ends of the data and errors are handled in one place.
    if (!cursor_) return grError;
    int code = 0;
    std::exception_ptr failure;
    try {
        // A remote cursor reads ahead as many records as the buffers hold.
        cursor_->RecordsPerRequest = std::max(1, BufferCount());
        switch (mode) {
        case gmCurrent: code = cursor_->GetCurrentRecord(buffer, false); break;
        case gmNext: code = cursor_->GetNextRecord(buffer); break;
        case gmPrior: code = cursor_->GetPriorRecord(buffer); break;
        }
    } catch (const EIsamEngineError& e) {
        code = e.ErrorCode();
        failure = std::current_exception();
    } catch (...) {
        // A failure that is not an engine error also gets a non-zero code, so it takes the same
        // way out.
        code = 11047;
        failure = std::current_exception();
    }
    // The ends are tested before doCheck, so running off either end is an answer and raises
    // nothing, even when the cursor reported it by exception.
    if (code == ISAM_BOF) return grBOF;
    if (code == ISAM_EOF) return grEOF;
    if (code != 0) {
        if (doCheck) {
            // The caught exception is raised again unchanged; only a plain return code needs Fail
            // to make an error of it.
            if (failure) std::rethrow_exception(failure);
            cursor_->Fail(uint16_t(code));
        }
        return grError;
    }
    WriteInfo(buffer, TRecordInfo{cursor_->GetRecNo(), uint8_t(bfCurrent)});
    GetCalcFields(buffer);
    uint8_t* mark = buffer + bookmarkOffset_;
    // Cleared first, because the copy may be shorter than BookmarkSize and buffers are used again;
    // old bytes behind it would make equal bookmarks differ.
    std::memset(mark, 0, size_t(BookmarkSize));
    if (cursor_->IndexNumber != 128 && cursor_->CurrentPage != 0 &&
        cursor_->CurrentKey.size() >= size_t(BookmarkSize)) {
        // In key order the bookmark is the current key: copied without a
        // temporary per record.
        std::memcpy(mark, cursor_->CurrentKey.data(), size_t(BookmarkSize));
    } else {
        const std::vector<uint8_t> copy = cursor_->GetBookmark();
        std::memcpy(mark, copy.data(), std::min(copy.size(), size_t(BookmarkSize)));
    }
    return grOK;
}

int TIsamDataSet::GetNextRecords() {
    if (!cursor_) return 0;
    const int32_t saved = fetchBlockSize_;
    // Raised for this call so that one fetch can fill the buffers: with 20 buffers a block size of
    // 1 becomes 20, while 50 stays 50. The saved value is put back on both ways out.
    fetchBlockSize_ = std::max<int32_t>(BufferCount(), fetchBlockSize_);
    try {
        int n = TDataSet::GetNextRecords();
        fetchBlockSize_ = saved;
        return n;
    } catch (...) {
        fetchBlockSize_ = saved;
        throw;
    }
}

int TIsamDataSet::GetPriorRecords() {
    if (!cursor_) return 0;
    const int32_t saved = fetchBlockSize_;
    // The same raise as in GetNextRecords, for fetching backwards.
    fetchBlockSize_ = std::max<int32_t>(BufferCount(), fetchBlockSize_);
    try {
        int n = TDataSet::GetPriorRecords();
        fetchBlockSize_ = saved;
        return n;
    } catch (...) {
        fetchBlockSize_ = saved;
        throw;
    }
}

bool TIsamDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    // A record that is being inserted carries another flag than bfCurrent and has no stored record
    // to read.
    if (!cursor_ || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    // The cursor may have been moved since the last fetch, so it is set back to the active record
    // before reading.
    UpdateCursorPos();
    return cursor_->GetCurrentRecord(buffer, false) == 0;
}

// --- field data ---

bool TIsamDataSet::GetFieldData(int fieldNo, void* buffer) {
    TRecordBuffer rec = GetActiveRecBuf();
    if (!rec || !cursor_) return false;
    // The cursor answers whether the field is null, the dataset whether it has a value, hence the
    // negation.
    return !cursor_->GetFieldData(fieldNo, rec, buffer);
}

bool TIsamDataSet::GetFieldData(TField* field, void* buffer) {
    if (field->FieldNo() > 0) return GetFieldData(field->FieldNo(), buffer);
    TRecordBuffer rec = GetActiveRecBuf();
    const TDataSetState s = State();
    if (!rec || (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields)) return false;
    // Fields without an engine number live behind the record at their offset: one byte that says
    // whether there is a value, then the data. SetFieldData writes the same form.
    const uint8_t* at = rec + recordSize_ + field->Offset();
    if (at[0] == 0) return false;
    // A null buffer asks only whether the field has a value.
    if (buffer) std::memcpy(buffer, at + 1, size_t(field->DataSize()));
    return true;
}

void TIsamDataSet::SetFieldData(TField* field, const void* buffer) {
    const TDataSetState s = State();
    // The states in which some buffer may be written; in any other state the assignment is refused
    // before a buffer is looked up.
    if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter &&
        s != dsNewValue && s != dsInternalCalc)
        Refuse(cmNotEditing);
    // A key can only be made of the index's own fields, so others are refused while a key is being
    // entered. With no index fields known, that part of the test is skipped.
    if (s == dsSetKey && (field->FieldNo() < 0 || (indexFieldCount_ > 0 && !GetIsIndexField(field))))
        Refuse(cmFieldNotInIndex, field->DisplayName());
    TRecordBuffer rec = GetActiveRecBuf();
    if (!rec) Refuse(cmNotEditing);
    if (field->FieldNo() < 1) {
        uint8_t* at = rec + recordSize_ + field->Offset();
        at[0] = buffer ? 1 : 0;
        if (buffer) std::memcpy(at + 1, buffer, size_t(field->DataSize()));
    } else {
        // While calculated fields are worked out, the engine's fields can be read but not changed.
        if (s == dsCalcFields) Refuse(cmNotEditing);
        // A read-only field may still be given a value for a key or a search, as neither changes
        // the record.
        if (field->ReadOnly() && s != dsSetKey && s != dsFilter)
            Refuse(cmFieldReadOnly, field->DisplayName());
        // Validation comes before the write, so a refused value leaves the buffer as it was.
        field->Validate(buffer);
        if (field->FieldKind() != fkInternalCalc) cursor_->PutFieldData(field->FieldNo(), rec, buffer);
    }
    // Writes in these three states do not touch what is shown as the record being edited, so no
    // change is announced.
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

std::unique_ptr<TStream> TIsamDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    auto* blob = dynamic_cast<TBlobField*>(field);
    if (!blob) DatabaseErrorFmt(DbText::FieldAccessError, field->DisplayName(), "BLOB");
    return std::make_unique<TIsamBlobStream>(blob, mode);
}

// Reads a whole BLOB value into the buffer and returns its length. The buffer may be larger than
// the value, so callers must go by the result and not by the vector's size.
int64_t TIsamDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
    TRecordBuffer rec = GetActiveRecBuf();
    if (!rec || !cursor_) return 0;
    int32_t size = 0;
    try {
        cursor_->OpenBlob(fieldNo, rec, false, size, true, false, 1);
    } catch (const EIsamEngineError& e) {
        // A record changed by another user: the dataset is refreshed and the
        // value opened once more; any other failure is raised, not read as
        // an empty value.
        if (e.ErrorCode() != ISAM_KEYORRECDELETED) throw;
        Refresh();
        // The refresh may leave another buffer active, or none, so the earlier pointer must not be
        // used again.
        rec = GetActiveRecBuf();
        if (!rec) return 0;
        cursor_->OpenBlob(fieldNo, rec, false, size, true, false, 1);
    }
    std::exception_ptr failure;
    try {
        // Grows with a quarter to spare so that reading many values reallocates less often: a
        // value of 1000 bytes makes a buffer of 1000 or fewer into 1250, and a larger one is kept.
        if (size > 0 && buffer.size() <= size_t(size)) buffer.resize(size_t(size) + size_t(size) / 4);
        int32_t got = 0;
        if (size > 0) cursor_->GetBlob(fieldNo, rec, false, got, size, buffer.data(), 0);
    } catch (...) { failure = std::current_exception(); }
    // The BLOB opened above is released even when reading failed; the failure is held until then.
    cursor_->FreeBlob(fieldNo, rec, 0, false);
    if (failure) std::rethrow_exception(failure);
    return size;
}

void TIsamDataSet::CloseBlob(TField* field) {
    TRecordBuffer rec = ActiveBuffer();
    if (cursor_ && rec && field->FieldNo() > 0) cursor_->FreeBlob(field->FieldNo(), rec, 0, false);
}

void TIsamDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
    // Old values are a copy for comparison, so they cannot be assigned.
    if (state == dsOldValue) Refuse(cmFieldReadOnly, field->DisplayName());
    TDataSet::SetStateFieldValue(state, field, value);
}

// --- navigation ---

void TIsamDataSet::InternalFirst() {
    if (cursor_) cursor_->SetToBegin();
}

void TIsamDataSet::InternalLast() {
    if (cursor_) cursor_->SetToEnd();
}

void TIsamDataSet::InternalGotoBookmark(const void* bookmark) {
    if (cursor_) cursor_->SetToBookmark(static_cast<const uint8_t*>(bookmark));
}

void TIsamDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    // The cursor finds the record by the bookmark GetRecord stored in the buffer, so the buffer
    // must have been filled there.
    InternalGotoBookmark(buffer + bookmarkOffset_);
}

void TIsamDataSet::InternalRefresh() {
    if (cursor_) cursor_->Refresh();
}

bool TIsamDataSet::BookmarkValid(const uint8_t* bookmark) {
    if (!cursor_ || !bookmark) return false;
    // The test really moves the cursor. Reporting that makes the dataset position it again before
    // it relies on where it stands.
    CursorPosChanged();
    return cursor_->SetToBookmark(bookmark);
}

int TIsamDataSet::CompareBookmarks(const uint8_t* b1, const uint8_t* b2) {
    // Null bookmarks need no cursor: two are equal, and a single null one sorts after the other.
    if (!b1 && !b2) return 0;
    if (!b1) return 1;
    if (!b2) return -1;
    if (!cursor_) return 0;
    const int r = cursor_->CompareBookmarks(b1, b2);
    // The answer 2 counts as equal too, so callers see only an order or 0.
    return r == 2 ? 0 : r;
}

int TIsamDataSet::GetRecNo() const {
    CheckActive();
    // While fields are calculated, the record in hand may be another than the active one, for
    // instance during a block fetch.
    const uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return buffer ? ReadInfo(buffer).RecNo : 0;
}

void TIsamDataSet::SetRecNo(int value) {
    CheckBrowseMode();
    if (!cursor_ || value == RecNo()) return;
    if (BeforeScroll) BeforeScroll(this);
    cursor_->SetToRecNo(value);
    // The cursor moved on its own, so the buffers are filled again around the new record before
    // AfterScroll runs.
    Resync(TResyncMode{rmCenter});
    if (AfterScroll) AfterScroll(this);
}

int TIsamDataSet::GetRecordCount() const {
    CheckActive();
    if (!cursor_) return 0;
    // FilterRecordCounts decides what a filtered dataset reports: when it is on, the cursor's own
    // count, when off, the count of the whole table. Without filtering the cursor's count is used
    // either way.
    const bool filtering = cursor_->BitmapActive || cursor_->IndexNumber == 128;
    if (!GlobalEngine() || GlobalEngine()->FilterRecordCounts || !filtering) return cursor_->GetRecordCount();
    return cursor_->GetTableRecordCount();
}

bool TIsamDataSet::IsSequenced() const {
    if (!cursor_) return false;
    if (GlobalEngine() && !GlobalEngine()->FilterRecordCounts) return true;
    return !(cursor_->BitmapActive || cursor_->IndexNumber == 128);
}

int TIsamDataSet::GetRangeRecordCount() {
    CheckActive();
    // The cursor's own count, whatever FilterRecordCounts says.
    return cursor_ ? cursor_->GetRecordCount() : 0;
}

// --- editing ---

void TIsamDataSet::InitRecord(TRecordBuffer buffer) {
    TDataSet::InitRecord(buffer);
    // A new record has no number yet, so it holds -1, and the flag marks it as inserted; GetRecord
    // writes real values once it is fetched.
    WriteInfo(buffer, TRecordInfo{-1, uint8_t(bfInserted)});
}

void TIsamDataSet::InternalInitRecord(TRecordBuffer buffer) {
    if (cursor_) cursor_->InitRecord(buffer);
}

void TIsamDataSet::InternalEdit() {
    if (!cursor_) return;
    TRecordBuffer rec = ActiveBuffer();
    // The record is read afresh into the active buffer, so editing starts from what is stored and
    // not from what was fetched earlier.
    const int code = cursor_->GetCurrentRecord(rec, true);
    if (code != 0) cursor_->Fail(uint16_t(code));
    // Only the engine part is kept as old values; the calculated fields and bookmark are not
    // needed for that.
    std::memcpy(oldValueBuffer_.data(), rec, size_t(recordSize_));
}

void TIsamDataSet::InternalCancel() {
    if (!cursor_) return;
    // Only an edit was begun on the cursor, by InternalEdit; a cancelled insert has nothing there
    // to call off.
    if (State() == dsEdit) cursor_->CancelRecord();
    // The BLOB changes of the record are discarded with it.
    if (TRecordBuffer rec = GetActiveRecBuf()) cursor_->FreeRecordBlobs(static_cast<uint8_t*>(rec));
    ResetBlobModified();
}

// The BLOBs of the record are gone from the buffer by now. A flag left set would make the next
// BLOB stream take it for open and skip opening it.
void TIsamDataSet::ResetBlobModified() {
    for (int i = 0; i < FieldCount(); ++i)
        if (auto* blob = dynamic_cast<TBlobField*>(Fields().Fields(i))) blob->SetModified(false);
}

void TIsamDataSet::InternalPost() {
    // The base comes first, so a refusal there stops the post before the table is written.
    TDataSet::InternalPost();
    if (!cursor_) return;
    if (State() == dsEdit)
        cursor_->ModifyRecord(ActiveBuffer());
    else
        cursor_->AppendRecord(ActiveBuffer());
    // The record's open BLOB values were stored and released with it.
    ResetBlobModified();
}

void TIsamDataSet::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
    if (cursor_) cursor_->AppendRecord(buffer);
}

void TIsamDataSet::InternalDelete() {
    if (cursor_) cursor_->DeleteRecord(ActiveBuffer());
}

void TIsamDataSet::DoOnNewRecord() {
    TRecordBuffer rec = GetActiveRecBuf();
    bool copied = false;
    if (copyOnAppend_ && cursor_ && rec) {
        UpdateCursorPos();
        // Read into a vector of its own, so a failed read leaves the new record as it was
        // initialised.
        std::vector<uint8_t> current(size_t(recordSize_), 0);
        if (cursor_->GetCurrentRecord(current.data(), false) == 0) {
            // The copy is a new record: the engine gives it its own id, and
            // it starts without BLOB values (their blocks belong to the
            // original record only).
            TDataCursor::SetRecordID(current.data(), 0);
            for (const TFieldDefinition& d : cursor_->FieldDefs)
                if (d.GetDataType() == dtBlob) cursor_->WriteFieldValue(d, current.data(), nullptr);
            std::memcpy(rec, current.data(), size_t(recordSize_));
            // The copied values also become the old values, so the new record starts out equal to
            // them.
            std::memcpy(oldValueBuffer_.data(), current.data(), size_t(recordSize_));
            copied = true;
        }
    }
    // Without a copy the old values are cleared, as those of the record edited last would
    // otherwise still be there.
    if (!copied && cursor_ && !oldValueBuffer_.empty()) cursor_->ClearRecordBuffer(oldValueBuffer_.data());
    // Called last, so a handler for new records sees the copied values and can change them.
    TDataSet::DoOnNewRecord();
}

void TIsamDataSet::Post() {
    TDataSet::Post();
    // In the key state Post ends the key entry and keeps it; after posting a record the state is
    // no longer dsSetKey and nothing more happens.
    if (State() == dsSetKey) PostKeyBuffer(true);
}

void TIsamDataSet::Cancel() {
    TDataSet::Cancel();
    if (State() == dsSetKey) PostKeyBuffer(false);
}

// --- index fields and key buffers ---

void TIsamDataSet::GetIndexInfo() {
    indexFieldCount_ = 0;
    // These cursors have no table index to describe. The count stays 0, which makes SetKeyFields
    // refuse and GetIndexField raise.
    if (!cursor_ || cursor_->SqlSource || cursor_->IndexNumber == 128) return;
    const TIndexDefinition* d = cursor_->Table->GetIndexDef(cursor_->IndexNumber);
    if (!d) return;
    indexFieldCount_ = d->GetFieldCount();
    for (int i = 0; i < MaxKeyFields; ++i)
        indexFieldMap_[size_t(i)] = i < indexFieldCount_ ? d->GetFieldNumber(i) : 0;
}

bool TIsamDataSet::GetIsIndexField(const TField* field) const {
    if (field->FieldNo() <= 0) return false;
    for (int i = 0; i < indexFieldCount_; ++i)
        if (indexFieldMap_[size_t(i)] == field->FieldNo()) return true;
    return false;
}

TField* TIsamDataSet::GetIndexField(int index) const {
    if (index < 0 || index >= indexFieldCount_) Refuse(cmFieldIndexRange);
    const uint16_t number = indexFieldMap_[size_t(index)];
    for (int i = 0; i < FieldCount(); ++i)
        if (Fields().Fields(i)->FieldNo() == number) return Fields().Fields(i);
    // The index uses a field for which the dataset has no field object, as can happen when only
    // some fields were created. The name is looked up for the message alone.
    std::string name;
    if (number == KeyFieldRecordID)
        name = "RecordID";
    else if (number == KeyFieldRecordHash)
        name = "RecordHash";
    else if (cursor_ && cursor_->GetSourceFieldDef(number))
        name = cursor_->GetSourceFieldDef(number)->GetName();
    Refuse(cmIndexFieldAccess, name);
}

void TIsamDataSet::SetIndexField(int index, TField* value) { GetIndexField(index)->SetValue(value->Value()); }

// Changes the order in an open dataset. A range belongs to the old key, so it is dropped first,
// and the cursor is put on the active record before the index changes. Bookmarks have the key's
// length, so the record buffers are freed, laid out again and allocated at the new size.
void TIsamDataSet::SwitchToIndex(const std::string& indexName) {
    ResetCursorRange();
    UpdateCursorPos();
    cursor_->SetIndexName(indexName);
    indexFieldCount_ = 0;
    SetBufListSize(0);
    BookmarkSize = cursor_->GetKeySize();
    ComputeBufferLayout();
    try {
        oldValueBuffer_.assign(size_t(recordBufferSize_), 0);
        SetBufListSize(BufferCount() + 1);
    } catch (...) {
        // Without record buffers the dataset cannot go on, so it is made inactive and its cursor
        // closed before the error is raised.
        SetState(dsInactive);
        CloseCursor();
        throw;
    }
    GetIndexInfo();
}

void TIsamDataSet::AllocKeyBuffers() {
    keyBuffers_.assign(6, TKeyBuffer{});
    for (auto& b : keyBuffers_) InitKeyBuffer(b);
    // Assigning the vector may move its elements, so a pointer to one of them must not survive.
    keyBuffer_ = nullptr;
}

void TIsamDataSet::FreeKeyBuffers() {
    keyBuffers_.clear();
    keyBuffer_ = nullptr;
}

void TIsamDataSet::InitKeyBuffer(TKeyBuffer& buffer) {
    buffer.Modified = false;
    buffer.FieldCount = 0;
    // A key buffer holds the engine record only, without calculated fields, record information or
    // bookmark.
    buffer.Record.assign(size_t(recordSize_), 0);
    if (cursor_) cursor_->ClearRecordBuffer(buffer.Record.data());
}

void TIsamDataSet::SetKeyBuffer(TKeyIndex index, bool clear) {
    CheckBrowseMode();
    keyBuffer_ = &GetKeyBuffer(index);
    // The copy is taken before clearing, so Cancel can bring back the key as it was through
    // PostKeyBuffer.
    GetKeyBuffer(kiSave) = *keyBuffer_;
    if (clear) InitKeyBuffer(*keyBuffer_);
    SetState(dsSetKey);
    SetModified(keyBuffer_->Modified);
    DataEvent(deDataSetChange, 0);
}

void TIsamDataSet::PostKeyBuffer(bool commit) {
    // Lets linked controls hand in what is still being typed before the Modified flag is read.
    DataEvent(deCheckBrowseMode, 0);
    if (commit)
        keyBuffer_->Modified = Modified();
    else
        *keyBuffer_ = GetKeyBuffer(kiSave);
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TIsamDataSet::SetKeyFields(TKeyIndex index, const std::vector<Variant>& values) {
    if (indexFieldCount_ == 0) Refuse(cmNoIndexFields);
    // In this state field assignments go through GetActiveRecBuf to the key buffer chosen below,
    // so the values are converted and checked like any others.
    const TDataSetState saved = SetTempState(dsSetKey);
    TTempState restore(this, saved,
                       [](TDataSet* d, TDataSetState s) { static_cast<TIsamDataSet*>(d)->RestoreState(s); });
    keyBuffer_ = &GetKeyBuffer(index);
    InitKeyBuffer(*keyBuffer_);
    // Values go to the index fields in index order: 10 and "A" fill the first two and give a
    // FieldCount of 2. One value more than the index has fields raises in GetIndexField.
    for (size_t i = 0; i < values.size(); ++i) GetIndexField(int(i))->AssignValue(values[i]);
    keyBuffer_->FieldCount = int32_t(values.size());
    keyBuffer_->Modified = Modified();
}

// Limits a detail dataset to the records that match its master: the master's values fill the first
// index fields of the range start, and the same buffer serves as the range end.
void TIsamDataSet::SetLinkRanges(const std::vector<TField*>& masterFields) {
    const TDataSetState saved = SetTempState(dsSetKey);
    TTempState restore(this, saved,
                       [](TDataSet* d, TDataSetState s) { static_cast<TIsamDataSet*>(d)->RestoreState(s); });
    keyBuffer_ = &GetKeyBuffer(kiRangeStart);
    InitKeyBuffer(*keyBuffer_);
    // Set outright, so the range counts as given whatever the master's values are, null ones
    // included.
    keyBuffer_->Modified = true;
    for (size_t i = 0; i < masterFields.size(); ++i)
        GetIndexField(int(i))->SetValue(masterFields[i]->Value());
    keyBuffer_->FieldCount = int32_t(masterFields.size());
    GetKeyBuffer(kiRangeEnd) = *keyBuffer_;
}

// The result refers to the member builtKey_ and the next call overwrites it, so whoever needs two
// keys must copy the first.
const std::vector<uint8_t>& TIsamDataSet::BuildKeyOf(const TKeyBuffer& buffer) const {
    builtKey_.assign(size_t(cursor_->GetKeySize()), 0);
    cursor_->BuildKey(buffer.Record.data(), builtKey_.data());
    return builtKey_;
}

bool TIsamDataSet::SetCursorRange() {
    if (!cursor_) return false;
    const TKeyBuffer& start = GetKeyBuffer(kiRangeStart);
    const TKeyBuffer& end = GetKeyBuffer(kiRangeEnd);
    // Setting a range that is already in force is skipped, and false tells the caller that the
    // cursor did not change.
    if (start == GetKeyBuffer(kiCurRangeStart) && end == GetKeyBuffer(kiCurRangeEnd)) return false;
    std::vector<uint8_t> startKey, endKey;
    if (start.Modified) startKey = BuildKeyOf(start);
    if (end.Modified) endKey = BuildKeyOf(end);
    const bool keysAreBuilt = true;
    const int32_t startFieldCount = start.FieldCount;
    const int32_t endFieldCount = end.FieldCount;
    cursor_->SetRange(keysAreBuilt, start.Modified ? startKey.data() : nullptr, endFieldCount,
                      end.Modified ? endKey.data() : nullptr, startFieldCount);
    // Noted only after the cursor took the range; if it raises, the earlier range still counts as
    // the current one.
    GetKeyBuffer(kiCurRangeStart) = start;
    GetKeyBuffer(kiCurRangeEnd) = end;
    return true;
}

bool TIsamDataSet::ResetCursorRange() {
    // No key buffers exist while the dataset is closed, and GetKeyBuffer needs them.
    if (keyBuffers_.empty()) return false;
    if (!GetKeyBuffer(kiCurRangeStart).Modified && !GetKeyBuffer(kiCurRangeEnd).Modified) return false;
    cursor_->ResetRange();
    // Clearing the record of the current range makes the next SetCursorRange see a difference and
    // apply its range again.
    InitKeyBuffer(GetKeyBuffer(kiCurRangeStart));
    InitKeyBuffer(GetKeyBuffer(kiCurRangeEnd));
    return true;
}

int TIsamDataSet::TextCodePage() const {
    const TDataTable* table = cursor_ ? cursor_->Table : nullptr;
    return table ? OsLocaleCodePage(uint32_t(table->GetLocaleID())) : TDataSet::TextCodePage();
}

// --- Locate and Lookup ---

bool TIsamDataSet::LocateRecord(const std::string& keyFields, const Variant& keyValues,
                                TLocateOptions options) {
    // Builds the search values in a spare record buffer and lets the cursor look for them. On
    // success the cursor stands on the found record while the shown buffers still hold the old
    // one, which is why the position is reported as changed at the start. Locate then fills the
    // buffers again; Lookup only reads the result.
    CheckBrowseMode();
    CursorPosChanged();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    if (fields.empty()) Refuse(cmNoFieldsForLocate);
    if (fields.size() > size_t(MaxKeyFields)) Refuse(cmTooManyLocateFields);
    // With this buffer and the filter state, the field assignments below write to the temporary
    // record and leave the shown one alone.
    filterBuffer_ = TempBuffer();
    const TDataSetState saved = SetTempState(dsFilter);
    TTempState restore(this, saved,
                       [](TDataSet* d, TDataSetState s) { static_cast<TIsamDataSet*>(d)->RestoreState(s); });
    cursor_->ClearRecordBuffer(filterBuffer_);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i]->IsBlob()) DatabaseError(ComponentMessage(cmBlobFieldInLocate, fields[i]->FieldName()));
        const Variant& v = keyValues.IsArray() ? keyValues[int(i)] : keyValues;
        // A single value for several fields fills just the first; the others keep the cleared
        // value.
        if (!keyValues.IsArray() && i > 0) break;
        fields[i]->SetValue(v);
    }
    int32_t partialLength = 0;
    TField* last = fields.back();
    // Partial comparison applies to the last field and needs a string there: for the value "Smi"
    // the length is 3, otherwise it stays 0 and whole values are compared.
    if (options.Contains(loPartialKey) && last->DataType() == ftString)
        partialLength = int32_t(last->AsString().size());
    std::vector<int16_t> numbers;
    for (TField* f : fields) {
        const TFieldDefinition* d = f->FieldNo() > 0 ? cursor_->GetSourceFieldDef(f->FieldNo()) : nullptr;
        if (!d) DatabaseErrorFmt(DbText::FieldNotFound, f->FieldName());
        numbers.push_back(int16_t(d->GetNumber()));
    }
    // The cursor gets the search values as a separate copy, because filterBuffer_ is handed over
    // as well and receives the found record.
    std::vector<uint8_t> values(filterBuffer_, filterBuffer_ + recordSize_);
    return cursor_->Locate(int32_t(numbers.size()), numbers.data(), filterBuffer_, partialLength,
                           options.Contains(loCaseInsensitive), values.data());
}

bool TIsamDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    // Runs before the search, so it is called even when nothing is found, while AfterScroll
    // follows only a hit.
    if (BeforeScroll) BeforeScroll(this);
    const bool found = LocateRecord(keyFields, keyValues, options);
    SetFound(found);
    if (found) {
        Resync(TResyncMode{rmExact, rmCenter});
        if (AfterScroll) AfterScroll(this);
    }
    return found;
}

// Finds a record as Locate does, but returns field values and does not move the view. No match
// gives Null, one result field its plain value, and several an array in the order they were named.
Variant TIsamDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                             const std::string& resultFields) {
    // The visible record stays: the search runs on the temporary buffer and
    // the cursor is put back on the active record afterwards.
    if (!LocateRecord(keyFields, keyValues, TLocateOptions{})) return Variant::Null();
    std::vector<TField*> fields;
    GetFieldList(fields, resultFields);
    std::vector<Variant> values;
    TRecordBuffer calc = CalcBuffer();
    // The found record is copied to the calculation buffer, so calculated and lookup fields can be
    // worked out on it and asked for as results.
    if (calc) std::memcpy(calc, TempBuffer(), size_t(recordSize_));
    // Without calculated fields the found record is read where it landed.
    const TDataSetState saved = SetTempState(calc ? dsCalcFields : dsFilter);
    TTempState restore(this, saved,
                       [](TDataSet* d, TDataSetState s) { static_cast<TIsamDataSet*>(d)->RestoreState(s); });
    if (calc) CalculateFields(calc);
    filterBuffer_ = TempBuffer();
    for (TField* f : fields) values.push_back(f->Value());
    if (values.size() == 1) return values[0];
    return Variant(std::move(values));
}

// --- TIsamDBDataSet ---

TIsamDBDataSet::TIsamDBDataSet(TComponent* owner) : TIsamDataSet(owner) {}

// Closing must happen here: once this destructor has ended, the base's Close no longer reaches
// this class's CloseCursor, and the database would not be given back.
TIsamDBDataSet::~TIsamDBDataSet() {
    try {
        Close();
    } catch (...) {}
    if (reasons_ != 0) {
        // Reduces whatever reasons are left to reason 0, so the single call below removes the last
        // one and releases the database.
        reasons_ = 1;
        try {
            SetDatabaseInUse(0, false);
        } catch (...) {}
    }
}

static std::string BackslashPath(std::string value) {
    for (char& c : value)
        if (c == '/') c = '\\';
    return value;
}

void TIsamDBDataSet::SetDatabaseName(const std::string& value) {
    if (ComponentState().Contains(csReading)) {
        databaseName_ = value;
        return;
    }
    const std::string v = BackslashPath(value);
    if (v == databaseName_) return;
    CheckInactive();
    // The dataset can be closed and still hold its database for another reason, which
    // CheckInactive does not see.
    if (database_) DatabaseError(ComponentMessage(cmDatabaseOpen));
    databaseName_ = v;
    DataEvent(dePropertyChange, 0);
}

void TIsamDBDataSet::SetSessionName(const std::string& value) {
    CheckInactive();
    sessionName_ = value;
    DataEvent(dePropertyChange, 0);
}

TIsamDatabase* TIsamDBDataSet::OpenDatabase() {
    TIsamEngine* engine = GlobalEngine();
    TIsamSession* session = engine ? engine->GetSession(sessionName_) : nullptr;
    if (!session) DatabaseError(ComponentMessage(cmInvalidSession, sessionName_));
    return session->OpenDatabase(databaseName_, Owner());
}

// Each reason is one bit, so reason 0 is 1 and reason 3 is 8. The first reason opens the database,
// the last one to go releases it, and repeating a call for the same reason changes nothing.
void TIsamDBDataSet::SetDatabaseInUse(int reason, bool inUse) {
    const uint16_t bit = uint16_t(1u << reason);
    if (inUse) {
        if (reasons_ & bit) return;
        if (reasons_ == 0) {
            database_ = OpenDatabase();
            database_->AddDataSet(this);
        }
        reasons_ |= bit;
    } else {
        if (!(reasons_ & bit)) return;
        reasons_ &= uint16_t(~bit);
        if (reasons_ == 0 && database_) {
            TIsamDatabase* db = database_;
            // The link is cut on both sides before the session is asked to close the database, so
            // that closing does not come back to this dataset.
            database_ = nullptr;
            db->RemoveDataSet(this);
            if (db->Session()) db->Session()->CloseDatabase(db);
        }
    }
}

TDataDirectory* TIsamDBDataSet::EngineHandle() const {
    if (!database_) DatabaseError(ComponentMessage(cmDatabaseClosed));
    return database_->Handle();
}

void TIsamDBDataSet::OpenCursor(bool infoQuery) {
    // The database must be open before the cursor is created on it; if the cursor fails, the use
    // is given back.
    SetDatabaseInUse(0, true);
    try {
        TIsamDataSet::OpenCursor(infoQuery);
    } catch (...) {
        SetDatabaseInUse(0, false);
        throw;
    }
}

void TIsamDBDataSet::CloseCursor() {
    // The cursor works on the database's handle, so it closes before the use is given up.
    TIsamDataSet::CloseCursor();
    SetDatabaseInUse(0, false);
}

// --- filters ---

TFilter* TIsamDataSet::CreateExprFilter(const std::string& text, TFilterOptions options) {
    TFilter* filter = nullptr;
    cursor_->AddFilter(0, text, filter, options.Contains(foNoPartialCompare),
                       options.Contains(foCaseInsensitive), true, true, false);
    return filter;
}

TFilter* TIsamDataSet::CreateFuncFilter() {
    TFilter* filter = nullptr;
    // The filter calls back into this dataset for each record tested, so the dataset must outlive
    // it; the cursor discards the filter when it closes.
    cursor_->AddFilter(
        0, std::string(), filter, false, false, true, true, false,
        [this](TDataCursor&, const uint8_t* record, int32_t) { return FilterCallback(record); });
    return filter;
}

bool TIsamDataSet::FilterCallback(const uint8_t* record) {
    // The handler reads the record through the fields in the filter state;
    // a copy keeps the calculated part of the buffer inside its bounds.
    filterRecord_.assign(size_t(std::max(recordBufferSize_, recordSize_)), 0);
    std::memcpy(filterRecord_.data(), record, size_t(recordSize_));
    // The callback can run while LocateRecord uses filterBuffer_ for its own search, so buffer and
    // state are saved and put back.
    const TRecordBuffer savedBuffer = filterBuffer_;
    filterBuffer_ = filterRecord_.data();
    const TDataSetState saved = SetTempState(dsFilter);
    bool accept = true;
    try {
        // An exception in the handler is reported and does not stop the search; the record is then
        // judged by what accept held at that moment, true unless the handler had changed it.
        OnFilterRecord()(this, accept);
    } catch (...) {
        try {
            InternalHandleException();
        } catch (...) {}
    }
    RestoreState(saved);
    filterBuffer_ = savedBuffer;
    return accept;
}

void TIsamDataSet::ActivateFilters() {
    if (exprFilter_) cursor_->ActivateFilter(exprFilter_);
    if (funcFilter_) cursor_->ActivateFilter(funcFilter_);
}

void TIsamDataSet::DeactivateFilters() {
    if (funcFilter_) cursor_->DeactivateFilter(funcFilter_);
    if (exprFilter_) cursor_->DeactivateFilter(exprFilter_);
}

// Replaces one of the two filters. The old one is dropped before the new one is taken over, and
// the new one works at once when the dataset is filtered.
void TIsamDataSet::ChangeFilter(TFilter*& handle, TFilter* newHandle) {
    if (Filtered()) CursorPosChanged();
    // Dropping no filter would drop them all.
    if (handle) cursor_->DropFilter(handle);
    handle = newHandle;
    if (Filtered() && handle) cursor_->ActivateFilter(handle);
}

void TIsamDataSet::SetFilterData(const std::string& text, TFilterOptions options) {
    if (Active()) {
        CheckBrowseMode();
        // The new filter is created before ChangeFilter drops the old one, so an expression the
        // cursor refuses raises with the old filter still in place.
        if (text != Filter() || !(options == FilterOptions()))
            ChangeFilter(exprFilter_, text.empty() ? nullptr : CreateExprFilter(text, options));
    }
    TDataSet::SetFilterText(text);
    TDataSet::SetFilterOptions(options);
    if (Active() && Filtered()) First();
}

void TIsamDataSet::SetFilterText(const std::string& value) { SetFilterData(value, FilterOptions()); }

void TIsamDataSet::SetFilterOptions(TFilterOptions value) { SetFilterData(Filter(), value); }

void TIsamDataSet::SetFiltered(bool value) {
    // A closed dataset just stores the setting; InternalOpen applies it.
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    if (value != Filtered()) {
        if (value)
            ActivateFilters();
        else
            DeactivateFilters();
        TDataSet::SetFiltered(value);
    }
    // Goes to the first record even when the value did not change.
    First();
}

void TIsamDataSet::SetOnFilterRecord(const TFilterRecordEvent& value) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(value);
        return;
    }
    CheckBrowseMode();
    // Stored first, because FilterCallback asks for the handler through OnFilterRecord when a
    // record is tested.
    TDataSet::SetOnFilterRecord(value);
    ChangeFilter(funcFilter_, value ? CreateFuncFilter() : nullptr);
    if (Filtered()) First();
}

// Moves to the first, last, next or prior record that passes the filters, even while Filtered is
// off. Without restart the search goes on from the active record, where UpdateCursorPos puts the
// cursor.
bool TIsamDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(this);
    bool found = false;
    UpdateCursorPos();
    CursorPosChanged();
    const bool borrowFilters = !Filtered();
    // The filters exist since opening and are switched on just for this one move.
    if (borrowFilters) ActivateFilters();
    try {
        int code;
        if (goForward) {
            if (restart) cursor_->SetToBegin();
            // No buffer is passed: the cursor only moves, and Resync fetches the record if there
            // is one.
            code = cursor_->GetNextRecord(nullptr);
        } else {
            if (restart) cursor_->SetToEnd();
            code = cursor_->GetPriorRecord(nullptr);
        }
        // Switched off before the buffers are filled, so the records around the hit appear
        // unfiltered as before.
        if (borrowFilters) DeactivateFilters();
        if (code == 0) {
            Resync(TResyncMode{rmExact, rmCenter});
            found = true;
        }
    } catch (...) {
        if (borrowFilters) DeactivateFilters();
        throw;
    }
    SetFound(found);
    if (found && AfterScroll) AfterScroll(this);
    return found;
}
