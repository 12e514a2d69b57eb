/*
 * Checks the table windows for planets, cusps and aspects, both the texts of their cells and how
 * the windows follow the persons loaded. Cell texts are compared with the chart's own values
 * through the free row functions, and the windows are then expected to show those same rows for
 * the person whose tab is selected. Persons come from a fake main object, whose count of charts
 * decides the tabs, and whose setup outlives the windows and carries their placement.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_main.h"
#include "platform/gui/bitmap.h"
#include "ui/charts/chart_tables.h"

namespace {

// The picture shows the window as it stands, so size and tab have to be set before the call.
void SaveWindowPng(TControl& window, const std::string& name) {
    TBitmap bmp;
    window.GrabImage(bmp);
    MaybeSavePng(bmp, name);
}

}  // namespace

TEST(ChartTables, CellTextsShowMinutesNotHundredths) {
    struct Case {
        long double value;
        const char* text;
    };
    // The digits after the point are minutes. 45.07 - 30 may come out a hair under 15.07 and must
    // not drop to 15.06, while 29.5999 must not round up to 29.60, a minute count that does not
    // exist.
    const Case cases[] = {{15.07L, "15.07"},
                          {45.07L - 30, "15.07"},
                          {0.59L, "0.59"},
                          {29.5999L, "29.59"},
                          {359.07L - 330, "29.07"}};
    for (const Case& c : cases) EXPECT_EQ(DegreeCellText(c.value), c.text);
    // Orbs come in as whole minutes: 90 is 1 degree 30. The sign is dropped, so -7 gives 0.07.
    EXPECT_EQ(OrbCellText(90), "1.30");
    EXPECT_EQ(OrbCellText(-7), "0.07");
}

TEST(ChartTables, PlanetAndCuspRowsFollowTheChart) {
    TFakeChartMain main;
    const THoroscope& h = *main.Chart(1);
    // Points count from 1 for the row, the longitude and the retrograde flag, but from 0 for the
    // glyph and the house, hence p - 1 below.
    for (int p = 1; p <= 12; ++p) {
        const TPlanetRow row = PlanetRowOf(h, main.language, p);
        const long double l = h.PointLongitude(p);
        // Signs count from 0 and span 30 degrees, so 45.07 is sign 1 at 15.07. The division works
        // on degrees with minutes because the minutes part stays below 0.60.
        const int s = int(l / 30);
        EXPECT_EQ(row.Degree, DegreeCellText(l - 30 * s));
        EXPECT_EQ(row.SignGlyph, main.language.SignGlyph(s));
        EXPECT_EQ(row.Glyph, main.language.PlanetGlyph(p - 1));
        EXPECT_EQ(row.Retrograde, h.IsRetrograde(p));
        EXPECT_EQ(row.House, std::to_string(h.HouseOfPlanet(p - 1)));
    }
    // Cusp 1 is an axis and shows a glyph, as cusp 10 does further down; cusp 2 shows its number.
    EXPECT_EQ(CuspRowOf(h, main.language, 1).Label, main.language.AxisGlyph(1));
    EXPECT_EQ(CuspRowOf(h, main.language, 2).Label, "2");
}

TEST(ChartTables, WindowsWithPersonsFillTabsAndTables) {
    TFakeChartMain main(3);
    TPlanetsWin planets(main);
    // The third person has the first one's name and still gets a tab of its own.
    EXPECT_EQ(planets.TabSet1.Tabs, (std::vector<std::string>{"Anna", "Bela", "Anna"}));
    EXPECT_EQ(planets.Slot, 1);
    EXPECT_FALSE(planets.Rows[1].Degree.empty());
    // Tabs count from 0 and slots from 1, so tab 1 shows chart 2.
    planets.TabSet1.SetTabIndex(1);
    EXPECT_EQ(planets.Slot, 2);
    EXPECT_EQ(planets.Rows[3].Degree, PlanetRowOf(*main.Chart(2), main.language, 3).Degree);
    SaveWindowPng(planets, "planets_window");

    TWinCPos cusps(main);
    cusps.SetBounds(0, 0, 350, 300);
    EXPECT_EQ(cusps.Rows[10].Label, main.language.AxisGlyph(10));
    SaveWindowPng(cusps, "cusps_window");

    TWinAspects aspects(main);
    EXPECT_EQ(aspects.TabSet1.Tabs.front(), "Synastry");
    EXPECT_EQ(aspects.Caption(), "Outer: Anna  Inner: Bela");
    aspects.SetBounds(0, 0, 600, 450);
    SaveWindowPng(aspects, "aspects_synastry");
    // The synastry tab comes first and shifts the persons by one: tab 1 is the first person's
    // natal aspects.
    aspects.TabSet1.SetTabIndex(1);
    EXPECT_EQ(aspects.SelectedTab, 1);
    SaveWindowPng(aspects, "aspects_natal");
    EXPECT_EQ(aspects.Caption(), "Aspects");
    aspects.PopupMenu.Items().Find("BackgroundColor")->Click();
    EXPECT_EQ(aspects.Color(), clYellow);
    // The colour chosen here belongs to this window; the wheel's background setting stays unset.
    EXPECT_EQ(main.setup.WheelBackgroundColor, NoColour);
}

TEST(ChartTables, NoPersonGivesEmptyTables) {
    TFakeChartMain main(0);
    TPlanetsWin planets(main);
    TWinCPos cusps(main);
    TWinAspects aspects(main);
    EXPECT_TRUE(planets.TabSet1.Tabs.empty());
    EXPECT_EQ(planets.TabSet1.TabIndex(), -1);
    // The rows exist even without a person, so they can be read; their texts are empty.
    EXPECT_TRUE(planets.Rows[1].Degree.empty());
    EXPECT_TRUE(cusps.Rows[1].Degree.empty());
    EXPECT_EQ(aspects.TabSet1.Tabs.size(), 1u);
    SaveWindowPng(planets, "planets_empty");
}

TEST(ChartTables, PlanetsWindowKeepsItsPlacement) {
    TFakeChartMain main;
    {
        // The first window is destroyed at the end of this block, so the second one can take the
        // bounds only from what main.setup holds.
        TPlanetsWin first(main);
        first.SetBounds(30, 40, 300, 420);
    }
    EXPECT_TRUE(main.setup.Windows[wkPlanets].Set);
    TPlanetsWin again(main);
    EXPECT_EQ(again.Left(), 30);
    EXPECT_EQ(again.Top(), 40);
    EXPECT_EQ(again.Width(), 300);
    EXPECT_EQ(again.Height(), 420);
}

TEST(ChartTables, NatalAspectsAreBlueOnlyForAPersonWithPartner) {
    TFakeChartMain main(3);  // the third person has no partner
    TWinAspects aspects(main);
    aspects.SetBounds(0, 0, 600, 450);
    // Selects the tab, draws the window and counts the pixels of one colour over the whole
    // picture. Tab 0 is the synastry, so tabs 1 and 3 are the first and third persons.
    auto pixels = [&](int tab, TColor colour) {
        aspects.TabSet1.SetTabIndex(tab);
        TBitmap bmp;
        aspects.GrabImage(bmp);
        return CountColour(bmp, Rect(0, 0, bmp.Width(), bmp.Height()), colour);
    };
    EXPECT_GT(pixels(1, clBlue), 0);
    EXPECT_EQ(pixels(3, clBlue), 0);
    // Without a partner there is no blue, and more of the drawing is navy than on the first
    // person's tab.
    EXPECT_GT(pixels(3, clNavy), pixels(1, clNavy));
}
