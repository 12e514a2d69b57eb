/*
 * Exercises the wheel window from its pure layout arithmetic up to mouse hits, drops, the name
 * switch, the background picture and the popup menu. Type 1 shows one wheel, type 2 two separate
 * wheels and type 7 both persons in one wheel with an outer and an inner ring. The tests call the
 * window's handlers directly and check what reaches the wheels, the name panels and the fake main
 * object, which records the selections and holds the charts and the setup. Sizes are set first,
 * since boxes, panels and ring hits depend on them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "platform/base/exceptions.h"

#include "astro/zovtypes.h"
#include "fake_main.h"
#include "platform/gui/bitmap.h"
#include "support/memory_tables.h"
#include "ui/charts/wheel_win.h"

namespace {

// A third person, unlike the Anna and Bela of the fake main object, so that a drop or a switch
// shows by name.
constexpr TBirth kCsilla{"Csilla", "Toth", "F", 1975.0302L, 6.45L, -1.00L, 47.41L, -17.38L};

TWheelBox BoxOf(const TControl& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }
// A panel spot lists the top before the left, the reverse of the wheel box above.
TPanelSpot SpotOf(const TControl& c) { return {c.Top(), c.Left()}; }

class WheelWinTest : public ::testing::Test {
protected:
    TFakeChartMain main;
    // Declared after main, which it refers to, so it is built later and destroyed earlier.
    std::unique_ptr<TWheelWin> win = std::make_unique<TWheelWin>(main);
    void Size(int w, int h) { win->SetBounds(0, 0, w, h); }
    void Save(const std::string& name) {
        TBitmap bmp;
        win->GrabImage(bmp);
        MaybeSavePng(bmp, name);
    }
    // Points 1..12 of the partner that the chart's point forms a synastry aspect with.
    std::set<int> AspectedBy(const THoroscope& own, const THoroscope& other, int point) {
        // Works out the expected marks from the charts alone, without the window. The tone "U"
        // stands for no aspect; in that case the partner's chart is asked for the same pair the
        // other way round, and a tone from either side counts. Points are numbered from 1 but
        // PointCode is indexed from 0.
        std::set<int> marks;
        for (int i = 1; i <= 12; ++i) {
            std::string tone = own.SynastryAspectTone(PointCode[point - 1], PointCode[i - 1]);
            if (tone == "U") tone = other.SynastryAspectTone(PointCode[i - 1], PointCode[point - 1]);
            if (tone != "U") marks.insert(i);
        }
        return marks;
    }
    // Only the first Count entries of Points are in use; the rest must not be compared.
    static std::set<int> Marked(const TWheelSelection& s) {
        return std::set<int>(s.Points.begin(), s.Points.begin() + s.Count);
    }
};

}  // namespace

TEST(WheelArrangement, ShapesGiveTheirArrangements) {
    struct Case {
        int type, w, h, margin;
        TWheelBox w1, w2;
        TPanelSpot p1, p2;
    };
    // Each panel starts 130 left of its wheel's right edge and 30 above its bottom. In the 400 x
    // 400 window the first wheel ends at 200, which gives left 70 and top 370. In the width of
    // 1001 the second wheel takes the odd pixel: it is 501 wide from 500, and its panel starts at
    // 1001 - 130 = 871.
    const Case cases[] = {
        // square: side by side
        {2, 400, 400, 0, {0, 0, 200, 400}, {200, 0, 200, 400}, {370, 70}, {370, 270}},
        // tall: stacked
        {2, 400, 600, 0, {0, 0, 400, 300}, {0, 300, 400, 300}, {270, 270}, {570, 270}},
        // wide
        {2, 900, 500, 0, {0, 0, 450, 500}, {450, 0, 450, 500}, {470, 320}, {470, 770}},
        // sides within 3:2, maximised, odd width
        {2, 1001, 800, 20, {0, 0, 500, 800}, {500, 0, 501, 800}, {770, 370}, {770, 871}},
        // one wheel
        {1, 300, 200, 0, {0, 0, 300, 200}, {}, {170, 170}, {}},
    };
    for (const Case& c : cases) {
        const TWheelArrangement a = ArrangeWheels(c.type, c.w, c.h, c.margin);
        EXPECT_EQ(a.Wheel1, c.w1) << c.w << "x" << c.h;
        EXPECT_EQ(a.Wheel2, c.w2) << c.w << "x" << c.h;
        EXPECT_EQ(a.Panel1, c.p1) << c.w << "x" << c.h;
        EXPECT_EQ(a.Panel2, c.p2) << c.w << "x" << c.h;
        if (c.type != 2) continue;
        // No overlap, and each name panel (120 x 25) inside its own wheel's box.
        const bool apart =
            a.Wheel1.Left + a.Wheel1.Width <= a.Wheel2.Left || a.Wheel1.Top + a.Wheel1.Height <= a.Wheel2.Top;
        // One direction is enough to test, because the first wheel is the left or the upper one.
        EXPECT_TRUE(apart) << c.w << "x" << c.h;
        for (auto [box, spot] : {std::pair{a.Wheel1, a.Panel1}, std::pair{a.Wheel2, a.Panel2}}) {
            EXPECT_GE(spot.Left, box.Left);
            EXPECT_GE(spot.Top, box.Top);
            EXPECT_LE(spot.Left + 120, box.Left + box.Width);
            EXPECT_LE(spot.Top + 25, box.Top + box.Height);
        }
    }
}

TEST_F(WheelWinTest, LayoutsPlaceWheelsAndOddTypesFallBackToTwo) {
    Size(900, 500);
    EXPECT_EQ(win->WheelType, 2);
    EXPECT_TRUE(main.aspectButton);
    // The window has to place its controls just where the free function says, so the boxes are
    // compared with its result and not with numbers.
    const TWheelArrangement a = ArrangeWheels(2, 900, 500, 0);
    EXPECT_EQ(BoxOf(win->Wheel(1)), a.Wheel1);
    EXPECT_EQ(BoxOf(win->Wheel(2)), a.Wheel2);
    EXPECT_EQ(SpotOf(win->Panel(2)), a.Panel2);
    EXPECT_EQ(win->Panel(1).Caption(), "Anna");
    Save("wheel_two_wide");

    win->SetWheelType(4);
    // An unsupported type is replaced by 2 no later than the layout, so the check comes after it.
    win->LayoutWheels();
    EXPECT_EQ(win->WheelType, 2);
    EXPECT_TRUE(win->Wheel(2).Visible());

    Size(500, 500);
    win->SetWheelType(7);
    // The bi-wheel draws both persons in the first wheel and hides the second. Chart 2 becomes
    // chart 1's partner, which the dual drawing relies on.
    EXPECT_FALSE(win->Wheel(2).Visible());
    EXPECT_TRUE(win->Wheel(1).DualMode());
    EXPECT_EQ(main.Chart(1)->Partner(), main.Chart(2));
    win->LayoutWheels();
    EXPECT_EQ(win->Panel(1).Caption(), "Outer: Anna");
    // Both panels stay in use with a single wheel, and their captions tell which ring is whose.
    EXPECT_EQ(win->Panel(2).Caption(), "Inner: Bela");
    Save("wheel_bi");

    Size(400, 400);
    win->SetWheelType(2);
    win->ChooseBackgroundColor();
    EXPECT_EQ(main.setup.WheelBackgroundColor, clYellow);
    Save("wheel_two_diagonal");

    win->SetWheelType(1);
    EXPECT_FALSE(win->Wheel(2).Visible());
    // A lone wheel takes the whole client area, whatever the earlier layouts left behind.
    EXPECT_EQ(BoxOf(win->Wheel(1)), (TWheelBox{0, 0, 400, 400}));
}

TEST_F(WheelWinTest, HitsSelectTopicsAndMarkAspectingPoints) {
    Size(900, 500);
    // Hits count from 1 and topics from 0: planet 1 is reported as "planet 0", and sign 4 further
    // down as "sign 3". An aspect's number is passed on unchanged.
    win->Wheel1MouseHit(&win->Wheel(1), htPlanet, 1);
    EXPECT_EQ(main.ActivePartner(), 1);
    EXPECT_EQ(main.selections.back(), "planet 0");
    // With two wheels the marks appear on the partner's wheel, at the points that aspect the one
    // hit.
    EXPECT_EQ(Marked(win->Wheel(2).OuterSelection()), AspectedBy(*main.Chart(1), *main.Chart(2), 1));
    EXPECT_EQ(win->LastHitKind, htPlanet);

    // aspects and cusps are not stored for replay
    win->Wheel1MouseHit(&win->Wheel(1), htCusp, 5);
    win->Wheel1MouseHit(&win->Wheel(1), htAspect, 3);
    EXPECT_EQ(main.selections.back(), "aspect 3");
    // Still the planet from the first hit, although a cusp and an aspect were hit since.
    EXPECT_EQ(win->LastHitKind, htPlanet);
    EXPECT_EQ(win->LastHitRef, 1);

    win->Wheel2MouseHit(&win->Wheel(2), htSign, 4);
    EXPECT_EQ(main.ActivePartner(), 2);
    EXPECT_EQ(main.selections.back(), "sign 3");

    // the bi-wheel: a planet on the inner ring is partner 2's
    win->SetWheelType(7);
    TWheel& w1 = win->Wheel(1);
    // Set by hand, since the hit handler is called without a real mouse position that would tell
    // the rings apart.
    w1.InnerRingHit = true;
    win->Wheel1MouseHit(&w1, htPlanet, 5);
    EXPECT_EQ(main.ActivePartner(), 2);
    // The planet hit is marked on its own inner ring and its aspecting points on the outer one.
    // The charts therefore change places in the expected set.
    EXPECT_TRUE(Marked(w1.InnerSelection()).count(5));
    EXPECT_EQ(Marked(w1.OuterSelection()), AspectedBy(*main.Chart(2), *main.Chart(1), 5));

    // one wheel: a right click stores the hit and selects nothing
    win->SetWheelType(1);
    main.selections.clear();
    // A right click arrives as two hits: htRMouse first, then the thing under the pointer, which
    // is the one that gets stored.
    win->Wheel1MouseHit(&w1, htRMouse, 0);
    win->Wheel1MouseHit(&w1, htHouse, 9);
    EXPECT_TRUE(main.selections.empty());
    EXPECT_FALSE(win->PopupRequested);
    EXPECT_EQ(win->LastHitKind, htHouse);
    EXPECT_EQ(win->LastHitRef, 9);
}

TEST_F(WheelWinTest, DroppedPersonLandsInTheRingsSlot) {
    Size(500, 500);
    win->SetWheelType(7);
    TWheel& w1 = win->Wheel(1);
    // The rings must have their sizes before a drop can be told to be inside or outside them, and
    // nothing has been painted yet.
    w1.Layout(Rect(0, 0, w1.Width(), w1.Height()));
    main.dragged = &kCsilla;
    TLabel namesList, other;
    main.namesList = &namesList;
    bool accept = false;
    // Only a drag that starts at the names list is accepted; any other control is turned away,
    // here and at the drop itself.
    w1.OnDragOver(&w1, &other, 0, 0, accept);
    EXPECT_FALSE(accept);
    w1.OnDragOver(&w1, &namesList, 0, 0, accept);
    EXPECT_TRUE(accept);
    // The centre lies within the inner ring, so a drop there replaces the second person.
    const int cx = w1.Width() / 2, cy = w1.Height() / 2;
    w1.OnDragDrop(&w1, &other, cx, cy);
    EXPECT_EQ(main.Chart(2)->FirstName(), "Bela");
    w1.OnDragDrop(&w1, &namesList, cx, cy);
    EXPECT_EQ(main.Chart(2)->FirstName(), "Csilla");
    EXPECT_EQ(main.Chart(1)->FirstName(), "Anna");
    EXPECT_EQ(win->Panel(2).Caption(), "Inner: Csilla");
    // Three pixels from the left edge is outside the inner ring, so the same dragged person now
    // replaces the first one.
    win->DropPerson(1, 3, cy);
    EXPECT_EQ(main.Chart(1)->FirstName(), "Csilla");
    EXPECT_TRUE(main.Chart(1)->Active());
}

TEST_F(WheelWinTest, SwitchNamesKeepsEveryLoadedPerson) {
    TMemoryStore store;
    // The declaration order matters: the main object keeps a bare pointer to the names table, and
    // the window refers to the main object, so each is destroyed before what it uses.
    store.AddTable("CurrNAME", {"FirstName", "LastName"}, "");
    for (const TBirth& b : {kAnna, kBela, kCsilla}) store.AddRow("CurrNAME", {b.FirstName, b.LastName});
    auto names = store.CreateTable();
    names->SetTableName("CurrNAME");
    names->SetActive(true);
    TFakeChartMain three(3);
    // The third chart is filled to match the third table row.
    TFakeChartMain::Fill(*three.Chart(3), kCsilla);
    three.currentNames = names.get();
    TWheelWin w(three);
    // Charts and table rows must change together, or the list of names would no longer match the
    // slots.
    w.SwitchNames();
    EXPECT_EQ(three.Chart(1)->FirstName(), "Bela");
    EXPECT_EQ(three.Chart(2)->FirstName(), "Anna");
    EXPECT_TRUE(three.Chart(1)->Active());
    // The first two rows trade places and the third stays where it was.
    const std::vector<std::vector<std::string>> rows = {
        {"Bela", "Szabo"}, {"Anna", "Kovacs"}, {"Csilla", "Toth"}};
    EXPECT_EQ(store.Table("CurrNAME").Rows, rows);
}

TEST_F(WheelWinTest, BackgroundPictureComesAndGoes) {
    Size(450, 400);
    const std::string file = ::testing::TempDir() + "chart_background.bmp";
    TBitmap picture(60, 40);
    picture.Canvas().Brush.Color = clTeal;
    picture.Canvas().FillRect(Rect(0, 0, 60, 40));
    ASSERT_TRUE(picture.SaveToFile(file));
    // A failed load throws before anything is changed: no image is kept and the setup does not
    // remember the name.
    EXPECT_THROW(win->LoadPicture(file + ".missing"), EFOpenError);
    EXPECT_EQ(win->BackgroundImage, nullptr);
    EXPECT_TRUE(main.setup.GetPictureFile().empty());
    win->LoadPicture(file);
    // The remove item is visible only while there is a picture to remove.
    EXPECT_TRUE(win->MenuItem(TWheelWin::miRemovePicture).Visible());
    EXPECT_EQ(main.setup.GetPictureFile(), file);
    Save("wheel_picture");
    win->RemovePicture();
    EXPECT_FALSE(win->MenuItem(TWheelWin::miRemovePicture).Visible());
    EXPECT_TRUE(main.setup.GetPictureFile().empty());
    // The picture is removed from the window first, then the temporary file is deleted.
    std::remove(file.c_str());
}

TEST_F(WheelWinTest, PopupItemsSwitchLayoutAndDrawing) {
    Size(500, 500);
    EXPECT_EQ(win->MenuItem(TWheelWin::miBiWheel).Caption(), "Two wheels");
    // One item toggles between types 2 and 7, and its caption changes with the type. Clicking the
    // item and calling the handler with its id have the same effect.
    win->MenuItem(TWheelWin::miBiWheel).Click();
    EXPECT_EQ(win->WheelType, 7);
    EXPECT_EQ(win->MenuItem(TWheelWin::miBiWheel).Caption(), "Twin wheel");
    win->MenuItemClick(TWheelWin::miBiWheel);
    EXPECT_EQ(win->WheelType, 2);
    EXPECT_EQ(win->MenuItem(TWheelWin::miBiWheel).Caption(), "Two wheels");

    // The tag follows the colour mode, 258 in colour and 257 in black and white, and the mode
    // reaches the second wheel as well as the setup.
    EXPECT_EQ(win->MenuItem(TWheelWin::miColorMode).Tag, 258);
    win->MenuItemClick(TWheelWin::miColorMode);
    EXPECT_TRUE(main.setup.WheelBW);
    EXPECT_TRUE(win->Wheel(2).BW());
    EXPECT_EQ(win->MenuItem(TWheelWin::miColorMode).Tag, 257);

    // The check mark runs opposite to the setting: the click clears it while UseMemory and the
    // wheel's off-screen drawing go on.
    EXPECT_TRUE(win->MenuItem(TWheelWin::miUseMemory).Checked());
    win->MenuItemClick(TWheelWin::miUseMemory);
    EXPECT_TRUE(win->Wheel(1).OffScreen());
    EXPECT_TRUE(main.setup.UseMemory);
    EXPECT_FALSE(win->MenuItem(TWheelWin::miUseMemory).Checked());

    // With two wheels the right button alone is enough to request the popup; no second hit is
    // needed.
    win->Wheel1MouseHit(&win->Wheel(1), htRMouse, 0);
    EXPECT_TRUE(win->PopupRequested);
}
