/*
 * Wraps Qt's check box and radio button as controls and applies a Font to a bitmap button. State
 * and caption live in the Qt widget, so getters read it and setters write to it. A check box
 * reports changes through Qt's toggled signal, whichever way the state was changed.
 */
#include "platform/gui/check_controls.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

TCheckBox::TCheckBox() : TWinControl(std::make_unique<Impl>(NewWidget<QCheckBox>())) {
    SetBounds(0, 0, 97, 17);
    auto* box = static_cast<QCheckBox*>(Internals().widget.get());
    box->setFocusPolicy(Qt::StrongFocus);
    // The qualified call runs the base Click; the virtual one would toggle the box again from
    // inside its own signal. Setting the state the box already has emits nothing.
    QObject::connect(box, &QCheckBox::toggled, [this](bool) { TWinControl::Click(); });
}

std::string TCheckBox::Caption() const {
    return Internals().widget->property("text").toString().toStdString();
}
void TCheckBox::SetCaption(const std::string& value) {
    static_cast<QCheckBox*>(Internals().widget.get())->setText(ToQt(value));
}
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Internals().widget.get())->isChecked(); }
void TCheckBox::SetChecked(bool value) {
    static_cast<QCheckBox*>(Internals().widget.get())->setChecked(value);
}

void TCheckBox::Click() {
    if (OnEnter) OnEnter(this);
    // Changing the state emits toggled, which runs OnClick, so it is not called here.
    SetChecked(!Checked());
}

TRadioButton::TRadioButton() : TWinControl(std::make_unique<Impl>(NewWidget<QRadioButton>())) {
    SetBounds(0, 0, 113, 17);
}

std::string TRadioButton::Caption() const {
    return static_cast<QRadioButton*>(Internals().widget.get())->text().toStdString();
}
void TRadioButton::SetCaption(const std::string& value) {
    static_cast<QRadioButton*>(Internals().widget.get())->setText(ToQt(value));
}
bool TRadioButton::Checked() const {
    return static_cast<QRadioButton*>(Internals().widget.get())->isChecked();
}
void TRadioButton::SetChecked(bool value) {
    static_cast<QRadioButton*>(Internals().widget.get())->setChecked(value);
}

void TBitBtn::FontChanged() {
    QFont f(QString::fromStdString(Font.Name));
    // Qt needs a pixel size above zero: a Height of -13 gives 13, and 0 gives 1.
    f.setPixelSize(std::max(1, std::abs(Font.Height)));
    f.setBold(Font.Style & fsBold);
    f.setItalic(Font.Style & fsItalic);
    Internals().widget->setFont(f);
}
