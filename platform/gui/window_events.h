#pragma once
// Application-wide notifications about top-level windows, for code that
// follows other windows (floating tool windows follow their form): the
// application became active or inactive, a window was shown, hidden,
// minimised or restored.

#include <functional>

class TControl;

enum TWindowEvent { weActivateApp, weWindowPosChanged };

// `window` is the layer's control of the window concerned (null when the
// window is not one of the layer's).
using TWindowEventHandler = std::function<void(TWindowEvent kind, TControl* window)>;

// Installs the one handler of a kind; an empty handler removes it.
void SetWindowEventHandler(TWindowEvent kind, TWindowEventHandler handler);
