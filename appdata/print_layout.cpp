/*
 * Keeps the page boxes, margins and fonts of printed charts in memory and moves them to and from
 * ini files. Box texts pass through one parser and one formatter, which the list-driven box reader
 * and writer share, so loads and saves differ mainly in which keys they name. Two sources of
 * fallback boxes exist: reading the settings file picks a column by language, while preset loads
 * use a column of their own. The preset operations wrap the open-file routines with path, cursor
 * and file update. All of them work on the same box array, so a later load overwrites the boxes an
 * earlier one filled.
 */
#include "appdata/print_layout.h"

#include <optional>

#include "astro/text_helpers.h"
#include "platform/base/ini_file.h"
#include "platform/gui/screen.h"

namespace {

constexpr const char* PrintOptions = "PrintOptions";
constexpr const char* PrintLayout = "PrintLayout";

// Indexed by TPrintBoxKey, so the order must follow the enum exactly. A name left out at the end
// would still compile and leave a null pointer in the last slot, while a swapped pair would
// exchange two boxes in every file.
constexpr std::array<const char*, pbCount> KeyNames = {
    "Wheel",        "WheelT",       "WheelD",       "WheelX",       "Planets",      "PlanetsT",
    "PlanetsD",     "PlanetsX",     "PlanetsXD",    "Houses",       "Aspects",      "AspectsD",
    "InformationS", "InformationD", "InformationT", "InformationG", "InformationX", "InformationXG",
    "Symbol",       "Contact",      "Harmony",      "Tension",      "Mode",         "Element"};

using TBoxValues = std::optional<std::array<int, 4>>;
// Short form for the table below. It fits only the three language columns, since Preset is a plain
// array and needs four numbers in each row.
constexpr std::nullopt_t No = std::nullopt;

// One row of fallbacks, filled by position: other languages, JP, US, then preset loads. Each group
// of four is X, Y, Width, Height.
struct TBoxDefaults {
    TBoxValues Other, JP, US;
    std::array<int, 4> Preset;
};

// Read defaults of the settings file by first language, and of the preset loads;
// an empty entry: the settings file does not read the key for that language.
const std::array<TBoxDefaults, pbCount>& DefaultsTable() {
    using A = std::array<int, 4>;
    // Built once, on the first call, and handed out by reference afterwards. Rows are found by
    // enum value, so a new box needs its row at the same place as its enum entry and its key name.
    // The columns can differ within a row: Planets starts at X 140 with width 50 for other
    // languages, but at X 0 with width 40 for US.
    static const std::array<TBoxDefaults, pbCount> table = {{
        {A{20, 27, 120, 120}, A{20, 27, 120, 120}, A{20, 27, 120, 120}, A{20, 27, 120, 120}},      // Wheel
        {A{20, 27, 120, 120}, A{20, 27, 120, 120}, A{20, 27, 120, 120}, A{20, 27, 120, 120}},      // WheelT
        {A{20, 27, 120, 120}, A{20, 27, 120, 120}, A{20, 27, 120, 120}, A{20, 27, 120, 120}},      // WheelD
        {A{65, 125, 120, 120}, A{65, 125, 120, 120}, A{65, 125, 120, 120}, A{65, 125, 120, 120}},  // WheelX
        {A{140, 170, 50, 70}, A{140, 177, 40, 70}, A{0, 170, 40, 70}, A{140, 170, 50, 70}},        // Planets
        {No, No, A{0, 170, 40, 70}, A{140, 170, 50, 70}},                                          // PlanetsT
        {No, No, A{0, 170, 40, 70}, A{140, 170, 50, 70}},                                          // PlanetsD
        {A{0, 170, 50, 70}, A{140, 170, 40, 70}, A{140, 170, 40, 70}, A{0, 170, 50, 70}},          // PlanetsX
        {No, No, A{140, 170, 40, 70}, A{0, 170, 50, 70}},                                     // PlanetsXD
        {A{160, 159, 28, 70}, A{36, 177, 24, 70}, A{160, 159, 25, 70}, A{160, 159, 28, 70}},  // Houses
        {A{65, 170, 70, 70}, A{65, 177, 70, 70}, A{65, 170, 70, 70}, A{65, 170, 70, 70}},     // Aspects
        {No, No, A{65, 170, 70, 70}, A{65, 170, 70, 70}},                                     // AspectsD
        {A{0, 2, 180, 21}, A{0, 2, 180, 21}, A{0, 2, 180, 21}, A{0, 2, 180, 21}},             // InformationS
        {A{0, 0, 60, 30}, A{0, 2, 60, 30}, A{0, 2, 180, 21}, A{0, 0, 60, 30}},                // InformationD
        {A{0, 0, 60, 30}, A{0, 2, 60, 30}, A{0, 2, 180, 21}, A{0, 0, 60, 30}},                // InformationT
        {A{0, 0, 60, 30}, A{0, 2, 60, 30}, A{0, 2, 180, 21}, A{0, 0, 60, 30}},                // InformationG
        {A{120, 0, 60, 30}, No, No, A{120, 0, 60, 30}},                                       // InformationX
        {A{120, 0, 60, 25}, No, No, A{120, 0, 60, 30}},                                       // InformationXG
        {A{0, 5, 27, 225}, A{0, 23, 31, 224}, A{0, 5, 30, 213}, A{0, 5, 27, 225}},            // Symbol
        {A{5, 140, 100, 30}, No, A{5, 140, 100, 30}, A{5, 140, 100, 30}},                     // Contact
        {A{80, 175, 100, 30}, No, A{80, 175, 100, 30}, A{80, 175, 100, 30}},                  // Harmony
        {A{5, 210, 100, 30}, No, A{5, 210, 100, 30}, A{5, 210, 100, 30}},                     // Tension
        {A{0, 50, 140, 70}, A{0, 50, 140, 70}, A{0, 50, 140, 70}, A{0, 50, 140, 70}},         // Mode
        {A{0, 100, 140, 70}, A{0, 100, 140, 70}, A{0, 100, 140, 70}, A{0, 100, 140, 70}},     // Element
    }};
    return table;
}

TPrintBox ShownBox(const std::array<int, 4>& v) { return TPrintBox{true, v[0], v[1], v[2], v[3]}; }

// Splits at commas; exactly five parts or none.
bool SplitFive(const std::string& text, std::array<std::string, 5>& parts) {
    std::size_t start = 0;
    // Takes the first four parts, each ending at a comma; the text after the fourth comma is left
    // for the fifth. A return of false may leave some parts already filled, so the caller must
    // ignore them.
    for (int i = 0; i < 4; ++i) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) return false;
        parts[i] = text.substr(start, comma - start);
        start = comma + 1;
    }
    // A fifth comma means too many parts, so "1,2,3,4,1,9" is refused instead of being cut short.
    // Empty parts do pass: only the commas are counted here.
    if (text.find(',', start) != std::string::npos) return false;
    parts[4] = text.substr(start);
    return true;
}

}  // namespace

// The key is not range-checked; pbCount is the array size and must not be passed.
const char* PrintBoxKeyName(TPrintBoxKey key) { return KeyNames[key]; }

TPrintBox DefaultPrintBox(TPrintBoxKey key) { return ShownBox(DefaultsTable()[key].Preset); }

// Reads "20,27,120,120,0" as a hidden box at X 20, Y 27, 120 wide and 120 high. A part that is no
// number becomes 0 without rejecting the text, so a bad fifth part hides the box.
TPrintBox ParsePrintBoxText(const std::string& text, const TPrintBox& defaultBox) {
    std::array<std::string, 5> parts;
    if (!SplitFive(text, parts)) {
        // The fallback is shown even if the caller passed a hidden box; only its position and size
        // are taken over.
        TPrintBox box = defaultBox;
        box.Shown = true;
        return box;
    }
    // The shown flag comes last in the text but first in the struct, hence parts[4] ahead of
    // parts[0]. Any non-zero number counts as shown.
    return TPrintBox{StrToIntOrZero(parts[4]) != 0, StrToIntOrZero(parts[0]), StrToIntOrZero(parts[1]),
                     StrToIntOrZero(parts[2]), StrToIntOrZero(parts[3])};
}

// The inverse of ParsePrintBoxText: the part order here must match the one read there. A hidden
// box still writes its four numbers, so its place is kept for when it is shown again.
std::string FormatPrintBoxText(const TPrintBox& box) {
    return std::to_string(box.X) + "," + std::to_string(box.Y) + "," + std::to_string(box.Width) + "," +
           std::to_string(box.Height) + "," + (box.Shown ? "1" : "0");
}

// The fallback for the four report fonts in ReadPrintLayout; only size and style differ between
// them.
TFontSetting TPrintLayoutSettings::DefaultFont(int size, TFontStyles style) {
    return TFontSetting{true, "Arial", size, 0, style};
}

// Replaces every listed box, either from its text or by its preset default, whatever the language.
// What a box held before the call is not used as a fallback.
void TPrintLayoutSettings::ReadBoxes(TIniFile& ini, std::initializer_list<TPrintBoxKey> keys) {
    for (TPrintBoxKey key : keys)
        Boxes[key] = ParsePrintBoxText(ini.ReadString(PrintOptions, KeyNames[key], ""), DefaultPrintBox(key));
}

void TPrintLayoutSettings::WriteBoxes(TIniFile& ini, std::initializer_list<TPrintBoxKey> keys) {
    for (TPrintBoxKey key : keys)
        ini.WriteString(PrintOptions, KeyNames[key], FormatPrintBoxText(Boxes[key]));
}

// Does not read BW, nor the Houses and Symbol boxes that SaveDoubleWheelBoxes writes. InformationX
// is the reverse case: read here but not written there, so a file without that key sets it to the
// preset default 120,0,60,30.
void TPrintLayoutSettings::LoadDoubleWheelLayout(TIniFile& ini) {
    ReadBoxes(ini, {pbWheelD, pbInformationD, pbInformationX, pbAspectsD, pbPlanetsD, pbPlanetsXD});
}

// InformationX is also read by the double wheel load, so that box holds whatever the last of the
// two loads gave it.
void TPrintLayoutSettings::LoadTwinWheelLayout(TIniFile& ini) {
    ReadBoxes(ini, {pbWheelT, pbWheelX, pbInformationT, pbInformationX, pbPlanetsT, pbPlanetsX});
}

// Names the same six boxes as SaveSingleWheelBoxes, so they all survive a save and a load; BW is
// written there but not read here.
void TPrintLayoutSettings::LoadSingleWheelLayout(TIniFile& ini) {
    ReadBoxes(ini, {pbWheel, pbInformationS, pbSymbol, pbHouses, pbAspects, pbPlanets});
}

// The only layout load that also reads a flag. GPHBW becomes false when the key is absent,
// whatever it was before.
void TPrintLayoutSettings::LoadGraphLayout(TIniFile& ini) {
    GPHBW = ini.ReadBool(PrintOptions, "GPHBW", false);
    ReadBoxes(ini, {pbInformationG, pbInformationXG, pbContact, pbHarmony, pbTension, pbMode, pbElement});
}

// BW is one flag for all three wheel kinds, so each wheel save writes the same current value into
// its own file.
void TPrintLayoutSettings::SaveDoubleWheelBoxes(TIniFile& ini) {
    ini.WriteBool(PrintOptions, "BW", BW);
    WriteBoxes(ini, {pbWheelD, pbPlanetsD, pbPlanetsXD, pbHouses, pbAspectsD, pbInformationD, pbSymbol});
}

void TPrintLayoutSettings::SaveTwinWheelBoxes(TIniFile& ini) {
    ini.WriteBool(PrintOptions, "BW", BW);
    WriteBoxes(ini, {pbWheelT, pbWheelX, pbPlanetsT, pbPlanetsX, pbInformationT});
}

void TPrintLayoutSettings::SaveSingleWheelBoxes(TIniFile& ini) {
    ini.WriteBool(PrintOptions, "BW", BW);
    WriteBoxes(ini, {pbWheel, pbPlanets, pbHouses, pbAspects, pbInformationS, pbSymbol});
}

void TPrintLayoutSettings::SaveGraphBoxes(TIniFile& ini) {
    ini.WriteBool(PrintOptions, "GPHBW", GPHBW);
    WriteBoxes(ini, {pbContact, pbMode, pbElement, pbHarmony, pbTension, pbInformationG, pbInformationXG});
}

// Key names and font text form must stay in step with ReadPrintLayout, which looks up the same
// thirteen keys.
void TPrintLayoutSettings::SavePrintLayoutSection(TIniFile& ini) {
    ini.WriteInteger(PrintLayout, "Columns", Columns);
    ini.WriteInteger(PrintLayout, "HeaderMargin", HeaderMargin);
    ini.WriteInteger(PrintLayout, "TopMargin", TopMargin);
    ini.WriteInteger(PrintLayout, "LeftMargin", LeftMargin);
    ini.WriteInteger(PrintLayout, "RgtMargin", RgtMargin);
    ini.WriteInteger(PrintLayout, "BottomMargin", BottomMargin);
    ini.WriteInteger(PrintLayout, "FooterMargin", FooterMargin);
    ini.WriteInteger(PrintLayout, "LineSpace", LineSpace);
    ini.WriteInteger(PrintLayout, "ColumnSpace", ColumnSpace);
    ini.WriteString(PrintLayout, "TitleFont", FormatFontSettingText(TitleFont));
    ini.WriteString(PrintLayout, "SubTitleFont", FormatFontSettingText(SubTitleFont));
    ini.WriteString(PrintLayout, "BodyFont", FormatFontSettingText(BodyFont));
    ini.WriteString(PrintLayout, "HeaderFont", FormatFontSettingText(HeaderFont));
}

void TPrintLayoutSettings::ReadPrintOptions(TIniFile& ini, const std::string& firstLanguageCode) {
    BW = ini.ReadBool(PrintOptions, "BW", false);
    GPHBW = ini.ReadBool(PrintOptions, "GPHBW", false);
    for (int k = 0; k < pbCount; ++k) {
        const TBoxDefaults& d = DefaultsTable()[k];
        // The comparison is exact: "us" in small letters takes the column for other languages.
        const TBoxValues& chosen = firstLanguageCode == "US"   ? d.US
                                   : firstLanguageCode == "JP" ? d.JP
                                                               : d.Other;
        // The box keeps its present value. Under JP, for example, Contact is skipped, so in a
        // fresh object it remains hidden with all numbers 0.
        if (!chosen) continue;
        Boxes[k] = ParsePrintBoxText(ini.ReadString(PrintOptions, KeyNames[k], ""), ShownBox(*chosen));
    }
}

// The numeric defaults here repeat the member initialisers in the class; change both together, or
// settings never loaded will differ from settings loaded from an empty file.
void TPrintLayoutSettings::ReadPrintLayout(TIniFile& ini) {
    Columns = ini.ReadInteger(PrintLayout, "Columns", 2);
    HeaderMargin = ini.ReadInteger(PrintLayout, "HeaderMargin", 0);
    TopMargin = ini.ReadInteger(PrintLayout, "TopMargin", 10);
    LeftMargin = ini.ReadInteger(PrintLayout, "LeftMargin", 10);
    RgtMargin = ini.ReadInteger(PrintLayout, "RgtMargin", 10);
    BottomMargin = ini.ReadInteger(PrintLayout, "BottomMargin", 10);
    FooterMargin = ini.ReadInteger(PrintLayout, "FooterMargin", 10);
    LineSpace = ini.ReadInteger(PrintLayout, "LineSpace", 110);
    ColumnSpace = ini.ReadInteger(PrintLayout, "ColumnSpace", 110);
    // An empty or malformed font text gives the default font.
    auto font = [&](const char* key, int size, TFontStyles style) {
        // Set tells whether the text gave a font; without it the size and style passed for this
        // key apply.
        TFontSetting s = ParseFontSettingText(ini.ReadString(PrintLayout, key, ""));
        return s.Set ? s : DefaultFont(size, style);
    };
    TitleFont = font("TitleFont", 18, 0);
    SubTitleFont = font("SubTitleFont", 12, 0);
    BodyFont = font("BodyFont", 9, 0);
    HeaderFont = font("HeaderFont", 9, fsItalic);
}

// Generates a member function without parameters around a routine that takes an open file.
// ProgramDir must be filled first, as the path is just that folder with the file name appended.
// The cursor saver is declared before the file and so outlives it. If Inner throws, UpdateFile is
// not reached.
#define ZID_PRESET_OP(Name, File, Inner)                                                                     \
    void TPrintLayoutSettings::Name() {                                                                      \
        TCursorSaver hourglass;                                                                              \
        TIniFile ini(PresetPath(File));                                                                      \
        Inner(ini);                                                                                          \
        ini.UpdateFile();                                                                                    \
    }

// The load and the save of one page kind must name the same file constant, or a load would not see
// what was saved.
ZID_PRESET_OP(LoadDoubleWheelPreset, DoubleWheelPresetFile, LoadDoubleWheelLayout)
ZID_PRESET_OP(LoadTwinWheelPreset, TwinWheelPresetFile, LoadTwinWheelLayout)
ZID_PRESET_OP(LoadSingleWheelPreset, SingleWheelPresetFile, LoadSingleWheelLayout)
ZID_PRESET_OP(LoadGraphPreset, GraphPresetFile, LoadGraphLayout)
ZID_PRESET_OP(SaveDoubleWheelLayout, DoubleWheelPresetFile, SaveDoubleWheelBoxes)
ZID_PRESET_OP(SaveTwinWheelLayout, TwinWheelPresetFile, SaveTwinWheelBoxes)
ZID_PRESET_OP(SaveSingleWheelLayout, SingleWheelPresetFile, SaveSingleWheelBoxes)
ZID_PRESET_OP(SaveGraphLayout, GraphPresetFile, SaveGraphBoxes)
ZID_PRESET_OP(SavePrintLayout, DoubleWheelPresetFile, SavePrintLayoutSection)

#undef ZID_PRESET_OP
