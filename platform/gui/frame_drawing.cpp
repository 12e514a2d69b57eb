/*
 * Paints 3-D edges, the caption close button and gradients onto a canvas. Edges are built from
 * one-pixel filled strips through the canvas brush, which DrawEdge saves and puts back; the cross
 * and the gradient go straight to the canvas's QPainter. Colours may be system colours, which are
 * resolved to RGB before they reach Qt.
 */
#include "platform/gui/frame_drawing.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

QColor ToQt(TColor c) {
    TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// Leaves the canvas brush changed, so a caller that must keep it has to save it first. Empty or
// inverted rectangles paint nothing.
void Fill(TCanvas& canvas, const TRect& r, TColor color) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    canvas.Brush = TBrush{color, bsSolid};
    canvas.FillRect(r);
}

// One ring: top and left in `light`, bottom and right in `dark`.
void Ring(TCanvas& canvas, const TRect& r, TColor light, TColor dark, unsigned flags) {
    // The light strips stop one pixel short, so in a full ring the top right and bottom left
    // corners belong to the dark sides.
    if (flags & BF_TOP) Fill(canvas, Rect(r.Left, r.Top, r.Right - 1, r.Top + 1), light);
    if (flags & BF_LEFT) Fill(canvas, Rect(r.Left, r.Top, r.Left + 1, r.Bottom - 1), light);
    if (flags & BF_BOTTOM) Fill(canvas, Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), dark);
    if (flags & BF_RIGHT) Fill(canvas, Rect(r.Right - 1, r.Top, r.Right, r.Bottom), dark);
}

TRect Shrink(TRect r, unsigned flags) {
    if (flags & BF_LEFT) ++r.Left;
    if (flags & BF_TOP) ++r.Top;
    if (flags & BF_RIGHT) --r.Right;
    if (flags & BF_BOTTOM) --r.Bottom;
    return r;
}

}  // namespace

void DrawEdge(TCanvas& canvas, const TRect& r, unsigned edge, unsigned flags) {
    TBrush saved = canvas.Brush;
    TRect rest = r;
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
        bool raised = edge & BDR_RAISEDOUTER;
        Ring(canvas, rest, raised ? cl3DLight : clBtnShadow, raised ? cl3DDkShadow : clBtnHighlight, flags);
        // Only the sides drawn move inwards. With all four, (0, 0, 10, 10) leaves (1, 1, 9, 9) for
        // the inner ring.
        rest = Shrink(rest, flags);
    }
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
        bool raised = edge & BDR_RAISEDINNER;
        Ring(canvas, rest, raised ? clBtnHighlight : cl3DDkShadow, raised ? clBtnShadow : cl3DLight, flags);
        rest = Shrink(rest, flags);
    }
    if (flags & BF_MIDDLE) Fill(canvas, rest, clBtnFace);
    canvas.Brush = saved;
}

void DrawCaptionCloseButton(TCanvas& canvas, const TRect& r, bool pushed) {
    if (r.Width() < 4 || r.Height() < 4) return;
    DrawFrameControl(canvas, r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    // The cross: two strokes two pixels wide, inset by a quarter of the size.
    int inset = std::max(2, r.Width() / 4);
    TRect g = InflateRect(r, -inset, -inset);
    if (pushed) g = OffsetRect(g, 1, 1);
    QPainter* p = canvas.Painter();
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(QPen(ToQt(clBtnText), 1));
    // Each pass draws two pixels per stroke on one row. A 16 by 16 button has an inset of 4, so
    // the cross covers columns 4 to 11 and rows 4 to 10.
    for (int i = 0; i < g.Width() - 1; ++i) {
        p->drawLine(g.Left + i, g.Top + i, g.Left + i + 1, g.Top + i);
        p->drawLine(g.Right - 2 - i, g.Top + i, g.Right - 1 - i, g.Top + i);
    }
    p->restore();
}

void FillGradient(TCanvas& canvas, const TRect& r, TColor left, TColor right) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    QPainter* p = canvas.Painter();
    QLinearGradient g(r.Left, 0, r.Right, 0);
    g.setColorAt(0, ToQt(left));
    g.setColorAt(1, ToQt(right));
    p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), g);
}
