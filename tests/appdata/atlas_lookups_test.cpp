// Zone and summer-time offsets at the edges of their changes, and the first
// Gregorian date of a place.
#include <gtest/gtest.h>

#include "support/data_fixture.h"

namespace {

class AtlasLookups : public ::testing::Test, public TDataFixture {
protected:
    AtlasLookups() {
        Store.AddRow("ZONEID", {"1", "Central", "15830101"});
        Store.AddRow("ZONEID", {"2", "Empty", "17000101"});
        Store.AddRow("ZONEID", {"3", "Eastern", "19180214"});
        Store.AddRow("ZONE", {"1", "19000101", "100"});
        Store.AddRow("ZONE", {"1", "19400101", "200"});
        Store.AddRow("ZONE", {"3", "18800101", "-300"});
        Store.AddRow("SUMMERID", {"7", "EU"});
        Store.AddRow("SUMMERID", {"9", "Last"});
        Store.AddRow("SUMMER", {"7", "19930926", "300", "0"});
        Store.AddRow("SUMMER", {"7", "19940327", "200", "100"});
        Store.AddRow("SUMMER", {"7", "19940925", "300", "0"});
        Store.AddRow("SUMMER", {"9", "19800101", "0", "130"});
        Store.AddRow("STATES", {"45", "Denmark"});
        Store.AddRow("STATES", {"7", "Russia"});
        Store.AddRow("PLACES", {"45", "Copenhagen", "5541", "-1234", "1", "7"});
        Store.AddRow("PLACES", {"7", "Moscow", "5545", "-3737", "3", "0000"});
        Store.AddRow("PLACES", {"7", "Nowhere", "0", "0", "0000", "0000"});
        Data->SetLanguageTables("UK");
        Data->SetActiveAll(true);
    }
};

TEST_F(AtlasLookups, ZoneOffsetIsTheLastChangeOnOrBeforeTheDate) {
    const struct {
        std::string Zone;
        int Date;
        long double Offset;
    } cases[] = {
        {"Central", 18991231, 0},      // before the first change
        {"Central", 19000101, 1.0L},   // the day of the first change
        {"Central", 19391231, 1.0L},   // the day before the second
        {"Central", 19400101, 2.0L},   // the day of the second
        {"Central", 20250101, 2.0L},   // after the last
        {"Empty", 19500101, 0},        // no history, though the next zone has rows
        {"Eastern", 20000101, -3.0L},  // the last rows of the table
        {"Missing", 20000101, 0},     {"", 20000101, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Data->ZoneTimeOffset(c.Zone, c.Date), c.Offset) << c.Zone << c.Date;
}

TEST_F(AtlasLookups, SummerTimeChangesAtItsHourAndMinute) {
    const struct {
        std::string Summer;
        int Date, Time;
        long double Offset;
    } cases[] = {
        {"EU", 19940327, 15959, 0},     // the minute before the change
        {"EU", 19940327, 20000, 1.0L},  // the minute of the change
        {"EU", 19940601, 120000, 1.0L}, {"EU", 19940925, 25959, 1.0L},
        {"EU", 19940925, 30000, 0},     {"EU", 19930101, 0, 0},  // before the first row
        {"Last", 20100101, 0, 1.3L},    {"None", 19940601, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Data->SummerTimeOffset(c.Summer, c.Date, c.Time), c.Offset)
            << c.Summer << c.Date << " " << c.Time;
}

TEST_F(AtlasLookups, GregorianStartGoesFromStateToPlaceToZone) {
    EXPECT_EQ(Data->GregorianStartFor("Denmark", "Copenhagen", 1930.0101L), 1583.0101L);
    EXPECT_EQ(Data->GregorianStartFor("Russia", "Moscow", 1900.0101L), 1918.0214L);
    EXPECT_EQ(Data->GregorianStartFor("russia", "moscow", 1900.0101L), 1918.0214L);
    EXPECT_EQ(Data->GregorianStartFor("Russia", "Nowhere", 1900.0101L), 1522.0101L);  // zone "0000"
    EXPECT_EQ(Data->GregorianStartFor("Denmark", "Moscow", 1900.0101L), 1522.0101L);  // not in that state
    EXPECT_EQ(Data->GregorianStartFor("Atlantis", "Moscow", 1900.0101L), 1522.0101L);
    EXPECT_EQ(Data->GregorianStartFor("", "Copenhagen", 1900.0101L), 1522.0101L);
    // After 1930.0101 no table is read: closed tables would raise.
    Data->SetActiveAll(false);
    EXPECT_EQ(Data->GregorianStartFor("Denmark", "Copenhagen", 1930.0102L), 1522.0101L);
    EXPECT_ANY_THROW(Data->GregorianStartFor("Denmark", "Copenhagen", 1930.0101L));
}

}  // namespace
