// The person dialog's place, date, time, coordinate, zone and summer-time
// entry: completion from the atlas, the look-up of zone and summer time for
// the birth moment, and the numeric edits with their ranges.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "appdata/data_collection.h"
#include "appdata/place_names.h"
#include "appdata/zid_setup.h"
#include "appdata/zid_table.h"
#include "astro/draw/display_helpers.h"
#include "platform/base/conversions.h"
#include "platform/base/counter_hold.h"
#include "platform/base/string_utils.h"
#include "platform/gui/screen.h"
#include "ui/persons/name_dlg.h"
#include "ui/persons/search_dlg.h"

namespace {

int EditNumber(const TEdit* edit) { return StrToIntDef(Trim(edit->Text()), 0); }

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + IntToStr(value); }

// A clock reading "HH:MM" of minutes since midnight.
std::string ClockText(int minutes) {
    minutes = (minutes % 1440 + 1440) % 1440;
    return TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
}

// An offset from Greenwich "UTC+H:MM" of minutes east.
std::string UtcText(int minutes) {
    return std::string("UTC") + (minutes < 0 ? "-" : "+") + IntToStr(std::abs(minutes) / 60) + ":" +
           TwoDigits(std::abs(minutes) % 60);
}

// A date YYYYMMDD as YYYY-MM-DD.
std::string DateText(int date) {
    return IntToStr(date / 10000) + "-" + TwoDigits(date / 100 % 100) + "-" + TwoDigits(date % 100);
}

// The H.MM form of signed minutes.
long double OffsetOfMinutes(int minutes) {
    const long double v = std::abs(minutes) / 60 + std::abs(minutes) % 60 / 100.0L;
    return minutes < 0 ? -v : v;
}

// text with "%1".."%9" replaced by values.
std::string Filled(std::string text, const std::vector<std::string>& values) {
    for (std::size_t i = values.size(); i-- > 0;) {
        const std::string token = "%" + std::to_string(i + 1);
        for (std::size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + values[i].size()))
            text.replace(at, token.size(), values[i]);
    }
    return text;
}

std::size_t CharacterCount(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    const std::string t = AnsiUpperCase(text), p = AnsiUpperCase(prefix);
    return t.compare(0, p.size(), p) == 0;
}

std::string Field(TZidTable& table, const char* name) { return table.FieldByName(name)->AsString(); }

// Towns of one name this close (minutes of arc in latitude and longitude)
// are one place.
constexpr int NeighbourMinutes = 15;

}  // namespace

// ---- values of the edits

long double TNameDlg::BirthDateValue() const {
    return (EditNumber(Edit7) * 10000.0L + EditNumber(Edit6) * 100.0L + EditNumber(Edit9)) / 10000.0L;
}

long double TNameDlg::BirthTimeValue() const {
    return (EditNumber(Edit11) * 10000.0L + EditNumber(Edit12) * 100.0L + EditNumber(Edit14)) / 10000.0L;
}

long double TNameDlg::LatitudeValue() const {
    const long double v = (EditNumber(Edit29) * 100.0L + EditNumber(Edit30)) / 100.0L;
    return Edit31->Text() == context_.Text(168) ? -v : v;
}

long double TNameDlg::LongitudeValue() const {
    const long double v = (EditNumber(Edit32) * 100.0L + EditNumber(Edit33)) / 100.0L;
    return Edit34->Text() == context_.Text(171) ? -v : v;
}

long double TNameDlg::ZoneTimeValue() {
    if (lookupPending_) LookupZoneAndSummer();
    const long double v = std::abs(EditNumber(Edit35)) + std::abs(EditNumber(Edit36)) / 100.0L;
    return Edit37->Text() == EastLetter() ? -v : v;
}

long double TNameDlg::SummerTimeValue() {
    if (lookupPending_) LookupZoneAndSummer();
    return std::abs(EditNumber(Edit38)) + std::abs(EditNumber(Edit39)) / 100.0L;
}

bool TNameDlg::DateIsValid() const {
    const int y = EditNumber(Edit7), m = EditNumber(Edit6), d = EditNumber(Edit9);
    if (y == 0 || m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // A date the birth place's clock jumped over never existed there.
    return d <= days[m - 1] + (m == 2 && leap) && y * 10000 + m * 100 + d != missingDate_;
}

void TNameDlg::ShowCoordinates(int latitude, int longitude) {
    TCounterHold filling(filling_);
    Edit31->SetText(context_.Text(latitude < 0 ? 168 : 169));
    Edit34->SetText(context_.Text(longitude < 0 ? 171 : 170));
    Edit29->SetText(IntToStr(std::abs(latitude) / 100));
    Edit30->SetText(TwoDigits(std::abs(latitude) % 100));
    Edit32->SetText(IntToStr(std::abs(longitude) / 100));
    Edit33->SetText(TwoDigits(std::abs(longitude) % 100));
}

// ---- zone and summer time of the birth moment

void TNameDlg::WriteOffset(long double offset, TEdit& hours, TEdit& minutes, TEdit* letter) {
    // H.MM to whole minutes, rounded: 5.30 is 5 hours 30 minutes.
    const long hundredths = std::lround(std::fabs(double(offset)) * 100);
    TCounterHold filling(filling_);
    hours.SetText(TwoDigits(int(hundredths / 100)));
    minutes.SetText(TwoDigits(int(hundredths % 100)));
    if (letter) {
        const bool japanese = context_.Setup && context_.Setup->FirstLanguageCode() == "JP";
        letter->SetText(offset < 0 || (offset == 0 && japanese) ? EastLetter() : WestLetter());
    }
}

void TNameDlg::LookupZoneAndSummer() {
    TClockOffsets offsets;
    bool known = true;
    missingDate_ = 0;
    if (!BtnEditState->Text().empty() && !BtnEditPlace->Text().empty()) {
        std::string stateId;
        known = FindState(BtnEditState->Text(), stateId);
        TZidTable& places = context_.Data->Places();
        if (known) known = context_.Data->FindTown(stateId, BtnEditPlace->Text());
        if (known) {
            zoneRef_ = Field(places, "ZoneRef");
            summerRef_ = Field(places, "SummerRef");
            const int date = EditNumber(Edit7) * 10000 + EditNumber(Edit6) * 100 + EditNumber(Edit9);
            const int time = EditNumber(Edit11) * 10000 + EditNumber(Edit12) * 100 + EditNumber(Edit14);
            // The place's clock from both of its definitions that exist, so
            // that a change is told with the whole offset from Greenwich; the
            // boxes say which offsets are written.
            if (CheckBoxZoneTime->Checked() || CheckBoxSummerTime->Checked()) {
                TZidTable& zones = context_.Data->ZoneDefinitions();
                zones.SetIndexName("");
                const std::string zoneId = zones.FindKey({zoneRef_}) ? zoneRef_ : "";
                TZidTable& summers = context_.Data->SummerDefinitions();
                summers.SetIndexName("");
                const std::string summerId = summers.FindKey({summerRef_}) ? summerRef_ : "";
                const TClockReading reading = context_.Data->LocalClockOf(zoneId, summerId).Read(date, time);
                missingDate_ = reading.Kind == ckNoSuchDate ? date : 0;
                offsets = CheckClockChange(reading, date, time);
            }
        }
    }
    if (known) {
        if (CheckBoxZoneTime->Checked()) WriteOffset(OffsetOfMinutes(offsets.Zone), *Edit35, *Edit36, Edit37);
        if (CheckBoxSummerTime->Checked())
            WriteOffset(OffsetOfMinutes(offsets.Summer), *Edit38, *Edit39, nullptr);
    }
    lookupPending_ = false;
}

// A birth moment the clocks skipped or showed twice, or a date they jumped
// over, whether by summer time or by a change of the zone's offset: the
// user is told which offsets from Greenwich apply and which one is used, and
// for a repeated moment chooses its first or second occurrence. Each moment
// is told about once while it stays typed.
TClockOffsets TNameDlg::CheckClockChange(const TClockReading& reading, int date, int time) {
    if (reading.Kind == ckOnce) return reading.First;
    const std::string moment =
        zoneRef_ + " " + summerRef_ + " " + std::to_string(date) + " " + std::to_string(time);
    if (moment == clockNotice_) return clockChoice_;
    clockNotice_ = moment;
    const int birth = time / 10000 * 60 + time / 100 % 100;
    const std::vector<std::string> values = {
        ClockText(int(reading.From % 1440)), ClockText(int(reading.To % 1440)), ClockText(birth),
        UtcText(reading.First.East()),       UtcText(reading.Second.East()),    DateText(date)};
    switch (reading.Kind) {
    case ckSkipped:
        context_.Inform(Filled(context_.Text(1380), values));
        clockChoice_ = reading.Second;
        break;
    case ckRepeated:
        clockChoice_ = !context_.AskYesNo || context_.AskYesNo(Filled(context_.Text(1381), values))
                           ? reading.First
                           : reading.Second;
        break;
    default:
        context_.Inform(Filled(context_.Text(1382), values));
        clockChoice_ = reading.Second;
        break;
    }
    return clockChoice_;
}

void TNameDlg::PresetHour() {
    {
        TCounterHold filling(filling_);
        Edit11->SetText("12");
        Edit12->SetText("00");
        Edit14->SetText("00");
    }
    LookupZoneAndSummer();
}

// ---- numeric edits

bool TNameDlg::ClampEdit(TEdit& edit, int low, int high) { return ClampEditValue(edit, low, high); }

void TNameDlg::DateTimeExit(TEdit& edit, int low, int high) {
    if (ClampEdit(edit, low, high) && lookupPending_) LookupZoneAndSummer();
}

// ---- state and town

// A state by its name in the language or its STATES name, case ignored.
bool TNameDlg::FindState(const std::string& typed, std::string& stateId) {
    std::string storedName;
    return context_.Data->FindState(typed, stateId, storedName);
}

void TNameDlg::CompleteFrom(TEdit& edit) {
    const std::string typed = edit.Text();
    for (const auto& item : search_.ListBox1->ItemList())
        if (StartsWithIgnoringCase(item, typed)) {
            TCounterHold filling(filling_);
            edit.SetText(item);
            const int typedLength = int(CharacterCount(typed));
            edit.SelectText(typedLength, int(CharacterCount(item)) - typedLength);
            return;
        }
}

void TNameDlg::BtnEditStateChange() {
    if (filling_ || BtnEditState->Text().empty()) return;
    // The states are listed once per visit of the edit, not on every key.
    if (completionList_ != 1) {
        search_.ListStates();
        completionList_ = 1;
    }
    CompleteFrom(*BtnEditState);
    std::string stateId;
    search_.SetCurrentStateId(FindState(BtnEditState->Text(), stateId) ? stateId : "0000");
}

void TNameDlg::BtnEditStateExit() {
    completionList_ = 0;
    const std::string typed = TrimRight(BtnEditState->Text());
    if (BtnEditState->Text().empty()) return;
    TCounterHold filling(filling_);
    if (typed.empty()) {
        BtnEditState->SetText("");
        return;
    }
    std::string stateId;
    if (FindState(typed, stateId)) return;
    // The first state, in name order, whose name in the language begins with
    // the typed text.
    std::string name;
    for (const auto& [id, shown] : context_.Data->ShownStates())
        if (StartsWithIgnoringCase(shown, typed) &&
            (name.empty() || AnsiUpperCase(shown) < AnsiUpperCase(name)))
            name = shown;
    if (!name.empty()) {
        BtnEditState->SetText(name);
        if (CharacterCount(name) > CharacterCount(typed)) BtnEditPlace->SetText("");
        return;
    }
    // Asked once for a typed name: declined, the name stays as typed and the
    // user may go on or leave the dialog.
    if (typed == declinedState_ || ModalResult() != mrNone) return;
    if (context_.AskYesNo && context_.AskYesNo("\"" + typed + "\" " + context_.Text(454))) {
        if (context_.OpenAtlasEditor) context_.OpenAtlasEditor(typed);
        BtnEditState->SetFocus();
        return;
    }
    declinedState_ = typed;
}

void TNameDlg::BbEditStateClick() {
    if (search_.PickState() != mrOk || search_.PickedText() == BtnEditState->Text()) return;
    TCounterHold filling(filling_);
    BtnEditState->SetText(search_.PickedText());
    BtnEditPlace->SetText("");
    zoneRef_.clear();
    summerRef_.clear();
}

void TNameDlg::BtnEditPlaceChange() {
    if (filling_ || BtnEditPlace->Text().empty()) return;
    if (completionList_ != 2) {
        std::string stateId;
        search_.SetCurrentStateId(FindState(BtnEditState->Text(), stateId) ? stateId : "0000");
        search_.ListPlacesOfState(false);
        completionList_ = 2;
    }
    placeTyped_ = BtnEditPlace->Text();
    CompleteFrom(*BtnEditPlace);
    placeCompleted_ = BtnEditPlace->Text();
}

void TNameDlg::UsePlaceRow() {
    TZidTable& places = context_.Data->Places();
    ShowCoordinates(places.FieldByName("Latitude")->AsInteger(),
                    places.FieldByName("Longitude")->AsInteger());
    zoneRef_ = Field(places, "ZoneRef");
    summerRef_ = Field(places, "SummerRef");
    LookupZoneAndSummer();
}

void TNameDlg::BtnEditPlaceExit() {
    completionList_ = 0;
    if (BtnEditPlace->Text().empty()) return;
    std::string stateId;
    if (BtnEditState->Text().empty() || !FindState(BtnEditState->Text(), stateId)) {
        context_.Inform(context_.Text(456));
        TCounterHold filling(filling_);
        BtnEditPlace->SetText("");
        BtnEditState->SetFocus();
        return;
    }
    // A completion left standing is not what the user typed: back to the
    // typed letters, which must name the town themselves.
    if (BtnEditPlace->Text() == placeCompleted_ && placeTyped_ != placeCompleted_) {
        TCounterHold filling(filling_);
        BtnEditPlace->SetText(placeTyped_);
    }
    placeTyped_.clear();
    placeCompleted_.clear();
    const std::string typed = TrimRight(BtnEditPlace->Text());
    if (OfferNamesakes(stateId, typed) || TakePlace(stateId, typed)) return;
    OfferClosestPlaces(stateId, typed);
}

// The town of any of its names (in any case, with or without accents:
// Koln for Köln, Kobenhavn for Copenhagen) becomes the birth place, shown
// under the name the language shows for it.
bool TNameDlg::TakePlace(const std::string& stateId, const std::string& name) {
    if (!context_.Data->FindTown(stateId, name)) return false;
    const std::string shown = context_.Data->ShownTownName();
    if (shown != BtnEditPlace->Text()) {
        TCounterHold filling(filling_);
        BtnEditPlace->SetText(shown);
    }
    UsePlaceRow();
    return true;
}

std::string TNameDlg::CoordinatesText(int latitude, int longitude) const {
    auto part = [](int value, const std::string& letter) {
        return IntToStr(std::abs(value) / 100) + "\u00B0" + TwoDigits(std::abs(value) % 100) + "'" + letter;
    };
    return part(latitude, context_.Text(latitude < 0 ? 168 : 169)) + " " +
           part(longitude, context_.Text(longitude < 0 ? 171 : 170));
}

// A name that several towns of the state bear (Springfield, and the
// "Springfield (IL)" of each other state; Irákleio and Irákleion, both
// Ηράκλειο) takes none of them unasked: they are offered with their state
// and coordinates, a town whose own name was typed first, and the one picked
// is taken. True when the name was such a name.
bool TNameDlg::OfferNamesakes(const std::string& stateId, const std::string& typed) {
    if (typed.empty() || typed == namesakeTaken_) return false;
    const TPlaceNameFolder fold;
    const std::string folded = fold(typed), upper = AnsiUpperCase(typed);
    // A name with a qualifier in brackets is its town's name before them.
    auto bare = [](const std::string& name) {
        const std::size_t bracket = name.find(" (");
        return bracket != std::string::npos && name.back() == ')' ? name.substr(0, bracket) : name;
    };
    // The town whose own name was typed first, then the better-known ones:
    // those the gazetteer knows by more names.
    std::vector<std::pair<bool, TDataCollection::TTown>> found;
    for (auto& town : context_.Data->TownsOfState(stateId, true)) {
        bool bears = false, own = false;
        for (const auto& name : town.Names) {
            own = own || AnsiUpperCase(name) == upper;
            bears = bears || own || fold(name) == folded || fold(bare(name)) == folded;
        }
        if (bears) found.emplace_back(!own, std::move(town));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first, b.second.Names.size()) < std::pair(b.first, a.second.Names.size());
    });
    // A part of a town offered already (Zürich (Kreis 1) beside Zürich) is
    // not offered again.
    auto minutes = [](int ddmm) { return ddmm / 100 * 60 + ddmm % 100; };
    std::vector<TDataCollection::TTown> namesakes;
    for (auto& [rank, town] : found)
        if (std::none_of(namesakes.begin(), namesakes.end(), [&](const TDataCollection::TTown& o) {
                return std::abs(minutes(o.Latitude) - minutes(town.Latitude)) <= NeighbourMinutes &&
                       std::abs(minutes(o.Longitude) - minutes(town.Longitude)) <= NeighbourMinutes;
            }))
            namesakes.push_back(std::move(town));
    if (namesakes.size() < 2) return false;
    if (typed == declinedPlace_ || ModalResult() != mrNone) return true;
    std::vector<std::string> items;
    const std::string state = TrimRight(BtnEditState->Text());
    for (const auto& town : namesakes)
        items.push_back(town.Shown + " (" + state + ", " + CoordinatesText(town.Latitude, town.Longitude) +
                        ")");
    if (search_.PickCandidate(items) == mrOk && search_.PickedIndex() >= 0) {
        const auto& town = namesakes[std::size_t(search_.PickedIndex())];
        namesakeTaken_ = town.Shown;
        TakePlace(stateId, town.PlaceName);
    } else {
        declinedPlace_ = typed;
    }
    return true;
}

// A name equal to a town's but for accents, case and punctuation (Zurich,
// Sao Paulo) names that town when all towns of that name are one place.
// Any other name is no town's: the closest towns of the state, each place
// once, are offered with their state and coordinates; the user picks one,
// adds the typed place, or keeps the name without a town's data.
void TNameDlg::OfferClosestPlaces(const std::string& stateId, const std::string& typed) {
    struct TTown {
        std::string Name, PlaceName;
        int Latitude, Longitude;
    };
    std::vector<TTown> towns;
    {
        const TPlaceNameFolder fold;
        const std::vector<TDataCollection::TTown> all = context_.Data->TownsOfState(stateId, true);
        std::vector<std::string> folded;
        std::vector<std::size_t> townOf, nameOf;
        for (std::size_t t = 0; t < all.size(); ++t)
            for (std::size_t n = 0; n < all[t].Names.size(); ++n) {
                folded.push_back(fold(all[t].Names[n]));
                townOf.push_back(t);
                nameOf.push_back(n);
            }
        const std::string foldedTyped = fold(typed);
        std::vector<std::size_t> same;
        for (std::size_t i = 0; i < folded.size(); ++i)
            if (folded[i] == foldedTyped && std::find(same.begin(), same.end(), townOf[i]) == same.end())
                same.push_back(townOf[i]);
        if (same.size() == 1 && !foldedTyped.empty()) {
            TakePlace(stateId, all[same[0]].PlaceName);
            return;
        }
        if (typed == declinedPlace_ || ModalResult() != mrNone) return;
        // Each town once, under its name closest to the typed one.
        for (std::size_t i : ClosestNames(foldedTyped, folded, 200)) {
            const auto& town = all[townOf[i]];
            const bool shown = std::any_of(towns.begin(), towns.end(),
                                           [&](const TTown& o) { return o.PlaceName == town.PlaceName; });
            if (!shown && towns.size() < 10)
                towns.push_back({town.Names[nameOf[i]], town.PlaceName, town.Latitude, town.Longitude});
        }
    }
    std::vector<std::string> items;
    const std::string state = TrimRight(BtnEditState->Text());
    for (const auto& town : towns)
        items.push_back(town.Name + " (" + state + ", " + CoordinatesText(town.Latitude, town.Longitude) +
                        ")");
    const TModalResult answer =
        items.empty() ? (context_.AskYesNo && context_.AskYesNo(context_.Text(454)) ? mrAddPlace : mrCancel)
                      : search_.PickCandidate(items);
    if (answer == mrOk && search_.PickedIndex() >= 0) {
        TakePlace(stateId, towns[std::size_t(search_.PickedIndex())].PlaceName);
        return;
    }
    if (answer != mrAddPlace) {
        declinedPlace_ = typed;
        return;
    }
    if (context_.OpenSavePlace) {
        context_.OpenSavePlace();
        if (Pages[0]->Visible()) BtnEditPlace->SetFocus();
    }
}

void TNameDlg::BbEditPlaceClick() {
    if (BtnEditState->Text().empty()) {
        context_.Inform(context_.Text(456));
        return;
    }
    if (search_.PickPlace(BtnEditState->Text()) != mrOk) return;
    {
        TCounterHold filling(filling_);
        BtnEditPlace->SetText(search_.PickedText());
    }
    TZidTable& places = context_.Data->Places();
    if (context_.Data->FindTown(search_.CurrentStateId(), search_.PickedText())) {
        ShowCoordinates(places.FieldByName("Latitude")->AsInteger(),
                        places.FieldByName("Longitude")->AsInteger());
        zoneRef_ = Field(places, "ZoneRef");
        summerRef_ = Field(places, "SummerRef");
    } else {
        zoneRef_.clear();
        summerRef_.clear();
        ShowCoordinates(0, 0);
    }
    LookupZoneAndSummer();
}

// ---- here and now, unknown time, correction boxes

void TNameDlg::bbHereNowClick() {
    const std::string place = context_.Setup ? context_.Setup->Place : std::string();
    {
        TCounterHold filling(filling_);
        const std::size_t bar = place.find('|');
        if (bar != std::string::npos) {
            BtnEditState->SetText(place.substr(0, bar));
            BtnEditPlace->SetText(place.substr(bar + 1, 150));
        } else {
            BtnEditState->SetText(place);
        }
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        Edit7->SetText(IntToStr(local.tm_year + 1900));
        Edit6->SetText(IntToStr(local.tm_mon + 1));
        Edit9->SetText(IntToStr(local.tm_mday));
        Edit11->SetText(IntToStr(local.tm_hour));
        Edit12->SetText(IntToStr(local.tm_min));
        Edit14->SetText(IntToStr(local.tm_sec));
    }
    lookupPending_ = true;
    BtnEditFirstName->SetText(context_.Text(1202));
    BtnEditLastName->SetText("");
}

void TNameDlg::CheckBoxUnknownTimeClick() {
    if (!filling_ && CheckBoxUnknownTime->Checked() && !searchFlag_) PresetHour();
}

void TNameDlg::CheckBoxZoneTimeClick() {
    if (filling_) return;
    if (context_.Setup) context_.Setup->ChkZoneTime = CheckBoxZoneTime->Checked();
    if (CheckBoxZoneTime->Checked()) LookupZoneAndSummer();
}

void TNameDlg::CheckBoxSummerTimeClick() {
    if (filling_) return;
    if (context_.Setup) context_.Setup->ChkSummerTime = CheckBoxSummerTime->Checked();
    if (CheckBoxSummerTime->Checked()) LookupZoneAndSummer();
}
