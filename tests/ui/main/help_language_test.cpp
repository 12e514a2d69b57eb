// The program's help pages, and the language chosen by the user across a
// restart, on a copy of the generated program folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appdata/help_topics.h"
#include "appdata/zid_setup.h"
#include "platform/base/ini_file.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog_form.h"
#include "program_window.h"
#include "support/shipped_languages.h"
#include "ui/persons/name_dlg.h"

namespace {

struct THelpCase {
    int context;
    const char* page;
};

// The help contexts the program's windows carry and the page each finds.
constexpr THelpCase HelpCases[] = {
    {3, "tables.html"},    {5, "person.html"},      {6, "symbols.html"},        {8, "orbs.html"},
    {9, "printing.html"},  {12, "atlas.html"},      {22, "compatibility.html"}, {30, "interpretation.html"},
    {38, "wheels.html"},   {42, "tables.html"},     {43, "tables.html"},        {46, "dials.html"},
    {52, "elements.html"}, {55, "printing.html"},   {80, "names.html"},         {88, "printing.html"},
    {113, "support.html"}, {221, "search.html"},    {400, "search.html"},       {420, "search.html"},
    {500, "atlas.html"},   {716, "define-now.html"}};

// Every help context a window of the program carries finds its own page.
TEST(HelpPages, EveryWindowsContextHasItsPage) {
    const std::string folder = HelpFolderOf(ZID_PROGRAM_DIR);
    for (const auto& c : HelpCases) {
        const THelpTopic topic = FindHelpTopic(folder, c.context);
        EXPECT_EQ(topic.Page, folder + c.page) << c.context;
        EXPECT_EQ(topic.Anchor, "context-" + std::to_string(c.context));
    }
    // No context, or one no page names, shows the contents.
    for (int context : {0, 9999}) {
        const THelpTopic topic = FindHelpTopic(folder, context);
        EXPECT_EQ(topic.Page, folder + "index.html");
        EXPECT_EQ(topic.Anchor, "");
    }
    EXPECT_EQ(FindHelpTopic("/no/such/folder/", 5).Page, "");
}

// Each language but English has pages of its own, and every context finds
// its page among them.
TEST(HelpPages, EveryLanguageHasItsOwnPages) {
    for (const std::string& code : ShippedOtherLanguages()) {
        const std::string folder = HelpFolderOf(ZID_PROGRAM_DIR, code);
        ASSERT_EQ(folder, HelpFolderOf(ZID_PROGRAM_DIR) + code + "/");
        for (const auto& c : HelpCases)
            EXPECT_EQ(FindHelpTopic(folder, c.context).Page, folder + c.page) << code << " " << c.context;
    }
    EXPECT_EQ(HelpFolderOf(ZID_PROGRAM_DIR, "US"), HelpFolderOf(ZID_PROGRAM_DIR));
}

class ProgramHelp : public ::testing::Test {
protected:
    void SetUp() override {
        SetBrowserOpenerForTesting([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
    }
    void TearDown() override { SetBrowserOpenerForTesting(nullptr); }
    std::vector<std::string> opened;
};

// Help opens the contents; F1 opens the page of the window the user works
// in; any window reaches a topic by its context.
TEST_F(ProgramHelp, HelpAndContextHelpOpenTheirPages) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    const std::string help = HelpFolderOf(program.Folder());
    main.Item("Help2")->Click();
    PushModalScript([&main](TDialogForm&) { main.Item("ContextHelp1")->Click(); });
    main.Item("Names1")->Click();
    EXPECT_TRUE(ApplicationHelpContext(113));
    const std::vector<std::string> expected = {help + "index.html", help + "person.html#context-5",
                                               help + "support.html#context-113"};
    EXPECT_EQ(opened, expected);
}

// In another language Help opens that language's pages, back in English the
// English ones.
TEST_F(ProgramHelp, HelpOpensThePagesOfTheLanguage) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    const std::string help = HelpFolderOf(program.Folder());
    program.ChooseLanguage("GE");
    main.Item("Help2")->Click();
    program.ChooseLanguage("UK");
    main.Item("Help2")->Click();
    const std::vector<std::string> expected = {help + "GE/index.html", help + "index.html"};
    EXPECT_EQ(opened, expected);
}

// The language chosen in the menu is the language of the next start, and the
// settings file names the orb set the same way in every language.
TEST(LanguageChoice, OutlastsARestartAndLeavesTheSettingsAlone) {
    TProgramWindow program(false);
    ASSERT_TRUE(program.Started());
    program.ChooseLanguage("GE");
    program.Form().Item("Strong1")->Click();
    TMainForm& again = program.Restart();
    TIniFile settings(program.Folder() + "ZAZED.INI");
    EXPECT_EQ(settings.ReadString("System", "OrbisName", ""), "Strong");
    EXPECT_EQ(again.Language1.Country(), "GE");
    EXPECT_TRUE(again.LanguageItem(4)->Checked());
    program.ChooseLanguage("UK");
    EXPECT_EQ(program.Restart().Language1.Country(), "UK");
}

}  // namespace
