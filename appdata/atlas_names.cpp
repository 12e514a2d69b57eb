// The atlas's name index: a town is one PLACES row; its other names
// (PLACENAMES, in the western code page) and the language's names of it
// (TOWNNAMES + code, one of them shown in the lists) refer to it by state
// and coordinates. States keep the STATES name persons' records hold; the
// language's names of them are in STATENAMES + code.
#include <algorithm>
#include <map>

#include "appdata/data_collection.h"
#include "appdata/place_names.h"
#include "platform/base/string_utils.h"

namespace {

std::string Text(TZidTable& table, const char* field) { return table.FieldByName(field)->AsString(); }
int Number(TZidTable& table, const char* field) { return table.FieldByName(field)->AsInteger(); }

}  // namespace

// Opens the table on first use. One failure puts it in missingNameTables_, so later look-ups get
// nullptr at once instead of trying again; SetActiveAll and SetLanguageTables empty that list.
// While the tables are inactive, a closed table is neither opened nor noted as missing. Callers
// must handle nullptr.
TZidTable* TDataCollection::NameTable(TZidTable& table) {
    if (table.Active()) return &table;
    if (!tablesActive_ ||
        std::find(missingNameTables_.begin(), missingNameTables_.end(), &table) != missingNameTables_.end())
        return nullptr;
    try {
        table.Open();
        return &table;
    } catch (const std::exception&) {
        // A folder of an older version has no name index: the atlas is then
        // searched by the PLACES and STATES names alone.
        missingNameTables_.push_back(&table);
        return nullptr;
    }
}

// Leaves places_ on the Position index, so code that needs the name order selects its index again
// first, as FindTown and TownsOfState do.
bool TDataCollection::PlaceAt(const std::string& stateId, int latitude, int longitude) {
    places_->SetIndexName("Position");
    return places_->FindKey({stateId, latitude, longitude});
}

// Tries the PLACES name, then the language's names, then the other names; a hit in the last two
// moves places_ to the town by its coordinates. A name that folds to nothing is refused first,
// because it would compare equal to any stored name that also folds to nothing.
bool TDataCollection::FindTown(const std::string& stateId, const std::string& name) {
    if (!fold_) fold_ = std::make_unique<TPlaceNameFolder>();
    const TPlaceNameFolder& fold = *fold_;
    const std::string folded = fold(name);
    if (folded.empty()) return false;
    places_->SetIndexName("");
    if (places_->FindKey({stateId, name}) && fold(Text(*places_, "PlaceName")) == folded) return true;
    // The indexes ignore case and accents; the folded names must agree too.
    for (TZidTable* names : {NameTable(*townNames_), NameTable(*placeNames_)}) {
        if (!names) continue;
        names->SetIndexName("");
        const char* field = names == townNames_.get() ? "TownName" : "PlaceName";
        if (names->FindKey({stateId, name}) && fold(Text(*names, field)) == folded)
            return PlaceAt(stateId, Number(*names, "Latitude"), Number(*names, "Longitude"));
    }
    return false;
}

// Needs places_ on a town's row and does not move it. The language's names at the same state and
// coordinates are walked until one is marked Shown; without such a row, or without the table, the
// PLACES name stands.
std::string TDataCollection::ShownTownName() {
    const std::string placeName = Text(*places_, "PlaceName");
    TZidTable* names = NameTable(*townNames_);
    if (!names) return placeName;
    const std::string stateId = Text(*places_, "StateID");
    const int latitude = Number(*places_, "Latitude"), longitude = Number(*places_, "Longitude");
    names->SetIndexName("Position");
    names->FindNearest({stateId, latitude, longitude});
    for (; !names->Eof() && Text(*names, "StateID") == stateId && Number(*names, "Latitude") == latitude &&
           Number(*names, "Longitude") == longitude;
         names->Next())
        if (names->FieldByName("Shown")->AsBoolean()) return Text(*names, "TownName");
    return placeName;
}

std::vector<TDataCollection::TTown> TDataCollection::TownsOfState(const std::string& stateId,
                                                                  bool withNames) {
    std::vector<TTown> towns;
    // Maps coordinates to a position in towns, not to a pointer, because the vector moves its
    // elements as it grows. With two towns at (10, 20), at positions 0 and 1, emplace keeps 0:
    // names from the name tables go to the first town, and the second has its PLACES name alone.
    std::map<std::pair<int, int>, std::size_t> at;
    places_->SetIndexName("");
    places_->FindNearest({stateId, std::string()});
    // The fields once: a large state has tens of thousands of towns.
    TZidField *state = places_->FieldByName("StateID"), *placeName = places_->FieldByName("PlaceName"),
              *latitude = places_->FieldByName("Latitude"), *longitude = places_->FieldByName("Longitude");
    for (; !places_->Eof() && state->AsString() == stateId; places_->Next()) {
        TTown town{placeName->AsString(), "", latitude->AsInteger(), longitude->AsInteger(), {}};
        town.Shown = town.PlaceName;
        // Of towns a user added at a place the atlas has, the first is found by its coordinates.
        at.emplace(std::pair(town.Latitude, town.Longitude), towns.size());
        towns.push_back(std::move(town));
    }
    // Walks one name table over the state once and finds each row's town in the map, which saves a
    // table search per town. A name whose coordinates match no town is skipped.
    auto eachName = [&](TZidTable* names, const char* field, auto use) {
        if (!names) return;
        names->SetIndexName("");
        names->FindNearest({stateId, std::string()});
        TZidField *state = names->FieldByName("StateID"), *name = names->FieldByName(field),
                  *latitude = names->FieldByName("Latitude"), *longitude = names->FieldByName("Longitude");
        for (; !names->Eof() && state->AsString() == stateId; names->Next()) {
            const auto it = at.find({latitude->AsInteger(), longitude->AsInteger()});
            if (it != at.end()) use(towns[it->second], *names, name->AsString());
        }
    };
    TZidTable* townNames = NameTable(*townNames_);
    // The field belongs to the same table eachName walks, so it reads the current row in the
    // callback. With no table the callback never runs, and the null pointer is not used.
    TZidField* shown = townNames ? townNames->FieldByName("Shown") : nullptr;
    eachName(townNames, "TownName", [&](TTown& town, TZidTable&, const std::string& name) {
        if (shown->AsBoolean()) town.Shown = name;
        if (withNames) town.Names.push_back(name);
    });
    if (withNames)
        eachName(NameTable(*placeNames_), "PlaceName",
                 [](TTown& town, TZidTable&, const std::string& name) { town.Names.push_back(name); });
    for (auto& town : towns) {
        if (!withNames) continue;
        // The PLACES name goes last, then the shown name is rotated to the front while the others
        // keep their order: A, B, C, P with C shown becomes C, A, B, P. With no row marked Shown,
        // Shown is still P, which gives P, A, B, C.
        town.Names.push_back(town.PlaceName);
        // The shown name first.
        const auto shown = std::find(town.Names.begin(), town.Names.end(), town.Shown);
        if (shown != town.Names.end()) std::rotate(town.Names.begin(), shown, shown + 1);
    }
    return towns;
}

// On success states_ stands on the state's row, and storedName comes from STATES even when the
// language's name matched. On false both outputs keep their values. Only trailing blanks are
// trimmed from the typed name.
bool TDataCollection::FindState(const std::string& name, std::string& stateId, std::string& storedName) {
    const std::string typed = TrimRight(name);
    if (typed.empty()) return false;
    states_->SetIndexName("");
    if (states_->FindKey({typed}) && AnsiUpperCase(Text(*states_, "StateName")) == AnsiUpperCase(typed)) {
        stateId = Text(*states_, "StateID");
        storedName = Text(*states_, "StateName");
        return true;
    }
    TZidTable* names = NameTable(*stateNames_);
    if (!names) return false;
    names->SetIndexName("StateName");
    // A key hit alone is not enough: the names must also be equal once upper-cased, the same test
    // as for the STATES name above.
    if (!names->FindKey({typed}) || AnsiUpperCase(Text(*names, "StateName")) != AnsiUpperCase(typed))
        return false;
    const std::string id = Text(*names, "StateID");
    states_->SetIndexName("StateID");
    if (!states_->FindKey({id})) return false;
    stateId = id;
    storedName = Text(*states_, "StateName");
    return true;
}

// Does not move states_, so a caller may stand on a state's row while asking.
std::string TDataCollection::ShownStateName(const std::string& stateId, const std::string& storedName) {
    TZidTable* names = NameTable(*stateNames_);
    if (!names) return storedName;
    names->SetIndexName("");
    return names->FindKey({stateId}) ? Text(*names, "StateName") : storedName;
}

std::vector<std::pair<std::string, std::string>> TDataCollection::ShownStates() {
    std::vector<std::pair<std::string, std::string>> states;
    states_->SetIndexFieldNames("StateID");
    for (states_->First(); !states_->Eof(); states_->Next())
        states.emplace_back(Text(*states_, "StateID"), Text(*states_, "StateName"));
    // Replaces the STATES names in place; the list stays in StateID order and is not sorted by the
    // names shown.
    for (auto& [id, name] : states) name = ShownStateName(id, name);
    return states;
}
