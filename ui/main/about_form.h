#pragma once
// TAboutForm: the about box (TAboutForm2 for the start-up language "GR"):
// the product's picture and title, a line about the program and the OK
// button. Its
// technical-support panel is hidden. It tells the program's version, the one
// the build was made as. Ctrl+Alt+F6, or a right click on the OK
// button, tells the makers' credits in a message box. Its captions come from
// the language dictionary, English where the dictionary has none.

#include <functional>
#include <string>

#include "platform/gui/dialog_form.h"

class TButton;
class TImage;
class TLabel;
class TPanel;

class TAboutForm : public TDialogForm {
public:
    TAboutForm();
    TPanel *Panel1, *Panel2;
    TImage* Image1;  // the product picture
    TLabel *ProductName, *Comments, *Version;
    TButton* Button1;
    // Tells the credits: the program's message box.
    virtual void ShowCredits(const std::string& text);
    static std::string CreditsText();
    // The dictionary's text of a key, else the English default.
    using TLookup = std::function<std::string(const std::string& key, const std::string& english)>;
    virtual void ApplyLanguage(const TLookup& lookup);
    // The version line from its text ("Version %s"; %s: the version).
    void SetVersionText(const std::string& format);
};

class TAboutForm2 : public TAboutForm {
public:
    TAboutForm2();
    void ApplyLanguage(const TLookup& lookup) override;
};

// The program's version ("1.0.0").
std::string ProgramVersion();

// Shows the about box of the start-up language, modally; `versionFormat` is
// the version line's text in the user's language.
void ShowAboutBox(const std::string& startupLanguage, const TAboutForm::TLookup& lookup,
                  const std::string& versionFormat);
