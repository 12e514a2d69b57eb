// Moving, sizing and closing a bar by hand. Each interaction holds the mouse
// capture from the button press until it ends; its outline is drawn over the
// desktop and always erased at the end.
#include <algorithm>

#include "platform/gui/screen.h"
#include "platform/gui/system_metrics.h"
#include "ui/docking/dk_common.h"
#include "ui/docking/dk_custom_tool_window.h"
#include "ui/docking/dk_utils.h"

namespace {

bool IsEmpty(const TRect& r) { return r.Width() <= 0 || r.Height() <= 0; }

bool Intersects(const TRect& a, const TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

bool Inside(const TControl* c, const TControl* holder) {
    for (; c; c = c->Parent())
        if (c == holder) return true;
    return false;
}

int PositionOrder(TDockPosition p) { return int(p); }

// Depth first from the form: child docks by position first, then the other
// windowed children, then the control itself.
void CollectDocks(TControl* control, const TDkCustomToolWindow* bar, std::vector<TDkDock*>& out) {
    // The dragged bar's own subtree is left out, so it is not offered a dock it carries. A hidden
    // control ends the search of its branch.
    if (Inside(control, bar) || !control->Showing()) return;
    auto* holder = dynamic_cast<TWinControl*>(control);
    if (holder) {
        std::vector<TDkDock*> docks;
        std::vector<TWinControl*> others;
        for (int i = 0; i < holder->ControlCount(); ++i) {
            TControl* child = holder->Controls(i);
            if (auto* d = dynamic_cast<TDkDock*>(child))
                docks.push_back(d);
            else if (auto* w = dynamic_cast<TWinControl*>(child))
                others.push_back(w);
        }
        // The order matters, because DragTrack takes the first dock that fits. Docks on the same
        // side keep their child order.
        std::stable_sort(docks.begin(), docks.end(), [](TDkDock* a, TDkDock* b) {
            return PositionOrder(a->Position()) < PositionOrder(b->Position());
        });
        for (TDkDock* d : docks) CollectDocks(d, bar, out);
        for (TWinControl* w : others) CollectDocks(w, bar, out);
    }
    if (auto* d = dynamic_cast<TDkDock*>(control))
        if (d->AllowDrag() && (bar->DockableTo & DockPositionBit(d->Position()))) out.push_back(d);
}

TSize Grow(TSize s, const TRect& frame) {
    return TSize{s.cx + frame.Left + frame.Right, s.cy + frame.Top + frame.Bottom};
}

}  // namespace

TDkDock* TDkCustomToolWindow::DragTarget() const { return drag_ ? drag_->target : nullptr; }

std::vector<TDkDock*> TDkCustomToolWindow::DragCandidates() const {
    return drag_ ? drag_->docks : std::vector<TDkDock*>{};
}

// The drag loop ----------------------------------------------------------------------------

void TDkCustomToolWindow::RunDragLoop(TPoint grabClient) {
    // Returns right after the first track in spite of its name; the Capture handlers carry the
    // drag on until EndDrag. Another interaction in progress blocks a new one.
    if (mode_ != imNone) return;
    auto d = std::make_unique<DragState>();
    d->grab = Point(grabClient.X + NonClientFrame().Left, grabClient.Y + NonClientFrame().Top);
    d->span = Point(Width() - 1, Height() - 1);
    d->ctrl = KeyboardState() & ssCtrl;
    d->cannotFloat = DockMode != dmCanFloat;
    // The current dock is the sole candidate here, and there is none for a floating bar. AllowDrag
    // and DockableTo are not consulted on this path.
    if (DockMode == dmCannotFloatOrChangeDocks) {
        if (dockedTo_) d->docks.push_back(dockedTo_);
    } else if (TForm* form = BarForm()) {
        CollectDocks(form, this, d->docks);
    }
    TDockKind kind = DockKindOf(dockedTo_);
    d->floatSize = Grow(LayoutControls(false, kind, nullptr), FloatingFrameSizes());
    // sizes runs parallel to docks, so DragTrack can use one index for both. Working them out once
    // spares a layout on every mouse move.
    for (TDkDock* dock : d->docks) {
        TSize client =
            dock == dockedTo_ ? TSize{ClientWidth(), ClientHeight()} : LayoutControls(false, kind, dock);
        d->sizes.push_back(Grow(client, DockedFrameSizes(DockKindOf(dock) == dkVertical)));
    }
    d->startCursor = ScreenCursor();
    drag_ = std::move(d);
    mode_ = imDrag;
    // drag_ and mode_ are set first, because the capture handlers choose their work by them.
    SetCapture(this, this);
    DragTrack();
}

// Keeps the cursor at the same relative spot in an outline of another size. A bar 101 wide has a
// span of 100; grabbed at 25, it puts an outline 201 wide at 200 * 25 / 100 = 50 left of the
// cursor. The floor of 1 avoids dividing by zero for a one pixel bar.
TRect TDkCustomToolWindow::PlaceOutline(TPoint cursor, TSize size) const {
    const DragState& d = *drag_;
    int left = cursor.X - MulDiv(size.cx - 1, d.grab.X, std::max(1, d.span.X));
    int top = cursor.Y - MulDiv(size.cy - 1, d.grab.Y, std::max(1, d.span.Y));
    return Bounds(left, top, size.cx, size.cy);
}

bool TDkCustomToolWindow::WouldDock(TDkDock* dock, TPoint c, TSize size) const {
    const DragState& d = *drag_;
    TRect r = dock->WindowRect();
    bool vertical = DockKindOf(dock) == dkVertical;
    // A dock with no thickness could not intersect anything, so it is widened by one pixel on both
    // sides.
    if (IsEmpty(r))
        r = vertical ? Rect(r.Left - 1, r.Top, r.Right + 1, r.Bottom)
                     : Rect(r.Left, r.Top - 1, r.Right, r.Bottom + 1);
    TRect o = PlaceOutline(c, size);
    // The tolerance slides with the grab point. For a bar held at its left end a is 0 and the
    // cursor may be up to 32 left of the dock; at the right end a is 32 and the allowance lies on
    // the other side.
    int a = 32 * d.grab.X / std::max(1, d.span.X);
    if (c.X < r.Left - 32 + a || c.X > r.Right - 1 + a) return false;
    if (vertical && (c.Y < r.Top || c.Y >= r.Bottom)) return false;
    int b = 20 * d.grab.Y / std::max(1, d.span.Y);
    if (c.Y < r.Top - 20 + b || c.Y > r.Bottom - 1 + b) return false;
    return Intersects(o, r);
}

void TDkCustomToolWindow::DragTrack() {
    DragState& d = *drag_;
    TPoint c = CursorPos();
    d.target = nullptr;
    size_t index = 0;
    if (!d.ctrl) {
        for (size_t i = 0; i < d.docks.size(); ++i) {
            if (!WouldDock(d.docks[i], c, d.sizes[i])) continue;
            bool accept = true;
            // Asked on each track that finds the dock in reach, so a handler can run many times in
            // one drag. A refusal passes the search on to the next dock.
            if (d.docks[i]->OnRequestDock) d.docks[i]->OnRequestDock(d.docks[i], this, accept);
            if (!accept) continue;
            d.target = d.docks[i];
            index = i;
            break;
        }
    }
    TRect outline;
    if (d.target) {
        outline = PlaceOutline(c, d.sizes[index]);
    } else {
        TRect wa = WorkAreaOfPoint(c);
        c.X = std::clamp(c.X, wa.Left, std::max(wa.Left, wa.Right - 1));
        c.Y = std::clamp(c.Y, wa.Top, std::max(wa.Top, wa.Bottom - 1));
        outline = PlaceOutline(c, d.floatSize);
        int fx = GetSystemMetrics(resizable_ ? SM_CXSIZEFRAME : SM_CXFIXEDFRAME);
        int fy = GetSystemMetrics(resizable_ ? SM_CYSIZEFRAME : SM_CYFIXEDFRAME);
        // An outline wholly outside this inner area is brought back to its border, so that part of
        // the bar stays within reach.
        TRect inner = InflateRect(WorkAreaOfPoint(c), -(fx + 4), -(fy + 4));
        if (outline.Bottom <= inner.Top) outline = OffsetRect(outline, 0, inner.Top - outline.Top);
        if (outline.Top >= inner.Bottom) outline = OffsetRect(outline, 0, inner.Bottom - outline.Bottom);
        if (outline.Right <= inner.Left) outline = OffsetRect(outline, inner.Left - outline.Left, 0);
        if (outline.Left >= inner.Right) outline = OffsetRect(outline, inner.Right - outline.Right, 0);
        // Applied last, so it wins over the shifts above. With a top frame of 20 and a work area
        // starting at 0 the limit is -16, which leaves 4 pixels of that frame in view.
        int topLimit = wa.Top - FloatingFrameSizes().Top + 4;
        if (outline.Top < topLimit) outline = OffsetRect(outline, 0, topLimit - outline.Top);
    }
    // The empty outline marks that there is no place to drop; EndDrag then skips EndMove.
    if (!d.target && d.cannotFloat) {
        outline = TRect{};
        SetScreenCursor(crNo);
    } else {
        SetScreenCursor(d.startCursor);
    }
    d.outline = outline;
    ShowOutline(outline, d.target != nullptr);
}

void TDkCustomToolWindow::ShowOutline(const TRect& r, bool docked) {
    outline_.Show(r, docked ? 1 : GetSystemMetrics(resizable_ ? SM_CXSIZEFRAME : SM_CXFIXEDFRAME));
}

void TDkCustomToolWindow::EndDrag(bool accepted) {
    // The state is cleared before the capture is released, so a CaptureLost set off by the release
    // finds nothing to cancel. The outline is gone before the bar moves.
    std::unique_ptr<DragState> d = std::move(drag_);
    mode_ = imNone;
    if (GetCapture() == this) ReleaseCapture();
    outline_.Hide();
    SetScreenCursor(d->startCursor);
    if (accepted && !IsEmpty(d->outline)) EndMove(d->target, d->outline);
    if (OnMouseUp) OnMouseUp(this, mbLeft, 0, -1, -1);
}

void TDkCustomToolWindow::EndMove(TDkDock* target, TRect outline) {
    if (target) {
        TPoint origin = target->ClientOrigin();
        TRect o = OffsetRect(outline, -origin.X, -origin.Y);
        bool vertical = DockKindOf(target) == dkVertical;
        bool insert = false;
        // RowAtPoint reads stored thicknesses, so they are brought up to date first.
        target->MeasureRows();
        int row = target->RowAtPoint(vertical ? (o.Left + o.Right) / 2 : (o.Top + o.Bottom) / 2, insert);
        if (insert) {
            target->InsertRow(row);
        } else if (fullSize_ && target->CountBarsInRow(row, this) > 0) {
            // A full-size bar goes below an occupied row: dropped on row 1 it takes row 2, and the
            // old row 2 becomes 3.
            ++row;
            target->InsertRow(row);
        }
        // Set before SetParent, so an arrangement started by it finds the new place. This also
        // overrides any shift InsertRow gave this bar.
        dockRow_ = row;
        dockPos_ = vertical ? o.Top : o.Left;
        SetParent(target);
        target->ArrangeBars(true);
    } else {
        floatPosition_ = Point(outline.Left, outline.Top);
        if (dockedTo_) {
            SetDockedTo(nullptr);
        } else {
            SetBounds(outline.Left, outline.Top, Width(), Height());
        }
    }
    KeepOnScreen(true);
}

// The sizing loop ----------------------------------------------------------------------------

void TDkCustomToolWindow::RunSizeLoop(int edge) {
    if (mode_ != imNone || !Floating()) return;
    auto s = std::make_unique<SizeState>();
    s->edge = edge;
    TSize min = GetMinClientSize();
    s->minimum = TSize{min.cx + frameExtentX_, min.cy + frameExtentY_};
    ResizeBegin(edge);
    s->start = s->current = BoundsRect();
    s->startCursor = s->lastCursor = CursorPos();
    size_ = std::move(s);
    mode_ = imSize;
    SetCapture(this, this);
    ShowOutline(size_->current, false);
}

void TDkCustomToolWindow::SizeTrack(TPoint cursor) {
    SizeState& s = *size_;
    // The first lastCursor is the start position, so a click without movement leaves the bounds
    // unchanged.
    if (cursor == s.lastCursor) return;
    s.lastCursor = cursor;
    int e = s.edge;
    // Edges 0 to 7 are left, right, top, top left, top right, bottom, bottom left and bottom
    // right; a corner sets two flags.
    bool leftSide = e == 0 || e == 3 || e == 6, rightSide = e == 1 || e == 4 || e == 7;
    bool topSide = e == 2 || e == 3 || e == 4, bottomSide = e == 5 || e == 6 || e == 7;
    int dx = cursor.X - s.startCursor.X, dy = cursor.Y - s.startCursor.Y;
    // Starts from the original bounds each time, so corrections do not add up and moving the
    // cursor back restores the size.
    TRect r = s.start;
    if (leftSide) r.Left += dx;
    if (rightSide) r.Right += dx;
    if (topSide) r.Top += dy;
    if (bottomSide) r.Bottom += dy;
    // The dragged side gives way and the opposite one stays. From 100 to 300 with a minimum of 80,
    // moving the left side by 150 gives 250, corrected to 220.
    if (r.Width() < s.minimum.cx) {
        if (leftSide)
            r.Left = r.Right - s.minimum.cx;
        else
            r.Right = r.Left + s.minimum.cx;
    }
    if (r.Height() < s.minimum.cy) {
        if (topSide)
            r.Top = r.Bottom - s.minimum.cy;
        else
            r.Bottom = r.Top + s.minimum.cy;
    }
    ResizeTrack(r, s.start);
    s.current = r;
    ShowOutline(r, false);
}

void TDkCustomToolWindow::EndSize(bool accepted) {
    std::unique_ptr<SizeState> s = std::move(size_);
    mode_ = imNone;
    if (GetCapture() == this) ReleaseCapture();
    outline_.Hide();
    // Called for both outcomes, so a ResizeBegin is also closed after a cancel.
    ResizeEnd(accepted);
    if (!accepted) return;
    LockRelayout();
    try {
        SetBounds(s->current.Left, s->current.Top, s->current.Width(), s->current.Height());
    } catch (...) {
        UnlockRelayout();
        throw;
    }
    UnlockRelayout();
    KeepOnScreen(true);
}

// The close button ---------------------------------------------------------------------------

void TDkCustomToolWindow::TrackCloseButton() {
    if (mode_ != imNone) return;
    closeButtonPressed_ = true;
    Invalidate();
    mode_ = imClose;
    SetCapture(this, this);
}

void TDkCustomToolWindow::CloseTrack(TPoint cursor) {
    TRect button = dockedTo_ ? DockedCloseButtonRect() : CloseButtonRect();
    // The cursor is in screen pixels, the button relative to the window's corner, so the corner is
    // subtracted.
    TRect screen = WindowRect();
    bool on = PtInRect(button, Point(cursor.X - screen.Left, cursor.Y - screen.Top));
    if (on != closeButtonPressed_) {
        closeButtonPressed_ = on;
        Invalidate();
    }
}

void TDkCustomToolWindow::EndClose(bool accepted) {
    mode_ = imNone;
    if (GetCapture() == this) ReleaseCapture();
    // Releasing away from the button counts as a cancel. The flag has to be read before it is
    // cleared below.
    accepted = accepted && closeButtonPressed_;
    if (closeButtonPressed_) {
        closeButtonPressed_ = false;
        Invalidate();
    }
    if (!accepted) return;
    // Without a handler the answer is yes. The bar is hidden rather than deleted, and OnClose
    // follows the hiding.
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    SetVisible(false);
    if (OnClose) OnClose(this);
}

// Input while the capture is held ------------------------------------------------------------

void TDkCustomToolWindow::CaptureMouseDown(TMouseButton button, TShiftState, TPoint) {
    if (button != mbLeft) return;
    // A further left press cancels the interaction. Each End call resets mode_, which keeps the
    // tests after it from matching.
    if (mode_ == imDrag) EndDrag(false);
    if (mode_ == imSize) EndSize(false);
    if (mode_ == imClose) EndClose(false);
}

void TDkCustomToolWindow::CaptureMouseUp(TMouseButton button, TShiftState, TPoint cursor) {
    if (button != mbLeft) return;
    if (mode_ == imDrag) EndDrag(true);
    if (mode_ == imSize) {
        // A last track takes the bounds to the release point; a drag ends on the outline of its
        // latest DragTrack.
        SizeTrack(cursor);
        EndSize(true);
    }
    if (mode_ == imClose) {
        CloseTrack(cursor);
        EndClose(true);
    }
}

void TDkCustomToolWindow::CaptureMouseMove(TShiftState, TPoint cursor) {
    if (mode_ == imDrag) DragTrack();
    if (mode_ == imSize) SizeTrack(cursor);
    if (mode_ == imClose) CloseTrack(cursor);
}

void TDkCustomToolWindow::CaptureKey(int key, bool down, TShiftState shift) {
    if (mode_ == imDrag && key == VK_CONTROL) {
        bool ctrl = down;
        // Key repeats change nothing. A real change is tracked at once without a mouse move, since
        // DragTrack reads the cursor itself.
        if (ctrl != drag_->ctrl) {
            drag_->ctrl = ctrl;
            DragTrack();
        }
        return;
    }
    if (key == VK_ESCAPE && down) {
        if (mode_ == imDrag) EndDrag(false);
        if (mode_ == imSize) EndSize(false);
    }
}

void TDkCustomToolWindow::CaptureLost() {
    // mode_ is still set only when the capture was taken away from outside, and that counts as a
    // cancel.
    if (mode_ == imDrag) EndDrag(false);
    if (mode_ == imSize) EndSize(false);
    if (mode_ == imClose) EndClose(false);
}
