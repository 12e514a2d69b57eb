/*
 * Passes arrow keys and double clicks on to OnToggle, testing it at each event, so an owner may
 * set it after construction.
 */
#include "ui/interp/toggle_edit.h"

TToggleEdit::TToggleEdit() {
    OnDblClick = [this](TControl* sender) { DoubleClicked(sender); };
}

void TToggleEdit::KeyDown(int& key, TShiftState shift) {
    if ((key == VK_UP || key == VK_DOWN) && OnToggle) {
        OnToggle(this);
        key = 0;
        return;
    }
    TEdit::KeyDown(key, shift);
}

void TToggleEdit::DoubleClicked(TControl*) {
    if (OnToggle) OnToggle(this);
}
