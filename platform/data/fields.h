#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/conversions.h"
#include "platform/base/date_time.h"
#include "platform/base/streams.h"
#include "platform/data/bcd.h"
#include "platform/data/component.h"
#include "platform/data/variant.h"

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* sender)>;

// Native value forms of the field types (what GetData and SetData move):
//
//   ftString, ftFixedChar   code-page bytes and a zero byte (Size + 1 bytes)
//   ftGuid                  38 characters and a zero byte
//   ftSmallint / ftWord     int16 / uint16
//   ftInteger, ftAutoInc    int32
//   ftLargeint              int64
//   ftBoolean               uint16, 0 false, anything else true
//   ftFloat, ftCurrency     IEEE double
//   ftBCD                   TBcd (34 bytes)
//   ftDate                  int32 day number, 1 January 0001 being day 1
//   ftTime                  int32 milliseconds since midnight
//   ftDateTime              double: day number * 86400000 + milliseconds
//   ftBytes                 Size bytes
//   ftVarBytes              uint16 length, then Size bytes
//   BLOB types              none: their values go through BLOB streams
//
// Text above the data layer is UTF-8; string and memo fields convert to and
// from the dataset's code page.

// Bytes of the native form of a type with a declared size (0 for BLOB
// types and types without a native form).
int FieldDataSize(TFieldType type, int size);

// Day number and milliseconds of a moment, and back.
void DateTimeToStamp(TDateTime value, int32_t& date, int32_t& time);
TDateTime StampToDateTime(int32_t date, int32_t time);

// A column of a dataset: reads and writes the value of the dataset's current
// record (in the record buffer its state selects) through GetData/SetData.
class TField : public TComponent {
public:
    explicit TField(TComponent* owner);
    ~TField() override;
    std::string ClassName() const override { return "TField"; }

    TDataSet* DataSet() const { return dataSet_; }
    // Adds the field to the dataset's fields (the dataset must be closed).
    void SetDataSet(TDataSet* dataSet);

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& value) { fieldName_ = value; }
    std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const std::string& value) { displayLabel_ = value; }
    std::string DisplayName() const { return DisplayLabel(); }
    const std::string& Origin() const { return origin_; }
    void SetOrigin(const std::string& value) { origin_ = value; }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind value) { fieldKind_ = value; }
    TFieldType DataType() const { return dataType_; }
    int FieldNo() const { return fieldNo_; }
    int Offset() const { return offset_; }
    int Size() const { return size_; }
    virtual void SetSize(int value) { size_ = value; }
    // Bytes of the native value form.
    virtual int DataSize() const { return 0; }
    bool Required() const { return required_; }
    void SetRequired(bool value) { required_ = value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool Visible = true;
    virtual bool IsBlob() const { return false; }
    bool IsIndexField() const;
    // Not read-only, and the dataset can be modified.
    bool CanModify() const;

    // The native value; false when the field is blank.
    bool GetData(void* buffer) const;
    // nullptr makes the field blank.
    void SetData(const void* buffer);
    virtual bool IsNull() const;
    virtual void Clear() { SetData(nullptr); }
    // Runs OnValidate with the value about to be written.
    void Validate(const void* buffer);
    void Change();
    void FocusControl() {}

    // Values. A getter on a blank field gives 0, False or an empty text; a
    // type without the conversion raises "Cannot access field '%s' as type %s".
    virtual std::string AsString() const;
    virtual void SetAsString(const std::string& value);
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual int64_t AsCurrency() const;  // ten-thousandths
    virtual void SetAsCurrency(int64_t value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual TDateTime AsDateTime() const;
    virtual void SetAsDateTime(TDateTime value);
    // Null for a blank field.
    Variant Value() const;
    void SetValue(const Variant& value);
    void AssignValue(const Variant& value) { SetValue(value); }
    Variant OldValue() const;
    Variant NewValue() const;

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

protected:
    friend class TDataSet;
    friend class TFieldDef;
    friend TField* NewFieldOfType(TFieldType type, TComponent* owner);
    virtual Variant GetAsVariant() const;
    virtual void SetVarValue(const Variant& value);
    [[noreturn]] void AccessError(const char* typeName) const;
    [[noreturn]] void RangeError(const std::string& value) const;
    // The dataset's code page for text.
    int TextCodePage() const;
    void SetDataType(TFieldType type) { dataType_ = type; }
    void SetFieldNo(int value) { fieldNo_ = value; }
    void SetOffset(int value) { offset_ = value; }
    // Reads the native value into a buffer of DataSize bytes.
    bool ReadNative(std::vector<uint8_t>& buffer) const;

private:
    TDataSet* dataSet_ = nullptr;
    std::string fieldName_, displayLabel_, origin_;
    TFieldKind fieldKind_ = fkData;
    TFieldType dataType_ = ftUnknown;
    int fieldNo_ = 0;
    int offset_ = 0;
    int size_ = 0;
    bool required_ = false;
    bool readOnly_ = false;
    const void* validating_ = nullptr;  // the value under validation
    bool isValidating_ = false;
};

class TStringField : public TField {
public:
    explicit TStringField(TComponent* owner);
    std::string ClassName() const override { return "TStringField"; }
    int DataSize() const override { return Size() + 1; }
    std::string AsString() const override;
    // A text of more characters than the field holds raises
    // "Value too long for field '%s'".
    void SetAsString(const std::string& value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override { SetAsString(IntToStr(value)); }
    double AsFloat() const override;
    void SetAsFloat(double value) override { SetAsString(FloatToStr(value)); }
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override { SetAsString(value ? "True" : "False"); }
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override { SetAsString(DateTimeToStr(value)); }

protected:
    Variant GetAsVariant() const override;
};

class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent* owner);
    std::string ClassName() const override { return "TGuidField"; }
};

class TNumericField : public TField {
public:
    using TField::TField;
    std::string ClassName() const override { return "TNumericField"; }
};

class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* owner);
    std::string ClassName() const override { return "TIntegerField"; }
    int DataSize() const override { return 4; }
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    int64_t AsLargeInt() const override { return AsInteger(); }
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override { return AsInteger(); }
    void SetAsFloat(double value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    TIntegerField(TComponent* owner, TFieldType type, int64_t minValue, int64_t maxValue);
    Variant GetAsVariant() const override;
    int64_t min_, max_;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* owner);
    std::string ClassName() const override { return "TSmallintField"; }
    int DataSize() const override { return 2; }
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* owner);
    std::string ClassName() const override { return "TWordField"; }
    int DataSize() const override { return 2; }
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* owner);
    std::string ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TNumericField {
public:
    explicit TLargeintField(TComponent* owner);
    std::string ClassName() const override { return "TLargeintField"; }
    int DataSize() const override { return 8; }
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
    double AsFloat() const override { return double(AsLargeInt()); }
    void SetAsFloat(double value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    Variant GetAsVariant() const override;
};

class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* owner);
    std::string ClassName() const override { return "TFloatField"; }
    int DataSize() const override { return 8; }
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override { SetAsFloat(value); }
    int64_t AsCurrency() const override;
    void SetAsCurrency(int64_t value) override { SetAsFloat(double(value) / 10000.0); }
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    TFloatField(TComponent* owner, TFieldType type);
    Variant GetAsVariant() const override;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* owner);
    std::string ClassName() const override { return "TCurrencyField"; }

protected:
    Variant GetAsVariant() const override;
};

class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* owner);
    std::string ClassName() const override { return "TBCDField"; }
    int DataSize() const override { return int(sizeof(TBcd)); }
    int64_t AsCurrency() const override;
    void SetAsCurrency(int64_t value) override;
    double AsFloat() const override { return double(AsCurrency()) / 10000.0; }
    void SetAsFloat(double value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override { SetAsCurrency(int64_t(value) * 10000); }
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    Variant GetAsVariant() const override;
};

class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* owner);
    std::string ClassName() const override { return "TBooleanField"; }
    int DataSize() const override { return 2; }
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    Variant GetAsVariant() const override;
};

class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* owner);
    std::string ClassName() const override { return "TDateTimeField"; }
    int DataSize() const override;
    TDateTime AsDateTime() const override;
    void SetAsDateTime(TDateTime value) override;
    double AsFloat() const override { return AsDateTime(); }
    void SetAsFloat(double value) override { SetAsDateTime(value); }
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    TDateTimeField(TComponent* owner, TFieldType type);
    Variant GetAsVariant() const override;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* owner);
    std::string ClassName() const override { return "TDateField"; }
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* owner);
    std::string ClassName() const override { return "TTimeField"; }
};

// Fixed-length bytes; the text form is the bytes unchanged.
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent* owner);
    std::string ClassName() const override { return "TBytesField"; }
    int DataSize() const override { return Size(); }
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    TBytesField(TComponent* owner, TFieldType type);
    Variant GetAsVariant() const override;
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* owner);
    std::string ClassName() const override { return "TVarBytesField"; }
    int DataSize() const override { return Size() + 2; }
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
};

// A value outside the record, read and written through the dataset's BLOB
// streams. Modified is set when a stream wrote to the value of the record.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* owner);
    std::string ClassName() const override { return "TBlobField"; }
    bool IsBlob() const override { return true; }
    bool IsNull() const override;
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    // The bytes of the value.
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    void Clear() override;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    int64_t BlobSize() const;

protected:
    TBlobField(TComponent* owner, TFieldType type);
    Variant GetAsVariant() const override;
    std::string ReadBytes() const;
    void WriteBytes(const std::string& bytes);

private:
    bool modified_ = false;
};

// A BLOB of text in the dataset's code page.
class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* owner);
    std::string ClassName() const override { return "TMemoField"; }
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* owner);
    std::string ClassName() const override { return "TGraphicField"; }
};

// The default class of a field type: a new field of it owned by owner, or
// nullptr for a type without one (ftUnknown, ftCursor, ftWideString, ftADT
// to ftDataSet, ftVariant, ftInterface, ftIDispatch).
TField* NewFieldOfType(TFieldType type, TComponent* owner);

// The fields of a dataset, in order.
class TFields {
public:
    int Count() const { return int(list_.size()); }
    TField* operator[](int index) const { return list_.at(size_t(index)); }
    TField* Fields(int index) const { return list_.at(size_t(index)); }
    // Without regard to case; nullptr when none.
    TField* FindField(const std::string& name) const;
    // Raises "Field '%s' not found".
    TField* FieldByName(const std::string& name) const;
    TField* FieldByNumber(int fieldNo) const;
    int IndexOf(const TField* field) const;
    void Add(TField* field) { list_.push_back(field); }
    void Remove(TField* field);
    const std::vector<TField*>& List() const { return list_; }

private:
    std::vector<TField*> list_;
};
