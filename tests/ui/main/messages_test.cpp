// The program's message boxes through the modal runner, the menu-bound
// button and the wave player.
#include <gtest/gtest.h>

#include "appdata/language.h"
#include "platform/base/exceptions.h"
#include "platform/base/streams.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/wave.h"
#include "support/temp_folder.h"
#include "ui/main/menu_btn.h"
#include "ui/main/show_msg.h"

namespace {

// Answers the next box by clicking one of its buttons (0: closes it).
void Answer(int button) {
    // The script is queued here and runs once a box is up, so call this before the routine that
    // blocks. The button is captured by value because the script outlives this call. The cast
    // throws if another kind of form appears.
    PushModalScript([button](TDialogForm& form) {
        auto& box = dynamic_cast<TShowMsg&>(form);
        if (button == 1) box.Button1->Click();
        if (button == 2) box.Button2->Click();
        if (button == 0) box.Close();
    });
}

TEST(MessageBoxes, ModalResultsOfEachRoutine) {
    // OK gives 1, Cancel 2, Yes 6 and No 7. Closing the box counts as Cancel even in MessageYesNo,
    // which offers no such button: button 0 there gives 2.
    const struct {
        int (*routine)(const std::string&, const std::string&);
        int button;
        int result;
    } cases[] = {
        {MessageOk, 1, 1},    {MessageOk, 0, 2},    {MessageOkCancel, 1, 1}, {MessageOkCancel, 2, 2},
        {MessageYesNo, 1, 6}, {MessageYesNo, 2, 7}, {MessageYesNo, 0, 2},
    };
    for (const auto& c : cases) {
        Answer(c.button);
        EXPECT_EQ(c.routine("text", "caption"), c.result) << "button " << c.button;
        EXPECT_EQ(ShowMsg(), nullptr);  // freed before returning
    }
}

TEST(MessageBoxes, OkBoxShowsOneButtonAtTheRightEdgeAndOneLinePerLine) {
    PushModalScript([](TDialogForm& form) {
        auto& box = dynamic_cast<TShowMsg&>(form);
        EXPECT_EQ(box.Caption(), "Note");
        EXPECT_FALSE(box.Button2->Visible());
        EXPECT_EQ(box.Button1->Left(), box.Panel2->ClientWidth() - box.Button1->Width() - 15);
        EXPECT_EQ(box.msgText->Lines(), (std::vector<std::string>{"first", "second", "", "fourth"}));
        box.Button1->Click();
    });
    // A line feed ends a line with or without a carriage return before it, and the empty line is
    // kept, so the text makes four entries.
    EXPECT_EQ(MessageOk("first\nsecond\r\n\nfourth", "Note"), 1);
}

TEST(MessageBoxes, LongTextGrowsTheBoxInsteadOfCuttingIt) {
    const std::string line(150, 'w');
    PushModalScript([](TDialogForm& form) {
        auto& box = dynamic_cast<TShowMsg&>(form);
        EXPECT_GT(box.Width(), 361);
        EXPECT_GT(box.Height(), 103);
        box.Button1->Click();
    });
    MessageOk(line + "\n" + line + "\n" + line + "\n" + line + "\n" + line, "Long");
}

TEST(MessageBoxes, ButtonsSpeakTheLanguageOfTheStringTable) {
    TLanguage language;
    // The handler supplies the string table as id=text lines and is set before SetCountry and
    // SetActive, so it is in place whenever they ask for it. Texts 27 and 28 caption Yes and No;
    // 819 and 474 caption the web box.
    language.OnGetTokens = [](TLanguage&, const std::string&, TMemoryStream& stream) {
        const std::string lines = "27=&Ja\n28=&Nej\n506=&OK\n799=&Annuller\n819=Til nettet\n474=Fortryd\n";
        stream.Write(lines.data(), std::int64_t(lines.size()));
    };
    language.SetCountry("DK");
    language.SetActive(true);
    SetMessageLanguage(&language);
    PushModalScript([](TDialogForm& form) {
        auto& box = dynamic_cast<TShowMsg&>(form);
        EXPECT_EQ(box.Button1->Caption(), "&Ja");
        EXPECT_EQ(box.Button2->Caption(), "&Nej");
        box.Button2->Click();
    });
    EXPECT_EQ(MessageYesNo("?", "DK"), 7);
    std::vector<std::string> opened;
    SetBrowserOpenerForTesting([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    PushModalScript([](TDialogForm& form) {
        auto& box = dynamic_cast<TfrmMessage&>(form);
        EXPECT_EQ(box.BitBtn1->Caption(), "Til nettet");
        EXPECT_EQ(box.BitBtn3->Caption(), "Fortryd");
        EXPECT_TRUE(box.BitBtn1->Visible());
        box.BitBtn1->Click();  // opens the web page and leaves the box open
        EXPECT_EQ(FrmMessage(), &box);
        box.BitBtn3->Click();
    });
    // The result 2 comes from BitBtn3; the web button only calls the opener.
    EXPECT_EQ(MessageWithWebButton("Web", "text", true), 2);
    EXPECT_EQ(opened, std::vector<std::string>{MakerWebAddress});
    // Both settings would outlive the test, but the opener writes to a local list and the language
    // is a local object, so they are cleared before those are destroyed.
    SetBrowserOpenerForTesting(nullptr);
    SetMessageLanguage(nullptr);
}

TEST(MenuButton, MirrorsDownAndEnabledOnItsItem) {
    TMenuItem item("Wheel");
    int itemClicks = 0, buttonClicks = 0;
    item.OnClick = [&](TMenuItem*) { ++itemClicks; };
    TmnuBtn button;
    button.OnClick = [&](TControl*) { ++buttonClicks; };
    button.MenuItem = &item;
    button.SyncDown = true;
    button.SyncEnabled = true;
    // Writing the value the button already has leaves the item alone.
    item.SetChecked(true);
    // Down is already false, so nothing is passed on and the item keeps the check it was given
    // directly.
    button.SetDown(false);
    EXPECT_TRUE(item.Checked());
    item.SetEnabled(false);
    button.SetEnabled(true);
    EXPECT_FALSE(item.Enabled());
    // A change is mirrored.
    button.SetDown(true);
    button.SetDown(false);
    EXPECT_FALSE(item.Checked());
    button.SetEnabled(false);
    item.SetEnabled(true);
    button.SetEnabled(true);
    EXPECT_TRUE(item.Enabled());
    button.SetEnabled(false);
    EXPECT_FALSE(item.Enabled());
    // A click runs the button's handler, then the item's, and puts Down on the item.
    button.SetDown(true);
    // The item is unchecked while the button stays down, so the check found afterwards can only
    // come from the click.
    item.SetChecked(false);
    button.Click();
    EXPECT_EQ(buttonClicks, 1);
    EXPECT_EQ(itemClicks, 1);
    EXPECT_TRUE(item.Checked());
}

TEST(MenuButton, WithoutAnItemIsAPlainSpeedButton) {
    TmnuBtn button;
    int clicks = 0;
    button.OnClick = [&](TControl*) { ++clicks; };
    // Mirroring is switched on with no item bound, so the state changes below must work without
    // one. Click still runs the handler on the disabled button.
    button.SyncDown = button.SyncEnabled = true;
    button.SetDown(true);
    button.SetEnabled(false);
    button.Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button.Down());
}

TEST(WavePlayer, SilentAbortWithoutDeviceAndBoundedNames) {
    TWave wave;
    EXPECT_EQ(wave.Options, unsigned(woSync | woNoDefault | woNoStop));
    EXPECT_THROW(wave.SetWaveName(std::string(256, 'a')), EInvalidOperation);
    wave.SetWaveName(std::string(255, 'a'));
    EXPECT_EQ(wave.GetWaveName().size(), 255u);
    // The name set names no existing file, yet Play throws here and only returns false further
    // down, so the device count is looked at before the file.
    SetWaveOutDeviceCountForTesting(0);
    EXPECT_THROW(wave.Play(), EAbort);
    SetWaveOutDeviceCountForTesting(1);
    TTempFolder folder;
    wave.SetWaveName(folder / "missing.wav");
    int beeps = 0;
    SetBeepHandler([&](unsigned) { ++beeps; });
    EXPECT_FALSE(wave.Play());  // a missing file plays nothing
    EXPECT_EQ(beeps, 0);
    // Without woNoDefault the missing file causes one beep, but Play still returns false.
    wave.Options = woSync;  // the main window's player: the default sound instead
    EXPECT_FALSE(wave.Play());
    EXPECT_EQ(beeps, 1);
    SetBeepHandler(nullptr);
    wave.SetWhereWave(wwInExe);
    wave.SetWaveName("NOSUCH");
    wave.SetResourceType("WAVE");
    // The device count is still 1, so the abort comes from the resource not being found, where a
    // missing file only returns false.
    EXPECT_THROW(wave.Play(), EAbort);
    SetWaveOutDeviceCountForTesting(-1);
}

}  // namespace
