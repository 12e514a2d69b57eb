// Every window of the program, opened from the menus in every shipped
// language, shows each caption whole: no control's caption is wider or taller
// than the control, and no control reaches out of its parent. ctest runs these
// at the scale factors 1 and 2 (QT_SCALE_FACTOR).
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "astro/horoscope.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/form_scaling.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"
#include "program_window.h"
#include "support/shipped_languages.h"

namespace {

std::string ClassName(const TControl& control) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(control).name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? name.get() : typeid(control).name();
}

std::string Describe(const TControl& control) {
    std::string text = ClassName(control) + " tag " + std::to_string(control.Tag);
    if (auto* label = dynamic_cast<const TLabel*>(&control)) text += " \"" + label->Caption() + "\"";
    if (auto* button = dynamic_cast<const TButton*>(&control)) text += " \"" + button->Caption() + "\"";
    if (auto* box = dynamic_cast<const TCheckBox*>(&control)) text += " \"" + box->Caption() + "\"";
    if (auto* radio = dynamic_cast<const TRadioButton*>(&control)) text += " \"" + radio->Caption() + "\"";
    if (auto* group = dynamic_cast<const TGroupBox*>(&control)) text += " \"" + group->Caption() + "\"";
    return text + " at " + std::to_string(control.Left()) + "," + std::to_string(control.Top()) + " " +
           std::to_string(control.Width()) + "x" + std::to_string(control.Height());
}

// The faults of the shown controls placed in `parent`, at every depth.
void CheckChildren(const TWinControl& parent, const std::string& where, std::set<std::string>& faults) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl& control = *parent.Controls(i);
        if (!control.Visible() || control.IsWindow()) continue;
        const std::string name = where + " > " + Describe(control);
        // A docked tool bar longer than its window is cut at the window's
        // edge, as docked bars are on a narrow screen.
        const bool docked = ClassName(parent) == "TDkDock";
        if (control.Left() < 0 || control.Top() < 0 ||
            (control.Left() + control.Width() > parent.ClientWidth() && !docked) ||
            control.Top() + control.Height() > parent.ClientHeight())
            faults.insert(name + " leaves its parent (" + std::to_string(parent.ClientWidth()) + "x" +
                          std::to_string(parent.ClientHeight()) + ")");
        const TSize need = CaptionExtent(control);
        if (need.cx > control.Width() || need.cy > control.Height())
            faults.insert(name + " needs " + std::to_string(need.cx) + "x" + std::to_string(need.cy));
        if (auto* tabs = dynamic_cast<TTabSet*>(&control); tabs && !tabs->Tabs.empty()) {
            TCanvas& canvas = tabs->Canvas();
            canvas.Font = tabs->Font;
            for (int t = 0; t < int(tabs->Tabs.size()); ++t) {
                const std::string& tab = tabs->Tabs[size_t(t)];
                const TSize s = canvas.TextExtent(ShownCaption(tab));
                const TRect bounds = tabs->TabBounds(t);
                if (s.cx + 4 > bounds.Right - bounds.Left || s.cy > tabs->Height())
                    faults.insert(name + " tab \"" + tab + "\" needs " + std::to_string(s.cx + 4) + "x" +
                                  std::to_string(s.cy));
            }
        }
        if (auto* holder = dynamic_cast<TWinControl*>(&control)) CheckChildren(*holder, name, faults);
    }
}

std::vector<TTabSet*> TabSetsOf(TWinControl& parent) {
    std::vector<TTabSet*> found;
    for (int i = 0; i < parent.ControlCount(); ++i) {
        if (auto* tabs = dynamic_cast<TTabSet*>(parent.Controls(i))) found.push_back(tabs);
        if (auto* holder = dynamic_cast<TWinControl*>(parent.Controls(i)))
            for (TTabSet* t : TabSetsOf(*holder)) found.push_back(t);
    }
    return found;
}

// With ZID_SCREENSHOTS naming a folder, each window checked is saved there
// as a picture, named by the language, the window and its page.
std::string gShotPrefix;

void Shoot(TForm& form, const std::string& page) {
    const char* folder = std::getenv("ZID_SCREENSHOTS");
    if (!folder || !*folder) return;
    TBitmap picture;
    form.GrabImage(picture);
    std::string name = gShotPrefix + "-" + ClassName(form) + page + ".png";
    for (char& ch : name)
        if (ch == ':' || ch == ' ') ch = '_';
    picture.SaveToFile(std::string(folder) + "/" + name);
}

// The texts a window's caption is made of: the text of its tag, else the
// texts its class captions it with (one of them); none where the caption is
// no numbered text.
std::vector<int> OwnCaptionTexts(const TForm& form, const TMainForm& main) {
    if (form.Tag > 0) return {form.Tag};
    const std::string name = ClassName(form);
    if (name == "TPlanetsWin") return {1018};
    if (name == "TWinCPos") return {1019};
    if (name == "TWinSymbols") return {1020};
    if (name == "TDegreeDial") return {1022};
    if (name == "TWinAspects") return {main.Chart(1)->FirstName().empty() ? 26 : 1265};
    if (name == "TWheelView") return {381, 1270, 1250};
    return {};
}

// A window's caption holds its form's own text and is no button's caption.
void CheckCaption(const TForm& form, const TMainForm& main, std::set<std::string>& faults) {
    const std::string where = ClassName(form) + " caption \"" + form.Caption() + "\"";
    const std::string caption = ShownCaption(form.Caption());
    if (caption.empty()) faults.insert(where + " is empty");
    for (int button : {27, 28, 502, 506, 507, 1037, 1038})
        if (caption == ShownCaption(main.Language1.GetText(button)))
            faults.insert(where + " is the text " + std::to_string(button) + " of a button");
    const std::vector<int> own = OwnCaptionTexts(form, main);
    bool found = own.empty();
    for (int text : own)
        found = found || caption.find(ShownCaption(main.Language1.GetText(text))) != std::string::npos;
    if (!found) faults.insert(where + " lacks its own text " + std::to_string(own.front()));
}

// A form as it is, then each page of each of its tab sets.
void CheckForm(TForm& form, const TMainForm& main, std::set<std::string>& faults) {
    const std::string where = ClassName(form) + " \"" + form.Caption() + "\"";
    CheckCaption(form, main, faults);
    CheckChildren(form, where, faults);
    Shoot(form, "");
    int set = 0;
    for (TTabSet* tabs : TabSetsOf(form)) {
        const int was = tabs->TabIndex();
        for (int i = 0; i < int(tabs->Tabs.size()); ++i) {
            tabs->SetTabIndex(i);
            CheckChildren(form, where + " page " + std::to_string(i), faults);
            Shoot(form, "-" + std::to_string(set) + "-" + std::to_string(i));
        }
        tabs->SetTabIndex(was);
        ++set;
    }
}

// The menu commands that open a modal dialog, and those that open windows.
const char* const DialogCommands[] = {
    "Names1",           "PrinterSetup1", "PrintInterpretation1", "PrintPreview1", "Print1", "DefineNow1",
    "UserDefineOrbis1", "Atlas2",        "TipoftheDay1",         "AboutRUv1"};
const char* const WindowCommands[] = {"WheelWindow1",
                                      "InterpretationWindow1",
                                      "PlanetPositionGrid1",
                                      "HouseCuspPosition1",
                                      "AspectGrid1",
                                      "SymbolExplanation1",
                                      "NameList1",
                                      "ElementGraph1",
                                      "CompatibilityGraph1",
                                      "Contacts1",
                                      "Harmony1",
                                      "Tension1"};

class CaptionFit : public ::testing::TestWithParam<std::string> {};

TEST_P(CaptionFit, EveryWindowShowsItsCaptionsWhole) {
    TProgramWindow program;
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    program.ChooseLanguage(GetParam());
    ASSERT_EQ(main.Language1.Country(), GetParam());
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    gShotPrefix = GetParam() + "-x" + (scale ? scale : "1");
    std::set<std::string> faults;
    for (const char* command : DialogCommands) {
        TMenuItem* item = main.Item(command);
        ASSERT_NE(item, nullptr) << command;
        // Whatever modal window the command shows first is checked and cancelled.
        PushModalScript([&](TDialogForm& dialog) { CheckForm(dialog, main, faults); });
        item->Click();
        ClearModalScripts();
    }
    for (const char* command : WindowCommands) {
        TMenuItem* item = main.Item(command);
        ASSERT_NE(item, nullptr) << command;
        item->Click();
    }
    for (TForm* form : ShownForms()) CheckForm(*form, main, faults);
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Languages, CaptionFit, ::testing::ValuesIn(ShippedLanguages()),
                         [](const auto& info) { return info.param; });

}  // namespace
