#pragma once
// TModality and TElement: how strongly each partner's chart leans to the
// modalities (cardinal, fixed, mutable) or the elements (air, fire, water,
// earth), as bars in two panels side by side. One design, two sets of
// constants (TGroupGraphStyle).

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "astro/draw/chart_picture.h"
#include "platform/gui/controls.h"

class THoroscope;
class TLanguageTexts;

using TBarClickEvent = std::function<void(TControl* sender, int user, int cType, int score)>;

struct TGroupGraphStyle {
    int Groups;
    std::array<std::vector<int>, 4> Signs;  // sign indexes 0..11 per group
    std::array<TColor, 4> BarColors;
    int MidheavenWeight;
    int RowDivisor;  // row height = height / RowDivisor
    int PanelRows;   // panel height in rows
    bool Element;    // the element graph's variants of bar and label geometry
    TColor HeaderPen;
    int ScaleLines1, ScaleLines2;
    double LabelDivisor;
};

class TGroupGraph : public TGraphicControl {
public:
    THoroscope* Horoscope1() const { return charts_[1]; }
    void SetHoroscope1(THoroscope* value);
    THoroscope* Horoscope2() const { return charts_[2]; }
    void SetHoroscope2(THoroscope* value);
    const TLanguageTexts* Language = nullptr;  // the user's language: names in its capitals
    bool ReverseNames() const { return reverseNames_; }
    void SetReverseNames(bool value) { reverseNames_ = value; }
    bool Opaque() const { return OpaqueStyle(); }
    void SetOpaque(bool value);
    TNotifyEvent OnMouseHit;
    TBarClickEvent onBarClick;

    std::string TitleText;
    std::array<std::string, 5> GroupTexts;  // 1..Groups

    void CalculateScores();
    double Score(int chart, int group) const { return score_[chart][group]; }
    double Percent(int chart, int group) const { return percent_[chart][group]; }

    void Layout(const TRect& r);
    void DrawGraph(TCanvas& canvas);
    void PictureDraw(TChartPicture* picture, TCanvas& canvas, const TRect& r);
    TChartPicture& Picture() { return *picture_; }

    // The stored layout.
    const TRect& FullBar(int chart, int group) const { return fullBar_[chart][group]; }
    const TRect& Bar(int chart, int group) const { return bar_[chart][group]; }
    const TRect& Panel(int chart) const { return panel_[chart]; }

protected:
    TGroupGraph(const TGroupGraphStyle& style, TChartPicture* picture);
    ~TGroupGraph() override;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;

private:
    std::string HeaderText(int chart) const;
    int HeaderFontHeight(TCanvas& c, int chart);
    void DrawHeader(TCanvas& c, int chart, int height);
    // The middle between the two panels, where the title and the group names stand.
    TRect Middle(const TRect& row) const;
    void DrawBars(TCanvas& c, int chart);
    void DrawCentredText(TCanvas& c, const TRect& r, const std::string& text);

    const TGroupGraphStyle& style_;
    TChartPicture* picture_;
    std::array<THoroscope*, 3> charts_{};
    bool reverseNames_ = false;
    std::array<std::array<double, 5>, 3> score_{}, percent_{};
    double cw_ = 0, rh_ = 0;
    std::array<TRect, 3> panel_{}, header_{};
    std::array<std::array<TRect, 5>, 3> bar_{}, fullBar_{};
    TRect title_{};
    std::array<TRect, 5> label_{};
};

class TModality : public TGroupGraph {
public:
    TModality();
};

class TElement : public TGroupGraph {
public:
    TElement();
};
