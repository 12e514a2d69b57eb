/*
 * Checks the value types and object lists of the data layer: variant conversions, BCD to currency
 * and back, component ownership, and the copying of field and index definitions. Each test builds
 * its own objects and shares nothing with the others. The component test has helper components
 * write what they are told into one vector, whose order is then compared.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/data/bcd.h"
#include "platform/data/collection.h"
#include "platform/data/dataset.h"
#include "platform/data/variant.h"

namespace {

TEST(Variant, ConversionsAndTheirErrors) {
    EXPECT_EQ(Variant("42").AsInteger(), 42);
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // half to even
    // 2.5 goes down and 3.5 goes up, each to its even neighbour, so the pair rules out both
    // truncation and rounding half up.
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    // Currency is a count of ten-thousandths: 15000 / 10000 = 1.5.
    EXPECT_EQ(Variant::FromCurrency(15000).AsString(), "1.5");
    EXPECT_EQ(Variant(int64_t(1) << 40).AsString(), "1099511627776");
    EXPECT_EQ(Variant("true").AsBoolean(), true);
    EXPECT_EQ(Variant().AsString(), "");
    EXPECT_EQ(Variant(int16_t(5)).VarType(), varSmallint);
    EXPECT_THROW(Variant::Null().AsInteger(), EVariantError);
    EXPECT_THROW(Variant("abc").AsDouble(), EVariantError);
    // The value that turned into text above needs more than 32 bits, so it raises here instead of
    // losing its high bits.
    EXPECT_THROW(Variant(int64_t(1) << 40).AsInteger(), EVariantError);
    EXPECT_THROW(Variant(300).ConvertTo(varByte), EVariantError);
    try {
        Variant("x").AsDateTime();
    } catch (const EVariantError& e) {
        EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Date)");
    }
    EXPECT_TRUE(Variant(5) == Variant(5.0));
    EXPECT_FALSE(Variant::Null() == Variant());
}

TEST(Bcd, CurrencyRoundTripsAndRangeIsChecked) {
    for (int64_t c : {int64_t(0), int64_t(1), int64_t(-123456), std::numeric_limits<int64_t>::max()}) {
        TBcd b;
        ASSERT_TRUE(CurrToBCD(c, b));
        int64_t back = 0;
        ASSERT_TRUE(BCDToCurr(b, back));
        EXPECT_EQ(back, c);
    }
    TBcd b;
    EXPECT_FALSE(CurrToBCD(123456789, b, 4, 4));  // 12345.6789 needs 9 digits
    ASSERT_TRUE(CurrToBCD(12345, b, 10, 2));      // 1.2345 at 2 decimals
    int64_t back = 0;
    ASSERT_TRUE(BCDToCurr(b, back));
    // 1.23 in ten-thousandths; the digits 4 and 5 are gone.
    EXPECT_EQ(back, 12300);
    b.SignScale = 40;  // damaged scale
    EXPECT_FALSE(BCDToCurr(b, back));
}

class TNote : public TComponent {
public:
    using TComponent::TComponent;
    // Borrowed, and null until a test sets it; the vector must outlive the component.
    std::vector<std::string>* log = nullptr;

protected:
    void Notification(TComponent* c, TOperation op) override {
        TComponent::Notification(c, op);
        if (log) log->push_back((op == opInsert ? "+" : "-") + c->Name());
    }
};

TEST(Component, OwnerFreesItsComponentsAndNotifies) {
    std::vector<std::string> log;
    auto* owner = new TNote(nullptr);
    owner->log = &log;
    // The owner is told at once, while the new component has no name yet, which logs a bare "+".
    auto* a = new TComponent(owner);
    a->SetName("A");
    auto* watcher = new TNote(nullptr);
    watcher->log = &log;
    watcher->FreeNotification(a);
    EXPECT_EQ(owner->FindComponent("a"), a);
    delete a;
    EXPECT_EQ(owner->ComponentCount(), 0);
    // One "-A" comes from the owner and one from the watcher, which asked for it without owning
    // the component.
    EXPECT_EQ(log, (std::vector<std::string>{"+", "-A", "-A"}));
    new TComponent(owner);
    new TComponent(owner);
    delete owner;  // frees both
    delete watcher;
}

TEST(Collection, AssignCopiesItemsAndRefusesOtherKinds) {
    TFieldDefs a(nullptr, nullptr), b(nullptr, nullptr);
    a.Add("One", ftInteger);
    a.Add("Two", ftString, 8, true);
    b.Assign(&a);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.Items(1)->Size(), 8);
    EXPECT_TRUE(b.Items(1)->Required());
    // Field numbers count from 1, so item 1 has number 2.
    EXPECT_EQ(b.Items(1)->FieldNo(), 2);
    TIndexDefs i(nullptr, nullptr);
    try {
        i.Items(0);
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "List index out of bounds (0)"); }
    TIndexDef* ix = i.Add("ByName", "Name", {ixUnique});
    try {
        ix->Assign(a.Items(0));
        FAIL();
    } catch (const EConvertError& e) { EXPECT_STREQ(e.what(), "Cannot assign a TFieldDef to a TIndexDef"); }
    EXPECT_THROW(a.Add("one", ftInteger), EDatabaseError);  // duplicate name
    EXPECT_THROW(a.Find("Three"), EDatabaseError);
    // A refused name leaves no update bracket open behind it.
    EXPECT_THROW(a.Items(1)->Assign(a.Items(0)), EDatabaseError);
    // Copying item 0 onto item 1 would have given two definitions the name One, hence the
    // exception above.
    EXPECT_EQ(a.UpdateCount(), 0);
}

}  // namespace
