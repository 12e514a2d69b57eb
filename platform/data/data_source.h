#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/db_types.h"

class TDataSet;
class TDataLink;
class TField;

// The link between a dataset and the objects that follow it: the dataset
// tells its data sources of every change (DataEvent), each source passes it
// to its links.
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner = nullptr);
    ~TDataSource() override;
    std::string ClassName() const override { return "TDataSource"; }

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    TDataSetState State() const { return state_; }
    // True when the dataset, or a master it follows through its data
    // source, is the one this source shows: following it would make a circle.
    bool IsLinkedTo(const TDataSet* dataSet) const;

    void DataEvent(TDataEvent event, intptr_t info);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataLink;
    friend class TDataSet;
    void UpdateState();
    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
    std::vector<TDataLink*> links_;
};

// An object that follows a data source.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    // The source is enabled and its dataset open.
    bool Active() const { return active_; }
    // How many records the follower shows at once; its dataset buffers as
    // many as its largest link asks for.
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int value);

    void DataEvent(TDataEvent event, intptr_t info);

protected:
    virtual void ActiveChanged() {}
    virtual void RecordChanged(TField* field) {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void CheckBrowseMode() {}

private:
    void SetActive(bool value);
    TDataSource* dataSource_ = nullptr;
    bool active_ = false;
    int bufferCount_ = 1;
};

// The link of a detail dataset to its master: the master's fields named by
// FieldNames (";"-separated); OnMasterChange runs when the master's record or
// those fields change, OnMasterDisable when the master closes.
class TMasterDataLink : public TDataLink {
public:
    explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}
    TDataSet* Detail() const { return detail_; }
    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& value);
    const std::vector<TField*>& Fields() const { return fields_; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void LayoutChanged() override { ActiveChanged(); }

private:
    TDataSet* detail_;
    std::string fieldNames_;
    std::vector<TField*> fields_;
};
