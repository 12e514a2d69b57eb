// Tool windows: re-parenting and its events, frames, captions, hit tests,
// double clicks, visibility of floating windows, keeping them on screen.
#include <string>
#include <vector>

#include "docking_fixture.h"
#include "platform/base/exceptions.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "ui/docking/dk_common.h"
#include "ui/docking/dk_utils.h"

// One handler per event writes to a shared log, so a single comparison checks both which events
// fire and their order. The move to the left dock and the move to no dock must give the same seven
// steps.
TEST_F(DockingTest, ADockChangeFiresItsEventsInOrder) {
    TDkDock* top = AddDock(dpTop);
    TDkDock* left = AddDock(dpLeft);
    TDkToolWindow* bar = AddToolWindow(top, 80, 30);
    std::vector<std::string> log;
    // The returned handler copies the pointer what, because the parameter ends with this call, but
    // refers to log so that all handlers append to the same list.
    auto note = [&log](const char* what) {
        return [&log, what](TDkCustomToolWindow*) { log.push_back(what); };
    };
    // For the events that also pass the target dock, the log records which dock it was; a null
    // target is written as "none", which is what floating gives.
    auto noteDock = [&log, top, left](const char* what) {
        return [&log, what, top, left](TDkCustomToolWindow*, TDkDock* to) {
            log.push_back(std::string(what) + (to == top ? " top" : to == left ? " left" : " none"));
        };
    };
    bar->OnDockChanging = note("Changing");
    bar->OnDockChangingEx = noteDock("ChangingEx");
    bar->OnRecreating = note("Recreating");
    bar->OnDockChangingHidden = noteDock("ChangingHidden");
    bar->OnMove = note("Move");
    bar->OnRecreated = note("Recreated");
    bar->OnDockChanged = note("Changed");

    // Both Changing events come before Recreating, and Move falls between Recreating and
    // Recreated, so a handler for Changed runs when the bar has already been placed.
    bar->SetDockedTo(left);
    EXPECT_EQ(log, (std::vector<std::string>{"Changing", "ChangingEx left", "Recreating",
                                             "ChangingHidden left", "Move", "Recreated", "Changed"}));
    log.clear();
    bar->SetDockedTo(left);  // already there: nothing happens
    EXPECT_TRUE(log.empty());
    bar->SetDockedTo(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"Changing", "ChangingEx none", "Recreating",
                                             "ChangingHidden none", "Move", "Recreated", "Changed"}));
    EXPECT_TRUE(bar->Floating());
    EXPECT_EQ(bar->DockedTo(), nullptr);
    EXPECT_EQ(FloatingToolWindows(), (std::vector<TDkCustomToolWindow*>{bar}));
    EXPECT_EQ(bar->FloatingHost()->OwningForm(), form);
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test;
    // whatever follows the prefix in the name is left open.
    EXPECT_EQ(bar->FloatingHost()->Name().rfind("DkFloatingWindowParent_", 0), 0u);
    bar->SetDockedTo(top);
    EXPECT_TRUE(FloatingToolWindows().empty());
    EXPECT_EQ(bar->FloatingHost(), nullptr);
}

// The Rect values here are frame thicknesses in the order left, top, right, bottom, not
// coordinates. With a plain border of 2, the double handle adds 9 (11), the single one 6 (8) and a
// docked close button 14 (16), whichever handle style goes with it. On the left dock the extra
// goes to the top instead of the left.
TEST_F(DockingTest, FrameSizesDockedAndFloating) {
    TDkDock* top = AddDock(dpTop);
    TDkDock* left = AddDock(dpLeft);
    struct Case {
        TDkDock* dock;
        TDragHandleStyle style;
        bool closeWhenDocked;
        TRect frame;
    } cases[] = {
        {top, dhDouble, false, Rect(11, 2, 2, 2)}, {top, dhSingle, false, Rect(8, 2, 2, 2)},
        {top, dhNone, false, Rect(2, 2, 2, 2)},    {top, dhNone, true, Rect(16, 2, 2, 2)},
        {top, dhDouble, true, Rect(16, 2, 2, 2)},  {left, dhDouble, false, Rect(2, 11, 2, 2)},
        {left, dhSingle, true, Rect(2, 16, 2, 2)},
    };
    TDkToolWindow* bar = AddToolWindow(top, 60, 30);
    // The same bar goes through all cases, so each one sets dock, style and close button anew and
    // does not depend on the case before.
    for (const Case& c : cases) {
        bar->SetDockedTo(c.dock);
        bar->SetDragHandleStyle(c.style);
        bar->SetCloseButtonWhenDocked(c.closeWhenDocked);
        EXPECT_EQ(bar->NonClientFrame(), c.frame) << c.style << " " << c.closeWhenDocked;
        // The client area must stay 60 x 30 in every case: a thicker frame makes the window larger
        // and takes nothing from the contents.
        EXPECT_EQ(bar->ClientWidth(), 60);
        EXPECT_EQ(bar->ClientHeight(), 30);
    }
    bar->SetCloseButtonWhenDocked(false);
    bar->SetDockedTo(top);
    // The last case left the style at dhSingle, which would give a left side of 8 on this dock; a
    // dock that does not allow dragging drops the handle and leaves the bare border of 2.
    top->SetAllowDrag(false);
    EXPECT_EQ(bar->NonClientFrame(), Rect(2, 2, 2, 2));

    bar->SetDockedTo(nullptr);
    EXPECT_EQ(bar->NonClientFrame(), Rect(4, 4 + 15, 4, 4));  // sizing frame and small caption
    // 60 + 4 + 4 = 68 across and 30 + 19 + 4 = 53 down, so floating also builds the frame around
    // an unchanged client area.
    EXPECT_EQ(bar->Width(), 68);
    EXPECT_EQ(bar->Height(), 53);
    // Without sizing the border is 3 instead of 4, while the caption keeps its 15 until it is
    // switched off below.
    bar->SetResizable(false);
    EXPECT_EQ(bar->NonClientFrame(), Rect(3, 3 + 15, 3, 3));
    bar->SetShowCaption(false);
    EXPECT_EQ(bar->NonClientFrame(), Rect(3, 3, 3, 3));
    EXPECT_EQ(bar->ClientWidth(), 60);
    EXPECT_EQ(bar->ClientHeight(), 30);
}

TEST(FitCaption, LongCaptionsAreShortenedWithDotsToFourCharactersAtLeast) {
    TBitmap bitmap(200, 20);
    TCanvas& c = bitmap.Canvas();
    const std::string text = "Topic buttons of the couple";
    int full = c.TextWidth(text);
    // A width that fits exactly must not shorten the text.
    EXPECT_EQ(FitCaption(c, text, full), text);
    std::string cut = FitCaption(c, text, full / 2);
    ASSERT_GT(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_LE(c.TextWidth(cut), full / 2);
    // What stands before the dots has to be an unchanged beginning of the caption.
    EXPECT_EQ(text.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
    // One character less would not have been needed.
    std::string longer = text.substr(0, cut.size() - 2) + "...";
    // cut keeps cut.size() - 3 characters of the text and longer keeps one more, so this proves
    // that the cut text is the longest that fits.
    EXPECT_GT(c.TextWidth(longer), full / 2);
    // Even with no room at all one character and the dots remain, so the result can be wider than
    // the width asked for.
    EXPECT_EQ(FitCaption(c, text, 0), "T...");
    // The first letter takes two bytes in UTF-8 and must be kept whole; cutting after one byte
    // would leave an invalid string.
    EXPECT_EQ(FitCaption(c, "\xC3\x89galit\xC3\xA9 des chances", 1), "\xC3\x89...");
    // Empty text stays empty and gets no dots.
    EXPECT_EQ(FitCaption(c, "", 0), "");
}

// Points are counted from the window's outer corner, frame included. The corner zones reach
// further along the sides than the 4 pixel border is thick: (1,17) is still top left and (2,37)
// already bottom left, while (1,30) between them is plain left. The toolbar answers HTTOP at
// (1,1), so it has no diagonal sizing there. The caption counts as client area, except for its
// close button.
TEST_F(DockingTest, HitTestsOfFrameCaptionAndCloseButtons) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* window = AddToolWindow(top, 100, 32);
    TDkToolbar* toolbar = AddToolbar(top, {{30, 30}, {30, 30}}, 1);
    window->SetDockedTo(nullptr);  // 108 x 55
    toolbar->SetDockedTo(nullptr);
    struct Case {
        TDkCustomToolWindow* bar;
        TPoint p;
        int hit;
    } cases[] = {
        {window, {1, 1}, HTTOPLEFT},  {window, {50, 1}, HTTOP},           {window, {107, 2}, HTTOPRIGHT},
        {window, {1, 17}, HTTOPLEFT}, {window, {1, 30}, HTLEFT},          {window, {2, 37}, HTBOTTOMLEFT},
        {window, {104, 30}, HTRIGHT}, {window, {106, 54}, HTBOTTOMRIGHT}, {window, {50, 54}, HTBOTTOM},
        {window, {50, 10}, HTCLIENT}, {window, {95, 10}, HTCLOSE},        {window, {50, 30}, HTCLIENT},
        {toolbar, {1, 1}, HTTOP},     {toolbar, {1, 30}, HTLEFT},         {toolbar, {10, 54}, HTBOTTOM},
        {toolbar, {73, 30}, HTRIGHT}, {toolbar, {30, 10}, HTCLIENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bar->HitTest(c.p), c.hit)
            << (c.bar == window ? "window " : "toolbar ") << c.p.X << "," << c.p.Y;
    // The same point gave HTLEFT before; a window of fixed size has a border that answers to
    // nothing.
    window->SetResizable(false);
    EXPECT_EQ(window->HitTest(Point(1, 30)), HTNOWHERE);

    window->SetDockedTo(top);
    window->SetCloseButtonWhenDocked(true);
    // Bounds takes left, top, width and height, so the button covers 3 to 13 across and 2 to 12
    // down. (5,5) lies in it, (5,20) is below it on the same strip and (40,10) is in the contents.
    EXPECT_EQ(window->DockedCloseButtonRect(), Bounds(3, 2, 11, 11));
    EXPECT_EQ(window->HitTest(Point(5, 5)), HTCLOSE);
    EXPECT_EQ(window->HitTest(Point(5, 20)), HTCLIENT);
    EXPECT_EQ(window->HitTest(Point(40, 10)), HTCLIENT);
}

// Follows one bar through three double clicks: from dock to floating, back to the dock it came
// from, and then to its default dock. A last one shows that dmCannotFloat blocks the first step.
TEST_F(DockingTest, DoubleClicksFloatAndReturn) {
    TDkDock* top = AddDock(dpTop);
    TDkDock* left = AddDock(dpLeft);
    TDkToolWindow* other = AddToolWindow(left, 40, 40);
    TDkToolWindow* bar = AddToolWindow(top, 80, 30, 0, 100);
    TRect w = bar->WindowRect();
    // Clicks are given in screen coordinates, so the window's rectangle has to be read again after
    // each change of dock.
    DoubleClick(bar, Point(w.Left + 5, w.Top + 10));  // on the handle
    ASSERT_TRUE(bar->Floating());
    EXPECT_TRUE(bar->Showing());
    // The bar was alone on this dock, and an empty dock shrinks to nothing.
    EXPECT_EQ(top->Height(), 0);
    w = bar->WindowRect();
    DoubleClick(bar, Point(w.Left + 30, w.Top + 10));  // on the caption
    EXPECT_EQ(bar->DockedTo(), top);
    // It returns to the offset of 100 it was created with, not to the start of the row.
    EXPECT_EQ(bar->Left(), 100);

    // Without a last dock the default dock takes it, before its row's bars.
    bar->SetDockedTo(nullptr);
    bar->SetUseLastDock(false);
    bar->SetDefaultDock(left);
    w = bar->WindowRect();
    DoubleClick(bar, Point(w.Left + 30, w.Top + 10));
    EXPECT_EQ(bar->DockedTo(), left);
    // On a left dock the bars of a row follow each other downwards. The newcomer takes the start
    // of row 0 and pushes the bar that was there down by its own height.
    EXPECT_EQ(bar->DockRow(), 0);
    EXPECT_EQ(bar->Top(), 0);
    EXPECT_EQ(other->Top(), bar->Height());

    // A bar that cannot float stays docked.
    bar->DockMode = dmCannotFloat;
    w = bar->WindowRect();
    // On the left dock the handle lies across the top, so this point is on it; the bar stays
    // because of its mode, not because the click missed.
    DoubleClick(bar, Point(w.Left + 10, w.Top + 5));
    EXPECT_EQ(bar->DockedTo(), left);
}

// Showing tells whether the window is on screen at the moment, and it changes here with the form
// and the application although nobody touches the bar's own Visible.
TEST_F(DockingTest, AFloatingWindowFollowsItsFormAndTheApplication) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* bar = AddToolWindow(top, 80, 30);
    bar->SetDockedTo(nullptr);
    ASSERT_TRUE(bar->Showing());
    form->SetWindowState(wsMinimized);
    EXPECT_FALSE(bar->Showing());
    form->SetWindowState(wsNormal);
    EXPECT_TRUE(bar->Showing());

    DeactivateApplication();
    EXPECT_FALSE(bar->Showing());
    // Showing the form also makes the application active again, which brings the bar back with its
    // caption drawn as active.
    form->Show();
    EXPECT_TRUE(bar->Showing());
    EXPECT_FALSE(bar->DrawInactiveCaption());

    // With hiding switched off the bar stays on screen while the application is inactive, and the
    // inactive caption is then the sign of that state.
    bar->SetHideWhenInactive(false);
    DeactivateApplication();
    EXPECT_TRUE(bar->Showing());
    EXPECT_TRUE(bar->DrawInactiveCaption());
    form->Show();
    EXPECT_FALSE(bar->DrawInactiveCaption());

    form->Hide();
    EXPECT_FALSE(bar->Showing());
    form->Show();
    EXPECT_TRUE(bar->Showing());
    // Hiding the form must not have cleared the bar's own Visible, or the bar could not come back
    // with the form.
    EXPECT_TRUE(bar->Visible());
}

TEST_F(DockingTest, KeepOnScreenPullsBackOnlyWindowsThatLeftTheWorkArea) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* bar = AddToolWindow(top, 80, 30);
    bar->SetDockedTo(nullptr);
    TRect area = WorkAreaOfRect(bar->BoundsRect());
    // The window hangs 20 pixels over the left edge, but most of it can still be seen.
    // KeepOnScreen(true) leaves such a window alone, while KeepOnScreen(false) pulls in any
    // overhang.
    bar->SetBounds(area.Left - 20, area.Top + 10, bar->Width(), bar->Height());
    bar->KeepOnScreen(true);
    EXPECT_EQ(bar->Left(), area.Left - 20);
    bar->KeepOnScreen(false);
    EXPECT_EQ(bar->Left(), area.Left);
    // Now the window is wholly outside, past the lower right corner, so even KeepOnScreen(true)
    // moves it, just far enough for its right and bottom edges to touch those of the work area.
    bar->SetBounds(area.Right + 50, area.Bottom + 50, bar->Width(), bar->Height());
    bar->KeepOnScreen(true);
    EXPECT_EQ(bar->Left(), area.Right - bar->Width());
    EXPECT_EQ(bar->Top(), area.Bottom - bar->Height());
    // The remembered floating position has to follow the correction.
    EXPECT_EQ(bar->FloatPosition(), Point(bar->Left(), bar->Top()));
}

TEST_F(DockingTest, ParentErrorsLeaveTheBarUnchanged) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* bar = AddToolWindow(top, 80, 30);
    auto* panel = new TCustomControl;
    panel->SetParent(form);
    try {
        bar->SetParent(panel);
        FAIL();
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "A tool window can only be placed on a TDkDock or directly on the form");
    }
    // The refused parent must not have taken the bar off its dock on the way.
    EXPECT_EQ(bar->DockedTo(), top);
    // This window never had a parent, so there is no form for it to float over; the message names
    // it by its caption.
    TDkToolWindow loose;
    loose.SetCaption("Loose");
    try {
        loose.SetDockedTo(nullptr);
        FAIL();
    } catch (const EInvalidOperation& e) { EXPECT_STREQ(e.what(), "Control 'Loose' has no parent window"); }
}

TEST_F(DockingTest, ClientAreaSizeAndItsPreferenceFollowTheUsersSizes) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* bar = AddToolWindow(top, 32, 32);
    bar->SetFullSize(true);
    // 32 for the client area plus a border of 2 above and below.
    EXPECT_EQ(top->Height(), 36);
    EXPECT_EQ(bar->Width(), 600);  // a full-size bar takes the dock's width
    // The stretched width of 600 comes from the dock and must not replace the preferred 32, which
    // floating restores.
    EXPECT_EQ(bar->PreferredClientHeight(), 32);
    EXPECT_EQ(bar->PreferredClientWidth(), 32);
    bar->SetDockedTo(nullptr);
    EXPECT_EQ(bar->ClientAreaWidth(), 32);  // floating it has its own width again
    EXPECT_EQ(bar->ClientAreaHeight(), 32);
    bar->SetClientAreaHeight(50);
    bar->SetDockedTo(top);
    // The height set while floating is used again on the dock: 50 + 2 + 2 = 54.
    EXPECT_EQ(top->Height(), 54);
}

namespace {

// Counts destructions through a reference, so the counter has to outlive each window.
class CountedToolWindow : public TDkToolWindow {
public:
    explicit CountedToolWindow(int& gone) : gone_(gone) {}
    ~CountedToolWindow() override { ++gone_; }

private:
    int& gone_;
};

}  // namespace

// Works without the fixture because the form itself is deleted in the test. A floating bar has
// left the dock, yet deleting the form must still destroy it and clear it from the list of
// floating windows, in both floating modes.
TEST(FloatingOwnership, FloatingBarsGoWithTheirForm) {
    int gone = 0;
    for (TToolWindowFloatingMode mode : {fmOnTopOfParentForm, fmOnTopOfAllForms}) {
        auto* form = new TForm;
        form->SetBounds(10, 10, 300, 200);
        form->Show();
        auto* dock = new TDkDock;
        dock->SetParent(form);
        auto* bar = new CountedToolWindow(gone);
        bar->SetParent(dock);
        bar->SetFloatingMode(mode);
        bar->SetDockedTo(nullptr);
        EXPECT_EQ(FloatingToolWindows().size(), 1u);
        delete form;
        EXPECT_TRUE(FloatingToolWindows().empty());
    }
    // One destruction for each mode: a bar left behind would give less than 2.
    EXPECT_EQ(gone, 2);
}

TEST_F(DockingTest, OnTopOfAllFormsStaysAboveEverythingAndIgnoresItsForm) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* bar = AddToolWindow(top, 80, 30);
    bar->SetDockedTo(nullptr);
    EXPECT_FALSE(bar->WindowStaysOnTop());
    // The mode is changed while the bar floats, so it has to take effect at once and not at the
    // next docking; the switch back below checks the same.
    bar->SetFloatingMode(fmOnTopOfAllForms);
    EXPECT_TRUE(bar->WindowStaysOnTop());
    EXPECT_TRUE(bar->Showing());
    form->SetWindowState(wsMinimized);
    EXPECT_TRUE(bar->Showing());
    form->SetWindowState(wsNormal);
    bar->SetFloatingMode(fmOnTopOfParentForm);
    EXPECT_FALSE(bar->WindowStaysOnTop());
    EXPECT_TRUE(bar->Showing());
}

namespace {

class PaintCounting : public TDkToolWindow {
public:
    int paints = 0;

protected:
    void Paint() override {
        ++paints;
        // The inherited painting still runs, so the count is taken from a normal repaint.
        TDkToolWindow::Paint();
    }
};

}  // namespace

TEST_F(DockingTest, RepaintRequestsInARowGiveOneRepaint) {
    TDkDock* top = AddDock(dpTop);
    auto* bar = new PaintCounting;
    bar->SetClientAreaSize(60, 30);
    bar->SetParent(top);
    // Lets the first paints after creation happen before the counter is cleared; otherwise they
    // would be counted with the requests below.
    ProcessMessages();
    bar->paints = 0;
    bar->SetColor(clRed);
    bar->SetColor(clBlue);
    // Two colour changes and one direct request are waiting now, and they must be joined into one
    // call of Paint.
    bar->QueueDockedRepaint();
    ProcessMessages();
    EXPECT_EQ(bar->paints, 1);
    bar->SetDockedTo(nullptr);
    ProcessMessages();
    bar->paints = 0;
    bar->SetCaption("One");
    bar->SetCloseButton(false);
    // The floating window follows the same rule: the new caption, the removed close button and
    // this request for the frame end in one paint.
    bar->QueueFloatingRepaint(kFloatingFrame);
    ProcessMessages();
    EXPECT_EQ(bar->paints, 1);
}

TEST_F(DockingTest, SizingBordersShowSizingCursors) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* bar = AddToolWindow(top, 100, 32);
    bar->SetDockedTo(nullptr);  // 108 x 55
    struct Case {
        TPoint p;
        TCursor cursor;
    } cases[] = {{{1, 30}, crSizeWE},    {{50, 54}, crSizeNS},  {{1, 1}, crSizeNWSE},
                 {{106, 1}, crSizeNESW}, {{50, 30}, crDefault}, {{50, 10}, crDefault}};
    for (const Case& c : cases) {
        // No button is pressed: moving over a border is enough to change the cursor, and the
        // contents and the caption have to set it back to the default.
        bar->MouseMotion(0, c.p.X, c.p.Y);
        EXPECT_EQ(bar->Cursor(), c.cursor) << c.p.X << "," << c.p.Y;
    }
}
