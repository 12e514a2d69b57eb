#pragma once
// Screen helpers of the chart windows.

#include "platform/gui/screen.h"

// Sets the screen cursor to the hourglass and returns the cursor set before;
// the caller restores it when done.
TCursor ShowHourglass();
// Lets the chart calculation show the hourglass on the screen while it works.
void InstallChartBusyCursor();
