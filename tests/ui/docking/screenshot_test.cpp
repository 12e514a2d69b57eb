// Pictures of docks and bars, saved as PNG files in the test's folder
// (docked.png, floating.png) to be looked at; a few pixels are checked.
#include "docking_fixture.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/std_controls.h"

namespace {

class ScreenshotTest : public DockingTest {
protected:
    void SetUp() override {
        DockingTest::SetUp();
        form->SetCaption("Docking");
        top = AddDock(dpTop, BoundLineBit(blTop) | BoundLineBit(blBottom));
        left = AddDock(dpLeft);
        main = AddToolbar(top, {{24, 24}, {24, 24}, {24, 24}, {6, 24}, {24, 24}, {24, 24}});
        main->SetCaption("Zid Divuviva");
        second = AddToolbar(top, {{24, 24}, {24, 24}, {24, 24}}, 0, 250);
        second->SetCaption("Charts");
        TColor colors[] = {clRed, clGreen, clBlue, clBtnFace, clYellow, clTeal, clMaroon, clNavy, clOlive};
        int i = 0;
        for (TDkToolbar* bar : {main, second})
            for (TControl* c : bar->ControlOrder()) c->SetColor(colors[i++ % 9]);
        right = AddDock(dpRight);
        side = AddToolbar(right, {{24, 24}, {24, 24}});
        side->SetCloseButtonWhenDocked(true);
        tool = AddToolWindow(left, 90, 150);
        tool->SetCaption("Topic buttons of the couple");
        auto* label = new TLabel;
        label->SetCaption("Topics");
        label->SetBounds(8, 8, 70, 20);
        label->SetParent(tool);
    }

    static void Save(TBitmap& b, const char* name) { EXPECT_TRUE(b.SaveToFile(name)); }

    TDkDock* top = nullptr;
    TDkDock* left = nullptr;
    TDkToolbar* main = nullptr;
    TDkToolbar* second = nullptr;
    TDkDock* right = nullptr;
    TDkToolbar* side = nullptr;
    TDkToolWindow* tool = nullptr;
};

}  // namespace

TEST_F(ScreenshotTest, DockedBarsShowBorderHandleAndBoundLines) {
    TBitmap shot;
    form->GrabImage(shot);
    Save(shot, "docked.png");
    ASSERT_EQ(shot.Width(), 600);
    // Bound lines: shadow on top, highlight at the bottom of the dock.
    EXPECT_EQ(shot.Pixel(300, 0), ColorToRGB(clBtnShadow));
    EXPECT_EQ(shot.Pixel(590, top->Height() - 1), ColorToRGB(clBtnHighlight));
    // The toolbar's raised border and the first grip bar of its handle.
    TPoint m = Point(main->Left(), main->Top() + 1);
    EXPECT_EQ(shot.Pixel(m.X, m.Y + 5), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(shot.Pixel(m.X + main->Width() - 1, m.Y + 5), ColorToRGB(clBtnShadow));
    EXPECT_EQ(shot.Pixel(m.X + 4, m.Y + 10), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(shot.Pixel(m.X + 6, m.Y + 10), ColorToRGB(clBtnShadow));
    // The tool window's handle lies across its top on the left dock.
    TPoint t = Point(tool->Left(), top->Height() + tool->Top());
    EXPECT_EQ(shot.Pixel(t.X + 20, t.Y + 4), ColorToRGB(clBtnHighlight));
}

TEST_F(ScreenshotTest, FloatingBarsShowFrameCaptionAndCloseButton) {
    main->SetDockedTo(nullptr);
    main->SetBounds(300, 300, main->Width(), main->Height());
    main->SetFloatWrapWidth(90);
    tool->SetDockedTo(nullptr);
    tool->SetBounds(520, 160, 140, tool->Height());
    TBitmap desktop(800, 600);
    desktop.Canvas().Brush = TBrush{clBackground, bsSolid};
    desktop.Canvas().FillRect(Rect(0, 0, 800, 600));
    TBitmap shot;
    form->GrabImage(shot);
    TRect f = form->WindowRect();
    desktop.Canvas().Draw(f.Left, f.Top, shot);
    for (TDkCustomToolWindow* bar :
         {static_cast<TDkCustomToolWindow*>(main), static_cast<TDkCustomToolWindow*>(tool)}) {
        TBitmap b;
        bar->GrabImage(b);
        TRect w = bar->WindowRect();
        desktop.Canvas().Draw(w.Left, w.Top, b);
    }
    Save(desktop, "floating.png");
    // Caption bar: the active caption colour at its left end (the gradient
    // starts there), the close button's face at its right end.
    TRect w = tool->WindowRect();
    TRect caption = tool->CaptionRect();
    TColor start = desktop.Pixel(w.Left + caption.Left, w.Top + caption.Top + 1);
    TColor active = ColorToRGB(clActiveCaption);
    EXPECT_NEAR(GetBValue(start), GetBValue(active), 4);
    EXPECT_NEAR(GetRValue(start), GetRValue(active), 4);
    TRect close = tool->CloseButtonRect();
    EXPECT_EQ(desktop.Pixel(w.Left + close.Left + 3, w.Top + close.Top + 3), ColorToRGB(clBtnFace));
    // The raised outer frame.
    EXPECT_EQ(desktop.Pixel(w.Left, w.Top + 30), ColorToRGB(cl3DLight));
    EXPECT_EQ(desktop.Pixel(w.Right - 1, w.Top + 30), ColorToRGB(cl3DDkShadow));
}

TEST_F(DockingTest, DockAndBarsTileOneContinuousBackground) {
    // An 8 x 8 picture: red left half, blue right half, a green dot.
    TBitmap picture(8, 8);
    picture.Canvas().Brush = TBrush{clRed, bsSolid};
    picture.Canvas().FillRect(Rect(0, 0, 4, 8));
    picture.Canvas().Brush = TBrush{clBlue, bsSolid};
    picture.Canvas().FillRect(Rect(4, 0, 8, 8));
    picture.Canvas().Brush = TBrush{clLime, bsSolid};
    picture.Canvas().FillRect(Rect(5, 2, 6, 3));
    ASSERT_TRUE(picture.SaveToFile("tile.png"));
    TDkDock* top = AddDock(dpTop, BoundLineBit(blTop));
    top->SetBackground("tile.png");
    TDkToolWindow* bar = AddToolWindow(top, 60, 30, 0, 43);
    auto expected = [&](int x, int y, bool transparent) {
        TColor c = picture.Pixel(x % 8, y % 8);
        return transparent && c == ColorToRGB(clRed) ? ColorToRGB(clBtnFace) : c;
    };
    for (bool transparent : {false, true}) {
        top->SetBackgroundTransparent(transparent);
        TBitmap shot;
        form->GrabImage(shot);
        if (transparent) shot.SaveToFile("background.png");
        // Points on the dock, on the bar's frame ring and in the bar's client area.
        int barLeft = bar->Left(), barTop = 1 + bar->Top();
        TPoint points[] = {{5, 3},
                           {300, 20},
                           {barLeft + 1, barTop + 10},
                           {barLeft + 20, barTop + 10},
                           {barLeft + 37, barTop + 3},
                           {barLeft + 50, barTop + 25}};
        for (TPoint p : points)
            EXPECT_EQ(shot.Pixel(p.X, p.Y), expected(p.X, p.Y, transparent))
                << p.X << "," << p.Y << (transparent ? " transparent" : "");
        // The tiles stop at the client area: the bar's border stays.
        EXPECT_EQ(shot.Pixel(barLeft + bar->Width() - 1, barTop + 10), ColorToRGB(clBtnShadow));
        EXPECT_EQ(shot.Pixel(barLeft + 20, barTop + bar->Height() - 1), ColorToRGB(clBtnShadow));
    }
}
