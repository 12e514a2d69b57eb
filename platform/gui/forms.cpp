#include "platform/gui/forms.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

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

void TForm::Show() {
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
