/*
 * Prints chart pages to PDF through the real printer and checks the words found there, their
 * positions in millimetres and the page numbers. The ChartPages fixture loads two charts, hands
 * wheels, dials and grids to the printer and loads the layout presets. A test then adjusts layout,
 * texts or services, calls Run to select sections and print, and reads the file back with Words
 * and FindPdfWords. Changes must come before Run, since it prints the whole job at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "astro/draw/degree_dial.h"
#include "astro/draw/group_graph.h"
#include "astro/draw/wheel.h"
#include "platform/gui/std_controls.h"
#include "print_fixture.h"

namespace {

// The pictures a window prepares for a chart print.
struct Pictures {
    // Held by value here while the printer receives plain pointers to them, so this object must
    // stay alive for as long as a job can run.
    TWheel wheel1, wheel2;
    TDDial dial30, dial60, dial90;
    TModality modality;
    TElement element;

    void Attach(TZidPrinter& p, THoroscope* a, THoroscope* b, const TLanguageTexts* texts) {
        wheel1.SetHoroscope(a);
        wheel2.SetHoroscope(b);
        // The two wheels refer to each other, so a test that drops the partner must clear the link
        // in wheel1 as well as the printer's Wheel2.
        wheel1.RelationWheel = &wheel2;
        wheel2.RelationWheel = &wheel1;
        int angle = 30;
        // The angle grows along with the loop, so the order of this list gives the dials 30, 60
        // and 90 degrees.
        for (TDDial* d : {&dial30, &dial60, &dial90}) {
            d->Language = texts;
            d->SetHoroscope(a);
            d->SetAngle(angle);
            angle += 30;
        }
        modality.SetHoroscope1(a);
        modality.SetHoroscope2(b);
        element.SetHoroscope1(a);
        element.SetHoroscope2(b);
        p.Wheel1 = &wheel1;
        p.Wheel2 = &wheel2;
        p.Dial30 = &dial30;
        p.Dial60 = &dial60;
        p.Dial90 = &dial90;
        p.ModalityPicture = &modality;
        p.ElementPicture = &element;
    }
};

class ChartPages : public PrintTest {
protected:
    void SetUp() override {
        // The base set-up and the charts must come first, because Attach stores the raw pointers
        // of anna_ and bela_.
        PrintTest::SetUp();
        LoadCouple();
        pictures_.Attach(printer_, anna_.get(), bela_.get(), &texts_);
        layout_.LoadDoubleWheelPreset();
        layout_.LoadTwinWheelPreset();
        layout_.LoadSingleWheelPreset();
        layout_.LoadGraphPreset();
        // Opens the page range wide, so nothing is cut off unless a test narrows it.
        printer_.PageFrom = 0;
        printer_.PageTo = 9999;
    }
    // Selects by flag, so the order of the list has no influence on the page order. A section is
    // wanted in two places, its flag and its bit in the mask: the tests pair 4 with the twin
    // wheel, 8 with the double wheel and the layout page, 16 with the dials and 64 with the
    // symbols.
    void Run(const std::vector<TPrintSection>& sections, int mask) {
        printer_.Sections.fill(0);
        for (TPrintSection s : sections) printer_.Sections[s] = -1;
        printer_.PrintPageMask = mask;
        printer_.RunJob(cancelled_);
    }
    // The top-left corner of a layout box on the page, in mm.
    double BoxLeft(TPrintBoxKey k) { return 15 + layout_.Box(k).X; }
    // Boxes are stored relative to a print area that begins 15 mm from the left and 20 mm from the
    // top edge of the sheet; PDF words are measured from the sheet itself.
    double BoxTop(TPrintBoxKey k) { return 20 + layout_.Box(k).Y; }

    Pictures pictures_;
    bool cancelled_ = false;
};

TEST_F(ChartPages, PrintoutNumbersItsPagesFromTheTwinWheelPage) {
    // The first symbol line is the page's heading; a tab separates the cells of the lines after
    // it.
    services_.SymbolLines = {"Symbols", "Sun\tlight"};
    Run({psAlways, psTwinWheel, psDoubleWheel, psDegreeDial, psSymbols}, 2 | 4 | 8 | 16 | 64);
    ASSERT_EQ(Pages(), 4);
    const auto words = Words();
    for (int page = 1; page <= 4; ++page) EXPECT_EQ(PdfFooterNumber(words, page), std::to_string(page));
    EXPECT_EQ(FindPdfWords(words, "Orvanta", 1).size(), 1u);  // pair title on every header
    // Double-wheel page: the person boxes of both charts at their boxes.
    const auto first = FindPdfWords(words, "First", 2);
    ASSERT_EQ(first.size(), 1u);
    // The label starts 2.5 mm inside the box, and the next check puts its middle 5 mm below the
    // box top.
    EXPECT_NEAR(first[0].Left, BoxLeft(pbInformationD) + 30 / 12.0, 0.3);
    EXPECT_NEAR((first[0].Top + first[0].Bottom) / 2, BoxTop(pbInformationD) + 5, 0.6);
    const auto second = FindPdfWords(words, "Second", 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0].Left, BoxLeft(pbInformationX) + 30 / 12.0, 0.3);
    EXPECT_EQ(FindPdfWords(words, "Bela's", 2).size(), 1u);   // synastry grid title
    EXPECT_EQ(FindPdfWords(words, "Partner", 1).size(), 2u);  // two planet tables with side columns
    // Degree-dial page: person boxes only.
    EXPECT_EQ(FindPdfWords(words, "Second", 3).size(), 1u);
    EXPECT_EQ(FindPdfWords(words, "Symbols", 4).size(), 1u);
}

TEST_F(ChartPages, PrintoutWithoutTheTwinWheelPageStartsAtPageOne) {
    services_.SymbolLines = {"Symbols", "Sun\tlight"};
    struct Case {
        std::vector<TPrintSection> sections;
        int mask;
        int pages;
    };
    // psAlways adds no page of its own: with the dials alone the job has one page, with the double
    // wheel two.
    const Case cases[] = {
        {{psAlways, psDegreeDial}, 2 | 16, 1},
        {{psAlways, psDoubleWheel, psDegreeDial}, 2 | 8 | 16, 2},
        {{psAlways, psSymbols}, 2 | 64, 1},
    };
    for (const Case& c : cases) {
        Run(c.sections, c.mask);
        ASSERT_EQ(Pages(), c.pages) << c.mask;
        const auto words = Words();
        for (int page = 1; page <= c.pages; ++page)
            EXPECT_EQ(PdfFooterNumber(words, page), std::to_string(page)) << c.mask;
    }
}

TEST_F(ChartPages, SinglePersonDoubleWheelPageUsesTheOwnTables) {
    bela_.reset();
    // Plain pointers do not notice the reset, so the printer and the two grids have to be cleared
    // before Run.
    printer_.Chart2 = nullptr;
    pictures_.wheel1.RelationWheel = nullptr;
    printer_.Wheel2 = nullptr;
    pictures_.modality.SetHoroscope2(nullptr);
    pictures_.element.SetHoroscope2(nullptr);
    Run({psAlways, psDoubleWheel}, 2 | 8);
    EXPECT_EQ(Pages(), 1);
    const auto words = Words();
    EXPECT_EQ(FindPdfWords(words, "Houses").size(), 0u);  // no pair table, the partner's stays empty
    EXPECT_EQ(FindPdfWords(words, "Second").size(), 1u);  // an empty partner box
    const auto chart = FindPdfWords(words, "Chart");
    ASSERT_EQ(chart.size(), 1u);  // the single-person title: text 982 and the name
    EXPECT_NEAR(chart[0].Top, 10, 1);
    EXPECT_EQ(FindPdfWords(words, "Anna").size(), 2u);  // title and person box
}

TEST_F(ChartPages, LayoutPageDrawsOnlyShownBoxesWithoutHeader) {
    // Hides the preset boxes first, so the words found later can come only from the boxes switched
    // on below.
    for (TPrintBox& b : layout_.Boxes) b.Shown = false;
    for (TPrintBoxKey k : {pbWheel, pbInformationS, pbSymbol, pbHouses}) layout_.Box(k).Shown = true;
    // The values are shown, left, top, width and height in mm.
    layout_.Box(pbHouses) = {true, 160, 159, 28, 70};
    printer_.Chart2 = nullptr;
    anna_->SetPartner(nullptr);
    bela_->SetPartner(nullptr);
    printer_.Wheel2 = nullptr;
    pictures_.wheel1.RelationWheel = nullptr;
    Run({psLayoutPage}, 8);
    EXPECT_EQ(Pages(), 1);
    const auto words = Words();
    EXPECT_EQ(FindPdfWords(words, "Page").size(), 0u);
    EXPECT_EQ(FindPdfWords(words, "Monday").size(), 1u);  // 15 June 1970
    EXPECT_EQ(FindPdfWords(words, "Placidus").size(), 1u);
    // House cusp table: degree texts and their trailing blank end one pixel left of the 16/23 line.
    const double left = BoxLeft(pbHouses), width = 28;
    int inColumn = 0;
    // Keeps the words of the degree column, between 7/23 and 16/23 of the table width. With the
    // left edge at 15 + 160 = 175 mm and a width of 28 mm that is 183.5 to 194.5 mm.
    for (const TPdfWord& w : words)
        if (w.Top > BoxTop(pbHouses) && w.Left > left + width * 7 / 23 && w.Right < left + width * 16 / 23) {
            EXPECT_NEAR(w.Right, left + width * 16 / 23 - 0.95, 0.3) << w.Text;
            ++inColumn;
        }
    // One degree text per house; the count also proves that the filter above matched something.
    EXPECT_EQ(inColumn, 12);
}

TEST_F(ChartPages, BirthGridAndPlanetTableFollowTheLanguage) {
    anna_ = MakeChart(kBela);  // born on a Sunday
    // Assigning anna_ replaced the chart object, so the printer must be pointed at the new one.
    printer_.Chart1 = anna_.get();
    anna_->SetPartner(bela_.get());
    for (TPrintBox& b : layout_.Boxes) b.Shown = false;
    layout_.Box(pbInformationS).Shown = true;
    layout_.Box(pbPlanetsT) = {true, 0, 40, 60, 70};
    texts_.Code = "BR";
    // The chart holds the atlas's name of its state; the grid shows the language's.
    anna_->SetStateName("Hungary");
    services_.StateNames = {{"Hungary", "Hungria"}};
    Run({psLayoutPage}, 8);
    const auto words = Words();
    EXPECT_EQ(FindPdfWords(words, "Sunday").size(), 1u);
    EXPECT_EQ(FindPdfWords(words, "Hungria").size(), 1u);
    EXPECT_EQ(FindPdfWords(words, "Hungary").size(), 0u);
    // The side column's header: whose houses (the partner's first name) and text 17.
    auto names = FindPdfWords(words, "Bela");
    const auto partner = FindPdfWords(words, "Partner");
    // Both charts are now Bela's, so the name occurs in the person box and in the table header.
    // The assertion also guards the dereference of max_element, which would be invalid for an
    // empty list.
    ASSERT_GE(names.size(), 2u);
    ASSERT_EQ(partner.size(), 1u);
    // The side column lies furthest to the right, so the occurrence with the largest left edge is
    // its header.
    const TPdfWord whose =
        *std::max_element(names.begin(), names.end(), [](auto& a, auto& b) { return a.Left < b.Left; });
    EXPECT_LT(partner[0].Top, whose.Top);  // "BR": text 17 above the name
}

TEST_F(ChartPages, JapanesePersonBoxPutsTheLastNameFirst) {
    for (TPrintBox& b : layout_.Boxes) b.Shown = false;
    layout_.Box(pbInformationD).Shown = true;
    // Sets the code alone without loading other texts, so the changed name order and coordinate
    // form come from the code.
    texts_.Code = "JP";
    Run({psLayoutPage}, 8);
    const auto words = Words();
    const auto first = FindPdfWords(words, "Anna"), last = FindPdfWords(words, "Kovacs");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_LT(last[0].Right, first[0].Left);
    EXPECT_EQ(FindPdfWords(words, "N47:30W19:03").size(), 1u);  // letter, degrees, ":", minutes; no blank
}

TEST_F(ChartPages, PlanetTableWithoutPartnerShowsNinetyNine) {
    // The link is cut in both directions, and the main window's chart is set to one without a
    // partner, so the partner column has no houses to show and prints 99 in its 14 places.
    anna_->SetPartner(nullptr);
    bela_->SetPartner(nullptr);
    printer_.MainChart1 = anna_.get();  // the main window's first chart has no partner and no second chart
    for (TPrintBox& b : layout_.Boxes) b.Shown = false;
    layout_.Box(pbPlanetsT).Shown = true;
    Run({psLayoutPage}, 8);
    EXPECT_EQ(FindPdfWords(Words(), "99").size(), 14u);
}

TEST_F(ChartPages, PresetBoxesPlaceTheDialsAndHideSwitchedOffOnes) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the preset is read again. The values are left, top, width, height and a shown flag: Tension
    // is on, Contact is off, and Harmony has too few values to be used.
    std::ofstream(layout_.ProgramDir + GraphPresetFile)
        << "[PrintOptions]\nTension=30,150,100,30,1\nContact=5,140,100,30,0\nHarmony=1,2,3\n";
    layout_.LoadGraphPreset();
    EXPECT_EQ(layout_.Box(pbHarmony), DefaultPrintBox(pbHarmony));  // three commas: the default
    // Distinct titles make the dials recognisable in the PDF: the 90-degree dial belongs to the
    // Tension box, the 30-degree one to Contact.
    pictures_.dial90.Title90 = "TensionTitle";
    pictures_.dial30.Title30 = "ContactTitle";
    Run({psDegreeDial}, 2 | 16);
    const auto words = Words();
    EXPECT_TRUE(FindPdfWords(words, "ContactTitle").empty());
    const auto title = FindPdfWords(words, "TensionTitle");
    ASSERT_EQ(title.size(), 1u);
    // The dial box lies 3 mm lower and is 3 mm shorter than stored.
    EXPECT_GT(title[0].Left, 15 + 30);
    // The right limit is the stored left plus width, 30 + 100, moved by the 15 mm margin.
    EXPECT_LT(title[0].Right, 15 + 130);
    EXPECT_GT(title[0].Top, 20 + 150);  // stored at 150 mm, drawn from 153 mm
    EXPECT_LT(title[0].Bottom, 20 + 180);
}

TEST_F(ChartPages, NatalGridFillsOneCellPerAspect) {
    for (TPrintBox& b : layout_.Boxes) b.Shown = false;
    layout_.Box(pbAspects) = {true, 0, 0, 150, 150};
    layout_.Box(pbInformationS) = {true, 0, 160, 180, 21};
    printer_.Chart2 = nullptr;
    Run({psLayoutPage}, 8);
    const auto words = Words();
    int deviations = 0;
    // Each aspect cell prints one number with a decimal point. The limit of 170 mm keeps out the
    // information box, which starts at 180 mm, so its text cannot raise the count.
    for (const TPdfWord& w : words) deviations += w.Top < 20 + 150 && w.Text.find('.') != std::string::npos;
    EXPECT_EQ(deviations, anna_->AspectCount());
    // The birth-data grid: the weekday centred in the second column's first row.
    const auto monday = FindPdfWords(words, "Monday");
    ASSERT_EQ(monday.size(), 1u);
    // Four columns of 45 mm: the middle of the second is 1.5 × 45 = 67.5 mm into the box, 82.5 mm
    // on the sheet. Down the page, 21 / 6 = 3.5 mm is the middle of the first of three 7 mm rows.
    EXPECT_NEAR((monday[0].Left + monday[0].Right) / 2, 15 + 180 * 1.5 / 4, 0.5);
    EXPECT_NEAR((monday[0].Top + monday[0].Bottom) / 2, 20 + 160 + 21 / 6.0, 1.0);
}

TEST_F(ChartPages, CancelBeforeTheFirstSectionStillEndsTheDocument) {
    TLabel progress;
    printer_.ProgressControl = &progress;
    cancelled_ = true;
    Run({psTwinWheel, psDoubleWheel}, 2 | 4 | 8);
    // Even a job cancelled at once yields a readable document with one blank page, and the
    // progress label still reaches its final text.
    EXPECT_EQ(Pages(), 1);
    EXPECT_TRUE(Words().empty());
    EXPECT_EQ(progress.Caption(), "Done");
}

TEST_F(ChartPages, NameListPrintsOneDocumentPerLoadablePerson) {
    int beeps = 0;
    SetBeepHandler([&](unsigned) { ++beeps; });
    // Entries are first and last name joined by '#'; the loader receives the two parts separately.
    printer_.NameList = {"Bela#Szabo", "Nobody#Known", "Anna#Kovacs"};
    services_.Loader = [](THoroscope& chart, const std::string& first, const std::string& last) {
        // Refuses both "Nobody" and "Anna", so two of the three names fail, yet the test expects a
        // single beep.
        if (first != "Bela") return false;
        chart.SetFirstName(first);
        chart.SetLastName(last);
        return true;
    };
    Run({psDegreeDial}, 2 | 16);
    // The handler refers to the local counter, so it must be removed before the test returns.
    SetBeepHandler(nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(PdfFooterNumber(Words(), 1), "1");
    EXPECT_EQ(FindPdfWords(Words(), "Szabo").size(), 2u);  // both person boxes show the loaded person
    // Cuts the four characters of ".pdf" and adds "-2.pdf", the name a second document would have;
    // the refused names must not create it.
    EXPECT_FALSE(std::filesystem::exists(PdfPath().substr(0, PdfPath().size() - 4) + "-2.pdf"));
}

TEST_F(ChartPages, PagesBeforeTheRangeLeaveNoBlankSheet) {
    services_.SymbolLines = {"Symbols", "Sun\tlight"};
    // The two wheel pages count as 1 and 2 without being printed, so the symbol page is the one
    // sheet in the file and still carries the number 3.
    printer_.PageFrom = 3;
    printer_.PageTo = 3;
    Run({psTwinWheel, psDoubleWheel, psSymbols}, 2 | 4 | 8 | 64);
    EXPECT_EQ(Pages(), 1);
    const auto words = Words();
    EXPECT_EQ(PdfFooterNumber(words, 1), "3");
    EXPECT_EQ(FindPdfWords(words, "Symbols", 1).size(), 1u);
}

using SymbolPage = ChartPages;

// The alias gives the symbol tests a suite name of their own while they use the same fixture and
// set-up.
TEST_F(SymbolPage, ShortHelpTextPrintsEveryCellAtTheLeft) {
    services_.SymbolLines = {"Symbols", "Alpha\tBeta\tGamma", "@1"};
    Run({psSymbols}, 2 | 64);
    EXPECT_EQ(Pages(), 1);
    const auto words = Words();
    for (const char* cell : {"Alpha", "Beta", "Gamma"}) {
        const auto w = FindPdfWords(words, cell);
        ASSERT_EQ(w.size(), 1u) << cell;
        // Each of the three cells starts at the 15 mm margin, whereas the long table in the next
        // test sets its cells in columns.
        EXPECT_NEAR(w[0].Left, 15, 0.3) << cell;
    }
    EXPECT_EQ(FindPdfWords(words, "@1").size(), 0u);  // the code became the sign's glyph
    EXPECT_EQ(PdfFooterNumber(words, 1), "1");        // the first page, whatever section it holds
}

TEST_F(SymbolPage, LongTableContinuesUnderANewHeader) {
    services_.SymbolLines = {"Symbols", "", ""};
    // 150 rows are enough to fill three pages; the double tab makes the third cell empty.
    for (int i = 1; i <= 150; ++i)
        services_.SymbolLines.push_back("Row" + std::to_string(i) + "\tnamed\t\tlast");
    Run({psSymbols}, 2 | 64);
    ASSERT_EQ(Pages(), 3);
    const auto words = Words();
    EXPECT_EQ(FindPdfWords(words, "Orvanta", 3).size(), 1u);
    const auto named = FindPdfWords(words, "named", 1);
    const auto row = FindPdfWords(words, "Row100");
    ASSERT_FALSE(named.empty());
    ASSERT_EQ(row.size(), 1u);
    // "Row100" is wider than the "Row1" to "Row99" labels, so the second column must clear it on
    // page 1 too, whichever page that row is on: the offset holds for the whole table, not for one
    // page.
    EXPECT_GT(named[0].Left, row[0].Right);  // measured offsets: the widest first cell
    const auto last = FindPdfWords(words, "last", 2);
    ASSERT_FALSE(last.empty());
    EXPECT_GT(last[0].Left, named[0].Right);  // an empty cell still takes its gap
}

// Every page's title names the couple after the language's words for the
// analysis and the single chart (texts 981, 982), grammatical with any names:
// Greek puts no genitive article before names it does not decline.
TEST_F(ChartPages, PageTitlesReadRightInEveryLanguage) {
    services_.SymbolLines = {"Symbols", "Sun\tlight"};
    const struct {
        const char *Language, *Title;
    } cases[] = {
        {"UK", "Orvanta - Relationship Analysis of Anna and Bela"},
        {"DK", "Orvanta - Forholdsanalyse for Anna og Bela"},
        {"GE", "Orvanta - Beziehungsanalyse von Anna und Bela"},
        {"GR", "Orvanta - Ανάλυση σχέσης: Anna και Bela"},
        {"HU", "Orvanta - Kapcsolatelemzés: Anna és Bela"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        texts_.LoadLanguage(c.Language);
        // A separate file per language, so the words read back below belong to the run just made.
        printer_.Printer.FileName = PdfPath(std::string("title-") + c.Language);
        Run({psAlways, psSymbols}, 64);
        std::string shown;
        // The PDF yields single words, so the title is put together again with blanks. The blank
        // added to the searched title makes its last word match as a whole.
        for (const TPdfWord& w : ReadPdfWords(printer_.Printer.FileName))
            if (w.Page == 1) shown += w.Text + " ";
        EXPECT_NE(shown.find(std::string(c.Title) + " "), std::string::npos) << shown;
    }
}

}  // namespace
