// The atlas editor: states and towns saved and shown, new ids, the zone and
// summer-time histories added, listed, deleted and saved, the field checks.
#include "ui/persons/atlas_dlg.h"

#include "persons_fixture.h"
#include "platform/base/string_utils.h"
#include "ui/persons/search_dlg.h"

namespace {

// Drives the atlas editor through its edits and handlers against in-memory tables, then compares
// the stored rows, the page's texts and the messages, questions and beeps the base fixture
// collects. The page index decides what SavePage writes: the tests use 0 for states, 1 for towns,
// 2 for zones and 3 for summer times.
class AtlasEditor : public PersonsTest {
protected:
    AtlasEditor() : Search(Context) {
        TMemoryTableData& states = Data.Store.Table("STATES");
        // The four limits are appended after the fields the table already has, so the STATES rows
        // below must give their values in this order. The integer set is filled with upper-case
        // names, unlike the field list.
        for (const char* f : {"MaxLatitude", "MinLatitude", "MaxLongitude", "MinLongitude"}) {
            states.Fields.push_back(f);
            states.IntegerFields.insert(UpperCase(f));
        }
        for (auto [id, text] : std::initializer_list<std::pair<int, const char*>>{{168, "S"},
                                                                                  {169, "N"},
                                                                                  {170, "W"},
                                                                                  {171, "E"},
                                                                                  {232, "Name?"},
                                                                                  {234, "Add"},
                                                                                  {236, "Change "},
                                                                                  {609, "Add town?"},
                                                                                  {613, "Change town?"},
                                                                                  {584, "Add zone?"},
                                                                                  {545, "Add summer?"}})
            Texts.Texts[id] = text;
        // Limits are degrees times 100 plus minutes, with south and east negative: 5745 is 57°45'
        // N and -1512 is 15°12' E. Chile's two latitudes are negative and its longitudes positive,
        // so the two states between them cover both signs.
        Data.Store.AddRow("STATES", {"245", "Denmark", "5745", "5434", "-1512", "-808"});
        Data.Store.AddRow("STATES", {"12", "Chile", "-1730", "-5559", "6630", "7530"});
        Data.Store.AddRow("ZONEID", {"7", "Central", "15830101"});
        Data.Store.AddRow("SUMMERID", {"3", "EU"});
        // A summer-time change holds the definition's id, the date, the clock time of the change
        // and the difference from then on, so 200 and 100 mean one hour ahead from 02:00. A
        // difference of 0 ends summer time.
        Data.Store.AddRow("SUMMER", {"3", "19800406", "200", "100"});
        Data.Store.AddRow("SUMMER", {"3", "19800928", "300", "0"});
    }
    // Uses at(), so a row that was never stored raises an exception and fails the test instead of
    // reading past the end.
    std::vector<std::string> Row(const std::string& table, std::size_t i) {
        return Data.Store.Table(table).Rows.at(i);
    }
    std::vector<std::string> Items(TListBox* list) { return list->ItemList(); }
    // Setting the text alone does not run the checks made when an edit is left; Exit does, and it
    // may rewrite the text, as when 95 becomes 90.
    static void Enter(TEdit* e, const std::string& text) {
        e->SetText(text);
        e->Exit();
    }

    // Search must stand before Dlg, which takes a reference to it while being built. Both are
    // built before the constructor's body adds the texts and rows, so a test that wants stored
    // data on a page has to activate the form, show a record or change the page first.
    TSearchDlg Search;
    TAtlasDlg Dlg{Context, Search};
};

// Activation with no state chosen shows Chile, which comes before Denmark by name although its row
// was added second. Saving without a name gives a message and asks nothing.
TEST_F(AtlasEditor, StatesSavedUnderNewNumericIdsAndShown) {
    Dlg.FormActivate();
    EXPECT_EQ(Dlg.BtnEditState->Text(), "Chile");
    EXPECT_EQ(Dlg.Edit3->Text() + Dlg.Edit5->Text() + Dlg.Edit7->Text(), "1730S");
    EXPECT_EQ(Dlg.Edit15->Text() + Dlg.Edit17->Text() + Dlg.Edit19->Text(), "6630W");
    Dlg.ClearPage(0);
    Dlg.SavePage();
    EXPECT_EQ(Messages, std::vector<std::string>{"Name?"});
    for (const char* name : {"Atlantis", "Lemuria"}) {
        Dlg.BtnEditState->SetText(name);
        Dlg.Edit3->SetText("9");
        Dlg.Edit5->SetText("30");
        Dlg.Edit7->SetText("S");
        Dlg.SavePage();
    }
    EXPECT_EQ(Questions, (std::vector<std::string>{"Add Atlantis?", "Add Lemuria?"}));
    // 9 degrees 30 minutes south is stored as -(9 * 100 + 30) = -930, and the limits left empty
    // become 0. The largest id so far is 245, so the lower bound gives 1001.
    EXPECT_EQ(Row("STATES", 2), (std::vector<std::string>{"1001", "Atlantis", "-930", "0", "0", "0"}));
    // As text "245" sorts after "1001", so a largest id taken in text order would hand out 1001 a
    // second time.
    EXPECT_EQ(Row("STATES", 3)[0], "1002") << "the numeric largest id, not the text order's";
    Dlg.ShowState("Atlantis");
    EXPECT_EQ(Dlg.Edit3->Text() + Dlg.Edit5->Text() + Dlg.Edit7->Text(), "930S");
    // The question is now answered with no, and Denmark's stored limit must stay 5745.
    Answer = false;
    Dlg.BtnEditState->SetText("Denmark");
    Dlg.SavePage();
    EXPECT_EQ(Questions.back(), "Change Denmark?");
    EXPECT_EQ(Row("STATES", 0)[2], "5745");
}

// New ids: the largest stored id taken as a number, plus one, never below 1001.
TEST_F(AtlasEditor, IdAllocation) {
    // In the pairs 1000/999 and 1500/245 the text order would pick the smaller number. An id that
    // is no number, like x, does not disturb the count: x and 1001 still give 1002.
    struct {
        std::vector<std::string> ids;
        const char* next;
    } cases[] = {{{}, "1001"},
                 {{"12"}, "1001"},
                 {{"1000", "999"}, "1001"},
                 {{"245", "1001"}, "1002"},
                 {{"1500", "245"}, "1501"},
                 {{"x", "1001"}, "1002"}};
    for (const auto& c : cases) {
        // The table is emptied for each case, so the new id depends on the listed ids alone and
        // the new definition is the last row.
        Data.Store.Table("ZONEID").Rows.clear();
        for (const auto& id : c.ids) Data.Store.AddRow("ZONEID", {id, "Zone " + id, "15830101"});
        Dlg.BtnEditZoneTime2->SetText("New");
        Dlg.Edit43->SetText("1583");
        Dlg.Edit45->SetText("1");
        Dlg.Edit47->SetText("1");
        Dlg.SaveZone("New");
        EXPECT_EQ(Data.Store.Table("ZONEID").Rows.back()[0], c.next);
    }
}

TEST_F(AtlasEditor, TownsKeepTheirDefinitionsByName) {
    Dlg.ShowState("Denmark");
    Dlg.TabSet1->SetTabIndex(1);
    // Central is a stored zone and Nowhere is not. A town keeps its zone and summer time as ids
    // found by name, 7 and 3 here, and an unknown name is saved as 0000 without refusing the town.
    for (auto [place, zone] : {std::pair{"Aarhus", "Central"}, std::pair{"Skagen", "Nowhere"}}) {
        Dlg.BtnEditPlace->SetText(place);
        Dlg.Edit28->SetText("56");
        Dlg.Edit30->SetText("9");
        Dlg.Edit32->SetText("N");
        Dlg.Edit34->SetText("10");
        Dlg.Edit36->SetText("12");
        Dlg.Edit38->SetText("E");
        Dlg.BtnEditZoneTime1->SetText(zone);
        Dlg.BtnEditSummerTime1->SetText("EU");
        Dlg.SavePage();
    }
    EXPECT_EQ(Row("PLACES", 0), (std::vector<std::string>{"245", "Aarhus", "5609", "-1012", "7", "3"}));
    EXPECT_EQ(Row("PLACES", 1)[4], "0000");
    Dlg.ClearPage(1);
    // An empty town name shows a town of the state, here Aarhus, the first of the two by name.
    Dlg.ShowPlace("Denmark", "");
    EXPECT_EQ(Dlg.BtnEditPlace->Text(), "Aarhus");
    EXPECT_EQ(Dlg.BtnEditZoneTime1->Text(), "Central");
    EXPECT_EQ(Dlg.Edit34->Text() + Dlg.Edit36->Text() + Dlg.Edit38->Text(), "1012E");
    Dlg.ShowPlace("Denmark", "Skagen");
    EXPECT_EQ(Dlg.BtnEditZoneTime1->Text(), "") << "reference 0000 names no zone";
}

// The first added change also stores the new definition under id 1001, since the zone already
// there has id 7. The changes are entered with the later one first and must be listed by date; an
// offset of zero is listed without its letter, although W was typed.
TEST_F(AtlasEditor, ZoneHistoryAddedListedDeletedAndAddedAgain) {
    Dlg.TabSet1->SetTabIndex(2);
    Dlg.BtnEditZoneTime2->SetText("Danish");
    Dlg.Edit43->SetText("1700");
    Dlg.Edit45->SetText("03");
    Dlg.Edit47->SetText("01");
    auto add = [&](const char* y, const char* m, const char* d, const char* h, const char* letter) {
        Dlg.Edit50->SetText(y);
        Dlg.Edit52->SetText(m);
        Dlg.Edit54->SetText(d);
        Dlg.Edit56->SetText(h);
        Dlg.Edit58->SetText("00");
        Dlg.Edit60->SetText(letter);
        Dlg.BitBtnAddZoneClick();
    };
    add("1916", "5", "21", "1", "E");
    add("1890", "1", "1", "0", "W");
    EXPECT_EQ(Row("ZONEID", 1), (std::vector<std::string>{"1001", "Danish", "17000301"}));
    EXPECT_EQ(Items(Dlg.ListBoxZoneTimes),
              (std::vector<std::string>{"1890-01-01 --> 00:00 ", "1916-05-21 --> 01:00 E"}));
    add("1916", "5", "21", "2", "E");
    EXPECT_EQ(BeepTypes, std::vector<unsigned>{16}) << "a repeated start date";
    EXPECT_EQ(Dlg.ZoneHistory().size(), 2u);
    // Deleting the selected change puts it back into the edits, so pressing add again restores it.
    // The month reads 05 although 5 was typed, which shows that the edits hold the stored change
    // and not the old typing.
    Dlg.ListBoxZoneTimes->ClickItem(1);
    Dlg.ClearPage(2);
    Dlg.BtnEditZoneTime2->SetText("Danish");
    Dlg.BitBtnDelZoneClick();
    EXPECT_EQ(Dlg.Edit50->Text() + Dlg.Edit52->Text() + Dlg.Edit54->Text() + Dlg.Edit60->Text(), "19160521E");
    EXPECT_EQ(Dlg.ZoneHistory().size(), 1u);
    Dlg.BitBtnAddZoneClick();
    EXPECT_EQ(Dlg.ZoneHistory().size(), 2u);
    EXPECT_EQ(Rows("ZONE"), 2u);
}

TEST_F(AtlasEditor, ZoneSavingNeedsAGregorianDateAndCopiesTheHistory) {
    // The optional fourth value is the time of day of the change, 2330 for 23:30. The second date
    // has month 13 and day 41, so it cannot be shown as a date, yet it must survive the copying
    // below.
    Data.Store.AddRow("ZONE", {"7", "19000101", "-100"});
    Data.Store.AddRow("ZONE", {"7", "19001341", "-200", "2330"});
    Dlg.BtnEditZoneTime1->SetText("Central");
    Dlg.TabSet1->SetTabIndex(2);
    EXPECT_EQ(Items(Dlg.ListBoxZoneTimes),
              (std::vector<std::string>{"1900-01-01 --> 01:00 E", "19001341 --> 02:00 E"}))
        << "a stored value that is no date is listed as its digits";
    // Saving the shown history under a new name makes a second definition with its own copy of the
    // changes: two rows become four. The empty day is refused before the question is asked, so
    // there is one question in all.
    Dlg.BtnEditZoneTime2->SetText("Copy");
    Dlg.Edit47->SetText("");
    Dlg.SavePage();
    EXPECT_EQ(BeepTypes, std::vector<unsigned>{16});
    EXPECT_EQ(Rows("ZONEID"), 1u);
    Dlg.Edit47->SetText("01");
    Dlg.SavePage();
    EXPECT_EQ(Questions, std::vector<std::string>{"Add zone?"});
    EXPECT_EQ(Row("ZONEID", 1)[0], "1001");
    EXPECT_EQ(Rows("ZONE"), 4u);
    EXPECT_EQ(Row("ZONE", 3), (std::vector<std::string>{"1001", "19001341", "-200", "2330"}))
        << "the copy keeps the time of day of each change";
}

TEST_F(AtlasEditor, SummerHistoryAndSaving) {
    Dlg.BtnEditSummerTime1->SetText("EU");
    Dlg.TabSet1->SetTabIndex(3);
    EXPECT_EQ(Items(Dlg.ListBoxSummerTimes),
              (std::vector<std::string>{"1980-04-06   02:00 --> 01:00", "1980-09-28   03:00 --> 00:00"}));
    Dlg.SavePage();
    EXPECT_TRUE(Questions.empty()) << "an existing definition is not written again";
    Dlg.Edit64->SetText("1981");
    Dlg.Edit66->SetText("3");
    Dlg.Edit68->SetText("29");
    Dlg.Edit70->SetText("2");
    Dlg.Edit72->SetText("0");
    // A difference of 24 hours is refused with a beep; with 1 the same entry is accepted. It joins
    // the existing definition 3, and month 3 is padded to give 19810329.
    Dlg.Edit74->SetText("24");
    Dlg.BitBtnAddSummerClick();
    EXPECT_EQ(BeepTypes, std::vector<unsigned>{16}) << "a difference past 23:59";
    Dlg.Edit74->SetText("1");
    Dlg.BitBtnAddSummerClick();
    EXPECT_EQ(Dlg.SummerHistory().size(), 3u);
    EXPECT_EQ(Row("SUMMER", 2), (std::vector<std::string>{"3", "19810329", "200", "100"}));
    Dlg.ListBoxSummerTimes->ClickItem(0);
    Dlg.BitBtnDelSummerClick();
    EXPECT_EQ(Dlg.Edit64->Text() + Dlg.Edit66->Text() + Dlg.Edit68->Text(), "19800406");
    EXPECT_EQ(Rows("SUMMER"), 2u);
}

// The state page's letter edit refuses a wrong key with a beep, while the town page's edit takes
// such a key as a toggle, going from empty to N and then to S. On leaving, 95 degrees is cut to 90
// with a beep, an empty edit is accepted silently, and a wrong longitude letter becomes E.
TEST_F(AtlasEditor, FieldChecks) {
    Dlg.Edit7->TypeKey('x');
    EXPECT_EQ(Dlg.Edit7->Text(), "");
    EXPECT_EQ(Beeps, 1);
    Dlg.Edit7->TypeKey('n');
    EXPECT_EQ(Dlg.Edit7->Text(), "N");
    Enter(Dlg.Edit3, "95");
    EXPECT_EQ(Dlg.Edit3->Text(), "90");
    EXPECT_EQ(Beeps, 2);
    Enter(Dlg.Edit3, "");
    EXPECT_EQ(Beeps, 2);
    Dlg.Edit32->TypeKey('z');
    EXPECT_EQ(Dlg.Edit32->Text(), "N");
    Dlg.Edit32->TypeKey('z');
    EXPECT_EQ(Dlg.Edit32->Text(), "S");
    Enter(Dlg.Edit38, "Q");
    EXPECT_EQ(Dlg.Edit38->Text(), "E");
}

TEST_F(AtlasEditor, PresetStateSurvivesActivation) {
    // A preset name is kept when the dialog opens, with its limits empty because no such state is
    // stored. It serves one opening: the next ShowModal shows the first stored state again.
    Dlg.PresetState("Atlantis");
    PushModalScript([&](TDialogForm&) {
        EXPECT_EQ(Dlg.BtnEditState->Text(), "Atlantis");
        EXPECT_EQ(Dlg.Edit3->Text(), "");
        int key = VK_ESCAPE;
        Dlg.OnKeyDown(&Dlg, key, 0);
    });
    EXPECT_EQ(Dlg.ShowModal(), mrCancel);
    PushModalScript([&](TDialogForm&) { EXPECT_EQ(Dlg.BtnEditState->Text(), "Chile"); });
    Dlg.ShowModal();
}

}  // namespace
