#include "persons_scenario.h"

#include <QApplication>
#include <QListWidget>

const TPersonEntry Karen{1, "Karen", "Holm", "Denmark", "Copenh", "Copenhagen", "1", "7", "1975", "14", "30"};
const TPersonEntry Sione{2, "Sione", "Tupou", "Tonga", "Nuku", "Nuku", "15", "3", "2012", "10", "0"};

void EnterPerson(TUser& user, const TPersonEntry& p) {
    TWindow main = user.ActiveWindow();
    user.Menu({"File", "Names"});
    TWindow dialog = user.WaitDialog(main);
    ASSERT_TRUE(dialog);
    if (p.slot != 1) user.ClickButton(dialog, std::to_string(p.slot));
    user.ClickEditBeside(dialog, "First name");
    user.Type(p.first);
    user.ClickEditBeside(dialog, "Last name");
    user.Type(p.last);
    user.ClickEditBeside(dialog, "State");
    user.Type(p.state);
    user.Key(Qt::Key_Tab);
    // The town is picked from the atlas's list of the state's towns.
    user.ClickButtonBeside(dialog, "Place", "Search");
    TWindow search = user.WaitDialog(dialog);
    ASSERT_TRUE(search);
    // The list fills while the program is idle.
    ASSERT_TRUE(user.WaitUntil([&] {
        auto* list = search ? search->findChild<QListWidget*>() : nullptr;
        return list && list->count() > 0;
    })) << "the town list stayed empty: "
        << user.Texts(search);
    user.Type(p.townTyped);
    user.ClickListEntry(search, p.town, true);
    ASSERT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }))
        << "the town list stayed open: " << user.Texts(search);
    user.ClickEditBeside(dialog, "Date");
    for (const char* part : {p.day, p.month, p.year}) {
        user.Type(part);
        user.Key(Qt::Key_Tab);
    }
    user.ClickEditBeside(dialog, "Time");
    for (const char* part : {p.hour, p.minute, "0"}) {
        user.Type(part);
        user.Key(Qt::Key_Tab);
    }
    user.ClickButton(dialog, "OK");
}

void EnterCouple(TUser& user) {
    EnterPerson(user, Karen);
    EnterPerson(user, Sione);
}
