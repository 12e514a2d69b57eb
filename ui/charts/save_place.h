#pragma once
// TSavePlaceDlg: adds a town to the atlas while a person is entered. The
// coordinates come from the chart the person dialog shows, the user types the
// town's name and picks its time-zone and summer-time definitions; OK appends
// one PLACES row for the state typed in the person dialog.

#include <functional>
#include <string>

#include "platform/gui/dialog_form.h"
#include "platform/gui/std_controls.h"
#include "ui/interp/toggle_edit.h"

class TDataCollection;
class THoroscope;
class TLanguage;
class TZidTable;

// What the dialog uses of the person dialog and the search dialog.
struct TSavePlaceLinks {
    std::string StateText;                           // the person dialog's state field
    const THoroscope* Chart = nullptr;               // the current slot's chart
    std::function<bool(std::string&)> PickTimeZone;  // true with the picked name
    std::function<bool(std::string&)> PickSummerTime;
    std::function<void(const std::string&)> ShowInformation;  // the message dialog's when empty
};

class TSavePlaceDlg : public TDialogForm {
public:
    TSavePlaceDlg(TDataCollection& data, const TLanguage& language, TSavePlaceLinks links);

    TLabel Label6, Label7, Label8, Label9, Label10;
    TEdit Edit1;  // town name
    // latitude: word, degrees, word, minutes, word, letter; the same for the longitude
    TEdit Edit27, Edit28, Edit29, Edit30, Edit31;
    TToggleEdit Edit32;
    TEdit Edit33, Edit34, Edit35, Edit36, Edit37;
    TToggleEdit Edit38;
    TEdit BtnEditZoneTime1, BtnEditSummerTime1;
    TButton BbEditZoneTime1, bbEditSummerTime1, ButtonOK, ButtonCancel;

    void FormActivate();
    void BbEditZoneTime1Click();
    void bbEditSummerTime1Click();
    void Edit32Toggle();
    void Edit38Toggle();
    void Edit32Exit();
    void Edit38Exit();
    void ButtonOKClick();

private:
    void EnableOk();
    // Keeps degrees and minutes within what a chart accepts; false (after
    // correcting the edits, with a beep) when they were outside.
    bool CoordinatesInRange();
    std::string IdOf(TZidTable& table, const std::string& nameField, const std::string& name,
                     const std::string& idField);
    void Inform(const std::string& text);

    TDataCollection& data_;
    const TLanguage& language_;
    TSavePlaceLinks links_;
};
