/*
 * Draws on a small bitmap and reads single pixels back to check edges, colours, pies and arcs,
 * text, copying, pen modes, picture files and button frames. The fixture gives each test a new
 * bitmap of 100 by 100 and its canvas, and the tests rely on untouched pixels being white. Many
 * checks come in pairs, one pixel inside the expected shape and one just outside it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/exceptions.h"
#include "platform/base/streams.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"

namespace {

class CanvasTest : public ::testing::Test {
protected:
    TBitmap bmp{100, 100};
    // Refers into bmp, so bmp must stay declared first: members are built in that order.
    TCanvas& c = bmp.Canvas();
};

TEST_F(CanvasTest, RectangleAndFillRectLeaveRightAndBottomEdgesOut) {
    c.Pen.Color = clBlack;
    c.Brush.Color = clRed;
    // Covers the columns and rows 10 to 19; 20 is already outside.
    c.Rectangle(10, 10, 20, 20);
    EXPECT_EQ(bmp.Pixel(10, 10), clBlack);
    EXPECT_EQ(bmp.Pixel(19, 19), clBlack);
    EXPECT_EQ(bmp.Pixel(15, 15), clRed);
    EXPECT_EQ(bmp.Pixel(20, 15), clWhite);
    EXPECT_EQ(bmp.Pixel(15, 20), clWhite);

    c.Brush.Color = clBlue;
    c.FillRect(Rect(30, 30, 40, 40));
    EXPECT_EQ(bmp.Pixel(30, 30), clBlue);
    EXPECT_EQ(bmp.Pixel(39, 39), clBlue);
    EXPECT_EQ(bmp.Pixel(40, 39), clWhite);
    EXPECT_EQ(bmp.Pixel(39, 40), clWhite);

    // A clear brush paints nothing, so the area stays white.
    c.Brush.Style = bsClear;
    c.FillRect(Rect(50, 50, 60, 60));
    EXPECT_EQ(bmp.Pixel(55, 55), clWhite);
}

TEST_F(CanvasTest, ColoursAreBgrAndSystemColoursMapToFixedValues) {
    c.Brush.Color = RGB(255, 0, 0);
    c.FillRect(Rect(0, 0, 10, 10));
    // Red sits in the lowest byte and blue in the third, so pure red is 0x0000FF and not 0xFF0000.
    EXPECT_EQ(bmp.Pixel(5, 5), 0x0000FF);
    c.Brush.Color = clBtnFace;
    c.FillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(bmp.Pixel(5, 5), ColorToRGB(clBtnFace));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
}

TEST_F(CanvasTest, PieRunsCounterClockwiseFromFirstRayToSecond) {
    // No outline, so the pixels tested below can only come from the fill.
    c.Pen.Style = psClear;
    c.Brush.Color = clBlack;
    // From 3 o'clock to 12 o'clock: the upper right quarter only.
    c.Pie(0, 0, 100, 100, 100, 50, 50, 0);
    EXPECT_EQ(bmp.Pixel(75, 25), clBlack);
    EXPECT_EQ(bmp.Pixel(25, 25), clWhite);
    EXPECT_EQ(bmp.Pixel(75, 75), clWhite);
    EXPECT_EQ(bmp.Pixel(25, 75), clWhite);
    // From 12 o'clock to 3 o'clock: the other three quarters.
    c.Brush.Color = clRed;
    c.Pie(0, 0, 100, 100, 50, 0, 100, 50);
    // Still black from the first pie, which shows that the second one left this quarter alone.
    EXPECT_EQ(bmp.Pixel(75, 25), clBlack);
    EXPECT_EQ(bmp.Pixel(25, 25), clRed);
    EXPECT_EQ(bmp.Pixel(75, 75), clRed);
}

TEST_F(CanvasTest, ArcDrawsOnlyTheOutlineBetweenTheRays) {
    c.Pen.Color = clBlack;
    c.Arc(0, 0, 100, 100, 50, 0, 0, 50);  // 12 o'clock to 9 o'clock: upper left
    bool upperLeft = false, lowerRight = false;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            if (bmp.Pixel(i, j) != clBlack) continue;
            if (i < 50 && j < 50) upperLeft = true;
            // Starts at 55 rather than 50, so that pixels of the line's ends near the axes do not
            // count.
            if (i > 55 && j > 55) lowerRight = true;
        }
    EXPECT_TRUE(upperLeft);
    EXPECT_FALSE(lowerRight);
    EXPECT_EQ(bmp.Pixel(25, 25), clWhite);  // not filled
}

TEST_F(CanvasTest, TextIsAnchoredTopLeftAndClearBrushMakesItTransparent) {
    c.Font.Height = 20;  // cell height in pixels
    EXPECT_NEAR(c.TextHeight("Hg"), 20, 1);
    int w = c.TextWidth("WW");
    EXPECT_GT(w, 10);
    EXPECT_GT(c.TextWidth("WWWW"), w);

    c.Brush.Color = clYellow;
    c.Font.Color = clBlack;
    c.TextOut(10, 10, "WW");
    EXPECT_EQ(bmp.Pixel(10, 10), clYellow);         // the cell's corner: brush
    EXPECT_EQ(bmp.Pixel(9, 10), clWhite);           // left of the anchor
    EXPECT_EQ(bmp.Pixel(10 + w + 1, 15), clWhite);  // right of the cell
    // Writing text moves the pen to the right end of what was written.
    EXPECT_EQ(c.PenPos.X, 10 + w);

    c.Brush.Style = bsClear;
    c.TextOut(10, 50, "WW");
    EXPECT_EQ(bmp.Pixel(10, 50), clWhite);
    // Looks for any fully black pixel in the cell, since the exact shape of the letters depends on
    // the font.
    bool ink = false;
    for (int x = 10; x < 10 + w; ++x)
        for (int y = 50; y < 70; ++y) ink |= bmp.Pixel(x, y) == clBlack;
    EXPECT_TRUE(ink);
}

TEST_F(CanvasTest, FontSizeFollowsTheCanvasResolution) {
    TFont f;
    f.SetSize(12);
    // A negative height measures the characters without the cell's extra space: 12 points * 96 /
    // 72 = 16 pixels.
    EXPECT_EQ(f.Height, -16);
    EXPECT_EQ(f.Size(), 12);
    TFont printerFont;
    printerFont.PixelsPerInch = 600;
    printerFont.Assign(f);
    // Assign keeps the size in points and works out the height for the target's own resolution: 12
    // * 600 / 72 = 100.
    EXPECT_EQ(printerFont.Height, -100);
    EXPECT_EQ(printerFont.Size(), 12);
}

TEST_F(CanvasTest, CopyRectAndStretchDrawMoveContentBetweenCanvases) {
    TBitmap src(10, 10);
    src.Canvas().Brush.Color = clGreen;
    src.Canvas().FillRect(Rect(0, 0, 5, 10));
    // Doubles the picture: the green columns 0 to 4 land on 0 to 9, so column 15 comes from the
    // white half.
    c.CopyRect(Rect(0, 0, 20, 20), src.Canvas(), Rect(0, 0, 10, 10));
    EXPECT_EQ(bmp.Pixel(2, 2), clGreen);
    EXPECT_EQ(bmp.Pixel(15, 2), clWhite);
    c.StretchDraw(Rect(50, 50, 70, 70), src);
    EXPECT_EQ(bmp.Pixel(52, 52), clGreen);
    EXPECT_EQ(bmp.Pixel(68, 52), clWhite);
}

// A picture of two device pixels a unit (a scaled screen's) keeps its size
// and drawing in units, and copies whole or in part as the same picture.
TEST_F(CanvasTest, APictureOfSeveralPixelsAUnitDrawsAndCopiesInUnits) {
    TBitmap fine;
    fine.SetPixelRatio(2);
    // Sizes are in units, so with a ratio of 2 this picture is 80 by 40 device pixels.
    fine.SetSize(40, 20);
    EXPECT_EQ(fine.Width(), 40);
    EXPECT_EQ(fine.Height(), 20);
    fine.Canvas().Brush = TBrush{clRed, bsSolid};
    fine.Canvas().FillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(fine.Pixel(19, 10), clRed);
    EXPECT_EQ(fine.Pixel(20, 10), clWhite);
    TBitmap plain(40, 20);
    plain.Canvas().CopyRect(Rect(0, 0, 40, 20), fine.Canvas(), Rect(0, 0, 40, 20));
    EXPECT_EQ(plain.Pixel(18, 10), clRed);
    EXPECT_EQ(plain.Pixel(22, 10), clWhite);
    // Takes the white right half and puts it over the red left half, so a white pixel proves that
    // the source offset was used.
    plain.Canvas().CopyRect(Rect(0, 0, 20, 20), fine.Canvas(), Rect(20, 0, 40, 20));
    EXPECT_EQ(plain.Pixel(10, 10), clWhite);
}

TEST_F(CanvasTest, XorPenDrawnTwiceRestoresThePicture) {
    c.Pen.Mode = pmXor;
    c.Pen.Color = clWhite;
    c.MoveTo(0, 50);
    c.LineTo(100, 50);
    // White xor white is black; the second pass makes black xor white, which is white again.
    EXPECT_EQ(bmp.Pixel(50, 50), clBlack);
    c.MoveTo(0, 50);
    c.LineTo(100, 50);
    EXPECT_EQ(bmp.Pixel(50, 50), clWhite);
}

TEST_F(CanvasTest, BitmapSavesAndLoadsPng) {
    c.Brush.Color = clTeal;
    c.FillRect(Rect(0, 0, 50, 100));
    std::string path = ::testing::TempDir() + "canvas_test_roundtrip.png";
    ASSERT_TRUE(bmp.SaveToFile(path));
    TBitmap back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Width(), 100);
    EXPECT_EQ(back.Pixel(10, 10), clTeal);
    EXPECT_EQ(back.Pixel(60, 10), clWhite);
    std::remove(path.c_str());
    // A bitmap without a size has nothing to save and reports this by its result, not by an
    // exception.
    EXPECT_FALSE(TBitmap().SaveToFile(path));
}

// A stream receives a BMP picture and gives back any picture it holds;
// bytes that are no picture raise and leave the bitmap as it was.
TEST_F(CanvasTest, BitmapSavesAndLoadsThroughStreams) {
    c.Brush.Color = clTeal;
    c.FillRect(Rect(0, 0, 50, 100));
    TMemoryStream stream;
    // Four bytes in front show that saving starts at the stream's current position; loading then
    // has to start at 4 as well.
    stream.WriteBuffer("head", 4);
    bmp.SaveToStream(stream);
    // The pixels alone take 100 * 100 * 3 = 30000 bytes at three bytes each, and the headers come
    // on top.
    ASSERT_GT(stream.Size(), 4 + 100 * 100 * 3);
    EXPECT_EQ(0, std::memcmp(stream.Memory() + 4, "BM", 2));
    stream.SetPosition(4);
    TBitmap back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.Width(), 100);
    EXPECT_EQ(back.Pixel(10, 10), clTeal);
    EXPECT_EQ(back.Pixel(60, 10), clWhite);

    std::string path = ::testing::TempDir() + "canvas_test_stream.png";
    ASSERT_TRUE(bmp.SaveToFile(path));
    TMemoryStream png;
    png.LoadFromFile(path);
    std::remove(path.c_str());
    // The PNG signature has these letters in its second to fourth bytes.
    EXPECT_EQ(0, std::memcmp(png.Memory() + 1, "PNG", 3));
    // Starts smaller than the pixel tested below, so loading has to replace the size as well.
    TBitmap fromPng(3, 3);
    fromPng.LoadFromStream(png);
    EXPECT_EQ(fromPng.Pixel(10, 10), clTeal);

    TMemoryStream garbage;
    garbage.WriteBuffer("not a picture", 13);
    // Rewound so that the loader really sees the bytes; at the end of the stream it would find
    // nothing, which is the separate case of the empty stream below.
    garbage.SetPosition(0);
    EXPECT_THROW(back.LoadFromStream(garbage), EInvalidGraphic);
    EXPECT_EQ(back.Pixel(10, 10), clTeal);
    TMemoryStream empty;
    EXPECT_THROW(back.LoadFromStream(empty), EInvalidGraphic);
}

TEST_F(CanvasTest, RaisedAndPushedButtonFramesMirrorTheirEdges) {
    DrawFrameControl(c, Rect(10, 10, 40, 30), DFC_BUTTON, DFCS_BUTTONPUSH);
    EXPECT_EQ(bmp.Pixel(10, 10), ColorToRGB(clBtnHighlight));
    // The last pixel inside the rectangle, as 40 and 30 are outside. A raised button is light at
    // the top left and dark at the bottom right; the pushed one below swaps the two.
    EXPECT_EQ(bmp.Pixel(39, 29), ColorToRGB(cl3DDkShadow));
    EXPECT_EQ(bmp.Pixel(25, 20), ColorToRGB(clBtnFace));
    DrawFrameControl(c, Rect(10, 10, 40, 30), DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
    EXPECT_EQ(bmp.Pixel(10, 10), ColorToRGB(cl3DDkShadow));
    EXPECT_EQ(bmp.Pixel(39, 29), ColorToRGB(clBtnHighlight));
}

}  // namespace
