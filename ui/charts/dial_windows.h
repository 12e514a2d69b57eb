#pragma once
// The degree-dial windows (one per dial angle 30, 60, 90) and the symbol
// window that lists the symbol font's glyphs with their names.

#include <array>
#include <string>

#include "astro/draw/degree_dial.h"
#include "platform/gui/forms.h"
#include "ui/charts/chart_tables.h"

class TChartMainWindow;
class TLanguage;

class TDegreeDial : public TForm {
public:
    static constexpr int MinWidth = 550, MinHeight = 250;
    TDegreeDial(TChartMainWindow& main, int angle, int pixelsPerInch = 96);
    ~TDegreeDial() override;
    TDDial DDial1;
    int Angle() const { return angle_; }
    // The main window's caption of a dial window: text 1022, ": ", and 1001..1003.
    static std::string CaptionFor(const TLanguage& language, int angle);
    void FormShow();
    void ApplyLanguage() {}

protected:
    void Resize() override;
    void VisibleChanged() override;

private:
    TChartMainWindow& main_;
    int angle_;
};
// The dial window of an angle while it exists.
TDegreeDial* DegreeDialWin(int angle);

class TWinSymbols : public TForm {
public:
    static constexpr int SymbolCount = 38;
    explicit TWinSymbols(TChartMainWindow& main);
    ~TWinSymbols() override;
    TChartPaintBox PaintBox;
    struct TRow {
        unsigned char Glyph = 0;
        std::string Name;
    };
    std::array<TRow, SymbolCount + 1> Rows{};  // 1..38
    // Row height and glyph height for a client area.
    static int RowHeight(int height) { return height / SymbolCount; }
    static int GlyphHeight(int width, int height);
    // The symbols' names in the current language.
    void ApplyLanguage();
    // The layout for a client area: the thirty-eight rows in as many
    // columns as it takes for each row to be at least a line of the
    // interface font high (one column when the window is tall enough).
    struct TLayout {
        int Columns = 1, RowsPerColumn = SymbolCount;
    };
    TLayout LayoutFor(int height);
    // The least client size: ten rows of a column high, and as many columns
    // of a glyph and the longest name, each at the interface font's size,
    // as `height` needs.
    TSize MinClientSize(int height);

protected:
    void Resize() override;

private:
    void StorePlacement();
    void Draw(TCanvas& c);
    // The least row: a line of the interface font; the least width of a column.
    int MinRowHeight();
    int MinColumnWidth();
    TChartMainWindow& main_;
    bool enlarging_ = false;
};
TWinSymbols* SymbolsWin();
