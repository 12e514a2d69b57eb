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
