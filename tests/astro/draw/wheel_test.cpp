/*
 * Builds charts and wheels, drives them through layout, mouse presses, selection and blinking, and
 * compares the results with expected hits, geometry, pixel counts and chart links. The two
 * fixtures lay the wheel out at 800 by 800 before a test reads marks, cusps or aspect lines,
 * because press positions are worked out from that geometry. Presses come back through OnMouseHit,
 * which appends to a list the test then compares in order. Tests on drawing grab the screen
 * picture before and after a step and count pixels inside a glyph's box. The WheelLayout tests use
 * bare wheels, with charts only where rotation or the link between chart and wheel matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "astro/draw/wheel.h"
#include "astro/horoscope_error.h"
#include "draw_fixture.h"

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

// One OnMouseHit call kept as a value. The defaulted comparison lets whole vectors be compared, so
// a missing, extra or misplaced event fails too. ref is 0 for hits such as htRMouse that name no
// numbered element.
struct Hit {
    TWheelHitType type;
    int ref;
    friend bool operator==(const Hit&, const Hit&) = default;
};

class WheelTest : public ::testing::Test {
protected:
    void SetUp() override {
        chart = MakeChart(kAnna);
        wheel.SetBounds(0, 0, 800, 800);
        wheel.SetHoroscope(chart.get());
        wheel.SetShowAspects(true);
        wheel.Layout(wheel.ClientRect());
        wheel.OnMouseHit = [this](TWheel*, TWheelHitType t, int ref) { hits.push_back({t, ref}); };
    }
    // Clears the list first, so the result holds only the events of this one click, press and
    // release together.
    std::vector<Hit> Press(TPoint p, TMouseButton b = mbLeft) {
        hits.clear();
        wheel.MousePress(b, b == mbLeft ? ssLeft : ssRight, p.X, p.Y);
        wheel.MouseRelease(b, 0, p.X, p.Y);
        return hits;
    }
    // r is a fraction of 400, half the side of the wheel, and t runs counterclockwise from the
    // right. Screen Y grows downwards, hence the minus: Polar(0.80, 0) lies 320 pixels right of
    // the centre.
    TPoint Polar(long double r, long double t) const {
        TPoint c = wheel.Centre();
        return Point(int(c.X + r * 400 * std::cos(t)), int(c.Y - r * 400 * std::sin(t)));
    }
    // Declared before the wheel, so it is destroyed after it and the wheel never outlives its
    // chart at the end of a test.
    std::unique_ptr<THoroscope> chart;
    TWheel wheel;
    std::vector<Hit> hits;
};

TEST_F(WheelTest, PressesHitTheElementUnderTheCursor) {
    // A spot on cusp 2's line in the point ring, away from every glyph.
    long double cusp2 = wheel.CuspAngle(2) + wheel.Rotation();
    TPoint onCusp = Polar(0.80L, cusp2);
    // The midpoint is cut to whole pixels and may lie slightly off the line; the hit tolerance of
    // 1.5 pixels absorbs that.
    const TAspectLine& a = wheel.AspectLine(1);
    TPoint onAspect = Point((a.P1.X + a.P2.X) / 2, (a.P1.Y + a.P2.Y) / 2);
    // The middle of house 5, between the inner circle and the grey ring.
    TPoint inHouse = Polar(0.425L, (wheel.CuspAngle(5) + wheel.CuspAngle(6)) / 2);
    // At radius 0.87 * 400 = 348 pixels, 0.04 rad is about 14 pixels along the circle and 0.06
    // about 21, so the 0 Aries mark must stop answering between the two.
    long double zero = wheel.SignStart(1) + wheel.Rotation();
    // The axis points lie 375 pixels from the centre, outside the rim at 0.915 * 400 = 366.
    struct Case {
        const char* what;
        TPoint at;
        Hit expected;
    } cases[] = {
        {"Sun glyph", wheel.Mark(1).Centre, {htPlanet, 1}},
        {"Saturn glyph", wheel.Mark(7).Centre, {htPlanet, 7}},
        {"sign Leo", wheel.SignSector(5).Centre, {htSign, 5}},
        {"house 5", inHouse, {htHouse, 5}},
        {"cusp 2", onCusp, {htCusp, 2}},
        {"cusp 8, opposite side", Polar(0.80L, cusp2 + kPi), {htCusp, 8}},
        {"aspect 1", onAspect, {htAspect, 1}},
        {"axis 1 beyond the rim", Point(wheel.Centre().X - 375, wheel.Centre().Y), {htAxis, 1}},
        {"axis 3 beyond the rim", Point(wheel.Centre().X + 375, wheel.Centre().Y), {htAxis, 3}},
        {"0 Aries", Polar(0.87L, zero + 0.04L), {htZeroAries, 0}},
        {"Aries past the mark", Polar(0.87L, zero + 0.06L), {htSign, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Hit> got = Press(c.at);
        // An assertion, not an expectation, because got[0] below must not be read from an empty
        // list.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.expected);
    }
}

TEST_F(WheelTest, RightButtonRaisesOnlyItsOwnEventAfterClearingTheSelection) {
    wheel.SelectElement(false, htSign, 3);
    ASSERT_TRUE(wheel.Blinking());
    // The press lands on the Sun glyph, yet no htPlanet may come with the htRMouse.
    EXPECT_EQ(Press(wheel.Mark(1).Centre, mbRight), (std::vector<Hit>{{htRMouse, 0}}));
    EXPECT_FALSE(wheel.Blinking());
    EXPECT_EQ(wheel.SelectedSign(), -1);
}

TEST_F(WheelTest, AspectLinesHitOnlyCloserThanOneAndAHalfPixels) {
    // A horizontal line through the centre stands for the aspect line's test.
    const TAspectLine& a = wheel.AspectLine(1);
    TPoint mid = Point((a.P1.X + a.P2.X) / 2, (a.P1.Y + a.P2.Y) / 2);
    // A and B are used as a unit normal, so this is the distance in pixels without any division.
    long double dist = std::fabs(a.A * mid.X + a.B * mid.Y + a.C);
    ASSERT_LT(dist, 1.5L);
    // Walk away from the line along its normal until the distance passes 1.5.
    TPoint far = mid;
    // Rounding to whole pixels makes the steps uneven, so the distance is measured again at each
    // one.
    for (int k = 1; k < 10; ++k) {
        far = Point(mid.X + int(std::lround(a.A * k)), mid.Y + int(std::lround(a.B * k)));
        if (std::fabs(a.A * far.X + a.B * far.Y + a.C) >= 1.5L) break;
    }
    // Another aspect line may pass through the point reached. A hit there would be right, so the
    // expectation is dropped in that case.
    bool otherLineNear = false;
    for (int k = 1; k <= wheel.AspectLineCount(); ++k) {
        const TAspectLine& l = wheel.AspectLine(k);
        otherLineNear |= std::fabs(l.A * far.X + l.B * far.Y + l.C) < 1.5L;
    }
    if (!otherLineNear) { EXPECT_TRUE(Press(far).empty()); }
    // Hidden aspects: a press in the centre raises nothing and starts no blinking.
    wheel.SetShowAspects(false);
    EXPECT_TRUE(Press(mid).empty());
    EXPECT_FALSE(wheel.Blinking());
}

TEST_F(WheelTest, SelectedElementBlinksOnTheScreenPicture) {
    TBitmap before, on, off;
    wheel.GrabImage(before);
    Press(wheel.Mark(1).Centre);
    ASSERT_TRUE(wheel.Blinking());
    EXPECT_EQ(wheel.OuterSelection().Count, 1);
    // The list index starts at 0, but the entry is the planet's own number, 1 for the Sun.
    EXPECT_EQ(wheel.OuterSelection().Points[0], 1);
    wheel.GrabImage(on);
    TPoint sun = wheel.Mark(1).Centre;
    // Pixels are counted only in the glyph's box, so changes elsewhere in the picture have no say.
    int s = wheel.PointGlyphSize() / 2;
    TRect box{sun.X - s, sun.Y - s, sun.X + s, sun.Y + s};
    // Phase on: the glyph is black instead of blue.
    EXPECT_GT(CountColour(on, box, clBlack), CountColour(before, box, clBlack));
    // The tick is called by hand, which flips the phase without waiting for a clock.
    wheel.BlinkTimer();
    wheel.GrabImage(off);
    EXPECT_FALSE(wheel.BlinkPhase());
    EXPECT_GT(CountColour(off, box, clWhite), CountColour(on, box, clWhite));
    // The next press ends the blinking and puts the glyph back in its own colour.
    wheel.SetBlinking(false);
    TBitmap after;
    wheel.GrabImage(after);
    EXPECT_GT(CountColour(after, box, clBlue), 0);
}

TEST_F(WheelTest, BlinkingAfterAPictureDrawsNothingOutOfPlace) {
    TBitmap before;
    wheel.GrabImage(before);
    wheel.SelectElement(false, htPlanet, 1);
    // Drawing the picture lays the wheel out at another size and moves its marks. The next tick
    // must return to the window's layout, or the Sun would be painted at the picture's position.
    DrawInto(wheel.Picture(), 500, 300);
    TPoint elsewhere = wheel.Mark(1).Centre;  // where the picture put the Sun
    int s = wheel.PointGlyphSize() / 2;
    wheel.BlinkTimer();
    TBitmap after;
    wheel.GrabImage(after);
    EXPECT_EQ(wheel.LayoutRect(), wheel.ClientRect());
    int changed = 0;
    for (int y = elsewhere.Y - s; y < elsewhere.Y + s; ++y)
        for (int x = elsewhere.X - s; x < elsewhere.X + s; ++x)
            changed += before.Pixel(x, y) != after.Pixel(x, y);
    EXPECT_EQ(changed, 0);
    // A press hits what the screen shows.
    TPoint sun = wheel.Mark(1).Centre;
    wheel.SetBlinking(false);
    // Moves the layout away once more; sun was read before this, while the marks stood where the
    // screen shows them.
    DrawInto(wheel.Picture(), 500, 300);
    EXPECT_EQ(Press(sun), (std::vector<Hit>{{htPlanet, 1}}));
}

TEST_F(WheelTest, AChartThatGoesLeavesAnEmptyWheel) {
    chart.reset();
    EXPECT_EQ(wheel.Horoscope(), nullptr);
    // Repaint and the press carry no expectation: the test passes if neither touches the destroyed
    // chart.
    wheel.Repaint();
    Press(Polar(0.9L, 0));  // reaches no chart that has gone
}

TEST_F(WheelTest, SelectionListsStopAtTheirSize) {
    // The numbers cycle through 1 to 12, so later calls repeat points already selected.
    for (int k = 0; k < 40; ++k) wheel.SelectElement(false, htPlanet, 1 + k % 12);
    EXPECT_LE(wheel.OuterSelection().Count, 13);
    wheel.SelectElement(true, htHouse, 4);
    EXPECT_EQ(wheel.OuterSelection().Count, 0);
    EXPECT_EQ(wheel.OuterSelection().House, 4);
}

TEST(WheelLayout, ViewportIsTheCentredSquare) {
    TWheel w;
    w.Layout(Rect(0, 0, 100, 60));
    EXPECT_EQ(w.Centre(), Point(50, 30));
    // Half the square is 30 and 0.915 * 30 = 27.45. The expected edges lie 28 pixels from the
    // centre, so the rectangle encloses the exact circle.
    EXPECT_EQ(w.CircleSquare(wcRim), Rect(22, 2, 78, 58));  // 0.915 of the 60-pixel square
    w.Layout(Rect(0, 0, 101, 101));
    EXPECT_EQ(w.Centre(), Point(50, 50));
}

TEST(WheelLayout, DualModeNeedsARelationWheel) {
    TWheel w;
    try {
        w.SetDualMode(true);
        FAIL();
    } catch (const EHoroscopeException& e) {
        EXPECT_STREQ(e.what(), "Cannot set Dual Mode active when RelationWheel property is nil!");
    }
    // The refused call must leave the mode as it was.
    EXPECT_FALSE(w.DualMode());
}

TEST(WheelLayout, ZeroAriesTurnsTheZodiacAndBack) {
    auto chart = MakeChart(kAnna);
    TWheel w;
    w.SetHoroscope(chart.get());
    w.SetZeroAries(true);
    // Pi is the left end of the horizontal, so 0 Aries sits there.
    EXPECT_NEAR(double(w.SignStart(1) + w.Rotation()), double(kPi), 1e-5);
    w.SetZeroAries(false);
    // Compared exactly: turning back must give a plain zero, not a rounding remainder.
    EXPECT_EQ(w.Rotation(), 0);
}

TEST(WheelLayout, ChartsForgetWheelsThatLeftThem) {
    auto a = MakeChart(kAnna), b = MakeChart(kBela);
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto first = std::make_unique<TWheel>();
    first->SetHoroscope(a.get());
    EXPECT_EQ(a->Wheel(), first.get());
    first->SetHoroscope(b.get());
    EXPECT_EQ(a->Wheel(), nullptr);  // a later recalculation of a reaches no wheel
    // A second wheel takes b: destroying the first leaves b's link to the second.
    TWheel second;
    second.SetHoroscope(b.get());
    first.reset();
    EXPECT_EQ(b->Wheel(), &second);
    b->SetBirthTime(9.00L);  // recalculates and redraws through the link
    EXPECT_EQ(b->Wheel(), &second);
}

class DualWheelTest : public ::testing::Test {
protected:
    // RelationWheel is set before SetDualMode, which raises without one. Layout follows, so that
    // the geometry is that of dual mode.
    void SetUp() override {
        a = MakeChart(kAnna);
        b = MakeChart(kBela);
        LinkCouple(*a, *b);
        outer.SetBounds(0, 0, 800, 800);
        outer.SetHoroscope(a.get());
        inner.SetHoroscope(b.get());
        outer.RelationWheel = &inner;
        inner.RelationWheel = &outer;
        outer.SetDualMode(true);
        outer.Layout(outer.ClientRect());
        outer.OnMouseHit = [this](TWheel*, TWheelHitType t, int ref) { hits.push_back({t, ref}); };
    }
    std::unique_ptr<THoroscope> a, b;
    TWheel outer, inner;
    std::vector<Hit> hits;
};

TEST_F(DualWheelTest, InnerGlyphPressRaisesPlanetThenLeftMouse) {
    TPoint p = outer.RelationMark(4).Centre;
    // Only a press, no release, so both events come from the press itself.
    outer.MousePress(mbLeft, ssLeft, p.X, p.Y);
    EXPECT_EQ(hits, (std::vector<Hit>{{htPlanet, 4}, {htLMouse, 0}}));
    EXPECT_TRUE(outer.InnerRingHit);
    EXPECT_EQ(outer.RingAt(p.X, p.Y), 2);
    hits.clear();
    TPoint q = outer.Mark(2).Centre;
    outer.MousePress(mbLeft, ssLeft, q.X, q.Y);
    EXPECT_EQ(hits, (std::vector<Hit>{{htPlanet, 2}, {htLMouse, 0}}));
    // The flag must be cleared by a press on the outer ring, not left over from the press before.
    EXPECT_FALSE(outer.InnerRingHit);
    EXPECT_EQ(outer.RingAt(q.X, q.Y), 1);
}

TEST_F(DualWheelTest, HouseRingIsTestedInDualModeToo) {
    // The 0.45 square is laid out in dual mode as well, so the house ring answers.
    EXPECT_GT(outer.CircleSquare(wc045).Width(), outer.CircleSquare(wcInner).Width());
    TPoint c = outer.Centre();
    long double t = (outer.CuspAngle(3) + outer.CuspAngle(4)) / 2;
    // 0.42 * 400 = 168 pixels from the centre, just inside the 0.45 circle at 180.
    TPoint p = Point(int(c.X + 0.42 * 400 * std::cos(t)), int(c.Y - 0.42 * 400 * std::sin(t)));
    outer.MousePress(mbLeft, ssLeft, p.X, p.Y);
    ASSERT_FALSE(hits.empty());
    // Only the first event is compared, since others may follow it.
    EXPECT_EQ(hits[0], (Hit{htHouse, 3}));
}

TEST_F(DualWheelTest, NoAspectLinesWithARelationWheel) {
    outer.SetShowAspects(true);
    // The setter raises nothing; the refusal shows only in what the getter answers.
    EXPECT_FALSE(outer.ShowAspects());
}

}  // namespace
