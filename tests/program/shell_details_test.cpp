// Details of the program's shell a user meets: the about box's version, the
// folder the PDF save dialog starts in, and the aspect grid's place after a
// restart.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMdiSubWindow>
#include <filesystem>

#include "persons_scenario.h"

namespace {

TEST_F(ProgramScenario, TheAboutBoxTellsTheProgramsVersion) {
    Run([](TUser& user) {
        TWindow main = user.ActiveWindow();
        user.Menu({"Help", "About Zid"});
        TWindow about = user.WaitDialog(main);
        ASSERT_TRUE(about);
        const std::string texts = user.Texts(about);
        EXPECT_NE(texts.find(std::string("Version ") + ZID_PROJECT_VERSION), std::string::npos) << texts;
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        user.Menu({"File", "Exit"});
    });
}

// A home without a "Documents" folder: the printout is offered a place in
// the home folder, not in the program's folder.
TEST_F(ProgramScenario, ThePdfSaveDialogStartsAtHomeWithoutADocumentsFolder) {
    std::filesystem::remove_all(DocumentsFolder());
    const std::string home = std::filesystem::path(HomeFolder()).lexically_normal().parent_path().string();
    Run([&](TUser& user) {
        EnterCouple(user);
        TWindow main = user.ActiveWindow();
        user.Menu({"File", "Print"});
        TWindow print = user.WaitDialog(main);
        ASSERT_TRUE(print);
        user.ClickButton(print, "OK");
        TWindow save = user.WaitWindow("Save the printout");
        ASSERT_TRUE(save);
        std::string folder;
        user.OnProgramThread([&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(save.data()))
                folder = QDir::cleanPath(dialog->directory().absolutePath()).toStdString();
        });
        EXPECT_EQ(folder, home);
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitWindowGone("Save the printout"));
        for (int i = 0; i < 3 && QApplication::activeModalWidget(); ++i) user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        user.Menu({"File", "Exit"});
    });
}

// The frame of the child window whose title holds `title`, in the main
// window's client area: left, top, width, height.
std::vector<int> ChildFrame(TUser& user, const std::string& title) {
    std::vector<int> frame;
    user.OnProgramThread([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
                if (sub->isVisible() && sub->windowTitle().toStdString().find(title) != std::string::npos)
                    frame = {sub->x(), sub->y(), sub->width(), sub->height()};
    });
    return frame;
}

TEST_F(ProgramScenario, TheAspectGridKeepsItsPlaceOverARestart) {
    std::vector<int> placed;
    Run([&](TUser& user) {
        EnterCouple(user);
        // Two windows cascaded: the grid is moved off the corner.
        user.Menu({"View", "Planet Positions"});
        ASSERT_TRUE(user.WaitWindow("Planet Positions"));
        user.Menu({"View", "Aspect Grid"});
        ASSERT_TRUE(user.WaitWindow("Partner"));
        user.Menu({"Window", "Cascade"});
        placed = ChildFrame(user, "Partner");
        ASSERT_EQ(placed.size(), 4u);
        ASSERT_TRUE(placed[0] > 0 || placed[1] > 0) << "the grid stayed in the corner";
        user.Menu({"File", "Exit"});
    });
    Run([&](TUser& user) {
        user.Menu({"View", "Aspect Grid"});
        ASSERT_TRUE(user.WaitWindow("Partner"));
        EXPECT_EQ(ChildFrame(user, "Partner"), placed);
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
