#pragma once
// TExtDlg: the program's small modal message box with a picture, a wrapped
// text and up to three buttons. One instance serves every call: made at the
// first call and kept until the program ends (FreeMessageDialog).

#include <string>

#include "platform/gui/dialog_form.h"
#include "platform/gui/text_controls.h"

class TExtDlg : public TDialogForm {
public:
    TExtDlg();
    TImage* Image1;
    TLabel* Label1;
    TButton *Button1, *Button2, *Button3;
    // The picture shows the information icon (else the form's own picture).
    bool ShowsInformationIcon() const { return informationIcon_; }
    void ShowInformationIcon();

private:
    bool informationIcon_ = false;
};

// True exactly when the user answers Yes.
bool AskYesNo(const std::string& text);
// The modal result: OK, or Cancel after Escape. The caption is not shown.
int ShowInformation(const std::string& text, const std::string& caption);
// The shared dialog, when a call has made it.
TExtDlg* MessageDialog();
void FreeMessageDialog();
