// The birth place typed into the person dialog over the generated atlas: a
// name that is a town's, in any case and with or without its accents, takes
// that town; any other name offers the closest towns and never takes one
// unasked.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <tuple>

#include "appdata/data_collection.h"
#include "appdata/isam_tables.h"
#include "appdata/zid_setup.h"
#include "astro/astro_fixture.h"
#include "dbengine/components/components_unit.h"
#include "persons_fixture.h"
#include "platform/base/paths.h"
#include "support/temp_folder.h"
#include "ui/persons/name_dlg.h"
#include "ui/persons/search_dlg.h"

namespace {

// Chart slots that stay on slot 1 and report none as loaded, whatever the dialog sets. The dialog
// still gets a real chart to work on, because SlotChart hands out a reference into charts.
class TNoSlots : public TChartSlots {
public:
    int CurrentSlot() const override { return 1; }
    void SetCurrentSlot(int) override {}
    // Slots count from 1 and the array from 0, so slot 1 is charts[0]. The slot must lie between 1
    // and SlotCount; a 0 would turn into a huge index.
    THoroscope& SlotChart(int slot) override { return charts[std::size_t(slot - 1)]; }
    bool SlotLoaded(int) const override { return false; }
    void SetSlotLoaded(int, bool) override {}
    void ChartsChanged(const std::vector<std::string>&) override {}
    std::array<THoroscope, SlotCount> charts;
};

// One copy of the program's Data folder for all cases.
class PlaceField : public ::testing::Test {
protected:
    // The copy is made and set as the program folder before the tables are created and opened, so
    // that they work on the copy and a saved person does not reach the original. All cases share
    // data_: a language chosen or a person saved in one case is still there in the next.
    static void SetUpTestSuite() {
        DatabaseComponentsStart();
        folder_ = new TTempFolder;
        std::filesystem::copy(std::string(ZID_PROGRAM_DIR) + "/Data", folder_->Path("Data"),
                              std::filesystem::copy_options::recursive);
        SetProgramFolder(folder_->Path());
        tables_ = new TIsamTables;
        data_ = new TDataCollection(*tables_, "UK");
        data_->EnsureConnected();
        data_->SetLanguageTables("UK");
        data_->SetActiveAll(true);
    }
    // Undoes the setup from the inside out. The tables are closed first, data_ goes before tables_
    // because it was built on a reference to it, and the folder goes after the tables that use it.
    static void TearDownTestSuite() {
        data_->SetActiveAll(false);
        delete data_;
        delete tables_;
        SetProgramFolder("");
        delete folder_;
        DatabaseComponentsEnd();
    }
    PlaceField() {
        OpenProgramEphemeris();
        // Texts 168 to 171 are the compass letters, in the same form as in the expected
        // coordinates, such as 3723N 558W.
        Texts.Texts = {{168, "S"},
                       {169, "N"},
                       {170, "W"},
                       {171, "E"},
                       {454, "is unknown. Add it?"},
                       {456, "State first"},
                       {470, "Find town"},
                       {523, " towns"}};
        Context.Data = data_;
        Context.Language = &Texts;
        Context.Setup = &Setup;
        Context.OpenSavePlace = [this] { ++SavePlaceOpened; };
        // Built once Context has its data, texts and setup. EnterTown gives this same object to
        // the person dialog, which is how a test can read and answer the offer of towns through
        // Search.
        Search = std::make_unique<TSearchDlg>(Context);
    }
    ~PlaceField() override { ClearModalScripts(); }

    // The dialog with a birth date, the state entered and the town typed and
    // left; what the offer of closest towns shows, if it comes, goes to
    // offered, and answer picks from it.
    void EnterTown(const std::string& state, const std::string& typed,
                   std::function<TModalResult(TSearchDlg&)> answer = nullptr,
                   const std::string& person = "") {
        // Two scripts are nested here. The outer one runs when Execute shows the person dialog and
        // types into it; the inner one waits for the search dialog, which opens only if the typed
        // town has to be offered. Offered is cleared first, so an empty list afterwards means that
        // no town was offered in this call.
        Offered.clear();
        TNameDlg dlg(Context, Slots, *Search);
        PushModalScript([&](TDialogForm&) {
            // The moment goes in before the place, since the zone and summer time depend on it:
            // day 1, month 7, year 1990, at 12:00. Exit after each text stands for the user
            // leaving the field, which is when the dialog takes the value.
            for (auto [edit, text] : {std::pair{dlg.Edit9, "1"},
                                      {dlg.Edit6, "7"},
                                      {dlg.Edit7, "1990"},
                                      {dlg.Edit11, "12"},
                                      {dlg.Edit12, "0"},
                                      {dlg.Edit14, "0"}}) {
                edit->SetText(text);
                edit->Exit();
            }
            if (!person.empty()) {
                dlg.BtnEditFirstName->SetText(person);
                dlg.BtnEditLastName->SetText("Born");
            }
            dlg.BtnEditState->SetText(state);
            dlg.BtnEditState->Exit();
            // Taken after the state and before the town, so it holds what the dialog shows while
            // no town is chosen. Tests compare with it and need not know that text.
            NoTown = CoordinatesOf(dlg);
            // This has to be queued before the town field is left, because the search dialog would
            // open inside that Exit call and its script must be waiting by then.
            PushModalScript([&](TDialogForm&) {
                for (int i = 0; i < Search->ListBox1->Count(); ++i)
                    Offered.push_back(Search->ListBox1->Items(i));
                // Without an answer the modal result is left as it is.
                if (answer) Search->SetModalResult(answer(*Search));
            });
            dlg.BtnEditPlace->SetText(typed);
            dlg.BtnEditPlace->Exit();
            // Everything is read inside the script, while the dialog shows it; dlg is gone by the
            // time the test checks these copies.
            Place = dlg.BtnEditPlace->Text();
            Coordinates = CoordinatesOf(dlg);
            Zone = dlg.Edit35->Text() + dlg.Edit36->Text() + dlg.Edit37->Text() + " " + dlg.Edit38->Text() +
                   dlg.Edit39->Text();
            // Only a call that names a person presses OK and so saves a record; the other calls
            // leave the persons' table alone.
            if (!person.empty()) dlg.ButtonOK->Click();
        });
        dlg.Execute(false);
        // When no offer came, the inner script is still queued. It refers to locals of this call,
        // so it must be dropped before they go out of scope, and it must not answer the next
        // call's dialog.
        ClearModalScripts();
    }

    // Joins the texts without separators, so the last two digits before the letter are the
    // minutes: 5°58'W reads 558W and 13°00'E reads 1300E.
    static std::string CoordinatesOf(TNameDlg& dlg) {
        return dlg.Edit29->Text() + dlg.Edit30->Text() + dlg.Edit31->Text() + " " + dlg.Edit32->Text() +
               dlg.Edit33->Text() + dlg.Edit34->Text();
    }

    static TTempFolder* folder_;
    static TIsamTables* tables_;
    static TDataCollection* data_;
    TFixedTexts Texts;
    TZidSetup Setup;
    TNoSlots Slots;
    // Messages are dropped, a question is answered with no and a request that carries a fallback
    // gets the fallback. A case that needs more replaces the member, as the one on skipped and
    // repeated moments does.
    TPersonsContext Context{
        [](TForm&) {},
        [](const std::string&) {},
        [](const std::string&) {},
        [](const std::string&) { return false; },
        [](const std::string&, const std::string&, const std::string& fallback) { return fallback; },
        [](const std::string&) {},
        [] {}};
    std::unique_ptr<TSearchDlg> Search;
    std::vector<std::string> Offered;
    std::string Place, Coordinates, Zone, NoTown;
    int SavePlaceOpened = 0;
};
TTempFolder* PlaceField::folder_ = nullptr;
TIsamTables* PlaceField::tables_ = nullptr;
TDataCollection* PlaceField::data_ = nullptr;

// Each name people type for a town takes that town (its coordinates, and
// its zone and summer time on 1 July 1990 at noon), shown under its English
// name: its own, English, other languages' names, without accents, with
// German ae, oe, ue, in Greek and Cyrillic script, abbreviated.
TEST_F(PlaceField, EveryNameOfATownTakesThatTown) {
    // Zone holds the zone's offset with its side, a blank and the summer time to add: 0100E 0100
    // is one hour east plus one hour, UTC+2:00. July is winter in São Paulo and Wellington, so
    // their second part is 0000. Several spellings share one row of results, which shows that they
    // lead to the same town.
    struct TCase {
        const char *State, *Typed, *Place, *Coordinates, *Zone;
    } cases[] = {
        {"Spain", "Sevilla", "Sevilla", "3723N 558W", "0100E 0100"},
        {"Spain", "sevilla", "Sevilla", "3723N 558W", "0100E 0100"},
        {"Spain", "Seville", "Sevilla", "3723N 558W", "0100E 0100"},
        {"Spain", "Malaga", "Málaga", "3643N 425W", "0100E 0100"},
        {"Spain", "a coruna", "A Coruña", "4322N 824W", "0100E 0100"},
        {"Switzerland", "Zurich", "Zürich", "4722N 833E", "0100E 0100"},
        {"Switzerland", "ZÜRICH", "Zürich", "4722N 833E", "0100E 0100"},
        {"Switzerland", "Zuerich", "Zürich", "4722N 833E", "0100E 0100"},
        {"Switzerland", "Zurigo", "Zürich", "4722N 833E", "0100E 0100"},
        {"Switzerland", "Geneva", "Genève", "4612N 609E", "0100E 0100"},
        {"Switzerland", "Genf", "Genève", "4612N 609E", "0100E 0100"},
        {"Canada", "Montreal", "Montréal", "4531N 7335W", "0500W 0100"},
        {"Brazil", "Sao Paulo", "São Paulo", "2333S 4638W", "0300W 0000"},
        {"Greece", "Thessaloniki", "Thessaloníki", "4039N 2256E", "0200E 0100"},
        {"Greece", "Θεσσαλονίκη", "Thessaloníki", "4039N 2256E", "0200E 0100"},
        {"Greece", "Athens", "Athens", "3759N 2344E", "0200E 0100"},
        {"Greece", "Athína", "Athens", "3759N 2344E", "0200E 0100"},
        {"Greece", "Αθήνα", "Athens", "3759N 2344E", "0200E 0100"},
        {"Russia", "Москва", "Moscow", "5545N 3737E", "0300E 0100"},
        {"Russia", "moskva", "Moscow", "5545N 3737E", "0300E 0100"},
        {"Russia", "Moskau", "Moscow", "5545N 3737E", "0300E 0100"},
        {"Russia", "St. Petersburg", "Saint Petersburg", "5956N 3019E", "0300E 0100"},
        {"Russia", "Sankt Peterburg", "Saint Petersburg", "5956N 3019E", "0300E 0100"},
        {"Russia", "Leningrad", "Saint Petersburg", "5956N 3019E", "0300E 0100"},
        {"Sweden", "Goteborg", "Göteborg", "5742N 1158E", "0100E 0100"},
        {"Sweden", "Goeteborg", "Göteborg", "5742N 1158E", "0100E 0100"},
        {"Sweden", "Malmo", "Malmö", "5536N 1300E", "0100E 0100"},
        {"Poland", "Krakow", "Kraków", "5004N 1956E", "0100E 0100"},
        {"Poland", "Cracow", "Kraków", "5004N 1956E", "0100E 0100"},
        {"Poland", "Krakau", "Kraków", "5004N 1956E", "0100E 0100"},
        {"Poland", "Lodz", "Lodz", "5146N 1928E", "0100E 0100"},
        {"Poland", "Łódź", "Lodz", "5146N 1928E", "0100E 0100"},
        {"Poland", "Warszawa", "Warsaw", "5214N 2101E", "0100E 0100"},
        {"Poland", "Varsovie", "Warsaw", "5214N 2101E", "0100E 0100"},
        {"Turkey", "Istanbul", "Istanbul", "4101N 2857E", "0200E 0100"},
        {"Turkey", "İstanbul", "Istanbul", "4101N 2857E", "0200E 0100"},
        {"Turkey", "Constantinople", "Istanbul", "4101N 2857E", "0200E 0100"},
        {"Germany", "Koln", "Köln", "5056N 657E", "0100E 0100"},
        {"Germany", "Koeln", "Köln", "5056N 657E", "0100E 0100"},
        {"Germany", "Cologne", "Köln", "5056N 657E", "0100E 0100"},
        {"Germany", "Munchen", "Munich", "4808N 1135E", "0100E 0100"},
        {"Germany", "München", "Munich", "4808N 1135E", "0100E 0100"},
        {"Germany", "Muenchen", "Munich", "4808N 1135E", "0100E 0100"},
        {"Germany", "Monaco di Baviera", "Munich", "4808N 1135E", "0100E 0100"},
        {"Denmark", "Arhus", "Århus", "5609N 1013E", "0100E 0100"},
        {"Denmark", "Aarhus", "Århus", "5609N 1013E", "0100E 0100"},
        {"Denmark", "København", "Copenhagen", "5541N 1234E", "0100E 0100"},
        {"Denmark", "Kobenhavn", "Copenhagen", "5541N 1234E", "0100E 0100"},
        {"Denmark", "Kopenhagen", "Copenhagen", "5541N 1234E", "0100E 0100"},
        {"Denmark", "Копенгаген", "Copenhagen", "5541N 1234E", "0100E 0100"},
        {"Denmark", "Κοπεγχάγη", "Copenhagen", "5541N 1234E", "0100E 0100"},
        {"Austria", "Wien", "Vienna", "4813N 1622E", "0100E 0100"},
        {"Austria", "Bécs", "Vienna", "4813N 1622E", "0100E 0100"},
        {"Czechia", "Praha", "Prague", "5005N 1425E", "0100E 0100"},
        {"Czechia", "Prag", "Prague", "5005N 1425E", "0100E 0100"},
        {"Italy", "Roma", "Rome", "4154N 1231E", "0100E 0100"},
        {"Italy", "Milano", "Milan", "4528N 911E", "0100E 0100"},
        {"Italy", "Mailand", "Milan", "4528N 911E", "0100E 0100"},
        {"Italy", "Firenze", "Florence", "4347N 1115E", "0100E 0100"},
        {"Belgium", "Bruxelles", "Brussels", "5051N 421E", "0100E 0100"},
        {"Belgium", "Bruessel", "Brussels", "5051N 421E", "0100E 0100"},
        {"Netherlands", "Den Haag", "The Hague", "5205N 418E", "0100E 0100"},
        {"Portugal", "Lisboa", "Lisbon", "3843N 908W", "0000W 0100"},
        {"Finland", "Helsingfors", "Helsinki", "6010N 2456E", "0200E 0100"},
        {"Ukraine", "Kiev", "Kyiv", "5027N 3031E", "0200E 0100"},
        {"New Zealand", "Velington", "Wellington", "4117S 17447E", "1200E 0000"},
        {"France", "Orleans", "Orléans", "4754N 154E", "0100E 0100"},
        {"France", "NIMES", "Nîmes", "4350N 422E", "0100E 0100"},
        {"Iceland", "Reykjavik", "Reykjavík", "6408N 2154W", "0000W 0000"},
    };
    for (const auto& c : cases) {
        // No answer is passed, because a known name must be taken without an offer. The checks go
        // on after a failure and print the typed name, so one run shows every spelling that fails.
        EnterTown(c.State, c.Typed);
        EXPECT_TRUE(Offered.empty()) << c.Typed;
        EXPECT_EQ(Place, c.Place) << c.Typed;
        EXPECT_EQ(Coordinates, c.Coordinates) << c.Typed;
        EXPECT_EQ(Zone, c.Zone) << c.Typed;
    }
}

TEST_F(PlaceField, ANameThatIsNoTownsOffersTheClosestTownsAndTakesNoneUnasked) {
    // The first town offered, by its state and coordinates (under the name
    // of it closest to the typed one).
    struct TCase {
        const char *State, *Typed, *First;
    } cases[] = {
        // The completion shows Sevilleja de la Jara while "Sevile" is typed.
        {"Spain", "Sevile", " (Spain, 37°23'N 5°58'W)"},
        {"Switzerland", "Zurikk", " (Switzerland, 47°22'N 8°33'E)"},
        {"Canada", "Montreall", " (Canada, 45°31'N 73°35'W)"},
        {"Brazil", "Sau Paolo", " (Brazil, 23°33'S 46°38'W)"},
        {"Greece", "Thessalonikki", " (Greece, 40°39'N 22°56'E)"},
    };
    for (const auto& c : cases) {
        EnterTown(c.State, c.Typed, [](TSearchDlg&) { return mrCancel; });
        ASSERT_FALSE(Offered.empty()) << c.Typed;
        const std::string first = Offered.front(), at = c.First;
        // Only the part from the first " (" on is compared. The name before it may be any of the
        // town's names, so "Seville (Spain, 37°23'N 5°58'W)" and "Sevilla (Spain, 37°23'N 5°58'W)"
        // would both pass.
        EXPECT_EQ(first.substr(first.find(" (")), at) << c.Typed << ": " << first;
        EXPECT_EQ(Place, c.Typed) << "declined, the name stays as typed";
        EXPECT_EQ(Coordinates, NoTown) << c.Typed << ": no town's data is taken";
    }
    // The same name again, now with the first town picked. The item must be selected before the
    // click, and the result that the click sets is handed back, so EnterTown writes the same value
    // once more.
    EnterTown("Spain", "Sevile", [](TSearchDlg& search) {
        search.ListBox1->SetItemIndex(0);
        search.Button1->Click();
        return search.ModalResult();
    });
    EXPECT_EQ(Coordinates, "3723N 558W");
    EXPECT_EQ(Zone, "0100E 0100");
    // Choosing to add the place keeps the typed name and calls OpenSavePlace. The count covers the
    // whole test so far, so 1 also shows that neither the cancelled offers nor the picked town
    // opened it.
    EnterTown("Spain", "Sevile", [](TSearchDlg&) { return mrAddPlace; });
    EXPECT_EQ(Place, "Sevile");
    EXPECT_EQ(SavePlaceOpened, 1);
    // The answer mrOk would accept a town if one were offered; the list stays empty and the
    // coordinates stay as they were before the town was typed.
    EnterTown("Spain", "Xqzwv", [](TSearchDlg&) { return mrOk; });
    EXPECT_TRUE(Offered.empty()) << "nothing close: the place may be added";
    EXPECT_EQ(Coordinates, NoTown);
}

// The lists of a state's towns show each town once: no two items are one
// place, however many names the town has.
TEST_F(PlaceField, TheListsShowEachTownOnce) {
    for (const char* state : {"Denmark", "New Zealand", "Switzerland", "Greece", "Poland"}) {
        std::string id, stored;
        // FindState fills id, which the search dialog and FindTown both need to tell which state's
        // towns are meant.
        ASSERT_TRUE(data_->FindState(state, id, stored)) << state;
        // The state must be set before the list is filled, since ListPlacesOfState takes no
        // argument.
        Search->SetCurrentStateId(id);
        Search->ListPlacesOfState();
        // A position stands for a town. If an item leads to a position that is already in the set,
        // emplace answers false and the check fails: with both Wellington and Velington listed,
        // the second would be caught.
        std::set<std::pair<int, int>> places;
        for (int i = 0; i < Search->ListBox1->Count(); ++i) {
            const std::string item = Search->ListBox1->Items(i);
            // FindTown also moves the Places table to the town it found, so the fields read below
            // belong to this item. That is why a failed search ends the test here.
            ASSERT_TRUE(data_->FindTown(id, item)) << state << ": " << item;
            TZidTable& town = data_->Places();
            EXPECT_TRUE(places
                            .emplace(town.FieldByName("Latitude")->AsInteger(),
                                     town.FieldByName("Longitude")->AsInteger())
                            .second)
                << state << ": " << item;
        }
        // The loop above checks nothing when the list is empty, so this makes sure that there were
        // towns to check.
        EXPECT_GT(places.size(), 10u) << state;
    }
    std::string id, stored;
    ASSERT_TRUE(data_->FindState("New Zealand", id, stored));
    Search->SetCurrentStateId(id);
    Search->ListPlacesOfState();
    const auto& items = Search->ListBox1->ItemList();
    // Velington finds the town when typed, as an earlier case shows, but only the name Wellington
    // may stand in the list.
    EXPECT_NE(std::find(items.begin(), items.end(), "Wellington"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "Velington"), items.end());
}

// In German, Hungarian and Greek the states and towns show their names in
// that language (Łódź in Hungarian's code page, Greek towns in Greek
// letters), while persons' records keep the STATES name; a typed English
// name still finds them.
TEST_F(PlaceField, StatesAndTownsShowTheLanguagesNames) {
    struct TCase {
        const char *Language, *State, *Typed, *Place, *Coordinates;
    } cases[] = {
        {"GE", "Dänemark", "Copenhagen", "Kopenhagen", "5541N 1234E"},
        {"GE", "Denmark", "København", "Kopenhagen", "5541N 1234E"},
        {"GE", "Österreich", "Vienna", "Wien", "4813N 1622E"},
        {"HU", "Lengyelország", "Lodz", "Łódź", "5146N 1928E"},
        {"HU", "Dánia", "Kopenhagen", "Koppenhága", "5541N 1234E"},
        {"GR", "Ελλάδα", "Thessaloniki", "Θεσσαλονίκη", "4039N 2256E"},
        {"GR", "Greece", "Patras", "Πάτρα", "3815N 2144E"},
        {"GR", "Ελλάδα", "Πειραιεύς", "Πειραιάς", "3757N 2339E"},
        {"GR", "Δανία", "Copenhagen", "Κοπεγχάγη", "5541N 1234E"},
    };
    for (const auto& c : cases) {
        // The language is switched before the state is looked up, as the names shown depend on it.
        // FindState must accept both the language's own name and the English one, such as Dänemark
        // and Denmark under GE.
        data_->SetLanguageTables(c.Language);
        std::string id, stored;
        ASSERT_TRUE(data_->FindState(c.State, id, stored)) << c.State;
        EnterTown(c.State, c.Typed);
        EXPECT_TRUE(Offered.empty()) << c.Typed;
        EXPECT_EQ(Place, c.Place) << c.Typed;
        EXPECT_EQ(Coordinates, c.Coordinates) << c.Typed;
    }
    // Stored by the STATES name, and the town by its atlas name where the
    // persons' table cannot hold the one shown.
    for (const auto& [language, state, town, storedState, storedTown] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>>{
             {"GE", "Dänemark", "Kopenhagen", "Denmark", "Kopenhagen"},
             {"HU", "Lengyelország", "Łódź", "Poland", "Lodz"}}) {
        data_->SetLanguageTables(language);
        // The language code serves as the person's first name, GE or HU, with the last name Born.
        // Naming a person makes EnterTown press OK, and the pair finds the saved record below.
        EnterTown(state, town, nullptr, language);
        TZidTable& names = data_->Persons();
        // Locate moves the table to the saved person, so the two fields read next are that
        // record's.
        ASSERT_TRUE(names.Locate("FirstName;LastName", {language, "Born"}, false)) << language;
        EXPECT_EQ(names.FieldByName("BirthCountry")->AsString(), storedState);
        EXPECT_EQ(names.FieldByName("BirthTown")->AsString(), storedTown);
    }
    data_->SetLanguageTables("GE");
    std::string id, stored;
    // The lower-case name still finds the state. What comes back in stored is the STATES name, and
    // ShownStateName turns it into the name for the current language.
    ASSERT_TRUE(data_->FindState("dänemark", id, stored));
    EXPECT_EQ(stored, "Denmark");
    EXPECT_EQ(data_->ShownStateName(id, stored), "Dänemark");
    Search->ListStates();
    const auto& items = Search->ListBox1->ItemList();
    EXPECT_NE(std::find(items.begin(), items.end(), "Dänemark"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "Denmark"), items.end());
    // The collection is shared by the suite, and the other cases expect the names of the UK
    // tables.
    data_->SetLanguageTables("UK");
}

// A person stored with a name of the town that is no longer its listed name
// (the atlas listed Kobenhavn and Moskva as towns of their own) still finds
// its town: its zone when the birth moment changes, and its calendar.
TEST_F(PlaceField, AStoredPersonsOtherTownNameStillFindsTheTown) {
    // Dates are written as year, point, month and day, so 1918.0214 is 14 February 1918. Both
    // names must give the same start. The cast matters where long double is wider than double: an
    // uncast long double result would not equal the double literal.
    EXPECT_EQ(double(data_->GregorianStartFor("Russia", "Moskva", 1900.0101L)), 1918.0214);
    EXPECT_EQ(double(data_->GregorianStartFor("Russia", "Moscow", 1900.0101L)), 1918.0214);
    std::string id, stored;
    ASSERT_TRUE(data_->FindState("Denmark", id, stored));
    ASSERT_TRUE(data_->FindTown(id, "Kobenhavn"));
    // FindTown has left the table on the town. 5541 is 55°41', the latitude expected for
    // Copenhagen in the cases above.
    EXPECT_EQ(data_->Places().FieldByName("Latitude")->AsInteger(), 5541);
}

// Names people type: abbreviations of Saint, with a full stop, a blank or a
// hyphen, and English names of towns take their town; a name several towns
// bear offers them, with their state and coordinates and the town whose own
// name it is first, and takes the one picked, or none when the offer is
// cancelled.
TEST_F(PlaceField, AbbreviationsAndEnglishNamesTakeTheirTownAndNamesakesAreOffered) {
    // The state decides whether a name is clear: Paris is taken at once in France, while in the
    // United States it is among the names offered below.
    struct TCase {
        const char *State, *Typed, *Place, *Coordinates;
    } taken[] = {
        {"France", "St Malo", "Saint-Malo", "4839N 201W"},
        {"France", "St-Malo", "Saint-Malo", "4839N 201W"},
        {"France", "St. Malo", "Saint-Malo", "4839N 201W"},
        {"France", "Saint Malo", "Saint-Malo", "4839N 201W"},
        {"Denmark", "Elsinore", "Helsingør", "5602N 1237E"},
        {"Belgium", "Ypres", "Ieper", "5051N 253E"},
        {"Italy", "Leghorn", "Livorno", "4333N 1020E"},
        {"Switzerland", "Zurich", "Zürich", "4722N 833E"},
        {"France", "Paris", "Paris", "4851N 221E"},
    };
    for (const auto& c : taken) {
        EnterTown(c.State, c.Typed);
        EXPECT_TRUE(Offered.empty()) << c.Typed << ": " << (Offered.empty() ? "" : Offered.front());
        EXPECT_EQ(Place, c.Place) << c.Typed;
        EXPECT_EQ(Coordinates, c.Coordinates) << c.Typed;
    }
    // AtLeast is a lower bound for the length of the offer and First is how its first item begins.
    // Other is a further item to pick by its full text, with the coordinates it must give; an
    // empty Other means that nothing is picked.
    struct TNamesakes {
        const char *State, *Typed;
        std::size_t AtLeast;
        const char *First, *Other, *OtherCoordinates;
    } offered[] = {
        {"United States", "Springfield", 15, "Springfield (United States, 37°13'N 93°18'W)",
         "Springfield (IL) (United States, 39°48'N 89°39'W)", "3948N 8939W"},
        {"United States", "St. Paul", 2, "Saint Paul (United States, 44°57'N 93°06'W)", "", ""},
        {"United States", "Paris", 5, "Paris (United States, ", "", ""},
        {"United States", "Alexandria", 5, "Alexandria (United States, ", "", ""},
        {"China", "Lu'an", 2, "", "", ""},
        {"Greece", "Ηράκλειο", 2, "Irákleion (Greece, ", "Irákleio (Greece, 38°03'N 23°46'E)", "3803N 2346E"},
    };
    for (const auto& c : offered) {
        EnterTown(c.State, c.Typed, [](TSearchDlg&) { return mrCancel; });
        EXPECT_GE(Offered.size(), c.AtLeast) << c.Typed;
        ASSERT_FALSE(Offered.empty()) << c.Typed;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // An empty First fits any item, so for Lu'an only the number of offers counts.
        EXPECT_EQ(Offered.front().rfind(c.First, 0), 0u) << c.Typed << ": " << Offered.front();
        EXPECT_EQ(Coordinates, NoTown) << c.Typed << ": cancelled, no town is taken";
        if (!*c.Other) continue;
        const auto other = std::find(Offered.begin(), Offered.end(), std::string(c.Other));
        ASSERT_NE(other, Offered.end()) << c.Typed << ": " << c.Other;
        // Offered was filled in the order of the list, so a place in it is also the item's index
        // there. The index is taken now and captured by value, because the next EnterTown clears
        // Offered and makes the iterator invalid.
        const int index = int(other - Offered.begin());
        EnterTown(c.State, c.Typed, [index](TSearchDlg& search) {
            search.ListBox1->SetItemIndex(index);
            search.Button1->Click();
            return search.ModalResult();
        });
        EXPECT_EQ(Coordinates, c.OtherCoordinates) << c.Typed;
    }
}

// Birth moments the clocks skipped or showed twice, through summer time or
// a change of the zone's offset, on the day of the change or the evening
// before it, and a date the clocks jumped over: the dialog tells each one
// (a question where the user chooses between two offsets) and writes the
// offsets chosen; an ordinary moment is taken without a word.
TEST_F(PlaceField, EverySkippedOrRepeatedMomentIsToldAndTheOffsetChosen) {
    // In both texts %1 and %2 are the clock before and after the change, %3 is the time typed, %4
    // the offset before the change and %5 the one after it. For 02:30 on 28 March 2021 in
    // Copenhagen they are 02:00, 03:00, 02:30, UTC+1:00 and UTC+2:00.
    Texts.Texts[1380] = "skipped: %1 to %2, %3; %5 used, %4 before";
    Texts.Texts[1381] = "repeated: %1 to %2, %3; first %4, second %5?";
    Texts.Texts[1382] = "no such date %6";
    // First is the answer to a question, where true takes the earlier offset. In São Paulo 23:30
    // came at UTC-2:00 and again at UTC-3:00: true gives 0300W 0100, three hours west less one of
    // summer time, and false gives 0300W 0000. An empty Told means that nothing may be said.
    struct TCase {
        const char *State, *Town;
        int Year, Month, Day, Hour, Minute;
        bool First;
        const char *Told, *Zone;
        bool ZoneBox = true;  // off: the zone is the user's; a change is still told in full
    } cases[] = {
        {"Denmark", "Copenhagen", 2021, 3, 28, 2, 30, true,
         "skipped: 02:00 to 03:00, 02:30; UTC+2:00 used, UTC+1:00 before", "0100E 0100"},
        {"Denmark", "Copenhagen", 2021, 10, 31, 2, 30, false,
         "repeated: 03:00 to 02:00, 02:30; first UTC+2:00, second UTC+1:00?", "0100E 0000"},
        {"Denmark", "Copenhagen", 2021, 10, 31, 12, 0, true, "", "0100E 0000"},
        // The summer time ended at midnight: the evening before came twice.
        {"Brazil", "São Paulo", 2018, 2, 17, 23, 30, true,
         "repeated: 00:00 to 23:00, 23:30; first UTC-2:00, second UTC-3:00?", "0300W 0100"},
        {"Brazil", "São Paulo", 2018, 2, 17, 23, 30, false,
         "repeated: 00:00 to 23:00, 23:30; first UTC-2:00, second UTC-3:00?", "0300W 0000"},
        {"Chile", "Santiago", 2022, 4, 2, 23, 30, true,
         "repeated: 00:00 to 23:00, 23:30; first UTC-3:00, second UTC-4:00?", "0400W 0100"},
        // Changes of the zone's offset.
        {"Russia", "Moscow", 2011, 3, 27, 2, 30, true,
         "skipped: 02:00 to 03:00, 02:30; UTC+4:00 used, UTC+3:00 before", "0400E 0000"},
        {"Russia", "Moscow", 2014, 10, 26, 1, 30, false,
         "repeated: 02:00 to 01:00, 01:30; first UTC+4:00, second UTC+3:00?", "0300E 0000"},
        {"North Korea", "Pyongyang", 2015, 8, 14, 23, 45, true,
         "repeated: 00:00 to 23:30, 23:45; first UTC+9:00, second UTC+8:30?", "0900E 0000"},
        {"North Korea", "Pyongyang", 2018, 5, 4, 23, 45, true,
         "skipped: 23:30 to 00:00, 23:45; UTC+9:00 used, UTC+8:30 before", "0900E 0000"},
        {"North Korea", "Pyongyang", 2018, 5, 4, 12, 0, true, "", "0830E 0000"},
        {"Canada", "Iqaluit", 1999, 10, 31, 1, 0, false,
         "repeated: 02:00 to 00:00, 01:00; first UTC-4:00, second UTC-6:00?", "0600W 0000"},
        {"Samoa", "Apia", 2011, 12, 30, 12, 0, true, "no such date 2011-12-30", "1300E 0100"},
        {"Denmark", "Copenhagen", 2021, 3, 28, 2, 30, true,
         "skipped: 02:00 to 03:00, 02:30; UTC+2:00 used, UTC+1:00 before", " 0100", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> told;
        // Both services write to one list, so the check below sees a message and a question alike.
        // They are set before the dialog is built from Context, and anew for each case, since they
        // refer to that case's told and c.
        Context.ShowInformation = [&](const std::string& text) { told.push_back(text); };
        Context.AskYesNo = [&](const std::string& text) {
            told.push_back(text);
            return c.First;
        };
        std::string zone;
        bool dateValid = true;
        TNameDlg dlg(Context, Slots, *Search);
        PushModalScript([&](TDialogForm&) {
            // Set before any date or place, so every later lookup sees it. With the box off the
            // dialog leaves the zone's three texts empty, which is why that case expects just a
            // blank and 0100.
            dlg.CheckBoxZoneTime->SetChecked(c.ZoneBox);
            for (auto [edit, value] : {std::pair{dlg.Edit7, c.Year},
                                       {dlg.Edit6, c.Month},
                                       {dlg.Edit9, c.Day},
                                       {dlg.Edit11, c.Hour},
                                       {dlg.Edit12, c.Minute},
                                       {dlg.Edit14, 0}}) {
                edit->SetText(std::to_string(value));
                edit->Exit();
            }
            dlg.BtnEditState->SetText(c.State);
            dlg.BtnEditState->Exit();
            dlg.BtnEditPlace->SetText(c.Town);
            dlg.BtnEditPlace->Exit();
            // Leaves a time field once more after the town is known, so the same moment is looked
            // up again; the message must not come a second time.
            dlg.Edit14->SetText("0");
            dlg.Edit14->Exit();
            zone = dlg.Edit35->Text() + dlg.Edit36->Text() + dlg.Edit37->Text() + " " + dlg.Edit38->Text() +
                   dlg.Edit39->Text();
            dateValid = dlg.DateIsValid();
        });
        dlg.Execute(false);
        ClearModalScripts();
        const std::string what = std::string(c.Town) + " " + std::to_string(c.Year) + "-" +
                                 std::to_string(c.Month) + "-" + std::to_string(c.Day);
        // Told once, however often the moment is looked up again.
        EXPECT_EQ(told, *c.Told ? std::vector<std::string>{c.Told} : std::vector<std::string>{}) << what;
        EXPECT_EQ(zone, c.Zone) << what;
        // The date must be valid unless the expected text begins with "no such date". In the other
        // cases, also with an empty text, rfind does not return 0 and a valid date is expected.
        EXPECT_EQ(dateValid, std::string(c.Told).rfind("no such date", 0) != 0) << what;
    }
}

}  // namespace
