/*
 * Checks query parameters: items of the same name share a value, and a whole collection survives
 * the trip into the engine's form and back. That form is an array of fixed-size descriptors plus
 * one value buffer, where each descriptor holds the offset of its value and each value follows a
 * flag byte. BuildDescriptors writes both parts and LoadDescriptors rebuilds a collection from
 * them. Texts have extra rules: blanks can turn into null, and long ones travel as memos.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dbengine/components/isam_params.h"
#include "platform/data/db_errors.h"

namespace {

// Gives the message of a database error, or an empty text when the action went through.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) { return e.what(); }
    return "";
}

TEST(Parameters, ItemsOfOneNameShareOneValue) {
    TIsamParams params(nullptr);
    TIsamParam* a = params.AddParam("Town");
    TIsamParam* b = params.AddParam("TOWN");
    // Written through the second item and read through the first. The value also settles the type,
    // which nobody had set before.
    b->SetValue(Variant("Oslo"));
    EXPECT_EQ(a->AsString(), "Oslo");
    EXPECT_EQ(a->DataType(), ftString);
    // Even by position the second item leads to the first one of its name, which holds the shared
    // value.
    EXPECT_EQ(params.GetItem(1), a);
    // A type set at run time drops the value but keeps Bound.
    a->SetDataType(ftInteger);
    EXPECT_TRUE(b->IsNull());
    EXPECT_TRUE(b->Bound());
    TIsamParam* n = params.AddParam("N");
    n->SetValue(Variant(5));
    EXPECT_EQ(n->DataType(), ftInteger);
    EXPECT_EQ(MessageOf([&] { params.ParamByName("Missing"); }), "Parameter 'Missing' not found");
}

// Each native form goes into the value buffer and comes back from it.
TEST(Parameters, NativeFormsRoundTripThroughTheDescriptors) {
    // The half day makes it noon, so the date part and the time part can each be seen to survive
    // or to be dropped.
    const TDateTime moment = EncodeDate(1969, 7, 20) + 0.5;
    struct Case {
        const char* name;
        std::function<void(TIsamParam*)> set;
        uint8_t engineType;
        std::vector<uint8_t> bytes;  // the slot's value bytes when given
        std::function<void(const TIsamParam*)> check;
    };
    // Each case stores through one typed setter and reads back after the round trip. "Day" must
    // lose the half day and "Clock" must keep only that. Where bytes is empty, the comparison of
    // raw bytes is skipped. Multi-byte values lie low byte first: -7 is F9 FF FF FF.
    const std::vector<Case> cases = {
        {"Flag",
         [](TIsamParam* p) { p->SetAsBoolean(true); },
         4,
         {0xFF, 0xFF},
         [](const TIsamParam* p) { EXPECT_TRUE(p->AsBoolean()); }},
        {"Count",
         [](TIsamParam* p) { p->SetAsInteger(-7); },
         6,
         {0xF9, 0xFF, 0xFF, 0xFF},
         [](const TIsamParam* p) { EXPECT_EQ(p->AsInteger(), -7); }},
        {"Day",
         [&](TIsamParam* p) { p->SetAsDate(moment); },
         2,
         {},
         [&](const TIsamParam* p) { EXPECT_DOUBLE_EQ(p->AsDateTime(), moment - 0.5); }},
        {"Clock",
         [&](TIsamParam* p) { p->SetAsTime(moment); },
         10,
         {0x00, 0x2E, 0x93, 0x02},  // 43,200,000 ms
         [](const TIsamParam* p) { EXPECT_DOUBLE_EQ(p->AsDateTime() - std::floor(p->AsDateTime()), 0.5); }},
        {"Stamp",
         [&](TIsamParam* p) { p->SetAsDateTime(moment); },
         11,
         {},
         [&](const TIsamParam* p) { EXPECT_DOUBLE_EQ(p->AsDateTime(), moment); }},
        {"Money",
         [](TIsamParam* p) { p->SetAsBCD(123456); },
         8,
         {},
         [](const TIsamParam* p) { EXPECT_EQ(p->AsBCD(), 123456); }},
        {"Big",
         [](TIsamParam* p) { p->SetAsLargeInt(int64_t(1) << 40); },
         18,
         {},
         [](const TIsamParam* p) { EXPECT_EQ(p->AsLargeInt(), int64_t(1) << 40); }},
    };
    TIsamParams params(nullptr);
    // The names differ from case to case, as equal ones would share a value. Descriptors are later
    // matched to cases by position, so the order of adding matters.
    for (const Case& c : cases) c.set(params.AddParam(c.name));
    std::vector<TDescriptor> d;
    std::vector<uint8_t> values;
    ASSERT_EQ(params.BuildDescriptors(d, values), int(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(d[i][164], cases[i].engineType);
        // The offset is a 16-bit number, low byte first: bytes 0x04 and 0x01 would give 260.
        const uint16_t offset = uint16_t(d[i][172] | d[i][173] << 8);
        // The flag is 1 when a value is present; the value itself starts one byte further on.
        EXPECT_EQ(values[offset], 1);
        if (!cases[i].bytes.empty()) {
            EXPECT_EQ(std::vector<uint8_t>(values.begin() + offset + 1,
                                           values.begin() + offset + 1 + long(cases[i].bytes.size())),
                      cases[i].bytes);
        }
    }
    // Starts empty and gets everything from the descriptors and the buffer, so finding each item
    // by name shows that the names travel too.
    TIsamParams back(nullptr);
    back.LoadDescriptors(int(d.size()), d.data(), values.data());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].check(back.ParamByName(cases[i].name));
    }
}

TEST(Parameters, TextsBlanksAndLongTexts) {
    TIsamParams params(nullptr);
    params.AddParam("Blank")->SetAsString("   ");
    TIsamParam* fixed = params.AddParam("Fixed");
    fixed->SetDataType(ftFixedChar);
    fixed->SetValue(Variant("   "));
    // 512 characters still go as a string; one more, in the next item, turns the parameter into a
    // memo.
    params.AddParam("Short")->SetAsString(std::string(512, 'a'));
    params.AddParam("Long")->SetAsString(std::string(513, 'b'));
    params.AddParam("Untyped");
    std::vector<TDescriptor> d;
    std::vector<uint8_t> values;
    // One item without a type refuses the whole build.
    EXPECT_EQ(MessageOf([&] { params.BuildDescriptors(d, values); }),
              "No parameter type for parameter 'Untyped'");
    // The untyped item was added last, so the indexes 0 to 3 used below keep their meaning.
    params.Delete(4);
    params.BuildDescriptors(d, values);
    // Reads the flag byte at the start of an item's slot, found through the same two offset bytes
    // as in the round trip above.
    auto flag = [&](int i) { return values[size_t(d[size_t(i)][172] | d[size_t(i)][173] << 8)]; };
    EXPECT_EQ(flag(0), 0);  // blanks pass as null
    EXPECT_EQ(flag(1), 1);  // unless the text is of fixed length
    EXPECT_EQ(d[2][164], 1);
    EXPECT_EQ(d[3][164], 3);  // a memo
    EXPECT_EQ(d[3][165], 22);
    EXPECT_EQ(d[3][169], 8);

    TIsamParams back(nullptr);
    // The fourth argument is the collection that built the slots; the long text comes back only
    // with its help, so it must still be alive and hold its value.
    back.LoadDescriptors(int(d.size()), d.data(), values.data(), &params);
    EXPECT_TRUE(back.ParamByName("Blank")->IsNull());
    EXPECT_EQ(back.ParamByName("Long")->AsString(), std::string(513, 'b'));
    EXPECT_EQ(back.ParamByName("Long")->DataType(), ftMemo);
    // Without the collection that built it a BLOB slot reads as null.
    back.LoadDescriptors(int(d.size()), d.data(), values.data());
    EXPECT_TRUE(back.ParamByName("Long")->IsNull());
}

}  // namespace
