// Edits, labels and buttons: their texts, clicks and what a form shows of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdlib>

#include "platform/gui/bitmap.h"
#include "platform/gui/form_scaling.h"
#include "platform/gui/forms.h"
#include "platform/gui/list_controls.h"
#include "platform/gui/std_controls.h"

namespace {

TEST(StdControls, TextsKeepTheirCharacters) {
    const std::string text = "Zürich 47°22′ N";
    TEdit edit;
    TLabel label;
    TButton button;
    edit.SetText(text);
    label.SetCaption(text);
    button.SetCaption("&OK");
    EXPECT_EQ(edit.Text(), text);
    EXPECT_EQ(label.Caption(), text);
    EXPECT_EQ(button.Caption(), "&OK");
    TForm form;
    form.SetCaption("Enter password");
    EXPECT_EQ(form.Caption(), "Enter password");
}

TEST(StdControls, ButtonClicksByMouseAndKeyboardReachOnClick) {
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    auto* button = new TButton;
    button->SetParent(&form);
    int clicks = 0;
    button->OnClick = [&](TControl* sender) { clicks += sender == button; };
    form.Show();

    button->MousePress(mbLeft, ssLeft, 5, 5);
    button->MouseRelease(mbLeft, 0, 5, 5);
    EXPECT_EQ(clicks, 1);

    button->SetFocus();
    ASSERT_TRUE(button->Focused());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    QApplication::sendEvent(QApplication::focusWidget(), &release);
    EXPECT_EQ(clicks, 2);
}

TEST(StdControls, AFormPictureShowsItsControls) {
    TForm form;
    form.SetBounds(0, 0, 240, 90);
    form.SetColor(clWhite);
    auto* label = new TLabel;
    label->SetBounds(10, 10, 60, 20);
    label->SetCaption("Name");
    label->SetParent(&form);
    auto* edit = new TEdit;
    edit->SetBounds(80, 10, 140, 24);
    edit->SetText("Anna");
    edit->SetParent(&form);
    auto* button = new TButton;
    button->SetBounds(80, 50, 75, 25);
    button->SetCaption("OK");
    button->SetParent(&form);
    edit->SetVisible(false);

    TBitmap shot;
    form.GrabImage(shot);
    if (const char* dir = std::getenv("ZID_RENDER_DIR"))
        shot.SaveToFile(std::string(dir) + "/form_controls.png");
    ASSERT_EQ(shot.Width(), 240);
    auto darkPixels = [&](TRect r) {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) n += (shot.Pixel(x, y) & 0xFF) < 128;
        return n;
    };
    EXPECT_GT(darkPixels(Rect(10, 10, 70, 30)), 10);   // the label's text
    EXPECT_GT(darkPixels(Rect(80, 50, 155, 75)), 10);  // the button
    EXPECT_EQ(darkPixels(Rect(80, 10, 220, 34)), 0);   // the hidden edit
    EXPECT_EQ(shot.Pixel(5, 80), clWhite);             // the form's own colour
}

// A captioned group box's frame starts within the caption's line: a button
// placed near the box's top is inside the frame, not across its top line.
TEST(StdControls, AGroupBoxFrameStartsOnItsCaptionLine) {
    TForm form;
    form.SetBounds(0, 0, 200, 80);
    auto* box = new TGroupBox;
    box->SetBounds(10, 10, 150, 50);
    box->SetCaption("Partner");
    box->SetParent(&form);
    TBitmap shot;
    form.GrabImage(shot);
    // The frame's left line, from the top down, below the caption's start.
    int top = -1;
    for (int y = 10; y < 60 && top < 0; ++y)
        if (shot.Pixel(10, y) != shot.Pixel(4, y)) top = y - 10;
    ASSERT_GE(top, 0) << "no frame drawn";
    EXPECT_LT(top, 12) << "the frame starts below a control placed 14 pixels down";
}

// Scaling a form for a wider desktop font scales a grid's cells with the
// grid, so the cells fill it.
TEST(StdControls, ScaledFormsScaleGridCells) {
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto* grid = new TStringGrid;
    grid->SetBounds(8, 8, 10 * 33 + 1, 15 * 17 + 1);
    grid->SetColCount(10);
    grid->SetRowCount(15);
    grid->DefaultColWidth = 32;
    grid->DefaultRowHeight = 16;
    grid->SetParent(&form);
    ScaleControls(form, {1.5, 1.25});
    EXPECT_EQ(grid->DefaultColWidth, 48);
    EXPECT_EQ(grid->DefaultRowHeight, 20);
    const TRect last = grid->CellRect(9, 14);
    EXPECT_LE(last.Right, grid->Width());
    EXPECT_GE(last.Right, grid->Width() - 12);
}

}  // namespace
