// The printer: pages of whole millimetres at 600 dpi, documents written as PDF.
#include "platform/gui/printer.h"

#include <gtest/gtest.h>

#include "support/pdf_text.h"
#include "support/temp_folder.h"

namespace {

TEST(Printer, PagesAreWholeMillimetresAtSixHundredDpi) {
    TPrinter printer;
    ASSERT_GE(printer.Printers().size(), 1u);
    EXPECT_EQ(printer.Printers()[0], "PDF");  // then the system's printers
    EXPECT_EQ(printer.HorzSizeMm(), 210);
    EXPECT_EQ(printer.VertSizeMm(), 297);
    EXPECT_EQ(printer.PageWidth(), 4960);  // 210 mm at 600 dpi, truncated
    // 297 / 25.4 * 600 is 7015.75, so rounding instead of truncating would give 7016.
    EXPECT_EQ(printer.PageHeight(), 7015);
    printer.SetOrientation(poLandscape);
    EXPECT_EQ(printer.HorzSizeMm(), 297);
    EXPECT_EQ(printer.PageWidth(), 7015);
    printer.SetPaperSize(297, 148);  // kept portrait, shown by the orientation
    EXPECT_EQ(printer.HorzSizeMm(), 297);
    EXPECT_EQ(printer.VertSizeMm(), 148);
    // A side of 5 mm is too short and one of 5000 mm too long; either is refused with an
    // exception.
    EXPECT_THROW(printer.SetPaperSize(5, 100), EPrinter);
    EXPECT_THROW(printer.SetPaperSize(100, 5000), EPrinter);
}

TEST(Printer, DocumentsGoToPdfWithTheirPages) {
    TTempFolder dir;
    TPrinter printer;
    printer.FileName = dir / "job.pdf";
    printer.Title = "A job";
    // The canvas and new pages exist only between BeginDoc and EndDoc.
    EXPECT_THROW(printer.Canvas(), EPrinter);
    EXPECT_THROW(printer.NewPage(), EPrinter);
    printer.BeginDoc();
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
    // The orientation decides the page size, so it cannot change while a document is open.
    EXPECT_THROW(printer.SetOrientation(poLandscape), EPrinter);
    EXPECT_EQ(printer.Canvas().PixelsPerInch(), TPrinter::Resolution);
    printer.Canvas().TextOut(600, 600, "first");
    printer.NewPage();
    printer.NewPage();  // an empty page still counts
    printer.Canvas().TextOut(600, 600, "third");
    // Pages count from 1: BeginDoc opens page 1 and the two NewPage calls lead to 3.
    EXPECT_EQ(printer.PageNumber(), 3);
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(PdfPageCount(printer.FileName), 3);
    const auto words = ReadPdfWords(printer.FileName);
    // Looking on page 3 alone also shows that the empty second page reached the file, as the word
    // would otherwise be on page 2.
    const auto third = FindPdfWords(words, "third", 3);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_NEAR(third[0].Left, 25.4, 0.3);  // 600 pixels: one inch

    // An index of -1 selects no printer, so no document can begin.
    printer.PrinterIndex = -1;
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
}

// The printer keeps what each sheet got: the layout's blocks and every
// primitive with its box and its colour as drawn, until the next document.
TEST(Printer, KeepsTheMarksOfEachSheet) {
    TTempFolder dir;
    TPrinter printer;
    printer.FileName = dir / "marks.pdf";
    printer.BeginDoc();
    TCanvas& c = printer.Canvas();
    // Naming a block draws nothing but takes a place in the list of marks, ahead of what is drawn
    // after it.
    printer.MarkBlock("table", TRect{100, 100, 500, 300});
    c.Brush = TBrush{RGB(0, 145, 72), bsSolid};
    c.FillRect(TRect{100, 100, 500, 300});
    c.Brush.Style = bsClear;
    c.TextOut(120, 120, "cell");
    printer.NewPage();
    c.Pen = TPen{clRed, 1, psSolid, pmCopy};
    c.MoveTo(10, 50);
    c.LineTo(90, 50);
    printer.EndDoc();
    const std::vector<TPageMark>& marks = printer.Marks();
    // The marks of both sheets share one list in the order of the calls: block, fill, text, line.
    // MoveTo and NewPage add none.
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0].Block, "table");
    EXPECT_EQ(marks[1].Item.Kind, dkFill);
    EXPECT_EQ(marks[1].Item.Color, RGB(0, 145, 72));
    EXPECT_EQ(marks[2].Item.Text, "cell");
    EXPECT_EQ(marks[2].Item.Rect.Left, 120);
    // The width comes from measuring the text in the current font, so only its being positive is
    // checked.
    EXPECT_GT(marks[2].Item.Rect.Width(), 0);
    EXPECT_EQ(marks[3].Page, 2);
    EXPECT_EQ(marks[3].Item.Kind, dkLine);
    EXPECT_EQ(marks[3].Item.Rect.Left, 10);
    // The right edge is exclusive: a line to x = 90 with a pen one pixel wide gives 91.
    EXPECT_EQ(marks[3].Item.Rect.Right, 91);
    printer.BeginDoc();
    EXPECT_TRUE(printer.Marks().empty());
    printer.EndDoc();
}

// A black-and-white printout draws every colour as its grey, pictures too.
TEST(Printer, MonochromeDocumentsAreGrey) {
    TTempFolder dir;
    TPrinter printer;
    printer.FileName = dir / "grey.pdf";
    printer.Monochrome = true;
    printer.BeginDoc();
    TCanvas& c = printer.Canvas();
    c.Brush = TBrush{RGB(0, 145, 72), bsSolid};
    c.FillRect(TRect{0, 0, 2000, 2000});
    c.Font.Color = clRed;
    c.TextOut(2400, 100, "red");
    printer.EndDoc();
    // A colour is grey when its red, green and blue parts are equal.
    for (const TPageMark& m : printer.Marks())
        EXPECT_TRUE(GetRValue(m.Item.Color) == GetGValue(m.Item.Color) &&
                    GetGValue(m.Item.Color) == GetBValue(m.Item.Color))
            << std::hex << m.Item.Color;
    // Without an output name pdftoppm writes the picture to standard output. The marks show only
    // what the printer noted, so the rendered file is checked as well.
    const std::string ppm = RunCommandOutput("pdftoppm -r 20 '" + printer.FileName + "' 2>/dev/null");
    // The PPM header ends with the maximum value 255 and a line break, four characters in all, and
    // the pixel bytes follow. With empty output find gives npos, which wraps to 3 when 4 is added,
    // and the check below fails as 3 is not less than 0.
    const std::size_t start = ppm.find("255\n") + 4;
    ASSERT_LT(start, ppm.size());
    int coloured = 0;
    // Each pixel is three bytes, red, green and blue. The bound on at + 2 keeps the loop from
    // reading past an incomplete last pixel.
    for (std::size_t at = start; at + 2 < ppm.size(); at += 3)
        coloured += ppm[at] != ppm[at + 1] || ppm[at + 1] != ppm[at + 2];
    EXPECT_EQ(coloured, 0);
}

}  // namespace
