#pragma once
// TAboutForm: the about box (TAboutForm2 for the start-up language "GR"):
// the product's title, a line about the program and the OK button. Its
// technical-support panel is hidden. Ctrl+Alt+F6, or a right click on the OK
// button, tells the makers' credits in a message box. Its captions come from
// the language dictionary, English where the dictionary has none.

#include <functional>
#include <string>

#include "platform/gui/dialog_form.h"

class TButton;
class TLabel;
class TPanel;

class TAboutForm : public TDialogForm {
public:
    TAboutForm();
    TPanel *Panel1, *Panel2;
    TLabel *ProductName, *Comments;
    TButton* Button1;
    // The credits box; the program's message box unless a test sets another.
    std::function<void(const std::string& text)> ShowCredits;
    static std::string CreditsText();
    // The dictionary's text of a key, else the English default.
    using TLookup = std::function<std::string(const std::string& key, const std::string& english)>;
    virtual void ApplyLanguage(const TLookup& lookup);
};

class TAboutForm2 : public TAboutForm {
public:
    TAboutForm2();
    void ApplyLanguage(const TLookup& lookup) override;
};

// Shows the about box of the start-up language, modally.
void ShowAboutBox(const std::string& startupLanguage, const TAboutForm::TLookup& lookup);
