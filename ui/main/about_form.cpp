/*
 * Builds the about box in code and fills its texts in stages. The constructor gives the texts
 * English defaults, ApplyLanguage replaces captions through the lookup it is handed, and
 * SetVersionText works the program's version into the version line. ShowAboutBox picks the class
 * by the start-up language and runs these steps in that order before the box is shown modally.
 * Both ways to the credits end in ShowCredits.
 */
#include "ui/main/about_form.h"

#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/place_control.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"
#include "ui/main/product_picture.h"
#include "ui/main/show_msg.h"

namespace {

constexpr int VK_F6 = 117;

#ifndef ZID_VERSION
#error "the build gives the program's version as ZID_VERSION"
#endif

}  // namespace

std::string ProgramVersion() { return ZID_VERSION; }

std::string TAboutForm::CreditsText() {
    return "ZID - astrology for couples\n"
           "Program: the ZID team\n"
           "Towns: GeoNames (CC BY 4.0); time zones: the IANA time-zone database and OpenStreetMap "
           "contributors (ODbL)";
}

TAboutForm::TAboutForm() {
    SetCaption("About ZID");
    SetBounds(0, 0, 360, 264);
    Panel1 = Place<TPanel>(this, 8, 8, 344, 104);
    Panel1->SetColor(clWhite);
    Image1 = Place<TImage>(Panel1, 4, 4, 96, 96);
    ShowProductPicture(*Image1, false);
    ProductName = Place<TLabel>(Panel1, 112, 40, 224, 24);
    ProductName->SetCaption("ZID");
    Comments = Place<TLabel>(this, 16, 124, 328, 60);
    Comments->SetWordWrap(true);
    Comments->SetCaption("Astrology for couples.");
    Version = Place<TLabel>(this, 16, 190, 240, 20);
    SetVersionText("Version %s");
    Panel2 = Place<TPanel>(this, 8, 190, 240, 30);
    Panel2->SetCaption("Technical support");
    Panel2->SetVisible(false);
    Button1 = Place<TButton>(this, 270, 228, 80, 25);
    Button1->SetCaption("OK");
    Button1->Default = true;
    Button1->OnClick = [this](TControl*) { SetModalResult(mrOk); };
    Button1->OnMouseDown = [this](TControl*, TMouseButton button, TShiftState, int, int) {
        if (button == mbRight) ShowCredits(CreditsText());
    };
    KeyPreview = true;
    OnKeyDown = [this](TControl*, int& key, TShiftState shift) {
        if (key == VK_F6 && (shift & ssCtrl) && (shift & ssAlt)) {
            // Zero marks the key as handled, so the focused control does not act on it after the
            // form.
            key = 0;
            ShowCredits(CreditsText());
        }
    };
}

void TAboutForm::SetVersionText(const std::string& format) {
    // An empty format falls back to the default. Only the first %s is replaced: with version
    // 1.0.0, "Version %s" gives "Version 1.0.0", and a bare "Version" gets a space and the number
    // appended.
    std::string text = format.empty() ? "Version %s" : format;
    const std::size_t at = text.find("%s");
    if (at == std::string::npos)
        text += " " + ProgramVersion();
    else
        text.replace(at, 2, ProgramVersion());
    Version->SetCaption(text);
}

void TAboutForm::ApplyLanguage(const TLookup& lookup) {
    SetCaption(lookup("AboutCaption", "About ZID"));
    Comments->SetCaption(lookup("AboutComments", "Astrology for couples."));
    Button1->SetCaption(lookup("OK", "OK"));
}

// The base constructor has already built the controls, so this only replaces the picture and the
// two titles.
TAboutForm2::TAboutForm2() {
    ShowProductPicture(*Image1, true);
    SetCaption("ZID");
    ProductName->SetCaption("ZID - Συναστρία");
}

void TAboutForm2::ApplyLanguage(const TLookup& lookup) {
    TAboutForm::ApplyLanguage(lookup);
    // Must follow the base call, which has just put the dictionary's AboutCaption in the title
    // bar.
    SetCaption("ZID");
}

void ShowAboutBox(const std::string& startupLanguage, const TAboutForm::TLookup& lookup,
                  const std::string& versionFormat) {
    std::unique_ptr<TAboutForm> box =
        startupLanguage == "GR" ? std::make_unique<TAboutForm2>() : std::make_unique<TAboutForm>();
    box->ApplyLanguage(lookup);
    box->SetVersionText(versionFormat);
    box->ShowModal();
}

void TAboutForm::ShowCredits(const std::string& text) { MessageOk(text, "ZID"); }
