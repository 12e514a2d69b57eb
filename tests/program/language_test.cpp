// The language a user picks in the real program: the next start opens in it,
// and the settings file the program leaves does not depend on it.
#include <QApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/ini_file.h"
#include "program_harness.h"

namespace {

// Picks the language whose item reads one of `names` in Options > Language
// (found by its place in the menu, since the captions change with the language).
void ChooseLanguage(TUser& user, const std::vector<std::string>& names) {
    const std::vector<std::string> bar = user.MenuCaptions({});
    ASSERT_GE(bar.size(), 3u);
    for (const std::string& item : user.MenuCaptions({bar[2]})) {
        const std::vector<std::string> sub = user.MenuCaptions({bar[2], item});
        for (const std::string& name : names)
            if (std::find(sub.begin(), sub.end(), name) != sub.end()) {
                user.Menu({bar[2], item, name});
                EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
                return;
            }
    }
    ADD_FAILURE() << "no language menu offers " << names.front();
}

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

}  // namespace
