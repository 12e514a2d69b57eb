#include "platform/gui/forms.h"

#include <QApplication>

#include "platform/gui/control_widget.h"

TForm::TForm() {
    Internals().window = true;
    SetVisible(false);
}

std::string TForm::Caption() const { return Internals().widget->windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& value) {
    Internals().widget->setWindowTitle(QString::fromStdString(value));
}

void TForm::Show() {
    SetVisible(true);
    QWidget* window = Internals().widget.get();
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

TWindowState TForm::WindowState() const {
    Qt::WindowStates s = Internals().widget->windowState();
    if (s & Qt::WindowMinimized) return wsMinimized;
    if (s & Qt::WindowMaximized) return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState value) {
    QWidget* w = Internals().widget.get();
    Qt::WindowStates s = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (value == wsMinimized) s |= Qt::WindowMinimized;
    if (value == wsMaximized) s |= Qt::WindowMaximized;
    w->setWindowState(s);
}

bool ApplicationActive() { return QApplication::activeWindow() != nullptr; }

void DeactivateApplication() { QApplication::setActiveWindow(nullptr); }
