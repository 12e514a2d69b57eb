#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/date_time.h"

// The variant types a value can hold.
enum TVarType : uint16_t {
    varEmpty = 0,  // Unassigned
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varString = 8,  // UTF-8 text
    varBoolean = 11,
    varByte = 17,
    varInt64 = 20,
    varArray = 0x2000,  // an array of variants
};

// A value of one of the types above. Conversions follow the class
// library's rules: numbers convert among themselves (a real to an integer
// rounds half to even), a text converts when it reads as the number,
// date or boolean asked for, Null and Unassigned convert to nothing but
// Unassigned's 0 and empty text; every other conversion raises
// EVariantError ("Could not convert variant of type (From) into type (To)").
class Variant {
public:
    Variant() = default;
    Variant(int16_t v) : type_(varSmallint), i64_(v) {}
    Variant(uint8_t v) : type_(varByte), i64_(v) {}
    Variant(int v) : type_(varInteger), i64_(v) {}
    Variant(int64_t v) : type_(varInt64), i64_(v) {}
    Variant(float v) : type_(varSingle), dbl_(v) {}
    Variant(double v) : type_(varDouble), dbl_(v) {}
    Variant(bool v) : type_(varBoolean), i64_(v ? 1 : 0) {}
    Variant(const char* v) : type_(varString), str_(v) {}
    Variant(std::string v) : type_(varString), str_(std::move(v)) {}
    Variant(std::vector<Variant> items) : type_(varArray), items_(std::move(items)) {}

    static Variant Null();
    static Variant Unassigned() { return Variant(); }
    static Variant FromCurrency(int64_t tenThousandths);
    static Variant FromDate(TDateTime value);

    TVarType VarType() const { return type_; }
    bool IsNull() const { return type_ == varNull; }
    bool IsEmpty() const { return type_ == varEmpty; }
    // Null or Unassigned.
    bool IsNullOrEmpty() const { return type_ == varNull || type_ == varEmpty; }
    bool IsArray() const { return type_ == varArray; }
    bool IsNumeric() const;

    int ArrayHighBound() const { return int(items_.size()) - 1; }
    const Variant& operator[](int i) const;
    const std::vector<Variant>& Items() const { return items_; }

    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    int64_t AsCurrency() const;  // ten-thousandths
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    std::string AsString() const;

    // The same value as another type (raises EVariantError).
    Variant ConvertTo(TVarType type) const;

    bool operator==(const Variant& other) const;

private:
    [[noreturn]] void ConvertError(TVarType to) const;
    TVarType type_ = varEmpty;
    int64_t i64_ = 0;  // integers, booleans and currency
    double dbl_ = 0;   // reals and dates
    std::string str_;
    std::vector<Variant> items_;
};

const char* VarTypeName(TVarType type);
