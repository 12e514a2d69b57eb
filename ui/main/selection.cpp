// The main window's selection: what a wheel hit picked, the topic buttons it
// shows on DocPanel1 and the interpretation codes those buttons ask for.
#include <algorithm>
#include <cstdio>

#include "appdata/data_collection.h"
#include "appdata/zid_table.h"
#include "astro/chart_math.h"
#include "astro/horoscope.h"
#include "astro/orb_rows.h"
#include "astro/text_helpers.h"
#include "platform/gui/application.h"
#include "platform/gui/std_controls.h"
#include "ui/charts/wheel_view.h"
#include "ui/docking/dk_tool_window.h"
#include "ui/interp/interp_win.h"
#include "ui/interp/message_dialog.h"
#include "ui/main/main_form.h"

namespace {

// Items 0 to 10 of FDropDown are reused for every topic list, so the menu must hold at least that
// many. OnDropDownClick accepts the matching tags 1 to 11.
constexpr int MaxDropDown = 11;

std::string TwoDigit(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Zeros go in front until there are two characters: "7" becomes "07" and an empty text "00", while
// "12" stays as it is.
std::string LeftPadded(std::string text) {
    while (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

// Counts bytes; a text of n bytes or fewer comes back unchanged.
std::string Cut(std::string text, std::size_t n) {
    if (text.size() > n) text.resize(n);
    return text;
}

// Tone of a natal aspect by its number (above 12 folded back).
std::string NatalTone(int aspect, const std::string& first, const std::string& second) {
    // 16 folds to 8 and so gets "+", 21 folds to 3 and gets "-". 12 itself is not folded.
    if (aspect > 12) aspect = 24 - aspect;
    switch (aspect) {
    case 2:
    case 4:
    case 8:
    case 10: return "+";
    case 3:
    case 6:
    case 9:
    case 12: return "-";
    // Aspect 0 takes its tone from the points, and their order matters: first is tested against
    // the plus list before second is tested against the minus list. SU with MA gives "+", MA with
    // SA gives "-", and MA with SU gives "U".
    case 0: {
        for (const char* c : {"SU", "MO", "ME", "VE", "JU", "NN", "AS", "IC"})
            if (first == c) return "+";
        for (const char* c : {"MA", "SA", "UR", "NE", "PL", "SN"})
            if (second == c) return "-";
        return "U";
    }
    default: return "U";
    }
}

}  // namespace

// Any value but 2 gives chart 1, 0 included, so the Select methods test for activePartner_ == 0
// themselves before they use the chart.
THoroscope* TMainForm::ActiveChart() const { return Chart(activePartner_ == 2 ? 2 : 1); }

// Points count from 0 here, while the aspect records count from 1, so callers holding a record's
// number subtract 1 first. A number outside the table gives an empty code.
std::string TMainForm::PointCodeOf(int point) const {
    return point >= 0 && point < PointCodeCount ? PointCode[point] : "";
}

// Controls in neither list keep their visibility, so a caller has to name each one it depends on.
// Hiding comes first, so a control named in both lists would end up visible.
void TMainForm::ShowOnly(std::initializer_list<TControl*> shown, std::initializer_list<TControl*> hidden) {
    for (TControl* c : hidden) c->SetVisible(false);
    for (TControl* c : shown) c->SetVisible(true);
}

void TMainForm::NoInterpretation() { ::ShowInformation(Language1.GetText(1006), ApplicationTitle()); }

// Asks the interpretation window for the code, or says there is no text.
void TMainForm::Ask(const std::string& code) {
    // Recorded before any test, so it holds the requested code even when there is no window or no
    // text.
    LastCodeAsked = code;
    if (!interpWin_) return;
    std::string found = code;
    if (!HasInterpretation(found)) return NoInterpretation();
    LastCodeAsked = found;
    interpWin_->SelectCode(found);
}

// ---- property writes

void TMainForm::SetPlanets(TPlanetSet value) {
    // The set behind the planet menus. Both buttons are enabled only while it has members, so an
    // empty sign or house offers no menu.
    planets_ = value;
    for (TmnuBtn* b : {bbContacts, SpeedButton5}) {
        b->SetCaption(Language1.GetText(1001));
        b->SetEnabled(!value.Empty());
    }
}

// Signs count from 0, so sign 3 takes text 49.
void TMainForm::SetSign(int value) {
    for (TmnuBtn* b : {bbSign, SpeedButton13}) b->SetCaption(Language1.GetText(46 + value));
    SpeedButton13->SetEnabled(true);
    sign_ = value;
}

// Besides storing the house this switches the panel to the house controls. A caller that wants
// another set visible must call ShowOnly after it, as SelectPlanet and SelectHouseCusp do.
void TMainForm::SetHouse(int value) {
    house_ = value;
    // The dictionary key is the two-digit house and "h": house 7 is looked up as "07h".
    const std::string caption = LookupDictionary(TwoDigit(value) + "h");
    SpeedButton4->SetCaption(caption);
    SpeedButton14->SetCaption(caption);
    Label3->SetCaption(ActiveChart()->FirstName() + ":");
    ShowOnly({SpeedButton4, SpeedButton5, Label1, Label11, Label3},
             {bbSign, bbContacts, Tmp1, Tmp2, SpeedButton9, SpeedButton10, SpeedButton12, SpeedButton13,
              SpeedButton14, SpeedButton15, bbInterAspects, Label2, Label4, Label5});
    SpeedButton14->SetEnabled(true);
}

// Besides storing the point this fills NatalAspectList, from which SpeedButton15 builds its menu:
// entry 0 is the number of aspects found, entries 1 to 20 hold their record numbers in the chart,
// and entry 21 counts the points with a plus or minus tone between the two charts.
void TMainForm::SetPlanet(int value) {
    planet_ = value;
    THoroscope* chart = ActiveChart();
    THoroscope* partner = Chart(activePartner_ == 2 ? 1 : 2);
    if (!chart) return;
    const bool hasPartner = partner && !partner->FirstName().empty();
    Label5->SetCaption(Cut((hasPartner ? partner->FirstName() : std::string()) + " :", 50));
    if (activePartner_ != 2 || value <= 11)
        Label4->SetCaption(chart->FirstName() + ": " + LookupDictionary(PointCodeOf(value)));
    // The selected point as the aspect records number it; partner 1's DS and
    // IC are counted as AS and MC.
    int selected = value + 1;
    // Record numbers are one above point numbers, so value - 1 means the point two places earlier:
    // a value of 14 gives 13, the record number of point 12.
    if (activePartner_ != 2 && (value == plDsc || value == plIc)) selected = value - 1;
    NatalAspectList.fill(0);
    int count = 0;
    // GetAspect returning false marks the end of the records. The limit of 20 keeps the record
    // numbers clear of entry 21, which is used for the tones.
    for (int k = 1; count < 20; ++k) {
        int p1 = 0, p2 = 0;
        AspectSlot slot{};
        long double deviation = 0;
        if (!chart->GetAspect(k, p1, p2, slot, deviation)) break;
        if (p1 == selected || p2 == selected) NatalAspectList[std::size_t(++count)] = k;
    }
    NatalAspectList[0] = count;
    int tones = 0;
    const std::string code = PointCodeOf(value);
    for (int j = 0; j <= 13; ++j) {
        std::string tone = chart->SynastryAspectTone(code, PointCode[j]);
        // The active chart's answer wins; only "U" passes the question to the partner, with the
        // two codes swapped. bbInterAspectsClick applies the same rule.
        if (tone == "U" && partner) tone = partner->SynastryAspectTone(PointCode[j], code);
        if (tone == "+" || tone == "-") ++tones;
    }
    NatalAspectList[21] = tones;
    for (TmnuBtn* b : {SpeedButton15, SpeedButton10}) {
        b->SetCaption(Language1.GetText(679));
        b->SetEnabled(count > 0);
    }
    for (TmnuBtn* b : {bbInterAspects, SpeedButton17}) b->SetCaption(Language1.GetText(972));
    if (activePartner_ == 2) {
        bbInterAspects->SetVisible(true);
        bbInterAspects->SetEnabled(true);
    } else if (!hasPartner) {
        bbInterAspects->SetVisible(false);
    }
}

void TMainForm::SetHouseCusp(int value) {
    houseCusp_ = value;
    std::string caption;
    // The four angles have names of their own; another cusp gets its ordinal followed by text 73.
    switch (value) {
    case 1: caption = Language1.GetText(71); break;
    case 4: caption = Language1.GetText(74); break;
    case 7: caption = Language1.GetText(75); break;
    case 10: caption = Language1.GetText(72); break;
    default: caption = Language1.OrdinalText(value) + Language1.GetText(73);
    }
    Label3->SetCaption(caption + " (" + ActiveChart()->FirstName() + ")");
}

void TMainForm::SetFromPos(long double value) {
    fromPos_ = value;
    // Appends to whatever Label4 holds, so SetPlanet has to run first, and a second call on its
    // own would add a second number.
    Label4->SetCaption(Cut(Label4->Caption() + " " + FormatTwoDecimals(value), 30));
}

// ---- selections

void TMainForm::SelectPlanet(int point) {
    if (activePartner_ == 0 || point < 0 || point > 15) return;
    THoroscope& chart = *ActiveChart();
    SpeedButton15->SetEnabled(true);
    bbInterAspects->SetEnabled(true);
    SetPlanet(point);
    std::uint8_t sign = 0;
    long double position = 0;
    SplitSignDegree(chart.PointLongitude(point + 1), sign, position);
    SetSign(sign);
    SetFromPos(position);
    SetHouse(chart.HouseOfPlanet(planet_));
    // Kept as a member because SpeedButton12Click builds its code from it later.
    PartnerHouseCode = LeftPadded(chart.PartnerHouseCodeOf(PointCodeOf(point)));
    // Has to follow SetHouse, which shows the house controls and hides the ones wanted here.
    ShowOnly({SpeedButton12, SpeedButton13, SpeedButton14, SpeedButton15, bbInterAspects, Label4, Label5},
             {bbSign, bbContacts, Tmp1, Tmp2, Label2, SpeedButton4, SpeedButton5, Label1, Label11,
              SpeedButton9, SpeedButton10, Label3, SpeedButton17});
    if (interpWin_) {
        // The interpretation window counts points and signs from 1, hence the + 1 in these calls,
        // while the code helpers below take them from 0.
        interpWin_->ShowPlanetSymbol(point + 1);
        interpWin_->ShowSignSymbol(sign + 1);
        interpWin_->ShowPlanetInSign(point + 1, sign + 1);
        // Selects the same code that SpeedButton13 asks for, but directly: without the check in
        // Ask that a text exists, and without changing LastCodeAsked.
        interpWin_->SelectCode(PointCodeOf(point) + THoroscope::SignCodeOfIndex(sign));
    }
    SpeedButton12->SetCaption(LookupDictionary(PartnerHouseCode));
}

void TMainForm::SelectSign(int sign) {
    if (activePartner_ == 0 || sign < 0 || sign > 11) return;
    ShowOnly({bbSign, bbContacts}, {Tmp1, Tmp2, bbInterAspects, SpeedButton4, SpeedButton5, SpeedButton9,
                                    SpeedButton10, SpeedButton12, SpeedButton13, SpeedButton14, SpeedButton15,
                                    SpeedButton17, Label1, Label2, Label3, Label4, Label5, Label11});
    // Makes a click in the planet menu pair the planet with the sign; SelectHouse clears it so
    // that the house is used.
    SignSelection = true;
    SetSign(sign);
    // The loop below only adds, so members from the previous selection must go first. This also
    // disables the planet buttons in case the sign turns out empty.
    SetPlanets({});
    const TPlanetSet in = ActiveChart()->PlanetsInSign(sign);
    // Points 0 to 11 only, the same range that PointsDropDown and OnDropDownClick walk.
    for (int p = 0; p <= 11; ++p)
        if (in.Contains(p)) {
            TPlanetSet set = planets_;
            set.Include(p);
            SetPlanets(set);
        }
    if (interpWin_) interpWin_->ShowSignSymbol(sign + 1);
}

void TMainForm::SelectHouse(int house) {
    if (activePartner_ == 0 || house < 1 || house > 12) return;
    THoroscope& chart = *ActiveChart();
    SetPlanets({});
    ShowOnly({SpeedButton4, SpeedButton5, Label1, Label11},
             {bbSign, bbContacts, Tmp1, Tmp2, SpeedButton12, SpeedButton13, SpeedButton14, SpeedButton15,
              bbInterAspects, Label4, Label5, Label2, SpeedButton9, SpeedButton10, Label3, SpeedButton17});
    SignSelection = false;
    SetHouse(house);
    const TPlanetSet in = chart.PlanetsInHouse(house);
    for (int p = 0; p <= 11; ++p)
        if (in.Contains(p)) {
            TPlanetSet set = planets_;
            set.Include(p);
            SetPlanets(set);
        }
    std::uint8_t sign = 0;
    SplitSignDegree(chart.CuspLongitude(house), sign, HouseRange.StartPos);
    // The same variable receives the sign of the next cusp, so the start sign must be stored
    // before the second split.
    HouseRange.StartSign = sign;
    // A house ends where the next one begins; house 12 ends at cusp 1.
    SplitSignDegree(chart.CuspLongitude(house == 12 ? 1 : house + 1), sign, HouseRange.EndPos);
    HouseRange.EndSign = sign;
    ShowHouseRange();
    if (interpWin_) interpWin_->ShowHouseSymbol(house);
}

void TMainForm::ShowHouseRange() {
    Label1->SetCaption(FormatTwoDecimals(HouseRange.StartPos) + " " +
                       Language1.SignName(HouseRange.StartSign));
    Label11->SetCaption(Language1.GetText(710) + FormatTwoDecimals(HouseRange.EndPos) + " " +
                        Language1.SignName(HouseRange.EndSign));
}

void TMainForm::SelectHouseCusp(int cusp) {
    if (activePartner_ == 0 || cusp < 1 || cusp > 12) return;
    THoroscope& chart = *ActiveChart();
    // Cusps 1, 4, 7 and 10 are chart angles with points of their own, which lets SetPlanet gather
    // their aspects.
    const int angle = cusp == 1 ? plAsc : cusp == 4 ? plIc : cusp == 7 ? plDsc : cusp == 10 ? plMc : plSun;
    SetHouseCusp(cusp);
    SetPlanet(angle);
    PartnerHouseCode = LeftPadded(chart.PartnerHouseCodeOf(PointCodeOf(angle)));
    SetHouse(chart.HouseOfPlanet(planet_));
    std::uint8_t sign = 0;
    long double position = 0;
    SplitSignDegree(chart.CuspLongitude(cusp), sign, position);
    SetSign(sign);
    // The wording depends on the partner: sign 2 takes text 61 for partner 2 and text 48
    // otherwise.
    SpeedButton9->SetCaption(activePartner_ == 2 ? Language1.GetText(59 + sign)
                                                 : Language1.GetText(sign == 99 ? 71 : 46 + sign));
    SetFromPos(position);
    Label3->SetCaption(Label3->Caption() + "  " + FormatTwoDecimals(position));
    ShowOnly({SpeedButton9, SpeedButton10, SpeedButton17, Label3},
             {bbSign, bbContacts, bbInterAspects, Tmp1, Tmp2, SpeedButton4, SpeedButton5, SpeedButton12,
              SpeedButton13, SpeedButton14, SpeedButton15, Label1, Label2, Label4, Label5, Label11});
    // Must follow ShowOnly, which has just made both buttons visible.
    if (activePartner_ != 2 && (cusp == 4 || cusp == 7)) {
        SpeedButton10->SetVisible(false);
        SpeedButton17->SetVisible(false);
    }
    if (interpWin_) interpWin_->ShowCuspSymbol(cusp);
}

void TMainForm::SelectAspect(int number) {
    if (activePartner_ == 0) return;
    SelectedAspect = number;
    if (interpWin_) interpWin_->ShowAspectSymbol(number);
}

// ---- topic buttons

void TMainForm::SpeedButton13Click() { Ask(PointCodeOf(planet_) + THoroscope::SignCodeOfIndex(sign_)); }

void TMainForm::SpeedButton14Click() {
    // House 7 codes carry the suffix "/D": SU in house 7 asks for "SU07/D", in house 8 for "SU08".
    Ask(PointCodeOf(planet_) + TwoDigit(house_) + (house_ == 7 ? "/D" : ""));
}

// SU with partner house "05" asks for "SUX05Z".
void TMainForm::SpeedButton12Click() { Ask(PointCodeOf(planet_) + "X" + PartnerHouseCode + "Z"); }

void TMainForm::SpeedButton9Click() { Ask(PointCodeOf(planet_) + THoroscope::SignCodeOfIndex(sign_)); }

void TMainForm::bbSignClick() {
    if (interpWin_) interpWin_->ShowSignSymbol(sign_ + 1);
    NoInterpretation();
}

void TMainForm::SpeedButton4Click() {
    if (interpWin_) NoInterpretation();
}

void TMainForm::bbContactsClick() {
    PointsDropDown(bbContacts, bbSign->Caption() + " (" + ActiveChart()->FirstName() + ")");
}

void TMainForm::SpeedButton5Click() { PointsDropDown(SpeedButton5, SpeedButton4->Caption()); }

// Builds one row for each member of planets_ in rising order. OnDropDownClick counts through the
// set in the same order, so the two loops must stay alike.
void TMainForm::PointsDropDown(TmnuBtn* button, const std::string& place) {
    std::vector<std::string> list;
    // A pattern in which the first "%s" takes the planet's name and the second the place. When the
    // text is empty, the row is joined with text 335 instead.
    const std::string format = Language1.GetText(1031);
    for (int p = 0; p <= 11; ++p) {
        if (!planets_.Contains(p)) continue;
        const std::string name = Language1.PlanetName(p);
        if (format.empty()) {
            list.push_back(name + " " + Language1.GetText(335) + " " + place);
        } else {
            std::string text = format;
            for (const std::string& value : {name, place}) {
                const std::size_t at = text.find("%s");
                if (at != std::string::npos) text.replace(at, 2, value);
            }
            list.push_back(text);
        }
    }
    // Tells OnDropDownClick what a row's index refers to: 0 the members of planets_, 1
    // NatalAspectList, 2 InterAspectEntries. Each method that fills the menu has to set it.
    DropDownMode = 0;
    ShowTopicDropDown(button, list);
}

void TMainForm::SpeedButton15Click() {
    THoroscope& chart = *ActiveChart();
    std::vector<std::string> list;
    for (int i = 1; i <= NatalAspectList[0]; ++i) {
        int p1 = 0, p2 = 0;
        AspectSlot slot{};
        long double deviation = 0;
        if (!chart.GetAspect(NatalAspectList[std::size_t(i)], p1, p2, slot, deviation)) continue;
        // A record that names point planet_ + 1 second is turned round, so that this point comes
        // first in the row.
        if (p2 == planet_ + 1) std::swap(p1, p2);
        char orb[32];
        std::snprintf(orb, sizeof orb, "%.2f", double(DecimalToDegMin(deviation / 60)));
        list.push_back(Language1.PointName(p1) + " " + Language1.AspectName(int(slot)) + " " +
                       Language1.PointName(p2) + Language1.GetText(10) + orb);
    }
    DropDownMode = 1;
    ShowTopicDropDown(SpeedButton15, list);
}

// Lists the toned aspects between the charts that have a record in the text table.
// InterAspectEntries and the rows grow together in one pass, so a row's index finds its entry when
// the row is clicked.
void TMainForm::bbInterAspectsClick() {
    THoroscope* chart = ActiveChart();
    THoroscope* other = Chart(activePartner_ == 2 ? 1 : 2);
    InterAspectEntries.clear();
    PartnerHouseCode = LeftPadded(PartnerHouseCode);
    std::vector<std::string> list;
    const std::string own = PointCodeOf(planet_);
    TZidTable* texts = nullptr;
    if (data_) {
        texts = &data_->InterpretationTexts();
        if (!texts->Active()) Step([texts] { texts->Open(); });
        // Tested again because the opening step may have left the table closed. The loop then does
        // not run, and the user gets the no-text message.
        if (!texts->Active()) texts = nullptr;
    }
    for (int j = 0; j <= 13 && texts; ++j) {
        if (j == planet_) continue;
        std::string tone = chart->SynastryAspectTone(own, PointCode[j]);
        if (tone == "U" && other) tone = other->SynastryAspectTone(PointCode[j], own);
        if (tone != "+" && tone != "-") continue;
        // SU with a plus tone to MO gives "SUX+MOZ".
        const std::string code = own + "X" + tone + PointCode[j] + "Z";
        if (!texts->Locate("Code", {code}, false)) continue;
        InterAspectEntries.push_back({own, PointCode[j], tone});
        std::string line;
        if (Language1.Country() == "DK") {
            line = CodeToCaption(code, activePartner_ == 2 ? 1 : 0);
        } else {
            line = texts->FieldByName("MTitle")->AsString();
            // Keeps the first line of the title; without a line break the whole text stays.
            line = line.substr(0, line.find_first_of("\r\n"));
            // A title of spaces only ends up empty: npos makes this erase remove everything, and
            // for the next one npos + 1 wraps to 0.
            line.erase(0, line.find_first_not_of(' '));
            line.erase(line.find_last_not_of(' ') + 1);
        }
        list.push_back(line);
    }
    DropDownMode = 2;
    if (list.empty()) return NoInterpretation();
    ShowTopicDropDown(bbInterAspects, list);
}

void TMainForm::ShowTopicDropDown(TmnuBtn* button, const std::vector<std::string>& list) {
    // Goes through all the items, not just the rows in the list, so that rows of an earlier,
    // longer list are cleared and hidden.
    for (int i = 0; i < MaxDropDown; ++i) {
        TMenuItem* item = FDropDown.Items().Items(i);
        const bool shown = i < int(list.size());
        item->SetCaption(shown ? list[std::size_t(i)] : std::string());
        item->SetVisible(shown);
    }
    // Comes after the items are filled, so DropDownEntries gives the rows even while the form is
    // not showing.
    if (list.empty() || !Showing()) return;
    // The button's position is relative to DocPanel1, so both offsets are added. The - 1 lets the
    // menu overlap the button's lower edge by one pixel.
    const TPoint p = ClientToScreen(
        TPoint{DocPanel1->Left() + button->Left(), DocPanel1->Top() + button->Top() + button->Height() - 1});
    FDropDown.Popup(p.X, p.Y);
}

std::vector<std::string> TMainForm::DropDownEntries() const {
    std::vector<std::string> list;
    // The cast is needed to reach Items() from a const method; only captions and visibility are
    // read through it.
    TMenuItem& items = const_cast<TPopupMenu&>(FDropDown).Items();
    for (int i = 0; i < MaxDropDown; ++i)
        if (items.Items(i)->Visible()) list.push_back(items.Items(i)->Caption());
    return list;
}

void TMainForm::OnDropDownClick(int tag) {
    // Menu tags count from 1, rows from 0.
    const int index = tag - 1;
    if (index < 0 || index >= MaxDropDown) return;
    if (DropDownMode == 0) {
        // Counts the members met so far, starting below 0. With planets 0, 4 and 9 in the set,
        // index 1 stops at planet 4.
        int n = -1;
        for (int p = 0; p <= 11; ++p)
            if (planets_.Contains(p) && ++n == index) {
                Ask(PointCodeOf(p) + (SignSelection ? THoroscope::SignCodeOfIndex(sign_) : TwoDigit(house_)));
                return;
            }
    } else if (DropDownMode == 1) {
        if (index + 1 > NatalAspectList[0]) return;
        int p1 = 0, p2 = 0;
        AspectSlot slot{};
        long double deviation = 0;
        if (!ActiveChart()->GetAspect(NatalAspectList[std::size_t(index + 1)], p1, p2, slot, deviation))
            return;
        const std::string first = PointCodeOf(p1 - 1), second = PointCodeOf(p2 - 1);
        const std::string tone = NatalTone(int(slot), first, second);
        if (tone == "U" || !interpWin_) return NoInterpretation();
        std::string code = first + tone + second;
        // A text may be stored under either order of the two points, so the record's order is
        // tried first and the reverse is left to Ask, which reports when that is missing too.
        if (HasInterpretation(code)) return Ask(code);
        Ask(second + tone + first);
    } else if (DropDownMode == 2) {
        if (index >= int(InterAspectEntries.size())) return;
        const TInterAspectEntry& e = InterAspectEntries[std::size_t(index)];
        std::string code = e.First + "X" + e.Tone + e.Second + "Z";
        // Both orders again: "SUX+MOZ" first, then "MOX+SUZ".
        if (interpWin_ && HasInterpretation(code)) return Ask(code);
        Ask(e.Second + "X" + e.Tone + e.First + "Z");
    }
}
