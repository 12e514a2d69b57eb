/*
 * Opens the degree dial and symbol windows on a fake main window and checks their sizes, captions
 * and the lookup functions that find an open window. Further tests draw the windows at several
 * sizes and hand the pictures to MaybeSavePng. Each window is declared after the main window it
 * refers to, so it is destroyed first.
 */
#include <gtest/gtest.h>

#include "fake_main.h"
#include "platform/gui/bitmap.h"
#include "ui/charts/dial_windows.h"

namespace {

void SavePng(TControl& c, const std::string& name) {
    TBitmap bmp;
    c.GrabImage(bmp);
    MaybeSavePng(bmp, name);
}

}  // namespace

TEST(DegreeDialWindow, SizesAndCaptions) {
    TFakeChartMain main;
    {
        // The inner block ends the dial's life before the lookup is tried again below.
        TDegreeDial dial(main, 60);
        EXPECT_EQ(DegreeDialWin(60), &dial);
        EXPECT_EQ(DegreeDialWin(30), nullptr);
        EXPECT_EQ(dial.Width(), 763);
        EXPECT_EQ(dial.Height(), 384);
        EXPECT_EQ(dial.DDial1.Width(), 729);
        EXPECT_EQ(dial.DDial1.Height(), 307);
        EXPECT_EQ(dial.DDial1.Angle(), 60);
        // Bounds below the minimum are raised to 550 by 250, and the inner dial is laid out for
        // the raised size, not for the one asked for.
        dial.SetBounds(0, 0, 300, 100);
        EXPECT_EQ(dial.Width(), 550);
        EXPECT_EQ(dial.Height(), 250);
        EXPECT_EQ(dial.DDial1.Width(), 515);
        EXPECT_EQ(dial.DDial1.Height(), 205);
    }
    // A closed dial must leave the lookup, or callers would get a dangling pointer.
    EXPECT_EQ(DegreeDialWin(60), nullptr);
    EXPECT_EQ(TDegreeDial::CaptionFor(main.language, 30), "Dial: 30 degrees");
    EXPECT_EQ(TDegreeDial::CaptionFor(main.language, 90), "Dial: 90 degrees");
}

TEST(DegreeDialWindow, PicturesAtSeveralSizes) {
    TFakeChartMain main;
    struct Size {
        int w, h;
    };
    for (int angle : {30, 60, 90}) {
        for (Size s : {Size{550, 250}, Size{995, 400}, Size{1300, 900}}) {
            TDegreeDial dial(main, angle);
            dial.FormShow();
            EXPECT_EQ(dial.DDial1.Horoscope(), main.Chart(1));
            dial.SetBounds(0, 0, s.w, s.h);
            SavePng(dial,
                    "dial_" + std::to_string(angle) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h));
        }
    }
}

TEST(SymbolWindow, ThirtyEightRowsWhateverTheSize) {
    TFakeChartMain main;
    TWinSymbols symbols(main);
    EXPECT_EQ(SymbolsWin(), &symbols);
    // Rows count from 1 and glyphs from 0, so row 38 shows glyph 37.
    EXPECT_EQ(symbols.Rows[1].Glyph, TLanguage::SymbolGlyph(0));
    EXPECT_EQ(symbols.Rows[38].Glyph, TLanguage::SymbolGlyph(37));
    // 760 / 38 rows = 20. A glyph is no taller than its row, and a narrow window of 30 brings it
    // down to 15.
    EXPECT_EQ(TWinSymbols::RowHeight(760), 20);
    EXPECT_EQ(TWinSymbols::GlyphHeight(30, 760), 15);
    EXPECT_EQ(TWinSymbols::GlyphHeight(300, 760), 20);
    symbols.SetBounds(0, 0, 300, 760);
    SavePng(symbols, "symbols");
}
