// The orb definitions dialog: listing, loading, saving, deleting, system
// definitions and the header hints.
#include "ui/persons/orbis_dlg.h"

#include "persons_fixture.h"
#include "platform/gui/hint_window.h"

namespace {

// Drives the dialog through scripted modal sessions and checks both its controls and the rows it
// leaves in the test store. A definition is split over two tables: one row in ORBISUK with its
// name and system flag, and one row per point in ORBDEFUK with nine values. Every test starts with
// the system definition Standard and the user definition Mine. Checks inside a script see the open
// dialog; those after Show see what was stored.
class OrbDialog : public PersonsTest {
protected:
    OrbDialog() {
        AddDefinition("Standard", true, 8);
        AddDefinition("Mine", false, 3);
    }
    // Value column a (from 0) holds orb + a in every row, so a cell tells its column but not its
    // point: Standard has 8 to 16, Mine 3 to 11. Passing fewer than 14 points makes an incomplete
    // definition.
    void AddDefinition(const std::string& name, bool system, int orb, int points = 14) {
        Data.Store.AddRow("ORBISUK", {name, system ? "True" : "False"});
        for (int p = 1; p <= points; ++p) {
            std::vector<std::string> row{name, std::to_string(p)};
            for (int a = 0; a < 9; ++a) row.push_back(std::to_string(orb + a));
            Data.Store.AddRow("ORBDEFUK", row);
        }
    }
    std::size_t ValueRows(const std::string& name) {
        std::size_t n = 0;
        for (const auto& row : Data.Store.Table("ORBDEFUK").Rows) n += row[0] == name;
        return n;
    }
    // Shows the dialog for a definition and runs the script in it.
    TModalResult Show(const std::string& name, std::function<void(TOrbisDlg&)> script) {
        // The script must be queued before Execute, which runs it while the dialog is open. Dlg is
        // looked up when the script runs, so a test may replace the dialog first.
        PushModalScript([&, script](TDialogForm&) { script(*Dlg); });
        return Dlg->Execute(name);
    }
    // Built before the constructor body adds the definitions, so the list has to be read from the
    // tables when the dialog is shown.
    std::unique_ptr<TOrbisDlg> Dlg = std::make_unique<TOrbisDlg>(Context);
};

TEST_F(OrbDialog, UnknownNameShowsNoSelectionAndZeros) {
    Show("Nothing", [](TOrbisDlg& d) {
        // The list is sorted by name; Standard was stored first.
        EXPECT_EQ(d.ListBox1->ItemList(), (std::vector<std::string>{"Mine", "Standard"}));
        EXPECT_EQ(d.SelectedDefinition(), "");
        EXPECT_EQ(d.StringGrid1->Cells(1, 1), "0");
        EXPECT_EQ(d.StringGrid1->Cells(9, 14), "0");
    });
}

TEST_F(OrbDialog, SystemDefinitionIsReadOnlyUnlessDebugging) {
    for (bool debug : {false, true}) {
        Context.DebugDatabase = debug;
        // A new dialog for each pass, so that nothing set up under the previous flag value carries
        // over.
        Dlg = std::make_unique<TOrbisDlg>(Context);
        Show("Standard", [&](TOrbisDlg& d) {
            EXPECT_EQ(d.SelectedDefinition(), "Standard");
            EXPECT_EQ(d.StringGrid1->Cells(5, 14), "12");
            // Right after opening, both buttons are disabled even when debugging; clicking an
            // entry is what updates them.
            EXPECT_FALSE(d.Button1->Enabled());
            EXPECT_FALSE(d.Button2->Enabled());
            d.ListBox1->ClickItem(1);
            EXPECT_EQ(d.Button1->Enabled(), debug);
            EXPECT_EQ(d.StringGrid1->Editing, debug);
            d.ListBox1->ClickItem(0);
            EXPECT_TRUE(d.Button2->Enabled());
            EXPECT_EQ(d.StringGrid1->Cells(1, 1), "3");
        });
    }
}

TEST_F(OrbDialog, SavingANewNameWritesFourteenRowsAndSelectsIt) {
    EXPECT_EQ(Show("Mine",
                   [](TOrbisDlg& d) {
                       d.Edit2->SetText("Tight");
                       EXPECT_FALSE(d.ListBox1->Enabled());
                       // Column 5 of Mine holds 3 + 4 = 7. Key 8 is backspace and removes that
                       // digit, so the cell ends up as 9.
                       d.StringGrid1->SetSelection(5, 2);
                       d.StringGrid1->TypeKey(8);
                       d.StringGrid1->TypeKey('9');
                       d.Button1Click();
                       EXPECT_EQ(d.SelectedDefinition(), "Tight");
                       d.Button3->Click();
                   }),
              mrOk);
    EXPECT_EQ(Dlg->SelectedDefinition(), "Tight");
    EXPECT_EQ(ValueRows("Tight"), 14u);
    const auto& names = Data.Store.Table("ORBISUK").Rows;
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], (std::vector<std::string>{"Tight", "False"}));
    // Name and point come first in a stored row, so grid column 5 is row[6].
    for (const auto& row : Data.Store.Table("ORBDEFUK").Rows)
        if (row[0] == "Tight" && row[1] == "2") { EXPECT_EQ(row[6], "9"); }
}

TEST_F(OrbDialog, SavingFillsMissingRows) {
    // Points 6 to 14 have no rows and load as zeros. Saving must add those nine without
    // duplicating the five present, hence 14.
    AddDefinition("Partial", false, 1, 5);
    Show("Partial", [](TOrbisDlg& d) {
        EXPECT_EQ(d.StringGrid1->Cells(1, 5), "1");
        EXPECT_EQ(d.StringGrid1->Cells(1, 6), "0");
        d.Button1Click();
    });
    EXPECT_EQ(ValueRows("Partial"), 14u);
}

TEST_F(OrbDialog, DeletingSelectsANeighbour) {
    AddDefinition("Zed", false, 2);
    Show("Zed", [](TOrbisDlg& d) {
        d.Button2Click();
        EXPECT_EQ(d.SelectedDefinition(), "Standard") << "the one before the deleted last entry";
    });
    EXPECT_EQ(ValueRows("Zed"), 0u);
    // Removes the name row of Standard, which was added first, so that Mine is the sole entry when
    // the same dialog is shown again.
    Data.Store.Table("ORBISUK").Rows.erase(Data.Store.Table("ORBISUK").Rows.begin());
    EXPECT_EQ(Questions.size(), 1u) << "the definition given to the dialog is the one in use";
    Show("Mine", [this](TOrbisDlg& d) {
        ASSERT_EQ(d.ListBox1->Count(), 1);
        Answer = false;
        d.Button2Click();
        EXPECT_EQ(d.ListBox1->Count(), 1) << "the definition in use stays unless the user agrees";
        Answer = true;
        d.Button2Click();
        // One question came from Zed and two from Mine, the refused attempt included. With the
        // list then empty, the selection is blank and the grid returns to zeros.
        EXPECT_EQ(Questions.size(), 3u);
        EXPECT_EQ(d.SelectedDefinition(), "");
        EXPECT_EQ(d.StringGrid1->Cells(3, 3), "0");
    });
}

TEST_F(OrbDialog, HeaderHints) {
    TPoint at;
    EXPECT_EQ(Dlg->GridHint(7, 0, at), "135\xC2\xB0");
    // Hint positions are in screen coordinates; subtracting the grid's origin leaves 7 * 33 + 1 =
    // 232 across and 21 down.
    const TPoint origin = Dlg->StringGrid1->ClientToScreen({0, 0});
    EXPECT_EQ(at.X - origin.X, 7 * 33 + 1);
    EXPECT_EQ(at.Y - origin.Y, 17 + 1 + 3);
    EXPECT_EQ(Dlg->GridHint(0, 3, at), "3");
    EXPECT_EQ(Dlg->GridHint(0, 0, at), "");
    EXPECT_EQ(Dlg->GridHint(2, 2, at), "");
    // x = 302 falls in column 9 of the header row. Moving to the corner cell, which has no hint,
    // must also clear the text on show.
    Dlg->StringGrid1MouseMove(9 * 33 + 5, 5);
    EXPECT_EQ(CurrentHintText(), "180\xC2\xB0");
    Dlg->StringGrid1MouseMove(2, 2);
    EXPECT_EQ(CurrentHintText(), "");
}

}  // namespace
