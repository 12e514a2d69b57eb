#include "platform/gui/forms.h"

#include <algorithm>

#include "platform/gui/form_scaling.h"
#include "platform/gui/mdi_area.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "platform/gui/control_widget.h"

TForm::TForm() {
    Internals().window = true;
    SetVisible(false);
}

std::string TForm::Caption() const { return Internals().widget->windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& value) {
    Internals().widget->setWindowTitle(QString::fromStdString(value));
    if (QWidget* frame = Internals().childFrame) frame->setWindowTitle(QString::fromStdString(value));
}

namespace {

// The window that carries the state: a child window's frame, else the form's own.
QWidget* StateWindow(QWidget* widget, QWidget* frame) { return frame ? frame : widget; }

}  // namespace

namespace {

QMargins FrameMargins(const QWidget* w) {
    const QRect frame = w->frameGeometry(), inner = w->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// The window manager tells a window's frame only once it has handled the
// window's new state: a window just restored from maximised still reports
// the frame it had, and the new frame may come after the move that brought
// it. For a while after KeepOnScreen the frame is looked at ten times a
// second, and the window brought onto the screen again when it changed.
class TFrameWatch : public QObject {
public:
    static constexpr const char* Name = "TFrameWatch";
    TFrameWatch(QWidget* window, std::function<void()> keep)
        : QObject(window), window_(window), keep_(std::move(keep)), margins_(FrameMargins(window)) {
        setObjectName(Name);
        QObject::connect(&tick_, &QTimer::timeout, this, [this] { Look(); });
        tick_.start(100);
        Watch();
    }
    // Watches for two seconds from now.
    void Watch() { ticksLeft_ = 20; }

private:
    QWidget* window_;
    std::function<void()> keep_;
    QMargins margins_;
    QTimer tick_;
    int ticksLeft_ = 0;

    void Look() {
        const QMargins now = FrameMargins(window_);
        if (now != margins_) {
            margins_ = now;
            keep_();
        }
        if (--ticksLeft_ <= 0) deleteLater();
    }
};

}  // namespace

void TForm::KeepOnScreen() {
    ClampToScreen();
    QWidget* w = Internals().widget.get();
    if (Internals().childFrame || !w->isVisible()) return;
    // Found by its name: the watch is no class of Qt's meta-object system.
    auto* watch =
        dynamic_cast<TFrameWatch*>(w->findChild<QObject*>(TFrameWatch::Name, Qt::FindDirectChildrenOnly));
    if (watch)
        watch->Watch();
    else
        new TFrameWatch(w, [this] { ClampToScreen(); });
}

void TForm::ClampToScreen() {
    QWidget* w = Internals().widget.get();
    if (Internals().childFrame || WindowState() != wsNormal) return;
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame's parts as the window manager draws them (none before the
    // window is first shown, or without a window manager).
    const QRect frame = w->frameGeometry(), inner = w->geometry();
    const int frameLeft = inner.left() - frame.left(), frameTop = inner.top() - frame.top();
    const int frameW = frame.width() - inner.width(), frameH = frame.height() - inner.height();
    const int roomW = std::max(1, area.width() - frameW), roomH = std::max(1, area.height() - frameH);
    // A window without a size (a placement that has none) takes the whole area.
    const int width = Width() > 0 ? std::min(Width(), roomW) : roomW;
    const int height = Height() > 0 ? std::min(Height(), roomH) : roomH;
    const int left = std::clamp(Left(), area.left() + frameLeft, area.left() + frameLeft + roomW - width);
    const int top = std::clamp(Top(), area.top() + frameTop, area.top() + frameTop + roomH - height);
    if (left != Left() || top != Top() || width != Width() || height != Height())
        SetBounds(left, top, width, height);
}

void TForm::Show() {
    if (Scaled && !scaleApplied_) {
        scaleApplied_ = true;
        const int centreX = Left() + Width() / 2, centreY = Top() + Height() / 2;
        ScaleControls(*this, DesktopFontScale());
        // A form grows around its centre and stays on the screen.
        SetBounds(std::max(0, centreX - Width() / 2), std::max(0, centreY - Height() / 2), Width(), Height());
        // A child window grown so stays inside its main window's area.
        TMdiArea::KeepInside(*this);
    }
    SetVisible(true);
    QWidget* window = Internals().widget.get();
    if (auto* frame = qobject_cast<QMdiSubWindow*>(Internals().childFrame.data())) {
        frame->raise();
        if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
        window = window->window();
    }
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

TWindowState TForm::WindowState() const {
    Qt::WindowStates s = StateWindow(Internals().widget.get(), Internals().childFrame)->windowState();
    if (s & Qt::WindowMinimized) return wsMinimized;
    if (s & Qt::WindowMaximized) return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState value) {
    QWidget* w = StateWindow(Internals().widget.get(), Internals().childFrame);
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (value == wsMinimized) s |= Qt::WindowMinimized;
    if (value == wsMaximized) s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

bool ApplicationActive() { return QApplication::activeWindow() != nullptr; }

void DeactivateApplication() { QApplication::setActiveWindow(nullptr); }

TForm* ActiveForm() {
    QWidget* start = QApplication::focusWidget();
    if (!start) start = QApplication::activeWindow();
    for (QWidget* w = start; w; w = w->parentWidget())
        if (auto* painted = dynamic_cast<TControlWidget*>(w))
            if (auto* form = dynamic_cast<TForm*>(painted->owner_)) return form;
    return nullptr;
}

std::vector<TForm*> ShownForms() {
    std::vector<TForm*> forms;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* painted = dynamic_cast<TControlWidget*>(w))
            if (auto* form = dynamic_cast<TForm*>(painted->owner_); form && form->Showing())
                forms.push_back(form);
    return forms;
}
