#include "astro/draw/text_fit.h"

#include <algorithm>

#include "platform/gui/canvas.h"

int FittedFontHeight(TCanvas& c, const std::string& text, int height, int width) {
    c.Font.Height = std::max(1, height);
    const int wide = c.TextWidth(text);
    if (wide > width && width > 0) c.Font.Height = std::max(1, int(c.Font.Height * double(width) / wide));
    // Glyph widths do not shrink in proportion at small sizes: step down until the text fits.
    while (c.Font.Height > 1 && c.TextWidth(text) > width) c.Font.Height = c.Font.Height - 1;
    return c.Font.Height;
}
