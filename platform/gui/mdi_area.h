#pragma once
// The area of a main window that holds its child windows. A form added to
// it lives in a frame of the area: its Left and Top are then in the area's
// client coordinates, its Width and Height those of its client, and its
// caption and window state are the frame's. Closing the frame hides the
// form; destroying the form removes its frame.

#include "platform/gui/controls.h"

class TForm;

class TMdiArea : public TWinControl {
public:
    TMdiArea();
    ~TMdiArea() override;
    int MDIChildCount() const;
    // The child windows, first the one created first.
    TForm* MDIChildren(int index) const;
    // The active child window (null when none is).
    TForm* ActiveMDIChild() const;
    // Makes the form a child window of the area (nothing when it is one).
    void AddChild(TForm& form);
    // Moves and shrinks a child window in normal state until its frame lies
    // inside the client of the area that holds it (as far as the area's size
    // allows); a form that is no child window stays as it is.
    static void KeepInside(TForm& form);
    // Side by side, each visible child window in a place of its own: none
    // overlaps another, the area scrolls where minimum sizes need more room.
    void Tile();
    void Cascade();
    void MinimizeAll();
    void RestoreAll();
};
