/*
 * Drives the chart layout dialog by queued scripts and checks the settings, preset files and
 * printed pages it leaves behind. The fixture stands in for the main window: its context hands the
 * dialog the charts, printer and texts, and its hooks count jobs and collect messages. A test
 * queues a script, then calls EditChartLayout, which arranges without printing, or
 * ExecutePrintCharts, which also prints; the script runs inside that call and ends the dialog by a
 * button or key. Two tests build the dialog without showing it, to check what the constructor
 * alone sets up.
 */
#include "print/pwhl_dlg.h"

#include <gtest/gtest.h>

#include "astro/orb_rows.h"
#include "platform/base/exceptions.h"
#include "platform/base/ini_file.h"
#include "print/print_preview.h"
#include "print_fixture.h"
#include "support/page_render.h"

namespace {

class LayoutEditor : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        LoadCouple();
        layout_.LeftMargin = 15;
        layout_.TopMargin = 20;
        // The printer holds its own copy of the margins, so they are passed on after the layout
        // has been changed.
        ApplyMargins();
        context_.Setup = &layout_;
        context_.Printer = &printer_;
        context_.Language = &texts_;
        context_.MainChart1 = anna_.get();
        context_.MainChart2 = bela_.get();
        texts_.Texts[694] = "Printed";
        SetBeepHandler([this](unsigned) { ++beeps_; });
    }
    void TearDown() override {
        // The beep handler captures this fixture and must be gone before the fixture is destroyed.
        SetBeepHandler(nullptr);
        ClearModalScripts();
        PrintTest::TearDown();
    }
    void ApplyMargins() {
        printer_.TopMargin = layout_.TopMargin;
        printer_.LeftMargin = layout_.LeftMargin;
    }
    // A left-button press on a shape at a point inside it.
    static void Press(TControl* c, int x = 2, int y = 2) { c->MousePress(mbLeft, ssLeft, x, y); }

    // The main window's chart job: the progress window runs the job and
    // answers mrOk, or mrCancel when its Cancel was pressed.
    TModalResult RunChartJob() {
        ++chartJobs_;
        // The flag goes into the job itself, so a cancelled job still runs through the printer but
        // draws no chart.
        printer_.RunJob(cancelChartJob_);
        return cancelChartJob_ ? mrCancel : mrOk;
    }

    std::vector<std::string> messages_;
    int beeps_ = 0;
    int chartJobs_ = 0;
    bool cancelChartJob_ = false;
    // The lookup hook answers with the fallback, so captions stay as designed unless a test
    // replaces it. The job and message hooks are the two that record something for the tests to
    // check.
    TPWhlDlgContext context_{[](const std::string&, const std::string& fallback) { return fallback; },
                             [](THoroscope&) {},
                             [] {},
                             [] {},
                             [this] { return RunChartJob(); },
                             [this](const std::string& text) { messages_.push_back(text); }};
};

TEST(LayoutEditorContext, EveryServiceOfTheMainWindowIsRequired) {
    using TLookup = TPWhlDlgContext::TLookupHook;
    const TLookup lookup = [](const std::string&, const std::string& f) { return f; };
    const std::function<void(THoroscope&)> transit = [](THoroscope&) {};
    const std::function<void()> action = [] {};
    const std::function<TModalResult()> job = [] { return mrOk; };
    const std::function<void(const std::string&)> message = [](const std::string&) {};
    EXPECT_NO_THROW(TPWhlDlgContext(lookup, transit, action, action, job, message));
    // From here on one hook at a time is empty and the rest are valid, so each throw can be traced
    // to that one argument. The full set above shows that the valid hooks are accepted.
    EXPECT_THROW(TPWhlDlgContext(nullptr, transit, action, action, job, message), EInvalidOperation);
    EXPECT_THROW(TPWhlDlgContext(lookup, nullptr, action, action, job, message), EInvalidOperation);
    EXPECT_THROW(TPWhlDlgContext(lookup, transit, nullptr, action, job, message), EInvalidOperation);
    EXPECT_THROW(TPWhlDlgContext(lookup, transit, action, nullptr, job, message), EInvalidOperation);
    EXPECT_THROW(TPWhlDlgContext(lookup, transit, action, action, nullptr, message), EInvalidOperation);
    EXPECT_THROW(TPWhlDlgContext(lookup, transit, action, action, job, nullptr), EInvalidOperation);
}

TEST_F(LayoutEditor, TypedSizeIsRaisedAndClampedOnExit) {
    PushModalScript([this](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        auto& page = d.Pages[pwDouble];
        TShape* wheel = d.ShapeOf(pwDouble, pbWheelD);
        Press(wheel, 60, 60);
        EXPECT_EQ(d.CurrentShape(), wheel);
        EXPECT_TRUE(page.EditWidth->Enabled());
        EXPECT_EQ(page.EditWidth->Text(), "120");
        // While typing, the record and the shape already take the smallest width, 10, but the edit
        // keeps the typed 5 so that the user can go on to 50, say. Leaving the field writes the 10
        // back and beeps.
        page.EditWidth->SetText("5");
        EXPECT_EQ(d.Records[pbWheelD].Width, 10);
        EXPECT_EQ(wheel->Width(), int(10 * d.ScaleX));
        EXPECT_EQ(beeps_, 0);
        page.EditWidth->Exit();
        EXPECT_EQ(page.EditWidth->Text(), "10");
        EXPECT_EQ(beeps_, 1);
        // Too large a value is cut in the same way on exit, with the second beep; the refused
        // letter below makes the third.
        page.EditX->SetText("500");
        page.EditX->Exit();
        EXPECT_EQ(page.EditX->Text(), "210");  // the paper's width
        page.EditY->TypeKey('q');              // letters are dropped with a beep
        EXPECT_EQ(beeps_, 3);
        EXPECT_EQ(page.EditY->Text(), "27");
        page.ButtonOK->Click();
    });
    EXPECT_EQ(EditChartLayout(context_, 2), mrOk);
    // The global pointer must not outlive the dialog it points to.
    EXPECT_EQ(PWhlDlg, nullptr);
    // The fields are shown, X, Y, width and height: X was cut to 210 and the width raised to 10,
    // while Y and height kept their values.
    EXPECT_EQ(layout_.Box(pbWheelD), (TPrintBox{true, 210, 27, 10, 120}));
    EXPECT_FALSE(
        std::filesystem::exists(layout_.ProgramDir + DoubleWheelPresetFile));  // kept in the settings only
    EXPECT_FALSE(std::filesystem::exists(PdfPath()));                          // layout mode prints nothing
}

TEST_F(LayoutEditor, DraggingMovesTheBoxByTheMillimetresOfThePreview) {
    printer_.Printer.SetPaperSize(213, 297);  // one preview pixel a millimetre
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        EXPECT_DOUBLE_EQ(double(d.ScaleX), 1.0);
        TShape* planets = d.ShapeOf(pwDouble, pbPlanetsD);
        const int x0 = d.Records[pbPlanetsD].X, y0 = d.Records[pbPlanetsD].Y;
        Press(planets, 5, 5);
        // Mouse positions are relative to the shape. The press was at 5,5 and the pointer is now
        // at 25,8, so the box moves by 20 and 3 pixels, which at scale 1 are as many millimetres.
        planets->MouseMotion(ssLeft, 25, 8);
        EXPECT_EQ(d.Records[pbPlanetsD].X, x0 + 20);
        EXPECT_EQ(d.Records[pbPlanetsD].Y, y0 + 3);
        EXPECT_EQ(d.Pages[pwDouble].EditX->Text(), std::to_string(x0 + 20));
        planets->MouseMotion(0, 60, 60);  // no button held: nothing moves
        EXPECT_EQ(d.Records[pbPlanetsD].X, x0 + 20);
        d.Pages[pwDouble].ButtonCancel->Click();
    });
    EXPECT_EQ(EditChartLayout(context_, 2), mrCancel);
}

TEST_F(LayoutEditor, SwitchingPagesDiscardsUnsavedChanges) {
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        Press(d.ShapeOf(pwDouble, pbWheelD));
        // Changes the record of the open page without saving it; going to another tab and back
        // must bring the stored 20 again.
        d.Pages[pwDouble].EditX->SetText("77");
        EXPECT_EQ(d.Records[pbWheelD].X, 77);
        d.TabSet1->SetTabIndex(pwTwin);
        EXPECT_TRUE(d.Pages[pwTwin].Sheet->Visible());
        EXPECT_FALSE(d.Pages[pwDouble].Sheet->Visible());
        d.TabSet1->SetTabIndex(pwDouble);
        EXPECT_EQ(d.Records[pbWheelD].X, 20);
        // The legend swatch of "Name Data" selects the partner's box.
        for (auto& c : d.Checks)
            if (c.Page == pwDouble && c.Keys.front() == pbInformationD)
                c.Swatch->MousePress(mbLeft, ssLeft, 1, 1);
        EXPECT_EQ(d.CurrentShape(), d.ShapeOf(pwDouble, pbInformationX));
        d.Pages[pwDouble].ButtonCancel->Click();
    });
    EditChartLayout(context_, 2);
}

TEST_F(LayoutEditor, SaveWritesTheKindsPreset) {
    PushModalScript([this](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        auto& page = d.Pages[pwSingle];
        EXPECT_TRUE(page.Sheet->Visible());
        // Pressing the swatch selects the houses box, so the edits below change that box.
        for (auto& c : d.Checks)
            if (c.Page == pwSingle && c.Keys.front() == pbHouses) c.Swatch->MousePress(mbLeft, ssLeft, 1, 1);
        page.EditX->SetText("33");
        page.EditHeight->SetText("44");
        page.RadioBW->SetChecked(true);
        d.Pages[pwDouble].RadioBW->SetChecked(true);
        // Save writes the preset file at once and leaves the dialog open, so the file can be read
        // while the script is still running.
        page.ButtonSave->Click();
        EXPECT_TRUE(page.ButtonSave->Enabled());
        TBitmap picture;
        d.GrabImage(picture);
        MaybeSavePng(picture, "layout_editor_single");
        TIniFile ini(layout_.ProgramDir + SingleWheelPresetFile);
        // The order is X, Y, width, height, shown. X 33 and height 44 were typed above; 159 and 28
        // are the box's untouched values.
        EXPECT_EQ(ini.ReadString("PrintOptions", "Houses", ""), "33,159,28,44,1");
        EXPECT_TRUE(ini.ReadBool("PrintOptions", "BW", false));
        // Escape cancels the dialog but does not take back the preset already written.
        d.KeyDown(VK_ESCAPE);
    });
    // Set beforehand so that the 0 checked below must come from the dialog.
    printer_.Sections[psLayoutPage] = -1;
    // A kind of 0 opens the dialog on the single-wheel page, as the script checks first.
    EXPECT_EQ(EditChartLayout(context_, 0), mrCancel);
    EXPECT_EQ(printer_.Sections[psLayoutPage], 0);
}

TEST_F(LayoutEditor, PrintModePrintsThePageAsArranged) {
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        d.TabSet1->SetTabIndex(pwSingle);
        auto& page = d.Pages[pwSingle];
        // Switches off the other boxes of this page, so that every word in the PDF must come from
        // the houses box and can be measured against it.
        for (auto& c : d.Checks)
            if (c.Page == pwSingle && c.Keys.front() != pbHouses && c.Box->Checked()) c.Box->Click();
        for (auto& c : d.Checks)
            if (c.Page == pwSingle && c.Keys.front() == pbHouses) c.Swatch->MousePress(mbLeft, ssLeft, 1, 1);
        page.EditX->SetText("20");
        page.EditY->SetText("10");
        page.ButtonOK->Click();
    });
    EXPECT_EQ(ExecutePrintCharts(context_), mrOk);
    EXPECT_EQ(chartJobs_, 1) << "the job did not run under the progress window";
    // The message says where the PDF file went.
    EXPECT_EQ(messages_, std::vector<std::string>{"Printed\n" + PdfPath()});
    EXPECT_EQ(printer_.PrintPageMask, 8);
    // LoadCouple had set a second chart; printing a single page takes it away from the printer. A
    // test that prints a pair afterwards has to set it again.
    EXPECT_EQ(printer_.Chart2, nullptr);
    EXPECT_FALSE(layout_.Box(pbWheelD).Shown);  // the other kinds are stored hidden
    EXPECT_EQ(Pages(), 1);
    const auto words = Words();
    EXPECT_EQ(FindPdfWords(words, "Page").size(), 0u);
    int degrees = 0;
    // A word must lie inside the box moved by the margins, with half a millimetre to spare.
    // Across, margin 15 plus X 20 gives 35, and width 28 ends at 63; down, margin 20 plus Y 10
    // gives 30, and height 70 ends at 100.
    for (const TPdfWord& w : words) {
        EXPECT_GT(w.Left, 15 + 20 - 0.5) << w.Text;
        EXPECT_LT(w.Right, 15 + 20 + 28 + 0.5) << w.Text;
        EXPECT_GT(w.Top, 20 + 10 - 0.5) << w.Text;
        EXPECT_LT(w.Bottom, 20 + 10 + 70 + 0.5) << w.Text;
        // Adds 1 for a word with a point in it, which is how the positions are printed; twelve
        // houses give twelve.
        degrees += w.Text.find('.') != std::string::npos;
    }
    EXPECT_EQ(degrees, 12);
}

TEST_F(LayoutEditor, ACancelledChartJobClaimsNoPrintout) {
    cancelChartJob_ = true;
    PushModalScript(
        [](TDialogForm& form) { static_cast<TPWhlDlg&>(form).Pages[pwDouble].ButtonOK->Click(); });
    // The dialog was confirmed, so the answer is mrOk even though the job was cancelled; the
    // missing message is what tells the two cases apart.
    EXPECT_EQ(ExecutePrintCharts(context_), mrOk);
    EXPECT_EQ(chartJobs_, 1);
    EXPECT_TRUE(messages_.empty());
    // The cancelled job still leaves a PDF that can be read, but without the chart's name on it.
    EXPECT_EQ(FindPdfWords(Words(), "Anna").size(), 0u) << "the cancelled job drew its page";
}

// The preview of a page kind shows the page as the printer prints it, and
// its Print prints it as O&K does; layout mode offers no preview.
TEST_F(LayoutEditor, PreviewShowsThePageThatPrintsAndPrintsItOnRequest) {
    TGreyPicture shown;
    PushModalScript([&](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        ASSERT_TRUE(d.Pages[pwDouble].ButtonPreview->Visible());
        // Queued from within the outer script, this one waits for the next modal window, the
        // preview that ButtonPreview opens below.
        PushModalScript([&](TDialogForm& window) {
            auto& preview = static_cast<TPrintPreview&>(window);
            preview.RunJob();
            ASSERT_EQ(preview.Recording().PageCount(), 1);
            EXPECT_EQ(preview.LabelPage->Caption(), "Page 1 of 1");
            // The preview runs its job itself and not through the main window's hook, so the count
            // stays 0 until the real printing.
            EXPECT_EQ(chartJobs_, 0);
            EXPECT_FALSE(std::filesystem::exists(PdfPath())) << "the preview printed";
            // 420 by 594 is two pixels a millimetre on a sheet of 210 by 297. The PDF is rendered
            // at the same size below, as the two pictures are compared with each other.
            TBitmap page(420, 594);
            preview.Recording().DrawPage(0, page.Canvas(), Rect(0, 0, 420, 594));
            shown = TGreyPicture{420, 594, {}};
            for (int y = 0; y < 594; ++y)
                for (int x = 0; x < 420; ++x) {
                    const TColor c = page.Pixel(x, y);
                    // Pixels are added row by row, so the one at x, y has the index y * 420 + x.
                    shown.Pixels.push_back(GreyOf(GetRValue(c), GetGValue(c), GetBValue(c)));
                }
            // Ends the preview with mrOk, after which the layout dialog goes on as if its own OK
            // had been pressed; hence one job and one message.
            preview.ButtonPrint->Click();
        });
        d.Pages[pwDouble].ButtonPreview->Click();
    });
    EXPECT_EQ(ExecutePrintCharts(context_), mrOk);
    EXPECT_EQ(chartJobs_, 1);
    EXPECT_EQ(messages_, std::vector<std::string>{"Printed\n" + PdfPath()});
    ASSERT_EQ(Pages(), 1);
    const TGreyPicture printed = RenderPdfPage(PdfPath(), 1, 420, 594);
    // The limit is 2494, a hundredth of the pixel count. Without it two empty pages would pass the
    // comparison below.
    EXPECT_GT(InkOf(printed), 420 * 594 / 100) << "no chart on the page";
    // The two pictures come from different renderers, so a small difference in the edges is
    // allowed.
    EXPECT_LT(CellDifference(printed, shown), 0.002) << "the preview shows another page than prints";
    if (const char* keep = std::getenv("ZID_RENDER_DIR")) {
        SavePgm(printed, std::string(keep) + "/chart_page_printed.pgm");
        SavePgm(shown, std::string(keep) + "/chart_page_previewed.pgm");
        SavePgm(RenderPdfPage(PdfPath(), 1, 1050, 1485), std::string(keep) + "/chart_page_big.pgm");
    }

    // The same context is used again in layout mode, where the preview button must be hidden.
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        EXPECT_FALSE(d.Pages[pwDouble].ButtonPreview->Visible());
        d.Pages[pwDouble].ButtonCancel->Click();
    });
    EditChartLayout(context_, 2);
}

TEST_F(LayoutEditor, PrintModeWithoutAPartnerBeepsForThePairPages) {
    // The partner's chart is still there and linked, but inactive, which is enough to make a page
    // for two unprintable.
    bela_->SetActive(false);
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        d.TabSet1->SetTabIndex(pwGraph);
        d.Pages[pwGraph].ButtonOK->Click();
    });
    // The answer is mrOk here too, so the beep, the missing message and the missing PDF are what
    // show that nothing was printed.
    EXPECT_EQ(ExecutePrintCharts(context_), mrOk);
    EXPECT_EQ(beeps_, 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(std::filesystem::exists(PdfPath()));
}

// Rows of an orb table in index order (name, point).
class TListOrbRows : public TOrbRows {
public:
    std::vector<TOrbRow> Rows;
    // The reading position shared by Locate and ReadRow.
    std::size_t At = 0;
    // Leaves At on the row found, so the next ReadRow returns that very row. When nothing matches,
    // At stands behind the last row and ReadRow answers false.
    bool Locate(const std::string& name, int point) override {
        for (At = 0; At < Rows.size(); ++At)
            if (Rows[At].OrbisName == name && Rows[At].OrbisPlanetOrCusp == point) return true;
        return false;
    }
    // Moves on after each row without looking at the set's name, so the reader has to notice for
    // itself where one set ends and the next begins.
    bool ReadRow(TOrbRow& row) override {
        if (At >= Rows.size()) return false;
        row = Rows[At++];
        return true;
    }
};

TEST_F(LayoutEditor, OrbSetFillsPointOneFromItsFirstRow) {
    TListOrbRows rows;
    // Nine orbs per row, from conjunction to opposition. The set "Strong" has no row for point 1
    // or 2, while "Weak" has one for point 1, so taking that row by mistake would show as 2 * 60
    // instead of 9 * 60.
    rows.Rows = {{"Strong", 3, {9, 1, 1, 4, 8, 7, 1, 2, 10}},
                 {"Strong", 5, {6, 0, 0, 3, 5, 5, 0, 1, 6}},
                 {"Strong", 40, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
                 {"Weak", 1, {2, 0, 0, 0, 2, 2, 0, 0, 2}}};
    // The context keeps a pointer to the local rows, which are declared before the dialog and so
    // outlive it.
    context_.OrbRows = &rows;
    context_.OrbSetName = "Strong";
    TPWhlDlg dialog(context_);
    THoroscope& chart = *printer_.Chart1;
    EXPECT_TRUE(chart.Active());
    // The table holds degrees and the chart minutes: 9 becomes 540 and, for the opposition, 10
    // becomes 600.
    EXPECT_EQ(chart.Orb(0, 1), 9 * 60);    // conjunction of point 1 from the row of point 3
    EXPECT_EQ(chart.Orb(12, 1), 10 * 60);  // opposition
    // The first row fills point 1 instead of its own point 3, which therefore stays at 0.
    EXPECT_EQ(chart.Orb(0, 3), 0);
    EXPECT_EQ(chart.Orb(0, 5), 6 * 60);
    EXPECT_EQ(chart.Orb(1, 5), 0);  // slots that are no aspect stay 0
    EXPECT_EQ(chart.Orb(0, 2), 0);
    // The printer draws from a wheel that belongs to the dialog, so this pointer is good only as
    // long as the dialog lives.
    EXPECT_EQ(printer_.Wheel1, &dialog.Wheel1);
}

TEST_F(LayoutEditor, CaptionsComeFromTextsAndTheDictionary) {
    // Texts and lookup have to be in place before the dialog is built, because its constructor
    // sets the captions.
    texts_.Texts[971] = "Double";
    texts_.Texts[475] = "OK!";
    texts_.Texts[1105] = "Elements";
    context_.LookupDictionaryOrDefault = [](const std::string& key, const std::string& fallback) {
        return key == "PWhlDlgCaption" ? std::string("Charts") : fallback;
    };
    TPWhlDlg dialog(context_);
    EXPECT_EQ(dialog.Caption(), "Charts");
    EXPECT_EQ(dialog.TabSet1->Tabs[0], "Double");
    EXPECT_EQ(dialog.TabSet1->Tabs[1], "Twin Wheel");  // no text: the design caption stays
    EXPECT_EQ(dialog.Pages[pwGraph].ButtonOK->Caption(), "OK!");
    std::vector<std::string> graph;
    // Hidden checks are left out; the others must come in the order in which the dialog lists
    // them.
    for (auto& c : dialog.Checks)
        if (c.Page == pwGraph && !c.Hidden) graph.push_back(c.Box->Caption());
    // Only the last caption has a numbered text, 1105; the four before it keep their designed
    // captions.
    EXPECT_EQ(graph, (std::vector<std::string>{"Contact Dial", "Harmony Dial", "Tension Dial",
                                               "Modality Graph", "Elements"}));
}

TEST_F(LayoutEditor, LandscapePaperWidensTheWindow) {
    PushModalScript([this](TDialogForm& form) {
        auto& d = static_cast<TPWhlDlg&>(form);
        const int width = d.Width();
        // Turning the paper alone does not change the dialog; the click on the printer options
        // makes it read the paper again.
        printer_.Printer.SetOrientation(poLandscape);
        d.Pages[pwDouble].ButtonPrinterOptions->Click();
        // The preview's sides change places, 213 by 297 becoming 297 by 213, and the window grows
        // by the difference of 84 pixels.
        EXPECT_EQ(d.Width(), width + 297 - 213);
        EXPECT_EQ(d.Pages[pwDouble].Preview->Width(), 297);
        EXPECT_EQ(d.Pages[pwDouble].Preview->Height(), 213);
        EXPECT_EQ(d.PaperWidthMm, 297);
        d.Pages[pwDouble].ButtonCancel->Click();
    });
    EditChartLayout(context_, 2);
}

}  // namespace
