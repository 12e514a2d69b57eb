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
#include "appdata/zid_setup.h"
#include "astro/draw/possessive.h"
#include "astro/zovtypes.h"
#include "platform/gui/forms.h"
#include "platform/gui/mdi_area.h"
#include "platform/gui/menus.h"
#include "platform/gui/status_bar.h"
#include "platform/gui/wave.h"
#include "ui/charts/chart_main_window.h"
#include "ui/interp/main_window.h"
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
class TPrintout;
class TSearchDlg;
class TWinNames;
class TAtlasDlg;
class TInterpTextTable;
class TLabel;
class TWheelView;
class TWheel;
class TOrbRows;

class TMainForm : public TForm, public TInterpMainWindow, public TChartMainWindow, public TChartSlots {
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
    // The window and application titles of a language (a code without a title
    // of its own gives the program's plain ones).
    void SetWindowTitle(const std::string& code);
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
    std::string LookupDictionaryOrDefault(const std::string& key,
                                          const std::string& defaultValue) const override;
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
    void SetActivePartner(int value) override { activePartner_ = value; }
    TLanguage& Language() const override { return const_cast<TLanguage&>(Language1); }
    const TLanguageTexts* TextLanguage() const override { return textLanguage_.get(); }
    TZidSetup& Setup() const override;
    TWave& Player() override { return mPlayer; }
    // 'D' stands for the media root when there is one, else ' '.
    char CdDriveLetter() const override { return CdDriveIndex > 0 ? 'D' : ' '; }
    void SetVideoButtonVisible(bool visible) override;
    void SetVideoClip(const std::string& path) override { VideoClip = path; }
    void SetTopicToolbarVisible(bool visible) override;
    bool ExecuteColorDialog(TColor& color) override;
    const TInterpEntries* InterpretationEntries() const override;
    int WheelType() const override;
    TWheel* Wheel(int number) const override;
    // Creates and shows the interpretation window, or shows the one there is.
    void ShowInterpWin();
    // The clip of the video button ("D:\..." names a file of the media root).
    std::string VideoClip;
    void VideoButtonClick();
    // The file of a clip named on the media root ("D:\\..."); empty without one.
    std::string MediaPath(const std::string& clip) const;
    // Plays a clip in the video window; true when it was shown.
    bool PlayVideo(const std::string& fileName);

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
    // The atlas editor with a state preset (an unknown state typed in the
    // person dialog), and the save-place dialog for its unknown town.
    void OpenAtlasEditor(const std::string& state);
    void OpenSavePlace();
    // The user-defined orb set: chosen in the orb dialog, then the charts' orbs.
    void UserDefinedOrbs();
    // Aspect strength by item tag: 1 strong, 2 medium, 3 weak, 5 synastry
    // (the orb sets of the settings), 4 the orb dialog's set.
    void SetAspectStength(int tag);
    // Aspect lines on every wheel of the wheel window.
    void ShowAspectsOnWheels();

    // ---- what the chart windows use (TChartMainWindow)
    void SetAspectButtonEnabled(bool enabled) override;
    bool SelectedPerson(std::string& firstName, std::string& lastName) const override;
    bool LoadPerson(const std::string& firstName, const std::string& lastName, THoroscope& chart) override;
    TZidTable* CurrentNames() const override;
    void ReopenInterpretationWindow() override;
    void ShowInformation(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    TOrbRows* OrbRows() override;
    TRect ClientArea() const override;
    int DockedToolbarHeight() const override;
    bool IsNamesList(const TControl* control) const override;
    bool ExecutePictureDialog(std::string& fileName) override;
    bool LookupInterpretation(const std::string& code, std::string& title, std::string& text) const override;
    void PlayVideoClip() override { VideoButtonClick(); }
    void WheelViewClosed(const TRect& bounds) override;

    // ---- the View menu's child windows (each at most once)
    void OpenWheelView();
    void ShowPlanetsGrid();
    void ShowHouseCusp();
    void ShowAspectGrid();
    void ShowSymbols();
    void ShowElementGraph();
    void ShowCompatibilityGraph();
    void DisplayDegreeDial(int angle);  // 30, 60 or 90
    // The wheel window's picture onto the clipboard, when the wheel view is active.
    void CopyToClipBoard1Click();
    TForm* PlanetsWindow() const { return planetsWin_.get(); }
    TForm* CuspsWindow() const { return cuspsWin_.get(); }
    TForm* AspectsWindow() const { return aspectsWin_.get(); }
    TForm* SymbolsWindow() const { return symbolsWin_.get(); }

    // ---- settings, standards and shutdown
    // "ROZ2.STD" (factory) or "ZAZED.INI" into the settings, the menus and the windows.
    void LoadSettingsFile(bool factory);
    // House system 0 Placidus, 1 Koch, 2 Equal: all six charts, the settings and both menus.
    void SetHouseSystem(int system);
    // Window placements into (and out of) the Preferences table.
    void SaveYourStd();
    void LoadYourStd();
    void SaveyourStandards1Click();
    // The shutdown: placements and settings saved; runs once.
    void FormClose();
    TInterpWin* InterpWin() const { return interpWin_.get(); }
    TWinNames* WinNames() const { return winNames_.get(); }

    // ---- backup and the moment of "now"
    // The data folder into "Temp" and back; failures are reported.
    void Backup1Click();
    void Restore1Click();
    void DefineNow1Click();
    // The home place: a state, then a town of it, picked in the search
    // dialog after a word on each; true when all of it was stored.
    bool DefineHere();
    void Definehere1Click() { DefineHere(); }
    // The printer, paper and orientation of the print jobs.
    void PrinterSetup1Click();
    // The help pages of the program folder in the desktop's program for
    // them: the contents, the topic of a help context (every window reaches
    // it through ApplicationHelpContext), the topic of the active window
    // (F1); and the manual, or its web page when it is not installed.
    void Help2Click() { ShowHelpTopic(0); }
    void ShowHelpTopic(int context);
    void ContextHelp1Click();
    void Manual1Click();
    // Printing: the charts (the layout editor in print mode) and the interpretation report.
    void Print1Click();
    void PrintInterpretation1Click();
    // File > Print Preview: the report the printout dialog would print, on the screen.
    void PrintPreview1Click();
    // The aspect-strength items as the printout dialog chose: 0 strong ..
    // 3 synastry checked, -1 none of the four.
    void CheckAspectStrengthItem(int item);
    // The tip of the day: at start (as the tip switch file says) or always (Help menu).
    void ShowTipOfTheDay(bool always);

    // ---- selection state
    std::array<bool, 6> SlotInUse{};
    void HideTopicButtons() override;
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
    TMdiArea* MdiClient;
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
    // ---- selection (a wheel hit sets ActivePartner, then one of these)
    void SelectPlanet(int point) override;  // 0..15
    void SelectSign(int sign) override;     // 0..11
    void SelectHouse(int house) override;   // 1..12
    void SelectHouseCusp(int cusp) override;
    void SelectAspect(int number) override;
    // The selection; each write re-captions and shows the topic buttons.
    TPlanetSet Planets() const { return planets_; }
    void SetPlanets(TPlanetSet value);
    int Sign() const { return sign_; }
    void SetSign(int value);
    int House() const { return house_; }
    void SetHouse(int value);
    int Planet() const { return planet_; }
    void SetPlanet(int value);
    int HouseCusp() const { return houseCusp_; }
    void SetHouseCusp(int value);
    long double FromPos() const { return fromPos_; }
    void SetFromPos(long double value);
    bool SignSelection = false;
    std::string PartnerHouseCode;
    // [0] the count, [1..n] the aspect records of the selected point; [21] the
    // points with a synastry tone to it.
    std::array<int, 22> NatalAspectList{};
    struct TInterAspectEntry {
        std::string First, Second, Tone;
    };
    std::vector<TInterAspectEntry> InterAspectEntries;
    int DropDownMode = 0;
    int SelectedAspect = 0;
    struct THouseRange {
        long double StartPos = 0, EndPos = 0;
        int StartSign = 0, EndSign = 0;
    } HouseRange;
    // Topic buttons and the shared drop-down list.
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton9Click();
    void SpeedButton12Click();
    void SpeedButton13Click();
    void SpeedButton14Click();
    void SpeedButton15Click();
    void bbSignClick();
    void bbContactsClick();
    void bbInterAspectsClick();
    void OnDropDownClick(int tag);  // 1..11
    // The entries the drop-down list shows now (its first eleven).
    std::vector<std::string> DropDownEntries() const;
    // The code the last topic button or drop-down item asked for.
    std::string LastCodeAsked;

private:
    void BuildMenus();
    void BuildToolbars();
    void BuildTopicWindow();
    void ResetState();
    void Progress(int value);
    // Runs a step of the start; a failure is kept as a problem of the start.
    bool Step(const std::function<void()>& step);
    void WithPrintout(const std::function<void(TPrintout& dialog)>& work);
    void Problem(const std::string& text);
    void InstallFonts();
    void UpdateLanguageMenuVisibility();

    std::unique_ptr<TZidDataProvider> ownProvider_;
    TZidDataProvider* provider_;
    std::unique_ptr<TDataCollection> data_;
    // The interpretation texts of the language, opened at the first use
    // (null without a data layer).
    TInterpTextTable* InterpTexts() const;
    mutable std::unique_ptr<TInterpTextTable> interpTexts_;
    mutable std::string interpTextsLanguage_;
    std::unique_ptr<TInterpWin> interpWin_;
    TPersonsContext persons_;
    std::unique_ptr<TSearchDlg> searchDlg_;
    std::unique_ptr<TNameDlg> nameDlg_;
    std::unique_ptr<TWinNames> winNames_;
    std::unique_ptr<TAtlasDlg> atlasDlg_;
    int currentSlot_ = 1;
    TPersonsContext NewPersonsContext();
    void MakePersonsContext();
    TLanguageDictionary dictionary_;
    std::unique_ptr<TIniFile> languageIni_;
    // The texts of the language the interpretation texts are written in,
    // when the dictionary names another than the user's (else null).
    std::unique_ptr<TLanguage> textLanguage_;
    std::string helpFile_;
    std::array<std::unique_ptr<THoroscope>, 6> charts_;
    std::vector<std::string> problems_;
    std::vector<int> progress_;
    int activePartner_ = 0;
    bool closed_ = false;
    std::unique_ptr<TWheelView> wheelView_;
    std::unique_ptr<TForm> planetsWin_, cuspsWin_, aspectsWin_, symbolsWin_;
    std::array<std::unique_ptr<TForm>, 3> dials_;
    std::unique_ptr<TOrbRows> orbRows_;
    // A child window in the client area, kept inside it.
    void AdoptChild(TForm& form);
    // A new child window in the client area, placed from its record; it
    // opens maximised while another child window is.
    void PlaceChild(TForm& form, TWindowKey key);
    TPlanetSet planets_;
    int sign_ = 0, house_ = 1, planet_ = 0, houseCusp_ = 1;
    long double fromPos_ = 0;
    THoroscope* ActiveChart() const;
    std::string PointCodeOf(int point) const;
    void Ask(const std::string& code);
    void NoInterpretation();
    void ShowTopicDropDown(TmnuBtn* button, const std::vector<std::string>& list);
    void PointsDropDown(TmnuBtn* button, const std::string& place);
    void ShowHouseRange();
    void ShowOnly(std::initializer_list<TControl*> shown, std::initializer_list<TControl*> hidden);
    void CopyDataFolder(const std::string& source, const std::string& target);
};

// The program's main window while it exists.
TMainForm* MainForm();
// The language read at start ("Defaultlanguage"), and the web page address.
const std::string& StartupLanguage();
const std::string& WebAddress();
// The codes of the language menu, by tag 1..14.
const char* LanguageCodeOfTag(int tag);
