#pragma once
// The standard controls the platform draws itself: one-line edits, labels and
// push buttons. Texts are UTF-8.

#include <functional>
#include <string>

#include "platform/gui/controls.h"

// A key typed into a control; setting it to 0 drops the key.
using TKeyPressEvent = std::function<void(TControl* sender, char& key)>;
// A key pressed in a control (virtual key code; setting it to 0 drops the key).
using TKeyDownEvent = std::function<void(TControl* sender, int& key, TShiftState shift)>;
constexpr int VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36;
constexpr int VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;
// "+" and "-" of the number pad and of the main keys.
constexpr int VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_OEM_PLUS = 0xBB, VK_OEM_MINUS = 0xBD;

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
    TKeyDownEvent OnKeyDown;
    // Input as the platform delivers it: types one character (through
    // OnKeyPress) at the end of the text; leaving the edit; a key pressed
    // (through KeyDown), answering whether it reached the edit.
    void TypeKey(char key);
    void Exit();
    bool PressKey(int key, TShiftState shift = 0);

protected:
    // A key pressed; the default runs OnKeyDown. A key set to 0 goes no further.
    virtual void KeyDown(int& key, TShiftState shift);

public:
    // A character other than 0 is shown in place of every character typed.
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char value);

private:
    char passwordChar_ = 0;

public:
    // The selected part of the text, in characters (length 0: the caret).
    // A typed key (TypeKey) replaces the selection; without one it goes to
    // the caret, which setting the text puts at the end.
    void SelectText(int start, int length);
    int SelStart() const;
    int SelLength() const;
};

// A caption as a label or a tab shows it: a single "&" marks the access key
// and is not shown, "&&" shows one "&".
std::string ShownCaption(const std::string& caption);

// A text on the parent's surface; it never takes the focus.
class TLabel : public TGraphicControl {
public:
    TLabel();
    std::string Caption() const;
    void SetCaption(const std::string& value);
    // Long captions break into lines at the label's width.
    bool WordWrap() const;
    void SetWordWrap(bool value);
};

// A push button; pressing it, by mouse or keyboard, runs Click and OnClick.
class TButton : public TWinControl {
public:
    TButton();
    std::string Caption() const;
    void SetCaption(const std::string& value);
    void Click() override;
    // The cancel button of its dialog: Escape in the dialog clicks it.
    bool Cancel = false;
    // The default button of its dialog: Enter in the dialog clicks it.
    bool Default = false;
};

// A frame with a caption around other controls.
class TGroupBox : public TWinControl {
public:
    TGroupBox();
    std::string Caption() const;
    void SetCaption(const std::string& value);
};
