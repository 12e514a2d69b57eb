// The search dialog: pending fills, the six modes, incremental search, OK
// and the deletes.
#include "ui/persons/search_dlg.h"

#include "persons_fixture.h"

namespace {

// Each test gets a dialog of its own, and the picks within one test share it, so a later pick
// starts from whatever the earlier ones left in the controls.
class SearchDialog : public PersonsTest {
protected:
    SearchDialog() : Dlg(Context) {}
    // Runs a pick with a script that sees the dialog before and after the idle fill.
    template <class Pick>
    TModalResult Run(Pick pick, std::function<void(TSearchDlg&)> script) {
        // The script is queued before the pick is started, because the pick returns only after its
        // modal run is over. The script is held by copy, so the queued lambda does not depend on
        // the argument.
        PushModalScript([&, script](TDialogForm&) {
            // Caption and button are read before the fill, which overwrites the caption with the
            // count.
            CountBeforeFill = Dlg.Label2->Caption();
            OkBeforeFill = Dlg.Button1->Enabled();
            // The fill is called by hand in place of the idle event, so the test's script sees a
            // complete list.
            Dlg.FillPendingList();
            script(Dlg);
        });
        return pick();
    }
    std::vector<std::string> Items() { return Dlg.ListBox1->ItemList(); }
    void Type(const std::string& text) { Dlg.Edit1->SetText(text); }

    TSearchDlg Dlg;
    std::string CountBeforeFill;
    // Starts as true, so a test that expects a disabled OK fails if the script never ran.
    bool OkBeforeFill = true;
};

TEST_F(SearchDialog, EveryModeListsItsTableAfterTheDialogShows) {
    // Norway goes in before Denmark, and Odense before Aarhus, so the expected lists can only come
    // from sorting, not from the order of the rows.
    AddState("2", "Norway");
    AddState("1", "Denmark");
    AddPlace("1", "Odense");
    AddPlace("1", "Aarhus");
    AddPlace("2", "Bergen");
    Data.Store.AddRow("ZONEID", {"2", "CET", "15820101"});
    Data.Store.AddRow("SUMMERID", {"1", "EU"});
    Data.Store.AddRow("GROUPS", {"Family"});
    AddPerson("Ann", "Lee");
    struct TCase {
        std::function<TModalResult()> pick;
        std::vector<std::string> items;
        std::string count;
    } cases[] = {
        {[&] { return Dlg.PickState(); }, {"Denmark", "Norway"}, "2 states"},
        {[&] { return Dlg.PickPlace("Denmark"); }, {"Aarhus", "Odense"}, "2 towns"},
        {[&] { return Dlg.PickPlace("Atlantis"); }, {}, "0 towns"},
        {[&] { return Dlg.PickTimeZone(); }, {"CET"}, "1 zones"},
        {[&] { return Dlg.PickSummerTime(); }, {"EU"}, "1 summer"},
        {[&] { return Dlg.PickGroup(); }, {"Family"}, "1 groups"},
        {[&] { return Dlg.PickPerson(true); }, {"Ann Lee"}, "1 names"},
    };
    // The seven picks run one after another on the same dialog, so each must clear what the last
    // one showed. Atlantis follows Denmark for that reason: no state has that name, and Aarhus and
    // Odense must be gone.
    for (const auto& c : cases) {
        std::vector<std::string> items;
        std::string count;
        EXPECT_EQ(Run(c.pick,
                      [&](TSearchDlg& d) {
                          // The list is copied while the dialog is still up and compared after the
                          // pick has returned.
                          items = Items();
                          count = d.Label2->Caption();
                          d.Button2->Click();
                      }),
                  mrCancel);
        // From the second case on, the caption has held a count from the previous pick, so this
        // also checks that each pick sets the waiting text again.
        EXPECT_EQ(CountBeforeFill, "Searching...");
        EXPECT_FALSE(OkBeforeFill);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(count, c.count);
    }
    // The id is read after the last pick, so it has to be "0000" after the person pick too, not
    // just after the unknown state.
    EXPECT_EQ(Dlg.CurrentStateId(), "0000") << "an unknown state lists no towns";
}

// Persons are listed in the order of the user's language and found from a
// prefix typed in any case, with or without the accents the language holds
// to be the same letter.
TEST_F(SearchDialog, PersonsFollowTheLanguagesOrderAndAreFoundFromAnyPrefix) {
    // The first two cases hold the same four persons and differ in where Ödön goes. Hungarian
    // ranks ö as a letter after o, so Olga comes first; English compares o as equal and then d
    // before l, so Ödön does. For the same reason "od" is tried only in the English case.
    const struct {
        const char* language;
        std::vector<std::pair<const char*, const char*>> persons;  // in table order
        std::vector<std::string> items;                            // in the list's order
        std::vector<std::pair<const char*, const char*>> typed;    // prefix, item selected
    } cases[] = {
        {"HU",
         {{"Csaba", "Kőrösi"}, {"Cecília", "Szűcs"}, {"Ödön", "Nagy"}, {"Olga", "Tóth"}},
         {"Cecília Szűcs", "Csaba Kőrösi", "Olga Tóth", "Ödön Nagy"},
         {{"cs", "Csaba Kőrösi"}, {"ÖD", "Ödön Nagy"}, {"kő", "Csaba Kőrösi"}, {"szű", "Cecília Szűcs"}}},
        {"UK",
         {{"Csaba", "Kőrösi"}, {"Cecília", "Szűcs"}, {"Ödön", "Nagy"}, {"Olga", "Tóth"}},
         {"Cecília Szűcs", "Csaba Kőrösi", "Ödön Nagy", "Olga Tóth"},
         {{"od", "Ödön Nagy"}}},
        {"GR",
         {{"Ωρίων", "Σταύρου"}, {"Νίκος", "Παπαδόπουλος"}, {"Άννα", "Βλάχου"}},
         {"Άννα Βλάχου", "Νίκος Παπαδόπουλος", "Ωρίων Σταύρου"},
         {{"νικ", "Νίκος Παπαδόπουλος"}, {"ΑΝ", "Άννα Βλάχου"}, {"παπα", "Νίκος Παπαδόπουλος"}}},
        {"UK",
         {{"Łucja", "Łęczycka"}, {"Řehoř", "Dvořák"}, {"İpek", "Yılmaz"}, {"Мария", "Новикова"}},
         {"İpek Yılmaz", "Łucja Łęczycka", "Řehoř Dvořák", "Мария Новикова"},
         {{"łu", "Łucja Łęczycka"},
          {"řeh", "Řehoř Dvořák"},
          {"мар", "Мария Новикова"},
          {"dvo", "Řehoř Dvořák"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Texts.Code = c.language;
        // The store outlives the loop's turn, so the persons of the previous language have to go
        // before the next ones are added.
        Data.Store.Table("NAME").Rows.clear();
        for (auto [first, last] : c.persons) AddPerson(first, last);
        Run([&] { return Dlg.PickPerson(true); },
            [&](TSearchDlg& d) {
                EXPECT_EQ(Items(), c.items);
                for (auto [prefix, item] : c.typed) {
                    // Emptying the box first makes each prefix a new search instead of a change to
                    // the previous one.
                    Type("");
                    Type(prefix);
                    // A failed assertion leaves this script at once, so the next line never asks
                    // for item -1.
                    ASSERT_GE(d.ListBox1->ItemIndex(), 0) << prefix;
                    EXPECT_EQ(d.ListBox1->Items(d.ListBox1->ItemIndex()), item) << prefix;
                }
                d.Button2->Click();
            });
    }
}

TEST_F(SearchDialog, PendingDialogRefusesEscapeAndClose) {
    // The script is pushed directly and not through Run, which would fill the list before the
    // pending state could be looked at.
    PushModalScript([&](TDialogForm&) {
        int key = VK_ESCAPE;
        Dlg.OnKeyDown(&Dlg, key, 0);
        EXPECT_EQ(Dlg.ModalResult(), mrNone);
        // Starts as true, so only the handler can have turned it to false.
        bool canClose = true;
        Dlg.OnCloseQuery(&Dlg, canClose);
        EXPECT_FALSE(canClose);
        Dlg.FillPendingList();
        EXPECT_FALSE(Dlg.Pending());
        // The same Escape as above, now with the list filled; the pick is expected to end as
        // cancelled.
        Dlg.OnKeyDown(&Dlg, key, 0);
    });
    EXPECT_EQ(Dlg.PickState(), mrCancel);
}

TEST_F(SearchDialog, IncrementalSearchAndArrowKeys) {
    // The towns hang on state id 7, while the pick below names the state, so the dialog has to go
    // from "Europe" to 7 to find them. Sorted, they are Aalborg, Bergen, Berlin, Bern.
    for (const char* town : {"Bern", "Bergen", "Berlin", "Aalborg"}) AddPlace("7", town);
    AddState("7", "Europe");
    Run([&] { return Dlg.PickPlace("Europe"); },
        [&](TSearchDlg& d) {
            // Reads the item at the current index, so it may be called only when something is
            // selected; the cases without a selection compare the index itself.
            auto selected = [&] { return d.ListBox1->Items(d.ListBox1->ItemIndex()); };
            // Three towns begin with these letters, and the first of them in list order is taken.
            Type("ber");
            EXPECT_EQ(selected(), "Bergen");
            // A name that begins no town's selects none, so OK takes no other town.
            for (const char* typed : {"berm", "bx"}) {
                Type(typed);
                EXPECT_EQ(d.ListBox1->ItemIndex(), -1) << typed;
                // With nothing selected, OK must leave the dialog open, which shows as a modal
                // result still at mrNone.
                d.Button1->Click();
                EXPECT_EQ(d.ModalResult(), mrNone) << typed;
            }
            Type("BÉRN");
            EXPECT_EQ(selected(), "Bern") << "accents typed or not";
            Type("BERN");
            EXPECT_EQ(selected(), "Bern");
            // An empty box selects the first item, which puts the arrow keys below at the top of
            // the list.
            Type("");
            EXPECT_EQ(selected(), "Aalborg");
            // Up on the first item beeps and leaves the selection where it is; Down then moves by
            // one, from Aalborg to Bergen.
            d.Edit1->PressKey(VK_UP);
            EXPECT_EQ(Beeps, 1);
            EXPECT_EQ(selected(), "Aalborg");
            d.Edit1->PressKey(VK_DOWN);
            EXPECT_EQ(selected(), "Bergen");
        });
}

TEST_F(SearchDialog, UnsortedListSelectsLongestCommonBeginning) {
    Texts.Code = "JP";
    for (const char* town : {"Osaka", "Tokyo", "Toyama"}) AddPlace("1", town);
    AddState("1", "Japan");
    Run([&] { return Dlg.PickPlace("Japan"); },
        [&](TSearchDlg& d) {
            EXPECT_FALSE(d.ListBox1->Sorted());
            // Tokyo shares two letters with "toy" and Toyama all three, so the search must go past
            // index 1 to index 2.
            Type("toy");
            EXPECT_EQ(d.ListBox1->ItemIndex(), 2);
            Type("x");
            EXPECT_EQ(d.ListBox1->ItemIndex(), -1) << "no town begins so";
        });
}

TEST_F(SearchDialog, PersonPickGivesExactNamesInEitherOrder) {
    // A first name of 80 letters and one with a # in it check that the pick returns names exactly
    // as stored, whatever the list does to show them.
    const std::string longFirst(80, 'a');
    AddPerson(longFirst, "Lee");
    AddPerson("Ann#Marie", "Berg");
    AddPerson("Bo", "Lee");
    EXPECT_EQ(Run([&] { return Dlg.PickPerson(false); },
                  [&](TSearchDlg& d) {
                      EXPECT_EQ(Items(),
                                (std::vector<std::string>{"Berg Ann#Marie", "Lee " + longFirst, "Lee Bo"}));
                      // Exchanging the names while the dialog is open keeps the three persons but
                      // sorts them anew: the long name now leads its item and comes before
                      // Ann#Marie and Bo.
                      d.ButtonExchangeClick();
                      EXPECT_EQ(Items().size(), 3u);
                      EXPECT_EQ(Items()[0], longFirst + " Lee");
                      // A double click accepts the item like OK, hence mrOk from the pick.
                      d.ListBox1->DoubleClickItem(0);
                  }),
              mrOk);
    EXPECT_EQ(Dlg.PickedFirstName(), longFirst);
    EXPECT_EQ(Dlg.PickedLastName(), "Lee");
    EXPECT_EQ(Run([&] { return Dlg.PickPerson(true); },
                  [&](TSearchDlg& d) {
                      Type("ann");
                      d.Button1->Click();
                  }),
              mrOk);
    EXPECT_EQ(Dlg.PickedFirstName(), "Ann#Marie");
    EXPECT_EQ(Dlg.PickedLastName(), "Berg");
    EXPECT_EQ(Dlg.PickedText(), "Ann#Marie Berg");
}

// A person is found by the last name as well as by the first, the first
// name first: "sm" finds Oliver Smith, not the neighbour Sina Tuilagi.
TEST_F(SearchDialog, PersonSearchFindsEitherName) {
    for (auto [first, last] :
         {std::pair{"Sina", "Tuilagi"}, {"Oliver", "Smith"}, {"Anna", "Berg"}, {"Tuala", "Moe"}})
        AddPerson(first, last);
    // "tu" begins both the first name Tuala and the last name Tuilagi, and the first name wins;
    // with "tui" only Tuilagi is left, so Sina is selected. The cases with false list the last
    // name first and still find "ol" in Oliver.
    struct TCase {
        bool firstNameFirst;
        const char* typed;
        const char* selected;
    } cases[] = {
        {true, "sm", "Oliver Smith"},  {true, "Be", "Anna Berg"},     {true, "tu", "Tuala Moe"},
        {true, "si", "Sina Tuilagi"},  {true, "tui", "Sina Tuilagi"}, {false, "ol", "Smith Oliver"},
        {false, "sm", "Smith Oliver"},
    };
    for (const TCase& c : cases)
        Run([&] { return Dlg.PickPerson(c.firstNameFirst); },
            [&](TSearchDlg& d) {
                Type(c.typed);
                const int at = d.ListBox1->ItemIndex();
                // No selection is turned into an empty text, so a miss is reported with the typed
                // prefix and item -1 is never read.
                EXPECT_EQ(at < 0 ? "" : d.ListBox1->Items(at), c.selected) << c.typed;
                d.Button2->Click();
            });
}

TEST_F(SearchDialog, GroupFilterListsMembersOnly) {
    // Both persons have the same last name, so the filter has to compare the first name too to
    // leave Ann out.
    AddPerson("Ann", "Lee");
    AddPerson("Bo", "Lee");
    Data.Store.AddRow("GROUPS", {"Work"});
    Data.Store.AddRow("NAMEGRPS", {"Bo", "Lee", "Work"});
    Run([&] { return Dlg.PickPerson(true); },
        [&](TSearchDlg& d) {
            EXPECT_EQ(d.ComboBox1->Items(), (std::vector<std::string>{"All", "Work"}));
            EXPECT_EQ(Items().size(), 2u);
            // Index 0 is the entry for all persons, so the first stored group is at 1.
            d.ComboBox1->SelectItem(1);
            EXPECT_EQ(Items(), std::vector<std::string>{"Bo Lee"});
            EXPECT_EQ(d.Label2->Caption(), "1 names");
        });
}

TEST_F(SearchDialog, GroupPickAddsANewGroupOrTakesTheStoredSpelling) {
    Data.Store.AddRow("GROUPS", {"Family"});
    auto pick = [&](const std::string& typed) {
        return Run([&] { return Dlg.PickGroup(); },
                   [&](TSearchDlg& d) {
                       Type(typed);
                       // Family, the only group at first, is selected after the typing, yet
                       // "Friends" is expected back: the typed text decides, not the selected
                       // item.
                       d.ListBox1->SetItemIndex(0);
                       d.Button1->Click();
                   });
    };
    EXPECT_EQ(pick("Friends"), mrOk);
    EXPECT_EQ(Dlg.PickedText(), "Friends");
    EXPECT_EQ(Rows("GROUPS"), 2u);
    // Differs from the stored name only in case, so the stored spelling comes back and the table
    // stays at two rows.
    EXPECT_EQ(pick("FAMILY"), mrOk);
    EXPECT_EQ(Dlg.PickedText(), "Family");
    EXPECT_EQ(Rows("GROUPS"), 2u);
    // A pasted name is cut where the user sees it, at what a group's name holds.
    EXPECT_EQ(pick(std::string(32767, 'g')), mrOk);
    EXPECT_EQ(Dlg.PickedText(), std::string(40, 'g'));
}

TEST_F(SearchDialog, StateOrTownGoneAtOkKeepsTheDialogOpen) {
    AddState("1", "Denmark");
    Run([&] { return Dlg.PickState(); },
        [&](TSearchDlg& d) {
            // The state vanishes while the list still shows it. OK then finds no row, keeps the
            // dialog open and leaves the list empty.
            Data.Store.Table("STATES").Rows.clear();
            d.ListBox1->SetItemIndex(0);
            d.Button1->Click();
            EXPECT_EQ(d.ModalResult(), mrNone);
            EXPECT_EQ(d.ListBox1->Count(), 0);
        });
}

TEST_F(SearchDialog, DeletesPersonOnlyAfterYesAndGroupWithoutQuestion) {
    // The three texts are joined with the person's name into the question compared below.
    Texts.Texts[432] = "Delete";
    Texts.Texts[14] = "person";
    Texts.Texts[486] = "Sure?";
    AddPerson("Ann", "Lee");
    AddPerson("Bo", "Lee");
    Data.Store.AddRow("NAMEGRPS", {"Ann", "Lee", "Work"});
    Data.Store.AddRow("GROUPS", {"Work"});
    Run([&] { return Dlg.PickPerson(true); },
        [&](TSearchDlg& d) {
            Answer = false;
            // Nothing has been selected by the script, so the delete acts on the first person, the
            // one the fill left selected.
            d.ButtonDeleteClick();
            EXPECT_EQ(Rows("NAME"), 2u);
            Answer = true;
            d.ButtonDeleteClick();
            EXPECT_EQ(Items(), std::vector<std::string>{"Bo Lee"});
        });
    // One question for each click, the refused one included, and both about Ann Lee, since the
    // refusal deleted nobody.
    EXPECT_EQ(Questions, (std::vector<std::string>(2, "Delete person 'Ann Lee'. Sure?")));
    EXPECT_EQ(Rows("NAMEGRPS"), 0u);
    // Deleting Ann took her membership row along, so a new one is needed to show that deleting the
    // group removes memberships too.
    Data.Store.AddRow("NAMEGRPS", {"Bo", "Lee", "Work"});
    Run([&] { return Dlg.PickGroup(); },
        [&](TSearchDlg& d) {
            d.ListBox1->SetItemIndex(0);
            d.ButtonDeleteClick();
            EXPECT_EQ(d.ListBox1->Count(), 0);
        });
    EXPECT_EQ(Rows("GROUPS"), 0u);
    EXPECT_EQ(Rows("NAMEGRPS"), 0u);
    // Still the two questions from the person deletes, so the group went without one.
    EXPECT_EQ(Questions.size(), 2u);
}

}  // namespace

// The dialog grows with the desktop's font when first shown; the rows each
// mode moves its controls to follow it, so nothing overlaps the next time.
TEST_F(SearchDialog, ControlsKeepApartInEveryModeAfterTheDialogGrew) {
    // Persons and states alternate, so each mode is entered a second time after the other has
    // moved the controls.
    AddState("1", "Denmark");
    AddPerson("Ann", "Lee");
    const std::function<TModalResult()> picks[] = {
        [&] { return Dlg.PickPerson(true); }, [&] { return Dlg.PickState(); },
        [&] { return Dlg.PickPerson(true); }, [&] { return Dlg.PickState(); }};
    const auto bottom = [](const TControl* c) { return c->Top() + c->Height(); };
    for (const auto& pick : picks)
        Run(pick, [&](TSearchDlg& d) {
            // The group filter is compared only where it is visible, since a hidden control may
            // share its place with another.
            if (d.ComboBox1->Visible()) EXPECT_LE(bottom(d.ComboBox1), d.Edit1->Top());
            EXPECT_LE(bottom(d.Edit1), d.ListBox1->Top());
            EXPECT_LE(bottom(d.Button1), d.Button2->Top());
            EXPECT_LE(bottom(d.ListBox1), d.ButtonExchange->Top());
            d.Button2->Click();
        });
}
