#pragma once
// TNameDlg: the person dialog. It keeps one chart per partner slot, edits
// the birth data of the slot whose partner button is down, stores persons
// in NAME, assigns them to groups, and on OK hands the chosen persons to the
// main window (TChartSlots): it copies its charts into the main window's
// slots, links the partners of a couple, rewrites CurrNAME and lets the main
// window refresh its chart windows. The birth place is completed from the
// atlas and turns into coordinates, zone and summer time for the birth
// moment.
//
// Everything the user changes lives in the dialog's own charts until OK, so
// Cancel and Escape leave the main window's charts as they were. A value a
// chart refuses leaves that chart as it was (its data and its Active).

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "appdata/local_clock.h"
#include "astro/draw/wheel.h"
#include "astro/horoscope.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/list_controls.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"
#include "ui/persons/chart_slots.h"
#include "ui/persons/person_record.h"
#include "ui/persons/persons_context.h"

class TSearchDlg;
class TZidTable;

enum TEditState { esInit = 0, esNameFound = 1, esNameChanged = 2, esNewName = 3 };

class TNameDlg : public TDialogForm {
public:
    static constexpr int PageCount = 8;

    TNameDlg(const TPersonsContext& context, TChartSlots& slots, TSearchDlg& search);
    ~TNameDlg() override;

    // Above the pages.
    TLabel *Label1, *Label2;
    TEdit *BtnEditFirstName, *BtnEditLastName;
    TButton *BbEditFirstName, *BbEditLastName;
    TLabel* Label19;
    TRadioButton *RadioMale, *RadioFemale;
    TGroupBox* GroupBox1;
    std::array<TButton*, TChartSlots::SlotCount> SpeedButtons{};
    TButton *ButtonOK, *ButtonCancel, *ButtonClean, *ButtonHelp;
    TTabSet* TabSet1;
    std::array<TWinControl*, PageCount> Pages{};
    // Page 0: place, date and time.
    TEdit *BtnEditState, *BtnEditPlace;
    TButton *BbEditState, *BbEditPlace, *bbHereNow;
    TEdit *Edit9, *Edit6, *Edit7, *Edit11, *Edit12, *Edit14;
    TCheckBox* CheckBoxUnknownTime;
    // Page 1: coordinates, zone and summer time.
    TEdit *Edit29, *Edit30, *Edit31, *Edit32, *Edit33, *Edit34;
    TEdit *Edit35, *Edit36, *Edit37, *Edit38, *Edit39;
    TCheckBox *CheckBoxZoneTime, *CheckBoxSummerTime;
    // Page 2: address.
    TEdit *Memo2, *Memo3, *Edit42, *Edit43, *Edit44, *Edit45, *Edit46, *Edit47;
    // Page 3: the picture.
    TPanel* PanelPicture;
    TImage* Image1;
    TButton *ButtonInsertPicture, *ButtonRemovePicture;
    // Page 4: notes.
    TMemo* Memo1;
    // Page 5: groups.
    TListBox* ListBoxGroups;
    TButton *ButtonInsertGroup, *ButtonRemoveGroup;
    // Page 6: the network note.
    TLabel* LabelNetwork;
    // Page 7: the preview wheel of the current slot's chart.
    TWheel* Wheel1;

    TModalResult Execute(bool searchFlag);
    void ApplyLanguage();

    THoroscope& SlotChart(int slot) { return *charts_.at(std::size_t(slot - 1)); }
    TEditState EditState() const { return editState_; }
    int PartnerDown() const { return partnerDown_; }
    const std::string& ZoneRef() const { return zoneRef_; }
    const std::string& SummerRef() const { return summerRef_; }

    // Values of the edits.
    long double BirthDateValue() const;
    long double BirthTimeValue() const;
    long double LatitudeValue() const;
    long double LongitudeValue() const;
    long double ZoneTimeValue();
    long double SummerTimeValue();
    bool DateIsValid() const;
    void ShowCoordinates(int latitude, int longitude);
    void LookupZoneAndSummer();
    TClockOffsets CheckClockChange(const TClockReading& reading, int date, int time);
    void PresetHour();

    // Handlers.
    void UserNumClick(int slot);
    void TabSet1Change(int newTab);
    void ButtonOKClick();
    void ButtonCancelClick();
    void ButtonCleanClick();
    void BbEditFirstNameClick(bool firstName);
    void ButtonInsertPictureClick();
    void ButtonRemovePictureClick();
    void ButtonInsertGroupClick();
    void ButtonRemoveGroupClick();
    void BtnEditStateChange();
    void BtnEditStateExit();
    void BbEditStateClick();
    void BtnEditPlaceChange();
    void BtnEditPlaceExit();
    void BbEditPlaceClick();
    void bbHereNowClick();
    void CheckBoxUnknownTimeClick();
    void CheckBoxZoneTimeClick();
    void CheckBoxSummerTimeClick();

    void LoadPerson(const std::string& firstName, const std::string& lastName);
    void ClearFields();

private:
    TPersonsContext context_;
    TChartSlots& slots_;
    TSearchDlg& search_;
    std::array<std::unique_ptr<THoroscope>, TChartSlots::SlotCount> charts_;
    static constexpr int MaxPictureSize = 300;
    TEditState editState_ = esInit;
    bool stateApplied_ = false;
    bool lookupPending_ = false;
    std::string zoneRef_, summerRef_;
    // The last birth moment told about a clock change, and the offsets it got.
    std::string clockNotice_;
    TClockOffsets clockChoice_;
    // A date the birth place's clock jumped over (YYYYMMDD), 0 when none.
    int missingDate_ = 0;
    TPersonRecord shownDetails_;                 // the fields as the shown person's record left them
    std::string declinedState_, declinedPlace_;  // unknown names the user chose not to add
    std::string namesakeTaken_;                  // the town last picked among namesakes
    bool tabGuard_ = false;
    bool swallowRefusal_ = true;
    bool searchFlag_ = false;
    int savedSlot_ = 1;
    int partnerDown_ = 1;
    int filling_ = 0;         // the dialog itself sets the edits
    int completionList_ = 0;  // what the search dialog's list holds: 1 states, 2 towns
    // The town as the user typed it and as the completion showed it: the
    // completion is a suggestion while typing, never taken on leaving.
    std::string placeTyped_, placeCompleted_;
    std::string shownFirst_, shownLast_;  // the stored person the fields came from

    TZidTable& Names();
    TZidTable& CurrentNames();
    void BuildControls();
    void WireHandlers();
    void SetEditState(TEditState state);
    void MarkChanged();
    void PressPartner(int slot);
    TPersonRecord FieldsRecord();
    void ShowRecord(const TPersonRecord& person);
    void ShowGroups();
    bool TakePlace(const std::string& stateId, const std::string& name);
    void OfferClosestPlaces(const std::string& stateId, const std::string& typed);
    bool OfferNamesakes(const std::string& stateId, const std::string& typed);
    std::string CoordinatesText(int latitude, int longitude) const;
    void ShowPreview(int slot);
    void ShowPicture(const std::string& bytes);
    bool CommitPerson(bool force);
    bool SavePerson();
    void StoreSlotChart();
    void SetChartFromFields(THoroscope& chart, bool withNames);
    static void CopyChart(THoroscope& target, const THoroscope& source);
    bool FindStoredPerson(const std::string& first, const std::string& last);
    std::string WestLetter() const;
    std::string EastLetter() const;
    bool ClampEdit(TEdit& edit, int low, int high);
    void DateTimeExit(TEdit& edit, int low, int high);
    void CompleteFrom(TEdit& edit);
    bool FindState(const std::string& name, std::string& stateId);
    void StoredPlaceNames(std::string& state, std::string& town);
    std::string ShownStateName(const std::string& storedName);
    void UsePlaceRow();
    void WriteOffset(long double offset, TEdit& hours, TEdit& minutes, TEdit* letter);
};
