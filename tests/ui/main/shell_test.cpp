// The shell's own commands: the data-folder backup, the moment of "now", the
// tip of the day, the settings and standards kept across two starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "appdata/decimal_code.h"
#include "appdata/zid_setup.h"
#include "astro/astro_fixture.h"
#include "astro/horoscope.h"
#include "platform/base/date_time.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/check_controls.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/std_controls.h"
#include "platform/gui/text_controls.h"
#include "support/child_process.h"
#include "support/data_fixture.h"
#include "support/temp_folder.h"
#include "ui/interp/interp_win.h"
#include "ui/interp/message_dialog.h"
#include "ui/main/about_form.h"
#include "ui/main/data_backup.h"
#include "ui/main/form_tips.h"
#include "ui/main/main_form.h"
#include "ui/main/set_now_dlg.h"
#include "ui/main/splash_form.h"
#include "ui/main/video_form.h"
#include "ui/persons/win_names.h"

namespace fs = std::filesystem;

namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", Folder.Path("config").c_str(), 1);
        SetProgramFolder(Folder.Path());
        // The settings object reads the installation once per process: the same
        // country list as the other tests of this program.
        Folder.WriteFile("ZAZed.STD",
                         "[Languages]\nCountry1=DK Dansk\nCountry2=UK English\nCountry3=FR Francais\n"
                         "Country4=GE Deutsch\nCountry5=GR Ellinika\n");
        Folder.WriteFile("Language/UK.INI", "SU=Sun\n");
        Folder.WriteFile("Data/ZADAVIUK.DAT", "");
        OpenProgramEphemeris();
        AddCommonTables(Store);
        AddLanguageTables(Store, "UK");
        Store.AddRow("Preferences", {"Defaultlanguage", "UK"});
    }
    void TearDown() override {
        ClearModalScripts();
        FreeMessageDialog();
        SetProgramFolder("");
    }
    std::string ReadAll(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Every file of a folder by name, with its bytes.
    std::map<std::string, std::string> Contents(const std::string& folder) const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(Folder.Path(folder)))
            files[entry.path().filename().string()] = ReadAll(entry.path());
        return files;
    }

    TTempFolder Folder;
    TMemoryStore Store;
};

TEST_F(ShellTest, FolderCopyTakesEveryFileAndReportsFailures) {
    // An empty or missing source copies nothing and makes no target.
    fs::create_directories(Folder.Path("empty"));
    for (const char* source : {"empty", "missing"}) {
        const TFolderCopyResult r = CopyFolderFiles(Folder.Path(source), Folder.Path("out"));
        EXPECT_EQ(r.Copied, 0);
        EXPECT_TRUE(r.Failures.empty());
        EXPECT_FALSE(fs::exists(Folder.Path("out")));
    }
    // A long path, far beyond a hundred characters.
    const std::string deep = "src/" + std::string(120, 'd') + "/" + std::string(120, 'e');
    Folder.WriteFile(deep + "/a.dat", "A");
    Folder.WriteFile(deep + "/z.dat", "Z");  // the last file of the list too
    const TFolderCopyResult r = CopyFolderFiles(Folder.Path(deep), Folder.Path(deep + "/copy"));
    EXPECT_EQ(r.Copied, 2);
    EXPECT_EQ(Folder.ReadFile(deep + "/copy/z.dat"), "Z");
    // A target that cannot be made is reported.
    Folder.WriteFile("blocked", "a file");
    const TFolderCopyResult failed = CopyFolderFiles(Folder.Path(deep), Folder.Path("blocked/sub"));
    EXPECT_EQ(failed.Copied, 0);
    ASSERT_EQ(failed.Failures.size(), 1u);
}

TEST_F(ShellTest, BackupThenRestoreGivesTheDataFolderBack) {
    Folder.WriteFile("Data/NAME.DAT", std::string("\x01\x02\x00\x03", 4));
    Folder.WriteFile("Data/NAME.IDX", "index");
    Folder.WriteFile("Temp/OLD.TXT", "left alone");
    Folder.WriteFile("Temp/NAME.IDX", "stale");
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    const auto before = Contents("Data");
    form.Backup1Click();
    auto temp = Contents("Temp");
    EXPECT_EQ(temp.at("OLD.TXT"), "left alone");
    temp.erase("OLD.TXT");
    EXPECT_EQ(temp, before);
    Folder.WriteFile("Data/NAME.DAT", "changed");
    fs::remove(Folder.Path("Data/NAME.IDX"));
    form.Restore1Click();
    auto after = Contents("Data");
    EXPECT_EQ(after.at("OLD.TXT"), "left alone");
    after.erase("OLD.TXT");
    EXPECT_EQ(after, before);
    EXPECT_EQ(form.Item("Backup1")->Visible(), false);
}

TEST_F(ShellTest, DefineNowFollowsTheClockUntilEditedAndWritesTheMoment) {
    double now = EncodeDate(2026, 12, 12) + (13 * 3600 + 5 * 60 + 9) / 86400.0;
    TSetNowDlg dialog;
    dialog.Clock = [&] { return now; };
    dialog.FormActivate();
    EXPECT_EQ(dialog.Edit2->Text(), "2026");
    EXPECT_EQ(dialog.Edit4->Text(), "12");
    EXPECT_EQ(dialog.Edit12->Text(), "09");
    dialog.Edit4->SetText("02");   // the user's month stays
    dialog.Edit12->SetText("30");  // the seconds always follow the clock
    now += 1.0 / 86400;
    dialog.Timer1.Fire();
    EXPECT_EQ(dialog.Edit4->Text(), "02");
    EXPECT_EQ(dialog.Edit12->Text(), "10");
    // A month out of range is put back to its bound when the field is left.
    dialog.Edit4->SetText("13");
    dialog.Edit4->Exit();
    EXPECT_EQ(dialog.Edit4->Text(), "12");
    char letter = 'x';
    dialog.Edit4->OnKeyPress(dialog.Edit4, letter);
    EXPECT_EQ(letter, 0);
    // 31 February does not exist: nothing is written.
    dialog.Edit4->SetText("02");
    dialog.Edit6->SetText("31");
    dialog.ButtonOKClick();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    EXPECT_FALSE(fs::exists(Folder.Path("Dudoz.Bin")));
    dialog.Edit6->SetText("28");
    dialog.ButtonOKClick();
    EXPECT_EQ(dialog.ModalResult(), mrOk);
    TIniFile ini(Folder.Path("Dudoz.Bin"));
    const auto read = [&](const char* key) {
        return DecodeDecimalTriplets(
            ini.ReadString(EncodeDecimalTriplets("main", false), EncodeDecimalTriplets(key, false), ""));
    };
    EXPECT_EQ(read("HereDay"), "28");
    EXPECT_EQ(read("HereMonth"), "02");
    EXPECT_EQ(read("HereYear"), "2026");
    EXPECT_EQ(read("HereHour"), "13");
    EXPECT_EQ(read("HereMinute"), "05");
    EXPECT_EQ(read("HereSecond"), "10");
}

TEST_F(ShellTest, DefineNowCancelledFromTheMenuWritesNothing) {
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    PushModalScript([](TDialogForm& dialog) { dialog.SetModalResult(mrCancel); });
    form.Item("DefineNow1")->Click();
    EXPECT_FALSE(fs::exists(Folder.Path("Dudoz.Bin")));
}

TEST_F(ShellTest, TipOfTheDayFollowsItsSwitch) {
    for (int i = 0; i < 4; ++i) Store.AddRow("TipsUK", {std::to_string(i + 1), "Tip " + std::to_string(i)});
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    int shown = 0;
    std::vector<int> tips;
    const auto script = [&](bool tick) {
        PushModalScript([&, tick](TDialogForm& dialog) {
            auto& tipsForm = dynamic_cast<TFormTips&>(dialog);
            ++shown;
            EXPECT_EQ(tipsForm.Memo1->Lines().at(0), "Tip " + std::to_string(tipsForm.LastTip()));
            for (int i = 0; i < 20; ++i) {
                const int last = tipsForm.LastTip();
                tipsForm.BitBtn1->Click();
                EXPECT_NE(tipsForm.LastTip(), last);  // never the same twice in a row
            }
            tipsForm.CheckBox1->SetChecked(tick);
            tipsForm.Button1->Click();
        });
    };
    script(true);
    form.ShowTipOfTheDay(false);
    EXPECT_EQ(shown, 1);
    TIniFile switchFile(Folder.Path("roz2.Ini"));
    EXPECT_FALSE(switchFile.ReadBool("System", "TipOfDay", true));
    form.ShowTipOfTheDay(false);  // switched off: nothing at start
    EXPECT_EQ(shown, 1);
    script(false);
    form.Item("TipoftheDay1")->Click();  // the Help menu shows one all the same
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(TIniFile(Folder.Path("roz2.Ini")).ReadBool("System", "TipOfDay", false));
    // No tips: nothing shows.
    Store.Table("TipsUK").Rows.clear();
    form.Item("TipoftheDay1")->Click();
    EXPECT_EQ(shown, 2);
}

// One start of the program in a fresh process: the folder, then "first"
// (choices made, standards saved, shut down) or "second" (what it finds,
// written to "found.txt"). The Preferences rows go from one start to the next
// in "prefs.tsv", as the table file would keep them.
ZID_CHILD_ROLE(ShellStart) {
    const std::string folder = args.at(0);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    EnsureGuiApplication();
    SetProgramFolder(folder);
    OpenProgramEphemeris();
    TMemoryStore store;
    AddCommonTables(store);
    AddLanguageTables(store, "UK");
    std::ifstream prefs(folder + "/prefs.tsv");
    for (std::string line; std::getline(prefs, line);)
        store.AddRow("Preferences", {line.substr(0, line.find('\t')), line.substr(line.find('\t') + 1)});
    int result = 0;
    {
        TMainForm form(&store);
        form.StartupGate();
        if (args.at(1) == "first") {
            form.Item("Koch2")->Click();
            form.Item("SaveonExit1")->Click();
            form.ShowNameList();
            form.WinNames()->SetBounds(30, 40, 300, 200);
            form.Item("SaveyourStandards1")->Click();
        } else {
            std::ofstream found(folder + "/found.txt");
            found << form.Item("Koch1")->Checked() << form.Item("Koch2")->Checked()
                  << form.Item("SaveonExit1")->Checked() << int(form.Charts(1)->HouseSystem()) << " ";
            if (form.WinNames())
                found << form.WinNames()->Left() << "," << form.WinNames()->Top() << ","
                      << form.WinNames()->Width();
            found << " " << (form.InterpWin() != nullptr);
        }
        form.FormClose();
    }
    std::ofstream out(folder + "/prefs.tsv");
    for (const auto& row : store.Table("Preferences").Rows) out << row.at(0) << "\t" << row.at(1) << "\n";
    return result;
}

TEST_F(ShellTest, ASecondStartFindsTheStandardsAndSettingsAsLeft) {
    // A bad number from before, for the window restored before the names window.
    Folder.WriteFile("prefs.tsv", "Defaultlanguage\tUK\nInterpWin_Top\tx\nInterpWin_Left\t5\n");
    Folder.WriteFile("RedUza.ini", "old");
    EXPECT_EQ(TChildProcess("ShellStart", {Folder.Path(), "first"}).Finish(), 0);
    EXPECT_FALSE(fs::exists(Folder.Path("RedUza.ini")));
    EXPECT_EQ(TChildProcess("ShellStart", {Folder.Path(), "second"}).Finish(), 0);
    // Koch in both menus and on the charts, Save on Exit, the names window
    // where it was; the bad value cost only the interpretation window its place.
    EXPECT_EQ(Folder.ReadFile("found.txt"), "1111 30,40,300 0");
}

}  // namespace

namespace {

// A clip of a few grey frames in the plain YUV4MPEG2 form.
void WriteClip(const std::string& path, int frames) {
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\n";
    for (int f = 0; f < frames; ++f) {
        out << "FRAME\n";
        out << std::string(64 * 48, char(40 + f * 20)) << std::string(2 * 32 * 24, char(128));
    }
}

TEST_F(ShellTest, MissingClipsAreReportedExceptTheStartClip) {
    int boxes = 0;
    PushModalScript([&](TDialogForm& box) {
        ++boxes;
        box.SetModalResult(mrOk);
    });
    EXPECT_FALSE(PlayVideo(Folder.Path("Media/VirAdaza.avi"), "Clip", "missing"));
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(PlayVideo(Folder.Path("Media/Other.avi"), "Clip", "missing"));
    EXPECT_EQ(boxes, 1);
}

TEST_F(ShellTest, AClipPlaysInTheVideoWindowUntilStopped) {
    WriteClip(Folder.Path("clip.y4m"), 5);
    bool shown = false;
    PushModalScript([&](TDialogForm& dialog) {
        auto& video = dynamic_cast<TVideoForm&>(dialog);
        shown = video.Started();
        video.BitBtn1->Click();
    });
    if (!PlayVideo(Folder.Path("clip.y4m"), "Clip", "missing")) {
        ClearModalScripts();
        GTEST_SKIP() << "no media support on this system";
    }
    EXPECT_TRUE(shown);
}

}  // namespace

namespace {

// The about box with its credits counted instead of shown.
class TCountingAboutForm : public TAboutForm {
public:
    int Credits = 0;
    void ShowCredits(const std::string& text) override {
        ++Credits;
        EXPECT_NE(text.find("GeoNames"), std::string::npos);
    }
};

TEST(AboutBox, CreditsOnARightClickOrCtrlAltF6) {
    TCountingAboutForm box;
    EXPECT_FALSE(box.Panel2->Visible());  // no support panel
    box.Button1->MousePress(mbLeft, 0, 2, 2);
    EXPECT_EQ(box.Credits, 0);
    box.Button1->MousePress(mbRight, 0, 2, 2);
    box.KeyDown(117, ssCtrl | ssAlt);
    box.KeyDown(117, ssCtrl);
    EXPECT_EQ(box.Credits, 2);
}

// The splash windows and the about boxes show the product picture of the
// program folder, the Greek ones theirs; a folder without the pictures
// leaves them their texts alone.
TEST(ProductPicture, SplashAndAboutWindowsShowTheProgramFoldersPicture) {
    SetProgramFolder(std::string(ZID_PROGRAM_DIR) + "/");
    TSplashForm splash;
    TSplashForm2 greekSplash;
    TAboutForm about;
    TAboutForm2 greekAbout;
    for (TImage* picture : {splash.Image1, greekSplash.Image1, about.Image1, greekAbout.Image1}) {
        EXPECT_TRUE(picture->Visible());
        EXPECT_EQ(picture->Picture().Width(), 96);
    }
    // The Greek picture has a key border where the other is white.
    EXPECT_EQ(splash.Image1->Picture().Pixel(1, 1), clWhite);
    EXPECT_NE(greekSplash.Image1->Picture().Pixel(1, 1), clWhite);
    EXPECT_EQ(about.Image1->Picture().Pixel(1, 1), splash.Image1->Picture().Pixel(1, 1));
    EXPECT_EQ(greekAbout.Image1->Picture().Pixel(1, 1), greekSplash.Image1->Picture().Pixel(1, 1));
    TTempFolder bare;
    SetProgramFolder(bare.Path());
    TSplashForm plain;
    TAboutForm2 plainAbout;
    EXPECT_FALSE(plain.Image1->Visible());
    EXPECT_FALSE(plainAbout.Image1->Visible());
    SetProgramFolder("");
}

}  // namespace
