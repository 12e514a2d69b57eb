#pragma once
// The hourglass during a recalculation. The chart calculation knows no screen: the
// user-interface layer installs the two hooks once; without them nothing happens.

using TShowHourglassHook = int (*)();  // shows the hourglass, returns the cursor before
using TRestoreCursorHook = void (*)(int cursor);

void SetBusyCursorHooks(TShowHourglassHook show, TRestoreCursorHook restore);

// Shows the hourglass for its lifetime and restores the previous cursor, also when
// an exception passes.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    int Previous = 0;
    bool Shown = false;
};
