// Atlas look-ups of the data layer: the zone offset of a named zone on a
// date, the summer-time offset of a named definition at a moment, and the
// first Gregorian date at a place. Each leaves the index it chose selected.

#include "appdata/data_collection.h"
#include "appdata/stored_codes.h"
#include "platform/base/conversions.h"

namespace {
constexpr int IdLength = 10;
constexpr long double DefaultGregorianStart = 1522.0101L;
constexpr long double LastLookedUpBirthDate = 1930.0101L;

std::string IdOf(TZidTable& table, const char* field) {
    return table.FieldByName(field)->AsString().substr(0, IdLength);
}

// The offset of the history row in force: the row of id at or before the
// moment, found from the nearest row at or after (id, date). isInForce says
// whether a row of id applies at the moment.
template <typename InForce>
long double OffsetInForce(TZidTable& history, const std::string& id, std::int32_t date, const char* idField,
                          const char* valueField, InForce isInForce) {
    history.FindNearest({id, date});
    if (history.Bof() || history.Eof()) return 0;
    if (history.FieldByName(idField)->AsString() == id && isInForce(history))
        return OffsetOfStored(history.FieldByName(valueField)->AsInteger());
    history.Prior();
    if (!history.Bof() && history.FieldByName(idField)->AsString() == id)
        return OffsetOfStored(history.FieldByName(valueField)->AsInteger());
    return 0;
}

// A change's time of day (HHMM); rows added without one change at midnight.
int TimeOfDay(TZidTable& row, const char* field) {
    return StrToIntDef(row.FieldByName(field)->AsString(), 0);
}

// The rows of one id from the current index, led by the id.
std::vector<TClockChange> ChangesOf(TZidTable& history, const std::string& id, const char* idField,
                                    const char* dateField, const char* timeField, const char* valueField) {
    std::vector<TClockChange> changes;
    if (id.empty()) return changes;
    const bool timed = HasField(history, timeField);
    history.FindNearest({id});
    for (; !history.Eof() && IdOf(history, idField) == id; history.Next())
        changes.push_back({history.FieldByName(dateField)->AsInteger(),
                           timed ? TimeOfDay(history, timeField) : 0,
                           history.FieldByName(valueField)->AsInteger()});
    return changes;
}
}  // namespace

long double TDataCollection::ZoneTimeOffset(const std::string& zoneName, std::int32_t date) {
    if (zoneName.empty()) return 0;
    zoneDefinitions_->SetIndexName("Zone");
    if (!zoneDefinitions_->FindKey({zoneName})) return 0;
    const std::string id = IdOf(*zoneDefinitions_, "ZoneID");
    return OffsetInForce(*zoneHistory_, id, date, "ZoneID", "TimeDelta",
                         [&](TZidTable& row) { return row.FieldByName("StartDate")->AsInteger() <= date; });
}

long double TDataCollection::ZoneTimeOffset(const std::string& zoneName, std::int32_t date,
                                            std::int32_t time) {
    if (zoneName.empty()) return 0;
    zoneDefinitions_->SetIndexName("Zone");
    if (!zoneDefinitions_->FindKey({zoneName})) return 0;
    const std::string id = IdOf(*zoneDefinitions_, "ZoneID");
    const bool timed = HasField(*zoneHistory_, "StartTime");
    return OffsetInForce(*zoneHistory_, id, date, "ZoneID", "TimeDelta", [&](TZidTable& row) {
        const std::int32_t startDate = row.FieldByName("StartDate")->AsInteger();
        return startDate < date ||
               (startDate == date && (!timed || TimeOfDay(row, "StartTime") * 100 <= time));
    });
}

long double TDataCollection::SummerTimeOffset(const std::string& summerName, std::int32_t date,
                                              std::int32_t time) {
    if (summerName.empty()) return 0;
    summerDefinitions_->SetIndexName("Summer");
    if (!summerDefinitions_->FindKey({summerName})) return 0;
    const std::string id = IdOf(*summerDefinitions_, "SummerID");
    summerHistory_->SetIndexFieldNames("SummerID;FromDate");
    return OffsetInForce(*summerHistory_, id, date, "SummerID", "TimeDiff", [&](TZidTable& row) {
        const std::int32_t fromDate = row.FieldByName("FromDate")->AsInteger();
        // A change applies from its hour and minute on its day.
        return fromDate < date ||
               (fromDate == date && row.FieldByName("FromTime")->AsInteger() * 100 <= time);
    });
}

TDataCollection::TSummerChange TDataCollection::SummerTimeChangeOn(const std::string& summerName,
                                                                   std::int32_t date) {
    TSummerChange change;
    if (summerName.empty()) return change;
    summerDefinitions_->SetIndexName("Summer");
    if (!summerDefinitions_->FindKey({summerName})) return change;
    const std::string id = IdOf(*summerDefinitions_, "SummerID");
    summerHistory_->SetIndexFieldNames("SummerID;FromDate");
    TZidTable& h = *summerHistory_;
    h.FindNearest({id, date});
    if (h.Bof() || h.Eof() || IdOf(h, "SummerID") != id || h.FieldByName("FromDate")->AsInteger() != date)
        return change;
    change.Found = true;
    change.FromTime = h.FieldByName("FromTime")->AsInteger();
    change.After = OffsetOfStored(h.FieldByName("TimeDiff")->AsInteger());
    h.Prior();
    if (!h.Bof() && IdOf(h, "SummerID") == id)
        change.Before = OffsetOfStored(h.FieldByName("TimeDiff")->AsInteger());
    return change;
}

TLocalClock TDataCollection::LocalClockOf(const std::string& zoneRef, const std::string& summerRef) {
    zoneHistory_->SetIndexName("");
    const auto zone = ChangesOf(*zoneHistory_, zoneRef, "ZoneID", "StartDate", "StartTime", "TimeDelta");
    summerHistory_->SetIndexFieldNames("SummerID;FromDate");
    const auto summer = ChangesOf(*summerHistory_, summerRef, "SummerID", "FromDate", "FromTime", "TimeDiff");
    return TLocalClock(zone, summer);
}

long double TDataCollection::GregorianStartFor(const std::string& stateName, const std::string& placeName,
                                               long double birthDate) {
    if (birthDate > LastLookedUpBirthDate || stateName.empty() || placeName.empty())
        return DefaultGregorianStart;
    // A state and a town by any of their names (persons' records hold the
    // names they were entered by).
    std::string stateId, storedName;
    if (!FindState(stateName, stateId, storedName) || !FindTown(stateId, placeName))
        return DefaultGregorianStart;
    zoneDefinitions_->SetIndexName("");
    if (!zoneDefinitions_->FindKey({places_->FieldByName("ZoneRef")->AsString()}))
        return DefaultGregorianStart;
    return PackedDateOfStored(zoneDefinitions_->FieldByName("GregDate")->AsInteger());
}
