// TWheel: drawing from the stored layout, and the blinking selection.
#include <cmath>

#include "astro/draw/glyphs.h"
#include "astro/draw/wheel.h"
#include "astro/horoscope.h"
#include "astro/text_helpers.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/screen.h"

namespace {

constexpr TColor kLightYellow = RGB(255, 255, 224);

// Sets all four pen properties so that nothing is left over from an earlier drawing step.
void SetPen(TCanvas& c, TColor color, int width) {
    c.Pen.Color = color;
    c.Pen.Width = width;
    c.Pen.Style = psSolid;
    c.Pen.Mode = pmCopy;
}

void SetBrush(TCanvas& c, TColor color) { c.Brush = TBrush{color, bsSolid}; }
void NoBrush(TCanvas& c) { c.Brush.Style = bsClear; }

// Glyph size of a point: the Nodes stand smaller.
int MarkSize(int point, int size, int full) { return point >= 11 ? full * 9 / 12 : size; }

}  // namespace

// The text is measured with the canvas's current font, so callers must set its height first.
void TWheel::DrawCentred(TCanvas& c, const std::string& text, TPoint centre) {
    TSize e = c.TextExtent(text);
    c.TextOut(centre.X - e.cx / 2, centre.Y - e.cy / 2, text);
}

void TWheel::DrawRadial(TCanvas& c, const TRadialLine& line) {
    c.MoveTo(line.P1.X, line.P1.Y);
    c.LineTo(line.P2.X, line.P2.Y);
}

// Draws a curved head with its tip at P2, from two arcs that meet there. Each circle has half the
// line's length as radius and its centre that far to one side of the tip. For (0,0) to (100,0) the
// radius is 50, the centres are (100,50) and (100,-50), and the arcs run between the tip and the
// rays through (80,0).
void TWheel::DrawArrowHead(TCanvas& c, const TRadialLine& line) {
    int x1 = line.P1.X, y1 = line.P1.Y, x2 = line.P2.X, y2 = line.P2.Y;
    int dx = x2 - x1, dy = y2 - y1;
    int l = int(std::sqrt(double(dx) * dx + double(dy) * dy)) / 2;
    int bx = x2 - dx / 5, by = y2 - dy / 5;
    int ax = x2 - dy / 2, ay = y2 + dx / 2;
    c.Arc(ax - l, ay - l, ax + l, ay + l, x2, y2, bx, by);
    int mx = x2 + dy / 2, my = y2 - dx / 2;
    // The ends are swapped against the first arc because this circle lies on the other side of the
    // line; in the same drawing direction this again gives the short piece.
    c.Arc(mx - l, my - l, mx + l, my + l, bx, by, x2, y2);
}

// Uses the current pen for the tick, so the caller sets the pen and this method only the font.
void TWheel::DrawMark(TCanvas& c, const TPlanetMark& m, int point, int size, TColor color) {
    c.MoveTo(m.Tick1.X, m.Tick1.Y);
    c.LineTo(m.Tick2.X, m.Tick2.Y);
    // Points 11 and 12 are sized from pointSize_, not from the size passed in. With pointSize_ 24
    // they get 18 in both rings, while the other relation marks get 20.
    c.Font.Height = MarkSize(point, size, pointSize_);
    c.Font.Color = color;
    DrawCentred(c, GlyphText(m.Glyph), m.Centre);
}

void TWheel::DrawTicks(TCanvas& c, const std::array<TScaleTick, 360>& ring) {
    for (const TScaleTick& t : ring) {
        c.MoveTo(t.P1.X, t.P1.Y);
        c.LineTo(t.P2.X, t.P2.Y);
    }
}

// Pen and brush share the sign's colour, so no outline shows. A pie reaches to the centre and
// needs its middle covered afterwards, whereas the polygon form is a finished ring segment.
void TWheel::DrawSectors(TCanvas& c, const std::array<TSignSector, 13>& sectors, const TRect& box) {
    for (int n = 1; n <= 12; ++n) {
        SetPen(c, SignColor(n), 1);
        SetBrush(c, SignColor(n));
        if (offScreen_) {
            const TPoint& a = sectors[n].RayOuter;
            // Sector 12 ends where sector 1 begins.
            const TPoint& b = sectors[n == 12 ? 1 : n + 1].RayOuter;
            c.Pie(box.Left, box.Top, box.Right, box.Bottom, a.X, a.Y, b.X, b.Y);
        } else {
            c.Polygon(sectors[n].Outline.data(), 62);
        }
    }
}

void TWheel::DrawDividers(TCanvas& c, const std::array<TSignSector, 13>& sectors) {
    if (bw_ && PictureDrawing())
        SetPen(c, clWhite, 3);
    else
        SetPen(c, clBlack, 1);
    for (int n = 1; n <= 12; ++n) {
        const TSignSector& s = sectors[n];
        // Outline points 30 and 31 are the last outer and the first inner one, so they form one
        // straight edge of the sector. The OffScreen form uses the sector's starting ray instead;
        // either way twelve lines separate the twelve signs.
        TPoint p1 = offScreen_ ? s.RayOuter : s.Outline[30];
        TPoint p2 = offScreen_ ? s.RayInner : s.Outline[31];
        c.MoveTo(p1.X, p1.Y);
        c.LineTo(p2.X, p2.Y);
    }
}

// Paints from the back to the front, each step covering parts of earlier ones, so the order must
// stay. It only reads the stored layout, which has to fit the target canvas beforehand.
void TWheel::DrawWheel(TCanvas& c) {
    TCursorSaver busy;
    c.Font.Charset = DEFAULT_CHARSET;
    // 1-2: background and main disc; in the OffScreen form the sign pies go first.
    if (opaque_) {
        SetBrush(c, Color());
        c.FillRect(ClientRect());
    }
    TRect pieOuter = circles_[wc091];
    TRect pieInner = Square(0.40L);
    // These pies run to the centre, and the main disc drawn next hides their inner part. Polygon
    // sectors leave the middle free and go on top of the disc instead.
    if (offScreen_) DrawSectors(c, sectors_, pieOuter);
    SetPen(c, clBlack, 1);
    SetBrush(c, bw_ || dualMode_ ? clWhite : kLightYellow);
    c.Ellipse(circles_[wcMain]);
    // 3-4: outer sign sectors and dividers
    if (!offScreen_) DrawSectors(c, sectors_, pieOuter);
    DrawDividers(c, sectors_);
    // 5: rim
    SetPen(c, clBlack, 1);
    NoBrush(c);
    c.Ellipse(circles_[wcRim]);
    // 6: the inner ring of dual mode, or the grey house disc
    if (dualMode_) {
        if (bw_)
            NoBrush(c);
        else
            SetBrush(c, kLightYellow);
        SetPen(c, clBlack, 1);
        c.Ellipse(circles_[wc062]);
        DrawSectors(c, innerSectors_, pieInner);
        // Covers the middle of the inner pies; the polygon form does not need this.
        if (offScreen_) {
            SetPen(c, clBlack, 1);
            SetBrush(c, clWhite);
            c.Ellipse(circles_[wcInner]);
        }
        DrawDividers(c, innerSectors_);
    } else {
        SetPen(c, clBlack, 1);
        // Fills the whole 0.45 circle; step 8 later whitens the centre, which leaves a grey ring
        // for the houses.
        SetBrush(c, RGB(192, 192, 192));
        c.Ellipse(circles_[wc045]);
    }
    // 7: outlines
    SetPen(c, clBlack, 1);
    NoBrush(c);
    c.Ellipse(circles_[wcInner]);
    c.Ellipse(circles_[wcMain]);
    if (!dualMode_) {
        DrawTicks(c, scale_[0]);
        c.Ellipse(circles_[wcScale]);
    }
    // 8: the centre
    SetBrush(c, clWhite);
    c.Ellipse(circles_[wcInner]);
    // 9: cusps and house numbers
    SetPen(c, clBlack, 1);
    c.Font.Name = Font.Name;
    c.Font.Style = Font.Style;
    NoBrush(c);
    c.Font.Height = houseSize_;
    c.Font.Color = clBlack;
    for (int n = 1; n <= 12; ++n) {
        DrawRadial(c, cuspLines_[n]);
        if (dualMode_) DrawRadial(c, relCuspLines_[n]);
        // House numbers appear only outside dual mode, and DrawSelection follows the same rule.
        if (!dualMode_) DrawCentred(c, houseLabels_[n].Text, houseLabels_[n].Centre);
    }
    // 10: sign glyphs
    c.Font.Height = signSize_;
    c.Font.Color = bw_ ? clWhite : clBlack;
    for (int n = 1; n <= 12; ++n) DrawCentred(c, GlyphText(sectors_[n].Glyph), sectors_[n].Centre);
    // 11: the scales of dual mode
    if (dualMode_) {
        SetPen(c, clBlack, 1);
        DrawTicks(c, scale_[1]);
        DrawTicks(c, scale_[2]);
        c.Ellipse(circles_[wc058]);
        c.Ellipse(circles_[wc060]);
    }
    // 12: axes
    SetPen(c, clBlack, PictureDrawing() ? 3 : 2);
    for (int n = 1; n <= 4; ++n) DrawRadial(c, axisLines_[n]);
    DrawArrowHead(c, axisLines_[1]);
    DrawArrowHead(c, axisLines_[4]);
    if (dualMode_ && RelationWheel) {
        for (int n = 1; n <= 4; ++n) DrawRadial(c, relAxisLines_[n]);
        DrawArrowHead(c, relAxisLines_[1]);
        DrawArrowHead(c, relAxisLines_[4]);
    }
    // 13: the chart's points
    if (ChartUsable()) {
        TColor color = PlanetColor();
        SetPen(c, dualMode_ ? clBlack : color, PictureDrawing() ? 3 : dualMode_ ? 1 : 2);
        for (int p = 1; p <= 12; ++p) DrawMark(c, marks_[p], p, pointSize_, color);
    }
    // 14: the relation chart's points
    if (dualMode_) {
        // Leaves the method altogether, so steps 15 and 16 are skipped as well.
        if (!RelationUsable()) return;
        SetPen(c, clBlack, PictureDrawing() ? 3 : 1);
        for (int p = 1; p <= 12; ++p) DrawMark(c, relMarks_[p], p, pointSize_ - 4, RelationPlanetColor());
    }
    // 15: positions within the signs, on pictures
    if (PictureDrawing() && ShowPosition && ChartUsable()) DrawPositions(c);
    // 16: aspect lines
    SetPen(c, clBlack, 1);
    if (ShowAspects())
        for (int k = 1; k <= aspectCount_; ++k) {
            c.Pen.Color = bw_ ? clBlack : aspects_[k].Color;
            c.MoveTo(aspects_[k].P1.X, aspects_[k].P1.Y);
            c.LineTo(aspects_[k].P2.X, aspects_[k].P2.Y);
        }
}

void TWheel::DrawPositions(TCanvas& c) {
    // A fifth of the glyph size plus one pixel: a size of 40 gives 9.
    c.Font.Height = pointSize_ / 5 + 1;
    c.Font.Color = clBlack;
    NoBrush(c);
    for (int p = 1; p <= 12; ++p) {
        std::string text = FormatTwoDecimals(posInSign_[p]).substr(0, 10);
        int glyphHeight = 0;
        {
            // Measuring the glyph needs the glyph's font height on the same canvas, so the small
            // text height is put back before the number is written.
            int saved = c.Font.Height;
            c.Font.Height = MarkSize(p, pointSize_, pointSize_);
            glyphHeight = c.TextHeight(GlyphText(marks_[p].Glyph));
            c.Font.Height = saved;
        }
        // The number starts at the glyph's centre column, just below its lower edge.
        c.TextOut(marks_[p].Centre.X, marks_[p].Centre.Y + glyphHeight / 2, text);
    }
}

void TWheel::Paint() {
    TRect client = ClientRect();
    // Geometry is recomputed only when the stored rectangle differs from the client area, as after
    // a resize or a picture.
    if (!(client == layoutRect_)) Layout(client);
    if (offScreen_) {
        try {
            TBitmap bmp;
            bmp.SetPixelRatio(PixelRatio());
            bmp.SetSize(Width(), Height());
            // Without an opaque background DrawWheel fills nothing around the wheel, so what is
            // already on the control is copied in first and survives the copy back.
            if (!opaque_) bmp.Canvas().CopyRect(client, Canvas(), client);
            bmp.Canvas().Font = Canvas().Font;
            DrawWheel(bmp.Canvas());
            Canvas().CopyRect(client, bmp.Canvas(), client);
            return;
        } catch (...) {
            // If the bitmap route throws, the wheel gives up OffScreen drawing and continues
            // directly on the control. The layout is redone because sectors are stored differently
            // in the two forms: rays for pies, outlines for polygons.
            offScreen_ = false;
            layoutRect_ = TRect{-1, -1, -1, -1};
            MessageBeep(0);
            Layout(client);
        }
    }
    DrawWheel(Canvas());
}

// ---------------------------------------------------------------- selection drawing

void TWheel::LayOutForScreen() {
    // After a picture the stored geometry has the picture's size; the screen
    // shows the wheel at the control's size.
    TRect client = ClientRect();
    if (!(layoutRect_ == client)) Layout(client);
}

// While blinking, the phase alternates between black and white. Once blinking_ is false the
// element's own colour comes back, which is how stopping restores the wheel.
TColor TWheel::SelectionColor(TColor own) const {
    if (!blinking_) return own;
    return phase_ ? clBlack : clWhite;
}

// Draws over the finished wheel without erasing anything: each selected element is repeated at its
// stored place in another colour. Positions, sizes and pen widths must therefore match DrawWheel,
// or traces of the old drawing remain.
void TWheel::DrawSelection() {
    if (!ChartUsable()) return;
    LayOutForScreen();
    TCanvas& c = Canvas();
    NoBrush(c);
    c.Font.Name = Font.Name;
    c.Font.Style = Font.Style;
    auto drawPoints = [&](const TWheelSelection& s, int width, bool ownColoursByChart) {
        for (int i = 0; i < s.Count; ++i) {
            int p = s.Points[i];
            // Numbers outside 1 to 12 have no mark to draw.
            if (p < 1 || p > 12) continue;
            bool relation = s.OfRelation;
            // Relation marks are painted only in dual mode, so elsewhere there is nothing to
            // recolour.
            if (relation && !dualMode_) continue;
            TColor own = relation ? clBlue : (ownColoursByChart ? clMaroon : PlanetColor());
            TColor col = SelectionColor(own);
            SetPen(c, col, width);
            // The same reduction by 4 as in DrawWheel, so the glyph covers itself exactly.
            int size = relation ? pointSize_ - 4 : pointSize_;
            DrawMark(c, relation ? relMarks_[p] : marks_[p], p, size, col);
        }
    };
    auto drawAxis = [&](const TRadialLine& line, int n) {
        SetPen(c, SelectionColor(clBlack), 2);
        DrawRadial(c, line);
        // Only axes 1 and 4 carry arrow heads.
        if (n == 1 || n == 4) DrawArrowHead(c, line);
    };
    auto drawSign = [&](int n) {
        c.Font.Height = signSize_;
        c.Font.Color = SelectionColor(bw_ ? clWhite : clBlack);
        DrawCentred(c, GlyphText(sectors_[n].Glyph), sectors_[n].Centre);
    };
    // 1: the inner ring of dual mode
    if (dualMode_) {
        drawPoints(innerSel_, 1, true);
        if (innerSel_.Axis >= 1 && innerSel_.Axis <= 4 && RelationWheel)
            drawAxis(relAxisLines_[innerSel_.Axis], innerSel_.Axis);
        if (innerSel_.Sign >= 1 && innerSel_.Sign <= 12) drawSign(innerSel_.Sign);
    }
    // 2: house number
    if (!dualMode_ && outerSel_.House >= 1 && outerSel_.House <= 12) {
        c.Font.Height = houseSize_;
        c.Font.Color = SelectionColor(clBlack);
        DrawCentred(c, houseLabels_[outerSel_.House].Text, houseLabels_[outerSel_.House].Centre);
    }
    // 3: the outer point list
    drawPoints(outerSel_, 2, false);
    // 4: sign, cusp, axis, aspect
    if (outerSel_.Sign >= 1 && outerSel_.Sign <= 12) drawSign(outerSel_.Sign);
    if (outerSel_.Cusp >= 1 && outerSel_.Cusp <= 12) {
        SetPen(c, SelectionColor(clBlack), 1);
        DrawRadial(c, cuspLines_[outerSel_.Cusp]);
    }
    if (outerSel_.Axis >= 1 && outerSel_.Axis <= 4) drawAxis(axisLines_[outerSel_.Axis], outerSel_.Axis);
    // The index is checked again at drawing time, as a new layout may have fewer aspect lines than
    // the one in which the selection was made.
    if (outerSel_.Aspect >= 1 && outerSel_.Aspect <= aspectCount_) {
        const TAspectLine& l = aspects_[outerSel_.Aspect];
        SetPen(c, SelectionColor(bw_ ? clBlack : l.Color), 1);
        c.MoveTo(l.P1.X, l.P1.Y);
        c.LineTo(l.P2.X, l.P2.Y);
    }
    c.Release();
}
