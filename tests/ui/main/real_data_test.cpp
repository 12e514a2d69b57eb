#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appdata/data_collection.h"
#include "appdata/orb_table_rows.h"
#include "astro/horoscope.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"
#include "support/shipped_languages.h"
#include "tests/ui/main/program_window.h"
#include "ui/main/about_form.h"
#include "ui/persons/atlas_dlg.h"

namespace {

// The window over a copy of the generated program folder: its tables open
// through the database components, with no problem to report.
TEST(RealDataStartup, TheWindowStartsOverTheGeneratedDataFolder) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    for (const std::string& problem : program.Form().StartupProblems()) ADD_FAILURE() << problem;
    ASSERT_NE(DataCollection(), nullptr);
    EXPECT_FALSE(DataCollection()->LanguageCode().empty());
}

// In every language the four orb sets of the Options menu are found in that
// language's orb table under their shown names, and the start's synastry set
// gives the charts their orbs: Sun and Moon conjunctions of 10 degrees.
TEST(RealDataStartup, EveryLanguagesChartsGetTheOrbsOfItsOrbSets) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    for (const std::string& code : ShippedLanguages()) {
        SCOPED_TRACE(code);
        program.ChooseLanguage(code);
        ASSERT_EQ(main.Language1.Country(), code);
        TOrbTableRows rows(DataCollection()->OrbValues());
        for (int text = 1014; text <= 1017; ++text) {
            THoroscope chart;
            EXPECT_TRUE(LoadChartOrbs(chart, rows, main.Language1.GetText(text)))
                << main.Language1.GetText(text);
            EXPECT_GT(chart.Orb(0, 1), 0) << main.Language1.GetText(text);
        }
        main.Item("Synastry1")->Click();
        for (int slot = 1; slot <= 2; ++slot) {
            EXPECT_EQ(main.Chart(slot)->Orb(0, 1), 10 * 60) << "slot " << slot;
            EXPECT_EQ(main.Chart(slot)->Orb(0, 2), 10 * 60) << "slot " << slot;
        }
    }
}

// The symbol explanation names each of its symbols in every language, and no
// two alike.
TEST(RealDataStartup, EverySymbolHasANameOfItsOwnInEveryLanguage) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    for (const std::string& code : ShippedLanguages()) {
        program.ChooseLanguage(code);
        ASSERT_EQ(main.Language1.Country(), code);
        std::set<std::string> names;
        for (int symbol = 0; symbol <= 37; ++symbol) {
            const std::string name = main.Language1.SymbolName(symbol);
            EXPECT_FALSE(name.empty()) << code << " symbol " << symbol;
            EXPECT_TRUE(names.insert(name).second) << code << " symbol " << symbol << " \"" << name << "\"";
        }
    }
}

// Every caption and text a window shows, its pages' included, in the order
// of its controls.
void CollectTexts(const TWinControl& parent, std::vector<std::string>& texts) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        const TControl* control = parent.Controls(i);
        if (control->IsWindow()) continue;
        if (auto* label = dynamic_cast<const TLabel*>(control)) texts.push_back(label->Caption());
        if (auto* button = dynamic_cast<const TButton*>(control)) texts.push_back(button->Caption());
        if (auto* box = dynamic_cast<const TCheckBox*>(control)) texts.push_back(box->Caption());
        if (auto* radio = dynamic_cast<const TRadioButton*>(control)) texts.push_back(radio->Caption());
        if (auto* group = dynamic_cast<const TGroupBox*>(control)) texts.push_back(group->Caption());
        if (auto* memo = dynamic_cast<const TMemo*>(control))
            for (const std::string& line : memo->Lines()) texts.push_back(line);
        if (auto* tabs = dynamic_cast<const TTabSet*>(control))
            texts.insert(texts.end(), tabs->Tabs.begin(), tabs->Tabs.end());
        if (auto* holder = dynamic_cast<const TWinControl*>(control)) CollectTexts(*holder, texts);
    }
}

// Words, not names or units: three letters or more, some of them small.
bool IsWords(const std::string& text) {
    int letters = 0;
    bool small = false;
    for (unsigned char c : text) {
        letters += std::isalpha(c) ? 1 : 0;
        small = small || std::islower(c);
    }
    return letters >= 3 && small;
}

// The Print Charts dialog, the about box, the manual's message (no manual is
// installed) and the printer set-up speak every language: none of their words
// stays English.
TEST(RealDataStartup, ThePrintDialogsTheAboutBoxAndTheManualMessageSpeakEveryLanguage) {
    TProgramWindow program;
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    const auto textsOf = [&](const char* command) {
        std::vector<std::string> texts;
        PushModalScript([&](TDialogForm& dialog) {
            texts.push_back(dialog.Caption());
            CollectTexts(dialog, texts);
        });
        main.Item(command)->Click();
        ClearModalScripts();
        return texts;
    };
    const char* const commands[] = {"Print1", "AboutRUv1", "Manual1", "PrinterSetup1"};
    // Words a language writes as English does.
    const std::string version = "Version " + ProgramVersion();
    const std::map<std::string, std::set<std::string>> shared = {
        {"DK", {"Printer", version}},
        {"GE", {version}},
        {"FR", {version, "Orientation", "&Portrait"}},
        {"SW", {version}},
        {"DU", {"&Help", "Printer"}}};
    std::map<std::string, std::vector<std::string>> english;
    for (const char* command : commands) english[command] = textsOf(command);
    for (const std::string& code : ShippedOtherLanguages()) {
        program.ChooseLanguage(code);
        ASSERT_EQ(main.Language1.Country(), code);
        for (const char* command : commands) {
            // Swedish offers no manual: the command does nothing.
            if (code == "SW" && std::string(command) == "Manual1") continue;
            const std::vector<std::string> texts = textsOf(command);
            ASSERT_EQ(texts.size(), english[command].size()) << code << " " << command;
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (IsWords(english[command][i]) &&
                    !(shared.count(code) && shared.at(code).count(texts[i]))) {
                    EXPECT_NE(texts[i], english[command][i]) << code << " " << command;
                }
        }
    }
}

// The atlas's town page is titled by the state whose towns it lists, in
// every language (not by the degree dials' title).
TEST(RealDataStartup, TheAtlasTownPageIsTitledByItsState) {
    TProgramWindow program;
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    for (const std::string& code : ShippedLanguages()) {
        program.ChooseLanguage(code);
        std::string caption;
        PushModalScript([&](TDialogForm& dialog) {
            auto& atlas = dynamic_cast<TAtlasDlg&>(dialog);
            atlas.BtnEditState->SetText("Denmark");
            atlas.TabSet1->SetTabIndex(0);
            atlas.TabSet1->SetTabIndex(1);
            caption = atlas.Caption();
            atlas.SetModalResult(mrCancel);
        });
        main.Item("Atlas2")->Click();
        ClearModalScripts();
        EXPECT_NE(caption.find("Denmark"), std::string::npos) << code << ": " << caption;
        EXPECT_EQ(caption.find(main.Language1.GetText(1022)), std::string::npos) << code << ": " << caption;
    }
}

}  // namespace
