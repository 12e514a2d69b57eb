/*
 * Paints two controls on a canvas: a plain shape and a row of tabs. Setters store a value and
 * invalidate; the drawing itself happens in Paint. For the tabs, painting, hit testing and
 * TabBounds take their positions from TabEdges, which measures the captions anew on each call, so
 * a click lands on the tab that is drawn there.
 */
#include "platform/gui/shape.h"

#include "platform/gui/std_controls.h"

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
        // The largest circle that fits, centred: a 30 by 20 control gives d = 20 and the box (5,
        // 0) to (25, 20).
        const int d = std::min(w, h);
        c.Ellipse((w - d) / 2, (h - d) / 2, (w + d) / 2, (h + d) / 2);
    } else {
        c.Rectangle(0, 0, w, h);
    }
}

TTabSet::TTabSet() { SetBounds(0, 0, 185, 21); }

std::vector<int> TTabSet::TabEdges() const {
    std::vector<int> edges{0};
    if (Tabs.empty()) return edges;
    TCanvas& c = const_cast<TTabSet*>(this)->Canvas();
    c.Font = Font;
    std::vector<int> natural;
    int total = 0;
    for (const std::string& tab : Tabs) {
        natural.push_back(c.TextWidth(ShownCaption(tab)) + 12);
        total += natural.back();
    }
    const int n = int(Tabs.size());
    for (int i = 0; i < n; ++i) {
        // Spare room is split as differences of running shares, so rounding loses no pixel:
        // natural widths 40 and 50 in a control 121 wide leave 31, shared as 15 and 16. Captions
        // too wide in total are scaled down in proportion.
        const int width = total <= Width() ? natural[size_t(i)] + (Width() - total) * (i + 1) / n -
                                                 (Width() - total) * i / n
                                           : natural[size_t(i)] * Width() / total;
        edges.push_back(edges.back() + width);
    }
    // The scaling division rounds down, so the last edge is pulled out to the control's full
    // width.
    edges.back() = Width();
    return edges;
}

TRect TTabSet::TabBounds(int index) const {
    if (index < 0 || index >= int(Tabs.size())) return {};
    const std::vector<int> edges = TabEdges();
    return Rect(edges[size_t(index)], 0, edges[size_t(index) + 1], Height());
}

int TTabSet::TabAt(int x, int y) const {
    if (y < 0 || y >= Height() || x < 0 || Tabs.empty()) return -1;
    const std::vector<int> edges = TabEdges();
    for (int i = 0; i < int(Tabs.size()); ++i)
        if (x < edges[size_t(i) + 1]) return i;
    return -1;
}

void TTabSet::SetTabIndex(int value) {
    // Out-of-range and unchanged values return here, before OnChange can run.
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
    const std::vector<int> edges = TabEdges();
    c.Font = Font;
    for (int i = 0; i < int(Tabs.size()); ++i) {
        const int left = edges[size_t(i)], w = edges[size_t(i) + 1] - left;
        c.Brush.Color = i == tabIndex_ ? clWindow : clBtnFace;
        c.Pen = TPen{clBlack};
        c.Rectangle(left, 0, left + w, Height());
        c.Brush.Style = bsClear;
        const std::string shown = ShownCaption(Tabs[i]);
        const TSize s = c.TextExtent(shown);
        c.TextOut(left + (w - s.cx) / 2, (Height() - s.cy) / 2, shown);
        // The next tab sets just the brush colour, so the solid style must be back for its
        // rectangle.
        c.Brush.Style = bsSolid;
    }
}
