#pragma once
// The status line along the bottom of a window, and a progress bar.

#include <string>

#include "platform/gui/controls.h"

class TStatusBar : public TWinControl {
public:
    TStatusBar();
    std::string SimpleText() const;
    void SetSimpleText(const std::string& value);
};

class TProgressBar : public TWinControl {
public:
    TProgressBar();
    int Min() const;
    int Max() const;
    void SetRange(int min, int max);
    int Position() const;
    // Kept within Min..Max.
    void SetPosition(int value);
};
