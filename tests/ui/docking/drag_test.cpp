// Moving bars by hand between docks, into new rows and off the docks; sizing
// floating windows; the close button. Input goes through the layer as the
// platform delivers it.
#include <string>
#include <vector>

#include "docking_fixture.h"
#include "platform/gui/screen.h"

namespace {

// A form (client at 100,80 on the screen, 600 x 400) with a top dock holding
// a tool window A and an empty left dock.
class DragTest : public DockingTest {
protected:
    // The base SetUp comes first because the docks need its form. The bar is 80 + 13 = 93 by 30 +
    // 4 = 34, so the top dock covers screen rows 80 to 113 and the left dock starts at 114.
    void SetUp() override {
        DockingTest::SetUp();
        top = AddDock(dpTop);
        left = AddDock(dpLeft);
        a = AddToolWindow(top, 80, 30, 0, 0);
    }
    // Screen coordinates, as the mouse helpers expect; Left and Top are relative to the parent and
    // would miss the target.
    TRect Screen(TControl* c) { return c->WindowRect(); }

    TDkDock* top = nullptr;
    TDkDock* left = nullptr;
    TDkToolWindow* a = nullptr;
};

}  // namespace

// A press on the handle starts a drag and collects the docks the bar may go to. They come as top,
// bottom, left, right although the bottom dock was created last. Escape must end each drag before
// the next press, since a press during a drag cancels it.
TEST_F(DragTest, CandidateDocksComeByPositionAndDockability) {
    TDkDock* right = AddDock(dpRight);
    TDkDock* bottom = AddDock(dpBottom);
    TRect w = Screen(a);
    Press(a, Point(w.Left + 5, w.Top + 15));
    EXPECT_EQ(a->DragCandidates(), (std::vector<TDkDock*>{top, bottom, left, right}));
    KeyInput(VK_ESCAPE, true, 0);
    a->DockableTo = DockPositionBit(dpTop) | DockPositionBit(dpRight);
    Press(a, Point(w.Left + 5, w.Top + 15));
    EXPECT_EQ(a->DragCandidates(), (std::vector<TDkDock*>{top, right}));
    KeyInput(VK_ESCAPE, true, 0);
    // This mode overrides DockableTo, which still allows the right dock: just the bar's present
    // dock remains.
    a->DockMode = dmCannotFloatOrChangeDocks;
    Press(a, Point(w.Left + 5, w.Top + 15));
    EXPECT_EQ(a->DragCandidates(), (std::vector<TDkDock*>{top}));
    KeyInput(VK_ESCAPE, true, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DragTest, DraggingToAnotherDockDocksThereAtTheOutline) {
    std::vector<std::string> log;
    a->OnDockChanged = [&](TDkCustomToolWindow*) { log.push_back("changed"); };
    TRect w = Screen(a);
    TPoint grab = Point(5, 15);
    Press(a, Point(w.Left + grab.X, w.Top + grab.Y));
    EXPECT_TRUE(a->DragInProgress());
    EXPECT_EQ(GetCapture(), a);
    Move(a, Point(100, 200));
    // The target is chosen while moving, before the button is released; the release carries out
    // what the outline showed.
    EXPECT_EQ(a->DragTarget(), left);
    // The outline has the docked size on the left dock (handle across the
    // top), placed so that the grab point keeps its place.
    EXPECT_EQ(a->DragOutline(), Bounds(95, 181, 84, 43));
    Release(a, Point(100, 200));
    EXPECT_FALSE(a->DragInProgress());
    EXPECT_EQ(GetCapture(), nullptr);
    // An empty outline means that nothing is being shown any more.
    EXPECT_TRUE(a->DragOutline().Width() == 0);
    EXPECT_EQ(a->DockedTo(), left);
    EXPECT_EQ(log, std::vector<std::string>{"changed"});
    EXPECT_EQ(a->DockRow(), 0);
    EXPECT_EQ(a->DockPos(), 181 - 114);  // below the top dock as it was then
    EXPECT_EQ(a->Top(), 67);
    EXPECT_EQ(a->Width(), 84);  // its client size stays: 80 x 30
    EXPECT_EQ(a->Height(), 43);
    // The emptied top dock shrinks to nothing, so the left dock moves up; the bar's position
    // within its own dock stays 67.
    EXPECT_EQ(top->Height(), 0);
    EXPECT_EQ(left->Width(), 84);
}

TEST_F(DragTest, DroppingOnTheBandAboveTheFirstRowOpensANewRow) {
    TDkToolWindow* b = AddToolWindow(top, 80, 30, 0, 300);
    TRect w = Screen(b);
    // The dock begins at screen row 80, so the pointer at 75 is already above it, and the drop
    // still counts as one into the band before row 0. The pointer's x does not change, which is
    // why the bar keeps its left position of 300.
    Drag(b, Point(5, 15), Point(w.Left + 5, 75));
    EXPECT_EQ(b->DockedTo(), top);
    EXPECT_EQ(b->DockRow(), 0);
    EXPECT_EQ(a->DockRow(), 1);
    EXPECT_EQ(b->Top(), 0);
    EXPECT_EQ(a->Top(), 34);
    EXPECT_EQ(b->Left(), 300);

    // Dropped in the middle of row 0 it joins that row.
    Drag(a, Point(5, 15), Point(100 + 20, 80 + 15));
    EXPECT_EQ(a->DockRow(), 0);
    EXPECT_EQ(b->DockRow(), 0);
    EXPECT_EQ(top->Height(), 34);
}

// A full-size bar cannot share a row. The drop gives it the row after the occupied one, so the bar
// already there keeps row 0, and the newcomer stretches from its docked size to the whole 600.
TEST_F(DragTest, AFullSizeBarDroppedIntoAnOccupiedRowGetsTheNextRow) {
    TDkToolWindow* f = AddToolWindow(left, 30, 30);
    f->SetFullSize(true);
    Drag(f, Point(15, 5), Point(100 + 300, 80 + 15));
    EXPECT_EQ(f->DockedTo(), top);
    EXPECT_EQ(a->DockRow(), 0);
    EXPECT_EQ(f->DockRow(), 1);
    EXPECT_EQ(f->Width(), 600);
}

// With Ctrl down no dock is a target, even with the pointer right over one. Key changes alone must
// recompute target and outline, because the user may press or release Ctrl with the mouse still.
TEST_F(DragTest, CtrlSuppressesDockingUntilReleased) {
    TRect w = Screen(a);
    TPoint over = Point(w.Left + 40, w.Top + 15);
    Press(a, Point(w.Left + 5, w.Top + 15), ssCtrl);
    Move(a, over, ssCtrl);
    EXPECT_EQ(a->DragTarget(), nullptr);
    TRect floating = a->DragOutline();
    EXPECT_EQ(floating.Width(), 80 + 8);  // the floating size: frame and caption
    EXPECT_EQ(floating.Height(), 30 + 23);
    KeyInput(VK_CONTROL, false, 0);  // without moving the mouse
    EXPECT_EQ(a->DragTarget(), top);
    EXPECT_EQ(a->DragOutline().Width(), a->Width());
    KeyInput(VK_CONTROL, true, ssCtrl);
    EXPECT_EQ(a->DragTarget(), nullptr);
    Release(a, over, ssCtrl);
    EXPECT_TRUE(a->Floating());
    // The release uses the outline taken at the start of the drag, so pressing Ctrl again must
    // have rebuilt the same rectangle.
    EXPECT_EQ(a->WindowRect(), floating);
    EXPECT_EQ(a->FloatPosition(), Point(floating.Left, floating.Top));
}

TEST_F(DragTest, EscapeCancelsAndLeavesTheBarWhereItWas) {
    TRect before = Screen(a);
    Press(a, Point(before.Left + 5, before.Top + 15));
    Move(a, Point(100, 200));
    EXPECT_EQ(a->DragTarget(), left);
    KeyInput(VK_ESCAPE, true, 0);
    EXPECT_FALSE(a->DragInProgress());
    EXPECT_EQ(a->DragOutline().Width(), 0);
    EXPECT_EQ(GetCapture(), nullptr);
    // The button is still down when Escape ends the drag, so its release arrives later and must
    // not dock the bar.
    Release(a, Point(100, 200));
    EXPECT_EQ(a->DockedTo(), top);
    EXPECT_EQ(Screen(a), before);

    // A second press cancels too.
    Press(a, Point(before.Left + 5, before.Top + 15));
    Move(a, Point(100, 200));
    // This press ends the running drag and does not start another.
    Press(a, Point(100, 200));
    EXPECT_FALSE(a->DragInProgress());
    EXPECT_EQ(a->DockedTo(), top);
}

// With no dock under the pointer such a bar has nowhere to go, so there is no outline and the
// cursor says no. Moving over a dock restores both.
TEST_F(DragTest, ABarThatCannotFloatShowsTheNoCursorOffTheDocks) {
    a->DockMode = dmCannotFloat;
    TRect before = Screen(a);
    Press(a, Point(before.Left + 5, before.Top + 15));
    Move(a, Point(400, 300));
    EXPECT_EQ(a->DragTarget(), nullptr);
    EXPECT_EQ(a->DragOutline().Width(), 0);
    EXPECT_EQ(ScreenCursor(), crNo);
    Move(a, Point(100, 200));
    EXPECT_EQ(a->DragTarget(), left);
    EXPECT_EQ(ScreenCursor(), crDefault);
    // Goes off the docks again so that the release happens while the no cursor is showing; the
    // release has to reset it and leave the bar in place.
    Move(a, Point(400, 300));
    Release(a, Point(400, 300));
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_EQ(a->DockedTo(), top);
    EXPECT_EQ(Screen(a), before);
}

// The refusal takes the left dock out of the choice. The right dock is at the far side of the
// form, away from the pointer, so no dock takes the bar and it floats.
TEST_F(DragTest, ARefusingDockPassesTheBarToTheNextCandidate) {
    TDkDock* right = AddDock(dpRight);
    (void)right;
    int asked = 0;
    left->OnRequestDock = [&](TDkDock*, TDkCustomToolWindow* bar, bool& accept) {
        ++asked;
        EXPECT_EQ(bar, a);
        accept = false;
    };
    Drag(a, Point(5, 15), Point(100, 200));
    // The dock may be asked on each move as well as at the release, so the exact count is left
    // open.
    EXPECT_GT(asked, 0);
    EXPECT_TRUE(a->Floating());
}

// Leaving the docks changes the outline to the floating size, 80 + 8 by 30 + 23. A later drag by
// the caption moves the window by the pointer's travel, 30 and 40, and keeps its size.
TEST_F(DragTest, DraggingOffTheDocksFloatsAndAFloatingBarMovesWithoutDocking) {
    Drag(a, Point(5, 15), Point(400, 300));
    ASSERT_TRUE(a->Floating());
    // The grab point keeps its relative place in the floating outline:
    // 5 of 92 -> 5 of 87 across, 15 of 33 -> 24 of 52 down.
    EXPECT_EQ(a->WindowRect(), Bounds(400 - 5, 300 - 24, 88, 53));
    TRect f = Screen(a);
    Drag(a, Point(40, 8), Point(f.Left + 40 + 30, f.Top + 8 + 40));
    EXPECT_TRUE(a->Floating());
    EXPECT_EQ(a->WindowRect(), Bounds(f.Left + 30, f.Top + 40, 88, 53));
    EXPECT_EQ(a->FloatPosition(), Point(f.Left + 30, f.Top + 40));
}

namespace {

// One press and one move on a window placed at 200,200. The limits follow from a client area of at
// least 32 by 32, which makes the window at least 32 + 8 = 40 wide and 32 + 23 = 55 high.
struct SizeCase {
    const char* name;
    TPoint press;  // window point of the floating tool window (108 x 55)
    TPoint delta;
    // The last two numbers sit in Right and Bottom but mean width and height, so the test passes
    // them through Bounds. In the left-edge case the window stops at 40 wide with its right edge
    // still at 308: 268 + 40.
    TRect expected;  // left, top, width, height
};

const SizeCase kSizeCases[] = {
    {"bottom-right corner", {106, 54}, {50, 20}, {200, 200, 158, 75}},
    {"top-left corner", {1, 1}, {-10, -10}, {190, 190, 118, 65}},
    {"left edge stops at the minimum width", {1, 30}, {200, 0}, {268, 200, 40, 55}},
    {"bottom edge", {50, 54}, {0, 30}, {200, 200, 108, 85}},
    {"top-right corner below the minimum height", {106, 1}, {-5, 40}, {200, 200, 103, 55}},
};

}  // namespace

TEST_F(DragTest, FloatingToolWindowsSizeAtEdgesAndCornersWithinTheMinimum) {
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        // The bar starts docked, and each case leaves it resized, so every round floats it and
        // sets the client size and position afresh.
        a->SetDockedTo(nullptr);
        a->SetClientAreaSize(100, 32);
        a->SetBounds(200, 200, a->Width(), a->Height());
        ASSERT_EQ(a->BoundsRect(), Bounds(200, 200, 108, 55));
        TPoint from = Point(200 + c.press.X, 200 + c.press.Y);
        Press(a, from);
        // A press on the edge starts sizing instead of moving; without this the outline checks
        // below would test a drag.
        ASSERT_TRUE(a->Sizing());
        Move(a, Point(from.X + c.delta.X, from.Y + c.delta.Y));
        EXPECT_EQ(a->DragOutline(),
                  Bounds(c.expected.Left, c.expected.Top, c.expected.Right, c.expected.Bottom));
        Release(a, Point(from.X + c.delta.X, from.Y + c.delta.Y));
        EXPECT_FALSE(a->Sizing());
        EXPECT_EQ(a->BoundsRect(),
                  Bounds(c.expected.Left, c.expected.Top, c.expected.Right, c.expected.Bottom));
        // The new size is stored as a client size too, without the frame: 158 - 8 = 150 for the
        // first case.
        EXPECT_EQ(a->PreferredClientWidth(), c.expected.Right - 8);
        EXPECT_EQ(a->PreferredClientHeight(), c.expected.Bottom - 23);
    }
    // Escape gives the size back.
    TRect before = a->BoundsRect();
    // Two pixels in from the right and one from the bottom is inside the bottom-right corner.
    Press(a, Point(before.Left + before.Width() - 2, before.Top + before.Height() - 1));
    Move(a, Point(before.Left + 300, before.Top + 300));
    KeyInput(VK_ESCAPE, true, 0);
    EXPECT_EQ(a->BoundsRect(), before);
}

TEST_F(DragTest, TheCloseButtonAsksThenClosesOnlyWhenReleasedOnIt) {
    a->SetDockedTo(nullptr);
    std::vector<std::string> log;
    // The handler holds this by reference, so changing it later changes the answer without
    // installing a new handler.
    bool allow = false;
    a->OnCloseQuery = [&](TDkCustomToolWindow*, bool& canClose) {
        log.push_back("query");
        canClose = allow;
    };
    a->OnClose = [&](TDkCustomToolWindow*) { log.push_back("close"); };
    TRect w = Screen(a);
    TRect button = a->CloseButtonRect();
    TPoint on = Point(w.Left + button.Left + 3, w.Top + button.Top + 3);

    Press(a, on);  // pressed, moved off, released: nothing
    EXPECT_TRUE(a->CloseButtonPressed());
    // The pressed state follows the pointer: it drops when the pointer leaves the button and
    // returns when it comes back with the mouse button still down. The release closes the window
    // just if the state is set at that moment.
    Move(a, Point(on.X - 40, on.Y));
    EXPECT_FALSE(a->CloseButtonPressed());
    Release(a, Point(on.X - 40, on.Y));
    EXPECT_TRUE(log.empty());

    Press(a, on);  // refused
    Release(a, on);
    EXPECT_EQ(log, std::vector<std::string>{"query"});
    EXPECT_TRUE(a->Visible());

    allow = true;  // moved off and back on, accepted
    log.clear();
    Press(a, on);
    Move(a, Point(on.X - 40, on.Y));
    Move(a, on);
    EXPECT_TRUE(a->CloseButtonPressed());
    // The query comes before the close event, and a refusal stops there, as the log of the second
    // round shows.
    Release(a, on);
    EXPECT_EQ(log, (std::vector<std::string>{"query", "close"}));
    EXPECT_FALSE(a->Visible());
    EXPECT_FALSE(a->Showing());
    EXPECT_FALSE(a->CloseButtonPressed());
}

TEST_F(DragTest, TheDockedCloseButtonClosesTheBar) {
    a->SetCloseButtonWhenDocked(true);
    bool closed = false;
    a->OnClose = [&](TDkCustomToolWindow*) { closed = true; };
    TRect w = Screen(a);
    // Six pixels in from the corner lies past the 2-px border, within the strip at the left end of
    // the docked bar. No OnCloseQuery handler is set, and the bar closes without one.
    Press(a, Point(w.Left + 6, w.Top + 6));
    Release(a, Point(w.Left + 6, w.Top + 6));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(a->Visible());
    EXPECT_EQ(top->Height(), 0);
}
