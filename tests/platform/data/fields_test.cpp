/*
 * Checks how typed fields convert between text, native record bytes and variants, and how they
 * refuse what does not fit. OneField supplies an open dataset with a single field in the insert
 * state, since values can only be set while editing. Tests write through one form and read through
 * another, so an error shared by a setter and its matching getter still shows in the bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mem_dataset.h"
#include "platform/data/bcd.h"

namespace {

// One field of the type in an open dataset, in the insert state.
struct OneField {
    explicit OneField(TFieldType type, int size = 0) {
        ds.FieldDefs().Add("F", type, size, false);
        ds.Open();
        ds.Append();
        field = ds.FieldByName("F");
    }
    // Sizes the buffer from the field itself and expects GetData to report a value, so call it
    // only after one has been set.
    std::vector<uint8_t> Native() {
        std::vector<uint8_t> b(size_t(field->DataSize()));
        EXPECT_TRUE(field->GetData(b.data()));
        return b;
    }
    TMemDataSet ds;
    TField* field = nullptr;
};

TEST(Fields, TextValuesBecomeTheNativeFormAndBack) {
    struct Case {
        TFieldType type;
        int size;
        const char* text;
        const char* back;
        std::vector<uint8_t> native;
    };
    // Numbers are stored low byte first: 258 is 1 times 256 plus 2, giving 2, 1, 0, 0. A string of
    // size 4 takes 5 bytes, with room for its terminator. Dates count days with 0001-01-01 as day
    // 1, and times count milliseconds, so one second is 1000, or E8 03. The variable bytes start
    // with a two-byte length.
    const Case cases[] = {
        {ftString, 4, "abc", "abc", {'a', 'b', 'c', 0, 0}},
        {ftSmallint, 0, "-2", "-2", {0xFE, 0xFF}},
        {ftWord, 0, "65535", "65535", {0xFF, 0xFF}},
        {ftInteger, 0, "258", "258", {2, 1, 0, 0}},
        {ftLargeint, 0, "-1", "-1", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {ftBoolean, 0, "True", "True", {1, 0}},
        {ftFloat, 0, "1.5", "1.5", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {ftDate, 0, "0001-01-02", "0001-01-02", {2, 0, 0, 0}},
        {ftTime, 0, "00:00:01", "00:00:01", {0xE8, 0x03, 0, 0}},
        {ftBytes, 3, "ab", std::string("ab\0", 3).c_str(), {'a', 'b', 0}},
        {ftVarBytes, 3, "ab", "ab", {2, 0, 'a', 'b', 0}},
    };
    for (const Case& c : cases) {
        OneField f(c.type, c.size);
        f.field->SetAsString(c.text);
        EXPECT_EQ(f.Native(), c.native) << FieldTypeName(c.type);
        if (c.type != ftBytes) { EXPECT_EQ(f.field->AsString(), c.back) << FieldTypeName(c.type); }
    }
}

TEST(Fields, DateTimeIsMillisecondsOfTheDayNumber) {
    OneField f(ftDateTime);
    TDateTime moment = EncodeDate(1899, 12, 30) + EncodeTime(6, 0, 0, 0);
    f.field->SetAsDateTime(moment);
    double ms;
    // Copied out because a byte vector is not a double; the temporary vector lives until the
    // statement ends.
    std::memcpy(&ms, f.Native().data(), 8);
    EXPECT_EQ(ms, 693594.0 * 86400000.0 + 6 * 3600000.0);
    EXPECT_DOUBLE_EQ(f.field->AsDateTime(), moment);
    // The whole part counts days back, but the fraction still runs forward from midnight: day -1
    // plus a quarter day. Plain subtraction would give 18:00 on the 28th.
    f.field->SetAsDateTime(-1.25);  // 1899-12-29 06:00
    EXPECT_DOUBLE_EQ(f.field->AsDateTime(), -1.25);
}

TEST(Fields, BcdHoldsCurrencyWithFourDecimals) {
    OneField f(ftBCD, 4);
    f.field->SetAsString("-12.3456");
    TBcd bcd;
    std::memcpy(&bcd, f.Native().data(), sizeof(bcd));
    EXPECT_EQ(bcd.Precision, 32);
    // The high bit 0x80 marks the negative sign and the low bits hold the 4 decimals. AsCurrency
    // counts ten-thousandths, so -12.3456 becomes -123456.
    EXPECT_EQ(bcd.SignScale, 0x84);
    EXPECT_EQ(f.field->AsCurrency(), -123456);
    EXPECT_EQ(f.field->Value().VarType(), varCurrency);
    // Both halves of this byte are 10, which is no decimal digit. SetData takes the raw record,
    // and the damage is reported when the value is read.
    bcd.Digits[0] = 0xAA;  // a damaged record
    f.field->SetData(&bcd);
    EXPECT_THROW(f.field->AsCurrency(), EDatabaseError);
}

TEST(Fields, BadValuesRaiseInsteadOfTruncating) {
    struct Case {
        TFieldType type;
        int size;
        const char* text;
    };
    // Each text misses its type's limits or syntax: 40000 exceeds the 32767 of a small integer,
    // and February has no 31st day.
    const Case cases[] = {
        {ftString, 3, "abcd"},   {ftSmallint, 0, "40000"}, {ftWord, 0, "-1"},         {ftInteger, 0, "x1"},
        {ftBoolean, 0, "maybe"}, {ftFloat, 0, "1,5,"},     {ftDate, 0, "2000-02-31"}, {ftBytes, 2, "abc"},
    };
    for (const Case& c : cases) {
        OneField f(c.type, c.size);
        EXPECT_THROW(f.field->SetAsString(c.text), EDatabaseError) << FieldTypeName(c.type) << " " << c.text;
        // A refused value must leave the field null, not partly written.
        EXPECT_TRUE(f.field->IsNull()) << FieldTypeName(c.type);
    }
}

TEST(Fields, StringFieldsCountCharactersOfTheCodePage) {
    // The size of 3 is enough only if length is measured after conversion; counting UTF-8 bytes
    // would refuse this text.
    OneField f(ftString, 3);
    f.field->SetAsString("äöü");  // three bytes in the code page, six in UTF-8
    EXPECT_EQ(f.field->AsString(), "äöü");
    EXPECT_EQ(f.Native()[0], 0xE4);
}

TEST(Fields, BlankFieldsReadAsEmptyValuesAndNull) {
    OneField f(ftInteger);
    EXPECT_TRUE(f.field->IsNull());
    // A null reads as 0 or as empty text, so only IsNull can tell it from a stored zero.
    EXPECT_EQ(f.field->AsInteger(), 0);
    EXPECT_EQ(f.field->AsString(), "");
    EXPECT_TRUE(f.field->Value().IsNull());
    f.field->SetValue(7);
    EXPECT_EQ(f.field->Value().AsInteger(), 7);
    f.field->SetValue(Variant::Null());
    EXPECT_TRUE(f.field->IsNull());
}

TEST(Fields, ConversionsATypeLacksRaiseTheAccessError) {
    OneField f(ftBoolean);
    try {
        f.field->AsDateTime();
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Cannot access field 'F' as type DateTime"); }
}

TEST(Fields, ValidateSeesTheValueAboutToBeWritten) {
    OneField f(ftInteger);
    int seen = -1;
    // During the event the field reads as the new value, though it is not stored yet. Raising here
    // stops the write, so 11 is seen but 5 remains.
    f.field->OnValidate = [&](TField* field) {
        seen = field->AsInteger();
        if (seen > 10) DatabaseError("too big");
    };
    f.field->SetAsInteger(5);
    EXPECT_EQ(seen, 5);
    EXPECT_THROW(f.field->SetAsInteger(11), EDatabaseError);
    EXPECT_EQ(f.field->AsInteger(), 5);
}

TEST(Fields, FieldDefsCreateTheDefaultClassOfTheirType) {
    struct Case {
        TFieldType type;
        const char* className;
    };
    const Case cases[] = {{ftString, "TStringField"},     {ftFixedChar, "TStringField"},
                          {ftGuid, "TGuidField"},         {ftAutoInc, "TAutoIncField"},
                          {ftCurrency, "TCurrencyField"}, {ftMemo, "TMemoField"},
                          {ftGraphic, "TGraphicField"},   {ftTypedBinary, "TBlobField"}};
    for (const Case& c : cases) {
        // Only the two text types get a size; the others are defined with 0.
        OneField f(c.type, c.type == ftString || c.type == ftFixedChar ? 5 : 0);
        EXPECT_EQ(f.field->ClassName(), c.className);
        EXPECT_EQ(f.field->DataType(), c.type);
    }
    TMemDataSet ds;
    ds.FieldDefs().Add("A", ftADT);
    // A definition that cannot be opened must leave the dataset inactive, not half open.
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
}

}  // namespace
