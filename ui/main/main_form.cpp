#include "ui/main/main_form.h"

#include <cstdlib>
#include <ctime>

#include "appdata/data_collection.h"
#include "appdata/person_loader.h"
#include "appdata/zid_setup.h"
#include "appdata/zid_text_table.h"
#include "astro/ephemeris.h"
#include "astro/horoscope.h"
#include "astro/orb_rows.h"
#include "platform/base/code_page.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/base/string_utils.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "platform/gui/screen_area.h"
#include "print/print_progress.h"
#include "ui/charts/save_place.h"
#include "ui/charts/wheel_view.h"
#include "ui/docking/dk_dock.h"
#include "ui/docking/dk_tool_window.h"
#include "ui/docking/dk_toolbar.h"
#include "ui/interp/interp_win.h"
#include "ui/interp/message_dialog.h"
#include "ui/main/about_form.h"
#include "ui/main/program_tables.h"
#include "ui/main/show_msg.h"
#include "ui/main/splash_form.h"
#include "ui/main/video_form.h"
#include "ui/persons/atlas_dlg.h"
#include "ui/persons/name_dlg.h"
#include "ui/persons/orbis_dlg.h"
#include "ui/persons/search_dlg.h"
#include "ui/persons/win_names.h"

namespace {

TMainForm* gMainForm = nullptr;
std::string gStartupLanguage;
std::string gWebAddress;
TSplashForm* gSplash = nullptr;

constexpr const char* ApplicationTitleText = "ZID - Lumora";
constexpr const char* WindowCaptionText = "ZID Divuviva";
// The clip played at start, on the media root; the help topic of technical support.
constexpr const char* StartClip = ":\\Rur-3\\Ravo-Dur\\Start\\VirAdaza.avi";
constexpr int TechnicalSupportTopic = 113;
// "Version %s", the about box's version line.
constexpr int VersionText = 1372;

constexpr std::array<const char*, 14> LanguageCodes = {"DK", "UK", "FR", "GE", "GR", "IT", "BR",
                                                       "SP", "SW", "FI", "DU", "NR", "US", "HU"};
constexpr std::array<const char*, 16> LanguageItemNames = {
    "Sprog1", "Sprog2",  "Sprog3",  "Sprog4",  "Sprog5",  "Sprog6",  "Sprog7",  "Sprog8",
    "Sprog9", "Sprog10", "Sprog11", "Sprog12", "Sprog13", "sprog14", "sprog15", "Sprog16"};
constexpr std::array<const char*, 16> LanguageDesignCaptions = {
    "Dansk",   "English (UK)", "Français",   "Deutsch", "Ελληνικά",     "Italiano", "Português", "Español",
    "Svenska", "Suomi",        "Nederlands", "Norsk",   "English (US)", "Magyar",   "-",         "-"};

// The menu tree: parent, name, design caption, text number (0: none).
struct TMenuEntry {
    const char* parent;
    const char* name;
    const char* caption;
    int text;
};

constexpr TMenuEntry MenuEntries[] = {
    {"", "File1", "&File", 239},
    {"File1", "Names1", "&Name Data ....", 851},
    {"File1", "PrinterSetup1", "P&rinter Setup...", 852},
    {"File1", "PrintInterpretation1", "Print &Interpretation...", 854},
    {"File1", "PrintPreview1", "Print Pre&view...", 1430},
    {"File1", "miCopyLogo", "Copy &Logo", 1415},
    {"File1", "Print1", "&Print...", 853},
    {"File1", "N1", "-", 0},
    {"File1", "Backup1", "&Backup Data...", 250},
    {"File1", "Restore1", "&Restore Data...", 251},
    {"File1", "N2", "-", 0},
    {"File1", "Exit1", "E&xit", 253},
    {"", "Edit1", "&Edit", 860},
    {"Edit1", "CopyToClipBoard1", "&Copy to Clipboard", 862},
    {"", "Options1", "&Options", 864},
    {"Options1", "Aspects1", "&Aspect Strength", 865},
    {"Aspects1", "Strong1", "&Strong", 265},
    {"Aspects1", "MediumStrong1", "&Medium Strong", 266},
    {"Aspects1", "WeekMediumStrong1", "&Weak Medium Strong", 267},
    {"Aspects1", "Synastry1", "S&ynastry", 1017},
    {"Aspects1", "UserDefineOrbis1", "&User Defined Orbs...", 869},
    {"Options1", "HouseSystem1", "&House System", 871},
    {"HouseSystem1", "Placedus1", "&Placidus", 89},
    {"HouseSystem1", "Koch1", "&Koch", 90},
    {"HouseSystem1", "Equal1", "&Equal", 91},
    {"Options1", "mLanguage1", "&Language", 875},
    {"Options1", "Atlas2", "A&tlas...", 282},
    {"Options1", "HereAndNow1", "&Here and Now", 1202},
    {"HereAndNow1", "DefineHere1", "Define &Here...", 1203},
    {"HereAndNow1", "DefineNow1", "Define &Now...", 1204},
    {"Options1", "Settings1", "&Settings", 302},
    {"Settings1", "LoadyourStandards1", "Load &your Standards", 304},
    {"Settings1", "LoadZidStandards1", "&Load Zid Standards", 883},
    {"Settings1", "SaveyourStandards1", "&Save your Standards", 306},
    {"Settings1", "SaveonExit1", "Save on E&xit", 307},
    {"", "View1", "&View", 886},
    {"View1", "WheelWindow1", "&Wheel Window", 887},
    {"View1", "InterpretationWindow1", "&Interpretation Window", 888},
    {"View1", "PlanetPositionGrid1", "&Planet Positions", 889},
    {"View1", "HouseCuspPosition1", "&House Cusp Positions", 891},
    {"View1", "AspectGrid1", "&Aspect Grid", 890},
    {"View1", "SymbolExplanation1", "&Symbol Explanation", 892},
    {"View1", "NameList1", "&Name List", 893},
    {"View1", "ElementGraph1", "&Element Graph", 894},
    {"View1", "CompatibilityGraph1", "&Compatibility Graph", 895},
    {"View1", "DegreeDials1", "&Degree Dials", 896},
    {"DegreeDials1", "Contacts1", "&Contacts", 1001},
    {"DegreeDials1", "Harmony1", "&Harmony", 1002},
    {"DegreeDials1", "Tension1", "&Tension", 1003},
    {"", "Window1", "&Window", 900},
    {"Window1", "Tile1", "&Tile", 317},
    {"Window1", "Cascade1", "&Cascade", 315},
    {"Window1", "minimizeAll1", "&Minimize All", 319},
    {"Window1", "RestoreAll1", "&Restore All", 320},
    {"", "Help1", "&Help", 322},
    {"Help1", "Help2", "&Help", 322},
    {"Help1", "ContextHelp1", "&Context Help", 905},
    {"Help1", "Manual1", "&Manual", 1218},
    {"Help1", "ObtainingTechnicalSupport1", "&Obtaining Technical Support", 326},
    {"Help1", "TipoftheDay1", "&Tip of the Day", 907},
    {"Help1", "AboutRUv1", "&About ZID...", 909},
};

// The toolbar buttons: name, bound menu item, hint text number, picture.
// A picture of one byte above 127 is a glyph of the program's symbol font.
struct TButtonEntry {
    const char* name;
    const char* item;
    int hint;
    const char* designHint;
    int symbol;  // byte of the symbol font, or 0
    const char* text;
};

constexpr TButtonEntry ButtonEntries[] = {
    {"mnuZid", "", 819, "Connect to Web", 0, "@"},
    {"OpenBtn", "", 794, "Name data", 0, "\u263A"},
    {"SpeedButton19", "WheelWindow1", 911, "Wheel window", 184, ""},
    {"AspectBtn", "", 912, "Aspect grid", 186, ""},
    {"SpeedButton8", "", 914, "Compatibility graph", 177, ""},
    {"mnuBtn1", "HouseSystem1", 915, "Element graph", 172, ""},
    {"HelpBtn", "", 917, "Help", 0, "?"},
    {"SpeedButton7", "", 916, "Show or hide the menu", 0, "\u2261"},
    {"VideoButton", "", 919, "Video", 0, "\u25B6"},
    {"SpeedButton6", "", 918, "Companion program", 0, "\u2026"},
};

// The text of a byte of the symbol font (its private-area code point).
std::string SymbolText(int byte) {
    const unsigned cp = 0xF000u + unsigned(byte);
    std::string s;
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
    return s;
}

TmnuBtn* NewTopicButton(TWinControl* parent, int left, int width = 105) {
    auto* b = new TmnuBtn;
    b->SetBounds(left, 3, width, 25);
    b->Font.Style = fsBold;
    b->Flat = false;
    b->SetVisible(false);
    b->SetParent(parent);
    return b;
}

TLabel* NewTopicLabel(TWinControl* parent, int left, int width, const std::string& caption = {}) {
    auto* l = new TLabel;
    l->SetCaption(caption);
    l->SetBounds(left, 8, width, 18);
    l->SetVisible(false);
    l->SetParent(parent);
    return l;
}

std::string ProblemText(const std::exception& e) { return e.what(); }

}  // namespace

TMainForm* MainForm() { return gMainForm; }
const std::string& StartupLanguage() { return gStartupLanguage; }
const std::string& WebAddress() { return gWebAddress; }
const char* LanguageCodeOfTag(int tag) {
    return tag >= 1 && tag <= int(LanguageCodes.size()) ? LanguageCodes[std::size_t(tag - 1)] : "";
}

TMainForm::TMainForm(TZidDataProvider* provider) : provider_(provider), persons_(NewPersonsContext()) {
    if (!provider_) {
        ownProvider_ = std::make_unique<TProgramDataProvider>();
        provider_ = ownProvider_.get();
    }
    gMainForm = this;
    SetMainWindow(this);
    SetCaption(WindowCaptionText);
    SetColor(clGray);
    const TRect a = ScreenWorkArea();
    SetBounds(a.Left, a.Top, std::max(500, (a.Right - a.Left) * 3 / 4),
              std::max(340, (a.Bottom - a.Top) * 3 / 4));
    Language1.Setup = &ZidSetup();
    Language1.OnChange = [this](TLanguage&) { Language1Change(); };
    mPlayer.Options = woSync;
    SetMessageLanguage(&Language1);
    SetHelpHandler([this](int context) { ShowHelpTopic(context); });
    MainMenu1 = new TMainMenu;
    BuildMenus();
    MainMenu1->SetParent(this);
    Action1 = MainMenu1->AddAction(new TMenuItem("", "Action1"));
    Action1->SetShortCut("Ctrl+C");
    Action1->SetEnabled(false);
    DkDock1 = new TDkDock;
    DkDock1->SetPosition(dpTop);
    DkDock1->SetParent(this);
    BuildToolbars();
    BuildTopicWindow();
    StatusBar1 = new TStatusBar;
    StatusBar1->SetParent(this);
    DkDock4 = new TDkDock;
    DkDock4->SetPosition(dpBottom);
    DkDock4->SetParent(this);
    MdiClient = new TMdiArea;
    MdiClient->SetParent(this);
    DkDock1->Loaded();
    DkDock4->Loaded();
}

TMainForm::~TMainForm() {
    for (auto& dial : dials_) dial.reset();
    planetsWin_.reset();
    cuspsWin_.reset();
    aspectsWin_.reset();
    symbolsWin_.reset();
    wheelView_.reset();
    interpWin_.reset();
    nameDlg_.reset();
    winNames_.reset();
    atlasDlg_.reset();
    searchDlg_.reset();
    if (gMainForm == this) gMainForm = nullptr;
    if (MainWindow() == this) SetMainWindow(nullptr);
    SetMessageLanguage(nullptr);
    SetHelpHandler(nullptr);
    FreeMessageDialog();  // the shared message box goes with the main window
    SetMenuCommandHook(nullptr);
    delete gSplash;
    gSplash = nullptr;
    if (DataCollection() == data_.get()) SetDataCollection(nullptr);
}

// ---- design

void TMainForm::BuildMenus() {
    TMenuItem& root = MainMenu1->Items();
    for (const TMenuEntry& e : MenuEntries) {
        TMenuItem* parent = *e.parent ? root.Find(e.parent) : &root;
        TMenuItem* item = parent->Add(e.caption, e.name);
        item->Tag = e.text;
    }
    TMenuItem* languages = root.Find("mLanguage1");
    for (std::size_t i = 0; i < LanguageItemNames.size(); ++i) {
        TMenuItem* item = languages->Add(LanguageDesignCaptions[i], LanguageItemNames[i]);
        item->Tag = int(i) + 1;
        item->OnClick = [this](TMenuItem* sender) { SetLanguage(sender); };
        if (i >= 14) item->SetVisible(false);
    }
    root.Find("Exit1")->OnClick = [this](TMenuItem*) {
        FormClose();
        Hide();
        QuitMessageLoop();
    };
    root.Find("InterpretationWindow1")->OnClick = [this](TMenuItem*) { ShowInterpWin(); };
    root.Find("WheelWindow1")->OnClick = [this](TMenuItem*) { OpenWheelView(); };
    root.Find("PlanetPositionGrid1")->OnClick = [this](TMenuItem*) { ShowPlanetsGrid(); };
    root.Find("HouseCuspPosition1")->OnClick = [this](TMenuItem*) { ShowHouseCusp(); };
    root.Find("AspectGrid1")->OnClick = [this](TMenuItem*) { ShowAspectGrid(); };
    root.Find("SymbolExplanation1")->OnClick = [this](TMenuItem*) { ShowSymbols(); };
    root.Find("ElementGraph1")->OnClick = [this](TMenuItem*) { ShowElementGraph(); };
    root.Find("CompatibilityGraph1")->OnClick = [this](TMenuItem*) { ShowCompatibilityGraph(); };
    root.Find("CopyToClipBoard1")->OnClick = [this](TMenuItem*) { CopyToClipBoard1Click(); };
    const std::pair<const char*, int> dials[] = {{"Contacts1", 30}, {"Harmony1", 60}, {"Tension1", 90}};
    for (const auto& [name, angle] : dials)
        root.Find(name)->OnClick = [this, angle = angle](TMenuItem*) { DisplayDegreeDial(angle); };
    root.Find("UserDefineOrbis1")->OnClick = [this](TMenuItem*) { UserDefinedOrbs(); };
    root.Find("Names1")->OnClick = [this](TMenuItem*) { Names1Click(); };
    root.Find("NameList1")->OnClick = [this](TMenuItem*) { ShowNameList(); };
    root.Find("Atlas2")->OnClick = [this](TMenuItem*) { Atlas2Click(); };
    root.Find("Tile1")->OnClick = [this](TMenuItem*) { MdiClient->Tile(); };
    root.Find("Cascade1")->OnClick = [this](TMenuItem*) { MdiClient->Cascade(); };
    root.Find("minimizeAll1")->OnClick = [this](TMenuItem*) { MdiClient->MinimizeAll(); };
    root.Find("RestoreAll1")->OnClick = [this](TMenuItem*) { MdiClient->RestoreAll(); };
    const char* houses[] = {"Placedus1", "Koch1", "Equal1"};
    for (int i = 0; i < 3; ++i) root.Find(houses[i])->OnClick = [this, i](TMenuItem*) { SetHouseSystem(i); };
    root.Find("Backup1")->OnClick = [this](TMenuItem*) { Backup1Click(); };
    root.Find("Restore1")->OnClick = [this](TMenuItem*) { Restore1Click(); };
    root.Find("Backup1")->SetVisible(false);
    root.Find("Restore1")->SetVisible(false);
    root.Find("Print1")->OnClick = [this](TMenuItem*) { Print1Click(); };
    root.Find("PrintInterpretation1")->OnClick = [this](TMenuItem*) { PrintInterpretation1Click(); };
    root.Find("PrintPreview1")->OnClick = [this](TMenuItem*) { PrintPreview1Click(); };
    root.Find("TipoftheDay1")->OnClick = [this](TMenuItem*) { ShowTipOfTheDay(true); };
    root.Find("DefineNow1")->OnClick = [this](TMenuItem*) { DefineNow1Click(); };
    root.Find("DefineHere1")->OnClick = [this](TMenuItem*) { Definehere1Click(); };
    root.Find("PrinterSetup1")->OnClick = [this](TMenuItem*) { PrinterSetup1Click(); };
    root.Find("Help2")->OnClick = [this](TMenuItem*) { Help2Click(); };
    root.Find("ContextHelp1")->OnClick = [this](TMenuItem*) { ContextHelp1Click(); };
    root.Find("ContextHelp1")->SetShortCut("F1");
    root.Find("Manual1")->OnClick = [this](TMenuItem*) { Manual1Click(); };
    root.Find("LoadyourStandards1")->OnClick = [this](TMenuItem*) { LoadYourStd(); };
    root.Find("LoadZidStandards1")->OnClick = [this](TMenuItem*) { LoadSettingsFile(true); };
    root.Find("SaveyourStandards1")->OnClick = [this](TMenuItem*) { SaveyourStandards1Click(); };
    const char* strengths[] = {"Strong1", "MediumStrong1", "WeekMediumStrong1", "Synastry1"};
    for (int i = 0; i < 4; ++i)
        root.Find(strengths[i])->OnClick = [this, i](TMenuItem*) { SetAspectStength(i < 3 ? i + 1 : 5); };
    root.Find("SaveonExit1")->OnClick = [](TMenuItem* item) {
        item->SetChecked(!item->Checked());
        ZidSetup().SaveOnExit = item->Checked();
    };
    root.Find("AboutRUv1")->OnClick = [this](TMenuItem*) {
        ShowAboutBox(
            StartupLanguage(),
            [this](const std::string& key, const std::string& english) {
                return LookupDictionaryOrDefault(key, english);
            },
            Language1.GetText(VersionText));
    };
    root.Find("ObtainingTechnicalSupport1")->OnClick = [this](TMenuItem*) {
        ShowHelpTopic(TechnicalSupportTopic);
    };
    MainMenu1->Rebuild();
    // The popup menu's house systems and the drop-down of the topic buttons.
    TMenuItem* popupHouses = PopupMenu1.Items().Add("&House System", "HouseSystem2");
    const char* popupNames[] = {"Placidus2", "Koch2", "Equal2"};
    const char* popupCaptions[] = {"&Placidus", "&Koch", "&Equal"};
    for (int i = 0; i < 3; ++i)
        popupHouses->Add(popupCaptions[i], popupNames[i])->OnClick = [this, i](TMenuItem*) {
            SetHouseSystem(i);
        };
    const char* dropNames[] = {"N11", "N21", "N31", "N41", "N51", "N61", "N71", "N81", "N91", "N101", "N111"};
    for (int i = 0; i < 11; ++i) {
        TMenuItem* item = FDropDown.Items().Add("", dropNames[i]);
        item->Tag = i + 1;
        item->SetVisible(false);
        item->OnClick = [this](TMenuItem* sender) { OnDropDownClick(sender->Tag); };
    }
}

void TMainForm::BuildToolbars() {
    DocPanel2 = new TDkToolbar;
    DocPanel2->SetCaption("ZID");
    TFont symbols;
    symbols.Name = "ZID Serif";
    symbols.Height = -18;
    TFont plain;
    plain.Name = "DejaVu Sans";
    plain.Height = -16;
    plain.Style = fsBold;
    TmnuBtn** slots[] = {&mnuZid,  &OpenBtn, &SpeedButton19, &AspectBtn,   &SpeedButton8,
                         &mnuBtn1, &HelpBtn, &SpeedButton7,  &VideoButton, &SpeedButton6};
    int i = 0;
    for (const TButtonEntry& e : ButtonEntries) {
        auto* b = new TmnuBtn;
        b->SetHint(e.designHint);
        b->SetBounds(0, 0, 30, 30);
        b->Glyph = e.symbol ? SymbolText(e.symbol) : std::string(e.text);
        b->GlyphFont = e.symbol ? symbols : plain;
        if (*e.item) {
            b->MenuItem = MainMenu1->Items().Find(e.item);
            b->SyncEnabled = true;
            b->SetEnabled(b->MenuItem->Enabled());
        }
        b->SetParent(DocPanel2);
        *slots[i++] = b;
    }
    mnuZid->OnClick = [](TControl*) { OpenWebPage(WebAddress()); };
    OpenBtn->OnClick = [this](TControl*) { Names1Click(); };
    // The chart print entry; the bound item then opens the wheel view as well.
    SpeedButton19->OnClick = [this](TControl*) { Print1Click(); };
    AspectBtn->OnClick = [this](TControl*) { Item("AspectGrid1")->Click(); };
    SpeedButton8->OnClick = [this](TControl*) { ShowCompatibilityGraph(); };
    mnuBtn1->OnClick = [this](TControl*) { ShowElementGraph(); };
    HelpBtn->OnClick = [this](TControl*) { Help2Click(); };
    SpeedButton7->OnClick = [this](TControl*) { MainMenu1->SetVisible(!MainMenu1->Visible()); };
    VideoButton->OnClick = [this](TControl*) { VideoButtonClick(); };
    VideoButton->SetVisible(false);
    SpeedButton6->SetVisible(false);
    DocPanel2->SetRowAndPos(0, 0);
    DocPanel2->SetParent(DkDock1);
}

void TMainForm::BuildTopicWindow() {
    DocPanel1 = new TDkToolWindow;
    DocPanel1->SetCaption("Topics");
    DocPanel1->SetClientAreaSize(790, 31);
    bbSign = NewTopicButton(DocPanel1, 34, 108);
    bbContacts = NewTopicButton(DocPanel1, 143);
    SpeedButton13 = NewTopicButton(DocPanel1, 143);
    SpeedButton9 = NewTopicButton(DocPanel1, 143);
    SpeedButton4 = NewTopicButton(DocPanel1, 143);
    SpeedButton10 = NewTopicButton(DocPanel1, 248);
    SpeedButton14 = NewTopicButton(DocPanel1, 248);
    SpeedButton17 = NewTopicButton(DocPanel1, 353);
    SpeedButton15 = NewTopicButton(DocPanel1, 353);
    SpeedButton5 = NewTopicButton(DocPanel1, 458);
    bbInterAspects = NewTopicButton(DocPanel1, 564);
    SpeedButton12 = NewTopicButton(DocPanel1, 672);
    Tmp1 = NewTopicButton(DocPanel1, 0);
    Tmp2 = NewTopicButton(DocPanel1, 0);
    Tmp1->SetEnabled(false);
    Tmp2->SetEnabled(false);
    Label1 = NewTopicLabel(DocPanel1, 4, 28);
    Label2 =
        NewTopicLabel(DocPanel1, 8, 600, "Click a planet, a sign or a house on a wheel to see its topics.");
    Label3 = NewTopicLabel(DocPanel1, 34, 108);
    Label4 = NewTopicLabel(DocPanel1, 4, 136);
    Label5 = NewTopicLabel(DocPanel1, 458, 100);
    Label11 = NewTopicLabel(DocPanel1, 780, 10);
    Label2->SetVisible(true);
    const std::pair<TmnuBtn*, void (TMainForm::*)()> handlers[] = {
        {SpeedButton4, &TMainForm::SpeedButton4Click},
        {SpeedButton5, &TMainForm::SpeedButton5Click},
        {SpeedButton9, &TMainForm::SpeedButton9Click},
        {SpeedButton12, &TMainForm::SpeedButton12Click},
        {SpeedButton13, &TMainForm::SpeedButton13Click},
        {SpeedButton14, &TMainForm::SpeedButton14Click},
        {SpeedButton15, &TMainForm::SpeedButton15Click},
        {SpeedButton10, &TMainForm::SpeedButton15Click},
        {bbSign, &TMainForm::bbSignClick},
        {bbContacts, &TMainForm::bbContactsClick},
        {bbInterAspects, &TMainForm::bbInterAspectsClick},
        {SpeedButton17, &TMainForm::bbInterAspectsClick}};
    for (const auto& [button, handler] : handlers)
        button->OnClick = [this, handler](TControl*) { (this->*handler)(); };
    DocPanel1->SetRowAndPos(1, 0);
    DocPanel1->SetParent(DkDock1);
}

TMenuItem* TMainForm::Item(const std::string& name) const {
    TMenuItem* found = MainMenu1->Items().Find(name);
    return found ? found : const_cast<TPopupMenu&>(PopupMenu1).Items().Find(name);
}

TMenuItem* TMainForm::LanguageItem(int tag) const {
    return tag >= 1 && tag <= 16 ? Item(LanguageItemNames[std::size_t(tag - 1)]) : nullptr;
}

TZidSetup& TMainForm::Setup() const { return ZidSetup(); }

const TInterpEntries* TMainForm::InterpretationEntries() const {
    return interpWin_ ? &interpWin_->Entries() : nullptr;
}

void TMainForm::ShowInterpWin() {
    // The interpretation is of a couple: with more than two persons loaded it
    // does not open.
    int persons = 0;
    for (int k = 1; k <= 6; ++k)
        if (const THoroscope* chart = Chart(k);
            chart && !Trim(chart->FirstName() + chart->LastName()).empty())
            ++persons;
    if (persons > 2) return;
    if (!interpWin_) {
        if (!data_) return;
        TInterpTextTable* texts = InterpTexts();  // a table that cannot open says why
        interpWin_ = std::make_unique<TInterpWin>(*this, *texts);
        AdoptChild(*interpWin_);
    }
    interpWin_->Show();
    SetTopicToolbarVisible(true);
}

void TMainForm::SetVideoButtonVisible(bool visible) {
    VideoButton->SetVisible(visible);
    VideoButton->SetEnabled(visible);
}

void TMainForm::SetTopicToolbarVisible(bool visible) { DocPanel1->SetVisible(visible); }

std::string TMainForm::MediaPath(const std::string& clip) const {
    // Clips name the media root by a drive letter ("D:\\...").
    if (clip.size() < 3 || clip[1] != ':' || CdDriveIndex <= 0) return {};
    return ResolvePath(IncludeTrailingPathDelimiter(CdDriveRoot) + clip.substr(3));
}

void TMainForm::VideoButtonClick() {
    const std::string path = MediaPath(VideoClip);
    if (!path.empty()) PlayVideo(path);
}

bool TMainForm::PlayVideo(const std::string& fileName) {
    return ::PlayVideo(fileName, Language1.GetText(1080), Language1.GetText(1099));
}

THoroscope* TMainForm::Chart(int slot) const {
    return slot >= 1 && slot <= 6 ? charts_[std::size_t(slot - 1)].get() : nullptr;
}

void TMainForm::HideTopicButtons() {
    for (TmnuBtn* b :
         {bbSign, bbContacts, bbInterAspects, SpeedButton4, SpeedButton5, SpeedButton9, SpeedButton10,
          SpeedButton12, SpeedButton13, SpeedButton14, SpeedButton15, SpeedButton17, Tmp1, Tmp2})
        b->SetVisible(false);
    for (TLabel* l : {Label1, Label3, Label4, Label5, Label11}) l->SetVisible(false);
    Label2->SetVisible(true);
}

// ---- start-up

void TMainForm::Problem(const std::string& text) {
    for (const std::string& p : problems_)
        if (p == text) return;
    problems_.push_back(text);
    StatusBar1->SetSimpleText(problems_.front());
}

bool TMainForm::Step(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        Problem(ProblemText(e));
        return false;
    }
}

void TMainForm::Progress(int value) {
    progress_.push_back(value);
    if (gSplash) gSplash->SetProgress(value);
}

void TMainForm::ReadStartupPreferences() {
    gWebAddress = MakerWebAddress;
    gStartupLanguage.clear();
    Step([this] { gStartupLanguage = data_->GetPrefString("Defaultlanguage", ""); });
    if (gStartupLanguage.empty()) gStartupLanguage = ZidSetup().FirstLanguageCode();
    if (gStartupLanguage.empty()) gStartupLanguage = "UK";
}

bool TMainForm::StartupGate() {
    problems_.clear();
    progress_.clear();
    // Without a language in the installation file the program cannot start.
    try {
        ZidSetup().CurrentLanguageCode();
    } catch (const EMissingCountries& e) {
        MessageOk(e.what(), "ZID");
        return false;
    }
    Step([] {
        TEphemerisFile& ephemeris = TEphemerisFile::Instance();
        if (!ephemeris.IsOpen()) ephemeris.Open(ResolvePath(ProgramFolder() + EphemerisFileName));
    });
    data_ = std::make_unique<TDataCollection>(*provider_, Language1.Country());
    SetDataCollection(data_.get());
    ReadStartupPreferences();
    Language1.SetActive(false);
    Language1.SetCountry(gStartupLanguage);
    Step([this] { data_->SetLanguageTables(Language1.Country()); });
    // The help table is the string table's first source when it opens;
    // without it the texts come from the program folder's menu file.
    Language1.HelpTable = Step([this] { data_->HelpTexts().Open(); }) ? &data_->HelpTexts() : nullptr;
    Step([this] { Language1.SetActive(true); });
    Language1.TranslateForm(*this);
    RegisterInstallPath();
    gSplash = gStartupLanguage == "GR" ? new TSplashForm2 : new TSplashForm;
    SetApplicationTitle(ApplicationTitleText);
    gSplash->Show();
    Progress(4);
    MakePersonsContext();
    Step([this] { searchDlg_ = std::make_unique<TSearchDlg>(persons_); });
    Progress(20);
    InitializeApplication();
    ResetState();
    return true;
}

void TMainForm::InitializeApplication() {
    // The media root stands for the first CD-ROM drive: index 1 when present.
    const std::string media = ProgramFolder() + "Media";
    if (DirectoryExists(media)) {
        CdDriveRoot = ResolvePath(media);
        CdDriveIndex = 1;
    } else {
        CdDriveRoot = " ";
        CdDriveIndex = -1;
    }
    Progress(35);
    if (Language1.HelpTable) Step([this] { Language1.SetActive(true); });
    Progress(40);
    Step([this] { LoadSettingsFile(false); });
    Progress(50);
    const bool tablesOpen = Step([this] { data_->SetActiveAll(true); });
    InstallFonts();
    Step([this] { ApplyLanguage(gStartupLanguage); });
    ZidSetup().SetOrbSetName(ZidSetup().SynastryOrbSetName());
    for (auto& chart : charts_) {
        chart = std::make_unique<THoroscope>();
        chart->SetOptions(std::uint8_t(chart->Options() | 3));
        chart->SetHouseSystem(ZidSetup().HouseSystem);
        if (tablesOpen) Step([this, &chart] { ZidSetup().LoadOrbs(data_->OrbValues(), *chart); });
    }
    if (Language1.HelpTable) {
        Language1.OnGetTokens = [this](TLanguage&, const std::string& code, TMemoryStream& stream) {
            data_->LoadMenuTextStream(code, stream);
        };
        Step([this] { Language1.SetActive(true); });
    }
    Progress(70);
    if (tablesOpen) Step([this] { LoadCurrentPersons(); });
    Progress(90);
    if (tablesOpen) Step([this] { LoadYourStd(); });
    delete gSplash;
    gSplash = nullptr;
    // The start clip; a missing one is passed over without a message.
    if (CdDriveIndex > 0) PlayVideo(MediaPath(std::string(1, CdDriveLetter()) + StartClip));
    if (!gStartupLanguage.empty()) {
        for (int tag = 1; tag <= 16; ++tag)
            LanguageItem(tag)->SetChecked(tag <= 14 && gStartupLanguage == LanguageCodeOfTag(tag));
        SetWindowTitle();
        HideTopicButtons();
    }
    if (Language1.Country() == "SW") Item("Manual1")->SetVisible(false);
    ReopenWindows = true;
}

void TMainForm::ResetState() {
    ReopenWindows = false;
    std::srand(unsigned(std::time(nullptr)));
    activePartner_ = 0;
    SlotInUse.fill(false);
    planets_ = {};
    sign_ = 0;
    house_ = 1;
    planet_ = 0;
    houseCusp_ = 1;
    fromPos_ = 0;
    SignSelection = false;
    Label2->SetVisible(true);
    const TRect a = ScreenWorkArea();
    SetBounds(a.Left, a.Top, a.Right - a.Left, a.Bottom - a.Top);
    KeepOnScreen();
    SetWindowState(wsMaximized);
    SetMenuCommandHook([this] { ApplicationMessage(); });
    SetHintColor(RGB(255, 255, 224));
    // The house system in force, from the settings (Placidus by default).
    SetHouseSystem(ZidSetup().HouseSystem);
    // Ctrl+C is swallowed in Greek only; elsewhere it reaches the focused control.
    Action1->SetEnabled(gStartupLanguage == "GR");
    SetWindowTitle();
    for (int i = 0; i < DocPanel1->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TmnuBtn*>(DocPanel1->Controls(i))) b->Flat = false;
}

void TMainForm::RegisterInstallPath() {
    try {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey("\\SOFTWARE\\Orvanta\\Zid", true);
        reg.WriteString("SystemPath", ProgramFolder());
        reg.CloseKey();
    } catch (const Exception& e) { Problem(e.what()); }
}

void TMainForm::SetWindowTitle() { SetWindowTitle(gStartupLanguage); }

void TMainForm::SetWindowTitle(const std::string& code) {
    std::string title;
    if (code == "GR") title = "ZID - Συναστρία";
    if (code == "SP") title = "ZID - Sinastría";
    if (code == "SW") title = "ZID - Synastri";
    if (code == "HU") title = "ZID - Szinasztria";
    if (code == "BR") title = "ZID - Sinastria";
    if (title.empty()) {
        SetCaption(WindowCaptionText);
        // A language without a title of its own leaves none of another behind.
        SetApplicationTitle(ApplicationTitleText);
        return;
    }
    SetCaption(title);
    SetApplicationTitle(title);
}

void TMainForm::InstallFonts() {
    for (const char* file : {"ZEDUV.TTF", "DADA.TTF"})
        if (!LoadFontFile(ResolvePath(ProgramFolder() + file)))
            Problem(std::string("The symbol font \"") + file + "\" is missing in the program folder.");
}

void TMainForm::FormShow() {
    // Now that the window has its frame, the frame too lies on the screen.
    KeepOnScreen();
    MdiClient->Tile();
    if (Item("SaveonExit1")->Checked()) Step([this] { LoadYourStd(); });
}

void TMainForm::ReportStartupProblems() {
    if (problems_.empty()) return;
    std::string text = "ZID started without some of its data:";
    for (const std::string& p : problems_) text += "\n" + p;
    MessageOk(text, "ZID");
}

void TMainForm::ShowMessageOk(const std::string& text, const std::string& caption) {
    MessageOk(text, caption);
}

void TMainForm::ApplicationMessage() {
    if (ScreenCursor() != crDefault) SetScreenCursor(crDefault);
}

void TMainForm::ApplicationIdle(bool&) {
    if (searchDlg_) searchDlg_->FillPendingList();
    if (PrintProgress) PrintProgress->RunPrintJob();
}

TPersonsContext TMainForm::NewPersonsContext() {
    return TPersonsContext(
        [this](TForm& form) { Language1.TranslateForm(form); },
        [](const std::string& text) { MessageOk(text, ApplicationTitle()); },
        [](const std::string& text) { ::ShowInformation(text, ApplicationTitle()); },
        [](const std::string& text) { return MessageYesNo(text, ApplicationTitle()) == mrYes; },
        [this](const std::string& section, const std::string& key, const std::string& fallback) {
            if (!languageIni_) return fallback;
            // A key its dialog's section lacks is looked for in the whole dictionary.
            const std::string anywhere = LookupDictionaryOrDefault(key, fallback);
            return section.empty() ? anywhere : languageIni_->ReadString(section, key, anywhere);
        },
        [this](const std::string& state) { OpenAtlasEditor(state); }, [this] { OpenSavePlace(); });
}

void TMainForm::MakePersonsContext() {
    persons_.Data = data_.get();
    persons_.Language = &Language1;
    persons_.Symbols = &Language1;
    persons_.Setup = &ZidSetup();
    persons_.DebugDatabase = ZidSetup().Database;
}

void TMainForm::ChartsChanged(const std::vector<std::string>&) {
    // The chart windows follow with their own windows; the interpretation
    // window rebuilds its entries for the new couple.
    if (interpWin_ && Chart(1)->Active()) interpWin_->RebuildEntries();
}

void TMainForm::Names1Click() {
    if (!searchDlg_) searchDlg_ = std::make_unique<TSearchDlg>(persons_);
    if (!nameDlg_) nameDlg_ = std::make_unique<TNameDlg>(persons_, *this, *searchDlg_);
    if (nameDlg_->Execute(false) != mrOk) return;
    HideTopicButtons();
    Label2->SetVisible(false);
}

void TMainForm::ShowNameList() {
    if (!winNames_) {
        winNames_ = std::make_unique<TWinNames>(persons_, &ZidSetup().Windows[wkNameList]);
        winNames_->ChooseColor = [this](TColor& color) { return ExecuteColorDialog(color); };
        AdoptChild(*winNames_);
    }
    winNames_->Show();
}

void TMainForm::UserDefinedOrbs() { SetAspectStength(4); }

void TMainForm::Atlas2Click() {
    if (!searchDlg_) searchDlg_ = std::make_unique<TSearchDlg>(persons_);
    if (!atlasDlg_) atlasDlg_ = std::make_unique<TAtlasDlg>(persons_, *searchDlg_);
    atlasDlg_->ShowModal();
}

void TMainForm::OpenAtlasEditor(const std::string& state) {
    if (!searchDlg_) searchDlg_ = std::make_unique<TSearchDlg>(persons_);
    if (!atlasDlg_) atlasDlg_ = std::make_unique<TAtlasDlg>(persons_, *searchDlg_);
    atlasDlg_->PresetState(state);
    atlasDlg_->ShowModal();
}

void TMainForm::OpenSavePlace() {
    if (!data_ || !nameDlg_ || !searchDlg_) return;
    TSavePlaceLinks links;
    links.StateText = nameDlg_->BtnEditState->Text();
    links.Chart = &nameDlg_->SlotChart(currentSlot_);
    TSearchDlg& search = *searchDlg_;
    links.PickTimeZone = [&search](std::string& name) {
        if (search.PickTimeZone() != mrOk) return false;
        name = search.PickedText();
        return true;
    };
    links.PickSummerTime = [&search](std::string& name) {
        if (search.PickSummerTime() != mrOk) return false;
        name = search.PickedText();
        return true;
    };
    links.ShowInformation = [](const std::string& text) { ::ShowInformation(text, ApplicationTitle()); };
    TSavePlaceDlg dialog(*data_, Language1, links);
    dialog.ShowModal();
}

// ---- persons

void TMainForm::LoadPersonOfSlot(int slot) {
    TZidTable& names = data_->CurrentPersons();
    names.First();
    for (int i = 1; i < slot; ++i) {
        names.Next();
        if (names.Eof()) return;
    }
    if (names.Eof()) return;
    const std::string last = names.FieldByName("Lastname")->AsString();
    const std::string first = names.FieldByName("Firstname")->AsString();
    ::LoadPerson(data_.get(), first, last, *charts_[std::size_t(slot - 1)]);
}

void TMainForm::LoadCurrentPersons() {
    int loaded = 0;
    for (int slot = 1; slot <= 6; ++slot) {
        LoadPersonOfSlot(slot);
        THoroscope& chart = *charts_[std::size_t(slot - 1)];
        if (!chart.FirstName().empty()) ++loaded;
        ZidSetup().ApplyTransitYears(chart);
        ZidSetup().LoadOrbs(data_->OrbValues(), chart);
    }
    THoroscope& a = *charts_[0];
    THoroscope& b = *charts_[1];
    // Only a couple is linked: two persons, and they are in slots 1 and 2.
    if (loaded == 2 && !a.FirstName().empty() && !b.FirstName().empty()) {
        a.SetActive(false);
        b.SetActive(false);
        a.SetPartner(&b);
        b.SetPartner(&a);
        a.SetActive(true);
        b.SetActive(true);
    }
}

// ---- codes

std::string TMainForm::CodeToCaption(const std::string& code, int partnerFlag) const {
    std::string one = Charts(1) ? Charts(1)->FirstName() : std::string();
    std::string two = Charts(2) ? Charts(2)->FirstName() : std::string();
    if (partnerFlag == 1) std::swap(one, two);
    return ::CodeToCaption(code, one, two, Language1,
                           [this](const std::string& key) { return LookupDictionary(key); });
}
