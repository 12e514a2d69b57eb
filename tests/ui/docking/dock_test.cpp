// Docks: rows, positions, thickness, the insert bands and membership.
#include <string>
#include <vector>

#include "docking_fixture.h"
#include "platform/base/exceptions.h"

namespace {

// Each table row asks for bars at a wanted row and position, lets the dock arrange them once, and
// compares where they ended up with the expected rectangles and dock thickness. Further tests
// change one live dock step by step, resizing the form, hiding or floating bars and nesting
// arrangement locks, and read the geometry after each step. What they share is the form from the
// fixture's SetUp, which owns the docks put on it. Sizes are given for the client area, so
// expected sizes include the border and the handle. Wanted positions and actual positions are
// separate values throughout.
struct BarSpec {
    int clientWidth, clientHeight, row, pos;
    bool fullSize = false;
};
// The result of the arrangement, not the request: row is the number after empty rows are closed
// up, and left and top are relative to the dock, not the form. A bar asked for in row 5 can
// therefore be expected in row 1.
struct Placed {
    int row, left, top, width, height;
};
struct ArrangeCase {
    std::string name;
    TDockPosition position;
    bool limitToOneRow;
    // Order matters: where two bars in a row want the same place, the first listed keeps it.
    // Client heights under 8 count as 8, so bars of 3 and 6 both come out 8 + 4 = 12 high.
    std::vector<BarSpec> bars;
    // Matched to bars by index, so it needs an entry for each bar; the test reads it without
    // checking the length.
    std::vector<Placed> expected;
    // The dock's height for top and bottom docks and its width for left and right ones. It is the
    // sum of the rows: 24 + 34 = 58 for client heights 20 and 30.
    int thickness;
};

// Tool windows: on a horizontal dock a bar is its client width + 13 wide
// (2-px border and the 9-px double handle) and its row band high; on a
// vertical dock the handle lies across the top.
const ArrangeCase kArrangeCases[] = {
    {"two bars at position 0: the second is pushed to the first's end",
     dpTop,
     false,
     {{100, 20, 0, 0}, {50, 20, 0, 0}},
     {{0, 0, 0, 113, 24}, {0, 113, 0, 63, 24}},
     24},
    {"empty rows are closed up",
     dpTop,
     false,
     {{100, 20, 0, 0}, {100, 30, 5, 0}},
     {{0, 0, 0, 113, 24}, {1, 0, 24, 113, 34}},
     58},
    {"a full-size bar takes row 0 alone, the others move out by one",
     dpTop,
     false,
     {{100, 20, 0, 0}, {50, 20, 0, 200, true}, {60, 10, 1, 0}},
     {{1, 0, 24, 113, 24}, {0, 0, 0, 600, 24}, {2, 0, 48, 73, 14}},
     62},
    {"bars past the far end slide back, the last runs over",
     dpTop,
     false,
     {{300, 20, 0, 0}, {300, 20, 0, 400}},
     {{0, 0, 0, 313, 24}, {0, 313, 0, 313, 24}},
     24},
    {"a bar inside the dock keeps its wanted position",
     dpBottom,
     false,
     {{100, 20, 0, 50}, {100, 20, 0, 400}},
     {{0, 50, 0, 113, 24}, {0, 400, 0, 113, 24}},
     24},
    {"a row is as thick as its thickest bar, at least 8",
     dpTop,
     false,
     {{40, 3, 0, 0}, {40, 6, 0, 100}},
     {{0, 0, 0, 53, 12}, {0, 100, 0, 53, 12}},
     12},
    {"vertical dock: columns from the left, positions down",
     dpLeft,
     false,
     {{20, 100, 0, 0}, {30, 50, 1, 10}},
     {{0, 0, 0, 24, 113}, {1, 24, 10, 34, 63}},
     58},
    {"one row only: every bar goes into row 0",
     dpTop,
     true,
     {{100, 20, 0, 0}, {100, 20, 2, 0}},
     {{0, 0, 0, 113, 24}, {0, 113, 0, 113, 24}},
     24},
    {"one row only, with a full-size bar: it keeps row 0 alone",
     dpTop,
     true,
     {{100, 20, 0, 0}, {100, 20, 3, 0, true}},
     {{1, 0, 24, 113, 24}, {0, 0, 0, 600, 24}},
     48},
};

// Combines the docking fixture with the table parameter. Each table row runs as its own test with
// its own form, so no dock or bar carries over to the next row.
class ArrangeTable : public DockingTest, public ::testing::WithParamInterface<ArrangeCase> {};

}  // namespace

TEST_P(ArrangeTable, PlacesBarsInRows) {
    const ArrangeCase& c = GetParam();
    // The form is made 600 high here, up from the fixture's 400; its width of 600 is the length of
    // a horizontal dock, hence the expected 600 for a full-size bar.
    form->SetBounds(100, 80, 600, 600);
    TDkDock* dock = AddDock(c.position);
    dock->LimitToOneRow = c.limitToOneRow;
    std::vector<TDkToolWindow*> bars;
    // AddToolWindow puts the bar on the dock before SetFullSize is called. Without the lock, each
    // bar would be arranged on arrival as an ordinary one; with it, the dock arranges once, when
    // it knows all the bars and their flags.
    dock->LockArrange();
    for (const BarSpec& b : c.bars) {
        TDkToolWindow* bar = AddToolWindow(dock, b.clientWidth, b.clientHeight, b.row, b.pos);
        bar->SetFullSize(b.fullSize);
        bars.push_back(bar);
    }
    dock->UnlockArrange();
    // A left or right dock stacks its rows across its width, so this decides which of its
    // dimensions is the thickness.
    bool vertical = c.position == dpLeft || c.position == dpRight;
    for (size_t i = 0; i < bars.size(); ++i) {
        const Placed& e = c.expected[i];
        SCOPED_TRACE("bar " + std::to_string(i));
        EXPECT_EQ(bars[i]->DockRow(), e.row);
        EXPECT_EQ(bars[i]->Left(), e.left);
        EXPECT_EQ(bars[i]->Top(), e.top);
        EXPECT_EQ(bars[i]->Width(), vertical && c.bars[i].fullSize ? 600 : e.width);
        EXPECT_EQ(bars[i]->Height(), e.height);
    }
    EXPECT_EQ(vertical ? dock->Width() : dock->Height(), c.thickness);
}

// Test names may hold letters, digits and underscores but no spaces, so the index is used instead
// of the sentence in name: the first row runs as Case0.
INSTANTIATE_TEST_SUITE_P(Dock, ArrangeTable, ::testing::ValuesIn(kArrangeCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The two bound lines add one pixel each outside the client area: 40 + 36 = 76 inside, 78 overall.
// Bar positions are measured within the client area, so the second row starts at 40 and not 41.
TEST_F(DockingTest, BoundLinesToolbarAndToolWindowMakeTheDock78PixelsThick) {
    TDkDock* top = AddDock(dpTop, BoundLineBit(blTop) | BoundLineBit(blBottom));
    TDkToolbar* toolbar = AddToolbar(top, {{36, 36}, {36, 36}, {36, 36}});
    TDkToolWindow* window = AddToolWindow(top, 200, 32, 1);
    EXPECT_EQ(top->Height(), (36 + 4) + (32 + 4) + 2);
    EXPECT_EQ(top->ClientHeight(), 76);
    EXPECT_EQ(toolbar->Height(), 40);
    EXPECT_EQ(window->Top(), 40);
    EXPECT_EQ(window->Height(), 36);
    // The toolbar's client starts after the 2-px border and the handle.
    EXPECT_EQ(toolbar->NonClientFrame(), Rect(11, 2, 2, 2));
}

// Empty means without a visible bar: hiding the last one takes the dock from 24 back to the single
// pixel that FixAlign keeps.
TEST_F(DockingTest, AnEmptyDockIsZeroThickOrOneWithFixAlign) {
    TDkDock* top = AddDock(dpTop);
    TDkDock* left = AddDock(dpLeft);
    EXPECT_EQ(top->Height(), 0);
    EXPECT_EQ(left->Width(), 0);
    top->SetFixAlign(true);
    EXPECT_EQ(top->Height(), 1);
    TDkToolWindow* bar = AddToolWindow(top, 50, 20);
    EXPECT_EQ(top->Height(), 24);
    bar->SetVisible(false);
    EXPECT_EQ(top->Height(), 1);
}

// A bar has a wanted position and an actual one. At width 300 the bar slides to 300 - 113 = 187
// while DockPos stays 400, which is what lets it return when the form grows.
TEST_F(DockingTest, ShrinkingSlidesBarsBackAndGrowingRestoresThemUnlessClipped) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* a = AddToolWindow(top, 100, 20, 0, 0);
    TDkToolWindow* b = AddToolWindow(top, 100, 20, 0, 400);
    EXPECT_EQ(b->Left(), 400);
    form->SetBounds(100, 80, 300, 400);
    EXPECT_EQ(top->Width(), 300);
    EXPECT_EQ(b->Left(), 300 - 113);
    EXPECT_EQ(b->DockPos(), 400);  // the wanted position stays
    form->SetBounds(100, 80, 600, 400);
    EXPECT_EQ(b->Left(), 400);

    form->SetBounds(100, 80, 300, 400);
    // After this call the 400 is gone for good, so widening the form again leaves the bar at 187.
    top->ArrangeBars(true);  // clipped: the slid positions become the wanted ones
    EXPECT_EQ(b->DockPos(), 187);
    form->SetBounds(100, 80, 600, 400);
    EXPECT_EQ(b->Left(), 187);
    EXPECT_EQ(a->Left(), 0);
}

// A bottom dock has to move its top up as it thickens. Here it grows to 34, and its lower edge
// must still meet the form's client height.
TEST_F(DockingTest, ABottomDockKeepsItsBottomEdge) {
    TDkDock* bottom = AddDock(dpBottom);
    AddToolWindow(bottom, 50, 30);
    EXPECT_EQ(bottom->Top() + bottom->Height(), form->ClientHeight());
    EXPECT_EQ(bottom->Height(), 34);
}

// The edges between rows lie at 0, 24 and 58. An offset from 5 before an edge to 4 after it asks
// for a new row there: 19 to 28 gives row 1 with insert set, while 18 still means row 0 itself.
// Past the last band, from 63 on, the answer is row 2 without insert.
TEST_F(DockingTest, RowAtPointAsksForANewRowInTheFivePixelBands) {
    TDkDock* top = AddDock(dpTop);
    AddToolWindow(top, 50, 20, 0);  // band 0..24
    AddToolWindow(top, 50, 30, 1);  // band 24..58
    struct Case {
        int offset, row;
        bool insert;
    } cases[] = {{0, 0, true},   {3, 0, true},  {4, 0, true},   {5, 0, false},  {12, 0, false},
                 {18, 0, false}, {19, 1, true}, {28, 1, true},  {29, 1, false}, {52, 1, false},
                 {53, 2, true},  {62, 2, true}, {63, 2, false}, {500, 2, false}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that failed to write the output
        // would fail the check.
        bool insert = !c.insert;
        EXPECT_EQ(top->RowAtPoint(c.offset, insert), c.row) << "offset " << c.offset;
        EXPECT_EQ(insert, c.insert) << "offset " << c.offset;
    }
    struct IndexCase {
        int offset, row;
    } indexCases[] = {{0, 0}, {23, 0}, {24, 1}, {57, 1}, {58, 2}};
    // This lookup has no insert bands. A row owns its first pixel but not its end, so 23 is row 0
    // and 24 is row 1; an offset past the last row gives the row count, 2.
    for (const IndexCase& c : indexCases) EXPECT_EQ(top->RowIndexAtOffset(c.offset), c.row) << c.offset;
}

TEST_F(DockingTest, InsertRemoveEventFiresOncePerChangeAfterTheArrangement) {
    TDkDock* top = AddDock(dpTop);
    std::vector<std::string> log;
    // The handler logs the dock's height at the moment of the event, which shows whether the
    // arrangement had already run.
    top->OnInsertRemoveBar = [&](TDkDock* dock, bool inserting, TDkCustomToolWindow* bar) {
        log.push_back(std::string(inserting ? "in " : "out ") + std::to_string(dock->Height()));
    };
    TDkToolWindow* bar = AddToolWindow(top, 50, 20);
    bar->SetVisible(false);
    // Hiding a bar that is already hidden changes nothing and must not add an entry to the log.
    bar->SetVisible(false);
    bar->SetVisible(true);
    // Docking holds the arrangement until the bar is in place; showing and
    // hiding arrange first.
    EXPECT_EQ(log, (std::vector<std::string>{"in 0", "out 0", "in 24"}));
}

TEST_F(DockingTest, AResizeDuringAnArrangementIsDeferredNotRecursive) {
    TDkDock* top = AddDock(dpTop);
    int depth = 0, deepest = 0, resizes = 0;
    // Resizing the dock is part of arranging it, so a handler that arranges again could recurse
    // without end. The depth counter shows that OnResize is never entered again while it is still
    // running.
    top->OnResize = [&](TControl*) {
        ++resizes;
        ++depth;
        deepest = std::max(deepest, depth);
        top->ArrangeBars(false);  // asked for while the arrangement runs
        --depth;
    };
    TDkToolWindow* a = AddToolWindow(top, 50, 20);
    TDkToolWindow* b = AddToolWindow(top, 50, 40, 1);
    EXPECT_EQ(deepest, 1);
    EXPECT_GT(resizes, 0);
    EXPECT_EQ(top->Height(), 24 + 44);
    EXPECT_EQ(b->Top(), 24);

    // Under a lock nothing moves until the last unlock.
    top->LockArrange();
    // Locks nest: the first unlock below leaves one lock held, so the bar keeps the gap row 3
    // until the second.
    top->LockArrange();
    a->SetDockRow(3);
    EXPECT_EQ(a->DockRow(), 3);
    top->UnlockArrange();
    EXPECT_EQ(a->DockRow(), 3);
    top->UnlockArrange();
    EXPECT_EQ(a->DockRow(), 1);  // compacted behind b
    EXPECT_EQ(a->Top(), 44);
}

// A floating bar that remembers this dock still reserves its row number, so it can come back
// between its old neighbours. The reserved row has no thickness: rows 0 and 2 are 24 each, making
// 48.
TEST_F(DockingTest, FloatingBarsRememberingTheDockKeepTheirRowsCounted) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* a = AddToolWindow(top, 50, 20, 0);
    TDkToolWindow* b = AddToolWindow(top, 50, 20, 1);
    TDkToolWindow* c = AddToolWindow(top, 50, 20, 2);
    b->SetDockedTo(nullptr);
    EXPECT_EQ(b->LastDock(), top);
    // This is the highest row number, not the number of rows: rows 0 to 2 give 2.
    EXPECT_EQ(top->MaxRowNumber(), 2);
    EXPECT_EQ(c->DockRow(), 2);  // row 1 is still b's
    EXPECT_EQ(c->Top(), 24);     // but shows no band
    EXPECT_EQ(top->Height(), 48);
    EXPECT_EQ(a->DockRow(), 0);

    // Once the bar no longer remembers the dock, its row is free, and the next arrangement closes
    // the gap, moving row 2 to row 1.
    b->SetUseLastDock(false);
    top->ArrangeBars(false);
    EXPECT_EQ(c->DockRow(), 1);
}

TEST_F(DockingTest, PlacementAndPositionErrors) {
    TDkDock* top = AddDock(dpTop);
    TDkToolWindow* bar = AddToolWindow(top, 50, 20);
    try {
        top->SetPosition(dpLeft);
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL();
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot change Position of a TDkDock if it already contains controls");
    }
    EXPECT_EQ(top->Position(), dpTop);
    auto* inner = new TDkDock;
    for (TWinControl* holder : {static_cast<TWinControl*>(top), static_cast<TWinControl*>(bar)}) {
        try {
            inner->SetParent(holder);
            FAIL();
        } catch (const EInvalidOperation& e) {
            EXPECT_STREQ(e.what(),
                         "A TDkDock control cannot be placed inside a tool window or another TDkDock");
        }
    }
    EXPECT_EQ(inner->Parent(), nullptr);
    // Both attempts threw before the dock got a parent, so no control owns it and the test must
    // delete it.
    delete inner;
    EXPECT_EQ(top->Version(), "Docking bars version 1.0");
}
