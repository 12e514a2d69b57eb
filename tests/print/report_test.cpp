// The interpretation report of the drawing tests' couple with the program's
// English texts, printed to PDF by the print-job driver without the waits.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "appdata/zid_setup.h"
#include "astro/horoscope.h"
#include "platform/gui/bitmap.h"
#include "print/preview.h"
#include "print/print_progress.h"
#include "print/printout.h"
#include "print_fixture.h"
#include "report_texts.h"

namespace {

// Connects a preview to the print-job driver: Run starts the job, the driver calls OnPrintReport,
// and the preview writes the report into a PDF that the tests read back as words.
class Report : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // an empty text table.
        ASSERT_TRUE(table_.LoadProgramTexts());
        texts_.LoadLanguage("UK");
        LoadCouple();
        // The range 0 to 9999 lets the whole report through; the page range test narrows it later.
        printer_.PageFrom = 0;
        printer_.PageTo = 9999;
        printer_.ReportStyle = "Normal";
        // An entry of -1 switches a section on and 0 leaves it off. The mask below belongs to the
        // same choice; the dialog tests check how both are derived from the stored settings.
        printer_.Sections.fill(0);
        for (TPrintSection s : {psAlways, psRelationship, psCompatibility, psReport})
            printer_.Sections[s] = -1;
        printer_.PrintPageMask = 2 | 32 | 128;
        preview_ = std::make_unique<TPreview>(printer_, table_, texts_, dictionary_, "");
        // The preview keeps only the addresses of the clock and the orb rows, so both must live as
        // long as it does.
        preview_->SetClock(&clock_);
        preview_->OrbRows = &orbs_;
        // An introduction long enough for both columns of the title page.
        auto& intro = table_.Rows["Q01"].TextK;
        // The paragraph is copied into its own vector first, because inserting into intro may move
        // its elements. The leading backtick makes each of the 16 copies a new paragraph. The row
        // must already hold at least one paragraph, since back() needs one.
        const std::vector<std::string> once = {"`" + intro.back()};
        for (int k = 0; k < 16; ++k) intro.insert(intro.end(), once.begin(), once.end());
        // The chart is read from the printer when the job runs, so a test may still change the
        // printer's settings between SetUp and Run.
        printer_.OnPrintReport = [this](TZidPrinter& p) { preview_->PrintReport(p.Chart1); };
    }
    // With a name the job writes a PDF of its own, so one test can run twice and compare the
    // results; without one the file name stays as it is.
    void Run(const std::string& pdf = "") {
        if (!pdf.empty()) printer_.Printer.FileName = PdfPath(pdf);
        printer_.RunJob(cancelled_);
    }
    // The words of one page of a PDF, as text with rounded positions.
    static std::vector<std::string> PageWords(const std::vector<TPdfWord>& words, int page) {
        // Adding 0.5 before the cut to int rounds to the nearest whole number, so 20.6 becomes 21
        // and 20.4 becomes 20. Comparing these strings checks the layout as well as the wording,
        // while tiny differences in position seldom matter.
        std::vector<std::string> out;
        for (const TPdfWord& w : words)
            if (w.Page == page)
                out.push_back(w.Text + "@" + std::to_string(int(w.Left + 0.5)) + "," +
                              std::to_string(int(w.Top + 0.5)));
        return out;
    }
    // Every word is followed by a blank, the last one too. Searches rely on this: "Page 3 " with
    // its blank does not match "Page 31 ".
    static std::string PageText(const std::vector<TPdfWord>& words, int page) {
        std::string text;
        for (const TPdfWord& w : words)
            if (w.Page == page) text += w.Text + " ";
        return text;
    }
    static std::string AllText(const std::vector<TPdfWord>& words) {
        std::string text;
        for (const TPdfWord& w : words) text += w.Text + " ";
        return text;
    }

    TReportTextTable table_;
    TBracketDictionary dictionary_;
    TNoWaitClock clock_;
    TReportOrbRows orbs_;
    // Declared after the table, the dictionary, the clock and the orb rows, so it is destroyed
    // before them.
    std::unique_ptr<TPreview> preview_;
    bool cancelled_ = false;
};

TEST_F(Report, CoupleReportHasTitlePageSectionsAndGraph) {
    Run();
    const auto words = Words();
    const int pages = Pages();
    // Fatal, since the checks below look for particular content on later pages.
    ASSERT_GE(pages, 5);
    // Title page: the headings, the introduction in two columns, no title line.
    const std::string first = PageText(words, 1);
    EXPECT_NE(first.find("Relationship Analysis"), std::string::npos);
    // The heading alone is expected here. The word "of" after it would mean that the title line of
    // the later pages had been printed on the title page too.
    EXPECT_EQ(first.find("Relationship Analysis of"), std::string::npos);
    // The starting values lie beyond any real position, so the first word in the band replaces
    // both. The limits on Top keep words near the upper and lower edges of the page out of the
    // measurement.
    double leftmost = 1e9, rightmost = 0;
    for (const TPdfWord& w : words)
        if (w.Page == 1 && w.Top > 60 && w.Top < 270) {
            leftmost = std::min(leftmost, w.Left);
            rightmost = std::max(rightmost, w.Left);
        }
    EXPECT_LT(leftmost, 30);
    EXPECT_GT(rightmost, 105) << "the introduction flows into the second column";
    // Later pages carry the title line; every page its label, from 1 on.
    EXPECT_NE(PageText(words, 2).find("Relationship Analysis of Anna and Bela"), std::string::npos);
    for (int page = 1; page <= pages; ++page)
        EXPECT_NE(PageText(words, page).find("Page " + std::to_string(page) + " "), std::string::npos)
            << page;
    const std::string all = AllText(words);
    for (const char* heading : {"The Sun and the Moon", "Partnership", "Venus and Mars", "Other Issues"})
        EXPECT_NE(all.find(heading), std::string::npos) << heading;
    // Mark-up words and name placeholders must be used up by the writer; finding one here means it
    // was printed as plain text.
    EXPECT_EQ(all.find("BoldStart"), std::string::npos);
    EXPECT_EQ(all.find("%X"), std::string::npos);
    // The partner columns side by side: Anna's on the left half, Bela's on the right.
    bool sideBySide = false;
    // The two flags start afresh on each page, so both names have to stand on the same page, one
    // on either side of 100.
    for (int page = 2; page <= pages && !sideBySide; ++page) {
        bool anna = false, bela = false;
        for (const TPdfWord& w : words)
            if (w.Page == page && w.Text == "Anna" && w.Left < 100)
                anna = true;
            else if (w.Page == page && w.Text == "Bela" && w.Left > 100)
                bela = true;
        sideBySide = anna && bela;
    }
    EXPECT_TRUE(sideBySide);
    EXPECT_GT(clock_.Seconds, 0) << "the pauses go through the report's clock";
    // The report clears GoOn when it ends, even if nobody stopped it.
    EXPECT_FALSE(preview_->GoOn);
}

// Each aspect of two points, of one chart or across the two, is interpreted
// once in the report, under the first of its two points, also where both
// points have aspect blocks of their own (Mercury, Jupiter, Saturn).
TEST_F(Report, EachPairOfPointsIsInterpretedOnce) {
    // A text of each aspect code that names it: "Aspect SU+MO", "Aspect MEX-SAZ".
    const std::regex aspect(R"(([A-Z]{2})(X?)([+-])([A-Z]{2})(Z?))");
    // Each aspect row gets a short marker in place of its text: SU+MO becomes "Aspect SUnMOp" and
    // MEX-SAZ becomes "Aspect MExSAm". A code with only one of the letters X and Z, such as
    // SUX+MO, fails the length comparison and keeps its text.
    for (auto& [code, row] : table_.Rows) {
        std::smatch m;
        if (std::regex_match(code, m, aspect) && m[2].length() == m[5].length())
            row.TextK = {"Aspect " + std::string(m[1]) + (m[2].length() ? "x" : "n") + std::string(m[4]) +
                         (m[3] == "+" ? "p" : "m")};
    }
    Run();
    // One walk of a pair puts each of its codes at most once into each partner's column.
    std::map<std::string, int> printed;
    // The marks recorded by the printer are read instead of the PDF words, so that a marker is
    // found whole within one text. The left edge of the item, compared with half the page width,
    // tells the column.
    for (const TPageMark& m : printer_.Printer.Marks()) {
        const std::string& text = m.Item.Text;
        const char column = m.Item.Rect.Left < printer_.Printer.PageWidth() / 2 ? '1' : '2';
        for (size_t at = text.find("Aspect "); at != std::string::npos; at = text.find("Aspect ", at + 1))
            ++printed[text.substr(at + 7, 6) + column];
    }
    int cross = 0;
    for (const auto& [code, count] : printed) {
        EXPECT_EQ(count, 1) << code.substr(0, 6) << " printed " << count << " times in column " << code[6];
        cross += code[2] == 'x';
    }
    // Without this check an empty map would pass the loop above without testing anything.
    EXPECT_GT(cross, 0) << "no cross aspect printed";
    // The couple's contacts of Mercury, Jupiter and Saturn come among them.
    int outer = 0;
    for (const char* pair : {"MExJU", "JUxME", "MExSA", "SAxME", "JUxSA", "SAxJU"})
        for (const char* tone : {"p1", "p2", "m1", "m2"}) outer += printed.count(pair + std::string(tone));
    EXPECT_GT(outer, 0) << "no contact of Mercury, Jupiter and Saturn printed";
}

TEST_F(Report, PicturesFillTheFreeColumnSpace) {
    std::filesystem::create_directories(dir_.Path("bmps"));
    std::vector<std::string> files = {"SySun.bmp",  "SyMoon.bmp", "SyVenus.bmp", "SyMars.bmp",
                                      "SyMerc.bmp", "SyJup.bmp",  "SySat.bmp"};
    // The numbered illustrations run from 1 to 40, and all the pictures are small red squares: the
    // test counts images and does not look at their contents.
    for (int n = 1; n <= 40; ++n) files.push_back("Vuvoza" + std::to_string(n) + ".bmp");
    files.push_back(TPreview::TitlePictureFile);
    for (const std::string& f : files) {
        TBitmap b;
        b.SetSize(8, 8);
        b.Canvas().Brush.Color = clRed;
        b.Canvas().FillRect(TRect{0, 0, 8, 8});
        ASSERT_TRUE(b.SaveToFile(dir_.Path("bmps/" + f)));
    }
    // Both settings must be made before Run, because the pictures are looked up while the report
    // is printed.
    preview_->ProgramFolder = dir_.Path();
    preview_->Choices.Illustrations = true;
    Run();
    // The options limit the listing to the first page. Error output is discarded, so if the tool
    // cannot run the text is empty and the check fails.
    EXPECT_NE(RunCommandOutput("pdfimages -f 1 -l 1 -list '" + PdfPath() + "' 2>/dev/null").find("image"),
              std::string::npos)
        << "the title picture";
    const std::string list = RunCommandOutput("pdfimages -list '" + PdfPath() + "' 2>/dev/null");
    int images = 0;
    // The search steps on by one character after each hit and so counts every row of the listing
    // whose type is "image".
    for (size_t at = list.find("image "); at != std::string::npos; at = list.find("image ", at + 1)) ++images;
    EXPECT_GE(images, 7 + 2) << "the seven symbol pictures and illustrations";
    EXPECT_GT(preview_->IllustrationNumber, 1);
}

TEST_F(Report, PageRangePrintsTheSamePagesOnly) {
    Run("all");
    printer_.PageFrom = 3;
    printer_.PageTo = 4;
    Run("range");
    const auto all = ReadPdfWords(PdfPath("all")), range = ReadPdfWords(PdfPath("range"));
    ASSERT_EQ(PdfPageCount(PdfPath("range")), 2);
    // The label printed on a page need not equal its place in the PDF, so the sheet labelled 3 is
    // searched for. It must then match the first sheet of the shorter file, word for word and in
    // position.
    int sheet = 0;
    for (int page = 1; page <= PdfPageCount(PdfPath("all")); ++page)
        if (PageText(all, page).find("Page 3 ") != std::string::npos) sheet = page;
    ASSERT_GT(sheet, 0);
    EXPECT_EQ(PageWords(range, 1), PageWords(all, sheet));
    EXPECT_EQ(PageWords(range, 2), PageWords(all, sheet + 1));
}

TEST_F(Report, SinglePersonReportLeavesOutThePartner) {
    // The partner is reachable both through the chart and through the printer, so both links are
    // cut.
    anna_->SetPartner(nullptr);
    printer_.Chart2 = nullptr;
    Run();
    const auto words = Words();
    const std::string all = AllText(words);
    EXPECT_NE(all.find("Chart of Anna"), std::string::npos);
    EXPECT_EQ(all.find("Bela"), std::string::npos);
    EXPECT_TRUE(preview_->Single);
}

TEST_F(Report, ClearingGoOnStopsTheReport) {
    Run("all");
    const int full = PdfPageCount(PdfPath("all"));
    // The callback receives lines while the report is being printed and clears GoOn at one
    // particular line, so the stop comes in the middle of the job. What was printed before it
    // stays in the PDF.
    preview_->OnPrinterLine = [this](const std::string& line) {
        if (line == texts_.Texts[986]) preview_->GoOn = false;
    };
    Run("stopped");
    EXPECT_LT(PdfPageCount(PdfPath("stopped")), full);
    EXPECT_EQ(AllText(ReadPdfWords(PdfPath("stopped"))).find("Venus and Mars"), std::string::npos);
}

}  // namespace

namespace {

TEST(SummaryGrades, ScoresGradeByTheirTables) {
    // The four tables have different limits: a score of 26 gives B for the element but C for the
    // modality. At 69 the element and modality grades are already empty, while the area and
    // partner grades go on to 100. A score outside a table gives an empty string.
    struct Case {
        double score;
        const char *element, *modality, *area, *partner;
    } cases[] = {
        {-1, "", "", "", ""},       {0, "E", "E", "XE", "01"},    {8, "D", "E", "XE", "01"},
        {20, "C", "C", "XE", "01"}, {26, "B", "C", "XD", "01"},   {33, "A", "B", "XD", "01"},
        {40, "A", "A", "XD", "23"}, {50.5, "A", "A", "XC", "23"}, {51.5, "A", "A", "XB", "23"},
        {67, "A", "A", "XA", "23"}, {68, "A", "A", "XA", "45"},   {69, "", "", "XA", "45"},
        {100, "", "", "XA", "45"},  {100.6, "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ElementGrade(c.score), c.element) << c.score;
        EXPECT_EQ(ModalityGrade(c.score), c.modality) << c.score;
        EXPECT_EQ(AreaGrade(c.score), c.area) << c.score;
        EXPECT_EQ(PartnerGrade(c.score), c.partner) << c.score;
    }
}

TEST_F(Report, SummaryReplacesTheIntroduction) {
    preview_->Choices.Summary = true;
    // With the four topics off, the summary is not mixed with their chapters, and "Venus and Mars"
    // must be missing below.
    preview_->Choices.GeneralBackground = preview_->Choices.SoulMate = false;
    preview_->Choices.LoveAndSex = preview_->Choices.OtherIssues = false;
    // A code the table lacks prints nothing, not the row found before it.
    for (const char* grade : {"A", "B", "C", "D", "E"}) table_.Rows.erase(std::string("XF") + grade);
    Run();
    const auto words = Words();
    const std::string all = AllText(words);
    EXPECT_NE(all.find("Summary"), std::string::npos);
    EXPECT_EQ(all.find("An Astrological Portrait"), std::string::npos);
    EXPECT_NE(all.find("Cardinal:"), std::string::npos);
    EXPECT_NE(all.find("Overall harmony:"), std::string::npos);
    EXPECT_EQ(all.find("%X"), std::string::npos);
    EXPECT_EQ(all.find("Venus and Mars"), std::string::npos);
    // The count must be zero although other labels, such as "Cardinal:", are printed: a missing
    // row leaves out its own entry and the summary continues.
    int fire = 0;
    for (size_t at = all.find("Fire:"); at != std::string::npos; at = all.find("Fire:", at + 1)) ++fire;
    EXPECT_EQ(fire, 0);
}

}  // namespace

namespace {

// A clock that presses Cancel on the progress window at its first pause and
// then activates the window again.
class TCancelClock : public TReportClock {
public:
    int Waits = 0;
    void WaitSeconds(int, const std::function<bool()>&) override {
        // The counter goes up on every pause, also when no progress window exists, but the click
        // happens on the first only. Activating the window right after it checks that activation
        // does not undo the cancel. The method returns at once, so no real time passes.
        if (++Waits == 1 && PrintProgress) {
            PrintProgress->buttonCancelClick();
            PrintProgress->FormActivate();
        }
    }
};

// Runs the same couple through the print dialog. Stored settings fill its controls, the OK button
// turns them into printer settings, and a modal progress window runs the job. Scripts queued
// beforehand play the user's part in modal windows.
class PrintoutDialog : public Report {
protected:
    void SetUp() override {
        Report::SetUp();
        // Scripts left over from another test would answer the wrong window, so the queue is
        // emptied here and again in TearDown.
        ClearModalScripts();
        setup_ = std::make_unique<TZidSetup>(dir_.Path() + "/");
        TPrintLayoutSettings& page = setup_->PrintLayout;
        page.ProgramDir = dir_.Path();
        page.Columns = 1;
        page.HeaderMargin = page.FooterMargin = page.RgtMargin = 10;
        page.TopMargin = page.BottomMargin = 20;
        page.LeftMargin = 15;
        page.LineSpace = page.ColumnSpace = 110;
        // Every stored choice starts as off, and each test switches on just what it needs.
        setup_->InterpretationPrn.fill(false);
        // The context carries pointers to objects of the fixture. It is handed over when the
        // dialog is built, so a test that wants another clock has to set it before Open.
        context_.Setup = setup_.get();
        context_.Printer = &printer_;
        context_.Language = &texts_;
        context_.MainChart1 = anna_.get();
        context_.MainChart2 = bela_.get();
        context_.OrbRows = &orbs_;
        context_.Texts = &table_;
        context_.Clock = &clock_;
        // Removes the direct link to the fixture's own preview, so a report in these tests comes
        // from what the dialog sets up.
        printer_.OnPrintReport = nullptr;
    }
    void TearDown() override {
        // The dialog goes first, while the printer, charts and settings it was given still exist.
        dialog_.reset();
        ClearModalScripts();
        Report::TearDown();
    }
    TPrintout& Open() {
        dialog_ = std::make_unique<TPrintout>(context_);
        // Activation is called by hand, since the form is not shown; it loads the controls from
        // the stored settings.
        dialog_->FormActivate();
        return *dialog_;
    }
    // OK with a progress window that runs the job at its first idle step.
    TModalResult PrintWithProgress() {
        TModalResult result = mrNone;
        // The script must be queued before the click, because the click does not return until the
        // modal window has ended. The cast is unchecked and relies on the progress window being
        // the first modal form to open.
        PushModalScript([](TDialogForm& form) { static_cast<TPrintProgress&>(form).RunPrintJob(); });
        dialog_->Button3Click();
        result = PrintProgress->ModalResult();
        return result;
    }

    std::unique_ptr<TZidSetup> setup_;
    // Starts at a value the test does not expect, so the check for 3 passes only if the main
    // window's service was really called.
    int mainMenuItem_ = -2;
    // The main window's services: the aspect-strength check is recorded, the others do nothing.
    TPrintoutContext context_{[](const std::string&, const std::string& fallback) { return fallback; },
                              [](THoroscope&) {},
                              [] {},
                              [] {},
                              [] {},
                              [](int) {},
                              [this](int item) { mainMenuItem_ = item; },
                              [] {},
                              [](const std::string&, std::string&) { return false; },
                              [](TForm&) {},
                              [](const std::string&) {}};
    std::unique_ptr<TPrintout> dialog_;
};

TEST_F(PrintoutDialog, PageChoicesGiveTheMaskAndSectionEntries) {
    // With nothing stored the mask is 2. Each of the seven choices in the last case adds one bit
    // from 4 to 256, which gives 510 in all.
    struct Case {
        std::vector<TInterpretationPart> stored;
        int mask;
        std::vector<TPrintSection> sections;
    } cases[] = {
        {{}, 2, {psAlways, psReport}},
        {{ipTwinWheel, ipCompElementMode}, 2 + 4 + 128, {psAlways, psReport, psTwinWheel, psCompatibility}},
        // Illustrations stored on print even while "Color Printout" keeps the box disabled.
        {{ipTwinWheel, ipDoubleWheel, ipDegreeDial, ipRelationshipA, ipSymbolExplanation, ipCompElementMode,
          ipIllustrations},
         510,
         {psAlways, psReport, psTwinWheel, psDoubleWheel, psDegreeDial, psRelationship, psSymbols,
          psCompatibility, psIllustrations}},
    };
    for (const Case& c : cases) {
        // The settings object is shared by the cases, so the choices of the case before have to be
        // cleared.
        setup_->InterpretationPrn.fill(false);
        for (TInterpretationPart part : c.stored) setup_->InterpretationPrn[part] = true;
        TPrintout& d = Open();
        EXPECT_FALSE(d.CheckBox9->Enabled());
        // Cancels the progress window as soon as it opens. The mask and the sections are already
        // set by then, so they can be checked without printing.
        PushModalScript([](TDialogForm& form) { form.SetModalResult(mrCancel); });
        d.Button3Click();
        EXPECT_EQ(printer_.PrintPageMask, c.mask);
        // Comparing the whole array also proves that sections not chosen hold 0. An entry left
        // over from the case before would show up here.
        std::array<int, 12> want{};
        for (TPrintSection s : c.sections) want[s] = -1;
        EXPECT_EQ(printer_.Sections, want) << c.mask;
        EXPECT_EQ(d.ModalResult(), mrOk);
        EXPECT_TRUE(printer_.NameList.empty());
    }
}

TEST_F(PrintoutDialog, TwelveStoredChoicesLoadAndStore) {
    // Even positions are on and odd ones off, so two neighbouring choices exchanged by mistake
    // would be noticed. The last, at index 11, is off.
    for (int i = 0; i < 12; ++i) setup_->InterpretationPrn[size_t(i)] = i % 2 == 0;
    TPrintout& d = Open();
    // The boxes stand in the order of the stored choices, because the loop below uses one index
    // for both.
    const std::array<TCheckBox*, 11> boxes = {
        d.isGeneralBackground, d.isLoveAndSex, d.isSoulMate, d.isOtherIssues, d.TwinWheelCB, d.DoubleWheelCB,
        d.DegreeDialCB,        d.CheckBox3,    d.CheckBox5,  d.CheckBox8,     d.CheckBox9};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(boxes[size_t(i)]->Checked(), i % 2 == 0) << i;
    EXPECT_TRUE(d.rbIS->Checked());  // "IComplete" (12th) is off
    // A changed box comes back from the settings on the next activation unless it is stored.
    d.TwinWheelCB->SetChecked(false);
    d.FormActivate();
    EXPECT_TRUE(d.TwinWheelCB->Checked());
    d.TwinWheelCB->SetChecked(false);
    d.rbFI->SetChecked(true);
    // Writes the controls into the settings without the OK button; the radio button ends up in the
    // entry ipComplete.
    d.StoreOptions(false);
    EXPECT_FALSE(setup_->InterpretationPrn[ipTwinWheel]);
    EXPECT_TRUE(setup_->InterpretationPrn[ipComplete]);
    // A stored full interpretation opens with the four topics checked and enabled.
    setup_->InterpretationPrn.fill(false);
    setup_->InterpretationPrn[ipComplete] = true;
    // Built without FormActivate, so the constructor itself must have taken over the stored
    // choices.
    dialog_ = std::make_unique<TPrintout>(context_);
    EXPECT_TRUE(dialog_->rbFI->Checked());
    EXPECT_TRUE(dialog_->isSoulMate->Checked() && dialog_->isSoulMate->Enabled());
    dialog_->rbIS->SetChecked(true);
    // The handler is called directly after the button is set. It has to clear the topic box and
    // disable it as well, since the check below fails if either remains.
    dialog_->rbISClick();
    EXPECT_FALSE(dialog_->isSoulMate->Checked() || dialog_->isSoulMate->Enabled());
}

TEST_F(PrintoutDialog, OrbPopupChecksOneStrength) {
    TPrintout& d = Open();
    // The Aspects button drops the menu down under itself; picking an item takes its strength.
    d.Button12->Click();
    EXPECT_TRUE(d.PopupMenu1.Showing());
    // Five strengths and a separator line make six entries, with the separator at index 4.
    ASSERT_EQ(d.PopupMenu1.Items().Count(), 6);
    EXPECT_EQ(d.PopupMenu1.Items().Items(4)->Caption(), "-");
    d.PopupMenu1.Items().Find("Synastry1")->Click();
    EXPECT_EQ(setup_->GetOrbSetName(), texts_.Texts[1017]);
    EXPECT_EQ(mainMenuItem_, 3);
    for (TMenuItem* m : {d.Strong1, d.MediumStrong1, d.WeakMediumStrong1, d.UserDefined1})
        EXPECT_FALSE(m->Checked()) << m->Caption();
    EXPECT_TRUE(d.Synastry1->Checked());
    // A name that is none of the built-in ones checks the user-defined item at the next activation
    // and takes the mark from the item checked before.
    setup_->SetOrbSetName("Mine");
    d.FormActivate();
    EXPECT_TRUE(d.UserDefined1->Checked());
    EXPECT_FALSE(d.Synastry1->Checked());
}

TEST_F(PrintoutDialog, PrintInterpretationRunsTheJobUnderTheProgressWindow) {
    setup_->InterpretationPrn[ipComplete] = true;
    setup_->InterpretationPrn[ipRelationshipA] = true;
    setup_->InterpretationPrn[ipDoubleWheel] = true;
    for (TInterpretationPart p : {ipGeneralBackground, ipLoveAndSex, ipSoulMate, ipOtherIssues})
        setup_->InterpretationPrn[p] = true;
    // The choices are stored before this call because activation copies them into the boxes;
    // storing them later would leave the boxes unchanged.
    Open();
    EXPECT_EQ(PrintWithProgress(), mrOk);
    // The report begins on a sheet of its own after the chart page.
    const auto words = Words();
    EXPECT_EQ(PageText(words, 1).find("Portrait"), std::string::npos);
    EXPECT_NE(PageText(words, 2).find("Portrait"), std::string::npos);
    EXPECT_EQ(PrintProgress->Pending, 0);
    EXPECT_FALSE(PrintProgress->Running);
    EXPECT_EQ(printer_.ProgressControl, nullptr) << "the driver keeps the label of a window that goes";
    EXPECT_EQ(PrintProgress->Caption(), texts_.Texts[102]);
    const std::string all = AllText(Words());
    EXPECT_NE(all.find("Venus and Mars"), std::string::npos);
    EXPECT_NE(all.find("Relationship Analysis of Anna and Bela"), std::string::npos);
    // After the job the idle step only resets the report style.
    printer_.ReportStyle.clear();
    // Nothing is pending any more, so a further idle step must not print a second time.
    PrintProgress->RunPrintJob();
    EXPECT_EQ(printer_.ReportStyle, "Normal");
    EXPECT_EQ(PrintProgress->Pending, 0);
}

TEST_F(PrintoutDialog, CancelStopsTheReportEvenAfterReactivation) {
    TCancelClock cancel;
    context_.Clock = &cancel;
    setup_->InterpretationPrn[ipComplete] = true;
    for (TInterpretationPart p : {ipGeneralBackground, ipLoveAndSex, ipSoulMate, ipOtherIssues})
        setup_->InterpretationPrn[p] = true;
    Open();
    // Starts as true, so the false expected below can only have been written by FormCloseQuery.
    bool closable = true;
    PushModalScript([&closable](TDialogForm& form) {
        auto& progress = static_cast<TPrintProgress&>(form);
        // The question is asked before the job is started: a job that is still waiting already
        // keeps the window open.
        progress.FormCloseQuery(closable);
        progress.RunPrintJob();
    });
    dialog_->Button3Click();
    EXPECT_FALSE(closable) << "the window cannot close while its job runs";
    EXPECT_EQ(PrintProgress->ModalResult(), mrCancel);
    EXPECT_TRUE(PrintProgress->Cancelled);
    EXPECT_FALSE(PrintProgress->buttonCancel->Enabled());
    // Shows that the report did reach a pause, which is where this test presses Cancel.
    EXPECT_GE(cancel.Waits, 1);
    const std::string all = AllText(Words());
    EXPECT_EQ(all.find("Venus and Mars"), std::string::npos);
    // The variable still holds false from the first question, so a true result must come from this
    // call, after the job has ended.
    PrintProgress->FormCloseQuery(closable);
    EXPECT_TRUE(closable);
}

}  // namespace
