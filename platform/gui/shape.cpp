#include "platform/gui/shape.h"

void TShape::SetShape(TShapeType value) {
    shape_ = value;
    Invalidate();
}

void TShape::SetPen(const TPen& value) {
    pen_ = value;
    Invalidate();
}

void TShape::SetBrush(const TBrush& value) {
    brush_ = value;
    Invalidate();
}

void TShape::Paint() {
    TCanvas& c = Canvas();
    // Around a circle the shape shows what it stands on.
    c.Brush = TBrush{Parent() ? Parent()->Color() : Color(), bsSolid};
    c.FillRect(ClientRect());
    c.Pen = pen_;
    c.Brush = brush_;
    const int w = Width(), h = Height();
    if (shape_ == stCircle) {
        const int d = std::min(w, h);
        c.Ellipse((w - d) / 2, (h - d) / 2, (w + d) / 2, (h + d) / 2);
    } else {
        c.Rectangle(0, 0, w, h);
    }
}

TTabSet::TTabSet() { SetBounds(0, 0, 185, 21); }

int TTabSet::TabWidth() const { return Tabs.empty() ? 0 : Width() / int(Tabs.size()); }

int TTabSet::TabAt(int x, int y) const {
    if (y < 0 || y >= Height() || x < 0 || TabWidth() == 0) return -1;
    const int i = x / TabWidth();
    return i < int(Tabs.size()) ? i : -1;
}

void TTabSet::SetTabIndex(int value) {
    if (value < -1 || value >= int(Tabs.size()) || value == tabIndex_) return;
    tabIndex_ = value;
    Invalidate();
    if (OnChange) OnChange(this);
}

void TTabSet::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button == mbLeft) {
        const int i = TabAt(x, y);
        if (i >= 0) SetTabIndex(i);
    }
}

void TTabSet::Paint() {
    TCanvas& c = Canvas();
    c.Brush = TBrush{clBtnFace, bsSolid};
    c.FillRect(ClientRect());
    const int w = TabWidth();
    c.Font = Font;
    for (int i = 0; i < int(Tabs.size()); ++i) {
        c.Brush.Color = i == tabIndex_ ? clWindow : clBtnFace;
        c.Pen = TPen{clBlack};
        c.Rectangle(i * w, 0, (i + 1) * w, Height());
        c.Brush.Style = bsClear;
        const TSize s = c.TextExtent(Tabs[i]);
        c.TextOut(i * w + (w - s.cx) / 2, (Height() - s.cy) / 2, Tabs[i]);
        c.Brush.Style = bsSolid;
    }
}
