/*
 * Copies one stored person into a chart, converting coordinates, dates and times from their stored
 * codes. PersonLoader only supplies the data layer; LoadPerson finds the row, switches the chart
 * off, sets the values and restores the active state.
 */
#include "appdata/person_loader.h"

#include "appdata/data_collection.h"
#include "appdata/stored_codes.h"
#include "astro/horoscope.h"

bool PersonLoader(const std::string& firstName, const std::string& lastName, THoroscope& chart) {
    return LoadPerson(DataCollection(), firstName, lastName, chart);
}

bool LoadPerson(TDataCollection* data, const std::string& firstName, const std::string& lastName,
                THoroscope& chart) {
    if (!data) return false;
    TZidTable& persons = data->Persons();
    if (!persons.Locate("FirstName;Lastname", {firstName, lastName}, true)) return false;
    const bool wasActive = chart.Active();
    chart.SetActive(false);
    // Replaces a start left over from the chart's previous data before the new birth date is set.
    chart.SetGregorianStart(1522.0101L);
    // Reads from the row Locate stopped on, so the table must not move until the last field is
    // taken.
    auto field = [&](const char* name) { return persons.FieldByName(name); };
    chart.SetPlaceName(field("BirthTown")->AsString());
    chart.SetStateName(field("BirthCountry")->AsString());
    chart.SetFirstName(field("FirstName")->AsString());
    chart.SetLastName(field("LastName")->AsString());
    chart.SetSex(field("Sex")->AsString());
    chart.SetLatitude(CoordinateOfStored(field("Latitude")->AsInteger()));
    chart.SetLongitude(CoordinateOfStored(field("Longitude")->AsInteger()));
    chart.SetBirthDate(PackedDateOfStored(field("BirthDate")->AsInteger()));
    chart.SetBirthTime(PackedTimeOfStored(field("BirthTime")->AsInteger()));
    chart.SetSummerTime(OffsetOfStored(field("SummerTime")->AsInteger()));
    chart.SetTimeUnknown(field("TimeUnknown")->AsBoolean());
    chart.SetZoneTime(ZoneTimeOfStoredText(field("TimeZone")->AsString()));
    // Has to follow the place, state and birth date, which it reads back from the chart.
    chart.SetGregorianStart(data->GregorianStartFor(chart.StateName(), chart.PlaceName(), chart.BirthDate()));
    chart.SetActive(wasActive);
    return true;
}
