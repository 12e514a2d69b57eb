// The text fields of the person dialog and the atlas take no more characters
// than the table column they are stored in holds: a long text pasted into
// one is cut at the field, where the user sees it, and not later in the
// table. The columns are those the data folder is generated with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/main/program_window.h"
#include "tools/datagen/table_layout.h"
#include "ui/persons/atlas_dlg.h"
#include "ui/persons/name_dlg.h"

namespace {

int ColumnSize(const std::string& table, const std::string& column) {
    for (const TTableLayout& layout : SharedTableLayouts())
        if (layout.Name == table) {
            const int at = layout.ColumnIndex(column);
            return at < 0 ? -1 : layout.Columns[std::size_t(at)].Size;
        }
    return -1;
}

struct TField {
    TEdit* edit;
    const char* table;
    const char* column;
};

// Pastes a clipboard's worth of text into every field and answers what each
// took, against its column.
void ExpectFieldsFit(const std::vector<TField>& fields) {
    const std::string pasted(32767, 'x');
    for (const TField& f : fields) {
        SCOPED_TRACE(std::string(f.table) + "." + f.column);
        const int size = ColumnSize(f.table, f.column);
        ASSERT_GT(size, 0) << "no such column";
        f.edit->SetText(pasted);
        const std::size_t took = f.edit->Text().size();
        EXPECT_LE(took, std::size_t(size));
        EXPECT_GT(took, 0u);
        f.edit->SetText("");
    }
}

TEST(TextLimits, PersonAndAtlasFieldsHoldWhatTheirColumnsHold) {
    TProgramWindow program;
    ASSERT_TRUE(program.Started());
    TMainForm& main = program.Form();
    bool seen = false;
    PushModalScript([&](TDialogForm& dialog) {
        auto& d = dynamic_cast<TNameDlg&>(dialog);
        seen = true;
        ExpectFieldsFit({{d.BtnEditFirstName, "NAME", "FirstName"},
                         {d.BtnEditLastName, "NAME", "LastName"},
                         {d.BtnEditState, "NAME", "BirthCountry"},
                         {d.BtnEditPlace, "NAME", "BirthTown"},
                         {d.Memo2, "NAME", "Address1"},
                         {d.Memo3, "NAME", "Address2"},
                         {d.Edit42, "NAME", "PostalCode"},
                         {d.Edit43, "NAME", "Town"},
                         {d.Edit44, "NAME", "Country"},
                         {d.Edit45, "NAME", "HomePhone"},
                         {d.Edit46, "NAME", "WorkPhone"},
                         {d.Edit47, "NAME", "Fax"}});
        d.SetModalResult(mrCancel);
    });
    main.Item("Names1")->Click();
    ClearModalScripts();
    EXPECT_TRUE(seen) << "no person dialog";
    seen = false;
    PushModalScript([&](TDialogForm& dialog) {
        auto& d = dynamic_cast<TAtlasDlg&>(dialog);
        seen = true;
        ExpectFieldsFit({{d.BtnEditState, "STATES", "StateName"},
                         {d.BtnEditPlace, "PLACES", "PlaceName"},
                         {d.BtnEditZoneTime1, "ZONEID", "ZoneName"},
                         {d.BtnEditSummerTime1, "SUMMERID", "SummerName"},
                         {d.BtnEditZoneTime2, "ZONEID", "ZoneName"},
                         {d.BtnEditSummerTime2, "SUMMERID", "SummerName"}});
        d.SetModalResult(mrCancel);
    });
    main.Item("Atlas2")->Click();
    ClearModalScripts();
    EXPECT_TRUE(seen) << "no atlas";
}

}  // namespace
