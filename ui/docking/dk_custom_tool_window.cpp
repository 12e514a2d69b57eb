/*
 * Implements a bar that either sits in a dock or floats above a form inside a small host window.
 * Re-parenting is the core: SetDockedTo and a double click lead to SetParent, which hides the bar,
 * moves it between dock and host, recomputes its frame and lays out its controls again. Counters
 * shared by these methods hold back layout, saved positions, move events and showing while a
 * change is under way. Size flows from LayoutControls through the frame extents to SetBounds, and
 * hit tests on the same frame decide whether a mouse press closes, sizes or drags.
 */
#include "ui/docking/dk_custom_tool_window.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/counter_hold.h"
#include "platform/base/exceptions.h"
#include "platform/gui/system_metrics.h"
#include "ui/docking/dk_common.h"
#include "ui/docking/dk_consts.h"
#include "ui/docking/dk_utils.h"

namespace {

std::unique_ptr<std::vector<TDkCustomToolWindow*>> gFloating;  // exists only while not empty

// A bar already listed is not added twice, which lets RefreshFloatingList run after every change
// of parent.
void AddFloating(TDkCustomToolWindow* bar) {
    if (!gFloating) gFloating = std::make_unique<std::vector<TDkCustomToolWindow*>>();
    if (std::find(gFloating->begin(), gFloating->end(), bar) == gFloating->end()) gFloating->push_back(bar);
}

void RemoveFloating(TDkCustomToolWindow* bar) {
    if (!gFloating) return;
    gFloating->erase(std::remove(gFloating->begin(), gFloating->end(), bar), gFloating->end());
    if (gFloating->empty()) gFloating.reset();
}

// Told of the application's activation and of windows shown, hidden,
// minimised or restored.
void FloatingHook(THookKind kind, TControl* window) {
    // The loop runs on a copy of the list, so a bar that starts or stops floating meanwhile does
    // not upset the iteration.
    for (TDkCustomToolWindow* bar : FloatingToolWindows()) {
        if (kind == hkActivateApp) {
            bar->RefreshVisibility();
        } else if (kind == hkWindowPosChanged && bar->FloatingMode() == fmOnTopOfParentForm) {
            TForm* form = bar->FloatingHost() ? bar->FloatingHost()->OwningForm() : nullptr;
            if (form && window == form) bar->RefreshVisibility();
        }
    }
}

constexpr THookKinds kBarHooks =
    HookKind(hkActivateApp) | HookKind(hkWindowPosChanged) | HookKind(hkDestroyWindow);

}  // namespace

std::vector<TDkCustomToolWindow*> FloatingToolWindows() {
    return gFloating ? *gFloating : std::vector<TDkCustomToolWindow*>{};
}

// The host has no size of its own; it only links the bar to its form. Its name is built from its
// address to tell several hosts apart.
TFloatingWindowParent::TFloatingWindowParent(TForm* owningForm) : owningForm_(owningForm) {
    char name[64];
    std::snprintf(name, sizeof name, "DkFloatingWindowParent_%.8x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
    name_ = name;
    SetBounds(0, 0, 0, 0);
}

TDkCustomToolWindow::TDkCustomToolWindow(bool useAlignControls, bool cornerSizing, bool clipCursorWhenSizing)
    : useAlignControls_(useAlignControls), cornerSizing_(cornerSizing),
      clipCursorWhenSizing_(clipCursorWhenSizing) {
    SetColor(clBtnFace);
    // All bars register the same procedure, so the registry holds one entry with a count. The
    // destructor must unregister once for each construction.
    RegisterHookProcedure(FloatingHook, kBarHooks);
}

// destroying_ is set first, so that layout requests made during the teardown are only noted and
// not carried out. The dock is told while the pointers are still valid, and they are cleared
// before the parent changes.
TDkCustomToolWindow::~TDkCustomToolWindow() {
    destroying_ = true;
    if (mode_ != imNone) ReleaseCapture();
    outline_.Hide();
    RemoveFloating(this);
    TDkDock* dock = dockedTo_;
    if (dock) {
        dock->RegisterBar(this, false);
        dock->UpdateShownBar(this, true);
    }
    // Skipped when the last dock is the current one, which has just been told.
    if (lastDock_ && lastDock_ != dock) lastDock_->RegisterBar(this, false);
    // Leave the parent while still a bar, then free the host.
    TFloatingWindowParent* host = floatingHost_;
    floatingHost_ = nullptr;
    dockedTo_ = nullptr;
    // The base method is called directly, because the class's own SetParent would tell the docks
    // again and recompute the frame.
    TCustomControl::SetParent(nullptr);
    delete host;
    UnregisterHookProcedure(FloatingHook);
}

std::string TDkCustomToolWindow::Version() const { return kDkVersion; }

bool TDkCustomToolWindow::Floating() const {
    return Parent() && dynamic_cast<TFloatingWindowParent*>(Parent()) != nullptr;
}

bool TDkCustomToolWindow::PopupWindow() const { return Floating(); }

TControl* TDkCustomToolWindow::PopupOwner() const {
    if (floatingMode_ == fmOnTopOfAllForms) return nullptr;
    return floatingHost_ ? floatingHost_->OwningForm() : nullptr;
}

// A disabled bar gives up its topmost place even in the mode that keeps it above all forms.
void TDkCustomToolWindow::SyncTopmost() {
    if (Floating()) SetWindowStaysOnTop(floatingMode_ == fmOnTopOfAllForms && Enabled());
}

// A floating bar's parent is its host, so the form has to be taken from there; otherwise it is
// found through FormOf.
TForm* TDkCustomToolWindow::BarForm() const {
    if (auto* host = dynamic_cast<TFloatingWindowParent*>(Parent())) return host->OwningForm();
    return FormOf(this);
}

// Re-parenting -------------------------------------------------------------------

void TDkCustomToolWindow::SetParent(TWinControl* parent) {
    // Accepts a dock, a form, a host or null. A form is replaced by a host window that belongs to
    // it, and a host passed in counts as its form. Any other parent throws before anything has
    // changed.
    auto* dock = dynamic_cast<TDkDock*>(parent);
    auto* form = dynamic_cast<TForm*>(parent);
    if (auto* host = dynamic_cast<TFloatingWindowParent*>(parent)) form = host->OwningForm();
    if (parent && !dock && !form) throw EInvalidOperation(STR_ToolWinParentNotAllowed);
    TWinControl* target = dock;
    if (form) {
        // A host for the same form is used again. When a floating bar changes forms, the old host
        // is still its parent here and is deleted further down, once the bar has left it.
        if (!floatingHost_ || floatingHost_->OwningForm() != form) {
            auto host = std::make_unique<TFloatingWindowParent>(form);
            host->ShouldShow = true;
            floatingHost_ = host.release();
        }
        form->FreeNotification(this);
        target = floatingHost_;
    }
    // Asking for the present parent raises no events and moves nothing between docks; only the
    // floating list and position are brought up to date.
    if (target == Parent()) {
        dockedTo_ = dock;
        RefreshFloatingList();
        return;
    }
    bool announce = !destroying_ && parent;
    if (announce) {
        if (OnDockChanging) OnDockChanging(this);
        if (OnDockChangingEx) OnDockChangingEx(this, dock);
        if (OnRecreating) OnRecreating(this);
    }
    TDkDock* oldDock = dockedTo_;
    {
        // While these counters are held the bar counts as hidden and OnMove stays silent, so the
        // steps in between are neither seen nor reported. UpdateShowing puts the hiding into
        // effect.
        TCounterHold hide(hideCount_), moveLock(moveEventLock_);
        UpdateShowing();
        if (oldDock) oldDock->LockArrange();
        if (dock && dock != oldDock) dock->LockArrange();
        // Keeps the size and position changes of the move from being saved as the user's floating
        // position.
        TCounterHold bounds(boundsLock_);
        // Unlocks in its destructor, so the docks are released after an exception too. Being
        // declared last it is destroyed first, and the docks unlock while the counters above are
        // still held. With the same dock on both sides only one lock was taken, so b is null.
        struct Unlocker {
            TDkDock* a;
            TDkDock* b;
            ~Unlocker() {
                if (b) b->UnlockArrange();
                if (a) a->UnlockArrange();
            }
        } unlock{oldDock, dock != oldDock ? dock : nullptr};
        if (announce && OnDockChangingHidden) OnDockChangingHidden(this, dock);
        // Lays the controls out for the new dock without resizing the bar yet. The resize follows
        // from the pending flag set next, which UnlockRelayout acts on once parent and frame are
        // final.
        if (parent && previousDockKindKnown_) RelayoutControls(previousDockKind_, dock, false);
        controlArrangePending_ = true;
        LockRelayout();
        try {
            if (oldDock) {
                // A bar that remembers its last dock stays registered there while it is away;
                // otherwise the old dock forgets it.
                if (!useLastDock_) oldDock->RegisterBar(this, false);
                oldDock->UpdateShownBar(this, true);
            }
            TWinControl* oldParent = Parent();
            TCustomControl::SetParent(nullptr);
            // Set before the new parent is attached, so that code run by the attaching already
            // sees the right dock. If attaching fails, the value is taken again from the parent
            // the bar really has.
            dockedTo_ = dock;
            try {
                TCustomControl::SetParent(target);
            } catch (...) {
                dockedTo_ = dynamic_cast<TDkDock*>(Parent());
                throw;
            }
            UpdateFrame();
            // The host can go only after the bar has left it. When the bar docks, it is still the
            // current host and the pointer is cleared; when the bar changes forms, floatingHost_
            // already names the new host and is kept.
            if (auto* oldHost = dynamic_cast<TFloatingWindowParent*>(oldParent)) {
                if (oldHost == floatingHost_) floatingHost_ = nullptr;
                delete oldHost;
            }
            if (dock) {
                if (useLastDock_) {
                    SetLastDock(dock);
                    dock->UpdateShownBar(this, false);
                } else {
                    dock->RegisterBar(this, true);
                }
            }
        } catch (...) {
            UnlockRelayout();
            throw;
        }
        UnlockRelayout();
        RefreshFloatingList();
        if (Parent()) {
            previousDockKind_ = DockKindOf(dock);
            previousDockKindKnown_ = true;
        }
    }
    // The counters have been released by now, so the bar can show again, and the whole change is
    // reported as a single move.
    UpdateShowing();
    if (Parent()) MovedNotification();
    if (announce) {
        if (OnRecreated) OnRecreated(this);
        if (OnDockChanged) OnDockChanged(this);
    }
}

// Puts a floating bar back at its remembered position and keeps its size. The bounds lock makes
// SetBounds treat this as the bar's own move, not as a new position to remember.
void TDkCustomToolWindow::RefreshFloatingList() {
    if (Floating()) {
        AddFloating(this);
        SyncTopmost();
        TCounterHold lock(boundsLock_);
        SetBounds(floatPosition_.X, floatPosition_.Y, Width(), Height());
    } else {
        RemoveFloating(this);
    }
}

// Null means floating above the form the bar belongs to now. A bar with no form cannot float, and
// the call throws with its caption in the message.
void TDkCustomToolWindow::SetDockedTo(TDkDock* dock) {
    if (dock) {
        SetParent(dock);
        return;
    }
    TForm* form = BarForm();
    if (!form) {
        char text[256];
        std::snprintf(text, sizeof text, STR_ControlHasNoParentWindow, caption_.c_str());
        throw EInvalidOperation(text);
    }
    SetParent(form);
}

// While the bar is docked and remembers docks, the argument is overridden by the present dock.
// Passing a dock also turns the remembering on. The previous dock forgets the bar unless it is
// still its parent.
void TDkCustomToolWindow::SetLastDock(TDkDock* dock) {
    if (useLastDock_ && dockedTo_) dock = dockedTo_;
    if (dock == lastDock_) return;
    TDkDock* old = lastDock_;
    lastDock_ = dock;
    if (old && old != Parent()) old->RegisterBar(this, false);
    if (dock) {
        useLastDock_ = true;
        dock->FreeNotification(this);
        dock->RegisterBar(this, true);
    }
}

void TDkCustomToolWindow::SetUseLastDock(bool value) {
    // The flag comes first because SetLastDock reads it: with the flag still set, a docked bar
    // would replace the null by its present dock.
    useLastDock_ = value;
    SetLastDock(value ? dockedTo_ : nullptr);
}

void TDkCustomToolWindow::SetDefaultDock(TDkDock* dock) {
    defaultDock_ = dock;
    if (dock) dock->FreeNotification(this);
}

void TDkCustomToolWindow::DockDestroyed(TDkDock* dock) {
    if (lastDock_ == dock) lastDock_ = nullptr;
    if (defaultDock_ == dock) defaultDock_ = nullptr;
}

void TDkCustomToolWindow::Notification(TControl* removed) {
    if (removed == defaultDock_) defaultDock_ = nullptr;
    if (removed == lastDock_) lastDock_ = nullptr;
    // The form behind the host is going away. An unused host is simply deleted; a host in use
    // takes the bar with it.
    if (floatingHost_ && removed == floatingHost_->OwningForm()) {
        if (floatingHost_ != Parent()) {
            delete floatingHost_;
            floatingHost_ = nullptr;
        } else {
            // A floating bar belongs to its form and goes with it, whatever
            // window it stays above.
            floatingHost_->ForgetOwningForm();
            // No member may be touched after this statement, so nothing may be added behind it.
            delete this;
        }
    }
}

void TDkCustomToolWindow::SetDockRow(int value) {
    if (value == dockRow_) return;
    dockRow_ = value;
    if (dockedTo_) dockedTo_->ArrangeBars(false);
}

void TDkCustomToolWindow::SetDockPos(int value) {
    if (value == dockPos_) return;
    dockPos_ = value;
    if (dockedTo_) dockedTo_->ArrangeBars(false);
}

// Properties -------------------------------------------------------------------------

void TDkCustomToolWindow::SetFloatingMode(TToolWindowFloatingMode value) {
    // Each of the three calls depends on the mode: the owner window, the topmost state and the
    // rule for showing the bar.
    if (value == floatingMode_) return;
    floatingMode_ = value;
    UpdatePopupOwner();
    SyncTopmost();
    RefreshVisibility();
}

void TDkCustomToolWindow::SetHideWhenInactive(bool value) {
    hideWhenInactive_ = value;
    RefreshVisibility();
}

void TDkCustomToolWindow::SetFullSize(bool value) {
    if (value == fullSize_) return;
    fullSize_ = value;
    // The bar's own size is settled before the dock arranges its bars by it.
    RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
    if (dockedTo_) dockedTo_->ArrangeBars(false);
}

void TDkCustomToolWindow::SetBorderStyle(TBorderStyle value) {
    borderStyle_ = value;
    Invalidate();
}

void TDkCustomToolWindow::SetDragHandleStyle(TDragHandleStyle value) {
    if (value == dragHandleStyle_) return;
    dragHandleStyle_ = value;
    // The frame is recomputed first, because RelayoutControls adds the frame extents to the size
    // the controls need. The setters below keep the same order.
    UpdateFrame();
    RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
}

void TDkCustomToolWindow::SetCloseButton(bool value) {
    closeButton_ = value;
    QueueFloatingRepaint(kFloatingCaption | kFloatingCloseButton);
}

void TDkCustomToolWindow::SetCloseButtonWhenDocked(bool value) {
    if (value == closeButtonWhenDocked_) return;
    closeButtonWhenDocked_ = value;
    UpdateFrame();
    RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
}

void TDkCustomToolWindow::SetShowCaption(bool value) {
    if (value == showCaption_) return;
    showCaption_ = value;
    UpdateFrame();
    RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
}

void TDkCustomToolWindow::SetResizable(bool value) {
    if (value == resizable_) return;
    resizable_ = value;
    UpdateFrame();
    RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
}

void TDkCustomToolWindow::SetCaption(const std::string& value) {
    caption_ = value;
    QueueFloatingRepaint(kFloatingCaption);
}

void TDkCustomToolWindow::QueueDockedRepaint() {
    if (dockedTo_) Invalidate();
}

void TDkCustomToolWindow::QueueFloatingRepaint(unsigned parts) {
    // parts only has to be nonzero; the whole window is repainted whichever parts are named.
    if (Floating() && parts) Invalidate();
}

// Layout ---------------------------------------------------------------------------------

void TDkCustomToolWindow::Loaded() {
    loading_ = false;
    RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
}

void TDkCustomToolWindow::LockRelayout() { ++controlArrangeLock_; }

// Locks nest, and a layout asked for meanwhile runs once when the last one is released. An unlock
// without a lock does not take the counter below zero.
void TDkCustomToolWindow::UnlockRelayout() {
    if (controlArrangeLock_ > 0) --controlArrangeLock_;
    if (controlArrangeLock_ == 0 && controlArrangePending_)
        RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
}

void TDkCustomToolWindow::RelayoutControls(TDockKind previous, TDkDock* dock, bool resize) {
    // A request that cannot be met now is remembered. Loaded or the last UnlockRelayout makes up
    // for it.
    if (controlArrangeLock_ > 0 || loading_ || destroying_ || !Parent()) {
        controlArrangePending_ = true;
        return;
    }
    controlArrangePending_ = false;
    TSize need;
    {
        // Moving the controls can call AlignControls, which asks for a layout again. With the lock
        // held that request only sets the pending flag, so there is no recursion.
        TCounterHold lock(controlArrangeLock_);
        need = LayoutControls(true, previous, dock);
        if (resize) {
            int w = need.cx, h = need.cy;
            if (dockedTo_) {
                int t = DockedRowThickness();
                if (DockKindOf(dockedTo_) == dkVertical) {
                    w = std::max(w, t);
                    if (fullSize_) h = dockedTo_->Height() - dockedTo_->EdgeHeight() - frameExtentY_;
                } else {
                    h = std::max(h, t);
                    // The frame is taken off here and added back below, so the outer width fills
                    // the dock inside its edges. With a dock 500 wide, edges of 4 and a frame of
                    // 13, w becomes 483 and then 496.
                    if (fullSize_) w = dockedTo_->Width() - dockedTo_->EdgeWidth() - frameExtentX_;
                }
            }
            w += frameExtentX_;
            h += frameExtentY_;
            if (w != Width() || h != Height()) {
                TCounterHold bounds(boundsLock_);
                SetBounds(Left(), Top(), w, h);
            }
        }
    }
    // Our own moves of the controls asked for nothing new.
    controlArrangePending_ = false;
}

// The dock measures its rows afresh before it is asked, so the thickness reflects the bars as they
// are now.
int TDkCustomToolWindow::DockedRowThickness() {
    if (!dockedTo_) return GetDockedThickness(dkNone);
    dockedTo_->MeasureRows();
    return dockedTo_->RowThickness(dockRow_, this);
}

void TDkCustomToolWindow::AlignControls(TControl* changed, TRect& rect) {
    if (useAlignControls_) TCustomControl::AlignControls(changed, rect);
    RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
}

void TDkCustomToolWindow::SetBounds(int left, int top, int width, int height) {
    // Tells a size change from outside apart from the class's own, which hold boundsLock_. For the
    // same reason the position is remembered below only when the lock is free and the bar is not
    // docked.
    if (boundsLock_ == 0 && (width != Width() || height != Height())) BeforeSizeChange(width, height);
    TCustomControl::SetBounds(left, top, width, height);
    if (!loading_ && !dockedTo_ && boundsLock_ == 0) floatPosition_ = Point(left, top);
}

// Frame geometry -------------------------------------------------------------------------

int TDkCustomToolWindow::DragHandleSize() const {
    // The close button sits in the handle, so its 14 pixels apply whatever the handle style.
    // DockedCloseButtonRect takes 3 off and gets a button of 11 by 11.
    if (closeButtonWhenDocked_) return 14;
    switch (dragHandleStyle_) {
    case dhDouble: return 9;
    case dhSingle: return 6;
    default: return 0;
    }
}

TRect TDkCustomToolWindow::DockedFrameSizes(bool handleOnTop) const {
    int hs = DragHandleSize();
    return handleOnTop ? Rect(2, 2 + hs, 2, 2) : Rect(2 + hs, 2, 2, 2);
}

TRect TDkCustomToolWindow::FloatingFrameSizes() const {
    int fx = GetSystemMetrics(resizable_ ? SM_CXSIZEFRAME : SM_CXFIXEDFRAME);
    int fy = GetSystemMetrics(resizable_ ? SM_CYSIZEFRAME : SM_CYFIXEDFRAME);
    return Rect(fx, fy + (showCaption_ ? CaptionBarHeight() : 0), fx, fy);
}

// Must run after each change of dock, handle, caption or sizing border, since the layout relies on
// the extents stored here. In a vertical dock the handle lies on top, otherwise at the left: a
// double handle makes the left edge 2 + 9 = 11. A dock that forbids dragging gets no handle.
void TDkCustomToolWindow::UpdateFrame() {
    TRect f;
    if (dockedTo_) {
        f = Rect(2, 2, 2, 2);
        if (dockedTo_->AllowDrag()) {
            if (DockKindOf(dockedTo_) == dkVertical)
                f.Top += DragHandleSize();
            else
                f.Left += DragHandleSize();
        }
    } else if (Floating()) {
        f = FloatingFrameSizes();
    } else {
        f = NonClientFrame();
    }
    frameExtentX_ = f.Left + f.Right;
    frameExtentY_ = f.Top + f.Bottom;
    SetNonClientFrame(f);
}

void TDkCustomToolWindow::RefreshFrame() {
    UpdateFrame();
    RelayoutControls(DockKindOf(dockedTo_), dockedTo_, true);
}

TRect TDkCustomToolWindow::DockedCloseButtonRect() const {
    if (!dockedTo_ || !closeButtonWhenDocked_ || !dockedTo_->AllowDrag()) return TRect{};
    int side = DragHandleSize() - 3;
    if (DockKindOf(dockedTo_) == dkVertical) return Bounds(ClientWidth() - side + 2, 3, side, side);
    return Bounds(3, 2, side, side);
}

TRect TDkCustomToolWindow::CaptionRect() const {
    if (!Floating() || !showCaption_) return TRect{};
    TRect f = NonClientFrame();
    int fy = f.Top - CaptionBarHeight();
    // One pixel shorter than the caption height, which leaves a line between the caption and the
    // client area.
    return Bounds(f.Left, fy, ClientWidth(), CaptionBarHeight() - 1);
}

TRect TDkCustomToolWindow::CloseButtonRect() const {
    TRect c = CaptionRect();
    if (c.Width() <= 0 || !closeButton_) return TRect{};
    return Rect(c.Right - CaptionBarHeight() + 1, c.Top, c.Right, c.Bottom);
}

// Takes a point measured from the bar's outer corner, frame included. A docked bar answers with
// close or client only, as it has no sizing borders. The caption of a floating bar counts as
// client too, so pressing it drags the bar as pressing the body does.
int TDkCustomToolWindow::HitTest(TPoint p) const {
    if (p.X < 0 || p.Y < 0 || p.X >= Width() || p.Y >= Height()) return HTNOWHERE;
    if (dockedTo_) return PtInRect(DockedCloseButtonRect(), p) ? HTCLOSE : HTCLIENT;
    TRect f = NonClientFrame();
    TRect client = Bounds(f.Left, f.Top, ClientWidth(), ClientHeight());
    if (PtInRect(client, p)) return HTCLIENT;
    TRect caption = CaptionRect();
    if (showCaption_) {
        // Reaches down to the client area, so the pixel line that CaptionRect leaves out still
        // belongs to the caption.
        TRect band = Rect(caption.Left, caption.Top, caption.Right, f.Top);
        if (PtInRect(band, p)) return PtInRect(CloseButtonRect(), p) ? HTCLOSE : HTCLIENT;
    }
    if (!resizable_) return HTNOWHERE;
    int fx = GetSystemMetrics(SM_CXSIZEFRAME), fy = GetSystemMetrics(SM_CYSIZEFRAME);
    int w = Width(), h = Height();
    bool left = p.X < fx, right = p.X >= w - fx - 1, top = p.Y < fy, bottom = p.Y >= h - fy - 1;
    if (!cornerSizing_) {
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        return HTNOWHERE;
    }
    // Corners extend along the edges beyond the border's own thickness, so they are easier to
    // grab. With a caption of 18 and a border of 4 the corner is 21: on the left border y 10 sizes
    // diagonally and y 100 of 200 sizes sideways.
    int corner = CaptionBarHeight() + fx - 1;
    if (left) return p.Y < corner ? HTTOPLEFT : p.Y >= h - corner ? HTBOTTOMLEFT : HTLEFT;
    if (right) return p.Y < corner ? HTTOPRIGHT : p.Y >= h - corner ? HTBOTTOMRIGHT : HTRIGHT;
    if (top) return p.X < corner ? HTTOPLEFT : p.X >= w - corner ? HTTOPRIGHT : HTTOP;
    if (bottom) return p.X < corner ? HTBOTTOMLEFT : p.X >= w - corner ? HTBOTTOMRIGHT : HTBOTTOM;
    return HTNOWHERE;
}

// Floating window ------------------------------------------------------------------------

void TDkCustomToolWindow::KeepOnScreen(bool onlyIfOffScreen) {
    if (!Floating()) return;
    TRect r = BoundsRect();
    TRect wa = WorkAreaOfRect(r);
    bool touches = r.Left < wa.Right && wa.Left < r.Right && r.Top < wa.Bottom && wa.Top < r.Bottom;
    if (onlyIfOffScreen && touches) return;
    int x = r.Left, y = r.Top;
    // Right and bottom are corrected before left and top, so a bar larger than the work area keeps
    // its top left corner in view. In an area from 0 to 1024, a bar 300 wide at 900 moves to 724;
    // one 1200 wide ends at 0.
    if (x + r.Width() > wa.Right) x = wa.Right - r.Width();
    if (y + r.Height() > wa.Bottom) y = wa.Bottom - r.Height();
    if (x < wa.Left) x = wa.Left;
    if (y < wa.Top) y = wa.Top;
    if (x != r.Left || y != r.Top) SetBounds(x, y, r.Width(), r.Height());
}

// A hold on hideCount_ or an invisible control hides the bar wherever it is; the form and activity
// rules apply to floating bars alone. A bar above its parent form also needs that form visible and
// not minimised.
bool TDkCustomToolWindow::ShouldBeVisible() const {
    if (!Visible() || hideCount_ > 0) return false;
    if (!Floating()) return true;
    if (floatingMode_ == fmOnTopOfParentForm) {
        TForm* form = floatingHost_ ? floatingHost_->OwningForm() : nullptr;
        if (!form || !form->Visible() || form->WindowState() == wsMinimized) return false;
    }
    if (hideWhenInactive_ && !ApplicationActive()) return false;
    return true;
}

void TDkCustomToolWindow::RefreshVisibility() {
    // Only a bar that stays on screen while the application is inactive needs the inactive
    // caption, since the other kind is hidden then.
    bool inactive = Floating() && !hideWhenInactive_ && !ApplicationActive();
    if (inactive != drawInactiveCaption_) {
        drawInactiveCaption_ = inactive;
        QueueFloatingRepaint(kFloatingCaption);
    }
    UpdateShowing();
}

void TDkCustomToolWindow::VisibleChanged() {
    if (dockedTo_) dockedTo_->UpdateShownBar(this, false);
    TCustomControl::VisibleChanged();
    if (OnVisibleChanged) OnVisibleChanged(this);
}

void TDkCustomToolWindow::Moved() {
    // The bar has to be drawn again at its new place when the dock behind it has a background.
    if (dockedTo_ && dockedTo_->HasBackground()) QueueDockedRepaint();
    MovedNotification();
}

void TDkCustomToolWindow::MovedNotification() {
    if (!loading_ && moveEventLock_ == 0 && OnMove) OnMove(this);
}

void TDkCustomToolWindow::Resize() {
    if (!loading_ && OnResize) OnResize(this);
}

// Mouse ----------------------------------------------------------------------------------

void TDkCustomToolWindow::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // The incoming point includes the frame, as HitTest wants it, while the event handlers and the
    // drag loop get it relative to the client area.
    TPoint client = Point(x - NonClientFrame().Left, y - NonClientFrame().Top);
    int hit = HitTest(Point(x, y));
    if (button == mbLeft && !(shift & ssDouble)) {
        if (hit == HTCLOSE) {
            TrackCloseButton();
            return;
        }
        if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
            // In the Windows numbering the eight sizing codes run from 10 to 17, so the loop
            // receives 0 for the left edge up to 7 for the bottom right corner.
            RunSizeLoop(hit - 10);
            return;
        }
    }
    if (hit != HTCLIENT) return;
    if (Floating() && floatingMode_ == fmOnTopOfParentForm && ActivateParent)
        if (TForm* form = floatingHost_->OwningForm()) form->Show();
    if (OnMouseDown) OnMouseDown(this, button, shift, client.X, client.Y);
    if (button != mbLeft) return;
    if (dockedTo_ && !dockedTo_->AllowDrag()) return;
    // A single press drags and a double click switches between docked and floating. The handlers
    // above have been told in both cases.
    if (!(shift & ssDouble)) {
        RunDragLoop(client);
        return;
    }
    if (dockedTo_) {
        // A docked bar leaves its dock on a double click only if its mode lets it float. It then
        // returns to its remembered position and is moved only if that lies wholly outside the
        // work area.
        if (DockMode != dmCanFloat) return;
        SetDockedTo(nullptr);
        KeepOnScreen(true);
    } else if (lastDock_) {
        // The dock it last used comes before the default one, and its stored row and position
        // still apply.
        SetDockedTo(lastDock_);
    } else if (defaultDock_) {
        // Set before docking, so that the dock already arranges the bar by these values when it
        // arrives.
        dockRow_ = 0;
        dockPos_ = -8;
        SetDockedTo(defaultDock_);
    }
}

void TDkCustomToolWindow::MouseMove(TShiftState shift, int x, int y) {
    // The sizing borders show the sizing cursors.
    TCursor cursor = crDefault;
    switch (HitTest(Point(x, y))) {
    case HTLEFT:
    case HTRIGHT: cursor = crSizeWE; break;
    case HTTOP:
    case HTBOTTOM: cursor = crSizeNS; break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: cursor = crSizeNWSE; break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: cursor = crSizeNESW; break;
    default: break;
    }
    if (cursor != Cursor()) SetCursor(cursor);
    // Handlers get client coordinates, so over the left or top frame the values are negative.
    if (OnMouseMove) OnMouseMove(this, shift, x - NonClientFrame().Left, y - NonClientFrame().Top);
}

void TDkCustomToolWindow::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x - NonClientFrame().Left, y - NonClientFrame().Top);
}
