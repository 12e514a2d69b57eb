#include "platform/gui/controls.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"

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

// The widget behind a control: shows the screen picture, forwards input.
class TControlWidget : public QWidget {
 public:
  explicit TControlWidget(TControl* owner) : owner_(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
  }
  TControl* owner_;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    QPoint p = e->position().toPoint();
    owner_->MousePress(b, ShiftOf(e->buttons(), e->modifiers()), p.x(), p.y());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    QPoint p = e->position().toPoint();
    owner_->MouseRelease(b, ShiftOf(e->buttons(), e->modifiers()), p.x(), p.y());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    QPoint p = e->position().toPoint();
    owner_->MouseMotion(ShiftOf(e->buttons(), e->modifiers()), p.x(), p.y());
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    QPoint p = e->position().toPoint();
    owner_->MouseDoubleClick(b, ShiftOf(e->buttons(), e->modifiers()) | ssDouble, p.x(), p.y());
  }
};

namespace {

// The control's canvas: paints into its screen picture and asks for an update.
class TControlCanvas : public TCanvas {
 public:
  TControlCanvas(QImage* image, QWidget* widget) : TCanvas(image), widget_(widget) {}
  bool painting = false;

 protected:
  void Changed() override {
    if (!painting) widget_->update();
  }

 private:
  QWidget* widget_;
};

}  // namespace

struct TControl::Impl {
  std::unique_ptr<TControlWidget> widget;
  QImage screen;
  std::unique_ptr<TControlCanvas> canvas;
  bool dirty = true;
  bool dragging = false;
};

TControl::TControl() : impl_(std::make_unique<Impl>()) {
  EnsureGuiApplication();
  impl_->widget = std::make_unique<TControlWidget>(this);
  impl_->canvas = std::make_unique<TControlCanvas>(&impl_->screen, impl_->widget.get());
}

TControl::~TControl() {
  if (gDragSource == this) gDragSource = nullptr;
  impl_->canvas.reset();
  impl_->widget->owner_ = nullptr;
  impl_->widget.reset();
}

void TControl::SetParent(TControl* parent) {
  parent_ = parent;
  impl_->widget->setParent(parent ? parent->impl_->widget.get() : nullptr);
  impl_->widget->setGeometry(left_, top_, width_, height_);
  if (visible_ && parent) impl_->widget->show();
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
  if (parent_) impl_->widget->setVisible(value);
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
  if (impl_->dirty) RenderNow();
  impl_->canvas->Release();
  target.Image() = impl_->screen.copy();
}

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
