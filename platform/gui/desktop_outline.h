#pragma once
// A frame drawn over the desktop, above every window, in a checkered pattern:
// the outline of a window being moved or sized by hand. It takes no input.

#include <memory>

#include "platform/gui/graphics.h"

class TDesktopOutline {
public:
    TDesktopOutline();
    ~TDesktopOutline();
    TDesktopOutline(const TDesktopOutline&) = delete;
    TDesktopOutline& operator=(const TDesktopOutline&) = delete;

    // Shows the frame of r (screen coordinates), `thickness` pixels wide,
    // in place of the one shown before; an empty r hides it.
    void Show(const TRect& r, int thickness);
    void Hide() { Show(TRect{}, 1); }
    // The rectangle shown now (empty when hidden).
    TRect Shown() const { return shown_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    TRect shown_;
};
