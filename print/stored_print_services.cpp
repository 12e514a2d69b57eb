/*
 * Fetches the data collection anew on each call and keeps nothing between calls. The two text
 * lookups fall back to no lines, or to the name as given, when there is no data layer or no
 * matching record.
 */
#include "print/stored_print_services.h"

#include "appdata/data_collection.h"
#include "appdata/person_loader.h"
#include "platform/base/strings.h"

namespace {
constexpr int SymbolExplanationKey = 11001;
}

bool TStoredPrintServices::LoadPerson(THoroscope& chart, const std::string& first, const std::string& last) {
    // The leading colons pick the free function; without them the name would resolve to this
    // member.
    return ::LoadPerson(DataCollection(), first, last, chart);
}

std::vector<std::string> TStoredPrintServices::SymbolExplanationLines() {
    TDataCollection* data = DataCollection();
    if (!data) return {};
    TZidTable& help = data->HelpTexts();
    help.Open();
    if (!help.FindKey({SymbolExplanationKey})) return {};
    TStringList list;
    data->BlobToStrings(*help.FieldByName("HelpText"), list);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

std::string TStoredPrintServices::ShownStateName(const std::string& stateName) {
    TDataCollection* data = DataCollection();
    std::string stateId, storedName;
    if (!data || !data->FindState(stateName, stateId, storedName)) return stateName;
    return data->ShownStateName(stateId, storedName);
}
