/*
 * Moves a person between a table row and a TPersonRecord, and deletes persons and groups together
 * with their membership rows. Reading takes the row the table stands on, so the caller must
 * position it first; writing and deleting find their row by first and last name. Dates, times and
 * zones are stored as fixed-position text, cut apart here by character offset. Address, notes and
 * picture columns are optional and are tested for before use, so the same code serves tables with
 * and without them.
 */
#include "ui/persons/person_record.h"

#include "appdata/stored_codes.h"
#include "appdata/zid_table.h"
#include "platform/base/conversions.h"
#include "platform/base/streams.h"
#include "platform/base/string_utils.h"

namespace {

// Characters [from, from + count) of a text as a number; 0 when missing or no number.
int Digits(const std::string& text, std::size_t from, std::size_t count) {
    // Text that is too short yields 0 instead of a partial number; this also keeps substr from
    // throwing when from lies past the end.
    if (text.size() < from + count) return 0;
    return StrToIntDef(text.substr(from, count), 0);
}

std::string Field(TZidTable& table, const char* name) { return table.FieldByName(name)->AsString(); }

void SetField(TZidTable& table, const char* name, const std::string& value) {
    table.FieldByName(name)->SetAsString(value);
}

// Relies on FieldByName throwing for an unknown column; the exception is the answer, not an error.
bool HasField(TZidTable& table, const char* name) {
    try {
        table.FieldByName(name);
        return true;
    } catch (const std::exception&) { return false; }
}

// Each line gets an ending, the last one too. SplitLines adds no empty line for that final ending,
// so two lines written come back as two.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Accepts both \r\n and bare \n. Empty lines in the middle are kept: "a\n\nb" gives a, an empty
// line and b, while an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

TPersonRecord ReadPersonRecord(TZidTable& names) {
    TPersonRecord p;
    p.FirstName = Field(names, "FirstName");
    p.LastName = Field(names, "LastName");
    // Any value other than M reads as not male, and WritePersonRecord would store it back as F.
    p.Male = Field(names, "Sex") == "M";
    p.BirthCountry = Field(names, "BirthCountry");
    p.BirthTown = Field(names, "BirthTown");
    const std::string date = Field(names, "BirthDate"), time = Field(names, "BirthTime");
    // The date is year, month and day without separators: "19650317" gives 1965, 3 and 17. An
    // empty date gives zeros.
    p.Year = Digits(date, 0, 4);
    p.Month = Digits(date, 4, 2);
    p.Day = Digits(date, 6, 2);
    p.Hour = Digits(time, 0, 2);
    p.Minute = Digits(time, 2, 2);
    p.Second = Digits(time, 4, 2);
    p.TimeUnknown = names.FieldByName("TimeUnknown")->AsBoolean();
    p.Latitude = StrToIntDef(Field(names, "Latitude"), 0);
    p.Longitude = StrToIntDef(Field(names, "Longitude"), 0);
    const std::string zone = Field(names, "TimeZone"), summer = Field(names, "SummerTime");
    p.ZoneHours = Digits(zone, 0, 2);
    p.ZoneMinutes = Digits(zone, 2, 2);
    // A fifth character W marks a western zone: "0530W" is 5 hours 30 minutes west. Shorter text
    // counts as not west.
    p.ZoneWest = zone.size() >= 5 && zone[4] == 'W';
    // The digits start at offset 1 here, after a leading character that is not read.
    p.SummerHours = Digits(summer, 1, 2);
    p.SummerMinutes = Digits(summer, 3, 2);
    // Address1 stands for the whole address group: if it exists, the other seven columns must
    // exist as well.
    if (HasField(names, "Address1")) {
        p.Address1 = Field(names, "Address1");
        p.Address2 = Field(names, "Address2");
        p.PostalCode = Field(names, "PostalCode");
        p.Town = Field(names, "Town");
        p.Country = Field(names, "Country");
        p.HomePhone = Field(names, "HomePhone");
        p.WorkPhone = Field(names, "WorkPhone");
        p.Fax = Field(names, "Fax");
    }
    if (HasField(names, "Notes")) p.Notes = SplitLines(Field(names, "Notes"));
    if (HasField(names, "Picture")) {
        TMemoryStream bytes;
        names.FieldByName("Picture")->SaveToStream(bytes);
        p.Picture.assign(reinterpret_cast<const char*>(bytes.Memory()),
                         static_cast<std::size_t>(bytes.Size()));
    }
    return p;
}

// Updates the row with this first and last name, or adds one. A record whose name was changed
// therefore does not find its old row and is appended as a new one.
void WritePersonRecord(TZidTable& names, const TPersonRecord& p) {
    if (FindPerson(names, p.FirstName, p.LastName))
        names.Edit();
    else
        names.Append();
    SetField(names, "FirstName", p.FirstName);
    SetField(names, "LastName", p.LastName);
    SetField(names, "Sex", p.Male ? "M" : "F");
    SetField(names, "BirthCountry", p.BirthCountry);
    SetField(names, "BirthTown", p.BirthTown);
    SetField(names, "BirthDate", StoredDateText(p.Year, p.Month, p.Day));
    SetField(names, "BirthTime", StoredTimeText(p.Hour, p.Minute, p.Second));
    SetField(names, "TimeUnknown", p.TimeUnknown ? "True" : "False");
    SetField(names, "Latitude", IntToStr(p.Latitude));
    SetField(names, "Longitude", IntToStr(p.Longitude));
    SetField(names, "TimeZone", StoredZoneText(p.ZoneHours, p.ZoneMinutes, p.ZoneWest));
    SetField(names, "SummerTime", StoredSummerText(p.SummerHours, p.SummerMinutes));
    if (HasField(names, "Address1")) {
        SetField(names, "Address1", p.Address1);
        SetField(names, "Address2", p.Address2);
        SetField(names, "PostalCode", p.PostalCode);
        SetField(names, "Town", p.Town);
        SetField(names, "Country", p.Country);
        SetField(names, "HomePhone", p.HomePhone);
        SetField(names, "WorkPhone", p.WorkPhone);
        SetField(names, "Fax", p.Fax);
    }
    if (HasField(names, "Notes")) SetField(names, "Notes", JoinLines(p.Notes));
    if (HasField(names, "Picture")) {
        TZidField* picture = names.FieldByName("Picture");
        if (p.Picture.empty()) {
            // Clearing removes a picture stored earlier, which would otherwise survive the edit.
            picture->Clear();
        } else {
            TMemoryStream bytes;
            bytes.WriteBuffer(p.Picture.data(), static_cast<std::int64_t>(p.Picture.size()));
            // Writing leaves the position at the end, so it is set back for LoadFromStream to read
            // from the first byte.
            bytes.SetPosition(0);
            picture->LoadFromStream(bytes);
        }
    }
    if (HasField(names, "Modem")) SetField(names, "Modem", "");
    names.Post();
}

// Also leaves the table on the found row, which the Edit and Delete calls of its callers depend
// on.
bool FindPerson(TZidTable& names, const std::string& firstName, const std::string& lastName) {
    names.SetIndexName("");
    return names.FindKey({firstName, lastName});
}

// Returns false for an unknown person, and the memberships then stay untouched.
bool DeletePerson(TZidTable& names, TZidTable& memberships, const std::string& firstName,
                  const std::string& lastName) {
    if (!FindPerson(names, firstName, lastName)) return false;
    names.Delete();
    // This order puts all rows of one person side by side, so that FindNearest reaches the first
    // of them.
    memberships.SetIndexFieldNames("FIRSTNAME;LASTNAME");
    for (;;) {
        // The search is repeated after each deletion instead of stepping on from the deleted row.
        // With two memberships it deletes twice, and the third search meets another name or an
        // empty table and stops.
        memberships.FindNearest({firstName, lastName});
        if (memberships.Bof() && memberships.Eof()) break;
        if (memberships.FieldByName("FirstName")->AsString() != firstName ||
            memberships.FieldByName("LastName")->AsString() != lastName)
            break;
        memberships.Delete();
    }
    return true;
}

// Removes the memberships first and the group itself last. The memberships go even when the group
// has no row of its own.
void DeleteGroup(TZidTable& groups, TZidTable& memberships, const std::string& groupName) {
    memberships.SetIndexFieldNames("Groupname");
    for (;;) {
        memberships.FindNearest({groupName});
        if (memberships.Bof() && memberships.Eof()) break;
        if (memberships.FieldByName("GroupName")->AsString() != groupName) break;
        memberships.Delete();
    }
    groups.SetIndexName("");
    if (groups.FindKey({groupName})) groups.Delete();
}
