#pragma once
// TZidSetup: the settings object. It holds the window placements, analysis
// and transit options, wheel drawing and interpretation options, the home
// place, the current orb set and the installed languages, and loads and
// saves them from and to ini files in the program folder:
//
//   "ZAZED.INI"  the user's settings   [System] [Startup] [Languages] [Windows]
//   "ROZ2.STD"   factory settings      [Analyse] [PrintOptions] [PrintLayout]
//                (same keys)           [WheelDrawing] [Interpretation]
//                                      [InterpretationPrn] [Debug] [Goodies]
//   "ZAZed.STD"  installation, read only: [Installation] "SourcePath",
//                [Languages] "Country1".."Country20" (entries begin with the
//                two-letter language code), [Screen] (read by TLanguage)
//   "DOD21.INI".."DUR24.INI"  page-layout presets (print_layout.h); the
//                settings file holds [PrintOptions] and [PrintLayout] too
//   "Dudoz.Bin"  decimal-code file: the home place's state ("Country") and
//                place ("City") under the current language code, all three
//                written as decimal codes (decimal_code.h) at every save
//
// Every key is read with a default, so a missing file gives a working set;
// booleans are "1" and "0". Texts are kept in the code page of the selected
// language in the settings files. A save that cannot write its file raises
// EIniFileException and leaves the old file; the object keeps its values.

#include <array>
#include <functional>
#include <string>

#include "appdata/font_setting.h"
#include "appdata/print_layout.h"
#include "appdata/window_placement.h"
#include "platform/base/exceptions.h"
#include "platform/base/strings.h"
#include "platform/gui/canvas.h"

class TIniFile;
class TLanguageTexts;
class THoroscope;
class TZidTable;

// The placements kept in [Windows], in the order of the save.
enum TWindowKey {
    wkMain,
    wkInterpretation,
    wkWheel,
    wkWheelView,
    wkPlanets,
    wkHouseCusps,
    wkAspects,
    wkSymbols,
    wkNameList,
    wkDDial,
    wkCompatibility,
    wkElement,
    wkCount
};
const char* WindowKeyName(TWindowKey key);

// The [InterpretationPrn] switches, in the order of their keys.
enum TInterpretationPart {
    ipGeneralBackground,
    ipLoveAndSex,
    ipSoulMate,
    ipOtherIssues,
    ipTwinWheel,
    ipDoubleWheel,
    ipDegreeDial,
    ipRelationshipA,
    ipSymbolExplanation,
    ipCompElementMode,
    ipIllustrations,
    ipComplete,
    ipAbridge,
    ipCount
};

inline constexpr TColor NoColour = 536870911;

// The installation file lists no language: the program cannot start.
class EMissingCountries : public Exception {
public:
    EMissingCountries() : Exception("Missing Country settings!") {}
};

class TZidSetup {
public:
    // Sets the initial values and reads the installation file of programDir
    // (the program folder with its trailing separator; empty: the program's).
    explicit TZidSetup(const std::string& programDir = {});
    TZidSetup(const TZidSetup&) = delete;
    TZidSetup& operator=(const TZidSetup&) = delete;

    bool LoadSettings(const std::string& fileName);
    // "SaveOnExit" always; every other key when all.
    void SaveSettings(const std::string& fileName, bool all = true);
    // [InterpretationPrn] into the program folder's "ZAZed.INI".
    void SaveInterpretationPrintFile();

    // The code of the selected country-list entry (else of the first); an
    // empty list raises EMissingCountries ("Missing Country settings!"): the
    // program shows it and ends.
    std::string CurrentLanguageCode() const;
    // The first entry's code; empty with an empty list.
    std::string FirstLanguageCode() const;
    // Selects entry n (1-based) when it exists.
    void SelectLanguage(int n);

    void ApplyTransitYears(THoroscope& chart) const;
    // Fills the chart's orbs from the orb-value rows of the current set.
    void LoadOrbs(TZidTable& table, THoroscope& chart);
    // Placements not yet set share the area: the interpretation window the
    // left half, the chart windows the right; the names list is left alone.
    void SetDefaultWindowRects(const TRect& area);
    // The four orb-set names: texts 1014 to 1017. A current set that is one
    // of the four (by its name in the previous language or its stored name)
    // follows into the new language.
    void TakeOrbSetNames(const TLanguageTexts& language);
    const std::string& StrongOrbSetName() const { return orbSetNames_[0]; }
    const std::string& MediumOrbSetName() const { return orbSetNames_[1]; }
    const std::string& WeakOrbSetName() const { return orbSetNames_[2]; }
    const std::string& SynastryOrbSetName() const { return orbSetNames_[3]; }

    const std::string& GetOrbSetName() const { return OrbisName; }
    void SetOrbSetName(const std::string& name) {
        if (name != OrbisName) OrbisName = name;
    }
    const std::string& GetStartupPlace() const { return Place; }
    // Keeps the place ("state|place") and writes it into "DOD21.INI".
    void SetStartupPlace(const std::string& place);
    const std::string& GetPictureFile() const { return PictureFile; }
    void SetPictureFile(const std::string& file) {
        if (file != PictureFile) PictureFile = file;
    }
    const std::string& ProgramDir() const { return programDir_; }
    const std::string& InstallSourcePath() const { return installSourcePath_; }
    const TStringList& Countries() const { return countries_; }

    // [System]
    bool SaveOnExit = false, HereAndNow = false, USDateFormat = false, HideAspects = true;
    bool ChkZoneTime = true, ChkSummerTime = true;
    bool ChkStrong = false, ChkMedium = false, ChkWeak = false, ChkSynastry = false;
    int HouseSystem = 0;  // 0 Placidus, 1 Koch, 2 Equal
    // While UseTempHouseSystem is set, a save writes TempHouseSystem instead.
    int TempHouseSystem = 0;
    bool UseTempHouseSystem = false;
    std::string OrbisName;
    TColor GraphColor = 255;
    // [Startup]: the home place, state "|" place.
    std::string Place;
    // [Languages]: the 1-based entry of the country list.
    int Selected = -1;
    // [Windows]
    std::array<TWindowPlacement, wkCount> Windows{};
    // [Analyse]
    int FromYear = 1995, ToYear = 1998;
    std::array<bool, 5> UseTransitPlanets{true, true, true, true, true};
    std::array<bool, 4> UseTransitTrends{true, true, true, true};
    std::array<bool, 9> UseTransitAspects{true, true, true, true, true, true, true, true, true};
    // [WheelDrawing]
    TColor WheelBackgroundColor = 0;
    std::string PictureFile;
    bool WheelBW = false, WheelGPHBW = false, UseMemory = false;
    // [PrintOptions] and [PrintLayout], with the page-layout presets.
    TPrintLayoutSettings PrintLayout;
    // [Interpretation]
    TColor InterpretationBackgroundColor = 0;
    TFontSetting InterpretationFont;
    // [InterpretationPrn]
    std::array<bool, ipCount> InterpretationPrn{};
    // [Debug], read and never written.
    bool ExcludeBody = false, Database = false, TagLanguage = false, DebugHelp = false;
    // [Goodies], read and never written.
    bool PrintPlanetPos = false;
    TColor TitleBoxColor = 224 + 224 * 256 + 224 * 65536, PageLineColor = 0;

    // The character set of the user interface's controls (1 the default,
    // 161 Greek), given by the string table from the installation file.
    TFontCharset CharSet = DEFAULT_CHARSET;
    // The system runs with double-byte character sets (never on this platform;
    // settable so that the other defaults can be seen).
    bool DoubleByte = false;
    // The screen size that the placement defaults take.
    int ScreenWidth, ScreenHeight;

private:
    void ReadInstallation();
    void ReadSystem(TIniFile& ini);
    void ReadWindows(TIniFile& ini);
    void ReadAnalyse(TIniFile& ini);
    void ReadInterpretation(TIniFile& ini);
    void WriteSystem(TIniFile& ini, bool all) const;
    void WriteWindows(TIniFile& ini) const;
    void WriteAnalyse(TIniFile& ini) const;
    void WriteHomePlace() const;
    int SelectedCodePage() const;
    std::string PathOf(const char* file) const { return programDir_ + file; }

    std::string programDir_;
    std::string installSourcePath_;
    TStringList countries_;
    std::array<std::string, 4> orbSetNames_;
    // The index of the built-in orb set of that name (shown or stored), or -1.
    int BuiltInOrbSet(const std::string& name) const;
};

// The program's settings object, made on first use from the program folder
// and made anew when the program folder changes (SetProgramFolder).
TZidSetup& ZidSetup();
