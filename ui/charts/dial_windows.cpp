/*
 * Builds the degree-dial windows and the window that lists the symbols with their names. A
 * constructor enters its window in a file-level pointer, DegreeDialWin and SymbolsWin hand that
 * pointer out, and the destructor clears it, so callers get null once the window is gone. A dial
 * window takes the chart of person slot 1 when it becomes visible and leaves the drawing to its
 * dial control. The symbol window measures the interface font to get its least row and column, and
 * both its size limit and its drawing use the column layout that follows from them.
 */
#include "ui/charts/dial_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "appdata/language.h"
#include "appdata/window_placement.h"
#include "appdata/zid_setup.h"
#include "astro/draw/glyphs.h"
#include "platform/gui/form_scaling.h"
#include "ui/charts/chart_main_window.h"

namespace {

// Indexed by DialIndex; the entries don't own their windows, and a second window of the same angle
// replaces the first.
std::array<TDegreeDial*, 3> dialWins{};
TWinSymbols* symbolsWin = nullptr;

// Gives -1 for an angle without a dial, so callers must test the result before they index with it.
int DialIndex(int angle) { return angle == 30 ? 0 : angle == 60 ? 1 : angle == 90 ? 2 : -1; }

}  // namespace

TDegreeDial* DegreeDialWin(int angle) {
    const int i = DialIndex(angle);
    return i < 0 ? nullptr : dialWins[size_t(i)];
}

TDegreeDial::TDegreeDial(TChartMainWindow& main, int angle, int pixelsPerInch) : main_(main), angle_(angle) {
    HelpContext = 46;
    Font.Name = SymbolSerifFontName;
    main_.Language().TranslateForm(*this);
    DDial1.SetParent(this);
    DDial1.Language = &main_.Language();
    // The dial's title line: the span's title and the words before the two first names.
    const TLanguage& lang = main_.Language();
    DDial1.Title30 = lang.GetText(1001);
    DDial1.Title60 = lang.GetText(1002);
    DDial1.Title90 = lang.GetText(1003);
    DDial1.FirstLabel = lang.GetText(1004);
    DDial1.SecondLabel = lang.GetText(1005);
    DDial1.SetOpaque(true);
    DDial1.SetAngle(angle);
    // At 96 pixels per inch the window is 763 by 384 and the dial 729 by 307.
    SetBounds(0, 0, 8 * pixelsPerInch - 5, 4 * pixelsPerInch);
    DDial1.SetBounds(10, 5, int(std::trunc(7.6 * pixelsPerInch)), int(std::trunc(3.2 * pixelsPerInch)));
    if (const int i = DialIndex(angle); i >= 0) dialWins[size_t(i)] = this;
}

TDegreeDial::~TDegreeDial() {
    DDial1.SetHoroscope(nullptr);
    // The entry may already belong to a newer window of this angle, which must stay registered.
    if (const int i = DialIndex(angle_); i >= 0 && dialWins[size_t(i)] == this) dialWins[size_t(i)] = nullptr;
}

// Angle 60 has index 1 and so takes text 1002; an unknown angle leaves just the first text and the
// colon.
std::string TDegreeDial::CaptionFor(const TLanguage& language, int angle) {
    const int index = DialIndex(angle);
    return language.GetText(1022) + ": " + (index < 0 ? std::string() : language.GetText(1001 + index));
}

void TDegreeDial::FormShow() { DDial1.SetHoroscope(main_.Chart(1)); }

void TDegreeDial::VisibleChanged() {
    TForm::VisibleChanged();
    if (Visible()) FormShow();
}

// A window that is too small is enlarged first, and the early return relies on SetBounds to bring
// a second Resize that lays out the dial.
void TDegreeDial::Resize() {
    if (Width() < MinWidth || Height() < MinHeight) {
        SetBounds(Left(), Top(), std::max(Width(), MinWidth), std::max(Height(), MinHeight));
        return;
    }
    DDial1.SetBounds(DDial1.Left(), DDial1.Top(), Width() - 35, Height() - 45);
}

TWinSymbols::TWinSymbols(TChartMainWindow& main) : main_(main) {
    HelpContext = 6;
    SetColor(clWhite);
    Font.Name = SymbolFontName;
    Font.Color = clNavy;
    Font.SetSize(14);
    // The names must be loaded before the window gets its size, because the least column width is
    // measured from them.
    ApplyLanguage();
    main_.Language().TranslateForm(*this);
    PaintBox.SetParent(this);
    PaintBox.Align = alClient;
    PaintBox.OnPaint = [this](TCanvas& c) { Draw(c); };
    SetBounds(0, 0, 260, 246);
    // Registered last, so that a Resize during construction doesn't store the starting size over
    // the saved placement.
    symbolsWin = this;
}

void TWinSymbols::ApplyLanguage() {
    for (int k = 1; k <= SymbolCount; ++k) {
        Rows[size_t(k)].Glyph = TLanguage::SymbolGlyph(k - 1);
        Rows[size_t(k)].Name = main_.Language().SymbolName(k - 1).substr(0, 40);
    }
    PaintBox.Invalidate();
}

TWinSymbols::~TWinSymbols() {
    StorePlacement();
    // The handler captures this window, so it is dropped before the members go.
    PaintBox.OnPaint = nullptr;
    if (symbolsWin == this) symbolsWin = nullptr;
}

TWinSymbols* SymbolsWin() { return symbolsWin; }

void TWinSymbols::Resize() {
    // SetBounds below can call Resize again; the flag keeps that inner call from enlarging once
    // more.
    if (!enlarging_) {
        const TSize least = MinClientSize(ClientHeight());
        const int width = least.cx + Width() - ClientWidth(), height = least.cy + Height() - ClientHeight();
        if (Width() < width || Height() < height) {
            enlarging_ = true;
            SetBounds(Left(), Top(), std::max(Width(), width), std::max(Height(), height));
            enlarging_ = false;
        }
    }
    if (symbolsWin == this && Visible()) StorePlacement();
    PaintBox.Invalidate();
}

// Measures an accented capital and a descender. It leaves its font set on the paint box's canvas,
// so drawing code must choose its own font afterwards.
int TWinSymbols::MinRowHeight() {
    TCanvas& c = PaintBox.Canvas();
    c.Font.Name = "DejaVu Sans";
    c.Font.Height = -InterfaceFontPixelHeight();
    return c.TextHeight("Ág") + 2;
}

int TWinSymbols::MinColumnWidth() {
    TCanvas& c = PaintBox.Canvas();
    c.Font.Name = "DejaVu Sans";
    c.Font.Height = -InterfaceFontPixelHeight();
    int longest = 0;
    for (int k = 1; k <= SymbolCount; ++k) longest = std::max(longest, c.TextWidth(Rows[size_t(k)].Name));
    // The glyph's square, the gap before the name, the name and a margin.
    return 2 * MinRowHeight() + 10 + longest + 6;
}

// With a least row of 18, a height of 246 fits 13 rows, so 38 symbols need 3 columns of 13. The
// lower limit of 1 keeps a tiny height from dividing by zero.
TWinSymbols::TLayout TWinSymbols::LayoutFor(int height) {
    TLayout layout;
    const int fit = std::max(1, height / MinRowHeight());
    layout.Columns = std::max(1, (SymbolCount + fit - 1) / fit);
    layout.RowsPerColumn = (SymbolCount + layout.Columns - 1) / layout.Columns;
    return layout;
}

// Four columns need 10 rows. Raising the height to that least before the layout is asked for keeps
// the width from growing past four columns.
TSize TWinSymbols::MinClientSize(int height) {
    const int rows = (SymbolCount + 3) / 4;  // at most four columns
    const int least = rows * MinRowHeight();
    const TLayout layout = LayoutFor(std::max(height, least));
    return {layout.Columns * MinColumnWidth(), least};
}

void TWinSymbols::StorePlacement() {
    TWindowPlacement& placement = main_.Setup().Windows[wkSymbols];
    placement = CaptureWindowPlacement(this, placement);
}

int TWinSymbols::GlyphHeight(int width, int height) { return std::min(width / 2, height / SymbolCount); }

void TWinSymbols::Draw(TCanvas& c) {
    const int w = PaintBox.Width(), h = PaintBox.Height();
    const TLayout layout = LayoutFor(h);
    const int perColumn = layout.RowsPerColumn, columnWidth = w / layout.Columns;
    const int row = h / perColumn, least = InterfaceFontPixelHeight();
    const int f = std::max(least, std::min(columnWidth / 2, row));
    // The glyphs' column is four rows wide where the names leave room.
    const int names = MinColumnWidth() - 2 * MinRowHeight() - 10;
    // The value in names is the longest name plus 6. With rows of 20, a least row of 18, a column
    // of 200 and names at 106, 84 pixels are left and the limit of four rows gives 80.
    const int glyphs = std::min(4 * row, std::max(2 * MinRowHeight(), columnWidth - 10 - names));
    c.Brush.Style = bsSolid;
    c.Brush.Color = Color();
    c.FillRect(Rect(0, 0, w, h));
    c.Pen.Color = clBtnFace;
    for (int col = 0; col < layout.Columns; ++col) {
        const int left = col * columnWidth;
        c.MoveTo(left + glyphs, 0);
        c.LineTo(left + glyphs, h);
    }
    for (int k = 1; k <= perColumn; ++k) {
        // Multiplying before dividing spreads the rounding: at height 246 with 13 rows the last
        // line falls on 246, not on 13 times 18 = 234. The rows' tops below use the same formula
        // and so meet these lines.
        c.MoveTo(0, h * k / perColumn);
        c.LineTo(w, h * k / perColumn);
    }
    // The names in the window's size, but never taller than a row (rows
    // never overlap) nor smaller than the interface font; all in the
    // interface font when one would not fit its column so.
    c.Font.Name = "DejaVu Sans";
    int nameHeight = std::max(least, std::min(std::abs(Font.Height), row - 4));
    c.Font.Height = -nameHeight;
    for (int k = 1; k <= SymbolCount; ++k)
        if (c.TextWidth(Rows[size_t(k)].Name) > columnWidth - glyphs - 14) nameHeight = least;
    c.Brush.Style = bsClear;
    c.Font.Color = Font.Color;
    for (int k = 1; k <= SymbolCount; ++k) {
        // Symbols run down each column: with 13 rows, symbol 14 starts column 1 at row 0.
        const int left = (k - 1) / perColumn * columnWidth;
        const int top = h * ((k - 1) % perColumn) / perColumn;
        c.Font.Name = SymbolFontName;
        c.Font.Height = -std::min(f, std::max(least, row - 2));
        const std::string g = GlyphText(Rows[size_t(k)].Glyph);
        const TSize e = c.TextExtent(g);
        c.TextOut(left + (glyphs - e.cx) / 2, top + (row - e.cy) / 2, g);
        const TLanguage& lang = main_.Language();
        // Names in the window's font; Japanese in the language's screen font at the glyph height.
        if (lang.IsJapanese() && !lang.ScreenFontName().empty()) {
            c.Font.Name = lang.ScreenFontName();
        } else {
            c.Font.Name = "DejaVu Sans";
            c.Font.Height = -nameHeight;
        }
        const TSize n = c.TextExtent(Rows[size_t(k)].Name);
        c.TextOut(left + glyphs + 10, top + (row - n.cy) / 2, Rows[size_t(k)].Name);
    }
}
