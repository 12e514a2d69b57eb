#pragma once
// The screen cursor and the system beep.

#include <functional>

enum TCursor : int {
    crDefault = 0,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crSizeNESW = -6,
    crSizeNS = -7,
    crSizeNWSE = -8,
    crSizeWE = -9,
    crHourGlass = -11,
    crDrag = -12,
    crNoDrop = -13,
    crNo = -18,
    crHandPoint = -21,
};

// The cursor shown over the whole application (crDefault: each control's own).
TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);

// Shows the hourglass for the lifetime of the object and puts back the cursor
// that was set before, also when an exception passes.
class TCursorSaver {
public:
    explicit TCursorSaver(TCursor cursor = crHourGlass);
    ~TCursorSaver();
    TCursorSaver(const TCursorSaver&) = delete;
    TCursorSaver& operator=(const TCursorSaver&) = delete;

private:
    TCursor saved_;
};

// Sounds the system beep of the given type (0 default, 16 error).
void MessageBeep(unsigned type);
// Replaces the beep (tests count beeps); an empty handler restores the sound.
void SetBeepHandler(std::function<void(unsigned type)> handler);
