#pragma once
// A window placement of the settings file: whether it holds real values, the
// bounds in pixels and the window state (0 normal, 1 minimised, 2 maximised).
//
// Text form: "Left,Top,Width,Height,State" in decimal. A text is used only
// with exactly four commas; its numbers read as 0 when they do not parse.
// Any other text, and a text with a negative width or height, gives the
// defaults.

#include <string>

#include "platform/gui/graphics.h"

class TForm;

struct TWindowPlacement {
    bool Set = false;
    int Top = 0, Left = 0, Width = 0, Height = 0;
    int State = 0;
    friend bool operator==(const TWindowPlacement&, const TWindowPlacement&) = default;
};

// The defaults come from defaultRect: Left and Top its absolute values; Width
// its Right, or when that is negative screen width - |Left| - |Right|;
// Height likewise from Bottom; State 0; Set defaultSet.
TWindowPlacement ParseWindowPlacementText(const std::string& text, bool defaultSet, const TRect& defaultRect,
                                          int screenWidth, int screenHeight);
std::string FormatWindowPlacementText(const TWindowPlacement& placement);

// current with the form's window state and set; with a normal window also the
// form's bounds. Without a form: current, not set.
TWindowPlacement CaptureWindowPlacement(const TForm* form, const TWindowPlacement& current);
// The form takes the bounds and then the window state, unless both the form
// and the placement are maximised. Returns the placement, set.
TWindowPlacement RestoreWindowPlacement(TForm& form, const TWindowPlacement& placement);
