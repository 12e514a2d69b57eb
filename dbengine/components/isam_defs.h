#pragma once

// Field and index definitions of a table, and the 768-byte descriptors the
// engine takes when it creates a table. All bytes not listed are zero;
// short strings are a length byte and the characters.
//
// Field descriptor                         Index descriptor
//   0    2  field number                     0   61  Name (60 characters)
//   2   61  Name (60 characters)           126    1  1 when ixDescending
//  63  101  Description (100)              127    1  1 when ixCaseInsensitive
// 164    1  engine type                    128    1  1 when ixUnique
// 165    1  subtype                        129    1  Compression
// 166    2  length (strings, bytes, GUID)  130    1  key field count (at most 128)
// 168    1  scale (Size of a BCD field)    131  128  per key field: 1 when descending
// 174    1  required                       259  256  per key field: field number (16 bits;
// 175    1  CharCase                                 65535 RecordID, 65534 RecordHash)
// 176  101  MinValue (100)                 515    1  1 for the full-text index
// 277  101  MaxValue (100)
// 378  101  DefaultValue (100)
// 479    1  Compression

#include <array>
#include <cstdint>
#include <string>

#include "dbengine/tables/index_file.h"
#include "platform/data/dataset.h"
#include "platform/data/field_defs.h"

constexpr size_t DescriptorSize = 768;
using TDescriptor = std::array<uint8_t, DescriptorSize>;

// Field types and the engine's type and subtype codes.
struct TEngineFieldType {
    uint8_t Type;
    uint8_t Subtype;
};
TEngineFieldType FieldTypeToEngine(TFieldType type);
// The field type of an engine definition, and the size it gives (the length
// of strings and bytes, the scale of BCD, else 0).
TFieldType EngineToFieldType(uint8_t type, uint8_t subtype);
int EngineFieldSize(uint8_t type, uint16_t length, uint8_t scale);
// The default size of a type: ftString and ftFixedChar 20, ftBCD 4, ftBytes
// and ftVarBytes 16, ftArray 10, ftGuid 38, else 0.
int DefaultFieldSize(TFieldType type);

class TIsamFieldDef : public TNamedItem {
public:
    explicit TIsamFieldDef(TCollection* collection) : TNamedItem(collection) {}
    std::string ClassName() const override { return "TIsamFieldDef"; }
    void Assign(const TPersistent* source) override;

    int FieldNo() const { return fieldNo_ > 0 ? fieldNo_ : Index() + 1; }
    void SetFieldNo(int value) { fieldNo_ = value; }
    int Size() const { return size_; }
    // Stores the size, then checks it: "Invalid field size" leaves it stored.
    void SetSize(int value);
    TFieldType DataType() const { return dataType_; }
    // Also sets the type's default size.
    void SetDataType(TFieldType value);
    TFieldAttributes Attributes() const { return attributes_; }
    void SetAttributes(TFieldAttributes value);
    bool Required() const { return attributes_.Contains(faRequired); }
    void SetRequired(bool value);
    // The old stored form's "Required" flag.
    void ReadRequired(bool value) { SetRequired(value); }
    std::string DefaultValue, MinValue, MaxValue, Description;
    TFieldCharCase CharCase = fcNoChange;
    uint8_t Compression = 0;

protected:
    void AssignTo(TPersistent* dest) const override;

private:
    int fieldNo_ = 0;
    int size_ = 0;
    TFieldType dataType_ = ftUnknown;
    TFieldAttributes attributes_;
};

class TIsamFieldDefs : public TDefCollection {
public:
    TIsamFieldDefs(TDataSet* dataSet, TComponent* owner);
    std::string ClassName() const override { return "TIsamFieldDefs"; }
    TIsamFieldDef* Items(int index) const { return static_cast<TIsamFieldDef*>(TCollection::Items(index)); }
    TIsamFieldDef* AddFieldDef() { return static_cast<TIsamFieldDef*>(TCollection::Add()); }
    // "Field name missing" for an empty name; a failure frees the new item.
    TIsamFieldDef* Add(int fieldNo, const std::string& name, uint8_t compression, TFieldCharCase charCase,
                       const std::string& description, const std::string& maxValue,
                       const std::string& minValue, const std::string& defaultValue, bool required, int size,
                       TFieldType dataType);
    // Raises "Field '%s' not found".
    TIsamFieldDef* Find(const std::string& name) const;
    void Update();
};

class TIsamIndexDef : public TNamedItem {
public:
    explicit TIsamIndexDef(TCollection* collection) : TNamedItem(collection) {}
    std::string ClassName() const override { return "TIsamIndexDef"; }
    void Assign(const TPersistent* source) override;
    std::string GetDisplayName() const override;

    // Empty while ixExpression is set.
    std::string Fields() const;
    void SetFields(const std::string& value);
    const std::string& DescFields() const { return descFields_; }
    void SetDescFields(const std::string& value);
    TIndexOptions Options() const { return options_; }
    void SetOptions(TIndexOptions value);
    TIndexCompression Compression = icNone;

private:
    std::string fields_, descFields_;
    TIndexOptions options_;
};

class TIsamIndexDefs : public TDefCollection {
public:
    TIsamIndexDefs(TDataSet* dataSet, TComponent* owner);
    std::string ClassName() const override { return "TIsamIndexDefs"; }
    TIsamIndexDef* Items(int index) const { return static_cast<TIsamIndexDef*>(TCollection::Items(index)); }
    TIsamIndexDef* AddIndexDef() { return static_cast<TIsamIndexDef*>(TCollection::Add()); }
    // "Duplicate index name '%s'".
    TIsamIndexDef* Add(const std::string& name, const std::string& fields, TIndexCompression compression,
                       const std::string& descFields, TIndexOptions options);
    // Raises "Index '%s' not found".
    TIsamIndexDef* Find(const std::string& name) const;
    // Raises "No index for fields '%s'".
    TIsamIndexDef* FindIndexForFields(const std::string& fields);
    // An index whose fields are the given ones, or start with them and then
    // a ";"; never a descending or expression index; nullptr when none.
    TIsamIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
    void Update();
};

// The descriptors of a definition. Key field names of an index are looked
// up in the field definitions ("Field '%s' not found").
TDescriptor FieldDefToDescriptor(const TIsamFieldDef& def);
TDescriptor IndexDefToDescriptor(const TIsamIndexDef& def, const TIsamFieldDefs& fieldDefs,
                                 bool fullText = false);
