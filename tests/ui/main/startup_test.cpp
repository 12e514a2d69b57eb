// The program's start: with its data (tables in memory, a program folder of
// ini and language files), and with nothing but the program folder; the
// language switch of the running main window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "appdata/data_collection.h"
#include "appdata/stored_codes.h"
#include "appdata/zid_setup.h"
#include "astro/astro_fixture.h"
#include "astro/horoscope.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/data/db_errors.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog_form.h"
#include "support/data_fixture.h"
#include "support/temp_folder.h"
#include "ui/docking/dk_tool_window.h"
#include "ui/interp/interp_win.h"
#include "ui/main/main_form.h"
#include "ui/main/program_tables.h"

namespace {

// Greek "Αρχείο" in its code page (1253).
const std::string GreekFile = "\xC1\xF1\xF7\xE5\xDF\xEF";

// Builds a small program folder for each test, and keeps the table rows apart in Store. A test
// that calls FillTables and passes &Store to the form starts with data; one that builds TMainForm
// without it gets the program's own tables. The form is local to the test body, so it is gone
// before the Store it points to.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 1 replaces a value already set. Nothing restores the variable
        // afterwards, so each test has to point it at its own folder here.
        setenv("XDG_CONFIG_HOME", Folder.Path("config").c_str(), 1);
        SetProgramFolder(Folder.Path());
        // The order of this list numbers the language menu: LanguageItem(1) is DK, 2 is UK, 3 is
        // FR and 5 is GR. DK, being first, is also the fallback when no start-up language is
        // stored.
        Folder.WriteFile("ZAZed.STD",
                         "[Languages]\nCountry1=DK Dansk\nCountry2=UK English\nCountry3=FR Francais\n"
                         "Country4=GE Deutsch\nCountry5=GR Ellinika\n");
        // The UK words stand under a section and those of DK and GR under none; the tests look up
        // SU in both the UK and the DK form.
        Folder.WriteFile("Language/UK.INI", "[SearchDlg]\nSU=Sun\n05h=5th house\n");
        Folder.WriteFile("Language/DK.INI", "SU=Sol\n");
        Folder.WriteFile("Language/GR.INI", "SU=Ilios\n");
        // Zero bytes are enough for a language to count as present, but not for its table to be
        // read. FR and GE get no file, so their languages have no interpretation table.
        for (const char* code : {"UK", "DK", "GR"})
            Folder.WriteFile(std::string("Data/ZADAVI") + code + ".DAT", "");
        for (const char* font : {"ZEDUV.TTF", "DADA.TTF"})
            std::filesystem::copy_file(std::string(ZID_PROGRAM_DIR) + "/" + font, Folder.Path(font));
        OpenProgramEphemeris();
    }
    void TearDown() override {
        // Scripts and the program folder outlive a test. A script left by a test that stopped
        // early would otherwise answer a dialog of the next one.
        ClearModalScripts();
        SetProgramFolder("");
    }

    // The tables of a working installation: the start-up language, the
    // numbered strings of three languages and a couple in CurrNAME.
    void FillTables(const std::string& language = "UK") {
        AddCommonTables(Store);
        // BR has tables here but is neither in the country list nor in the Data folder; only the
        // title test starts in it, and writes its dictionary itself.
        for (const char* code : {"UK", "DK", "GR", "BR"}) AddLanguageTables(Store, code);
        Store.AddRow("Preferences", {"Defaultlanguage", language});
        // One row holds many captions as number=text lines. 239 ends up on File1, 831 on the
        // Danish menu item and 794 as the hint of OpenBtn.
        Store.AddRow(
            "HELPUK",
            {"11000", "239=&File\n853=&Print...\n832=English\n831=Danish\n835=Greek\n794=Persons\n"});
        Store.AddRow("HELPDK", {"11000", "239=&Filer\n853=&Udskriv...\n"});
        // The caption goes in as six code page 1253 bytes, while the tests expect the Greek
        // literal of the source, so the switch to GR also exercises the conversion.
        Store.AddRow("HELPGR", {"11000", "239=" + GreekFile + "\n"});
        // Both people share surname and birthplace and differ in first name and day, so the first
        // name alone tells which one a chart holds.
        const auto birth = [](const char* first, int day) {
            return std::vector<std::string>{first,
                                            "Dane",
                                            "F",
                                            "Denmark",
                                            "Copenhagen",
                                            StoredDateText(1965, 4, day),
                                            StoredTimeText(9, 30, 0),
                                            "0",
                                            "5541",
                                            "-1234",
                                            StoredZoneText(1, 0, false),
                                            StoredSummerText(0, 0)};
        };
        Store.AddRow("NAME", birth("Anna", 12));
        Store.AddRow("NAME", birth("Bo", 20));
        // The row order decides the slots: Anna goes to chart 1 and Bo to chart 2. These rows
        // carry only names, which must match the NAME rows above.
        Store.AddRow("CurrNAME", {"Anna", "Dane"});
        Store.AddRow("CurrNAME", {"Bo", "Dane"});
        // The 45 in both rows ties Copenhagen to Denmark.
        Store.AddRow("STATES", {"45", "Denmark"});
        Store.AddRow("PLACES", {"45", "Copenhagen", "5541", "-1234", "1", "0000"});
        Store.AddRow("ZONEID", {"1", "Central", "17000301"});
    }

    TTempFolder Folder;
    TMemoryStore Store;
};

TEST_F(StartupTest, WithItsDataTheWindowComesUpWithTheCoupleLoaded) {
    FillTables();
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    EXPECT_EQ(form.StartupProblems(), std::vector<std::string>{});
    // The whole sequence is compared, so a start-up step added, dropped or moved has to be entered
    // here too.
    EXPECT_EQ(form.ProgressSteps(), (std::vector<int>{4, 20, 35, 40, 50, 70, 90}));
    EXPECT_EQ(StartupLanguage(), "UK");
    EXPECT_EQ(form.Caption(), "ZID Divuviva");
    EXPECT_EQ(form.Item("File1")->Caption(), "&File");
    EXPECT_TRUE(form.LanguageItem(2)->Checked());
    EXPECT_FALSE(form.LanguageItem(1)->Checked());
    // Only languages whose interpretation table exists are offered.
    EXPECT_TRUE(form.LanguageItem(1)->Visible());
    EXPECT_FALSE(form.LanguageItem(3)->Visible());
    // The house system is ticked in two menus, under item names spelled differently; both must
    // agree.
    EXPECT_TRUE(form.Item("Placedus1")->Checked());
    EXPECT_TRUE(form.Item("Placidus2")->Checked());
    EXPECT_FALSE(form.Action1->Enabled());  // Ctrl+C reaches the controls
    EXPECT_EQ(form.OpenBtn->Hint(), "Persons");
    EXPECT_EQ(form.LanguageItem(1)->Caption(), "Danish");
    // Keys are found whatever their case: the file has SU and 05h, the calls ask for su and 05H.
    EXPECT_EQ(form.LookupDictionary("su"), "Sun");
    EXPECT_EQ(form.LookupDictionary("05H"), "5th house");
    ASSERT_NE(form.DictionaryIni(), nullptr);
    EXPECT_EQ(form.HelpFile(), "ZazoduUK.hlp");
    // The couple of CurrNAME, linked as partners.
    EXPECT_EQ(form.Charts(1)->FirstName(), "Anna");
    EXPECT_EQ(form.Charts(2)->FirstName(), "Bo");
    EXPECT_EQ(form.Charts(1)->Partner(), form.Charts(2));
    EXPECT_EQ(form.Charts(3)->FirstName(), "");
    // Seen from slot 2 the owner is Bo and the partner Anna. Each name comes with a trailing
    // space, ready to be put before another word.
    const cResult r = form.DecodeInterpretationCode("SUX+MOZ", 2);
    EXPECT_EQ(r.OwnName, "Bo ");
    EXPECT_EQ(r.PartnerName, "Anna ");
    // SU becomes the dictionary's Sun, while 05 stays as digits: the dictionary has an entry for
    // 05h, not for 05.
    EXPECT_EQ(form.CodeToCaption("SUX05Z", 1), "Bo SunINAnna 05");
    // The program folder went to the registry value.
    TRegistry reg;
    // The root has to be chosen before the key is opened. The false asks OpenKey not to create the
    // key, so success shows that the start made it.
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Orvanta\\Zid", false));
    EXPECT_EQ(reg.ReadString("SystemPath"), ProgramFolder());
}

TEST_F(StartupTest, TitleAndCtrlCFollowTheStartupLanguage) {
    Folder.WriteFile("Language/BR.INI", "SU=Sol\n");
    // UK leaves the application title as it was and has a different window caption; GR and BR put
    // one text in both. Only GR has Action1 enabled, which keeps Ctrl+C from the controls.
    const struct {
        const char* language;
        const char* caption;
        const char* title;
        bool swallowCopy;
    } cases[] = {
        {"UK", "ZID Divuviva", "ZID - Lumora", false},
        {"GR", "ZID - Συναστρία", "ZID - Συναστρία", true},
        {"BR", "ZID - Sinastria", "ZID - Sinastria", false},
    };
    FillTables();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The rows are replaced, not added to, so that the language of the previous case does not
        // remain beside the new one.
        Store.Table("Preferences").Rows = {{"Defaultlanguage", c.language}};
        // The title belongs to the application and not to the form, so a case would otherwise
        // inherit what the one before it set.
        SetApplicationTitle("ZID - Lumora");
        TMainForm form(&Store);
        ASSERT_TRUE(form.StartupGate());
        EXPECT_EQ(form.Caption(), c.caption);
        EXPECT_EQ(ApplicationTitle(), c.title);
        EXPECT_EQ(form.Action1->Enabled(), c.swallowCopy);
    }
}

TEST_F(StartupTest, InterpretationWindowOpensFromTheViewMenu) {
    FillTables();
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    form.Show();
    EXPECT_EQ(form.InterpretationEntries(), nullptr);
    // Hidden first, so that finding the panel visible below can only be the work of the menu
    // click.
    form.DocPanel1->SetVisible(false);
    form.Item("InterpretationWindow1")->Click();
    ASSERT_NE(TInterpWin::Instance(), nullptr);
    EXPECT_TRUE(TInterpWin::Instance()->Showing());
    EXPECT_EQ(form.InterpretationEntries(), &TInterpWin::Instance()->Entries());
    EXPECT_TRUE(form.DocPanel1->Visible());
    form.Item("InterpretationWindow1")->Click();  // the same window again
    EXPECT_EQ(form.InterpretationEntries(), &TInterpWin::Instance()->Entries());
}

TEST_F(StartupTest, PersonDialogsOpenFromTheMenus) {
    FillTables();
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    ASSERT_NE(form.SearchDlg(), nullptr);
    std::vector<std::string> shown;
    // The script must be in place before the click, because a modal dialog keeps the click from
    // returning until it is closed.
    PushModalScript([&](TDialogForm& dialog) {
        shown.push_back(dialog.Caption());
        dialog.SetModalResult(mrCancel);
    });
    form.Item("Names1")->Click();
    EXPECT_EQ(shown.size(), 1u);
    form.Item("NameList1")->Click();
    PushModalScript([&](TDialogForm& dialog) { dialog.SetModalResult(mrCancel); });
    // Read before the dialog opens, to show that cancelling it leaves the orb set as it was.
    const std::string orbs = ZidSetup().GetOrbSetName();
    form.Item("UserDefineOrbis1")->Click();
    EXPECT_EQ(ZidSetup().GetOrbSetName(), orbs);
    EXPECT_EQ(form.CurrentSlot(), 1);
    form.SetSlotLoaded(2, true);
    EXPECT_TRUE(form.SlotLoaded(2));
    EXPECT_EQ(&form.SlotChart(2), form.Chart(2));
}

// Without a Store the form reads the program folder's own files. The start gets past the empty
// table, and the error comes only when the window is asked for; no half-built instance may remain
// after it.
TEST_F(StartupTest, InterpretationWindowWithABrokenTableSaysWhy) {
    TMainForm form;
    ASSERT_TRUE(form.StartupGate());
    // The interpretation table's file is empty: the engine's read error.
    EXPECT_THROW(form.ShowInterpWin(), EDatabaseError);
    EXPECT_EQ(TInterpWin::Instance(), nullptr);
}

TEST_F(StartupTest, LiveSwitchRecaptionsTheWindowAndItsTitle) {
    FillTables();
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    form.SetLanguage(form.LanguageItem(1));  // DK
    EXPECT_EQ(form.Item("File1")->Caption(), "&Filer");
    EXPECT_EQ(form.Item("Print1")->Caption(), "&Udskriv...");
    EXPECT_EQ(form.LookupDictionary("SU"), "Sol");
    EXPECT_TRUE(form.LanguageItem(1)->Checked());
    EXPECT_FALSE(form.LanguageItem(2)->Checked());
    EXPECT_EQ(DataCollection()->LanguageCode(), "DK");
    // The character set moves with the language: the default one for DK, 161, the Windows Greek
    // set, for GR.
    EXPECT_EQ(ZidSetup().CharSet, DEFAULT_CHARSET);
    form.SetLanguage(form.LanguageItem(5));  // GR
    EXPECT_EQ(form.Item("File1")->Caption(), "Αρχείο");
    EXPECT_EQ(ZidSetup().CharSet, TFontCharset(161));
    EXPECT_EQ(form.Caption(), "ZID - Συναστρία");  // the title follows the language too
    EXPECT_EQ(form.HelpFile(), "ZazoduGR.hlp");
    // Going back from Greek shows that the Greek title does not stick: DK has none of its own and
    // returns to the general caption.
    form.SetLanguage(form.LanguageItem(1));
    EXPECT_EQ(form.Caption(), "ZID Divuviva");
}

TEST_F(StartupTest, MissingDictionaryLeavesTheInterfaceInItsLanguage) {
    FillTables();
    Store.AddRow("HELPGR", {"11000", "239=" + GreekFile + "\n"});
    std::remove(Folder.Path("Language/GR.INI").c_str());
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    // The Greek caption is there in HELPGR, yet File1 keeps its English one: a missing dictionary
    // must stop the switch before any caption changes.
    EXPECT_THROW(form.ApplyLanguage("GR"), ELanguageDictionaryError);
    EXPECT_EQ(form.Item("File1")->Caption(), "&File");
    const int selected = ZidSetup().Selected;
    // The same failure through the menu. Tick marks, data language, Selected, dictionary and
    // country must all stay on UK, or the window would be left between two languages.
    EXPECT_THROW(form.SetLanguage(form.LanguageItem(5)), ELanguageDictionaryError);
    EXPECT_TRUE(form.LanguageItem(2)->Checked());
    EXPECT_FALSE(form.LanguageItem(5)->Checked());
    EXPECT_EQ(DataCollection()->LanguageCode(), "UK");
    EXPECT_EQ(ZidSetup().Selected, selected);
    EXPECT_EQ(form.LookupDictionary("SU"), "Sun");
    EXPECT_EQ(form.Language1.Country(), "UK");
}

TEST_F(StartupTest, WithoutDataTheWindowStartsAndNamesWhatIsMissing) {
    std::filesystem::remove_all(Folder.Path("Data"));
    // DK is the language the start falls back to, so its dictionary is the one that will be
    // missed.
    std::remove(Folder.Path("Language/DK.INI").c_str());
    TMainForm form;  // the program's own tables
    ASSERT_TRUE(form.StartupGate());
    const std::string dataFolder = "The data folder \"" + Folder.Path("Data") + "\" does not exist.";
    ASSERT_FALSE(form.StartupProblems().empty());
    EXPECT_EQ(form.StartupProblems().front(), dataFolder);
    EXPECT_EQ(form.StatusBar1->SimpleText(), dataFolder);
    // Only the data folder's message has a fixed place, the first; the dictionary's may come
    // anywhere after it.
    bool dictionaryNamed = false;
    for (const std::string& p : form.StartupProblems())
        dictionaryNamed = dictionaryNamed || p.find("DK.INI") != std::string::npos;
    EXPECT_TRUE(dictionaryNamed);
    // Falls back to the first language of the country list, then the design captions stay.
    EXPECT_EQ(StartupLanguage(), "DK");
    EXPECT_EQ(form.Item("File1")->Caption(), "&File");
    // The six chart slots exist even with no data to fill them, so code using a slot need not
    // expect null after a start.
    for (int slot = 1; slot <= 6; ++slot) ASSERT_NE(form.Charts(slot), nullptr);
    // The problems are told in one box once the window is up.
    int boxes = 0;
    PushModalScript([&](TDialogForm& box) {
        ++boxes;
        box.SetModalResult(mrOk);
    });
    // At least two problems are waiting here, the data folder and the dictionary, and one box has
    // to tell them all.
    form.ReportStartupProblems();
    EXPECT_EQ(boxes, 1);
}

}  // namespace
