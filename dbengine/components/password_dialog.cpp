/*
 * Lets the user add and remove passwords of a session from a small modal form. The button handlers
 * call the session directly, so each change takes effect at once and Cancel does not take it back.
 * EditChange decides which buttons are enabled from the edit's text and from passwordAdded_, which
 * remembers an addition made while the dialog is open. CenterOnScreen lives here too and serves
 * other dialogs.
 */
#include "dbengine/components/password_dialog.h"

#include "dbengine/components/isam_session.h"
#include "platform/gui/screen_area.h"

TIsamPasswordDialog::TIsamPasswordDialog(TIsamSession* session) : session_(session) {
    SetCaption("Enter password");
    SetBounds(0, 0, 283, 159);
    GroupBox1 = new TGroupBox();
    GroupBox1->SetParent(this);
    GroupBox1->SetCaption("Password");
    GroupBox1->SetBounds(8, 6, 265, 81);
    Edit = new TEdit();
    Edit->SetParent(GroupBox1);
    Edit->SetBounds(12, 20, 241, 21);
    Edit->SetPasswordChar('*');
    AddButton = new TButton();
    AddButton->SetParent(GroupBox1);
    AddButton->SetCaption("&Add");
    AddButton->SetBounds(12, 48, 75, 25);
    RemoveButton = new TButton();
    RemoveButton->SetParent(GroupBox1);
    RemoveButton->SetCaption("&Remove");
    RemoveButton->SetBounds(95, 48, 75, 25);
    RemoveAllButton = new TButton();
    RemoveAllButton->SetParent(GroupBox1);
    RemoveAllButton->SetCaption("Re&move all");
    RemoveAllButton->SetBounds(178, 48, 75, 25);
    OKButton = new TButton();
    OKButton->SetParent(this);
    OKButton->SetCaption("&OK");
    OKButton->SetBounds(115, 98, 75, 25);
    CancelButton = new TButton();
    CancelButton->SetParent(this);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetBounds(198, 98, 75, 25);

    // Matches the state EditChange would give for an empty edit with nothing added yet.
    AddButton->SetEnabled(false);
    RemoveButton->SetEnabled(false);
    OKButton->SetEnabled(false);
    Edit->OnChange = [this](TControl*) { EditChange(); };
    AddButton->OnClick = [this](TControl*) { AddButtonClick(); };
    RemoveButton->OnClick = [this](TControl*) { RemoveButtonClick(); };
    RemoveAllButton->OnClick = [this](TControl*) { RemoveAllButtonClick(); };
    OKButton->OnClick = [this](TControl*) { OKButtonClick(); };
    CancelButton->OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    KeyPreview = true;
    OnKeyDown = [this](TControl*, int& key, TShiftState) {
        if (key == VK_RETURN) OKButton->Click();
        if (key == VK_ESCAPE) CancelButton->Click();
    };
    CenterOnScreen(*this);
}

// OK stays enabled on an empty edit once a password was added: after adding "abc" the edit is
// cleared, hasText is false and passwordAdded_ true, so only Add and Remove are disabled.
void TIsamPasswordDialog::EditChange() {
    bool hasText = !Edit->Text().empty();
    AddButton->SetEnabled(hasText);
    RemoveButton->SetEnabled(hasText);
    OKButton->SetEnabled(hasText || passwordAdded_);
}

void TIsamPasswordDialog::AddButtonClick() {
    if (!AddButton->Enabled()) return;
    session_->AddPassword(Edit->Text());
    // Must be set before EditChange runs below, or OK would be disabled along with the emptied
    // edit.
    passwordAdded_ = true;
    Edit->SetText("");
    EditChange();
    Edit->SetFocus();
}

void TIsamPasswordDialog::RemoveButtonClick() {
    if (!RemoveButton->Enabled()) return;
    session_->RemovePassword(Edit->Text());
    Edit->SetText("");
    Edit->SetFocus();
}

// Needs no text, so it has no enabled check, and it leaves what is typed in the edit alone.
void TIsamPasswordDialog::RemoveAllButtonClick() {
    session_->RemoveAllPasswords();
    Edit->SetFocus();
}

// The form must have its final size already. In a work area at 0,0 of 1920 by 1040, a form of 300
// by 150 lands at 810,445; adding Left and Top covers areas that start elsewhere.
void CenterOnScreen(TDialogForm& form) {
    TRect area = ScreenWorkArea();
    form.SetBounds(area.Left + (area.Width() - form.Width()) / 2,
                   area.Top + (area.Height() - form.Height()) / 2, form.Width(), form.Height());
}

void TIsamPasswordDialog::OKButtonClick() {
    // The Enter key calls Click whatever the button's state, so the check is repeated here.
    if (!OKButton->Enabled()) return;
    // An empty edit after earlier additions adds nothing more.
    if (!Edit->Text().empty()) session_->AddPassword(Edit->Text());
    SetModalResult(mrOk);
}

bool ShowSessionPasswordDialog(TIsamSession* session) {
    TIsamPasswordDialog dialog(session);
    return dialog.ShowModal() == mrOk;
}
