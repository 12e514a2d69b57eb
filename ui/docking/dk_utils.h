#pragma once
// Window helpers of the docking library: monitor work areas and the forms
// that hold windows.

#include "platform/gui/graphics.h"

class TControl;
class TForm;

// The primary monitor's work area, or the whole screen when it cannot be read.
TRect PrimaryWorkArea();
bool HasMultipleMonitors();
// The work area of the monitor nearest to a rectangle or point; the primary
// work area with one monitor.
TRect WorkAreaOfRect(const TRect& r);
TRect WorkAreaOfPoint(TPoint p);
// The outermost form holding a control (null when none).
TForm* FormOf(const TControl* control);
// Multiply, then divide, rounding to the nearest (halves away from zero);
// 0 when dividing by 0.
int MulDiv(int number, int numerator, int denominator);
