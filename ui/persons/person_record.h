#pragma once
// One stored person as the person dialog holds it, and its NAME row both
// ways. The row's encodings (appdata/stored_codes.h):
//
//   FirstName, LastName  the key of the person (primary index on the pair)
//   Sex                  "M" male, "F" female (a reader takes any other as female)
//   BirthCountry/Town    the state and town texts
//   BirthDate "YYYYMMDD" BirthTime "HHMMSS" TimeUnknown boolean
//   Latitude  DDMM       north positive     Longitude DDDMM  west positive
//   TimeZone  "HHMMx"    x "W" west, "E" east   SummerTime "+HHMM"
//   Address1, Address2, PostalCode, Town, Country, HomePhone, WorkPhone, Fax
//   Picture (BLOB, null without picture), Notes (memo), Modem (always empty)
//
// Reading takes the date and time texts by character positions; a text too
// short for a part reads that part as 0. Writing posts one row: an existing
// pair is edited in place, a new pair appended.

#include <string>
#include <vector>

class TZidTable;

// The characters the person's text columns hold (the fields that edit them
// take no more): the names, the birth state and town.
constexpr int PersonNameLength = 48;
// A group's name (GROUPS and NAMEGRPS).
constexpr int GroupNameLength = 40;

struct TPersonRecord {
    std::string FirstName, LastName;
    bool Male = true;
    std::string BirthCountry, BirthTown;
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0;
    bool TimeUnknown = false;
    int Latitude = 0, Longitude = 0;  // DDMM, signed
    int ZoneHours = 0, ZoneMinutes = 0;
    bool ZoneWest = true;
    int SummerHours = 0, SummerMinutes = 0;
    std::string Address1, Address2, PostalCode, Town, Country, HomePhone, WorkPhone, Fax;
    std::vector<std::string> Notes;
    // The picture's bytes as the Picture field holds them; empty: none.
    std::string Picture;

    friend bool operator==(const TPersonRecord&, const TPersonRecord&) = default;
};

// The current row of a NAME table.
TPersonRecord ReadPersonRecord(TZidTable& names);
// Writes the row of the record's name pair (edited when it exists, else
// appended) and posts it; the notes are written when the table has a Notes
// field.
void WritePersonRecord(TZidTable& names, const TPersonRecord& person);
// Moves to the row of a name pair; false (position kept) when there is none.
bool FindPerson(TZidTable& names, const std::string& firstName, const std::string& lastName);

// Deletes the person's NAME row and every NAMEGRPS row of the pair; false when
// the person has no NAME row (nothing is deleted then).
bool DeletePerson(TZidTable& names, TZidTable& memberships, const std::string& firstName,
                  const std::string& lastName);
// Deletes every NAMEGRPS row of a group and its GROUPS row.
void DeleteGroup(TZidTable& groups, TZidTable& memberships, const std::string& groupName);
