/*
 * Builds and runs a four-page editor for the atlas tables: states with their bounds, towns, time
 * zones, and summer times. Names flow from page to page: the state limits the towns, and the
 * town's zone and summer names open the last two pages. The first two pages write to the tables
 * only through Save, while + and - on the history pages write at once and reload zoneHistory_ or
 * summerHistory_, which the list boxes mirror row by row. A lookup leaves its table on the found
 * row, which the code then reads or edits. Dates are YYYYMMDD integers; coordinates, offsets and
 * times put the minutes in the last two digits.
 */
#include "ui/persons/atlas_dlg.h"

#include <algorithm>
#include <cstdlib>

#include "appdata/data_collection.h"
#include "appdata/stored_codes.h"
#include "appdata/zid_table.h"
#include "astro/draw/display_helpers.h"
#include "astro/language_texts.h"
#include "platform/base/conversions.h"
#include "platform/base/date_time.h"
#include "platform/base/string_utils.h"
#include "platform/gui/place_control.h"
#include "platform/gui/screen.h"
#include "ui/persons/search_dlg.h"

namespace {

// The characters the atlas's name columns hold: STATES.StateName,
// PLACES.PlaceName, ZONEID.ZoneName and SUMMERID.SummerName.
constexpr int StateNameLength = 48, PlaceNameLength = 64, ZoneNameLength = 40;
// Number of the text that titles the town page; TabSet1Change puts the state's name in place of
// its %s.
constexpr int TownsOfStateText = 1373;

// A caption without its access key (a shown "&", "&&", stays).
std::string WithoutAccessKey(const std::string& caption) {
    std::string plain;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') {
            plain += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            // Both characters are copied and the second is skipped, so that it isn't taken for an
            // access key on the next turn: "A&&B &C" becomes "A&&B C".
            plain += "&&";
            ++i;
        }
    }
    return plain;
}

// Text that is no number counts as 0.
int Number(const TEdit* edit) { return StrToIntDef(Trim(edit->Text()), 0); }

// Minutes, months and days get a leading zero, so 5 becomes "05" while 12 stays "12".
std::string TwoDigitText(int value) { return (value < 10 ? "0" : "") + IntToStr(value); }

std::string Field(TZidTable& table, const char* name) { return table.FieldByName(name)->AsString(); }

void SetField(TZidTable& table, const char* name, const std::string& value) {
    table.FieldByName(name)->SetAsString(value);
}

// A YYYYMMDD date in the short date format; its digits when it is no date.
std::string DateText(int date) {
    TDateTime value;
    // 19160430 splits into 1916, 4 and 30. A value such as 0, which stands for an unreadable
    // stored date, fails to encode and is shown as its digits.
    if (!TryEncodeDate(date / 10000, date / 100 % 100, date % 100, value)) return IntToStr(date);
    return FormatDateTime("ddddd", value);
}

// An HHMM time of day in the short time format; its digits when it is no time.
std::string TimeText(int hhmm) {
    TDateTime value;
    // 130 splits into hour 1 and minute 30. Negative values go straight to the digits, so callers
    // that hold a signed offset pass its absolute value.
    if (hhmm < 0 || !TryEncodeTime(hhmm / 100, hhmm % 100, 0, 0, value)) return IntToStr(hhmm);
    return FormatDateTime("t", value);
}

// Accepts the years 1501 to 2499 and compares the day with 31 whatever the month. Blank fields
// arrive here as 0 through Number, so an incomplete date is refused.
bool ValidEntryDate(int year, int month, int day) {
    return year > 1500 && year < 2500 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

// The order matters: BuildControls creates the edits that WireChecks then attaches handlers to,
// and ApplyLanguage needs the tabs, buttons and labels to exist.
TAtlasDlg::TAtlasDlg(const TPersonsContext& context, TSearchDlg& search)
    : context_(context), search_(search) {
    HelpContext = 12;
    Tag = 218;
    SetBounds(0, 0, 538, 299);
    // Lets the form see keys before the focused control does, which the Escape handler below
    // depends on.
    KeyPreview = true;
    BuildControls();
    WireChecks();
    if (context_.TranslateForm) context_.TranslateForm(*this);
    for (int p = 0; p < PageCount; ++p) ClearPage(p);
    TabSet1->SetTabIndex(0);
    ApplyLanguage();
    OnActivate = [this](TControl*) { FormActivate(); };
    OnKeyDown = [this](TControl*, int& key, TShiftState) {
        if (key == VK_ESCAPE) {
            key = 0;
            SetModalResult(mrCancel);
        }
    };
}

// Creates the controls page by page, then attaches the handlers at the end, when the controls they
// use exist. Positions are relative to the parent, so each page's controls start again from the
// top of its own panel.
void TAtlasDlg::BuildControls() {
    ButtonClean = Place<TButton>(this, 450, 8, 80, 25);
    ButtonClean->SetCaption("&Clear");
    ButtonClean->Tag = 229;
    ButtonSave = Place<TButton>(this, 450, 38, 80, 25);
    ButtonSave->SetCaption("&Save");
    ButtonSave->Tag = 230;
    ButtonClose = Place<TButton>(this, 450, 68, 80, 25);
    ButtonClose->SetCaption("&Close");
    ButtonClose->Tag = 227;
    ButtonClose->Cancel = true;
    TabSet1 = Place<TTabSet>(this, 8, 270, 430, 22);
    // The tabs get empty names for now; ApplyLanguage fills them in.
    TabSet1->Tabs.assign(PageCount, std::string());
    for (int p = 0; p < PageCount; ++p) {
        // The four panels share one rectangle, so just one may be visible at a time; TabSet1Change
        // switches them.
        Pages[std::size_t(p)] = Place<TWinControl>(this, 8, 8, 430, 258);
        Pages[std::size_t(p)]->SetVisible(p == 0);
    }
    // Places one coordinate as degrees, minutes and letter. The edits are passed as references to
    // pointers, so the members themselves are assigned. The width also decides the digits: 28
    // allows two for a latitude up to 90, 36 allows three for a longitude up to 180. With 28 the
    // minutes start at 182 and the letter at 214.
    auto row = [](TWinControl* page, int top, int degreeWidth, TEdit*& d, TEdit*& m, TEdit*& l) {
        d = Place<TEdit>(page, 150, top, degreeWidth, 21);
        m = Place<TEdit>(page, 154 + degreeWidth, top, 28, 21);
        l = Place<TEdit>(page, 186 + degreeWidth, top, 24, 21);
        d->SetMaxLength(degreeWidth > 30 ? 3 : 2);
        m->SetMaxLength(2);
        l->SetMaxLength(1);
    };
    // Each row's label: its tag gives the text, or the dictionary where the tag's text serves elsewhere.
    auto label = [](TWinControl* page, int top, int tag) {
        TLabel* l = Place<TLabel>(page, 8, top + 2, 138, 17);
        l->Tag = tag;
        return l;
    };
    // Each number is the top of the control row that the label describes, so moving a row below
    // means changing its entry here too. On the third page 36 belongs to Edit43, 66 to the list
    // and 196 to Edit50.
    const int tops[PageCount][5] = {
        {8, 40, 68, 96, 124}, {8, 40, 68, 100, 128}, {8, 36, 66, 196, 224}, {8, 38, 176, 204, 232}};
    // The two zeros, at [0][2] and [2][0], mark the labels that ApplyLanguage captions from the
    // dictionary by the same indexes. Keep both places in step when rows are added or moved.
    const int tags[PageCount][5] = {{219, 220, 0, 222, 223},
                                    {606, 605, 604, 603, 596},
                                    {0, 579, 578, 574, 570},
                                    {543, 535, 539, 534, 542}};
    for (int p = 0; p < PageCount; ++p)
        for (int r = 0; r < 5; ++r)
            RowLabels[std::size_t(p)][std::size_t(r)] = label(Pages[std::size_t(p)], tops[p][r], tags[p][r]);
    TWinControl* page = Pages[0];
    BtnEditState = Place<TEdit>(page, 150, 8, 200, 21);
    bbEditState = Place<TButton>(page, 354, 8, 60, 21);
    row(page, 40, 28, Edit3, Edit5, Edit7);
    row(page, 68, 28, Edit9, Edit11, Edit13);
    row(page, 96, 36, Edit15, Edit17, Edit19);
    row(page, 124, 36, Edit21, Edit23, Edit25);
    page = Pages[1];
    BtnEditPlace = Place<TEdit>(page, 150, 8, 200, 21);
    bbEditPlace = Place<TButton>(page, 354, 8, 60, 21);
    bbEditPlace->Tag = 226;
    row(page, 40, 28, Edit28, Edit30, Edit32);
    row(page, 68, 36, Edit34, Edit36, Edit38);
    BtnEditZoneTime1 = Place<TEdit>(page, 150, 100, 200, 21);
    bbEditZoneTime1 = Place<TButton>(page, 354, 100, 60, 21);
    BtnEditSummerTime1 = Place<TEdit>(page, 150, 128, 200, 21);
    bbEditSummerTime1 = Place<TButton>(page, 354, 128, 60, 21);
    page = Pages[2];
    BtnEditZoneTime2 = Place<TEdit>(page, 150, 8, 200, 21);
    bbEditZoneTime2 = Place<TButton>(page, 354, 8, 60, 21);
    Edit43 = Place<TEdit>(page, 150, 36, 44, 21);
    Edit45 = Place<TEdit>(page, 198, 36, 28, 21);
    Edit47 = Place<TEdit>(page, 230, 36, 28, 21);
    ListBoxZoneTimes = Place<TListBox>(page, 150, 66, 200, 120);
    BitBtnAddZone = Place<TButton>(page, 354, 66, 60, 25);
    BitBtnAddZone->SetCaption("+");
    BitBtnDelZone = Place<TButton>(page, 354, 96, 60, 25);
    BitBtnDelZone->SetCaption("-");
    Edit50 = Place<TEdit>(page, 150, 196, 44, 21);
    Edit52 = Place<TEdit>(page, 198, 196, 28, 21);
    Edit54 = Place<TEdit>(page, 230, 196, 28, 21);
    Edit56 = Place<TEdit>(page, 150, 224, 28, 21);
    Edit58 = Place<TEdit>(page, 182, 224, 28, 21);
    Edit60 = Place<TEdit>(page, 214, 224, 24, 21);
    page = Pages[3];
    BtnEditSummerTime2 = Place<TEdit>(page, 150, 8, 200, 21);
    bbEditSummerTime2 = Place<TButton>(page, 354, 8, 60, 21);
    ListBoxSummerTimes = Place<TListBox>(page, 150, 38, 200, 130);
    BitBtnAddSummer = Place<TButton>(page, 354, 38, 60, 25);
    BitBtnAddSummer->SetCaption("+");
    BitBtnDelSummer = Place<TButton>(page, 354, 68, 60, 25);
    BitBtnDelSummer->SetCaption("-");
    Edit64 = Place<TEdit>(page, 150, 176, 44, 21);
    Edit66 = Place<TEdit>(page, 198, 176, 28, 21);
    Edit68 = Place<TEdit>(page, 230, 176, 28, 21);
    Edit70 = Place<TEdit>(page, 150, 204, 28, 21);
    Edit72 = Place<TEdit>(page, 182, 204, 28, 21);
    Edit74 = Place<TEdit>(page, 150, 232, 28, 21);
    Edit76 = Place<TEdit>(page, 182, 232, 28, 21);
    for (TEdit* e : {Edit43, Edit50, Edit64}) e->SetMaxLength(4);
    // The names take what their columns hold.
    BtnEditState->SetMaxLength(StateNameLength);
    BtnEditPlace->SetMaxLength(PlaceNameLength);
    // One limit serves the zone names and the summer names alike, as both columns have the same
    // length.
    for (TEdit* e : {BtnEditZoneTime1, BtnEditSummerTime1, BtnEditZoneTime2, BtnEditSummerTime2})
        e->SetMaxLength(ZoneNameLength);
    for (TEdit* e :
         {Edit45, Edit47, Edit52, Edit54, Edit56, Edit58, Edit66, Edit68, Edit70, Edit72, Edit74, Edit76})
        e->SetMaxLength(2);

    // Reads page_ at the moment of the click, so the button clears whichever page TabSet1Change
    // chose last.
    ButtonClean->OnClick = [this](TControl*) { ClearPage(page_); };
    ButtonSave->OnClick = [this](TControl*) { SavePage(); };
    ButtonClose->OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    TabSet1->OnChange = [this](TControl*) { TabSet1Change(TabSet1->TabIndex()); };
    bbEditState->OnClick = [this](TControl*) { bbEditStateClick(); };
    bbEditPlace->OnClick = [this](TControl*) { bbEditPlaceClick(); };
    // On the town page a pick just fills in the name; SavePlace turns it into an id when the town
    // is saved.
    bbEditZoneTime1->OnClick = [this](TControl*) {
        if (search_.PickTimeZone() == mrOk) BtnEditZoneTime1->SetText(search_.PickedText());
    };
    bbEditSummerTime1->OnClick = [this](TControl*) {
        if (search_.PickSummerTime() == mrOk) BtnEditSummerTime1->SetText(search_.PickedText());
    };
    // Here a pick also loads the zone's history. Picking the name already shown returns early,
    // which leaves the loaded list and the entry fields as they are.
    bbEditZoneTime2->OnClick = [this](TControl*) {
        if (search_.PickTimeZone() != mrOk || search_.PickedText() == BtnEditZoneTime2->Text()) return;
        BtnEditZoneTime2->SetText(search_.PickedText());
        LoadZoneHistory(BtnEditZoneTime2->Text());
        FillZoneHistoryList();
    };
    bbEditSummerTime2->OnClick = [this](TControl*) {
        if (search_.PickSummerTime() != mrOk || search_.PickedText() == BtnEditSummerTime2->Text()) return;
        BtnEditSummerTime2->SetText(search_.PickedText());
        LoadSummerHistory(BtnEditSummerTime2->Text());
        FillSummerHistoryList();
    };
    // Choosing a row copies the entry into the edit fields, from where it can be changed and added
    // under another date.
    ListBoxZoneTimes->OnClick = [this](TControl*) { ShowZoneEntry(ListBoxZoneTimes->ItemIndex()); };
    ListBoxSummerTimes->OnClick = [this](TControl*) { ShowSummerEntry(ListBoxSummerTimes->ItemIndex()); };
    BitBtnAddZone->OnClick = [this](TControl*) { BitBtnAddZoneClick(); };
    BitBtnDelZone->OnClick = [this](TControl*) { BitBtnDelZoneClick(); };
    BitBtnAddSummer->OnClick = [this](TControl*) { BitBtnAddSummerClick(); };
    BitBtnDelSummer->OnClick = [this](TControl*) { BitBtnDelSummerClick(); };
    // Nothing is loaded yet, so there is nothing to delete; FillZoneHistoryList and
    // FillSummerHistoryList enable the buttons once a history has rows.
    BitBtnDelZone->SetEnabled(false);
    BitBtnDelSummer->SetEnabled(false);
}

// Attaches the input checks. Number fields filter keys while typing and are clamped when left;
// letter fields accept one of two language-dependent letters. CoordinateOf compares those letters
// exactly, so the fields must hold the text just as context_ gives it.
void TAtlasDlg::WireChecks() {
    struct TRange {
        TEdit* edit;
        int low, high;
    };
    const TRange ranges[] = {
        {Edit3, 0, 90},  {Edit9, 0, 90},  {Edit15, 0, 180},     {Edit21, 0, 180},     {Edit5, 0, 59},
        {Edit11, 0, 59}, {Edit17, 0, 59}, {Edit23, 0, 59},      {Edit28, 0, 90},      {Edit34, 0, 180},
        {Edit30, 0, 59}, {Edit36, 0, 59}, {Edit43, 1500, 2099}, {Edit50, 1500, 2099}, {Edit64, 1500, 2099},
        {Edit45, 1, 12}, {Edit52, 1, 12}, {Edit66, 1, 12},      {Edit47, 1, 31},      {Edit54, 1, 31},
        {Edit68, 1, 31}, {Edit56, 0, 23}, {Edit70, 0, 23},      {Edit74, 0, 23},      {Edit58, 0, 59},
        {Edit72, 0, 59}, {Edit76, 0, 59}};
    for (const TRange& r : ranges) {
        r.edit->OnKeyPress = NumericKeyPress;
        // The handler captures copies of the edit and its limits, because the ranges table is a
        // local that is gone by the time the field is left.
        r.edit->OnExit = [edit = r.edit, low = r.low, high = r.high](TControl*) {
            ClampEditValue(*edit, low, high);
        };
    }
    // Letter fields of the bounds take only their two letters.
    auto letters = [this](TEdit* edit, int first, int second) {
        edit->OnKeyPress = [this, first, second](TControl*, char& key) {
            // Control characters such as Backspace must pass, or the field couldn't be corrected.
            // The cast keeps characters above 127 from counting as negative, and so as control
            // characters, where char is signed.
            if (static_cast<unsigned char>(key) < ' ') return;
            const std::string typed = AnsiUpperCase(std::string(1, key));
            if (typed == context_.Text(first) || typed == context_.Text(second)) {
                // Stores the upper-case form, so a letter typed in lower case still equals the
                // text that CoordinateOf compares with.
                key = typed[0];
                return;
            }
            key = 0;
            MessageBeep(0);
        };
    };
    // 168 marks a negative latitude and 169 a positive one; for longitudes it is the other way
    // round, 170 positive and 171 negative, as Letter shows.
    for (TEdit* e : {Edit7, Edit13}) letters(e, 168, 169);
    for (TEdit* e : {Edit19, Edit25}) letters(e, 170, 171);
    // Toggle fields: any key switches the letter; leaving fixes a stray one.
    const TLanguageTexts* texts = context_.Language;
    WireDirectionLetterEdit(*Edit32, texts, true);
    WireDirectionLetterEdit(*Edit38, texts, false);
    WireDirectionLetterEdit(*Edit60, texts, false);
}

void TAtlasDlg::ApplyLanguage() {
    // Every language names the pages in its dictionary (Hungarian's texts 851 to 854 are its File menu's).
    TabSet1->Tabs = {context_.Lookup("AtlasDlg", "Countries", "&Countries"),
                     context_.Lookup("AtlasDlg", "PlaceName", "&Place Name"),
                     context_.Lookup("AtlasDlg", "TimeZone", "&Time Zone"),
                     context_.Lookup("AtlasDlg", "SummerTimes", "&Summer Times")};
    // The names were assigned straight to the Tabs member, so the tab set is told to repaint.
    TabSet1->Invalidate();
    const std::string search = context_.Lookup("AtlasDlg", "Search", "&Search");
    for (TButton* b :
         {bbEditState, bbEditZoneTime1, bbEditSummerTime1, bbEditZoneTime2, bbEditSummerTime2, bbEditPlace})
        b->SetCaption(search);
    // The town button takes its own text where the language has one, and otherwise keeps the
    // general search caption.
    if (!context_.Text(226).empty()) bbEditPlace->SetCaption(context_.Text(226));
    // The place page has two: its access key goes to the zone's, the first.
    bbEditSummerTime1->SetCaption(WithoutAccessKey(search));
    if (context_.TranslateForm) context_.TranslateForm(*this);
    // These two labels carry tag 0, so their captions are set by hand, after TranslateForm has run
    // over the form.
    RowLabels[0][2]->SetCaption(context_.Lookup("AtlasDlg", "SouthernLatitude", "Southernmost latitude:"));
    RowLabels[2][0]->SetCaption(context_.Lookup("AtlasDlg", "ZoneName", "Time zone:"));
    SetCaption(context_.Text(218));
}

// Puts a name in the state field and raises a flag that makes the next activation keep it instead
// of loading the first state.
void TAtlasDlg::PresetState(const std::string& name) {
    BtnEditState->SetText(name);
    presetPending_ = true;
}

// Without an AskYesNo callback the answer is no, so every save step that asks first is then
// skipped.
bool TAtlasDlg::Ask(const std::string& text) const { return context_.AskYesNo && context_.AskYesNo(text); }
void TAtlasDlg::Tell(const std::string& text) const {
    if (context_.ShowMessage) context_.ShowMessage(text);
}

// ---- pages

void TAtlasDlg::FormActivate() {
    // A state the person dialog asked to create stays in the name field.
    if (presetPending_) {
        // The flag serves one activation; later ones load a state from the table again.
        presetPending_ = false;
        // ClearPage(0) empties the name field too, so the name is read first and put back
        // afterwards.
        const std::string name = BtnEditState->Text();
        ClearPage(0);
        BtnEditState->SetText(name);
        return;
    }
    TZidTable& states = context_.Data->States();
    states.SetIndexFieldNames("Statename");
    states.First();
    // Both ends at once means an empty table; otherwise the first state in name order is shown.
    if (states.Eof() && states.Bof())
        ClearPage(0);
    else
        ShowState(Field(states, "StateName"));
}

// Switches the page and fills it from the names on the pages before it. The town and history pages
// are read from the tables again on every visit, so values typed or picked there and not yet saved
// are replaced.
void TAtlasDlg::TabSet1Change(int page) {
    if (page < 0 || page >= PageCount) return;
    // Set before anything is loaded, since Clear and Save act on page_ and not on the tab index.
    page_ = page;
    switch (page) {
    case 0: SetCaption(context_.Text(218)); break;
    case 1: {
        // "Towns of %s" (the degree dials' 1022 would title the page "Degree Dial").
        std::string caption = context_.Text(TownsOfStateText);
        if (!caption.empty()) {
            // A text without %s is used as it stands. When the language has no such text at all,
            // the title becomes text 523 with the state in brackets.
            if (const std::size_t at = caption.find("%s"); at != std::string::npos)
                caption.replace(at, 2, BtnEditState->Text());
        } else {
            caption = context_.Text(523) + " [" + BtnEditState->Text() + "]";
        }
        SetCaption(caption);
        // With an empty town name ShowPlace takes the state's first town, so the page opens on a
        // record whenever the state has one.
        ShowPlace(BtnEditState->Text(), BtnEditPlace->Text());
        break;
    }
    case 2:
        SetCaption(context_.Text(561));
        BtnEditZoneTime2->SetText(BtnEditZoneTime1->Text());
        LoadZoneHistory(BtnEditZoneTime2->Text());
        FillZoneHistoryList();
        // No list row is chosen after a reload, so the entry fields start blank. Edit43, Edit45
        // and Edit47 are left out because LoadZoneHistory has just set them.
        for (TEdit* e : {Edit50, Edit52, Edit54, Edit56, Edit58, Edit60}) e->SetText("");
        break;
    case 3:
        SetCaption(context_.Text(524));
        BtnEditSummerTime2->SetText(BtnEditSummerTime1->Text());
        LoadSummerHistory(BtnEditSummerTime2->Text());
        FillSummerHistoryList();
        for (TEdit* e : {Edit64, Edit66, Edit68, Edit70, Edit72, Edit74, Edit76}) e->SetText("");
        break;
    }
    for (int p = 0; p < PageCount; ++p) Pages[std::size_t(p)]->SetVisible(p == page);
}

// Empties the edit fields and nothing else: the tables, the list boxes and the loaded histories
// stay. After a clear on a history page, SaveZone or SaveSummerTime can therefore still store the
// loaded entries under a newly typed name.
void TAtlasDlg::ClearPage(int page) {
    std::vector<TEdit*> fields;
    switch (page) {
    case 0:
        fields = {BtnEditState, Edit3,  Edit5,  Edit7,  Edit9,  Edit11, Edit13,
                  Edit15,       Edit17, Edit19, Edit21, Edit23, Edit25};
        break;
    case 1:
        fields = {BtnEditPlace,      Edit28, Edit30, Edit32, Edit34, Edit36, Edit38, BtnEditZoneTime1,
                  BtnEditSummerTime1};
        break;
    case 2:
        fields = {BtnEditZoneTime2, Edit43, Edit45, Edit47, Edit50, Edit52, Edit54, Edit56, Edit58, Edit60};
        break;
    case 3: fields = {BtnEditSummerTime2, Edit64, Edit66, Edit68, Edit70, Edit72, Edit74, Edit76}; break;
    }
    for (TEdit* e : fields) e->SetText("");
}

// Zero counts as positive and gets 169 or 170.
std::string TAtlasDlg::Letter(int coordinate, bool latitude) const {
    if (latitude) return context_.Text(coordinate < 0 ? 168 : 169);
    return context_.Text(coordinate < 0 ? 171 : 170);
}

// The sign goes into the letter alone: -1905 gives "19", "05" and the letter for a negative value.
// Taking the absolute value first keeps a minus out of both number fields.
void TAtlasDlg::ShowCoordinate(int value, bool latitude, TEdit* degrees, TEdit* minutes, TEdit* letter) {
    degrees->SetText(IntToStr(std::abs(value) / 100));
    minutes->SetText(TwoDigitText(std::abs(value) % 100));
    letter->SetText(Letter(value, latitude));
}

// The reverse of ShowCoordinate: 47 and 30 give 4730, and the letter decides the sign. The two
// kinds test opposite letters, so with an empty letter field a latitude comes out negative and a
// longitude positive.
int TAtlasDlg::CoordinateOf(TEdit* degrees, TEdit* minutes, TEdit* letter, bool latitude) const {
    const int value = Number(degrees) * 100 + Number(minutes);
    if (latitude) return letter->Text() == context_.Text(169) ? value : -value;
    return letter->Text() == context_.Text(171) ? -value : value;
}

// Selects the index, looks the name up and accepts the row only if the names agree apart from
// case. On success the table stands on that row, and callers read its id or call Edit right away,
// so nothing may move the table in between.
bool TAtlasDlg::FindByName(TZidTable& table, const char* fieldList, const char* field,
                           const std::string& name) {
    table.SetIndexFieldNames(fieldList);
    return table.FindKey({name}) && AnsiUpperCase(Field(table, field)) == AnsiUpperCase(name);
}

// Walks the whole table and leaves it at the end, so callers fetch the id before Append and before
// filling a new row. An id that is no number counts as 0, and NextAtlasId turns the largest one
// into the new id.
std::string TAtlasDlg::NewId(TZidTable& table, const char* idField) {
    // The largest id as a number: in text order "245" would come after "1001".
    int largest = 0;
    for (table.First(); !table.Eof(); table.Next())
        largest = std::max(largest, StrToIntDef(Trim(Field(table, idField)), 0));
    return IntToStr(NextAtlasId(largest));
}

// A state by its STATES name or its name in the language (the search
// dialog lists those); the editor shows and edits the STATES name.
void TAtlasDlg::ShowState(const std::string& name) {
    TZidTable& states = context_.Data->States();
    std::string stateId, storedName;
    // FindState leaves STATES on the row it found; the coordinates below are read from there, not
    // through stateId.
    if (!context_.Data->FindState(name, stateId, storedName)) {
        ClearPage(0);
        return;
    }
    ShowCoordinate(states.FieldByName("MaxLatitude")->AsInteger(), true, Edit3, Edit5, Edit7);
    ShowCoordinate(states.FieldByName("MinLatitude")->AsInteger(), true, Edit9, Edit11, Edit13);
    ShowCoordinate(states.FieldByName("MaxLongitude")->AsInteger(), false, Edit15, Edit17, Edit19);
    ShowCoordinate(states.FieldByName("MinLongitude")->AsInteger(), false, Edit21, Edit23, Edit25);
    const std::string stored = Field(states, "StateName");
    // A town belongs to one state, so a change of state drops the town name and the town page then
    // opens on the new state's first town. The test must come before the field takes the new name.
    if (BtnEditState->Text() != stored) BtnEditPlace->SetText("");
    BtnEditState->SetText(stored);
}

void TAtlasDlg::bbEditStateClick() {
    if (search_.PickState() == mrOk) ShowState(search_.PickedText());
}

// Loads a town into the second page: by name if one is given, else the first of the state in name
// order. The stored zone and summer ids are turned back into names, the reverse of what SavePlace
// does.
void TAtlasDlg::ShowPlace(const std::string& stateName, const std::string& placeName) {
    TZidTable& places = context_.Data->Places();
    bool found = false;
    std::string id, storedName;
    if (!stateName.empty() && context_.Data->FindState(stateName, id, storedName)) {
        const std::string stateId = id.substr(0, 10);
        places.SetIndexFieldNames("StateID;Placename");
        if (!placeName.empty()) {
            // By any of the town's names; the editor shows its PLACES name.
            found = context_.Data->FindTown(stateId, placeName);
        } else {
            // The nearest row may belong to another state when this one has no towns, so its
            // StateID is compared before it counts as found.
            places.FindNearest({stateId});
            found = !(places.Bof() && places.Eof()) && Field(places, "StateID") == stateId;
        }
    }
    if (!found) {
        // The name is put back after the clear, so a town that isn't in the table yet can be
        // completed and saved as a new one.
        ClearPage(1);
        BtnEditPlace->SetText(placeName);
        return;
    }
    BtnEditPlace->SetText(Field(places, "PlaceName"));
    ShowCoordinate(places.FieldByName("Latitude")->AsInteger(), true, Edit28, Edit30, Edit32);
    ShowCoordinate(places.FieldByName("Longitude")->AsInteger(), false, Edit34, Edit36, Edit38);
    TZidTable& zones = context_.Data->ZoneDefinitions();
    zones.SetIndexFieldNames("ZoneID");
    // A reference without a matching definition, such as NoAtlasReference from SavePlace, shows as
    // an empty name.
    BtnEditZoneTime1->SetText(zones.FindKey({Field(places, "ZoneRef")}) ? Field(zones, "ZoneName") : "");
    TZidTable& summers = context_.Data->SummerDefinitions();
    summers.SetIndexFieldNames("SummerID");
    BtnEditSummerTime1->SetText(summers.FindKey({Field(places, "SummerRef")}) ? Field(summers, "SummerName")
                                                                              : "");
}

void TAtlasDlg::bbEditPlaceClick() {
    if (search_.PickPlace(BtnEditState->Text()) != mrOk) return;
    // ShowPlace may replace the picked name by the one stored in PLACES, which is the name
    // SavePlace later searches for.
    BtnEditPlace->SetText(search_.PickedText());
    ShowPlace(BtnEditState->Text(), BtnEditPlace->Text());
}

// ---- save

void TAtlasDlg::SavePage() {
    // On the two history pages the entries were already written by + and -, so Save there deals
    // with the definition itself and with copying the entries to a new name.
    switch (page_) {
    case 0: SaveState(); break;
    case 1: SavePlace(); break;
    case 2: SaveZone(BtnEditZoneTime2->Text()); break;
    case 3: SaveSummerTime(BtnEditSummerTime2->Text()); break;
    }
}

// Updates the state of that name or, if there is none, adds one. The name is the key: changing it
// in the field adds another state and doesn't rename the old one.
void TAtlasDlg::SaveState() {
    const std::string name = BtnEditState->Text();
    if (name.empty()) {
        Tell(context_.Text(232));
        return;
    }
    TZidTable& states = context_.Data->States();
    if (FindByName(states, "Statename", "StateName", name)) {
        if (!Ask(context_.Text(236) + name + "?")) return;
        states.Edit();
    } else {
        if (!Ask(context_.Text(234) + " " + name + "?")) return;
        // Taken before Append, because NewId moves through the same table.
        const std::string id = NewId(states, "StateID");
        states.Append();
        SetField(states, "StateName", name);
        SetField(states, "StateID", id);
    }
    SetField(states, "MaxLatitude", IntToStr(CoordinateOf(Edit3, Edit5, Edit7, true)));
    SetField(states, "MinLatitude", IntToStr(CoordinateOf(Edit9, Edit11, Edit13, true)));
    SetField(states, "MaxLongitude", IntToStr(CoordinateOf(Edit15, Edit17, Edit19, false)));
    SetField(states, "MinLongitude", IntToStr(CoordinateOf(Edit21, Edit23, Edit25, false)));
    states.Post();
}

// The state must already be in STATES, since the town is stored under its id. All references are
// worked out before PLACES is put into edit or append mode, so a missing state leaves no
// half-filled row.
void TAtlasDlg::SavePlace() {
    const std::string place = BtnEditPlace->Text(), state = BtnEditState->Text();
    if (place.empty()) return Tell(context_.Text(608));
    if (state.empty()) return Tell(context_.Text(232));
    std::string stateId, storedName;
    if (!context_.Data->FindState(state, stateId, storedName))
        return Tell(context_.Text(610) + " " + state + " " + context_.Text(611));
    TZidTable& zones = context_.Data->ZoneDefinitions();
    // A blank or unknown zone name doesn't stop the save; the town is stored without a zone. The
    // summer name below is treated the same way.
    const std::string zoneRef = FindByName(zones, "ZoneName", "ZoneName", BtnEditZoneTime1->Text())
                                    ? Field(zones, "ZoneID")
                                    : NoAtlasReference;
    TZidTable& summers = context_.Data->SummerDefinitions();
    const std::string summerRef = FindByName(summers, "SummerName", "SummerName", BtnEditSummerTime1->Text())
                                      ? Field(summers, "SummerID")
                                      : NoAtlasReference;
    TZidTable& places = context_.Data->Places();
    places.SetIndexFieldNames("StateID;PlaceName");
    // State and name together identify a town, so the same name may occur in several states. An
    // existing row keeps both key fields, and just its position and references are rewritten.
    if (places.FindKey({stateId, place})) {
        if (!Ask(context_.Text(613))) return;
        places.Edit();
    } else {
        if (!Ask(context_.Text(609))) return;
        places.Append();
        SetField(places, "StateID", stateId);
        SetField(places, "PlaceName", place);
    }
    SetField(places, "Latitude", IntToStr(CoordinateOf(Edit28, Edit30, Edit32, true)));
    SetField(places, "Longitude", IntToStr(CoordinateOf(Edit34, Edit36, Edit38, false)));
    SetField(places, "ZoneRef", zoneRef);
    SetField(places, "SummerRef", summerRef);
    places.Post();
}

// ---- zone history

void TAtlasDlg::LoadZoneHistory(const std::string& name) {
    // Emptied first, so an unknown name leaves no entries of the zone shown before. zoneId_ then
    // keeps its old value, but with no entries BitBtnDelZoneClick returns before using it.
    zoneHistory_.clear();
    TZidTable& zones = context_.Data->ZoneDefinitions();
    if (!FindByName(zones, "ZoneName", "ZoneName", name)) {
        for (TEdit* e : {Edit43, Edit45, Edit47}) e->SetText("");
        return;
    }
    zoneId_ = Field(zones, "ZoneID");
    const std::string greg = Field(zones, "GregDate");
    // Cuts the stored text into its parts: "15821015" gives "1582", "10" and "15". A shorter text
    // leaves the later fields empty.
    Edit43->SetText(greg.substr(0, 4));
    Edit45->SetText(greg.size() > 4 ? greg.substr(4, 2) : "");
    Edit47->SetText(greg.size() > 6 ? greg.substr(6, 2) : "");
    TZidTable& history = context_.Data->ZoneHistory();
    history.SetIndexName("");
    // StartTime is an optional column; tables without it give every entry the start time 0.
    const bool timed = HasField(history, "StartTime");
    // Goes to the zone's first row, or to a later zone's row if it has none. The loop ends at the
    // first row with another id, so it relies on a zone's rows standing together, and it stops at
    // MaxZoneEntries.
    history.FindNearest({zoneId_});
    for (; !history.Eof() && !(history.Bof() && history.Eof()) && zoneHistory_.size() < MaxZoneEntries;
         history.Next()) {
        if (Field(history, "ZoneID") != zoneId_) break;
        zoneHistory_.push_back({StrToIntDef(Field(history, "StartDate"), 0),
                                StrToIntDef(Field(history, "TimeDelta"), 0),
                                timed ? StrToIntDef(Field(history, "StartTime"), 0) : 0});
    }
}

void TAtlasDlg::FillZoneHistoryList() {
    // Lines are added in the order of zoneHistory_, because ShowZoneEntry and BitBtnDelZoneClick
    // use the line number as an index into it. Sorting the list box would break that link.
    ListBoxZoneTimes->Clear();
    for (const TZoneEntry& e : zoneHistory_) {
        std::string line = DateText(e.StartDate) + " --> " + TimeText(std::abs(e.Offset)) + " ";
        // The time is shown without its sign, so the letter carries it: -130 appears as one hour
        // thirty followed by text 171. A zero offset gets no letter.
        if (e.Offset != 0) line += context_.Text(e.Offset < 0 ? 171 : 170);
        ListBoxZoneTimes->Add(line);
    }
    BitBtnDelZone->SetEnabled(!zoneHistory_.empty());
}

void TAtlasDlg::ShowZoneEntry(int index) {
    // With no row selected the index is -1, and the fields stay as they are.
    if (index < 0 || index >= int(zoneHistory_.size())) return;
    const TZoneEntry& e = zoneHistory_[std::size_t(index)];
    Edit50->SetText(IntToStr(e.StartDate / 10000));
    Edit52->SetText(TwoDigitText(e.StartDate / 100 % 100));
    Edit54->SetText(TwoDigitText(e.StartDate % 100));
    Edit56->SetText(IntToStr(std::abs(e.Offset) / 100));
    Edit58->SetText(TwoDigitText(std::abs(e.Offset) % 100));
    Edit60->SetText(context_.Text(e.Offset < 0 ? 171 : 170));
}

// Checks the entry, creates the zone if its name is new, and writes the entry to the table at once
// without waiting for Save.
void TAtlasDlg::BitBtnAddZoneClick() {
    const std::string name = BtnEditZoneTime2->Text();
    if (name.empty()) return MessageBeep(0);
    const int year = Number(Edit50), month = Number(Edit52), day = Number(Edit54);
    const int date = year * 10000 + month * 100 + day;
    // Within a zone the start date identifies an entry, and BitBtnDelZoneClick finds it by that
    // date, so a second entry for the same day is refused.
    const bool repeated = std::any_of(zoneHistory_.begin(), zoneHistory_.end(),
                                      [date](const TZoneEntry& e) { return e.StartDate == date; });
    if (!ValidEntryDate(year, month, day) || repeated || zoneHistory_.size() >= MaxZoneEntries)
        return MessageBeep(16);
    // 5 hours and 30 minutes give 530, and the letter of text 171 makes it -530. Any other content
    // of the letter field leaves the offset positive.
    int offset = Number(Edit56) * 100 + Number(Edit58);
    if (Edit60->Text() == context_.Text(171)) offset = -offset;
    TZidTable& zones = context_.Data->ZoneDefinitions();
    std::string id;
    if (FindByName(zones, "ZoneName", "ZoneName", name)) {
        id = Field(zones, "ZoneID");
    } else {
        id = NewId(zones, "ZoneID");
        zones.Append();
        SetField(zones, "ZoneID", id);
        SetField(zones, "ZoneName", name);
        SetField(zones, "GregDate", IntToStr(Number(Edit43) * 10000 + Number(Edit45) * 100 + Number(Edit47)));
        zones.Post();
    }
    TZidTable& history = context_.Data->ZoneHistory();
    history.Append();
    SetField(history, "ZoneID", id);
    SetField(history, "StartDate", IntToStr(date));
    SetField(history, "TimeDelta", IntToStr(offset));
    history.Post();
    // Reading the table again puts the new entry in its place in the index order and sets zoneId_,
    // which a zone created just above needs before its entries can be deleted.
    LoadZoneHistory(name);
    FillZoneHistoryList();
}

void TAtlasDlg::BitBtnDelZoneClick() {
    const int index = ListBoxZoneTimes->ItemIndex();
    if (index < 0 || index >= int(zoneHistory_.size())) return;
    TZidTable& history = context_.Data->ZoneHistory();
    history.SetIndexName("");
    // The row is found by the id of the zone last loaded and the entry's date, not by the name in
    // the field, which may have been typed over. If the row is gone, nothing changes.
    if (!history.FindKey({zoneId_, zoneHistory_[std::size_t(index)].StartDate})) return;
    // Copies the entry into the fields before it is deleted, so + can add it again after a
    // mistaken delete. It must run before LoadZoneHistory, which rebuilds zoneHistory_.
    ShowZoneEntry(index);
    history.Delete();
    LoadZoneHistory(BtnEditZoneTime2->Text());
    FillZoneHistoryList();
}

void TAtlasDlg::SaveZone(const std::string& name) {
    // A zone needs the start of its Gregorian calendar.
    if (Trim(Edit43->Text()).empty() || Trim(Edit45->Text()).empty() || Trim(Edit47->Text()).empty())
        return MessageBeep(16);
    const int greg = Number(Edit43) * 10000 + Number(Edit45) * 100 + Number(Edit47);
    TZidTable& zones = context_.Data->ZoneDefinitions();
    // For a known zone just the Gregorian date is rewritten, and no question is asked; its entries
    // are already in the table.
    if (FindByName(zones, "ZoneName", "ZoneName", name)) {
        zones.Edit();
        SetField(zones, "GregDate", IntToStr(greg));
        zones.Post();
        return;
    }
    if (!Ask(context_.Text(584))) return;
    const std::string id = NewId(zones, "ZoneID");
    zones.Append();
    SetField(zones, "ZoneID", id);
    SetField(zones, "ZoneName", name);
    SetField(zones, "GregDate", IntToStr(greg));
    zones.Post();
    TZidTable& history = context_.Data->ZoneHistory();
    const bool timed = HasField(history, "StartTime");
    // A new name takes over the entries loaded last, so typing another name over a shown zone and
    // saving makes a copy of it. With nothing loaded, just the definition is stored.
    for (const TZoneEntry& e : zoneHistory_) {
        history.Append();
        SetField(history, "ZoneID", id);
        SetField(history, "StartDate", IntToStr(e.StartDate));
        SetField(history, "TimeDelta", IntToStr(e.Offset));
        if (timed) SetField(history, "StartTime", IntToStr(e.StartTime));
        history.Post();
    }
}

// ---- summer-time history

std::string TAtlasDlg::SummerIDOfName(const std::string& name) {
    // Gives an empty id for an unknown name, which BitBtnAddSummerClick takes as the sign to
    // create the definition.
    TZidTable& summers = context_.Data->SummerDefinitions();
    return FindByName(summers, "SummerName", "SummerName", name) ? Field(summers, "SummerID") : std::string();
}

void TAtlasDlg::LoadSummerHistory(const std::string& name) {
    summerHistory_.clear();
    summerId_ = SummerIDOfName(name);
    // The rows of one definition in the order of their dates.
    TZidTable& history = context_.Data->SummerHistory();
    // SummerID leads this index, so FindNearest with the id alone reaches the definition's
    // earliest row. As with the zones, the loop ends at the first row of another definition.
    history.SetIndexFieldNames("SummerID;FromDate");
    history.FindNearest({summerId_});
    for (; !history.Eof() && !(history.Bof() && history.Eof()) && summerHistory_.size() < MaxSummerEntries;
         history.Next()) {
        if (Field(history, "SummerID") != summerId_) break;
        summerHistory_.push_back({StrToIntDef(Field(history, "FromDate"), 0),
                                  StrToIntDef(Field(history, "FromTime"), 0),
                                  StrToIntDef(Field(history, "TimeDiff"), 0)});
    }
}

void TAtlasDlg::FillSummerHistoryList() {
    // Line numbers serve as indexes into summerHistory_, so the order must stay the same. An entry
    // of 19160430, 2300 and 100 shows the date, the time 23:00 and, after the arrow, one hour.
    ListBoxSummerTimes->Clear();
    for (const TSummerEntry& e : summerHistory_)
        ListBoxSummerTimes->Add(DateText(e.FromDate) + "   " + TimeText(e.FromTime) + " --> " +
                                TimeText(e.TimeDiff));
    BitBtnDelSummer->SetEnabled(!summerHistory_.empty());
}

void TAtlasDlg::ShowSummerEntry(int index) {
    if (index < 0 || index >= int(summerHistory_.size())) return;
    const TSummerEntry& e = summerHistory_[std::size_t(index)];
    // 19160430 fills the date fields with "1916", "04" and "30"; a time of 2300 gives "23" and
    // "00".
    Edit64->SetText(IntToStr(e.FromDate / 10000));
    Edit66->SetText(TwoDigitText(e.FromDate / 100 % 100));
    Edit68->SetText(TwoDigitText(e.FromDate % 100));
    Edit70->SetText(IntToStr(e.FromTime / 100));
    Edit72->SetText(TwoDigitText(e.FromTime % 100));
    Edit74->SetText(IntToStr(e.TimeDiff / 100));
    Edit76->SetText(TwoDigitText(e.TimeDiff % 100));
}

// Works like BitBtnAddZoneClick, but an entry has a time of day and a difference without a sign,
// so no letter is involved.
void TAtlasDlg::BitBtnAddSummerClick() {
    const std::string name = BtnEditSummerTime2->Text();
    if (name.empty()) return MessageBeep(0);
    const int year = Number(Edit64), month = Number(Edit66), day = Number(Edit68);
    const int date = year * 10000 + month * 100 + day;
    const int time = Number(Edit70) * 100 + Number(Edit72), diff = Number(Edit74) * 100 + Number(Edit76);
    const bool repeated = std::any_of(summerHistory_.begin(), summerHistory_.end(),
                                      [date](const TSummerEntry& e) { return e.FromDate == date; });
    // Times are hour times 100 plus minute, so 2399 stops hour 24 and above; the minutes are held
    // to 59 by the fields' own limits. The date must be new within the definition, as the delete
    // button finds entries by it.
    if (!ValidEntryDate(year, month, day) || time < 0 || time > 2399 || diff < 0 || diff > 2399 || repeated ||
        summerHistory_.size() >= MaxSummerEntries)
        return MessageBeep(16);
    std::string id = SummerIDOfName(name);
    if (id.empty()) {
        TZidTable& summers = context_.Data->SummerDefinitions();
        // The definition has to exist before its first entry, which stores this id as its link to
        // the name.
        id = NewId(summers, "SummerID");
        summers.Append();
        SetField(summers, "SummerID", id);
        SetField(summers, "SummerName", name);
        summers.Post();
    }
    TZidTable& history = context_.Data->SummerHistory();
    history.Append();
    SetField(history, "SummerID", id);
    SetField(history, "FromDate", IntToStr(date));
    SetField(history, "FromTime", IntToStr(time));
    SetField(history, "TimeDiff", IntToStr(diff));
    history.Post();
    LoadSummerHistory(name);
    FillSummerHistoryList();
}

void TAtlasDlg::BitBtnDelSummerClick() {
    const int index = ListBoxSummerTimes->ItemIndex();
    if (index < 0 || index >= int(summerHistory_.size())) return;
    TZidTable& history = context_.Data->SummerHistory();
    // The key below lists its values in the order of these index fields: the definition first,
    // then the date.
    history.SetIndexFieldNames("SummerID;FromDate");
    if (!history.FindKey({summerId_, summerHistory_[std::size_t(index)].FromDate})) return;
    // Keeps the deleted entry in the fields, where + can add it again; the reload below replaces
    // summerHistory_, so this comes first.
    ShowSummerEntry(index);
    history.Delete();
    LoadSummerHistory(BtnEditSummerTime2->Text());
    FillSummerHistoryList();
}

void TAtlasDlg::SaveSummerTime(const std::string& name) {
    TZidTable& summers = context_.Data->SummerDefinitions();
    // A known definition has nothing left to save: here it consists of an id and a name, and its
    // entries went into the table through + and -.
    if (FindByName(summers, "Summername", "SummerName", name)) return;
    if (!Ask(context_.Text(545))) return;
    const std::string id = NewId(summers, "SummerID");
    summers.Append();
    SetField(summers, "SummerID", id);
    SetField(summers, "SummerName", name);
    summers.Post();
    TZidTable& history = context_.Data->SummerHistory();
    // The entries loaded last are written under the new id, so saving under another name copies
    // the definition; the rows of the old one stay untouched.
    for (const TSummerEntry& e : summerHistory_) {
        history.Append();
        SetField(history, "SummerID", id);
        SetField(history, "FromDate", IntToStr(e.FromDate));
        SetField(history, "FromTime", IntToStr(e.FromTime));
        SetField(history, "TimeDiff", IntToStr(e.TimeDiff));
        history.Post();
    }
}
