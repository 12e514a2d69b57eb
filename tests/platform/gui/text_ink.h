#pragma once
// Test helper: the inked pixels of a text drawn in a face, as a fingerprint
// of '#' (ink) and '.' (white), so two drawings can be compared.
#include <string>

#include "platform/gui/bitmap.h"

inline std::string TextInk(const std::string& face, const std::string& text) {
    TBitmap bmp(60, 40);
    TCanvas& c = bmp.Canvas();
    c.Font.Name = face;
    c.Font.Height = 30;
    c.Font.Color = clBlack;
    c.Brush.Style = bsClear;
    c.TextOut(2, 2, text);
    c.Release();
    std::string ink;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) ink += bmp.Pixel(x, y) == clWhite ? '.' : '#';
    return ink;
}
