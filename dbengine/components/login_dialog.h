#pragma once

#include <string>

#include "platform/gui/dialog_form.h"
#include "platform/gui/std_controls.h"

// The dialog that asks for the user name and password of a remote session
// when the server refuses a login, or the session has none, and the
// application has no login handler. The name comes filled in; Enter presses
// OK, Escape Cancel.
class TRemoteLoginDialog : public TDialogForm {
public:
    TRemoteLoginDialog(const std::string& serverName, const std::string& userName);

    TLabel* ServerLabel;
    TLabel* UserLabel;
    TEdit* UserEdit;
    TLabel* PasswordLabel;
    TEdit* PasswordEdit;
    TButton* OKButton;
    TButton* CancelButton;
};

// Shows the dialog modally; true (with the texts written back) when it
// closed with OK.
bool ShowRemoteLoginDialog(const std::string& serverName, std::string& userName, std::string& password);
