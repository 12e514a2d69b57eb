#pragma once
// Inside the layer only: the Qt widgets behind the controls and the state a
// control keeps about them. Never included by code above the layer.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/canvas.h"
#include "platform/gui/controls.h"

// A new Qt widget of kind W for a natively drawn control; the application
// object is made first when there is none yet.
template <class W>
std::unique_ptr<QWidget> NewWidget() {
    EnsureGuiApplication();
    return std::make_unique<W>();
}

// UTF-8 text as Qt text.
inline QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The width and height the caption of a label, button, check box, radio
// button or group box widget takes (form_scaling.h, CaptionExtent).
QSize CaptionExtentOf(QWidget& widget);

// The widget of a control the layer paints itself: shows the control's screen
// picture and forwards mouse input to it.
class TControlWidget : public QWidget {
public:
    explicit TControlWidget(TControl* owner);
    TControl* owner_;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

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

struct TControl::Impl {
    // A control painted by the layer (the default).
    explicit Impl(TControl* owner);
    // A control drawn by a Qt widget of its own (edits, labels, buttons).
    explicit Impl(std::unique_ptr<QWidget> native);

    std::unique_ptr<QWidget> widget;
    bool painted;         // the widget is a TControlWidget showing the screen picture
    bool window = false;  // a top-level window (a form)
    QImage screen;
    std::unique_ptr<TControlCanvas> canvas;
    bool dirty = true;
    bool dragging = false;
    bool popup = false;    // a placed pop-up window (PopupWindow)
    bool topmost = false;  // a pop-up window above every window
    // The frame of a child window inside a main window's area (mdi_area.h):
    // it carries the position, the caption and the window state.
    QPointer<QWidget> childFrame;
};
