// TWheel: chart link, layout and properties.
#include "astro/draw/wheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "astro/chart_math.h"
#include "astro/draw/chart_picture.h"
#include "astro/draw/glyphs.h"
#include "astro/horoscope.h"
#include "astro/horoscope_error.h"
#include "platform/gui/screen.h"
#include "platform/gui/timer.h"

namespace {

// Entry 0 is filler, so a sign number from 1 to 12 indexes the table directly. The constructor
// copies the entries into signColors_, which is what SignColor reads.
constexpr std::array<TColor, 13> kSignColors = {0,
                                                RGB(255, 0, 0),
                                                RGB(255, 128, 0),
                                                RGB(255, 255, 0),
                                                RGB(128, 255, 0),
                                                RGB(0, 255, 0),
                                                RGB(0, 255, 128),
                                                RGB(0, 255, 255),
                                                RGB(0, 128, 255),
                                                RGB(0, 0, 255),
                                                RGB(128, 0, 255),
                                                RGB(255, 0, 255),
                                                RGB(255, 0, 128)};

// The first index is 1 when AltAspectColors is 1 and 0 otherwise; the second is the aspect's slot,
// 0 to 12. LayoutAspects maps a slot outside that range to column 0.
constexpr std::array<std::array<TColor, 13>, 2> kAspectColors = {{
    {0x000080, 0x008080, 0x800000, 0x000080, 0x800000, 0x800000, 0x000080, 0x008080, 0x800000, 0x000080,
     0x008080, 0x800000, 0x000080},
    {0x800000, 0x008080, 0x0000FF, 0x800000, 0x0000FF, 0x0000FF, 0x800000, 0x008080, 0x0000FF, 0x800000,
     0x008080, 0x0000FF, 0x800000},
}};

int TruncInt(long double x) { return static_cast<int>(x); }

}  // namespace

// Order matters here: Layout needs the bounds for its rectangle and the angles from ResetPositions
// for its lines. The picture's handler captures this, so the wheel has to stay at the same address
// while picture_ can still draw.
TWheel::TWheel() : picture_() {
    SetBounds(0, 0, 65, 65);
    Font.Name = SymbolFontName;
    for (int n = 1; n <= 12; ++n) {
        houseLabels_[n].Text = std::to_string(n);
        marks_[n].Glyph = relMarks_[n].Glyph = PointGlyphCodes[n];
        marks_[n].Level = relMarks_[n].Level = 1;
        signColors_[n] = kSignColors[n];
        sectors_[n].Glyph = innerSectors_[n].Glyph = SignGlyphCodes[n];
    }
    ResetPositions();
    Layout(Rect(0, 0, Width(), Height()));
    picture_.OnDraw = [this](TChartPicture* p, TCanvas& c, const TRect& r) { PictureDraw(p, c, r); };
}

TWheel::~TWheel() {
    timer_.reset();
    if (chart_) {
        // chart_ is cleared before the chart is told, so a call back into ChartDestroyed would
        // find no match and return at once.
        THoroscope* chart = chart_;
        chart_ = nullptr;
        // Only this wheel's own link goes: another wheel may have taken the chart since.
        if (chart->Wheel() == this) chart->SetWheel(nullptr);
    }
}

// ---------------------------------------------------------------- properties

void TWheel::SetHoroscope(THoroscope* value) {
    // Setting the same chart again does nothing. A chart whose contents have changed needs a call
    // to UpdateFromChart instead.
    if (value == chart_) return;
    // The previous chart forgets this wheel, so that it never calls a wheel
    // that has been destroyed since.
    if (chart_ && chart_->Wheel() == this) chart_->SetWheel(nullptr);
    chart_ = value;
    if (chart_) chart_->SetWheel(this);
    UpdateFromChart();
}

// The link is dropped without calling the chart, which is on its way out. A notice from a chart
// this wheel no longer shows is ignored.
void TWheel::ChartDestroyed(const THoroscope* chart) {
    if (chart != chart_) return;
    chart_ = nullptr;
    UpdateFromChart();
}

void TWheel::SetOffScreen(bool value) {
    offScreen_ = value;
    layoutRect_ = TRect{-1, -1, -1, -1};
    Repaint();
}

void TWheel::SetOpaque(bool value) {
    opaque_ = value;
    SetOpaqueStyle(value);
    Invalidate();
}

void TWheel::SetBW(bool value) {
    bw_ = value;
    Invalidate();
}

void TWheel::SetShowAspects(bool value) {
    if (value != showAspects_) {
        if (!value && blinking_) SetBlinking(false);
        showAspects_ = value;
    }
    Invalidate();
}

void TWheel::SetZeroAries(bool value) {
    if (value == zeroAries_) return;
    zeroAries_ = value;
    // Switching on needs no angle here, because Layout derives rotation_ from the sign positions.
    // Switching off must clear it, since Layout then leaves rotation_ as it finds it.
    if (!value) rotation_ = 0;
    Layout(layoutRect_);
    Invalidate();
}

void TWheel::SetDualMode(bool value) {
    // The check comes before the assignment, so a refused call leaves the mode as it was.
    // Switching off needs no partner wheel.
    if (value && RelationWheel == nullptr)
        throw EHoroscopeException("Cannot set Dual Mode active when RelationWheel property is nil!");
    dualMode_ = value;
    Layout(layoutRect_);
}

TColor TWheel::SignColor(int n) const { return bw_ ? RGB(128, 128, 128) : signColors_[n]; }

TColor TWheel::PlanetColor() const {
    if (bw_) return clBlack;
    if (!dualMode_) return clBlue;
    return InnerRingHit ? clBlue : clMaroon;
}

TColor TWheel::RelationPlanetColor() const { return bw_ ? clBlack : clBlue; }

// The order of the tests guards against a null chart. A chart that is active but failed to
// calculate is not usable, and UpdateFromChart then shows the neutral positions.
bool TWheel::ChartUsable() const { return chart_ && chart_->Active() && !chart_->CalculationFailed(); }

bool TWheel::RelationUsable() const { return RelationWheel && RelationWheel->ChartUsable(); }

// ---------------------------------------------------------------- chart link

void TWheel::ResetPositions() {
    for (int n = 1; n <= 12; ++n) {
        order_[n] = n;
        pointAngle_[n] = 0;
        posInSign_[n] = 0;
    }
    // Angles are radians growing anticlockwise, with Pi at the left edge. Entry 13 is entry 1 a
    // full turn later, so code handling house or sign 12 can read n + 1 without wrapping.
    for (int n = 1; n <= 13; ++n) cuspAngle_[n] = Pi + (n - 1) * Pi / 6;
    for (int n = 1; n <= 12; ++n) signStart_[n] = Pi + (n - 1) * Pi / 6;
    signStart_[13] = signStart_[1] + 2 * Pi;
    for (int n = 1; n <= 4; ++n) axisAngle_[n] = Pi + (n - 1) * Pi / 2;
}

void TWheel::UpdateFromChart() {
    if (ChartUsable()) {
        SetBlinking(false);
        // Adding c turns the chart so that the first cusp lies at Pi, on the left. Cusps and
        // points must get the same turn, or the points would land in the wrong houses.
        long double c = Pi - chart_->CuspAngle(1);
        for (int n = 1; n <= 12; ++n) {
            long double lon = chart_->PointLongitude(n);
            // PointLongitude is in degrees, unlike the radians of PointAngle. Whole signs are cut
            // off: 95 becomes 95 - 30 * 3 = 5.
            posInSign_[n] = lon - 30 * std::trunc(lon / 30);
            pointAngle_[n] = chart_->PointAngle(n) + c;
            order_[n] = chart_->DrawingOrder(n);
        }
        for (int n = 1; n <= 13; ++n) {
            cuspAngle_[n] = chart_->CuspAngle(n) + c;
            // Keeps the cusps ascending past the full turn. Cusps at 6.2 and 0.4 become 6.2 and
            // 6.68, so the house label goes to 6.44 and not to 3.3 on the opposite side.
            if (n >= 2 && cuspAngle_[n - 1] > cuspAngle_[n]) cuspAngle_[n] += 2 * Pi;
        }
        for (int n = 1; n <= 12; ++n) signStart_[n] = chart_->WheelRotation() + Pi + (n - 1) * Pi / 6;
        signStart_[13] = signStart_[1] + 2 * Pi;
        // The MC axis runs along the meridian; in Equal houses it is not cusp 10.
        // Without a birth time the axes stand on the whole-sign cusps.
        const bool equal = chart_->HouseSystemInUse() == 2;
        // Axes 1 and 3 are not assigned in this function. They can stay at the Pi and 2 * Pi of
        // ResetPositions because c has put the first cusp at Pi.
        if (!equal) {
            axisAngle_[2] = cuspAngle_[4];
            axisAngle_[4] = cuspAngle_[10];
        } else if (chart_->TimeUnknown()) {
            axisAngle_[2] = 3 * Pi / 2;
            axisAngle_[4] = Pi / 2;
        } else {
            axisAngle_[4] = chart_->PointAngle(13) + c;
            axisAngle_[2] = axisAngle_[4] + Pi;
        }
        Layout(layoutRect_);
        Invalidate();
    } else {
        SetBlinking(false);
        ResetPositions();
        if (chart_ && chart_->Active()) Layout(layoutRect_);
        Invalidate();
    }
    if (RelationWheel && RelationWheel->DualMode()) {
        ++refreshCount_;
        if (refreshCount_ < 2) RelationWheel->UpdateFromChart();
    }
    if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------- layout

TPoint TWheel::Pixel(long double u, long double v) const {
    // Takes wheel units, where the radius is 1 and v points up; sy_ is negative to match the
    // canvas, whose y grows downwards. In a viewport from 0 to 200, (0.5, 0.5) becomes pixel (150,
    // 50).
    return TPoint{TruncInt(u * sx_ + ox_), TruncInt(v * sy_ + oy_)};
}

TPoint TWheel::Polar(long double r, long double t) const { return Pixel(r * std::cos(t), r * std::sin(t)); }

TRect TWheel::Square(long double r) const {
    // Only the upper left corner is calculated; the other is its mirror image about the centre
    // pixel, so truncation cannot push a circle off centre. With the centre at 100 and r = 0.915
    // the sides are 8 and 192, where direct truncation would give 191. Needs cx_ and cy_ to be set
    // first.
    TPoint p = Pixel(-r, r);
    return TRect{p.X, p.Y, 2 * cx_ - p.X, 2 * cy_ - p.Y};
}

void TWheel::LayoutRadial(TRadialLine& line, long double t, long double r1, long double r2) {
    line.P1 = Polar(r1, t);
    line.P2 = Polar(r2, t);
    // The line coefficients come from the truncated pixels, not the exact angle, so they describe
    // the line between the stored end points.
    LineThroughPoints(line.P1.X, line.P1.Y, line.P2.X, line.P2.Y, line.A, line.B, line.C);
}

long double TWheel::RelationOffset() const {
    // Turns the partner's positions so that its first sign starts where this wheel's does: its
    // signStart_[1] plus this offset equals signStart_[1] + rotation_.
    return RelationWheel ? signStart_[1] - RelationWheel->signStart_[1] + rotation_ : rotation_;
}

void TWheel::Layout(const TRect& r) {
    TCursorSaver busy;
    // Without a usable chart LayoutAspects is not called, so the count must be cleared here or
    // lines from an earlier layout would remain.
    aspectCount_ = 0;
    layoutRect_ = r;
    int w = r.Right - r.Left, h = r.Bottom - r.Top;
    // Even sides make the centring margin whole: 301 by 200 is treated as 300 by 200, with a
    // margin of 50 at the left. Sides that are equal after this step take the rectangle as given.
    if (w % 2) --w;
    if (h % 2) --h;
    if (w == h)
        viewport_ = r;
    else if (w < h)
        viewport_ = TRect{r.Left, r.Top + (h - w) / 2, r.Left + w, r.Top + (h - w) / 2 + w};
    else
        viewport_ = TRect{r.Left + (w - h) / 2, r.Top, r.Left + (w - h) / 2 + h, r.Top + h};
    // A rectangle such as the -1 marker set by SetOffScreen fails this test, and the previous
    // scale and origin stay in force.
    if (viewport_.Right > 0 && viewport_.Bottom > 0) {
        sx_ = (viewport_.Right - viewport_.Left) / 2.0L;
        ox_ = viewport_.Left + sx_;
        sy_ = -(viewport_.Bottom - viewport_.Top) / 2.0L;
        oy_ = viewport_.Top + (viewport_.Bottom - viewport_.Top) / 2.0L;
    }
    // Brings the start of the first sign to the left edge. This must come before relOffset_, which
    // includes rotation_.
    if (zeroAries_) rotation_ = Pi - signStart_[1] + 0.000001L;
    relOffset_ = RelationOffset();
    TPoint centre = Pixel(0, 0);
    cx_ = centre.X;
    cy_ = centre.Y;

    // circles
    circles_[wcRim] = Square(0.915L);
    circles_[wcMain] = Square(0.82L);
    circles_[wcScale] = Square(0.78L);
    circles_[wcHitMain] = Square(0.82L);
    circles_[wc058] = Square(0.58L);
    circles_[wc060] = Square(0.60L);
    circles_[wc091] = Square(0.91L);
    // The 0.45 square serves the press test in both modes, so dual mode keeps it current too.
    circles_[wc045] = Square(0.45L);
    if (dualMode_) {
        circles_[wc062] = Square(0.62L);
        circles_[wcInner] = Square(0.36L);
    } else {
        circles_[wcInner] = Square(0.40L);
    }

    // cusps and house labels
    long double cuspInner = dualMode_ ? 0.62L : 0.40L;
    for (int n = 1; n <= 13; ++n) LayoutRadial(cuspLines_[n], cuspAngle_[n] + rotation_, 0.82L, cuspInner);
    if (dualMode_ && RelationWheel)
        for (int n = 1; n <= 13; ++n)
            LayoutRadial(relCuspLines_[n], RelationWheel->cuspAngle_[n] + relOffset_, 0.58L, 0.36L);
    // The plain average of two cusps is the middle of the house only because the cusps ascend and
    // entry 13 closes the circle.
    for (int n = 1; n <= 12; ++n)
        houseLabels_[n].Centre = Polar(0.425L, (cuspAngle_[n] + cuspAngle_[n + 1]) / 2 + rotation_);

    // font sizes
    auto d = [this](long double rad) { return Pixel(rad, 0).X - cx_; };
    // d gives a share of the radius in whole pixels. With a radius of 250, d(0.05) is 12 and the
    // house size is 0.85 * 12 = 10.2, rounded to 10.
    houseSize_ = int(std::lround(0.85L * d(0.05L)));
    signSize_ = int(std::lround(0.85L * d(0.09L)));
    pointSize_ = innerHitSize_ = int(std::lround(1.1L * d(13.0L / 120)));
    if (MinTextHeight > 0 && !PictureDrawing()) {
        // The sizes are cells (ascent and descent); the least is a cell of
        // the wheel's face whose characters are MinTextHeight high. The
        // partner's marks are 4 smaller and the nodes' three quarters.
        TCanvas& c = Canvas();
        c.Font.Name = Font.Name;
        c.Font.Style = Font.Style;
        c.Font.Height = -MinTextHeight;
        const int least = c.TextHeight("0");
        houseSize_ = std::max(houseSize_, least);
        signSize_ = std::max(signSize_, least);
        // The last term is four thirds of least, rounded up, so that three quarters of it is still
        // no less than least: 13 gives 18, and three quarters of 18 is 13.5. innerHitSize_ keeps
        // the size it had before this raise.
        pointSize_ = std::max({pointSize_, least + 4, (least * 12 + 8) / 9});
    }

    // degree scale
    long double start = (chart_ ? signStart_[1] - Pi : 0) + rotation_;
    // Each row holds the free end of an ordinary tick, the free end of every fifth tick, and the
    // end shared by both. The first and third rings have ticks pointing inwards, the second
    // outwards.
    static constexpr long double kTick[3][3] = {
        {0.81L, 0.79L, 0.82L}, {0.41L, 0.43L, 0.40L}, {0.60L, 0.58L, 0.62L}};
    for (int ring = 0; ring < 3; ++ring)
        for (int j = 0; j < 360; ++j) {
            long double t = start + j * Pi / 180;
            scale_[ring][j].P1 = Polar(j % 5 == 0 ? kTick[ring][1] : kTick[ring][0], t);
            scale_[ring][j].P2 = Polar(kTick[ring][2], t);
        }

    // axes
    for (int n = 1; n <= 4; ++n) LayoutRadial(axisLines_[n], axisAngle_[n] + rotation_, cuspInner, 0.94L);
    if (dualMode_ && RelationWheel)
        for (int n = 1; n <= 4; ++n)
            LayoutRadial(relAxisLines_[n], RelationWheel->axisAngle_[n] + relOffset_, 0.40L, 0.635L);

    // point glyphs
    if (dualMode_) {
        LayoutSpread(false);
        if (RelationWheel) LayoutSpread(true);
    } else {
        LayoutStacked();
    }

    LayoutSectors(sectors_, 0.91L, 0.82L);
    LayoutSectors(innerSectors_, 0.40L, 0.36L);
    if (ChartUsable()) LayoutAspects();
}

void TWheel::LayoutStacked() {
    static constexpr long double kLevelRadius[4] = {0, 0.71L, 0.6125L, 0.515L};
    // A point within minSpacing_ of its predecessor in drawing order goes one level further in,
    // and after level 3 the count restarts at 1. With a spacing of 0.1, points at 1.00, 1.05, 1.12
    // and 1.20 get levels 1, 2, 3 and 1. The first point is not compared with the last.
    for (int j = 1; j <= 12; ++j) {
        int p = order_[j];
        if (p < 1 || p > 12) continue;
        TPlanetMark& m = marks_[p];
        m.Level = 1;
        if (j > 1) {
            int q = order_[j - 1];
            long double o = std::fabs(pointAngle_[p] - pointAngle_[q]);
            // Measures the short way round: angles 6.2 apart are really about 0.08 apart.
            if (o > Pi) o = std::fabs(o - 2 * Pi);
            if (o <= minSpacing_) {
                m.Level = marks_[q].Level + 1;
                if (m.Level > 3) m.Level = 1;
            }
        }
        long double t = pointAngle_[p] + rotation_;
        m.Centre = Polar(kLevelRadius[m.Level], t);
        m.Tick1 = Polar(0.79L, t);
        m.Tick2 = Polar(0.775L, t);
    }
}

void TWheel::LayoutSpread(bool relation) {
    // The angles may be the partner's, but the marks are stored in this wheel, with this wheel's
    // scale and centre.
    const TWheel& src = relation ? *RelationWheel : *this;
    auto& marks = relation ? relMarks_ : marks_;
    const long double offset = relation ? relOffset_ : rotation_;
    const long double e = minSpacing_;
    const long double shift = relation ? 1.15L * e : e;
    const auto& angle = src.pointAngle_;
    const auto& order = src.order_;
    if (order[1] < 1 || order[1] > 12) return;
    // u is the angle given to the latest glyph, which can differ from the point's own angle. It
    // leaves out offset, so it compares directly with the source angles.
    long double u = angle[order[1]];
    // A gap wider than any real one, so the first point counts as having free room before it.
    long double o = 12;
    for (int j = 1; j <= 12; ++j) {
        int p = order[j];
        int next = order[j == 12 ? 1 : j + 1];
        if (p < 1 || p > 12 || next < 1 || next > 12) return;
        if (j > 1) {
            // Negative when the previous glyph was pushed past this point; that also counts as
            // crowded below.
            o = angle[p] - u;
            if (o > Pi) o = std::fabs(o - 2 * Pi);
        }
        long double hgap = std::fabs(angle[p] - angle[next]);
        long double w;
        // A crowded glyph goes one shift beyond the previous one, unless more than half the
        // spacing is free before it and a full spacing after it. A glyph with room moves back a
        // third when its successor is close. With e = 0.12, points at 1.00 and 1.01 in this
        // wheel's own ring are drawn at 0.96 and 1.08.
        if (o < e)
            w = (o > e / 2 && hgap > e) ? 0 : shift;
        else
            w = hgap <= 2 * e / 3 ? -e / 3 : 0;
        long double g;
        // A positive w counts from the previous glyph, while zero or a negative w counts from the
        // point's own angle.
        if (w > 0) {
            g = u + w + offset;
            u = u + w;
        } else {
            g = angle[p] + w + offset;
            u = angle[p] + w;
        }
        TPlanetMark& m = marks[p];
        m.Level = 1;
        // The tick starts at the point's true angle and leans towards the glyph, so a displaced
        // glyph still shows where its point stands.
        if (!relation) {
            m.Tick1 = Polar(0.62L, angle[p] + offset);
            m.Tick2 = Polar(0.67L, g - w / 2);
            m.Centre = Polar(0.71816667L, g);
        } else {
            m.Tick1 = Polar(0.58L, angle[p] + offset);
            m.Tick2 = w > 0 ? Polar(0.53L - (g - (angle[p] + offset)) / 15, g) : Polar(0.53L, g + w / 2);
            m.Centre = Polar(0.48L, g);
        }
    }
}

void TWheel::LayoutSectors(std::array<TSignSector, 13>& sectors, long double outer, long double inner) {
    for (int n = 1; n <= 12; ++n) {
        long double a = signStart_[n] + rotation_, b = signStart_[n + 1] + rotation_;
        TSignSector& s = sectors[n];
        s.Centre = Polar((outer + inner) / 2, (a + b) / 2);  // 0.865 on the outer ring
        // The outer arc fills entries 0 to 30 forwards and the inner arc fills 61 down to 31, so
        // the 62 points run round the sector in one closed path. Filling both arcs in the same
        // direction would make the outline cross itself.
        for (int k = 0; k <= 30; ++k) {
            long double t = a + k * (b - a) / 30;
            s.Outline[k] = Polar(outer, t);
            s.Outline[61 - k] = Polar(inner, t);
        }
        s.RayOuter = Polar(outer, a);
        s.RayInner = Polar(inner, a);
    }
}

void TWheel::LayoutAspects() {
    int count = chart_->AspectCount();
    if (count > 150) count = 150;
    // The same turn as in UpdateFromChart, plus rotation_. AspectPointLongitude is used in radians
    // here, unlike the degrees of PointLongitude.
    long double c = Pi - chart_->CuspAngle(1) + rotation_;
    int stored = 0;
    for (int k = 1; k <= count; ++k) {
        int p1 = 0, p2 = 0;
        AspectSlot slot = 0;
        long double dev = 0;
        // Aspects the chart does not deliver are skipped, and the rest are packed from entry 1: if
        // the second of three is missing, the third is stored as entry 2.
        if (!chart_->GetAspect(k, p1, p2, slot, dev)) continue;
        TAspectLine& l = aspects_[++stored];
        l.Point1 = p1;
        l.Point2 = p2;
        l.Color = kAspectColors[AltAspectColors == 1 ? 1 : 0][slot >= 0 && slot <= 12 ? slot : 0];
        l.P1 = Polar(0.40L, chart_->AspectPointLongitude(p1) + c);
        l.P2 = Polar(0.40L, chart_->AspectPointLongitude(p2) + c);
        LineThroughPoints(l.P1.X, l.P1.Y, l.P2.X, l.P2.Y, l.A, l.B, l.C);
    }
    aspectCount_ = stored;
}

void TWheel::PictureDraw(TChartPicture*, TCanvas& canvas, const TRect& r) {
    // The picture shares the wheel's one set of stored geometry, so this replaces layoutRect_ and
    // the positions used on screen. The wheel needs a new Layout with its own rectangle before it
    // is drawn there again.
    Layout(r);
    DrawWheel(canvas);
}
