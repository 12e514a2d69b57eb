/*
 * Collects a town's name, coordinates, zone and summer-time definitions and appends them as one
 * row to the places table. FormActivate fills the coordinates from the chart in links_, the user
 * types the name, the two pick callbacks fill the definition edits, and EnableOk opens OK once
 * these three texts are present. ButtonOKClick then checks the state, the coordinate ranges and
 * duplicate towns in that order, and each check can stop it before a row is appended. Coordinates
 * are stored as degrees times 100 plus minutes, with south and east negative.
 */
#include "ui/charts/save_place.h"

#include <cmath>

#include "appdata/data_collection.h"
#include "appdata/language.h"
#include "appdata/zid_table.h"
#include "astro/draw/display_helpers.h"
#include "astro/horoscope.h"
#include "astro/text_helpers.h"
#include "platform/gui/screen.h"
#include "ui/interp/message_dialog.h"

namespace {

// FormActivate writes these texts into the letter edits and ButtonOKClick compares the edits with
// them to find the sign, so both must use the same numbers.
constexpr int NorthText = 169, SouthText = 168, WestText = 170, EastText = 171;
// "The town %s is already in the atlas."
constexpr int TownExistsText = 614;

void Place(TControl& c, TWinControl* parent, int left, int top, int width, int height) {
    c.SetParent(parent);
    c.SetBounds(left, top, width, height);
}

// The degrees and minutes edits of one coordinate within 0..maxDegrees and
// 0..59, the whole no more than maxDegrees; false when anything changed.
bool ClampCoordinate(TEdit& degrees, TEdit& minutes, int maxDegrees) {
    bool inRange = true;
    int d = StrToIntOrZero(degrees.Text()), m = StrToIntOrZero(minutes.Text());
    if (d < 0 || d > maxDegrees) {
        d = d < 0 ? 0 : maxDegrees;
        degrees.SetText(std::to_string(d));
        inRange = false;
    }
    // At the limit itself no minutes are left. With a limit of 90, an entry of 95 and 30 becomes
    // 90 and 0, and so does 90 and 10, while 89 and 75 becomes 89 and 59.
    const int maxMinutes = d == maxDegrees ? 0 : 59;
    if (m < 0 || m > maxMinutes) {
        m = m < 0 ? 0 : maxMinutes;
        minutes.SetText(TwoDigitText(m));
        inRange = false;
    }
    return inRange;
}

}  // namespace

TSavePlaceDlg::TSavePlaceDlg(TDataCollection& data, const TLanguage& language, TSavePlaceLinks links)
    : data_(data), language_(language), links_(std::move(links)) {
    HelpContext = 500;
    Tag = 586;
    SetBounds(0, 0, 460, 144);
    Place(Label6, this, 8, 10, 110, 20);
    Label6.Tag = 606;
    Place(Edit1, this, 120, 8, 330, 22);
    Edit1.SetMaxLength(40);
    Place(Label7, this, 8, 36, 110, 20);
    Label7.Tag = 605;
    Place(Label8, this, 8, 62, 110, 20);
    Label8.Tag = 604;
    // Both rows are held in screen order, word before value, so that the loop below and the swap
    // for Japanese can address a pair as i and i + 1.
    TEdit* lat[] = {&Edit27, &Edit28, &Edit29, &Edit30, &Edit31, &Edit32};
    TEdit* lon[] = {&Edit33, &Edit34, &Edit35, &Edit36, &Edit37, &Edit38};
    const int widths[] = {40, 34, 40, 28, 40, 24};
    const int latTags[] = {425, 0, 423, 0, 424, 0}, lonTags[] = {425, 0, 423, 0, 426, 0};
    int x = 120;
    for (int i = 0; i < 6; ++i) {
        Place(*lat[i], this, x, 34, widths[i], 22);
        Place(*lon[i], this, x, 60, widths[i], 22);
        lat[i]->Tag = latTags[i];
        lon[i]->Tag = lonTags[i];
        // Even positions hold the captions, which the user cannot edit; odd ones hold the degrees,
        // the minutes and the letter.
        if (i % 2 == 0) {
            lat[i]->SetEnabled(false);
            lon[i]->SetEnabled(false);
        }
        x += widths[i] + 4;
    }
    Edit28.SetMaxLength(2);
    Edit30.SetMaxLength(2);
    Edit34.SetMaxLength(3);
    Edit36.SetMaxLength(2);
    Edit32.SetMaxLength(1);
    Edit38.SetMaxLength(1);
    Place(Label9, this, 8, 88, 110, 20);
    Label9.Tag = 603;
    Place(BtnEditZoneTime1, this, 120, 86, 120, 22);
    Place(BbEditZoneTime1, this, 242, 86, 60, 22);
    BbEditZoneTime1.Tag = 226;
    Place(Label10, this, 8, 114, 110, 20);
    Label10.Tag = 596;
    Place(BtnEditSummerTime1, this, 120, 112, 120, 22);
    Place(bbEditSummerTime1, this, 242, 112, 60, 22);
    bbEditSummerTime1.Tag = 226;
    Place(ButtonOK, this, 310, 86, 70, 24);
    ButtonOK.Tag = 230;
    ButtonOK.Default = true;
    Place(ButtonCancel, this, 384, 86, 70, 24);
    ButtonCancel.Tag = 227;
    ButtonCancel.Cancel = true;

    // OK depends on three edits, so a change in any one of them tests all three again.
    Edit1.OnChange = [this](TControl*) { EnableOk(); };
    BtnEditZoneTime1.OnChange = [this](TControl*) { EnableOk(); };
    BtnEditSummerTime1.OnChange = [this](TControl*) { EnableOk(); };
    Edit32.OnExit = [this](TControl*) { Edit32Exit(); };
    Edit32.OnToggle = [this](TControl*) { Edit32Toggle(); };
    Edit38.OnToggle = [this](TControl*) { Edit38Toggle(); };
    Edit38.OnExit = [this](TControl*) { Edit38Exit(); };
    BbEditZoneTime1.OnClick = [this](TControl*) { BbEditZoneTime1Click(); };
    bbEditSummerTime1.OnClick = [this](TControl*) { bbEditSummerTime1Click(); };
    ButtonOK.OnClick = [this](TControl*) { ButtonOKClick(); };
    ButtonCancel.OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    OnActivate = [this](TControl*) { FormActivate(); };

    language_.TranslateForm(*this);
    if (language_.IsJapanese()) {
        if (!language_.ScreenFontName().empty())
            for (TLabel* l : {&Label6, &Label7, &Label8, &Label9, &Label10}) language_.ApplyScreenFont(*l);
        // Exchanges each caption with the value after it, as the pairs 0 and 1, 2 and 3, 4 and 5.
        // It has to follow the loop that gave the edits their places.
        for (int i = 0; i < 6; i += 2) {
            SwapControls(*lat[i], *lat[i + 1]);
            SwapControls(*lon[i], *lon[i + 1]);
        }
        // Replaces the limit of one character set above, which is too short for the direction
        // words of this language.
        Edit32.SetMaxLength(4);
        Edit38.SetMaxLength(4);
    }
}

void TSavePlaceDlg::FormActivate() {
    BtnEditZoneTime1.SetText("");
    BtnEditSummerTime1.SetText("");
    const long double latitude = links_.Chart ? links_.Chart->Latitude() : 0;
    const long double longitude = links_.Chart ? links_.Chart->Longitude() : 0;
    // The hundredths of the chart's value are shown as minutes: -33.52 becomes -3352, then south,
    // 33 and 52. Rounding rather than truncating keeps a value stored as slightly less than 33.52
    // from losing a minute.
    const int lat = int(std::lround(latitude * 100)), lon = int(std::lround(longitude * 100));
    // The sign is kept only in the letter, since the number edits get absolute values. Zero, also
    // used when there is no chart, shows as north and west.
    Edit32.SetText(language_.GetText(lat < 0 ? SouthText : NorthText));
    Edit38.SetText(language_.GetText(lon < 0 ? EastText : WestText));
    Edit28.SetText(std::to_string(std::abs(lat) / 100));
    Edit30.SetText(TwoDigitText(std::abs(lat) % 100));
    Edit34.SetText(std::to_string(std::abs(lon) / 100));
    Edit36.SetText(TwoDigitText(std::abs(lon) % 100));
    // The definition edits were emptied above, so OK starts disabled even if the name edit still
    // holds a town.
    ButtonOK.SetEnabled(false);
}

void TSavePlaceDlg::EnableOk() {
    // Tests only that the texts are there; whether a definition name is known is decided by IdOf
    // when OK is clicked.
    ButtonOK.SetEnabled(!BtnEditZoneTime1.Text().empty() && !BtnEditSummerTime1.Text().empty() &&
                        !Edit1.Text().empty());
}

void TSavePlaceDlg::BbEditZoneTime1Click() {
    std::string name;
    // The edit changes only when the callback reports a pick, so cancelling keeps the earlier
    // name.
    if (links_.PickTimeZone && links_.PickTimeZone(name)) BtnEditZoneTime1.SetText(name);
}

void TSavePlaceDlg::bbEditSummerTime1Click() {
    std::string name;
    if (links_.PickSummerTime && links_.PickSummerTime(name)) BtnEditSummerTime1.SetText(name);
}

void TSavePlaceDlg::Edit32Toggle() { ToggleLatitudeLetter(Edit32, language_); }
void TSavePlaceDlg::Edit38Toggle() { ToggleLongitudeLetter(Edit38, language_); }
void TSavePlaceDlg::Edit32Exit() { CheckLatitudeLetter(Edit32, language_); }
void TSavePlaceDlg::Edit38Exit() { CheckLongitudeLetter(Edit38, language_); }

bool TSavePlaceDlg::CoordinatesInRange() {
    // Both results are taken before the test, so that one click corrects both coordinates; joining
    // the calls with && would skip the longitude after a bad latitude.
    const bool latOk = ClampCoordinate(Edit28, Edit30, 90);
    const bool lonOk = ClampCoordinate(Edit34, Edit36, 180);
    if (latOk && lonOk) return true;
    MessageBeep(0);
    return false;
}

std::string TSavePlaceDlg::IdOf(TZidTable& table, const std::string& nameField, const std::string& name,
                                const std::string& idField) {
    // FindKey searches by the current index, so the name field has to be selected first.
    table.SetIndexFieldNames(nameField);
    // An empty or unknown name gives the ID "0000", which ButtonOKClick stores in the row like a
    // found one.
    if (name.empty() || !table.FindKey({name})) return "0000";
    return table.FieldByName(idField)->AsString();
}

void TSavePlaceDlg::Inform(const std::string& text) {
    if (links_.ShowInformation)
        links_.ShowInformation(text);
    else
        ShowInformation(text, "");
}

namespace {

// A numbered text with a name in place of its "%s".
std::string WithName(std::string text, const std::string& name) {
    // Replaces the first "%s" only; a text without one comes back unchanged.
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
    return text;
}

}  // namespace

void TSavePlaceDlg::ButtonOKClick() {
    // The state by its STATES name or its name in the language.
    std::string stateId, storedName;
    if (!data_.FindState(links_.StateText, stateId, storedName)) {
        const std::string chartState = links_.Chart ? links_.Chart->StateName() : std::string();
        // When text 1021 is empty the message is put together from texts 610 and 611 with the
        // state name between them.
        const std::string text = language_.GetText(1021);
        Inform(!text.empty() ? WithName(text, chartState)
                             : language_.GetText(610) + " " + chartState + " " + language_.GetText(611));
        return;
    }
    // Shortened before both the duplicate check and the new row, so that the two use the same
    // state key.
    stateId = stateId.substr(0, 10);
    // A corrected coordinate ends this click with the dialog still open, so the user sees the new
    // numbers and has to confirm them with another OK.
    if (!CoordinatesInRange()) return;
    const std::string zoneRef = IdOf(data_.ZoneDefinitions(), "ZoneName", BtnEditZoneTime1.Text(), "ZoneID");
    const std::string summerRef =
        IdOf(data_.SummerDefinitions(), "SummerName", BtnEditSummerTime1.Text(), "SummerID");
    // A name of a town the atlas has adds no second one; the user is told
    // and can change the name or cancel.
    if (data_.FindTown(stateId, Edit1.Text())) {
        const std::string text = language_.GetText(TownExistsText);
        Inform(!text.empty() ? WithName(text, Edit1.Text()) : Edit1.Text());
        Edit1.SetFocus();
        return;
    }
    TZidTable& places = data_.Places();
    places.SetIndexFieldNames("StateID;PlaceName");
    int latitude = StrToIntOrZero(Edit28.Text()) * 100 + StrToIntOrZero(Edit30.Text());
    // 33 and 52 give 3352, which becomes -3352 unless the letter is the north text.
    if (Edit32.Text() != language_.GetText(NorthText)) latitude = -latitude;
    int longitude = StrToIntOrZero(Edit34.Text()) * 100 + StrToIntOrZero(Edit36.Text());
    // Here the east text makes the value negative, so 151 and 12 east is stored as -15112 and the
    // same numbers west as 15112.
    if (Edit38.Text() == language_.GetText(EastText)) longitude = -longitude;
    // The fields are filled between Append, which starts the new row, and Post, which writes it.
    places.Append();
    places.FieldByName("StateID")->SetAsString(stateId);
    places.FieldByName("PlaceName")->SetAsString(Edit1.Text());
    places.FieldByName("Latitude")->SetAsString(std::to_string(latitude));
    places.FieldByName("Longitude")->SetAsString(std::to_string(longitude));
    places.FieldByName("ZoneRef")->SetAsString(zoneRef);
    places.FieldByName("SummerRef")->SetAsString(summerRef);
    places.Post();
    // Set only after the row is posted; the earlier returns leave the result alone, so the dialog
    // stays open for another try.
    SetModalResult(mrOk);
}
