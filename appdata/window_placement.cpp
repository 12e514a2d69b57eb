/*
 * Converts window placements between settings text, a plain record and a live form. Parsing falls
 * back to a default rectangle fitted to the screen, capturing reads a form into the record, and
 * restoring applies the record to a form.
 */
#include "appdata/window_placement.h"

#include <algorithm>
#include <cstdlib>

#include "astro/text_helpers.h"
#include "platform/base/conversions.h"
#include "platform/gui/forms.h"

TWindowPlacement ParseWindowPlacementText(const std::string& text, bool defaultSet, const TRect& defaultRect,
                                          int screenWidth, int screenHeight) {
    TWindowPlacement p;
    p.Set = defaultSet;
    p.Left = std::abs(defaultRect.Left);
    p.Top = std::abs(defaultRect.Top);
    // A negative Right is a gap to the screen's right edge, otherwise it is the width itself. With
    // screen width 1000, Left 10 and Right -20 the width is 970. Bottom works likewise for the
    // height.
    p.Width = defaultRect.Right >= 0 ? defaultRect.Right : screenWidth - p.Left - std::abs(defaultRect.Right);
    p.Height =
        defaultRect.Bottom >= 0 ? defaultRect.Bottom : screenHeight - p.Top - std::abs(defaultRect.Bottom);
    if (std::count(text.begin(), text.end(), ',') != 4) return p;
    TWindowPlacement read;
    // This order must match FormatWindowPlacementText.
    int* parts[] = {&read.Left, &read.Top, &read.Width, &read.Height, &read.State};
    size_t start = 0;
    for (int* part : parts) {
        const size_t comma = text.find(',', start);
        *part = StrToIntOrZero(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // After the last part comma is npos and start wraps to 0, but the loop has ended and does
        // not use it.
        start = comma + 1;
    }
    // A negative size is no placement a window can take (a file written
    // without a screen holds one): the defaults stand.
    if (read.Width < 0 || read.Height < 0) return p;
    read.Set = true;
    return read;
}

std::string FormatWindowPlacementText(const TWindowPlacement& p) {
    return IntToStr(p.Left) + "," + IntToStr(p.Top) + "," + IntToStr(p.Width) + "," + IntToStr(p.Height) +
           "," + IntToStr(p.State);
}

TWindowPlacement CaptureWindowPlacement(const TForm* form, const TWindowPlacement& current) {
    TWindowPlacement p = current;
    if (!form) {
        p.Set = false;
        return p;
    }
    p.State = form->WindowState();
    p.Set = true;
    // A maximized or minimized form keeps the earlier bounds, so its normal size is not lost.
    if (p.State == wsNormal) {
        p.Left = form->Left();
        p.Top = form->Top();
        p.Width = form->Width();
        p.Height = form->Height();
    }
    return p;
}

TWindowPlacement RestoreWindowPlacement(TForm& form, const TWindowPlacement& placement) {
    // A form already maximized as wanted is left alone, since setting bounds would disturb it.
    if (!(placement.State == wsMaximized && form.WindowState() == wsMaximized)) {
        form.SetBounds(placement.Left, placement.Top, placement.Width, placement.Height);
        // A state outside the known range, possible as the text is not checked for it, opens as a
        // normal window.
        const int state =
            placement.State >= wsNormal && placement.State <= wsMaximized ? placement.State : wsNormal;
        form.SetWindowState(static_cast<TWindowState>(state));
    }
    TWindowPlacement p = placement;
    p.Set = true;
    return p;
}
