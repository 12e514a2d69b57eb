/*
 * Checks page layout and text flow by producing small PDF documents and reading their words back.
 * A typical test puts its settings into the fixture's printer, draws between BeginDocument and
 * EndDocument, and only then looks for words, since the file is read once the document is closed.
 * Layout values on the printer are in pixels, while word positions in the PDF are compared in
 * millimetres. The flow tests rely on two helpers that must keep the same rule for when a column
 * is full.
 */
#include <gtest/gtest.h>

#include "print_fixture.h"

namespace {

// Flows numbered lines down the columns as the report does, then closes the page.
void FlowLines(TZidPrinter& p, int count) {
    for (int i = 1; i <= count; ++i) {
        p.PrintText(p.ColumnLeft[p.CurrentColumn], p.CursorY, "Line" + std::to_string(i));
        p.CursorY += p.LineHeight;
        // CursorY already stands on the next line here, so the break comes when that line's lower
        // edge would pass BodyBottom. A line ending exactly on BodyBottom still fits.
        if (p.BodyBottom < p.CursorY + p.LineHeight) p.NextColumn();
    }
    // A count that ends on a page break can leave the current page without text, and a header and
    // footer would then be its only content.
    if (!p.PageEmpty) p.DrawHeaderFooter();
}

// Mirrors the break test in FlowLines. With a body 100 high and lines of 30, the loop counts the
// starts 0 and 30, stops at 60 because 60 + 60 exceeds 100, and the added one gives 3 lines. The
// result is at least 1, as FlowLines prints before it tests.
int LinesPerColumn(const TZidPrinter& p) {
    int n = 0;
    for (int y = p.BodyTop; !(p.BodyBottom < y + 2 * p.LineHeight); y += p.LineHeight) ++n;
    return n + 1;
}

using Geometry = PrintTest;

TEST_F(Geometry, ClampsSettingsAndSpreadsColumns) {
    struct Case {
        int columns, columnSpace, lineSpace;
        int wantColumns, wantColumnSpace, wantLineSpace;
    };
    // Values just outside a limit return to that limit, and those inside stay. The last row has to
    // remain last, because the checks after the loop measure the geometry it leaves: two columns
    // with a column space of 150.
    const Case cases[] = {
        {0, 250, 301, 1, 200, 300},
        {7, 200, 300, 6, 200, 300},
        {2, 99, 50, 2, 100, 100},
        {2, 150, 110, 2, 150, 110},
    };
    BeginDocument();
    for (const Case& c : cases) {
        printer_.Columns = c.columns;
        printer_.ColumnSpace = c.columnSpace;
        printer_.LineSpace = c.lineSpace;
        printer_.PrepareGeometry();
        EXPECT_EQ(printer_.Columns, c.wantColumns);
        EXPECT_EQ(printer_.ColumnSpace, c.wantColumnSpace);
        EXPECT_EQ(printer_.LineSpace, c.wantLineSpace);
    }
    // A4 at 600 dpi, margins 15 left and 10 right.
    EXPECT_EQ(printer_.LeftX, 354);
    EXPECT_EQ(printer_.RightX, 4722);
    const int width = printer_.RightX - printer_.LeftX;
    EXPECT_EQ(printer_.ColumnWidth, width * 2 / 5);  // two columns, gaps of half a column
    EXPECT_EQ(printer_.ColumnLeft[1], printer_.LeftX + printer_.ColumnWidth * 3 / 2);
    // Integer division loses a pixel: the width 4368 gives columns of 1747, the second starts at
    // 354 + 2620 = 2974 and ends at 4721, against a RightX of 4722.
    EXPECT_NEAR(printer_.ColumnLeft[1] + printer_.ColumnWidth, printer_.RightX, 1);
    EXPECT_EQ(printer_.TickLength, 47);
    EndDocument();
}

TEST_F(Geometry, BoxesAreMeasuredFromTheLeftMarginAndTheBodyTop) {
    BeginDocument();
    const int left = printer_.LeftX, top = printer_.BodyTop;
    EXPECT_EQ(top, 472);  // 20 mm
    // Boxes hold left, top, width and height in millimetres. Fractions are cut towards zero, so -3
    // mm, about -70.9 pixels, becomes -70, and a negative left may reach into the margin.
    const std::pair<TPrintBox, TRect> cases[] = {
        {{true, 5, 213, 100, 27}, Rect(left + 118, top + 5030, left + 118 + 2361, top + 5030 + 637)},
        {{true, 0, 0, 0, 0}, Rect(left, top, left, top)},
        {{true, -3, 2, 10, 10}, Rect(left - 70, top + 47, left - 70 + 236, top + 47 + 236)},
    };
    for (const auto& [box, want] : cases) EXPECT_EQ(printer_.BoxToPixels(box), want) << box.X << "," << box.Y;
    EndDocument();
}

TEST_F(Geometry, TestPrintIsOneSheetWithFrameTitleAndPageOne) {
    ASSERT_TRUE(printer_.TestPrint());
    EXPECT_EQ(Pages(), 1);
    const auto words = Words();
    const auto title = FindPdfWords(words, "Orvanta");
    const auto print = FindPdfWords(words, "Print");
    ASSERT_EQ(title.size(), 1u);
    ASSERT_EQ(print.size(), 1u);
    EXPECT_NEAR(title[0].Top, 10, 1.0);                                        // HeaderMargin
    EXPECT_NEAR((title[0].Left + print[0].Right) / 2, (15 + 200) / 2.0, 1.0);  // centred between the margins
    const auto number = FindPdfWords(words, "1");
    ASSERT_EQ(number.size(), 1u);
    EXPECT_NEAR(number[0].Right, 200, 0.5);
    EXPECT_NEAR(number[0].Bottom, 297 - 10, 1.5);
    EXPECT_EQ(FindPdfWords(words, "Page").size(), 1u);
}

TEST_F(Geometry, NoPrinterPrintsNothing) {
    printer_.Printer.PrinterIndex = -1;
    EXPECT_EQ(printer_.PrinterName(), "<missing printer>");
    EXPECT_FALSE(printer_.TestPrint());
    EXPECT_FALSE(std::filesystem::exists(PdfPath()));
    // The printer is put back so that only the missing Language can make CanPrint refuse.
    printer_.Printer.PrinterIndex = 0;
    printer_.Language = nullptr;
    EXPECT_FALSE(printer_.CanPrint());
}

using TextFlow = PrintTest;

TEST_F(TextFlow, LazyBreaksNeverLeaveABlankSheet) {
    printer_.PageWord = "Page ";
    printer_.PrintPageMask = 2;
    printer_.Columns = 2;
    BeginDocument();
    printer_.PageNumber = 1;
    const int perPage = 2 * LinesPerColumn(printer_);
    // The last line triggers one more NextColumn after the second page is full, which must not
    // produce a third sheet.
    FlowLines(printer_, 2 * perPage);  // exactly two pages full
    EndDocument();
    EXPECT_EQ(Pages(), 2);
    const auto words = Words();
    EXPECT_EQ(FindPdfWords(words, "2", 2).size(), 1u);
    const auto last = FindPdfWords(words, "Line" + std::to_string(2 * perPage));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].Page, 2);
    EXPECT_NEAR(last[0].Left, Mm(printer_.ColumnLeft[1]), 0.5);  // the second column
}

TEST_F(TextFlow, PagesOutsideTheRangeAreCountedButNotPrinted) {
    printer_.PageWord = "Page ";
    printer_.PrintPageMask = 2;
    printer_.PageFrom = 3;
    printer_.PageTo = 4;
    BeginDocument();
    printer_.PageNumber = 1;
    const int perPage = LinesPerColumn(printer_);
    // Fills four pages and leaves the fifth three lines short. With 60 lines a page that is 297
    // lines, of which 121 to 240 should be printed.
    FlowLines(printer_, 5 * perPage - 3);
    EndDocument();
    EXPECT_EQ(Pages(), 2);
    const auto words = Words();
    EXPECT_EQ(FindPdfWords(words, "Line1").size(), 0u);
    EXPECT_EQ(FindPdfWords(words, "Line" + std::to_string(2 * perPage + 1), 1).size(), 1u);
    // Page numbers follow the whole text, not the sheets: sheet 1 of the PDF carries number 3.
    EXPECT_EQ(FindPdfWords(words, "3", 1).size(), 1u);
    EXPECT_EQ(FindPdfWords(words, "4", 2).size(), 1u);
    EXPECT_EQ(FindPdfWords(words, "Line" + std::to_string(4 * perPage + 1)).size(), 0u);
}

TEST_F(TextFlow, MaskEightOrSixteenDropsHeaderAndFooter) {
    // Only the exact values 8 and 16 drop the lines. Combinations such as 10 (8 + 2) or 24 (8 +
    // 16) keep them, so a plain bit test would fail here.
    const std::pair<int, bool> cases[] = {{8, false}, {16, false}, {10, true}, {18, true}, {24, true}};
    for (auto [mask, lines] : cases) {
        printer_.Printer.FileName = PdfPath("mask" + std::to_string(mask));
        printer_.PageWord = "Page ";
        printer_.Title = "Heading";
        printer_.PrintPageMask = mask;
        BeginDocument();
        printer_.PageNumber = 1;
        FlowLines(printer_, 3);
        EndDocument();
        const auto words = ReadPdfWords(printer_.Printer.FileName);
        EXPECT_EQ(FindPdfWords(words, "Heading").size(), lines ? 1u : 0u) << mask;
        EXPECT_EQ(FindPdfWords(words, "Page").size(), lines ? 1u : 0u) << mask;
    }
}

TEST_F(TextFlow, HeadingBoxSpansTheColumn) {
    printer_.Columns = 3;
    BeginDocument();
    printer_.PageNumber = 1;
    const int top = printer_.CursorY;
    printer_.PrintHeading("Topic");
    EXPECT_EQ(printer_.CursorY, top + printer_.HeadingHeight + printer_.LineHeight);
    EXPECT_FALSE(printer_.PageEmpty);
    EndDocument();
    const auto topic = FindPdfWords(Words(), "Topic");
    ASSERT_EQ(topic.size(), 1u);
    // The heading is centred in the first of three columns, not across the page.
    EXPECT_NEAR((topic[0].Left + topic[0].Right) / 2, Mm(printer_.LeftX + printer_.ColumnWidth / 2), 0.5);
}

TEST(TabFields, SplitsAtTabs) {
    // A field that exists but is empty gives an empty string, while an index below zero or past
    // the last field gives "?".
    const std::tuple<const char*, int, const char*> cases[] = {
        {"a\tbb\tc", 0, "a"},  {"a\tbb\tc", 1, "bb"}, {"a\tbb\tc", 2, "c"}, {"a\tbb\tc", 3, "?"},
        {"a\tbb\tc", -1, "?"}, {"", 0, ""},           {"x\t", 1, ""},
    };
    for (auto [text, n, want] : cases) EXPECT_EQ(TabField(text, n), want) << text << " " << n;
    EXPECT_EQ(CountTabs("a\tb\t\tc"), 3);
}

}  // namespace
