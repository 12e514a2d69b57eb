// The main window's language: its dictionary, the switch of the whole user
// interface to a language code, and the language menu.
#include <utility>

#include "appdata/data_collection.h"
#include "appdata/zid_setup.h"
#include "astro/orb_rows.h"
#include "platform/base/code_page.h"
#include "platform/base/ini_file.h"
#include "platform/base/language_code.h"
#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "ui/charts/chart_tables.h"
#include "ui/charts/dial_windows.h"
#include "ui/charts/graph_windows.h"
#include "ui/charts/wheel_view.h"
#include "ui/charts/wheel_win.h"
#include "ui/docking/dk_tool_window.h"
#include "ui/interp/interp_win.h"
#include "ui/main/main_form.h"
#include "ui/persons/atlas_dlg.h"
#include "ui/persons/name_dlg.h"
#include "ui/persons/search_dlg.h"
#include "ui/persons/win_names.h"

namespace {

// Menu captions from numbered strings, by item name.
struct TCaptionText {
    const char* item;
    int text;
};

constexpr TCaptionText MenuTexts[] = {
    {"File1", 239},
    {"Names1", 851},
    {"PrinterSetup1", 852},
    {"PrintInterpretation1", 854},
    {"PrintPreview1", 1430},
    {"miCopyLogo", 1415},
    {"Print1", 853},
    {"Backup1", 250},
    {"Restore1", 251},
    {"HereAndNow1", 1202},
    {"DefineHere1", 1203},
    {"DefineNow1", 1204},
    {"Exit1", 253},
    {"Edit1", 860},
    {"CopyToClipBoard1", 862},
    {"Options1", 864},
    {"Aspects1", 865},
    {"Strong1", 265},
    {"MediumStrong1", 266},
    {"WeekMediumStrong1", 267},
    {"Synastry1", 1017},
    {"UserDefineOrbis1", 869},
    {"HouseSystem1", 871},
    {"Placedus1", 89},
    {"Koch1", 90},
    {"Equal1", 91},
    {"mLanguage1", 875},
    {"Atlas2", 282},
    {"Settings1", 302},
    {"LoadyourStandards1", 304},
    {"LoadZidStandards1", 883},
    {"SaveyourStandards1", 306},
    {"SaveonExit1", 307},
    {"View1", 886},
    {"WheelWindow1", 887},
    {"InterpretationWindow1", 888},
    {"PlanetPositionGrid1", 889},
    {"HouseCuspPosition1", 891},
    {"AspectGrid1", 890},
    {"SymbolExplanation1", 892},
    {"NameList1", 893},
    {"ElementGraph1", 894},
    {"CompatibilityGraph1", 895},
    {"DegreeDials1", 896},
    {"Contacts1", 1001},
    {"Harmony1", 1002},
    {"Tension1", 1003},
    {"Window1", 900},
    {"Tile1", 317},
    {"Cascade1", 315},
    {"minimizeAll1", 319},
    {"RestoreAll1", 320},
    {"Help1", 322},
    {"Help2", 322},
    {"ContextHelp1", 905},
    {"Manual1", 1218},
    {"ObtainingTechnicalSupport1", 326},
    {"AboutRUv1", 909},
    {"TipoftheDay1", 907},
};

// A language's name in the language itself (its numbered string 830 + tag),
// so that a user finds it whatever language is shown; the shown language's
// name for it where that language's strings are missing.
std::string OwnLanguageName(int tag, const TLanguage& shown) {
    const std::string code = LanguageCodeOfTag(tag);
    std::string name;
    if (!code.empty() && code != shown.Country()) {
        TLanguage own;
        own.SetCountry(code);
        own.SetActive(true);
        name = own.GetText(830 + tag);
    } else {
        name = shown.GetText(830 + tag);
    }
    return name.empty() ? shown.GetText(830 + tag) : name;
}

}  // namespace

void TMainForm::LoadLanguageDictionary(const std::string& fileName) {
    if (fileName.empty()) return;
    const std::string code = ExtractFileName(fileName).substr(0, 2);
    dictionary_.Load(fileName, CodePageOfLanguage(code));
}

std::string TMainForm::LookupDictionary(const std::string& key) const { return dictionary_.Lookup(key); }

std::string TMainForm::LookupDictionaryOrDefault(const std::string& key,
                                                 const std::string& defaultValue) const {
    return dictionary_.LookupOrDefault(key, defaultValue);
}

void TMainForm::UpdateLanguageMenuVisibility() {
    for (int tag = 1; tag <= 14; ++tag) {
        const std::string table = ProgramFolder() + "DATA/ZADAVI" + LanguageCodeOfTag(tag) + ".DAT";
        LanguageItem(tag)->SetVisible(FileExists(table));
    }
}

void TMainForm::ApplyLanguage(const std::string& code) {
    const std::string file = TLanguageDictionary::FileNameOf(ProgramFolder(), code);
    // The new dictionary is read before anything switches, so a missing file
    // leaves the whole interface in the language it had.
    TLanguageDictionary next;
    next.Load(file, CodePageOfLanguage(code));
    languageIni_.reset();
    dictionary_ = std::move(next);
    helpFile_ = "Zazodu" + code + ".hlp";
    Language1.SetActive(false);
    Language1.SetCountry(code);
    Language1.SetActive(true);
    SetToolkitLanguage(IsoLanguageOf(code));
    SetWindowTitle(code);
    languageIni_ = std::make_unique<TIniFile>(ResolvePath(file), CodePageOfLanguage(code));
    // Interpretation texts written in another language are personalised in it.
    const std::string texts = dictionary_.LookupOrDefault("TextLanguage", code);
    textLanguage_.reset();
    if (texts != code) {
        textLanguage_ = std::make_unique<TLanguage>();
        textLanguage_->SetCountry(texts);
        textLanguage_->SetActive(true);
    }
    // A text the table lacks leaves the caption as it was.
    auto caption = [this](TMenuItem* item, int text) {
        const std::string t = Language1.GetText(text);
        if (item && !t.empty()) item->SetCaption(t);
    };
    for (const TCaptionText& c : MenuTexts) caption(Item(c.item), c.text);
    caption(Item("miCopyLogo"), 1415);
    Item("miCopyLogo")->SetVisible(false);
    const char* strengths[] = {"Strong1", "MediumStrong1", "WeekMediumStrong1", "Synastry1"};
    for (int i = 0; i < 4; ++i)
        if (Item(strengths[i])->Checked() && !Language1.GetText(1014 + i).empty())
            ZidSetup().SetOrbSetName(Language1.GetText(1014 + i));
    ZidSetup().TakeOrbSetNames(Language1);
    const std::pair<TmnuBtn*, int> hints[] = {
        {OpenBtn, 794}, {mnuZid, 819},       {SpeedButton19, 911}, {AspectBtn, 912},    {SpeedButton8, 914},
        {mnuBtn1, 915}, {SpeedButton7, 916}, {HelpBtn, 917},       {SpeedButton6, 918}, {VideoButton, 919}};
    for (auto [button, text] : hints)
        if (!Language1.GetText(text).empty()) button->SetHint(Language1.GetText(text));
    for (int tag = 1; tag <= 14; ++tag)
        if (const std::string name = OwnLanguageName(tag, Language1); !name.empty())
            LanguageItem(tag)->SetCaption(name);
    UpdateLanguageMenuVisibility();
    MainMenu1->Rebuild();
    DocPanel1->SetCaption(LookupDictionaryOrDefault("Topics", "Topics"));
    Label2->SetCaption(LookupDictionaryOrDefault(
        "TopicHint", "Click a planet, a sign or a house on a wheel to see its topics."));
    // Open child windows take the captions of the new language, and each
    // re-captions what it holds.
    const std::pair<TForm*, int> titles[] = {
        {planetsWin_.get(), 1018}, {cuspsWin_.get(), 1019}, {symbolsWin_.get(), 1020}};
    for (auto [window, text] : titles)
        if (window && !Language1.GetText(text).empty()) window->SetCaption(Language1.GetText(text));
    const int angles[] = {30, 60, 90};
    for (std::size_t i = 0; i < dials_.size(); ++i)
        if (dials_[i]) dials_[i]->SetCaption(TDegreeDial::CaptionFor(Language1, angles[i]));
    if (winNames_) {
        winNames_->SetCaption(Language1.GetText(winNames_->Tag));
        winNames_->ApplyLanguage();
    }
    if (auto* aspects = dynamic_cast<TWinAspects*>(aspectsWin_.get())) aspects->ApplyLanguage();
    if (auto* symbols = dynamic_cast<TWinSymbols*>(symbolsWin_.get())) symbols->ApplyLanguage();
    if (wheelView_) {
        wheelView_->ApplyLanguage();
        if (wheelView_->CompGraph) wheelView_->CompGraph->ApplyLanguage();
    }
    if (!interpWin_ && TInterpWin::Instance()) TInterpWin::Instance()->ApplyLanguage();
    // The person and atlas dialogs kept between showings hold names of the
    // old language's tables (states, towns): hidden, they are made afresh
    // when next shown; shown, they take the new captions.
    if (nameDlg_ && !nameDlg_->Visible()) nameDlg_.reset();
    if (atlasDlg_ && !atlasDlg_->Visible()) atlasDlg_.reset();
    if (nameDlg_) nameDlg_->ApplyLanguage();
    if (searchDlg_) searchDlg_->ApplyLanguage();
    if (atlasDlg_) atlasDlg_->ApplyLanguage();
    // The interpretation reads the texts of the new language: its window
    // opens again on them rather than keep the table of the old one.
    if (interpWin_) ReopenInterpretationWindow();
}

void TMainForm::SetLanguage(TMenuItem* item) {
    const int n = item->Tag;
    // A language without its dictionary changes nothing, not even the menu.
    const int selected = ZidSetup().Selected;
    ZidSetup().SelectLanguage(n);
    const std::string code = ZidSetup().CurrentLanguageCode();
    const std::string dictionary = TLanguageDictionary::FileNameOf(ProgramFolder(), code);
    if (!FileExists(dictionary)) {
        ZidSetup().Selected = selected;
        throw ELanguageDictionaryError("The language dictionary \"" + ResolvePath(dictionary) +
                                       "\" is missing.");
    }
    for (int tag = 1; tag <= 16; ++tag) LanguageItem(tag)->SetChecked(tag == n);
    if (DataCollection()) DataCollection()->SetLanguageTables(code);
    HideTopicButtons();
    ApplyLanguage(code);
    // The next start opens in the language chosen last.
    if (DataCollection()) DataCollection()->SetPrefString("Defaultlanguage", code);
}

void TMainForm::Language1Change() {
    ZidSetup().CharSet = Language1.Country() == "GR" ? TFontCharset(161) : DEFAULT_CHARSET;
    Language1.TranslateForm(*this);
}
