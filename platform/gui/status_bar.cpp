/*
 * Wraps Qt's status bar and progress bar. The text, range and position are kept in the Qt widgets
 * alone, and the methods read and write them there through casts that rely on the widget type each
 * constructor created.
 */
#include "platform/gui/status_bar.h"

#include <QApplication>
#include <QPalette>
#include <QProgressBar>
#include <QStatusBar>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

TStatusBar::TStatusBar() : TWinControl(std::make_unique<Impl>(NewWidget<QStatusBar>())) {
    Align = alBottom;
    auto* bar = static_cast<QStatusBar*>(Internals().widget.get());
    bar->setSizeGripEnabled(false);
    // The line keeps the desktop's own colour, whatever colour its window has.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    // Taken from the application's palette, since the bar's own may carry colours inherited from
    // its window.
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    bar->setPalette(palette);
    SetHeight(bar->sizeHint().height() + 4);
}

std::string TStatusBar::SimpleText() const {
    return static_cast<QStatusBar*>(Internals().widget.get())->currentMessage().toStdString();
}

void TStatusBar::SetSimpleText(const std::string& value) {
    static_cast<QStatusBar*>(Internals().widget.get())->showMessage(QString::fromStdString(value));
}

TProgressBar::TProgressBar() : TWinControl(std::make_unique<Impl>(NewWidget<QProgressBar>())) {
    SetRange(0, 100);
    static_cast<QProgressBar*>(Internals().widget.get())->setTextVisible(false);
}

int TProgressBar::Min() const { return static_cast<QProgressBar*>(Internals().widget.get())->minimum(); }
int TProgressBar::Max() const { return static_cast<QProgressBar*>(Internals().widget.get())->maximum(); }

void TProgressBar::SetRange(int min, int max) {
    // A reversed range collapses to its lower end: SetRange(10, 5) gives 10..10.
    static_cast<QProgressBar*>(Internals().widget.get())->setRange(min, max < min ? min : max);
}

int TProgressBar::Position() const { return static_cast<QProgressBar*>(Internals().widget.get())->value(); }

void TProgressBar::SetPosition(int value) {
    // QProgressBar ignores a value outside its range, so without clamping the bar would stay where
    // it was; in 0..100, 150 becomes 100.
    value = value < Min() ? Min() : value > Max() ? Max() : value;
    static_cast<QProgressBar*>(Internals().widget.get())->setValue(value);
}
