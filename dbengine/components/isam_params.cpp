/*
 * Holds named, typed parameter values, packs them into the descriptors and value buffer for the
 * engine, and unpacks them again. Parameters that share a name share one value and type, kept in
 * the first item of that name, which ParamRef finds and caches until the collection's Update drops
 * it. The type has to be set before the value, because setting it wipes the value.
 * BuildDescriptors first sizes the slots and then fills them, keeping BLOB texts in blobTexts_
 * under ids. LoadDescriptors turns those ids back into texts, which works until the next build
 * replaces them.
 */
#include "dbengine/components/isam_params.h"

#include <cmath>
#include <cstring>

#include "dbengine/core/component_messages.h"
#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields.h"

namespace {

// A text of 512 bytes still goes into its slot; one of 513 is passed as a BLOB, by id.
constexpr size_t LongTextLimit = 512;
constexpr int32_t ZeroDateDay = 693594;  // the day number of the zero date

// Tests the numeric order of TFieldType, so moving an enumerator into or out of this span changes
// which parameters travel as BLOBs.
bool IsBlobRange(TFieldType t) { return t >= ftBlob && t <= ftTypedBinary; }

// Slots begin at arbitrary byte offsets, so numbers are copied bytewise; a plain pointer cast
// could make a misaligned access.
template <typename T>
void Store(void* at, T v) {
    std::memcpy(at, &v, sizeof(T));
}
template <typename T>
T Load(const void* at) {
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
}

// Marked noreturn so that the switches below can end in it without returning a value.
[[noreturn]] void Unsupported(const std::string& name) {
    DatabaseErrorFmt("Field '%s' is of an unsupported type", name);
}

}  // namespace

// --- TIsamParam ---

void TIsamParam::SetName(const std::string& value) {
    name_ = value;
    // A new name can change which item comes first under a name, so the references cached by
    // ParamRef have to be found anew.
    Changed(true);
}

// With items "A", "b" and "a", the third refers to the first, as case is ignored. An unnamed item
// refers to itself, so unnamed items don't share a value. The result is cached in ref_ until
// Update resets it.
TIsamParam* TIsamParam::ParamRef() const {
    if (!ref_) {
        auto* params = dynamic_cast<TIsamParams*>(Collection());
        TIsamParam* first = params && !name_.empty() ? params->FindParam(name_) : nullptr;
        ref_ = first ? first : const_cast<TIsamParam*>(this);
    }
    return ref_;
}

void TIsamParam::SetValue(const Variant& value) {
    TIsamParam* ref = ParamRef();
    if (ref != this) {
        ref->SetValue(value);
        return;
    }
    // An empty variant leaves the parameter unbound and null; a Null variant leaves it bound and
    // null.
    bound_ = !value.IsEmpty();
    isNull_ = value.IsNullOrEmpty();
    // The value decides the type just while none is set: an integer put into an ftString parameter
    // leaves it ftString. Variant types not listed keep ftUnknown, for which GetDataSize and
    // GetData raise an error.
    if (dataType_ == ftUnknown) {
        switch (value.VarType()) {
        case varSmallint:
        case varByte: dataType_ = ftSmallint; break;
        case varInteger: dataType_ = ftInteger; break;
        case varSingle:
        case varDouble: dataType_ = ftFloat; break;
        case varCurrency: dataType_ = ftBCD; break;
        case varDate: dataType_ = ftDateTime; break;
        case varString: dataType_ = ftString; break;
        case varBoolean: dataType_ = ftBoolean; break;
        case varInt64: dataType_ = ftLargeint; break;
        default: break;
        }
    }
    value_ = value;
}

// Callers that set both must call this before SetValue, as SetTyped, Assign and LoadDescriptors
// do; the other way round the value would be lost.
void TIsamParam::SetDataType(TFieldType value) {
    TIsamParam* ref = ParamRef();
    ref->dataType_ = value;
    // At run time a change of type drops the value (Bound stays).
    ref->isNull_ = true;
    ref->value_ = Variant();
}

// Drops the value but keeps the type and the bound flag, so a cleared parameter can still be
// described to the engine as a typed null.
void TIsamParam::Clear() {
    TIsamParam* ref = ParamRef();
    ref->isNull_ = true;
    ref->value_ = Variant();
}

bool TIsamParam::IsNull() const {
    const TIsamParam* ref = ParamRef();
    return ref->isNull_ || ref->value_.IsNullOrEmpty();
}

void TIsamParam::SetAsCurrency(double v) { SetTyped(ftCurrency, Variant(v)); }

std::string TIsamParam::AsString() const {
    if (IsNull()) return {};
    if (DataType() == ftBoolean) return Value().AsBoolean() ? "True" : "False";
    return Value().AsString();
}

// The name is set last, so type, value and bound flag go to the item that the old name refers to;
// for a newly added, unnamed item that is the item itself.
void TIsamParam::Assign(const TPersistent* source) {
    if (auto* p = dynamic_cast<const TIsamParam*>(source)) {
        SetDataType(p->DataType());
        if (p->IsNull())
            Clear();
        else
            SetValue(p->Value());
        // Copied separately because Clear leaves the flag alone, and a null source may be bound or
        // not.
        ParamRef()->bound_ = p->Bound();
        SetName(p->Name());
        return;
    }
    if (auto* f = dynamic_cast<const TField*>(source)) {
        TFieldType type = f->DataType();
        // A memo field with a size above 512 becomes a string parameter. IsLongText then decides
        // by the actual value: long ones still go as memos, short ones fit into the slot.
        if (type == ftMemo && f->Size() > int(LongTextLimit)) type = ftString;
        SetDataType(type);
        const Variant v = f->Value();
        if (v.IsNull())
            Clear();
        else
            SetValue(v);
        ParamRef()->bound_ = true;
        SetName(f->FieldName());
        return;
    }
    TCollectionItem::Assign(source);
}

void TIsamParam::AssignTo(TPersistent* dest) const {
    if (auto* f = dynamic_cast<TField*>(dest)) {
        f->SetValue(value_);
        return;
    }
    TCollectionItem::AssignTo(dest);
}

// Depends on the current value, so the same ftString parameter can be described as a string in one
// build and as a memo in the next. A null is not long and keeps its string type.
bool TIsamParam::IsLongText() const {
    const TFieldType t = DataType();
    return (t == ftString || t == ftFixedChar || t == ftGuid) && !IsNull() &&
           Value().AsString().size() > LongTextLimit;
}

TEngineFieldType TIsamParam::EngineType() const {
    if (IsLongText()) return {3, 22};
    TEngineFieldType t = FieldTypeToEngine(DataType());
    if (IsBlobRange(DataType())) t.Type = 3;
    return t;
}

int TIsamParam::GetDataSize() const {
    switch (DataType()) {
    case ftString:
    case ftMemo:
    // The terminating zero is counted: "abc" needs 4 bytes, a null text 1.
    case ftFixedChar: return int(AsString().size()) + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint: return 8;
    case ftBCD: return int(sizeof(TBcd));
    case ftBytes:
    // The high bound is the last index, counted from 0, so a bound of 9 means 10 bytes.
    case ftVarBytes: return Value().IsArray() ? Value().ArrayHighBound() + 1 : 0;
    case ftBlob:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: return int(AsString().size());
    case ftUnknown: DatabaseErrorFmt(DbText::UnknownFieldType, name_);
    default: Unsupported(name_);
    }
}

int TIsamParam::EngineDataSize() const {
    // Eight bytes hold the 32-bit length and the 32-bit id, however long the text is. This must
    // agree with what BuildDescriptors writes into the slot.
    if (IsLongText() || IsBlobRange(DataType())) return 8;
    // A type the engine has no form for is refused with the parameter's name
    // when its descriptor is made.
    if (EngineType().Type == 0) return 0;
    return GetDataSize();
}

// The buffer must have room for GetDataSize bytes; nothing here checks it. Both switches have to
// agree on the size of a type.
void TIsamParam::GetData(void* buffer) const {
    const Variant v = Value();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    switch (DataType()) {
    case ftString:
    case ftMemo:
    case ftFixedChar: {
        const std::string text = AsString();
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = 0;
        return;
    }
    case ftSmallint: Store<int16_t>(out, int16_t(AsInteger())); return;
    case ftWord: Store<uint16_t>(out, uint16_t(AsInteger())); return;
    // True is written as -1, with every bit set; SetData takes any nonzero value as true.
    case ftBoolean: Store<int16_t>(out, AsBoolean() ? int16_t(-1) : int16_t(0)); return;
    case ftInteger:
    case ftAutoInc: Store<int32_t>(out, AsInteger()); return;
    case ftFloat:
    case ftCurrency: Store<double>(out, AsFloat()); return;
    case ftLargeint: Store<int64_t>(out, AsLargeInt()); return;
    case ftBCD: {
        TBcd bcd{};
        // Four decimals, because that is the precision of a currency value.
        CurrToBCD(AsBCD(), bcd, 32, 4);
        std::memcpy(out, &bcd, sizeof bcd);
        return;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
        int32_t date = 0, time = 0;
        DateTimeToStamp(AsDateTime(), date, time);
        if (DataType() == ftDate) Store<int32_t>(out, date);
        if (DataType() == ftTime) Store<int32_t>(out, time);
        // Day and time become one count of milliseconds: day 693594 at one second past midnight is
        // 693594 * 86400000 + 1000 = 59926521601000, which a double holds exactly.
        if (DataType() == ftDateTime) Store<double>(out, double(date) * 86400000.0 + time);
        return;
    }
    case ftBytes:
    case ftVarBytes:
        if (v.IsArray())
            for (int i = 0; i <= v.ArrayHighBound(); ++i) out[i] = uint8_t(v[i].AsInteger());
        return;
    case ftBlob:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: {
        const std::string bytes = AsString();
        std::memcpy(out, bytes.data(), bytes.size());
        return;
    }
    case ftUnknown: DatabaseErrorFmt(DbText::UnknownFieldType, name_);
    default: Unsupported(name_);
    }
}

// Reads the form GetData writes, by the type set beforehand; texts must end in a zero. The typed
// setters set the type too, so ftFixedChar ends as ftString and ftAutoInc as ftInteger.
void TIsamParam::SetData(const void* buffer) {
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    switch (DataType()) {
    case ftString:
    case ftFixedChar: SetAsString(reinterpret_cast<const char*>(in)); return;
    case ftMemo: SetAsMemo(reinterpret_cast<const char*>(in)); return;
    case ftSmallint: SetAsSmallInt(Load<int16_t>(in)); return;
    case ftWord: SetAsWord(Load<uint16_t>(in)); return;
    case ftBoolean: SetAsBoolean(Load<int16_t>(in) != 0); return;
    case ftInteger:
    case ftAutoInc: SetAsInteger(Load<int32_t>(in)); return;
    case ftFloat: SetAsFloat(Load<double>(in)); return;
    // Rounds to four decimals: 1.23456 becomes 12345.6, then 12346, then 1.2346.
    case ftCurrency: SetAsCurrency(std::round(Load<double>(in) * 10000.0) / 10000.0); return;
    case ftLargeint: SetAsLargeInt(Load<int64_t>(in)); return;
    case ftBCD: {
        TBcd bcd;
        std::memcpy(&bcd, in, sizeof bcd);
        int64_t currency = 0;
        // A BCD that doesn't convert is taken as 0, not as null.
        if (!BCDToCurr(bcd, currency)) currency = 0;
        SetAsBCD(currency);
        return;
    }
    case ftDate: SetAsDate(StampToDateTime(Load<int32_t>(in), 0)); return;
    // A time alone still needs a day to make a date-time value, and the zero date adds nothing to
    // it.
    case ftTime: SetAsTime(StampToDateTime(ZeroDateDay, Load<int32_t>(in))); return;
    case ftDateTime: {
        const double stamp = Load<double>(in);
        // Undoes the sum made in GetData: 59926521601000 gives day 693594 and a rest of 1000 ms.
        // Rounding down keeps the rest from being negative.
        const double day = std::floor(stamp / 86400000.0);
        SetAsDateTime(StampToDateTime(int32_t(day), int32_t(stamp - day * 86400000.0)));
        return;
    }
    case ftUnknown: DatabaseErrorFmt(DbText::UnknownFieldType, name_);
    default: Unsupported(name_);
    }
}

void TIsamParam::SetBlobData(const void* buffer, int size) {
    // Built from pointer and length, so zero bytes inside the data survive. A negative size counts
    // as 0.
    SetAsBlob(std::string(static_cast<const char*>(buffer), size_t(std::max(size, 0))));
}

// --- TIsamParams ---

TIsamParams::TIsamParams(TPersistent* owner)
    : TCollection(owner, [](TCollection* c) { return new TIsamParam(c); }) {}

void TIsamParams::AssignTo(TPersistent* dest) const {
    if (auto* other = dynamic_cast<TIsamParams*>(dest)) {
        other->Assign(this);
        return;
    }
    TCollection::AssignTo(dest);
}

// Resets every item, not just the changed one: adding, removing or renaming one can alter the
// reference of others, or leave them pointing to a deleted item.
void TIsamParams::Update(TCollectionItem*) {
    for (int i = 0; i < Count(); ++i) Items(i)->ref_ = nullptr;
}

TIsamParam* TIsamParams::AddParam(const std::string& name) {
    auto* p = static_cast<TIsamParam*>(Add());
    p->SetName(name);
    return p;
}

// The lowest index wins among equal names; ParamRef depends on this to give duplicates the same
// reference.
TIsamParam* TIsamParams::FindParam(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->Name(), name)) return Items(i);
    return nullptr;
}

TIsamParam* TIsamParams::ParamByName(const std::string& name) const {
    TIsamParam* p = FindParam(name);
    if (!p) DatabaseErrorFmt("Parameter '%s' not found", name);
    return p;
}

int TIsamParams::BuildDescriptors(std::vector<TDescriptor>& descriptors, std::vector<uint8_t>& values) {
    descriptors.assign(size_t(Count()), TDescriptor{});
    // Ids from an earlier buffer lose their meaning here, so that buffer must be loaded before the
    // next build.
    blobTexts_.clear();
    // Starts at 1 so the buffer is not empty even without parameters. An ftInteger followed by the
    // ftString "abc" gives 1 + 5 + 5 = 11, with slots at offsets 0 and 5.
    size_t total = 1;
    for (int i = 0; i < Count(); ++i) total += 1 + size_t(GetItem(i)->EngineDataSize());
    // Offsets and sizes are stored in 16 bits; a total of 65535 still passes, 65536 is refused.
    if (total > 0xFFFF) DatabaseError("Parameter values too large");
    values.assign(total, 0);
    size_t offset = 0;
    for (int i = 0; i < Count(); ++i) {
        TIsamParam* p = GetItem(i);
        TDescriptor& d = descriptors[size_t(i)];
        const TEngineFieldType type = p->EngineType();
        // The type comes from the shared item, but the name reported is that of the item at this
        // position.
        if (type.Type == 0) DatabaseError(ComponentMessage(cmNoParamType, Items(i)->Name()));
        const int size = p->EngineDataSize();
        Store<uint16_t>(&d[0], uint16_t(i + 1));
        const std::string name = Items(i)->Name().substr(0, 60);
        d[2] = uint8_t(name.size());
        std::memcpy(&d[3], name.data(), name.size());
        d[164] = type.Type;
        d[165] = type.Subtype;
        Store<uint16_t>(&d[169], uint16_t(size));
        d[171] = type.Type == 8 ? 4 : 0;
        Store<uint16_t>(&d[172], uint16_t(offset));
        uint8_t* slot = &values[offset];
        bool present = !p->IsNull();
        if (present && type.Type == 3) {
            blobTexts_.push_back(p->AsString());
            Store<uint32_t>(slot + 1, uint32_t(blobTexts_.back().size()));
            // The text was just appended, so the list's size is its id, counted from 1.
            Store<uint32_t>(slot + 5, uint32_t(blobTexts_.size()));
        } else if (present && type.Type == 1) {
            std::string text = p->AsString();
            // Except for subtype 31, trailing blanks are cut: "ab  " is sent as "ab". A text left
            // empty is flagged as null below.
            if (type.Subtype != 31)
                while (!text.empty() && text.back() == ' ') text.pop_back();
            // No terminator is copied: the buffer was filled with zeros, and the slot was sized
            // for the uncut text plus one byte.
            std::memcpy(slot + 1, text.data(), text.size());
            present = !text.empty();
        } else if (present) {
            p->GetData(slot + 1);
        }
        slot[0] = present ? 1 : 0;
        offset += 1 + size_t(size);
    }
    return Count();
}

void TIsamParams::LoadDescriptors(int count, const TDescriptor* descriptors, const uint8_t* values,
                                  const TIsamParams* source) {
    Clear();
    for (int i = 0; i < count; ++i) {
        const TDescriptor& d = descriptors[i];
        // The length byte is capped at 60, so a larger one can't make the name run into the fields
        // after it.
        const std::string name(reinterpret_cast<const char*>(&d[3]), std::min<size_t>(d[2], 60));
        TIsamParam* p = AddParam(name);
        p->SetDataType(EngineToFieldType(d[164], d[165]));
        const uint8_t* slot = values + Load<uint16_t>(&d[172]);
        if (!slot[0]) {
            p->Clear();
            continue;
        }
        if (d[164] == 3) {
            const uint32_t length = Load<uint32_t>(slot + 1);
            const uint32_t id = Load<uint32_t>(slot + 5);
            // Both id and length must match a kept text; a buffer from another build that fails
            // this gives null.
            if (source && id >= 1 && id <= source->blobTexts_.size() &&
                source->blobTexts_[id - 1].size() == length) {
                const std::string& text = source->blobTexts_[id - 1];
                // Read before SetBlobData, which turns the type into ftBlob. A memo is then set
                // again as such; other BLOB types stay ftBlob.
                const TFieldType type = p->DataType();
                p->SetBlobData(text.data(), int(text.size()));
                if (type == ftMemo) p->SetAsMemo(text);
            } else {
                p->Clear();
            }
            continue;
        }
        p->SetData(slot + 1);
    }
}
