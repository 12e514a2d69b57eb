/*
 * Lays out a bar's child controls in a kept order and finds the floating sizes their wrapping
 * allows. LayoutControls does the arithmetic both for real moves and for mere measuring;
 * ListFloatingSizes uses it to measure trial wrap widths. Sizing by mouse goes through
 * ResizeBegin, ResizeTrack and ResizeEnd in that order, sharing sizing_, and ResizeEnd stores the
 * wrap width chosen.
 */
#include "ui/docking/dk_toolbar.h"

#include <algorithm>
#include <climits>

#include "platform/gui/mouse_capture.h"

// Lives from ResizeBegin to ResizeEnd. Edges are 0 left, 1 right, 2 top and 5 bottom, as
// ResizeTrack moves them.
struct TDkCustomToolbar::SizingState {
    int edge = 0;
    std::vector<TSize> sizes;  // window sizes, in the order of the edge
    int wrap = 0;              // the wrap width of the size chosen so far
    bool changed = false;
    bool shrinking = false;  // the last direction
    int deadZone = 12;
};

namespace {

bool TopOrBottom(int edge) { return edge == 2 || edge == 5; }

int Extent(const TSize& s, int edge) { return TopOrBottom(edge) ? s.cy : s.cx; }

}  // namespace

TDkCustomToolbar::TDkCustomToolbar() : TDkCustomToolWindow(false, false, false) {}

TDkCustomToolbar::~TDkCustomToolbar() = default;

void TDkCustomToolbar::SetFloatWrapWidth(int value) {
    if (value == floatWrapWidth_) return;
    floatWrapWidth_ = value;
    if (Floating()) RelayoutControls(dkNone, nullptr, true);
}

// Erasing first keeps a control from standing in the list twice; one inserted again moves to the
// end.
void TDkCustomToolbar::ControlListChanged(TControl* control, bool inserting) {
    controlOrder_.erase(std::remove(controlOrder_.begin(), controlOrder_.end(), control),
                        controlOrder_.end());
    if (inserting) controlOrder_.push_back(control);
    orderDirty_ = true;
}

// Scans only after a change, when the order is next read, and drops controls that no longer have
// this bar as parent.
void TDkCustomToolbar::PruneOrder() {
    if (!orderDirty_) return;
    controlOrder_.erase(std::remove_if(controlOrder_.begin(), controlOrder_.end(),
                                       [this](TControl* c) { return c->Parent() != this; }),
                        controlOrder_.end());
    orderDirty_ = false;
}

const std::vector<TControl*>& TDkCustomToolbar::ControlOrder() {
    PruneOrder();
    return controlOrder_;
}

void TDkCustomToolbar::Loaded() {
    orderDirty_ = true;
    PruneOrder();
    bool vertical = DockKindOf(DockedTo()) == dkVertical;
    std::stable_sort(controlOrder_.begin(), controlOrder_.end(), [vertical](TControl* a, TControl* b) {
        return vertical ? a->Top() < b->Top() : a->Left() < b->Left();
    });
    TDkCustomToolWindow::Loaded();
}

int TDkCustomToolbar::GetDockedThickness(TDockKind kind) {
    int t = 8;
    for (TControl* c : ControlOrder())
        if (c->Visible()) t = std::max(t, kind == dkVertical ? c->Width() : c->Height());
    return t;
}

// x runs along the line and y across it. Example, floating with wrap 60 and three controls of 23
// by 22: two fit, as 27 + 23 + 4 is 54; the third would need 77 and goes to y = 24. The result is
// 54 by 47.
TSize TDkCustomToolbar::LayoutControls(bool moveControls, TDockKind, TDkDock* dock) {
    TDockKind kind = DockKindOf(dock);
    bool floating = dock == nullptr;
    bool vertical = kind == dkVertical;
    int wrap = INT_MAX;
    if (floating && floatWrapWidth_ != 0) {
        wrap = floatWrapWidth_;
        // With 4 pixels kept free on each side, the widest control still fits a line, so the first
        // one never wraps.
        for (TControl* c : ControlOrder()) wrap = std::max(wrap, c->Width() + 8);
    }
    int t = GetDockedThickness(kind);
    int centre = dock == DockedTo() ? DockedRowThickness() : t;
    int y = floating ? 2 : 0, x = floating ? 4 : 0;
    int most = x;
    bool any = false;
    // A copy, so that changes to the order during SetBounds cannot upset the loop.
    for (TControl* c : std::vector<TControl*>(ControlOrder())) {
        if (!c->Visible()) continue;
        any = true;
        int length = vertical ? c->Height() : c->Width();
        if (floating && x + length + 4 > wrap) {
            x = 4;
            y += t;
        }
        if (moveControls) {
            if (vertical)
                c->SetBounds(y + (centre - c->Width()) / 2, x, c->Width(), c->Height());
            else
                c->SetBounds(x, y + (centre - c->Height()) / 2, c->Width(), c->Height());
        }
        x += length;
        most = std::max(most, x);
    }
    if (!any) most = x + 8;
    int along = floating ? most + 4 : most;
    int across = floating ? y + t + 1 : y + t;
    return vertical ? TSize{across, along} : TSize{along, across};
}

// Narrows the trial width from just under the one-line width. A layout narrower than the trial
// moves the trial to its own width, where it is listed; one of equal height replaces the wider one
// before it, though never the one-line size. The controls of the LayoutControls example give 77 by
// 25, 54 by 47 and 31 by 69; at 30 the layout stays 31 wide, which ends the search.
std::vector<TSize> TDkCustomToolbar::ListFloatingSizes() {
    int saved = floatWrapWidth_;
    std::vector<TSize> list;
    try {
        floatWrapWidth_ = 0;
        TSize one = LayoutControls(false, dkNone, nullptr);
        list.push_back(one);
        int height = one.cy;
        int i = one.cx - 1;
        while (i >= 8) {
            floatWrapWidth_ = i;
            TSize s = LayoutControls(false, dkNone, nullptr);
            if (i < s.cx) break;
            if (i == s.cx) {
                if (s.cy == height && list.size() > 1) list.pop_back();
                bool present = std::any_of(list.begin(), list.end(),
                                           [&](const TSize& e) { return e.cx == s.cx && e.cy == s.cy; });
                if (!present) list.push_back(s);
                height = s.cy;
                --i;
            } else {
                i = s.cx;
            }
        }
    } catch (...) {
        floatWrapWidth_ = saved;
        throw;
    }
    floatWrapWidth_ = saved;
    return list;
}

// Turns the client sizes into window sizes, the largest along the dragged edge first. The dead
// zone is at most 12 pixels and ends short of the next size: with a neighbour 6 pixels away it is
// 5.
void TDkCustomToolbar::ResizeBegin(int edge) {
    auto s = std::make_unique<SizingState>();
    s->edge = edge;
    s->wrap = floatWrapWidth_;
    TRect frame = FloatingFrameSizes();
    for (TSize size : ListFloatingSizes())
        s->sizes.push_back(TSize{size.cx + frame.Left + frame.Right, size.cy + frame.Top + frame.Bottom});
    std::stable_sort(s->sizes.begin(), s->sizes.end(),
                     [edge](const TSize& a, const TSize& b) { return Extent(a, edge) > Extent(b, edge); });
    int current = TopOrBottom(edge) ? Height() : Width();
    for (size_t k = 0; k < s->sizes.size(); ++k) {
        if (s->sizes[k].cx != Width() || s->sizes[k].cy != Height()) continue;
        int z = 12;
        if (k > 0) z = std::min(z, Extent(s->sizes[k - 1], edge) - current - 1);
        if (k + 1 < s->sizes.size()) z = std::min(z, current - Extent(s->sizes[k + 1], edge) - 1);
        s->deadZone = std::max(0, z);
        break;
    }
    sizing_ = std::move(s);
}

// extent is the cursor's distance from the edge that stays fixed. With widths 81, 58 and 35 and a
// window of 58, growing takes the smallest width above the cursor, so 72 gives 81; shrinking takes
// the largest not above it, so 45 gives 35.
void TDkCustomToolbar::ResizeTrack(TRect& proposed, const TRect& start) {
    if (!sizing_ || sizing_->sizes.empty()) return;
    SizingState& s = *sizing_;
    TPoint cursor = CursorPos();
    TRect window = WindowRect();
    TPoint p = Point(cursor.X - window.Left, cursor.Y - window.Top);
    int frameLeft = FloatingFrameSizes().Left;
    if (s.edge == 0) p.X = Width() - p.X;
    if (s.edge == 2) p.Y = Height() - p.Y;
    bool vertical = TopOrBottom(s.edge);
    int extent = vertical ? p.Y : p.X;
    int current = vertical ? Height() : Width();
    bool shrinking = extent < current;
    // The first step in a direction must leave the dead zone; after it the cursor is followed
    // directly until it turns.
    if (!s.changed || shrinking != s.shrinking) {
        s.changed = false;
        s.shrinking = shrinking;
        if (extent >= current - s.deadZone && extent < current + s.deadZone) extent = current;
    }
    TRect result = start;
    bool growing = current < extent;
    int n = int(s.sizes.size());
    int taken = 0;
    if (growing) {
        for (int i = 0; i < n; ++i)
            if (i == 0 || Extent(s.sizes[size_t(i)], s.edge) > extent) taken = i;
    } else {
        for (int i = n - 1; i >= 0; --i)
            if (i == n - 1 || Extent(s.sizes[size_t(i)], s.edge) <= extent) taken = i;
    }
    TSize size = s.sizes[size_t(taken)];
    // The one-line size is the widest and the lowest, so it stands first when sorted by width and
    // last by height.
    int oneLine = vertical ? n - 1 : 0;
    s.wrap = taken == oneLine ? 0 : size.cx - 2 * frameLeft;
    if (vertical) {
        if (s.edge == 5)
            result.Bottom = result.Top + size.cy;
        else
            result.Top = result.Bottom - size.cy;
        result.Right = result.Left + size.cx;
    } else {
        if (s.edge == 1)
            result.Right = result.Left + size.cx;
        else
            result.Left = result.Right - size.cx;
        result.Bottom = result.Top + size.cy;
    }
    s.changed = !(result == start);
    proposed = result;
}

void TDkCustomToolbar::ResizeEnd(bool accepted) {
    if (accepted && sizing_) floatWrapWidth_ = sizing_->wrap;
    sizing_.reset();
}
