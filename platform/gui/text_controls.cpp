/*
 * Implements two kinds of controls. The memo and the combo box wrap Qt widgets, which hold their
 * text and selection, so the methods mainly convert between Qt's and the program's types. The
 * panel, speed button and image paint themselves on a canvas: a change is stored, Invalidate
 * follows, and Paint draws from the stored state. The notebook is a stack of panels of equal size,
 * of which it shows one at a time.
 */
#include "platform/gui/text_controls.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <cstdlib>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

namespace {

QFont ToQFont(const TFont& font) {
    QFont f(QString::fromStdString(font.Name));
    // The sign of Height is dropped, and at least 1 is used because Qt rejects a pixel size of 0:
    // -13 gives 13, and 0 gives 1.
    f.setPixelSize(std::max(1, std::abs(font.Height)));
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    return f;
}

// A TColor holds red in its lowest byte, then green, then blue, so 0x0000FF becomes QColor(255, 0,
// 0).
QColor ToQColor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

// ---- TPanel

TPanel::TPanel() { SetBounds(0, 0, 185, 41); }

void TPanel::SetCaption(const std::string& value) {
    caption_ = value;
    Invalidate();
}

void TPanel::SetLowered(bool value) {
    lowered_ = value;
    Invalidate();
}

void TPanel::Paint() {
    TCanvas& c = Canvas();
    c.Brush.Color = Color();
    c.Brush.Style = bsSolid;
    c.FillRect(ClientRect());
    // The sunken look is grey on the left and top and white on the right and bottom. Each LineTo
    // starts where the last one ended, so the order of the calls matters.
    if (lowered_) {
        c.Pen.Color = clGray;
        c.MoveTo(0, Height() - 1);
        c.LineTo(0, 0);
        c.LineTo(Width() - 1, 0);
        c.Pen.Color = clWhite;
        c.LineTo(Width() - 1, Height() - 1);
        c.LineTo(0, Height() - 1);
    }
    if (!caption_.empty()) {
        c.Font = Font;
        // A clear brush keeps the text from painting a background box over the panel.
        c.Brush.Style = bsClear;
        const TSize s = c.TextExtent(caption_);
        c.TextOut((Width() - s.cx) / 2, (Height() - s.cy) / 2, caption_);
    }
}

// ---- TMemo

namespace {
// The cast is unchecked; it relies on TMemo's constructor creating a QPlainTextEdit.
QPlainTextEdit& Box(QWidget* w) { return *static_cast<QPlainTextEdit*>(w); }
}  // namespace

TMemo::TMemo() : TWinControl(std::make_unique<Impl>(NewWidget<QPlainTextEdit>())) {
    SetBounds(0, 0, 185, 89);
    SetColor(clWhite);
}

std::vector<std::string> TMemo::Lines() const {
    std::vector<std::string> out;
    const QTextDocument* doc = Box(Internals().widget.get()).document();
    // An empty Qt document still has one empty block; without this check an empty memo would
    // report one empty line.
    if (doc->isEmpty()) return out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) out.push_back(b.text().toStdString());
    return out;
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const auto& l : lines) list << ToQt(l);
    // Lines are joined by line breaks, so an entry that contains a break comes back from Lines()
    // as several. A single empty string leaves the memo empty, and Lines() then returns nothing.
    Box(Internals().widget.get()).setPlainText(list.join('\n'));
}

bool TMemo::Empty() const { return Box(Internals().widget.get()).document()->isEmpty(); }

bool TMemo::ReadOnly() const { return Box(Internals().widget.get()).isReadOnly(); }
void TMemo::SetReadOnly(bool value) { Box(Internals().widget.get()).setReadOnly(value); }

void TMemo::SetWordWrap(bool value) {
    QPlainTextEdit& box = Box(Internals().widget.get());
    box.setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // Wrapped text fits the width, so the horizontal bar is needed just for unwrapped lines.
    box.setHorizontalScrollBarPolicy(value ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void TMemo::SetVerticalScrollBar(bool value) {
    Box(Internals().widget.get())
        .setVerticalScrollBarPolicy(value ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

void TMemo::ApplyFont() { Internals().widget->setFont(ToQFont(Font)); }

void TMemo::ApplyColor() {
    QPalette p = Internals().widget->palette();
    // Base is the palette role a text field uses for its background; Window would not colour the
    // area behind the text.
    p.setColor(QPalette::Base, ToQColor(Color()));
    p.setColor(QPalette::Text, ToQColor(Font.Color));
    Internals().widget->setPalette(p);
}

// The vertical scroll bar of a QPlainTextEdit counts lines rather than pixels, so its value serves
// as the index of the top line.
int TMemo::TopLine() const { return Box(Internals().widget.get()).verticalScrollBar()->value(); }

void TMemo::CaretToStart() {
    QPlainTextEdit& box = Box(Internals().widget.get());
    box.moveCursor(QTextCursor::Start);
    box.verticalScrollBar()->setValue(0);
}

void TMemo::PressKey(int key) {
    int qtKey = 0;
    switch (key) {
    case VK_PRIOR: qtKey = Qt::Key_PageUp; break;
    case VK_NEXT: qtKey = Qt::Key_PageDown; break;
    case VK_HOME: qtKey = Qt::Key_Home; break;
    case VK_END: qtKey = Qt::Key_End; break;
    case VK_UP: qtKey = Qt::Key_Up; break;
    case VK_DOWN: qtKey = Qt::Key_Down; break;
    // Keys outside this list, VK_LEFT and VK_RIGHT among them, are ignored.
    default: return;
    }
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack
    // and the memo has already reacted when this returns.
    QApplication::sendEvent(Internals().widget.get(), &press);
}

// The viewport is the text area without the frame and scroll bars, so the result shrinks when a
// vertical bar appears.
int TMemo::TextWidth() const { return Box(Internals().widget.get()).viewport()->width(); }

// ---- TComboBox

namespace {
QComboBox& Combo(QWidget* w) { return *static_cast<QComboBox*>(w); }
}  // namespace

TComboBox::TComboBox() : TWinControl(std::make_unique<Impl>(NewWidget<QComboBox>())) {
    SetBounds(0, 0, 145, 21);
    // activated fires when the user picks an entry, not when code sets the index, so SetItemIndex
    // does not run OnChange.
    QObject::connect(&Combo(Internals().widget.get()), qOverload<int>(&QComboBox::activated), [this](int) {
        if (OnChange) OnChange(this);
    });
}

std::vector<std::string> TComboBox::Items() const {
    std::vector<std::string> out;
    const QComboBox& c = Combo(Internals().widget.get());
    for (int i = 0; i < c.count(); ++i) out.push_back(c.itemText(i).toStdString());
    return out;
}

void TComboBox::SetItems(const std::vector<std::string>& items) {
    ClearItems();
    // Qt makes the first item added to an empty combo box the current one, so a caller that wants
    // no selection must set the index to -1 afterwards.
    for (const auto& i : items) AddItem(i);
}

void TComboBox::AddItem(const std::string& item) { Combo(Internals().widget.get()).addItem(ToQt(item)); }
void TComboBox::ClearItems() { Combo(Internals().widget.get()).clear(); }
int TComboBox::ItemCount() const { return Combo(Internals().widget.get()).count(); }
int TComboBox::ItemIndex() const { return Combo(Internals().widget.get()).currentIndex(); }

void TComboBox::SetItemIndex(int value) {
    QComboBox& c = Combo(Internals().widget.get());
    // An index outside the list clears the selection, and Text() is then empty.
    c.setCurrentIndex(value >= 0 && value < c.count() ? value : -1);
}

std::string TComboBox::Text() const { return Combo(Internals().widget.get()).currentText().toStdString(); }

// Acts like a user's choice: OnChange is called here because setting the index does not raise
// activated. It runs even if the index stays the same.
void TComboBox::SelectItem(int index) {
    SetItemIndex(index);
    if (OnChange) OnChange(this);
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton() { SetBounds(0, 0, 23, 22); }

void TSpeedButton::SetCaption(const std::string& value) {
    caption_ = value;
    Invalidate();
}

void TSpeedButton::Paint() {
    TCanvas& c = Canvas();
    // down_ is set between MouseDown and MouseUp, and this flag is what turns it into the pressed
    // look.
    DrawFrameControl(c, ClientRect(), DFC_BUTTON, DFCS_BUTTONPUSH | (down_ ? DFCS_PUSHED : 0));
    c.Font = Font;
    c.Brush.Style = bsClear;
    const TSize s = c.TextExtent(caption_);
    c.TextOut((Width() - s.cx) / 2, (Height() - s.cy) / 2, caption_);
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // The state changes before the base class handles the press, so code run from there already
    // finds the button down.
    down_ = true;
    Invalidate();
    TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    down_ = false;
    Invalidate();
    TGraphicControl::MouseUp(button, shift, x, y);
}

// ---- TImage

TImage::TImage() { SetBounds(0, 0, 105, 105); }

bool TImage::LoadFromFile(const std::string& path) {
    // Loading goes into a local bitmap first, so a failed load returns false and leaves the
    // current picture as it was.
    TBitmap loaded;
    if (!loaded.LoadFromFile(path)) return false;
    picture_.SetSize(loaded.Width(), loaded.Height());
    picture_.Canvas().Draw(0, 0, loaded);
    picture_.Canvas().Release();
    Invalidate();
    return true;
}

void TImage::Paint() {
    // Until a picture is loaded there is nothing to draw, and what lies behind the image stays
    // visible.
    if (picture_.GetEmpty()) return;
    if (Stretch)
        Canvas().StretchDraw(ClientRect(), picture_);
    else
        Canvas().Draw(0, 0, picture_);
}

// ---- TNotebook

TNotebook::TNotebook(const std::vector<std::string>& pages) : names_(pages) {
    // The size must be set before the loop, which gives each page the notebook's width and height.
    SetBounds(0, 0, 150, 150);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto* page = new TPanel;
        page->ParentColor = true;
        page->SetParent(this);
        page->SetBounds(0, 0, Width(), Height());
        // Pages cover the same area, so the first alone starts out visible.
        page->SetVisible(i == 0);
        pages_.push_back(page);
    }
}

void TNotebook::SetPageIndex(int index) {
    // An index outside the pages is ignored and the current page stays; hiding the others first
    // would leave the notebook blank.
    if (index < 0 || index >= PageCount()) return;
    pageIndex_ = index;
    for (int i = 0; i < PageCount(); ++i) pages_[std::size_t(i)]->SetVisible(i == index);
}

void TNotebook::SetActivePage(const std::string& name) {
    auto it = std::find(names_.begin(), names_.end(), name);
    // Names and pages share one order, so a name's position is its page index. The first of
    // several equal names wins, and an unknown name changes nothing.
    if (it != names_.end()) SetPageIndex(int(it - names_.begin()));
}

void TNotebook::Resize() {
    // Hidden pages are resized too, so a page already fits when it is shown later.
    for (TPanel* p : pages_) p->SetBounds(0, 0, Width(), Height());
}
