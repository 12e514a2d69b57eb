// What a user does with a couple in the real program: the chart
// windows, the interpretation, printing to PDF, the person search, the language, and a restart that keeps it
// all.
#include <QApplication>
#include <QListWidget>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "persons_scenario.h"
#include "support/pdf_text.h"

namespace {

// Runs a menu command and answers the window it opens: the shown window
// that was not there before (null when none came).
TWindow OpenByMenu(TUser& user, const std::vector<std::string>& path) {
    const std::vector<std::string> before = user.WindowTitles();
    user.Menu(path);
    for (int i = 0; i < 100; ++i) {
        for (const std::string& t : user.WindowTitles())
            if (std::find(before.begin(), before.end(), t) == before.end()) return user.WaitWindow(t);
        user.Pause(TUser::Seconds(0.05));
    }
    return nullptr;
}

std::string PathText(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& p : path) text += (text.empty() ? "" : " > ") + p;
    return text;
}

TEST_F(ProgramScenario, TheCouplesChartWindowsOpenAndShowTheirCharts) {
    Run([](TUser& user) {
        EnterCouple(user);
        const std::vector<std::vector<std::string>> commands = {
            {"View", "Wheel Window"},       {"View", "Planet Positions"},         {"View", "House Cusps"},
            {"View", "Aspect Grid"},        {"View", "Degree Dials", "Contacts"}, {"View", "Element Graph"},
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

TEST_F(ProgramScenario, TheCouplesInterpretationNamesThePair) {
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

// Waits for the message that says where the printout went (the progress
// window comes and goes before it), reads it and closes it.
std::string AcknowledgeMessage(TUser& user, const std::string& file) {
    std::string texts;
    for (int i = 0; i < 300 && texts.find(file) == std::string::npos; ++i) {
        user.Pause(TUser::Seconds(0.05));
        texts = user.Texts(user.ActiveWindow());
    }
    if (texts.find(file) == std::string::npos) return texts;
    const TWindow message = user.ActiveWindow();
    user.Key(Qt::Key_Return);
    EXPECT_TRUE(user.WaitUntil([&] { return !message || !message->isVisible(); })) << "the message stayed";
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

// Opens File > Print Interpretation over the main window and presses the
// dialog's OK; answers the dialog (null when none came).
TWindow StartReport(TUser& user, TWindow main) {
    user.Menu({"File", "Print Interpretation"});
    TWindow printout = user.WaitDialog(main);
    if (printout) user.ClickButton(printout, "OK");
    return printout;
}

// The numbers the report's footers carry, in page order.
std::vector<int> FooterNumbers(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.rfind("Page ");
        if (at != std::string::npos && line.find_first_not_of("0123456789", at + 5) == std::string::npos &&
            at + 5 < line.size())
            numbers.push_back(std::stoi(line.substr(at + 5)));
    }
    return numbers;
}

// Print Interpretation writes the whole report (every page numbered in turn,
// the four topic sections, both names), its windows close by themselves and
// the message names the file; File > Print writes the double-wheel page with
// both wheels and the birth data tables.
TEST_F(ProgramScenario, TheCouplesReportAndAChartPagePrintToPdfFiles) {
    const std::string report = DocumentsFolder() + "couple report.pdf";
    const std::string charts = DocumentsFolder() + "charts.pdf";
    Run([&](TUser& user) {
        EnterCouple(user);
        TWindow main = user.ActiveWindow();
        TWindow printout = StartReport(user, main);
        ASSERT_TRUE(printout);
        SaveAs(user, printout, report);
        std::string said = AcknowledgeMessage(user, report);
        EXPECT_NE(said.find(report), std::string::npos) << said;
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
            << "the print windows stayed: " << testing::PrintToString(user.WindowTitles());
        EXPECT_TRUE(user.WaitWindowGone("Printing the report")) << "the progress window stayed";

        user.Menu({"File", "Print"});
        TWindow print = user.WaitDialog(main);
        ASSERT_TRUE(print);
        user.ClickButton(print, "OK");
        SaveAs(user, print, charts);
        said = AcknowledgeMessage(user, charts);
        EXPECT_NE(said.find(charts), std::string::npos) << said;
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
            << "Escape left the print dialog open";
        user.Menu({"File", "Exit"});
    });
    ASSERT_TRUE(std::filesystem::exists(report));
    const std::string reportText = RunCommandOutput("pdftotext -layout '" + report + "' -");
    for (const char* words : {"Karen", "Sione", "The Sun and the Moon", "Partnership", "Venus and Mars",
                              "Other Issues", "Relationship Analysis of Karen and Sione"})
        EXPECT_NE(reportText.find(words), std::string::npos) << words;
    const int reportPages = PdfPageCount(report);
    EXPECT_GT(reportPages, 10);
    std::vector<int> numbering(std::size_t(std::max(reportPages, 0)));
    std::iota(numbering.begin(), numbering.end(), 1);
    EXPECT_EQ(FooterNumbers(reportText), numbering) << "the pages are not the report's pages in turn";
    for (int page = 1; page <= reportPages; ++page)
        EXPECT_GT(InkOfPage(report, page), 0.001) << "page " << page;

    ASSERT_TRUE(std::filesystem::exists(charts));
    const std::string chartText = RunCommandOutput("pdftotext -layout '" + charts + "' -");
    for (const char* words :
         {"Karen Holm", "Sione Tupou", "1975-07-01 14:30", "2012-03-15 10:00", "Copenhagen", "Nuku'alofa"})
        EXPECT_NE(chartText.find(words), std::string::npos) << words;
    EXPECT_EQ(PdfPageCount(charts), 1);
    EXPECT_GT(InkOfPage(charts, 1), 0.01);
}

// Cancel on the progress window stops the report: the window closes, no
// message claims a printout, the file holds only what was drawn before the
// Cancel, and the program goes on (a chart window, the printout dialog
// again, Exit).
TEST_F(ProgramScenario, CancelStopsTheReportAndTheProgramGoesOn) {
    const std::string report = DocumentsFolder() + "cancelled report.pdf";
    Run([&](TUser& user) {
        EnterCouple(user);
        TWindow main = user.ActiveWindow();
        TWindow printout = StartReport(user, main);
        ASSERT_TRUE(printout);
        TWindow progress = user.WaitWindow("Printing the report");
        ASSERT_TRUE(progress);
        // The job asks for the file first and runs as soon as it has it.
        SaveAs(user, printout, report);
        user.ClickButton(progress, "Cancel");
        EXPECT_TRUE(user.WaitUntil([&] { return !progress || !progress->isVisible(); }))
            << "the progress window stayed: " << user.Texts(progress);
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
            << "a window stayed after the Cancel: " << testing::PrintToString(user.WindowTitles())
            << user.Texts(user.ActiveWindow());

        TWindow wheel = OpenByMenu(user, {"View", "Wheel Window"});
        ASSERT_TRUE(wheel) << "no chart window after the Cancel";
        EXPECT_FALSE(user.IsBlank(wheel));
        user.Menu({"File", "Print Interpretation"});
        TWindow again = user.WaitDialog(main);
        ASSERT_TRUE(again) << "the printout dialog did not open again";
        user.Key(Qt::Key_Escape);
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
            << "Escape left the printout dialog open";
        user.Menu({"File", "Exit"});
    });
    ASSERT_TRUE(std::filesystem::exists(report)) << "the job never began";
    const int pages = PdfPageCount(report);
    EXPECT_GE(pages, 1);
    EXPECT_LT(pages, 10) << "the job went on after Cancel";
}

TEST_F(ProgramScenario, TheSearchDialogFillsWithThePersonsAndPicksOne) {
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

// Picks a language in Options > Language by the menus' positions (their
// captions change with the language): the third menu of the bar, the item
// and the language at the places English shows them.
void PickLanguage(TUser& user, const std::string& language) {
    static const std::vector<std::string> options = user.MenuCaptions({"Options"});
    static const std::vector<std::string> languages = user.MenuCaptions({"Options", "Language"});
    const auto item = std::size_t(std::find(options.begin(), options.end(), "Language") - options.begin());
    const auto entry =
        std::size_t(std::find(languages.begin(), languages.end(), language) - languages.begin());
    ASSERT_LT(entry, languages.size()) << "no language " << language;
    const std::vector<std::string> bar = user.MenuCaptions({});
    ASSERT_GE(bar.size(), 3u);
    const std::vector<std::string> shown = user.MenuCaptions({bar[2]});
    ASSERT_LT(item, shown.size());
    const std::vector<std::string> shownLanguages = user.MenuCaptions({bar[2], shown[item]});
    ASSERT_LT(entry, shownLanguages.size());
    user.Menu({bar[2], shown[item], shownLanguages[entry]});
}

TEST_F(ProgramScenario, TheLanguageSwitchesToDanishAndBack) {
    Run([](TUser& user) {
        const std::vector<std::string> english = user.MenuCaptions({});
        PickLanguage(user, "Danish");
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        const std::vector<std::string> danish = user.MenuCaptions({});
        EXPECT_NE(danish, english);
        PickLanguage(user, "English");
        EXPECT_EQ(user.MenuCaptions({}), english);
        user.Menu({"File", "Exit"});
    });
}

TEST_F(ProgramScenario, ARestartKeepsThePersonsTheLanguageAndTheWindowPlaces) {
    std::vector<int> wheelPlace;
    std::vector<std::string> danishMenu;
    Run([&](TUser& user) {
        EnterCouple(user);
        TWindow wheel = OpenByMenu(user, {"View", "Wheel Window"});
        ASSERT_TRUE(wheel);
        wheelPlace = user.Geometry(wheel);
        PickLanguage(user, "Danish");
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
