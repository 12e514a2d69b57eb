// Persons entered as a user enters them: the person dialog, the town picked
// from the atlas through the search dialog, the couple's charts.
#include "persons_scenario.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>

#include <tuple>
#include <vector>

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

namespace {

// The town typed into the person dialog and left with Tab: a name that is no
// town's ("Seville", whose completion shows Sevilleja de la Jara) offers
// the closest towns, and only the one picked is taken; a town's name
// without its accents ("Zurich") takes that town at once.
TEST_F(ProgramScenario, ATypedTownThatIsNoTownsOffersTheClosestOnes) {
    Run([](TUser& user) {
        TWindow main = user.ActiveWindow();
        user.Menu({"File", "Names"});
        TWindow dialog = user.WaitDialog(main);
        ASSERT_TRUE(dialog);
        auto typeInto = [&](const std::string& label, const std::string& text) {
            user.ClickEditBeside(dialog, label);
            user.Key(Qt::Key_A, Qt::ControlModifier);
            user.Type(text);
            user.Key(Qt::Key_Tab);
        };
        typeInto("State", "Spain");
        typeInto("Place", "Sevile");
        TWindow offer = user.WaitDialog(dialog);
        ASSERT_TRUE(offer) << "no towns offered for Sevile";
        std::string first;
        ASSERT_TRUE(user.WaitUntil([&] {
            auto* list = offer ? offer->findChild<QListWidget*>() : nullptr;
            if (list && list->count() > 0) first = list->item(0)->text().toStdString();
            return !first.empty();
        }));
        EXPECT_NE(first.find("(Spain, 37°23'N 5°58'W)"), std::string::npos) << first;
        user.ClickListEntry(offer, first, true);
        ASSERT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }));
        std::string texts = user.Texts(dialog);
        EXPECT_EQ(texts.find("Sevilleja"), std::string::npos) << texts;
        EXPECT_NE(texts.find("Sevilla"), std::string::npos) << "the town under its own name:\n" << texts;
        typeInto("State", "Switzerland");
        typeInto("Place", "Zurich");
        for (int i = 0; i < 100 && texts.find("Zürich") == std::string::npos; ++i) {
            texts = user.Texts(dialog);
            user.Pause(TUser::Seconds(0.05));
        }
        EXPECT_NE(texts.find("Zürich"), std::string::npos) << texts;
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }))
            << "nothing asked";
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
        user.Menu({"File", "Exit"});
    });
}

// Other names of towns as people type them (other languages', older,
// German-style plain letters): each takes its town, which the dialog shows
// under its English name, without asking.
TEST_F(ProgramScenario, TownsTypedByTheirOtherNamesAreTakenUnderTheirOwn) {
    Run([](TUser& user) {
        TWindow main = user.ActiveWindow();
        user.Menu({"File", "Names"});
        TWindow dialog = user.WaitDialog(main);
        ASSERT_TRUE(dialog);
        auto typeInto = [&](const std::string& label, const std::string& text) {
            user.ClickEditBeside(dialog, label);
            user.Key(Qt::Key_A, Qt::ControlModifier);
            user.Type(text);
            user.Key(Qt::Key_Tab);
        };
        for (const auto& [state, typed, shown] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"New Zealand", "Velington", "Wellington"},
                 {"Denmark", "Kobenhavn", "Copenhagen"},
                 {"Russia", "Moskau", "Moscow"},
                 {"Russia", "Leningrad", "Saint Petersburg"},
                 {"Switzerland", "Zuerich", "Zürich"}}) {
            typeInto("State", state);
            typeInto("Place", typed);
            std::string texts = user.Texts(dialog);
            for (int i = 0; i < 100 && texts.find(shown) == std::string::npos; ++i) {
                user.Pause(TUser::Seconds(0.05));
                texts = user.Texts(dialog);
            }
            EXPECT_NE(texts.find(shown), std::string::npos) << typed << ":\n" << texts;
            EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }))
                << typed << ": nothing asked";
            EXPECT_EQ(texts.find(typed), std::string::npos) << typed;
        }
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
        user.Menu({"File", "Exit"});
    });
}

}  // namespace
