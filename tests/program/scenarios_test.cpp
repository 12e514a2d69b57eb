// Unfinished: entering a person does not yet pick the state (the scenarios
// stay disabled until EnterPerson does). What a user does with a couple in the real program: the chart
// windows, the interpretation, printing to PDF, the person search, the language, and a restart that keeps it
// all.
#include <QApplication>
#include <QListWidget>
#include <filesystem>
#include <fstream>
#include <set>

#include "persons_scenario.h"
#include "support/pdf_text.h"

namespace {

// Runs a menu command and answers the window it opens: the shown window
// that was not there before (null when none came).
TWindow OpenByMenu(TUser& user, std::initializer_list<std::string> path) {
    const std::vector<std::string> before = user.WindowTitles();
    user.Menu(path);
    std::string title;
    const bool came = user.WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            const std::string t = w->windowTitle().toStdString();
            if (std::find(before.begin(), before.end(), t) == before.end()) {
                title = t;
                return true;
            }
        }
        return false;
    });
    if (!came) return nullptr;
    return user.WaitWindow(title);
}

std::string PathText(std::initializer_list<std::string> path) {
    std::string text;
    for (const std::string& p : path) text += (text.empty() ? "" : " > ") + p;
    return text;
}

TEST_F(ProgramScenario, DISABLED_TheCouplesChartWindowsOpenAndShowTheirCharts) {
    Run([](TUser& user) {
        EnterCouple(user);
        const std::vector<std::initializer_list<std::string>> commands = {
            {"View", "Wheel Window"},
            {"View", "Planet Positions"},
            {"View", "House Cusp Positions"},
            {"View", "Aspect Grid"},
            {"View", "Degree Dials", "Contacts"},
            {"View", "Element Graph"},
            {"View", "Compatibility Graph"}};
        for (const auto& command : commands) {
            SCOPED_TRACE(PathText(command));
            TWindow window = OpenByMenu(user, command);
            if (!window) {
                ADD_FAILURE() << "no window opened; shown: " << testing::PrintToString(user.WindowTitles());
                continue;
            }
            EXPECT_FALSE(user.IsBlank(window)) << user.Title(window) << " shows nothing";
        }
        user.Menu({"File", "Exit"});
    });
}

TEST_F(ProgramScenario, DISABLED_TheCouplesInterpretationNamesThePair) {
    Run([](TUser& user) {
        EnterCouple(user);
        TWindow interp = OpenByMenu(user, {"View", "Interpretation Window"});
        ASSERT_TRUE(interp);
        std::string texts;
        for (int i = 0; i < 100 && texts.find("Sione") == std::string::npos; ++i) {
            texts = user.Texts(interp);
            user.Pause(TUser::Seconds(0.1));
        }
        EXPECT_NE(texts.find("Karen"), std::string::npos) << texts;
        EXPECT_NE(texts.find("Sione"), std::string::npos) << texts;
        EXPECT_GT(texts.size(), 500u) << texts;
        user.Menu({"File", "Exit"});
    });
}

// Answers the save dialog of a printout with `file`.
void SaveAs(TUser& user, TWindow over, const std::string& file) {
    TWindow save = user.WaitWindow("Save the printout");
    ASSERT_TRUE(save) << "no save dialog over " << user.Title(over);
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Type(file);
    user.Key(Qt::Key_Return);
}

// Reads the message that says where the printout went and closes it.
std::string AcknowledgeMessage(TUser& user, TWindow over) {
    TWindow box = user.WaitDialog(over, TUser::Seconds(30));
    if (!box) return {};
    const std::string texts = user.Texts(box);
    user.Key(Qt::Key_Return);
    user.WaitWindowGone(user.Title(box));
    return texts;
}

// The share of the page's pixels that are not white, rendered at 30 dpi.
double InkOfPage(const std::string& pdf, int page) {
    const std::string out = RunCommandOutput("pdftoppm -r 30 -gray -f " + std::to_string(page) + " -l " +
                                             std::to_string(page) + " '" + pdf + "' | tail -c 300000");
    if (out.empty()) return 0;
    long ink = 0;
    for (unsigned char c : out) ink += c < 200;
    return double(ink) / double(out.size());
}

TEST_F(ProgramScenario, DISABLED_TheCouplesReportAndAChartPagePrintToPdfFiles) {
    const std::string report = DocumentsFolder() + "couple report.pdf";
    const std::string charts = DocumentsFolder() + "charts.pdf";
    Run([&](TUser& user) {
        EnterCouple(user);
        TWindow main = user.ActiveWindow();
        user.Menu({"File", "Print Interpretation"});
        TWindow printout = user.WaitDialog(main);
        ASSERT_TRUE(printout);
        user.ClickButton(printout, "OK");
        SaveAs(user, printout, report);
        std::string said = AcknowledgeMessage(user, printout);
        EXPECT_NE(said.find(report), std::string::npos) << said;
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
            << "the print windows stayed: " << testing::PrintToString(user.WindowTitles());

        user.Menu({"File", "Print"});
        TWindow print = user.WaitDialog(main);
        ASSERT_TRUE(print);
        user.ClickButton(print, "OK");
        SaveAs(user, print, charts);
        said = AcknowledgeMessage(user, print);
        EXPECT_NE(said.find(charts), std::string::npos) << said;
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
            << "Escape left the print dialog open";
        user.Menu({"File", "Exit"});
    });
    ASSERT_TRUE(std::filesystem::exists(report));
    const std::string reportText = RunCommandOutput("pdftotext -layout '" + report + "' -");
    for (const char* word : {"Karen", "Sione"}) EXPECT_NE(reportText.find(word), std::string::npos) << word;
    const int reportPages = PdfPageCount(report);
    EXPECT_GT(reportPages, 2);
    for (int page = 1; page <= reportPages; ++page)
        EXPECT_GT(InkOfPage(report, page), 0.001) << "page " << page;

    ASSERT_TRUE(std::filesystem::exists(charts));
    const std::string chartText = RunCommandOutput("pdftotext -layout '" + charts + "' -");
    for (const char* word : {"Karen", "Sione"}) EXPECT_NE(chartText.find(word), std::string::npos) << word;
    EXPECT_EQ(PdfPageCount(charts), 1);
    EXPECT_GT(InkOfPage(charts, 1), 0.01);
}

TEST_F(ProgramScenario, DISABLED_TheSearchDialogFillsWithThePersonsAndPicksOne) {
    Run([](TUser& user) {
        EnterPerson(user, Karen);
        TWindow main = user.ActiveWindow();
        user.Menu({"File", "Names"});
        TWindow dialog = user.WaitDialog(main);
        ASSERT_TRUE(dialog);
        user.ClickButtonBeside(dialog, "First name", "Search");
        TWindow search = user.WaitDialog(dialog);
        ASSERT_TRUE(search);
        ASSERT_TRUE(user.WaitUntil([&] {
            auto* list = search ? search->findChild<QListWidget*>() : nullptr;
            return list && list->count() > 0;
        })) << "the person list stayed empty: "
            << user.Texts(search);
        EXPECT_NE(user.Texts(search).find("Karen"), std::string::npos) << user.Texts(search);
        user.ClickListEntry(search, "Karen", true);
        EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == dialog.data(); }));
        EXPECT_NE(user.Texts(dialog).find("Holm"), std::string::npos) << user.Texts(dialog);
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
            << "Escape left the person dialog open";
        user.Menu({"File", "Exit"});
    });
}

// Picks a language by the menu positions of Options > Language (the captions
// change with the language).
void PickLanguage(TUser& user, const std::string& language) {
    const std::vector<std::string> bar = user.MenuCaptions({});
    ASSERT_GE(bar.size(), 3u);
    const std::string options = bar[2];
    const std::vector<std::string> items = user.MenuCaptions({options});
    std::string languages;
    for (const std::string& item : items) {
        const std::vector<std::string> sub = user.MenuCaptions({options, item});
        if (std::find(sub.begin(), sub.end(), language) != sub.end()) {
            languages = item;
            break;
        }
    }
    ASSERT_FALSE(languages.empty()) << "no language menu offers " << language;
    user.Menu({options, languages, language});
}

TEST_F(ProgramScenario, DISABLED_TheLanguageSwitchesToDanishAndBack) {
    Run([](TUser& user) {
        const std::vector<std::string> english = user.MenuCaptions({});
        PickLanguage(user, "Dansk");
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        const std::vector<std::string> danish = user.MenuCaptions({});
        EXPECT_NE(danish, english);
        PickLanguage(user, "English (UK)");
        EXPECT_EQ(user.MenuCaptions({}), english);
        user.Menu({"File", "Exit"});
    });
}

TEST_F(ProgramScenario, DISABLED_ARestartKeepsThePersonsTheLanguageAndTheWindowPlaces) {
    std::vector<int> wheelPlace;
    std::vector<std::string> danishMenu;
    Run([&](TUser& user) {
        EnterCouple(user);
        TWindow wheel = OpenByMenu(user, {"View", "Wheel Window"});
        ASSERT_TRUE(wheel);
        wheelPlace = user.Geometry(wheel);
        PickLanguage(user, "Dansk");
        danishMenu = user.MenuCaptions({});
        user.Menu({danishMenu.at(0), user.MenuCaptions({danishMenu.at(0)}).back()});
    });
    Run([&](TUser& user) {
        EXPECT_EQ(user.MenuCaptions({}), danishMenu);
        const std::vector<std::string> view = user.MenuCaptions({danishMenu.at(3)});
        TWindow wheel = OpenByMenu(user, {danishMenu.at(3), view.at(0)});
        ASSERT_TRUE(wheel);
        EXPECT_EQ(user.Geometry(wheel), wheelPlace);
        const std::vector<std::string> file = user.MenuCaptions({danishMenu.at(0)});
        TWindow main = user.ActiveWindow();
        user.Menu({danishMenu.at(0), file.at(0)});
        TWindow dialog = user.WaitDialog(main);
        ASSERT_TRUE(dialog);
        EXPECT_NE(user.Texts(dialog).find("Karen"), std::string::npos) << user.Texts(dialog);
        user.Key(Qt::Key_Escape);
        user.Menu({danishMenu.at(0), file.back()});
    });
}

}  // namespace
