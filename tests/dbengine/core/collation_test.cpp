/*
 * Checks the ordering rules behind the engine's comparisons: raw bytes, text under a locale id,
 * case mapping, and the sorted string list searched by them. Locale 0 runs beside real locale ids
 * because the same pair can be equal under one and differ under the other. The tests share no
 * state, but inside the list test one index variable carries over between searches.
 */
#include <gtest/gtest.h>

#include "dbengine/core/collation.h"

TEST(EngineCollation, CompareBytes) {
    const uint8_t a = 0x41, b = 0x42, hi = 0x80, lo = 0x7F;
    EXPECT_EQ(CompareBytes(&a, &b, 1), -1);
    EXPECT_EQ(CompareBytes(&a, &b, 1, true), 1);
    // Bytes compare as unsigned: as signed values 0x80 would be -128 and sort below 0x7F.
    EXPECT_EQ(CompareBytes(&hi, &lo, 1), 1);
    EXPECT_EQ(CompareBytes(&a, &b, 0), 0);
    EXPECT_EQ(CompareBytes(nullptr, &b, 1), 1);
}

TEST(EngineCollation, LocaleStrings) {
    EXPECT_LT(CompareLocaleStrings(0, "ab", "abc", false), 0);
    EXPECT_GT(CompareLocaleStrings(0, "abc", "ab", false), 0);
    EXPECT_GT(CompareLocaleStrings(0, "abc", "ABC", false), 0);
    EXPECT_EQ(CompareLocaleStrings(0, "abc", "ABC", true), 0);
    // The limit of 3 stops the comparison before X and Y.
    EXPECT_EQ(CompareLocaleStrings(0, "abcX", "abcY", false, 3), 0);
    // A length past both texts compares the texts, never the bytes behind them.
    const char shortA[] = "ab\0X", shortB[] = "ab\0Y";
    EXPECT_EQ(CompareLocaleStrings(0, shortA, shortB, false, 4), 0);
    EXPECT_EQ(CompareLocaleStrings(0, shortA, shortB, true, 4), 0);
    EXPECT_LT(CompareLocaleStrings(0, "ab", "abc", false, 10), 0);
    EXPECT_GT(CompareLocaleStrings(0, "abd", "abc", true, 10), 0);
    EXPECT_LT(CompareLocaleStrings(0, "ab", "ABC", true), 0);
    // Byte order would put "Banana" first, since B is 0x42 and a is 0x61; this locale orders by
    // letter before case.
    EXPECT_LT(CompareLocaleStrings(0x0409, "apple", "Banana", false), 0);
    EXPECT_EQ(CompareLocaleStrings(0x0409, "apple", "APPLE", true), 0);
    EXPECT_EQ(CompareLocaleStrings(0x0409, "apple pie", "apple tart", false, 5), 0);
    EXPECT_EQ(CompareCharsLocale(0x0409, 'e', '\xE9'), 0);
    EXPECT_NE(CompareCharsLocale(0, 'e', '\xE9'), 0);
    EXPECT_EQ(CompareTextShort("Data", "DATA"), 0);
    EXPECT_LT(CompareTextShort("Dat", "DATA"), 0);
}

TEST(EngineCollation, CaseMappingAndIds) {
    // The literal is split because a hex escape would otherwise swallow the following e as another
    // digit.
    char text[] = "stra\xDF"
                  "e \xE4\xF6\xFC";
    LocaleUpperCase(0, text);
    EXPECT_STREQ(text, "STRA\xDF"
                       "E \xC4\xD6\xDC");
    LocaleLowerCase(0x0407, text);
    EXPECT_STREQ(text, "stra\xDF"
                       "e \xE4\xF6\xFC");
    // Sublanguage 1 shifted left by 10 gives 0x400, plus language 7 is 0x407; sort id 1 lands at
    // bit 16, giving 0x10407.
    EXPECT_EQ(MakeLocaleId(MakeLanguageId(7, 1), 1), 0x10407);
    EXPECT_EQ(PrimaryLanguageId(0x0407), 7);
    EXPECT_EQ(SubLanguageId(0x0407), 1);
    EXPECT_TRUE(IsLocaleInstalled(0));
    EXPECT_TRUE(IsLocaleInstalled(0x040E));
    EXPECT_FALSE(IsLocaleInstalled(0x0999));
}

TEST(EngineCollation, LocaleStringListSearches) {
    TLocaleStringList list;
    list.SetLocaleId(0x0409);
    for (const char* s : {"pear", "Apple", "fig*", "banana", "apple"}) list.Add(s);
    ASSERT_EQ(list.Count(), 4);  // "apple" equals "Apple" ignoring case: ignored
    EXPECT_EQ(list[0], "Apple");
    EXPECT_EQ(list[3], "pear");
    int i = -1;
    EXPECT_TRUE(list.Find("BANANA", i));
    EXPECT_EQ(i, 1);
    EXPECT_FALSE(list.Find("cherry", i));
    EXPECT_EQ(i, 2);  // insertion point
    EXPECT_FALSE(list.Find("figure", i));
    // The stored item is the pattern here, not the text searched for.
    EXPECT_TRUE(list.FindWithWildcardItems("figure", i));
    EXPECT_EQ(list[i], "fig*");
    // FindPrefix reads the index as its starting position, so the earlier result must be cleared.
    i = 0;
    EXPECT_TRUE(list.FindPrefix("peach", i, 2));
    EXPECT_EQ(list[i], "pear");
    // A start index past the end answers the end as the insertion point.
    i = 99;
    EXPECT_FALSE(list.FindPrefix("zebra", i, 2));
    EXPECT_EQ(i, list.Count());

    TLocaleStringList dups;
    dups.Duplicates = TLocaleStringList::dupAccept;
    for (const char* s : {"b", "a", "B", "b", "c"}) dups.Add(s);
    ASSERT_TRUE(dups.Find("b", i));
    EXPECT_EQ(i, 1);  // the first of the equal items
    TLocaleStringList other;
    for (const char* s : {"A", "B", "b", "B", "C"}) {
        other.Duplicates = TLocaleStringList::dupAccept;
        other.Add(s);
    }
    // Equality ignores case, so b, B, b matches B, b, B.
    EXPECT_TRUE(LocaleStringListsEqual(0, &dups, &other));
    EXPECT_FALSE(LocaleStringListsEqual(0, &dups, nullptr));
    EXPECT_TRUE(LocaleStringListsEqual(0, nullptr, nullptr));
}
