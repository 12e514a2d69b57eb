/*
 * Keeps the program's settings in memory and moves them between there and ini files. Construction
 * reads the installed languages, LoadSettings then takes the values of a settings file, and
 * SaveSettings writes them back. The selected entry of the country list decides the code page of
 * the texts and the language code of the home place, so it is settled before any text is read.
 * Built-in orb sets are held under their shown name in the current language but stored under a
 * fixed one, and BuiltInOrbSet links the two.
 */
#include "appdata/zid_setup.h"

#include <algorithm>
#include <array>
#include <memory>

#include "appdata/decimal_code.h"
#include "appdata/language.h"
#include "astro/horoscope.h"
#include "platform/base/code_page.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/gui/screen.h"
#include "platform/gui/system_metrics.h"

namespace {
constexpr const char* InstallationFile = "ZAZed.STD";
constexpr const char* DecimalCodeFile = "Dudoz.Bin";
constexpr const char* InterpretationPrintFile = "ZAZed.INI";
constexpr int MaxCountries = 20;
constexpr int FirstOrbSetText = 1014;
// The settings file names the four built-in orb sets by these names whatever
// the display language, so a file written in one language reads in another.
constexpr std::array<const char*, 4> StoredOrbSetNames = {"Strong", "Medium", "Weak", "Synastry"};
// Counted in bytes of the UTF-8 text, before it is converted to the code page.
constexpr size_t HomePlaceLength = 200;
constexpr TColor ButtonFaceColour = -16777201, WindowColour = -16777211;
// The Japanese system font, for systems with double-byte character sets.
constexpr const char* DoubleByteFontName =
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";

// Indexed by TWindowKey, as is WindowDefaults, so all three must keep one order. The names are
// also the keys in the settings file: a renamed one no longer finds its saved placement.
constexpr const char* WindowKeyNames[wkCount] = {"Main",     "Interpretation", "Wheel",         "WheelVIEW",
                                                 "Planets",  "HouseCusps",     "Aspects",       "Symbols",
                                                 "NameList", "DDial",          "Compatibility", "Element"};
// Default Left, Top, Right (width) and Bottom (height) of each placement;
// negative Right and Bottom count from the screen's edge.
constexpr TRect WindowDefaults[wkCount] = {{10, 10, -10, -10},  {0, 0, 300, 200},   {300, 0, 600, 200},
                                           {300, 0, 600, 200},  {40, 10, 290, 310}, {80, 20, 260, 320},
                                           {100, 30, 500, 300}, {20, 0, 320, 350},  {120, 40, 160, 200},
                                           {40, 30, 540, 350},  {40, 30, 540, 400}, {40, 30, 540, 400}};

// Indexed by TInterpretationPart. A change of order here alone would attach saved switches to
// other parts.
constexpr const char* InterpretationPrnKeys[ipCount] = {
    "GeneralBackground", "LoveAndSex",  "SoulMate",       "OtherIssues",        "ITwinWheel",
    "IDoubleWheel",      "IDegreeDial", "IRelationshipA", "ISymbolExplanation", "ICompElementMode",
    "IIllustrations",    "IComplete",   "IAbridge"};

template <size_t N>
void ReadFlags(TIniFile& ini, const char* key, const std::string& defaultText, std::array<bool, N>& flags) {
    // The default is appended and the whole cut to N characters, so a short or missing text still
    // fills each flag: "01" with the default "11111" becomes "0111111" and is cut to "01111". The
    // default must itself have at least N characters, or text[i] would run past the end.
    const std::string text = (ini.ReadString("Analyse", key, defaultText) + defaultText).substr(0, N);
    for (size_t i = 0; i < N; ++i) flags[i] = text[i] == '1';
}

// Gives exactly N characters in index order, {true, false, true} as "101". ReadFlags gets the same
// flags back, since at full length its appended default is cut off again.
template <size_t N>
std::string FlagsText(const std::array<bool, N>& flags) {
    std::string text;
    for (bool f : flags) text += f ? '1' : '0';
    return text;
}

std::string LanguageCodeOf(const std::string& entry) { return entry.substr(0, 2); }
}  // namespace

const char* WindowKeyName(TWindowKey key) { return WindowKeyNames[key]; }

TZidSetup& ZidSetup() {
    // The settings belong to the program folder: when the program runs over
    // another folder (each start of a test runs over a copy of its own), it
    // gets the settings of that folder, not those left by the last one.
    static std::unique_ptr<TZidSetup> setup;
    // Replacing the object destroys the old one, so a reference from an earlier call must not be
    // used after the program folder changes. The new object has read only the installation file;
    // its settings keep their initial values until LoadSettings is called.
    if (!setup || setup->ProgramDir() != ProgramFolder()) setup = std::make_unique<TZidSetup>();
    return *setup;
}

TZidSetup::TZidSetup(const std::string& programDir)
    : ScreenWidth(GetSystemMetrics(SM_CXSCREEN)), ScreenHeight(GetSystemMetrics(SM_CYSCREEN)),
      programDir_(programDir.empty() ? ProgramFolder() : IncludeTrailingPathDelimiter(programDir)) {
    // The layout settings need the folder for their own files, so they get it before anything is
    // loaded.
    PrintLayout.ProgramDir = programDir_;
    ReadInstallation();
}

void TZidSetup::ReadInstallation() {
    TIniFile ini(PathOf(InstallationFile));
    installSourcePath_ = ini.ReadString("Installation", "SourcePath", "");
    // Cleared first, so that a second reading replaces the list and does not extend it.
    countries_.Clear();
    for (int k = 1; k <= MaxCountries; ++k) {
        const std::string entry = ini.ReadString("Languages", "Country" + std::to_string(k), "");
        // Empty entries are skipped and the list closes up: with only Country1 and Country3
        // present, Selected = 2 means Country3.
        if (!entry.empty()) countries_.Add(entry);
    }
}

int TZidSetup::SelectedCodePage() const {
    // Without countries this falls back to a code page and does not raise, unlike
    // CurrentLanguageCode, so that settings can still be loaded.
    if (countries_.Count() == 0) return cpWestern;
    // Selected is 1-based and the list 0-based. The initial -1, the 0 of a file without the key
    // and a number past the end all take the first entry.
    const int k = Selected >= 1 && Selected <= countries_.Count() ? Selected - 1 : 0;
    return CodePageOfLanguage(LanguageCodeOf(countries_.At(k)));
}

std::string TZidSetup::CurrentLanguageCode() const {
    // WriteHomePlace asks for this code, so with an empty list SaveSettings raises here before it
    // opens the settings file.
    if (countries_.Count() == 0) throw EMissingCountries();
    const int k = Selected >= 1 && Selected <= countries_.Count() ? Selected - 1 : 0;
    return LanguageCodeOf(countries_.At(k));
}

std::string TZidSetup::FirstLanguageCode() const {
    return countries_.Count() == 0 ? std::string() : LanguageCodeOf(countries_.At(0));
}

void TZidSetup::SelectLanguage(int n) {
    if (n >= 1 && n <= countries_.Count()) Selected = n;
}

// The shown names are empty until TakeOrbSetNames has run; without the test for an empty name, an
// empty orb set would then match index 0. Stored names match at any time.
int TZidSetup::BuiltInOrbSet(const std::string& name) const {
    for (size_t i = 0; i < orbSetNames_.size(); ++i)
        if (!name.empty() && (name == orbSetNames_[i] || name == StoredOrbSetNames[i])) return int(i);
    return -1;
}

void TZidSetup::TakeOrbSetNames(const TLanguageTexts& language) {
    // Looked up before the names are replaced, because the old shown name could no longer be found
    // afterwards. A current set with index 1 takes text 1015 as its new name; a set that is not
    // built in gives -1 and keeps its name.
    const int current = BuiltInOrbSet(OrbisName);
    for (int i = 0; i < 4; ++i) orbSetNames_[size_t(i)] = language.GetText(FirstOrbSetText + i);
    if (current >= 0 && !orbSetNames_[size_t(current)].empty()) OrbisName = orbSetNames_[size_t(current)];
}

void TZidSetup::ApplyTransitYears(THoroscope& chart) const {
    const bool wasActive = chart.Active();
    // The chart is inactive while both years change, so it is never active with one new and one
    // old year. A chart that was inactive stays so.
    chart.SetActive(false);
    chart.SetFromYear(FromYear);
    chart.SetToYear(ToYear);
    chart.SetActive(wasActive);
}

// ---- loading

bool TZidSetup::LoadSettings(const std::string& fileName) {
    // The selected language decides the code page of the file's texts.
    Selected = TIniFile(fileName).ReadInteger("Languages", "Selected", 0);
    // Opened a second time because the code page is known only once Selected has been read; the
    // first pass needs just that number.
    TIniFile ini(fileName, SelectedCodePage());
    ReadSystem(ini);
    // Each part is on by default except ipAbridge.
    for (int i = 0; i < ipCount; ++i)
        InterpretationPrn[size_t(i)] =
            ini.ReadBool("InterpretationPrn", InterpretationPrnKeys[i], i != ipAbridge);
    HouseSystem = ini.ReadInteger("System", "HouseSystem", 0);
    // Loading drops a temporary house system, so the next save writes the loaded one unless a
    // temporary one is set again.
    TempHouseSystem = HouseSystem;
    UseTempHouseSystem = false;
    OrbisName = ini.ReadString("System", "OrbisName", "");
    // The medium name is filled by TakeOrbSetNames; if that has not run yet, a missing OrbisName
    // stays empty here.
    if (OrbisName.empty()) OrbisName = MediumOrbSetName();
    const int builtIn = BuiltInOrbSet(OrbisName);
    // Turns a stored name such as "Weak" into the shown one. WriteSystem does the reverse.
    if (builtIn >= 0 && !orbSetNames_[size_t(builtIn)].empty()) OrbisName = orbSetNames_[size_t(builtIn)];
    GraphColor = ini.ReadInteger("System", "GraphColor", 255);
    Place = ini.ReadString("Startup", "Place", "");
    ReadWindows(ini);
    ReadAnalyse(ini);
    PrintLayout.ReadPrintOptions(ini, FirstLanguageCode());
    PrintLayout.ReadPrintLayout(ini);
    WheelBackgroundColor = ini.ReadInteger("WheelDrawing", "BackgroundColor", NoColour);
    // The replaced value is what the next full save writes, so -16 does not return to the file.
    if (WheelBackgroundColor == -16) WheelBackgroundColor = ButtonFaceColour;
    PictureFile = ini.ReadString("WheelDrawing", "PictureFile", "");
    WheelBW = ini.ReadBool("WheelDrawing", "BW", false);
    WheelGPHBW = ini.ReadBool("WheelDrawing", "GPHBW", false);
    UseMemory = ini.ReadBool("WheelDrawing", "UseMemory", false);
    ReadInterpretation(ini);
    ExcludeBody = ini.ReadBool("Debug", "ExcludeBody", false);
    Database = ini.ReadBool("Debug", "Database", false);
    TagLanguage = ini.ReadBool("Debug", "TagLanguage", false);
    DebugHelp = ini.ReadBool("Debug", "DebugHelp", false);
    PrintPlanetPos = ini.ReadBool("Goodies", "PrintPlanetPos", false);
    // The same value, 224, in all three colour bytes: a light grey, 14737632.
    TitleBoxColor = ini.ReadInteger("Goodies", "TitleBoxColor", 224 + 224 * 256 + 224 * 65536);
    PageLineColor = ini.ReadInteger("Goodies", "PageLineColor", 0);
    // A missing file is not reported: the result is true and the values are the defaults.
    return true;
}

// Some defaults here differ from the initial values of the members: HideAspects starts true but
// reads as false, ChkStrong starts false but reads as true. An object that has not loaded a file
// therefore behaves differently from one that loaded an empty file.
void TZidSetup::ReadSystem(TIniFile& ini) {
    SaveOnExit = ini.ReadBool("System", "SaveOnExit", false);
    HereAndNow = ini.ReadBool("System", "HereAndNow", false);
    USDateFormat = ini.ReadBool("System", "USDateFormat", false);
    HideAspects = ini.ReadBool("System", "HideAspects", false);
    ChkZoneTime = ini.ReadBool("System", "ChkZoneTime", true);
    ChkSummerTime = ini.ReadBool("System", "ChkSummerTime", true);
    ChkStrong = ini.ReadBool("System", "ChkStrong", true);
    ChkMedium = ini.ReadBool("System", "ChkMedium", false);
    ChkWeak = ini.ReadBool("System", "ChkWeak", false);
    ChkSynastry = ini.ReadBool("System", "ChkSynastry", false);
}

void TZidSetup::ReadWindows(TIniFile& ini) {
    // Only the main window counts as set when it has no usable text; the others stay open to
    // SetDefaultWindowRects. On a screen 1024 wide the main window's default width is 1024 - 10 -
    // 10 = 1004.
    for (int k = 0; k < wkCount; ++k)
        Windows[size_t(k)] =
            ParseWindowPlacementText(ini.ReadString("Windows", WindowKeyNames[k], ""), k == wkMain,
                                     WindowDefaults[k], ScreenWidth, ScreenHeight);
}

void TZidSetup::ReadAnalyse(TIniFile& ini) {
    // Goes by the first installed language, not the selected one, so switching the language does
    // not change the default years.
    const bool japanese = FirstLanguageCode() == "JP";
    FromYear = ini.ReadInteger("Analyse", "FromYear", japanese ? 1997 : 1995);
    ToYear = ini.ReadInteger("Analyse", "ToYear", japanese ? 2000 : 1998);
    ReadFlags(ini, "UseTransitPlanets", "11111", UseTransitPlanets);
    ReadFlags(ini, "UseTransitTrends", "1111", UseTransitTrends);
    ReadFlags(ini, "UseTransitAspects", "100011001", UseTransitAspects);
}

void TZidSetup::ReadInterpretation(TIniFile& ini) {
    InterpretationBackgroundColor = ini.ReadInteger("Interpretation", "BackgroundColor", WindowColour);
    const std::string font = ini.ReadString("Interpretation", "Font", "");
    InterpretationFont = ParseFontSettingText(font);
    // Applies only when no font is stored. DoubleByte must be set before LoadSettings to have an
    // effect here.
    if (font.empty() && DoubleByte) InterpretationFont = TFontSetting{true, DoubleByteFontName, 9, 0, 0};
}

// ---- saving

void TZidSetup::SaveSettings(const std::string& fileName, bool all) {
    // Runs on every save, also when all is false. It comes before the settings file is opened, so
    // if it raises, that file is left as it was.
    WriteHomePlace();
    TIniFile ini(fileName, SelectedCodePage());
    WriteSystem(ini, all);
    // The [InterpretationPrn] switches are not among these keys; SaveInterpretationPrintFile
    // writes them.
    if (all) {
        ini.WriteString("Startup", "Place", Place);
        ini.WriteInteger("Languages", "Selected", Selected);
        WriteWindows(ini);
        WriteAnalyse(ini);
        PrintLayout.SavePrintLayoutSection(ini);
        ini.WriteInteger("WheelDrawing", "BackgroundColor", WheelBackgroundColor);
        ini.WriteString("WheelDrawing", "PictureFile", PictureFile);
        ini.WriteBool("WheelDrawing", "BW", WheelBW);
        ini.WriteBool("WheelDrawing", "GPHBW", WheelGPHBW);
        ini.WriteBool("WheelDrawing", "UseMemory", UseMemory);
        ini.WriteInteger("Interpretation", "BackgroundColor", InterpretationBackgroundColor);
        ini.WriteString("Interpretation", "Font", FormatFontSettingText(InterpretationFont));
    }
    ini.UpdateFile();
}

void TZidSetup::WriteSystem(TIniFile& ini, bool all) const {
    ini.WriteBool("System", "SaveOnExit", SaveOnExit);
    // A short save ends here and touches no other key of the section.
    if (!all) return;
    ini.WriteBool("System", "HereAndNow", HereAndNow);
    // A temporary system saved this way becomes the regular HouseSystem at the next load.
    ini.WriteInteger("System", "HouseSystem", UseTempHouseSystem ? TempHouseSystem : HouseSystem);
    ini.WriteBool("System", "USDateFormat", USDateFormat);
    ini.WriteBool("System", "HideAspects", HideAspects);
    ini.WriteBool("System", "ChkZoneTime", ChkZoneTime);
    ini.WriteBool("System", "ChkSummerTime", ChkSummerTime);
    ini.WriteBool("System", "ChkStrong", ChkStrong);
    ini.WriteBool("System", "ChkMedium", ChkMedium);
    ini.WriteBool("System", "ChkWeak", ChkWeak);
    ini.WriteBool("System", "ChkSynastry", ChkSynastry);
    // A built-in set is written under its stored name; any other name goes out as it stands.
    const int builtIn = BuiltInOrbSet(OrbisName);
    ini.WriteString("System", "OrbisName", builtIn >= 0 ? StoredOrbSetNames[size_t(builtIn)] : OrbisName);
    ini.WriteInteger("System", "GraphColor", GraphColor);
}

void TZidSetup::WriteWindows(TIniFile& ini) const {
    for (int k = 0; k < wkCount; ++k)
        ini.WriteString("Windows", WindowKeyNames[k], FormatWindowPlacementText(Windows[size_t(k)]));
}

void TZidSetup::WriteAnalyse(TIniFile& ini) const {
    ini.WriteInteger("Analyse", "FromYear", FromYear);
    ini.WriteInteger("Analyse", "ToYear", ToYear);
    ini.WriteString("Analyse", "UseTransitPlanets", FlagsText(UseTransitPlanets));
    ini.WriteString("Analyse", "UseTransitTrends", FlagsText(UseTransitTrends));
    ini.WriteString("Analyse", "UseTransitAspects", FlagsText(UseTransitAspects));
}

void TZidSetup::WriteHomePlace() const {
    // Splits at the first bar: "NY|Albany" gives the state "NY" and the place "Albany". Without a
    // bar the state is empty and the whole text is the place.
    const size_t bar = Place.find('|');
    const std::string state = bar == std::string::npos ? std::string() : Place.substr(0, bar);
    const std::string place = bar == std::string::npos ? Place : Place.substr(bar + 1, HomePlaceLength);
    const TCodePage codePage = SelectedCodePage();
    // Converted to the code page first, so the codes stand for that page's bytes and not for
    // UTF-8. Section and key names are encoded the same way, and a reader must encode them alike
    // to find the entries.
    auto encoded = [&](const std::string& text) {
        return EncodeDecimalTriplets(Utf8ToCodePage(text, codePage), false);
    };
    TIniFile ini(PathOf(DecimalCodeFile));
    const std::string section = encoded(CurrentLanguageCode());
    ini.WriteString(section, encoded("Country"), encoded(state));
    ini.WriteString(section, encoded("City"), encoded(place));
    ini.UpdateFile();
}

void TZidSetup::SaveInterpretationPrintFile() {
    TCursorSaver hourglass;
    TIniFile ini(PathOf(InterpretationPrintFile), SelectedCodePage());
    for (int i = 0; i < ipCount; ++i)
        ini.WriteBool("InterpretationPrn", InterpretationPrnKeys[i], InterpretationPrn[size_t(i)]);
    ini.UpdateFile();
}

void TZidSetup::SetStartupPlace(const std::string& place) {
    TCursorSaver hourglass;
    // Kept first: the settings file gets the place at its next save even when
    // the preset cannot be written now.
    Place = place;
    TIniFile ini(PathOf(DoubleWheelPresetFile), SelectedCodePage());
    ini.WriteString("Startup", "Place", place);
    ini.UpdateFile();
}

void TZidSetup::SetDefaultWindowRects(const TRect& area) {
    const int half = (area.Right - area.Left) / 2;
    // The remainder, not a second half, so that an odd width loses no pixel: 1001 is split into
    // 500 and 501.
    const int rest = (area.Right - area.Left) - half;
    const int height = area.Bottom - area.Top;
    auto place = [&](TWindowKey key, int left, int width) {
        TWindowPlacement& p = Windows[key];
        // Set stays false for the placements filled below, so a later call with another area lays
        // them out again. Those already set keep their bounds.
        if (p.Set) return;
        p.Left = left;
        p.Top = area.Top;
        p.Width = width;
        p.Height = height;
    };
    place(wkInterpretation, area.Left, half);
    for (TWindowKey key : {wkWheel, wkWheelView, wkCompatibility, wkElement, wkDDial, wkMain, wkPlanets,
                           wkHouseCusps, wkAspects, wkSymbols})
        place(key, half, rest);
}
