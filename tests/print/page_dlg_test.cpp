/*
 * Drives the page settings dialog through scripted user actions and checks what reaches the layout
 * settings, the preset file and the printer. Each dialog test queues a script first, because
 * ShowPageDlg runs the dialog modally and control returns only once it has closed. The script
 * edits fields and presses buttons; the assertions after the call then look at the shared layout_
 * and printer_. The last test needs no dialog and applies default-constructed settings straight to
 * a printer.
 */
#include "print/page_dlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/ini_file.h"
#include "print_fixture.h"

namespace {

class PageDialog : public PrintTest {
protected:
    // The values are the baseline for every dialog test: a setting that still holds its number
    // here after the dialog closes was not changed by it.
    void SetUp() override {
        PrintTest::SetUp();
        layout_.Columns = 1;
        layout_.HeaderMargin = 8;
        layout_.TopMargin = 20;
        layout_.LeftMargin = 15;
        layout_.RgtMargin = 10;
        layout_.BottomMargin = 20;
        layout_.FooterMargin = 12;
        layout_.LineSpace = 110;
        layout_.ColumnSpace = 110;
    }
    void TearDown() override {
        // A script left over from a test that failed early would otherwise be queued for the next
        // test's dialog.
        ClearModalScripts();
        PrintTest::TearDown();
    }
};

TEST_F(PageDialog, ShowsStoredValuesAndOkStoresTheEditsAndDesignFonts) {
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPageDlg&>(form);
        // The global points to the dialog only while it is open; the check after ShowPageDlg
        // expects null again.
        EXPECT_EQ(PageDlg, &d);
        EXPECT_EQ(d.EditHdrMargin->Text(), "8");
        EXPECT_EQ(d.EditFtrMargin->Text(), "20");  // the bottom margin, under its label
        EXPECT_EQ(d.EditBtmMargin->Text(), "12");  // the footer margin
        d.EditTopMargin->SetText("ab");
        d.EditLftMargin->SetText("25");
        d.ButtonOK->Click();
    });
    EXPECT_EQ(ShowPageDlg(layout_, printer_, &texts_), mrOk);
    EXPECT_EQ(PageDlg, nullptr);
    EXPECT_EQ(layout_.TopMargin, 0);  // letters count as 0
    EXPECT_EQ(layout_.LeftMargin, 25);
    // The 12 shown in EditBtmMargin returns to FooterMargin, so loading and storing must pair the
    // fields the same way.
    EXPECT_EQ(layout_.FooterMargin, 12);
    EXPECT_EQ(layout_.TitleFont, (TFontSetting{true, "Arial", 16, clBlack, 0}));
    EXPECT_EQ(layout_.SubTitleFont, (TFontSetting{true, "Arial", 12, clBlack, fsBold}));
    EXPECT_EQ(layout_.HeaderFont.Style, fsItalic);
}

// The keyboard: Enter takes OK (the edit is stored), Escape takes Cancel.
TEST_F(PageDialog, EnterIsOkAndEscapeIsCancel) {
    const struct {
        int key;
        TModalResult result;
        int leftMargin;
    } cases[] = {{VK_RETURN, mrOk, 25}, {VK_ESCAPE, mrCancel, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The Enter case stores 25, so without this reset the Escape case would start from 25 and
        // could not show that 15 was kept.
        layout_.LeftMargin = 15;
        // Capturing c by reference is fine because the script runs inside ShowPageDlg, within the
        // same loop pass.
        PushModalScript([&c](TDialogForm& form) {
            auto& d = static_cast<TPageDlg&>(form);
            d.EditLftMargin->SetText("25");
            d.KeyDown(c.key);
        });
        EXPECT_EQ(ShowPageDlg(layout_, printer_, &texts_), c.result);
        EXPECT_EQ(layout_.LeftMargin, c.leftMargin);
    }
}

TEST_F(PageDialog, CancelKeepsTheSettings) {
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPageDlg&>(form);
        d.EditLineSpace->SetText("150");
        d.ButtonCancel->Click();
    });
    EXPECT_EQ(ShowPageDlg(layout_, printer_, &texts_), mrCancel);
    EXPECT_EQ(layout_.LineSpace, 110);
}

TEST_F(PageDialog, SaveWritesTheDoubleWheelPresetAndStaysOpen) {
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPageDlg&>(form);
        // The font script must be queued before the click that opens the font dialog. Returning
        // true accepts the font.
        PushFontDialogScript([](TFont& font) {
            font.Name = "DejaVu Serif";
            font.SetSize(14);
            return true;
        });
        d.BitBtn3->Click();
        PushFontDialogScript([](TFont& font) {
            font.Name = "Nothing";
            return false;  // cancelled: the button keeps its font
        });
        d.BitBtn4->Click();
        d.EditRgtMargin->SetText("17");
        d.ButtonSave->Click();
        EXPECT_TRUE(d.Visible());
    });
    ShowPageDlg(layout_, printer_, &texts_);
    TIniFile ini(layout_.ProgramDir + DoubleWheelPresetFile);
    // The default of -1 tells a missing key from the stored 17.
    EXPECT_EQ(ini.ReadInteger("PrintLayout", "RgtMargin", -1), 17);
    EXPECT_EQ(ini.ReadString("PrintLayout", "BodyFont", ""), "\"DejaVu Serif\",14,0,0");
    EXPECT_EQ(ini.ReadString("PrintLayout", "HeaderFont", ""), "\"Arial\",9,0,2");
}

TEST_F(PageDialog, TestPrintUsesTheDialogThenTheStoredValuesAgain) {
    // Gives the printer the stored margins beforehand, so 15 and 8 after the dialog show that the
    // test print's 40 and 25 did not stay.
    TPageDlg::ApplyPageSettings(layout_, printer_);
    PushModalScript([](TDialogForm& form) {
        auto& d = static_cast<TPageDlg&>(form);
        d.EditLftMargin->SetText("40");
        d.EditHdrMargin->SetText("25");
        d.ButtonPrint->Click();
        EXPECT_TRUE(d.ButtonPrint->Enabled());
        d.ButtonCancel->Click();
    });
    ShowPageDlg(layout_, printer_, &texts_);
    EXPECT_EQ(printer_.LeftMargin, 15);
    EXPECT_EQ(printer_.HeaderMargin, 8);
    EXPECT_EQ(Pages(), 1);
    const auto words = Words();
    const auto title = FindPdfWords(words, "Orvanta");
    const auto print = FindPdfWords(words, "Print");
    // These stop the test before the [0] accesses below if a word is missing.
    ASSERT_EQ(title.size(), 1u);
    ASSERT_EQ(print.size(), 1u);
    EXPECT_NEAR(title[0].Top, 25, 1);
    // The header line is centred between the dialog's left margin of 40 and the right edge at 200,
    // giving 120. The stored margin of 15 would give 107.5, well outside the tolerance.
    EXPECT_NEAR((title[0].Left + print[0].Right) / 2, (40 + 200) / 2.0, 1);
}

}  // namespace

TEST(PageSettings, NeverLoadedSettingsGiveTheDriverUsableMarginsSpacingAndFonts) {
    TPrintLayoutSettings layout;
    TFixedServices services;
    TZidPrinter printer(layout, services);
    // A recognisable font set beforehand makes it visible if unset font records overwrite it.
    printer.BodyFont.Name = "DejaVu Sans";
    printer.BodyFont.SetSize(11);
    const TPrintLayoutSettings unloaded;
    TPageDlg::ApplyPageSettings(unloaded, printer);
    EXPECT_EQ(std::vector({printer.HeaderMargin, printer.TopMargin, printer.LeftMargin, printer.RgtMargin,
                           printer.BottomMargin, printer.FooterMargin}),
              std::vector({0, 10, 10, 10, 10, 10}));
    EXPECT_EQ(printer.LineSpace, 110);
    EXPECT_EQ(printer.ColumnSpace, 110);
    EXPECT_EQ(printer.Columns, 2);
    EXPECT_EQ(printer.BodyFont.Name, "DejaVu Sans");  // an unset font record leaves the font alone
    EXPECT_EQ(printer.BodyFont.Size(), 11);
}
