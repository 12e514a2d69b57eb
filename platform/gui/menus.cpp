/*
 * Builds menus as a tree of items, each wrapping one QAction, with a QMenu made once an item needs
 * one. Platform clicks and shortcuts arrive through the action's triggered signal and end in
 * Click, the same path a call from code takes. The main menu copies the top level of its tree into
 * a QMenuBar on Rebuild, while a pop-up menu opens the QMenu of its root item.
 */
#include "platform/gui/menus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"

namespace {

// A function-local static exists from its first use, so the hook can be set at any point of
// program start.
std::function<void()>& CommandHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void SetMenuCommandHook(std::function<void()> hook) { CommandHook() = std::move(hook); }

TMenuItem::TMenuItem(const std::string& caption, const std::string& name) : Name(name) {
    EnsureGuiApplication();
    action_ = new QAction();
    QObject::connect(action_, &QAction::triggered, [this](bool) { Click(); });
    SetCaption(caption);
}

TMenuItem::~TMenuItem() {
    // Child items go first, so their actions leave the menu while it still exists; the menu then
    // goes before the action that refers to it.
    items_.clear();
    delete menu_;
    delete action_;
}

void TMenuItem::SetCaption(const std::string& value) {
    caption_ = value;
    // A separator shows no text; separators that meet collapse into one.
    action_->setSeparator(value == "-");
    action_->setText(value == "-" ? QString() : ToQt(value));
}

void TMenuItem::SetChecked(bool value) {
    checked_ = value;
    // Once checked, an item stays checkable: SetChecked(true) followed by SetChecked(false) leaves
    // an unchecked but checkable action.
    action_->setCheckable(value || action_->isCheckable());
    action_->setChecked(value);
}

void TMenuItem::SetEnabled(bool value) {
    enabled_ = value;
    action_->setEnabled(value);
}

void TMenuItem::SetVisible(bool value) {
    visible_ = value;
    action_->setVisible(value);
}

void TMenuItem::SetShortCut(const std::string& keys) { action_->setShortcut(QKeySequence(ToQt(keys))); }

QMenu* TMenuItem::SubMenu() {
    if (!menu_) {
        menu_ = new QMenu();
        menu_->setSeparatorsCollapsible(true);
        action_->setMenu(menu_);
    }
    return menu_;
}

TMenuItem* TMenuItem::Add(TMenuItem* item) {
    item->parent_ = this;
    items_.emplace_back(item);
    // The QMenu only shows the action and does not own it; the item deletes it in its destructor.
    SubMenu()->addAction(item->action_);
    return item;
}

TMenuItem* TMenuItem::Add(const std::string& caption, const std::string& name) {
    return Add(new TMenuItem(caption, name));
}

TMenuItem* TMenuItem::Find(const std::string& name) {
    // The search is depth first and starts with the item itself, so among equal names the first in
    // tree order wins.
    if (Name == name) return this;
    for (auto& item : items_)
        if (TMenuItem* found = item->Find(name)) return found;
    return nullptr;
}

void TMenuItem::Clear() {
    if (menu_) menu_->clear();
    items_.clear();
}

void TMenuItem::Click() {
    // A checked state the platform toggled on its own follows the program's.
    action_->setChecked(checked_);
    if (CommandHook()) CommandHook()();
    if (OnClick) OnClick(this);
}

TMainMenu::TMainMenu() : TWinControl(std::make_unique<Impl>(std::make_unique<QMenuBar>())) {
    Align = alTop;
    SetHeight(Internals().widget->sizeHint().height());
}

TMainMenu::~TMainMenu() = default;

void TMainMenu::Rebuild() {
    auto* bar = static_cast<QMenuBar*>(Internals().widget.get());
    // Emptying the bar first lets Rebuild be called repeatedly without showing items twice.
    bar->clear();
    for (int i = 0; i < items_.Count(); ++i) {
        TMenuItem* item = items_.Items(i);
        if (item->Count() > 0) item->SubMenu()->setTitle(ToQt(item->Caption()));
        bar->addAction(item->Action());
    }
    SetHeight(bar->sizeHint().height());
}

TMenuItem* TMainMenu::AddAction(TMenuItem* item) {
    actions_.Add(item);
    // window() is looked up now; a bar without a parent would be its own window and the shortcut
    // would be tied to the bar alone.
    Internals().widget->window()->addAction(item->Action());
    return item;
}

TPopupMenu::TPopupMenu() = default;
TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int x, int y) { items_.SubMenu()->popup(QPoint(x, y)); }

bool TPopupMenu::Showing() const { return const_cast<TMenuItem&>(items_).SubMenu()->isVisible(); }
