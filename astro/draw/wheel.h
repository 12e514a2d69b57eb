#pragma once
// TWheel: the chart wheel. It copies angles from its chart, turns them into
// pixel geometry once per size or chart change (Layout), keeps that geometry,
// and draws, hit-tests and blinks from it. In dual mode it also shows the
// chart of its RelationWheel as an inner ring.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "astro/draw/chart_picture.h"
#include "astro/wheel_link.h"
#include "platform/gui/controls.h"

class THoroscope;
class TTimer;

enum TWheelHitType {
    htPlanet,
    htSign,
    htHouse,
    htCusp,
    htAspect,
    htAxis,
    htZeroAries,
    htLMouse,
    htRMouse,
    htnone,
    htSignPicture
};

class TWheel;
using TWheelHitEvent = std::function<void(TWheel* sender, TWheelHitType hitType, int ref)>;

// Geometry records of the layout, in pixels.
struct TSignSector {
    std::array<TPoint, 62> Outline{};  // 31 points on the outer radius, 31 back on the inner
    TPoint RayOuter, RayInner;         // OffScreen form: where ray a crosses both radii
    unsigned char Glyph = 0;
    TPoint Centre;
};

struct THouseLabel {
    std::string Text;
    TPoint Centre;
};

struct TPlanetMark {
    unsigned char Glyph = 0;
    TPoint Tick1, Tick2;
    int Level = 1;
    TPoint Centre;
};

struct TRadialLine {
    TPoint P1, P2;  // axes: inner, outer; cusps: outer, inner
    long double A = 0, B = 0, C = 0;
};

struct TAspectLine {
    TPoint P1, P2;
    TColor Color = clBlack;
    int Point1 = 0, Point2 = 0;
    long double A = 0, B = 0, C = 0;
};

struct TScaleTick {
    TPoint P1, P2;
};

// What one ring of the wheel has selected.
struct TWheelSelection {
    int House = -1, Sign = -1, Cusp = -1, Axis = -1, Aspect = -1;
    int Count = 0;
    std::array<int, 13> Points{};
    bool OfRelation = false;  // the point list stands for the relation chart's marks
};

// Indexes of the circle squares.
enum TWheelCircle { wcRim, wcMain, wcScale, wcHitMain, wc058, wc060, wc045, wcInner, wc062, wc091, wcCount };

class TWheel : public TGraphicControl, public TWheelLink {
public:
    TWheel();
    ~TWheel() override;

    // ---- properties
    THoroscope* Horoscope() const { return chart_; }
    void SetHoroscope(THoroscope* value);
    TWheel* RelationWheel = nullptr;  // not owned; linked by the wheels' users
    bool ShowPosition = false;
    // The least character height in pixels of the glyphs and numbers the
    // wheel shows on screen (the interface font's, set by the window that
    // shows it); 0: the sizes follow the wheel alone. Pictures for print
    // are drawn at the wheel's own proportions.
    int MinTextHeight = 0;
    bool OffScreen() const { return offScreen_; }
    void SetOffScreen(bool value);
    bool Opaque() const { return opaque_; }
    void SetOpaque(bool value);
    bool BW() const { return bw_; }
    void SetBW(bool value);
    // True only when set and no RelationWheel is attached.
    bool ShowAspects() const { return showAspects_ && RelationWheel == nullptr; }
    bool GetShowAspects() const { return ShowAspects(); }
    void SetShowAspects(bool value);
    bool ZeroAries() const { return zeroAries_; }
    void SetZeroAries(bool value);
    bool DualMode() const { return dualMode_; }
    // Raises EHoroscopeException without a RelationWheel.
    void SetDualMode(bool value);
    int AltAspectColors = 0;
    int MouseX() const { return mouseX_; }
    int MouseY() const { return mouseY_; }
    bool InnerRingHit = false;
    TWheelHitEvent OnMouseHit;
    TNotifyEvent OnChange;
    TWheelPicture& Picture() { return picture_; }

    // ---- chart link (TWheelLink)
    void UpdateFromChart() override;
    void ResetDualRefresh() override { refreshCount_ = 0; }
    void Invalidate() override { TControl::Invalidate(); }
    void ChartDestroyed(const THoroscope* chart) override;

    // ---- geometry
    void ResetPositions();
    void Layout(const TRect& r);
    void DrawWheel(TCanvas& canvas);
    void PictureDraw(TChartPicture* picture, TCanvas& canvas, const TRect& r);
    long double FirstSignAngle() const { return signStart_[1]; }
    TColor SignColor(int n) const;
    TColor PlanetColor() const;
    TColor RelationPlanetColor() const;

    // ---- hit testing, selection, blinking
    bool Blinking() const { return blinking_; }
    void SetBlinking(bool value);
    bool BlinkPhase() const { return phase_; }
    void BlinkTimer();
    void DrawSelection();
    void SelectElement(bool stop, TWheelHitType hitType, int ref);
    void SelectElementInRing(bool stop, TWheelHitType hitType, bool inner, int ref);
    int SelectedSign() const { return outerSel_.Sign; }
    const TWheelSelection& OuterSelection() const { return outerSel_; }
    const TWheelSelection& InnerSelection() const { return innerSel_; }
    int RingAt(int x, int y) const;

    // ---- the stored layout, read by tests and printing
    TPoint Centre() const { return {cx_, cy_}; }
    const TRect& CircleSquare(TWheelCircle c) const { return circles_[c]; }
    const TPlanetMark& Mark(int point) const { return marks_[point]; }
    const TPlanetMark& RelationMark(int point) const { return relMarks_[point]; }
    const TRadialLine& CuspLine(int n) const { return cuspLines_[n]; }
    const TRadialLine& AxisLine(int n) const { return axisLines_[n]; }
    const TRadialLine& RelationAxisLine(int n) const { return relAxisLines_[n]; }
    const TSignSector& SignSector(int n) const { return sectors_[n]; }
    int AspectLineCount() const { return aspectCount_; }
    const TAspectLine& AspectLine(int k) const { return aspects_[k]; }
    int PointGlyphSize() const { return pointSize_; }
    long double Rotation() const { return rotation_; }
    long double CuspAngle(int n) const { return cuspAngle_[n]; }
    long double PointAngle(int n) const { return pointAngle_[n]; }
    long double SignStart(int n) const { return signStart_[n]; }
    const TRect& LayoutRect() const { return layoutRect_; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    // layout helpers
    TPoint Pixel(long double u, long double v) const;
    TPoint Polar(long double r, long double t) const;
    TRect Square(long double r) const;
    void LayoutRadial(TRadialLine& line, long double t, long double r1, long double r2);
    void LayoutStacked();
    void LayoutSpread(bool relation);
    void LayoutSectors(std::array<TSignSector, 13>& sectors, long double outer, long double inner);
    void LayoutAspects();
    bool ChartUsable() const;
    bool RelationUsable() const;
    long double RelationOffset() const;

    // drawing helpers
    void DrawSectors(TCanvas& c, const std::array<TSignSector, 13>& sectors, const TRect& pieBox);
    void DrawDividers(TCanvas& c, const std::array<TSignSector, 13>& sectors);
    void DrawRadial(TCanvas& c, const TRadialLine& line);
    void DrawArrowHead(TCanvas& c, const TRadialLine& line);
    void DrawMark(TCanvas& c, const TPlanetMark& m, int point, int size, TColor color);
    void DrawCentred(TCanvas& c, const std::string& text, TPoint centre);
    void DrawTicks(TCanvas& c, const std::array<TScaleTick, 360>& ring);
    void DrawPositions(TCanvas& c);
    TColor SelectionColor(TColor own) const;

    // The screen's geometry again for presses and blinking after a picture.
    void LayOutForScreen();

    // hit testing
    int PressDiameter(int x, int y) const;
    bool Inside(int d, TWheelCircle c) const { return d < circles_[c].Width(); }
    long double ClickAngle(int dx, int dy) const;
    bool HitAspect(int x, int y);
    bool HitHouse(int x, int y);
    bool HitAxis(int x, int y);
    bool HitInnerAxis(int x, int y);
    bool HitPlanet(int x, int y, bool inner);
    bool HitSign(int x, int y);
    void Raise(TWheelHitType type, int ref);
    static void AddPoint(TWheelSelection& s, int point);
    void SelectAspectPoints(TWheelSelection& s, int aspect);

    THoroscope* chart_ = nullptr;
    bool offScreen_ = false, opaque_ = false, bw_ = false, showAspects_ = false;
    bool zeroAries_ = false, dualMode_ = false;
    int mouseX_ = 0, mouseY_ = 0;
    int refreshCount_ = 0;
    long double minSpacing_ = 0.13962634015954636L;

    // angles copied from the chart (radians)
    std::array<long double, 13> pointAngle_{};
    std::array<long double, 13> posInSign_{};
    std::array<int, 13> order_{};
    std::array<long double, 14> cuspAngle_{};
    std::array<long double, 14> signStart_{};
    std::array<long double, 5> axisAngle_{};
    long double rotation_ = 0;
    long double relOffset_ = 0;

    // layout
    TRect layoutRect_{};
    TRect viewport_{};
    long double sx_ = 0, sy_ = 0, ox_ = 0, oy_ = 0;
    int cx_ = 0, cy_ = 0;
    std::array<TRect, wcCount> circles_{};
    std::array<TSignSector, 13> sectors_{}, innerSectors_{};
    std::array<THouseLabel, 13> houseLabels_{};
    std::array<TPlanetMark, 13> marks_{}, relMarks_{};
    std::array<TRadialLine, 14> cuspLines_{}, relCuspLines_{};
    std::array<TRadialLine, 5> axisLines_{}, relAxisLines_{};
    std::array<std::array<TScaleTick, 360>, 3> scale_{};
    std::array<TAspectLine, 151> aspects_{};
    int aspectCount_ = 0;
    int houseSize_ = 0, signSize_ = 0, pointSize_ = 0, innerHitSize_ = 0;
    std::array<TColor, 13> signColors_{};

    // selection
    TWheelSelection outerSel_, innerSel_;
    bool blinking_ = false, phase_ = false;
    std::unique_ptr<TTimer> timer_;

    TWheelPicture picture_;
};
