#include "persons_scenario.h"

#include <QApplication>
#include <QListWidget>
#include <algorithm>

const TPersonEntry Karen{1,   "Karen", "Holm", "Denmark", "Copenh", "Copenhagen",
                         "1", "7",     "1975", "14",      "30",     true};
const TPersonEntry Sione{2, "Sione", "Tupou", "Tonga", "Nuku", "Nuku", "15", "3", "2012", "10", "0"};

namespace {

// Opens the atlas list by the Search button beside `label`, waits for it to
// fill (it fills while the program is idle), types the start of the name and
// double-clicks the entry.
void PickFromAtlas(TUser& user, TWindow dialog, const std::string& label, const std::string& typed,
                   const std::string& entry) {
    user.ClickButtonBeside(dialog, label, "Search");
    TWindow search = user.WaitDialog(dialog);
    ASSERT_TRUE(search) << "no atlas list for " << label;
    ASSERT_TRUE(user.WaitUntil([&] {
        auto* list = search ? search->findChild<QListWidget*>() : nullptr;
        return list && list->count() > 0;
    })) << "the list of the atlas stayed empty: "
        << user.Texts(search);
    user.Type(typed);
    user.ClickListEntry(search, entry, true);
    // The person dialog is on top again and has the keyboard (its window is
    // activated after the list's has gone).
    ASSERT_TRUE(user.WaitUntil([&] {
        return QApplication::activeModalWidget() == dialog.data() &&
               QApplication::activeWindow() == dialog.data();
    })) << "after the pick, the dialog on top is "
        << user.Title(user.ActiveWindow()) << ":\n"
        << user.Texts(user.ActiveWindow());
}

}  // namespace

void EnterPerson(TUser& user, const TPersonEntry& p) {
    TWindow main = user.ActiveWindow();
    user.Menu({"File", "Names"});
    TWindow dialog = user.WaitDialog(main);
    ASSERT_TRUE(dialog);
    if (p.slot != 1) user.ClickButton(dialog, std::to_string(p.slot));
    user.ClickButton(dialog, p.female ? "Female" : "Male");
    user.ClickEditBeside(dialog, "First name");
    user.Type(p.first);
    user.ClickEditBeside(dialog, "Last name");
    user.Type(p.last);
    // The state, then the town, are picked from the atlas by their Search buttons.
    PickFromAtlas(user, dialog, "State", p.state, p.state);
    PickFromAtlas(user, dialog, "Place", p.townTyped, p.town);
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
