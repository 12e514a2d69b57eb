#pragma once

// The dataset over an engine cursor, and its binding to a database component.
//
// Record buffer (one per dataset buffer, zero-filled):
//
//   0                      record image (the cursor's record size)
//   record size            calculated fields (CalcFieldsSize): per calculated
//                          or lookup field at its Offset a null-flag byte,
//                          then DataSize bytes
//   record-info offset     RecNo (int32), bookmark flag (1 byte)
//   bookmark offset        the cursor's bookmark (BookmarkSize = key size)
//
// Key buffers: Modified, FieldCount (leading index fields the key uses, 0
// meaning all) and a record image holding the key's field values. Six of
// them live between open and close: lookup, range start, range end, current
// range start, current range end and the saved key of the key-edit state.
// The buffers are recomputed when the index changes; a failure while
// rebuilding them closes the dataset.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/dataset_link.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/filter.h"
#include "platform/data/dataset.h"

class TIsamDatabase;

class TIsamDataSet : public TDataSet {
public:
    explicit TIsamDataSet(TComponent* owner);
    ~TIsamDataSet() override;
    std::string ClassName() const override { return "TIsamDataSet"; }

    // The engine cursor while open.
    TDataCursor* Handle() const { return cursor_.get(); }
    bool AutoDisplayLabels() const { return autoDisplayLabels_; }
    void SetAutoDisplayLabels(bool value);
    bool CopyOnAppend() const { return copyOnAppend_; }
    void SetCopyOnAppend(bool value) { copyOnAppend_ = value; }
    int32_t RecordFetchBlockSize() const { return fetchBlockSize_; }

    // --- overrides of the dataset ---
    bool GetFieldData(TField* field, void* buffer) override;
    bool GetFieldData(int fieldNo, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    bool GetIsIndexField(const TField* field) const override;
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    int64_t GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) override;
    void CloseBlob(TField* field) override;
    bool BookmarkValid(const uint8_t* bookmark) override;
    int CompareBookmarks(const uint8_t* b1, const uint8_t* b2) override;
    bool IsSequenced() const override;
    // Text fields read and write the code page of the open table's locale.
    int TextCodePage() const override;
    void SetRecNo(int value) override;
    void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;
    void Post() override;
    void Cancel() override;
    bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
    Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                   const std::string& resultFields) override;
    virtual int GetRangeRecordCount();

    // --- filters and record searches ---
    void SetFiltered(bool value) override;
    void SetFilterText(const std::string& value) override;
    void SetFilterOptions(TFilterOptions value) override;
    void SetOnFilterRecord(const TFilterRecordEvent& value) override;
    bool FindRecord(bool restart, bool goForward) override;

    // --- index fields ---
    int IndexFieldCount() const { return indexFieldCount_; }
    TField* GetIndexField(int index) const;
    void SetIndexField(int index, TField* value);

protected:
    enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
    struct TKeyBuffer {
        bool Modified = false;
        int32_t FieldCount = 0;
        std::vector<uint8_t> Record;
        bool operator==(const TKeyBuffer&) const = default;
    };

    // --- the dataset's own virtual operations ---
    virtual void AddFieldDef(int fieldNo, const TFieldDefinition& def, TFieldType type, int size);
    virtual TDataCursor* CreateCursor() { return nullptr; }
    virtual void DestroyCursor();
    virtual void ClearFieldDefs();
    virtual void ApplyIndex() {}
    virtual void ApplyDisplayLabels();
    virtual void ApplyFieldOrigins();

    // --- the record-buffer protocol ---
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void GetBookmarkData(TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    int GetRecordSize() override { return recordSize_; }
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalClose() override;
    void InternalDelete() override;
    void InternalFirst() override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalInitFieldDefs() override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalLast() override;
    void InternalOpen() override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalPost() override;
    void InternalCancel() override;
    void InternalEdit() override;
    void InternalRefresh() override;
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    bool GetCanModify() const override { return canModify_; }
    int GetRecNo() const override;
    int GetRecordCount() const override;
    void InitRecord(TRecordBuffer buffer) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    int GetNextRecords() override;
    int GetPriorRecords() override;
    void DoOnNewRecord() override;
    void DoBeforeClose() override;

    // --- buffers ---
    TRecordBuffer GetActiveRecBuf() const;
    void ComputeBufferLayout();
    // The engine's field type as a field type of the dataset, with its size.
    static void GetFieldDefInfo(const TFieldDefinition& def, TFieldType& type, int& size);

    // --- index fields and key buffers ---
    void GetIndexInfo();
    void SwitchToIndex(const std::string& indexName);
    void InitKeyBuffer(TKeyBuffer& buffer);
    TKeyBuffer& GetKeyBuffer(TKeyIndex index) { return keyBuffers_[size_t(index)]; }
    void SetKeyBuffer(TKeyIndex index, bool clear);
    void PostKeyBuffer(bool commit);
    void SetKeyFields(TKeyIndex index, const std::vector<Variant>& values);
    void SetLinkRanges(const std::vector<TField*>& masterFields);
    bool SetCursorRange();
    bool ResetCursorRange();
    // Builds the key of a key buffer for the current index (into a buffer
    // the dataset reuses: valid until the next call).
    const std::vector<uint8_t>& BuildKeyOf(const TKeyBuffer& buffer) const;
    bool LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);

    // --- the cursor filters behind Filter and OnFilterRecord ---
    // Both are created inactive; they are active while Filtered is set and
    // for the length of a record search on an unfiltered dataset.
    TFilter* CreateExprFilter(const std::string& text, TFilterOptions options);
    TFilter* CreateFuncFilter();
    bool FilterCallback(const uint8_t* record);
    void ActivateFilters();
    void DeactivateFilters();
    void ChangeFilter(TFilter*& handle, TFilter* newHandle);
    void SetFilterData(const std::string& text, TFilterOptions options);

    // Set by CreateCursor of a descendant before the open goes on.
    void SetCursor(std::unique_ptr<TDataCursor> cursor) { cursor_ = std::move(cursor); }
    void SetCanModify(bool value) { canModify_ = value; }

private:
    friend class TIsamBlobStream;
    struct TRecordInfo {
        int32_t RecNo;
        uint8_t Flag;
    };
    TRecordInfo ReadInfo(const uint8_t* buffer) const;
    void WriteInfo(uint8_t* buffer, const TRecordInfo& info) const;
    void AllocKeyBuffers();
    void ResetBlobModified();
    void FreeKeyBuffers();

    std::unique_ptr<TDataCursor> cursor_;
    TFilter* exprFilter_ = nullptr;
    TFilter* funcFilter_ = nullptr;
    std::vector<uint8_t> filterRecord_;
    TRecordBuffer filterBuffer_ = nullptr;
    std::array<uint16_t, MaxKeyFields> indexFieldMap_{};
    std::vector<uint8_t> oldValueBuffer_;
    std::vector<TKeyBuffer> keyBuffers_;
    TKeyBuffer* keyBuffer_ = nullptr;
    int32_t indexFieldCount_ = 0;
    int32_t recordSize_ = 0;
    int32_t recordInfoOffset_ = 0;
    int32_t bookmarkOffset_ = 0;
    int32_t recordBufferSize_ = 0;
    bool autoDisplayLabels_ = false;
    bool copyOnAppend_ = false;
    bool canModify_ = false;
    int32_t fetchBlockSize_ = 1;
    mutable std::vector<uint8_t> builtKey_;
};

// A dataset bound to a database component by DatabaseName and SessionName.
// The database is held while any use reason (0 cursor open, 3 existence test
// or table creation and deletion, 4 field definitions, 5 index definitions)
// is set.
class TIsamDBDataSet : public TIsamDataSet, public TIsamDataSetLink {
public:
    explicit TIsamDBDataSet(TComponent* owner);
    ~TIsamDBDataSet() override;
    std::string ClassName() const override { return "TIsamDBDataSet"; }

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& value);
    std::string SessionName() const override { return sessionName_; }
    void SetSessionName(const std::string& value) override;
    void CloseForDatabase() override { Close(); }
    TIsamDatabase* Database() const { return database_; }
    uint16_t DatabaseUseReasons() const { return reasons_; }
    void SetDatabaseInUse(int reason, bool inUse);

protected:
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    // The database's engine handle; raises when the database is not held.
    TDataDirectory* EngineHandle() const;

private:
    TIsamDatabase* OpenDatabase();
    uint16_t reasons_ = 0;
    TIsamDatabase* database_ = nullptr;
    std::string databaseName_;
    std::string sessionName_;
};

// Holds one use reason of a dataset for a scope.
class TDatabaseUse {
public:
    TDatabaseUse(TIsamDBDataSet* dataSet, int reason) : dataSet_(dataSet), reason_(reason) {
        dataSet_->SetDatabaseInUse(reason_, true);
    }
    ~TDatabaseUse() {
        try {
            dataSet_->SetDatabaseInUse(reason_, false);
        } catch (...) {}
    }
    TDatabaseUse(const TDatabaseUse&) = delete;
    TDatabaseUse& operator=(const TDatabaseUse&) = delete;

private:
    TIsamDBDataSet* dataSet_;
    int reason_;
};
