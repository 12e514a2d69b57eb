// The main window's commands that set the home place, set up the printer
// and open the help file and the manual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "appdata/zid_setup.h"
#include "astro/astro_fixture.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/printer_setup_dialog.h"
#include "print/printout.h"
#include "print/zid_printer.h"
#include "support/data_fixture.h"
#include "support/temp_folder.h"
#include "ui/interp/message_dialog.h"
#include "ui/main/main_form.h"
#include "ui/main/show_msg.h"
#include "ui/persons/name_dlg.h"
#include "ui/persons/search_dlg.h"

namespace {

// Runs the menu commands that reach outside the main window: home place, printer, help and manual.
// Commands are clicked on a form over Store, queued scripts play the user in the dialogs, and the
// effects are read from the Preferences rows, the settings, the printer and Opened, which collects
// the addresses meant for the browser. Store, Folder and Opened are new for each test, but
// ZidSetup() and ZidPrinter() live on between tests, so a test sets the values it depends on
// itself. Scripts are used in the order they were queued, one for each dialog, also when one
// dialog opens another.
class ShellCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", Folder.Path("config").c_str(), 1);
        SetProgramFolder(Folder.Path());
        Folder.WriteFile("ZAZed.STD",
                         "[Languages]\nCountry1=DK Dansk\nCountry2=UK English\nCountry3=FR Francais\n"
                         "Country4=GE Deutsch\nCountry5=GR Ellinika\n");
        Folder.WriteFile("Language/UK.INI", "SU=Sun\n");
        Folder.WriteFile("Data/ZADAVIUK.DAT", "");
        OpenProgramEphemeris();
        AddCommonTables(Store);
        AddLanguageTables(Store, "UK");
        Store.AddRow("Preferences", {"Defaultlanguage", "UK"});
        // DefineHere shows these two lines as its prompts, the first before the state and the
        // second before the town.
        Store.AddRow("HELPUK", {"11000", "673=Pick your country.\n674=Pick your town.\n"});
        Store.AddRow("STATES", {"1", "Denmark"});
        Store.AddRow("STATES", {"2", "Norway"});
        // Only the first pair names its type; the loop takes the same type for the other two.
        // Towns hang on a state by its number: Aarhus and Odense belong to Denmark, Bergen to
        // Norway.
        for (const auto& [state, town] : {std::pair{"1", "Aarhus"}, {"1", "Odense"}, {"2", "Bergen"}})
            Store.AddRow("PLACES", {state, town, "0", "0", "0000", "0000"});
        // Stands in for the browser: it notes the address and reports success, so nothing is
        // opened on the machine running the tests.
        SetBrowserOpenerForTesting([this](const std::string& address) {
            Opened.push_back(address);
            return true;
        });
    }
    void TearDown() override {
        // The opener holds a pointer to this fixture, so it must be taken out before the fixture
        // is destroyed.
        SetBrowserOpenerForTesting(nullptr);
        ClearModalScripts();
        FreeMessageDialog();
        SetProgramFolder("");
    }
    std::string Pref(const std::string& name) {
        for (const auto& row : Store.Table("Preferences").Rows)
            if (row.at(0) == name) return row.at(1);
        return "<none>";
    }

    TTempFolder Folder;
    TMemoryStore Store;
    std::vector<std::string> Opened;
};

TEST_F(ShellCommandsTest, CommandsOfTheMenusAreThereAndEnabled) {
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    for (const char* name :
         {"PrinterSetup1", "HereAndNow1", "DefineHere1", "DefineNow1", "Help2", "ContextHelp1", "Manual1"}) {
        EXPECT_TRUE(form.Item(name)->Enabled()) << name;
        EXPECT_TRUE(form.Item(name)->Visible()) << name;
    }
    EXPECT_TRUE(form.HelpBtn->Enabled());
    // Here and Now is the submenu of the two definitions, under Options.
    TMenuItem* hereAndNow = form.Item("HereAndNow1");
    EXPECT_EQ(hereAndNow->Parent(), form.Item("Options1"));
    ASSERT_EQ(hereAndNow->Count(), 2);
    EXPECT_EQ(hereAndNow->Items(0), form.Item("DefineHere1"));
    EXPECT_EQ(hereAndNow->Items(1), form.Item("DefineNow1"));
    // Backup and restore work but are never shown.
    EXPECT_FALSE(form.Item("Backup1")->Visible());
    EXPECT_FALSE(form.Item("Restore1")->Visible());
}

// The settings object keeps the program folder of its first use in the
// process; that folder is made again for a test that writes into it.
class TSetupFolder {
public:
    // The initialisers run in the order the members are declared, so path_ is ready when made_
    // asks whether it exists. That question has to come before the body creates the folder, or
    // made_ would be false each time.
    TSetupFolder() : path_(ZidSetup().ProgramDir()), made_(!std::filesystem::exists(path_)) {
        std::filesystem::create_directories(path_);
    }
    ~TSetupFolder() {
        // Removes the folder only if this object created it. If the settings were first used in
        // the current test, the path is that test's own Folder, which cleans up after itself.
        if (made_) std::filesystem::remove_all(path_);
    }
    // Joins without a separator, so it relies on ProgramDir ending in one.
    std::string Path(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
    bool made_;
};

TEST_F(ShellCommandsTest, DefineHereStoresTheHomePlaceOnlyWhenEveryStepIsConfirmed) {
    // Declared before the form, so the folder is there for as long as the form can write settings
    // into it.
    const TSetupFolder setupFolder;
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    // The steps: the first word, the state, the second word, the town. Each
    // case cancels one of them; the last cancels none.
    for (int cancelled = 0; cancelled <= 4; ++cancelled) {
        SCOPED_TRACE(cancelled);
        // Put back each round, so that a cancelled run can be seen to leave the old place alone.
        ZidSetup().Place = "Old|Home";
        std::vector<std::string> words, towns;
        int step = 0;
        const auto word = [&](TDialogForm& dialog) {
            words.push_back(dynamic_cast<TExtDlg&>(dialog).Label1->Caption());
            // Compares the step's number before raising it: with cancelled at 2, steps 0 and 1 are
            // confirmed and step 2, the second word, is cancelled.
            dialog.SetModalResult(step++ == cancelled ? mrCancel : mrOk);
        };
        const auto pick = [&](const std::string& item, std::vector<std::string>* listed) {
            // The script runs after pick has returned, so item and listed are copied; step and
            // cancelled are captured by reference because their current values are needed then.
            return [&, item, listed](TDialogForm& dialog) {
                auto& search = dynamic_cast<TSearchDlg&>(dialog);
                // The list is filled on request here, so that the entries read next are complete.
                search.FillPendingList();
                if (listed) *listed = search.ListBox1->ItemList();
                // Button2 cancels the search and Button1 confirms it. The return leaves the script
                // before anything is picked.
                if (step++ == cancelled) return search.Button2->Click();
                const auto items = search.ListBox1->ItemList();
                search.ListBox1->SetItemIndex(
                    int(std::find(items.begin(), items.end(), item) - items.begin()));
                search.Button1->Click();
            };
        };
        // Queued in the order in which DefineHere asks: word, state, word, town.
        PushModalScript(word);
        PushModalScript(pick("Norway", nullptr));
        PushModalScript(word);
        PushModalScript(pick("Bergen", &towns));
        const bool done = form.DefineHere();
        // After a cancel the remaining scripts are unused and would answer the wrong dialogs in
        // the next round.
        ClearModalScripts();
        EXPECT_EQ(done, cancelled == 4);
        // A cancel at step 0 leaves one step asked, a cancel at step 3 leaves four; without a
        // cancel it is four as well, hence the upper limit.
        EXPECT_EQ(step, std::min(cancelled + 1, 4)) << "nothing asked after a cancel";
        const std::vector<std::string> allWords = {"Pick your country.", "Pick your town."};
        // The second prompt appears only once the state was confirmed: cancelled at 1 gives one
        // prompt, at 2 or more gives two.
        EXPECT_EQ(words,
                  std::vector<std::string>(allWords.begin(), allWords.begin() + (cancelled >= 2 ? 2 : 1)));
        if (!done) {
            EXPECT_EQ(ZidSetup().Place, "Old|Home");
            EXPECT_EQ(Pref("UK_Country"), "<none>");
            EXPECT_EQ(Pref("UK_City"), "<none>");
            continue;
        }
        EXPECT_EQ(towns, std::vector<std::string>{"Bergen"}) << "only the towns of the state picked";
        EXPECT_EQ(ZidSetup().Place, "Norway|Bergen");
        // Read through a new TIniFile, so the value must have reached the file and not just the
        // settings object. State and town are joined by a bar.
        EXPECT_EQ(TIniFile(setupFolder.Path("DOD21.INI")).ReadString("Startup", "Place", ""),
                  "Norway|Bergen");
        // The preference names start with the language code, UK here.
        EXPECT_EQ(Pref("UK_Country"), "Norway");
        EXPECT_EQ(Pref("UK_City"), "Bergen");
    }
    // The person dialog's "Here And Now" takes the place defined.
    std::string state, town;
    PushModalScript([&](TDialogForm& dialog) {
        auto& persons = dynamic_cast<TNameDlg&>(dialog);
        persons.bbHereNow->Click();
        // The texts are copied out while the dialog is open, and the dialog is then cancelled, so
        // the check stores no person.
        state = persons.BtnEditState->Text();
        town = persons.BtnEditPlace->Text();
        dialog.SetModalResult(mrCancel);
    });
    form.Item("Names1")->Click();
    EXPECT_EQ(state, "Norway");
    EXPECT_EQ(town, "Bergen");
}

TEST_F(ShellCommandsTest, PrinterSetupChangesThePrintJobsPrinterOnlyOnOk) {
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    // The printer is shared by the whole process, so each case sets both paper and orientation
    // before opening the dialog.
    TPrinter& printer = ZidPrinter().Printer;
    struct TCase {
        int paperW, paperH;          // the printer's paper before
        TPrinterOrientation before;  // and its orientation
        std::string pick;            // the paper picked (empty: left)
        bool landscape;
        TModalResult answer;
        // Width and height are those of the upright sheet: Letter set to landscape still gives 216
        // by 279, and only the orientation changes.
        int wantW, wantH;
        TPrinterOrientation want;
        std::string firstEntry;  // the dialog's first paper entry
    } cases[] = {
        {210, 297, poPortrait, "Letter (216 x 279 mm)", true, mrOk, 216, 279, poLandscape,
         "A4 (210 x 297 mm)"},
        {210, 297, poPortrait, "A3 (297 x 420 mm)", true, mrCancel, 210, 297, poPortrait,
         "A4 (210 x 297 mm)"},
        {148, 210, poLandscape, "", false, mrOk, 148, 210, poPortrait, "A4 (210 x 297 mm)"},
        // A size of none of the names is offered as it is and kept.
        {100, 150, poPortrait, "", false, mrOk, 100, 150, poPortrait, "100 x 150 mm"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.pick + " " + std::to_string(c.paperW));
        printer.SetPaperSize(c.paperW, c.paperH);
        printer.SetOrientation(c.before);
        std::string firstEntry, shownPrinter, shownPaper;
        bool shownLandscape = false;
        PushModalScript([&](TDialogForm& dialog) {
            auto& setup = dynamic_cast<TPrinterSetupForm&>(dialog);
            // What the dialog shows is noted before the script changes anything, since it must
            // match the printer's state on opening.
            firstEntry = setup.PaperBox->Items().at(0);
            shownPrinter = setup.PrinterBox->Text();
            // Papers() runs parallel to the entries of the box, so the selected index finds the
            // paper's name.
            shownPaper = setup.Papers().at(std::size_t(setup.PaperBox->ItemIndex())).Name;
            shownLandscape = setup.LandscapeButton->Checked();
            const auto items = setup.PaperBox->Items();
            // With no pick the selection stays as the dialog opened it, which shows that OK alone
            // keeps the paper: 148 by 210 stays 148 by 210.
            if (!c.pick.empty())
                setup.PaperBox->SelectItem(
                    int(std::find(items.begin(), items.end(), c.pick) - items.begin()));
            (c.landscape ? setup.LandscapeButton : setup.PortraitButton)->SetChecked(true);
            (c.answer == mrOk ? setup.OkButton : setup.CancelButton)->Click();
        });
        form.Item("PrinterSetup1")->Click();
        EXPECT_EQ(firstEntry, c.firstEntry);
        EXPECT_EQ(shownPrinter, "PDF");
        EXPECT_EQ(shownLandscape, c.before == poLandscape);
        EXPECT_NE(shownPaper.find(std::to_string(c.paperW) + " x " + std::to_string(c.paperH)),
                  std::string::npos);
        EXPECT_EQ(printer.PaperWidthMm(), c.wantW);
        EXPECT_EQ(printer.PaperHeightMm(), c.wantH);
        EXPECT_EQ(printer.Orientation(), c.want);
        EXPECT_EQ(printer.PrinterIndex, 0);
    }
    // The printout dialog's printer button opens the same dialog.
    printer.SetPaperSize(210, 297);
    printer.SetOrientation(poPortrait);
    bool setupShown = false;
    PushModalScript([&](TDialogForm& dialog) {
        // This click opens the set-up dialog while the first script is still running, so the
        // second script must already be queued when the menu item is clicked.
        dynamic_cast<TPrintout&>(dialog).Button11->Click();
        dialog.SetModalResult(mrCancel);
    });
    PushModalScript([&](TDialogForm& dialog) {
        setupShown = dynamic_cast<TPrinterSetupForm*>(&dialog) != nullptr;
        dialog.SetModalResult(mrCancel);
    });
    form.Item("PrintInterpretation1")->Click();
    EXPECT_TRUE(setupShown);
}

TEST_F(ShellCommandsTest, HelpAndManualOpenTheirFilesOrSayWhatIsMissing) {
    struct TCase {
        const char* command;
        std::vector<const char*> files;  // installed in the program folder
        TModalResult answer;             // to a box, when one shows
        std::string box;                 // the box's caption and text, empty: none
        std::vector<std::string> opened;
    } cases[] = {
        {"Help2", {"Help/index.html"}, mrOk, "", {"Help/index.html"}},
        // No window with a help context of its own is active: the contents.
        {"ContextHelp1", {"Help/index.html", "Help/person.html"}, mrOk, "", {"Help/index.html"}},
        {"Help2", {"Help/person.html"}, mrOk, "ZID - Lumora: The help pages are not installed", {}},
        {"Manual1", {"Manual/MANUAL.HTM"}, mrOk, "", {"Manual/MANUAL.HTM"}},
        {"Manual1", {}, mrOk, "Manual not found: Download from WEB ? ", {ManualWebAddress}},
        {"Manual1", {}, mrCancel, "Manual not found: Download from WEB ? ", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.box);
        // The files are in place before the command runs; those not listed are the missing ones
        // that the case is about.
        for (const char* file : c.files) Folder.WriteFile(file, "installed");
        TMainForm form(&Store);
        ASSERT_TRUE(form.StartupGate());
        std::string box;
        PushModalScript([&](TDialogForm& dialog) {
            // Two kinds of box can come up. If it is not a TfrmMessage it has to be a TShowMsg, as
            // the cast to a reference throws for anything else.
            if (auto* message = dynamic_cast<TfrmMessage*>(&dialog)) {
                box = message->Caption() + ": " + message->Memo1->Lines().at(0);
                EXPECT_FALSE(message->BitBtn1->Visible()) << "no web button";
            } else {
                box = ApplicationTitle() + ": " + dynamic_cast<TShowMsg&>(dialog).msgText->Lines().at(0);
            }
            dialog.SetModalResult(c.answer);
        });
        // Cleared after start-up, so that only what the command itself opens is counted.
        Opened.clear();
        form.Item(c.command)->Click();
        ClearModalScripts();
        // Compares just the start of the text, so a case may leave out the rest of a longer
        // message.
        EXPECT_EQ(box.substr(0, c.box.size()), c.box);
        // An empty expected text would match any box in the line above; this check makes sure that
        // no box came up at all.
        EXPECT_EQ(box.empty(), c.box.empty());
        std::vector<std::string> want;
        // An entry containing "://" is a web address and is taken as it is; the others are paths
        // below the program folder.
        for (const std::string& file : c.opened)
            want.push_back(file.find("://") == std::string::npos ? Folder.Path(file) : file);
        EXPECT_EQ(Opened, want);
        // Takes the files away again, so that the next case starts with nothing installed.
        for (const char* file : c.files) std::filesystem::remove_all(Folder.Path(file));
    }
    // The toolbar's help button is the Help command.
    Folder.WriteFile("Help/index.html", "installed");
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    Opened.clear();
    form.HelpBtn->Click();
    EXPECT_EQ(Opened, std::vector<std::string>{Folder.Path("Help/index.html")});
}

TEST_F(ShellCommandsTest, ManualDoesNothingInSwedish) {
    Folder.WriteFile("MANUAL/Manual.htm", "installed");
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    form.Language1.SetActive(false);
    // The language is changed on the form directly, since the fixture has files and tables for UK
    // alone.
    form.Language1.SetCountry("SW");
    int boxes = 0;
    // Does nothing but count, so any box the command opened would show up in the check below.
    PushModalScript([&](TDialogForm&) { ++boxes; });
    form.Manual1Click();
    ClearModalScripts();
    EXPECT_TRUE(Opened.empty());
    EXPECT_EQ(boxes, 0);
}

}  // namespace
