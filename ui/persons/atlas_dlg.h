#pragma once
// TAtlasDlg: the editor of the atlas tables. Page 0 edits a state and its
// bounds (STATES), page 1 a town with its coordinates and its zone and
// summer-time definitions (PLACES), page 2 a time-zone definition with the
// history of its offsets (ZONEID, ZONE), page 3 a summer-time definition
// with the history of its rules (SUMMERID, SUMMER). States and towns are
// written by Save; history entries at once by Add and Delete.
//
// New ids of states and definitions are the largest stored id, taken as a
// number, plus one, and never below 1001. The histories held in memory are
// bounded: 50 zone entries and 500 summer-time entries; later rows are not
// loaded. A stored entry whose date or time is no calendar value is listed
// as its digits.

#include <array>
#include <string>
#include <vector>

#include "platform/gui/dialog_form.h"
#include "platform/gui/list_controls.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"
#include "ui/persons/persons_context.h"

class TSearchDlg;
class TZidTable;

class TAtlasDlg : public TDialogForm {
public:
    static constexpr int PageCount = 4;
    static constexpr std::size_t MaxZoneEntries = 50, MaxSummerEntries = 500;

    TAtlasDlg(const TPersonsContext& context, TSearchDlg& search);

    TButton *ButtonClean, *ButtonSave, *ButtonClose;
    TTabSet* TabSet1;
    std::array<TWinControl*, PageCount> Pages{};
    // The labels of the five rows of each page.
    std::array<std::array<TLabel*, 5>, PageCount> RowLabels{};
    // Page 0.
    TEdit* BtnEditState;
    TButton* bbEditState;
    TEdit *Edit3, *Edit5, *Edit7, *Edit9, *Edit11, *Edit13, *Edit15, *Edit17, *Edit19, *Edit21, *Edit23,
        *Edit25;
    // Page 1.
    TEdit* BtnEditPlace;
    TButton* bbEditPlace;
    TEdit *Edit28, *Edit30, *Edit32, *Edit34, *Edit36, *Edit38;
    TEdit *BtnEditZoneTime1, *BtnEditSummerTime1;
    TButton *bbEditZoneTime1, *bbEditSummerTime1;
    // Page 2.
    TEdit* BtnEditZoneTime2;
    TButton* bbEditZoneTime2;
    TEdit *Edit43, *Edit45, *Edit47;
    TListBox* ListBoxZoneTimes;
    TButton *BitBtnAddZone, *BitBtnDelZone;
    TEdit *Edit50, *Edit52, *Edit54, *Edit56, *Edit58, *Edit60;
    // Page 3.
    TEdit* BtnEditSummerTime2;
    TButton* bbEditSummerTime2;
    TListBox* ListBoxSummerTimes;
    TButton *BitBtnAddSummer, *BitBtnDelSummer;
    TEdit *Edit64, *Edit66, *Edit68, *Edit70, *Edit72, *Edit74, *Edit76;

    void ApplyLanguage();
    // The person dialog's state to be created: shown on the next activation
    // in place of the table's first state.
    void PresetState(const std::string& name);

    void FormActivate();
    void TabSet1Change(int page);
    void ClearPage(int page);
    void SavePage();
    void ShowState(const std::string& name);
    void ShowPlace(const std::string& stateName, const std::string& placeName);
    void bbEditStateClick();
    void bbEditPlaceClick();

    // Histories.
    struct TZoneEntry {
        int StartDate = 0, Offset = 0;
        int StartTime = 0;  // HHMM of the change on its day, by the clock before it
    };
    struct TSummerEntry {
        int FromDate = 0, FromTime = 0, TimeDiff = 0;
    };
    const std::vector<TZoneEntry>& ZoneHistory() const { return zoneHistory_; }
    const std::vector<TSummerEntry>& SummerHistory() const { return summerHistory_; }
    void LoadZoneHistory(const std::string& name);
    void FillZoneHistoryList();
    void ShowZoneEntry(int index);
    void BitBtnAddZoneClick();
    void BitBtnDelZoneClick();
    void SaveZone(const std::string& name);
    void LoadSummerHistory(const std::string& name);
    void FillSummerHistoryList();
    void ShowSummerEntry(int index);
    void BitBtnAddSummerClick();
    void BitBtnDelSummerClick();
    void SaveSummerTime(const std::string& name);
    std::string SummerIDOfName(const std::string& name);

private:
    TPersonsContext context_;
    TSearchDlg& search_;
    int page_ = 0;
    bool presetPending_ = false;
    std::vector<TZoneEntry> zoneHistory_;
    std::vector<TSummerEntry> summerHistory_;
    std::string zoneId_, summerId_;

    void BuildControls();
    void WireChecks();
    std::string Letter(int coordinate, bool latitude) const;
    void ShowCoordinate(int value, bool latitude, TEdit* degrees, TEdit* minutes, TEdit* letter);
    int CoordinateOf(TEdit* degrees, TEdit* minutes, TEdit* letter, bool latitude) const;
    void SaveState();
    void SavePlace();
    bool FindByName(TZidTable& table, const char* fieldList, const char* field, const std::string& name);
    static std::string NewId(TZidTable& table, const char* idField);
    bool Ask(const std::string& text) const;
    void Tell(const std::string& text) const;
};
