#pragma once
// System metrics: the sizes of window frames and captions, and the caption
// settings. They are fixed values, the same on every machine (a classic
// desktop), so window geometry does not depend on the desktop it runs on.

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFIXEDFRAME = 7;
constexpr int SM_CYFIXEDFRAME = 8;
constexpr int SM_CXSIZEFRAME = 32;
constexpr int SM_CYSIZEFRAME = 33;
constexpr int SM_CYSMCAPTION = 51;
constexpr int SM_CMONITORS = 80;

// The metric's value; 0 for an index not listed above.
int GetSystemMetrics(int index);

// Controls of the newer style are in use (small captions keep their height).
bool NewStyleControls();
// Captions are filled with a gradient from the caption colour to its
// gradient colour.
bool GradientCaptions();
