#include "platform/gui/std_controls.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"
#include "platform/gui/forms.h"

namespace {

template <class W>
std::unique_ptr<QWidget> NewWidget() {
    EnsureGuiApplication();
    return std::make_unique<W>();
}

template <class W>
W& WidgetAs(QWidget* widget) {
    return *static_cast<W*>(widget);
}

QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string FromQt(const QString& text) { return text.toStdString(); }

}  // namespace

TEdit::TEdit() : TWinControl(std::make_unique<Impl>(NewWidget<QLineEdit>())) {
    SetBounds(0, 0, 121, 21);
    QObject::connect(&WidgetAs<QLineEdit>(Internals().widget.get()), &QLineEdit::textChanged, [this] {
        if (OnChange) OnChange(this);
    });
}

void TEdit::SetPasswordChar(char value) {
    passwordChar_ = value;
    WidgetAs<QLineEdit>(Internals().widget.get())
        .setEchoMode(value ? QLineEdit::Password : QLineEdit::Normal);
}

std::string TEdit::Text() const { return FromQt(WidgetAs<QLineEdit>(Internals().widget.get()).text()); }

void TEdit::SetText(const std::string& value) {
    WidgetAs<QLineEdit>(Internals().widget.get()).setText(ToQt(value));
}

TLabel::TLabel() : TGraphicControl(std::make_unique<Impl>(NewWidget<QLabel>())) { SetBounds(0, 0, 65, 17); }

std::string TLabel::Caption() const { return FromQt(WidgetAs<QLabel>(Internals().widget.get()).text()); }

void TLabel::SetCaption(const std::string& value) {
    WidgetAs<QLabel>(Internals().widget.get()).setText(ToQt(value));
}

TButton::TButton() : TWinControl(std::make_unique<Impl>(NewWidget<QPushButton>())) {
    SetBounds(0, 0, 75, 25);
    QObject::connect(&WidgetAs<QPushButton>(Internals().widget.get()), &QPushButton::clicked,
                     [this] { Click(); });
}

std::string TButton::Caption() const {
    return FromQt(WidgetAs<QPushButton>(Internals().widget.get()).text());
}

void TButton::SetCaption(const std::string& value) {
    WidgetAs<QPushButton>(Internals().widget.get()).setText(ToQt(value));
}

void TButton::Click() {
    TWinControl::Click();
    if (ModalResult == 0) return;
    TWinControl* p = Parent();
    while (p && !dynamic_cast<TForm*>(p)) p = p->Parent();
    if (auto* form = dynamic_cast<TForm*>(p)) form->SetModalResult(ModalResult);
}

void TButton::SetDefault(bool value) {
    default_ = value;
    WidgetAs<QPushButton>(Internals().widget.get()).setDefault(value);
}

TGroupBox::TGroupBox() : TWinControl(std::make_unique<Impl>(NewWidget<QGroupBox>())) {
    SetBounds(0, 0, 185, 105);
}

std::string TGroupBox::Caption() const {
    return FromQt(WidgetAs<QGroupBox>(Internals().widget.get()).title());
}

void TGroupBox::SetCaption(const std::string& value) {
    WidgetAs<QGroupBox>(Internals().widget.get()).setTitle(ToQt(value));
}
