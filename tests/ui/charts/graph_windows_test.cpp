/*
 * Clicks through the compatibility and element graphs, the text window they open and the wheel
 * view that holds them, all on a fake main window. A test stores texts under the codes it expects,
 * queues a script that will answer the modal text window, and then calls the click handler. The
 * script copies what the window showed into a record and closes it, so the checks run after the
 * click returns. Clicks that find no text are checked through the main window's log instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>

#include "fake_main.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/form_scaling.h"
#include "ui/charts/chart_codes.h"
#include "ui/charts/graph_windows.h"
#include "ui/charts/wheel_view.h"
#include "ui/charts/wheel_win.h"

namespace {

// Someone other than the partner in chart 2, so a drop shows up as a changed first name. Static
// storage keeps the pointer in main.dragged valid.
constexpr TBirth kCsilla{"Csilla", "Toth", "F", 1975.0302L, 6.45L, -1.00L, 47.41L, -17.38L};

// Count adds up over all captured windows of a test, while the other fields hold the latest one. A
// progress of -1 means that the meter was not visible.
struct TShown {
    int count = 0;
    std::string title, text;
    bool keyword = false, meter = false, video = false;
    int width = 0, height = 0, progress = -1;
};

// Answers the next text window and keeps what it showed.
void CaptureTextWindow(TShown& shown) {
    // Must be queued before the click that opens the window. It keeps a reference to shown, which
    // therefore has to outlive it, and the cast throws if some other dialog comes up.
    PushModalScript([&shown](TDialogForm& f) {
        auto& w = dynamic_cast<TfrmInterp&>(f);
        ++shown.count;
        shown.title = w.Edit3.Text();
        shown.text = w.Text();
        shown.keyword = w.ShowKeyword;
        shown.meter = w.ShowMeter;
        shown.video = w.ShowVideo;
        shown.width = w.Width();
        shown.height = w.Height();
        shown.progress = w.AspectMeter1.Visible() ? w.AspectMeter1.Progress() : -1;
        TBitmap bmp;
        w.GrabImage(bmp);
        // Static, so the picture numbers run on through the whole test program and no test
        // overwrites another's pictures.
        static int shots = 0;
        MaybeSavePng(bmp, "text_window_" + std::to_string(++shots));
        // Ends the modal loop; without a result the click would not return to the test.
        f.SetModalResult(mrOk);
    });
}

void SavePng(TControl& c, const std::string& name) {
    TBitmap bmp;
    c.GrabImage(bmp);
    MaybeSavePng(bmp, name);
}

}  // namespace

TEST(InterpTextWindow, TakesEightyPercentOfTheMainArea) {
    // The second argument comes off after the percentage: 700 x 0.8 = 560, less 30 is 530.
    // Fractions are cut, not rounded: 601 x 0.8 = 480.8 gives 480.
    const TSize a = InterpWindowSize(Rect(0, 0, 1000, 700), 30),
                b = InterpWindowSize(Rect(0, 0, 799, 601), 0);
    EXPECT_EQ(a.cx, 800);
    EXPECT_EQ(a.cy, 530);
    EXPECT_EQ(b.cx, 639);
    EXPECT_EQ(b.cy, 480);
}

class CompGraphTest : public ::testing::Test {
protected:
    // Scripts are cleared before and after each test, so one that was queued but not used cannot
    // answer a dialog of the next test.
    CompGraphTest() { ClearModalScripts(); }
    ~CompGraphTest() override { ClearModalScripts(); }
    TFakeChartMain main;
    TShown shown;
};

TEST_F(CompGraphTest, OverallBarsShowTheirScoreTexts) {
    TCompGraph graph(main);
    EXPECT_EQ(CompGraphWin(), &graph);
    graph.SetBounds(0, 0, 600, 500);
    const std::string code = OverallScoreCode('P', graph.Compatibility1.OverallHarmonyPercent());
    // An out-of-range percentage gives an empty code, and the text would then be stored under a
    // key that stands for no score.
    ASSERT_FALSE(code.empty());
    main.texts[code] = {"Harmony", "Your harmony"};
    CaptureTextWindow(shown);
    graph.BarClick(1, 0, 0, "Harmony", {});
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.title, "Harmony");
    EXPECT_FALSE(shown.keyword);
    EXPECT_EQ(shown.progress, -1);
    // 640 is 80 percent of the fake main window's client width of 800.
    EXPECT_EQ(shown.width, std::lround(640 * DesktopFontScale().X));  // grown with the dialog font

    // a click that gives no code shows the missing-text box, not the old text
    graph.BarClick(1, 0, 0, "Nowhere", {});
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(main.selections.back(), "info No text");
    SavePng(graph, "compatibility");
}

TEST_F(CompGraphTest, CentreButtonFallsBackToTheReversedCode) {
    TCompGraph graph(main);
    const std::string ve1 = graph.Horoscope1.SignCodeOf("VE"), ve2 = graph.Horoscope2.SignCodeOf("VE");
    // Only the reversed order has a text, so the first lookup must miss. TextCode still keeps the
    // direct order, as checked below.
    main.texts["VE" + ve2 + "/VE" + ve1] = {"Venus", "reversed"};
    CaptureTextWindow(shown);
    graph.BarClick(1, 1, 0, "Center Button", {});
    EXPECT_EQ(graph.TextCode, "VE" + ve1 + "/VE" + ve2);
    EXPECT_EQ(shown.text, "reversed");

    // planet symbols: the video clip only for Venus and Mars
    main.texts[PlanetSymbolCodes(4, graph.Compatibility1.HarmonyPercent(2, 4),
                                 graph.Compatibility1.TensionPercent(2, 4))
                   .Text] = {"Venus", "v"};
    CaptureTextWindow(shown);
    // Bar 1 is Venus, which is row 4, hence the 4 in the code above. The clip is named after the
    // sign in the clicked person's chart, here chart 2.
    graph.BarClick(2, 1, 0, "Planet Symbol", {});
    EXPECT_TRUE(shown.video);
    EXPECT_EQ(main.video, "D:\\rur-3\\ravo-dur\\Venus\\VE" + main.Chart(2)->SignCodeOf("VE") + ".AVI");
    main.texts[graph.TextCode] = {"x", "x"};
    // Bar 3 is the Sun, so the path left by the Venus click has to be emptied.
    graph.BarClick(1, 3, 0, "Planet Symbol", {});
    EXPECT_TRUE(graph.VideoPath.empty());
}

TEST_F(CompGraphTest, GraphSectionsOfferTheirTitledCodes) {
    TCompGraph graph(main);
    int row = 0, person = 0;
    // Looks for any person and row with two or more harmony codes, as the charts decide where they
    // are. The break leaves only the inner loop; the test on row ends the outer one.
    for (int p = 1; p <= 2 && !row; ++p)
        for (int r = 1; r <= 7; ++r)
            if (graph.Compatibility1.HarmonyCodes(p, r).size() >= 2) {
                row = r, person = p;
                break;
            }
    // Guards list[1] below, which needs a row with at least two codes.
    ASSERT_NE(row, 0);
    int bar = 1;
    while (CompatibilityBarRow(bar) != row) ++bar;
    const auto& list = graph.Compatibility1.HarmonyCodes(person, row);
    // Only the second code gets a title, so the menu must leave out the first and offer a single
    // item.
    main.texts[list[1]] = {"Second", "second text"};
    graph.BarClick(person, bar, 1, "Graph", {});
    EXPECT_EQ(graph.PopupCodes, std::vector<std::string>{list[1]});
    ASSERT_EQ(graph.PopupMenu1.Items().Count(), 1);
    EXPECT_EQ(graph.PopupMenu1.Items().Items(0)->Caption(), "Second");
    CaptureTextWindow(shown);
    graph.PopupMenu1.Items().Items(0)->Click();
    EXPECT_EQ(shown.title, "Second");
    EXPECT_TRUE(shown.meter);
    // Menu item 0 belongs to code 1 of the row, so the score must be found through the code and
    // not by the menu position.
    EXPECT_EQ(shown.progress, std::atoi(graph.Compatibility1.HarmonyScores(person, row)[1].c_str()));

    int empty = 0;
    for (int r = 1; r <= 7 && !empty; ++r)
        if (graph.Compatibility1.TensionCodes(1, r).empty()) empty = r;
    // Runs only if person 1 has a row without tension codes; section 2 is the tension side, as
    // section 1 is the harmony side.
    if (empty) {
        int b = 1;
        while (CompatibilityBarRow(b) != empty) ++b;
        graph.BarClick(1, b, 2, "Graph", {});
        EXPECT_EQ(main.selections.back(), "message No aspects");
    }
}

TEST_F(CompGraphTest, ChartCopiesFollowADroppedPerson) {
    TWheelView view(main);
    ASSERT_EQ(CompGraphWin(), view.CompGraph.get());
    EXPECT_EQ(view.CompGraph->Horoscope2.FirstName(), "Bela");
    main.dragged = &kCsilla;
    // The graph works on its own copies of the charts, so both the drop and the switch of names in
    // the wheel window have to refresh them.
    view.WheelWin->DropPerson(2, 10, 10);
    EXPECT_EQ(view.CompGraph->Horoscope2.FirstName(), "Csilla");
    view.WheelWin->SwitchNames();
    EXPECT_EQ(view.CompGraph->Horoscope1.FirstName(), "Csilla");
}

TEST_F(CompGraphTest, ElementAndModalityClicksShowBothTexts) {
    TEMGraph graph(main);
    graph.SetBounds(0, 0, 600, 600);
    main.texts["XFC"] = {"Fire", "fire text"};
    CaptureTextWindow(shown);
    graph.Element1BarClick(2, 2, 20);
    EXPECT_EQ(graph.FirstCode, "XFC");
    // The second code weighs the clicked person's score against the partner's: person 2 was
    // clicked, so the percentage is that of person 1.
    EXPECT_EQ(graph.SecondCode, GroupBarCodes(true, 2, 20, graph.Element1.Percent(1, 2)).Second);
    EXPECT_EQ(shown.title, "Fire");
    EXPECT_FALSE(shown.meter);
    CaptureTextWindow(shown);
    graph.Modality1BarClick(1, 1, 69);
    // The code is kept although no text is stored for it.
    EXPECT_EQ(graph.FirstCode, "XC");
    SavePng(graph, "element_modality");

    EXPECT_FALSE(graph.Element1.ReverseNames());
    main.language.SetCountry("HU");
    // The country change alone does not reach the graphs; ApplyLanguage passes it on.
    graph.ApplyLanguage();
    EXPECT_TRUE(graph.Element1.ReverseNames());
    EXPECT_TRUE(graph.Modality1.ReverseNames());
}

TEST_F(CompGraphTest, IntroductionBoxesOpenAboveOrBelowTheirPanels) {
    main.texts["Q52"] = {"", "About the graph"};
    main.texts["Q53"] = {"", "About modalities"};
    TCompGraph graph(main);
    graph.SetBounds(0, 0, 600, 500);
    EXPECT_FALSE(graph.Memo1.Visible());
    graph.BitBtn1.Click();
    EXPECT_TRUE(graph.Memo1.Visible());
    EXPECT_EQ(graph.Memo1.Lines(), std::vector<std::string>{"About the graph"});
    // The box ends 2 pixels above its panel. In the element graph the second box starts 2 pixels
    // below the panel instead.
    EXPECT_EQ(graph.Memo1.Top() + graph.Memo1.Height(), graph.Panel1.Top() - 2);
    EXPECT_EQ(graph.Memo1.Width(), graph.Panel1.Width());
    graph.Panel1.OnClick(&graph.Panel1);
    EXPECT_FALSE(graph.Memo1.Visible());

    TEMGraph em(main);
    em.SetBounds(0, 0, 600, 600);
    em.BitBtn2Click();
    EXPECT_TRUE(em.Memo2.Visible());
    EXPECT_EQ(em.Memo2.Top(), em.Panel1.Top() + em.Panel1.Height() + 2);
    EXPECT_EQ(em.Memo2.Lines(), std::vector<std::string>{"About modalities"});
    em.BitBtn1Click();
    // Only one box is open at a time: opening the first closes the second.
    EXPECT_FALSE(em.Memo2.Visible());
    EXPECT_TRUE(em.Memo1.Visible());
    // No text is stored for this box, yet it opens and says so.
    EXPECT_EQ(em.Memo1.Lines(), std::vector<std::string>{"Text not available"});
}

TEST_F(CompGraphTest, WheelViewPagesAndLifetime) {
    {
        TWheelView view(main);
        view.SetBounds(0, 0, 200, 200);
        // Bounds below the minimum are raised, for the outer window just as for the dials.
        EXPECT_EQ(view.Width(), TWheelView::MinWidth);
        EXPECT_EQ(view.Height(), TWheelView::MinHeight);
        view.SetBounds(0, 0, 700, 600);
        EXPECT_EQ(view.Caption(), "Horoscope");
        EXPECT_EQ(view.WheelWin->Width(), view.ClientWidth());
        EXPECT_EQ(view.WheelWin->TopMargin, 20);
        SavePng(view, "view_wheels");
        for (int tab : {1, 2}) {
            view.TabSet1.SetTabIndex(tab);
            // Tab 1 is the compatibility page and tab 2 the element page; the wheels must be
            // hidden on both.
            EXPECT_TRUE(tab == 1 ? view.CompGraph->Visible() : view.EMGraph->Visible());
            EXPECT_FALSE(view.WheelWin->Visible());
            SavePng(view, tab == 1 ? "view_compatibility" : "view_elements");
        }
        EXPECT_EQ(view.Caption(), "Element");
        EXPECT_NE(WheelWin(), nullptr);
    }
    // The view owns its pages, so closing it must clear the lookups of the pages as well as its
    // own.
    EXPECT_EQ(WheelWin(), nullptr);
    EXPECT_EQ(CompGraphWin(), nullptr);
    EXPECT_EQ(WheelViewWin(), nullptr);
}
