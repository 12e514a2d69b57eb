#pragma once
// TSetNowDlg: the moment the program treats as "now". Its date and time
// fields follow the clock every second until the user edits one; OK writes
// them into the decimal-code settings file "Dudoz.Bin" of the program folder
// (section "main", keys HereDay .. HereHour, all in decimal-code form), from
// which the settings read the moment. A date that does not exist (31
// February) is refused on OK with a beep, the day field focused and nothing
// written.

#include <array>
#include <functional>

#include "platform/gui/dialog_form.h"
#include "platform/gui/timer.h"

class TEdit;
class TLabel;
class TButton;
class TGroupBox;
class TLanguage;

class TSetNowDlg : public TDialogForm {
public:
    // language: captions by number (null: the design's English ones).
    explicit TSetNowDlg(TLanguage* language = nullptr);

    TGroupBox* GroupBox1;
    TLabel *Label1, *Label2, *Label3;
    std::array<TLabel*, 6> FieldLabels{};
    TEdit *Edit2, *Edit4, *Edit6, *Edit8, *Edit10, *Edit12;
    TButton *ButtonOK, *ButtonCancel, *ButtonHelp;
    TTimer Timer1;

    // Puts the clock's moment into every field not edited (the second always).
    void Refresh();
    void FormActivate();
    void FormDeactivate();
    void ButtonOKClick();
    // The clock; tests set their own.
    std::function<double()> Clock;

private:
    // year, month, day, hour, minute; the second has none.
    std::array<bool, 5> edited_{};
    bool write_ = true;
    bool refreshing_ = false;
};
