/*
 * Scores two charts by sign group and draws the results as bars in two panels. Setting a chart
 * recalculates the scores and percentages, which stay zero until both charts are present. Layout
 * turns the percentages and a target rectangle into stored rectangles, and DrawGraph reads those,
 * so Layout has to run first. Screen, picture and mouse handling share that one stored layout, and
 * each lays it out anew for its own size before using it. The two concrete graphs differ in their
 * style constants and texts.
 */
#include "astro/draw/group_graph.h"

#include <algorithm>

#include "astro/draw/glyphs.h"
#include "astro/draw/text_fit.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "platform/base/language_code.h"
#include "platform/base/string_utils.h"
#include "platform/gui/screen.h"

namespace {

// Weights of the points 1..12 when they stand in a sign of the group.
constexpr std::array<int, 13> kPointWeight = {0, 10, 10, 6, 6, 6, 4, 4, 1, 1, 1, 2, 2};
constexpr int kAscendantWeight = 10;

// The position of a group in the sign lists is also its position in the bar colours and, counted
// from 1, in GroupTexts; reorder all three together. The fourth group is empty here and is not
// reached, as Groups is 3.
const TGroupGraphStyle kModalityStyle{3,
                                      {{{0, 3, 6, 9}, {1, 4, 7, 10}, {2, 5, 8, 11}, {}}},
                                      {RGB(255, 0, 0), RGB(128, 32, 32), RGB(128, 255, 0), 0},
                                      4,
                                      15,
                                      13,
                                      false,
                                      clWhite,
                                      10,
                                      9,
                                      1.75};

const TGroupGraphStyle kElementStyle{4,
                                     {{{2, 6, 10}, {0, 4, 8}, {3, 7, 11}, {1, 5, 9}}},
                                     {RGB(255, 255, 92), RGB(240, 0, 0), RGB(64, 210, 250), RGB(0, 145, 72)},
                                     5,
                                     16,
                                     14,
                                     true,
                                     RGB(128, 128, 128),
                                     9,
                                     9,
                                     1.5};

int Trunc(double x) { return static_cast<int>(x); }

}  // namespace

// The graph takes ownership of the picture and deletes it in the destructor. The style is kept by
// reference, so it must outlive the graph.
TGroupGraph::TGroupGraph(const TGroupGraphStyle& style, TChartPicture* picture)
    : style_(style), picture_(picture) {
    picture_->OnDraw = [this](TChartPicture* p, TCanvas& c, const TRect& r) { PictureDraw(p, c, r); };
    SetBounds(0, 0, 65, 65);
}

TGroupGraph::~TGroupGraph() { delete picture_; }

TModality::TModality() : TGroupGraph(kModalityStyle, new TModalityPicture) {
    TitleText = "MODALITY";
    GroupTexts = {"", "Cardinal", "Fixed", "Mutable", ""};
}

TElement::TElement() : TGroupGraph(kElementStyle, new TElementPicture) {
    TitleText = "ELEMENTS";
    GroupTexts = {"", "Air", "Fire", "Water", "Earth"};
}

void TGroupGraph::SetHoroscope1(THoroscope* value) {
    // Setting the same pointer again does nothing; after a change inside a chart, call
    // CalculateScores directly.
    if (value == charts_[1]) return;
    charts_[1] = value;
    CalculateScores();
}

void TGroupGraph::SetHoroscope2(THoroscope* value) {
    if (value == charts_[2]) return;
    charts_[2] = value;
    CalculateScores();
}

void TGroupGraph::SetOpaque(bool value) {
    SetOpaqueStyle(value);
    Invalidate();
}

void TGroupGraph::CalculateScores() {
    // Clearing first leaves no old bars standing when a chart is taken away.
    score_ = {};
    percent_ = {};
    if (!charts_[1] || !charts_[2]) return;
    for (int c = 1; c <= 2; ++c)
        for (int g = 1; g <= style_.Groups; ++g) {
            TPlanetSet points, cusps;
            for (int s : style_.Signs[g - 1]) {
                // The signs of a group are merged into one set, so a point counts once however
                // many of the signs report it.
                points.Bits |= charts_[c]->PlanetsInSign(s).Bits;
                cusps.Bits |= charts_[c]->CuspsInSign(s).Bits;
            }
            double score = 0;
            for (int p = 1; p <= 12; ++p)
                if (points.Contains(p - 1)) score += kPointWeight[p];
            if (cusps.Contains(0)) score += kAscendantWeight;
            if (cusps.Contains(9)) score += style_.MidheavenWeight;
            score_[c][g] = score;
            // A score of 50 fills the bar: 34 gives 68 percent, and 67 would give 134, cut to 100.
            // The score itself stays uncut for the click event.
            percent_[c][g] = std::min(100.0, score * 100 / 50);
        }
}

void TGroupGraph::Layout(const TRect& r) {
    // The width is split into 12 columns. At a width of 240 a column is 20, so panel 1 spans 5..85
    // and panel 2 spans 150..235, leaving the middle for the texts.
    cw_ = (r.Right - r.Left) / 12.0;
    rh_ = (r.Bottom - r.Top) / double(style_.RowDivisor);
    const double cw = cw_, rh = rh_;
    panel_[1].Left = r.Left + Trunc(0.25 * cw);
    panel_[1].Right = panel_[1].Left + Trunc(4 * cw);
    panel_[2].Left = r.Left + Trunc(7.5 * cw);
    panel_[2].Right = panel_[2].Left + Trunc(4.25 * cw);
    for (int c = 1; c <= 2; ++c) {
        TRect& p = panel_[c];
        p.Top = r.Top + Trunc(rh);
        p.Bottom = p.Top + Trunc(style_.PanelRows * rh);
        header_[c] = TRect{p.Left, p.Top, p.Right, p.Top + Trunc(2 * rh)};
        for (int g = 1; g <= style_.Groups; ++g) {
            TRect& b = bar_[c][g];
            b.Left = p.Left + Trunc(cw / 8) + (style_.Element ? 1 : 0);
            double length = p.Right - cw / 8 - b.Left;
            if (style_.Element) {
                // Bars are 2.5 rows high with about half a row between them, below the two header
                // rows. With rows of 20, the first bar starts 49 below the panel top and ends at
                // 96, and the second starts at 108.
                b.Top = p.Top + Trunc(2 * rh + (g * rh / 2 - g) + 2.5 * rh * (g - 1));
                b.Bottom = b.Top + Trunc(2.5 * rh) - 3;
            } else {
                b.Top = p.Top + Trunc(2 * rh + g * rh / 2 + 3 * rh * (g - 1));
                b.Bottom = b.Top + Trunc(3 * rh) + (c == 1 ? 2 : 3);
            }
            // The filled part and the full bar share their left edge and height; the percentage
            // changes the right edge alone.
            b.Right = b.Left + Trunc(length / 100 * percent_[c][g]);
            fullBar_[c][g] = TRect{b.Left, b.Top, b.Left + Trunc(length), b.Bottom};
        }
    }
    // The title and labels are placed from the bars of chart 1, so this must follow the loop
    // above.
    title_ = TRect{r.Left, panel_[1].Top, r.Right - Trunc(cw / 4), bar_[1][1].Top - Trunc(rh / 2)};
    for (int g = 1; g <= style_.Groups; ++g) {
        const TRect& b = bar_[1][g];
        int grow = style_.Element ? Trunc(rh / 6) : 0;
        label_[g] = TRect{r.Left, b.Top + Trunc(rh / 2) - grow, r.Right - Trunc(cw / 4),
                          b.Bottom - Trunc(rh / 2) + grow};
    }
}

std::string TGroupGraph::HeaderText(int chart) const {
    const THoroscope* h = charts_[chart];
    if (!h) return "";
    // Names in capitals by the rules of the user's language.
    const std::string country = Language ? Language->Country() : std::string();
    const std::string first = UpperCaseIn(h->FirstName(), country),
                      last = UpperCaseIn(h->LastName(), country);
    return reverseNames_ ? last + " " + first : first + " " + last;
}

int TGroupGraph::HeaderFontHeight(TCanvas& c, int chart) {
    const TRect& r = header_[chart];
    // The text starts a twentieth into the header and keeps as much room at its end.
    return FittedFontHeight(c, HeaderText(chart), Trunc(0.9 * (r.Height() - 7)),
                            r.Width() - 2 * (r.Width() / 20));
}

void TGroupGraph::DrawHeader(TCanvas& c, int chart, int height) {
    const TRect& r = header_[chart];
    const std::string text = HeaderText(chart);
    // The height must be set before TextHeight is asked, or the text would be centred by the old
    // font size.
    c.Font.Height = height;
    c.TextOut(r.Left + r.Width() / 20, r.Top + (r.Height() - c.TextHeight(text)) / 2, text);
}

// Keeps the row's top and bottom but replaces its sides with the gap between the panels, less an
// eighth of a column at each end.
TRect TGroupGraph::Middle(const TRect& row) const {
    const int margin = Trunc(cw_ / 8);
    return TRect{panel_[1].Right + margin, row.Top, panel_[2].Left - margin, row.Bottom};
}

void TGroupGraph::DrawBars(TCanvas& c, int chart) {
    c.Pen.Color = clBlack;
    c.Font.Color = clBlack;
    for (int g = 1; g <= style_.Groups; ++g) {
        const TRect& full = fullBar_[chart][g];
        DrawFrameControl(c, full, DFC_BUTTON, DFCS_BUTTONPUSH);
        c.Brush = TBrush{clBtnFace, bsSolid};
        c.FillRect(TRect{full.Left + 2, full.Top + 2, full.Right - 3, full.Bottom - 3});
        const TRect& bar = bar_[chart][g];
        // The inset takes 5 pixels off the width, so a bar of 5 or less gets no colour instead of
        // an empty or reversed rectangle.
        if (bar.Right - 3 > bar.Left + 2) {
            c.Brush.Color = style_.BarColors[g - 1];
            c.FillRect(TRect{bar.Left + 2, bar.Top + 2, bar.Right - 3, bar.Bottom - 3});
        }
    }
    c.Pen = TPen{RGB(192, 192, 192), 1, psSolid, pmCopy};
    const TRect& p = panel_[chart];
    // One step is a tenth of the full bar, which stands for 10 percent or 5 points. The lines are
    // drawn after the fills so that they show on top of them.
    double step = (p.Right - 2 * Trunc(cw_ / 8) - p.Left) / 10.0;
    int lines = chart == 1 ? style_.ScaleLines1 : style_.ScaleLines2;
    for (int k = 1; k <= lines; ++k)
        for (int g = 1; g <= style_.Groups; ++g) {
            const TRect& b = bar_[chart][g];
            int x = b.Left + Trunc(k * step);
            c.MoveTo(x, b.Top + 3);
            c.LineTo(x, b.Bottom - 4);
        }
}

void TGroupGraph::DrawCentredText(TCanvas& c, const TRect& r, const std::string& text) {
    TSize e = c.TextExtent(text);
    c.TextOut(r.Left + (r.Width() - e.cx) / 2, r.Top + (r.Height() - e.cy) / 2, text);
}

void TGroupGraph::DrawGraph(TCanvas& c) {
    c.Font.Name = SymbolFontName;
    c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    c.Brush = TBrush{style_.Element ? clBtnFace : Color(), bsSolid};
    c.Rectangle(panel_[1]);
    c.Rectangle(panel_[2]);
    c.Brush.Color = clNavy;
    c.Pen.Color = style_.HeaderPen;
    c.Rectangle(header_[1]);
    c.Rectangle(header_[2]);
    c.Font.Color = clWhite;
    // A clear brush keeps the text from painting a box over the navy header. DrawBars sets a solid
    // brush and black font, so both names must be drawn before it, and the brush is cleared again
    // afterwards.
    c.Brush.Style = bsClear;
    // Both names in one size, the larger that fits both headers.
    const int headerHeight = std::min(HeaderFontHeight(c, 1), HeaderFontHeight(c, 2));
    DrawHeader(c, 1, headerHeight);
    DrawHeader(c, 2, headerHeight);
    DrawBars(c, 1);
    DrawBars(c, 2);
    c.Font.Color = clBlack;
    c.Brush.Style = bsClear;
    // The title and the group names stand between the panels, each no wider
    // than the space there; the group names share one size.
    c.Font.Height =
        FittedFontHeight(c, TitleText, Trunc(title_.Height() / style_.LabelDivisor), Middle(title_).Width());
    DrawCentredText(c, Middle(title_), TitleText);
    int labelHeight = 0;
    for (int g = 1; g <= style_.Groups; ++g) {
        const int fitted = FittedFontHeight(c, GroupTexts[g], Trunc(label_[g].Height() / style_.LabelDivisor),
                                            Middle(label_[g]).Width());
        // The first group sets the starting value; a minimum taken against the initial 0 would
        // never rise above it.
        labelHeight = g == 1 ? fitted : std::min(labelHeight, fitted);
    }
    for (int g = 1; g <= style_.Groups; ++g) {
        c.Font.Height = labelHeight;
        DrawCentredText(c, Middle(label_[g]), GroupTexts[g]);
    }
}

void TGroupGraph::Paint() {
    if (Designing()) {
        Canvas().Rectangle(1, 1, Width(), Height());
        return;
    }
    Layout(Rect(0, 0, Width(), Height()));
    DrawGraph(Canvas());
}

void TGroupGraph::PictureDraw(TChartPicture*, TCanvas& canvas, const TRect& r) {
    // This overwrites the layout used on the screen, which is why the mouse handlers lay out again
    // before testing a position.
    Layout(r);
    DrawGraph(canvas);
}

void TGroupGraph::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft) {
        TGraphicControl::MouseDown(button, shift, x, y);
        if (OnMouseHit) OnMouseHit(this);
        return;
    }
    // A left press is the graph's own: it reports bars only, as the screen
    // shows them (a picture may have laid the graph out at another size).
    if (!onBarClick) return;
    Layout(ClientRect());
    for (int g = 1; g <= style_.Groups; ++g)
        for (int c = 1; c <= 2; ++c)
            if (PtInRect(fullBar_[c][g], Point(x, y))) {
                onBarClick(this, c, g, int(score_[c][g]));
                return;
            }
}

void TGroupGraph::MouseMove(TShiftState, int x, int y) {
    // The pointer may move after a picture was drawn at another size, so the bars are placed for
    // the control's own area first.
    Layout(ClientRect());
    bool over = false;
    for (int c = 1; c <= 2; ++c)
        for (int g = 1; g <= style_.Groups; ++g) over |= PtInRect(fullBar_[c][g], Point(x, y));
    SetCursor(over ? crHandPoint : crDefault);
}
