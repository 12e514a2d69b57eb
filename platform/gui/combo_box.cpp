/*
 * Wraps a Qt combo box, which holds the items and the selection itself. A pick by the user arrives
 * through Qt's activated signal and runs OnChange; changes made by code do not emit that signal.
 */
#include "platform/gui/combo_box.h"

#include <QComboBox>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

namespace {
QComboBox& Combo(QWidget* w) { return *static_cast<QComboBox*>(w); }
std::unique_ptr<QWidget> NewCombo() {
    EnsureGuiApplication();
    return std::make_unique<QComboBox>();
}
}  // namespace

TComboBox::TComboBox() : TWinControl(std::make_unique<Impl>(NewCombo())) {
    SetBounds(0, 0, 145, 21);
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
    // Clearing drops the selection, and Qt then selects the first item added to an empty box, so a
    // filled list ends up with index 0.
    ClearItems();
    for (const auto& i : items) AddItem(i);
}

void TComboBox::AddItem(const std::string& item) {
    Combo(Internals().widget.get()).addItem(QString::fromUtf8(item.data(), qsizetype(item.size())));
}
void TComboBox::ClearItems() { Combo(Internals().widget.get()).clear(); }
int TComboBox::ItemCount() const { return Combo(Internals().widget.get()).count(); }
int TComboBox::ItemIndex() const { return Combo(Internals().widget.get()).currentIndex(); }

void TComboBox::SetItemIndex(int value) {
    QComboBox& c = Combo(Internals().widget.get());
    // An index out of range clears the selection: with 3 items, 3 becomes -1.
    c.setCurrentIndex(value >= 0 && value < c.count() ? value : -1);
}

std::string TComboBox::Text() const { return Combo(Internals().widget.get()).currentText().toStdString(); }

void TComboBox::SelectItem(int index) {
    SetItemIndex(index);
    // Setting the index from code emits no activated signal, so OnChange is run by hand, even when
    // the index stays the same.
    if (OnChange) OnChange(this);
}
