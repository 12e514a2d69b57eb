#pragma once
// TToggleEdit: a one-line edit that asks its owner to switch its text when
// the Up or Down arrow is pressed or it is double-clicked (OnToggle). While
// OnToggle is set the arrows go no further; without it the edit behaves as
// a plain one.

#include "platform/gui/std_controls.h"

class TToggleEdit : public TEdit {
public:
    TToggleEdit();
    TNotifyEvent OnToggle;

protected:
    void KeyDown(int& key, TShiftState shift) override;

private:
    void DoubleClicked(TControl* sender);
};
