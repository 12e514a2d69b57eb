// The birth place typed into the person dialog over the generated atlas: a
// name that is a town's, in any case and with or without its accents, takes
// that town; any other name offers the closest towns and never takes one
// unasked.
#include <filesystem>
#include <memory>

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
                   std::function<TModalResult(TSearchDlg&)> answer = nullptr) {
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

TEST_F(PlaceField, ATownsNameInAnyCaseAndWithoutAccentsTakesThatTown) {
    struct TCase {
        const char *State, *Typed, *Place, *Coordinates, *Zone;
    } cases[] = {
        {"Spain", "Sevilla", "Sevilla", "3723N 558W", "0100E 0100"},
        {"Spain", "sevilla", "Sevilla", "3723N 558W", "0100E 0100"},
        {"Switzerland", "Zurich", "Zürich", "4722N 833E", "0100E 0100"},
        {"Switzerland", "ZÜRICH", "Zürich", "4722N 833E", "0100E 0100"},
        {"Canada", "Montreal", "Montréal", "4531N 7335W", "0500W 0100"},
        {"Brazil", "Sao Paulo", "São Paulo", "2333S 4638W", "0300W 0000"},
        {"Greece", "Thessaloniki", "Thessaloníki", "4039N 2256E", "0200E 0100"},
        {"Greece", "Θεσσαλονίκη", "Thessaloníki", "4039N 2256E", "0200E 0100"},
        {"Russia", "Москва", "Moskva", "5545N 3737E", "0300E 0100"},
        {"Russia", "moskva", "Moskva", "5545N 3737E", "0300E 0100"},
        {"Sweden", "Goteborg", "Göteborg", "5742N 1158E", "0100E 0100"},
        {"Sweden", "Malmo", "Malmö", "5536N 1300E", "0100E 0100"},
        {"Poland", "Krakow", "Kraków", "5004N 1956E", "0100E 0100"},
        {"Poland", "Lodz", "Lodz", "5146N 1928E", "0100E 0100"},
        {"Poland", "Łódź", "Lodz", "5146N 1928E", "0100E 0100"},
        {"Turkey", "Istanbul", "Istanbul", "4101N 2857E", "0200E 0100"},
        {"Turkey", "İstanbul", "Istanbul", "4101N 2857E", "0200E 0100"},
        {"Germany", "Koln", "Köln", "5056N 657E", "0100E 0100"},
        {"Germany", "Koeln", "Koeln", "5056N 657E", "0100E 0100"},
        {"Germany", "Munchen", "München", "4808N 1135E", "0100E 0100"},
        {"Denmark", "Arhus", "Århus", "5609N 1013E", "0100E 0100"},
        {"Spain", "Malaga", "Málaga", "3643N 425W", "0100E 0100"},
        {"Spain", "a coruna", "A Coruña", "4322N 824W", "0100E 0100"},
        {"France", "Orleans", "Orléans", "4754N 154E", "0100E 0100"},
        {"France", "NIMES", "Nîmes", "4350N 422E", "0100E 0100"},
        {"Iceland", "Reykjavik", "Reykjavík", "6408N 2154W", "0000W 0000"},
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
        // The completion shows Sevilleja de la Jara while "Seville" is typed.
        {"Spain", "Seville", " (Spain, 37°23'N 5°58'W)"},
        {"Switzerland", "Zurik", " (Switzerland, 47°22'N 8°33'E)"},
        {"Canada", "Montreall", " (Canada, 45°31'N 73°35'W)"},
        {"Brazil", "Sao Paolo", " (Brazil, 23°33'S 46°38'W)"},
        {"Greece", "Thessalonika", " (Greece, 40°39'N 22°56'E)"},
    };
    for (const auto& c : cases) {
        EnterTown(c.State, c.Typed, [](TSearchDlg&) { return mrCancel; });
        ASSERT_FALSE(Offered.empty()) << c.Typed;
        const std::string first = Offered.front(), at = c.First;
        EXPECT_EQ(first.substr(first.find(" (")), at) << c.Typed << ": " << first;
        EXPECT_EQ(Place, c.Typed) << "declined, the name stays as typed";
        EXPECT_EQ(Coordinates, NoTown) << c.Typed << ": no town's data is taken";
    }
    EnterTown("Spain", "Seville", [](TSearchDlg& search) {
        search.ListBox1->SetItemIndex(0);
        search.Button1->Click();
        return search.ModalResult();
    });
    EXPECT_EQ(Coordinates, "3723N 558W");
    EXPECT_EQ(Zone, "0100E 0100");
    EnterTown("Spain", "Seville", [](TSearchDlg&) { return mrAddPlace; });
    EXPECT_EQ(Place, "Seville");
    EXPECT_EQ(SavePlaceOpened, 1);
    EnterTown("Spain", "Xqzwv", [](TSearchDlg&) { return mrOk; });
    EXPECT_TRUE(Offered.empty()) << "nothing close: the place may be added";
    EXPECT_EQ(Coordinates, NoTown);
}

}  // namespace
