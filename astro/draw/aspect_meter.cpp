/*
 * Draws a progress value as a bar inside a sunken frame, filled from the left or from the bottom.
 * The setters store a property and invalidate, and a later Paint hands the canvas and client area
 * to DrawMeter. DrawMeter takes the bar's length from ProgressPercent, so bar and number agree on
 * the same whole percent.
 */
#include "astro/draw/aspect_meter.h"

TAspectMeter::TAspectMeter() {
    SetOpaqueStyle(true);
    SetBounds(0, 0, 24, 100);
}

// Compares first, so assigning the present value causes no repaint.
template <class T>
void TAspectMeter::Change(T& field, T value) {
    if (field == value) return;
    field = value;
    Invalidate();
}

void TAspectMeter::SetKind(TMeterKind value) { Change(kind_, value); }
void TAspectMeter::SetBorderStyle(TBorderStyle value) { Change(border_, value); }
void TAspectMeter::SetForeColor(TColor value) { Change(fore_, value); }
void TAspectMeter::SetBackColor(TColor value) { Change(back_, value); }
void TAspectMeter::SetMinValue(int value) { Change(min_, value); }
void TAspectMeter::SetMaxValue(int value) { Change(max_, value); }

void TAspectMeter::SetProgress(int value) {
    if (value < min_) value = min_;
    if (value > max_) value = max_;
    progress_ = value;
    Invalidate();
}

int TAspectMeter::ProgressPercent() const {
    if (max_ == min_) return 0;
    // The product is taken in 64 bits so that a wide range does not overflow it: 50 in 0..200
    // gives 25.
    return int((long long)(progress_ - min_) * 100 / (max_ - min_));
}

void TAspectMeter::DrawMeter(TCanvas& c, const TRect& r) {
    int width = r.Width(), height = r.Height();
    int x0 = r.Left, y0 = r.Top;
    // sunken frame
    c.Pen = TPen{clBtnShadow, 1, psSolid, pmCopy};
    c.MoveTo(x0, y0 + height - 1);
    c.LineTo(x0, y0);
    c.LineTo(x0 + width - 1, y0);
    c.Pen.Color = clWhite;
    c.LineTo(x0 + width - 1, y0 + height - 1);
    c.LineTo(x0, y0 + height - 1);
    // background
    c.Brush = TBrush{back_, bsSolid};
    c.Pen.Color = border_ == bsSingle ? clBlack : back_;
    c.Rectangle(x0 + 1, y0 + 1, x0 + width - 1, y0 + height - 1);
    // the bar
    int percent = ProgressPercent();
    int w = width - 2, h = height - 2;
    c.Brush.Color = fore_;
    if (kind_ == mkHorizontalBar) {
        int b = int(w * percent * 0.01);
        if (b > w) b = w;
        if (b < 1) return;
        c.FillRect(TRect{x0 + 2, y0 + 2, x0 + b, y0 + h});
    } else {
        int b = int(h * percent * 0.01);
        // The cap ends a full bar at y0 + 2, inside the border: height 100 gives h = 98 and b =
        // 96.
        if (b >= height - 3) b = height - 4;
        if (b < 1) return;
        c.FillRect(TRect{x0 + 2, y0 + h - b, x0 + w, y0 + h});
    }
}

void TAspectMeter::Paint() { DrawMeter(Canvas(), ClientRect()); }
