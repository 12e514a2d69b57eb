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
    EXPECT_EQ(printer.PageHeight(), 7015);
    printer.SetOrientation(poLandscape);
    EXPECT_EQ(printer.HorzSizeMm(), 297);
    EXPECT_EQ(printer.PageWidth(), 7015);
    printer.SetPaperSize(297, 148);  // kept portrait, shown by the orientation
    EXPECT_EQ(printer.HorzSizeMm(), 297);
    EXPECT_EQ(printer.VertSizeMm(), 148);
    EXPECT_THROW(printer.SetPaperSize(5, 100), EPrinter);
    EXPECT_THROW(printer.SetPaperSize(100, 5000), EPrinter);
}

TEST(Printer, DocumentsGoToPdfWithTheirPages) {
    TTempFolder dir;
    TPrinter printer;
    printer.FileName = dir / "job.pdf";
    printer.Title = "A job";
    EXPECT_THROW(printer.Canvas(), EPrinter);
    EXPECT_THROW(printer.NewPage(), EPrinter);
    printer.BeginDoc();
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
    EXPECT_THROW(printer.SetOrientation(poLandscape), EPrinter);
    EXPECT_EQ(printer.Canvas().PixelsPerInch(), TPrinter::Resolution);
    printer.Canvas().TextOut(600, 600, "first");
    printer.NewPage();
    printer.NewPage();  // an empty page still counts
    printer.Canvas().TextOut(600, 600, "third");
    EXPECT_EQ(printer.PageNumber(), 3);
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(PdfPageCount(printer.FileName), 3);
    const auto words = ReadPdfWords(printer.FileName);
    const auto third = FindPdfWords(words, "third", 3);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_NEAR(third[0].Left, 25.4, 0.3);  // 600 pixels: one inch

    printer.PrinterIndex = -1;
    EXPECT_THROW(printer.BeginDoc(), EPrinter);
}

}  // namespace
