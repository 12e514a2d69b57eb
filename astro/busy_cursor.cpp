#include "astro/busy_cursor.h"

namespace {
// The screen cursor is one per process; so are the hooks that reach it.
TShowHourglassHook ShowHook = nullptr;
TRestoreCursorHook RestoreHook = nullptr;
}  // namespace

void SetBusyCursorHooks(TShowHourglassHook show, TRestoreCursorHook restore) {
    ShowHook = show;
    RestoreHook = restore;
}

TBusyCursor::TBusyCursor() {
    if (ShowHook && RestoreHook) {
        Previous = ShowHook();
        Shown = true;
    }
}

TBusyCursor::~TBusyCursor() {
    if (Shown && RestoreHook) RestoreHook(Previous);
}
