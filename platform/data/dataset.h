#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/streams.h"
#include "platform/data/component.h"
#include "platform/data/db_errors.h"
#include "platform/data/db_types.h"
#include "platform/data/field_defs.h"
#include "platform/data/fields.h"
#include "platform/data/variant.h"

using TRecordBuffer = uint8_t*;

class TField;
class Variant;
// True when the field's value equals the value under the search options:
// a Null value matches a blank field only; with loCaseInsensitive texts
// compare without regard to case, with loPartialKey a text matches the
// start of the field's text.
bool FieldMatchesValue(const TField& field, const Variant& value, TLocateOptions options);
using TBookmark = std::vector<uint8_t>;

class TDataSet;
class TDataSource;
using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

// A dataset: a current record over rows that a descendant fetches into
// record buffers. The descendant implements the record-buffer protocol (the
// pure virtual operations below); this class keeps the state, the buffers,
// the fields and the events, and calls the protocol in this order:
//
//   Open     BeforeOpen, OpenCursor (InternalOpen), state Browse, the first
//            record (InternalFirst, GetRecord next), AfterOpen, AfterScroll
//   Close    BeforeClose, state Inactive, CloseCursor (InternalClose), AfterClose
//   First    BeforeScroll, InternalFirst, GetRecord next..., AfterScroll
//   Last     BeforeScroll, InternalLast, GetRecord prior..., AfterScroll
//   Edit     BeforeEdit, InternalEdit, state Edit, AfterEdit
//   Insert   BeforeInsert, InitRecord (InternalInitRecord), InternalInsert,
//            state Insert, OnNewRecord, AfterInsert (Append the same at the end)
//   Post     BeforePost, InternalPost (required fields first), state Browse,
//            Resync, AfterPost
//   Cancel   BeforeCancel, [BeforeScroll], InternalCancel, state Browse,
//            Resync, AfterCancel, [AfterScroll]
//   Delete   BeforeDelete, BeforeScroll, InternalDelete, state Browse,
//            Resync, AfterDelete, AfterScroll
//
// The buffer list holds BufferCount buffers plus one spare that fetches
// land in; the record fetched becomes the active record.
class TDataSet : public TComponent {
public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;
    std::string ClassName() const override { return "TDataSet"; }

    // --- opening and state ---
    bool Active() const { return state_ != dsInactive; }
    // Buffers as many records as the largest buffer count of the links that
    // follow the dataset (at least one). While records are buffered the
    // count only grows, and the further records are fetched at once.
    void UpdateBufferCount();
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return activeRecord_ >= recordCount_ && state_ != dsInsert; }
    bool CanModify() const { return GetCanModify(); }
    void CheckActive() const;
    void CheckInactive() const;
    void CheckBrowseMode();

    // --- navigation ---
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    int RecNo() const { return GetRecNo(); }
    virtual void SetRecNo(int value) {}
    int RecordCount() const { return GetRecordCount(); }
    virtual bool IsSequenced() const { return RecNo() != -1; }
    void Refresh();
    void Resync(TResyncMode mode);
    void CursorPosChanged() { currentRecord_ = -1; }
    void UpdateCursorPos();

    // --- bookmarks ---
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const uint8_t* bookmark) { return false; }
    virtual int CompareBookmarks(const uint8_t* b1, const uint8_t* b2) { return 0; }
    bool BookmarkAvailable() const;

    // --- editing ---
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void UpdateRecord();
    void ClearFields();

    // --- fields ---
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
    TField* FindField(const std::string& name) const { return fields_.FindField(name); }
    // The fields named in a ";"-separated list (each must exist).
    void GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const;
    TFieldDefs& FieldDefs() { return *fieldDefs_; }
    bool DefaultFields() const { return defaultFields_; }
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    virtual bool GetFieldData(int fieldNo, void* buffer) { return false; }
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) { return nullptr; }
    // The whole value of a BLOB field into the buffer (grown as needed); its size.
    virtual int64_t GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) { return 0; }
    // Releases what a BLOB field holds open for the record.
    virtual void CloseBlob(TField* field) {}
    // The master's fields a detail follows and its own fields that match them.
    virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
        masterFields.clear();
        detailFields.clear();
    }
    virtual bool GetCurrentRecord(TRecordBuffer buffer) { return false; }
    virtual bool GetIsIndexField(const TField* field) const { return false; }
    virtual Variant GetStateFieldValue(TDataSetState state, const TField* field);
    virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
    // The code page of the text in the record buffers.
    virtual int TextCodePage() const;
    bool AutoCalcFields = true;

    // --- filters and searches ---
    const std::string& Filter() const { return filterText_; }
    void SetFilter(const std::string& value) { SetFilterText(value); }
    bool Filtered() const { return filtered_; }
    TFilterOptions FilterOptions() const { return filterOptions_; }
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetFiltered(bool value) { filtered_ = value; }
    virtual void SetFilterText(const std::string& value) { filterText_ = value; }
    virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& value) { onFilterRecord_ = value; }
    bool FindFirst() { return FindRecord(true, true); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool FindLast() { return FindRecord(true, false); }
    bool Found() const { return found_; }
    virtual bool FindRecord(bool restart, bool goForward) { return false; }
    virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
        return false;
    }
    virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                           const std::string& resultFields) {
        return Variant::Null();
    }

    // --- definitions ---
    virtual void InitFieldDefs();
    virtual void DefChanged(TObject* sender) {}
    virtual void UpdateIndexDefs() {}

    // --- notifications ---
    // Handles the event, then passes it to the data sources (not while
    // controls are disabled, except a change of state).
    virtual void DataEvent(TDataEvent event, intptr_t info);
    // The source this dataset follows (a master), or nullptr.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    void DisableControls() { ++disableCount_; }
    // Back at zero, the sources hear of the changes they missed.
    void EnableControls() {
        if (disableCount_ > 0 && --disableCount_ == 0 && Active()) DataEvent(deDataSetChange, 0);
    }
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // --- events ---
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

protected:
    friend class TField;
    friend class TDataSource;
    friend class TFieldDefs;
    friend class TIndexDefs;

    // --- the record-buffer protocol ---
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual int GetRecordSize() = 0;
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalClose() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalGotoBookmark(const void* bookmark) = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InternalLast() = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual bool IsCursorOpen() const = 0;
    // Checks the required fields; descendants write the record after it.
    virtual void InternalPost();
    virtual void InternalCancel() {}
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalRefresh() {}
    virtual void InternalHandleException();

    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual bool GetCanModify() const { return true; }
    virtual int GetRecNo() const { return -1; }
    virtual int GetRecordCount() const { return -1; }
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void ClearCalcFields(TRecordBuffer buffer) {}
    virtual int GetNextRecords();
    virtual int GetPriorRecords();
    virtual void DoOnNewRecord();
    virtual void DoBeforeClose();
    void Loaded() override;

    void CreateFields();
    void DestroyFields();
    void BindFields(bool binding);
    void GetCalcFields(TRecordBuffer buffer);
    void CalculateFields(TRecordBuffer buffer);
    bool GetNextRecord();
    bool GetPriorRecord();
    void ClearBuffers();
    void ActivateBuffers();
    void SetBufListSize(int value);
    void SetCurrentRecord(int index);
    void SetState(TDataSetState value);
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void CheckCanModify() const;
    void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
    void MoveBuffer(int curIndex, int newIndex);

    TRecordBuffer ActiveBuffer() const {
        return buffers_.empty() ? nullptr : buffers_[size_t(activeRecord_)];
    }
    // The spare buffer beyond the displayed ones.
    TRecordBuffer TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[size_t(recordCount_)]; }
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    int CalcFieldsSize() const { return calcFieldsSize_; }
    int BufferCount() const { return bufferCount_; }
    int BookmarkSize = 0;
    bool InternalCalcFields() const { return internalCalcFields_; }
    void SetFound(bool value) { found_ = value; }

private:
    void AddField(TField* field);
    void RemoveField(TField* field);
    void AddDataSource(TDataSource* source) { dataSources_.push_back(source); }
    void RemoveDataSource(TDataSource* source);
    void DoInternalOpen();
    void BeginInsertAppend();
    void EndInsertAppend();
    void FreeFieldBuffers();
    static void Fire(const TDataSetNotifyEvent& event, TDataSet* self) {
        if (event) event(self);
    }

    TDataSetState state_ = dsInactive;
    bool streamedActive_ = false;
    bool modified_ = false;
    bool bof_ = true;
    bool eof_ = true;
    bool found_ = false;
    bool defaultFields_ = false;
    bool internalOpenComplete_ = false;
    bool internalCalcFields_ = false;
    int bufferCount_ = 1;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    int currentRecord_ = -1;
    int calcFieldsSize_ = 0;
    int disableCount_ = 0;
    std::vector<TRecordBuffer> buffers_;
    TRecordBuffer calcBuffer_ = nullptr;
    TFields fields_;
    std::vector<TDataSource*> dataSources_;
    std::unique_ptr<TFieldDefs> fieldDefs_;
    std::string filterText_;
    bool filtered_ = false;
    TFilterOptions filterOptions_;
    TFilterRecordEvent onFilterRecord_;
};
