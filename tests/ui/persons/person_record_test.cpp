// The NAME row of a person, written and read back, and deleting persons and
// groups with their memberships.
#include "ui/persons/person_record.h"

#include "persons_fixture.h"

namespace {

// Checks how a person record is turned into the texts of a NAME row and parsed back, and which
// rows the delete functions remove. Most checks look at the raw stored rows as well as the record
// read back, so matching mistakes in writing and reading can't cancel out. Reading works on the
// table's current row, so FindPerson has to succeed before ReadPersonRecord is called.
class PersonRecords : public PersonsTest {
protected:
    // Matches on the first name alone and returns a copy of the first hit, or an empty row when
    // there is none; callers check for that before indexing.
    std::vector<std::string> StoredRow(const std::string& first) {
        for (const auto& row : Data.Store.Table("NAME").Rows)
            if (row[0] == first) return row;
        return {};
    }
    TZidTable& Names() { return Data.Data->Persons(); }
};

// One record with the six texts expected for it, compared column by column.
struct TEncodingCase {
    const char* what;
    TPersonRecord person;
    // BirthDate, BirthTime, Latitude, Longitude, TimeZone, SummerTime as stored.
    std::vector<std::string> stored;
};

// The name is fixed to A B, so records made here share one key and writing another replaces the
// former. Latitude is positive to the north and longitude to the west, while the zone's direction
// is a separate flag.
TPersonRecord Person(int y, int mo, int d, int h, int mi, int s, int lat, int lon, int zh, int zm, bool west,
                     int sh, int sm) {
    TPersonRecord p;
    p.FirstName = "A";
    p.LastName = "B";
    p.Year = y, p.Month = mo, p.Day = d, p.Hour = h, p.Minute = mi, p.Second = s;
    p.Latitude = lat, p.Longitude = lon;
    p.ZoneHours = zh, p.ZoneMinutes = zm, p.ZoneWest = west;
    p.SummerHours = sh, p.SummerMinutes = sm;
    return p;
}

TEST_F(PersonRecords, RowEncodingsBothWays) {
    // Date, time and zone are padded with zeros: 0, 5, 7 becomes 000507, and a zone of 5 hours 30
    // minutes east becomes 0530E. Coordinates are plain signed numbers without padding. Summer
    // time has a sign in front instead of a letter behind.
    const TEncodingCase cases[] = {
        {"early time keeps its zeros",
         Person(1975, 3, 9, 0, 5, 7, 5541, -1234, 1, 0, false, 1, 0),
         {"19750309", "000507", "5541", "-1234", "0100E", "+0100"}},
        {"five hours west",
         Person(1950, 12, 31, 9, 30, 0, 4043, 7400, 5, 0, true, 0, 0),
         {"19501231", "093000", "4043", "7400", "0500W", "+0000"}},
        {"south and east are negative",
         Person(2001, 1, 1, 23, 59, 59, -507, -930, 5, 30, false, 0, 30),
         {"20010101", "235959", "-507", "-930", "0530E", "+0030"}},
        {"zero zone keeps its letter",
         Person(1600, 6, 15, 12, 0, 0, 0, 0, 0, 0, false, 0, 0),
         {"16000615", "120000", "0", "0", "0000E", "+0000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WritePersonRecord(Names(), c.person);
        const auto row = StoredRow("A");
        ASSERT_FALSE(row.empty());
        // Date and time are columns 5 and 6, and the other four texts are columns 8 to 11; column
        // 7 lies between the two groups and is left out here.
        EXPECT_EQ(std::vector<std::string>(row.begin() + 5, row.begin() + 7),
                  std::vector<std::string>(c.stored.begin(), c.stored.begin() + 2));
        EXPECT_EQ(std::vector<std::string>(row.begin() + 8, row.begin() + 12),
                  std::vector<std::string>(c.stored.begin() + 2, c.stored.end()));
        ASSERT_TRUE(FindPerson(Names(), "A", "B"));
        EXPECT_EQ(ReadPersonRecord(Names()), c.person);
        EXPECT_EQ(Rows("NAME"), 1u) << "the same pair is edited in place";
    }
}

TEST_F(PersonRecords, AddressNotesAndSexRoundTrip) {
    // A leap day, which must survive the round trip like any other date.
    TPersonRecord p = Person(1980, 2, 29, 8, 0, 0, 100, 200, 1, 0, false, 0, 0);
    p.FirstName = "Anna Maria";
    p.Male = false;
    p.BirthCountry = "Denmark";
    p.BirthTown = "Aarhus";
    p.TimeUnknown = true;
    p.Address1 = "Street 1";
    p.PostalCode = "8000";
    p.Fax = "555";
    // The blank middle line must come back too, or the notes would shrink to two lines.
    p.Notes = {"first line", "", "third"};
    // The length is given because the data contains a zero byte; without it the string would end
    // after BM.
    p.Picture = std::string("BM\0\1 bytes", 10);
    WritePersonRecord(Names(), p);
    EXPECT_EQ(StoredRow("Anna Maria")[2], "F");
    ASSERT_TRUE(FindPerson(Names(), "Anna Maria", "B"));
    EXPECT_EQ(ReadPersonRecord(Names()), p);
}

TEST_F(PersonRecords, ShortOrDamagedTextsReadAsZero) {
    // Each text is cut short or invalid in its own way: the date has just a year, the time just an
    // hour, the latitude is no number and the zone lacks minutes and letter. The parts that exist
    // are still read, so 05 gives 5 hours, and a missing letter doesn't count as west. A sex of Q
    // reads as not male.
    Data.Store.AddRow("NAME", {"X", "Y", "Q", "", "", "1970", "12", "False", "bad", "7", "05", ""});
    ASSERT_TRUE(FindPerson(Names(), "X", "Y"));
    const TPersonRecord p = ReadPersonRecord(Names());
    EXPECT_FALSE(p.Male);
    EXPECT_EQ(p.Year, 1970);
    EXPECT_EQ(p.Month, 0);
    EXPECT_EQ(p.Hour, 12);
    EXPECT_EQ(p.Minute, 0);
    EXPECT_EQ(p.Latitude, 0);
    EXPECT_EQ(p.ZoneHours, 5);
    EXPECT_FALSE(p.ZoneWest);
}

TEST_F(PersonRecords, DeletingAPersonTakesItsMembershipsOnly) {
    AddPerson("Ann", "Lee");
    // Bo shares both the last name and a group with Ann, so a delete that matched on either alone
    // would take Bo's rows too.
    AddPerson("Bo", "Lee");
    for (const char* g : {"Family", "Work"}) Data.Store.AddRow("NAMEGRPS", {"Ann", "Lee", g});
    Data.Store.AddRow("NAMEGRPS", {"Bo", "Lee", "Family"});
    // An unknown person gives false and leaves the NAME rows alone.
    EXPECT_FALSE(DeletePerson(Names(), Data.Data->PersonGroups(), "Nobody", "Lee"));
    EXPECT_EQ(Rows("NAME"), 2u);
    EXPECT_TRUE(DeletePerson(Names(), Data.Data->PersonGroups(), "Ann", "Lee"));
    EXPECT_EQ(Rows("NAME"), 1u);
    // Ann's two memberships are gone and Bo's one remains.
    ASSERT_EQ(Rows("NAMEGRPS"), 1u);
    EXPECT_EQ(Data.Store.Table("NAMEGRPS").Rows[0][0], "Bo");
}

TEST_F(PersonRecords, DeletingAGroupTakesAllItsMemberships) {
    Data.Store.AddRow("GROUPS", {"Family"});
    Data.Store.AddRow("GROUPS", {"Work"});
    Data.Store.AddRow("NAMEGRPS", {"Ann", "Lee", "Family"});
    Data.Store.AddRow("NAMEGRPS", {"Bo", "Lee", "Family"});
    // Bo is in both groups, so this row shows that memberships are removed by group and not by
    // person: of three rows, the one for Work stays.
    Data.Store.AddRow("NAMEGRPS", {"Bo", "Lee", "Work"});
    DeleteGroup(Data.Data->Groups(), Data.Data->PersonGroups(), "Family");
    ASSERT_EQ(Rows("GROUPS"), 1u);
    EXPECT_EQ(Data.Store.Table("GROUPS").Rows[0][0], "Work");
    ASSERT_EQ(Rows("NAMEGRPS"), 1u);
    EXPECT_EQ(Data.Store.Table("NAMEGRPS").Rows[0][2], "Work");
}

}  // namespace
