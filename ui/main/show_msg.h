#pragma once
// The program's own message boxes: TShowMsg (a picture, the text, one or two
// buttons) behind MessageOk, MessageOkCancel and MessageYesNo, and the memo
// message window TfrmMessage with an optional web button. Button captions
// are numbered language strings (the buttons' tags), so every box speaks the
// user's language. Each routine is modal and returns the modal result:
// OK 1, Cancel 2, Yes 6, No 7; closing a box otherwise gives Cancel.

#include <string>

#include "platform/gui/dialog_form.h"
#include "platform/gui/text_controls.h"

class TLanguage;

// The string table that translates the boxes (none: the design captions).
void SetMessageLanguage(const TLanguage* language);
// The maker's home page, opened by the web button.
extern const char* const MakerWebAddress;
// The web copy of the manual, offered when the manual is not installed.
extern const char* const ManualWebAddress;

class TShowMsg : public TDialogForm {
public:
    TShowMsg();
    TPanel* Panel1;  // left, the picture
    TImage* Image1;
    TPanel* Panel2;  // bottom, the buttons
    TButton* Button1;
    TButton* Button2;
    TMemo* msgText;
    void SetText(const std::string& text);
};

class TfrmMessage : public TDialogForm {
public:
    TfrmMessage();
    TPanel* Panel1;
    TMemo* Memo1;
    TButton* BitBtn1;  // "Connect to Web"
    TButton* BitBtn2;  // OK
    TButton* BitBtn3;  // Cancel
};

int MessageOk(const std::string& text, const std::string& caption);
int MessageOkCancel(const std::string& text, const std::string& caption);
int MessageYesNo(const std::string& text, const std::string& caption);
int MessageWithWebButton(const std::string& caption, const std::string& text, bool web);
// Open a web page in the desktop's browser, or a local file in the desktop's
// program for its kind. When nothing takes it the user is told so in a
// message box that names the address or the file, to be opened by hand.
// Answer whether it was opened.
bool OpenWebPage(const std::string& address);
bool OpenLocalFile(const std::string& path);
// The box of the running routine (null when none is open); tests read it.
TShowMsg* ShowMsg();
TfrmMessage* FrmMessage();
