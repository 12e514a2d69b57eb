/*
 * Runs the state machine of a dataset and the window of record buffers through which its rows are
 * seen. Descendants supply the cursor through GetRecord and the Internal methods; the code here
 * fills the window, moves in it and guards edits. The first recordCount_ entries of buffers_ are
 * filled and the one after them takes the next read; activeRecord_ is the row in use,
 * currentRecord_ the row the cursor stands on. SetState and DataEvent report changes to the data
 * sources. Navigation first calls CheckBrowseMode, which posts or cancels a pending edit.
 */
#include "platform/data/dataset.h"

#include <algorithm>
#include <cassert>

#include "platform/base/code_page.h"
#include "platform/base/string_utils.h"
#include "platform/data/data_source.h"

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), fieldDefs_(std::make_unique<TFieldDefs>(this, this)) {}

TDataSet::~TDataSet() {
    // A descendant closes itself in its own destructor: the buffers belong
    // to its protocol.
    assert(buffers_.empty());
    // The base destructor frees owned fields after the members of this class are gone, so no field
    // may still point here.
    for (TField* f : fields_.List()) f->dataSet_ = nullptr;
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
}

int TDataSet::TextCodePage() const { return cpWestern; }

void TDataSet::CheckActive() const {
    if (state_ == dsInactive) DatabaseError(DbText::DataSetClosed);
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(DbText::DataSetOpen);
}

void TDataSet::CheckCanModify() const {
    if (!CanModify()) DatabaseError(DbText::DataSetReadOnly);
}

// --- state ---

void TDataSet::SetState(TDataSetState value) {
    if (state_ != value) {
        state_ = value;
        modified_ = false;
        DataEvent(deUpdateState, 0);
    }
}

// Switches the state without telling the data sources; the raised disableCount_ also holds back
// the events that field changes cause meanwhile. Pair it with RestoreState, on the error path too.
// Both calls clear modified_, so a value set in between does not count as an edit.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
    TDataSetState old = state_;
    state_ = value;
    ++disableCount_;
    modified_ = false;
    return old;
}

void TDataSet::RestoreState(TDataSetState value) {
    state_ = value;
    if (disableCount_ > 0) --disableCount_;
    modified_ = false;
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (streamedActive_) SetActive(true);
}

void TDataSet::SetActive(bool value) {
    // While a stored description is being read, the wish to open is just remembered; Loaded
    // carries it out once the whole tree has been read.
    if (ComponentState().Contains(csReading)) {
        streamedActive_ = value;
        return;
    }
    if (Active() == value) return;
    if (value) {
        Fire(BeforeOpen, this);
        internalOpenComplete_ = false;
        try {
            OpenCursor(false);
        } catch (...) {
            // The open may have failed halfway, so the state goes back and CloseCursor frees
            // whatever buffers and cursor exist by then.
            SetState(dsInactive);
            CloseCursor();
            throw;
        }
        SetState(dsBrowse);
        // The first record, without scroll events.
        ClearBuffers();
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
        // Reading a first record made ActivateBuffers clear bof_, though the dataset does stand at
        // its beginning.
        bof_ = true;
        Fire(AfterOpen, this);
        if (!IsEmpty()) Fire(AfterScroll, this);
    } else {
        if (!ComponentState().Contains(csDestroying)) DoBeforeClose();
        // The links hear of the closing while buffers and cursor still exist; CloseCursor then
        // takes both away.
        SetState(dsInactive);
        CloseCursor();
        if (!ComponentState().Contains(csDestroying)) Fire(AfterClose, this);
    }
}

void TDataSet::DoBeforeClose() { Fire(BeforeClose, this); }

void TDataSet::OpenCursor(bool infoQuery) {
    if (infoQuery)
        InternalInitFieldDefs();
    else
        DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // Noted before InternalOpen: a count of zero here means that no fields were set up in advance.
    defaultFields_ = fields_.Count() == 0;
    InternalOpen();
    internalOpenComplete_ = true;
    UpdateBufferCount();
    bof_ = true;
}

void TDataSet::CloseCursor() {
    // The buffers are freed while the cursor is still open. The test below lets this run after a
    // failed open as well.
    SetBufListSize(0);
    if (IsCursorOpen()) InternalClose();
    ClearBuffers();
}

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    try {
        // Opens the cursor just far enough to learn the field definitions, and closes it again on
        // success and on failure.
        OpenCursor(true);
    } catch (...) {
        CloseCursor();
        throw;
    }
    CloseCursor();
}

// --- fields ---

void TDataSet::AddField(TField* field) {
    fields_.Add(field);
    field->dataSet_ = this;
}

void TDataSet::RemoveField(TField* field) {
    fields_.Remove(field);
    field->dataSet_ = nullptr;
}

void TDataSet::CreateFields() {
    for (int i = 0; i < fieldDefs_->Count(); ++i) {
        TFieldDef* def = fieldDefs_->Items(i);
        if (def->DataType() != ftUnknown) def->CreateField(this);
    }
}

void TDataSet::DestroyFields() {
    // A copy, since deleting a field may change the list. Fields with another owner stay.
    std::vector<TField*> list = fields_.List();
    for (TField* f : list)
        if (f->Owner() == this) delete f;
}

void TDataSet::BindFields(bool binding) {
    calcFieldsSize_ = 0;
    internalCalcFields_ = false;
    for (TField* f : fields_.List()) {
        if (!binding) continue;
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
            f->SetFieldNo(-1);
            // Calculated and lookup fields lie one after another in an area of their own, with one
            // extra byte per field: sizes 4 and 8 give offsets 0 and 5 and a total of 14.
            f->SetOffset(calcFieldsSize_);
            calcFieldsSize_ += f->DataSize() + 1;
        } else {
            TFieldDef* def = fieldDefs_->Find(f->FieldName());
            f->SetFieldNo(def->FieldNo());
            if (def->InternalCalcField()) internalCalcFields_ = true;
            if (f->IsBlob()) f->SetSize(def->Size());
        }
    }
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const {
    list.clear();
    size_t start = 0;
    // For "A;B" the start runs 0, 2, 4 and the loop ends past the length 3. Empty parts are
    // skipped, so an empty string gives an empty list.
    while (start <= fieldNames.size()) {
        size_t end = fieldNames.find(';', start);
        if (end == std::string::npos) end = fieldNames.size();
        std::string name = Trim(fieldNames.substr(start, end - start));
        if (!name.empty()) list.push_back(FieldByName(name));
        start = end + 1;
    }
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, const TField* field) {
    if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return Variant::Null();
    TDataSetState saved = state_;
    // Set directly, so nobody is told of the switch; the field reads its value as it is in that
    // state. Both paths below put the old state back.
    state_ = state;
    try {
        Variant v = field->Value();
        state_ = saved;
        return v;
    } catch (...) {
        state_ = saved;
        throw;
    }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
    TDataSetState saved = SetTempState(state);
    try {
        field->SetValue(value);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    if (calcFieldsSize_ > 0 || internalCalcFields_) {
        TDataSetState saved = state_;
        state_ = dsCalcFields;
        try {
            CalculateFields(buffer);
        } catch (...) {
            state_ = saved;
            throw;
        }
        state_ = saved;
    }
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
    calcBuffer_ = buffer;
    // Values left from an earlier record are cleared before the handler runs, so a field it does
    // not set stays empty; in dsInternalCalc they are kept.
    if (state_ != dsInternalCalc) ClearCalcFields(calcBuffer_);
    Fire(OnCalcFields, this);
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    switch (event) {
    case deFieldChange: {
        auto* field = reinterpret_cast<TField*>(info);
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
        // Calculated fields are brought up to date before the field and the data sources hear of
        // the change, so their handlers read matching values.
        if (state_ != dsSetKey && AutoCalcFields && calcFieldsSize_ > 0) GetCalcFields(ActiveBuffer());
        field->Change();
        break;
    }
    case dePropertyChange: fieldDefs_->SetUpdated(false); break;
    default: break;
    }
    // State changes get through even while events are held back, because links derive their active
    // flag from them.
    if (disableCount_ > 0 && event != deUpdateState) return;
    // A copy, checked against the live list in the loop: a handler may detach sources while the
    // event is on its way.
    std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* source : sources)
        if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
            source->DataEvent(event, info);
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
}

// --- buffers ---

void TDataSet::UpdateBufferCount() {
    int wanted = 1;
    for (TDataSource* source : dataSources_)
        for (TDataLink* link : source->links_) wanted = std::max(wanted, link->BufferCount());
    // A window that holds records does not shrink, so a link asking for fewer rows drops none of
    // them.
    if (recordCount_ > 0) wanted = std::max(wanted, bufferCount_);
    // One buffer more than the visible rows serves as the target of the next read: links asking
    // for 1 and 10 rows give 11 buffers.
    SetBufListSize(wanted + 1);
    bufferCount_ = wanted;
    if (recordCount_ > 0 && state_ == dsBrowse) GetNextRecords();
}

void TDataSet::SetBufListSize(int value) {
    while (int(buffers_.size()) > value) {
        TRecordBuffer b = buffers_.back();
        buffers_.pop_back();
        FreeRecordBuffer(b);
    }
    while (int(buffers_.size()) < value) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    // The buffers stay allocated; just the counters are reset. The -1 below makes the next
    // SetCurrentRecord move the cursor, and both end flags set together describe an empty window.
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

void TDataSet::MoveBuffer(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    // Pointers move, not record data: with A B C D, moving 0 to 3 gives B C D A.
    TRecordBuffer b = buffers_[size_t(curIndex)];
    buffers_.erase(buffers_.begin() + curIndex);
    buffers_.insert(buffers_.begin() + newIndex, b);
}

void TDataSet::SetCurrentRecord(int index) {
    if (currentRecord_ == index) return;
    TRecordBuffer b = buffers_[size_t(index)];
    // The flag tells how to find the place: a stored or inserted row through its own buffer, a row
    // put at either end by going to that end.
    switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        // gmNext reads from where the cursor stands, so the cursor must first be on the last row
        // of the window.
        SetCurrentRecord(recordCount_ - 1);
        if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
            GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
            mode = gmCurrent;
    }
    bool ok = GetRecord(buffers_[size_t(recordCount_)], mode, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else if (recordCount_ < bufferCount_) {
            ++recordCount_;
        } else {
            // The window is full, so it slides: rows 1 2 3 with 4 just read become 2 3 4, and the
            // buffer of row 1 is the new spare.
            MoveBuffer(0, recordCount_);
        }
        currentRecord_ = recordCount_ - 1;
    } else {
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    bool ok = GetRecord(buffers_[size_t(recordCount_)], gmPrior, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(recordCount_, 0);
            if (recordCount_ < bufferCount_) {
                ++recordCount_;
                // The new row in front pushed the others down by one, so the active index follows
                // its record. In a full window the last row falls into the spare place instead.
                ++activeRecord_;
            }
        }
        currentRecord_ = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
    return n;
}

// --- navigation ---

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (state_) {
    case dsEdit:
    case dsInsert:
        // Must come before the test of modified_: the links may now write what they still hold,
        // and that makes the record modified. An untouched record is cancelled, not posted.
        UpdateRecord();
        if (modified_)
            Post();
        else
            Cancel();
        break;
    case dsSetKey: Post(); break;
    default: break;
    }
}

void TDataSet::First() {
    CheckBrowseMode();
    Fire(BeforeScroll, this);
    ClearBuffers();
    try {
        // InternalFirst has to leave the cursor before the first record, as the gmNext read that
        // follows is to deliver that record.
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        // Even a failed read has changed the window, so the followers are told before the
        // exception goes on.
        bof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    Fire(AfterScroll, this);
}

void TDataSet::Last() {
    CheckBrowseMode();
    Fire(BeforeScroll, this);
    ClearBuffers();
    try {
        // The mirror of First: the cursor goes behind the last record, and the window fills
        // backwards from there.
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {
        eof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    Fire(AfterScroll, this);
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int result = 0;
    Fire(BeforeScroll, this);
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        while (distance > 0) {
            // Inside the window a step just moves the index; at its edge one more record is read.
            // The result counts the steps really made: on record 3 of 5, MoveBy(4) sets eof_ and
            // returns 2.
            if (activeRecord_ < recordCount_ - 1) {
                ++activeRecord_;
            } else if (!GetNextRecord()) {
                eof_ = true;
                break;
            } else {
                // Right in both cases: the window has grown by one row, or it has slid and the new
                // row took the last place.
                activeRecord_ = recordCount_ - 1;
            }
            --distance;
            ++result;
        }
        while (distance < 0) {
            if (activeRecord_ > 0) {
                --activeRecord_;
            } else if (!GetPriorRecord()) {
                bof_ = true;
                break;
            } else {
                activeRecord_ = 0;
            }
            ++distance;
            --result;
        }
        DataEvent(deDataSetScroll, result);
        Fire(AfterScroll, this);
    }
    return result;
}

void TDataSet::Resync(TResyncMode mode) {
    TRecordBuffer spare = buffers_[size_t(recordCount_)];
    if (mode.Contains(rmExact)) {
        CursorPosChanged();
        // An exact resync insists on the record under the cursor. The other branch takes the next
        // one if that is gone, then the one before; with none left the dataset is shown as empty.
        if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(DbText::RecordNotFound);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // The number of rows wanted above the active one: the middle for rmCenter, so 3 of 7 rows,
    // else as many as now, which keeps the row in its place on the screen.
    int count = mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    while (count > 0 && GetPriorRecord()) --count;
    // Fills the rows below, and if the data ends early, further rows above, so the window is as
    // full as the data allows.
    GetNextRecords();
    GetPriorRecords();
    DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
    Fire(BeforeRefresh, this);
    CheckBrowseMode();
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        // The window is read again even after a failure, since InternalRefresh may have moved the
        // cursor or changed rows.
        Resync({});
        throw;
    }
    Resync({});
    Fire(AfterRefresh, this);
}

// --- bookmarks ---

bool TDataSet::BookmarkAvailable() const {
    return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
           const_cast<TDataSet*>(this)->GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
    TBookmark b;
    if (BookmarkAvailable()) {
        b.resize(size_t(BookmarkSize));
        const_cast<TDataSet*>(this)->GetBookmarkData(ActiveBuffer(), b.data());
    }
    return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    // GetBookmark returns an empty bookmark when the row has none, so passing that back does
    // nothing.
    if (bookmark.empty()) return;
    CheckBrowseMode();
    Fire(BeforeScroll, this);
    InternalGotoBookmark(bookmark.data());
    // Exact, so a bookmark whose record is gone raises an error rather than landing on a
    // neighbour.
    Resync({rmExact, rmCenter});
    Fire(AfterScroll, this);
}

// --- editing ---

void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
    for (;;) {
        try {
            // Repeated on each attempt, because a failed operation or its handler may have moved
            // the cursor.
            UpdateCursorPos();
            operation();
            return;
        } catch (EDatabaseError& e) {
            TDataAction action = daFail;
            if (errorEvent) errorEvent(this, e, action);
            // Without a handler the action stays daFail and the error goes on. An action other
            // than daFail and daAbort runs the operation again, so a handler that asks for this
            // must have removed the cause.
            if (action == daFail) throw;
            if (action == daAbort) Abort();
        }
    }
}

void TDataSet::InternalHandleException() {}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeEdit, this);
    // Runs while the state is still dsBrowse: if the record cannot be edited, the dataset simply
    // goes on browsing.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    Fire(AfterEdit, this);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert, this);
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // Gives up the new row when OnNewRecord fails: the cursor returns to the place noted in
        // its buffer, and Resync reads the window from there.
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    // Defaults set by OnNewRecord do not count as edits, so leaving an otherwise untouched new
    // record cancels it.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    Fire(AfterInsert, this);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord, this); }

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // Taken before the buffers move, as the active buffer is the new row afterwards. The new row
    // borrows this bookmark to mark its place.
    TBookmark oldCurrent = GetBookmark();
    MoveBuffer(recordCount_, activeRecord_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (recordCount_ == 0)
        SetBookmarkFlag(buffer, bfBOF);
    else if (!oldCurrent.empty())
        SetBookmarkData(buffer, oldCurrent.data());
    // In a full window the last row becomes the spare: A B C with N inserted at 1 shows A N B, and
    // C drops out.
    if (recordCount_ < bufferCount_) ++recordCount_;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    // With this flag the first GetPriorRecord below sends the cursor behind the last record, so
    // the rows above the new one are the last of the data.
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::InternalPost() {
    // Stops at the first required field that is empty and puts the focus on its control, so the
    // user can fill it in.
    for (TField* f : fields_.List())
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
            f->FocusControl();
            DatabaseErrorFmt(DbText::FieldRequired, f->DisplayName());
        }
}

void TDataSet::FreeFieldBuffers() {}

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(DbText::NotEditing);
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
    UpdateRecord();
    // The links have handed over their values by now; for dsSetKey there is no record to store
    // here.
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforePost, this);
    // An error that goes on from here leaves the state unchanged, so the user can correct the
    // record and post again.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    Fire(AfterPost, this);
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforeCancel, this);
    // Noted now because SetState changes it: dropping an inserted row moves to another record, so
    // it also counts as a scroll.
    bool doScroll = state_ == dsInsert;
    if (doScroll) Fire(BeforeScroll, this);
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    Fire(AfterCancel, this);
    if (doScroll) Fire(AfterScroll, this);
}

void TDataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) DatabaseError(DbText::DataSetEmpty);
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforeDelete, this);
    Fire(BeforeScroll, this);
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // With the record gone this settles on the next one, or on the one before when the last was
    // deleted.
    Resync({});
    Fire(AfterDelete, this);
    Fire(AfterScroll, this);
}

void TDataSet::ClearFields() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(DbText::NotEditing);
    DataEvent(deCheckBrowseMode, 0);
    for (TField* f : fields_.List())
        if (f->FieldKind() == fkData && !f->ReadOnly()) f->Clear();
}

bool FieldMatchesValue(const TField& field, const Variant& value, TLocateOptions options) {
    // An empty or null value looks for null fields, and a null field matches nothing else.
    if (value.IsNullOrEmpty()) return field.IsNull();
    if (field.IsNull()) return false;
    // One text side is enough for a comparison as text, so a number field holding 12 matches the
    // string "12".
    if (value.VarType() == varString || field.DataType() == ftString || field.DataType() == ftFixedChar ||
        field.DataType() == ftMemo) {
        std::string have = field.AsString();
        std::string want = value.AsString();
        if (options.Contains(loCaseInsensitive)) {
            have = FoldCase(have);
            want = FoldCase(want);
        }
        // Compares as many characters as were asked for: "Smi" matches "Smith", but "Smith" does
        // not match "Smi".
        if (options.Contains(loPartialKey)) return have.compare(0, want.size(), want) == 0;
        return have == want;
    }
    // Values that cannot be compared count as different, so a search goes on to the next record
    // instead of failing.
    try {
        return field.Value() == value;
    } catch (const Exception&) { return false; }
}
