/*
 * Checks field and index definitions purely in memory, with no database or session started. The
 * tests cover the mapping between field types and engine type numbers, the rules that tie sizes,
 * options and names together, the choice of an index for given fields, and the descriptors built
 * from definitions. Definitions are added to a list, then changed, searched or turned into a
 * descriptor whose bytes are compared by offset; an index descriptor also needs the field list, to
 * turn names into numbers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/components/isam_defs.h"
#include "dbengine/components/isam_engine.h"

namespace {

// Stores text as a length byte followed by the characters, with no terminator: LastName at offset
// 2 puts 8 in byte 2 and the letters in bytes 3 to 10. The text must be at most 255 bytes long,
// fit into the descriptor from there and not be empty of room for the length byte.
void PutText(TDescriptor& d, size_t at, const std::string& text) {
    d[at] = uint8_t(text.size());
    std::memcpy(&d[at + 1], text.data(), text.size());
}

TEST(FieldTypeMapping, BothWays) {
    // One row holds a field type, the engine pair it is written as, and the type that pair reads
    // back as. The two types differ where the pair cannot tell them apart: ftFmtMemo is written as
    // 3 with 22, just like ftMemo, and so returns as ftMemo.
    struct Case {
        TFieldType type;
        uint8_t engine, subtype;
        TFieldType back;  // what the engine definition reads back as
    };
    const Case cases[] = {
        {ftUnknown, 0, 0, ftUnknown},
        {ftString, 1, 0, ftString},
        {ftFixedChar, 1, 31, ftFixedChar},
        {ftWideString, 1, 32, ftString},
        {ftGuid, 1, 0, ftString},
        {ftDate, 2, 0, ftDate},
        {ftBlob, 3, 0, ftBlob},
        {ftMemo, 3, 22, ftMemo},
        {ftFmtMemo, 3, 22, ftMemo},
        {ftGraphic, 3, 26, ftGraphic},
        {ftTypedBinary, 3, 0, ftBlob},
        {ftOraClob, 3, 0, ftBlob},
        {ftBoolean, 4, 0, ftBoolean},
        {ftSmallint, 5, 0, ftSmallint},
        {ftInteger, 6, 0, ftInteger},
        {ftAutoInc, 6, 29, ftAutoInc},
        {ftFloat, 7, 0, ftFloat},
        {ftCurrency, 7, 21, ftCurrency},
        {ftBCD, 8, 0, ftBCD},
        {ftBytes, 9, 0, ftBytes},
        {ftTime, 10, 0, ftTime},
        {ftDateTime, 11, 0, ftDateTime},
        {ftWord, 12, 0, ftWord},
        {ftVarBytes, 15, 0, ftVarBytes},
        {ftCursor, 17, 0, ftUnknown},
        {ftLargeint, 18, 0, ftLargeint},
        {ftADT, 20, 0, ftADT},
        {ftArray, 21, 0, ftArray},
        {ftReference, 22, 0, ftReference},
        {ftDataSet, 23, 0, ftDataSet},
        {ftVariant, 0, 0, ftUnknown},
        {ftIDispatch, 0, 0, ftUnknown},
    };
    for (const Case& c : cases) {
        TEngineFieldType e = FieldTypeToEngine(c.type);
        // The type name is added to each check because a failure inside the loop would not
        // otherwise show which row caused it.
        EXPECT_EQ(e.Type, c.engine) << FieldTypeName(c.type);
        EXPECT_EQ(e.Subtype, c.subtype) << FieldTypeName(c.type);
        EXPECT_EQ(EngineToFieldType(e.Type, e.Subtype), c.back) << FieldTypeName(c.type);
    }
    // Readings that no field type writes.
    EXPECT_EQ(EngineToFieldType(9, 50), ftGuid);
    EXPECT_EQ(EngineToFieldType(15, 31), ftFixedChar);
    EXPECT_EQ(EngineToFieldType(3, 33), ftMemo);
    // Subtype 99 still reads as the plain type for engine type 3, while engine type 24 below gives
    // ftUnknown.
    EXPECT_EQ(EngineToFieldType(3, 99), ftBlob);
    EXPECT_EQ(EngineToFieldType(13, 0), ftInteger);
    EXPECT_EQ(EngineToFieldType(19, 0), ftLargeint);
    EXPECT_EQ(EngineToFieldType(24, 0), ftUnknown);
    // For type 8 the size comes from the third argument, for type 1 from the second. This agrees
    // with the descriptors, where a BCD size and a string length sit in different bytes.
    EXPECT_EQ(EngineFieldSize(8, 0, 4), 4);
    EXPECT_EQ(EngineFieldSize(1, 30, 0), 30);
}

TEST(IsamFieldDefs, SizesFollowTheType) {
    TIsamFieldDefs defs(nullptr, nullptr);
    TIsamFieldDef* d = defs.AddFieldDef();
    d->SetDataType(ftString);
    EXPECT_EQ(d->Size(), 20);
    try {
        d->SetSize(600);
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Invalid field size"); }
    // The error does not undo the assignment: the refused size is still there afterwards.
    EXPECT_EQ(d->Size(), 600);
    // Choosing a type replaces the size with that type's default, here 600 by 0, and later 0 by 38
    // for ftGuid. An integer then refuses 4 but accepts 0.
    d->SetDataType(ftInteger);
    EXPECT_EQ(d->Size(), 0);
    EXPECT_THROW(d->SetSize(4), EDatabaseError);
    d->SetSize(0);
    d->SetDataType(ftGuid);
    EXPECT_EQ(d->Size(), 38);
    EXPECT_THROW(defs.Add(1, "", 0, fcNoChange, "", "", "", "", false, 0, ftInteger), EDatabaseError);
    EXPECT_THROW(defs.Add(1, "Big", 0, fcNoChange, "", "", "", "", false, 513, ftString), EDatabaseError);
    EXPECT_EQ(defs.Count(), 1);  // the failed additions left nothing behind
    d->ReadRequired(true);
    EXPECT_TRUE(d->Attributes().Contains(faRequired));
}

TEST(IsamFieldDefs, AssignWithTheLibrarysDefinitions) {
    TFieldDefs plain(nullptr, nullptr);
    TFieldDef* p = plain.Add("City", ftString, 30, true);
    TIsamFieldDefs defs(nullptr, nullptr);
    TIsamFieldDef* d = defs.AddFieldDef();
    // A plain library definition has no such text to give, so Assign has to leave this one as it
    // is.
    d->Description = "kept";
    d->Assign(p);
    EXPECT_EQ(d->Name(), "City");
    EXPECT_EQ(d->Size(), 30);
    EXPECT_TRUE(d->Required());
    EXPECT_EQ(d->Description, "kept");
    TFieldDef* back = plain.AddFieldDef();
    d->SetName("Town");
    back->Assign(d);
    EXPECT_EQ(back->Name(), "Town");
    EXPECT_EQ(back->DataType(), ftString);
    TIsamIndexDefs indexes(nullptr, nullptr);
    TIsamIndexDef* ix = indexes.AddIndexDef();
    try {
        ix->Assign(d);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TIsamFieldDef to a TIsamIndexDef");
    }
    // Field and index definitions refuse each other in both directions; the message above names
    // the source first and the target second.
    EXPECT_THROW(back->Assign(ix), EConvertError);
}

TEST(IsamIndexDefs, OptionsDescendingFieldsAndNames) {
    TIsamIndexDefs defs(nullptr, nullptr);
    TIsamIndexDef* primary = defs.Add("", "Id", icNone, "", {ixPrimary});
    EXPECT_EQ(primary->DisplayName(), "<Primary>");
    TIsamIndexDef* d = defs.Add("ByName", "Name;City", icFull, "", {});
    // Options and descending fields are kept in step. Naming a descending field switches
    // ixDescending on, and setting options without it empties the list again.
    d->SetDescFields("City");
    EXPECT_TRUE(d->Options().Contains(ixDescending));
    d->SetOptions({ixUnique});
    EXPECT_EQ(d->DescFields(), "");
    // With no list of its own to go by, ixDescending covers the whole key, so both Name and City
    // become descending.
    d->SetOptions({ixDescending});
    EXPECT_EQ(d->DescFields(), "Name;City");
    // An expression index has no key fields, so setting this option clears them.
    d->SetOptions({ixExpression, ixDescending});
    EXPECT_EQ(d->Fields(), "");
    try {
        defs.Add("byname", "X", icNone, "", {});
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Duplicate index name 'byname'"); }
    EXPECT_THROW(defs.Find("Nope"), EDatabaseError);
}

TEST(IsamIndexDefs, ChoiceOfAnIndexForFields) {
    TIsamIndexDefs defs(nullptr, nullptr);
    defs.Add("NameCity", "Name;City", icNone, "", {});
    defs.Add("NameOnly", "Name", icNone, "", {});
    defs.Add("Down", "Born", icNone, "Born", {});
    defs.Add("CityCi", "City", icNone, "", {ixCaseInsensitive});
    defs.Add("Expr", "Born", icNone, "", {ixExpression});
    struct Case {
        const char* fields;
        bool caseInsensitive;
        const char* want;  // nullptr for none
    };
    // An exact match wins over a longer index that merely starts with the fields, so Name finds
    // NameOnly although NameCity was added earlier. Na finds nothing, because a prefix has to end
    // at a field boundary. Born finds nothing either, as one index on it is descending and the
    // other an expression. The case option must match the request, but the spelling of field names
    // is compared without regard to case.
    const Case cases[] = {
        {"Name", false, "NameOnly"},      {"name", false, "NameOnly"},      {"Na", false, nullptr},
        {"Name;City", false, "NameCity"}, {"Born", false, nullptr},         {"City", true, "CityCi"},
        {"Name", true, nullptr},          {"NAME;CITY", false, "NameCity"},
    };
    for (const Case& c : cases) {
        TIsamIndexDef* d = defs.GetIndexForFields(c.fields, c.caseInsensitive);
        if (c.want) {
            ASSERT_NE(d, nullptr) << c.fields;
            EXPECT_EQ(d->Name(), c.want) << c.fields;
        } else {
            EXPECT_EQ(d, nullptr) << c.fields;
        }
    }
    // The search goes by fields, so a new name does not affect which index is found.
    defs.Items(1)->SetName("Renamed");
    EXPECT_EQ(defs.GetIndexForFields("Name", false)->Name(), "Renamed");
    // With the exact match gone, the search falls back on the longer index.
    defs.Delete(1);
    EXPECT_EQ(defs.GetIndexForFields("Name", false)->Name(), "NameCity");  // a prefix followed by ";"
    try {
        // Where GetIndexForFields returns null, this call throws.
        defs.FindIndexForFields("Zip");
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "No index for fields 'Zip'"); }
}

TEST(DefinitionDescriptors, FieldDescriptorMatchesItsLayout) {
    TIsamFieldDefs defs(nullptr, nullptr);
    TIsamFieldDef* d =
        defs.Add(3, "LastName", 0, fcUpperCase, "Family name", "ZZZ", "A", "Smith", true, 40, ftString);
    // The expected descriptor starts out as zeros, so comparing it whole also shows that the bytes
    // not set here stay zero.
    TDescriptor want{};
    want[0] = 3;
    PutText(want, 2, "LastName");
    PutText(want, 63, "Family name");
    want[164] = 1;
    want[166] = 40;
    want[174] = 1;
    want[175] = fcUpperCase;
    // Each text slot takes 101 bytes, a length byte and up to 100 characters, hence 176, 277 and
    // 378. The two values are stored in the opposite order to the Add call, which passes ZZZ
    // before A.
    PutText(want, 176, "A");
    PutText(want, 277, "ZZZ");
    PutText(want, 378, "Smith");
    EXPECT_EQ(FieldDefToDescriptor(*d), want);

    TIsamFieldDef* bcd =
        defs.Add(0, "Amount", 0, fcNoChange, std::string(150, 'x'), "", "", "", false, 4, ftBCD);
    TDescriptor b = FieldDefToDescriptor(*bcd);
    EXPECT_EQ(b[0], 2);     // no stored number: position + 1
    EXPECT_EQ(b[63], 100);  // the description is cut to 100 characters
    EXPECT_EQ(b[164], 8);
    EXPECT_EQ(b[166], 0);
    // The size of a BCD field goes here and byte 166 stays 0, unlike the string above, whose 40
    // went to byte 166.
    EXPECT_EQ(b[168], 4);
    TIsamFieldDef* memo = defs.Add(0, "Notes", 9, fcNoChange, "", "", "", "", false, 0, ftMemo);
    TDescriptor m = FieldDefToDescriptor(*memo);
    EXPECT_EQ(m[165], 22);
    // The third argument of Add lands right behind the last text slot, at 378 + 101 = 479.
    EXPECT_EQ(m[479], 9);
    // A GUID is written as a string of 38 characters with no subtype, so the descriptor alone
    // cannot bring ftGuid back.
    TIsamFieldDef* guid = defs.Add(0, "Key", 0, fcNoChange, "", "", "", "", false, 38, ftGuid);
    TDescriptor g = FieldDefToDescriptor(*guid);
    EXPECT_EQ(g[164], 1);
    EXPECT_EQ(g[165], 0);
    EXPECT_EQ(g[166], 38);
    EXPECT_EQ(EngineToFieldType(g[164], g[165]), ftString);
}

TEST(DefinitionDescriptors, IndexDescriptorMatchesItsLayout) {
    TIsamFieldDefs fields(nullptr, nullptr);
    fields.Add(1, "Id", 0, fcNoChange, "", "", "", "", false, 0, ftInteger);
    fields.Add(2, "Name", 0, fcNoChange, "", "", "", "", false, 20, ftString);
    // Number 7 differs from the position in the list, which shows that index descriptors use the
    // stored field number.
    fields.Add(7, "City", 0, fcNoChange, "", "", "", "", false, 20, ftString);
    TIsamIndexDefs defs(nullptr, nullptr);
    TIsamIndexDef* ix =
        defs.Add("ByCity", "City;recordid;Name", icTrailingByte, "Name", {ixUnique, ixCaseInsensitive});
    TDescriptor want{};
    PutText(want, 0, "ByCity");
    want[126] = 1;  // descending (from DescFields)
    want[127] = 1;
    want[128] = 1;
    want[129] = icTrailingByte;
    want[130] = 3;
    // One flag per key field starts at byte 131, so the third field's flag is at 131 + 2 = 133.
    want[133] = 1;  // Name, the third key field, is descending
    // Key field numbers take two bytes each, low byte first: City is 7 at 259, recordid is written
    // as 0xFFFF at 261, and Name is 2 at 263.
    want[259] = 7;
    want[261] = 0xFF;
    want[262] = 0xFF;
    want[263] = 2;
    EXPECT_EQ(IndexDefToDescriptor(*ix, fields), want);

    TIsamIndexDef* text = defs.Add("Sys Text", "", icFull, "", {});
    // The extra argument shows up in byte 515. The empty key is accepted here, whereas the unknown
    // field Zip below makes the conversion throw.
    TDescriptor t = IndexDefToDescriptor(*text, fields, true);
    EXPECT_EQ(t[515], 1);
    EXPECT_EQ(t[129], 3);
    TIsamIndexDef* bad = defs.Add("Bad", "Zip", icNone, "", {});
    EXPECT_THROW(IndexDefToDescriptor(*bad, fields), EDatabaseError);
}

}  // namespace
