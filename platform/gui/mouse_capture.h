#pragma once
// The mouse capture: one modal interaction at a time (moving a window by
// hand, sizing it, tracking a button) takes every mouse and keyboard input of
// the application until it lets go. While a capture is held, the controls'
// input entry points (TControl::MousePress ...) and the keys the platform
// delivers go to the capture's handler, with the pointer in screen
// coordinates; nothing else sees them.

#include "platform/gui/controls.h"

// Virtual key codes the captures look at.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;

class TCaptureHandler {
public:
    virtual ~TCaptureHandler() = default;
    // A button press; shift holds ssDouble for a double click.
    virtual void CaptureMouseDown(TMouseButton button, TShiftState shift, TPoint screen) {}
    virtual void CaptureMouseUp(TMouseButton button, TShiftState shift, TPoint screen) {}
    virtual void CaptureMouseMove(TShiftState shift, TPoint screen) {}
    virtual void CaptureKey(int key, bool down, TShiftState shift) {}
    // The capture was taken away: another capture began or its holder went.
    virtual void CaptureLost() {}
};

// Gives the capture to `handler` on behalf of `holder` (the previous holder
// loses it); ReleaseCapture ends it without CaptureLost.
void SetCapture(TControl* holder, TCaptureHandler* handler);
void ReleaseCapture();
// The control holding the capture, or null.
TControl* GetCapture();

// The pointer position last seen by the application (screen coordinates).
TPoint CursorPos();
// The modifier keys held now (ssShift, ssCtrl, ssAlt), as last seen in the
// input.
TShiftState KeyboardState();

// Key input as the platform delivers it; tests press keys through it. It
// goes to the capture when there is one, else to the control with the focus.
void KeyInput(int key, bool down, TShiftState shift);

// For the layer's own units.
TCaptureHandler* ActiveCapture();
void ForgetCapture(TControl* control);
void NoteMouseInput(TPoint screen, TShiftState shift);
