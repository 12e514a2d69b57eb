#pragma once
// Fitting a drawn text into the room a graph gives it.

#include <string>

class TCanvas;

// The canvas's font height, at most `height`, at which `text` is no wider
// than `width` (at least 1); the canvas is left at that height.
int FittedFontHeight(TCanvas& canvas, const std::string& text, int height, int width);
