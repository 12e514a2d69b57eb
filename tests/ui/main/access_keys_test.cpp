// Access keys (the "&" letters) in every shipped language: the menu bar's
// menus, the items of each drop-down and the buttons, check boxes and radio
// buttons a dialog shows at one time each have a letter of their own, so
// Alt and the letter reaches exactly one of them.
#include <gtest/gtest.h>

#include <QChar>
#include <QString>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/check_controls.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"
#include "program_window.h"
#include "support/shipped_languages.h"

namespace {

// The access key of a caption, upper-cased; empty when it has none ("&&"
// is a plain "&").
std::string AccessKey(const std::string& caption) {
    const QString text = QString::fromStdString(caption);
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return QString(text[i + 1]).toUpper().toStdString();
    }
    return {};
}

// Each key used by more than one caption, as a fault of `where`.
void CheckUnique(const std::string& where, const std::vector<std::string>& captions,
                 std::set<std::string>& faults) {
    std::map<std::string, std::vector<std::string>> byKey;
    for (const std::string& caption : captions)
        if (const std::string key = AccessKey(caption); !key.empty()) byKey[key].push_back(caption);
    for (const auto& [key, users] : byKey) {
        if (users.size() < 2) continue;
        std::string fault = where + ": Alt+" + key + " for";
        for (const std::string& u : users) fault += " \"" + u + "\"";
        faults.insert(fault);
    }
}

void CheckMenu(const TMenuItem& menu, const std::string& where, std::set<std::string>& faults) {
    std::vector<std::string> captions;
    for (int i = 0; i < menu.Count(); ++i) {
        const TMenuItem& item = *menu.Items(i);
        if (!item.Visible() || item.Caption() == "-") continue;
        captions.push_back(item.Caption());
        if (item.Count() > 0) CheckMenu(item, where + " > " + ShownCaption(item.Caption()), faults);
    }
    CheckUnique(where, captions, faults);
}

// The captions of the shown buttons, check boxes and radio buttons in
// `parent`, at every depth.
void CollectButtons(const TWinControl& parent, std::vector<std::string>& captions) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        const TControl& control = *parent.Controls(i);
        if (!control.Visible()) continue;
        if (auto* button = dynamic_cast<const TButton*>(&control)) captions.push_back(button->Caption());
        if (auto* box = dynamic_cast<const TCheckBox*>(&control)) captions.push_back(box->Caption());
        if (auto* radio = dynamic_cast<const TRadioButton*>(&control)) captions.push_back(radio->Caption());
        if (auto* holder = dynamic_cast<const TWinControl*>(&control)) CollectButtons(*holder, captions);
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

// The dialog as it opens, and with each page of its tab sets shown.
void CheckDialog(TDialogForm& dialog, std::set<std::string>& faults) {
    auto check = [&](const std::string& page) {
        std::vector<std::string> captions;
        CollectButtons(dialog, captions);
        CheckUnique("\"" + dialog.Caption() + "\"" + page, captions, faults);
    };
    check("");
    for (TTabSet* tabs : TabSetsOf(dialog)) {
        const int was = tabs->TabIndex();
        for (int i = 0; i < int(tabs->Tabs.size()); ++i) {
            tabs->SetTabIndex(i);
            check(" page \"" + ShownCaption(tabs->Tabs[std::size_t(i)]) + "\"");
        }
        tabs->SetTabIndex(was);
    }
}

const char* const DialogCommands[] = {
    "Names1",           "PrinterSetup1", "PrintInterpretation1", "PrintPreview1", "Print1", "DefineNow1",
    "UserDefineOrbis1", "Atlas2",        "TipoftheDay1",         "AboutRUv1"};

class AccessKeys : public ::testing::TestWithParam<std::string> {};

TEST_P(AccessKeys, AreUniqueInEveryMenuAndDialog) {
    TProgramWindow program;
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    program.ChooseLanguage(GetParam());
    ASSERT_EQ(main.Language1.Country(), GetParam());
    std::set<std::string> faults;
    CheckMenu(main.MainMenu1->Items(), "menu bar", faults);
    for (const char* command : DialogCommands) {
        TMenuItem* item = main.Item(command);
        ASSERT_NE(item, nullptr) << command;
        PushModalScript([&](TDialogForm& dialog) { CheckDialog(dialog, faults); });
        item->Click();
        ClearModalScripts();
    }
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessKeys, ::testing::ValuesIn(ShippedLanguages()),
                         [](const auto& info) { return info.param; });

}  // namespace
