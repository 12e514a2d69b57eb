/*
 * Carries dataset changes to the objects that follow them, and turns the dataset's state into an
 * active flag for each link. An event goes from TDataSource::DataEvent to TDataLink::DataEvent,
 * which picks one of the virtual handlers; deUpdateState takes its own way through UpdateState and
 * SetActive. The master link builds on these handlers to tell a detail dataset when its master
 * fields may have changed.
 */
#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/dataset.h"

// --- TDataSource ---

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    Destroying();
    // A copy, because SetDataSource(nullptr) takes the link out of links_.
    std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) link->SetDataSource(nullptr);
    SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddDataSource(this);
    UpdateState();
}

void TDataSource::SetEnabled(bool value) {
    enabled_ = value;
    UpdateState();
}

void TDataSource::UpdateState() {
    // A disabled source counts as closed, whatever the state of its dataset.
    TDataSetState state = enabled_ && dataSet_ ? dataSet_->State() : dsInactive;
    if (state == state_) return;
    state_ = state;
    std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) link->DataEvent(deUpdateState, 0);
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    // The step limit ends the walk if the chain of masters already runs in a circle that does not
    // pass this source.
    int guard = 0;
    while (dataSet && guard++ < 1000) {
        TDataSource* source = dataSet->GetDataSource();
        if (!source) return false;
        if (source == this) return true;
        dataSet = source->DataSet();
    }
    return false;
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    // Followers of a closed or disabled source have been told so by UpdateState and get no further
    // events.
    if (state_ == dsInactive) return;
    std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

// --- TDataLink ---

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_) {
        auto& links = dataSource_->links_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    dataSource_ = source;
    if (dataSource_) dataSource_->links_.push_back(this);
    SetActive(dataSource_ && dataSource_->Enabled() && dataSource_->State() != dsInactive);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    ActiveChanged();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deUpdateState) {
        SetActive(dataSource_ && dataSource_->Enabled() && dataSource_->State() != dsInactive);
        return;
    }
    if (!active_) return;
    switch (event) {
    case deFieldChange:
    // For these two events info holds a TField pointer; zero arrives as nullptr and stands for the
    // whole record.
    case deRecordChange: RecordChanged(reinterpret_cast<TField*>(info)); break;
    case deDataSetChange:
    case deDataSetScroll: DataSetChanged(); break;
    case deLayoutChange: LayoutChanged(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    default: break;
    }
}

// --- TMasterDataLink ---

void TMasterDataLink::SetFieldNames(const std::string& value) {
    if (value == fieldNames_) return;
    fieldNames_ = value;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    // The field pointers are looked up anew when activity, layout or names change, so none is kept
    // past the master's closing.
    fields_.clear();
    if (Active()) {
        try {
            DataSet()->GetFieldList(fields_, fieldNames_);
        } catch (...) {
            fields_.clear();
            throw;
        }
    }
    if (!detail_->Active() || detail_->ComponentState().Contains(csDestroying)) return;
    if (Active() && !fields_.empty()) {
        if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::RecordChanged(TField* field) {
    if (!DataSource() || DataSource()->State() == dsSetKey || !detail_->Active() || fields_.empty()) return;
    // A change to a field outside the link leaves the detail alone; nullptr means the whole record
    // and passes.
    if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    if (OnMasterChange) OnMasterChange();
}

void TDataLink::SetBufferCount(int value) {
    bufferCount_ = std::max(1, value);
    TDataSet* dataSet = DataSet();
    // A closed dataset needs no call here, since opening it counts the demands of its links again.
    if (dataSet && dataSet->Active()) dataSet->UpdateBufferCount();
}
