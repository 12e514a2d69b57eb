#pragma once
// TMainForm: the program's one main window. It owns the data layer, the
// string table Language1, the language dictionary, the six chart slots and
// the wave player; it runs the start-up (StartupGate, InitializeApplication)
// and the language switch (ApplyLanguage, SetLanguage), and reads
// interpretation codes back (DecodeInterpretationCode, CodeToCaption). It is
// the main window the interpretation windows see (TInterpMainWindow).
//
// Layout: the menu bar, the dock DkDock1 at the top with the toolbar
// DocPanel2 and the topic tool window DocPanel1, the area of the child
// windows, the dock DkDock4 and the status line at the bottom.
//
// Without its data (no "Data" folder, no table, no dictionary) the start
// goes on with what the program folder holds; each step that failed is kept
// in StartupProblems, shown in the status line and reported once the window
// is shown (ReportStartupProblems).

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appdata/language.h"
#include "appdata/language_dictionary.h"
#include "platform/gui/forms.h"
#include "platform/gui/mdi_area.h"
#include "platform/gui/menus.h"
#include "platform/gui/status_bar.h"
#include "platform/gui/wave.h"
#include "ui/interp/main_window.h"
#include "ui/main/code_decoder.h"
#include "ui/main/menu_btn.h"
#include "ui/persons/chart_slots.h"
#include "ui/persons/persons_context.h"

class TDataCollection;
class TDkDock;
class TDkToolbar;
class TDkToolWindow;
class THoroscope;
class TIniFile;
class TZidDataProvider;
class TZidSetup;
class TInterpWin;
class TNameDlg;
class TSearchDlg;
class TWinNames;
class TAtlasDlg;
class TInterpTextTable;
class TLabel;

class TMainForm : public TForm, public TInterpMainWindow, public TChartSlots {
public:
    // provider makes the data layer's tables (null: the program's own).
    explicit TMainForm(TZidDataProvider* provider = nullptr);
    ~TMainForm() override;

    // ---- start-up
    bool StartupGate();
    void ReadStartupPreferences();
    void InitializeApplication();
    void RegisterInstallPath();
    void SetWindowTitle();
    void FormShow();
    // Shows the problems of the start in one message box (none: nothing).
    void ReportStartupProblems();
    // A message box with an OK button, for the windows that only tell.
    void ShowMessageOk(const std::string& text, const std::string& caption);
    const std::vector<std::string>& StartupProblems() const { return problems_; }
    // The application's message hook (a menu command) and idle handler.
    void ApplicationMessage();
    void ApplicationIdle(bool& done);
    // Progress of the start as the splash shows it, in order.
    const std::vector<int>& ProgressSteps() const { return progress_; }

    // ---- language
    void LoadLanguageDictionary(const std::string& fileName);
    std::string LookupDictionary(const std::string& key) const override;
    std::string LookupDictionaryOrDefault(const std::string& key, const std::string& defaultValue) const;
    void ApplyLanguage(const std::string& code);
    void SetLanguage(TMenuItem* item);
    void Language1Change();
    TIniFile* DictionaryIni() const { return languageIni_.get(); }
    const std::string& HelpFile() const { return helpFile_; }

    // ---- codes (decoding: TInterpMainWindow::DecodeInterpretationCode)
    std::string CodeToCaption(const std::string& code, int partnerFlag) const;

    // ---- what the interpretation windows use
    THoroscope* Chart(int slot) const override;  // 1..6, null before the start made them
    THoroscope* Charts(int slot) const { return Chart(slot); }
    int ActivePartner() const override { return activePartner_; }
    void SetActivePartner(int value) { activePartner_ = value; }
    TLanguage& Language() const override { return const_cast<TLanguage&>(Language1); }
    TZidSetup& Setup() const override;
    TWave& Player() override { return mPlayer; }
    // 'D' stands for the media root when there is one, else ' '.
    char CdDriveLetter() const override { return CdDriveIndex > 0 ? 'D' : ' '; }
    void SetVideoButtonVisible(bool visible) override;
    void SetVideoClip(const std::string& path) override { VideoClip = path; }
    void SetTopicToolbarVisible(bool visible) override;
    bool ExecuteColorDialog(TColor& color) override;
    const TInterpEntries* InterpretationEntries() const override;
    // Creates and shows the interpretation window, or shows the one there is.
    void ShowInterpWin();
    // The clip of the video button ("D:\..." names a file of the media root).
    std::string VideoClip;
    void VideoButtonClick();

    // ---- what the person dialog uses
    int CurrentSlot() const override { return currentSlot_; }
    void SetCurrentSlot(int slot) override { currentSlot_ = slot; }
    THoroscope& SlotChart(int slot) override { return *Chart(slot); }
    bool SlotLoaded(int slot) const override { return SlotInUse.at(std::size_t(slot - 1)); }
    void SetSlotLoaded(int slot, bool loaded) override { SlotInUse.at(std::size_t(slot - 1)) = loaded; }
    void ChartsChanged(const std::vector<std::string>& firstNames) override;
    // The services the person, place and orb dialogs take from the program.
    const TPersonsContext& PersonsContext() const { return persons_; }
    TSearchDlg* SearchDlg() const { return searchDlg_.get(); }
    void Names1Click();
    void ShowNameList();
    void Atlas2Click();
    // The user-defined orb set: chosen in the orb dialog, then the charts' orbs.
    void UserDefinedOrbs();

    // ---- selection state
    std::array<bool, 6> SlotInUse{};
    void HideTopicButtons();
    void LoadCurrentPersons();
    void LoadPersonOfSlot(int slot);

    // ---- components and controls
    TLanguage Language1;
    TWave mPlayer;
    TMainMenu* MainMenu1;
    // Ctrl+C, swallowed while enabled (in Greek only).
    TMenuItem* Action1;
    TPopupMenu PopupMenu1;
    TPopupMenu FDropDown;
    TDkDock* DkDock1;
    TDkDock* DkDock4;
    TDkToolbar* DocPanel2;
    TDkToolWindow* DocPanel1;
    TMdiArea* ClientArea;
    TStatusBar* StatusBar1;
    TmnuBtn *OpenBtn, *mnuZid, *SpeedButton19, *AspectBtn, *SpeedButton8, *mnuBtn1, *SpeedButton7, *HelpBtn,
        *SpeedButton6, *VideoButton;
    TmnuBtn *bbSign, *bbContacts, *bbInterAspects, *SpeedButton4, *SpeedButton5, *SpeedButton9,
        *SpeedButton10, *SpeedButton12, *SpeedButton13, *SpeedButton14, *SpeedButton15, *SpeedButton17, *Tmp1,
        *Tmp2;
    TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label11;
    // A menu item by its name (null when none).
    TMenuItem* Item(const std::string& name) const;
    // The language items Sprog1 .. Sprog16 (tags 1..16).
    TMenuItem* LanguageItem(int tag) const;

    // The media root (the folder of the clips, standing for the CD-ROM
    // drive), " " when there is none; its index 1, else -1.
    std::string CdDriveRoot = " ";
    int CdDriveIndex = -1;
    // The first-run reopen flag of the standards loader.
    bool ReopenWindows = false;
    // The selection fields the start-up resets.
    int Planets = 0, Sign = 0, House = 1, Planet = 0, HouseCusp = 1;
    long double FromPos = 0;
    bool SignSelection = false;

private:
    void BuildMenus();
    void BuildToolbars();
    void BuildTopicWindow();
    void ResetState();
    void Progress(int value);
    // Runs a step of the start; a failure is kept as a problem of the start.
    bool Step(const std::function<void()>& step);
    void Problem(const std::string& text);
    void InstallFonts();
    void UpdateLanguageMenuVisibility();

    std::unique_ptr<TZidDataProvider> ownProvider_;
    TZidDataProvider* provider_;
    std::unique_ptr<TDataCollection> data_;
    std::unique_ptr<TInterpTextTable> interpTexts_;
    std::unique_ptr<TInterpWin> interpWin_;
    TPersonsContext persons_;
    std::unique_ptr<TSearchDlg> searchDlg_;
    std::unique_ptr<TNameDlg> nameDlg_;
    std::unique_ptr<TWinNames> winNames_;
    std::unique_ptr<TAtlasDlg> atlasDlg_;
    int currentSlot_ = 1;
    void MakePersonsContext();
    TLanguageDictionary dictionary_;
    std::unique_ptr<TIniFile> languageIni_;
    std::string helpFile_;
    std::array<std::unique_ptr<THoroscope>, 6> charts_;
    std::vector<std::string> problems_;
    std::vector<int> progress_;
    int activePartner_ = 0;
};

// The program's main window while it exists.
TMainForm* MainForm();
// The language read at start ("Defaultlanguage"), and the web page address.
const std::string& StartupLanguage();
const std::string& WebAddress();
// The codes of the language menu, by tag 1..14.
const char* LanguageCodeOfTag(int tag);
