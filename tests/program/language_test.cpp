// The language a user picks in the real program: the next start opens in it,
// and the settings file the program leaves does not depend on it.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "persons_scenario.h"
#include "platform/base/ini_file.h"
#include "screen_check.h"
#include "support/shipped_languages.h"

namespace {

// File > Exit, whatever the language: the last item of the first menu.
void Exit(TUser& user) {
    const std::vector<std::string> bar = user.MenuCaptions({});
    user.Menu({bar.at(0), user.MenuCaptions({bar.at(0)}).back()});
}

TEST_F(ProgramScenario, TheChosenLanguageOpensTheNextStartAndTheSettingsStayTheSame) {
    std::vector<std::string> germanMenu;
    Run([&](TUser& user) {
        const std::vector<std::string> english = user.MenuCaptions({});
        ChooseLanguage(user, {"German", "Deutsch"});
        germanMenu = user.MenuCaptions({});
        EXPECT_NE(germanMenu, english);
        // The strongest orb set, by its place in Options > Aspect strength.
        const std::vector<std::string> options = user.MenuCaptions({germanMenu.at(2)});
        const std::vector<std::string> strengths = user.MenuCaptions({germanMenu.at(2), options.at(0)});
        user.Menu({germanMenu.at(2), options.at(0), strengths.at(0)});
        Exit(user);
    });
    // The orb set is stored by its own name, not the German one.
    EXPECT_EQ(TIniFile(ProgramFolder() + "ZAZED.INI").ReadString("System", "OrbisName", ""), "Strong");
    Run([&](TUser& user) {
        EXPECT_EQ(user.MenuCaptions({}), germanMenu);
        ChooseLanguage(user, {"Englisch", "English", "English (UK)"});
        Exit(user);
    });
    Run([&](TUser& user) {
        EXPECT_EQ(user.MenuCaptions({}).at(0), "File");
        Exit(user);
    });
}

// The place of the item captioned `caption` in a menu.
std::size_t PlaceOf(const std::vector<std::string>& items, const std::string& caption) {
    return std::size_t(std::find(items.begin(), items.end(), caption) - items.begin());
}

// The interpretation window open while the language changes goes on with the
// texts of the new language, also after another command read them.
TEST_F(ProgramScenario, TheInterpretationWindowFollowsTheLanguage) {
    Run(
        [&](TUser& user) {
            EnterCouple(user);
            user.Menu({"View", "Interpretation Window"});
            ASSERT_TRUE(user.WaitWindow("Interpretation"));
            const std::size_t print = PlaceOf(user.MenuCaptions({"File"}), "Print Interpretation");
            const std::size_t aspects = PlaceOf(user.MenuCaptions({"Options"}), "Aspects");
            ChooseLanguage(user, {"Danish", "Dansk"});
            const std::vector<std::string> bar = user.MenuCaptions({});
            user.Menu({bar.at(0), user.MenuCaptions({bar.at(0)}).at(print)});
            ASSERT_TRUE(user.WaitDialog());
            user.Key(Qt::Key_Escape);
            ASSERT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
            // A new orb set rebuilds the interpretation's entries.
            const std::string options = bar.at(2), strength = user.MenuCaptions({options}).at(aspects);
            user.Menu({options, strength, user.MenuCaptions({options, strength}).at(0)});
            TWindow interp = user.WaitWindow("Tolkning");
            ASSERT_TRUE(interp);
            EXPECT_NE(user.Texts(interp).find("Solen"), std::string::npos) << user.Texts(interp);
            Exit(user);
        },
        std::chrono::seconds(120));
}

// Opens a window by the menu and returns it: the shown window whose title
// was not there before.
TWindow OpenNewWindow(TUser& user, std::initializer_list<std::string> path) {
    const std::vector<std::string> before = user.WindowTitles();
    user.Menu(path);
    std::string title;
    for (int i = 0; i < 100 && title.empty(); ++i) {
        for (const std::string& t : user.WindowTitles())
            if (std::find(before.begin(), before.end(), t) == before.end()) title = t;
        if (title.empty()) user.Pause(TUser::Seconds(0.05));
    }
    return title.empty() ? TWindow() : user.WaitWindow(title);
}

// The windows open while the language changes show the new language: the
// name list's heading and the aspect grid's synastry tab.
TEST_F(ProgramScenario, OpenWindowsFollowEveryLanguageSwitch) {
    Run(
        [&](TUser& user) {
            TWindow names = OpenNewWindow(user, {"View", "Name List"});
            TWindow aspects = OpenNewWindow(user, {"View", "Aspect Grid"});
            ASSERT_TRUE(names && aspects);
            const struct {
                std::vector<std::string> item;
                const char *heading, *tab;
            } steps[] = {{{"Magyar"}, "Minden személy", "Kereszt-fényszögek"},
                         {{"English"}, "All Persons", "Cross Aspects"},
                         {{"Deutsch"}, "Alle Personen", "Kreuzaspekte"}};
            for (const auto& step : steps) {
                SCOPED_TRACE(step.heading);
                ChooseLanguage(user, step.item);
                const std::string listed = user.Texts(names);
                EXPECT_EQ(listed.substr(0, listed.find('\n')), step.heading) << listed;
                const std::vector<std::string> tabs = user.TabCaptions(aspects);
                ASSERT_FALSE(tabs.empty());
                EXPECT_EQ(tabs.front(), step.tab);
            }
            Exit(user);
        },
        std::chrono::seconds(120));
}

// The captions of every item of the main window's menus, at every depth,
// with the hints of its tool buttons and the texts its panels show.
std::vector<std::string> MainWindowTexts(TUser& user) {
    std::vector<std::string> texts;
    user.OnProgramThread([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* bar = w->isVisible() ? w->findChild<QMenuBar*>() : nullptr;
            if (!bar) continue;
            std::vector<QList<QAction*>> menus = {bar->actions()};
            for (std::size_t i = 0; i < menus.size(); ++i)
                for (QAction* a : menus[i]) {
                    if (!a->isVisible() || a->isSeparator()) continue;
                    texts.push_back(a->text().toStdString());
                    if (a->menu()) menus.push_back(a->menu()->actions());
                }
            for (QWidget* child : w->findChildren<QWidget*>())
                if (child->isVisible() && !child->toolTip().isEmpty())
                    texts.push_back(child->toolTip().toStdString());
        }
    });
    std::istringstream shown(user.Texts(user.WaitWindow("ZID")));
    for (std::string line; std::getline(shown, line);) texts.push_back(line);
    return texts;
}

// Every menu item, tool button hint and panel text of the main window reads
// in the chosen language, none in English where the language has its own
// text (Help > Manual once stayed English in German).
TEST_F(ProgramScenario, TheMainWindowSpeaksEveryLanguageWhole) {
    Run(
        [&](TUser& user) {
            for (const std::string& language : ShippedOtherLanguages()) {
                SCOPED_TRACE(language);
                // The language's item, by its name in any language.
                std::vector<std::string> names;
                const int item = 830 + LanguageMenuNumber(language);
                for (const std::string& in : ShippedLanguages())
                    names.push_back(ComparableText(TLanguageTexts::Read(ZID_SOURCE_DIR, in).Strings[item]));
                ChooseLanguage(user, names);
                const TScreenCheck check(ZID_SOURCE_DIR, language);
                for (const std::string& text : MainWindowTexts(user))
                    EXPECT_FALSE(check.IsForeign(text)) << "\"" << text << "\" is English";
            }
            Exit(user);
        },
        std::chrono::seconds(120));
}

// The toolkit's file dialog that saves a printout speaks each language: its
// title and file type from the language's strings, its labels and buttons
// from the toolkit's translation (the program's own for Greek); the screen
// check finds no English on it.
TEST_F(ProgramScenario, ThePrintoutsSaveDialogSpeaksEveryLanguage) {
    Run(
        [&](TUser& user) {
            EnterCouple(user);
            TWindow main = user.ActiveWindow();
            // The print command and its OK button, by their places in English.
            const std::vector<std::string> file = user.MenuCaptions({"File"});
            const std::size_t print = PlaceOf(file, "Print");
            ASSERT_LT(print, file.size()) << testing::PrintToString(file);
            user.Menu({"File", file[print]});
            TWindow dialog = user.WaitDialog(main);
            ASSERT_TRUE(dialog);
            const std::vector<std::string> buttons = user.ButtonCaptions(dialog);
            const std::size_t ok = PlaceOf(buttons, "OK");
            ASSERT_LT(ok, buttons.size());
            user.Key(Qt::Key_Escape);
            ASSERT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
            for (const std::string& language : ShippedOtherLanguages()) {
                SCOPED_TRACE(language);
                const int own = 830 + LanguageMenuNumber(language);
                const TLanguageTexts texts = TLanguageTexts::Read(ZID_SOURCE_DIR, language);
                ChooseLanguage(user, {texts.Strings.at(own)});
                const std::vector<std::string> bar = user.MenuCaptions({});
                user.Menu({bar.at(0), user.MenuCaptions({bar.at(0)}).at(print)});
                dialog = user.WaitDialog(main);
                ASSERT_TRUE(dialog);
                user.ClickButtonAt(dialog, ok);
                TWindow save = user.WaitWindow(texts.Strings.at(1442));
                ASSERT_TRUE(save);
                EXPECT_NE(user.Texts(save).find(texts.Strings.at(1443)), std::string::npos)
                    << user.Texts(save);
                TScreenCheck check(ZID_SOURCE_DIR, language);
                user.OnProgramThread([&] { check.Look("save-" + language); });
                for (const auto& [fault, picture] : check.Faults())
                    if (fault.find("is English") != std::string::npos) ADD_FAILURE() << fault;
                for (int i = 0; i < 4 && QApplication::activeModalWidget(); ++i) {
                    user.Key(Qt::Key_Escape);
                    user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; },
                                   TUser::Seconds(1));
                }
            }
            Exit(user);
        },
        std::chrono::seconds(120));
}

}  // namespace
