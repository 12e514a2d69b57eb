/*
 * Carries layout, painting and mouse input between a tree of controls and the Qt widgets behind
 * them. A control keeps its bounds in its own fields and pushes them to its widget. A control
 * painted by the layer draws into a picture in Impl, which the widget's paint event copies to the
 * screen, rendering it first when it is dirty. Mouse events go from TControlWidget to the control,
 * then to an active capture handler or to the control's own virtual methods and events.
 */
#include "platform/gui/controls.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "platform/base/exceptions.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/control_widget.h"
#include "platform/gui/mouse_capture.h"

Qt::CursorShape ToQtCursor(TCursor c);  // screen.cpp

namespace {

// The control being dragged, not owned; cleared on release and in the destructor so that it cannot
// dangle.
TControl* gDragSource = nullptr;

// Qt's button set describes the state after the event, so a left press includes ssLeft while the
// release of that button no longer does.
TShiftState ShiftOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// Returns false and leaves out unset for other buttons, such as back and forward; callers then
// drop the event.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
    switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
    }
}

}  // namespace

TControlWidget::TControlWidget(TControl* owner) : owner_(owner) {
    // The picture covers the whole widget, so Qt need not erase the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held down.
    setMouseTracking(true);
}

void TControlWidget::mousePressEvent(QMouseEvent* e) {
    TMouseButton b;
    if (!owner_ || !ButtonOf(e->button(), b)) return;
    QPoint p = e->position().toPoint();
    owner_->MousePress(b, ShiftOf(e->buttons(), e->modifiers()), p.x(), p.y());
}

void TControlWidget::mouseReleaseEvent(QMouseEvent* e) {
    TMouseButton b;
    if (!owner_ || !ButtonOf(e->button(), b)) return;
    QPoint p = e->position().toPoint();
    owner_->MouseRelease(b, ShiftOf(e->buttons(), e->modifiers()), p.x(), p.y());
}

void TControlWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!owner_) return;
    QPoint p = e->position().toPoint();
    owner_->MouseMotion(ShiftOf(e->buttons(), e->modifiers()), p.x(), p.y());
}

void TControlWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    TMouseButton b;
    if (!owner_ || !ButtonOf(e->button(), b)) return;
    QPoint p = e->position().toPoint();
    owner_->MouseDoubleClick(b, ShiftOf(e->buttons(), e->modifiers()) | ssDouble, p.x(), p.y());
}

// The application object must exist before a QWidget is made. The canvas keeps a pointer to
// screen, so an Impl must stay at one address for its whole life.
TControl::Impl::Impl(TControl* owner) : painted(true) {
    EnsureGuiApplication();
    widget = std::make_unique<TControlWidget>(owner);
    canvas = std::make_unique<TControlCanvas>(&screen, widget.get());
}

TControl::Impl::Impl(std::unique_ptr<QWidget> native) : widget(std::move(native)), painted(false) {
    canvas = std::make_unique<TControlCanvas>(&screen, widget.get());
}

TControl::TControl() : impl_(std::make_unique<Impl>(this)) {}

TControl::TControl(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Undoes every link to this control before its widget goes. Derived parts are already destroyed
// here, so whoever is notified should treat the pointer as an identity and not use the object
// behind it.
TControl::~TControl() {
    if (gDragSource == this) gDragSource = nullptr;
    ForgetCapture(this);
    while (!notified_.empty()) {
        TControl* other = notified_.back();
        // Both directions of the link are removed before the call, so the other control no longer
        // refers to this one when it reacts, and the loop ends even if it changes the list.
        notified_.pop_back();
        auto& back = other->notified_;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        other->Notification(this);
    }
    if (parent_) parent_->RemoveControl(this);
    ReleaseChildFrame();
    impl_->canvas.reset();
    // With the owner cleared, events that Qt delivers while the widget is being destroyed are
    // ignored. The cast holds only for painted controls.
    if (impl_->painted) static_cast<TControlWidget*>(impl_->widget.get())->owner_ = nullptr;
    impl_->widget.reset();
}

// Both checks come before any change, so a refused move leaves the control where it was.
void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // Walks from the new parent up to the root; meeting this control there would close a cycle.
    for (TControl* p = parent; p; p = p->parent_)
        if (p == this) throw EInvalidOperation("A control cannot be placed inside itself");
    if (parent && impl_->window) throw EInvalidOperation("A window cannot be placed inside a control");
    TWinControl* old = parent_;
    // Cleared first, because RemoveControl realigns the old parent and must find the control
    // already detached.
    parent_ = nullptr;
    if (old) old->RemoveControl(this);
    parent_ = parent;
    // Decided after parent_ is set, as PopupOwner returns parent_ by default.
    impl_->popup = parent && PopupWindow();
    if (impl_->popup)
        ApplyPopupOwner();
    else
        impl_->widget->setParent(parent ? parent->impl_->widget.get() : nullptr);
    // Qt's setParent hides the widget and moves it to the new parent's origin, so position and
    // visibility are both applied again.
    PlaceWidget();
    if (parent) {
        parent->InsertControl(this);
        UpdateShowing();
    }
}

TControl* TControl::PopupOwner() const { return parent_; }

// The window flags keep the pop-up a top-level window although it has a Qt parent, which holds it
// above its owner. It is shown without taking the activation from the window in use.
void TControl::ApplyPopupOwner() {
    TControl* owner = PopupOwner();
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
    if (impl_->topmost) flags |= Qt::WindowStaysOnTopHint;
    impl_->widget->setParent(owner ? owner->impl_->widget.get() : nullptr, flags);
    impl_->widget->setAttribute(Qt::WA_ShowWithoutActivating);
}

void TControl::UpdatePopupOwner() {
    if (!impl_->popup) return;
    // Read before the owner is applied, because changing a widget's parent hides it.
    bool shown = impl_->widget->isVisible();
    ApplyPopupOwner();
    PlaceWidget();
    if (shown) impl_->widget->show();
}

// For a control that is not a pop-up the value is just remembered, and it takes effect when
// ApplyPopupOwner next runs.
void TControl::SetWindowStaysOnTop(bool value) {
    if (value == impl_->topmost) return;
    impl_->topmost = value;
    UpdatePopupOwner();
}

bool TControl::WindowStaysOnTop() const { return impl_->topmost; }

// Left and top count from the parent's client area, while Qt counts from the parent widget's
// corner. With a parent frame 2 wide on the left, a control at left 10 gets its widget at x 12.
// Pop-ups are top-level windows and take screen coordinates unchanged.
void TControl::PlaceWidget() {
    if (impl_->childFrame) {
        PlaceChildFrame();
        return;
    }
    int x = left_, y = top_;
    if (parent_ && !impl_->popup) {
        x += parent_->frame_.Left;
        y += parent_->frame_.Top;
    }
    impl_->widget->setGeometry(x, y, width_, height_);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    width = width < 0 ? 0 : width;
    height = height < 0 ? 0 : height;
    bool resized = width != width_ || height != height_;
    bool moved = left != left_ || top != top_;
    // The fields are stored before the widget is placed: placing it can trigger resizeEvent, which
    // compares sizes with these fields and would otherwise call SetBounds again.
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    PlaceWidget();
    if (resized) {
        impl_->dirty = true;
        // Children are aligned first, so that Resize sees them in their new places.
        if (auto* holder = dynamic_cast<TWinControl*>(this)) holder->Realign();
        Resize();
        impl_->widget->update();
    }
    if (moved) Moved();
    // Lets the parent fit its aligned children around the change. While the parent itself is
    // aligning, its Realign returns at once.
    if ((resized || moved) && parent_ && !impl_->popup) parent_->Realign();
}

// A width of 100 with frame sides of 2 leaves 96; a control narrower than its frame has a client
// width of 0, not a negative one.
int TControl::ClientWidth() const { return std::max(0, width_ - frame_.Left - frame_.Right); }

int TControl::ClientHeight() const { return std::max(0, height_ - frame_.Top - frame_.Bottom); }

bool TControl::IsWindow() const { return impl_->window || impl_->popup; }

// The client area starts inside the frame, so the frame is added here and taken off again in
// ScreenToClient.
TPoint TControl::ClientToScreen(TPoint p) const {
    QPoint g = impl_->widget->mapToGlobal(QPoint(p.X + frame_.Left, p.Y + frame_.Top));
    return Point(g.x(), g.y());
}

TPoint TControl::ScreenToClient(TPoint p) const {
    QPoint l = impl_->widget->mapFromGlobal(QPoint(p.X, p.Y));
    return Point(l.x() - frame_.Left, l.y() - frame_.Top);
}

TPoint TControl::ClientOrigin() const { return ClientToScreen(Point(0, 0)); }

TRect TControl::WindowRect() const {
    QPoint g = impl_->widget->mapToGlobal(QPoint(0, 0));
    return Bounds(g.x(), g.y(), width_, height_);
}

bool TControl::Showing() const { return impl_->widget->isVisible(); }

void TControl::SetNonClientFrame(const TRect& widths) {
    if (widths == frame_) return;
    frame_ = widths;
    impl_->dirty = true;
    impl_->widget->update();
    if (auto* holder = dynamic_cast<TWinControl*>(this)) {
        // Children keep their client coordinates when the frame changes, but their widgets must
        // shift with the client area. Pop-ups do not lie in it and stay put.
        for (TControl* c : holder->controls_)
            if (!c->impl_->popup) c->PlaceWidget();
        holder->Realign();
    }
}

void TControl::UpdateShowing() {
    // A widget without a parent would appear as a window of its own, so a control that has no
    // parent and is not a window stays hidden.
    if (!parent_ && !impl_->window) return;
    bool want = WantsWindowShown();
    // isHidden tells the widget's own setting, whereas isVisible is also false when just an
    // ancestor is hidden. Equal values mean that the setting differs from the wish.
    if (impl_->widget->isHidden() == want) impl_->widget->setVisible(want);
    if (impl_->childFrame && impl_->childFrame->isHidden() == want) impl_->childFrame->setVisible(want);
}

// The link is kept on both sides, so whichever control is destroyed first tells the other and
// removes itself from its list. Null, the control itself and repeated calls add nothing.
void TControl::FreeNotification(TControl* other) {
    if (!other || other == this) return;
    if (std::find(notified_.begin(), notified_.end(), other) == notified_.end()) notified_.push_back(other);
    auto& back = other->notified_;
    if (std::find(back.begin(), back.end(), this) == back.end()) back.push_back(this);
}

void TControl::RemoveFreeNotification(TControl* other) {
    if (!other) return;
    notified_.erase(std::remove(notified_.begin(), notified_.end(), other), notified_.end());
    auto& back = other->notified_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TControl::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    VisibleChanged();
    // AlignControls skips invisible controls, so the siblings take over the space or give it back.
    if (parent_ && !impl_->popup) parent_->Realign();
}

void TControl::SetEnabled(bool value) {
    enabled_ = value;
    impl_->widget->setEnabled(value);
}

std::string TControl::Hint() const { return impl_->widget->toolTip().toStdString(); }

void TControl::SetHint(const std::string& value) { impl_->widget->setToolTip(QString::fromStdString(value)); }

void TControl::SetColor(TColor value) {
    if (color_ == value) return;
    color_ = value;
    // A colour set explicitly ends following the parent's colour; setting the present colour again
    // returns above and leaves ParentColor alone.
    ParentColor = false;
    Invalidate();
}

void TControl::SetOpaqueStyle(bool value) { opaqueStyle_ = value; }

void TControl::SetCursor(TCursor value) {
    cursor_ = value;
    impl_->widget->setCursor(QCursor(ToQtCursor(value)));
}

double TControl::PixelRatio() const { return impl_->widget->devicePixelRatioF(); }

TCanvas& TControl::Canvas() {
    QImage& s = impl_->screen;
    // The picture has the screen's device pixels, so that it stays sharp on a
    // scaled screen; it is drawn in the control's units.
    const double r = PixelRatio();
    // At a ratio of 1.5 a control 100 wide needs a picture 150 pixels wide. A changed ratio alone,
    // as after a move to another screen, also calls for a new picture.
    if (s.width() != qRound(width_ * r) || s.height() != qRound(height_ * r) || s.devicePixelRatio() != r) {
        // The canvas lets go of the old picture before it is replaced.
        impl_->canvas->Release();
        if (width_ > 0 && height_ > 0) {
            QImage grown(qRound(width_ * r), qRound(height_ * r), QImage::Format_RGB32);
            grown.setDevicePixelRatio(r);
            // A new QImage has undefined pixels, so it is filled before the old content is copied
            // to its top left corner.
            grown.fill(QColor(240, 240, 240));
            if (!s.isNull()) {
                QPainter p(&grown);
                p.drawImage(0, 0, s);
            }
            s = grown;
        } else {
            // An empty control has a null picture; RenderNow and ShowOnScreen test for it before
            // drawing.
            s = QImage();
        }
        impl_->dirty = true;
    }
    return *impl_->canvas;
}

void TControl::Invalidate() {
    impl_->dirty = true;
    impl_->widget->update();
}

void TControl::RenderNow() {
    TCanvas& c = Canvas();
    if (impl_->screen.isNull()) return;
    // Cleared before Paint, so that an Invalidate from inside Paint still leads to another
    // rendering.
    impl_->dirty = false;
    // While this is set, drawing does not ask the widget for an update at each change. It is reset
    // on the exception path too, or later drawing from outside would no longer reach the screen.
    impl_->canvas->painting = true;
    // Each rendering starts from the same pen, brush and font, whatever earlier drawing left in
    // the canvas.
    c.Pen = TPen{};
    c.Brush = TBrush{color_, bsSolid};
    c.Font = Font;
    // With the opaque style the old pixels stay, so Paint has to cover the whole area itself.
    if (!opaqueStyle_) c.FillRect(Rect(0, 0, width_, height_));
    try {
        Paint();
    } catch (...) {
        impl_->canvas->painting = false;
        c.Release();
        throw;
    }
    impl_->canvas->painting = false;
    c.Release();
}

void TControl::Repaint() {
    RenderNow();
    impl_->widget->update();
}

// Runs inside the widget's paint event, the one time Qt allows a QPainter on a widget. Drawing
// made on the canvas outside Paint is kept in the picture and shown here as well.
void TControl::ShowOnScreen() {
    if (impl_->dirty) RenderNow();
    impl_->canvas->Release();
    QPainter p(impl_->widget.get());
    if (!impl_->screen.isNull()) p.drawImage(0, 0, impl_->screen);
}

void TControl::GrabImage(TBitmap& target) {
    if (impl_->painted && impl_->dirty) RenderNow();
    impl_->canvas->Release();
    auto* holder = dynamic_cast<TWinControl*>(this);
    // The picture holds just this control's own drawing. With children, or with a widget that Qt
    // draws, the widget tree is grabbed instead.
    if (impl_->painted && (!holder || holder->controls_.empty()))
        target.Image() = impl_->screen.copy();
    else
        target.Image() = impl_->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TGraphicControl::TGraphicControl(std::unique_ptr<Impl> impl) : TControl(std::move(impl)) {}

TWinControl::TWinControl(std::unique_ptr<Impl> impl) : TControl(std::move(impl)) {}

// The children are deleted here, while their widgets are still owned by them; otherwise Qt would
// delete those widgets along with this one's, and their owners would delete them again.
TWinControl::~TWinControl() {
    destroying_ = true;
    if (Parent()) Parent()->RemoveControl(this);
    // The parent has already been told, so ~TControl must not tell it a second time.
    parent_ = nullptr;
    while (!controls_.empty()) delete controls_.back();  // each leaves the list
}

// SetParent calls this after the widget has its new Qt parent, because Qt sets a tab order only
// between widgets of the same window. Controls that are not a TWinControl get no place in the tab
// list.
void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        tabList_.push_back(w);
        ApplyTabOrder();
    }
    ControlListChanged(control, true);
    Realign();
}

void TWinControl::RemoveControl(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    // Compared by address, because the control may already be in ~TControl, where a dynamic_cast
    // to TWinControl fails.
    auto same = [control](TWinControl* w) { return static_cast<TControl*>(w) == control; };
    tabList_.erase(std::remove_if(tabList_.begin(), tabList_.end(), same), tabList_.end());
    if (destroying_) return;
    ControlListChanged(control, false);
    Realign();
}

void TWinControl::Realign() {
    // AlignControls moves children, and each move calls Realign again through SetBounds; the level
    // cuts off that recursion. It is lowered on exceptions too, or this control would stop
    // aligning for good.
    if (alignLevel_ > 0 || destroying_) return;
    ++alignLevel_;
    try {
        TRect r = ClientRect();
        AlignControls(nullptr, r);
    } catch (...) {
        --alignLevel_;
        throw;
    }
    --alignLevel_;
}

// Places top, bottom, left, right and then client controls, each taking its strip off rect. In a
// client area of 200 by 100, a top control 20 high gets 200 by 20, a left one 50 wide then gets 50
// by 80 at (0, 20), and a client one the remaining 150 by 80 at (50, 20).
void TWinControl::AlignControls(TControl* changed, TRect& rect) {
    auto place = [&](TAlign align) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->Align == align && c->Visible() && !c->impl_->popup) list.push_back(c);
        // Controls nearest their edge come first. Bottom and right use negated far edges: bottoms
        // at 100 and 80 give -100 and -80, so the one at 100 keeps the outer place. Equal keys
        // keep the order of insertion.
        auto key = [align](TControl* c) {
            switch (align) {
            case alTop: return c->Top();
            case alBottom: return -(c->Top() + c->Height());
            case alLeft: return c->Left();
            case alRight: return -(c->Left() + c->Width());
            default: return 0;
            }
        };
        std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) { return key(a) < key(b); });
        for (TControl* c : list) {
            int w = c->Width(), h = c->Height();
            switch (align) {
            case alTop:
                c->SetBounds(rect.Left, rect.Top, rect.Width(), h);
                // The height is read again, since the control may have changed it while being
                // resized.
                rect.Top += c->Height();
                break;
            case alBottom:
                c->SetBounds(rect.Left, rect.Bottom - h, rect.Width(), h);
                rect.Bottom -= c->Height();
                break;
            case alLeft:
                c->SetBounds(rect.Left, rect.Top, w, rect.Height());
                rect.Left += c->Width();
                break;
            case alRight:
                c->SetBounds(rect.Right - w, rect.Top, w, rect.Height());
                rect.Right -= c->Width();
                break;
            // The rectangle is not reduced, so several client controls share the same area.
            case alClient: c->SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height()); break;
            default: break;
            }
        }
    };
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) place(a);
}

void TWinControl::ApplyTabOrder() {
    for (size_t i = 1; i < tabList_.size(); ++i)
        QWidget::setTabOrder(tabList_[i - 1]->impl_->widget.get(), tabList_[i]->impl_->widget.get());
}

// The position in the parent's tab list, counted from 0, or -1 without a parent.
int TWinControl::TabOrder() const {
    if (!Parent()) return -1;
    const auto& list = Parent()->tabList_;
    return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int value) {
    TWinControl* parent = Parent();
    if (!parent || value < 0) return;
    auto& list = parent->tabList_;
    // Removed before the place is worked out, so value is the final position. In A, B, C, giving A
    // the value 1 yields B, A, C, and the value 5 is cut to 2 and yields B, C, A.
    list.erase(std::find(list.begin(), list.end(), this));
    size_t place = std::min(size_t(value), list.size());
    list.insert(list.begin() + place, this);
    parent->ApplyTabOrder();
}

// The control and all its ancestors must be visible and enabled, and the topmost one must be a
// window.
bool TWinControl::CanFocus() const {
    const TControl* c = this;
    while (true) {
        if (!c->Visible() || !c->Enabled()) return false;
        if (!c->Parent()) return c->impl_->window;
        c = c->Parent();
    }
}

bool TWinControl::Focused() const { return Internals().widget->hasFocus(); }

void TWinControl::SetFocus() { Internals().widget->setFocus(Qt::OtherFocusReason); }

void TControlWidget::paintEvent(QPaintEvent*) {
    if (owner_) owner_->ShowOnScreen();
}

void TControlWidget::resizeEvent(QResizeEvent*) {
    // Takes over sizes that Qt set by itself. After a SetBounds the sizes already agree, which
    // ends the exchange.
    if (owner_ && (width() != owner_->width_ || height() != owner_->height_))
        owner_->SetBounds(owner_->left_, owner_->top_, width(), height());
}

TPoint TControl::WindowToScreen(int x, int y) const {
    QPoint g = impl_->widget->mapToGlobal(QPoint(x, y));
    return Point(g.x(), g.y());
}

bool TControl::Dragging() const { return impl_->dragging; }

void TControl::BeginDrag() {
    impl_->dragging = true;
    gDragSource = this;
    SetScreenCursor(DragCursor);
}

void TControl::MousePress(TMouseButton button, TShiftState shift, int x, int y) {
    NoteMouseInput(WindowToScreen(x, y), shift);
    // An active capture takes the input before the enabled test, so it also gets events that fall
    // on a disabled control. The other mouse entry points keep the same order.
    if (TCaptureHandler* h = ActiveCapture()) {
        h->CaptureMouseDown(button, shift, CursorPos());
        return;
    }
    if (!enabled_) return;
    MouseDown(button, shift, x, y);
    // Tested after MouseDown, whose handler may already have begun the drag itself.
    if (button == mbLeft && DragMode == dmAutomatic && !impl_->dragging) BeginDrag();
}

void TControl::MouseRelease(TMouseButton button, TShiftState shift, int x, int y) {
    NoteMouseInput(WindowToScreen(x, y), shift);
    if (TCaptureHandler* h = ActiveCapture()) {
        h->CaptureMouseUp(button, shift, CursorPos());
        return;
    }
    if (!enabled_) return;
    if (impl_->dragging) {
        // The drag is over before any handler runs, so a handler may begin a new one.
        impl_->dragging = false;
        gDragSource = nullptr;
        SetScreenCursor(crDefault);
        TControl* target = nullptr;
        // Qt sends the release to the widget that was pressed, wherever the pointer is, so the
        // control below it has to be looked up.
        QPoint global = impl_->widget->mapToGlobal(QPoint(x, y));
        int tx = x, ty = y;
        if (QWidget* w = QApplication::widgetAt(global)) {
            if (auto* cw = dynamic_cast<TControlWidget*>(w)) {
                QPoint local = cw->mapFromGlobal(global);
                tx = local.x();
                ty = local.y();
                // A target without an OnDragOver handler refuses the drop.
                bool accept = false;
                TControl* t = cw->owner_;
                if (t && t->OnDragOver) t->OnDragOver(t, this, tx, ty, accept);
                if (t && accept) {
                    target = t;
                    if (t->OnDragDrop) t->OnDragDrop(t, this, tx, ty);
                }
            }
        }
        // The target is null when nothing accepted the drop. The coordinates are the target's own
        // if the pointer is over a layer-painted control, even one that refused, and otherwise
        // those of the source. A release that ends a drag causes no MouseUp or Click.
        if (OnEndDrag) OnEndDrag(this, target, tx, ty);
        return;
    }
    MouseUp(button, shift, x, y);
    // A click counts only when the button is released inside the control: with a width of 50, x 49
    // still clicks and 50 does not. MouseUp comes first.
    if (button == mbLeft && x >= 0 && y >= 0 && x < width_ && y < height_) Click();
}

void TControl::MouseMotion(TShiftState shift, int x, int y) {
    NoteMouseInput(WindowToScreen(x, y), shift);
    if (TCaptureHandler* h = ActiveCapture()) {
        h->CaptureMouseMove(shift, CursorPos());
        return;
    }
    if (!enabled_) return;
    MouseMove(shift, x, y);
}

void TControl::MouseDoubleClick(TMouseButton button, TShiftState shift, int x, int y) {
    shift |= ssDouble;
    NoteMouseInput(WindowToScreen(x, y), shift);
    if (TCaptureHandler* h = ActiveCapture()) {
        h->CaptureMouseDown(button, shift | ssDouble, CursorPos());
        return;
    }
    if (!enabled_) return;
    // DblClick belongs to the left button, but any button goes on to MouseDown with ssDouble set,
    // so a press handler can tell the second press apart.
    if (button == mbLeft) DblClick();
    MouseDown(button, shift, x, y);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

// Overrides that replace this must call it themselves, or cause it to be called, for OnClick to
// run.
void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}
