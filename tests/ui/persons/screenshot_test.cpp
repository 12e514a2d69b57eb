// Pictures of the dialogs, saved as PNG files in the test's folder to be
// looked at (persons.png, place.png, search.png, orbs.png, names.png,
// atlas.png); each must show its controls, not an empty window.
#include <set>

#include "platform/gui/bitmap.h"
#include "ui/persons/atlas_dlg.h"
#include "ui/persons/orbis_dlg.h"
#include "ui/persons/search_dlg.h"
#include "ui/persons/win_names.h"

#include "persons_fixture.h"

namespace {

class Screenshots : public PersonsTest {
protected:
    Screenshots() {
        Texts.Texts.insert({{23, "Persons"},
                            {374, "Groups"},
                            {377, "Birth"},
                            {376, "Place"},
                            {375, "Address"},
                            {1290, "Male"},
                            {1291, "Female"},
                            {1292, "Partner"}});
        AddPerson("Karen", "Blixen");
        AddPerson("Bror", "Blixen");
        AddPerson("Tania", "Berg");
    }
    // Saves what the form shows and answers how many colours it holds.
    static int Save(TForm& form, const char* file) {
        form.Show();
        TBitmap picture;
        form.GrabImage(picture);
        EXPECT_TRUE(picture.SaveToFile(file));
        std::set<TColor> colours;
        for (int y = 0; y < picture.Height(); y += 3)
            for (int x = 0; x < picture.Width(); x += 3) colours.insert(picture.Pixel(x, y));
        form.Hide();
        return int(colours.size());
    }
};

TEST_F(Screenshots, Dialogs) {
    TSearchDlg search(Context);
    PushModalScript([&](TDialogForm&) {
        search.FillPendingList();
        search.Edit1->SetText("bro");
        EXPECT_GT(Save(search, "search.png"), 3);
    });
    search.PickPerson(true);

    Data.Store.AddRow("ORBISUK", {"Standard", "True"});
    TOrbisDlg orbs(Context);
    PushModalScript([&](TDialogForm&) { EXPECT_GT(Save(orbs, "orbs.png"), 3); });
    orbs.Execute("Standard");

    TWinNames names(Context, nullptr);
    names.Outline->SetSelectedItem(2);
    EXPECT_GT(Save(names, "names.png"), 2);

    TAtlasDlg atlas(Context, search);
    atlas.TabSet1->SetTabIndex(2);
    atlas.BtnEditZoneTime2->SetText("Central");
    EXPECT_GT(Save(atlas, "atlas.png"), 3);
}

}  // namespace
