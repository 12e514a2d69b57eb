#pragma once
// The standard controls the platform draws itself: one-line edits, labels and
// push buttons. Texts are UTF-8.

#include <functional>
#include <string>

#include "platform/gui/controls.h"

// A key typed into a control; setting it to 0 drops the key.
using TKeyPressEvent = std::function<void(TControl* sender, char& key)>;

// A one-line edit.
class TEdit : public TWinControl {
public:
    TEdit();
    ~TEdit() override;
    std::string Text() const;
    void SetText(const std::string& value);
    // At most this many characters (0: no limit).
    void SetMaxLength(int value);
    // Runs after every change of the text, by the user or by SetText.
    TNotifyEvent OnChange;
    TNotifyEvent OnExit;  // when the edit loses the focus
    TKeyPressEvent OnKeyPress;
    // Input as the platform delivers it: types one character (through
    // OnKeyPress) at the end of the text; leaving the edit.
    void TypeKey(char key);
    void Exit();
    // A character other than 0 is shown in place of every character typed.
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char value);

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
};

// A frame with a caption around other controls.
class TGroupBox : public TWinControl {
public:
    TGroupBox();
    std::string Caption() const;
    void SetCaption(const std::string& value);
};
