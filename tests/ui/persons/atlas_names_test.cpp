// Towns found by the names people use, in the search dialog over the
// generated atlas: English, native and plain-letter names of one town.
#include <filesystem>

#include "appdata/data_collection.h"
#include "appdata/isam_tables.h"
#include "dbengine/components/components_unit.h"
#include "persons_fixture.h"
#include "platform/base/paths.h"
#include "support/temp_folder.h"
#include "ui/persons/search_dlg.h"

namespace {

TEST(AtlasNames, SearchFindsTownsByTheirEnglishNativeAndPlainNames) {
    // The database components must be running before the tables are opened. The inner block makes
    // the dialog, the data and the temporary folder go out of scope before the components are
    // ended.
    DatabaseComponentsStart();
    {
        // The search runs on a copy of the generated data, so whatever the tables write stays in
        // the temporary folder. It is declared first and so removed last, after the tables that
        // use its files.
        TTempFolder folder;
        std::filesystem::copy(std::string(ZID_PROGRAM_DIR) + "/Data", folder.Path("Data"),
                              std::filesystem::copy_options::recursive);
        SetProgramFolder(folder.Path());
        TIsamTables tables;
        // Connecting, choosing the UK tables and activating them come in this order, and before
        // the dialog is made with a pointer to the data.
        TDataCollection data(tables, "UK");
        data.EnsureConnected();
        data.SetLanguageTables("UK");
        data.SetActiveAll(true);
        TFixedTexts texts;
        // The search dialog uses none of the main window's services here.
        TPersonsContext context{
            [](TForm&) {},
            [](const std::string&) {},
            [](const std::string&) {},
            [](const std::string&) { return false; },
            [](const std::string&, const std::string&, const std::string& fallback) { return fallback; },
            [](const std::string&) {},
            [] {}};
        context.Data = &data;
        context.Language = &texts;
        TSearchDlg dlg(context);
        struct TCase {
            const char *State, *Typed;
            // Degrees times 100 plus minutes, with south and east negative: Köln at 6°57' E is
            // -657, and São Paulo is -2333 and 4638. The position tells whether the selected name
            // is the right town and not a namesake.
            int Latitude, Longitude;         // of the town, DDMM
            // Left null where the list holds the name just as typed, as for Athens; the loop then
            // expects the typed text itself.
            const char* Selected = nullptr;  // when not the typed name
        } cases[] = {
            // Other languages' spellings of a town's name do not come before it.
            {"Denmark", "Copenh", 5541, -1234, "Copenhagen"},
            {"Denmark", "Aarhus", 5609, -1013, "Århus"},
            {"Denmark", "København", 5541, -1234, "Copenhagen"},
            {"Germany", "Cologne", 5056, -657, "Köln"},
            {"Germany", "München", 4808, -1135, "Munich"},
            {"Germany", "Muenchen", 4808, -1135, "Munich"},
            {"Germany", "Koeln", 5056, -657, "Köln"},
            {"Austria", "Wien", 4813, -1622, "Vienna"},
            {"Czechia", "Praha", 5005, -1425, "Prague"},
            {"Greece", "Athens", 3759, -2344},
            {"Greece", "Athína", 3759, -2344, "Athens"},
            {"Romania", "Bucuresti", 4426, -2606, "Bucharest"},
            {"New Zealand", "Velington", -4117, -17447, "Wellington"},
            // Typed without accents, or in the town's own script.
            {"Switzerland", "Zurich", 4722, -833, "Zürich"},
            {"Sweden", "Goteborg", 5742, -1158, "Göteborg"},
            {"Sweden", "Malmo", 5536, -1300, "Malmö"},
            {"Poland", "Krakow", 5004, -1956, "Kraków"},
            {"Brazil", "Sao Paulo", -2333, 4638, "São Paulo"},
            {"Canada", "Montreal", 4531, 7335, "Montréal"},
            {"Greece", "Θεσσαλονίκη", 4039, -2256, "Thessaloníki"},
            {"Russia", "Москва", 5545, -3737, "Moscow"},
        };
        for (const auto& c : cases) {
            std::string selected;
            // The script runs while PickPlace shows the dialog, so it has to be queued first. The
            // list must be filled before the text is set, because the typing selects one of its
            // entries. The result goes to a variable outside, to be checked once the dialog has
            // closed.
            PushModalScript([&](TDialogForm&) {
                dlg.FillPendingList();
                dlg.Edit1->SetText(c.Typed);
                selected = dlg.ListBox1->Items(dlg.ListBox1->ItemIndex());
            });
            dlg.PickPlace(c.State);
            const std::string expected = c.Selected ? c.Selected : c.Typed;
            EXPECT_EQ(selected, expected) << c.State;
            TZidTable& places = data.Places();
            // FindTown places the table on the town's row, which the two field checks below then
            // read. If it finds nothing the test stops, since the fields would belong to some
            // other row.
            ASSERT_TRUE(data.FindTown(dlg.CurrentStateId(), expected)) << c.Typed;
            EXPECT_EQ(places.FieldByName("Latitude")->AsInteger(), c.Latitude) << c.Typed;
            EXPECT_EQ(places.FieldByName("Longitude")->AsInteger(), c.Longitude) << c.Typed;
        }
        // The tables are closed and the program folder reset while the temporary folder still
        // exists.
        data.SetActiveAll(false);
        ClearModalScripts();
        SetProgramFolder("");
    }
    DatabaseComponentsEnd();
}

}  // namespace
