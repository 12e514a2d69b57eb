// The main window's selection: each kind of wheel hit shows its own topic
// buttons, and the buttons ask for the codes of what was picked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "appdata/stored_codes.h"
#include "appdata/zid_setup.h"
#include "astro/astro_fixture.h"
#include "astro/chart_math.h"
#include "astro/horoscope.h"
#include "platform/base/paths.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/std_controls.h"
#include "print/printout.h"
#include "print/pwhl_dlg.h"
#include "support/data_fixture.h"
#include "support/temp_folder.h"
#include "ui/charts/dial_windows.h"
#include "ui/charts/wheel_view.h"
#include "ui/main/main_form.h"

namespace {

// Drives the main window without a user: the tests call the select methods that a wheel hit leads
// to, then read back which topic buttons show, which text code was asked for and which windows or
// dialogs opened. SetUp fills Store with two persons and Folder with the language files; a test
// then makes its own form over Store and has to pass StartupGate before it touches a chart. Modal
// dialogs are answered by scripts, queued before the click that opens them. The form is a local of
// the test body, so it is gone before TearDown runs and before Store is destroyed.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument, 1, overwrites a value left by an earlier test or by the user's shell,
        // so settings land in this test's temporary folder.
        setenv("XDG_CONFIG_HOME", Folder.Path("config").c_str(), 1);
        SetProgramFolder(Folder.Path());
        Folder.WriteFile("ZAZed.STD",
                         "[Languages]\nCountry1=DK Dansk\nCountry2=UK English\nCountry3=FR Francais\n"
                         "Country4=GE Deutsch\nCountry5=GR Ellinika\n");
        // Five languages are listed above, but only UK gets files and tables here, and the
        // Defaultlanguage row below names it as the one to start in.
        Folder.WriteFile("Language/UK.INI", "SU=Sun\n");
        Folder.WriteFile("Data/ZADAVIUK.DAT", "");
        OpenProgramEphemeris();
        AddCommonTables(Store);
        AddLanguageTables(Store, "UK");
        Store.AddRow("Preferences", {"Defaultlanguage", "UK"});
        Store.AddRow("HELPUK", {"11000", "1001=Planets\n1006=No interpretation\n"});
        // Builds a NAME row by position, so the order of these strings has to follow the table's
        // columns. The two persons differ only in first name and day of birth.
        const auto birth = [](const char* first, int day) {
            return std::vector<std::string>{first,
                                            "Dane",
                                            "F",
                                            "Denmark",
                                            "Copenhagen",
                                            StoredDateText(1965, 4, day),
                                            StoredTimeText(9, 30, 0),
                                            "0",
                                            "5541",
                                            "-1234",
                                            StoredZoneText(1, 0, false),
                                            StoredSummerText(0, 0)};
        };
        Store.AddRow("NAME", birth("Anna", 12));
        Store.AddRow("NAME", birth("Bo", 20));
        // Persons are referred to by first and last name, which must match the NAME rows. Row
        // order decides the chart: Anna goes to Charts(1) and Bo to Charts(2).
        Store.AddRow("CurrNAME", {"Anna", "Dane"});
        Store.AddRow("CurrNAME", {"Bo", "Dane"});
    }
    void TearDown() override {
        // A script that was queued but never used would otherwise answer a dialog of the next
        // test.
        ClearModalScripts();
        SetProgramFolder("");
    }
    // The names of the topic buttons and labels that show.
    std::vector<std::string> Shown(TMainForm& f) const {
        const std::map<std::string, TControl*> all = {
            {"bbSign", f.bbSign},      {"bbContacts", f.bbContacts}, {"bbInterAspects", f.bbInterAspects},
            {"SB4", f.SpeedButton4},   {"SB5", f.SpeedButton5},      {"SB9", f.SpeedButton9},
            {"SB10", f.SpeedButton10}, {"SB12", f.SpeedButton12},    {"SB13", f.SpeedButton13},
            {"SB14", f.SpeedButton14}, {"SB15", f.SpeedButton15},    {"SB17", f.SpeedButton17},
            {"Label1", f.Label1},      {"Label2", f.Label2},         {"Label3", f.Label3},
            {"Label4", f.Label4},      {"Label5", f.Label5},         {"Label11", f.Label11}};
        std::vector<std::string> names;
        // Visible() is asked of the control itself, because the tests that call this never show
        // the form. The map hands the names back in key order.
        for (const auto& [name, control] : all)
            if (control->Visible()) names.push_back(name);
        return names;
    }
    TTempFolder Folder;
    TMemoryStore Store;
};

using Names = std::vector<std::string>;

TEST_F(SelectionTest, EachKindShowsItsTopicButtons) {
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    // The cases below switch between partner 1 and partner 2, so the two charts must have been
    // joined as a couple at start-up.
    ASSERT_EQ(form.Charts(1)->Partner(), form.Charts(2));
    const struct {
        const char* what;
        int partner;
        std::function<void(TMainForm&)> select;
        Names shown;
    } cases[] = {
        {"planet",
         1,
         [](TMainForm& f) { f.SelectPlanet(plSun); },
         {"Label4", "Label5", "SB12", "SB13", "SB14", "SB15", "bbInterAspects"}},
        {"sign", 1, [](TMainForm& f) { f.SelectSign(3); }, {"bbContacts", "bbSign"}},
        {"house", 2, [](TMainForm& f) { f.SelectHouse(12); }, {"Label1", "Label11", "Label3", "SB4", "SB5"}},
        {"cusp 2", 1, [](TMainForm& f) { f.SelectHouseCusp(2); }, {"Label3", "SB10", "SB17", "SB9"}},
        // Partner 1's IC and Descendant have no aspect buttons; partner 2's keep them.
        {"cusp 4 of partner 1", 1, [](TMainForm& f) { f.SelectHouseCusp(4); }, {"Label3", "SB9"}},
        {"cusp 7 of partner 2",
         2,
         [](TMainForm& f) { f.SelectHouseCusp(7); },
         {"Label3", "SB10", "SB17", "SB9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Start each case with no buttons, or those of the case before would still be counted by
        // Shown.
        form.HideTopicButtons();
        // The partner comes before the selection because the result depends on it: cusp 4 of
        // partner 1 shows two controls, cusp 7 of partner 2 shows four.
        form.SetActivePartner(c.partner);
        c.select(form);
        // The case is const, so its names are copied before sorting. With both lists sorted, the
        // table may give the names in any order.
        Names shown = Shown(form), expected = c.shown;
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
    }
    // Before the first wheel hit nothing is selected.
    form.HideTopicButtons();
    // Partner 0 stands for no active chart; a planet selection then shows Label2 alone and none of
    // the buttons.
    form.SetActivePartner(0);
    form.SelectPlanet(plSun);
    EXPECT_EQ(Shown(form), Names{"Label2"});
}

TEST_F(SelectionTest, TopicButtonsAskForTheCodesOfTheSelection) {
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    THoroscope& anna = *form.Charts(1);
    form.SetActivePartner(1);
    form.SelectPlanet(plMoon);
    std::uint8_t sign = 0;
    long double position = 0;
    // PointLongitude counts one higher than the planet constants, hence the + 1; SelectPlanet and
    // HouseOfPlanet take plMoon as it is. The expected sign is worked out from the chart rather
    // than written down.
    SplitSignDegree(anna.PointLongitude(plMoon + 1), sign, position);
    EXPECT_EQ(form.Sign(), sign);
    form.SpeedButton13->Click();
    EXPECT_EQ(form.LastCodeAsked, "MO" + THoroscope::SignCodeOfIndex(sign));
    const int house = anna.HouseOfPlanet(plMoon);
    form.SpeedButton14->Click();
    char two[8];
    // House numbers in codes have two digits: house 5 gives "MO05", while house 7 gives "MO07/D".
    std::snprintf(two, sizeof two, "%02d", house);
    EXPECT_EQ(form.LastCodeAsked, "MO" + std::string(two) + (house == 7 ? "/D" : ""));
    form.SpeedButton12->Click();
    // The partner house code is read after the click and sits between X and Z, so a code of "05"
    // asks for "MOX05Z".
    EXPECT_EQ(form.LastCodeAsked, "MOX" + form.PartnerHouseCode + "Z");
    EXPECT_EQ(form.PartnerHouseCode.size(), 2u);
    // House 7 takes "/D".
    form.SetHouse(7);
    form.SpeedButton14->Click();
    EXPECT_EQ(form.LastCodeAsked, "MO07/D");
    // Cusp 2 selects the Sun with the cusp's sign.
    form.SelectHouseCusp(2);
    EXPECT_EQ(form.Planet(), plSun);
    // The sign variable is reused: from here it holds the sign of cusp 2, no longer the Moon's.
    SplitSignDegree(anna.CuspLongitude(2), sign, position);
    form.SpeedButton9->Click();
    EXPECT_EQ(form.LastCodeAsked, "SU" + THoroscope::SignCodeOfIndex(sign));
    // The house-12 range ends at cusp 1.
    form.SelectHouse(12);
    SplitSignDegree(anna.CuspLongitude(1), sign, position);
    // House 12 is the last one, so its end wraps round to cusp 1 instead of going on to a cusp 13.
    EXPECT_EQ(form.HouseRange.EndSign, sign);
    // A sign: its points drop down, and the sign button has no text of its own.
    int sun = 0;
    // Taking the sign the Sun stands in makes sure that the selected sign holds at least one
    // point.
    SplitSignDegree(anna.PointLongitude(plSun + 1), sign, position);
    form.SelectSign(sign);
    // Despite its name, sun counts all the points 0 to 11 found in the sign; Contains adds 1 for
    // each hit.
    for (int p = 0; p <= 11; ++p) sun += form.Planets().Contains(p);
    EXPECT_TRUE(form.Planets().Contains(plSun));
    form.bbContacts->Click();
    const Names entries = form.DropDownEntries();
    // The drop-down has one entry per point in the sign. This is an ASSERT because the click on
    // entry 1 below needs the list to be right.
    ASSERT_EQ(int(entries.size()), sun);
    // Entries count from 1 and follow the point numbers, so entry 1 must be the lowest point in
    // the set, which the loop below looks up.
    form.OnDropDownClick(1);
    int first = 0;
    while (!form.Planets().Contains(first)) ++first;
    EXPECT_EQ(form.LastCodeAsked, PointCode[first] + THoroscope::SignCodeOfIndex(sign));
    int boxes = 0;
    // A sign without a text of its own brings up a message box; the script counts it and closes
    // it, as nobody is there to press OK.
    PushModalScript([&](TDialogForm& box) {
        ++boxes;
        box.SetModalResult(mrOk);
    });
    form.bbSign->Click();
    EXPECT_EQ(boxes, 1);
}

TEST_F(SelectionTest, EmptyFirstSlotsAreNoCouple) {
    // The two persons of CurrNAME sit in rows 3 and 4; rows 1 and 2 name nobody.
    Store.Table("CurrNAME").Rows = {{"Nobody", "X"}, {"Nobody", "Y"}, {"Anna", "Dane"}, {"Bo", "Dane"}};
    // The form is made after the rows are replaced, because start-up is when they are read into
    // the charts. Row 3 still fills Charts(3), so empty rows are not closed up.
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    EXPECT_EQ(form.Charts(3)->FirstName(), "Anna");
    EXPECT_EQ(form.Charts(1)->Partner(), nullptr);
    EXPECT_EQ(form.Charts(2)->Partner(), nullptr);
}

}  // namespace

namespace {

TEST_F(SelectionTest, ViewItemsOpenEachWindowOnce) {
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    form.Show();
    ZidSetup().Windows[wkWheelView].Width = 150;  // too narrow: the right half of the client area
    // The windows are given as functions, not pointers, because they are looked up only after the
    // click.
    const struct {
        const char* item;
        std::function<TForm*()> window;
    } cases[] = {
        {"WheelWindow1", [] { return static_cast<TForm*>(WheelViewWin()); }},
        {"PlanetPositionGrid1", [&] { return form.PlanetsWindow(); }},
        {"HouseCuspPosition1", [&] { return form.CuspsWindow(); }},
        {"AspectGrid1", [&] { return form.AspectsWindow(); }},
        {"SymbolExplanation1", [&] { return form.SymbolsWindow(); }},
        {"Contacts1", [] { return static_cast<TForm*>(DegreeDialWin(30)); }},
        {"Tension1", [] { return static_cast<TForm*>(DegreeDialWin(90)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(form.Item(c.item)->Enabled());
        form.Item(c.item)->Click();
        TForm* first = c.window();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->Showing());
        // The second click must find the window that is already open: the pointer has to stay the
        // same as after the first.
        form.Item(c.item)->Click();
        EXPECT_EQ(c.window(), first);
    }
    // With a client area ending at 800, the wheel view would start at 800 / 2 + 2 = 402.
    EXPECT_EQ(WheelViewWin()->Left(), form.ClientArea().Right / 2 + 2);
    EXPECT_NE(form.AspectsWindow()->Caption().find("Anna"), std::string::npos);
    // The graphs are pages of the wheel view.
    form.Item("CompatibilityGraph1")->Click();
    EXPECT_EQ(WheelViewWin()->TabSet1.TabIndex(), 1);
    form.Item("ElementGraph1")->Click();
    EXPECT_EQ(WheelViewWin()->TabSet1.TabIndex(), 2);
}

}  // namespace

namespace {

TEST_F(SelectionTest, PrintCommandsOpenTheirDialogs) {
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    std::vector<std::string> opened;
    // A dialog of another kind is cancelled too but adds no name, so the comparison at the end
    // would fail.
    const auto cancel = [&](TDialogForm& dialog) {
        if (dynamic_cast<TPWhlDlg*>(&dialog)) opened.push_back("charts");
        if (dynamic_cast<TPrintout*>(&dialog)) opened.push_back("report");
        dialog.SetModalResult(mrCancel);
    };
    // A script answers one dialog, so it is queued again for the second command.
    PushModalScript(cancel);
    form.Item("Print1")->Click();
    PushModalScript(cancel);
    form.Item("PrintInterpretation1")->Click();
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(opened, (Names{"charts", "report"}));
}

}  // namespace

namespace {

TEST_F(SelectionTest, AspectStrengthChecksItsItemAndRefreshesTheAspectWindow) {
    TMainForm form(&Store);
    ASSERT_TRUE(form.StartupGate());
    // The aspect window is opened first, so that the change of strength happens while it is there,
    // and it has to be there still afterwards.
    form.Item("AspectGrid1")->Click();
    form.Item("MediumStrong1")->Click();
    EXPECT_TRUE(form.Item("MediumStrong1")->Checked());
    EXPECT_FALSE(form.Item("Strong1")->Checked());
    ASSERT_NE(form.AspectsWindow(), nullptr);
    // The name is taken after MediumStrong1 was chosen, so it is the set that the cancelled dialog
    // has to leave in place.
    const std::string orbs = ZidSetup().GetOrbSetName();
    // A cancelled orb dialog changes neither the set nor the checks.
    PushModalScript([](TDialogForm& dialog) { dialog.SetModalResult(mrCancel); });
    form.Item("UserDefineOrbis1")->Click();
    EXPECT_TRUE(form.Item("MediumStrong1")->Checked());
    EXPECT_FALSE(form.Item("UserDefineOrbis1")->Checked());
    EXPECT_EQ(ZidSetup().GetOrbSetName(), orbs);
}

}  // namespace
