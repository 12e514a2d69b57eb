// Every chart control draws the same picture through its twin, into any
// canvas at any size; the PNGs (ZID_RENDER_DIR) are the pictures to look at.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "astro/draw/aspect_meter.h"
#include "astro/draw/compatibility.h"
#include "astro/draw/degree_dial.h"
#include "astro/draw/glyphs.h"
#include "astro/draw/group_graph.h"
#include "astro/draw/wheel.h"
#include "draw_fixture.h"
#include "platform/gui/text_ink.h"

namespace {

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = MakeChart(kAnna);
        b = MakeChart(kBela);
        LinkCouple(*a, *b);
    }
    // Draws twice at one size (same picture) and once at another (a picture too).
    void CheckAndSave(TGraphic& g, int w, int h, const std::string& name) {
        auto first = DrawInto(g, w, h);
        auto again = DrawInto(g, w, h);
        EXPECT_EQ(DifferentPixels(*first, *again), 0) << name;
        EXPECT_GT(
            DifferentPixels(*first, *DrawInto(g, w, h)) + CountColour(*first, Rect(0, 0, w, h), clWhite), 0);
        auto small = DrawInto(g, w / 2, h / 2);
        EXPECT_LT(CountColour(*small, Rect(0, 0, w / 2, h / 2), clWhite), w * h / 4)
            << name << " draws nothing small";
        // Into a rectangle inside a larger canvas (a printer page with margins): the same picture, moved.
        TBitmap page(w + 70, h + 50);
        page.Canvas().StretchDraw(Rect(50, 30, 50 + w, 30 + h), g);
        page.Canvas().Release();
        int moved = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) moved += first->Pixel(x, y) != page.Pixel(x + 50, y + 30);
        EXPECT_EQ(moved, 0) << name << " differs when drawn into a moved rectangle";
        // The page shows what stands out of the rectangle too (the dial's title line).
        MaybeSavePng(page, name);
    }
    std::unique_ptr<THoroscope> a, b;
};

TEST_F(PictureTest, Wheels) {
    TWheel single;
    single.SetShowAspects(true);
    single.ShowPosition = true;
    single.SetHoroscope(a.get());
    CheckAndSave(single.Picture(), 800, 800, "wheel_single");
    // The OffScreen form paints the sign ring as pie slices: the same colours show.
    auto polygons = DrawInto(single.Picture(), 800, 800);
    single.SetOffScreen(true);
    auto pies = DrawInto(single.Picture(), 800, 800);
    MaybeSavePng(*pies, "wheel_single_pies");
    TPoint leo = single.SignSector(5).Centre;
    EXPECT_EQ(pies->Pixel(leo.X + 20, leo.Y), polygons->Pixel(leo.X + 20, leo.Y));
    EXPECT_LT(DifferentPixels(*polygons, *pies), 800 * 800 / 50);

    TWheel outer, inner;
    outer.SetHoroscope(a.get());
    inner.SetHoroscope(b.get());
    outer.RelationWheel = &inner;
    inner.RelationWheel = &outer;
    outer.SetDualMode(true);
    CheckAndSave(outer.Picture(), 800, 800, "wheel_dual");
    outer.SetBW(true);
    CheckAndSave(outer.Picture(), 800, 800, "wheel_dual_bw");
}

TEST_F(PictureTest, ElementAndModalityGraphs) {
    TModality modality;
    modality.SetHoroscope1(a.get());
    modality.SetHoroscope2(b.get());
    modality.SetColor(clWhite);
    CheckAndSave(modality.Picture(), 720, 480, "modality");
    TElement element;
    element.SetHoroscope1(a.get());
    element.SetHoroscope2(b.get());
    CheckAndSave(element.Picture(), 720, 480, "element");
}

TEST_F(PictureTest, DegreeDials) {
    for (int angle : {30, 60, 90}) {
        TDDial dial;
        dial.Title30 = "30 degree dial";
        dial.Title60 = "60 degree dial";
        dial.Title90 = "90 degree dial";
        dial.FirstLabel = "above: ";
        dial.SecondLabel = "below: ";
        dial.SetHoroscope(a.get());
        dial.SetAngle(angle);
        CheckAndSave(dial.Picture(), 900, 500, "dial_" + std::to_string(angle));
    }
}

TEST_F(PictureTest, CompatibilityGraph) {
    TCompatibility graph;
    for (int slot : {1, 3, 4, 5, 7, 9, 10, 11, 13})
        for (int point = 0; point <= 21; ++point) {
            graph.SetTierOrb(1, slot, point, 8);
            graph.SetTierOrb(2, slot, point, 5);
            graph.SetTierOrb(3, slot, point, 2);
        }
    graph.HarmonyLabel = "Harmony";
    graph.TensionLabel = "Tension";
    graph.SetColor(RGB(255, 255, 240));
    graph.SetHoroscope1(a.get());
    graph.SetHoroscope2(b.get());
    graph.CalculateScores();
    CheckAndSave(graph.Picture(), 900, 700, "compatibility");
    // For a printer: no button frames, and larger label words in wider boxes.
    auto screen = DrawInto(graph.Picture(), 900, 700);
    // The mouse over a symbol marks it on the screen only, never in a picture.
    graph.SetBounds(0, 0, 900, 700);
    TPoint over{graph.SymbolBox(1, 1).Left + 5, graph.SymbolBox(1, 1).Top + 5};
    graph.MouseMotion(0, over.X, over.Y);
    EXPECT_EQ(graph.Cursor(), crHandPoint);
    EXPECT_EQ(DifferentPixels(*screen, *DrawInto(graph.Picture(), 900, 700)), 0);
    graph.SetforPrinting(true);
    auto printed = DrawInto(graph.Picture(), 900, 700);
    MaybeSavePng(*printed, "compatibility_printed");
    const TColor face = ColorToRGB(clBtnFace);
    EXPECT_GT(CountColour(*screen, graph.SymbolBox(1, 1), face), 100);
    EXPECT_LT(CountColour(*printed, graph.SymbolBox(1, 1), face), 10);  // stray glyph edges only
    const TRect& words = graph.LabelBox(1);
    // The words fill their half of the label box on the screen too (in the one
    // size of every row's words, which the longest sets), and are no smaller printed.
    EXPECT_GT(CountColour(*screen, words, clBlack), words.Width() * words.Height() / 50);
    EXPECT_GE(CountColour(*printed, words, clBlack), CountColour(*screen, words, clBlack));
}

TEST_F(PictureTest, AspectMeter) {
    TAspectMeter meter;
    meter.SetBounds(0, 0, 24, 100);
    meter.SetProgress(60);
    TBitmap shot;
    meter.GrabImage(shot);
    MaybeSavePng(shot, "aspect_meter");
    // 60 % of the inner height, in the fore colour, from the bottom up.
    EXPECT_EQ(shot.Pixel(10, 90), clRed);
    EXPECT_EQ(shot.Pixel(10, 50), clRed);
    EXPECT_EQ(shot.Pixel(10, 30), clWhite);
}

// Every code of the glyph tables (signs, points, the aspects, the retrograde
// mark, the four angles) draws a glyph of its own, in both symbol faces.
TEST(SymbolGlyphs, EveryTableCodeDrawsAGlyphOfItsOwn) {
    std::vector<unsigned char> codes;
    for (std::size_t i = 1; i < SignGlyphCodes.size(); ++i) codes.push_back(SignGlyphCodes[i]);
    for (std::size_t i = 1; i < PointGlyphCodes.size(); ++i) codes.push_back(PointGlyphCodes[i]);
    for (unsigned char aspect : {180, 222, 188, 181, 185, 186, 164, 173, 175}) codes.push_back(aspect);
    for (unsigned char mark : {182, 124, 91, 93, 254}) codes.push_back(mark);  // 91 "[", 93 "]"
    for (const char* face : {SymbolFontName, SymbolSerifFontName}) {
        std::map<std::string, int> seen;
        const std::string hyphen = TextInk(face, "-");
        for (unsigned char code : codes) {
            SCOPED_TRACE(std::string(face) + " code " + std::to_string(code));
            std::string ink = TextInk(face, GlyphText(code));
            EXPECT_NE(ink.find('#'), std::string::npos);
            EXPECT_NE(ink, hyphen);
            auto [it, fresh] = seen.emplace(ink, code);
            EXPECT_TRUE(fresh) << "same glyph as code " << it->second;
        }
    }
}

TEST(AspectMeterCases, ProgressIsClampedAndFillsItsShareOfTheInside) {
    struct Case {
        TMeterKind kind;
        int width, height, min, max, set, stored, percent;
    } cases[] = {
        {mkVerticalBar, 24, 100, 0, 100, 150, 100, 100},  // above the maximum: full, less the top pixel row
        {mkVerticalBar, 24, 100, 0, 100, -5, 0, 0},
        {mkVerticalBar, 24, 100, 0, 100, 37, 37, 37},
        {mkHorizontalBar, 100, 24, 0, 100, 0, 0, 0},  // no bar at 0 %
        {mkHorizontalBar, 100, 24, 50, 150, 100, 100, 50},
        {mkHorizontalBar, 100, 24, 10, 10, 10, 10, 0},  // equal limits
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.set);
        TAspectMeter meter;
        meter.SetKind(k.kind);
        meter.SetBounds(0, 0, k.width, k.height);
        meter.SetMinValue(k.min);
        meter.SetMaxValue(k.max);
        meter.SetProgress(k.set);
        EXPECT_EQ(meter.Progress(), k.stored);
        EXPECT_EQ(meter.ProgressPercent(), k.percent);
        TBitmap shot;
        meter.GrabImage(shot);
        int w = k.width - 2, h = k.height - 2, filled = 0;
        if (k.kind == mkHorizontalBar) {
            int b = std::min(w, w * k.percent / 100);
            filled = b < 1 ? 0 : (b - 2) * (h - 2);
        } else {
            int b = h * k.percent / 100;
            if (b >= k.height - 3) b = k.height - 4;
            filled = b < 1 ? 0 : (w - 2) * b;
        }
        EXPECT_EQ(CountColour(shot, Rect(0, 0, k.width, k.height), clRed), filled);
    }
}

TEST(ChartPicture, WithoutHandlerDrawsNothingAndSizeIsOnlyStored) {
    TChartPicture p;
    TBitmap bmp(20, 20);
    bmp.Canvas().StretchDraw(Rect(0, 0, 20, 20), p);
    EXPECT_EQ(CountColour(bmp, Rect(0, 0, 20, 20), clWhite), 400);
    EXPECT_EQ(p.GetWidth(), 100);
    p.SetWidth(30);
    p.SetHeight(40);
    EXPECT_EQ(p.GetWidth(), 30);
    EXPECT_EQ(p.GetHeight(), 40);
    EXPECT_FALSE(p.GetEmpty());
}

TEST(ChartPicture, WheelPictureFlagIsClearedAlsoWhenDrawingFails) {
    TWheelPicture p;
    bool seen = false;
    p.OnDraw = [&](TChartPicture*, TCanvas&, const TRect&) {
        seen = PictureDrawing();
        throw std::runtime_error("canvas failed");
    };
    TBitmap bmp(10, 10);
    EXPECT_THROW(bmp.Canvas().StretchDraw(Rect(0, 0, 10, 10), p), std::runtime_error);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(PictureDrawing());
}

TEST(ChartPicture, WheelLaysOutAgainForTheScreenAfterAPicture) {
    TWheel w;
    w.SetBounds(0, 0, 200, 200);
    TBitmap shot;
    w.GrabImage(shot);
    EXPECT_EQ(w.LayoutRect(), Rect(0, 0, 200, 200));
    DrawInto(w.Picture(), 500, 300);
    EXPECT_EQ(w.LayoutRect(), Rect(0, 0, 500, 300));
    w.Repaint();
    EXPECT_EQ(w.LayoutRect(), Rect(0, 0, 200, 200));
}

}  // namespace
