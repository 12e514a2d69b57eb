// Decimal-code texts and the stored forms of birth data and atlas values.
#include <gtest/gtest.h>

#include "appdata/decimal_code.h"
#include "appdata/stored_codes.h"
#include "platform/base/exceptions.h"

TEST(DecimalCode, EncodesEveryByteAsThreeDigits) {
    const struct {
        std::string Text;
        bool KeepCase;
        std::string Digits;
    } cases[] = {
        {"abc", true, "097098099"},
        {"abc", false, "065066067"},
        {"\t", false, "009"},
        {"\xC8", false, "200"},  // a byte above 127 keeps its code
        {"\xE9", false, "233"},  // only a..z are upper-cased
        {"Zz 9", false, "090090032057"},
        {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeDecimalTriplets(c.Text, c.KeepCase), c.Digits) << c.Text;
}

// A leftover shorter than three characters is dropped unread: "0650" gives 065, an A, and "UK"
// gives nothing instead of an error. "06A" is a whole group, so its letter raises.
TEST(DecimalCode, DecodesWholeGroupsOnly) {
    EXPECT_EQ(DecodeDecimalTriplets("0650"), "A");
    EXPECT_EQ(DecodeDecimalTriplets("UK"), "");
    // A group above 255 keeps its low eight bits: 321 - 256 = 65, again an A.
    EXPECT_EQ(DecodeDecimalTriplets("321"), std::string(1, char(321 & 0xFF)));
    // The text has no lower-case letters, because encoding without KeepCase would change them and
    // the round trip would not match.
    const std::string text = "COPENHAGEN 1965 DK";
    EXPECT_EQ(DecodeDecimalTriplets(EncodeDecimalTriplets(text, false)), text);
    EXPECT_THROW(DecodeDecimalTriplets("06A"), EConvertError);
}

TEST(StoredCodes, WritersKeepLeadingZerosAndTheDirection) {
    EXPECT_EQ(StoredDateText(1965, 4, 12), "19650412");
    EXPECT_EQ(StoredDateText(800, 1, 2), "08000102");
    EXPECT_EQ(StoredTimeText(0, 5, 7), "000507");
    EXPECT_EQ(StoredTimeText(9, 30, 0), "093000");
    EXPECT_EQ(StoredZoneText(5, 0, true), "0500W");
    EXPECT_EQ(StoredZoneText(1, 0, false), "0100E");
    EXPECT_EQ(StoredSummerText(1, 0), "+0100");
    // Degrees stand before the point and minutes in the two digits after it, so the stored number
    // is a hundred times the value. The sign must survive even when the degrees are zero, as in
    // -0.30.
    EXPECT_EQ(StoredCoordinate(55.41L), 5541);
    EXPECT_EQ(StoredCoordinate(-5.07L), -507);
    EXPECT_EQ(StoredCoordinate(-9.30L), -930);
    EXPECT_EQ(StoredCoordinate(-0.30L), -30);
}

// The comparisons are exact, so a reader must yield the very long double nearest to the literal.
// Leading zeros are lost in a stored number: 507 is read as 000507, giving 0.0507.
TEST(StoredCodes, ReadersGiveThePackedForms) {
    EXPECT_EQ(PackedDateOfStored(19650412), 1965.0412L);
    EXPECT_EQ(PackedTimeOfStored(507), 0.0507L);
    EXPECT_EQ(PackedTimeOfStored(93000), 9.3L);
    EXPECT_EQ(CoordinateOfStored(5541), 55.41L);
    EXPECT_EQ(OffsetOfStored(-100), -1.0L);
    // E makes the zone negative; another letter, or none, leaves it positive. The minutes are not
    // turned into a fraction of an hour, so "0530" is 5.3, not 5.5. Empty or non-numeric text
    // gives 0.
    const struct {
        std::string Text;
        long double Zone;
    } zones[] = {{"0100E", -1.0L}, {"0500W", 5.0L}, {"0500X", 5.0L}, {"0530", 5.3L}, {"", 0}, {"ab12E", 0}};
    for (const auto& z : zones) EXPECT_EQ(ZoneTimeOfStoredText(z.Text), z.Zone) << z.Text;
}

// The result is one more than the larger of 1000 and the given id, so 12 gives 1001 and 1001 gives
// 1002.
TEST(StoredCodes, NewAtlasIdsStartAbove1000) {
    EXPECT_EQ(NextAtlasId(0), 1001);
    EXPECT_EQ(NextAtlasId(12), 1001);
    EXPECT_EQ(NextAtlasId(1000), 1001);
    EXPECT_EQ(NextAtlasId(1001), 1002);
}
