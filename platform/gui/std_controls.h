#pragma once
// The standard controls the platform draws itself: one-line edits, labels and
// push buttons. Texts are UTF-8.

#include <string>

#include "platform/gui/controls.h"

// A one-line edit.
class TEdit : public TWinControl {
public:
    TEdit();
    std::string Text() const;
    void SetText(const std::string& value);
    // A character other than 0 is shown in place of every character typed.
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char value);
    // Runs after every change of the text, by the user or by SetText.
    TNotifyEvent OnChange;

private:
    char passwordChar_ = 0;
};

// A text on the parent's surface; it never takes the focus.
class TLabel : public TGraphicControl {
public:
    TLabel();
    std::string Caption() const;
    void SetCaption(const std::string& value);
};

// A push button; pressing it, by mouse or keyboard, runs Click and OnClick.
class TButton : public TWinControl {
public:
    TButton();
    std::string Caption() const;
    void SetCaption(const std::string& value);
    void Click() override;
    // Clicking sets this result on the form holding the button (when not mrNone).
    int ModalResult = 0;
    // The button Enter presses, and the one Escape presses.
    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Cancel = false;

private:
    bool default_ = false;
};

// A frame with a caption around other controls.
class TGroupBox : public TWinControl {
public:
    TGroupBox();
    std::string Caption() const;
    void SetCaption(const std::string& value);
};
