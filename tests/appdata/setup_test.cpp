// The settings object: its files, defaults, placements, languages and orbs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "appdata/decimal_code.h"
#include "appdata/language.h"
#include "appdata/orb_table_rows.h"
#include "appdata/zid_setup.h"
#include "astro/horoscope.h"
#include "platform/base/ini_file.h"
#include "platform/base/streams.h"
#include "platform/gui/forms.h"
#include "support/data_fixture.h"
#include "support/temp_folder.h"

namespace {

// Checks TZidSetup against real files in a temporary folder: the installation file with its
// language list, ZAZED.INI, DOD21.INI and Dudoz.Bin. A test usually takes a fresh object from
// NewSetup, lets LoadSettings fill the public fields, changes some and saves, then looks at the
// written file or at a second object that reads it. The installation text goes into the folder
// before a settings object is built on it. A second fixture at the end adds an orb table and
// follows its rows into the orb matrix of a THoroscope.
constexpr const char* Installation =
    "[Installation]\r\nSourcePath=D:\\\r\n"
    "[Languages]\r\nCountry1=UK English\r\nCountry3=DK Dansk\r\nCountry20=GR Greek\r\n";

class Setup : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test has its own folder and
    // cannot see files another one saved.
    Setup() { Folder.WriteFile("ZAZed.STD", Installation); }

    // A settings object whose string table gave it the orb-set names.
    std::unique_ptr<TZidSetup> NewSetup() {
        auto setup = std::make_unique<TZidSetup>(Folder.Path());
        // The language object ends with this function while the settings object moves on to the
        // caller, so the tests can rely only on what has been handed over by the time of the
        // return.
        TLanguage language;
        language.OnGetTokens = [](TLanguage&, const std::string&, TMemoryStream& s) {
            // The ampersands belong to the names. The default set is expected as Me&dium, and
            // LoadOrbs later has to match that to table rows stored as Medium.
            const std::string lines = "1014=&Strong\r\n1015=Me&dium\r\n1016=Weak\r\n1017=Synastry\r\n";
            s.WriteBuffer(lines.data(), std::int64_t(lines.size()));
        };
        language.Setup = setup.get();
        language.SetCountry("UK");
        language.SetActive(true);
        // A fixed screen size keeps the default main window independent of the machine. With a
        // margin of 10 on each side it becomes 1280 - 20 = 1260 wide and 1024 - 20 = 1004 high.
        setup->ScreenWidth = 1280;
        setup->ScreenHeight = 1024;
        return setup;
    }

    TTempFolder Folder;
};

TEST_F(Setup, InstallationFileGivesTheLanguages) {
    auto setup = NewSetup();
    EXPECT_EQ(setup->InstallSourcePath(), "D:\\");
    // The entries are numbered 1, 3 and 20; the gaps neither end the list nor count as languages.
    ASSERT_EQ(setup->Countries().Count(), 3);
    EXPECT_EQ(setup->FirstLanguageCode(), "UK");
    EXPECT_EQ(setup->CurrentLanguageCode(), "UK");  // nothing selected: the first
    // The selection is a position in the list counted from 1, not the number in the key, so 3
    // means Country20, GR.
    setup->SelectLanguage(3);
    EXPECT_EQ(setup->CurrentLanguageCode(), "GR");
    // With three languages, 0 and 4 are out of range; such calls are ignored and the earlier
    // selection stays.
    setup->SelectLanguage(0);
    setup->SelectLanguage(4);
    EXPECT_EQ(setup->Selected, 3);

    // Without an installation file the two lookups differ: asking for the current language throws,
    // asking for the first gives an empty string. Callers of CurrentLanguageCode must be ready for
    // the exception.
    TTempFolder empty;
    TZidSetup none(empty.Path());
    try {
        none.CurrentLanguageCode();
        ADD_FAILURE() << "an empty country list yields no language";
    } catch (const EMissingCountries& e) { EXPECT_STREQ(e.what(), "Missing Country settings!"); }
    EXPECT_EQ(none.FirstLanguageCode(), "");
}

TEST_F(Setup, AMissingFileReadsTheDefaults) {
    auto setup = NewSetup();
    EXPECT_TRUE(setup->HideAspects);  // the initial value differs from the read default
    EXPECT_FALSE(setup->ChkStrong);
    // A missing file still counts as a successful load. The fields are overwritten with the read
    // defaults, which are not the values a new object starts with, so a caller that skips
    // LoadSettings works with different settings.
    ASSERT_TRUE(setup->LoadSettings(Folder / "ZAZED.INI"));
    EXPECT_FALSE(setup->HideAspects);
    EXPECT_TRUE(setup->ChkStrong);
    EXPECT_TRUE(setup->ChkZoneTime);
    EXPECT_EQ(setup->Selected, 0);
    EXPECT_EQ(setup->OrbisName, "Me&dium");  // the medium set
    EXPECT_EQ(setup->GraphColor, 255);
    EXPECT_EQ(setup->WheelBackgroundColor, NoColour);
    EXPECT_EQ(setup->InterpretationBackgroundColor, -16777211);
    EXPECT_FALSE(setup->InterpretationFont.Set);
    EXPECT_EQ(setup->PrintLayout.Columns, 2);
    EXPECT_EQ(setup->PrintLayout.Box(pbSymbol), (TPrintBox{true, 0, 5, 27, 225}));
    EXPECT_EQ(setup->FromYear, 1995);
    EXPECT_EQ(setup->ToYear, 1998);
    EXPECT_EQ(setup->UseTransitAspects,
              (std::array<bool, 9>{true, false, false, false, true, true, false, false, true}));
    for (int i = 0; i < ipCount; ++i) EXPECT_EQ(setup->InterpretationPrn[size_t(i)], i != ipAbridge) << i;
    EXPECT_EQ(setup->TitleBoxColor, 14737632);
    // The fields run set, top, left, width, height, state. The unset flag on the symbol window
    // below says that its numbers are only a fallback, which SetDefaultWindowRects may replace.
    EXPECT_EQ(setup->Windows[wkMain], (TWindowPlacement{true, 10, 10, 1260, 1004, 0}));
    EXPECT_EQ(setup->Windows[wkSymbols], (TWindowPlacement{false, 0, 20, 320, 350, 0}));
}

TEST_F(Setup, ReadsTheDefaultsOfAJapaneseInstallation) {
    Folder.WriteFile("ZAZed.STD", "[Languages]\r\nCountry1=JP Japanese\r\n");
    auto setup = NewSetup();
    // The flag has to be set before LoadSettings, because the defaults are chosen while the file
    // is read; setting it afterwards would leave the values already taken.
    setup->DoubleByte = true;
    setup->LoadSettings(Folder / "ZAZED.INI");
    EXPECT_EQ(setup->FromYear, 1997);
    EXPECT_EQ(setup->ToYear, 2000);
    EXPECT_EQ(setup->InterpretationFont,
              (TFontSetting{true, "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
                            9, 0, 0}));
    EXPECT_EQ(setup->PrintLayout.Box(pbSymbol), (TPrintBox{true, 0, 23, 31, 224}));
}

TEST_F(Setup, MalformedAndOddValues) {
    Folder.WriteFile("ZAZED.INI",
                     "[Windows]\r\nMain=5,6,700,500,2\r\nWheel=5,6,700,500\r\nPlanets=a,b,c,d,e\r\n"
                     "Symbols=10,10,-20,-20,0\r\nAspects=1,2,300,-1,0\r\n"
                     "[Analyse]\r\nUseTransitPlanets=10\r\nUseTransitTrends=0000000\r\n"
                     "[WheelDrawing]\r\nBackgroundColor=-16\r\n[System]\r\nOrbisName=&Strong\r\n");
    auto setup = NewSetup();
    setup->LoadSettings(Folder / "ZAZED.INI");
    // The file stores left before top, the structure top before left: 5,6 in the file becomes top
    // 6, left 5. Swapping them in only one of the two directions would break the placements.
    EXPECT_EQ(setup->Windows[wkMain], (TWindowPlacement{true, 6, 5, 700, 500, 2}));
    // Four numbers instead of five make the entry unusable, so the window gets its default
    // placement and stays unset.
    EXPECT_EQ(setup->Windows[wkWheel], (TWindowPlacement{false, 0, 300, 600, 200, 0}));
    // Five parts that are not numbers still make a complete entry: each reads as 0 and the
    // placement counts as set.
    EXPECT_EQ(setup->Windows[wkPlanets], (TWindowPlacement{true, 0, 0, 0, 0, 0}));
    // A negative size gives the defaults.
    EXPECT_EQ(setup->Windows[wkSymbols], (TWindowPlacement{false, 0, 20, 320, 350, 0}));
    // One negative size is enough: the height of -1 discards the valid 1, 2 and 300 as well.
    EXPECT_EQ(setup->Windows[wkAspects], (TWindowPlacement{false, 30, 100, 500, 300, 0}));
    // Flags are read one character per position. The text 10 gives true and false, and the three
    // positions it does not reach come out true.
    EXPECT_EQ(setup->UseTransitPlanets, (std::array<bool, 5>{true, false, true, true, true}));
    // The text has seven characters for four flags; the surplus is ignored.
    EXPECT_EQ(setup->UseTransitTrends, (std::array<bool, 4>{}));
    // The stored -16 does not come back unchanged: it reads as -16777201, which is 0xFF00000F as a
    // 32-bit value. GraphColor is not treated this way, as its -5 survives a save and a load.
    EXPECT_EQ(setup->WheelBackgroundColor, -16777201);
    EXPECT_EQ(setup->OrbisName, "&Strong");
}

TEST_F(Setup, UnsetPlacementsShareTheArea) {
    auto setup = NewSetup();
    setup->LoadSettings(Folder / "ZAZED.INI");
    setup->Windows[wkAspects].Set = true;
    // The area is 1001 wide and 740 - 40 = 700 high. Interpretation gets the left half, rounded
    // down to 500, and the symbol window starts at 500 and takes the remaining 501, so no column
    // is lost with an odd width. Both stay unset.
    setup->SetDefaultWindowRects(TRect{0, 40, 1001, 740});
    EXPECT_EQ(setup->Windows[wkInterpretation], (TWindowPlacement{false, 40, 0, 500, 700, 0}));
    EXPECT_EQ(setup->Windows[wkSymbols], (TWindowPlacement{false, 40, 500, 501, 700, 0}));
    EXPECT_EQ(setup->Windows[wkAspects], (TWindowPlacement{true, 30, 100, 500, 300, 0}));    // set: kept
    EXPECT_EQ(setup->Windows[wkNameList], (TWindowPlacement{false, 40, 120, 160, 200, 0}));  // never touched
    EXPECT_EQ(setup->Windows[wkMain].Left, 10);                                              // set by default
}

TEST_F(Setup, PlacementsOfForms) {
    TForm form;
    form.SetBounds(11, 22, 333, 244);
    TWindowPlacement kept{false, 1, 2, 3, 4, 0};
    EXPECT_EQ(CaptureWindowPlacement(&form, kept), (TWindowPlacement{true, 22, 11, 333, 244, 0}));
    // Without a form the old numbers are kept but the set flag is cleared, so the true passed in
    // comes back as false.
    EXPECT_EQ(CaptureWindowPlacement(nullptr, TWindowPlacement{true, 1, 2, 3, 4, 0}), kept);
    form.SetWindowState(wsMaximized);
    // For a maximised form only the state is captured; the bounds come from the previous
    // placement, so the size to return to is not overwritten by the maximised one.
    EXPECT_EQ(CaptureWindowPlacement(&form, kept), (TWindowPlacement{true, 1, 2, 3, 4, wsMaximized}));

    TForm other;
    // An unset placement is applied too, and the returned copy is marked as set.
    EXPECT_TRUE(RestoreWindowPlacement(other, TWindowPlacement{false, 30, 40, 500, 400, 0}).Set);
    EXPECT_EQ(other.Left(), 40);
    EXPECT_EQ(other.Top(), 30);
    EXPECT_EQ(other.Width(), 500);
    RestoreWindowPlacement(form, TWindowPlacement{true, 30, 40, 500, 400, wsMaximized});
    EXPECT_EQ(form.WindowState(), wsMaximized);
    EXPECT_EQ(form.Left(), 11);  // a maximised form given a maximised placement stays
}

TEST_F(Setup, SaveWritesTheExpectedSettingsFile) {
    auto setup = NewSetup();
    setup->LoadSettings(Folder / "ZAZED.INI");
    setup->SelectLanguage(2);
    // The literal is split because a hex escape takes in every hex digit that follows: the b and e
    // of the next part would otherwise become part of the escape.
    setup->Place = "Danmark|K\xC3\xB8"
                   "benhavn";
    setup->SaveOnExit = true;
    setup->HouseSystem = 1;
    setup->TempHouseSystem = 2;
    setup->UseTempHouseSystem = true;
    setup->Windows[wkMain] = {true, 1, 2, 800, 600, 2};
    setup->UseTransitTrends = {true, false, true, false};
    setup->PictureFile = "bmps\\back.bmp";
    setup->InterpretationFont = {true, "Arial", 12, 255, 3};
    setup->PrintLayout.TopMargin = 15;
    setup->SaveSettings(Folder / "ZAZED.INI");
    // ZID_KEEP_SETTINGS=<file> keeps the written file, to renew the committed one.
    if (const char* keep = std::getenv("ZID_KEEP_SETTINGS"))
        std::filesystem::copy_file(Folder / "ZAZED.INI", keep);

    // Every section of the committed file, key by key (other sections may follow).
    TIniFile expected(std::string(ZID_SOURCE_DIR) + "/tests/appdata/expected/ZAZED.INI");
    // Language 2 is Danish, so the saved texts are read back here in the western code page.
    TIniFile written(Folder / "ZAZED.INI", cpWestern);
    TStringList sections, want, got;
    expected.ReadSections(sections);
    // Without this check an expected file that is missing or empty would leave the loop with
    // nothing to compare, and the test would pass.
    ASSERT_EQ(sections.Count(), 8);
    for (int i = 0; i < sections.Count(); ++i) {
        expected.ReadSectionValues(sections[i], want);
        written.ReadSectionValues(sections[i], got);
        // Whole sections are compared as text, so the order of the keys and surplus keys matter as
        // well as the values.
        EXPECT_EQ(got.Text(), want.Text()) << sections[i];
    }
    EXPECT_FALSE(written.SectionExists("InterpretationPrn"));
    EXPECT_FALSE(written.SectionExists("Debug"));
    EXPECT_FALSE(written.SectionExists("PrintOptions"));
    EXPECT_FALSE(written.SectionExists("Goodies"));

    // The home place goes into the decimal-code file, upper-cased, under the language code.
    EXPECT_EQ(Folder.ReadFile("Dudoz.Bin"), "[068075]\r\n"
                                            "067079085078084082089=068065078077065082075\r\n"
                                            "067073084089=075248066069078072065086078\r\n");
}

TEST_F(Setup, SettingsReadBackAsWritten) {
    auto setup = NewSetup();
    setup->LoadSettings(Folder / "ZAZED.INI");
    setup->HereAndNow = setup->USDateFormat = true;
    setup->ChkWeak = true;
    // The flags, the year and the colour are set to something other than their defaults, so a key
    // that was not written or not read shows up as a difference.
    setup->UseTransitAspects.fill(false);
    setup->FromYear = 2001;
    setup->GraphColor = -5;
    setup->WheelGPHBW = true;
    setup->Windows[wkDDial] = {true, 7, 8, 9, 10, 1};
    setup->SaveSettings(Folder / "ZAZED.INI");
    auto again = NewSetup();
    again->LoadSettings(Folder / "ZAZED.INI");
    EXPECT_TRUE(again->HereAndNow && again->USDateFormat && again->ChkWeak && again->WheelGPHBW);
    EXPECT_EQ(again->UseTransitAspects, (std::array<bool, 9>{}));
    EXPECT_EQ(again->FromYear, 2001);
    EXPECT_EQ(again->GraphColor, -5);
    EXPECT_EQ(again->Windows[wkDDial], setup->Windows[wkDDial]);
    EXPECT_EQ(again->OrbisName, setup->OrbisName);
}

TEST_F(Setup, PartialSavesAndTheirOwnFiles) {
    auto setup = NewSetup();
    setup->SaveOnExit = true;
    // With false as second argument only the SaveOnExit key is written, and the file is compared
    // whole to show that nothing else slips in.
    setup->SaveSettings(Folder / "ZAZED.INI", false);
    EXPECT_EQ(Folder.ReadFile("ZAZED.INI"), "[System]\r\nSaveOnExit=1\r\n");

    setup->InterpretationPrn[ipSoulMate] = true;
    setup->SaveInterpretationPrintFile();
    TIniFile prn(Folder / "ZAZED.INI");
    EXPECT_TRUE(prn.ReadBool("InterpretationPrn", "SoulMate", false));
    // The fallback is the opposite of the expected value here and for SoulMate, so the result
    // proves that the key is really in the file. SaveOnExit below shows that this save adds to the
    // file instead of replacing it.
    EXPECT_FALSE(prn.ReadBool("InterpretationPrn", "IAbridge", true));
    EXPECT_TRUE(prn.ReadBool("System", "SaveOnExit", false));

    setup->SetStartupPlace("Sverige|Lund");
    EXPECT_EQ(setup->GetStartupPlace(), "Sverige|Lund");
    EXPECT_EQ(TIniFile(Folder / "DOD21.INI").ReadString("Startup", "Place", ""), "Sverige|Lund");
}

TEST_F(Setup, TextsReadInTheSelectedLanguagesCodePage) {
    Folder.WriteFile(
        "ZAZED.INI",
        "[Languages]\r\nSelected=3\r\n[Startup]\r\nPlace=\xC5\xEB\xEB\xDC\xE4\xE1|\xC1\xE8\xDE\xED\xE1\r\n");
    auto setup = NewSetup();
    // The selected language must decide the decoding of the place, although both come from the
    // same file. Under GR the byte C5 becomes the UTF-8 pair CE 95; the bar between country and
    // city stays one byte.
    setup->LoadSettings(Folder / "ZAZED.INI");
    EXPECT_EQ(setup->Place,
              "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1|\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1");
}

TEST_F(Setup, HomePlaceWithoutStateAndNoLanguage) {
    auto setup = NewSetup();
    setup->Place = "Lund";
    setup->SaveSettings(Folder / "ZAZED.INI");
    TIniFile bin(Folder / "Dudoz.Bin");
    const std::string section = EncodeDecimalTriplets("UK", false);
    // A place without a bar is taken as the city alone. The fallback x shows that the country key
    // is still written, with an empty value. No language is selected, so the section is that of
    // the first one, UK.
    EXPECT_EQ(bin.ReadString(section, EncodeDecimalTriplets("Country", false), "x"), "");
    EXPECT_EQ(DecodeDecimalTriplets(bin.ReadString(section, EncodeDecimalTriplets("City", false), "")),
              "LUND");
}

TEST_F(Setup, TransitYearsGoToTheChart) {
    auto setup = NewSetup();
    setup->FromYear = 2000;
    setup->ToYear = 2002;
    THoroscope chart;
    // Only the years are handed over; the chart is not activated by it, which leaves that decision
    // to the caller.
    setup->ApplyTransitYears(chart);
    EXPECT_EQ(chart.FromYear(), 2000);
    EXPECT_EQ(chart.ToYear(), 2002);
    EXPECT_FALSE(chart.Active());
}

// Adds a small orb table to the settings fixture. The rows are stored first, then the UK tables
// are chosen and opened.
class SetupOrbs : public Setup, public TDataFixture {
protected:
    SetupOrbs() {
        auto row = [&](const std::string& set, int point, int base) {
            std::vector<std::string> values{set, std::to_string(point)};
            for (int c = 0; c < 9; ++c) values.push_back(std::to_string(base + c));
            Store.AddRow("ORBDEFUK", values);
        };
        // The value 10 * p + c differs for every point and column, so a cell copied from the wrong
        // place cannot pass unnoticed. The Wide and Narrow rows use 900 and 800 to expose a mix of
        // sets.
        for (int p = 1; p <= 14; ++p) row("Medium", p, 10 * p);
        row("Medium", 20, 1);  // a point the chart does not have
        row("Wide", 1, 900);
        row("Narrow", 2, 800);
        Data->SetLanguageTables("UK");
        Data->SetActiveAll(true);
    }
};

TEST_F(SetupOrbs, LoadOrbsFillsTheChartsOrbMatrix) {
    auto setup = NewSetup();
    THoroscope chart;
    // This earlier value must not survive the load; the loop below checks every one of the 13 by
    // 14 cells.
    chart.SetOrb(2, 5, 7);
    setup->OrbisName = "Me&dium";
    setup->LoadOrbs(Data->OrbValues(), chart);
    EXPECT_EQ(setup->OrbisName, "Medium");
    // Gives the table column for each of the 13 slots, with -1 for a slot that has no column and
    // must read 0. Slot 4 uses column 2, so for point 3 the orb is (30 + 2) * 60 = 1920.
    const int slotColumn[13] = {0, -1, 1, 2, 3, -1, 4, -1, 5, 6, 7, -1, 8};
    for (int slot = 1; slot <= 13; ++slot)
        for (int p = 1; p <= 14; ++p) {
            const int column = slotColumn[slot - 1];
            EXPECT_EQ(chart.Orb(slot - 1, p), column < 0 ? 0 : (10 * p + column) * 60) << slot << "," << p;
        }
    EXPECT_FALSE(chart.Active());

    setup->OrbisName = "Missing";
    // A set without rows clears the matrix instead of leaving the orbs of the set loaded before.
    setup->LoadOrbs(Data->OrbValues(), chart);
    for (int slot = 0; slot < 13; ++slot)
        for (int p = 1; p <= 14; ++p) EXPECT_EQ(chart.Orb(slot, p), 0);

    setup->OrbisName = "";
    // SetOrb counts slots from 1 and Orb from 0, and the value is read back times 60: 3 becomes
    // 180 in slot 0.
    chart.SetOrb(1, 1, 3);
    setup->LoadOrbs(Data->OrbValues(), chart);
    EXPECT_EQ(chart.Orb(0, 1), 180);  // nothing changes without a set
}

TEST_F(SetupOrbs, ThePicturesReadTheSameRows) {
    TOrbTableRows rows(Data->OrbValues());
    THoroscope chart;
    ASSERT_TRUE(LoadChartOrbs(chart, rows, "medium"));  // compared without regard to case
    EXPECT_EQ(chart.Orb(0, 14), 140 * 60);
    // The last slot takes the last column: for point 3 that is (30 + 8) * 60.
    EXPECT_EQ(chart.Orb(12, 3), 38 * 60);
    EXPECT_FALSE(LoadChartOrbs(chart, rows, "Missing"));
}

}  // namespace
