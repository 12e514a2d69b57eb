/*
 * Pins down the comma-separated texts of print boxes and fonts, and then how a layout object
 * exchanges them with INI files in a program folder. Loading fills boxes from the file or from
 * built-in defaults, and saving writes them back into a file that may already hold other keys. The
 * keys that are loaded and those that are saved are not the same set, so a saved value does not
 * always return. Within a test the order matters, since later steps read the files that earlier
 * ones wrote.
 */
#include "appdata/print_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/ini_file.h"
#include "support/temp_folder.h"

namespace {

struct BoxTextCase {
    const char* text;
    TPrintBox expected;
};

TEST(PrintBoxText, ParsesOnlyTextsWithExactlyFourCommas) {
    // Hidden on purpose: a text with the wrong number of commas takes these four numbers but is
    // shown all the same.
    const TPrintBox fallback{false, 20, 27, 120, 120};
    const BoxTextCase cases[] = {
        {"5,210,100,30,1", {true, 5, 210, 100, 30}},
        {"160,159,28,70,0", {false, 160, 159, 28, 70}},
        {"20,27,120,120", {true, 20, 27, 120, 120}},  // three commas: the default, shown
        {"1,2,3,4,5,6", {true, 20, 27, 120, 120}},    // five commas
        {"", {true, 20, 27, 120, 120}},               // missing key
        {"x,7,y,9,z", {false, 0, 7, 0, 9}},           // numbers that do not parse read as 0
        {"-3,4,10,10,2", {true, -3, 4, 10, 10}},
    };
    // The last number is the shown flag: 0 hides the box and another number shows it, so 2 counts
    // as shown, and z reads as 0 and hides it.
    for (const BoxTextCase& c : cases) EXPECT_EQ(ParsePrintBoxText(c.text, fallback), c.expected) << c.text;
    // The flag comes first in the struct but last in the text.
    EXPECT_EQ(FormatPrintBoxText({true, 5, 210, 100, 30}), "5,210,100,30,1");
    EXPECT_EQ(FormatPrintBoxText({false, 0, 0, 0, 0}), "0,0,0,0,0");
}

TEST(FontSettingText, ReadsQuotedOrBracketedNamesAndRoundTrips) {
    EXPECT_EQ(ParseFontSettingText("\"Arial\",18,0,0"), (TFontSetting{true, "Arial", 18, 0, 0}));
    // The 3 is bold and italic together.
    EXPECT_EQ(ParseFontSettingText("(Times),12,255,3"),
              (TFontSetting{true, "Times", 12, 255, fsBold | fsItalic}));
    // 31 has five bits set but only four styles come back: a bit without a style is dropped.
    EXPECT_EQ(ParseFontSettingText("\"Arial\",18,0,31").Style, fsBold | fsItalic | fsUnderline | fsStrikeOut);
    // A name without quotes or brackets, or a missing number, makes the whole setting unset; no
    // part of it is kept.
    EXPECT_FALSE(ParseFontSettingText("\"Arial\",18,0").Set);
    EXPECT_FALSE(ParseFontSettingText("Arial,18,0,0").Set);
    EXPECT_FALSE(ParseFontSettingText("").Set);
    const TFontSetting s{true, "DejaVu Sans", 9, 128, fsItalic};
    EXPECT_EQ(ParseFontSettingText(FormatFontSettingText(s)), s);
    // Unset is written as an empty text, which reads as unset again.
    EXPECT_EQ(FormatFontSettingText(TFontSetting{}), "");
}

class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override { layout_.ProgramDir = dir_.Path(); }
    std::string Read(const char* file) { return dir_.ReadFile(file); }
    void Write(const char* file, const std::string& text) { dir_.WriteFile(file, text); }

    TTempFolder dir_;
    TPrintLayoutSettings layout_;
};

TEST_F(PresetFiles, MissingPresetGivesTheDefaultsShown) {
    // No preset file has been written, so the values come from the defaults.
    layout_.LoadGraphPreset();
    EXPECT_EQ(layout_.Box(pbTension), (TPrintBox{true, 5, 210, 100, 30}));
    EXPECT_EQ(layout_.Box(pbInformationXG), (TPrintBox{true, 120, 0, 60, 30}));
    EXPECT_FALSE(layout_.GPHBW);
    // Boxes of other kinds are left alone.
    EXPECT_EQ(layout_.Box(pbWheelD), TPrintBox{});
}

TEST_F(PresetFiles, EachPresetSavesItsOwnKeySetAndLoadsAnother) {
    layout_.LoadDoubleWheelPreset();
    layout_.Box(pbHouses) = {false, 1, 2, 30, 40};
    layout_.Box(pbSymbol) = {true, 3, 4, 50, 60};
    layout_.Box(pbWheelD) = {true, 9, 9, 99, 99};
    layout_.BW = true;
    // Written after the load, so the file and the memory disagree about InformationX; the save
    // must not settle it.
    Write(DoubleWheelPresetFile, "[PrintOptions]\nInformationX=7,8,70,31,1\n");
    layout_.SaveDoubleWheelLayout();
    const std::string text = Read(DoubleWheelPresetFile);
    for (const char* key : {"BW=1", "WheelD=9,9,99,99,1", "PlanetsD=", "PlanetsXD=", "Houses=1,2,30,40,0",
                            "AspectsD=", "InformationD=", "Symbol=3,4,50,60,1"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // Cleared in memory, so that what the next load brings back can only come from the file.
    layout_.Box(pbHouses) = {};
    layout_.Box(pbWheelD) = {};
    layout_.LoadDoubleWheelPreset();
    EXPECT_EQ(layout_.Box(pbHouses), TPrintBox{});  // written, never read back
    EXPECT_EQ(layout_.Box(pbWheelD), (TPrintBox{true, 9, 9, 99, 99}));
    // The first load had put its default into memory. These numbers survive because the save
    // leaves lines alone that are not its own.
    EXPECT_EQ(layout_.Box(pbInformationX), (TPrintBox{true, 7, 8, 70, 31}));  // whatever the file held

    // Saved first with the flag off and then with it on: the second save must replace the old
    // value, and the load must bring it back after the reset in memory.
    layout_.SaveGraphLayout();
    layout_.GPHBW = true;
    layout_.SaveGraphLayout();
    layout_.GPHBW = false;
    layout_.LoadGraphPreset();
    EXPECT_TRUE(layout_.GPHBW);
}

TEST_F(PresetFiles, PrintLayoutSectionGoesIntoTheDoubleWheelPreset) {
    layout_.Columns = 2;
    layout_.TopMargin = 25;
    layout_.LineSpace = 120;
    layout_.BodyFont = {true, "DejaVu Serif", 11, 0, fsBold};
    layout_.SavePrintLayout();
    const std::string text = Read(DoubleWheelPresetFile);
    EXPECT_NE(text.find("[PrintLayout]"), std::string::npos);
    EXPECT_NE(text.find("TopMargin=25"), std::string::npos);
    const std::size_t title = text.find("TitleFont=");
    ASSERT_NE(title, std::string::npos);
    // "TitleFont=" has 10 characters, so this is the first one after the equals sign.
    EXPECT_TRUE(text[title + 10] == '\r' || text[title + 10] == '\n');  // unset: empty text
    // The folder and the file name are joined directly, so ProgramDir has to end with a separator.
    TIniFile ini(layout_.ProgramDir + DoubleWheelPresetFile);
    // A fresh object, so equal values must have come through the file.
    TPrintLayoutSettings read;
    read.ReadPrintLayout(ini);
    EXPECT_EQ(read.Columns, 2);
    EXPECT_EQ(read.LineSpace, 120);
    EXPECT_EQ(read.BodyFont, layout_.BodyFont);
    EXPECT_EQ(read.TitleFont, TPrintLayoutSettings::DefaultFont(18, 0));  // empty text: the default font
    // The header font was not set either, so this is its default, which is italic.
    EXPECT_EQ(read.HeaderFont.Style, fsItalic);
}

TEST_F(PresetFiles, UnloadedSettingsHoldTheReadDefaults) {
    // With no keys in the file, every value read is a default. Those must equal the values of an
    // object that has loaded nothing, so a default changed in one place must be changed in the
    // other.
    Write("EMPTY.INI", "");
    TIniFile ini(layout_.ProgramDir + "EMPTY.INI");
    TPrintLayoutSettings read;
    read.ReadPrintLayout(ini);
    const TPrintLayoutSettings unloaded;
    EXPECT_EQ(unloaded.Columns, read.Columns);
    EXPECT_EQ(std::vector({unloaded.HeaderMargin, unloaded.TopMargin, unloaded.LeftMargin, unloaded.RgtMargin,
                           unloaded.BottomMargin, unloaded.FooterMargin}),
              std::vector({0, 10, 10, 10, 10, 10}));
    EXPECT_EQ(std::vector({read.HeaderMargin, read.TopMargin, read.LeftMargin, read.RgtMargin,
                           read.BottomMargin, read.FooterMargin}),
              std::vector({0, 10, 10, 10, 10, 10}));
    EXPECT_EQ(unloaded.LineSpace, 110);
    EXPECT_EQ(unloaded.LineSpace, read.LineSpace);
    EXPECT_EQ(unloaded.ColumnSpace, read.ColumnSpace);
    EXPECT_FALSE(unloaded.TitleFont.Set);  // the page dialog's design fonts fill it
}

TEST_F(PresetFiles, SettingsFileDefaultsFollowTheFirstLanguage) {
    // The section has no keys, so a box that is read gets its default for the language.
    Write("ZAZED.INI", "[PrintOptions]\n");
    TIniFile ini(layout_.ProgramDir + "ZAZED.INI");
    struct Case {
        const char* language;
        TPrintBoxKey key;
        TPrintBox expected;
    };
    // Unlike the expected defaults, so a key that a language does not read can be told from one
    // that it does.
    const TPrintBox untouched{false, 1, 1, 11, 11};
    const Case cases[] = {
        {"UK", pbInformationXG, {true, 120, 0, 60, 25}},
        {"UK", pbAspectsD, untouched},
        {"JP", pbInformationX, untouched},
        {"JP", pbHouses, {true, 36, 177, 24, 70}},
        {"US", pbPlanetsD, {true, 0, 170, 40, 70}},
        {"US", pbSymbol, {true, 0, 5, 30, 213}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so no box carries over from another language.
        TPrintLayoutSettings s;
        s.Box(c.key) = untouched;
        s.ReadPrintOptions(ini, c.language);
        EXPECT_EQ(s.Box(c.key), c.expected) << c.language << " " << PrintBoxKeyName(c.key);
    }
}

}  // namespace
