#pragma once
// A shown form with docks on its edges, bars to put on them, and mouse and
// key input sent the way the platform delivers it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/mouse_capture.h"
#include "ui/docking/dk_dock.h"
#include "ui/docking/dk_tool_window.h"
#include "ui/docking/dk_toolbar.h"

// A coloured block standing for a toolbar button.
class TBlock : public TCustomControl {
public:
    TBlock(int width, int height, TColor color = clSilver) {
        SetBounds(0, 0, width, height);
        SetColor(color);
    }

protected:
    void Paint() override {
        TCanvas& c = Canvas();
        c.Brush = TBrush{clGray, bsSolid};
        c.FrameRect(Rect(0, 0, Width(), Height()));
    }
};

class DockingTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = new TForm;
        form->SetBounds(100, 80, 600, 400);
        form->Show();
    }
    void TearDown() override {
        if (GetCapture()) ReleaseCapture();
        delete form;
    }

    TDkDock* AddDock(TDockPosition position, TDockBoundLines lines = 0) {
        auto* dock = new TDkDock;
        dock->SetPosition(position);
        dock->SetBoundLines(lines);
        dock->SetParent(form);
        return dock;
    }

    // A toolbar holding blocks of the given sizes, placed on a dock.
    static TDkToolbar* AddToolbar(TDkDock* dock, const std::vector<TSize>& blocks, int row = 0,
                                  int pos = -1) {
        auto* bar = new TDkToolbar;
        bar->SetCaption("Toolbar");
        for (TSize s : blocks) (new TBlock(s.cx, s.cy))->SetParent(bar);
        bar->SetRowAndPos(row, pos);
        bar->SetParent(dock);
        return bar;
    }

    static TDkToolWindow* AddToolWindow(TDkDock* dock, int clientWidth, int clientHeight, int row = 0,
                                        int pos = -1) {
        auto* bar = new TDkToolWindow;
        bar->SetCaption("Tool window");
        bar->SetClientAreaSize(clientWidth, clientHeight);
        bar->SetRowAndPos(row, pos);
        bar->SetParent(dock);
        return bar;
    }

    // Mouse input at a screen point, sent through any control.
    static TPoint Local(TControl* via, TPoint screen) {
        TRect w = via->WindowRect();
        return Point(screen.X - w.Left, screen.Y - w.Top);
    }
    static void Press(TControl* via, TPoint screen, TShiftState shift = 0) {
        TPoint p = Local(via, screen);
        via->MousePress(mbLeft, shift | ssLeft, p.X, p.Y);
    }
    static void Move(TControl* via, TPoint screen, TShiftState shift = 0) {
        TPoint p = Local(via, screen);
        via->MouseMotion(shift | ssLeft, p.X, p.Y);
    }
    static void Release(TControl* via, TPoint screen, TShiftState shift = 0) {
        TPoint p = Local(via, screen);
        via->MouseRelease(mbLeft, shift, p.X, p.Y);
    }
    static void DoubleClick(TControl* via, TPoint screen) {
        TPoint p = Local(via, screen);
        via->MouseDoubleClick(mbLeft, ssLeft, p.X, p.Y);
        via->MouseRelease(mbLeft, 0, p.X, p.Y);
    }
    // Presses at a window point of the bar, moves to a screen point, releases.
    static void Drag(TDkCustomToolWindow* bar, TPoint grab, TPoint to, TShiftState shift = 0) {
        TRect w = bar->WindowRect();
        TPoint from = Point(w.Left + grab.X, w.Top + grab.Y);
        Press(bar, from, shift);
        Move(bar, Point((from.X + to.X) / 2, (from.Y + to.Y) / 2), shift);
        Move(bar, to, shift);
        Release(bar, to, shift);
    }

    TForm* form = nullptr;
};
