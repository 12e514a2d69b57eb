// What a user does with a couple in the real program: the chart
// windows, the interpretation, printing to PDF, the person search, the language, and a restart that keeps it
// all.
#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "persons_scenario.h"
#include "support/page_render.h"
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
         {"Karen Holm", "Sione Tupou", "1975-07-01 14:30", "2012-03-15 10:00", "Copenhagen", "Nuku‘alofa"})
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
        PickLanguage(user, "Dansk");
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

// File > Print runs the chart job under the progress window, and its Cancel
// stops the job: the window closes, nothing claims a printout and the page
// is not drawn.
TEST_F(ProgramScenario, TheChartPrintShowsItsProgressAndStopsOnCancel) {
    const std::string charts = DocumentsFolder() + "cancelled charts.pdf";
    Run([&](TUser& user) {
        EnterCouple(user);
        TWindow main = user.ActiveWindow();
        user.Menu({"File", "Print"});
        TWindow print = user.WaitDialog(main);
        ASSERT_TRUE(print);
        user.ClickButton(print, "OK");
        TWindow progress = user.WaitWindow("Printing the report");
        ASSERT_TRUE(progress) << "the chart job shows no progress window";
        // The job asks for its file first; Cancel comes before it draws.
        ASSERT_TRUE(user.WaitWindow("Save the printout"));
        user.ClickButton(progress, "Cancel");
        SaveAs(user, print, charts);
        EXPECT_TRUE(user.WaitUntil([&] { return !progress || !progress->isVisible(); }))
            << "the progress window stayed: " << user.Texts(progress);
        EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
            << "a window stayed after the Cancel: " << testing::PrintToString(user.WindowTitles())
            << user.Texts(user.ActiveWindow());
        user.Pause(TUser::Seconds(0.3));
        EXPECT_EQ(user.Texts(user.ActiveWindow()).find("printed"), std::string::npos)
            << "a message claims the printout";
        user.Menu({"File", "Exit"});
    });
    ASSERT_TRUE(std::filesystem::exists(charts)) << "the job never began";
    const std::string text = RunCommandOutput("pdftotext '" + charts + "' -");
    EXPECT_EQ(text.find("Karen"), std::string::npos) << "the job drew its page after the Cancel: " << text;
}

namespace {

// The page the print preview shows, as a grey picture of its paper: the
// largest control of the window is the page area, and the paper the white
// in it.
TGreyPicture ShownPage(TUser& user, TWindow preview) {
    TGreyPicture page;
    user.OnProgramThread([&] {
        if (!preview) return;
        QWidget* area = nullptr;
        for (QWidget* w : preview->findChildren<QWidget*>())
            if (w->isVisible() && (!area || w->width() * w->height() > area->width() * area->height()))
                area = w;
        if (!area) return;
        const QImage image = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int left = image.width(), top = image.height(), right = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right < left) return;
        page.Width = right - left + 1;
        page.Height = bottom - top + 1;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const QRgb c = image.pixel(x, y);
                page.Pixels.push_back(GreyOf(qRed(c), qGreen(c), qBlue(c)));
            }
    });
    return page;
}

// With ZID_PROGRAM_SHOTS naming a folder, a picture of the screen there.
void MaybeShoot(TUser& user, const std::string& name) {
    const char* folder = std::getenv("ZID_PROGRAM_SHOTS");
    if (!folder || !*folder) return;
    user.OnProgramThread([&] {
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    });
}

// Waits for the preview's job to end; answers what its page line says then.
std::string PreviewPageLine(TUser& user, TWindow preview) {
    std::string texts;
    for (int i = 0; i < 300; ++i) {
        texts = user.Texts(preview);
        if (texts.find("Page ") != std::string::npos && texts.find(" ...") == std::string::npos) break;
        user.Pause(TUser::Seconds(0.05));
    }
    std::istringstream lines(texts);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Page ", 0) == 0) return line;
    return texts;
}

// The shown page is the PDF's page `page`, and not its neighbour.
void ExpectShownPage(TUser& user, TWindow preview, const std::string& pdf, int page, int pages) {
    const TGreyPicture shown = ShownPage(user, preview);
    ASSERT_GT(shown.Width, 100) << "no paper in the preview";
    const TGreyPicture printed = RenderPdfPage(pdf, page, shown.Width, shown.Height);
    const double difference = CellDifference(printed, shown);
    // Colour fills and dense hairlines come out a shade apart in the two
    // renderers; a block of the page missing, moved or added is several per cent.
    EXPECT_LT(difference, 0.015) << "page " << page << " shows otherwise than it prints";
    const char* folder = std::getenv("ZID_PROGRAM_SHOTS");
    if (difference >= 0.015 && folder && *folder) {
        SavePgm(printed, std::string(folder) + "/page" + std::to_string(page) + "_printed.pgm");
        SavePgm(shown, std::string(folder) + "/page" + std::to_string(page) + "_shown.pgm");
    }
    if (pages > 1) {
        const int other = page < pages ? page + 1 : page - 1;
        EXPECT_GT(CellDifference(RenderPdfPage(pdf, other, shown.Width, shown.Height), shown), difference)
            << "page " << page << " looks like page " << other;
    }
}

}  // namespace

// The print preview opens from the printout dialog, from the chart print
// dialog and from File, and shows the pages the printer prints: as many,
// each one as the PDF's page renders. Its keys turn the pages and zoom, and
// its Print prints the report.
TEST_F(ProgramScenario, ThePreviewShowsThePagesThatPrint) {
    const std::string report = DocumentsFolder() + "report.pdf";
    const std::string fromPreview = DocumentsFolder() + "report from the preview.pdf";
    const std::string charts = DocumentsFolder() + "charts.pdf";
    int pages = 0;
    Run(
        [&](TUser& user) {
            EnterCouple(user);
            TWindow main = user.ActiveWindow();
            // The printouts to compare with.
            TWindow printout = StartReport(user, main);
            ASSERT_TRUE(printout);
            SaveAs(user, printout, report);
            AcknowledgeMessage(user, report);
            ASSERT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
            pages = PdfPageCount(report);
            ASSERT_GT(pages, 3);
            user.Menu({"File", "Print"});
            TWindow print = user.WaitDialog(main);
            ASSERT_TRUE(print);
            user.ClickButton(print, "OK");
            SaveAs(user, print, charts);
            AcknowledgeMessage(user, charts);
            ASSERT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));

            // From the printout dialog: every page in turn.
            user.Menu({"File", "Print Interpretation"});
            printout = user.WaitDialog(main);
            ASSERT_TRUE(printout);
            user.ClickButton(printout, "Preview");
            TWindow preview = user.WaitWindow("Print Preview");
            ASSERT_TRUE(preview);
            const std::string all = " of " + std::to_string(pages);
            EXPECT_EQ(PreviewPageLine(user, preview), "Page 1" + all);
            MaybeShoot(user, "preview_report_1");
            for (int page = 1; page <= pages; ++page) {
                ExpectShownPage(user, preview, report, page, pages);
                user.Key(Qt::Key_PageDown);
            }
            EXPECT_EQ(PreviewPageLine(user, preview), "Page " + std::to_string(pages) + all);
            user.Key(Qt::Key_Home);
            EXPECT_EQ(PreviewPageLine(user, preview), "Page 1" + all);
            user.Key(Qt::Key_End);
            EXPECT_EQ(PreviewPageLine(user, preview), "Page " + std::to_string(pages) + all);
            user.Key(Qt::Key_PageUp);
            EXPECT_EQ(PreviewPageLine(user, preview), "Page " + std::to_string(pages - 1) + all);
            const int width = ShownPage(user, preview).Width;
            user.Key(Qt::Key_Plus);
            EXPECT_GT(ShownPage(user, preview).Width, width) << "+ did not zoom in";
            user.Key(Qt::Key_Plus);
            MaybeShoot(user, "preview_report_zoomed");
            user.Key(Qt::Key_Minus);
            user.Key(Qt::Key_Minus);
            user.Key(Qt::Key_Minus);
            EXPECT_LT(ShownPage(user, preview).Width, width) << "- did not zoom out";
            // Print prints what was shown.
            user.ClickButton(preview, "Print");
            SaveAs(user, printout, fromPreview);
            AcknowledgeMessage(user, fromPreview);
            EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
                << "the print windows stayed: " << testing::PrintToString(user.WindowTitles());

            // From the chart print dialog: its one page; Escape closes the
            // preview and leaves the dialog.
            user.Menu({"File", "Print"});
            print = user.WaitDialog(main);
            ASSERT_TRUE(print);
            user.ClickButton(print, "Preview");
            preview = user.WaitWindow("Print Preview");
            ASSERT_TRUE(preview);
            EXPECT_EQ(PreviewPageLine(user, preview), "Page 1 of 1");
            MaybeShoot(user, "preview_chart");
            ExpectShownPage(user, preview, charts, 1, 1);
            user.Key(Qt::Key_Escape);
            EXPECT_TRUE(user.WaitUntil([&] { return QApplication::activeModalWidget() == print.data(); }))
                << "Escape did not go back to the print dialog";
            user.Key(Qt::Key_Escape);
            EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));

            // From File: the report as the printout dialog would print it.
            user.Menu({"File", "Print Preview"});
            preview = user.WaitWindow("Print Preview");
            ASSERT_TRUE(preview);
            EXPECT_EQ(PreviewPageLine(user, preview), "Page 1" + all);
            ExpectShownPage(user, preview, report, 1, pages);
            user.Key(Qt::Key_End);
            ExpectShownPage(user, preview, report, pages, pages);
            user.Key(Qt::Key_Escape);
            EXPECT_TRUE(user.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }))
                << "Escape left the preview open";
            user.Menu({"File", "Exit"});
        },
        std::chrono::seconds(150));
    ASSERT_TRUE(std::filesystem::exists(fromPreview)) << "Print in the preview printed nothing";
    EXPECT_EQ(PdfPageCount(fromPreview), pages);
    if (const char* folder = std::getenv("ZID_PROGRAM_SHOTS"))
        for (const std::string& pdf : {report, fromPreview, charts})
            std::filesystem::copy_file(
                pdf, std::string(folder) + "/" + std::filesystem::path(pdf).filename().string(),
                std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(RunCommandOutput("pdftotext '" + fromPreview + "' -"),
              RunCommandOutput("pdftotext '" + report + "' -"));
}
