/*
 * Runs the dialog that saves a chart's place as a new town against an in-memory atlas of one zone,
 * one summer time rule, one state and one town. The fixture fills the store, activates the tables,
 * gives the chart coordinates and opens the dialog with stub pickers. The tests then type into its
 * fields, call its click handlers directly and read back the modal result, the messages and the
 * PLACES rows. A save either closes with mrOk and adds a row, or leaves mrNone and the table as it
 * was.
 */
#include <gtest/gtest.h>

#include "fake_main.h"
#include "platform/gui/bitmap.h"
#include "support/data_fixture.h"
#include "ui/charts/save_place.h"

namespace {

class SavePlaceTest : public ::testing::Test, public TDataFixture {
protected:
    // The dialog is given this object's language and chart, so it is declared after it and
    // destroyed before it.
    TFakeChartMain main;
    std::vector<std::string> infos;
    std::unique_ptr<TSavePlaceDlg> dlg;

    SavePlaceTest() {
        // The rows refer to each other by id: Copenhagen's 45 is Denmark, its 1 the Central zone
        // and its 7 the EU rule. Coordinates are whole numbers of degrees and minutes, so 5541 is
        // 55 degrees 41 minutes, and east is negative.
        Store.AddRow("ZONEID", {"1", "Central", "15830101"});
        Store.AddRow("SUMMERID", {"7", "EU"});
        Store.AddRow("STATES", {"45", "Denmark"});
        Store.AddRow("PLACES", {"45", "Copenhagen", "5541", "-1234", "1", "7"});
        Data->SetLanguageTables("UK");
        Data->SetActiveAll(true);
        THoroscope& chart = *main.Chart(1);
        chart.SetLatitude(55.41L);
        chart.SetLongitude(-12.34L);
        // Differs on purpose from the state in the links: a saved row gets Denmark's id 45, so the
        // state comes from StateText and not from the chart.
        chart.SetStateName("Atlantis");
        TSavePlaceLinks links;
        links.StateText = "Denmark";
        links.Chart = &chart;
        // The comma operator first stores the picked name in s and then returns true, which tells
        // the dialog that a choice was made.
        links.PickTimeZone = [](std::string& s) { return s = "Central", true; };
        links.PickSummerTime = [](std::string& s) { return s = "EU", true; };
        links.ShowInformation = [this](const std::string& s) { infos.push_back(s); };
        dlg = std::make_unique<TSavePlaceDlg>(*Data, main.language, links);
        dlg->FormActivate();
    }
    ~SavePlaceTest() override { Data->SetActiveAll(false); }
    // Copies the first PLACES row whose second column is the town. An empty vector means that no
    // such row was written.
    std::vector<std::string> Row(const std::string& town) {
        for (const auto& r : Store.Table("PLACES").Rows)
            if (r[1] == town) return r;
        return {};
    }
};

}  // namespace

// The chart's 55.41 splits into 55 and 41 with N, and its -12.34 into 12 and 34 with E, the sign
// going into the letter.
TEST_F(SavePlaceTest, ActivationShowsTheChartsCoordinates) {
    EXPECT_EQ(dlg->Edit28.Text(), "55");
    EXPECT_EQ(dlg->Edit30.Text(), "41");
    EXPECT_EQ(dlg->Edit32.Text(), "N");
    EXPECT_EQ(dlg->Edit34.Text(), "12");
    EXPECT_EQ(dlg->Edit36.Text(), "34");
    EXPECT_EQ(dlg->Edit38.Text(), "E");
    EXPECT_FALSE(dlg->ButtonOK.Enabled());
    dlg->Edit1.SetText("Roskilde");
    dlg->bbEditSummerTime1Click();
    // A town name and a summer time are not enough: OK stays disabled until a time zone has been
    // picked too.
    EXPECT_FALSE(dlg->ButtonOK.Enabled());
    dlg->BbEditZoneTime1Click();
    EXPECT_TRUE(dlg->ButtonOK.Enabled());
    dlg->Edit32Toggle();
    EXPECT_EQ(dlg->Edit32.Text(), "S");
    // A letter that names no direction does not survive leaving the field; E is there again.
    dlg->Edit38.SetText("x");
    dlg->Edit38Exit();
    EXPECT_EQ(dlg->Edit38.Text(), "E");
}

TEST_F(SavePlaceTest, NewTownIsWrittenWithItsZoneAndSummerIds) {
    dlg->Edit1.SetText("Roskilde");
    dlg->BbEditZoneTime1Click();
    // No SUMMERID row has this name, so the town is saved with the id 0000 instead of being
    // refused.
    dlg->BtnEditSummerTime1.SetText("Nowhere");
    dlg->ButtonOKClick();
    EXPECT_EQ(dlg->ModalResult(), mrOk);
    EXPECT_EQ(Row("Roskilde"), (std::vector<std::string>{"45", "Roskilde", "5541", "-1234", "1", "0000"}));
    // the place search finds it again with its zone definition
    Data->Places().SetIndexFieldNames("StateID;PlaceName");
    // The key lists its values in the order of the index fields set above, state id first.
    EXPECT_TRUE(Data->Places().FindKey({"45", "Roskilde"}));
    // 1580.0101 is 1 January 1580, before the zone's date 15830101, which comes back as 1583.0101.
    // The lookup succeeds only if the new row carries zone id 1.
    EXPECT_EQ(Data->GregorianStartFor("Denmark", "Roskilde", 1580.0101L), 1583.0101L);
}

// A town the state has, or a state the atlas lacks: the user is told, the
// dialog stays open and nothing is written.
TEST_F(SavePlaceTest, KnownTownOrUnknownStateWritesNothing) {
    // Counted before both attempts, so the one comparison at the end covers the known town and the
    // unknown state.
    const size_t rows = Store.Table("PLACES").Rows.size();
    dlg->Edit1.SetText("Copenhagen");
    dlg->BbEditZoneTime1Click();
    dlg->bbEditSummerTime1Click();
    dlg->ButtonOKClick();
    EXPECT_EQ(dlg->ModalResult(), mrNone);
    EXPECT_EQ(infos, std::vector<std::string>{"Copenhagen is there"});
    // Both dialogs report into the same list.
    infos.clear();

    TSavePlaceLinks links;
    links.StateText = "Atlantis";
    links.Chart = main.Chart(1);
    links.ShowInformation = [this](const std::string& s) { infos.push_back(s); };
    // The pickers are left unset here, which is fine as long as no zone or summer time button is
    // clicked on this dialog.
    TSavePlaceDlg other(*Data, main.language, links);
    other.FormActivate();
    other.Edit1.SetText("Poseidonia");
    other.ButtonOKClick();
    EXPECT_EQ(infos, std::vector<std::string>{"No state Atlantis"});
    EXPECT_EQ(Store.Table("PLACES").Rows.size(), rows);
}

// The first OK only puts the fields right and keeps the dialog open with nothing written, so the
// user sees the changed values; the second OK saves them.
TEST_F(SavePlaceTest, CoordinatesOutsideTheChartsRangeAreCorrectedFirst) {
    struct Case {
        const char *latDeg, *latMin, *lonDeg, *lonMin;
        const char *fixedLatDeg, *fixedLatMin, *fixedLonDeg, *fixedLonMin;
    };
    // At the limit the minutes must go to zero: 90 degrees 30 lies past the pole and becomes 90
    // 00, and 180 01 becomes 180 00. Below it each field is limited by itself, so -5 and 75 become
    // 0 and 59.
    const Case cases[] = {
        {"99", "10", "12", "34", "90", "00", "12", "34"},
        {"90", "30", "181", "00", "90", "00", "180", "00"},
        {"-5", "75", "180", "01", "0", "59", "180", "00"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a fresh name, because the town saved by the case before is now in the
        // atlas and would be refused.
        const std::string town = "Town" + std::to_string(++n);
        dlg->Edit1.SetText(town);
        dlg->BbEditZoneTime1Click();
        dlg->bbEditSummerTime1Click();
        dlg->Edit28.SetText(c.latDeg);
        dlg->Edit30.SetText(c.latMin);
        dlg->Edit34.SetText(c.lonDeg);
        dlg->Edit36.SetText(c.lonMin);
        // The dialog is reused, so the mrOk of the previous case has to be cleared or the next
        // check would fail.
        dlg->SetModalResult(mrNone);
        dlg->ButtonOKClick();
        EXPECT_EQ(dlg->ModalResult(), mrNone) << town;
        EXPECT_TRUE(Row(town).empty()) << town;
        EXPECT_EQ(dlg->Edit28.Text(), c.fixedLatDeg);
        EXPECT_EQ(dlg->Edit30.Text(), c.fixedLatMin);
        EXPECT_EQ(dlg->Edit34.Text(), c.fixedLonDeg);
        EXPECT_EQ(dlg->Edit36.Text(), c.fixedLonMin);
        dlg->ButtonOKClick();
        EXPECT_EQ(dlg->ModalResult(), mrOk) << town;
        EXPECT_FALSE(Row(town).empty()) << town;
    }
    TBitmap bmp;
    dlg->GrabImage(bmp);
    MaybeSavePng(bmp, "save_place");
}
