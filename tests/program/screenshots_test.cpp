// Pictures of the real program for a person to look at: with
// ZID_PROGRAM_SHOTS naming a folder, the couple is entered, the language of
// ZID_PROGRAM_SHOTS_LANGUAGE (UK, US, DK, GE, GR, HU; UK when unset) chosen,
// and every window and dialog the menus open is saved there as a picture of
// the whole screen, with each page of their tab strips, the dialogs their
// buttons named below open and the windows' context menus. At each picture
// the screen is checked (screen_check.h); the faults fail the scenario and
// are listed in <language>-x<scale>-faults.txt beside the pictures. Without
// the variable the scenario is skipped. Then the toolkit's own file dialog,
// the one that saves a chart print, and last the compatibility graph and the
// aspect grid pictured tiled. shots_walk.sh runs it on a virtual
// display of its own under a window manager (ctest -L shots).
#include <gtest/gtest-spi.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fstream>

#include "persons_scenario.h"
#include "screen_check.h"
#include "support/shipped_languages.h"

namespace {

// The menu items that leave the program, change its language or data, or
// open a page outside it.
bool Skipped(const std::vector<std::string>& englishPath) {
    static const char* const items[] = {"Exit",   "Language",         "Help",        "Context Help",
                                        "Manual", "Zid on the Web",   "Restore",     "Backup",
                                        "Delete", "Factory Settings", "Save on Exit"};
    for (const std::string& caption : englishPath)
        for (const char* item : items)
            if (caption.find(item) != std::string::npos) return true;
    return false;
}

// The buttons, by their English captions, whose dialogs are pictured too.
const std::map<std::string, std::vector<std::string>> InnerDialogs = {
    {"File-Names", {"Search"}},
    {"File-Print", {"Page Layout"}},
    {"File-Print Interpretation", {"Layout", "Page Layout"}},
};

// Waits until the windows stand still: the window manager's answers to the
// program's moves come as events, later on a busy machine.
void Settle(TUser& user) {
    std::string last;
    for (int i = 0; i < 20; ++i) {
        std::string now;
        user.OnProgramThread([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    for (const QRect& r : {w->frameGeometry(), w->geometry()})
                        now += std::to_string(r.x()) + "," + std::to_string(r.y()) + "," +
                               std::to_string(r.width()) + "," + std::to_string(r.height()) + ";";
        });
        if (now == last) return;
        last = now;
        user.Pause(TUser::Seconds(0.2));
    }
}

void Shoot(TUser& user, TScreenCheck& check, const std::string& file) {
    user.Pause(TUser::Seconds(0.2));
    Settle(user);
    user.OnProgramThread([&] {
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file));
        check.Look(file.substr(file.rfind('/') + 1));
    });
}

std::string FileName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

TEST_F(ProgramScenario, PicturesOfEveryWindow) {
    const char* folder = std::getenv("ZID_PROGRAM_SHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "ZID_PROGRAM_SHOTS names no folder";
    const char* chosen = std::getenv("ZID_PROGRAM_SHOTS_LANGUAGE");
    const std::string language = chosen && *chosen ? chosen : "UK";
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const std::string prefix = std::string(folder) + "/" + language + "-x" + (scale ? scale : "1") + "-";
    TScreenCheck check(ZID_SOURCE_DIR, language);
    std::map<std::string, std::string> toolkitFaults;
    Run(
        [&](TUser& user) {
            EnterCouple(user);
            // The menus' items by their places, read in English.
            const std::vector<std::string> bar = user.MenuCaptions({});
            std::vector<std::vector<std::size_t>> places;
            std::vector<std::string> names;
            for (std::size_t i = 0; i < bar.size(); ++i) {
                const std::vector<std::string> items = user.MenuCaptions({bar[i]});
                for (std::size_t j = 0; j < items.size(); ++j) {
                    if (Skipped({items[j]})) continue;
                    const std::vector<std::string> inner = [&] {
                        testing::TestPartResultArray ignored;
                        testing::ScopedFakeTestPartResultReporter quiet(
                            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                            &ignored);
                        return user.MenuCaptions({bar[i], items[j]});
                    }();
                    if (inner.empty()) {
                        places.push_back({i, j});
                        names.push_back(bar[i] + "-" + items[j]);
                    }
                    for (std::size_t k = 0; k < inner.size(); ++k)
                        if (!Skipped({inner[k]})) {
                            places.push_back({i, j, k});
                            names.push_back(bar[i] + "-" + items[j] + "-" + inner[k]);
                        }
                }
            }
            // The shown captions of the menu path at `at`.
            const auto shownPath = [&](const std::vector<std::size_t>& at) {
                std::vector<std::string> path = {user.MenuCaptions({}).at(at[0])};
                path.push_back(user.MenuCaptions({path[0]}).at(at[1]));
                if (at.size() == 3) path.push_back(user.MenuCaptions({path[0], path[1]}).at(at[2]));
                return path;
            };
            const auto noDialog = [] { return QApplication::activeModalWidget() == nullptr; };
            const auto closeDialogs = [&](const std::function<bool()>& closed) {
                for (int i = 0; i < 4 && !user.WaitUntil(closed, TUser::Seconds(0.3)); ++i)
                    user.Key(Qt::Key_Escape);
            };
            // The inner dialogs' buttons by their places in their dialogs,
            // found while the captions are English.
            std::map<std::size_t, std::vector<std::size_t>> innerButtons;
            // The chart print and its OK, which asks for the PDF file in the
            // toolkit's own file dialog.
            std::size_t printCommand = places.size(), printOk = 0;
            for (std::size_t n = 0; n < places.size(); ++n) {
                if (!InnerDialogs.count(names[n])) continue;
                user.Menu(shownPath(places[n]));
                const std::vector<std::string> captions = user.ButtonCaptions(user.WaitDialog());
                if (names[n] == "File-Print")
                    for (std::size_t b = 0; b < captions.size(); ++b)
                        if (captions[b] == "OK") printCommand = n, printOk = b;
                for (std::size_t b = 0; b < captions.size(); ++b)
                    for (const std::string& wanted : InnerDialogs.at(names[n]))
                        if (captions[b] == wanted) innerButtons[n].push_back(b);
                closeDialogs(noDialog);
            }
            if (language != "UK") {
                const std::vector<std::string> languages = user.MenuCaptions({"Options", "Language"});
                // Each language by its own name (American English in the English texts).
                const std::string own =
                    TLanguageTexts::Read(ZID_SOURCE_DIR, language == "US" ? "UK" : language)
                        .Strings[830 + LanguageMenuNumber(language)];
                ASSERT_FALSE(own.empty()) << language;
                ASSERT_NE(std::find(languages.begin(), languages.end(), own), languages.end())
                    << testing::PrintToString(languages);
                user.Menu({"Options", "Language", own});
                user.WaitUntil(noDialog);
            }
            Shoot(user, check, prefix + "main.png");
            for (std::size_t n = 0; n < places.size(); ++n) {
                const std::string shot = prefix + FileName(names[n]);
                const std::vector<std::string> before = user.WindowTitles();
                user.Menu(shownPath(places[n]));
                Shoot(user, check, shot + ".png");
                TWindow dialog =
                    user.WaitUntil([] { return !QApplication::activeModalWidget(); }, TUser::Seconds(0.1))
                        ? nullptr
                        : user.ActiveWindow();
                std::vector<TWindow> opened;
                if (dialog)
                    opened.push_back(dialog);
                else
                    for (const std::string& title : user.WindowTitles())
                        if (std::find(before.begin(), before.end(), title) == before.end())
                            opened.push_back(user.WaitWindow(title));
                for (std::size_t w = 0; w < opened.size(); ++w) {
                    const std::string name = shot + (w ? "-" + std::to_string(w) : "");
                    // Every page of the window's tab strips, then its first again.
                    const int tabs = user.TabCount(opened[w]);
                    for (int t = 1; t < tabs; ++t)
                        if (user.ClickTab(opened[w], t))
                            Shoot(user, check, name + "-page" + std::to_string(t) + ".png");
                    if (tabs > 1) user.ClickTab(opened[w], 0);
                    if (dialog) continue;
                    // The window's context menu, where it has one.
                    const std::vector<int> g = user.Geometry(opened[w]);
                    user.ClickAt(opened[w], g[2] / 2, g[3] / 2, false, Qt::RightButton);
                    if (user.WaitUntil([] { return QApplication::activePopupWidget() != nullptr; },
                                       TUser::Seconds(0.3))) {
                        Shoot(user, check, name + "-menu.png");
                        user.Key(Qt::Key_Escape);
                    }
                    closeDialogs(noDialog);
                }
                if (dialog && innerButtons.count(n)) {
                    int k = 0;
                    for (std::size_t b : innerButtons.at(n)) {
                        user.ClickButtonAt(dialog, b);
                        // A dialog of its own or a pop-up menu.
                        if (user.WaitUntil(
                                [&] {
                                    return QApplication::activeModalWidget() != dialog.data() ||
                                           QApplication::activePopupWidget();
                                },
                                TUser::Seconds(2)))
                            Shoot(user, check, shot + "-inner" + std::to_string(++k) + ".png");
                        closeDialogs([&] {
                            return QApplication::activeModalWidget() == dialog.data() &&
                                   !QApplication::activePopupWidget();
                        });
                    }
                }
                // Dialogs are cancelled; windows the command opened are closed again.
                closeDialogs(noDialog);
                for (const std::string& title : user.WindowTitles())
                    if (std::find(before.begin(), before.end(), title) == before.end())
                        user.CloseBox(user.WaitWindow(title));
            }
            if (printCommand < places.size()) {
                user.Menu(shownPath(places[printCommand]));
                user.ClickButtonAt(user.WaitDialog(), printOk);
                // The toolkit lays its dialog out itself: only its words are checked.
                TScreenCheck words(ZID_SOURCE_DIR, language);
                if (user.WaitUntil(
                        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                        TUser::Seconds(5)))
                    Shoot(user, words, prefix + "File-Print-save.png");
                else
                    ADD_FAILURE() << "no save dialog came for the chart print";
                for (const auto& [fault, picture] : words.Faults())
                    if (fault.find(" is English") != std::string::npos) toolkitFaults.emplace(fault, picture);
                closeDialogs(noDialog);
            }
            // The compatibility graph and the aspect grid side by side, as Window > Tile lays them out.
            const auto placeOf = [&](const std::string& name) {
                const auto at = std::find(names.begin(), names.end(), name);
                return at == names.end() ? std::vector<std::size_t>{}
                                         : places[std::size_t(at - names.begin())];
            };
            for (const char* name : {"View-Compatibility Graph", "View-Aspect Grid", "Window-Tile"}) {
                const std::vector<std::size_t> at = placeOf(name);
                ASSERT_FALSE(at.empty()) << "no menu item " << name;
                user.Menu(shownPath(at));
            }
            Shoot(user, check, prefix + "tiled.png");
            user.Menu({user.MenuCaptions({}).at(0), user.MenuCaptions({user.MenuCaptions({}).at(0)}).back()});
        },
        std::chrono::seconds(600));
    std::ofstream list(prefix + "faults.txt");
    std::map<std::string, std::string> faults = check.Faults();
    faults.insert(toolkitFaults.begin(), toolkitFaults.end());
    for (const auto& [fault, picture] : faults) {
        list << picture << ": " << fault << "\n";
        ADD_FAILURE() << picture << ": " << fault;
    }
}

}  // namespace
