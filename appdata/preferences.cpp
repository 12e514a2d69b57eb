// Preferences of the data layer: rows of PrefName (the key of the primary
// index) and PrefVal (the value as text). Booleans are "1" and "0", numbers
// their decimal texts, floats written with "." and read with "." or ",".

#include <algorithm>
#include <cstdint>

#include "appdata/data_collection.h"
#include "platform/base/conversions.h"

namespace {
// A fixed decimal point keeps stored floats independent of the regional settings in force when
// they are written or read.
TFormatSettings PointSettings() {
    TFormatSettings fs = DefaultFormatSettings();
    fs.DecimalSeparator = '.';
    return fs;
}
}  // namespace

// Leaves value untouched when there is no such row, and the result lets the getters tell a missing
// preference from an empty one. FindKey also moves the table to the row that is then read.
bool TDataCollection::FindPref(const std::string& name, std::string& value) {
    EnsureConnected();
    if (!preferences_->FindKey({name})) return false;
    value = preferences_->FieldByName("PrefVal")->AsString();
    return true;
}

// Updates the row of the name or appends one, so repeated writes do not pile up rows. The name is
// set only on a new row; Post completes either kind of change.
void TDataCollection::WritePref(const std::string& name, const std::string& value) {
    EnsureConnected();
    if (preferences_->FindKey({name})) {
        preferences_->Edit();
    } else {
        preferences_->Append();
        preferences_->FieldByName("PrefName")->SetAsString(name);
    }
    preferences_->FieldByName("PrefVal")->SetAsString(value);
    preferences_->Post();
}

bool TDataCollection::GetPrefBool(const std::string& name, bool defaultValue) {
    std::string text;
    // The default stands only for a missing row; a stored text other than "1" is false.
    return FindPref(name, text) ? text == "1" : defaultValue;
}

int TDataCollection::GetPrefInt(const std::string& name, int defaultValue) {
    std::string text;
    // The default also answers a stored text that is not a number.
    return FindPref(name, text) ? StrToIntDef(text, defaultValue) : defaultValue;
}

int TDataCollection::GetPrefInt64(const std::string& name, int defaultValue) {
    std::string text;
    if (!FindPref(name, text)) return defaultValue;
    std::int64_t value = 0;
    // An empty stored text skips the conversion and counts as 0, while other unreadable text gives
    // the default.
    if (!text.empty() && !TryStrToInt64(text, value)) return defaultValue;
    // Keeps the low 32 bits and reads them as signed, so 4294967295 gives -1 and 4294967296 gives
    // 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

double TDataCollection::GetPrefFloat(const std::string& name, double defaultValue) {
    std::string text;
    if (!FindPref(name, text)) return defaultValue;
    // Turns "2,5" into "2.5" before parsing, as PointSettings accepts only the point as decimal
    // separator.
    std::replace(text.begin(), text.end(), ',', '.');
    return StrToFloatDef(text, defaultValue, PointSettings());
}

std::string TDataCollection::GetPrefString(const std::string& name, const std::string& defaultValue) {
    std::string text;
    return FindPref(name, text) ? text : defaultValue;
}

void TDataCollection::SetPrefBool(const std::string& name, bool value) { WritePref(name, value ? "1" : "0"); }
void TDataCollection::SetPrefInt(const std::string& name, int value) { WritePref(name, IntToStr(value)); }
void TDataCollection::SetPrefFloat(const std::string& name, double value) {
    WritePref(name, FloatToStr(value, PointSettings()));
}
void TDataCollection::SetPrefString(const std::string& name, const std::string& value) {
    WritePref(name, value);
}
