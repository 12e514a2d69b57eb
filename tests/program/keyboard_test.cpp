// The keyboard in the dialogs: Enter takes the default button, in the search
// lists as in the messages, and F1 shows the help page of the dialog on top.
#include <QApplication>
#include <QListWidget>
#include <cstdlib>

#include "program_harness.h"

namespace {

// Opens the list by the Search button beside `label`, waits for it to fill,
// types the start of an entry and presses Enter in the search field: the
// list goes and the person dialog is on top again.
void PickByEnter(TUser& user, TWindow dialog, const std::string& label, const std::string& typed) {
    user.ClickButtonBeside(dialog, label, "Search");
    TWindow search = user.WaitDialog(dialog);
    ASSERT_TRUE(search) << "no list for " << label;
    ASSERT_TRUE(user.WaitUntil([&] {
        auto* list = search ? search->findChild<QListWidget*>() : nullptr;
        return list && list->count() > 0;
    })) << user.Texts(search);
    user.Type(typed);
    user.Key(Qt::Key_Return);
    ASSERT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }))
        << "Enter left the list for " << label << " open";
}

TEST_F(ProgramScenario, EnterTakesTheDefaultButtonAndF1ShowsTheDialogsHelp) {
    Run([](TUser& user) {
        setenv("PATH", "/nonexistent", 1);  // no program to show help pages: a message names the page
        TWindow main = user.WaitWindow("Divuviva");
        user.Menu({"File", "Names"});
        TWindow dialog = user.WaitDialog(main);
        ASSERT_TRUE(dialog);
        user.Key(Qt::Key_F1);
        TWindow help = user.WaitDialog(dialog, TUser::Seconds(3));
        ASSERT_TRUE(help) << "F1 showed no help";
        EXPECT_NE(user.Texts(help).find("/Help/person.html"), std::string::npos) << user.Texts(help);
        user.Key(Qt::Key_Return);
        ASSERT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }));

        PickByEnter(user, dialog, "First name", "Lars");
        EXPECT_NE(user.Texts(dialog).find("Lars"), std::string::npos) << user.Texts(dialog);
        PickByEnter(user, dialog, "State", "Tonga");
        PickByEnter(user, dialog, "Place", "Nuku");
        const std::string picked = user.Texts(dialog);
        for (const char* shown : {"Tonga", "Nuku"})
            EXPECT_NE(picked.find(shown), std::string::npos) << shown << " in:\n" << picked;

        // A new name without a date: the other partner's button warns, and
        // Enter closes the warning.
        user.ClickButton(dialog, "Clear");
        user.ClickEditBeside(dialog, "First name");
        user.Type("Mette");
        user.ClickButton(dialog, "2");
        TWindow warning = user.WaitDialog(dialog);
        ASSERT_TRUE(warning);
        EXPECT_NE(user.Texts(warning).find("valid birth date"), std::string::npos) << user.Texts(warning);
        user.Key(Qt::Key_Return);
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }))
            << "Enter left the warning open";
        user.ClickButton(dialog, "Cancel");
        ASSERT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
