// What the windowed controls offer to controls that arrange others: child
// alignment, a non-client frame, pop-up windows, free notification and the
// mouse capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/mouse_capture.h"

namespace {

// A holder with a frame of its own, and an optional pop-up mode.
class Framed : public TCustomControl {
public:
    using TControl::SetNonClientFrame;
    using TControl::SetWindowStaysOnTop;
    // PopupWindow answers from this flag, so a test sets it before it gives the holder a parent.
    bool popup = false;
    // Removed controls in the order they were reported. They are kept only to compare addresses
    // and must not be used as objects.
    std::vector<TControl*> gone;

protected:
    bool PopupWindow() const override { return popup; }
    void Notification(TControl* removed) override { gone.push_back(removed); }
};

// Turns each captured event into one line of text, so a single vector comparison checks the kind,
// the order and the coordinates together.
class Recorder : public TCaptureHandler {
public:
    std::vector<std::string> log;
    void CaptureMouseDown(TMouseButton, TShiftState shift, TPoint p) override {
        // A double click comes through the same method as a plain press, and only ssDouble in the
        // shift state tells them apart.
        log.push_back(std::string(shift & ssDouble ? "double " : "down ") + Text(p));
    }
    void CaptureMouseUp(TMouseButton, TShiftState, TPoint p) override { log.push_back("up " + Text(p)); }
    void CaptureMouseMove(TShiftState, TPoint p) override { log.push_back("move " + Text(p)); }
    void CaptureKey(int key, bool down, TShiftState shift) override {
        log.push_back("key " + std::to_string(key) + (down ? " down" : " up") +
                      (shift & ssCtrl ? " ctrl" : ""));
    }
    void CaptureLost() override { log.push_back("lost"); }

private:
    static std::string Text(TPoint p) { return std::to_string(p.X) + "," + std::to_string(p.Y); }
};

class WindowLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // The origin 50,40 is part of each screen position the tests expect for something inside
        // the form.
        form.SetBounds(50, 40, 300, 200);
        form.Show();
    }
    TForm form;
};

}  // namespace

TEST_F(WindowLayer, AlignedChildrenShareTheClientArea) {
    struct Case {
        TAlign align;
        int width, height;
        // Top and bottom take the full width first and leave 200 - 30 - 20 = 150 rows. Left and
        // right then leave 300 - 50 - 40 = 210 columns for alClient. The alNone child keeps the
        // bounds it was given.
        TRect expected;
    } cases[] = {
        {alTop, 10, 30, Bounds(0, 0, 300, 30)},       {alBottom, 10, 20, Bounds(0, 180, 300, 20)},
        {alLeft, 50, 10, Bounds(0, 30, 50, 150)},     {alRight, 40, 10, Bounds(260, 30, 40, 150)},
        {alClient, 10, 10, Bounds(50, 30, 210, 150)}, {alNone, 10, 10, Bounds(5, 5, 10, 10)},
    };
    std::vector<TControl*> children;
    for (const Case& c : cases) {
        auto* child = new TCustomControl;
        child->Align = c.align;
        // All start at 5,5, so an aligned child reaches its expected place only if the layer moves
        // it. An edge child keeps just its thickness: the height for top and bottom, the width for
        // left and right.
        child->SetBounds(5, 5, c.width, c.height);
        child->SetParent(&form);
        children.push_back(child);
    }
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->BoundsRect(), cases[i].expected) << i;
    form.SetBounds(50, 40, 400, 300);  // a resize aligns again
    // The edge children keep their thickness, so the client child takes the whole growth: 400 - 90
    // = 310 by 300 - 50 = 250.
    EXPECT_EQ(children[4]->BoundsRect(), Bounds(50, 30, 310, 250));
    children[0]->SetHeight(50);  // so does a change of an aligned child
    EXPECT_EQ(children[4]->BoundsRect(), Bounds(50, 50, 310, 230));
    children[2]->SetVisible(false);  // and of its visibility
    // The hidden left child gives back its 50 columns, so the client child starts at 0 and is 400
    // - 40 = 360 wide.
    EXPECT_EQ(children[4]->BoundsRect(), Bounds(0, 50, 360, 230));
}

TEST_F(WindowLayer, ANonClientFramePlacesChildrenInClientCoordinates) {
    auto* holder = new Framed;
    holder->SetBounds(20, 10, 100, 80);
    holder->SetParent(&form);
    auto* child = new TCustomControl;
    child->SetBounds(0, 0, 30, 20);
    child->SetParent(holder);
    // The rectangle holds four border widths, not a place: left 5, top 12, right 3, bottom 4. The
    // client area is therefore 100 - 5 - 3 = 92 by 80 - 12 - 4 = 64.
    holder->SetNonClientFrame(Rect(5, 12, 3, 4));
    EXPECT_EQ(holder->ClientRect(), Rect(0, 0, 92, 64));
    EXPECT_EQ(holder->ClientOrigin(), Point(50 + 20 + 5, 40 + 10 + 12));
    // The frame shifts the child on the screen, to 75,62, but its own bounds stay relative to the
    // client area.
    EXPECT_EQ(child->WindowRect(), Bounds(75, 62, 30, 20));
    EXPECT_EQ(child->BoundsRect(), Bounds(0, 0, 30, 20));
    EXPECT_EQ(holder->ScreenToClient(Point(80, 70)), Point(5, 8));
}

TEST_F(WindowLayer, APopupWindowIsATopLevelWindowPlacedOnTheScreen) {
    auto* popup = new Framed;
    popup->popup = true;
    // For a pop-up these are screen coordinates. An ordinary child with the same bounds would
    // appear at 450,340, offset by the form's origin.
    popup->SetBounds(400, 300, 60, 40);
    popup->SetParent(&form);
    EXPECT_TRUE(popup->IsWindow());
    EXPECT_TRUE(popup->Showing());
    EXPECT_EQ(popup->WindowRect(), Bounds(400, 300, 60, 40));
    EXPECT_EQ(popup->ClientToScreen(Point(1, 2)), Point(401, 302));
    popup->SetWindowStaysOnTop(true);
    // Changing the stay-on-top state must not leave a shown window hidden.
    EXPECT_TRUE(popup->Showing());
    EXPECT_TRUE(popup->WindowStaysOnTop());
}

TEST_F(WindowLayer, FreeNotificationTellsEitherEndOnce) {
    auto* watcher = new Framed;
    watcher->SetParent(&form);
    auto* a = new TCustomControl;
    auto* b = new TCustomControl;
    // Asking twice for the same control must still give one report, and the withdrawn request for
    // b must give none. Neither a nor b has a parent, so the test deletes them itself.
    watcher->FreeNotification(a);
    watcher->FreeNotification(a);
    watcher->FreeNotification(b);
    watcher->RemoveFreeNotification(b);
    delete a;
    delete b;
    EXPECT_EQ(watcher->gone, std::vector<TControl*>{a});
}

TEST_F(WindowLayer, TheCaptureTakesAllInputInScreenCoordinates) {
    auto* holder = new TCustomControl;
    holder->SetBounds(10, 10, 50, 50);
    holder->SetParent(&form);
    auto* other = new TCustomControl;
    other->SetBounds(100, 100, 50, 50);
    other->SetParent(&form);
    bool otherClicked = false;
    other->OnMouseDown = [&](TControl*, TMouseButton, TShiftState, int, int) { otherClicked = true; };
    Recorder r;
    // The capture is given the handler's address, so a recorder has to live until it has lost the
    // capture.
    SetCapture(holder, &r);
    EXPECT_EQ(GetCapture(), holder);
    // The control's own coordinates become screen ones by adding 150,140, the form's origin plus
    // the control's place: 5,6 is logged as 155,146.
    other->MouseMotion(ssLeft, 5, 6);
    other->MousePress(mbLeft, ssLeft, 1, 2);
    other->MouseDoubleClick(mbLeft, ssLeft, 1, 2);
    // The state passed in is 0, yet the log expects ctrl: the handler is told of the Ctrl key that
    // is just going down.
    KeyInput(VK_CONTROL, true, 0);
    other->MouseRelease(mbLeft, 0, 3, 4);
    EXPECT_EQ(CursorPos(), Point(50 + 103, 40 + 104));
    EXPECT_FALSE(otherClicked);
    Recorder next;
    SetCapture(holder, &next);  // the first one loses it
    delete holder;              // and a holder that goes takes the capture with it
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(r.log, (std::vector<std::string>{"move 155,146", "down 151,142", "double 151,142",
                                               "key 17 down ctrl", "up 153,144", "lost"}));
    EXPECT_EQ(next.log, std::vector<std::string>{"lost"});
    // With the capture gone, the same press reaches the control's own handler again.
    other->MousePress(mbLeft, ssLeft, 1, 2);
    EXPECT_TRUE(otherClicked);
}
