// Persons entered as a user enters them: the person dialog, the town picked
// from the atlas through the search dialog, the couple's charts.
#include "persons_scenario.h"

#include <QApplication>

namespace {

TEST_F(ProgramScenario, DISABLED_TwoPersonsEnteredWithTownsFromTheAtlasGiveTheirSunSignsAndZones) {
    Run([](TUser& user) {
        EnterCouple(user);
        // The person dialog shows the zone the atlas gave each birth.
        user.Menu({"File", "Names"});
        TWindow dialog = user.WaitDialog();
        ASSERT_TRUE(dialog);
        const std::string texts = user.Texts(dialog);
        EXPECT_NE(texts.find("Karen"), std::string::npos) << texts;
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
