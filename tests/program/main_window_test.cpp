// The main window on the screen it starts on: whole inside the screen's
// free area with its frame, the status line at its bottom visible, from the
// first start, from a settings file that places it off the screen, and after
// the factory standards are loaded.
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <fstream>

#include "platform/base/ini_file.h"
#include "program_harness.h"

namespace {

// What of the main window lies off the free area of its screen (empty: none).
std::string OffScreen(TUser& user, TWindow main) {
    std::string problem;
    user.OnProgramThread([&] {
        if (!main) {
            problem = "no main window";
            return;
        }
        const QRect area = main->screen()->availableGeometry();
        const QRect frame = main->frameGeometry();
        auto text = [](const QRect& r) {
            return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
                   "x" + std::to_string(r.height());
        };
        if (!area.contains(frame)) problem = "the frame " + text(frame) + " leaves the screen " + text(area);
        auto* status = main->findChild<QStatusBar*>();
        if (!status || !status->isVisible()) {
            problem += " no status line is shown";
            return;
        }
        const QRect bar(status->mapToGlobal(QPoint(0, 0)), status->size());
        if (bar.height() < 10 || !area.contains(bar))
            problem += " the status line " + text(bar) + " is not on the screen " + text(area);
    });
    return problem;
}

TEST_F(ProgramScenario, TheMainWindowAndItsStatusLineLieOnTheScreen) {
    Run([&](TUser& user) {
        TWindow main = user.WaitWindow("ZID");
        EXPECT_EQ(OffScreen(user, main), "") << "at the first start";
        user.Menu({"Options", "Settings", "Load Zid Standards"});
        EXPECT_EQ(OffScreen(user, main), "") << "after the factory standards";
        user.Menu({"File", "Exit"});
    });
    // A settings file written on a larger screen.
    TIniFile settings(ProgramFolder() + "ZAZED.INI");
    settings.WriteString("Windows", "Main", "1500,1200,3000,2500,0");
    settings.UpdateFile();
    Run([&](TUser& user) {
        EXPECT_EQ(OffScreen(user, user.WaitWindow("ZID")), "") << "placed from a larger screen";
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
