#pragma once
// Laying out a window in code: a new control on its parent at given bounds.

#include "platform/gui/controls.h"

// A new control of type T on the parent at the given bounds; the parent owns it.
template <class T>
T* Place(TWinControl* parent, int left, int top, int width, int height) {
    T* control = new T();
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

// The same, with the control's Tag set.
template <class T>
T* Place(TWinControl* parent, int left, int top, int width, int height, int tag) {
    T* control = Place<T>(parent, left, top, width, height);
    control->Tag = tag;
    return control;
}
