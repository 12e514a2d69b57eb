// The person dialog, scripted offscreen: persons entered, stored and handed
// to the main window's slots; Cancel and Escape; the place entry with its
// completion and look-ups; the ranges of the numeric edits.
#include "ui/persons/name_dlg.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>

#include "appdata/zid_setup.h"
#include "astro/astro_fixture.h"
#include "persons_fixture.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/clipboard.h"
#include "ui/persons/search_dlg.h"

namespace {

// The main window's side: six charts, their loaded flags and the current slot.
class TTestSlots : public TChartSlots {
public:
    int CurrentSlot() const override { return current; }
    void SetCurrentSlot(int slot) override { current = slot; }
    // Slots count from 1 and the arrays from 0, so slot 2 is charts[1]. The number is not checked
    // here; callers must keep it between 1 and SlotCount.
    THoroscope& SlotChart(int slot) override { return charts[std::size_t(slot - 1)]; }
    bool SlotLoaded(int slot) const override { return loaded[std::size_t(slot - 1)]; }
    void SetSlotLoaded(int slot, bool value) override { loaded[std::size_t(slot - 1)] = value; }
    // Keeps the names of every call, so a test can tell both how often the main window was
    // notified and with what. One call without persons leaves a single empty list.
    void ChartsChanged(const std::vector<std::string>& firstNames) override {
        refreshed.push_back(firstNames);
    }

    int current = 1;
    std::array<THoroscope, SlotCount> charts;
    std::array<bool, SlotCount> loaded{};
    std::vector<std::vector<std::string>> refreshed;
};

// Runs the person dialog offscreen over in-memory tables, with TTestSlots in the place of the main
// window. A test makes a dialog, hands Execute a script that works the controls while the dialog
// is shown, and afterwards looks at the rows, the slots and the collected messages and questions.
// Slots and tables outlive a single dialog, so a second one shows what the first really stored.
class NameDialog : public PersonsTest {
protected:
    NameDialog() : Search(Context) {
        OpenProgramEphemeris();
        for (auto [id, text] :
             std::initializer_list<std::pair<int, const char*>>{{168, "S"},
                                                                {169, "N"},
                                                                {170, "W"},
                                                                {171, "E"},
                                                                {443, "Year?"},
                                                                {444, "Bad date"},
                                                                {454, "is unknown. Add it?"},
                                                                {456, "State first"},
                                                                {1201, "Two persons"},
                                                                {1202, "Now"}})
            Texts.Texts[id] = text;
        Context.Setup = &Setup;
        // The atlas editor and the save-place window are replaced by notes in Opened, so a test
        // can see which would have been opened, and for which state.
        Context.OpenAtlasEditor = [this](const std::string& state) { Opened.push_back("atlas " + state); };
        Context.OpenSavePlace = [this] { Opened.push_back("save place"); };
        AddState("45", "Denmark");
        AddState("46", "Dominica");
        // A town holds its state's id, its position with south and east negative, and the ids of
        // its zone and summer time. Roseau's 0000 stands for no summer-time definition.
        AddPlace("45", "Copenhagen", 5541, -1234, "1", "7");
        AddPlace("45", "Odense", 5524, -1023, "1", "7");
        AddPlace("46", "Roseau", 1518, 6123, "2", "0000");
        Data.Store.AddRow("ZONEID", {"1", "Central", "15830101"});
        Data.Store.AddRow("ZONEID", {"2", "Atlantic", "15830101"});
        Data.Store.AddRow("ZONE", {"1", "18940101", "-100"});
        // Offsets are hours times 100 plus minutes, with east negative, so -530 is 5:30 east. The
        // sign is independent of the town's own longitude, which is west here.
        Data.Store.AddRow("ZONE", {"2", "19000101", "-530"});
        Data.Store.AddRow("SUMMERID", {"7", "EU"});
        // The pairs switch summer time on (100) and off (0). A birth in 1965 lies before the first
        // change and gets none; July 1986 lies between the last two and gets one hour.
        Data.Store.AddRow("SUMMER", {"7", "19800406", "200", "100"});
        Data.Store.AddRow("SUMMER", {"7", "19800928", "300", "0"});
        Data.Store.AddRow("SUMMER", {"7", "19860330", "200", "100"});
        Data.Store.AddRow("SUMMER", {"7", "19860928", "300", "0"});
    }
    std::unique_ptr<TNameDlg> Make() { return std::make_unique<TNameDlg>(Context, Slots, Search); }
    // The script is queued before the dialog opens and runs while it is shown. A reference to the
    // dialog is enough, because Execute returns before the dialog goes away, even when the caller
    // passes *Make().
    TModalResult Execute(TNameDlg& dlg, std::function<void(TNameDlg&)> script) {
        PushModalScript([&dlg, script](TDialogForm&) { script(dlg); });
        return dlg.Execute(false);
    }
    // Sends the text key by key, which sets off the completion and the checks on single keys. One
    // char is one key, so the text has to be plain ASCII.
    static void Type(TEdit* edit, const std::string& text) {
        for (char c : text) edit->TypeKey(c);
    }
    // Puts the whole text in at once and leaves the edit, which runs the range checks and look-ups
    // made on leaving.
    static void Enter(TEdit* edit, const std::string& text) {
        edit->SetText(text);
        edit->Exit();
    }
    // A person born in Copenhagen on a date and time.
    static void EnterPerson(TNameDlg& d, const std::string& first, const std::string& last, int day,
                            int month, int year, int hour) {
        d.BtnEditFirstName->SetText(first);
        d.BtnEditLastName->SetText(last);
        Enter(d.Edit9, std::to_string(day));
        Enter(d.Edit6, std::to_string(month));
        Enter(d.Edit7, std::to_string(year));
        Enter(d.Edit11, std::to_string(hour));
        // Minutes are fixed at 30 and seconds at 0, so hour 9 is stored as 093000. The expected
        // times in the tests below count on this half hour.
        Enter(d.Edit12, "30");
        Enter(d.Edit14, "0");
        // The state goes before the town, because a town entered without a state is refused and
        // emptied. The letters "den" are enough: the completion makes them Denmark.
        Type(d.BtnEditState, "den");
        d.BtnEditState->Exit();
        Type(d.BtnEditPlace, "Copenhagen");
        d.BtnEditPlace->Exit();
    }
    std::vector<std::string> Row(const std::string& table, std::size_t i) {
        return Data.Store.Table(table).Rows.at(i);
    }

    TZidSetup Setup;
    TTestSlots Slots;
    TSearchDlg Search;
    std::vector<std::string> Opened;
};

TEST_F(NameDialog, TwoPersonsBecomeTheMainWindowsCouple) {
    auto dlg = Make();
    EXPECT_EQ(Execute(*dlg,
                      [&](TNameDlg& d) {
                          EXPECT_EQ(d.BtnEditFirstName->Text(), "") << "a fresh dialog shows no stored row";
                          EXPECT_FALSE(d.ButtonOK->Enabled());
                          EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
                          EXPECT_EQ(d.BtnEditState->Text(), "Denmark");
                          // The stored numbers are split over three edits: 5541 becomes 55, 41 and
                          // N, and -1234 becomes 12, 34 and E. The zone's -100 reads 0100E, and
                          // summer time is 0000 because the first change on record is from 1980.
                          EXPECT_EQ(d.Edit29->Text() + d.Edit30->Text() + d.Edit31->Text(), "5541N");
                          EXPECT_EQ(d.Edit32->Text() + d.Edit33->Text() + d.Edit34->Text(), "1234E");
                          EXPECT_EQ(d.Edit35->Text() + d.Edit36->Text() + d.Edit37->Text(), "0100E");
                          EXPECT_EQ(d.Edit38->Text() + d.Edit39->Text(), "0000");
                          d.Memo1->SetLines({"met in Kenya"});
                          d.TabSet1->SetTabIndex(7);
                          EXPECT_EQ(d.Wheel1->Horoscope(), &d.SlotChart(1))
                              << "the preview shows the typed data";
                          EXPECT_TRUE(d.SlotChart(1).Active());
                          // Pressing the other partner's button stores the person shown and leaves
                          // empty edits for the second. The preview must let go of the first chart
                          // at the same moment.
                          d.SpeedButtons[1]->Click();
                          EXPECT_EQ(d.Wheel1->Horoscope(), nullptr);
                          EXPECT_EQ(d.PartnerDown(), 2);
                          EXPECT_EQ(d.BtnEditFirstName->Text(), "");
                          EnterPerson(d, "Bror", "Blixen", 25, 7, 1986, 14);
                          EXPECT_EQ(d.Edit38->Text() + d.Edit39->Text(), "0100")
                              << "summer time in July 1986";
                          d.ButtonOK->Click();
                      }),
              mrOk);
    ASSERT_EQ(Rows("NAME"), 2u);
    // The full row fixes the storage formats: the date as year, month, day, the time as hours,
    // minutes, seconds, east longitude as a negative number, the zone with its letter and the
    // summer time with a sign. The notes gain a closing line end.
    EXPECT_EQ(Row("NAME", 0),
              (std::vector<std::string>{
                  "Karen", "Blixen", "M",     "Denmark", "Copenhagen", "19650412", "093000",
                  "False", "5541",   "-1234", "0100E",   "+0000",      "",         "",
                  "",      "",       "",      "",        "",           "",         "met in Kenya\r\n",
                  "",      ""}));
    ASSERT_EQ(Rows("CurrNAME"), 2u);
    // The list of current persons holds just the names; the birth data stays in NAME, where the
    // dialog finds it when opened again.
    EXPECT_EQ(Row("CurrNAME", 0), (std::vector<std::string>{"Karen", "Blixen"}));
    EXPECT_EQ(Row("CurrNAME", 1), (std::vector<std::string>{"Bror", "Blixen"}));
    // The partners have to be the main window's own charts, which go on living after the dialog is
    // gone.
    EXPECT_EQ(Slots.SlotChart(1).Partner(), &Slots.SlotChart(2));
    EXPECT_EQ(Slots.SlotChart(2).Partner(), &Slots.SlotChart(1));
    EXPECT_TRUE(Slots.SlotChart(1).Active() && Slots.SlotChart(2).Active());
    EXPECT_EQ(Slots.SlotChart(2).SummerTime(), 1.0L);
    // One notification for the couple, with the first names in slot order.
    EXPECT_EQ(Slots.refreshed, (std::vector<std::vector<std::string>>{{"Karen", "Bror"}}));

    // Opened again: the persons come back from their rows.
    auto again = Make();
    Execute(*again, [](TNameDlg& d) {
        EXPECT_EQ(d.BtnEditFirstName->Text(), "Karen");
        EXPECT_EQ(d.Edit7->Text(), "1965");
        // The line end added when the notes were stored must not come back as a second, empty
        // line.
        EXPECT_EQ(d.Memo1->Lines(), std::vector<std::string>{"met in Kenya"});
        EXPECT_EQ(d.EditState(), esNameFound);
        d.SpeedButtons[1]->Click();
        EXPECT_EQ(d.BtnEditFirstName->Text(), "Bror");
        EXPECT_EQ(d.Edit11->Text(), "14");
        d.ButtonOK->Click();
    });
    // Pressing OK on unchanged persons updates their rows; no duplicates may appear in either
    // table.
    EXPECT_EQ(Rows("NAME"), 2u);
    EXPECT_EQ(Rows("CurrNAME"), 2u);
}

// The offsets looked up for a town at a birth moment agree with the
// time-zone database's for the same place and moment.
TEST_F(NameDialog, LookedUpOffsetsAgreeWithTheTimeZoneDatabase) {
    struct {
        // The moments are one before any summer time on record, one inside the summer of 1986 and
        // one after that summer's end.
        int year, month, day, hour;
    } moments[] = {{1965, 4, 12, 9}, {1986, 7, 25, 14}, {1986, 12, 1, 12}};
    std::unique_ptr<icu::TimeZone> copenhagen(icu::TimeZone::createTimeZone("Europe/Copenhagen"));
    for (const auto& m : moments) {
        // Kept outside the script, since the dialog they are read from is gone when the call ends.
        long double zone = 0, summer = 0;
        Execute(*Make(), [&](TNameDlg& d) {
            EnterPerson(d, "A", "B", m.day, m.month, m.year, m.hour);
            zone = d.ZoneTimeValue();
            summer = d.SummerTimeValue();
            d.ButtonCancel->Click();
        });
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar calendar(*copenhagen, status);
        // ICU counts months from 0, hence the minus one. The 30 minutes and 0 seconds repeat what
        // EnterPerson types.
        calendar.set(m.year, m.month - 1, m.day, m.hour, 30, 0);
        const int raw = calendar.get(UCAL_ZONE_OFFSET, status), dst = calendar.get(UCAL_DST_OFFSET, status);
        // ICU functions do nothing once the status holds an error, so this single check covers the
        // calls above.
        ASSERT_TRUE(U_SUCCESS(status));
        // ICU gives milliseconds with east positive, the dialog hours with east negative: -(-1) *
        // 3600000 is 3600000. The dialog's value has its minutes as decimals (5:30 is 5.30), so
        // this product is right for whole hours, as here.
        EXPECT_EQ(-zone * 3600000, raw) << m.year << "-" << m.month;
        EXPECT_EQ(summer * 3600000, dst) << m.year << "-" << m.month;
    }
}

// A birth in the hour the clocks skipped is told which summer time it gets; one
// in the hour they showed twice chooses its first or second occurrence.
TEST_F(NameDialog, SkippedAndRepeatedHoursAreToldAndTheRepeatedOneChosen) {
    // In both texts %1 and %2 are the clock before and after the change, %3 the birth time, %4 the
    // offset before the change and %5 the one after. The first text uses %5 ahead of %4, which
    // also checks that the values go in by number and not by position.
    Texts.Texts[1380] = "forward %1 to %2: %3 skipped, %5 used, %4 before";
    Texts.Texts[1381] = "back %1 to %2: %3 twice, first %4, second %5?";
    // On 30 March the clocks go from 02:00 to 03:00, so 02:30 never occurred, while 01:30 and
    // 03:30 are ordinary. On 28 September they go from 03:00 back to 02:00, so 02:30 occurred
    // twice: answering yes takes the first, still in summer time (0100), and no the second (0000).
    const struct {
        int Day, Month, Hour;
        bool FirstAnswer;
        std::string Message, Question, Summer;
    } cases[] = {
        {30, 3, 2, true, "forward 02:00 to 03:00: 02:30 skipped, UTC+2:00 used, UTC+1:00 before", "", "0100"},
        {30, 3, 3, true, "", "", "0100"},
        {30, 3, 1, true, "", "", "0000"},
        {28, 9, 2, true, "", "back 03:00 to 02:00: 02:30 twice, first UTC+2:00, second UTC+1:00?", "0100"},
        {28, 9, 2, false, "", "back 03:00 to 02:00: 02:30 twice, first UTC+2:00, second UTC+1:00?", "0000"},
        {28, 9, 3, true, "", "", "0000"},
    };
    for (const auto& c : cases) {
        // The collected texts would otherwise carry over from one case to the next. The answer has
        // to be set before the dialog runs, since the question comes up while the place is
        // entered.
        Messages.clear();
        Questions.clear();
        Answer = c.FirstAnswer;
        std::string summer;
        Execute(*Make(), [&](TNameDlg& d) {
            EnterPerson(d, "A", "B", c.Day, c.Month, 1986, c.Hour);
            summer = d.Edit38->Text() + d.Edit39->Text();
            Enter(d.Edit14, "0");  // another look-up of the same moment asks nothing again
            d.ButtonCancel->Click();
        });
        const std::string what =
            std::to_string(c.Day) + "." + std::to_string(c.Month) + " " + std::to_string(c.Hour);
        EXPECT_EQ(Messages,
                  c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message})
            << what;
        EXPECT_EQ(Questions,
                  c.Question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Question})
            << what;
        EXPECT_EQ(summer, c.Summer) << what;
    }
}

TEST_F(NameDialog, CancelAndEscapeLeaveTheMainWindowAsItWas) {
    // A first dialog closed with OK fills both slots and the stored names, giving the main window
    // something that a cancelled dialog could spoil.
    Execute(*Make(), [](TNameDlg& d) {
        EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
        d.SpeedButtons[1]->Click();
        EnterPerson(d, "Bror", "Blixen", 25, 7, 1986, 14);
        d.ButtonOK->Click();
    });
    const long double time = Slots.SlotChart(1).BirthTime();
    for (bool escape : {false, true}) {
        // Slot 2 is made current so that a dialog which resets it to 1 shows up. The script then
        // changes an hour, the page and the partner, the steps that take over typed values, before
        // it leaves by the button or by Escape.
        Slots.current = 2;
        auto dlg = Make();
        EXPECT_EQ(Execute(*dlg,
                          [escape](TNameDlg& d) {
                              Enter(d.Edit11, "3");
                              d.TabSet1->SetTabIndex(1);
                              d.SpeedButtons[1]->Click();
                              if (escape) {
                                  int key = VK_ESCAPE;
                                  d.OnKeyDown(&d, key, 0);
                              } else {
                                  d.ButtonCancel->Click();
                              }
                          }),
                  mrCancel);
        EXPECT_EQ(Slots.SlotChart(1).BirthTime(), time);
        EXPECT_EQ(Slots.current, 2) << "the current slot as it was";
        EXPECT_TRUE(Slots.loaded[0] && Slots.loaded[1]);
        EXPECT_EQ(Rows("CurrNAME"), 2u);
    }
}

TEST_F(NameDialog, OkWithOnePersonChangesNothing) {
    auto dlg = Make();
    Execute(*dlg, [&](TNameDlg& d) {
        EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
        d.ButtonOK->Click();
        // OK is refused: the modal result stays mrNone, so the dialog does not close, and the
        // person typed does not reach the main window's chart.
        EXPECT_EQ(d.ModalResult(), mrNone);
        EXPECT_EQ(Messages, std::vector<std::string>{"Two persons"});
        EXPECT_FALSE(Slots.SlotChart(1).Active());
        EXPECT_EQ(Slots.SlotChart(1).FirstName(), "");
    });
}

TEST_F(NameDialog, InvalidDateKeepsThePartnerAndStoresNothing) {
    Execute(*Make(), [&](TNameDlg& d) {
        // Day 31 and month 4 are each within the range of their edit, so only the check of the
        // whole date can refuse 31 April. It is made when the partner or the page is changed, and
        // both then stay as they were.
        EnterPerson(d, "Karen", "Blixen", 31, 4, 1965, 9);
        d.SpeedButtons[1]->Click();
        EXPECT_EQ(d.PartnerDown(), 1);
        EXPECT_EQ(Messages, std::vector<std::string>{"Bad date"});
        EXPECT_EQ(Rows("NAME"), 0u);
        d.TabSet1->SetTabIndex(1);
        EXPECT_EQ(d.TabSet1->TabIndex(), 0) << "the first refusal is silent";
        d.TabSet1->SetTabIndex(2);
        EXPECT_EQ(Messages, (std::vector<std::string>{"Bad date", "Bad date"}));
    });
}

TEST_F(NameDialog, SameNamesAskBeforeReplacingAnotherPerson) {
    // Another Karen Blixen, born in Odense in 1900, is already stored. Persons are known by their
    // names, so storing the new one would overwrite her.
    Data.Store.AddRow("NAME", {"Karen", "Blixen", "F", "Denmark", "Odense", "19000101", "120000", "False",
                               "5524", "-1023", "0100E", "+0000"});
    for (bool yes : {false, true}) {
        Answer = yes;
        Execute(*Make(), [](TNameDlg& d) {
            EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
            d.SpeedButtons[1]->Click();
        });
        // Questions gather over both passes, so one per pass makes 1 and then 2. After no, the
        // stored birth date stays as it was; after yes, it is replaced.
        EXPECT_EQ(Questions.size(), yes ? 2u : 1u);
        EXPECT_EQ(Row("NAME", 0)[5], yes ? "19650412" : "19000101");
    }
}

TEST_F(NameDialog, UnknownStatesAndTownsLeadToTheAtlas) {
    Execute(*Make(), [&](TNameDlg& d) {
        // A town is looked up within its state, so without one the entry is emptied and the state
        // asked for.
        Enter(d.BtnEditPlace, "Aarhus");
        EXPECT_EQ(Messages.back(), "State first");
        EXPECT_EQ(d.BtnEditPlace->Text(), "");
        Type(d.BtnEditState, "Atlantis");
        d.BtnEditState->Exit();
        // The state's question quotes the name in front of the text, while the town's further down
        // is the text alone. Both are answered with yes, which leads on to the atlas editor for
        // the state and to the save-place window for the town.
        EXPECT_EQ(Questions.back(), "\"Atlantis\" is unknown. Add it?");
        EXPECT_EQ(Opened.back(), "atlas Atlantis");
        d.BtnEditState->SetText("denmark ");
        d.BtnEditState->Exit();
        EXPECT_EQ(d.BtnEditState->Text(), "denmark ") << "a stored state in other case is known";
        EXPECT_EQ(Questions.size(), 1u);
        Type(d.BtnEditPlace, "Aarhus");
        d.BtnEditPlace->Exit();
        EXPECT_EQ(Questions.back(), "is unknown. Add it?");
        EXPECT_EQ(Opened.back(), "save place");
    });
}

TEST_F(NameDialog, CompletionSelectsTheTailAndSetsTheStateId) {
    Execute(*Make(), [&](TNameDlg& d) {
        Type(d.BtnEditState, "d");
        AddState("47", "Dodecanese");  // not seen: the states are listed once per visit
        // "do" leaves Dominica as the match. Its last six letters, from position 2 on, are
        // selected, so the next key typed replaces them.
        d.BtnEditState->TypeKey('o');
        EXPECT_EQ(d.BtnEditState->Text(), "Dominica");
        EXPECT_EQ(Search.ListBox1->Count(), 2);
        EXPECT_EQ(d.BtnEditState->SelStart(), 2);
        EXPECT_EQ(d.BtnEditState->SelLength(), 6);
        EXPECT_EQ(Search.CurrentStateId(), "46");
        // The x replaces the selected tail and the text no longer fits a state. The id must drop
        // back to 0000, or towns would still be looked up in Dominica.
        d.BtnEditState->TypeKey('x');
        EXPECT_EQ(Search.CurrentStateId(), "0000");
        d.BtnEditState->SetText("");
        Type(d.BtnEditState, "D");
        EXPECT_EQ(d.BtnEditState->Text(), "Denmark");
        d.BtnEditState->Exit();
        // The town completion works within the chosen state and ignores case: in Denmark "o" finds
        // Odense.
        Type(d.BtnEditPlace, "o");
        EXPECT_EQ(d.BtnEditPlace->Text(), "Odense");
    });
}

TEST_F(NameDialog, ZoneMinutesRoundAndWestHalfHours) {
    Execute(*Make(), [&](TNameDlg& d) {
        Enter(d.Edit9, "1");
        Enter(d.Edit6, "1");
        Enter(d.Edit7, "1950");
        Enter(d.BtnEditState, "Dominica");
        Enter(d.BtnEditPlace, "Roseau");
        // The value -5.30 means 5 hours 30 minutes, not 5.3 hours. As 0.30 has no exact binary
        // form, cutting off the fraction instead of rounding it could show 29 minutes.
        EXPECT_EQ(d.Edit35->Text() + d.Edit36->Text() + d.Edit37->Text(), "0530E");
        EXPECT_EQ(d.ZoneTimeValue(), -5.30L);
        EXPECT_EQ(d.Edit32->Text() + d.Edit33->Text() + d.Edit34->Text(), "6123W");
    });
}

TEST_F(NameDialog, NumericEditsKeepToTheChartsRanges) {
    Execute(*Make(), [&](TNameDlg& d) {
        struct {
            TEdit* edit;
            const char* typed;
            // The value that has to stand in the edit after leaving it: the nearest one allowed.
            // Latitude stops at 89 degrees here, whereas the atlas editor lets 90 through. Each of
            // the six corrections beeps once.
            const char* kept;
        } cases[] = {{d.Edit9, "32", "31"},  {d.Edit6, "0", "1"},      {d.Edit11, "24", "23"},
                     {d.Edit29, "95", "89"}, {d.Edit32, "190", "180"}, {d.Edit38, "15", "12"}};
        for (const auto& c : cases) {
            Enter(c.edit, c.typed);
            EXPECT_EQ(c.edit->Text(), c.kept) << c.typed;
        }
        EXPECT_EQ(Beeps, 6);
        Enter(d.Edit33, "30");
        EXPECT_EQ(d.Edit33->Text(), "0") << "180 degrees take no minutes";
        // The zone's limit depends on its letter: 20 hours are cut to 12 in the west and to 14 in
        // the east. That is why the letter is set first, and the hours are entered again after it
        // toggles.
        Enter(d.Edit37, "W");
        Enter(d.Edit35, "20");
        EXPECT_EQ(d.Edit35->Text(), "12");
        d.Edit37->TypeKey('x');
        EXPECT_EQ(d.Edit37->Text(), "E") << "the zone letter toggles";
        Enter(d.Edit35, "20");
        EXPECT_EQ(d.Edit35->Text(), "14");
        Enter(d.Edit7, "1499");
        EXPECT_EQ(d.Edit7->Text(), "1500");
        EXPECT_EQ(Messages.back(), "Year?");
        // Counted from here, because the corrections above have beeped as well. The letter is
        // refused with one beep and the digit is accepted without one.
        const int beeps = Beeps;
        d.Edit12->TypeKey('a');
        d.Edit12->TypeKey('5');
        EXPECT_EQ(d.Edit12->Text(), "5");
        EXPECT_EQ(Beeps, beeps + 1);
        Enter(d.Edit31, "Q");
        EXPECT_EQ(d.Edit31->Text(), "N");
    });
}

TEST_F(NameDialog, UnknownTimeIsNoonAndHereAndNowTakesTheHomePlace) {
    // The home place is state and town with a bar between them. The second part below leaves out
    // the bar and the town, and the town entry must then stay empty.
    Setup.Place = "Denmark|Odense";
    Execute(*Make(), [&](TNameDlg& d) {
        d.CheckBoxUnknownTime->Click();
        EXPECT_EQ(d.Edit11->Text() + d.Edit12->Text() + d.Edit14->Text(), "120000");
        d.bbHereNow->Click();
        EXPECT_EQ(d.BtnEditState->Text(), "Denmark");
        EXPECT_EQ(d.BtnEditPlace->Text(), "Odense");
        EXPECT_EQ(d.BtnEditFirstName->Text(), "Now");
        // The clock supplies the date, so the year can only be checked against a lower bound.
        EXPECT_GE(std::stoi(d.Edit7->Text()), 2024);
        EXPECT_EQ(d.ZoneTimeValue(), -1.0L) << "the look-up runs for the home place";
    });
    Setup.Place = "Denmark";
    Execute(*Make(), [&](TNameDlg& d) {
        d.bbHereNow->Click();
        EXPECT_EQ(d.BtnEditState->Text(), "Denmark");
        EXPECT_EQ(d.BtnEditPlace->Text(), "");
    });
}

TEST_F(NameDialog, PicturesUpTo300PixelsAreKept) {
    Texts.Texts[1081] = "Too large";
    Texts.Texts[1073] = "No picture";
    Execute(*Make(), [&](TNameDlg& d) {
        EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
        // Starting from an empty clipboard tests the refusal without a picture first. The large
        // picture that follows is one pixel wider than the limit of 300.
        ClipboardClear();
        d.ButtonInsertPictureClick();
        EXPECT_EQ(Messages.back(), "No picture");
        TBitmap large(301, 200), small(100, 80);
        ClipboardSetBitmap(large);
        d.ButtonInsertPictureClick();
        EXPECT_EQ(Messages.back(), "Too large");
        EXPECT_TRUE(d.Image1->Picture().GetEmpty()) << "refused, not kept to be lost at saving";
        small.Canvas().Brush.Color = clRed;
        small.Canvas().FillRect(Rect(0, 0, 100, 80));
        ClipboardSetBitmap(small);
        d.ButtonInsertPictureClick();
        EXPECT_EQ(d.Image1->Picture().Width(), 100);
        EXPECT_TRUE(d.ButtonRemovePicture->Enabled());
        // Going to the second partner stores the picture and shows none for her; coming back has
        // to read it again from the stored person. The red pixel shows that the content survived,
        // not just the size.
        d.SpeedButtons[1]->Click();
        EXPECT_TRUE(d.Image1->Picture().GetEmpty());
        d.SpeedButtons[0]->Click();
        EXPECT_EQ(d.Image1->Picture().Height(), 80) << "stored with the person and read back";
        EXPECT_EQ(d.Image1->Picture().Pixel(50, 40), clRed);
        // The clipboard is emptied first, so the bitmap found in it afterwards must come from the
        // removal, which cuts the picture rather than dropping it.
        ClipboardClear();
        d.ButtonRemovePictureClick();
        EXPECT_TRUE(d.Image1->Picture().GetEmpty());
        EXPECT_TRUE(ClipboardHasBitmap());
        // Changing the partner once more stores the person without the picture, which the check of
        // the row's last field relies on.
        d.SpeedButtons[1]->Click();
    });
    EXPECT_EQ(Row("NAME", 0).back(), "") << "a removed picture is stored as null";
}

TEST_F(NameDialog, ClearEmptiesTheSlotsFromThePressedPartnerOn) {
    // With partner 1 pressed both slots are emptied; with partner 2 pressed the first keeps Karen
    // and its loaded flag.
    for (int pressed : {1, 2}) {
        Execute(*Make(), [&](TNameDlg& d) {
            EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
            d.SpeedButtons[1]->Click();
            EnterPerson(d, "Bror", "Blixen", 25, 7, 1986, 14);
            d.SpeedButtons[0]->Click();
            if (pressed == 2) d.SpeedButtons[1]->Click();
            d.ButtonClean->Click();
            EXPECT_EQ(d.BtnEditFirstName->Text(), "");
            EXPECT_EQ(Slots.loaded[0], pressed == 2);
            EXPECT_FALSE(Slots.loaded[1]);
            EXPECT_EQ(d.SlotChart(1).FirstName(), pressed == 2 ? "Karen" : "");
            EXPECT_EQ(d.SlotChart(2).FirstName(), "");
            d.ButtonCancel->Click();
        });
    }
}

TEST_F(NameDialog, OkWithoutPersonsEmptiesTheCurrentNames) {
    Data.Store.AddRow("CurrNAME", {"Old", "Name"});
    // With this flag the caption shows the dialog's edit state, which lets the test follow it from
    // outside. It is set before the dialog is made, because the caption is checked before any
    // script runs.
    Context.DebugDatabase = true;
    auto dlg = Make();
    EXPECT_EQ(dlg->Caption(), "Edit State = [Init/Clear]");
    EXPECT_EQ(Execute(*dlg,
                      [](TNameDlg& d) {
                          d.BtnEditLastName->SetText("x");
                          EXPECT_EQ(d.Caption(), "Edit State = [Name Changed]");
                          // With the name emptied again there is no person left, and OK is then
                          // accepted. The handler is called directly, since the button itself
                          // starts out disabled in an empty dialog.
                          d.BtnEditLastName->SetText("");
                          d.ButtonOKClick();
                      }),
              mrOk);
    EXPECT_EQ(Rows("CurrNAME"), 0u);
    // The main window is notified once, with an empty list of names, and not left without word.
    EXPECT_EQ(Slots.refreshed, std::vector<std::vector<std::string>>{{}});
}

TEST_F(NameDialog, AValueTheChartRefusesLeavesTheChartAsItWas) {
    Execute(*Make(), [&](TNameDlg& d) {
        EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
        // Storing the person and coming back gives the chart a good latitude to compare with
        // before the bad one is typed.
        d.SpeedButtons[1]->Click();
        d.SpeedButtons[0]->Click();
        const long double latitude = d.SlotChart(1).Latitude();
        d.Edit29->SetText("95");  // not left, so not clamped
        d.SpeedButtons[1]->Click();
        EXPECT_EQ(Messages.back(), "Incorrect Latitude Value!");
        // The refusal comes while the partner is being changed, so the change is dropped and the
        // first person stays on show with her chart still active.
        EXPECT_EQ(d.PartnerDown(), 1);
        EXPECT_EQ(d.SlotChart(1).Latitude(), latitude);
        EXPECT_TRUE(d.SlotChart(1).Active());
        EXPECT_EQ(Row("NAME", 0)[8], "5541") << "the refused value is not stored either";
    });
}

// A new person typed over a stored one starts with empty notes, address,
// picture and groups; the stored one keeps hers.
TEST_F(NameDialog, ANewPersonTypedOverAStoredOneTakesNoneOfHerNotesOrGroups) {
    Data.Store.AddRow("GROUPS", {"Family"});
    // Finds a column by its field name and a row by the first name. A person who is not stored
    // gives a text of its own, so the checks for empty notes cannot pass merely because Mette has
    // no row.
    auto field = [&](const std::string& first, const std::string& name) {
        const auto& t = Data.Store.Table("NAME");
        const auto at = std::find(t.Fields.begin(), t.Fields.end(), name) - t.Fields.begin();
        for (const auto& row : t.Rows)
            if (row.at(0) == first) return row.at(std::size_t(at));
        return std::string("(no such person)");
    };
    Execute(*Make(), [&](TNameDlg& d) {
        EnterPerson(d, "Anna", "Berg", 12, 4, 1965, 9);
        d.Memo1->SetLines({"Born in Oslo"});
        d.Edit43->SetText("Oslo");
        // Going to the other partner and back stores Anna and reads her again, so that she counts
        // as a found person before a group is added and another name typed.
        d.SpeedButtons[1]->Click();
        d.SpeedButtons[0]->Click();
        ASSERT_EQ(d.EditState(), esNameFound);
        // Queued for the search dialog that the next button opens inside this one. The cast
        // without a check relies on that being the next dialog shown.
        PushModalScript([](TDialogForm& f) {
            auto& s = static_cast<TSearchDlg&>(f);
            s.FillPendingList();
            s.Edit1->SetText("Family");
            s.Button1->Click();
        });
        d.ButtonInsertGroupClick();
        // Mette is typed over Anna, with a date of her own.
        d.BtnEditFirstName->SetText("Mette");
        d.BtnEditLastName->SetText("Jensen");
        Enter(d.Edit7, "1970");
        // Changing the partner stores Mette at once, and the Cancel that follows does not take her
        // row away again.
        d.SpeedButtons[1]->Click();
        d.ButtonCancel->Click();
    });
    EXPECT_EQ(field("Anna", "Notes"), "Born in Oslo\r\n");
    EXPECT_EQ(field("Anna", "Town"), "Oslo");
    EXPECT_EQ(field("Mette", "Notes"), "");
    EXPECT_EQ(field("Mette", "Town"), "");
    EXPECT_EQ(field("Mette", "BirthDate").substr(0, 4), "1970");
    // The count must hold before the row is read: one row means that Mette did not take a copy of
    // Anna's group.
    ASSERT_EQ(Rows("NAMEGRPS"), 1u);
    EXPECT_EQ(Row("NAMEGRPS", 0).at(0), "Anna");
}

TEST_F(NameDialog, GroupsOfAStoredPerson) {
    Data.Store.AddRow("GROUPS", {"Family"});
    Execute(*Make(), [&](TNameDlg& d) {
        EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
        // The group is added to a person who is already stored, so the partner is changed and
        // changed back first.
        d.SpeedButtons[1]->Click();
        d.SpeedButtons[0]->Click();
        EXPECT_EQ(d.EditState(), esNameFound);
        PushModalScript([](TDialogForm& f) {
            auto& s = static_cast<TSearchDlg&>(f);
            s.FillPendingList();
            // Friends is not among the stored groups, so this takes the path of a group named on
            // the spot; the test above picks a stored one.
            s.Edit1->SetText("Friends");
            s.Button1->Click();
        });
        d.ButtonInsertGroupClick();
        EXPECT_EQ(d.ListBoxGroups->ItemList(), std::vector<std::string>{"Friends"});
        EXPECT_EQ(Rows("NAMEGRPS"), 1u);
        // The remove button acts on the selected entry, and the list and the table must both lose
        // it.
        d.ListBoxGroups->SetItemIndex(0);
        d.ButtonRemoveGroupClick();
        EXPECT_EQ(d.ListBoxGroups->Count(), 0);
        EXPECT_EQ(Rows("NAMEGRPS"), 0u);
    });
}

}  // namespace

namespace {

// Pictures of the person dialog's first two pages (persons.png, place.png).
TEST_F(NameDialog, Pictures) {
    for (auto [id, text] : std::initializer_list<std::pair<int, const char*>>{{377, "Birth"},
                                                                              {376, "Place"},
                                                                              {375, "Address"},
                                                                              {373, "Picture"},
                                                                              {372, "Notes"},
                                                                              {374, "Groups"},
                                                                              {1290, "Male"},
                                                                              {1291, "Female"},
                                                                              {1292, "Partner"}})
        Texts.Texts[id] = text;
    auto dlg = Make();
    Execute(*dlg, [](TNameDlg& d) {
        // A valid person is needed before the pages are turned, because a page change is refused
        // while the date is bad.
        EnterPerson(d, "Karen", "Blixen", 12, 4, 1965, 9);
        for (auto [page, file] :
             {std::pair{0, "persons.png"}, std::pair{1, "place.png"}, std::pair{7, "preview.png"}}) {
            d.TabSet1->SetTabIndex(page);
            TBitmap picture;
            d.GrabImage(picture);
            // The files go to the working directory for looking at. The test itself checks that
            // they can be written, not what they show.
            EXPECT_TRUE(picture.SaveToFile(file));
        }
        d.ButtonCancel->Click();
    });
}

}  // namespace

namespace {

TEST_F(NameDialog, JapaneseShowsTheLastNameFirst) {
    // Set before the dialog is made, as the order of the two name edits and their labels is
    // compared without ever showing it.
    Texts.Code = "JP";
    auto dlg = Make();
    EXPECT_LT(dlg->BtnEditLastName->Left(), dlg->BtnEditFirstName->Left());
    EXPECT_LT(dlg->Label2->Left(), dlg->Label1->Left());
}

}  // namespace
