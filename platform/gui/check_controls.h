#pragma once
// Check boxes, radio buttons and bitmap buttons, drawn by the platform.

#include <string>

#include "platform/gui/std_controls.h"

class TCheckBox : public TWinControl {
public:
    TCheckBox();
    std::string Caption() const;
    void SetCaption(const std::string& value);
    bool Checked() const;
    // Setting the state runs OnClick when it changes.
    void SetChecked(bool value);
    // The user's click: toggles the state (OnClick runs) and takes the focus (OnEnter first).
    void Click() override;
    TNotifyEvent OnEnter;
};

// Radio buttons of one parent exclude each other.
class TRadioButton : public TWinControl {
public:
    TRadioButton();
    std::string Caption() const;
    void SetCaption(const std::string& value);
    bool Checked() const;
    void SetChecked(bool value);
};

// A push button that shows its caption in its own Font.
class TBitBtn : public TButton {
public:
    TBitBtn() = default;
    // Shows Font on the button (after Font changed).
    void FontChanged();
};
