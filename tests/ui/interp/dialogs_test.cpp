// The toggle edit and the shared message box, answered through the modal runner.
#include <gtest/gtest.h>

#include "fake_main_window.h"
#include "ui/interp/message_dialog.h"
#include "ui/interp/toggle_edit.h"

namespace {

// PressKey answers true when the key stays with the edit and false when it was spent on a toggle.
// The handler flips the text, so up gives "N" to "S" and down gives "S" back to "N".
TEST(ToggleEdit, ArrowsAndDoubleClickAskForAToggle) {
    TToggleEdit edit;
    edit.SetText("N");
    int keysSeen = 0, toggles = 0;
    edit.OnKeyDown = [&](TControl*, int&, TShiftState) { ++keysSeen; };
    EXPECT_TRUE(edit.PressKey(VK_UP));  // no handler yet: a plain edit
    EXPECT_EQ(keysSeen, 1);
    edit.OnToggle = [&](TControl* sender) {
        ++toggles;
        auto* e = static_cast<TToggleEdit*>(sender);
        e->SetText(e->Text() == "N" ? "S" : "N");
    };
    EXPECT_FALSE(edit.PressKey(VK_UP));
    EXPECT_EQ(edit.Text(), "S");
    EXPECT_FALSE(edit.PressKey(VK_DOWN));
    EXPECT_EQ(edit.Text(), "N");
    EXPECT_TRUE(edit.PressKey('A'));
    EXPECT_EQ(keysSeen, 2);  // the arrows went no further
    edit.MouseDoubleClick(mbLeft, ssDouble, 5, 5);
    // Two arrows and the double click make three. The first VK_UP came before OnToggle was
    // assigned, so it went to OnKeyDown instead.
    EXPECT_EQ(toggles, 3);
}

TEST(MessageDialog, AnswersAndButtonTexts) {
    // The box is shared between calls, so one left by another test could carry its captions into
    // the default-text checks below.
    FreeMessageDialog();
    // Before the main window: default texts.
    PushModalScript([](TDialogForm& f) {
        auto& d = static_cast<TExtDlg&>(f);
        EXPECT_EQ(d.Caption(), "ZID - Lumora");
        EXPECT_EQ(d.Button1->Caption(), "&OK");
        EXPECT_FALSE(d.Button2->Visible());
        EXPECT_EQ(d.Label1->Caption(), "Saved.");
        EXPECT_TRUE(d.Label1->WordWrap());
        d.Button1->Click();
    });
    // The script has to be queued before the call, because the answer comes from inside the modal
    // run.
    EXPECT_EQ(ShowInformation("Saved.", "ignored"), mrOk);
    EXPECT_TRUE(MessageDialog()->ShowsInformationIcon());

    TFakeMainWindow main;
    // Text 27 reaches Button1 and text 28 is present but empty, so this one table covers both a
    // replaced and a kept caption.
    LoadTexts(main.Lang, "UK", "27=&Ja\r\n28=\r\n");
    PushModalScript([](TDialogForm& f) {
        auto& d = static_cast<TExtDlg&>(f);
        EXPECT_EQ(d.Button1->Caption(), "&Ja");
        EXPECT_EQ(d.Button2->Caption(), "&No");  // an empty text keeps the default
        EXPECT_TRUE(d.Button2->Visible());
        EXPECT_FALSE(d.Button3->Visible());
        EXPECT_TRUE(d.ShowsInformationIcon());  // what the last call left
        d.Button1->Click();
    });
    EXPECT_TRUE(AskYesNo("Save?"));
    PushModalScript([](TDialogForm& f) { static_cast<TExtDlg&>(f).Button2->Click(); });
    EXPECT_FALSE(AskYesNo("Save?"));
    // Escape and closing the form both count as a refusal here, the same result as clicking
    // Button2.
    PushModalScript([](TDialogForm& f) { f.KeyDown(VK_ESCAPE); });
    EXPECT_FALSE(AskYesNo("Save?"));
    PushModalScript([](TDialogForm& f) { f.Close(); });
    EXPECT_FALSE(AskYesNo("Save?"));
    PushModalScript([](TDialogForm& f) { f.KeyDown(VK_ESCAPE); });
    EXPECT_EQ(ShowInformation("x", ""), mrCancel);
    FreeMessageDialog();
}

}  // namespace
