// The print preview's pages: a document recorded instead of printed has the
// pages the PDF gets, measures its text as the PDF's canvas does, and
// replays each page as poppler renders the PDF's page.
#include "platform/gui/page_recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/printer.h"
#include "support/page_render.h"
#include "support/pdf_text.h"
#include "support/temp_folder.h"

namespace {

constexpr const char* Sentence = "The quick brown fox jumps over the lazy dog 0123456789";

// One document of three pages: blocks, lines and text on the first, an empty
// second one, large text and a clipped text on the third. Answers the text
// widths the page canvas measured.
std::vector<int> DrawDocument(TPrinter& printer) {
    std::vector<int> widths;
    printer.BeginDoc();
    TCanvas& c = printer.Canvas();
    c.Brush = TBrush{clBlack, bsSolid};
    c.FillRect(Rect(600, 600, 2400, 1800));
    c.Pen = TPen{clBlack, 12, psSolid, pmCopy};
    c.MoveTo(600, 3000);
    c.LineTo(4300, 6500);
    c.Brush = TBrush{clWhite, bsClear};
    c.Font.Name = "DejaVu Sans";
    c.Font.Height = -160;
    c.TextOut(600, 2200, Sentence);
    widths.push_back(c.TextWidth(Sentence));
    printer.NewPage();
    printer.NewPage();
    c.Font.Height = -400;
    c.Font.Style = fsBold;
    c.TextOut(400, 1000, "Zid preview");
    widths.push_back(c.TextWidth("Zid preview"));
    c.Font.Height = -120;
    c.Font.Style = 0;
    c.TextRect(Rect(400, 3000, 1500, 3300), 400, 3000, Sentence);
    widths.push_back(c.TextWidth(Sentence));
    printer.EndDoc();
    return widths;
}

// A recorded page replayed at the given size.
TGreyPicture ReplayPage(const TPageRecording& recording, int index, int width, int height) {
    TBitmap bitmap(width, height);
    recording.DrawPage(index, bitmap.Canvas(), Rect(0, 0, width, height));
    TGreyPicture grey{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const TColor c = bitmap.Pixel(x, y);
            grey.Pixels.push_back(GreyOf(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    return grey;
}

TEST(PageRecording, ShowsThePagesThePdfGets) {
    TTempFolder dir;
    TPrinter printer;
    printer.SetPaperSize(216, 279);  // Letter, whole millimetres
    printer.FileName = dir / "job.pdf";
    const std::vector<int> printed = DrawDocument(printer);
    const std::string lastFile = printer.LastFile();

    TPageRecording recording;
    std::vector<int> told;
    recording.OnPageEnded = [&told](int count) { told.push_back(count); };
    printer.RecordTo(&recording);
    const std::vector<int> recorded = DrawDocument(printer);
    printer.RecordTo(nullptr);

    EXPECT_EQ(printer.LastFile(), lastFile) << "the recording asked for or wrote a file";
    EXPECT_EQ(recorded, printed) << "the recording measures text otherwise than the printer";
    ASSERT_TRUE(recording.Complete());
    ASSERT_EQ(recording.PageCount(), PdfPageCount(printer.FileName));
    EXPECT_EQ(told, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(recording.PageWidth(), printer.PageWidth());
    EXPECT_EQ(recording.PageHeight(), printer.PageHeight());
    EXPECT_EQ(recording.PageWidthMm(), 216);

    for (int page = 1; page <= recording.PageCount(); ++page) {
        // About 50 dpi.
        const TGreyPicture pdf = RenderPdfPage(printer.FileName, page, 425, 549);
        ASSERT_FALSE(pdf.Empty()) << "poppler rendered nothing";
        const TGreyPicture shown = ReplayPage(recording, page - 1, pdf.Width, pdf.Height);
        EXPECT_EQ(InkOf(pdf) == 0, InkOf(shown) == 0) << "page " << page;
        EXPECT_LT(CellDifference(pdf, shown), 0.002) << "page " << page;
    }
}

TEST(PageRecording, ANewDocumentReplacesTheOldPagesAndPrintingGoesOnAfterwards) {
    TTempFolder dir;
    TPrinter printer;
    TPageRecording recording;
    printer.RecordTo(&recording);
    DrawDocument(printer);
    printer.BeginDoc();
    EXPECT_THROW(printer.RecordTo(nullptr), EPrinter);
    EXPECT_EQ(recording.PageCount(), 0);
    EXPECT_FALSE(recording.Complete());
    printer.Canvas().TextOut(100, 100, "one");
    printer.EndDoc();
    EXPECT_EQ(recording.PageCount(), 1);
    printer.RecordTo(nullptr);
    printer.FileName = dir / "after.pdf";
    DrawDocument(printer);
    EXPECT_EQ(PdfPageCount(printer.FileName), 3);
    EXPECT_EQ(recording.PageCount(), 1);
}

}  // namespace
