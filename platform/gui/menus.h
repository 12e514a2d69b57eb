#pragma once
// Menus: items in a tree, the main menu bar of a form and pop-up menus.
//
// A TMenuItem owns the items added to it. A caption "-" makes a separator;
// "&" marks the access key. Click runs the menu-command hook (set by the
// program, see SetMenuCommandHook), then OnClick; a disabled or hidden item
// still runs them when clicked from code, as a button bound to it does.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"

class TMenuItem;
class QAction;
class QMenu;

using TMenuEvent = std::function<void(TMenuItem* sender)>;

class TMenuItem {
public:
    explicit TMenuItem(const std::string& caption = {}, const std::string& name = {});
    ~TMenuItem();
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;

    std::string Name;
    int Tag = 0;
    TMenuEvent OnClick;

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    // "Ctrl+C" and the like; empty for none.
    void SetShortCut(const std::string& keys);

    // Adds an item (owned from now on) and returns it.
    TMenuItem* Add(TMenuItem* item);
    TMenuItem* Add(const std::string& caption, const std::string& name = {});
    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int index) const { return items_[std::size_t(index)].get(); }
    // The item of that name here or below (null when none).
    TMenuItem* Find(const std::string& name);
    // Removes and frees every item below this one.
    void Clear();
    TMenuItem* Parent() const { return parent_; }

    // The user's or a program's click.
    void Click();

    // Inside the layer: the platform action and, for items with items, its menu.
    QAction* Action() const { return action_; }
    QMenu* SubMenu();

private:
    std::string caption_;
    bool checked_ = false, enabled_ = true, visible_ = true;
    TMenuItem* parent_ = nullptr;
    std::vector<std::unique_ptr<TMenuItem>> items_;
    QAction* action_;
    QMenu* menu_ = nullptr;
};

// Runs before every menu command (the program's message hook).
void SetMenuCommandHook(std::function<void()> hook);

// The menu bar along the top of a form.
class TMainMenu : public TWinControl {
public:
    TMainMenu();
    ~TMainMenu() override;
    TMenuItem& Items() { return items_; }
    // Shows the items added since (call after building the tree).
    void Rebuild();
    // An item not shown in the bar whose shortcut works while the form is
    // active and the item enabled (owned by the menu; the menu must be
    // placed in its form first).
    TMenuItem* AddAction(TMenuItem* item);

private:
    TMenuItem items_;
    TMenuItem actions_;
};

// A menu that opens at a screen point.
class TPopupMenu {
public:
    TPopupMenu();
    ~TPopupMenu();
    TMenuItem& Items() { return items_; }
    bool AutoPopup = true;
    // Opens at the screen point and returns at once.
    void Popup(int x, int y);
    // True while it is open.
    bool Showing() const;

private:
    TMenuItem items_;
};
