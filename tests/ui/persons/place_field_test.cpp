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

class TNoSlots : public TChartSlots {
public:
    int CurrentSlot() const override { return 1; }
    void SetCurrentSlot(int) override {}
    THoroscope& SlotChart(int slot) override { return charts[std::size_t(slot - 1)]; }
    bool SlotLoaded(int) const override { return false; }
    void SetSlotLoaded(int, bool) override {}
    void ChartsChanged(const std::vector<std::string>&) override {}
    std::array<THoroscope, SlotCount> charts;
};

// One copy of the program's Data folder for all cases.
class PlaceField : public ::testing::Test {
protected:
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
        Search = std::make_unique<TSearchDlg>(Context);
    }
    ~PlaceField() override { ClearModalScripts(); }

    // The dialog with a birth date, the state entered and the town typed and
    // left; what the offer of closest towns shows, if it comes, goes to
    // offered, and answer picks from it.
    void EnterTown(const std::string& state, const std::string& typed,
                   std::function<TModalResult(TSearchDlg&)> answer = nullptr,
                   const std::string& person = "") {
        Offered.clear();
        TNameDlg dlg(Context, Slots, *Search);
        PushModalScript([&](TDialogForm&) {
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
            NoTown = CoordinatesOf(dlg);
            PushModalScript([&](TDialogForm&) {
                for (int i = 0; i < Search->ListBox1->Count(); ++i)
                    Offered.push_back(Search->ListBox1->Items(i));
                if (answer) Search->SetModalResult(answer(*Search));
            });
            dlg.BtnEditPlace->SetText(typed);
            dlg.BtnEditPlace->Exit();
            Place = dlg.BtnEditPlace->Text();
            Coordinates = CoordinatesOf(dlg);
            Zone = dlg.Edit35->Text() + dlg.Edit36->Text() + dlg.Edit37->Text() + " " + dlg.Edit38->Text() +
                   dlg.Edit39->Text();
            if (!person.empty()) dlg.ButtonOK->Click();
        });
        dlg.Execute(false);
        ClearModalScripts();
    }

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
        {"United States", "St. Paul", "Saint Paul", "4457N 9306W", "0600W 0100"},
    };
    for (const auto& c : cases) {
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
        EXPECT_EQ(first.substr(first.find(" (")), at) << c.Typed << ": " << first;
        EXPECT_EQ(Place, c.Typed) << "declined, the name stays as typed";
        EXPECT_EQ(Coordinates, NoTown) << c.Typed << ": no town's data is taken";
    }
    EnterTown("Spain", "Sevile", [](TSearchDlg& search) {
        search.ListBox1->SetItemIndex(0);
        search.Button1->Click();
        return search.ModalResult();
    });
    EXPECT_EQ(Coordinates, "3723N 558W");
    EXPECT_EQ(Zone, "0100E 0100");
    EnterTown("Spain", "Sevile", [](TSearchDlg&) { return mrAddPlace; });
    EXPECT_EQ(Place, "Sevile");
    EXPECT_EQ(SavePlaceOpened, 1);
    EnterTown("Spain", "Xqzwv", [](TSearchDlg&) { return mrOk; });
    EXPECT_TRUE(Offered.empty()) << "nothing close: the place may be added";
    EXPECT_EQ(Coordinates, NoTown);
}

// The lists of a state's towns show each town once: no two items are one
// place, however many names the town has.
TEST_F(PlaceField, TheListsShowEachTownOnce) {
    for (const char* state : {"Denmark", "New Zealand", "Switzerland", "Greece", "Poland"}) {
        std::string id, stored;
        ASSERT_TRUE(data_->FindState(state, id, stored)) << state;
        Search->SetCurrentStateId(id);
        Search->ListPlacesOfState();
        std::set<std::pair<int, int>> places;
        for (int i = 0; i < Search->ListBox1->Count(); ++i) {
            const std::string item = Search->ListBox1->Items(i);
            ASSERT_TRUE(data_->FindTown(id, item)) << state << ": " << item;
            TZidTable& town = data_->Places();
            EXPECT_TRUE(places
                            .emplace(town.FieldByName("Latitude")->AsInteger(),
                                     town.FieldByName("Longitude")->AsInteger())
                            .second)
                << state << ": " << item;
        }
        EXPECT_GT(places.size(), 10u) << state;
    }
    std::string id, stored;
    ASSERT_TRUE(data_->FindState("New Zealand", id, stored));
    Search->SetCurrentStateId(id);
    Search->ListPlacesOfState();
    const auto& items = Search->ListBox1->ItemList();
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
        EnterTown(state, town, nullptr, language);
        TZidTable& names = data_->Persons();
        ASSERT_TRUE(names.Locate("FirstName;LastName", {language, "Born"}, false)) << language;
        EXPECT_EQ(names.FieldByName("BirthCountry")->AsString(), storedState);
        EXPECT_EQ(names.FieldByName("BirthTown")->AsString(), storedTown);
    }
    data_->SetLanguageTables("GE");
    std::string id, stored;
    ASSERT_TRUE(data_->FindState("dänemark", id, stored));
    EXPECT_EQ(stored, "Denmark");
    EXPECT_EQ(data_->ShownStateName(id, stored), "Dänemark");
    Search->ListStates();
    const auto& items = Search->ListBox1->ItemList();
    EXPECT_NE(std::find(items.begin(), items.end(), "Dänemark"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "Denmark"), items.end());
    data_->SetLanguageTables("UK");
}

// A person stored with a name of the town that is no longer its listed name
// (the atlas listed Kobenhavn and Moskva as towns of their own) still finds
// its town: its zone when the birth moment changes, and its calendar.
TEST_F(PlaceField, AStoredPersonsOtherTownNameStillFindsTheTown) {
    EXPECT_EQ(double(data_->GregorianStartFor("Russia", "Moskva", 1900.0101L)), 1918.0214);
    EXPECT_EQ(double(data_->GregorianStartFor("Russia", "Moscow", 1900.0101L)), 1918.0214);
    std::string id, stored;
    ASSERT_TRUE(data_->FindState("Denmark", id, stored));
    ASSERT_TRUE(data_->FindTown(id, "Kobenhavn"));
    EXPECT_EQ(data_->Places().FieldByName("Latitude")->AsInteger(), 5541);
}

}  // namespace
