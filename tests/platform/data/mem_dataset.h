#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/data/dataset.h"

// A small dataset over rows kept in memory, written against the record-buffer
// protocol the way a cursor-backed dataset is: tests define its fields with
// FieldDefs before opening it. OnFilterRecord filters while Filtered is set;
// Locate, Lookup and FindRecord scan; BLOB fields keep their values in the rows.
class TMemDataSet : public TDataSet {
public:
    explicit TMemDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}
    ~TMemDataSet() override {
        Destroying();
        Close();
    }

    // Every protocol call, in order ("GetRecord next", "InternalPost", ...).
    std::vector<std::string> Calls;
    bool ReadOnlyData = false;

    int RowCount() const { return int(rows_.size()); }

    TRecordBuffer ActiveRecBuf() const;
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void GetBookmarkData(TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    int GetRecordSize() override { return imageSize_; }
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalClose() override;
    void InternalDelete() override;
    void InternalFirst() override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalInitFieldDefs() override {}
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalLast() override;
    void InternalOpen() override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    bool IsCursorOpen() const override { return open_; }
    void InternalPost() override;
    void InternalEdit() override;
    void InternalCancel() override;
    bool GetCanModify() const override { return !ReadOnlyData; }
    int GetRecNo() const override;
    int GetRecordCount() const override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    void InitRecord(TRecordBuffer buffer) override {
        TDataSet::InitRecord(buffer);
        InfoOf(buffer).recNo = -1;
    }
    bool BookmarkValid(const uint8_t* bookmark) override;
    int CompareBookmarks(const uint8_t* b1, const uint8_t* b2) override;

    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    bool FindRecord(bool restart, bool goForward) override;
    bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
    Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                   const std::string& resultFields) override;
    void SetFiltered(bool value) override;

    // Used by the BLOB stream.
    std::string BlobValue(int fieldNo);
    void SetPendingBlob(int fieldNo, const std::string& value) { pendingBlobs_[fieldNo] = value; }

private:
    struct Row {
        int32_t id;
        std::vector<uint8_t> image;
        std::map<int, std::string> blobs;
    };
    struct Info {
        int32_t recNo;
        uint8_t flag;
        int32_t id;
    };
    size_t InfoOffset() const;
    Info& InfoOf(TRecordBuffer buffer) const;
    int FieldOffset(int fieldNo) const { return offsets_[size_t(fieldNo - 1)]; }
    int IndexOfId(int32_t id) const;
    bool Visible(int index);
    void Fill(TRecordBuffer buffer, int index);
    // The index of the first visible row at or after (or before) start; -1 or size when none.
    int Step(int start, int direction);
    int LocateIndex(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);

    std::vector<Row> rows_;
    std::vector<int> offsets_;
    std::vector<int> sizes_;
    int imageSize_ = 0;
    int cursor_ = -1;
    int32_t nextId_ = 1;
    bool open_ = false;
    std::vector<uint8_t> oldImage_;
    TRecordBuffer filterBuffer_ = nullptr;
    std::map<int, std::string> pendingBlobs_;
};
