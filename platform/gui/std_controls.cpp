#include "platform/gui/std_controls.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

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

namespace {

// Forwards the edit's focus loss and typed characters to its events.
class TEditFilter : public QObject {
public:
    TEditFilter(TEdit* edit, QObject* parent) : QObject(parent), edit_(edit) { setObjectName(Name); }
    static constexpr const char* Name = "zidEditFilter";

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusOut) {
            edit_->Exit();
        } else if (e->type() == QEvent::KeyPress && edit_->OnKeyPress) {
            const QString text = static_cast<QKeyEvent*>(e)->text();
            if (text.size() == 1 && text[0].unicode() < 128) {
                char key = char(text[0].unicode());
                edit_->OnKeyPress(edit_, key);
                if (key == 0) return true;
            }
        }
        return false;
    }

private:
    TEdit* edit_;
};

}  // namespace

TEdit::TEdit() : TWinControl(std::make_unique<Impl>(NewWidget<QLineEdit>())) {
    SetBounds(0, 0, 121, 21);
    auto* line = &WidgetAs<QLineEdit>(Internals().widget.get());
    line->installEventFilter(new TEditFilter(this, line));  // owned by the line edit
    QObject::connect(line, &QLineEdit::textChanged, [this] {
        if (OnChange) OnChange(this);
    });
}

void TEdit::SetPasswordChar(char value) {
    passwordChar_ = value;
    WidgetAs<QLineEdit>(Internals().widget.get())
        .setEchoMode(value ? QLineEdit::Password : QLineEdit::Normal);
}

TEdit::~TEdit() {
    // The widget outlives this object a little: no more events for it.
    QWidget* line = Internals().widget.get();
    delete line->findChild<QObject*>(TEditFilter::Name, Qt::FindDirectChildrenOnly);
}

void TEdit::SetMaxLength(int value) {
    WidgetAs<QLineEdit>(Internals().widget.get()).setMaxLength(value > 0 ? value : 32767);
}

void TEdit::TypeKey(char key) {
    if (OnKeyPress) OnKeyPress(this, key);
    if (key != 0 && key >= ' ') SetText(Text() + key);
}

void TEdit::Exit() {
    if (OnExit) OnExit(this);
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

void TButton::Click() { TWinControl::Click(); }

TGroupBox::TGroupBox() : TWinControl(std::make_unique<Impl>(NewWidget<QGroupBox>())) {
    SetBounds(0, 0, 185, 105);
}

std::string TGroupBox::Caption() const {
    return FromQt(WidgetAs<QGroupBox>(Internals().widget.get()).title());
}

void TGroupBox::SetCaption(const std::string& value) {
    WidgetAs<QGroupBox>(Internals().widget.get()).setTitle(ToQt(value));
}
