// Persons entered as a user enters them: the person dialog, the town picked
// from the atlas through the search dialog, the couple's charts.
#include "persons_scenario.h"

#include <QApplication>
#include <QComboBox>

namespace {

// Every entry of the interpretation window's lists, as their drop-downs
// show them, once they hold an entry for `name`.
std::string InterpretationEntries(TUser& user, TWindow interp, const std::string& name) {
    std::string entries;
    user.WaitUntil([&] {
        entries.clear();
        if (interp)
            for (QComboBox* list : interp->findChildren<QComboBox*>())
                for (int i = 0; i < list->count(); ++i) entries += list->itemText(i).toStdString() + "\n";
        return entries.find(name + ": Sun") != std::string::npos;
    });
    return entries;
}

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
        // The second partner's chart: 15 March 2012 is the Sun in Pisces. The
        // zones show in the Sun's house: 14:30 at +1 h in Copenhagen is
        // past local noon (house 9, west of the Midheaven); 10:00 at +13 h
        // in Nuku'alofa (175 W 12 by the atlas's sign, 11 h 41 min east of
        // Greenwich) is mid-morning (house 11); a zone read as west or as
        // +12 would put the Sun below the horizon or in another house.
        const std::string entries = InterpretationEntries(user, interp, "Sione");
        for (const char* entry : {"Sione: Sun in Pisces", "Karen: Sun in house 9", "Sione: Sun in house 11"})
            EXPECT_NE(entries.find(entry), std::string::npos) << entry << " in:\n" << entries.substr(0, 2000);
        user.Menu({"File", "Exit"});
    });
}

// A birth in summer time: Copenhagen kept summer time (+2 h) on 1 July
// 1990, so 12:45 on the clock was 10:45 UT, about 11:27 local solar time:
// the Sun still east of the Midheaven, in house 10. Read as +1 h (no summer
// time) the Sun would have passed the Midheaven (house 9).
TEST_F(ProgramScenario, ABirthInSummerTimeGetsTheSummerHour) {
    const TPersonEntry mette{1,   "Mette", "Lund", "Denmark", "Copenh", "Copenhagen",
                             "1", "7",     "1990", "12",      "45"};
    Run([&](TUser& user) {
        EnterPerson(user, mette);
        EnterPerson(user, Sione);
        user.Menu({"View", "Interpretation Window"});
        TWindow interp = user.WaitWindow("Interpretation");
        ASSERT_TRUE(interp);
        const std::string entries = InterpretationEntries(user, interp, "Mette");
        for (const char* entry : {"Mette: Sun in Cancer", "Mette: Sun in house 10"})
            EXPECT_NE(entries.find(entry), std::string::npos) << entry << " in:\n" << entries.substr(0, 2000);
        user.Menu({"File", "Exit"});
    });
}

}  // namespace

namespace {

// A state the atlas does not know: the user declines to add it, then leaves
// the dialog by Cancel or by Escape. The question is not asked again and the
// dialog closes.
TEST_F(ProgramScenario, AnUnknownStateDeclinedLetsTheDialogBeCancelled) {
    Run([](TUser& user) {
        TWindow main = user.ActiveWindow();
        for (bool escape : {false, true}) {
            SCOPED_TRACE(escape ? "Escape" : "Cancel");
            user.Menu({"File", "Names"});
            TWindow dialog = user.WaitDialog(main);
            ASSERT_TRUE(dialog);
            user.ClickEditBeside(dialog, "State");
            user.Type("Atlantis");
            user.Key(Qt::Key_Tab);
            TWindow question = user.WaitDialog(dialog);
            ASSERT_TRUE(question) << "no question for the unknown state";
            EXPECT_NE(user.Texts(question).find("Atlantis"), std::string::npos) << user.Texts(question);
            user.ClickButton(question, "No");
            ASSERT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }));
            if (escape)
                user.Key(Qt::Key_Escape);
            else
                user.ClickButton(dialog, "Cancel");
            EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; },
                                       TUser::Seconds(5)))
                << "still open: " << user.Title(user.ActiveWindow()) << "\n"
                << user.Texts(user.ActiveWindow());
            if (QApplication::activeModalWidget()) return;
        }
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
