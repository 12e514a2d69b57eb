/*
 * Implements edits, labels, buttons and group boxes on top of Qt widgets, which hold most of their
 * state. Qt signals and an event filter carry user input to the controls' own events, while
 * TypeKey and PressKey feed input in from code. In an edit, a key press passes through KeyDown
 * first and OnKeyPress second, and either can drop it before the line edit sees it. Captions keep
 * their "&" marks when read back.
 */
#include "platform/gui/std_controls.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

namespace {

// The cast is unchecked: W must be the class, or a base of the class, that the control's
// constructor passed to NewWidget.
template <class W>
W& WidgetAs(QWidget* widget) {
    return *static_cast<W*>(widget);
}

std::string FromQt(const QString& text) { return text.toStdString(); }

// A group box drawn as the forms are laid out: its frame starts half a
// caption's height below the top edge and the caption sits on the frame's
// top line, so the controls placed in the box's upper part stay inside the
// frame instead of crossing it.
class TFramedGroupBox : public QGroupBox {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        const bool captioned = !title().isEmpty();
        // The style's own group frame would start below a caption line.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(palette().color(QPalette::Window).darker(103));
        // The frame's top line runs through the middle of the caption: with a font height of 16 it
        // starts at y = 8. Without a caption the frame uses the full height.
        const int top = captioned ? metrics.height() / 2 : 0;
        // The half-pixel shift puts the one-pixel pen on pixel centres, so straight edges stay
        // sharp under antialiasing; the -1 keeps the right and bottom lines inside the widget.
        painter.drawRoundedRect(QRectF(rect().adjusted(0, top, -1, -1)).translated(0.5, 0.5), 2, 2);
        if (!captioned) return;
        // Measured without the "&", because drawItemText below turns it into an underline that
        // takes no room.
        QString shown = title();
        shown.remove(QLatin1Char('&'));
        const QRect caption(6, 0, metrics.horizontalAdvance(shown) + 4, metrics.height());
        // Wipes out the piece of frame line behind the caption, so it must come after the frame
        // and before the text.
        painter.fillRect(caption, palette().window());
        style()->drawItemText(&painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }
};

}  // namespace

namespace {

// The virtual key code of a Qt key: arrows, paging keys, letters and digits; 0 for the rest.
int VirtualKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    default: break;
    }
    // For letters and digits Qt's key codes are the ASCII codes of the capitals and digits, which
    // are also the virtual key codes, so Key_A (0x41) passes unchanged.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    return 0;
}

// Forwards the edit's focus loss and typed characters to its events.
class TEditFilter : public QObject {
public:
    // The object name is how ~TEdit finds this filter among the line edit's children.
    TEditFilter(TEdit* edit, QObject* parent) : QObject(parent), edit_(edit) { setObjectName(Name); }
    static constexpr const char* Name = "zidEditFilter";

protected:
    // Returning true swallows the event before the line edit handles it. A focus loss is reported
    // but passed on, since the widget needs it too.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusOut) {
            edit_->Exit();
        } else if (e->type() == QEvent::KeyPress) {
            // Keys that VirtualKey does not know give 0 and skip this step, so they go straight on
            // to OnKeyPress.
            if (const int vk = VirtualKey(static_cast<QKeyEvent*>(e)->key()); vk && !edit_->PressKey(vk))
                return true;
            if (!edit_->OnKeyPress) return false;
            const QString text = static_cast<QKeyEvent*>(e)->text();
            // Arrows and other keys without text, and characters outside ASCII, do not fit the
            // one-byte key and pass by OnKeyPress untouched.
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
    // textChanged fires for typing and for setText alike, which is why SetText needs no OnChange
    // call of its own.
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
    // Deleting the filter also uninstalls it, so a focus loss during teardown cannot reach this
    // edit through the filter's raw pointer.
    delete line->findChild<QObject*>(TEditFilter::Name, Qt::FindDirectChildrenOnly);
}

void TEdit::SetMaxLength(int value) {
    // 32767 is QLineEdit's own default limit; zero and negative values go back to it.
    WidgetAs<QLineEdit>(Internals().widget.get()).setMaxLength(value > 0 ? value : 32767);
}

// The handler gets key by reference and may change it or set it to 0; what it leaves is what gets
// inserted. Control characters such as backspace reach the handler but insert nothing.
void TEdit::TypeKey(char key) {
    if (OnKeyPress) OnKeyPress(this, key);
    // Typing replaces the selected text, as completion relies on.
    if (key != 0 && key >= ' ') WidgetAs<QLineEdit>(Internals().widget.get()).insert(QString(QChar(key)));
}

// KeyDown works on the local copy of key, so a handler that sets it to 0 makes the result false.
// TEditFilter takes false as the sign to swallow the event.
bool TEdit::PressKey(int key, TShiftState shift) {
    KeyDown(key, shift);
    return key != 0;
}

void TEdit::KeyDown(int& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TEdit::Exit() {
    if (OnExit) OnExit(this);
}

std::string TEdit::Text() const { return FromQt(WidgetAs<QLineEdit>(Internals().widget.get()).text()); }

void TEdit::SetText(const std::string& value) {
    WidgetAs<QLineEdit>(Internals().widget.get()).setText(ToQt(value));
}

void TEdit::SelectText(int start, int length) {
    QLineEdit& line = WidgetAs<QLineEdit>(Internals().widget.get());
    line.setSelection(start, length);
}

int TEdit::SelStart() const {
    const QLineEdit& line = WidgetAs<QLineEdit>(Internals().widget.get());
    // QLineEdit reports a selection start of -1 when nothing is selected, so the caret position
    // stands in.
    return line.hasSelectedText() ? int(line.selectionStart()) : int(line.cursorPosition());
}

int TEdit::SelLength() const {
    return int(WidgetAs<QLineEdit>(Internals().widget.get()).selectedText().size());
}

std::string ShownCaption(const std::string& caption) {
    std::string shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // Skips the mark and copies whatever follows it: "&File" gives "File" and "A&&B" gives
        // "A&B". A lone "&" at the very end has nothing to mark and is kept. Working byte by byte
        // is fine for UTF-8, where "&" cannot occur inside a longer character.
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

TLabel::TLabel() : TGraphicControl(std::make_unique<Impl>(NewWidget<QLabel>())) {
    // Keeps Qt from reading a caption that looks like markup as rich text.
    WidgetAs<QLabel>(Internals().widget.get()).setTextFormat(Qt::PlainText);
    SetBounds(0, 0, 65, 17);
}

std::string TLabel::Caption() const {
    return FromQt(WidgetAs<QLabel>(Internals().widget.get()).property("caption").toString());
}

void TLabel::SetCaption(const std::string& value) {
    auto& label = WidgetAs<QLabel>(Internals().widget.get());
    // The label's text loses its "&" marks, so the full caption is stored as a property for
    // Caption() to return.
    label.setProperty("caption", ToQt(value));
    label.setText(ToQt(ShownCaption(value)));
}

bool TLabel::WordWrap() const { return WidgetAs<QLabel>(Internals().widget.get()).wordWrap(); }

void TLabel::SetWordWrap(bool value) {
    auto& label = WidgetAs<QLabel>(Internals().widget.get());
    label.setWordWrap(value);
    // Wrapped text starts at the top; otherwise the text is centred vertically.
    label.setAlignment(value ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
}

TButton::TButton() : TWinControl(std::make_unique<Impl>(NewWidget<QPushButton>())) {
    SetBounds(0, 0, 75, 25);
    // Goes through the virtual Click, so an override also runs for real presses.
    QObject::connect(&WidgetAs<QPushButton>(Internals().widget.get()), &QPushButton::clicked,
                     [this] { Click(); });
}

std::string TButton::Caption() const {
    return FromQt(WidgetAs<QPushButton>(Internals().widget.get()).text());
}

void TButton::SetCaption(const std::string& value) {
    // Passed with its "&" marks, since QPushButton handles them itself.
    WidgetAs<QPushButton>(Internals().widget.get()).setText(ToQt(value));
}

void TButton::Click() { TWinControl::Click(); }

TGroupBox::TGroupBox() : TWinControl(std::make_unique<Impl>(NewWidget<TFramedGroupBox>())) {
    SetBounds(0, 0, 185, 105);
}

std::string TGroupBox::Caption() const {
    return FromQt(WidgetAs<QGroupBox>(Internals().widget.get()).title());
}

void TGroupBox::SetCaption(const std::string& value) {
    WidgetAs<QGroupBox>(Internals().widget.get()).setTitle(ToQt(value));
}
