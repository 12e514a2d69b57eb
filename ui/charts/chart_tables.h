#pragma once
// The planet, cusp and aspect windows: ruled tables of the loaded persons'
// chart data drawn on a paint box, with a tab set at the bottom to choose
// the person (the aspect window's first tab is the couple's synastry grid).

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/forms.h"
#include "platform/gui/menus.h"
#include "platform/gui/shape.h"

class TChartMainWindow;
class THoroscope;
class TLanguage;

// A paint box: its owner draws it.
class TChartPaintBox : public TGraphicControl {
public:
    std::function<void(TCanvas&)> OnPaint;

protected:
    void Paint() override {
        if (OnPaint) OnPaint(Canvas());
    }
};

// D.MM degrees within a sign as the tables show them ("15.07" for 15°07').
std::string DegreeCellText(long double degMin);
// An aspect's deviation in arc-minutes as its orb text (degrees and minutes).
std::string OrbCellText(long double deviationMinutes);

struct TPlanetRow {
    unsigned char Glyph = 0, SignGlyph = 0;
    bool Retrograde = false;
    std::string Degree, House;
};
struct TCuspRow {
    std::string Label, Degree;
    unsigned char SignGlyph = 0;
};
TPlanetRow PlanetRowOf(const THoroscope& chart, const TLanguage& language, int point);
TCuspRow CuspRowOf(const THoroscope& chart, const TLanguage& language, int cusp);

// The shared frame: paint box above a tab set of height 24.
class TChartTableWin : public TForm {
public:
    TChartTableWin(TChartMainWindow& main, int rows, int placementKey);
    ~TChartTableWin() override;
    TTabSet TabSet1;
    TChartPaintBox PaintBox1;
    // The tab texts: first names of the slots that have one (after a prefix tab).
    void FillTabs(const std::string& firstTab);
    // Column edges Ck x W div D for the column fractions given to the constructor.
    int ColumnEdge(int k) const;
    int RowEdge(int k) const;
    // Renders the window into a bitmap-backed PNG file.
    bool SavePng(const std::string& fileName);

protected:
    void Resize() override;
    virtual void DrawTable(TCanvas& c) = 0;
    virtual void TabChanged() = 0;
    void DrawGrid(TCanvas& c);
    void DrawCentred(TCanvas& c, int col, int row, int height, const std::string& text, int top = -1,
                     int bottom = -1);
    int GridWidth() const { return PaintBox1.Width(); }
    int GridHeight() const { return PaintBox1.Height(); }

    void StorePlacement();
    TChartMainWindow& main_;
    int placementKey_;
    std::vector<int> edges_;  // column fractions Ck, the last is D
    int rows_;
};

class TPlanetsWin : public TChartTableWin {
public:
    explicit TPlanetsWin(TChartMainWindow& main);
    int Slot = 1;
    std::array<TPlanetRow, 13> Rows{};  // 1..12
    void Refresh();

protected:
    void DrawTable(TCanvas& c) override;
    void TabChanged() override;
};

class TWinCPos : public TChartTableWin {
public:
    explicit TWinCPos(TChartMainWindow& main);
    int Slot = 1;
    std::array<TCuspRow, 13> Rows{};
    void Refresh();

protected:
    void DrawTable(TCanvas& c) override;
    void TabChanged() override;
};

class TWinAspects : public TChartTableWin {
public:
    explicit TWinAspects(TChartMainWindow& main);
    int SelectedTab = 0;
    void UpdateCaption();
    // The synastry tab and the caption in the current language; the chosen tab stays.
    void ApplyLanguage();
    // The popup's item: the window takes the colour chosen in the colour dialog (not stored).
    void BackgroundColorClick();
    TPopupMenu PopupMenu;
    // The least side of a cell: a glyph above the widest orb text, both at
    // the interface font's size. The window is never smaller than fifteen
    // such cells each way (plus its tabs), so its texts stay legible and
    // inside their cells at every size.
    int MinCellSize();

protected:
    void Resize() override;
    void DrawTable(TCanvas& c) override;
    void TabChanged() override;

private:
    void DrawAspect(TCanvas& c, int row, int col, int slot, long double deviation, TColor colour);
    // The cell's side now: the smaller of the grid's fifteenths.
    int CellSize() const { return std::min(GridWidth() / 15, GridHeight() / 15); }
    bool enlarging_ = false;
};
