// The print preview: it runs the job the dialog set up into a recording,
// shows its pages as they come, turns and zooms them by buttons and keys,
// stops the job when closed, and prints only on Print.
#include "print/print_preview.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "print_fixture.h"

namespace {

// Each test builds a preview on the fixture's printer, queues a script with PushModalScript and
// then calls ShowModal, which runs the script inside the modal loop. The script must be queued
// first, because ShowModal returns only when the window has ended.
class PrintPreview : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        LoadCouple();
        printer_.PageFrom = 0;
        printer_.PageTo = 9999;
        // With the report as the one section switched on, OnPrintReport decides alone what the job
        // draws and how many pages it has.
        printer_.Sections.fill(0);
        printer_.Sections[psReport] = -1;
        // A report of three pages, each with its number in large letters at
        // a place of its own.
        printer_.OnPrintReport = [this](TZidPrinter& p) {
            for (int page = 1; page <= 3; ++page) {
                if (page > 1) p.Printer.NewPage();
                TCanvas& c = p.Canvas();
                c.Font.Height = -600;
                // The text moves down by 1500 with each page, to 2100, 3600 and 5100, so two pages
                // differ in the picture even when shown small.
                c.TextOut(600, 600 + 1500 * page, "Page " + std::to_string(page));
                // Called while this page is still open, before NewPage finishes it.
                if (afterPage_) afterPage_(page);
            }
        };
        ClearModalScripts();
    }
    void TearDown() override {
        // Scripts are kept outside the fixture, so one left over from a test that stopped early
        // would otherwise run in the next test's window.
        ClearModalScripts();
        PrintTest::TearDown();
    }
    // The page area as it shows now.
    static std::unique_ptr<TBitmap> Shown(TPrintPreview& preview) {
        auto picture = std::make_unique<TBitmap>();
        preview.Pages->GrabImage(*picture);
        return picture;
    }
    // Samples every second pixel both ways, a quarter of the area, and counts pure black alone;
    // grey edge pixels add nothing.
    static long Ink(TBitmap& b) {
        long ink = 0;
        for (int y = 0; y < b.Height(); y += 2)
            for (int x = 0; x < b.Width(); x += 2) ink += b.Pixel(x, y) == clBlack;
        return ink;
    }
    // Pictures of different size are unequal at once. Otherwise the same quarter of the pixels is
    // compared, so a difference confined to odd rows or columns goes unnoticed.
    static bool Same(TBitmap& a, TBitmap& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
        for (int y = 0; y < a.Height(); y += 2)
            for (int x = 0; x < a.Width(); x += 2)
                if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
        return true;
    }

    // Empty unless a test sets it; it lets a test act in the middle of a running job.
    std::function<void(int page)> afterPage_;
};

TEST_F(PrintPreview, TurnsAndZoomsThePagesByKeysAndClosesByEscape) {
    TPrintPreview preview(printer_, &texts_, &layout_, nullptr);
    PushModalScript([&](TDialogForm&) {
        EXPECT_FALSE(preview.ButtonPrint->Enabled()) << "Print before the pages are there";
        preview.RunJob();
        ASSERT_EQ(preview.Recording().PageCount(), 3);
        EXPECT_TRUE(preview.ButtonPrint->Enabled());
        EXPECT_EQ(preview.LabelPage->Caption(), "Page 1 of 3");
        auto first = Shown(preview);
        EXPECT_GT(Ink(*first), 0) << "the first page shows nothing";

        // Page indexes count from 0. The keys build on each other, and the repeated ones try the
        // ends: Next on index 2 stays at 2, Prior on index 0 stays at 0.
        struct {
            int key, page;
        } const turns[] = {{VK_NEXT, 1},  {VK_END, 2},  {VK_NEXT, 2},
                           {VK_PRIOR, 1}, {VK_HOME, 0}, {VK_PRIOR, 0}};
        for (const auto& t : turns) {
            preview.KeyDown(t.key);
            EXPECT_EQ(preview.PageIndex(), t.page) << "key " << t.key;
        }
        preview.KeyDown(VK_END);
        EXPECT_EQ(preview.LabelPage->Caption(), "Page 3 of 3");
        EXPECT_FALSE(preview.ButtonNext->Enabled());
        auto last = Shown(preview);
        EXPECT_FALSE(Same(*first, *last)) << "the third page shows as the first";
        preview.ButtonPrevious->Click();
        EXPECT_EQ(preview.PageIndex(), 1);

        // The starting zoom shows the whole page; it is kept to check that WholePage() comes back
        // to exactly this value.
        const int whole = preview.ZoomPercent();
        EXPECT_GT(whole, 5);
        EXPECT_LT(whole, 100);
        for (int key : {VK_OEM_PLUS, VK_ADD}) {
            const int before = preview.ZoomPercent();
            preview.KeyDown(key);
            EXPECT_GT(preview.ZoomPercent(), before) << "key " << key;
        }
        EXPECT_EQ(preview.LabelZoom->Caption(), std::to_string(preview.ZoomPercent()) + " %");
        // Taken two zoom steps in, on the same page as the later picture, so a difference between
        // them comes from the zoom and not from the page.
        auto zoomed = Shown(preview);
        for (int key : {VK_SUBTRACT, VK_OEM_MINUS}) {
            const int before = preview.ZoomPercent();
            preview.KeyDown(key);
            EXPECT_LT(preview.ZoomPercent(), before) << "key " << key;
        }
        preview.WholePage();
        EXPECT_EQ(preview.ZoomPercent(), whole);
        EXPECT_FALSE(Same(*zoomed, *Shown(preview)));
        preview.KeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(preview.ShowModal(), mrCancel);
    EXPECT_FALSE(std::filesystem::exists(PdfPath())) << "the preview printed";
    // The printer must be released from the recording when the window ends, or the next job would
    // not reach the PDF.
    EXPECT_EQ(printer_.Printer.Recording(), nullptr);
}

TEST_F(PrintPreview, PrintEndsTheWindowForTheDialogToPrint) {
    TPrintPreview preview(printer_, &texts_, &layout_, nullptr);
    PushModalScript([&](TDialogForm&) {
        preview.RunJob();
        preview.ButtonPrint->Click();
    });
    // Print in the preview only ends the window with mrOk; the caller does the printing, so no PDF
    // exists yet.
    EXPECT_EQ(preview.ShowModal(), mrOk);
    EXPECT_FALSE(std::filesystem::exists(PdfPath()));
}

TEST_F(PrintPreview, ClosingWhileTheJobRunsStopsItAndClosesAfterIt) {
    TPrintPreview preview(printer_, &texts_, &layout_, nullptr);
    afterPage_ = [&](int page) {
        if (page != 2) return;
        // Page 2 is still being drawn here, so just page 1 is finished and counted, and the dots
        // in the caption tell that more is to come.
        EXPECT_EQ(preview.Recording().PageCount(), 1) << "page 1 is not shown while the job goes on";
        EXPECT_EQ(preview.LabelPage->Caption(), "Page 1 of 1 ...");
        // Close during a job is a request: the window has to outlive the job that draws into it,
        // and ShowModal returns mrCancel after the job has stopped.
        preview.Close();
        EXPECT_TRUE(preview.Visible()) << "the window went while its job ran";
    };
    PushModalScript([&](TDialogForm&) { preview.RunJob(); });
    EXPECT_EQ(preview.ShowModal(), mrCancel);
    EXPECT_FALSE(preview.Running());
    EXPECT_EQ(printer_.Printer.Recording(), nullptr);
}

TEST_F(PrintPreview, AJobThatFailsLeavesThePrinterPrintingAgain) {
    printer_.OnPrintReport = [](TZidPrinter&) {};  // nothing on the page: the job fails
    TPrintPreview preview(printer_, &texts_, &layout_, nullptr);
    // The preview starts its job from its own loop as soon as it shows, which
    // may come before the script does: the failure then reaches the exception
    // handler rather than the caller. Either way it is told, once.
    int told = 0;
    // Counts EPrinter alone, so another kind of exception leaves the count at 0 and fails the
    // test.
    SetExceptionHandler([&](const std::exception& e) {
        if (dynamic_cast<const EPrinter*>(&e)) ++told;
    });
    PushModalScript([&](TDialogForm&) { preview.RunJob(); });
    try {
        preview.ShowModal();
    } catch (const EPrinter&) { ++told; }
    // The handler refers to the local counter, so it is removed before the test returns.
    SetExceptionHandler(nullptr);
    EXPECT_EQ(told, 1) << "the failed job told once, to the caller or to the exception handler";
    EXPECT_FALSE(preview.Running());
    EXPECT_FALSE(preview.ButtonPrint->Enabled()) << "Print offered for a job that failed";
    EXPECT_EQ(printer_.Printer.Recording(), nullptr);
    // A second job on the same printer, now with something to draw, must end up in the PDF and not
    // in a recording.
    printer_.OnPrintReport = [](TZidPrinter& p) { p.Canvas().TextOut(600, 600, "printed"); };
    printer_.RunJob(false);
    EXPECT_EQ(FindPdfWords(Words(), "printed").size(), 1u);
}

}  // namespace
