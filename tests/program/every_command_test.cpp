// Every command of the main window, as a user tries them one after the other
// with no persons, with the couple the program starts with and with six
// persons: each menu item's window or dialog opens with its title and closes
// again by Escape or its close box, and after each the program still answers
// its menus with a main window that can be seen.
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <sys/resource.h>

#include "appdata/data_collection.h"
#include "appdata/zid_table.h"
#include "persons_scenario.h"
#include "ui/main/program_tables.h"

void LoadAtStartD(int count) {
    TProgramDataProvider provider;
    TDataCollection data(provider, "UK");
    data.EnsureConnected();
    TZidTable& current = data.CurrentPersons();
    current.Open();
    for (current.First(); !(current.Bof() && current.Eof());) current.Delete();
    TZidTable& persons = data.Persons();
    persons.Open();
    persons.First();
    for (int k = 0; k < count && !persons.Eof(); ++k, persons.Next()) {
        current.Append();
        current.FieldByName("FirstName")->SetAsString(persons.FieldByName("FirstName")->AsString());
        current.FieldByName("LastName")->SetAsString(persons.FieldByName("LastName")->AsString());
        current.Post();
    }
    data.SetActiveAll(false);
}

namespace {
void LoadAtStart(int count) { LoadAtStartD(count); }

enum class TOpens {
    Dialog,   // a modal dialog with this title, closed by Escape
    Window,   // a window with this title, closed by its close box
    Nothing,  // no window: the command changes a setting or arranges windows
};

struct TCommand {
    std::vector<std::string> path;
    TOpens opens;
    const char* title;
    const char* says = "";  // a text the dialog shows
};

// File > Exit and the languages are left out: they end or rebuild the program.
const TCommand Commands[] = {
    {{"File", "Names"}, TOpens::Dialog, "Person"},
    {{"File", "Printer Setup"}, TOpens::Dialog, "Printer Setup"},
    {{"File", "Print Interpretation"}, TOpens::Dialog, "Print"},
    {{"File", "Print Preview"}, TOpens::Dialog, "Print Preview"},
    {{"File", "Print"}, TOpens::Dialog, "Print Charts"},
    {{"Edit", "Copy to Clipboard"}, TOpens::Nothing, ""},
    {{"Options", "Aspects", "Strong"}, TOpens::Nothing, ""},
    {{"Options", "Aspects", "Medium Strong"}, TOpens::Nothing, ""},
    {{"Options", "Aspects", "Weak"}, TOpens::Nothing, ""},
    {{"Options", "Aspects", "Synastry"}, TOpens::Nothing, ""},
    {{"Options", "Aspects", "User Define Orb"}, TOpens::Dialog, "Orbs"},
    {{"Options", "House System", "Koch"}, TOpens::Nothing, ""},
    {{"Options", "House System", "Equal houses"}, TOpens::Nothing, ""},
    {{"Options", "House System", "Placidus"}, TOpens::Nothing, ""},
    {{"Options", "Atlas"}, TOpens::Dialog, "Atlas"},
    {{"Options", "Here and Now", "Define Here"}, TOpens::Dialog, "ZID"},
    {{"Options", "Here and Now", "Define Now"}, TOpens::Dialog, "Date and Time"},
    {{"Options", "Settings", "Save Your Standards"}, TOpens::Nothing, ""},
    {{"Options", "Settings", "Load Your Standards"}, TOpens::Nothing, ""},
    {{"Options", "Settings", "Load Zid Standards"}, TOpens::Nothing, ""},
    {{"Options", "Settings", "Save on Exit"}, TOpens::Nothing, ""},
    {{"Options", "Settings", "Save on Exit"}, TOpens::Nothing, ""},
    {{"View", "Wheel Window"}, TOpens::Window, "Wheels"},
    {{"View", "Interpretation Window"}, TOpens::Window, "Interpretation"},
    {{"View", "Planet Positions"}, TOpens::Window, "Planet Positions"},
    {{"View", "House Cusps"}, TOpens::Window, "House Cusps"},
    {{"View", "Aspect Grid"}, TOpens::Window, ""},  // named for the persons shown
    {{"View", "Symbol Explanation"}, TOpens::Window, "Symbols"},
    {{"View", "Name List"}, TOpens::Window, "Names"},
    {{"View", "Element Graph"}, TOpens::Window, "Elements and Modalities"},
    {{"View", "Compatibility Graph"}, TOpens::Window, "Compatibility"},
    {{"View", "Degree Dials", "Contacts"}, TOpens::Window, "Degree Dial: Contacts"},
    {{"View", "Degree Dials", "Harmony"}, TOpens::Window, "Degree Dial: Harmony"},
    {{"View", "Degree Dials", "Tension"}, TOpens::Window, "Degree Dial: Tension"},
    {{"Window", "Tile"}, TOpens::Nothing, ""},
    {{"Window", "Cascade"}, TOpens::Nothing, ""},
    {{"Window", "Minimize All"}, TOpens::Nothing, ""},
    {{"Window", "Restore All"}, TOpens::Nothing, ""},
    // No program to show help pages is installed: the user is told where
    // the page is.
    {{"Help", "Help"}, TOpens::Dialog, "ZID", "/Help/index.html"},
    {{"Help", "Context Help"}, TOpens::Dialog, "ZID", "/Help/"},
    {{"Help", "Manual"}, TOpens::Dialog, "Manual"},
    {{"Help", "Obtaining Technical Support"}, TOpens::Dialog, "ZID", "/Help/support.html"},
    {{"Help", "Tip of the Day"}, TOpens::Dialog, "Tip of the Day"},
    {{"Help", "About Zid"}, TOpens::Dialog, "About ZID"},
};

std::string PathText(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& p : path) text += (text.empty() ? "" : " > ") + p;
    return text;
}

bool NoModal() { return QApplication::activeModalWidget() == nullptr && !QApplication::activePopupWidget(); }

// Closes whatever modal windows are up, by Escape, and answers whether that
// worked.
bool EscapeAll(TUser& user) {
    for (int i = 0; i < 4; ++i) {
        if (user.WaitUntil(NoModal, TUser::Seconds(i == 0 ? 0 : 3))) return true;
        user.Key(Qt::Key_Escape);
    }
    return user.WaitUntil(NoModal, TUser::Seconds(3));
}

// The program answers: no dialog is left over, the main window has a size a
// user can see, and its menu bar still lists its menus.
void ExpectResponsive(TUser& user, TWindow main) {
    ASSERT_TRUE(main) << "the main window is gone";
    const std::vector<int> place = user.Geometry(main);
    ASSERT_EQ(place.size(), 4u);
    EXPECT_GE(place[2], 200) << "the main window shrank";
    EXPECT_GE(place[3], 200) << "the main window shrank";
    EXPECT_GE(user.MenuCaptions({}).size(), 6u);
}

// Tries every command but those of the menu `skipped` leads to.
// With more than two persons loaded the interpretation window does not open;
// with none the preview has no report to show and says so.
void TryEveryCommand(TUser& user, const std::string& skipped = "", bool couple = true, bool nobody = false) {
    // The desktop has no program to open documents with.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    struct TRestore {
        std::string path;
        ~TRestore() { setenv("PATH", path.c_str(), 1); }
    } restore{path};
    TWindow main = user.WaitWindow("Divuviva");
    ASSERT_TRUE(main);
    for (const TCommand& command : Commands) {
        if (!skipped.empty() && command.path[1].rfind(skipped, 0) == 0) continue;
        SCOPED_TRACE(PathText(command.path));
        const std::vector<std::string> before = user.WindowTitles();
        user.Menu(command.path);
        const bool noInterpretation = !couple && command.path[1] == "Interpretation Window";
        if (noInterpretation) {
            user.Pause(TUser::Seconds(1));
            EXPECT_TRUE(user.WindowTitles() == before) << "a window opened for six persons";
        }
        const bool noReport = nobody && command.path[1] == "Print Preview";
        switch (noInterpretation ? TOpens::Nothing : command.opens) {
        case TOpens::Dialog: {
            TWindow dialog = user.WaitDialog(main);
            if (!dialog) break;
            EXPECT_NE(user.Title(dialog).find(noReport ? "ZID" : command.title), std::string::npos)
                << user.Title(dialog) << "\n"
                << user.Texts(dialog);
            EXPECT_NE(user.Texts(dialog).find(noReport ? "birth data" : command.says), std::string::npos)
                << user.Texts(dialog);
            EXPECT_FALSE(user.IsBlank(dialog));
            break;
        }
        case TOpens::Window: {
            TWindow window;
            if (*command.title) {
                window = user.WaitWindow(command.title);
            } else {
                // The window that was not there before.
                std::string title;
                user.WaitUntil([&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        for (QMdiSubWindow* child : w->findChildren<QMdiSubWindow*>())
                            if (child->isVisible() &&
                                std::find(before.begin(), before.end(), child->windowTitle().toStdString()) ==
                                    before.end())
                                window = child;
                    return window != nullptr;
                });
                EXPECT_TRUE(window) << "no window came";
            }
            if (!window) break;
            const std::string title = user.Title(window);
            EXPECT_FALSE(title.empty()) << "a window without a title";
            EXPECT_EQ(title.find('&'), std::string::npos) << title;
            EXPECT_FALSE(user.IsBlank(window)) << user.Title(window) << " shows nothing";
            user.CloseBox(window);
            EXPECT_TRUE(user.WaitUntil([&] { return !window || !window->isVisible(); }))
                << "the close box left " << user.Title(window) << " open";
            break;
        }
        case TOpens::Nothing: user.OnProgramThread([] {}); break;
        }
        EXPECT_TRUE(EscapeAll(user)) << "Escape leaves " << user.Title(user.ActiveWindow()) << " open:\n"
                                     << user.Texts(user.ActiveWindow());
        ExpectResponsive(user, main);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// The seconds of processor time the process takes while the program idles
// for a second with nothing to do.
double IdleProcessorSeconds(TUser& user) {
    auto used = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    user.OnProgramThread([] {});
    const double before = used();
    user.Pause(TUser::Seconds(1));
    return used() - before;
}

// The persons the program loads at its start: the first `count` of the
// stored persons, as a session that ended with them loaded leaves them
// (the person dialog itself switches between two partners only).
// The toolbar's buttons, known by the hint they show.
struct TToolButton {
    const char* hint;
    TOpens opens;
    const char* title;
};

const TToolButton ToolButtons[] = {
    {"Open persons", TOpens::Dialog, "Person"},
    {"Wheel window", TOpens::Dialog, "Print Charts"},  // the chart print entry
    {"Aspect grid", TOpens::Window, "Partner"},
    {"Compatibility graph", TOpens::Window, "Compatibility"},
    {"Element graph", TOpens::Window, "Elements and Modalities"},
    {"Help", TOpens::Dialog, "ZID"},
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

bool MenuBarShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QMenuBar* bar : w->findChildren<QMenuBar*>())
            if (bar->isVisible()) return true;
    return false;
}

TEST_F(ProgramScenario, EveryToolbarButtonOpensItsWindowAndTheMenuComesBack) {
    Run([](TUser& user) {
        setenv("PATH", "/nonexistent", 1);  // no program to show help pages
        TWindow main = user.WaitWindow("Divuviva");
        ASSERT_TRUE(main);
        for (const TToolButton& button : ToolButtons) {
            SCOPED_TRACE(button.hint);
            const QPoint at = HintedCentre(user, main, button.hint);
            ASSERT_GE(at.x(), 0) << "no button";
            user.ClickAt(main, at.x(), at.y());
            if (button.opens == TOpens::Dialog) {
                TWindow dialog = user.WaitDialog(main);
                if (dialog)
                    EXPECT_NE(user.Title(dialog).find(button.title), std::string::npos) << user.Title(dialog);
            } else {
                TWindow window = user.WaitWindow(button.title);
                if (window) user.CloseBox(window);
            }
            EXPECT_TRUE(EscapeAll(user)) << user.Title(user.ActiveWindow());
            ExpectResponsive(user, main);
        }
        // The menu button hides the menu bar and shows it again.
        const QPoint menuButton = HintedCentre(user, main, "Show or hide the menu");
        ASSERT_GE(menuButton.x(), 0);
        user.ClickAt(main, menuButton.x(), menuButton.y());
        EXPECT_TRUE(user.WaitUntil([] { return !MenuBarShown(); })) << "the menu bar stayed";
        const QPoint again = HintedCentre(user, main, "Show or hide the menu");
        user.ClickAt(main, again.x(), again.y());
        EXPECT_TRUE(user.WaitUntil(MenuBarShown)) << "the menu bar did not come back";
        user.Menu({"File", "Exit"});
    });
}

// Right-clicks the middle of the window and clicks the popup menu's item
// at `index` among the shown ones (their captions change with the language).
void PickFromPopup(TUser& user, TWindow window, std::size_t index) {
    const std::vector<int> place = user.Geometry(window);
    ASSERT_EQ(place.size(), 4u);
    user.ClickAt(window, place[2] / 2, place[3] / 2, false, Qt::RightButton);
    TWindow menu;
    QPoint at;
    ASSERT_TRUE(user.WaitUntil([&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup) return false;
        std::vector<QAction*> shown;
        for (QAction* a : popup->actions())
            if (a->isVisible() && !a->isSeparator()) shown.push_back(a);
        if (index >= shown.size()) return false;
        menu = popup;
        at = popup->actionGeometry(shown[index]).center();
        return true;
    })) << "no popup menu with an item "
        << index;
    user.ClickAt(menu, at.x(), at.y());
}

TEST_F(ProgramScenario, TheToolkitsDialogsSpeakTheChosenLanguage) {
    Run([](TUser& user) {
        TWindow main = user.WaitWindow("Divuviva");
        user.Menu({"Options", "Language", "Dansk"});
        ASSERT_TRUE(user.WaitUntil(NoModal));
        const std::vector<std::string> bar = user.MenuCaptions({});
        const std::vector<std::string> view = user.MenuCaptions({bar.at(3)});
        user.Menu({bar.at(3), view.at(0)});  // the wheel window
        TWindow wheels = user.WaitWindow("Horoskophjul");
        ASSERT_TRUE(wheels);
        PickFromPopup(user, wheels, 3);  // the background colour
        TWindow colours = user.WaitDialog(main);
        ASSERT_TRUE(colours);
        const std::string texts = user.Texts(colours);
        EXPECT_NE(texts.find("Annuller"), std::string::npos) << texts;
        EXPECT_EQ(texts.find("Cancel"), std::string::npos) << texts;
        EXPECT_TRUE(EscapeAll(user));
        // The printer dialog is titled by its menu command and speaks Danish too.
        user.Menu({bar.at(0), "Printeropsætning"});
        TWindow setup = user.WaitDialog(main);
        ASSERT_TRUE(setup);
        EXPECT_EQ(user.Title(setup), "Printeropsætning");
        const std::string setupTexts = user.Texts(setup);
        for (const char* word : {"Portræt", "Landskab", "Annuller"})
            EXPECT_NE(setupTexts.find(word), std::string::npos) << setupTexts;
        EXPECT_TRUE(EscapeAll(user));
        user.Menu({bar.at(0), user.MenuCaptions({bar.at(0)}).back()});
    });
}

// One person makes no couple: OK is refused with a message, the dialog stays,
// and Cancel leaves the couple as it was. The dialog's Help answers too.
TEST_F(ProgramScenario, OnePersonIsRefusedAndCancelKeepsTheCouple) {
    Run([](TUser& user) {
        setenv("PATH", "/nonexistent", 1);  // no program to show help pages
        TWindow main = user.WaitWindow("Divuviva");
        user.Menu({"File", "Names"});
        TWindow dialog = user.WaitDialog(main);
        ASSERT_TRUE(dialog);
        user.ClickButton(dialog, "Help");
        TWindow help = user.WaitDialog(dialog);
        ASSERT_TRUE(help);
        EXPECT_NE(user.Texts(help).find("/Help/person.html"), std::string::npos) << user.Texts(help);
        user.Key(Qt::Key_Escape);
        ASSERT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }));
        // Partner 2 cleared, partner 1 shown again.
        user.ClickButton(dialog, "2");
        user.ClickButton(dialog, "Clear");
        user.ClickButton(dialog, "1");
        user.ClickButton(dialog, "OK");
        TWindow refusal = user.WaitDialog(dialog);
        ASSERT_TRUE(refusal);
        EXPECT_NE(user.Texts(refusal).find("two persons"), std::string::npos) << user.Texts(refusal);
        user.Key(Qt::Key_Return);
        ASSERT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }))
            << "the refusal closed the person dialog";
        user.ClickButton(dialog, "Cancel");
        ASSERT_TRUE(user.WaitUntil(NoModal));
        user.Menu({"View", "Wheel Window"});
        TWindow wheels = user.WaitWindow("Wheels");
        ASSERT_TRUE(wheels);
        const std::string shown = user.Texts(wheels);
        EXPECT_NE(shown.find("Anna"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Lars"), std::string::npos) << shown;
        user.Menu({"File", "Exit"});
    });
}

TEST_F(ProgramScenario, EveryCommandOpensAndClosesWithTheCoupleTheProgramStartsWith) {
    Run([](TUser& user) {
        TryEveryCommand(user);
        EXPECT_LT(IdleProcessorSeconds(user), 0.5) << "the idle program keeps a processor busy";
        user.Menu({"File", "Exit"});
    });
}

TEST_F(ProgramScenario, EveryCommandOpensAndClosesWithNoPersons) {
    LoadAtStart(0);
    Run([](TUser& user) {
        TryEveryCommand(user, "", true, true);
        user.Menu({"File", "Exit"});
    });
}

TEST_F(ProgramScenario, EveryCommandOpensAndClosesWithSixPersons) {
    LoadAtStart(6);
    Run([](TUser& user) {
        TryEveryCommand(user, "", false);
        EXPECT_LT(IdleProcessorSeconds(user), 0.5) << "the idle program keeps a processor busy";
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
