// The names list: one node per stored person, names split back by the node
// data, only persons dragged.
#include "ui/persons/win_names.h"

#include "appdata/window_placement.h"
#include "persons_fixture.h"

namespace {

// The persons are chosen so that no split at a space gets them all right: "Anna Maria Berg" breaks
// at the first space, "Åse Øster Lund" at the last, and Solo has no first name at all.
class NamesList : public PersonsTest {
protected:
    NamesList() {
        Texts.Texts[23] = "Persons";
        Texts.Texts[374] = "Groups";
        AddPerson("Anna Maria", "Berg");
        AddPerson("", "Solo");
        AddPerson("Åse", "Øster Lund");
    }
};

TEST_F(NamesList, NodesSplitBackIntoFirstAndLastName) {
    TWinNames win(Context, nullptr);
    TOutline& o = *win.Outline;
    // Node 1 is the persons' heading, nodes 2 to 4 are the persons and node 5 is the groups'
    // heading, which stays empty because no group is stored.
    ASSERT_EQ(o.ItemCount(), 5);
    EXPECT_EQ(o.Text(1), "Persons");
    EXPECT_EQ(o.Text(5), "Groups");
    EXPECT_FALSE(o.HasItems(5));
    struct {
        int node;
        const char* first;
        const char* last;
    } cases[] = {{2, "", "Solo"}, {3, "Anna Maria", "Berg"}, {4, "Åse", "Øster Lund"}};
    for (const auto& c : cases) {
        o.ClickItem(c.node);
        EXPECT_EQ(win.SelectedFirstName(), c.first);
        EXPECT_EQ(win.SelectedLastName(), c.last);
    }
    // Å takes two bytes in UTF-8, so a count of bytes would give 4 here and cut the last name
    // short.
    EXPECT_EQ(o.Data(4), 3) << "the first name's length counts characters";
}

// The persons are listed in the order of the user's language, in any script.
TEST_F(NamesList, PersonsFollowTheOrderOfTheLanguage) {
    const struct {
        const char* language;
        std::vector<std::string> firstNames;  // in the list's order
    } cases[] = {
        {"HU", {"Cecília", "Csaba", "Olga", "Ödön"}},
        {"UK", {"Cecília", "Csaba", "Ödön", "Olga"}},
        {"DK", {"Olga", "Ödön", "Åse"}},
        {"GR", {"Άννα", "Νίκος", "Ωρίων"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Texts.Code = c.language;
        Data.Store.Table("NAME").Rows.clear();
        // Persons are stored in the reverse of the expected order, so the table's own order cannot
        // pass the test.
        for (auto it = c.firstNames.rbegin(); it != c.firstNames.rend(); ++it) AddPerson(*it, "X");
        TWinNames win(Context, nullptr);
        std::vector<std::string> shown;
        // Starts after the persons' heading and stops before the last node, which is the groups'
        // heading.
        for (int node = 2; node < win.Outline->ItemCount(); ++node) {
            win.Outline->ClickItem(node);
            shown.push_back(win.SelectedFirstName());
        }
        EXPECT_EQ(shown, c.firstNames);
    }
}

TEST_F(NamesList, OnlyPersonsAreDragged) {
    TWinNames win(Context, nullptr);
    for (int node : {1, 5}) {
        win.Outline->DoubleClickItem(node);
        EXPECT_FALSE(win.Outline->Dragging()) << node;
    }
    win.Outline->DoubleClickItem(3);
    EXPECT_TRUE(win.Outline->Dragging());
    bool accept = false;
    win.OutlineDragOver(win.Outline, accept);
    EXPECT_TRUE(accept);
    // Accept is still true from the call before, so the handler has to refuse a foreign source
    // actively.
    win.OutlineDragOver(&win, accept);
    EXPECT_FALSE(accept);
}

TEST_F(NamesList, PlacementAndBackgroundColour) {
    // Declared before the window and so destroyed after it, which matters because the window
    // writes its new bounds back through the pointer.
    TWindowPlacement placement{true, 50, 60, 300, 400, 0};
    TWinNames win(Context, &placement);
    EXPECT_EQ(win.Left(), 60);
    EXPECT_EQ(win.Height(), 400);
    win.SetBounds(10, 20, 250, 350);
    EXPECT_EQ(placement.Width, 250);
    EXPECT_EQ(placement.Top, 20);
    // Replaces the colour choice with a fixed answer; returning true means that a colour was
    // chosen.
    win.ChooseColor = [](TColor& c) {
        c = clYellow;
        return true;
    };
    // Only the right button alone opens the menu; its item takes the chosen colour.
    win.Outline->MousePress(mbRight, ssRight | ssShift, 5, 5);
    EXPECT_FALSE(win.PopupMenu.Showing());
    win.Outline->MousePress(mbRight, ssRight, 5, 5);
    ASSERT_TRUE(win.PopupMenu.Showing());
    win.PopupMenu.Items().Find("BackgroundColor")->Click();
    EXPECT_EQ(win.Outline->Color(), clYellow);
}

}  // namespace
