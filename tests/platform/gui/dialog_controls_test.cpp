// Modal dialogs, their keys, and the check boxes, radio buttons, tab sets and
// edit events that dialogs are built from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include "platform/gui/application.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/shape.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/timer.h"

namespace {

TEST(DialogForm, ScriptRunsInPlaceOfTheLoopAndCloseRunsOnClose) {
    TDialogForm form;
    int shown = 0;
    TCloseAction closed = caNone;
    form.OnShow = [&](TControl*) { ++shown; };
    form.OnClose = [&](TControl*, TCloseAction& action) {
        action = caFree;
        closed = action;
    };
    PushModalScript([](TDialogForm& f) {
        EXPECT_TRUE(f.Visible());
        EXPECT_TRUE(f.Modal());
        f.SetModalResult(mrYes);
    });
    EXPECT_EQ(form.ShowModal(), mrYes);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(closed, caFree);
    EXPECT_EQ(form.LastCloseAction(), caFree);
    EXPECT_FALSE(form.Visible());

    PushModalScript([](TDialogForm&) {});  // nothing chosen: cancelled
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST(DialogForm, EventLoopEndsWhenAResultIsSet) {
    TDialogForm form;
    TTimer timer;
    timer.SetInterval(1);
    timer.SetOnTimer([&] { form.SetModalResult(mrOk); });
    timer.SetEnabled(true);
    EXPECT_EQ(form.ShowModal(), mrOk);
}

// A dialog that was shown modally and closed blocks no other window: the
// window it was opened over takes clicks and keys again, also when the
// dialog object lives on (the program keeps its search dialog).
TEST(DialogForm, AClosedModalDialogNoLongerBlocksTheWindowBelow) {
    TDialogForm below;
    below.Show();
    TDialogForm dialog;
    for (TCloseAction action : {caHide, caNone}) {
        dialog.OnClose = [action](TControl*, TCloseAction& a) { a = action; };
        PushModalScript([](TDialogForm& f) { f.SetModalResult(mrOk); });
        EXPECT_EQ(dialog.ShowModal(), mrOk);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "close action " << int(action);
    }
}

// A modal dialog opens centred on the window it was opened over, and is
// marked as belonging to it, so that a window manager keeps it over that
// window with its title bar on the screen (not at the design place 0,0).
TEST(DialogForm, AModalDialogOpensCentredOnItsParentAndTransientForIt) {
    TDialogForm below;
    below.Scaled = false;
    below.SetBounds(100, 80, 500, 400);
    below.Show();
    QWidget* parent = QApplication::activeWindow();
    ASSERT_NE(parent, nullptr);
    TDialogForm dialog;
    dialog.Scaled = false;
    dialog.SetBounds(0, 0, 200, 100);
    PushModalScript([&](TDialogForm&) {
        QWidget* shown = QApplication::activeModalWidget();
        ASSERT_NE(shown, nullptr);
        EXPECT_LE((shown->geometry().center() - parent->geometry().center()).manhattanLength(), 2)
            << shown->geometry().x() << "," << shown->geometry().y();
        ASSERT_NE(shown->windowHandle(), nullptr);
        EXPECT_EQ(shown->windowHandle()->transientParent(), parent->windowHandle());
    });
    dialog.ShowModal();
}

TEST(DialogForm, CloseQueryCanRefuseAndKeyPreviewSeesEscape) {
    TDialogForm form;
    bool allow = false;
    form.OnCloseQuery = [&](TControl*, bool& canClose) { canClose = allow; };
    int escapes = 0;
    form.OnKeyDown = [&](TControl*, int& key, TShiftState) { escapes += key == VK_ESCAPE; };
    PushModalScript([&](TDialogForm& f) {
        f.Close();
        EXPECT_EQ(f.ModalResult(), mrNone);
        QWidget* window = QApplication::activeWindow();
        ASSERT_NE(window, nullptr);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(window, &escape);
        f.KeyPreview = true;
        QApplication::sendEvent(window, &escape);
        allow = true;
        f.Close();
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(escapes, 1);  // only with KeyPreview
}

// The keys a form with KeyPreview sees: paging and arrow keys and "+" and
// "-" as their virtual key codes, letters and digits as themselves, and no
// punctuation that would read as a paging key ("!" is 33, Page Up's code).
TEST(DialogForm, KeyPreviewSeesVirtualKeyCodes) {
    TDialogForm form;
    form.KeyPreview = true;
    std::vector<std::pair<int, TShiftState>> seen;
    form.OnKeyDown = [&](TControl*, int& key, TShiftState shift) { seen.emplace_back(key, shift); };
    struct {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        int key;
        TShiftState shift;
    } const cases[] = {{Qt::Key_PageUp, Qt::NoModifier, VK_PRIOR, 0},
                       {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT, 0},
                       {Qt::Key_Home, Qt::NoModifier, VK_HOME, 0},
                       {Qt::Key_End, Qt::ShiftModifier, VK_END, ssShift},
                       {Qt::Key_Down, Qt::NoModifier, VK_DOWN, 0},
                       {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD, 0},
                       {Qt::Key_Plus, Qt::ShiftModifier, VK_OEM_PLUS, ssShift},
                       {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT, 0},
                       {Qt::Key_Minus, Qt::NoModifier, VK_OEM_MINUS, 0},
                       {Qt::Key_A, Qt::ControlModifier, 'A', ssCtrl},
                       {Qt::Key_Exclam, Qt::ShiftModifier, 0, 0},
                       {Qt::Key_Return, Qt::NoModifier, VK_RETURN, 0}};
    PushModalScript([&](TDialogForm& f) {
        QWidget* window = QApplication::activeWindow();
        ASSERT_NE(window, nullptr);
        for (const auto& c : cases) {
            seen.clear();
            QKeyEvent press(QEvent::KeyPress, c.qtKey, c.modifiers);
            QApplication::sendEvent(window, &press);
            if (c.key == 0)
                EXPECT_TRUE(seen.empty()) << c.qtKey;
            else
                EXPECT_EQ(seen, (std::vector<std::pair<int, TShiftState>>{{c.key, c.shift}})) << c.qtKey;
        }
        f.SetModalResult(mrOk);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
}

TEST(DialogControls, CheckBoxRadioAndTabSetReportTheirChanges) {
    TDialogForm form;
    auto* check = new TCheckBox;
    check->SetParent(&form);
    int clicks = 0, enters = 0;
    check->OnClick = [&](TControl*) { ++clicks; };
    check->OnEnter = [&](TControl*) { ++enters; };
    check->SetChecked(true);
    check->SetChecked(true);  // no change, no click
    check->Click();
    EXPECT_FALSE(check->Checked());
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(enters, 1);

    auto* a = new TRadioButton;
    auto* b = new TRadioButton;
    a->SetParent(&form);
    b->SetParent(&form);
    a->SetChecked(true);
    b->SetChecked(true);
    EXPECT_FALSE(a->Checked());

    auto* tabs = new TTabSet;
    tabs->SetParent(&form);
    tabs->Tabs = {"One", "Two", "Three", "Four"};
    tabs->SetBounds(0, 0, 400, 20);
    int changes = 0;
    tabs->OnChange = [&](TControl*) { ++changes; };
    tabs->MousePress(mbLeft, ssLeft, 250, 5);
    EXPECT_EQ(tabs->TabIndex(), 2);
    tabs->SetTabIndex(2);
    tabs->SetTabIndex(7);  // no such tab
    EXPECT_EQ(tabs->TabIndex(), 2);
    EXPECT_EQ(changes, 1);
}

TEST(DialogControls, EditKeysChangesAndExit) {
    TDialogForm form;
    auto* edit = new TEdit;
    auto* other = new TEdit;
    edit->SetParent(&form);
    other->SetParent(&form);
    std::string seen;
    int exits = 0;
    edit->OnKeyPress = [](TControl*, char& key) {
        if (key == 'x') key = 0;
    };
    edit->OnChange = [&](TControl*) { seen = edit->Text(); };
    edit->OnExit = [&](TControl*) { ++exits; };
    edit->SetMaxLength(3);
    form.Show();
    edit->SetFocus();
    for (const char* key : {"1", "x", "2", "3", "4"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
    }
    EXPECT_EQ(edit->Text(), "123");
    EXPECT_EQ(seen, "123");
    other->SetFocus();
    ProcessMessages();
    EXPECT_EQ(exits, 1);
    edit->TypeKey('x');
    EXPECT_EQ(edit->Text(), "123");
}

TEST(DialogControls, FontDialogScriptAnswersForTheUser) {
    TFontDialog dialog;
    dialog.Font.Name = "A";
    PushFontDialogScript([](TFont& font) {
        font.Name = "B";
        return true;
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Font.Name, "B");
}

}  // namespace
