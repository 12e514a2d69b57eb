#pragma once

#include "platform/gui/forms.h"
#include "platform/gui/std_controls.h"

class TIsamSession;

// The dialog in which the user edits a session's table passwords when a
// table needs one and the application has no password handler.
class TIsamPasswordDialog : public TForm {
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
