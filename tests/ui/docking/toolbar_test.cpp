// Toolbars: one line docked, wrapped lines floating, the list of floating
// sizes and sizing that snaps to them.
#include <vector>

#include "docking_fixture.h"

namespace {

// Bounds of the controls in layout order, so that one comparison checks positions and order
// together.
std::vector<TRect> Blocks(TDkToolbar* bar) {
    std::vector<TRect> r;
    for (TControl* c : bar->ControlOrder()) r.push_back(c->BoundsRect());
    return r;
}

}  // namespace

TEST_F(DockingTest, ADockedToolbarIsOneLineAsThickAsItsTallestControl) {
    TDkDock* top = AddDock(dpTop);
    TDkDock* left = AddDock(dpLeft);
    TDkToolbar* bar = AddToolbar(top, {{20, 20}, {30, 36}, {25, 10}});
    EXPECT_EQ(bar->ClientWidth(), 75);
    EXPECT_EQ(bar->ClientHeight(), 36);
    // The tallest control gives 36, and the border adds 2 above and 2 below.
    EXPECT_EQ(top->Height(), 40);
    // Shorter controls are centred across the line: (36 - 20) / 2 = 8 and (36 - 10) / 2 = 13.
    EXPECT_EQ(Blocks(bar),
              (std::vector<TRect>{Bounds(0, 8, 20, 20), Bounds(20, 0, 30, 36), Bounds(50, 13, 25, 10)}));
    bar->SetDockedTo(left);
    EXPECT_EQ(bar->ClientWidth(), 30);
    // On a side dock the line runs downwards, so the heights add up: 20 + 36 + 10 = 66. The odd
    // rest in (30 - 25) / 2 is dropped, which puts the last control at 2.
    EXPECT_EQ(bar->ClientHeight(), 66);
    EXPECT_EQ(Blocks(bar),
              (std::vector<TRect>{Bounds(5, 0, 20, 20), Bounds(0, 20, 30, 36), Bounds(2, 56, 25, 10)}));

    // In a thicker row the controls are centred across the row.
    AddToolWindow(left, 50, 50, 0, 200);
    EXPECT_EQ(bar->ClientWidth(), 50);
    // (50 - 20) / 2 = 15.
    EXPECT_EQ(bar->ControlOrder()[0]->Left(), 15);
}

TEST_F(DockingTest, FloatingToolbarsWrapAtTheWrapWidth) {
    TDkDock* top = AddDock(dpTop);
    TDkToolbar* bar = AddToolbar(top, {{20, 20}, {20, 20}, {20, 20}, {20, 20}});
    bar->SetDockedTo(nullptr);
    EXPECT_EQ(bar->ClientWidth(), 4 + 80 + 4);
    EXPECT_EQ(bar->ClientHeight(), 2 + 20 + 1);
    bar->SetFloatWrapWidth(60);
    // The margins count towards the wrap width: three blocks would need 4 + 60 + 4 = 68, more than
    // 60, so two go on a line and the width shrinks to what they need, 48.
    EXPECT_EQ(bar->ClientWidth(), 48);
    EXPECT_EQ(bar->ClientHeight(), 43);
    EXPECT_EQ(Blocks(bar), (std::vector<TRect>{Bounds(4, 2, 20, 20), Bounds(24, 2, 20, 20),
                                               Bounds(4, 22, 20, 20), Bounds(24, 22, 20, 20)}));
    // No line is narrower than the widest control.
    (new TBlock(40, 20))->SetParent(bar);
    bar->SetFloatWrapWidth(30);
    EXPECT_EQ(bar->ClientWidth(), 4 + 40 + 4);
    EXPECT_EQ(bar->ClientHeight(), 2 + 3 * 20 + 1);  // two, two and the wide one
    // Docked it is one line again.
    bar->SetDockedTo(top);
    // Docking ignores the wrap width: 4 * 20 + 40 = 120.
    EXPECT_EQ(bar->ClientWidth(), 120);
    EXPECT_EQ(bar->ClientHeight(), 20);
}

TEST_F(DockingTest, AToolbarWithoutVisibleControlsKeepsAMinimumLength) {
    TDkDock* top = AddDock(dpTop);
    TDkToolbar* bar = AddToolbar(top, {{20, 30}});
    bar->ControlOrder()[0]->SetVisible(false);
    EXPECT_EQ(bar->ClientWidth(), 8);
    EXPECT_EQ(bar->ClientHeight(), 8);
    bar->SetDockedTo(nullptr);
    // The minimum length of 8 gets the floating margins as well: 4 + 8 + 4.
    EXPECT_EQ(bar->ClientWidth(), 16);
    EXPECT_EQ(bar->ClientHeight(), 2 + 8 + 1);
}

TEST_F(DockingTest, ControlsKeepTheirOrderAndLateOnesComeLast) {
    TDkDock* top = AddDock(dpTop);
    auto* bar = new TDkToolbar;
    TBlock* blocks[3] = {new TBlock(10, 10), new TBlock(20, 10), new TBlock(30, 10)};
    blocks[0]->SetLeft(50);
    blocks[1]->SetLeft(0);
    blocks[2]->SetLeft(25);
    for (TBlock* b : blocks) b->SetParent(bar);
    bar->Loaded();  // as after reading a form: ordered by position
    bar->SetParent(top);
    EXPECT_EQ(bar->ControlOrder(), (std::vector<TControl*>{blocks[1], blocks[2], blocks[0]}));
    auto* late = new TBlock(5, 10);
    late->SetParent(bar);
    EXPECT_EQ(bar->ControlOrder().back(), late);
    // Placed after the others, at 20 + 30 + 10 = 60. When the block 30 wide is deleted below, the
    // rest closes up and this one moves to 30.
    EXPECT_EQ(late->Left(), 60);
    delete blocks[2];
    EXPECT_EQ(bar->ControlOrder(), (std::vector<TControl*>{blocks[1], blocks[0], late}));
    EXPECT_EQ(late->Left(), 30);
}

// Four blocks can stand in one, two or four lines. Three on a line would also give two lines, but
// 68 wide instead of 48, so that layout is not listed.
TEST_F(DockingTest, FloatingSizesListTheNarrowestLayoutOfEachHeight) {
    TDkDock* top = AddDock(dpTop);
    TDkToolbar* bar = AddToolbar(top, {{20, 20}, {20, 20}, {20, 20}, {20, 20}});
    bar->SetFloatWrapWidth(60);
    std::vector<TSize> sizes = bar->ListFloatingSizes();
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].cx, 88);
    EXPECT_EQ(sizes[0].cy, 23);
    EXPECT_EQ(sizes[1].cx, 48);
    EXPECT_EQ(sizes[1].cy, 43);
    EXPECT_EQ(sizes[2].cx, 28);
    EXPECT_EQ(sizes[2].cy, 83);
    // Trying out the layouts must leave the current wrap width as it was.
    EXPECT_EQ(bar->FloatWrapWidth(), 60);
}

namespace {

// A floating toolbar of four 20 x 20 blocks, one line: window 96 x 46. Its
// window sizes: 96 x 46, 56 x 66, 36 x 106.
struct SnapCase {
    const char* name;
    TPoint press;               // window point
    std::vector<TPoint> moves;  // cursor displacements, in order
    TSize window;
    // Expected wrap width afterwards: 0 if the size never changed, otherwise the new client width,
    // such as 56 - 8 = 48.
    int wrap;
};

// A move of 5 stays inside the dead zone and one of 13 leaves it. Each result is one of the three
// listed window sizes, however far the cursor goes.
const SnapCase kSnapCases[] = {
    {"right edge, within the dead zone", {93, 25}, {{-5, 0}}, {96, 46}, 0},
    {"right edge, past the dead zone: two lines", {93, 25}, {{-13, 0}}, {56, 66}, 48},
    {"right edge, once changed the dead zone is gone", {93, 25}, {{-13, 0}, {-8, 0}}, {56, 66}, 48},
    {"right edge, far in: one control a line", {93, 25}, {{-50, 0}}, {36, 106}, 28},
    {"right edge, past the narrowest", {93, 25}, {{-90, 0}}, {36, 106}, 28},
    {"right edge, out: one line stays", {93, 25}, {{20, 0}}, {96, 46}, 0},
    {"bottom edge, within the dead zone", {50, 45}, {{0, 5}}, {96, 46}, 0},
    {"bottom edge, down: two lines", {50, 45}, {{0, 15}}, {56, 66}, 48},
    {"bottom edge, far down", {50, 45}, {{0, 70}}, {36, 106}, 28},
    {"left edge, in: two lines, the right side stays", {1, 25}, {{15, 0}}, {56, 66}, 48},
};

class SnapTable : public DockingTest, public ::testing::WithParamInterface<SnapCase> {};

}  // namespace

TEST_P(SnapTable, SizingSnapsToTheListedSizes) {
    const SnapCase& c = GetParam();
    TDkDock* top = AddDock(dpTop);
    TDkToolbar* bar = AddToolbar(top, {{20, 20}, {20, 20}, {20, 20}, {20, 20}});
    bar->SetDockedTo(nullptr);
    bar->SetBounds(200, 200, bar->Width(), bar->Height());
    ASSERT_EQ(bar->BoundsRect(), Bounds(200, 200, 96, 46));
    TPoint at = Point(200 + c.press.X, 200 + c.press.Y);
    Press(bar, at);
    ASSERT_TRUE(bar->Sizing());
    // Displacements add up: -13 followed by -8 leaves the cursor 21 pixels to the left of where it
    // was pressed.
    for (TPoint d : c.moves) {
        at = Point(at.X + d.X, at.Y + d.Y);
        Move(bar, at);
    }
    Release(bar, at);
    EXPECT_EQ(bar->Width(), c.window.cx);
    EXPECT_EQ(bar->Height(), c.window.cy);
    EXPECT_EQ(bar->FloatWrapWidth(), c.wrap);
    // A press within the 4 pixel left border drags the left side, so the right side must stay at
    // 200 + 96 = 296; in the other cases the left side stays at 200.
    bool leftEdge = c.press.X < 4;
    EXPECT_EQ(bar->Left() + (leftEdge ? bar->Width() : 0), 200 + (leftEdge ? 96 : 0));
    EXPECT_EQ(bar->Top(), 200);
}

// Test names may hold letters, digits and underscores, so the index is used in place of the
// descriptive names with their spaces and commas.
INSTANTIATE_TEST_SUITE_P(Toolbar, SnapTable, ::testing::ValuesIn(kSnapCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });
