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
