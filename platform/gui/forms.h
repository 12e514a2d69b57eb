#pragma once
// Forms: the top-level windows that hold the other controls.

#include <string>
#include <vector>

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

    // Moves and shrinks a window of its own in normal state until its frame
    // (title bar and borders included) lies inside the free area of its
    // screen; a window without a size takes that whole area. The window
    // manager tells a changed frame (a window restored from maximised) only
    // later, so for two seconds each change of the frame does it once more.
    void KeepOnScreen();

    TWindowState WindowState() const;
    void SetWindowState(TWindowState value);

    // A scaled form grows with the desktop's dialog font before it is first
    // shown (form_scaling.h); dialogs are scaled, other forms lay themselves out.
    bool Scaled = false;

private:
    bool scaleApplied_ = false;
    void ClampToScreen();
};

// The form the user works in: the one holding the keyboard focus (a child
// window inside another form counts as itself), else the active window; null
// when no form of the application is active.
TForm* ActiveForm();
// The forms shown on the screen now, top-level or inside another window.
std::vector<TForm*> ShownForms();
// True while one of the application's windows is the active window.
bool ApplicationActive();
// Input as the platform delivers it: another program's window takes the
// activation, so the application has no active window (tests use it).
void DeactivateApplication();
