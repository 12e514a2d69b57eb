/*
 * Draws the planet, house cusp and aspect tables as grids that scale with their window, with a tab
 * strip below to choose the chart. The shared frame owns the tabs, the paint box, the grid
 * geometry and the stored window placement; each table supplies its column edges, its reaction to
 * a tab change and its cell contents. The planet and cusp tables copy the chart into Rows in
 * Refresh and paint from that copy, so a changed chart shows only after another Refresh. The
 * aspect table keeps no copy and asks the chart at every paint. The main window must outlive these
 * windows, because their destructor still writes to its settings.
 */
#include "ui/charts/chart_tables.h"

#include <algorithm>
#include <cmath>

#include "appdata/language.h"
#include "appdata/window_placement.h"
#include "appdata/zid_setup.h"
#include "astro/chart_math.h"
#include "astro/draw/glyphs.h"
#include "astro/horoscope.h"
#include "astro/text_helpers.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/form_scaling.h"
#include "ui/charts/chart_main_window.h"

namespace {

// Angles computed in binary fractions land a hair below their minute
// (15.07 as 15.0699...); the tables truncate to minutes, so they are nudged
// up by far less than a second of arc first.
constexpr long double MinuteNudge = 1e-9L;

constexpr int TabHeight = 24;
constexpr unsigned char RetrogradeGlyph = 182;

}  // namespace

std::string DegreeCellText(long double degMin) { return FormatTwoDecimals(degMin + MinuteNudge); }

// The sign of the deviation is dropped and the minutes become degrees and minutes: -90 and 90 both
// read 1.30.
std::string OrbCellText(long double deviationMinutes) {
    return FormatTwoDecimals(DecimalToDegMin(std::fabs(deviationMinutes) / 60) + MinuteNudge);
}

TPlanetRow PlanetRowOf(const THoroscope& chart, const TLanguage& language, int point) {
    TPlanetRow row;
    const long double l = chart.PointLongitude(point);
    // Longitudes carry their minutes in the decimals, so taking off whole signs leaves them
    // intact: 75.20 is sign 2 (counted from 0) at 15.20.
    const int s = int(std::trunc(l / 30));
    // The longitude and retrograde queries count points from 1, the glyph and house queries from
    // 0.
    row.Glyph = language.PlanetGlyph(point - 1);
    row.Degree = DegreeCellText(l - 30 * s);
    row.SignGlyph = language.SignGlyph(s);
    row.House = std::to_string(chart.HouseOfPlanet(point - 1));
    row.Retrograde = chart.IsRetrograde(point);
    return row;
}

TCuspRow CuspRowOf(const THoroscope& chart, const TLanguage& language, int cusp) {
    TCuspRow row;
    const long double l = chart.CuspLongitude(cusp);
    const int s = int(std::trunc(l / 30));
    row.Label = language.AxisGlyph(cusp);
    row.Degree = DegreeCellText(l - 30 * s);
    // A cusp at exactly 360 gives s = 12, which wraps to the first sign at 0 degrees.
    row.SignGlyph = language.SignGlyph(s % 12);
    return row;
}

// ---- the shared frame

TChartTableWin::TChartTableWin(TChartMainWindow& main, int rows, int placementKey)
    : main_(main), placementKey_(placementKey), rows_(rows) {
    Font.Name = SymbolFontName;
    Font.Color = clNavy;
    TabSet1.SetParent(this);
    TabSet1.Align = alBottom;
    TabSet1.SetHeight(TabHeight);
    PaintBox1.SetParent(this);
    PaintBox1.Align = alClient;
    // Both handlers end in the derived table's own DrawTable and TabChanged.
    PaintBox1.OnPaint = [this](TCanvas& c) { DrawTable(c); };
    TabSet1.OnChange = [this](TControl*) { TabChanged(); };
}

TChartTableWin::~TChartTableWin() {
    StorePlacement();
    // The derived table is already destroyed here, so a late tab or paint event from the child
    // controls must no longer reach its methods.
    TabSet1.OnChange = nullptr;
    PaintBox1.OnPaint = nullptr;
}

// Rebuilds only the captions, so callers select a tab themselves afterwards. An empty firstTab
// adds no leading tab, and charts without a first name get none.
void TChartTableWin::FillTabs(const std::string& firstTab) {
    TabSet1.Tabs.clear();
    if (!firstTab.empty()) TabSet1.Tabs.push_back(firstTab);
    for (int k = 1; k <= 6; ++k)
        if (const THoroscope* h = main_.Chart(k); h && !h->FirstName().empty())
            TabSet1.Tabs.push_back(h->FirstName());
    TabSet1.Invalidate();
}

int TChartTableWin::ColumnEdge(int k) const {
    if (k <= 0) return 0;
    // The edges are cumulative right borders in relative units, the last one standing for the full
    // width. With edges 7, 16, 23, 30, 37 and a width of 370, column 1 runs from 70 to 160.
    return edges_[size_t(k - 1)] * GridWidth() / edges_.back();
}

// Multiplying before dividing spreads the leftover pixels over the rows and ends the last one
// exactly at the bottom: 12 rows in 100 pixels have edges 8, 16, 25 and so on to 100.
int TChartTableWin::RowEdge(int k) const { return GridHeight() * k / rows_; }

void TChartTableWin::Resize() {
    // The design size a new window is made with is no placement: only a
    // window the user sees keeps its size for the next time.
    if (Visible()) StorePlacement();
    PaintBox1.Invalidate();
}

void TChartTableWin::StorePlacement() {
    TWindowPlacement& placement = main_.Setup().Windows[size_t(placementKey_)];
    placement = CaptureWindowPlacement(this, placement);
}

void TChartTableWin::DrawGrid(TCanvas& c) {
    const int w = GridWidth(), h = GridHeight();
    // Black lines first, then white ones two pixels to the right and below, which gives the rules
    // an engraved look. Only inner edges are drawn, not the outer border.
    for (int pass = 0; pass < 2; ++pass) {
        const int off = pass * 2;
        c.Pen.Color = pass == 0 ? clBlack : clWhite;
        for (size_t k = 1; k < edges_.size(); ++k) {
            const int x = ColumnEdge(int(k)) + off;
            c.MoveTo(x, 0);
            c.LineTo(x, h);
        }
        for (int k = 1; k < rows_; ++k) {
            const int y = RowEdge(k) + off;
            c.MoveTo(0, y);
            c.LineTo(w, y);
        }
    }
}

void TChartTableWin::DrawCentred(TCanvas& c, int col, int row, int height, const std::string& text, int top,
                                 int bottom) {
    if (text.empty()) return;
    // A negative height is the character height in the Windows font convention, where 0 would
    // select a default size; hence the minimum of 1.
    c.Font.Height = -std::max(height, 1);
    const int left = ColumnEdge(col), right = ColumnEdge(col + 1);
    // A negative top or bottom stands for the row's own edge; DrawAspect passes its own limits to
    // split a cell in two.
    if (top < 0) top = RowEdge(row);
    if (bottom < 0) bottom = RowEdge(row + 1);
    const TSize e = c.TextExtent(text);
    c.TextOut((left + right - e.cx) / 2, (top + bottom - e.cy) / 2, text);
}

bool TChartTableWin::SavePng(const std::string& fileName) {
    TBitmap bmp;
    GrabImage(bmp);
    return bmp.SaveToFile(fileName);
}

// ---- planets

TPlanetsWin::TPlanetsWin(TChartMainWindow& main) : TChartTableWin(main, 12, wkPlanets) {
    HelpContext = 42;
    // Columns: planet, degree, sign, retrograde mark, house.
    edges_ = {7, 16, 23, 30, 37};
    Font.SetSize(16);
    // Taken as a copy, because Resize writes to this same entry when the window is visible.
    const TWindowPlacement stored = main_.Setup().Windows[wkPlanets];
    SetBounds(0, 0, 275, 379);
    if (stored.Set) RestoreWindowPlacement(*this, stored);
    FillTabs("");
    // Without a person there is no tab to select: the tables stay empty.
    if (!TabSet1.Tabs.empty()) TabSet1.SetTabIndex(0);
    Refresh();
}

void TPlanetsWin::TabChanged() {
    Slot = TabSet1.TabIndex() + 1;
    Refresh();
}

void TPlanetsWin::Refresh() {
    // Emptied first, so that nothing of the previous person stays when the chart is missing or
    // inactive. Entry 0 is unused.
    Rows = {};
    const THoroscope* h = TabSet1.TabIndex() >= 0 ? main_.Chart(Slot) : nullptr;
    if (h && h->Active())
        for (int p = 1; p <= 12; ++p) Rows[size_t(p)] = PlanetRowOf(*h, main_.Language(), p);
    PaintBox1.Invalidate();
}

void TPlanetsWin::DrawTable(TCanvas& c) {
    DrawGrid(c);
    const THoroscope* h = TabSet1.TabIndex() >= 0 ? main_.Chart(Slot) : nullptr;
    if (!h || !h->Active()) return;
    // m is the shorter side of an average cell, so text fits both ways: 275 x 360 gives min(55,
    // 30) = 30, hence glyphs of 20 and the longer degree texts of 15.
    const int m = std::min(GridWidth() / 5, GridHeight() / 12);
    c.Brush.Style = bsClear;
    c.Font.Name = SymbolFontName;
    c.Font.Charset = DEFAULT_CHARSET;
    c.Font.Color = Font.Color;
    for (int p = 1; p <= 12; ++p) {
        const TPlanetRow& r = Rows[size_t(p)];
        DrawCentred(c, 0, p - 1, 2 * m / 3, GlyphText(r.Glyph));
        DrawCentred(c, 2, p - 1, 2 * m / 3, GlyphText(r.SignGlyph));
        if (r.Retrograde) DrawCentred(c, 3, p - 1, 2 * m / 3, GlyphText(RetrogradeGlyph));
        DrawCentred(c, 4, p - 1, 2 * m / 3, r.House);
    }
    for (int p = 1; p <= 12; ++p) DrawCentred(c, 1, p - 1, m / 2, Rows[size_t(p)].Degree);
}

// ---- cusps

TWinCPos::TWinCPos(TChartMainWindow& main) : TChartTableWin(main, 12, wkHouseCusps) {
    HelpContext = 43;
    edges_ = {7, 16, 23};
    Font.SetSize(14);
    SetBounds(0, 0, 350, 300);
    FillTabs("");
    if (!TabSet1.Tabs.empty()) TabSet1.SetTabIndex(0);
    Refresh();
}

void TWinCPos::TabChanged() {
    Slot = TabSet1.TabIndex() + 1;
    Refresh();
}

void TWinCPos::Refresh() {
    Rows = {};
    const THoroscope* h = TabSet1.TabIndex() >= 0 ? main_.Chart(Slot) : nullptr;
    if (h && h->Active())
        for (int k = 1; k <= 12; ++k) Rows[size_t(k)] = CuspRowOf(*h, main_.Language(), k);
    PaintBox1.Invalidate();
}

void TWinCPos::DrawTable(TCanvas& c) {
    DrawGrid(c);
    const THoroscope* h = TabSet1.TabIndex() >= 0 ? main_.Chart(Slot) : nullptr;
    if (!h || !h->Active()) return;
    const int m = std::min(GridWidth() / 3, GridHeight() / 12);
    c.Brush.Style = bsClear;
    c.Font.Name = SymbolFontName;
    c.Font.Charset = DEFAULT_CHARSET;
    c.Font.Color = Font.Color;
    for (int k = 1; k <= 12; ++k) {
        // A label of one character is a glyph code of the symbol font, a longer one is plain text.
        // The cast to unsigned char keeps codes above 127 from turning negative.
        const TCuspRow& r = Rows[size_t(k)];
        const std::string label =
            r.Label.size() == 1 ? GlyphText(static_cast<unsigned char>(r.Label[0])) : r.Label;
        DrawCentred(c, 0, k - 1, 2 * m / 3, label);
        DrawCentred(c, 2, k - 1, 2 * m / 3, GlyphText(r.SignGlyph));
    }
    for (int k = 1; k <= 12; ++k) DrawCentred(c, 1, k - 1, m / 2, Rows[size_t(k)].Degree);
}

// ---- aspects

TWinAspects::TWinAspects(TChartMainWindow& main) : TChartTableWin(main, 15, wkAspects) {
    HelpContext = 3;
    // Fifteen equal columns: the heading column and one for each of the 14 points, matching the 15
    // rows.
    for (int k = 1; k <= 15; ++k) edges_.push_back(k);
    Font.SetSize(12);
    SetBounds(0, 0, 419, 303);
    FillTabs(main_.Language().GetText(972));
    // Tab 0 must exist even when the text is empty and no chart has a name, since it is selected
    // next.
    if (TabSet1.Tabs.empty()) TabSet1.Tabs.push_back("");
    TabSet1.SetTabIndex(0);
    UpdateCaption();
    // A right press on the window itself (not on the grid) opens the popup.
    PopupMenu.Items().Add("Background Color...", "BackgroundColor")->OnClick = [this](TMenuItem*) {
        BackgroundColorClick();
    };
    OnMouseDown = [this](TControl*, TMouseButton button, TShiftState shift, int x, int y) {
        // The shift state must be the right button alone, so a press with Shift or Ctrl held opens
        // nothing.
        if (button != mbRight || shift != ssRight) return;
        const TPoint screen = ClientToScreen(TPoint{x, y});
        PopupMenu.Popup(screen.X, screen.Y);
    };
}

void TWinAspects::BackgroundColorClick() {
    TColor c = Color();
    if (main_.ExecuteColorDialog(c)) SetColor(c);
}

void TWinAspects::TabChanged() {
    // Tab 0 shows the aspects between two charts, tab k those within chart k.
    SelectedTab = TabSet1.TabIndex();
    PaintBox1.Invalidate();
}

void TWinAspects::ApplyLanguage() {
    // Read before FillTabs clears the list; the selection falls back to tab 0 when the new list is
    // too short for it.
    const int chosen = TabSet1.TabIndex();
    FillTabs(main_.Language().GetText(972));
    if (TabSet1.Tabs.empty()) TabSet1.Tabs.push_back("");
    TabSet1.SetTabIndex(chosen >= 0 && chosen < int(TabSet1.Tabs.size()) ? chosen : 0);
    UpdateCaption();
}

void TWinAspects::UpdateCaption() {
    const THoroscope* a = main_.Chart(1);
    const THoroscope* b = main_.Chart(2);
    if (!a || a->FirstName().empty()) {
        SetCaption(main_.Language().GetText(26));
        return;
    }
    std::string text = main_.Language().GetText(1265) + ": " + a->FirstName();
    if (b && !b->FirstName().empty()) text += "  " + main_.Language().GetText(1266) + ": " + b->FirstName();
    SetCaption(text);
}

int TWinAspects::MinCellSize() {
    TCanvas& c = PaintBox1.Canvas();
    c.Font.Name = SymbolFontName;
    c.Font.Height = -InterfaceFontPixelHeight();
    // The orb line under the glyph, and the widest orb text beside its rules.
    const TSize orb = c.TextExtent("88.88");
    // With an orb text of 30 x 14 and an interface font of 13, the cell needs max(36, 31) = 36
    // pixels.
    return std::max(orb.cx + 6, orb.cy + InterfaceFontPixelHeight() + 4);
}

void TWinAspects::Resize() {
    // SetBounds can call Resize again; the flag keeps that nested call from enlarging once more.
    if (!enlarging_) {
        const int cell = MinCellSize();
        // The grid's minimum plus whatever the window's frame takes beyond the client area.
        const int width = 15 * cell + Width() - ClientWidth();
        const int height = 15 * cell + TabSet1.Height() + Height() - ClientHeight();
        if (Width() < width || Height() < height) {
            enlarging_ = true;
            SetBounds(Left(), Top(), std::max(Width(), width), std::max(Height(), height));
            enlarging_ = false;
        }
    }
    TChartTableWin::Resize();
}

void TWinAspects::DrawAspect(TCanvas& c, int row, int col, int slot, long double deviation, TColor colour) {
    const int m = CellSize(), least = InterfaceFontPixelHeight();
    const int top = RowEdge(row), bottom = RowEdge(row + 1);
    c.Font.Color = colour;
    // The orb's line at the foot of the cell, the glyph in what is left.
    // Half the cell high, but never wider than the cell nor smaller than
    // the interface font.
    const std::string orb = OrbCellText(deviation);
    c.Font.Height = -least;
    // Text width grows roughly in step with font height, so the width measured at the smallest
    // size gives the largest height that fits. For least 12, a measured width of 30 and m = 41
    // this is 12 * 35 / 30 = 14, which wins over m / 2 = 20.
    const int fit = least * (m - 6) / std::max(1, c.TextWidth("88.88"));
    const int orbHeight = std::max(least, std::min(m / 2, fit));
    c.Font.Height = -orbHeight;
    // The orb gets the lower third of the cell, or more if its text is taller; the glyph then
    // shrinks to the space above, though not below the interface font.
    const int orbTop = bottom - std::max((bottom - top) / 3, c.TextHeight(orb));
    DrawCentred(c, col, row, std::max(std::min(2 * m / 3, orbTop - top), least),
                GlyphText(main_.Language().AspectGlyph(slot)), top, orbTop);
    DrawCentred(c, col, row, orbHeight, orb, orbTop, bottom);
}

void TWinAspects::DrawTable(TCanvas& c) {
    DrawGrid(c);
    // The floor of one and a half interface font heights keeps the heading glyphs, drawn at two
    // thirds of m, near that font's size in small cells.
    const int m = std::max(CellSize(), 3 * InterfaceFontPixelHeight() / 2);
    c.Brush.Style = bsClear;
    c.Font.Name = SymbolFontName;
    c.Font.Charset = DEFAULT_CHARSET;
    const THoroscope* h = SelectedTab == 0 ? main_.Chart(1) : main_.Chart(SelectedTab);
    TColor glyphColour = Font.Color;
    if (SelectedTab > 0) {
        SetCaption(main_.Language().GetText(679));
        if (h && h->Partner()) glyphColour = clBlue;
    }
    c.Font.Color = glyphColour;
    // The same 14 points head both the columns and the rows, and they appear even without an
    // active chart.
    for (int p = 1; p <= 14; ++p) {
        const std::string g = GlyphText(main_.Language().PointGlyph(p));
        DrawCentred(c, p, 0, 2 * m / 3, g);
        DrawCentred(c, 0, p, 2 * m / 3, g);
    }
    if (!h || !h->Active()) return;
    int p1 = 0, p2 = 0;
    AspectSlot slot = 0;
    long double dev = 0;
    if (SelectedTab > 0) {
        // Aspects are numbered from 1 and the call returns false past the last. Pairs with a point
        // outside 1..14 have no cell and are skipped.
        for (int k = 1; h->GetAspect(k, p1, p2, slot, dev); ++k)
            if (p1 >= 1 && p1 <= 14 && p2 >= 1 && p2 <= 14) DrawAspect(c, p1, p2, slot, dev, glyphColour);
        return;
    }
    for (int k = 1; h->GetSynastryAspect(k, p1, p2, slot, dev); ++k) {
        // The first aspect found brings back the caption with the names, which a single chart's
        // tab had replaced.
        if (k == 1) UpdateCaption();
        if (p1 >= 1 && p1 <= 14 && p2 >= 1 && p2 <= 14) DrawAspect(c, p1, p2, slot, dev, clBlue);
    }
}
