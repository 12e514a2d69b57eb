/*
 * Keeps a preferred client size and answers the layout questions of the base class from it.
 * BeforeSizeChange records the size; GetDockedThickness and LayoutControls return it, moving no
 * control. Without a parent the whole window counts as client area.
 */
#include "ui/docking/dk_tool_window.h"

TDkToolWindow::TDkToolWindow() : TDkCustomToolWindow(true, true, true) { SetBounds(0, 0, 32, 32); }

int TDkToolWindow::ClientAreaWidth() const { return Parent() ? ClientWidth() : Width(); }

int TDkToolWindow::ClientAreaHeight() const { return Parent() ? ClientHeight() : Height(); }

void TDkToolWindow::SetClientAreaSize(int width, int height) {
    if (!Parent()) {
        SetBounds(Left(), Top(), width, height);
        return;
    }
    SetBounds(Left(), Top(), width + Width() - ClientWidth(), height + Height() - ClientHeight());
}

int TDkToolWindow::GetDockedThickness(TDockKind kind) {
    return kind == dkVertical ? preferredClientWidth_ : preferredClientHeight_;
}

TSize TDkToolWindow::GetMinClientSize() { return TSize{MinClientWidth, MinClientHeight}; }

TSize TDkToolWindow::LayoutControls(bool, TDockKind, TDkDock*) {
    return TSize{preferredClientWidth_, preferredClientHeight_};
}

// The frame is taken off as measured before the change: window 110, client 100 and a new width of
// 150 give 140.
void TDkToolWindow::BeforeSizeChange(int newWidth, int newHeight) {
    preferredClientWidth_ = newWidth;
    preferredClientHeight_ = newHeight;
    if (Parent()) {
        preferredClientWidth_ += ClientWidth() - Width();
        preferredClientHeight_ += ClientHeight() - Height();
    }
}
