// The commands that open a web page or a file on a desktop with no program
// to open it: each tells the user so, naming the page or the file, instead
// of doing nothing.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "program_harness.h"

namespace {

// No browser and no viewer: nothing the desktop could start is on the path.
class TNoDesktopPrograms {
public:
    TNoDesktopPrograms() : path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", "/nonexistent", 1);
    }
    ~TNoDesktopPrograms() { setenv("PATH", path_.c_str(), 1); }

private:
    std::string path_;
};

// The centre of the main window's widget that shows `hint`, in the main
// window's coordinates (none: -1, -1).
QPoint HintedCentre(TUser& user, TWindow main, const std::string& hint) {
    QPoint centre(-1, -1);
    user.OnProgramThread([&] {
        for (QWidget* w : main->findChildren<QWidget*>())
            if (w->isVisible() && w->toolTip().toStdString() == hint)
                centre = w->mapTo(main.data(), w->rect().center());
    });
    return centre;
}

// Waits for a message over `over` that names `what`, and closes it.
void ExpectMessageNaming(TUser& user, TWindow over, const std::string& what) {
    TWindow message = user.WaitDialog(over);
    ASSERT_TRUE(message) << "nothing was said";
    const std::string said = user.Texts(message);
    EXPECT_NE(said.find(what), std::string::npos) << said;
    user.Key(Qt::Key_Return);
    EXPECT_TRUE(user.WaitUntil([&] { return !message || !message->isVisible(); }));
}

TEST_F(ProgramScenario, WithNoBrowserTheWebCommandsSaySo) {
    TNoDesktopPrograms none;
    Run([](TUser& user) {
        TWindow main = user.ActiveWindow();
        const QPoint web = HintedCentre(user, main, "Zid on the web");
        ASSERT_GE(web.x(), 0) << "no web button";
        user.ClickAt(main, web.x(), web.y());
        ExpectMessageNaming(user, main, "orvanta.example");
        // The manual is not installed: its web copy is offered, and taken.
        user.Menu({"Help", "Manual"});
        TWindow offer = user.WaitDialog(main);
        ASSERT_TRUE(offer);
        user.ClickButton(offer, "OK");
        ExpectMessageNaming(user, offer, "orvanta.example/manual");
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        user.Menu({"File", "Exit"});
    });
}

TEST_F(ProgramScenario, WithNoViewerTheInstalledManualSaysWhereItIs) {
    TNoDesktopPrograms none;
    std::filesystem::create_directories(ProgramFolder() + "MANUAL");
    const std::string manual = ProgramFolder() + "MANUAL/Manual.htm";
    std::filesystem::remove(manual);
    { std::ofstream(manual) << "<html><body>Manual</body></html>"; }
    Run([&](TUser& user) {
        TWindow main = user.ActiveWindow();
        user.Menu({"Help", "Manual"});
        ExpectMessageNaming(user, main, "Manual.htm");
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
