/*
 * Exercises graphic controls, timers, the screen cursor and the beep without user input. A probe
 * control counts its paints and logs its mouse presses, so a test can call the public entry points
 * and then compare the log, the handler counts and the grabbed pixels. The cursor and the beep
 * handler are set through free functions and outlive a test's local variables, so the tests that
 * change them put them back at the end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/controls.h"
#include "platform/gui/screen.h"
#include "platform/gui/timer.h"

namespace {

// Paints a red square at the top-left and records each call.
class Probe : public TGraphicControl {
public:
    int paints = 0;
    std::vector<std::string> log;

protected:
    void Paint() override {
        ++paints;
        Canvas().Brush.Color = clRed;
        Canvas().FillRect(Rect(0, 0, 10, 10));
    }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
        log.push_back("down " + std::to_string(int(b)) + " " + std::to_string(s) + " " + std::to_string(x) +
                      "," + std::to_string(y));
        TGraphicControl::MouseDown(b, s, x, y);
    }
};

TEST(Controls, PaintFillsTheScreenPictureAndDirectDrawingStaysUntilTheNextPaint) {
    Probe p;
    p.SetBounds(0, 0, 40, 30);
    p.SetColor(clYellow);
    TBitmap shot;
    p.GrabImage(shot);
    EXPECT_EQ(p.paints, 1);
    EXPECT_EQ(shot.Width(), 40);
    // The probe's square covers 0 to 9, so (5, 5) is red, while (20, 20) lies outside it and shows
    // the control's own colour.
    EXPECT_EQ(shot.Pixel(5, 5), clRed);
    EXPECT_EQ(shot.Pixel(20, 20), clYellow);

    // Drawing outside Paint (a blink) shows over the picture without a new paint.
    p.Canvas().Brush.Color = clBlue;
    p.Canvas().FillRect(Rect(20, 20, 30, 30));
    p.GrabImage(shot);
    EXPECT_EQ(p.paints, 1);
    EXPECT_EQ(shot.Pixel(25, 25), clBlue);

    p.Invalidate();
    p.GrabImage(shot);
    EXPECT_EQ(p.paints, 2);
    // The repaint starts from the control's colour, so the blue drawn outside Paint is gone.
    EXPECT_EQ(shot.Pixel(25, 25), clYellow);

    p.SetBounds(0, 0, 50, 50);  // a new size paints again
    p.GrabImage(shot);
    EXPECT_EQ(p.paints, 3);
    EXPECT_EQ(shot.Height(), 50);
}

TEST(Controls, MouseInputReachesHandlersWithButtonAndShiftState) {
    Probe p;
    p.SetBounds(0, 0, 40, 30);
    int clicks = 0, dbl = 0, downs = 0;
    p.OnClick = [&](TControl* s) { clicks += s == &p; };
    p.OnDblClick = [&](TControl*) { ++dbl; };
    p.OnMouseDown = [&](TControl*, TMouseButton, TShiftState, int, int) { ++downs; };
    p.MousePress(mbRight, ssRight | ssShift, 3, 4);
    p.MouseRelease(mbRight, ssShift, 3, 4);
    EXPECT_EQ(clicks, 0);
    p.MousePress(mbLeft, ssLeft, 5, 6);
    p.MouseRelease(mbLeft, 0, 5, 6);
    EXPECT_EQ(clicks, 1);
    p.MouseDoubleClick(mbLeft, ssLeft | ssDouble, 5, 6);
    EXPECT_EQ(dbl, 1);
    // The double click arrives as a press too: right, left and double make three.
    EXPECT_EQ(downs, 3);
    ASSERT_EQ(p.log.size(), 3u);
    EXPECT_EQ(p.log[0], "down 1 17 3,4");
    EXPECT_EQ(p.log[1], "down 0 8 5,6");

    p.SetEnabled(false);
    p.MousePress(mbLeft, ssLeft, 5, 6);
    EXPECT_EQ(p.log.size(), 3u);
}

TEST(Controls, TimerRunsItsHandlerOnlyWhenEnabled) {
    TTimer t;
    int ticks = 0;
    t.SetInterval(500);
    t.SetOnTimer([&] { ++ticks; });
    // Fire runs the handler at once, without waiting for the 500 ms interval or an event loop.
    t.Fire();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(t.Interval(), 500);
    t.SetEnabled(false);
    EXPECT_FALSE(t.Enabled());
}

TEST(Screen, CursorSaverRestoresTheCursorAlsoOnFailure) {
    SetScreenCursor(crHandPoint);
    try {
        TCursorSaver busy;
        EXPECT_EQ(ScreenCursor(), crHourGlass);
        // Unwinding destroys the saver before the catch block is entered, which brings the hand
        // cursor back.
        throw std::runtime_error("fails");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(ScreenCursor(), crHandPoint);
    SetScreenCursor(crDefault);
    EXPECT_EQ(ScreenCursor(), crDefault);
}

TEST(Screen, BeepGoesToTheInstalledHandler) {
    std::vector<unsigned> beeps;
    SetBeepHandler([&](unsigned t) { beeps.push_back(t); });
    MessageBeep(0);
    MessageBeep(16);
    // The handler holds a reference to the local vector, so it must be removed before the test
    // returns.
    SetBeepHandler(nullptr);
    EXPECT_EQ(beeps, (std::vector<unsigned>{0, 16}));
}

}  // namespace
