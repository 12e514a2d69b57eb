#pragma once
// Forms: the top-level windows that hold the other controls.

#include <string>

#include "platform/gui/controls.h"

enum TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TWinControl {
public:
    // A form starts hidden.
    TForm();

    std::string Caption() const;
    void SetCaption(const std::string& value);

    // Shows the form and makes it the active window, so that its controls can
    // take the keyboard focus.
    void Show();
    void Hide() { SetVisible(false); }

    TWindowState WindowState() const;
    void SetWindowState(TWindowState value);
};

// True while one of the application's windows is the active window.
bool ApplicationActive();
// Input as the platform delivers it: another program's window takes the
// activation, so the application has no active window (tests use it).
void DeactivateApplication();
