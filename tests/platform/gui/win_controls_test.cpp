// Windowed controls in a shown form: keyboard focus, tab order and ownership.
// The Tab key goes through Qt itself, to prove the layer's tab order is the
// one the platform follows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/base/exceptions.h"
#include "platform/gui/forms.h"
#include "platform/gui/std_controls.h"

namespace {

// A form with three edits placed in it one under the other.
class ShownForm : public ::testing::Test {
protected:
    // The edits stand at y 10, 40 and 70. The order of the SetParent calls sets the first tab
    // order, so each edit's index is also its TabOrder when a test begins.
    void SetUp() override {
        form.SetBounds(0, 0, 300, 200);
        for (int i = 0; i < 3; ++i) {
            edits[i] = new TEdit;
            edits[i]->SetBounds(10, 10 + 30 * i, 100, 22);
            edits[i]->SetParent(&form);
        }
        form.Show();
    }

    // Which of the edits has the focus (-1: none).
    int FocusedEdit() const {
        // A second focused edit turns the result into 99, which is no index, so a test that
        // expects one holder of the focus fails instead of accepting the first match.
        int found = -1;
        for (int i = 0; i < 3; ++i)
            if (edits[i]->Focused()) found = found == -1 ? i : 99;
        return found;
    }

    // Sends the key to whichever widget Qt says has the focus, not to an edit picked by the test.
    // sendEvent delivers before it returns, so the focus can be checked straight after. The ASSERT
    // leaves only this helper, and the calling test goes on.
    static void PressTab() {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
    }

    // The form destroys the edits still placed in it, which is why they are plain pointers that no
    // test deletes.
    TForm form;
    TEdit* edits[3] = {};
};

TEST_F(ShownForm, SetFocusMovesTheKeyboardFocus) {
    ASSERT_TRUE(edits[1]->CanFocus());
    edits[1]->SetFocus();
    EXPECT_EQ(FocusedEdit(), 1);
    edits[2]->SetFocus();
    EXPECT_EQ(FocusedEdit(), 2);
}

TEST_F(ShownForm, CanFocusNeedsEveryHolderVisibleAndEnabledUpToAShownForm) {
    auto* panel = new TWinControl;
    panel->SetParent(&form);
    auto* inner = new TEdit;
    inner->SetParent(panel);
    TEdit loose;
    // Standing on the stack, holder destroys held at the end of the test, while panel and inner go
    // with the form.
    TWinControl holder;
    auto* held = new TEdit;
    held->SetParent(&holder);

    EXPECT_TRUE(inner->CanFocus());
    EXPECT_FALSE(loose.CanFocus());  // no window at all
    EXPECT_FALSE(held->CanFocus());  // holders, but no form at the top
    // Each state is changed alone and put back before the next one, so a refusal can come only
    // from the holder or edit just changed.
    panel->SetEnabled(false);
    EXPECT_FALSE(inner->CanFocus());
    panel->SetEnabled(true);
    panel->SetVisible(false);
    EXPECT_FALSE(inner->CanFocus());
    panel->SetVisible(true);
    inner->SetVisible(false);
    EXPECT_FALSE(inner->CanFocus());
    inner->SetVisible(true);
    form.Hide();
    EXPECT_FALSE(inner->CanFocus());
    form.Show();
    EXPECT_TRUE(inner->CanFocus());
}

TEST_F(ShownForm, TabOrderFollowsArrivalAndMovesTheOthers) {
    EXPECT_EQ(edits[0]->TabOrder(), 0);
    EXPECT_EQ(edits[2]->TabOrder(), 2);
    // Moving the last edit to the front makes the order 2, 0, 1, so edits 0 and 1 each go up by
    // one.
    edits[2]->SetTabOrder(0);
    EXPECT_EQ(edits[2]->TabOrder(), 0);
    EXPECT_EQ(edits[0]->TabOrder(), 1);
    EXPECT_EQ(edits[1]->TabOrder(), 2);
    edits[2]->SetTabOrder(50);  // past the end: last
    EXPECT_EQ(edits[2]->TabOrder(), 2);
    edits[2]->SetTabOrder(-1);  // ignored
    EXPECT_EQ(edits[2]->TabOrder(), 2);

    TEdit loose;
    EXPECT_EQ(loose.TabOrder(), -1);
}

TEST_F(ShownForm, TheTabKeyFollowsTheTabOrder) {
    edits[0]->SetTabOrder(2);  // now 1, 2, 0
    edits[1]->SetFocus();
    PressTab();
    EXPECT_EQ(FocusedEdit(), 2);
    PressTab();
    EXPECT_EQ(FocusedEdit(), 0);
}

TEST_F(ShownForm, ChildrenMovingToAnotherParentLeaveTheTabOrderOfTheFirst) {
    auto* panel = new TWinControl;
    panel->SetParent(&form);
    edits[0]->SetParent(panel);
    // Each parent numbers its own children from 0. Edit 0 is first in the panel, edits 1 and 2
    // close up to 0 and 1 in the form, and the panel falls from 3 to 2.
    EXPECT_EQ(edits[0]->TabOrder(), 0);
    EXPECT_EQ(edits[1]->TabOrder(), 0);
    EXPECT_EQ(panel->TabOrder(), 2);
    EXPECT_EQ(edits[0]->Parent(), panel);
}

// Counts its destructions.
class Counted : public TEdit {
public:
    // Keeps a reference, so the counter must outlive the control. The test below declares it
    // outside the block that holds the form.
    explicit Counted(int& count) : count_(count) {}
    ~Counted() override { ++count_; }

private:
    int& count_;
};

TEST(WinControls, AParentDestroysTheControlsStillPlacedInIt) {
    int destroyed = 0;
    {
        TForm form;
        auto* panel = new TWinControl;
        panel->SetParent(&form);
        (new Counted(destroyed))->SetParent(panel);
        auto* early = new Counted(destroyed);
        early->SetParent(&form);
        delete early;  // leaves its parent
        EXPECT_EQ(destroyed, 1);
        auto* taken = new Counted(destroyed);
        taken->SetParent(&form);
        taken->SetParent(nullptr);  // the caller owns it again
        delete taken;
        EXPECT_EQ(destroyed, 2);
    }
    // The third is the control inside the panel: the form destroys the panel, which destroys its
    // own child in turn. A count above 3 would mean that early or taken was destroyed twice.
    EXPECT_EQ(destroyed, 3);
}

TEST(WinControls, AControlCannotBePlacedInsideItselfNorAFormInsideAControl) {
    TForm form;
    auto* outer = new TWinControl;
    outer->SetParent(&form);
    auto* inner = new TWinControl;
    inner->SetParent(outer);
    // The outer control already holds the inner one, so this move would close a loop of parents.
    EXPECT_THROW(outer->SetParent(inner), EInvalidOperation);
    EXPECT_THROW(outer->SetParent(outer), EInvalidOperation);
    TForm other;
    EXPECT_THROW(other.SetParent(inner), EInvalidOperation);
    // A refused move must leave the old parent in place.
    EXPECT_EQ(outer->Parent(), &form);
}

}  // namespace
