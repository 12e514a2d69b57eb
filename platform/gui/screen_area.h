#pragma once
// The part of the screen that windows may cover.

#include "platform/gui/graphics.h"

// The work area of the primary screen (without panels and docks); an empty
// rectangle when there is no screen.
TRect ScreenWorkArea();
