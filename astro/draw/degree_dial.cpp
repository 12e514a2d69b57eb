/*
 * Folds the longitudes of a chart and its partner into a dial of 30, 60 or 90 degrees and draws
 * them as glyphs above and below one straight scale. A change of chart or angle reduces and ranks
 * the positions; a paint or a picture request then turns that ranking into pixel geometry and
 * draws from it. Both strips share the scale, the spacing and the stored layout, so geometry has
 * to be laid out for the target rectangle before drawing. A zero in the first rank marks a strip
 * as empty, and layout and drawing both skip it.
 */
#include "astro/draw/degree_dial.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "astro/draw/glyphs.h"
#include "astro/draw/text_fit.h"
#include "astro/horoscope.h"
#include "platform/gui/screen.h"

namespace {
// Cuts toward zero rather than down: 2.7 gives 2 and -2.7 gives -2, which matters for a glyph
// shifted left of the scale's start.
int Trunc(long double x) { return static_cast<int>(x); }
}  // namespace

TDDial::TDDial() {
    SetBounds(0, 0, 65, 65);
    // Slots 1 to 11 are the points, 12 the Ascendant and 13 the Midheaven; the same numbering
    // indexes positions, ranks and marks.
    for (int s = 1; s <= 2; ++s)
        for (int n = 1; n <= 13; ++n)
            strips_[s].Marks[n].Glyph = n <= 11   ? PointGlyphCodes[n]
                                        : n == 12 ? AscendantGlyphCode
                                                  : MidheavenGlyphCode;
    picture_.OnDraw = [this](TChartPicture* p, TCanvas& c, const TRect& r) { PictureDraw(p, c, r); };
    Layout(Rect(0, 10, Width(), Height()));
}

void TDDial::SetHoroscope(THoroscope* value) {
    // Setting the same pointer again does nothing, so a chart changed in place needs its own call
    // of Recalculate.
    if (value == chart_) return;
    chart_ = value;
    Recalculate();
}

void TDDial::SetAngle(int value) {
    if (value == angle_) return;
    angle_ = value;
    Invalidate();
    Recalculate();
}

void TDDial::SetOffScreen(bool value) {
    offScreen_ = value;
    layout_ = TRect{-1, -1, -1, -1};
    Repaint();
}

void TDDial::SetOpaque(bool value) {
    SetOpaqueStyle(value);
    Invalidate();
}

// The null test must come first, since the other two conditions read the chart.
bool TDDial::ChartUsable() const { return chart_ && chart_->Active() && !chart_->CalculationFailed(); }

// Null without a chart or when the chart has no partner; the lower strip then stays empty.
THoroscope* TDDial::Partner() const { return chart_ ? chart_->Partner() : nullptr; }

// Works in two passes: reduce the longitudes, then rank them. The ranking pass runs even when the
// first is skipped, so that a chart that has become unusable clears both orders instead of leaving
// old glyphs on the dial.
void TDDial::Recalculate() {
    if (ChartUsable() && angle_ > 0) {
        THoroscope* charts[3] = {nullptr, chart_, Partner()};
        for (int s = 1; s <= 2; ++s) {
            TDialStrip& strip = strips_[s];
            if (!charts[s]) {
                strip.Position = {};
                strip.Order = {};
                continue;
            }
            for (int n = 1; n <= 13; ++n) {
                // The angles come from the house cusps: slot 12 from cusp 1, slot 13 from cusp 10.
                long double x =
                    n <= 11 ? charts[s]->PointLongitude(n) : charts[s]->CuspLongitude(n == 12 ? 1 : 10);
                // The remainder after whole turns of the dial: at 90 degrees, longitude 200
                // becomes 200 - 90 * 2 = 20. Points a multiple of the dial angle apart therefore
                // land on the same spot.
                strip.Position[n] = x - angle_ * std::trunc(x / angle_);
            }
        }
    }
    for (int s = 1; s <= 2; ++s) {
        bool known = s == 1 ? ChartUsable() : ChartUsable() && Partner();
        if (known)
            strips_[s].Order = RankPositions(strips_[s].Position);
        else
            strips_[s].Order = {};
    }
    // Called last, so a handler finds both strips already reduced and ranked.
    if (OnChange) OnChange(this);
}

// Returns slot numbers by ascending position, ranks 1 to 13, with index 0 unused. Within a group
// of equal positions the lowest slot comes first and the rest follow from the highest down: slots
// 2, 5 and 9 on one degree rank as 2, 9, 5.
std::array<int, 14> TDDial::RankPositions(const std::array<long double, 14>& position) {
    struct {
        const std::array<long double, 14>& Position;
    } s{position};
    std::array<int, 14> order{};
    std::array<bool, 14> taken{};
    // Finds the untaken slot with the lowest position, the smaller number winning a tie, or 0 when
    // none qualifies. The floor counts only when strict is set.
    auto lowestAbove = [&](long double floor, bool strict) {
        int best = 0;
        for (int n = 1; n <= 13; ++n) {
            if (taken[n]) continue;
            long double p = s.Position[n];
            if (strict && !(p > floor)) continue;
            if (best == 0 || p < s.Position[best]) best = n;
        }
        return best;
    };
    int prev = lowestAbove(0, false);
    for (int rank = 1; rank <= 13; ++rank) {
        int pick = 0;
        if (rank == 1) {
            pick = prev;
        } else {
            // Slots equal to the last pick must be used up first, because the strict search below
            // looks only above that position and would pass them by.
            for (int n = 13; n >= 1 && !pick; --n)
                if (!taken[n] && s.Position[n] == s.Position[prev]) pick = n;
            if (!pick) pick = lowestAbove(s.Position[prev], true);
        }
        if (!pick) pick = lowestAbove(0, false);  // never reached for finite positions
        order[rank] = pick;
        taken[pick] = true;
        prev = pick;
    }
    return order;
}

// Derives the geometry from the rectangle and the current angle. The strips come last because they
// read the scale, its length, the unit and the spacing set here.
void TDDial::Layout(const TRect& r) {
    layout_ = r;
    // The spacing is in dial degrees, the distance below which neighbouring glyphs count as
    // crowded. Another angle keeps the previous title and spacing.
    switch (angle_) {
    case 30:
        title_ = Title30;
        spacing_ = 2;
        break;
    case 60:
        title_ = Title60;
        spacing_ = 4;
        break;
    case 90:
        title_ = Title90;
        spacing_ = 6;
        break;
    default: break;
    }
    int c = r.Right - r.Left, d = (r.Bottom - r.Top) / 3;
    scale_.Left = r.Left + c / 14;
    scaleLength_ = c - c / 7;
    scale_.Right = scale_.Left + scaleLength_;
    scale_.Top = r.Top + d;
    scale_.Bottom = r.Top + 2 * (d + 3) + 7;
    unit_ = scaleLength_ / 12;
    ticks_.clear();
    // One step per five degrees, with ticks only between the ends: 90 degrees gives 18 steps and
    // 17 ticks, labelled 5 to 85.
    int steps = angle_ / 5;
    if (steps > 0) {
        int step = scaleLength_ / steps;
        int len = (d + 3) / 4;
        for (int i = 1; i <= steps - 1; ++i) {
            int x = scale_.Left + i * step;
            ticks_.push_back({x, scale_.Top, scale_.Top + len, scale_.Top + 3 * len, scale_.Top + d + 3});
        }
    }
    LayoutStrip(strips_[1], false);
    LayoutStrip(strips_[2], true);
}

// Spreads crowded glyphs along the scale in rank order, while their leaders still start at the
// exact degree. With spacing 6, positions 10, 12, 13 and the next at 40, the first moves to 8
// since its neighbour is within 4, the second to 8 + 4.5 = 12.5 and the third to 12.5 + 4.5 = 17.
void TDDial::LayoutStrip(TDialStrip& s, bool below) {
    const TRect& r = layout_;
    const long double v = spacing_, e = scaleLength_;
    const long double perDegree = angle_ > 0 ? e / angle_ : 0;
    int glyphY = below ? r.Bottom - (r.Bottom - scale_.Bottom) * 2 / 3 : r.Top + (scale_.Top - r.Top) * 2 / 3;
    int leaderY = below ? glyphY - unit_ / 4 - 2 : glyphY + unit_ / 4 + 2;
    int startY = below ? scale_.Bottom - 1 : scale_.Top;
    if (s.Order[1] == 0) return;
    // Holds the degree where the last glyph was placed, not its true position, so shifts carry on
    // through a cluster.
    long double h = s.Position[s.Order[1]];
    // The first glyph has no predecessor; 18 exceeds the three spacings set in Layout, so it takes
    // the uncrowded branch.
    long double m = 18;
    for (int k = 1; k <= 13; ++k) {
        int o = s.Order[k];
        if (o == 0) break;
        int nx = s.Order[k == 13 ? 1 : k + 1];
        if (k > 1) {
            m = s.Position[o] - h;
            if (m > 180) m = std::fabs(m - 360);
        }
        long double u = nx ? std::fabs(s.Position[o] - s.Position[nx]) : 0;
        long double w;
        // A slightly crowded glyph, more than half a spacing from the last, stays put if the next
        // one is more than a spacing away; otherwise it is pushed on from the last placed glyph.
        if (m < v)
            w = (u > v && m > v / 2) ? 0 : 3 * v / 4;
        else
            w = u <= 2 * v / 3 ? -v / 3 : 0;
        int x;
        if (w > 0) {
            h += w;
            x = scale_.Left + Trunc(perDegree * h);
        } else {
            x = scale_.Left + Trunc(perDegree * (s.Position[o] + w));
            h = s.Position[o] + w;
        }
        TDialMark& mark = s.Marks[o];
        mark.Level = 1;
        mark.Centre = Point(x, glyphY);
        int exactX = scale_.Left + Trunc(perDegree * s.Position[o]);
        mark.Leader1 = Point(exactX, startY);
        // End on the straight line toward the glyph centre, at the leader's height.
        int endX = exactX;
        if (glyphY != startY)
            endX = exactX + Trunc((long double)(x - exactX) * (leaderY - startY) / (glyphY - startY));
        mark.Leader2 = Point(endX, leaderY);
    }
}

// Leaves the canvas font at the fitted height, which the caller goes on to draw with, and returns
// the label interval.
int TDDial::FitScaleLabels(TCanvas& c) const {
    // The labels stand centred on their ticks: the widest must leave a gap of
    // a fifth of the tick spacing to its neighbours. Below a readable height
    // the font stops shrinking and only every second (third, ...) label is
    // drawn.
    constexpr int MinLabelHeight = 9;
    if (ticks_.empty()) return 1;
    const int spacing = ticks_.size() > 1 ? ticks_[1].X - ticks_[0].X : scaleLength_;
    // The last label stands for the widest, having the largest number.
    const std::string widest = std::to_string(5 * ticks_.size());
    int height = std::abs(c.Font.Height);
    // The height is made positive first, so that counting down shrinks the text even if the font
    // held a negative height.
    c.Font.Height = height;
    while (height > MinLabelHeight && c.TextWidth(widest) * 5 > spacing * 4) c.Font.Height = --height;
    // With labels 12 wide and ticks 5 apart, 60 exceeds 20 and 40 but not 60, so the result is 3
    // and the labels read 15, 30, 45 and so on.
    int every = 1;
    while (c.TextWidth(widest) * 5 > spacing * every * 4 && every < int(ticks_.size())) ++every;
    return every;
}

void TDDial::DrawDial(TCanvas& c) {
    TCursorSaver busy;
    const TRect& r = layout_;
    if (OpaqueStyle()) {
        int side = std::min(Width(), Height());
        c.Brush = TBrush{Color(), bsSolid};
        c.FillRect(Rect(0, 0, side, side));
    }
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    c.Brush.Style = bsClear;
    c.Rectangle(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    c.Rectangle(scale_);
    int hgt = scale_.Height();
    c.Brush = TBrush{RGB(150, 150, 150), bsSolid};
    c.FillRect(InflateRect(scale_, -1, -1));
    c.Brush.Color = RGB(255, 255, 192);
    // Leaves a light band of about a fifth of the height for the numbers: a scale 50 high is light
    // from 20 to 30.
    c.FillRect(
        TRect{scale_.Left + 1, scale_.Top + 2 * (hgt / 5), scale_.Right - 1, scale_.Bottom - 2 * (hgt / 5)});
    c.Font.Name = SymbolFontName;
    c.Font.Color = clBlack;
    if (hgt > 40) c.Font.Height = hgt / 4;
    c.Brush.Style = bsClear;
    const int every = FitScaleLabels(c);
    for (size_t i = 0; i < ticks_.size(); ++i) {
        const TTick& t = ticks_[i];
        c.MoveTo(t.X, t.UpperTop);
        c.LineTo(t.X, t.UpperBottom);
        c.MoveTo(t.X, t.LowerTop);
        c.LineTo(t.X, t.LowerBottom);
        if ((i + 1) % size_t(every) != 0) continue;
        const std::string label = std::to_string(5 * (i + 1));
        const TSize e = c.TextExtent(label);
        c.TextOut(t.X - e.cx / 2, scale_.Top + (hgt - e.cy) / 2, label);
    }
    // Without a usable chart the dial still shows its empty scale and numbers.
    if (!ChartUsable()) return;
    c.Font.Height = unit_ * 4 / 9;
    c.Font.Color = clBlue;
    THoroscope* partner = Partner();
    std::string title = " " + title_ + " - " + FirstLabel + chart_->FirstName() + ". " + SecondLabel +
                        (partner ? partner->FirstName() : std::string());
    // The control's own canvas is recognised by its address; any other canvas counts as a page.
    const bool screen = &c == &Canvas();
    // On screen the title stands on the frame; on a page, whose frame cannot be
    // interrupted, just inside it, above the glyphs of the upper strip.
    const int inset = (scale_.Top - r.Top) / 12;
    // Centred on the frame's top edge, so the title's middle falls on the line.
    TRect band{r.Left, r.Top - (r.Bottom - r.Top) / 20, r.Right, r.Top + (r.Bottom - r.Top) / 20};
    if (!screen) {
        c.Font.Height = FittedFontHeight(c, title, c.Font.Height, r.Width() - 4 * inset);
        band = TRect{r.Left, r.Top + 1 + inset, r.Right, r.Top + 1 + inset + c.TextHeight(title)};
    }
    TSize e = c.TextExtent(title);
    const TPoint at{band.Left + (band.Width() - e.cx) / 2, band.Top + (band.Height() - e.cy) / 2};
    // On screen the title interrupts the frame it stands on, as a group box's caption does.
    if (screen) {
        c.Brush = TBrush{Color(), bsSolid};
        c.FillRect(TRect{at.X, at.Y, at.X + e.cx, at.Y + e.cy});
        c.Brush.Style = bsClear;
    }
    c.TextOut(at.X, at.Y, title);
    c.Font.Charset = DEFAULT_CHARSET;
    c.Font.Height = unit_ * 7 / 12;
    for (int s = 1; s <= 2; ++s) {
        const TDialStrip& strip = strips_[s];
        if (strip.Order[1] == 0) continue;
        // Has to follow the setting of the glyph font height, because the widths are measured with
        // the canvas's current font.
        const std::array<int, 14> lefts = GlyphLefts(c, strip);
        for (int n = 1; n <= 13; ++n) {
            const TDialMark& m = strip.Marks[n];
            c.Font.Color = s == 1 ? clBlue : clMaroon;
            const std::string g = GlyphText(m.Glyph);
            const TSize ge = c.TextExtent(g);
            c.TextOut(lefts[size_t(n)], m.Centre.Y - ge.cy / 2, g);
            // The leader ends short of the glyph's cell, on the line from the
            // exact degree toward the glyph as placed.
            const int x = lefts[size_t(n)] + ge.cx / 2, top = m.Centre.Y - ge.cy / 2,
                      gap = std::max(1, unit_ / 12);
            // The stored end was worked out before the glyph was measured and moved. The height is
            // set anew from the real cell, held between the stored end and the scale's edge.
            TPoint end = m.Leader2;
            if (m.Leader1.Y > m.Centre.Y)
                end.Y = std::clamp(top + ge.cy + gap, m.Leader2.Y, m.Leader1.Y);
            else
                end.Y = std::clamp(top - gap, m.Leader1.Y, m.Leader2.Y);
            // Keeps the end on the line to the moved glyph: from (100, 60) toward (112, 30), an
            // end at height 45 gets x = 100 + 12 * 15 / 30 = 106. Equal heights would divide by
            // zero.
            if (m.Centre.Y != m.Leader1.Y)
                end.X = m.Leader1.X + (x - m.Leader1.X) * (end.Y - m.Leader1.Y) / (m.Centre.Y - m.Leader1.Y);
            c.Pen = TPen{clRed, 1, psSolid, pmCopy};
            c.MoveTo(m.Leader1.X, m.Leader1.Y);
            c.LineTo(end.X, end.Y);
        }
    }
}

std::array<int, 14> TDDial::GlyphLefts(TCanvas& c, const TDialStrip& strip) const {
    // Each glyph centred on its mark, inside the frame with a margin, and apart from its
    // neighbours by their real widths (the angles' two-letter glyphs are wider
    // than the spacing of the layout allows for): pushed right past the one
    // before, then, at the end of the frame, back left.
    const TRect& r = layout_;
    const int gap = std::max(1, unit_ / 12);
    std::array<int, 14> left{}, width{};
    std::vector<int> order;
    for (int n = 1; n <= 13; ++n) {
        width[size_t(n)] = c.TextExtent(GlyphText(strip.Marks[size_t(n)].Glyph)).cx;
        left[size_t(n)] = strip.Marks[size_t(n)].Centre.X - width[size_t(n)] / 2;
        order.push_back(n);
    }
    // Sorted by left edge because the passes below compare neighbours on screen; being stable, it
    // keeps slot order for equal edges.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return left[size_t(a)] < left[size_t(b)]; });
    int edge = r.Left + 2 + gap;
    // With gap 1, widths 10 and lefts 20, 24 and 50 in a frame from 0 to 60, this pass gives 20,
    // 31 and 50; the one below then pulls the last back to 47 and leaves the others.
    for (int n : order) {
        left[size_t(n)] = std::max(left[size_t(n)], edge);
        edge = left[size_t(n)] + width[size_t(n)] + gap;
    }
    edge = r.Right - 2 - gap;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        // The left margin has the last word, so when the glyphs are too wide for the frame they
        // overlap at the left rather than leave it.
        left[size_t(*it)] =
            std::max(r.Left + 2 + gap, std::min(left[size_t(*it)], edge - width[size_t(*it)]));
        edge = left[size_t(*it)] - gap;
    }
    return left;
}

void TDDial::Paint() {
    // Laid out on each paint because a picture request overwrites the same stored layout. The ten
    // pixels above the frame leave room for the title's upper half.
    Layout(Rect(0, 10, Width(), Height()));
    DrawDial(Canvas());
}

void TDDial::PictureDraw(TChartPicture*, TCanvas& canvas, const TRect& r) {
    Layout(r);
    DrawDial(canvas);
}
