#pragma once

#include "platform/gui/dialog_form.h"
#include "platform/gui/std_controls.h"

class TIsamSession;

// The dialog in which the user edits a session's table passwords when a
// table needs one and the application has no password handler. Enter
// presses OK (when enabled), Escape Cancel.
class TIsamPasswordDialog : public TDialogForm {
public:
    explicit TIsamPasswordDialog(TIsamSession* session);

    TGroupBox* GroupBox1;
    TEdit* Edit;
    TButton* AddButton;
    TButton* RemoveButton;
    TButton* RemoveAllButton;
    TButton* OKButton;
    TButton* CancelButton;

    void EditChange();
    void AddButtonClick();
    void RemoveButtonClick();
    void RemoveAllButtonClick();
    void OKButtonClick();

private:
    TIsamSession* session_;
    bool passwordAdded_ = false;
};

// Shows the dialog modally for the session; true when it closed with OK.
bool ShowSessionPasswordDialog(TIsamSession* session);

// Places a dialog of the components in the middle of the screen's work area.
void CenterOnScreen(TDialogForm& form);
