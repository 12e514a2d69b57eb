#pragma once
// TFormTips: the tip of the day. The tips are the rows of the Tips table of
// the current language, drawn at random ("Next Tip" never repeats the tip just
// shown when there are more than two). Whether a tip shows at start is the
// key "TipOfDay" of section "System" in "roz2.Ini" of the program folder
// (default true); closing the window writes it as the opposite of the check
// box. An empty Tips table shows no tip.

#include <memory>

#include "platform/gui/dialog_form.h"

class TButton;
class TCheckBox;
class TDataCollection;
class TImage;
class TIniFile;
class TLabel;
class TLanguage;
class TMemo;
class TPanel;
class TZidTable;

class TFormTips : public TDialogForm {
public:
    TFormTips(TDataCollection& data, TZidTable& tips, TIniFile& switchFile, TLanguage* language);

    TPanel* Panel1;
    TImage* Image1;  // the product picture
    TLabel* Label1;
    TMemo* Memo1;
    TCheckBox* CheckBox1;
    TButton *BitBtn1, *Button1;

    // Shows tip n (0-based row) in Memo1.
    void ShowTip(int n);
    void BitBtn1Click();
    int LastTip() const { return lastTip_; }
    int TipCount() const { return count_; }

private:
    TDataCollection& data_;
    TZidTable& tips_;
    TIniFile& switchFile_;
    int lastTip_ = -1;
    int count_ = 0;
};

// The tip at start (only when "TipOfDay" holds true) and from the Help menu
// (always). Nothing shows when the Tips table is empty or cannot open.
void ShowTipOfTheDay(TDataCollection& data, TLanguage* language);
void ShowTipOfTheDayNow(TDataCollection& data, TLanguage* language);
