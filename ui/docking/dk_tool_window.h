#pragma once
// A plain bar whose child controls the application places itself. It keeps
// a preferred client size: its thickness on a dock and its size when
// floating; a floating one can be sized at its edges and corners.

#include "ui/docking/dk_custom_tool_window.h"

class TDkToolWindow : public TDkCustomToolWindow {
public:
    TDkToolWindow();

    int ClientAreaWidth() const;
    void SetClientAreaWidth(int value) { SetClientAreaSize(value, ClientAreaHeight()); }
    int ClientAreaHeight() const;
    void SetClientAreaHeight(int value) { SetClientAreaSize(ClientAreaWidth(), value); }
    void SetClientAreaSize(int width, int height);
    int MinClientWidth = 32;
    int MinClientHeight = 32;
    using TDkCustomToolWindow::Resizable;
    void SetResizable(bool value) { TDkCustomToolWindow::SetResizable(value); }

    int PreferredClientWidth() const { return preferredClientWidth_; }
    int PreferredClientHeight() const { return preferredClientHeight_; }

    int GetDockedThickness(TDockKind kind) override;
    TSize GetMinClientSize() override;
    TSize LayoutControls(bool moveControls, TDockKind previous, TDkDock* dock) override;
    void BeforeSizeChange(int newWidth, int newHeight) override;

private:
    int preferredClientWidth_ = 0;
    int preferredClientHeight_ = 0;
};
