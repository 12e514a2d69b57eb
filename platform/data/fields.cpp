/*
 * Turns the native bytes a dataset keeps for a column into integers, text, dates, variants and so
 * on, and back again. A typed getter fetches the bytes through ReadNative and GetData and decodes
 * them; a typed setter checks range or length, encodes, and hands the bytes to the dataset through
 * SetData. The base class refuses the basic conversions by raising, and each kind of field
 * overrides those it supports. BLOB fields go through dataset streams instead of the record bytes.
 * A factory maps a type to its class, and the field list searches by name, number or pointer.
 */
#include "platform/data/fields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/base/code_page.h"
#include "platform/base/string_utils.h"
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"

namespace {

// 24 * 60 * 60 * 1000, the unit in which times and date-times are stored.
constexpr int64_t kMsecsPerDay = 86400000;

// Builds the value from the highest byte down, then copies the sign bit upward when n is below 8.
// Bytes FE FF with n = 2 give 0xFFFE, bit 15 is set, and the result is -2. Unsigned types must
// cast the result back.
int64_t ReadLE(const std::vector<uint8_t>& b, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[size_t(i)];
    // The n < 8 test comes first because shifting a 64-bit value by 64 is undefined.
    if (n < 8 && (v >> (n * 8 - 1)) & 1) v |= ~uint64_t(0) << (n * 8);  // sign-extend
    return int64_t(v);
}

// Stores the low n bytes and drops the rest without notice, so callers check the range first.
void WriteLE(uint8_t* p, int64_t value, int n) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(uint64_t(value) >> (8 * i));
}

// An integer field's text: empty clears the field; anything else must be a
// whole number, which the field's own range then checks.
void SetIntegerText(TField& field, const std::string& value) {
    // Only text of length zero clears; blanks go on to the parser.
    if (value.empty()) {
        field.Clear();
        return;
    }
    int64_t v = 0;
    if (!TryStrToInt64(Trim(value), v)) DatabaseErrorFmt("'%s' is not a valid integer value", value);
    // This is a virtual call, so a smallint field refuses 40000 here while a largeint field takes
    // it.
    field.SetAsLargeInt(v);
}

}  // namespace

// The number of bytes a value takes in its native form. Strings add one for the terminating zero,
// and ftVarBytes adds two for the length in front of the data. Types stored outside the record,
// such as BLOBs, give 0.
int FieldDataSize(TFieldType type, int size) {
    switch (type) {
    case ftString:
    case ftFixedChar: return size + 1;
    case ftGuid: return 39;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime: return 8;
    case ftBCD: return int(sizeof(TBcd));
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    default: return 0;
    }
}

// Splits a day count into a day number and the milliseconds since midnight. The sign applies to
// the whole days only: -1.25 gives 108000000 ms, so time is 21600000 (06:00) and date is DateDelta
// - 1.
void DateTimeToStamp(TDateTime value, int32_t& date, int32_t& time) {
    // Rounding the total before the split lets a value just short of midnight carry into the next
    // day, so time stays below kMsecsPerDay.
    double ms = std::round(std::fabs(value) * double(kMsecsPerDay));
    // The limit keeps the day count near 46 million, which fits in 32 bits; the finite test also
    // stops NaN, which would pass the comparison.
    if (!std::isfinite(ms) || ms > 4.0e15) throw EConvertError("Invalid date and time value");
    int64_t t = int64_t(ms);
    time = int32_t(t % kMsecsPerDay);
    int64_t days = t / kMsecsPerDay;
    date = int32_t((value < 0 ? -days : days) + DateDelta);
}

// The inverse of DateTimeToStamp: for days before day zero the time is subtracted, so day -1 at
// 06:00 becomes -1.25 and not -0.75.
TDateTime StampToDateTime(int32_t date, int32_t time) {
    double days = double(date) - DateDelta;
    double frac = double(time) / double(kMsecsPerDay);
    return days < 0 ? days - frac : days + frac;
}

// --- TField ---

TField::TField(TComponent* owner) : TComponent(owner) {}

// Unlike SetDataSet, this detaches without CheckInactive, so a field can be destroyed whatever
// state its dataset is in.
TField::~TField() {
    Destroying();
    if (dataSet_) dataSet_->RemoveField(this);
}

// Moves the field between datasets. dataSet_ is not assigned here; the field relies on RemoveField
// and AddField for the link. Setting the same dataset again returns before any check.
void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) {
        dataSet_->CheckInactive();
        dataSet_->RemoveField(this);
    }
    if (dataSet) {
        dataSet->CheckInactive();
        dataSet->AddField(this);
    }
}

bool TField::IsIndexField() const { return dataSet_ && dataSet_->GetIsIndexField(this); }

bool TField::CanModify() const { return !readOnly_ && dataSet_ && dataSet_->CanModify(); }

// Copies the native value to buffer and returns false when it is null. A null buffer just asks
// whether there is a value. While OnValidate runs, the answer comes from the proposed value and
// not from the record.
bool TField::GetData(void* buffer) const {
    if (!dataSet_) DatabaseErrorFmt(DbText::DataSetMissing, DisplayName());
    if (isValidating_) {
        if (validating_ && buffer) std::memcpy(buffer, validating_, size_t(DataSize()));
        return validating_ != nullptr;
    }
    return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
    if (!dataSet_) DatabaseErrorFmt(DbText::DataSetMissing, DisplayName());
    dataSet_->SetFieldData(this, buffer);
}

bool TField::IsNull() const { return !GetData(nullptr); }

// Lets OnValidate read the proposed value through the ordinary getters, since GetData switches to
// validating_ while the flag is set. A null buffer stands for a proposed null. The handler rejects
// a value by throwing.
void TField::Validate(const void* buffer) {
    if (!OnValidate) return;
    validating_ = buffer;
    isValidating_ = true;
    try {
        OnValidate(this);
    } catch (...) {
        // Without this reset a rejected value would go on hiding the record's data from GetData.
        isValidating_ = false;
        throw;
    }
    isValidating_ = false;
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

// The extra zero byte keeps the buffer non-empty and terminated even when the data fills
// DataSize() completely. Returns false for null.
bool TField::ReadNative(std::vector<uint8_t>& buffer) const {
    buffer.assign(size_t(DataSize()) + 1, 0);
    return GetData(buffer.data());
}

int TField::TextCodePage() const { return dataSet_ ? dataSet_->TextCodePage() : cpWestern; }

// Must not return: the default getters below call it as their whole body and have no value to give
// back.
void TField::AccessError(const char* typeName) const {
    DatabaseErrorFmt(DbText::FieldAccessError, DisplayName(), typeName);
}

void TField::RangeError(const std::string& value) const {
    throw EDatabaseError(FormatText("%s is not a valid value for field '%s'", value, DisplayName()));
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { return AsInteger(); }
// Checks the range in 64 bits before narrowing, as the cast would turn 4294967296 into 0. Classes
// with a wider or narrower range override this.
void TField::SetAsLargeInt(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        RangeError(IntToStr(value));
    SetAsInteger(int32_t(value));
}
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
// Currency is a whole number of ten-thousandths, so 12.3456 becomes 123456. The bound lies just
// under 2^63, about 9.223e18, to keep llround's result within 64 bits.
int64_t TField::AsCurrency() const {
    double d = AsFloat() * 10000.0;
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) RangeError(FloatToStr(AsFloat()));
    return std::llround(d);
}
void TField::SetAsCurrency(int64_t value) { SetAsFloat(double(value) / 10000.0); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }

Variant TField::Value() const { return GetAsVariant(); }

Variant TField::GetAsVariant() const {
    // Null has to be tested first, because AsString gives the same empty text for a null and for
    // an empty string.
    if (IsNull()) return Variant::Null();
    return Variant(AsString());
}

void TField::SetValue(const Variant& value) { SetVarValue(value); }

// Picks the setter by the variant's own type, so the field's class decides whether it accepts that
// type. Empty and null variants clear the field. A failed variant conversion is raised again as a
// database error naming the field; errors from the setters themselves pass through.
void TField::SetVarValue(const Variant& value) {
    try {
        switch (value.VarType()) {
        case varEmpty:
        case varNull: Clear(); break;
        case varSmallint:
        case varInteger:
        case varByte: SetAsInteger(value.AsInteger()); break;
        case varInt64: SetAsLargeInt(value.AsInt64()); break;
        case varBoolean: SetAsBoolean(value.AsBoolean()); break;
        case varSingle:
        case varDouble: SetAsFloat(value.AsDouble()); break;
        case varCurrency: SetAsCurrency(value.AsCurrency()); break;
        case varDate: SetAsDateTime(value.AsDateTime()); break;
        case varString: SetAsString(value.AsString()); break;
        default: DatabaseErrorFmt(DbText::FieldValueError, DisplayName());
        }
    } catch (const EVariantError&) { DatabaseErrorFmt(DbText::FieldValueError, DisplayName()); }
}

// Needs an attached dataset, since the pointer is used without a test; the same holds for
// NewValue.
Variant TField::OldValue() const { return dataSet_->GetStateFieldValue(dsOldValue, this); }
Variant TField::NewValue() const { return dataSet_->GetStateFieldValue(dsNewValue, this); }

// --- strings ---

TStringField::TStringField(TComponent* owner) : TField(owner) {
    SetDataType(ftString);
    SetSize(20);
}

std::string TStringField::AsString() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return "";
    // Stops at the first zero byte, or at DataSize() when there is none.
    size_t n = strnlen(reinterpret_cast<const char*>(b.data()), size_t(DataSize()));
    return CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), n), TextCodePage());
}

// Size() limits the bytes in the dataset's code page, not the UTF-8 bytes: in a Western code page
// an accented letter counts as one although UTF-8 uses two. Empty text is stored as an empty
// string and does not make the field null, unlike in the numeric fields.
void TStringField::SetAsString(const std::string& value) {
    std::string bytes = Utf8ToCodePage(value, TextCodePage());
    // Text after an embedded zero is dropped, as the getter would stop there anyway.
    size_t n = strnlen(bytes.data(), bytes.size());
    if (n > size_t(Size())) DatabaseErrorFmt(DbText::FieldTooLong, DisplayName());
    std::vector<uint8_t> b(size_t(DataSize()), 0);
    std::memcpy(b.data(), bytes.data(), n);
    SetData(b.data());
}

int32_t TStringField::AsInteger() const {
    int v = 0;
    std::string s = AsString();
    if (!TryStrToInt(Trim(s), v)) DatabaseErrorFmt("'%s' is not a valid integer value", s);
    return v;
}

double TStringField::AsFloat() const {
    double v = 0;
    std::string s = AsString();
    if (!TryStrToFloat(s, v)) DatabaseErrorFmt("'%s' is not a valid floating point value", s);
    return v;
}

// Looks at the first letter after trimming: "yes" and "True" are true, while "1", blank text and
// null are false.
bool TStringField::AsBoolean() const {
    std::string s = Trim(AsString());
    if (s.empty()) return false;
    char c = char(std::toupper(static_cast<unsigned char>(s[0])));
    return c == 'T' || c == 'Y';
}

TDateTime TStringField::AsDateTime() const { return StrToDateTime(AsString()); }

Variant TStringField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant(AsString());
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
    SetDataType(ftGuid);
    // The 38 characters of a GUID in braces; with the terminator this matches the 39 in
    // FieldDataSize.
    SetSize(38);
}

// --- integers ---

TIntegerField::TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger, INT32_MIN, INT32_MAX) {}

// Derived classes pass their own bounds, and the setters shared here check against them.
TIntegerField::TIntegerField(TComponent* owner, TFieldType type, int64_t minValue, int64_t maxValue)
    : TNumericField(owner), min_(minValue), max_(maxValue) {
    SetDataType(type);
}

// Null reads as 0; callers that must tell the two apart use IsNull.
int32_t TIntegerField::AsInteger() const {
    std::vector<uint8_t> b;
    return ReadNative(b) ? int32_t(ReadLE(b, 4)) : 0;
}

void TIntegerField::SetAsInteger(int32_t value) {
    if (value < min_ || value > max_) RangeError(IntToStr(value));
    uint8_t b[4];
    WriteLE(b, value, 4);
    SetData(b);
}

void TIntegerField::SetAsLargeInt(int64_t value) {
    // Compared before the cast, so 4294967297 is refused instead of being stored as 1.
    if (value < min_ || value > max_) RangeError(IntToStr(value));
    SetAsInteger(int32_t(value));
}

// Rounds first and checks afterwards, so a smallint field accepts 32767.4. In the default rounding
// mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
void TIntegerField::SetAsFloat(double value) {
    double r = std::nearbyint(value);
    if (!std::isfinite(r) || r < double(min_) || r > double(max_)) RangeError(FloatToStr(value));
    SetAsInteger(int32_t(r));
}

std::string TIntegerField::AsString() const { return IsNull() ? "" : IntToStr(AsInteger()); }

void TIntegerField::SetAsString(const std::string& value) { SetIntegerText(*this, value); }

Variant TIntegerField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant(int(AsInteger()));
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint, -32768, 32767) {}

// Overridden because the value takes two bytes; ReadLE extends its sign, so FF FF reads as -1.
int32_t TSmallintField::AsInteger() const {
    std::vector<uint8_t> b;
    return ReadNative(b) ? int32_t(ReadLE(b, 2)) : 0;
}

void TSmallintField::SetAsInteger(int32_t value) {
    if (value < min_ || value > max_) RangeError(IntToStr(value));
    uint8_t b[2];
    WriteLE(b, value, 2);
    SetData(b);
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, 65535) {}

int32_t TWordField::AsInteger() const {
    std::vector<uint8_t> b;
    // The cast undoes the sign extension of ReadLE: FF FF comes back as -1 and becomes 65535.
    return ReadNative(b) ? int32_t(uint16_t(ReadLE(b, 2))) : 0;
}

void TWordField::SetAsInteger(int32_t value) {
    if (value < min_ || value > max_) RangeError(IntToStr(value));
    uint8_t b[2];
    WriteLE(b, value, 2);
    SetData(b);
}

TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc, INT32_MIN, INT32_MAX) {}

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { SetDataType(ftLargeint); }

int64_t TLargeintField::AsLargeInt() const {
    std::vector<uint8_t> b;
    return ReadNative(b) ? ReadLE(b, 8) : 0;
}

// No range check is needed, as each 64-bit value fits.
void TLargeintField::SetAsLargeInt(int64_t value) {
    uint8_t b[8];
    WriteLE(b, value, 8);
    SetData(b);
}

// Raises for a value outside 32 bits instead of cutting it off.
int32_t TLargeintField::AsInteger() const {
    int64_t v = AsLargeInt();
    if (v < INT32_MIN || v > INT32_MAX) RangeError(IntToStr(v));
    return int32_t(v);
}

void TLargeintField::SetAsFloat(double value) {
    double r = std::nearbyint(value);
    // The constant is 2^63, the first double too large for int64_t. Because the test uses the
    // absolute value, -2^63 is refused too.
    if (!std::isfinite(r) || std::fabs(r) >= 9.2233720368547758e18) RangeError(FloatToStr(value));
    SetAsLargeInt(int64_t(r));
}

std::string TLargeintField::AsString() const { return IsNull() ? "" : IntToStr(AsLargeInt()); }

void TLargeintField::SetAsString(const std::string& value) { SetIntegerText(*this, value); }

Variant TLargeintField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant(AsLargeInt());
}

// --- reals ---

TFloatField::TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}
TFloatField::TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner) { SetDataType(type); }

double TFloatField::AsFloat() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return 0;
    double d;
    // Copied rather than cast, because a byte buffer must not be read through a double pointer.
    std::memcpy(&d, b.data(), 8);
    return d;
}

// Infinity and NaN are refused so that they do not reach the record.
void TFloatField::SetAsFloat(double value) {
    if (!std::isfinite(value)) RangeError(FloatToStr(value));
    SetData(&value);
}

// Rounds to the nearest whole number, unlike TBCDField, which cuts off the fraction.
int32_t TFloatField::AsInteger() const {
    double r = std::nearbyint(AsFloat());
    if (r < INT32_MIN || r > INT32_MAX) RangeError(FloatToStr(AsFloat()));
    return int32_t(r);
}

int64_t TFloatField::AsCurrency() const { return TField::AsCurrency(); }

std::string TFloatField::AsString() const { return IsNull() ? "" : FloatToStr(AsFloat()); }

void TFloatField::SetAsString(const std::string& value) {
    if (value.empty()) {
        Clear();
        return;
    }
    double d = 0;
    if (!TryStrToFloat(value, d)) DatabaseErrorFmt("'%s' is not a valid floating point value", value);
    SetAsFloat(d);
}

Variant TFloatField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant(AsFloat());
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}

// The value is stored as a double like that of any float field; just the variant differs, carrying
// ten-thousandths.
Variant TCurrencyField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant::FromCurrency(AsCurrency());
}

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
    SetDataType(ftBCD);
    SetSize(4);
}

// All reading of a BCD value goes through currency, so other getters see four decimals. A stored
// number that BCDToCurr cannot convert raises an error.
int64_t TBCDField::AsCurrency() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return 0;
    TBcd bcd;
    std::memcpy(&bcd, b.data(), sizeof(bcd));
    int64_t c = 0;
    if (!BCDToCurr(bcd, c)) DatabaseErrorFmt(DbText::FieldValueError, DisplayName());
    return c;
}

void TBCDField::SetAsCurrency(int64_t value) {
    TBcd bcd;
    // The 32 and 4 are passed whatever the field's Size() is.
    if (!CurrToBCD(value, bcd, 32, 4)) RangeError(CurrToStr(value));
    SetData(&bcd);
}

void TBCDField::SetAsFloat(double value) {
    double d = value * 10000.0;
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) RangeError(FloatToStr(value));
    // Rounds to four decimals, halves away from zero: 1.23456 scales to 12345.6 and is stored as
    // 1.2346.
    SetAsCurrency(std::llround(d));
}

int32_t TBCDField::AsInteger() const {
    // Integer division drops the fraction toward zero: 1.9999 is 19999 and gives 1, -1.9999 gives
    // -1.
    int64_t v = AsCurrency() / 10000;
    if (v < INT32_MIN || v > INT32_MAX) RangeError(IntToStr(v));
    return int32_t(v);
}

std::string TBCDField::AsString() const { return IsNull() ? "" : CurrToStr(AsCurrency()); }

void TBCDField::SetAsString(const std::string& value) {
    if (value.empty()) {
        Clear();
        return;
    }
    TCurrency c = 0;
    if (!TryStrToCurr(value, c)) DatabaseErrorFmt("'%s' is not a valid floating point value", value);
    SetAsCurrency(c);
}

Variant TBCDField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant::FromCurrency(AsCurrency());
}

// --- booleans ---

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

bool TBooleanField::AsBoolean() const {
    std::vector<uint8_t> b;
    // Either byte being nonzero counts as true, so values written as 1 or as FFFF both work; null
    // is false.
    return ReadNative(b) && (b[0] | b[1]) != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
    uint8_t b[2] = {uint8_t(value ? 1 : 0), 0};
    SetData(b);
}

std::string TBooleanField::AsString() const {
    if (IsNull()) return "";
    return AsBoolean() ? "True" : "False";
}

// Takes whole words or their first letters in any case, and refuses the rest, "1" included. Blank
// text clears the field, as the trim comes before the test.
void TBooleanField::SetAsString(const std::string& value) {
    std::string s = Trim(value);
    if (s.empty()) {
        Clear();
    } else if (SameText(s, "True") || SameText(s, "T") || SameText(s, "Yes") || SameText(s, "Y")) {
        SetAsBoolean(true);
    } else if (SameText(s, "False") || SameText(s, "F") || SameText(s, "No") || SameText(s, "N")) {
        SetAsBoolean(false);
    } else {
        DatabaseErrorFmt("'%s' is not a valid boolean value for field '%s'", value, DisplayName());
    }
}

Variant TBooleanField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant(AsBoolean());
}

// --- dates and times ---

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

// ftDate and ftTime hold a 32-bit integer; ftDateTime holds a double.
int TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

// Decodes three layouts: a day number, milliseconds since midnight, or a double with the
// milliseconds of both together. Null reads as 0.
TDateTime TDateTimeField::AsDateTime() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return 0;
    switch (DataType()) {
    case ftDate: return StampToDateTime(int32_t(ReadLE(b, 4)), 0);
    // DateDelta is day zero, so the result is the bare fraction of a day.
    case ftTime: return StampToDateTime(DateDelta, int32_t(ReadLE(b, 4)));
    default: {
        double ms;
        std::memcpy(&ms, b.data(), 8);
        if (!std::isfinite(ms)) DatabaseErrorFmt(DbText::FieldValueError, DisplayName());
        // Floor keeps the remainder from going negative: 129600000 ms is day 1 plus 43200000 ms,
        // which is noon.
        double days = std::floor(ms / double(kMsecsPerDay));
        return StampToDateTime(int32_t(days), int32_t(ms - days * double(kMsecsPerDay)));
    }
    }
}

// Stores just the part the type holds: a date field drops the time, and a time field drops the
// date, so 2.25 is kept as 21600000 ms. Types that hold a date refuse day numbers below 1.
void TDateTimeField::SetAsDateTime(TDateTime value) {
    int32_t date = 0, time = 0;
    try {
        DateTimeToStamp(value, date, time);
    } catch (const EConvertError&) { RangeError(FloatToStr(value)); }
    uint8_t b[8] = {};
    switch (DataType()) {
    case ftDate:
        if (date <= 0) RangeError(FloatToStr(value));
        WriteLE(b, date, 4);
        break;
    case ftTime: WriteLE(b, time, 4); break;
    default: {
        if (date <= 0) RangeError(FloatToStr(value));
        double ms = double(date) * double(kMsecsPerDay) + time;
        std::memcpy(b, &ms, 8);
    }
    }
    SetData(b);
}

std::string TDateTimeField::AsString() const {
    // Without this test a null would be formatted as the date or time of value 0.
    if (IsNull()) return "";
    switch (DataType()) {
    case ftDate: return DateToStr(AsDateTime());
    case ftTime: return TimeToStr(AsDateTime());
    default: return DateTimeToStr(AsDateTime());
    }
}

void TDateTimeField::SetAsString(const std::string& value) {
    if (value.empty()) {
        Clear();
        return;
    }
    TDateTime d = 0;
    bool ok = DataType() == ftDate   ? TryStrToDate(value, d)
              : DataType() == ftTime ? TryStrToTime(value, d)
                                     : TryStrToDateTime(value, d);
    if (!ok) DatabaseErrorFmt("'%s' is not a valid date and time", value);
    SetAsDateTime(d);
}

Variant TDateTimeField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant::FromDate(AsDateTime());
}

// --- bytes ---

TBytesField::TBytesField(TComponent* owner) : TBytesField(owner, ftBytes) {}
TBytesField::TBytesField(TComponent* owner, TFieldType type) : TField(owner) {
    SetDataType(type);
    SetSize(16);
}

// Returns the raw bytes without code page conversion, at the full Size(), including any zero
// padding.
std::string TBytesField::AsString() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return "";
    return std::string(reinterpret_cast<const char*>(b.data()), size_t(Size()));
}

// Shorter input is padded with zeros: three bytes in a field of size 16 read back as sixteen.
void TBytesField::SetAsString(const std::string& value) {
    if (value.size() > size_t(Size())) DatabaseErrorFmt(DbText::FieldTooLong, DisplayName());
    std::vector<uint8_t> b(size_t(Size()), 0);
    std::memcpy(b.data(), value.data(), value.size());
    SetData(b.data());
}

Variant TBytesField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    std::vector<Variant> items;
    // AsString is virtual, so a TVarBytesField yields its used bytes alone. Looping over unsigned
    // char keeps values from 128 up positive.
    for (unsigned char c : AsString()) items.emplace_back(uint8_t(c));
    return Variant(std::move(items));
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBytesField(owner, ftVarBytes) {}

std::string TVarBytesField::AsString() const {
    std::vector<uint8_t> b;
    if (!ReadNative(b)) return "";
    // The 16-bit cast keeps lengths from 32768 up from turning negative through sign extension.
    size_t n = size_t(uint16_t(ReadLE(b, 2)));
    // A stored length above Size() is cut down, as the copy would otherwise run past the buffer.
    if (n > size_t(Size())) n = size_t(Size());
    return std::string(reinterpret_cast<const char*>(b.data()) + 2, n);
}

// Writes a two-byte count and then the data: "abc" in a field of size 16 takes 18 bytes, 03 00 61
// 62 63 and 13 zeros.
void TVarBytesField::SetAsString(const std::string& value) {
    if (value.size() > size_t(Size())) DatabaseErrorFmt(DbText::FieldTooLong, DisplayName());
    std::vector<uint8_t> b(size_t(DataSize()), 0);
    WriteLE(b.data(), int64_t(value.size()), 2);
    std::memcpy(b.data() + 2, value.data(), value.size());
    SetData(b.data());
}

// --- BLOBs ---

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}
TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}

// Once modified_ is set, the length of the content decides, so an emptied BLOB counts as null;
// before that the dataset is asked.
bool TBlobField::IsNull() const {
    if (modified_) return BlobSize() == 0;
    return TField::IsNull();
}

std::string TBlobField::ReadBytes() const {
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    if (!s) return "";
    return s->ReadRemaining();
}

// The write stream is opened even for empty input, because Clear relies on that opening to empty
// the field.
void TBlobField::WriteBytes(const std::string& bytes) {
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, bmWrite);
    if (s && !bytes.empty()) s->WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

int64_t TBlobField::BlobSize() const {
    std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    return s ? s->Size() : 0;
}

std::string TBlobField::AsString() const { return ReadBytes(); }
void TBlobField::SetAsString(const std::string& value) { WriteBytes(value); }
void TBlobField::Clear() { WriteBytes(""); }

// Rewinds first, so the whole stream is loaded wherever its position was.
void TBlobField::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    WriteBytes(stream.ReadRemaining());
}

// Uses ReadBytes and not AsString, so a memo is saved in its code page bytes. Output starts at the
// target stream's current position.
void TBlobField::SaveToStream(TStream& stream) const {
    std::string bytes = ReadBytes();
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

Variant TBlobField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant(AsString());
}

std::string TMemoField::AsString() const { return CodePageToUtf8(ReadBytes(), TextCodePage()); }
void TMemoField::SetAsString(const std::string& value) { WriteBytes(Utf8ToCodePage(value, TextCodePage())); }

// --- classes of the types ---

TField* NewFieldOfType(TFieldType type, TComponent* owner) {
    // The caller gets nullptr for a type with no field class and must test for it.
    switch (type) {
    case ftString:
    case ftFixedChar: {
        auto* f = new TStringField(owner);
        // The constructor has set ftString, so ftFixedChar has to be put in afterwards; the memo
        // and BLOB groups below do likewise.
        f->SetDataType(type);
        return f;
    }
    case ftGuid: return new TGuidField(owner);
    case ftSmallint: return new TSmallintField(owner);
    case ftInteger: return new TIntegerField(owner);
    case ftWord: return new TWordField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftLargeint: return new TLargeintField(owner);
    case ftBoolean: return new TBooleanField(owner);
    case ftFloat: return new TFloatField(owner);
    case ftCurrency: return new TCurrencyField(owner);
    case ftBCD: return new TBCDField(owner);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: return new TDateTimeField(owner);
    case ftBytes: return new TBytesField(owner);
    case ftVarBytes: return new TVarBytesField(owner);
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: {
        auto* f = new TMemoField(owner);
        f->SetDataType(type);
        return f;
    }
    case ftGraphic: return new TGraphicField(owner);
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: {
        auto* f = new TBlobField(owner);
        f->SetDataType(type);
        return f;
    }
    default: return nullptr;
    }
}

// --- the field list ---

TField* TFields::FindField(const std::string& name) const {
    // A linear search without regard to case; the first match wins.
    for (TField* f : list_)
        if (SameText(f->FieldName(), name)) return f;
    return nullptr;
}

// For callers that require the field: it raises where FindField would return nullptr.
TField* TFields::FieldByName(const std::string& name) const {
    TField* f = FindField(name);
    if (!f) DatabaseErrorFmt(DbText::FieldNotFound, name);
    return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
    for (TField* f : list_)
        if (f->FieldNo() == fieldNo) return f;
    return nullptr;
}

int TFields::IndexOf(const TField* field) const {
    for (size_t i = 0; i < list_.size(); ++i)
        if (list_[i] == field) return int(i);
    return -1;
}

// Takes the pointer out without deleting the field; later fields move down one place, and a field
// not in the list is ignored.
void TFields::Remove(TField* field) {
    int i = IndexOf(field);
    if (i >= 0) list_.erase(list_.begin() + i);
}
