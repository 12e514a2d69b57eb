#pragma once
// TDDial: a chart and its partner on a linear degree dial. Every longitude is
// reduced modulo Angle (30, 60 or 90 degrees); the chart's points stand above
// the scale, the partner's below, each joined to its place by a leader line.

#include <array>
#include <string>
#include <vector>

#include "astro/draw/chart_picture.h"
#include "platform/gui/controls.h"

class THoroscope;
class TLanguageTexts;

struct TDialMark {
    unsigned char Glyph = 0;
    int Level = 1;
    TPoint Centre;
    TPoint Leader1, Leader2;
};

struct TDialStrip {
    std::array<long double, 14> Position{};  // dial points 1..13, D.MM degrees
    std::array<int, 14> Order{};             // ranks 1..13
    std::array<TDialMark, 14> Marks{};
};

class TDDial : public TGraphicControl {
public:
    TDDial();
    ~TDDial() override = default;

    THoroscope* Horoscope() const { return chart_; }
    void SetHoroscope(THoroscope* value);
    const TLanguageTexts* Language = nullptr;
    TNotifyEvent OnChange;
    bool OffScreen() const { return offScreen_; }
    void SetOffScreen(bool value);
    bool Opaque() const { return OpaqueStyle(); }
    void SetOpaque(bool value);
    int Angle() const { return angle_; }
    void SetAngle(int value);

    std::string Title30, Title60, Title90, FirstLabel, SecondLabel;

    void Recalculate();
    // The order of 13 dial positions (entries 1..13): ascending, ties kept together.
    static std::array<int, 14> RankPositions(const std::array<long double, 14>& position);
    void Layout(const TRect& r);
    void DrawDial(TCanvas& canvas);
    void PictureDraw(TChartPicture* picture, TCanvas& canvas, const TRect& r);
    TDDialPicture& Picture() { return picture_; }

    // strip 1: the chart, strip 2: the partner
    const TDialStrip& Strip(int n) const { return strips_[n]; }
    const TRect& ScaleRect() const { return scale_; }
    int TickCount() const { return int(ticks_.size()); }
    int Spacing() const { return spacing_; }

protected:
    void Paint() override;

private:
    bool ChartUsable() const;
    THoroscope* Partner() const;
    void LayoutStrip(TDialStrip& s, bool below);
    // Fits the scale numbers' font to the tick spacing; returns every how
    // many ticks a number is drawn.
    int FitScaleLabels(TCanvas& c) const;
    // The left edges of a strip's glyphs 1..13 as drawn in the canvas's font.
    std::array<int, 14> GlyphLefts(TCanvas& c, const TDialStrip& strip) const;

    THoroscope* chart_ = nullptr;
    bool offScreen_ = false;
    int angle_ = 60;
    std::array<TDialStrip, 3> strips_{};
    TRect layout_{}, scale_{};
    int unit_ = 0, spacing_ = 4, scaleLength_ = 0;
    std::string title_;
    struct TTick {
        int X, UpperTop, UpperBottom, LowerTop, LowerBottom;
    };
    std::vector<TTick> ticks_;
    TDDialPicture picture_;
};
