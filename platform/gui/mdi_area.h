#pragma once
// The area of a main window that holds its child windows.

#include "platform/gui/controls.h"

class TMdiArea : public TWinControl {
public:
    TMdiArea();
    int MDIChildCount() const;
    void Tile();  // side by side
    void Cascade();
    void MinimizeAll();
    void RestoreAll();
};
