#pragma once
// Forms are laid out in the design's pixels, measured against the design's
// dialog font: an 8-point sans serif at 96 dots per inch, whose letters are
// 5.7 pixels wide on average and whose lines are 13 pixels high. Where the
// desktop's dialog font is larger, a form grows by the ratio of that font's
// metrics to the design font's, across by the letter widths and down by the
// line heights, once, before it is first shown; a smaller font leaves the
// design as it stands. Positions and sizes are multiplied and rounded, so a
// control that fits its parent in the design fits it scaled.

#include "platform/gui/controls.h"

struct TFormScale {
    double X = 1.0;
    double Y = 1.0;
};

// The ratio of the dialog font the controls are drawn in to the design font
// (each at least 1).
TFormScale DesktopFontScale();

// The height in pixels of the characters of the desktop's dialog font (as a
// TFont's negative Height): the least size at which a window's own drawn
// texts, glyphs and numbers stay legible.
int InterfaceFontPixelHeight();

// Scales the bounds of every control placed in `root`, at every depth, and
// root's own size; root stays where it is.
void ScaleControls(TWinControl& root, TFormScale scale);

// The width and height that the caption of a natively drawn control (label,
// button, check box, radio button, group box) takes in the font it is drawn
// in, with the room the control's own decoration (check mark, frame, button
// border) needs; (0, 0) for other controls and empty captions.
TSize CaptionExtent(const TControl& control);
