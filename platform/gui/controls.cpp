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

Qt::CursorShape ToQtCursor(TCursor c);  // screen.cpp

namespace {

TControl* gDragSource = nullptr;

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
    setAttribute(Qt::WA_OpaquePaintEvent);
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

TControl::~TControl() {
    if (gDragSource == this) gDragSource = nullptr;
    if (parent_) parent_->RemoveControl(this);
    impl_->canvas.reset();
    if (impl_->painted) static_cast<TControlWidget*>(impl_->widget.get())->owner_ = nullptr;
    impl_->widget.reset();
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    for (TControl* p = parent; p; p = p->parent_)
        if (p == this) throw EInvalidOperation("A control cannot be placed inside itself");
    if (parent && impl_->window) throw EInvalidOperation("A window cannot be placed inside a control");
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    impl_->widget->setParent(parent ? parent->impl_->widget.get() : nullptr);
    impl_->widget->setGeometry(left_, top_, width_, height_);
    if (parent) {
        parent->InsertControl(this);
        impl_->widget->setVisible(visible_);
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    bool resized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
    impl_->widget->setGeometry(left_, top_, width_, height_);
    if (resized) {
        impl_->dirty = true;
        Resize();
        impl_->widget->update();
    }
}

void TControl::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    if (parent_ || impl_->window) impl_->widget->setVisible(value);
}

void TControl::SetEnabled(bool value) {
    enabled_ = value;
    impl_->widget->setEnabled(value);
}

void TControl::SetColor(TColor value) {
    if (color_ == value) return;
    color_ = value;
    ParentColor = false;
    Invalidate();
}

void TControl::SetOpaqueStyle(bool value) { opaqueStyle_ = value; }

void TControl::SetCursor(TCursor value) {
    cursor_ = value;
    impl_->widget->setCursor(QCursor(ToQtCursor(value)));
}

TCanvas& TControl::Canvas() {
    QImage& s = impl_->screen;
    if (s.width() != width_ || s.height() != height_) {
        impl_->canvas->Release();
        if (width_ > 0 && height_ > 0) {
            QImage grown(width_, height_, QImage::Format_RGB32);
            grown.fill(QColor(240, 240, 240));
            if (!s.isNull()) {
                QPainter p(&grown);
                p.drawImage(0, 0, s);
            }
            s = grown;
        } else {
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
    impl_->dirty = false;
    impl_->canvas->painting = true;
    c.Pen = TPen{};
    c.Brush = TBrush{color_, bsSolid};
    c.Font = Font;
    if (!opaqueStyle_) c.FillRect(ClientRect());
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
    if (impl_->painted && (!holder || holder->controls_.empty()))
        target.Image() = impl_->screen.copy();
    else
        target.Image() = impl_->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TGraphicControl::TGraphicControl(std::unique_ptr<Impl> impl) : TControl(std::move(impl)) {}

TWinControl::TWinControl(std::unique_ptr<Impl> impl) : TControl(std::move(impl)) {}

TWinControl::~TWinControl() {
    if (Parent()) Parent()->RemoveControl(this);
    parent_ = nullptr;
    while (!controls_.empty()) delete controls_.back();  // each leaves the list
}

void TWinControl::InsertControl(TControl* control) {
    controls_.push_back(control);
    if (auto* w = dynamic_cast<TWinControl*>(control)) {
        tabList_.push_back(w);
        ApplyTabOrder();
    }
}

void TWinControl::RemoveControl(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    auto same = [control](TWinControl* w) { return static_cast<TControl*>(w) == control; };
    tabList_.erase(std::remove_if(tabList_.begin(), tabList_.end(), same), tabList_.end());
}

void TWinControl::ApplyTabOrder() {
    for (size_t i = 1; i < tabList_.size(); ++i)
        QWidget::setTabOrder(tabList_[i - 1]->impl_->widget.get(), tabList_[i]->impl_->widget.get());
}

int TWinControl::TabOrder() const {
    if (!Parent()) return -1;
    const auto& list = Parent()->tabList_;
    return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int value) {
    TWinControl* parent = Parent();
    if (!parent || value < 0) return;
    auto& list = parent->tabList_;
    list.erase(std::find(list.begin(), list.end(), this));
    size_t place = std::min(size_t(value), list.size());
    list.insert(list.begin() + place, this);
    parent->ApplyTabOrder();
}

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
    if (owner_ && (width() != owner_->width_ || height() != owner_->height_))
        owner_->SetBounds(owner_->left_, owner_->top_, width(), height());
}

bool TControl::Dragging() const { return impl_->dragging; }

void TControl::BeginDrag() {
    impl_->dragging = true;
    gDragSource = this;
    SetScreenCursor(DragCursor);
}

void TControl::MousePress(TMouseButton button, TShiftState shift, int x, int y) {
    if (!enabled_) return;
    MouseDown(button, shift, x, y);
    if (button == mbLeft && DragMode == dmAutomatic && !impl_->dragging) BeginDrag();
}

void TControl::MouseRelease(TMouseButton button, TShiftState shift, int x, int y) {
    if (!enabled_) return;
    if (impl_->dragging) {
        impl_->dragging = false;
        gDragSource = nullptr;
        SetScreenCursor(crDefault);
        TControl* target = nullptr;
        QPoint global = impl_->widget->mapToGlobal(QPoint(x, y));
        int tx = x, ty = y;
        if (QWidget* w = QApplication::widgetAt(global)) {
            if (auto* cw = dynamic_cast<TControlWidget*>(w)) {
                QPoint local = cw->mapFromGlobal(global);
                tx = local.x();
                ty = local.y();
                bool accept = false;
                TControl* t = cw->owner_;
                if (t && t->OnDragOver) t->OnDragOver(t, this, tx, ty, accept);
                if (t && accept) {
                    target = t;
                    if (t->OnDragDrop) t->OnDragDrop(t, this, tx, ty);
                }
            }
        }
        if (OnEndDrag) OnEndDrag(this, target, tx, ty);
        return;
    }
    MouseUp(button, shift, x, y);
    if (button == mbLeft && x >= 0 && y >= 0 && x < width_ && y < height_) Click();
}

void TControl::MouseMotion(TShiftState shift, int x, int y) {
    if (!enabled_) return;
    MouseMove(shift, x, y);
}

void TControl::MouseDoubleClick(TMouseButton button, TShiftState shift, int x, int y) {
    if (!enabled_) return;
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

void TControl::Click() {
    if (OnClick) OnClick(this);
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}
