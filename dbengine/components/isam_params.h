#pragma once

// Typed parameter values, exchanged with the engine as 768-byte descriptors
// and one value buffer.
//
// Parameter descriptor (other bytes zero):
//   0    2  parameter number, from 1
//   2   61  Name (short string, at most 60 characters)
// 164    1  engine type: 3 for BLOB types and for texts longer than 512
// 165    1  subtype: 22 (memo) for such long texts
// 169    2  value size: 8 for BLOB types and long texts, else the native size
// 171    1  4 for BCD, else 0
// 172    2  offset of the parameter's slot in the value buffer
//
// Value buffer: per parameter a flag byte (1 value, 0 null) and the value
// size bytes. A BLOB slot holds the 32-bit length and a 32-bit id of the
// text in the collection that built the buffer (never an address), so the
// buffer is read back only through that collection while it lives.

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/components/isam_defs.h"
#include "platform/data/bcd.h"
#include "platform/data/collection.h"
#include "platform/data/variant.h"

class TField;
class TIsamParams;

class TIsamParam : public TCollectionItem {
public:
    explicit TIsamParam(TCollection* collection) : TCollectionItem(collection) {}
    std::string ClassName() const override { return "TIsamParam"; }
    void Assign(const TPersistent* source) override;
    void AssignTo(TPersistent* dest) const override;
    std::string GetDisplayName() const override { return name_.empty() ? ClassName() : name_; }

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value);
    // The first item of the same name in the collection (it holds the value
    // and type for all of them), else this item.
    TIsamParam* ParamRef() const;
    Variant Value() const { return ParamRef()->value_; }
    void SetValue(const Variant& value);
    TFieldType DataType() const { return ParamRef()->dataType_; }
    void SetDataType(TFieldType value);
    bool Bound() const { return ParamRef()->bound_; }
    bool IsNull() const;
    void Clear();

    // --- typed setters (the type first, then the value) ---
    void SetAsBoolean(bool v) { SetTyped(ftBoolean, Variant(v)); }
    void SetAsFloat(double v) { SetTyped(ftFloat, Variant(v)); }
    void SetAsCurrency(double v);
    void SetAsBCD(int64_t currency) { SetTyped(ftBCD, Variant::FromCurrency(currency)); }
    void SetAsInteger(int32_t v) { SetTyped(ftInteger, Variant(int(v))); }
    void SetAsLargeInt(int64_t v) { SetTyped(ftLargeint, Variant(v)); }
    void SetAsWord(uint16_t v) { SetTyped(ftWord, Variant(int(v))); }
    void SetAsSmallInt(int16_t v) { SetTyped(ftSmallint, Variant(v)); }
    void SetAsString(const std::string& v) { SetTyped(ftString, Variant(v)); }
    void SetAsDate(TDateTime v) { SetTyped(ftDate, Variant::FromDate(v)); }
    void SetAsTime(TDateTime v) { SetTyped(ftTime, Variant::FromDate(v)); }
    void SetAsDateTime(TDateTime v) { SetTyped(ftDateTime, Variant::FromDate(v)); }
    void SetAsMemo(const std::string& v) { SetTyped(ftMemo, Variant(v)); }
    void SetAsBlob(const std::string& v) { SetTyped(ftBlob, Variant(v)); }

    // --- typed getters: 0, false or an empty text while null ---
    bool AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
    double AsFloat() const { return IsNull() ? 0.0 : Value().AsDouble(); }
    int64_t AsBCD() const { return IsNull() ? 0 : Value().AsCurrency(); }
    int32_t AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
    int64_t AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
    TDateTime AsDateTime() const { return IsNull() ? 0.0 : Value().AsDateTime(); }
    std::string AsString() const;

    // --- the native form ---
    int GetDataSize() const;
    void GetData(void* buffer) const;
    void SetData(const void* buffer);
    void SetBlobData(const void* buffer, int size);

private:
    friend class TIsamParams;
    void SetTyped(TFieldType type, const Variant& value) {
        SetDataType(type);
        SetValue(value);
    }
    // Long texts go to the engine as memos.
    bool IsLongText() const;
    TEngineFieldType EngineType() const;
    int EngineDataSize() const;

    mutable TIsamParam* ref_ = nullptr;
    Variant value_;
    bool isNull_ = true;
    std::string name_;
    TFieldType dataType_ = ftUnknown;
    bool bound_ = false;
};

class TIsamParams : public TCollection {
public:
    explicit TIsamParams(TPersistent* owner);
    std::string ClassName() const override { return "TIsamParams"; }
    void AssignTo(TPersistent* dest) const override;
    TIsamParam* Items(int index) const { return static_cast<TIsamParam*>(TCollection::Items(index)); }
    // The reference of item index.
    TIsamParam* GetItem(int index) const { return Items(index)->ParamRef(); }
    TIsamParam* AddParam(const std::string& name);
    // Names compared without regard to case; nullptr when none.
    TIsamParam* FindParam(const std::string& name) const;
    // Raises "Parameter '%s' not found".
    TIsamParam* ParamByName(const std::string& name) const;

    // The descriptors and the value buffer of all parameters; the count.
    int BuildDescriptors(std::vector<TDescriptor>& descriptors, std::vector<uint8_t>& values);
    // Replaces the parameters by the described ones. BLOB values are found
    // through the collection that built the buffer (source), else null.
    void LoadDescriptors(int count, const TDescriptor* descriptors, const uint8_t* values,
                         const TIsamParams* source = nullptr);

protected:
    void Update(TCollectionItem* item) override;

private:
    std::vector<std::string> blobTexts_;  // ids 1.. of the last built buffer
};
