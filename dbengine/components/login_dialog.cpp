/*
 * Builds a modal login form and hands back what was typed into it. ShowRemoteLoginDialog makes the
 * dialog as a local object, waits in ShowModal for one of the two buttons to set the modal result,
 * and reads the edits while the dialog still exists. Centring is shared with the password dialog
 * through CenterOnScreen.
 */
#include "dbengine/components/login_dialog.h"

#include "dbengine/components/password_dialog.h"

TRemoteLoginDialog::TRemoteLoginDialog(const std::string& serverName, const std::string& userName) {
    SetCaption("Database Login");
    SetBounds(0, 0, 300, 150);
    ServerLabel = new TLabel();
    ServerLabel->SetParent(this);
    ServerLabel->SetCaption("Server: " + serverName);
    ServerLabel->SetBounds(12, 10, 276, 16);
    UserLabel = new TLabel();
    UserLabel->SetParent(this);
    UserLabel->SetCaption("&User name:");
    UserLabel->SetBounds(12, 38, 80, 16);
    UserEdit = new TEdit();
    UserEdit->SetParent(this);
    UserEdit->SetBounds(100, 35, 188, 21);
    UserEdit->SetMaxLength(255);
    UserEdit->SetText(userName);
    PasswordLabel = new TLabel();
    PasswordLabel->SetParent(this);
    PasswordLabel->SetCaption("&Password:");
    PasswordLabel->SetBounds(12, 66, 80, 16);
    PasswordEdit = new TEdit();
    PasswordEdit->SetParent(this);
    PasswordEdit->SetBounds(100, 63, 188, 21);
    PasswordEdit->SetMaxLength(255);
    PasswordEdit->SetPasswordChar('*');
    OKButton = new TButton();
    OKButton->SetParent(this);
    OKButton->SetCaption("OK");
    OKButton->SetBounds(132, 100, 75, 25);
    CancelButton = new TButton();
    CancelButton->SetParent(this);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetBounds(213, 100, 75, 25);
    // Setting the modal result is what ends ShowModal; the handler copies no text itself.
    OKButton->OnClick = [this](TControl*) { SetModalResult(mrOk); };
    CancelButton->OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    KeyPreview = true;
    OnKeyDown = [this](TControl*, int& key, TShiftState) {
        // Keys go through the buttons' Click, so the keyboard and the mouse end the dialog by the
        // same handlers.
        if (key == VK_RETURN) OKButton->Click();
        if (key == VK_ESCAPE) CancelButton->Click();
    };
    CenterOnScreen(*this);
    (userName.empty() ? UserEdit : PasswordEdit)->SetFocus();
}

bool ShowRemoteLoginDialog(const std::string& serverName, std::string& userName, std::string& password) {
    TRemoteLoginDialog dialog(serverName, userName);
    // On any result but mrOk both strings keep the values the caller passed in.
    if (dialog.ShowModal() != mrOk) return false;
    userName = dialog.UserEdit->Text();
    password = dialog.PasswordEdit->Text();
    return true;
}
