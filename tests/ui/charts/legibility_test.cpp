// The chart windows' drawn glyphs and numbers stay legible at every size a
// window can be given: each text is at least as tall as the same text in the
// interface font, and stays between its column's rules. Measured on what the windows
// draw (every text with its box), not on pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "astro/draw/glyphs.h"
#include "fake_main.h"
#include "platform/gui/canvas.h"
#include "platform/gui/form_scaling.h"
#include "ui/charts/chart_tables.h"
#include "ui/charts/dial_windows.h"
#include "ui/charts/graph_windows.h"
#include "ui/charts/wheel_view.h"
#include "ui/charts/wheel_win.h"

namespace {

// A canvas over an image that keeps every text drawn on it with its box
// and the font it was drawn in.
class TTextRecorder : public TCanvas {
public:
    struct TText {
        TDrawnItem item;
        TFont font;
    };
    explicit TTextRecorder(QImage& image) : TCanvas(&image) { recordDrawing_ = true; }
    std::vector<TText> Texts;
    // The height of `text` in `font`'s face at the interface font's size.
    int InterfaceHeight(const TFont& font, const std::string& text) {
        const TFont was = Font;
        Font.Name = font.Name;
        Font.Style = font.Style;
        Font.Height = -InterfaceFontPixelHeight();
        const int height = TextExtent(text).cy;
        Font = was;
        return height;
    }

protected:
    void Drawn(const TDrawnItem& item) override {
        if (item.Kind == dkText) Texts.push_back({item, Font});
    }
};

std::string Box(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + " to " + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// The cell (between two edges) that holds `at`.
std::pair<int, int> CellOf(const std::vector<int>& edges, int at) {
    for (std::size_t k = 0; k + 1 < edges.size(); ++k)
        if (at >= edges[k] && at < edges[k + 1]) return {edges[k], edges[k + 1]};
    return {0, 0};
}

TEST(Legibility, AspectGridTextsFitTheirCellsAtEveryWindowSize) {
    TFakeChartMain main(2);
    TWinAspects grid(main);
    // A tiled window, the design size, a large one, and a wide flat one.
    const std::pair<int, int> sizes[] = {{300, 250}, {419, 303}, {900, 900}, {1200, 400}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        grid.SetBounds(0, 0, width, height);
        QImage image(grid.PaintBox1.Width(), grid.PaintBox1.Height(), QImage::Format_RGB32);
        TTextRecorder canvas(image);
        grid.PaintBox1.OnPaint(canvas);
        std::vector<int> columns;
        for (int k = 0; k <= 15; ++k) columns.push_back(grid.ColumnEdge(k));
        int orbs = 0;
        for (const auto& [item, font] : canvas.Texts) {
            const TRect& r = item.Rect;
            const auto [left, right] = CellOf(columns, (r.Left + r.Right) / 2);
            if (item.Text.find('.') != std::string::npos) ++orbs;
            EXPECT_GE(r.Left, left) << '"' << item.Text << "\" at " << Box(r);
            EXPECT_LE(r.Right, right + 1) << '"' << item.Text << "\" at " << Box(r);
            EXPECT_GE(r.Bottom - r.Top, canvas.InterfaceHeight(font, item.Text))
                << '"' << item.Text << "\" at " << Box(r);
        }
        EXPECT_GT(orbs, 0) << "no orb drawn";
    }
}

// The symbols list: each glyph and name at least the interface font's size,
// inside the window and clear of the texts beside it, however small the
// window is made.
TEST(Legibility, SymbolListStaysReadableAtEveryWindowSize) {
    TFakeChartMain main(2);
    TWinSymbols symbols(main);
    const std::pair<int, int> sizes[] = {{100, 100}, {260, 246}, {300, 800}, {900, 300}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        symbols.SetBounds(0, 0, width, height);
        const int w = symbols.PaintBox.Width(), h = symbols.PaintBox.Height();
        QImage image(w, h, QImage::Format_RGB32);
        TTextRecorder canvas(image);
        symbols.PaintBox.OnPaint(canvas);
        ASSERT_GE(canvas.Texts.size(), std::size_t(TWinSymbols::SymbolCount));
        for (std::size_t i = 0; i < canvas.Texts.size(); ++i) {
            const auto& [item, font] = canvas.Texts[i];
            const TRect& r = item.Rect;
            EXPECT_GE(r.Bottom - r.Top, canvas.InterfaceHeight(font, item.Text)) << item.Text;
            EXPECT_GE(r.Left, 0) << item.Text;
            EXPECT_LE(r.Right, w) << item.Text;
            EXPECT_LE(r.Bottom, h + 2) << item.Text;
            // No other text on the same line runs into it.
            for (std::size_t j = i + 1; j < canvas.Texts.size(); ++j) {
                const TRect& o = canvas.Texts[j].item.Rect;
                const int middle = (r.Top + r.Bottom) / 2;
                if (middle <= o.Top || middle >= o.Bottom) continue;
                EXPECT_TRUE(r.Right <= o.Left || o.Right <= r.Left)
                    << '"' << item.Text << "\" at " << Box(r) << " and \"" << canvas.Texts[j].item.Text
                    << "\" at " << Box(o);
            }
        }
    }
}

// The wheels at the smallest wheel view: the couple's bi-wheel and the two
// wheels side by side; every glyph and house number is at least as tall as
// the interface font's letters.
TEST(Legibility, WheelGlyphsAtTheSmallestWheelWindow) {
    TFakeChartMain main(2);
    TWheelWin wheels(main);
    for (int type : {7, 2}) {
        SCOPED_TRACE("wheel type " + std::to_string(type));
        wheels.SetBounds(0, 0, TWheelView::MinWidth, TWheelView::MinHeight);
        wheels.SetWheelType(type);
        wheels.LayoutWheels();
        TWheel& wheel = wheels.Wheel(1);
        QImage image(wheel.Width(), wheel.Height(), QImage::Format_RGB32);
        TTextRecorder canvas(image);
        wheel.Layout(wheel.ClientRect());
        wheel.DrawWheel(canvas);
        ASSERT_GE(canvas.Texts.size(), 12u) << "no glyphs drawn";
        for (const auto& [item, font] : canvas.Texts)
            EXPECT_GE(item.Rect.Bottom - item.Rect.Top, canvas.InterfaceHeight(font, item.Text))
                << '"' << item.Text << "\" at " << Box(item.Rect) << " in a wheel of " << wheel.Width();
    }
}

// The compatibility window with the German captions, the longest of the
// languages, at the sizes Window > Tile gives it (side by side, one above the
// other) and larger: no text it draws runs into another (the totals'
// percentages clear of their captions), every text inside the window, and
// the rows' captions in one size.
TEST(Legibility, CompatibilityGraphTextsStayApartAtEveryWindowSize) {
    struct TGerman : TLanguageTexts {
        std::string GetText(int id) const override {
            static const std::map<int, std::string> texts = {{1110, "Selbstausdruck: Harmonie"},
                                                             {1111, "Selbstausdruck: Spannung"},
                                                             {1112, "Gefühle: Harmonie"},
                                                             {1113, "Gefühle: Spannung"},
                                                             {1114, "Kommunikation: Harmonie"},
                                                             {1115, "Kommunikation: Spannung"},
                                                             {1116, "Liebe: Harmonie"},
                                                             {1117, "Liebe: Spannung"},
                                                             {1118, "Begehren: Harmonie"},
                                                             {1119, "Begehren: Spannung"},
                                                             {1120, "Partnerschaft: Harmonie"},
                                                             {1121, "Partnerschaft: Spannung"},
                                                             {1122, "Gemeinsame Ziele: Harmonie"},
                                                             {1123, "Gemeinsame Ziele: Spannung"},
                                                             {1278, "Harmonie insgesamt"},
                                                             {1279, "Spannung insgesamt"}};
            const auto at = texts.find(id);
            return at == texts.end() ? "" : at->second;
        }
        std::string Country() const override { return "GE"; }
    } german;
    TFakeChartMain main(2);
    TCompGraph graph(main);
    graph.Compatibility1.TakeLabels(german);
    const std::pair<int, int> sizes[] = {{630, 830}, {1270, 420}, {900, 700}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        graph.SetBounds(0, 0, width, height);
        TCompatibility& g = graph.Compatibility1;
        QImage image(g.Width(), g.Height(), QImage::Format_RGB32);
        TTextRecorder canvas(image);
        g.Layout(g.ClientRect());
        g.DrawGraph(canvas);
        ASSERT_GT(canvas.Texts.size(), 14u);
        std::set<int> captionHeights;
        for (std::size_t i = 0; i < canvas.Texts.size(); ++i) {
            const auto& [item, font] = canvas.Texts[i];
            const TRect& r = item.Rect;
            EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right <= g.Width() && r.Bottom <= g.Height())
                << '"' << item.Text << "\" at " << Box(r);
            if (item.Text.find(':') != std::string::npos) captionHeights.insert(font.Height);
            for (std::size_t j = i + 1; j < canvas.Texts.size(); ++j) {
                const TRect& o = canvas.Texts[j].item.Rect;
                if (o == r && canvas.Texts[j].item.Text == item.Text) continue;  // one text in two colours
                EXPECT_FALSE(std::min(r.Right, o.Right) - std::max(r.Left, o.Left) > 2 &&
                             std::min(r.Bottom, o.Bottom) - std::max(r.Top, o.Top) > 2)
                    << '"' << item.Text << "\" at " << Box(r) << " and \"" << canvas.Texts[j].item.Text
                    << "\" at " << Box(o);
            }
        }
        EXPECT_EQ(captionHeights.size(), 1u) << "row captions in " << captionHeights.size() << " sizes";
    }
}

}  // namespace
