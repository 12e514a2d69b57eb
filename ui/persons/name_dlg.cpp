/*
 * Edits the persons of up to six chart slots and hands the result to the main window. A person
 * travels from table row to fields with ShowRecord, from fields to row with FieldsRecord and
 * SavePerson, and from fields to a slot's working chart with SetChartFromFields. The working
 * charts are copies, so the main window's charts stay as they were until OK copies them back. The
 * edit state decides whether leaving a person writes the row; filling_ and tabGuard_ tell the
 * program's own changes from the user's. When a slot is left, its chart is set before its row is
 * written, since the chart may refuse the values.
 */
#include "ui/persons/name_dlg.h"

#include "platform/gui/application.h"

#include <cmath>
#include <ctime>

#include "appdata/data_collection.h"
#include "appdata/stored_codes.h"
#include "appdata/zid_setup.h"
#include "appdata/zid_table.h"
#include "astro/draw/display_helpers.h"
#include "platform/base/code_page.h"
#include "platform/base/conversions.h"
#include "platform/base/counter_hold.h"
#include "platform/base/streams.h"
#include "platform/base/string_utils.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/place_control.h"
#include "platform/gui/screen.h"
#include "ui/persons/search_dlg.h"

namespace {

// The details that belong to one person beside the birth data.
bool SameDetails(const TPersonRecord& a, const TPersonRecord& b) {
    // The picture compares byte by byte, so both records should come from FieldsRecord, which
    // saves it from the control in the same way each time.
    return a.Address1 == b.Address1 && a.Address2 == b.Address2 && a.PostalCode == b.PostalCode &&
           a.Town == b.Town && a.Country == b.Country && a.HomePhone == b.HomePhone &&
           a.WorkPhone == b.WorkPhone && a.Fax == b.Fax && a.Notes == b.Notes && a.Picture == b.Picture;
}

// Has to cover the same fields as SameDetails: a detail added to one but not the other would pass
// from the shown person to a new one.
void ClearDetails(TPersonRecord& r) {
    r.Address1 = r.Address2 = r.PostalCode = r.Town = r.Country = r.HomePhone = r.WorkPhone = r.Fax = "";
    r.Notes.clear();
    r.Picture.clear();
}

// Blank or non-numeric text reads as 0, so a caller cannot tell an empty field from a typed zero.
int EditNumber(const TEdit* edit) { return StrToIntDef(Trim(edit->Text()), 0); }

// Pads to the width the date and time edits show: 7 gives "07", 12 stays "12".
std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + IntToStr(value); }

// The chart's bounds: latitudes below 90, longitudes up to 180 degrees, zone
// offsets 12 hours west to 14 hours east, summer time up to 12 hours.
constexpr int MaxZoneWest = 12, MaxZoneEast = 14, MaxSummer = 12;

}  // namespace

// The order counts: WireHandlers needs the controls BuildControls makes, and the fields are
// cleared only after that. The slot charts are created here once and live as long as the dialog;
// Execute merely refills them.
TNameDlg::TNameDlg(const TPersonsContext& context, TChartSlots& slots, TSearchDlg& search)
    : context_(context), slots_(slots), search_(search) {
    HelpContext = 5;
    SetCaption("Person");
    Tag = 442;
    SetBounds(0, 0, 470, 382);
    KeyPreview = true;
    BuildControls();
    WireHandlers();
    // Japanese puts the last name first.
    if (context_.Japanese()) {
        SwapControls(*BtnEditFirstName, *BtnEditLastName);
        SwapControls(*Label1, *Label2);
    }
    if (context_.TranslateForm) context_.TranslateForm(*this);
    ClearFields();
    // While tabGuard_ is up, TabSet1Change just shows the page and skips the date check, the
    // look-up and the preview.
    tabGuard_ = true;
    TabSet1->SetTabIndex(0);
    tabGuard_ = false;
    if (context_.Setup) {
        // The hold marks these settings as the program's own, not as clicks of the user.
        TCounterHold filling(filling_);
        CheckBoxZoneTime->SetChecked(context_.Setup->ChkZoneTime);
        CheckBoxSummerTime->SetChecked(context_.Setup->ChkSummerTime);
    }
    SetEditState(esInit);
    for (int k = 1; k <= TChartSlots::SlotCount; ++k) {
        // The loaded flag is derived from the chart: down first, then up again if the copied chart
        // is active.
        slots_.SetSlotLoaded(k, false);
        charts_[std::size_t(k - 1)] = std::make_unique<THoroscope>();
        CopyChart(SlotChart(k), slots_.SlotChart(k));
        if (SlotChart(k).Active()) slots_.SetSlotLoaded(k, true);
    }
    // Kept for Cancel, because Execute and the slot buttons move the current slot.
    savedSlot_ = slots_.CurrentSlot();
    ApplyLanguage();
}

TNameDlg::~TNameDlg() = default;

TZidTable& TNameDlg::Names() { return context_.Data->Persons(); }
TZidTable& TNameDlg::CurrentNames() { return context_.Data->CurrentPersons(); }

// Only creates and places; texts that depend on the language come from the tags or from
// ApplyLanguage. WireHandlers and ClearFields use these pointers without a check, so a control
// they name must be created here.
void TNameDlg::BuildControls() {
    // Labels: their tags give their texts; the captions here stand until then.
    auto label = [](TWinControl* parent, int left, int top, int tag, const char* caption) {
        TLabel* l = Place<TLabel>(parent, left, top, 140, 17);
        l->Tag = tag;
        l->SetCaption(caption);
        return l;
    };
    Label1 = label(this, 8, 6, 386, "First name");
    Label2 = label(this, 192, 6, 387, "Last name");
    BtnEditFirstName = Place<TEdit>(this, 8, 24, 150, 21);
    BbEditFirstName = Place<TButton>(this, 160, 24, 24, 21);
    BtnEditLastName = Place<TEdit>(this, 192, 24, 150, 21);
    BbEditLastName = Place<TButton>(this, 344, 24, 24, 21);
    // The pick buttons are too narrow for a word: "..." with the word as their hint.
    for (TButton* b : {BbEditFirstName, BbEditLastName}) b->SetCaption("...");
    Label19 = Place<TLabel>(this, 8, 53, 80, 17);
    RadioMale = Place<TRadioButton>(this, 90, 50, 60, 21);
    RadioFemale = Place<TRadioButton>(this, 150, 50, 70, 21);
    // The slot buttons sit below the group's caption, clear of its frame.
    GroupBox1 = Place<TGroupBox>(this, 228, 44, 140, 48);
    // A button is made for each of the six slots, 30 apart, so k = 1 starts at 38. Only slots 1
    // and 2 are visible, but PressPartner and WireHandlers go through the whole array and need the
    // hidden ones too.
    for (int k = 0; k < TChartSlots::SlotCount; ++k) {
        TButton* b = Place<TButton>(GroupBox1, 8 + 30 * k, 21, 26, 20);
        b->SetCaption(IntToStr(k + 1));
        b->SetVisible(k < 2);
        SpeedButtons[std::size_t(k)] = b;
    }
    ButtonOK = Place<TButton>(this, 380, 8, 80, 24);
    ButtonOK->SetCaption("&OK");
    ButtonOK->Tag = 506;
    ButtonOK->Default = true;
    ButtonCancel = Place<TButton>(this, 380, 35, 80, 24);
    ButtonCancel->SetCaption("&Cancel");
    ButtonCancel->Cancel = true;
    ButtonCancel->Tag = 507;
    ButtonClean = Place<TButton>(this, 380, 62, 80, 24);
    ButtonClean->SetCaption("&Clear");
    ButtonClean->Tag = 383;
    ButtonHelp = Place<TButton>(this, 380, 89, 80, 24);
    ButtonHelp->SetCaption("&Help");
    ButtonHelp->Tag = 502;
    ButtonHelp->OnClick = [this](TControl*) { ApplicationHelpContext(HelpContext); };
    // The tabs span the pages, below the buttons.
    TabSet1 = Place<TTabSet>(this, 8, 118, 452, 22);
    // The empty strings fix the number of tabs; ApplyLanguage later writes each text by index and
    // needs the entries to exist.
    TabSet1->Tabs.assign(PageCount, std::string());
    // The pages lie on one another in the same rectangle with one visible at a time. TabSet1Change
    // relies on this when it looks for the visible page to find the tab to return to.
    for (int p = 0; p < PageCount; ++p) {
        Pages[std::size_t(p)] = Place<TWinControl>(this, 8, 142, 452, 230);
        Pages[std::size_t(p)]->SetVisible(p == 0);
    }
    TWinControl* page = Pages[0];
    // 391 is the state's text, 390 the town's ("Place").
    label(page, 8, 10, 391, "Country/State");
    label(page, 8, 38, 390, "Town");
    label(page, 8, 74, 392, "Date (d m y)");
    label(page, 8, 102, 393, "Time (h m s)");
    BtnEditState = Place<TEdit>(page, 120, 8, 160, 21);
    BbEditState = Place<TButton>(page, 282, 8, 24, 21);
    BtnEditPlace = Place<TEdit>(page, 120, 36, 160, 21);
    BbEditPlace = Place<TButton>(page, 282, 36, 24, 21);
    for (TButton* b : {BbEditState, BbEditPlace}) b->SetCaption("...");
    // The numbers do not follow the order on the page: Edit9 is the day, Edit6 the month and Edit7
    // the year, then Edit11, Edit12 and Edit14 are hour, minute and second.
    Edit9 = Place<TEdit>(page, 120, 72, 30, 21);
    Edit6 = Place<TEdit>(page, 154, 72, 30, 21);
    Edit7 = Place<TEdit>(page, 188, 72, 50, 21);
    Edit11 = Place<TEdit>(page, 120, 100, 30, 21);
    Edit12 = Place<TEdit>(page, 154, 100, 30, 21);
    Edit14 = Place<TEdit>(page, 188, 100, 30, 21);
    CheckBoxUnknownTime = Place<TCheckBox>(page, 250, 100, 160, 21);
    CheckBoxUnknownTime->Tag = 691;
    CheckBoxUnknownTime->SetCaption("Unknown Time");
    bbHereNow = Place<TButton>(page, 320, 8, 120, 25);
    bbHereNow->Tag = 1202;
    bbHereNow->SetCaption("Here And Now");
    page = Pages[1];
    label(page, 8, 10, 418, "Latitude");
    label(page, 8, 38, 419, "Longitude");
    label(page, 8, 74, 429, "Zone time");
    label(page, 8, 102, 417, "Summer time");
    // Edit29 to Edit31 hold degrees, minutes and letter of the latitude, Edit32 to Edit34 those of
    // the longitude. Edit35 to Edit37 are hours, minutes and letter of the zone; summer time in
    // Edit38 and Edit39 has no letter.
    Edit29 = Place<TEdit>(page, 120, 8, 30, 21);
    Edit30 = Place<TEdit>(page, 154, 8, 30, 21);
    Edit31 = Place<TEdit>(page, 188, 8, 24, 21);
    Edit32 = Place<TEdit>(page, 120, 36, 40, 21);
    Edit33 = Place<TEdit>(page, 164, 36, 30, 21);
    Edit34 = Place<TEdit>(page, 198, 36, 24, 21);
    Edit35 = Place<TEdit>(page, 120, 72, 30, 21);
    Edit36 = Place<TEdit>(page, 154, 72, 30, 21);
    Edit37 = Place<TEdit>(page, 188, 72, 24, 21);
    Edit38 = Place<TEdit>(page, 120, 100, 30, 21);
    Edit39 = Place<TEdit>(page, 154, 100, 30, 21);
    CheckBoxZoneTime = Place<TCheckBox>(page, 240, 72, 200, 21);
    CheckBoxZoneTime->SetCaption("Zone time from the atlas");
    CheckBoxZoneTime->Tag = 649;
    CheckBoxSummerTime = Place<TCheckBox>(page, 240, 100, 200, 21);
    CheckBoxSummerTime->SetCaption("Summer time from the atlas");
    CheckBoxSummerTime->Tag = 650;
    for (TEdit* e : {BtnEditFirstName, BtnEditLastName, BtnEditState, BtnEditPlace})
        e->SetMaxLength(PersonNameLength);
    for (TEdit* e :
         {Edit9, Edit6, Edit11, Edit12, Edit14, Edit29, Edit30, Edit33, Edit35, Edit36, Edit38, Edit39})
        e->SetMaxLength(2);
    Edit7->SetMaxLength(4);
    Edit32->SetMaxLength(3);
    // The limit must leave room for the whole direction text: ShowRecord writes WestLetter or
    // EastLetter into Edit37, and FieldsRecord compares the full text with it.
    for (TEdit* e : {Edit31, Edit34, Edit37}) e->SetMaxLength(context_.Japanese() ? 4 : 1);
    page = Pages[2];
    int top = 8;
    // One tag for each of the eight edits below, in the same order. The second address line gets
    // no label, so its entry only keeps the later tags in step.
    const int addressTags[] = {437, 437, 438, 439, 440, 441, 435, 436};
    int field = 0;
    for (TEdit** e : {&Memo2, &Memo3, &Edit42, &Edit43, &Edit44, &Edit45, &Edit46, &Edit47}) {
        if (field != 1) label(page, 8, top + 2, addressTags[field], "");
        ++field;
        *e = Place<TEdit>(page, 150, top, 200, 21);
        (*e)->SetMaxLength(24);
        // Rows are 26 apart, so the eighth starts at 8 + 7 * 26 = 190 and ends at 211, inside the
        // page's height of 230.
        top += 26;
    }
    // These two replace the limit of 24 that the loop gave every edit.
    Edit42->SetMaxLength(12);
    Edit43->SetMaxLength(context_.Japanese() ? 40 : 24);
    page = Pages[5];
    ListBoxGroups = Place<TListBox>(page, 8, 8, 200, 200);
    ButtonInsertGroup = Place<TButton>(page, 216, 8, 130, 25);
    ButtonInsertGroup->Tag = 3;
    ButtonRemoveGroup = Place<TButton>(page, 216, 38, 130, 25);
    ButtonRemoveGroup->Tag = 4;
    PanelPicture = Place<TPanel>(Pages[3], 8, 8, 320, 214);
    PanelPicture->SetLowered(true);
    // Placed where ShowPicture would centre a picture of 300 by 200 in the panel: (320 - 300) / 2
    // = 10 and (214 - 200) / 2 = 7.
    Image1 = Place<TImage>(PanelPicture, 10, 7, 300, 200);
    ButtonInsertPicture = Place<TButton>(Pages[3], 340, 8, 100, 25);
    ButtonInsertPicture->Tag = 430;
    ButtonInsertPicture->SetCaption("Insert");
    ButtonRemovePicture = Place<TButton>(Pages[3], 340, 38, 100, 25);
    ButtonRemovePicture->Tag = 431;
    ButtonRemovePicture->SetCaption("Remove");
    Memo1 = Place<TMemo>(Pages[4], 8, 8, 436, 214);
    Memo1->SetVerticalScrollBar(true);
    LabelNetwork = Place<TLabel>(Pages[6], 8, 8, 430, 200);
    LabelNetwork->Tag = 696;
    Wheel1 = Place<TWheel>(Pages[7], 8, 0, 226, 226);
    Wheel1->SetShowAspects(false);
    Wheel1->ShowPosition = false;
}

// Called once, after BuildControls. Handlers that react to typing test filling_ first, so that
// showing or clearing a person does not look like an edit.
void TNameDlg::WireHandlers() {
    for (int k = 0; k < TChartSlots::SlotCount; ++k)
        SpeedButtons[std::size_t(k)]->OnClick = [this, k](TControl*) { UserNumClick(k + 1); };
    ButtonOK->OnClick = [this](TControl*) { ButtonOKClick(); };
    ButtonCancel->OnClick = [this](TControl*) { ButtonCancelClick(); };
    ButtonClean->OnClick = [this](TControl*) { ButtonCleanClick(); };
    BbEditFirstName->OnClick = [this](TControl*) { BbEditFirstNameClick(true); };
    BbEditLastName->OnClick = [this](TControl*) { BbEditFirstNameClick(false); };
    for (TEdit* e : {BtnEditFirstName, BtnEditLastName})
        e->OnChange = [this](TControl*) {
            // A typed name also takes a cleared dialog out of esInit, which enables OK. Without
            // the test of filling_, loading a person would at once mark her as changed.
            if (!filling_) SetEditState(esNameChanged);
        };
    TabSet1->OnChange = [this](TControl*) { TabSet1Change(TabSet1->TabIndex()); };
    ButtonInsertGroup->OnClick = [this](TControl*) { ButtonInsertGroupClick(); };
    ButtonInsertPicture->OnClick = [this](TControl*) { ButtonInsertPictureClick(); };
    ButtonRemovePicture->OnClick = [this](TControl*) { ButtonRemovePictureClick(); };
    ButtonRemoveGroup->OnClick = [this](TControl*) { ButtonRemoveGroupClick(); };
    BtnEditState->OnChange = [this](TControl*) { BtnEditStateChange(); };
    BtnEditState->OnExit = [this](TControl*) { BtnEditStateExit(); };
    BtnEditPlace->OnChange = [this](TControl*) { BtnEditPlaceChange(); };
    BtnEditPlace->OnExit = [this](TControl*) { BtnEditPlaceExit(); };
    BbEditState->OnClick = [this](TControl*) { BbEditStateClick(); };
    BbEditPlace->OnClick = [this](TControl*) { BbEditPlaceClick(); };
    bbHereNow->OnClick = [this](TControl*) { bbHereNowClick(); };
    CheckBoxUnknownTime->OnClick = [this](TControl*) { CheckBoxUnknownTimeClick(); };
    CheckBoxZoneTime->OnClick = [this](TControl*) { CheckBoxZoneTimeClick(); };
    CheckBoxSummerTime->OnClick = [this](TControl*) { CheckBoxSummerTimeClick(); };

    // Numeric edits: digits and control keys only; a change asks for a look-up.
    for (TEdit* e : {Edit9, Edit6, Edit7, Edit11, Edit12, Edit14, Edit29, Edit30, Edit32, Edit33, Edit35,
                     Edit36, Edit38, Edit39})
        e->OnKeyPress = NumericKeyPress;
    // A new date, time, zone or summer time may no longer agree with the atlas. The flag defers
    // the look-up until the year is left or the page changes, so it does not run at each
    // keystroke.
    for (TEdit* e : {Edit9, Edit6, Edit7, Edit11, Edit12, Edit14, Edit35, Edit36, Edit37, Edit38, Edit39})
        e->OnChange = [this](TControl*) {
            if (!filling_) lookupPending_ = true;
        };
    Edit9->OnExit = [this](TControl*) { DateTimeExit(*Edit9, 1, 31); };
    Edit6->OnExit = [this](TControl*) { DateTimeExit(*Edit6, 1, 12); };
    // The year is the last part of the date, so the pending look-up starts here. A blank year or
    // one outside 1500 to 2099 gets the message and no look-up.
    Edit7->OnExit = [this](TControl*) {
        if (Trim(Edit7->Text()).empty() || !ClampEdit(*Edit7, 1500, 2099))
            context_.Inform(context_.Text(443));
        else if (lookupPending_)
            LookupZoneAndSummer();
    };
    Edit11->OnExit = [this](TControl*) { DateTimeExit(*Edit11, 0, 23); };
    Edit12->OnExit = [this](TControl*) { DateTimeExit(*Edit12, 0, 59); };
    Edit14->OnExit = [this](TControl*) { DateTimeExit(*Edit14, 0, 59); };
    Edit29->OnExit = [this](TControl*) { ClampEdit(*Edit29, 0, 89); };
    Edit30->OnExit = [this](TControl*) { ClampEdit(*Edit30, 0, 59); };
    // 180 degrees of longitude take no minutes.
    Edit32->OnExit = [this](TControl*) {
        if (ClampEdit(*Edit32, 0, 180) && EditNumber(Edit32) == 180) ClampEdit(*Edit33, 0, 0);
    };
    Edit33->OnExit = [this](TControl*) { ClampEdit(*Edit33, 0, EditNumber(Edit32) == 180 ? 0 : 59); };
    // The limit of the hours depends on the letter, and that of the minutes on the hours. East
    // allows 13:59 and 14:00 but not 14:01; west ends at 12:00. Hours, minutes and letter share
    // this check, because turning the letter of 14 hours east to west puts the hours out of range.
    auto zoneExit = [this] {
        const bool east = Edit37->Text() == EastLetter();
        const int maxHours = east ? MaxZoneEast : MaxZoneWest;
        if (ClampEdit(*Edit35, 0, maxHours)) ClampEdit(*Edit36, 0, EditNumber(Edit35) == maxHours ? 0 : 59);
    };
    Edit35->OnExit = [zoneExit](TControl*) { zoneExit(); };
    Edit36->OnExit = [zoneExit](TControl*) { zoneExit(); };
    // Twelve full hours are the limit: 11:59 and 12:00 pass, while at 12 the minutes must be 0.
    Edit38->OnExit = [this](TControl*) {
        if (ClampEdit(*Edit38, 0, MaxSummer) && EditNumber(Edit38) == MaxSummer) ClampEdit(*Edit39, 0, 0);
    };
    Edit39->OnExit = [this](TControl*) { ClampEdit(*Edit39, 0, EditNumber(Edit38) == MaxSummer ? 0 : 59); };

    // Letter edits: any key switches between the two letters; leaving puts
    // the default letter in place of anything else.
    const TLanguageTexts* texts = context_.Language;
    WireDirectionLetterEdit(*Edit31, texts, true);
    WireDirectionLetterEdit(*Edit34, texts, false);
    WireDirectionLetterEdit(*Edit37, texts, false);
    // Assigned after WireDirectionLetterEdit, so this is the exit handler that stays. The letter
    // is put right first because zoneExit reads it to choose between 12 and 14 hours.
    Edit37->OnExit = [this, texts, zoneExit](TControl*) {
        if (texts) CheckLongitudeLetter(*Edit37, *texts);
        zoneExit();
    };

    OnKeyDown = [this](TControl*, int& key, TShiftState) {
        // Escape is Cancel, with all that Cancel puts back.
        if (key == VK_ESCAPE) {
            // Zeroing the key marks it as handled, so the same press does not go on to another
            // control.
            key = 0;
            ButtonCancelClick();
        }
    };
}

// Can run again after a change of language; it brings the dialog back to the first tab but leaves
// the typed fields to themselves.
void TNameDlg::ApplyLanguage() {
    if (context_.TranslateForm) context_.TranslateForm(*this);
    GroupBox1->SetCaption(context_.Text(1292));
    RadioMale->SetCaption(context_.Text(1290));
    RadioFemale->SetCaption(context_.Text(1291));
    Label19->SetCaption(context_.Lookup("NameDlg", "SexMF", "&Sex M/F"));
    for (TButton* b : {BbEditFirstName, BbEditLastName, BbEditState, BbEditPlace})
        b->SetHint(ShownCaption(context_.Text(226)));
    // Text numbers in page order: entry p names the tab that shows Pages[p], so a moved page needs
    // its number moved too.
    const int tabs[PageCount] = {377, 376, 375, 373, 372, 374, 380, 381};
    for (int p = 0; p < PageCount; ++p) TabSet1->Tabs[std::size_t(p)] = context_.Text(tabs[p]);
    TabSet1->Invalidate();
    tabGuard_ = true;
    TabSet1->SetTabIndex(0);
    tabGuard_ = false;
}

// ---- showing and the edit state

TModalResult TNameDlg::Execute(bool searchFlag) {
    // Kept for ShowRecord, which leaves a stored unknown time as it is when this flag is set and
    // puts in the preset hour otherwise.
    searchFlag_ = searchFlag;
    // Each showing asks afresh about unknown names and clock changes.
    declinedState_.clear();
    declinedPlace_.clear();
    clockNotice_.clear();
    slots_.SetCurrentSlot(1);
    // Copied afresh at each showing, since the main window's charts may have changed since the
    // dialog was built. This also drops working charts left over from a cancelled showing.
    for (int k = 1; k <= TChartSlots::SlotCount; ++k) CopyChart(SlotChart(k), slots_.SlotChart(k));
    // A fresh dialog shows empty fields unless slot 1 holds a person.
    if (SlotChart(1).Active()) LoadPerson(SlotChart(1).FirstName(), SlotChart(1).LastName());
    PressPartner(1);
    ShowPreview(1);
    return ShowModal();
}

void TNameDlg::SetEditState(TEditState state) {
    // A repeated state is skipped only once some state has been applied, so the very first call
    // sets the buttons even if editState_ already holds that value.
    if (stateApplied_ && state == editState_) return;
    stateApplied_ = true;
    editState_ = state;
    // esInit stands for an empty dialog with nothing to confirm; the other states allow OK.
    ButtonOK->SetEnabled(state != esInit);
    // Neither state belongs to a stored person, so groups left in the list would be those of
    // somebody else.
    if (state == esInit || state == esNewName) ListBoxGroups->Clear();
    if (state == esNameFound || state == esNameChanged) {
        ButtonInsertGroup->SetEnabled(true);
        ButtonRemoveGroup->SetEnabled(true);
        ButtonInsertPicture->SetEnabled(true);
        ButtonRemovePicture->SetEnabled(true);
    }
    if (context_.DebugDatabase) {
        // Indexed by the state's value, so the captions must stay in the order of the enum.
        static const char* const captions[] = {"Edit State = [Init/Clear]", "Edit State = [Name Found]",
                                               "Edit State = [Name Changed]", "Edit State = [New Name]"};
        SetCaption(captions[state]);
    }
}

void TNameDlg::MarkChanged() {
    // Keeps apart persons with and without a row: from esInit or esNewName the state becomes
    // esNewName, from a found or changed person esNameChanged. A picture pasted into a cleared
    // dialog thus gives esNewName, which CommitPerson drops while both names are empty.
    SetEditState(editState_ == esInit || editState_ == esNewName ? esNewName : esNameChanged);
}

// Marks the slot by its caption: for slot 2 the buttons read "1", "[2]", "3" and so on. It does
// not move the current slot, which callers set through slots_; ButtonCleanClick reads partnerDown_
// to know where to begin.
void TNameDlg::PressPartner(int slot) {
    partnerDown_ = slot;
    for (int k = 1; k <= TChartSlots::SlotCount; ++k)
        SpeedButtons[std::size_t(k - 1)]->SetCaption(k == slot ? "[" + IntToStr(k) + "]" : IntToStr(k));
}

// ---- fields and rows

void TNameDlg::ClearFields() {
    // Held to the end of the method; otherwise emptying the names would set esNameChanged and
    // emptying the date would ask for a look-up.
    TCounterHold filling(filling_);
    for (TEdit* e :
         {BtnEditFirstName, BtnEditLastName, BtnEditState, BtnEditPlace, Edit9,  Edit6,  Edit7,  Edit11,
          Edit12,           Edit14,          Edit29,       Edit30,       Edit31, Edit32, Edit33, Edit34,
          Edit35,           Edit36,          Edit37,       Edit38,       Edit39, Memo2,  Memo3,  Edit42,
          Edit43,           Edit44,          Edit45,       Edit46,       Edit47})
        e->SetText("");
    RadioMale->SetChecked(true);
    CheckBoxUnknownTime->SetChecked(false);
    ListBoxGroups->Clear();
    Memo1->Clear();
    ShowPicture("");
    zoneRef_.clear();
    summerRef_.clear();
    // Two empty shown names mean that no stored person is on display. SavePerson then does not
    // compare with shownDetails_, so that record may keep its old content.
    shownFirst_.clear();
    shownLast_.clear();
}

// Text in the current language, not a fixed code: what the zone's letter edit holds is compared
// with this text as a whole.
std::string TNameDlg::WestLetter() const { return context_.Text(170); }
std::string TNameDlg::EastLetter() const { return context_.Text(171); }

// A person's record keeps the state's STATES name whatever language showed
// it, and the town as typed or shown; an atlas town shown by a name outside
// the western letters (Łódź, Κοπεγχάγη) is kept by its atlas name, which
// every language finds. A town the atlas lacks is kept as typed, in any
// script.
void TNameDlg::StoredPlaceNames(std::string& state, std::string& town) {
    state = BtnEditState->Text();
    town = BtnEditPlace->Text();
    std::string stateId, storedName;
    // An unknown state leaves both names as typed. The town is not looked up then, because
    // FindTown needs the state's id.
    if (!context_.Data || !context_.Data->FindState(state, stateId, storedName)) return;
    state = storedName;
    // The code page is tested first, so a town in western letters costs no look-up. A successful
    // FindTown leaves Places() on the town's row, which the next statement reads.
    if (!Utf8FitsCodePage(town, cpWestern) && context_.Data->FindTown(stateId, town))
        town = context_.Data->Places().FieldByName("PlaceName")->AsString();
}

std::string TNameDlg::ShownStateName(const std::string& storedName) {
    // The way back from StoredPlaceNames: a stored name becomes the one shown in the current
    // language, and a state the atlas lacks is shown as stored.
    std::string stateId, name;
    if (!context_.Data || !context_.Data->FindState(storedName, stateId, name)) return storedName;
    return context_.Data->ShownStateName(stateId, name);
}

// Takes the fields as they stand and checks no range; blank numbers become 0. The date is checked
// by DateIsValid and the remaining values by the chart, so callers that store a person run those
// first.
TPersonRecord TNameDlg::FieldsRecord() {
    TPersonRecord p;
    p.FirstName = BtnEditFirstName->Text();
    p.LastName = BtnEditLastName->Text();
    p.Male = RadioMale->Checked();
    StoredPlaceNames(p.BirthCountry, p.BirthTown);
    p.Year = EditNumber(Edit7), p.Month = EditNumber(Edit6), p.Day = EditNumber(Edit9);
    p.Hour = EditNumber(Edit11), p.Minute = EditNumber(Edit12), p.Second = EditNumber(Edit14);
    p.TimeUnknown = CheckBoxUnknownTime->Checked();
    p.Latitude = StoredCoordinate(LatitudeValue());
    p.Longitude = StoredCoordinate(LongitudeValue());
    p.ZoneHours = EditNumber(Edit35), p.ZoneMinutes = EditNumber(Edit36);
    // Any text other than the west letter, an empty field included, counts as east.
    p.ZoneWest = Edit37->Text() == WestLetter();
    p.SummerHours = EditNumber(Edit38), p.SummerMinutes = EditNumber(Edit39);
    p.Address1 = Memo2->Text(), p.Address2 = Memo3->Text(), p.PostalCode = Edit42->Text();
    p.Town = Edit43->Text(), p.Country = Edit44->Text(), p.HomePhone = Edit45->Text();
    p.WorkPhone = Edit46->Text(), p.Fax = Edit47->Text();
    p.Notes = Memo1->Lines();
    // An empty picture leaves p.Picture empty, which ShowPicture in turn shows as none. The bytes
    // are saved anew from the control and are not the ones once read from the row.
    if (!Image1->Picture().GetEmpty()) {
        TMemoryStream bytes;
        Image1->Picture().SaveToStream(bytes);
        p.Picture.assign(reinterpret_cast<const char*>(bytes.Memory()), std::size_t(bytes.Size()));
    }
    return p;
}

void TNameDlg::ShowRecord(const TPersonRecord& p) {
    // Held for the whole method, so that filling the fields neither marks the person as changed
    // nor asks for a look-up of the values just loaded.
    TCounterHold filling(filling_);
    BtnEditFirstName->SetText(p.FirstName);
    BtnEditLastName->SetText(p.LastName);
    (p.Male ? RadioMale : RadioFemale)->SetChecked(true);
    BtnEditState->SetText(ShownStateName(p.BirthCountry));
    BtnEditPlace->SetText(p.BirthTown);
    Edit9->SetText(TwoDigits(p.Day));
    Edit6->SetText(TwoDigits(p.Month));
    Edit7->SetText(IntToStr(p.Year));
    Edit11->SetText(TwoDigits(p.Hour));
    Edit12->SetText(TwoDigits(p.Minute));
    Edit14->SetText(TwoDigits(p.Second));
    // A stored unknown time shows noon unless the person came through the search.
    const bool wasUnknown = CheckBoxUnknownTime->Checked();
    // The box's earlier state had to be read before this line replaces it: the hour is preset only
    // when the box goes from off to on.
    CheckBoxUnknownTime->SetChecked(p.TimeUnknown);
    // Comes after the stored time has been written to the edits, which would otherwise overwrite
    // the preset.
    if (p.TimeUnknown && !wasUnknown && !searchFlag_) PresetHour();
    ShowCoordinates(p.Latitude, p.Longitude);
    Edit35->SetText(TwoDigits(p.ZoneHours));
    Edit36->SetText(TwoDigits(p.ZoneMinutes));
    Edit37->SetText(p.ZoneWest ? WestLetter() : EastLetter());
    Edit38->SetText(TwoDigits(p.SummerHours));
    Edit39->SetText(TwoDigits(p.SummerMinutes));
    Memo2->SetText(p.Address1);
    Memo3->SetText(p.Address2);
    Edit42->SetText(p.PostalCode);
    Edit43->SetText(p.Town);
    Edit44->SetText(p.Country);
    Edit45->SetText(p.HomePhone);
    Edit46->SetText(p.WorkPhone);
    Edit47->SetText(p.Fax);
    Memo1->SetLines(p.Notes);
    ShowPicture(p.Picture);
    shownFirst_ = p.FirstName;
    shownLast_ = p.LastName;
    // Read back from the fields instead of copied from p, and therefore last. The edits may cut a
    // text and the picture is saved anew, so a later FieldsRecord equals this one exactly when the
    // user changed nothing.
    shownDetails_ = FieldsRecord();
}

bool TNameDlg::FindStoredPerson(const std::string& first, const std::string& last) {
    // Finding a row is not enough: it must carry exactly these names, so "ANNA" does not pass for
    // "Anna". On success Names() stands on that row, and callers read the record from there
    // without another search.
    return FindPerson(Names(), first, last) && Names().FieldByName("FirstName")->AsString() == first &&
           Names().FieldByName("LastName")->AsString() == last;
}

void TNameDlg::LoadPerson(const std::string& firstName, const std::string& lastName) {
    // A person without a row leaves fields, edit state and groups as they were.
    if (!FindStoredPerson(firstName, lastName)) return;
    ShowRecord(ReadPersonRecord(Names()));
    // The stored zone and summer time hold for this person, so a look-up left pending by earlier
    // typing must not replace them.
    lookupPending_ = false;
    SetEditState(esNameFound);
    // Takes the names from the edits, so it has to follow ShowRecord.
    ShowGroups();
}

void TNameDlg::ShowGroups() {
    ListBoxGroups->Clear();
    const std::string first = BtnEditFirstName->Text(), last = BtnEditLastName->Text();
    TZidTable& members = context_.Data->PersonGroups();
    // The empty name selects the table's primary order, in which the rows of one person follow
    // each other.
    members.SetIndexName("");
    // Goes to the first row at or after the two names. If the person has no group, this is another
    // person's row or the end, and the loop stops without adding anything.
    members.FindNearest({first, last});
    for (; !members.Eof() && !(members.Bof() && members.Eof()); members.Next()) {
        if (members.FieldByName("FirstName")->AsString() != first ||
            members.FieldByName("LastName")->AsString() != last)
            break;
        ListBoxGroups->Add(members.FieldByName("GroupName")->AsString());
    }
}

// Decides by the edit state whether the row is written. The result is true on every path, also
// when SavePerson wrote nothing, so it does not tell whether the person was stored.
bool TNameDlg::CommitPerson(bool force) {
    switch (editState_) {
    case esNameFound:
        // Without force a found person counts as unchanged. Callers that must keep every edit pass
        // true, because WireHandlers gives fields such as the address lines no handler that would
        // change the state.
        if (!force) return true;
        break;
    case esNameChanged: break;
    case esNewName:
        // A new person without any name has no key to be stored under; what was typed is passed
        // over.
        if (BtnEditFirstName->Text().empty() && BtnEditLastName->Text().empty()) return true;
        break;
    case esInit: return true;
    }
    // Loading the row again shows what was really stored and renews shownDetails_. After a refused
    // replacement the fields stay as typed.
    if (SavePerson()) LoadPerson(BtnEditFirstName->Text(), BtnEditLastName->Text());
    return true;
}

bool TNameDlg::SavePerson() {
    if (editState_ == esInit) return false;
    const std::string first = BtnEditFirstName->Text(), last = BtnEditLastName->Text();
    // Another stored person of the same names would be overwritten: ask first.
    if ((first != shownFirst_ || last != shownLast_) && FindStoredPerson(first, last)) {
        std::string question =
            context_.Lookup("NameDlg", "ReplacePerson", "\"%s\" is stored already. Replace it?");
        // Only the first "%s" is filled in; a translation without one is shown as it is.
        if (const std::size_t at = question.find("%s"); at != std::string::npos)
            question.replace(at, 2, first + " " + last);
        // Without a way to ask, the answer counts as no: a stored person is never replaced
        // unasked.
        if (!context_.AskYesNo || !context_.AskYesNo(question)) return false;
    }
    TPersonRecord record = FieldsRecord();
    // Names typed over a shown person make a new person: the shown one's
    // address, notes and picture stay with her unless they were edited for
    // the new one.
    const bool another =
        !(shownFirst_.empty() && shownLast_.empty()) && (first != shownFirst_ || last != shownLast_);
    // With Anna shown and "Eva" typed over her name, Eva's row gets no address, notes or picture
    // if these are untouched. A single edited detail keeps them all, since the comparison covers
    // the whole set.
    if (another && SameDetails(record, shownDetails_)) ClearDetails(record);
    WritePersonRecord(Names(), record);
    // From here the stored person is the shown one, so saving her again asks no question and
    // clears no details.
    shownFirst_ = first;
    shownLast_ = last;
    SetEditState(esNameFound);
    return true;
}

// ---- charts

void TNameDlg::CopyChart(THoroscope& target, const THoroscope& source) {
    // The chart stays inactive while its data change and takes over the source's state last, when
    // the data are complete.
    target.SetActive(false);
    target.AssignBirthData(source);
    target.SetActive(source.Active());
}

void TNameDlg::SetChartFromFields(THoroscope& chart, bool withNames) {
    // A value the chart refuses leaves the chart as it was.
    THoroscope before;
    // The copy must be taken before the first setter runs, since a later one may throw with half
    // of the values already changed.
    before.AssignBirthData(chart);
    const bool wasActive = chart.Active();
    try {
        chart.SetActive(false);
        // Without names only the data for the calculation are set; this serves the preview, which
        // leaves the slot's person as she is.
        if (withNames) {
            chart.SetFirstName(BtnEditFirstName->Text());
            chart.SetLastName(BtnEditLastName->Text());
            chart.SetSex(RadioMale->Checked() ? "M" : "F");
            chart.SetPlaceName(BtnEditPlace->Text());
            chart.SetStateName(BtnEditState->Text());
        }
        chart.SetLongitude(LongitudeValue());
        chart.SetLatitude(LatitudeValue());
        chart.SetBirthTime(BirthTimeValue());
        chart.SetBirthDate(BirthDateValue());
        chart.SetSummerTime(SummerTimeValue());
        chart.SetZoneTime(ZoneTimeValue());
        // The start of the Gregorian calendar differs from country to country, so it is found from
        // the state, the town and the date.
        chart.SetGregorianStart(
            context_.Data->GregorianStartFor(BtnEditState->Text(), BtnEditPlace->Text(), BirthDateValue()));
        chart.SetTimeUnknown(CheckBoxUnknownTime->Checked());
        if (context_.Setup && context_.Setup->UseTempHouseSystem &&
            context_.Setup->TempHouseSystem != chart.HouseSystem())
            chart.SetHouseSystem(std::uint8_t(context_.Setup->TempHouseSystem));
        // No reset of the house system here: a polar chart's Equal houses do not
        // stick to the chart (it falls back for itself only), and Equal houses
        // chosen by the user stay chosen.
        chart.SetActive(true);
    } catch (const EHoroscopeException& e) {
        // Taken inactive again before the old data return, in the same order as in CopyChart. The
        // message is shown here and the exception passed on, so callers have only to stop and need
        // no message of their own.
        chart.SetActive(false);
        chart.AssignBirthData(before);
        chart.SetActive(wasActive);
        if (context_.ShowMessage) context_.ShowMessage(e.what());
        throw;
    }
}

void TNameDlg::StoreSlotChart() {
    const int slot = slots_.CurrentSlot();
    SetChartFromFields(SlotChart(slot), true);
    // Not reached if the chart refused the values, so a slot does not become loaded by a failed
    // attempt.
    slots_.SetSlotLoaded(slot, true);
}

// ---- partner buttons, tabs and the buttons

void TNameDlg::UserNumClick(int slot) {
    if (slot < 1 || slot > TChartSlots::SlotCount) return;
    const int current = slots_.CurrentSlot();
    // The first name decides whether there is a person to store. With only a last name the slot is
    // left without storing anything.
    if (!BtnEditFirstName->Text().empty()) {
        if (!DateIsValid()) {
            context_.Inform(context_.Text(444));
            PressPartner(current);
            return;
        }
        // The chart checks the values before the row keeps them.
        try {
            StoreSlotChart();
        } catch (const EHoroscopeException&) {
            PressPartner(current);
            return;
        }
        // Forced, since an edited address or note may leave the state at esNameFound.
        CommitPerson(true);
    }
    // Moved only now, because StoreSlotChart writes to the current slot: moved earlier, the old
    // person would land in the new slot.
    slots_.SetCurrentSlot(slot);
    PressPartner(slot);
    THoroscope& chart = SlotChart(slot);
    ShowPreview(slot);
    if (!slots_.SlotLoaded(slot)) {
        // An empty slot starts on the page where its birth data is typed.
        ClearFields();
        tabGuard_ = true;
        TabSet1->SetTabIndex(0);
        tabGuard_ = false;
        SetEditState(esInit);
        // Slot 0 stands for no chart and empties the wheel.
        ShowPreview(0);
        return;
    }
    // A loaded chart without any name cannot be traced to a row and is treated like an empty slot.
    if (chart.FirstName().empty() && chart.LastName().empty()) {
        ClearFields();
        tabGuard_ = true;
        TabSet1->SetTabIndex(0);
        tabGuard_ = false;
        chart.SetActive(false);
        SetEditState(esInit);
        return;
    }
    std::string first = chart.FirstName(), last = chart.LastName();
    if (!FindStoredPerson(first, last)) {
        // The chart's names may be cut: take the names kept for this slot.
        TZidTable& current = CurrentNames();
        // ButtonOKClick writes one row for each loaded slot in slot order, so the position gives
        // the slot: slot 3 is two steps past the first row. If the rows run out, the chart's own
        // names stand.
        current.First();
        for (int k = 1; k < slot && !current.Eof(); ++k) current.Next();
        if (!current.Eof()) {
            first = current.FieldByName("FirstName")->AsString();
            last = current.FieldByName("LastName")->AsString();
        }
    }
    if (FindStoredPerson(first, last)) {
        ShowRecord(ReadPersonRecord(Names()));
        SetEditState(esNameFound);
        ShowGroups();
        // The row's zone and summer time stand, as in LoadPerson, so a pending look-up is dropped.
        lookupPending_ = false;
    }
}

void TNameDlg::TabSet1Change(int newTab) {
    auto showPage = [this](int page) {
        for (int p = 0; p < PageCount; ++p) Pages[std::size_t(p)]->SetVisible(p == page);
    };
    if (tabGuard_) {
        showPage(newTab);
        return;
    }
    // The first page, where the date is typed, is always open to the user.
    if (!DateIsValid() && newTab != 0) {
        // The tab set already points at the refused tab. It is set back to the index of the page
        // still visible, and the guard keeps this from starting another check.
        tabGuard_ = true;
        TabSet1->SetTabIndex(
            int(std::find_if(Pages.begin(), Pages.end(), [](TWinControl* p) { return p->Visible(); }) -
                Pages.begin()));
        tabGuard_ = false;
        // Holds back one message only: the flag is taken down as it is used, and the next refusal
        // is reported again.
        if (swallowRefusal_)
            swallowRefusal_ = false;
        else if (context_.ShowMessage)
            context_.ShowMessage(context_.Text(444));
        return;
    }
    // Reached only for page 0. An invalid date cannot go into the chart, so the page is shown and
    // the chart and wheel stay as they are.
    if (!DateIsValid()) {
        showPage(newTab);
        return;
    }
    // The preview works on the dialog's own chart: Cancel must undo nothing.
    try {
        // The names are left out, since this is no storing. If the chart refuses,
        // SetChartFromFields has restored it and shown the message, and the page changes all the
        // same.
        SetChartFromFields(SlotChart(slots_.CurrentSlot()), false);
    } catch (const EHoroscopeException&) {}
    showPage(newTab);
    if (lookupPending_) LookupZoneAndSummer();
    ShowPreview(slots_.CurrentSlot());
}

void TNameDlg::ShowPicture(const std::string& bytes) {
    TBitmap& picture = Image1->Picture();
    // The old picture goes first, so empty bytes leave the control with none.
    picture.SetSize(0, 0);
    if (!bytes.empty()) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        // Writing left the position at the end; the bitmap has to be read from the start.
        stream.SetPosition(0);
        try {
            picture.LoadFromStream(stream);
        } catch (const std::exception&) {
            // A stored picture that cannot be read shows as none.
            picture.SetSize(0, 0);
        }
    }
    // A picture no larger than 4 by 4 counts as none for the button.
    ButtonRemovePicture->SetEnabled(picture.Width() > 4 || picture.Height() > 4);
    // Centres the picture in the panel: one of 100 by 50 in the panel of 320 by 214 is put at 110,
    // 82. The control keeps a size of at least 1 by 1 without a picture.
    Image1->SetBounds((PanelPicture->Width() - picture.Width()) / 2,
                      (PanelPicture->Height() - picture.Height()) / 2, std::max(1, picture.Width()),
                      std::max(1, picture.Height()));
    Image1->PictureChanged();
}

void TNameDlg::ButtonInsertPictureClick() {
    TBitmap taken;
    if (!ClipboardGetBitmap(taken)) {
        MessageBeep(0);
        // If the language has no text for this, the beep is the only answer.
        if (!context_.Text(1073).empty() && context_.ShowMessage) context_.ShowMessage(context_.Text(1073));
        return;
    }
    // A picture the person row cannot keep is refused here, not lost at saving.
    if (taken.Width() > MaxPictureSize || taken.Height() > MaxPictureSize) {
        if (context_.Text(1081).empty())
            MessageBeep(0);
        else if (context_.ShowMessage)
            context_.ShowMessage(context_.Text(1081));
        return;
    }
    TMemoryStream bytes;
    taken.SaveToStream(bytes);
    // Goes through the same bytes that a stored picture would, so the user sees at once what can
    // be read back.
    ShowPicture(std::string(reinterpret_cast<const char*>(bytes.Memory()), std::size_t(bytes.Size())));
    MarkChanged();
}

void TNameDlg::ButtonRemovePictureClick() {
    // Returning here also keeps the clipboard's content when there is nothing to remove.
    if (Image1->Picture().GetEmpty()) return;
    // The picture is put on the clipboard before it is cleared, so Insert can bring it back.
    ClipboardSetBitmap(Image1->Picture());
    ShowPicture("");
    MarkChanged();
}

void TNameDlg::ShowPreview(int slot) {
    // The slot is tested first, because slot 0 has no chart to ask. The wheel keeps a pointer to
    // the dialog's own chart, so that chart must exist as long as the wheel may draw it.
    THoroscope* chart = slot >= 1 && SlotChart(slot).Active() ? &SlotChart(slot) : nullptr;
    Wheel1->SetHoroscope(chart);
    Wheel1->Invalidate();
}

// Works in stages: the current person is stored, the number of loaded slots checked, the working
// charts copied to the main window, a couple linked, the list of current names rewritten and the
// main window told. Nothing in the main window's charts changes before the check has passed.
void TNameDlg::ButtonOKClick() {
    if (!BtnEditFirstName->Text().empty()) {
        if (!DateIsValid()) {
            context_.Inform(context_.Text(444));
            PressPartner(slots_.CurrentSlot());
            return;
        }
        try {
            StoreSlotChart();
        } catch (const EHoroscopeException&) { return; }
        CommitPerson(true);
    }
    // Each loaded flag adds 1. No loaded slot is accepted and empties the main charts, two make a
    // couple, and more are passed on without links between them.
    int loaded = 0;
    for (int k = 1; k <= TChartSlots::SlotCount; ++k) loaded += slots_.SlotLoaded(k);
    // One person makes no couple: refuse before the main window changes.
    if (loaded == 1) {
        if (context_.ShowMessage) context_.ShowMessage(context_.Text(1201));
        // The dialog stays open, so a second person can be added; the first one's row has already
        // been written.
        return;
    }
    std::vector<std::string> firstNames;
    for (int k = 1; k <= TChartSlots::SlotCount; ++k) {
        THoroscope& main = slots_.SlotChart(k);
        if (slots_.SlotLoaded(k)) {
            CopyChart(main, SlotChart(k));
            main.SetActive(false);
            // A link from an earlier couple must not outlive it, so each chart starts without a
            // partner and only a new couple is linked below.
            main.SetPartner(nullptr);
            main.SetActive(SlotChart(k).Active());
            firstNames.push_back(SlotChart(k).FirstName());
        } else {
            main.SetActive(false);
            main.SetFirstName("");
            main.SetLastName("");
        }
    }
    if (loaded == 2) {
        THoroscope &one = slots_.SlotChart(1), &two = slots_.SlotChart(2);
        // Each chart is linked while it is inactive and its partner is active. The first one
        // became active before the second had its partner, so it is switched off and on once more
        // at the end to take in the finished second chart.
        one.SetActive(false);
        two.SetActive(true);
        one.SetPartner(&two);
        one.SetActive(true);
        two.SetActive(false);
        two.SetPartner(&one);
        two.SetActive(true);
        one.SetActive(false);
        one.SetActive(true);
    }
    TZidTable& current = CurrentNames();
    // Each Delete removes the row the table stands on, until beginning and end coincide and the
    // table is empty.
    for (current.First(); !(current.Bof() && current.Eof());) current.Delete();
    for (int k = 1; k <= TChartSlots::SlotCount; ++k) {
        // Skipped slots leave no gap, and the rows keep the order of the slots, which UserNumClick
        // counts on when it looks for a slot's names.
        if (!slots_.SlotLoaded(k)) continue;
        current.Append();
        current.FieldByName("FirstName")->SetAsString(SlotChart(k).FirstName());
        current.FieldByName("LastName")->SetAsString(SlotChart(k).LastName());
        current.Post();
    }
    // Comes last, when charts, links and stored names are complete, since the main window rebuilds
    // its windows from them.
    slots_.ChartsChanged(firstNames);
    SetModalResult(mrOk);
}

void TNameDlg::ButtonCancelClick() {
    // The main charts were not touched before OK, so they tell which slots are loaded. Person rows
    // and group entries already written are not taken back.
    for (int k = 1; k <= TChartSlots::SlotCount; ++k) slots_.SetSlotLoaded(k, slots_.SlotChart(k).Active());
    slots_.SetCurrentSlot(savedSlot_);
    SetModalResult(mrCancel);
}

void TNameDlg::ButtonCleanClick() {
    // Changed or new names are saved before the fields go; a found person whose state did not
    // change is not written again.
    CommitPerson(false);
    ClearFields();
    SetEditState(esInit);
    // Empties the pressed slot and those after it: with slot 2 pressed, slot 1 keeps its person,
    // with slot 1 pressed all six go.
    for (int k = partnerDown_; k <= TChartSlots::SlotCount; ++k) {
        slots_.SetSlotLoaded(k, false);
        THoroscope& chart = SlotChart(k);
        chart.SetActive(false);
        chart.SetFirstName("");
        chart.SetLastName("");
    }
    tabGuard_ = true;
    TabSet1->SetTabIndex(0);
    // Called directly as well, so that the first page is shown even if the index was 0 before. The
    // guard is still up, so no date is checked on the emptied fields.
    TabSet1Change(0);
    tabGuard_ = false;
}

void TNameDlg::BbEditFirstNameClick(bool firstName) {
    const std::string first = BtnEditFirstName->Text(), last = BtnEditLastName->Text();
    // Up only while the search is open; it is down again before LoadPerson, so a picked person
    // with an unknown time gets the preset hour.
    searchFlag_ = true;
    const TModalResult result = search_.PickPerson(firstName);
    searchFlag_ = false;
    if (result == mrOk)
        LoadPerson(search_.PickedFirstName(), search_.PickedLastName());
    else
        LoadPerson(first, last);
    // A disabled button cannot take the focus, and OK is disabled while the dialog is empty.
    if (ButtonOK->Enabled()) ButtonOK->SetFocus();
}

// The membership is written to the table at once, under the names in the fields, and Cancel does
// not undo it.
void TNameDlg::ButtonInsertGroupClick() {
    if (search_.PickGroup() != mrOk) return;
    const std::string group = search_.PickedText();
    if (group.empty()) return;
    // A group already listed is not added a second time.
    for (const auto& item : ListBoxGroups->ItemList())
        if (item == group) return;
    TZidTable& members = context_.Data->PersonGroups();
    members.Append();
    members.FieldByName("FirstName")->SetAsString(BtnEditFirstName->Text());
    members.FieldByName("LastName")->SetAsString(BtnEditLastName->Text());
    members.FieldByName("GroupName")->SetAsString(group);
    members.Post();
    ListBoxGroups->Add(group);
}

void TNameDlg::ButtonRemoveGroupClick() {
    const int index = ListBoxGroups->ItemIndex();
    if (index < 0) return;
    TZidTable& members = context_.Data->PersonGroups();
    members.SetIndexName("");
    // The full key of first name, last name and group finds exactly one membership; without a
    // match nothing is deleted and the list is just read again.
    if (members.FindKey({BtnEditFirstName->Text(), BtnEditLastName->Text(), ListBoxGroups->Items(index)}))
        members.Delete();
    ShowGroups();
    // The selection stays at the same place, now the next group. After the last of three is
    // removed, index 2 becomes 1; an emptied list gives -1, no selection.
    ListBoxGroups->SetItemIndex(std::min(index, ListBoxGroups->Count() - 1));
}
