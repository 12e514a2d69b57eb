#pragma once
// Monitors and their work areas (the screen without task bars), in screen
// coordinates.

#include "platform/gui/graphics.h"

int MonitorCount();
// The work area of the primary monitor.
TRect PrimaryMonitorWorkArea();
// The work area of the monitor nearest to a point or rectangle.
TRect MonitorWorkAreaAt(TPoint p);
TRect MonitorWorkAreaAt(const TRect& r);
