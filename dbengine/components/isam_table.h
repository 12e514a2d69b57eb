#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/isam_dataset.h"
#include "dbengine/components/isam_defs.h"
#include "platform/data/data_source.h"

// The dataset of one table of a database: opens the engine cursor on its
// table, selects an index by name or by field list, searches by key, follows
// a master dataset through a key range and tells whether its table exists.
class TIsamTable : public TIsamDBDataSet {
public:
    explicit TIsamTable(TComponent* owner);
    ~TIsamTable() override;
    std::string ClassName() const override { return "TIsamTable"; }

    std::string EngineVersion() const { return "4.00"; }
    const std::string& TableName() const { return tableName_; }
    void SetTableName(const std::string& value);
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    bool StoreDefs = false;
    TIsamFieldDefs& IsamFieldDefs() { return *fieldDefs_; }
    TIsamIndexDefs& IndexDefs() { return *indexDefs_; }

    // --- index choice ---
    std::string IndexName() const { return indexByFields_ ? std::string() : indexValue_; }
    void SetIndexName(const std::string& value) { SetIndex(value, false); }
    std::string IndexFieldNames() const { return indexByFields_ ? indexValue_ : std::string(); }
    void SetIndexFieldNames(const std::string& value) { SetIndex(value, !value.empty()); }

    // --- key search on the lookup key ---
    bool FindKey(const std::vector<Variant>& values);
    void FindNearest(const std::vector<Variant>& values);
    void SetKey();
    bool GotoKey();
    void GotoNearest();

    // --- ranges ---
    // The range from the key of the start values to the key of the end
    // values; each key uses as many leading index fields as it has values.
    void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);
    void ApplyRange();
    void CancelRange();

    // --- master and detail ---
    TDataSource* MasterSource() const { return masterLink_->DataSource(); }
    void SetMasterSource(TDataSource* source);
    const std::string& MasterFields() const { return masterLink_->FieldNames(); }
    void SetMasterFields(const std::string& value) { masterLink_->SetFieldNames(value); }
    TDataSource* GetDataSource() const override { return MasterSource(); }
    void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;

    bool Exists();
    // Creates the table from FieldDefs and IndexDefs.
    void CreateTable(int32_t localeId, uint16_t userMajorVersion, int32_t lastAutoIncValue = -1,
                     int32_t blobBlockSize = 512, int32_t indexPageSize = 4096,
                     const std::string& description = {}, const std::string& password = {},
                     bool encrypted = false, uint16_t userMinorVersion = 0);
    void DeleteTable();

    void InitFieldDefs() override;
    void UpdateIndexDefs() override;
    void DataEvent(TDataEvent event, intptr_t info) override;

protected:
    TDataCursor* CreateCursor() override;
    void ApplyIndex() override;
    void AddFieldDef(int fieldNo, const TFieldDefinition& def, TFieldType type, int size) override;
    void ClearFieldDefs() override;
    void DoOnNewRecord() override;
    bool GetCanModify() const override { return TIsamDataSet::GetCanModify() && !readOnly_; }

private:
    std::string GetIndexParams(const std::string& value, bool byFields);
    void SetIndex(const std::string& value, bool byFields);
    void CheckMasterRange();
    void MasterChanged();
    void MasterDisabled();
    std::unique_ptr<TDataCursor> OpenTempCursor(bool open, bool exclusive);
    void AddIndexDefFrom(const TIndexDefinition& d, int32_t number);

    std::unique_ptr<TIsamFieldDefs> fieldDefs_;
    std::unique_ptr<TIsamIndexDefs> indexDefs_;
    std::unique_ptr<TMasterDataLink> masterLink_;
    bool loadingDefs_ = false;
    bool clearingDefs_ = false;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool indexByFields_ = false;
    std::string tableName_;
    std::string indexValue_;
    std::vector<uint8_t> savedMark_;
};
