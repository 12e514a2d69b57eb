/*
 * Drives the cursor, edit-field and control-layout helpers against real forms and controls and
 * checks what the user would see: cursor, text, focus, beeps, positions and tab orders. The screen
 * cursor, the busy-cursor hooks and the beep handler are shared by the whole test program, so the
 * tests that set them put them back before they end. The edit tests share a fixture with a shown
 * form, and most cases run from tables whose rows state the input and the expected outcome.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "astro/busy_cursor.h"
#include "astro/draw/display_helpers.h"
#include "astro/language_texts.h"
#include "platform/gui/forms.h"
#include "platform/gui/std_controls.h"

namespace {

TEST(DisplayHelpers, HourglassReturnsThePreviousCursor) {
    // A cursor other than the default, so a helper that simply answered crDefault would fail.
    SetScreenCursor(crHandPoint);
    EXPECT_EQ(ShowHourglass(), crHandPoint);
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    SetScreenCursor(crDefault);
}

TEST(DisplayHelpers, ChartCalculationShowsTheHourglassOnTheScreen) {
    InstallChartBusyCursor();
    SetScreenCursor(crHandPoint);
    {
        // The block sets the lifetime of this object: its constructor must bring the hourglass,
        // and its destructor must restore the hand that the check after the block expects.
        TBusyCursor busy;
        EXPECT_EQ(ScreenCursor(), crHourGlass);
    }
    EXPECT_EQ(ScreenCursor(), crHandPoint);
    SetScreenCursor(crDefault);
    // The hooks would otherwise stay installed for the tests that run later.
    SetBusyCursorHooks(nullptr, nullptr);
}

// Direction letters of a language whose letters differ from the English ones.
class Letters : public TLanguageTexts {
public:
    // Latitude uses ids 168 and 169, longitude 170 and 171; any other id gives an empty text. "Ny"
    // has two characters and "É" is not ASCII, so code comparing a single byte would fail here.
    std::string GetText(int id) const override {
        static const std::map<int, std::string> texts = {{168, "D"}, {169, "É"}, {170, "Ny"}, {171, "K"}};
        auto it = texts.find(id);
        return it == texts.end() ? "" : it->second;
    }
    std::string Country() const override { return "HU"; }
};

// A shown form with an edit under test and a second edit holding the focus;
// beeps are counted.
class EditHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures this fixture, so it must not outlive it; TearDown removes it.
        SetBeepHandler([this](unsigned type) {
            EXPECT_EQ(type, 0u);
            ++beeps;
        });
        edit = new TEdit;
        edit->SetParent(&form);
        other = new TEdit;
        other->SetBounds(0, 30, 100, 22);
        other->SetParent(&form);
        form.Show();
        // The focus starts away from the edit under test, which makes a move to it visible.
        other->SetFocus();
    }
    void TearDown() override { SetBeepHandler(nullptr); }

    TForm form;
    TEdit* edit = nullptr;
    TEdit* other = nullptr;
    int beeps = 0;
    Letters language;
};

TEST_F(EditHelpers, ClampEditValueKeepsTheEditWithinItsLimits) {
    struct Case {
        const char* text;
        int min, max;
        bool result;
        const char* shown;
        bool warned;  // beep and focus
    };
    // True means the text was accepted as it stands. An empty text is refused but left alone,
    // without a beep. "12a" behaves like 0: below the minimum of 1 it becomes "1", but within
    // 0..100 it is accepted unchanged.
    const Case cases[] = {
        {"150", 1, 100, false, "100", true}, {"0", 1, 100, false, "1", true},
        {"-7", -5, 5, false, "-5", true},    {"100", 1, 100, true, "100", false},
        {"1", 1, 100, true, "1", false},     {"", 1, 100, false, "", false},
        {"12a", 1, 100, false, "1", true},   {"12a", 0, 100, true, "12a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.min) + ".." + std::to_string(c.max));
        // A clamped case moves the focus to the edit, so it is taken back before each case;
        // otherwise the next unwarned one would find it still there.
        other->SetFocus();
        beeps = 0;
        edit->SetText(c.text);
        EXPECT_EQ(ClampEditValue(*edit, c.min, c.max), c.result);
        EXPECT_EQ(edit->Text(), c.shown);
        EXPECT_EQ(beeps, c.warned ? 1 : 0);
        EXPECT_EQ(edit->Focused(), c.warned);
    }
}

TEST_F(EditHelpers, ClampEditValueInAHiddenWindowClampsWithoutTakingTheFocus) {
    // This form is never shown, so its edit cannot take the focus; the clamping and the single
    // beep must still happen.
    TForm hidden;
    auto* lonely = new TEdit;
    lonely->SetParent(&hidden);
    lonely->SetText("150");
    EXPECT_FALSE(ClampEditValue(*lonely, 1, 100));
    EXPECT_EQ(lonely->Text(), "100");
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(lonely->Focused());
    EXPECT_TRUE(other->Focused());
}

TEST_F(EditHelpers, DirectionLettersToggleAndAreChecked) {
    using Helper = void (*)(TEdit&, const TLanguageTexts&);
    struct Case {
        Helper helper;
        const char* name;
        const char* before;
        const char* after;
        bool beep;
    };
    // The second letter of each pair is the fallback: toggling turns "É" into "D" and everything
    // else into "É", so "x" and an empty text both give "É". Checking keeps either valid letter,
    // and replaces others with the fallback and a beep; case matters, as "d" is refused.
    const Case cases[] = {
        {ToggleLatitudeLetter, "toggle latitude", "D", "É", false},
        {ToggleLatitudeLetter, "toggle latitude", "É", "D", false},
        {ToggleLatitudeLetter, "toggle latitude", "x", "É", false},
        {ToggleLatitudeLetter, "toggle latitude", "", "É", false},
        {ToggleLongitudeLetter, "toggle longitude", "Ny", "K", false},
        {ToggleLongitudeLetter, "toggle longitude", "K", "Ny", false},
        {ToggleLongitudeLetter, "toggle longitude", "É", "K", false},
        {CheckLatitudeLetter, "check latitude", "D", "D", false},
        {CheckLatitudeLetter, "check latitude", "É", "É", false},
        {CheckLatitudeLetter, "check latitude", "d", "É", true},
        {CheckLatitudeLetter, "check latitude", "", "É", true},
        {CheckLongitudeLetter, "check longitude", "Ny", "Ny", false},
        {CheckLongitudeLetter, "check longitude", "K", "K", false},
        {CheckLongitudeLetter, "check longitude", "D", "K", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of '" + c.before + "'");
        beeps = 0;
        edit->SetText(c.before);
        c.helper(*edit, language);
        EXPECT_EQ(edit->Text(), c.after);
        EXPECT_EQ(beeps, c.beep ? 1 : 0);
    }
}

// A control of the chart kind: it has no text to clear.
class Plain : public TGraphicControl {};

TEST(DisplayHelpers, ClearControlTextsEmptiesOnlyTextItemsOfTextControls) {
    TForm form;
    auto* edit = new TEdit;
    auto* label = new TLabel;
    auto* button = new TButton;
    auto* otherKind = new TEdit;
    auto* pastLast = new TLabel;
    // The casts give the braced list one element type, without which the loop would not compile.
    for (TControl* c :
         {static_cast<TControl*>(edit), static_cast<TControl*>(label), static_cast<TControl*>(button),
          static_cast<TControl*>(otherKind), static_cast<TControl*>(pastLast)})
        c->SetParent(&form);
    edit->SetText("e");
    label->SetCaption("l");
    button->SetCaption("b");
    otherKind->SetText("o");
    pastLast->SetCaption("p");
    auto* plain = new Plain;
    plain->SetParent(&form);

    // The order matters, as the calls below pass a last index: the button is at 5 and pastLast at
    // 6. The plain control and the null entry must be passed over, and otherKind keeps its text
    // because its item kind is 3.
    const std::vector<TControlItem> items = {
        {edit, ckTextItem},  {plain, ckTextItem},  {nullptr, ckTextItem}, {otherKind, 3},
        {label, ckTextItem}, {button, ckTextItem}, {pastLast, ckTextItem}};
    // The last index is inclusive: the button at 5 is cleared, pastLast at 6 is not.
    ClearControlTexts(items, 5);
    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(label->Caption(), "");
    EXPECT_EQ(button->Caption(), "");
    EXPECT_EQ(otherKind->Text(), "o");
    EXPECT_EQ(pastLast->Caption(), "p");

    ClearControlTexts(items, 100);  // a last index past the list stops at its end
    EXPECT_EQ(pastLast->Caption(), "");
    ClearControlTexts({}, 3);
}

TEST(DisplayHelpers, SwapControlsExchangesPlacesAndTabOrders) {
    TForm form;
    auto* a = new TEdit;
    auto* between = new TEdit;
    auto* b = new TEdit;
    auto* label = new TLabel;
    // The order of parenting gives the edits tab orders 0, 1 and 2.
    for (TControl* c : {static_cast<TControl*>(a), static_cast<TControl*>(between), static_cast<TControl*>(b),
                        static_cast<TControl*>(label)})
        c->SetParent(&form);

    // One row: a at 10 (20 wide), b at 50 (30 wide), a gap of 20 between them.
    a->SetBounds(10, 5, 20, 22);
    b->SetBounds(50, 5, 30, 22);
    // The pair keeps its outer edges and its gap: b moves to 10 and ends at 40, and a starts 20
    // further on at 60, ending at 80 where b ended before.
    SwapControls(*a, *b);
    EXPECT_EQ(b->Left(), 10);
    EXPECT_EQ(a->Left(), 60);
    EXPECT_EQ(a->Top(), 5);
    EXPECT_EQ(a->TabOrder(), 2);
    EXPECT_EQ(b->TabOrder(), 0);
    EXPECT_EQ(between->TabOrder(), 1);
    SwapControls(*a, *b);  // the right one first: back to where they were
    EXPECT_EQ(a->Left(), 10);
    EXPECT_EQ(b->Left(), 50);
    EXPECT_EQ(a->TabOrder(), 0);
    EXPECT_EQ(b->TabOrder(), 2);

    // Different rows: the tops change places, the lefts stay.
    b->SetBounds(70, 40, 30, 22);
    SwapControls(*a, *b);
    EXPECT_EQ(a->Top(), 40);
    EXPECT_EQ(b->Top(), 5);
    EXPECT_EQ(a->Left(), 10);
    EXPECT_EQ(b->Left(), 70);

    // A label has no tab order: only the places change.
    label->SetBounds(200, 40, 50, 17);
    SwapControls(*label, *between);
    // The edit was never given bounds, so its top of 0 is what the label receives.
    EXPECT_EQ(label->Top(), 0);
    EXPECT_EQ(between->Top(), 40);
    EXPECT_EQ(between->TabOrder(), 1);
}

}  // namespace
