/*
 * Converts variants between their types and compares them. type_ decides which member holds the
 * value, so the getters switch on it before they read anything. AsInteger narrows AsInt64, while
 * AsCurrency, AsDateTime and AsBoolean treat some types themselves and leave the rest to AsDouble.
 * ConvertTo picks the getter for the target type and wraps its result in a new variant. A
 * conversion that cannot be done ends in ConvertError, which throws.
 */
#include "platform/data/variant.h"

#include <cmath>
#include <limits>

#include "platform/base/conversions.h"
#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"

Variant Variant::Null() {
    Variant v;
    v.type_ = varNull;
    return v;
}

Variant Variant::FromCurrency(int64_t tenThousandths) {
    Variant v;
    v.type_ = varCurrency;
    v.i64_ = tenThousandths;
    return v;
}

Variant Variant::FromDate(TDateTime value) {
    Variant v;
    v.type_ = varDate;
    v.dbl_ = value;
    return v;
}

const char* VarTypeName(TVarType type) {
    switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varString: return "String";
    case varBoolean: return "Boolean";
    case varByte: return "Byte";
    case varInt64: return "Int64";
    case varArray: return "Array";
    }
    return "Unknown";
}

// Does not return, which is why getters can end on this call without a value. The message names
// the type the failing getter was working towards: AsInteger on Null reports Int64, because
// AsInt64 fails first.
void Variant::ConvertError(TVarType to) const {
    throw EVariantError(FormatText("Could not convert variant of type (%s) into type (%s)",
                                   VarTypeName(type_), VarTypeName(to)));
}

bool Variant::IsNumeric() const {
    switch (type_) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varByte:
    case varInt64: return true;
    default: return false;
    }
}

const Variant& Variant::operator[](int i) const {
    if (type_ != varArray || i < 0 || i >= int(items_.size()))
        throw EVariantError("Variant array index out of bounds");
    return items_[size_t(i)];
}

namespace {

// Real to integer as the class library rounds: half to even.
bool RealToInt64(double d, int64_t& out) {
    if (!std::isfinite(d)) return false;
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
    // gives 2 and 3.5 gives 4.
    double r = std::nearbyint(d);
    // The limits are -2^63, which an int64 can hold, and 2^63, which it cannot, hence the two
    // different comparisons. Casting a value outside them would be undefined behaviour.
    if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) return false;
    out = int64_t(r);
    return true;
}

}  // namespace

int64_t Variant::AsInt64() const {
    int64_t out = 0;
    switch (type_) {
    case varEmpty: return 0;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
    // True is stored as 1 but converts to -1, as it does in AsDouble.
    case varBoolean: return type_ == varBoolean ? -i64_ : i64_;
    case varCurrency:
        if (RealToInt64(double(i64_) / 10000.0, out)) return out;
        break;
    case varSingle:
    case varDouble:
    case varDate:
        if (RealToInt64(dbl_, out)) return out;
        break;
    case varString: {
        // Whole numbers are tried first because a double has only 53 significant bits and would
        // round long ones. Text such as 2.5 then takes the real path and gives 2.
        if (TryStrToInt64(Trim(str_), out)) return out;
        double d = 0;
        if (TryStrToFloat(str_, d) && RealToInt64(d, out)) return out;
        break;
    }
    default: break;
    }
    ConvertError(varInt64);
}

int32_t Variant::AsInteger() const {
    int64_t v = AsInt64();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        ConvertError(varInteger);
    return int32_t(v);
}

double Variant::AsDouble() const {
    switch (type_) {
    case varEmpty: return 0;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64: return double(i64_);
    case varBoolean: return i64_ ? -1.0 : 0.0;
    case varCurrency: return double(i64_) / 10000.0;
    case varSingle:
    case varDouble:
    case varDate: return dbl_;
    case varString: {
        double d = 0;
        if (TryStrToFloat(str_, d)) return d;
        break;
    }
    default: break;
    }
    ConvertError(varDouble);
}

int64_t Variant::AsCurrency() const {
    switch (type_) {
    case varCurrency: return i64_;
    case varString: {
        TCurrency c = 0;
        if (TryStrToCurr(str_, c)) return c;
        ConvertError(varCurrency);
    }
    default: {
        double d = AsDouble() * 10000.0;
        int64_t out = 0;
        if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18) ConvertError(varCurrency);
        // llround takes halves away from zero, unlike RealToInt64: 0.03125 becomes 312.5 and is
        // stored as 313.
        out = int64_t(std::llround(d));
        return out;
    }
    }
}

TDateTime Variant::AsDateTime() const {
    if (type_ == varString) {
        TDateTime d = 0;
        if (TryStrToDateTime(str_, d)) return d;
        ConvertError(varDate);
    }
    // Caught here so that the error names Date, where AsDouble would report Double. Numbers pass
    // through unchanged as date values, and Unassigned gives 0.
    if (type_ == varNull || type_ == varArray) ConvertError(varDate);
    return AsDouble();
}

bool Variant::AsBoolean() const {
    switch (type_) {
    case varEmpty: return false;
    case varBoolean: return i64_ != 0;
    case varString:
        if (SameText(str_, "True")) return true;
        if (SameText(str_, "False")) return false;
        {
            double d = 0;
            if (TryStrToFloat(str_, d)) return d != 0;
        }
        break;
    case varNull:
    case varArray: break;
    default: return AsDouble() != 0;
    }
    ConvertError(varBoolean);
}

std::string Variant::AsString() const {
    switch (type_) {
    case varEmpty: return "";
    case varString: return str_;
    case varBoolean: return i64_ ? "True" : "False";
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64: return IntToStr(i64_);
    case varCurrency: return CurrToStr(i64_);
    case varSingle:
    case varDouble: return FloatToStr(dbl_);
    case varDate: return DateTimeToStr(dbl_);
    default: break;
    }
    ConvertError(varString);
}

Variant Variant::ConvertTo(TVarType type) const {
    switch (type) {
    case varEmpty: return Variant();
    case varNull: return Null();
    case varSmallint: {
        int32_t v = AsInteger();
        // AsInteger has already rejected what does not fit 32 bits, with an error naming another
        // type; 40000 gets past it and fails here as Smallint.
        if (v < -32768 || v > 32767) ConvertError(type);
        return Variant(int16_t(v));
    }
    case varByte: {
        int32_t v = AsInteger();
        if (v < 0 || v > 255) ConvertError(type);
        return Variant(uint8_t(v));
    }
    case varInteger: return Variant(AsInteger());
    case varInt64: return Variant(AsInt64());
    case varSingle: return Variant(float(AsDouble()));
    case varDouble: return Variant(AsDouble());
    case varCurrency: return FromCurrency(AsCurrency());
    case varDate: return FromDate(AsDateTime());
    case varString: return Variant(AsString());
    case varBoolean: return Variant(AsBoolean());
    case varArray:
        if (type_ == varArray) return *this;
        break;
    }
    ConvertError(type);
}

bool Variant::operator==(const Variant& other) const {
    if (type_ == varArray || other.type_ == varArray) return type_ == other.type_ && items_ == other.items_;
    // Null equals Null and Unassigned equals Unassigned, but the two differ from each other and
    // from other values.
    if (IsNullOrEmpty() || other.IsNullOrEmpty()) return type_ == other.type_;
    if (type_ == varString && other.type_ == varString) return str_ == other.str_;
    // Text against another type compares the text forms, so the integer 5 equals the text 5 but
    // not 5.0, and a boolean matches only the exact spelling True or False.
    if (type_ == varString || other.type_ == varString) {
        try {
            return AsString() == other.AsString();
        } catch (const EVariantError&) { return false; }
    }
    // Types may differ here: integer 1 equals real 1.0, and True equals -1, not 1.
    return AsDouble() == other.AsDouble();
}
