/*
 * Holds the field and index definitions of a table and packs them into the fixed-layout
 * descriptors the engine takes. Setters keep the dependent values in step: a new field type resets
 * the size, and an index's options and descending fields adjust each other, so the order in which
 * they are called matters. The Add methods fill a new item in a working order, and Find raises
 * where the base lookup gives null. IndexDefToDescriptor turns key names into field numbers
 * through the field definitions, so those must be complete before an index is packed.
 */
#include "dbengine/components/isam_defs.h"

#include <cstring>

#include "dbengine/components/isam_engine.h"
#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"

namespace {

// Field type to engine type and subtype, in the order of TFieldType.
constexpr TEngineFieldType kToEngine[FieldTypeCount] = {
    {0, 0},   // ftUnknown
    {1, 0},   // ftString
    {5, 0},   // ftSmallint
    {6, 0},   // ftInteger
    {12, 0},  // ftWord
    {4, 0},   // ftBoolean
    {7, 0},   // ftFloat
    {7, 21},  // ftCurrency
    {8, 0},   // ftBCD
    {2, 0},   // ftDate
    {10, 0},  // ftTime
    {11, 0},  // ftDateTime
    {9, 0},   // ftBytes
    {15, 0},  // ftVarBytes
    {6, 29},  // ftAutoInc
    {3, 0},   // ftBlob
    {3, 22},  // ftMemo
    {3, 26},  // ftGraphic
    {3, 22},  // ftFmtMemo
    {3, 0},   // ftParadoxOle
    {3, 0},   // ftDBaseOle
    {3, 0},   // ftTypedBinary
    {17, 0},  // ftCursor
    {1, 31},  // ftFixedChar
    {1, 32},  // ftWideString
    {18, 0},  // ftLargeint
    {20, 0},  // ftADT
    {21, 0},  // ftArray
    {22, 0},  // ftReference
    {23, 0},  // ftDataSet
    {3, 0},   // ftOraBlob
    {3, 0},   // ftOraClob
    {0, 0},   // ftVariant
    {0, 0},   // ftInterface
    {0, 0},   // ftIDispatch
    {1, 0},   // ftGuid: a string of 38 characters
};

// Cuts the text at maxChars bytes, so a long name loses its tail without an error. Callers pass 60
// or 100, which keeps the length within its single byte. Bytes after the text are not touched and
// stay zero only because the descriptor starts out zeroed.
void PutShortString(uint8_t* at, const std::string& text, size_t maxChars) {
    size_t n = std::min(text.size(), maxChars);
    at[0] = uint8_t(n);
    std::memcpy(at + 1, text.data(), n);
}

// Stores the low byte first whatever the byte order of the machine, and drops bits above 16. Field
// number 300 becomes the bytes 44 and 1.
void Put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Blank pieces are dropped, so "City; ;Name" gives City and Name, and an empty string gives an
// empty list.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    size_t start = 0;
    // The test is <= so that the piece after a final ';' is also looked at. For "A;" the second
    // round starts at 2, the size of the string, where substr still accepts the position and
    // returns an empty piece.
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string name = Trim(names.substr(start, end - start));
        if (!name.empty()) out.push_back(name);
        start = end + 1;
    }
    return out;
}

// The two reserved names are compared before the lookup, so they need no entry in fieldDefs. Find
// raises for an unknown name, which is why its result is used without a null test.
uint16_t KeyFieldNumber(const std::string& name, const TIsamFieldDefs& fieldDefs) {
    if (SameText(name, "RecordID")) return 65535;
    if (SameText(name, "RecordHash")) return 65534;
    return uint16_t(fieldDefs.Find(name)->FieldNo());
}

}  // namespace

// The cast to unsigned turns a negative value into a very large one, so one comparison keeps both
// ends of the table index in range. Types outside the table give 0/0, the same as ftUnknown.
TEngineFieldType FieldTypeToEngine(TFieldType type) {
    return unsigned(type) < unsigned(FieldTypeCount) ? kToEngine[type] : TEngineFieldType{0, 0};
}

// Not an exact inverse of FieldTypeToEngine, because several field types share one code. ftGuid
// goes out as 1/0 and comes back as ftString, and ftFmtMemo goes out as 3/22 and comes back as
// ftMemo.
TFieldType EngineToFieldType(uint8_t type, uint8_t subtype) {
    switch (type) {
    case 1:
    case 9:
    case 15:
        // Subtypes 31 and 50 decide before the type does, so they give the same answer for types
        // 1, 9 and 15.
        if (subtype == 31) return ftFixedChar;
        if (subtype == 50) return ftGuid;
        return type == 1 ? ftString : type == 9 ? ftBytes : ftVarBytes;
    case 2: return ftDate;
    case 3:
        switch (subtype) {
        case 22:
        case 24:
        case 33: return ftMemo;
        case 26: return ftGraphic;
        default: return ftBlob;
        }
    case 4: return ftBoolean;
    case 5: return ftSmallint;
    case 6: return subtype == 29 ? ftAutoInc : ftInteger;
    case 7: return subtype == 21 ? ftCurrency : ftFloat;
    case 8: return ftBCD;
    case 10: return ftTime;
    case 11: return ftDateTime;
    case 12: return ftWord;
    case 13: return ftInteger;
    case 18:
    case 19: return ftLargeint;
    case 20: return ftADT;
    case 21: return ftArray;
    case 22: return ftReference;
    case 23: return ftDataSet;
    default: return ftUnknown;
    }
}

// Picks the one number that counts as the size for this type. With length 20 and scale 4, type 1
// gives 20, type 8 gives 4 and type 6 gives 0.
int EngineFieldSize(uint8_t type, uint16_t length, uint8_t scale) {
    if (type == 1 || type == 9 || type == 15) return length;
    if (type == 8) return scale;
    return 0;
}

int DefaultFieldSize(TFieldType type) {
    switch (type) {
    case ftString:
    case ftFixedChar: return 20;
    case ftBCD: return 4;
    case ftBytes:
    case ftVarBytes: return 16;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
    }
}

// --- field definitions ---

void TIsamFieldDef::SetDataType(TFieldType value) {
    dataType_ = value;
    size_ = DefaultFieldSize(value);
    Changed(false);
}

void TIsamFieldDef::SetSize(int value) {
    size_ = value;
    Changed(false);
    // Zero is let through for every type, and while the type is still ftUnknown there is nothing
    // to check against. CheckFieldSize itself would refuse zero for a string.
    if (dataType_ != ftUnknown && size_ != 0) CheckFieldSize(dataType_, size_);
}

void TIsamFieldDef::SetAttributes(TFieldAttributes value) {
    attributes_ = value;
    Changed(false);
}

void TIsamFieldDef::SetRequired(bool value) {
    TFieldAttributes a = attributes_;
    if (value)
        a.Include(faRequired);
    else
        a.Exclude(faRequired);
    SetAttributes(a);
}

// Copies straight into the members instead of using the type and size setters, so the size is
// neither reset to a default nor checked. The field number is not copied. A plain TFieldDef has no
// default, limits, description, case or compression, so these keep their former values here.
void TIsamFieldDef::Assign(const TPersistent* source) {
    auto* isam = dynamic_cast<const TIsamFieldDef*>(source);
    auto* plain = dynamic_cast<const TFieldDef*>(source);
    if (!isam && !plain) {
        TPersistent::Assign(source);
        return;
    }
    TCollection* c = Collection();
    WithinUpdate(c, [&] {
        if (isam) {
            SetName(isam->Name());
            dataType_ = isam->dataType_;
            size_ = isam->size_;
            attributes_ = isam->attributes_;
            DefaultValue = isam->DefaultValue;
            MinValue = isam->MinValue;
            MaxValue = isam->MaxValue;
            Description = isam->Description;
            CharCase = isam->CharCase;
            Compression = isam->Compression;
        } else {
            SetName(plain->Name());
            dataType_ = plain->DataType();
            size_ = plain->Size();
            attributes_ = plain->Attributes();
        }
    });
    if (!c) Changed(false);
}

// Precision and the internal-calculation flag have no counterpart in this class, so the target
// gets fixed values instead of keeping stale ones.
void TIsamFieldDef::AssignTo(TPersistent* dest) const {
    auto* plain = dynamic_cast<TFieldDef*>(dest);
    if (!plain) {
        TPersistent::AssignTo(dest);
        return;
    }
    WithinUpdate(plain->Collection(), [&] {
        plain->SetName(Name());
        plain->SetDataType(dataType_);
        plain->SetSize(size_);
        plain->SetPrecision(0);
        plain->SetAttributes(attributes_);
        plain->SetInternalCalcField(false);
    });
}

TIsamFieldDefs::TIsamFieldDefs(TDataSet* dataSet, TComponent* owner)
    : TDefCollection(dataSet, owner, [](TCollection* c) { return new TIsamFieldDef(c); }) {}

// Takes maxValue before minValue, and both are strings, so swapped arguments still compile. A
// fieldNo of zero or less makes FieldNo() fall back to the position in the collection plus one.
TIsamFieldDef* TIsamFieldDefs::Add(int fieldNo, const std::string& name, uint8_t compression,
                                   TFieldCharCase charCase, const std::string& description,
                                   const std::string& maxValue, const std::string& minValue,
                                   const std::string& defaultValue, bool required, int size,
                                   TFieldType dataType) {
    // Tested before an item is created, so this error leaves the collection unchanged.
    if (name.empty()) DatabaseError("Field name missing");
    return AddFilled<TIsamFieldDef>([&](TIsamFieldDef& def) {
        def.SetFieldNo(fieldNo);
        def.SetName(name);
        def.SetDataType(dataType);
        def.SetSize(size);
        def.SetRequired(required);
        def.DefaultValue = defaultValue;
        def.MinValue = minValue;
        def.MaxValue = maxValue;
        def.Description = description;
        def.CharCase = charCase;
        def.Compression = compression;
    });
}

TIsamFieldDef* TIsamFieldDefs::Find(const std::string& name) const {
    auto* def = static_cast<TIsamFieldDef*>(TDefCollection::Find(name));
    if (!def) DatabaseErrorFmt(DbText::FieldNotFound, name);
    return def;
}

void TIsamFieldDefs::Update() {
    if (DataSet()) DataSet()->FieldDefs().Update();
}

// --- index definitions ---

std::string TIsamIndexDef::GetDisplayName() const {
    std::string name = TNamedItem::GetDisplayName();
    if (name.empty() && options_.Contains(ixPrimary)) return "<Primary>";
    return name;
}

// Hiding the fields of an expression index also means that IndexDefToDescriptor writes a key count
// of zero for it.
std::string TIsamIndexDef::Fields() const { return options_.Contains(ixExpression) ? "" : fields_; }

void TIsamIndexDef::SetFields(const std::string& value) {
    // The same text still counts as a change while ixExpression is set, because the call then
    // turns an expression index back into one on plain fields.
    if (value == fields_ && !options_.Contains(ixExpression)) return;
    options_.Exclude(ixExpression);
    fields_ = value;
    Changed(false);
}

// Ties the ixDescending option to whether the list is empty. It does not check that the names are
// key fields.
void TIsamIndexDef::SetDescFields(const std::string& value) {
    if (value == descFields_) return;
    if (value.empty())
        options_.Exclude(ixDescending);
    else
        options_.Include(ixDescending);
    descFields_ = value;
    Changed(false);
}

void TIsamIndexDef::SetOptions(TIndexOptions value) {
    if (value == options_) return;
    options_ = value;
    // Keeps descFields_ in step with the option: without ixDescending the list is emptied, and
    // with it an empty list becomes all key fields. Options set before the fields would therefore
    // copy an empty or outdated fields_.
    if (!options_.Contains(ixDescending))
        descFields_.clear();
    else if (descFields_.empty())
        descFields_ = fields_;
    Changed(false);
}

void TIsamIndexDef::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TIsamIndexDef*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    TCollection* c = Collection();
    WithinUpdate(c, [&] {
        options_ = other->options_;
        SetName(other->Name());
        fields_ = other->fields_;
        descFields_ = other->descFields_;
        Compression = other->Compression;
    });
    if (!c) Changed(false);
}

TIsamIndexDefs::TIsamIndexDefs(TDataSet* dataSet, TComponent* owner)
    : TDefCollection(dataSet, owner, [](TCollection* c) { return new TIsamIndexDef(c); }) {}

// The order of the setters matters. SetFields clears ixExpression, so the options must follow it,
// and SetDescFields comes last and has the final say on ixDescending. If one of them raises, the
// half-filled item is deleted before the error goes on.
TIsamIndexDef* TIsamIndexDefs::Add(const std::string& name, const std::string& fields,
                                   TIndexCompression compression, const std::string& descFields,
                                   TIndexOptions options) {
    if (IndexOf(name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", name);
    TIsamIndexDef* def = AddIndexDef();
    try {
        def->SetName(name);
        def->SetFields(fields);
        def->SetOptions(options);
        def->SetDescFields(descFields);
        def->Compression = compression;
    } catch (...) {
        delete def;
        throw;
    }
    return def;
}

TIsamIndexDef* TIsamIndexDefs::Find(const std::string& name) const {
    auto* def = static_cast<TIsamIndexDef*>(TDefCollection::Find(name));
    if (!def) DatabaseErrorFmt(DbText::IndexNotFound, name);
    return def;
}

// An exact match anywhere in the list is preferred to an earlier index that only starts with the
// fields, hence two passes. With caseInsensitive false there is no condition on case, so a
// case-insensitive index can be returned too.
TIsamIndexDef* TIsamIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
    Update();
    auto candidate = [caseInsensitive](const TIsamIndexDef* d) {
        TIndexOptions o = d->Options();
        return !o.Contains(ixDescending) && !o.Contains(ixExpression) &&
               (!caseInsensitive || o.Contains(ixCaseInsensitive));
    };
    for (int i = 0; i < Count(); ++i) {
        TIsamIndexDef* d = Items(i);
        if (candidate(d) && SameText(d->Fields(), fields)) return d;
    }
    for (int i = 0; i < Count(); ++i) {
        TIsamIndexDef* d = Items(i);
        std::string f = d->Fields();
        if (!candidate(d) || f.size() < fields.size() || !SameText(f.substr(0, fields.size()), fields))
            continue;
        // Requires the match to end at a field boundary: "Name" accepts "Name;City" but not
        // "NameCode".
        if (f.size() == fields.size() || f[fields.size()] == ';') return d;
    }
    return nullptr;
}

TIsamIndexDef* TIsamIndexDefs::FindIndexForFields(const std::string& fields) {
    TIsamIndexDef* d = GetIndexForFields(fields, false);
    if (!d) DatabaseErrorFmt("No index for fields '%s'", fields);
    return d;
}

void TIsamIndexDefs::Update() {
    if (DataSet()) UpdateDefs([this] { DataSet()->UpdateIndexDefs(); });
}

// --- descriptors ---

TDescriptor FieldDefToDescriptor(const TIsamFieldDef& def) {
    TDescriptor d{};
    TEngineFieldType engine = FieldTypeToEngine(def.DataType());
    Put16(&d[0], uint32_t(def.FieldNo()));
    PutShortString(&d[2], def.Name(), 60);
    PutShortString(&d[63], def.Description, 100);
    d[164] = engine.Type;
    d[165] = engine.Subtype;
    // The size has two places: a length for strings and bytes, and a scale for BCD. A GUID is
    // written as 38 whatever its stored size.
    switch (def.DataType()) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar: Put16(&d[166], uint32_t(def.Size())); break;
    case ftGuid: Put16(&d[166], 38); break;
    case ftBCD: d[168] = uint8_t(def.Size()); break;
    default: break;
    }
    d[174] = def.Required() ? 1 : 0;
    d[175] = def.CharCase;
    PutShortString(&d[176], def.MinValue, 100);
    PutShortString(&d[277], def.MaxValue, 100);
    PutShortString(&d[378], def.DefaultValue, 100);
    d[479] = def.Compression;
    return d;
}

// For Fields "City;Name" with field numbers 3 and 2 and DescFields "Name", the count is 2, the
// numbers 3 and 2 go to 259 and 261, and the descending mark goes to 132.
TDescriptor IndexDefToDescriptor(const TIsamIndexDef& def, const TIsamFieldDefs& fieldDefs, bool fullText) {
    TDescriptor d{};
    PutShortString(&d[0], def.Name(), 60);
    TIndexOptions o = def.Options();
    d[126] = o.Contains(ixDescending) ? 1 : 0;
    d[127] = o.Contains(ixCaseInsensitive) ? 1 : 0;
    d[128] = o.Contains(ixUnique) ? 1 : 0;
    d[129] = def.Compression;
    std::vector<std::string> keys = SplitNames(def.Fields());
    // The per-key areas have room for 128 entries; one more would run from the descending marks
    // into the field numbers at 259. Further keys are dropped without an error.
    if (keys.size() > 128) keys.resize(128);
    d[130] = uint8_t(keys.size());
    std::vector<uint16_t> numbers;
    for (size_t i = 0; i < keys.size(); ++i) {
        numbers.push_back(KeyFieldNumber(keys[i], fieldDefs));
        Put16(&d[259 + 2 * i], numbers.back());
    }
    // Compares field numbers, not spellings, to find the key position. A descending name that is
    // no key field leaves no mark, but it must still exist in fieldDefs or the lookup raises.
    for (const std::string& name : SplitNames(def.DescFields())) {
        uint16_t n = KeyFieldNumber(name, fieldDefs);
        for (size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] == n) d[131 + i] = 1;
    }
    d[515] = fullText ? 1 : 0;
    return d;
}
