/*
 * Shows a checkered frame over the desktop with one reusable top-level widget, which is cut to the
 * frame's shape by a mask and hidden for an empty rectangle.
 */
#include "platform/gui/desktop_outline.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

#include "platform/gui/application.h"

namespace {

class OutlineWidget : public QWidget {
public:
    OutlineWidget() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The pattern brush paints only its black dots, so the white beneath supplies the others.
        p.fillRect(rect(), Qt::white);
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

}  // namespace

struct TDesktopOutline::Impl {
    OutlineWidget widget;
};

TDesktopOutline::TDesktopOutline() {
    // Qt needs its application object before any QWidget is constructed, so the widget is created
    // after this call.
    EnsureGuiApplication();
    impl_ = std::make_unique<Impl>();
}

TDesktopOutline::~TDesktopOutline() = default;

void TDesktopOutline::Show(const TRect& r, int thickness) {
    if (r.Width() <= 0 || r.Height() <= 0) {
        shown_ = TRect{};
        impl_->widget.hide();
        return;
    }
    shown_ = r;
    QRect outer(0, 0, r.Width(), r.Height());
    QRect inner = outer.adjusted(thickness, thickness, -thickness, -thickness);
    QRegion frame(outer);
    // A 5 by 5 rectangle with thickness 3 leaves an inner width of -1, so no hole is cut and the
    // frame is solid.
    if (inner.isValid()) frame = frame.subtracted(QRegion(inner));
    impl_->widget.setGeometry(r.Left, r.Top, r.Width(), r.Height());
    impl_->widget.setMask(frame);
    impl_->widget.show();
    impl_->widget.update();
}
