#pragma once
// TmnuBtn: a speed button that can be bound to a menu item. Its click also
// clicks the item; its Down and Enabled states can be mirrored on the item's
// check mark and enabled state. Without an item it is a plain speed button.
// A flat button shows its frame only while down.

#include <string>

#include "platform/gui/menus.h"
#include "platform/gui/text_controls.h"

class TmnuBtn : public TSpeedButton {
public:
    TmnuBtn();

    bool Down() const { return down_; }
    void SetDown(bool value);
    bool Enabled() const { return TSpeedButton::Enabled(); }
    void SetEnabled(bool value);
    TMenuItem* MenuItem = nullptr;
    bool SyncDown = false;
    bool SyncEnabled = false;
    bool Flat = true;
    // Sticky buttons stay down after a click (Down toggles), as the check
    // mark of their item does.
    bool AllowAllUp = false;
    // The button's picture: a character in a font of its own (the program's
    // symbol fonts hold the pictures), drawn centred.
    std::string Glyph;
    TFont GlyphFont;

    void Click() override;

protected:
    void Paint() override;

private:
    bool down_ = false;
};
