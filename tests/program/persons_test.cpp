// Persons entered as a user enters them: the person dialog, the town picked
// from the atlas through the search dialog, the couple's charts.
#include "persons_scenario.h"

#include <QApplication>

namespace {

TEST_F(ProgramScenario, TwoPersonsEnteredWithTownsFromTheAtlasGiveTheirSunSignsAndZones) {
    Run([](TUser& user) {
        EnterCouple(user);
        // The person dialog opens on the first partner, as entered.
        user.Menu({"File", "Names"});
        TWindow dialog = user.WaitDialog();
        ASSERT_TRUE(dialog);
        const std::string texts = user.Texts(dialog);
        for (const char* shown : {"Karen", "Holm", "Denmark", "Copenhagen", "1975"})
            EXPECT_NE(texts.find(shown), std::string::npos) << shown << " in:\n" << texts;
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
        // The interpretation opens on the first partner's Sun, read from the
        // chart: 1 July 1975 14:30 in Copenhagen is the Sun in Cancer, and
        // it speaks of the partner by name.
        user.Menu({"View", "Interpretation Window"});
        TWindow interp = user.WaitWindow("Interpretation");
        ASSERT_TRUE(interp);
        std::string reading;
        for (int i = 0; i < 100 && reading.find("Karen: Sun") == std::string::npos; ++i) {
            reading = user.Texts(interp);
            user.Pause(TUser::Seconds(0.05));
        }
        EXPECT_NE(reading.find("Karen: Sun in Cancer"), std::string::npos) << reading.substr(0, 2000);
        EXPECT_NE(reading.find("Sione will"), std::string::npos) << reading.substr(0, 2000);
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
