#pragma once
// The print layout of the settings: where each box of a printed chart page
// lies, and how report pages are set.
//
// Stored form (ini files, section names as written):
//   [PrintOptions]  "BW", "GPHBW" (booleans "1"/"0") and 24 page boxes, each
//                   "X,Y,Width,Height,S": four integers in millimetres, a
//                   comma after each, and S "1" shown or "0" hidden. A box
//                   text is used only with exactly four commas; otherwise the
//                   default box, shown. Numbers that do not parse read as 0.
//   [PrintLayout]   "Columns", the six margins (mm), "LineSpace" and
//                   "ColumnSpace" (per cent) and four font settings
//                   (font_setting.h).
// Page-layout presets beside the program, one per page kind, each with a
// [PrintOptions] section: "DOD21.INI" double wheel, "RIR22.INI" twin wheel,
// "DIR23.INI" single wheel, "DUR24.INI" graph page. A preset load reads its
// own key set and a preset save writes a different one (kept as files in the
// field have them): a load leaves the boxes it does not read as they are, and
// keys written but never read stay in the file. [PrintLayout] is saved into
// "DOD21.INI" as well, where nothing reads it back.
//
// A failed write (EIniFileException) leaves the object changed and the file
// as it was; missing files and keys read as the defaults.

#include <array>
#include <string>

#include "appdata/font_setting.h"

class TIniFile;

struct TPrintBox {
    bool Shown = false;
    int X = 0, Y = 0, Width = 0, Height = 0;  // millimetres
    friend bool operator==(const TPrintBox&, const TPrintBox&) = default;
};

// The 24 boxes. No suffix: single wheel; T twin wheel; D double wheel;
// G graph page; X the second chart's box.
enum TPrintBoxKey {
    pbWheel,
    pbWheelT,
    pbWheelD,
    pbWheelX,
    pbPlanets,
    pbPlanetsT,
    pbPlanetsD,
    pbPlanetsX,
    pbPlanetsXD,
    pbHouses,
    pbAspects,
    pbAspectsD,
    pbInformationS,
    pbInformationD,
    pbInformationT,
    pbInformationG,
    pbInformationX,
    pbInformationXG,
    pbSymbol,
    pbContact,
    pbHarmony,
    pbTension,
    pbMode,
    pbElement,
    pbCount
};

// The ini key of a box ("Wheel", "WheelT", ...).
const char* PrintBoxKeyName(TPrintBoxKey key);
// The default box of the preset loads (shown).
TPrintBox DefaultPrintBox(TPrintBoxKey key);

// The box of a text, or the default (shown) when the text lacks exactly four commas.
TPrintBox ParsePrintBoxText(const std::string& text, const TPrintBox& defaultBox);
std::string FormatPrintBoxText(const TPrintBox& box);

inline constexpr const char* DoubleWheelPresetFile = "DOD21.INI";
inline constexpr const char* TwinWheelPresetFile = "RIR22.INI";
inline constexpr const char* SingleWheelPresetFile = "DIR23.INI";
inline constexpr const char* GraphPresetFile = "DUR24.INI";

class TPrintLayoutSettings {
public:
    // The program folder with its trailing separator; the presets live there.
    std::string ProgramDir;

    // [PrintOptions]
    bool BW = false;
    bool GPHBW = false;
    std::array<TPrintBox, pbCount> Boxes{};
    TPrintBox& Box(TPrintBoxKey key) { return Boxes[key]; }
    const TPrintBox& Box(TPrintBoxKey key) const { return Boxes[key]; }

    // [PrintLayout]; the read defaults until the first load, so settings
    // that were never loaded still give usable margins and spacing. The fonts
    // stay unset (the page dialog then shows and stores its design fonts).
    int Columns = 2, HeaderMargin = 0, TopMargin = 10, LeftMargin = 10, RgtMargin = 10;
    int BottomMargin = 10, FooterMargin = 10, LineSpace = 110, ColumnSpace = 110;
    TFontSetting TitleFont, SubTitleFont, BodyFont, HeaderFont;

    // Preset wrappers: open the kind's preset file (hourglass meanwhile).
    void LoadDoubleWheelPreset();
    void LoadTwinWheelPreset();
    void LoadSingleWheelPreset();
    void LoadGraphPreset();
    void SaveDoubleWheelLayout();
    void SaveTwinWheelLayout();
    void SaveSingleWheelLayout();
    void SaveGraphLayout();
    void SavePrintLayout();

    // The same on an open ini file.
    void LoadDoubleWheelLayout(TIniFile& ini);
    void LoadTwinWheelLayout(TIniFile& ini);
    void LoadSingleWheelLayout(TIniFile& ini);
    void LoadGraphLayout(TIniFile& ini);
    void SaveDoubleWheelBoxes(TIniFile& ini);
    void SaveTwinWheelBoxes(TIniFile& ini);
    void SaveSingleWheelBoxes(TIniFile& ini);
    void SaveGraphBoxes(TIniFile& ini);
    void SavePrintLayoutSection(TIniFile& ini);

    // Reading the settings file: [PrintOptions] with the defaults chosen by the
    // first installed language ("US", "JP" or any other), and [PrintLayout].
    void ReadPrintOptions(TIniFile& ini, const std::string& firstLanguageCode);
    void ReadPrintLayout(TIniFile& ini);

    // The default report font of the read defaults.
    static TFontSetting DefaultFont(int size, TFontStyles style);

private:
    void ReadBoxes(TIniFile& ini, std::initializer_list<TPrintBoxKey> keys);
    void WriteBoxes(TIniFile& ini, std::initializer_list<TPrintBoxKey> keys);
    std::string PresetPath(const char* file) const { return ProgramDir + file; }
};
