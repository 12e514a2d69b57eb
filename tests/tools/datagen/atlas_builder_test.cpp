// The atlas tables built from the committed sources: ids, orders and the
// references the look-ups follow.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "tools/datagen/atlas_builder.h"
#include "tools/datagen/row_file_writer.h"

namespace {

// Takes the place of a file writer: BuildAtlas hands it each table's layout and rows, and it keeps
// them in memory by table name for the checks. Row has no table argument, so it relies on Begin
// having set Current.
struct TRecordingWriter : TTableWriter {
    std::map<std::string, std::vector<std::vector<std::string>>> Tables;
    std::map<std::string, TTableLayout> Layouts;
    std::string Current;
    void Begin(const TTableLayout& layout, int) override {
        Current = layout.Name;
        Layouts[Current] = layout;
        // A second Begin under the same name starts that table afresh instead of appending to its
        // earlier rows.
        Tables[Current].clear();
    }
    void Row(const std::vector<std::string>& values) override {
        // A failed ASSERT leaves only this method: the row is not stored and the build goes on.
        // Stored rows are thus as wide as their layout, which the column indexes in the test count
        // on.
        ASSERT_EQ(values.size(), Layouts[Current].Columns.size()) << Current;
        Tables[Current].push_back(values);
    }
    void End() override {}
};

// Scans in order for an exact match and gives the first, or null. The pointer goes into the table
// itself, so it holds only while the table is unchanged.
const std::vector<std::string>* FindRow(const std::vector<std::vector<std::string>>& rows, size_t col,
                                        const std::string& value) {
    for (const auto& r : rows)
        if (r[col] == value) return &r;
    return nullptr;
}

}  // namespace

TEST(AtlasBuilder, RowsReferToEachOtherAndKeepTheLookUpOrders) {
    TRecordingWriter w;
    const TAtlasCounts counts =
        BuildAtlas(std::string(ZID_SOURCE_DIR) + "/data", ZID_ZONE_HISTORIES, {"UK", "GE", "HU"}, w);
    EXPECT_GT(counts.Places, 130000);
    // These references stay valid when a later look-up by name adds an empty table, because
    // std::map does not move its elements.
    const auto& states = w.Tables["STATES"];
    const auto& places = w.Tables["PLACES"];
    const auto& zoneIds = w.Tables["ZONEID"];
    const auto& zones = w.Tables["ZONE"];
    const auto& summerIds = w.Tables["SUMMERID"];
    const auto& summers = w.Tables["SUMMER"];
    // Every id is four digits, in ascending order, within the delivered range.
    for (const auto* t : {&states, &zoneIds, &summerIds})
        for (size_t i = 0; i < t->size(); ++i)
            EXPECT_EQ((*t)[i][0], std::string(4 - std::to_string(i + 1).size(), '0') + std::to_string(i + 1));
    // Places: ordered by (state, name ignoring case), each name once per state.
    std::set<std::pair<std::string, std::string>> seen;
    for (size_t i = 0; i < places.size(); ++i) {
        const auto& p = places[i];
        std::string upper = p[1];
        // The cast matters: toupper on a negative char is undefined, and the bytes of non-ASCII
        // UTF-8 letters are negative where char is signed.
        for (auto& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert({p[0], upper}).second) << p[1];
        EXPECT_LE(Utf8Length(p[1]), size_t(w.Layouts["PLACES"].Columns[1].Size));
        // Equal neighbours are fine, as a state has many places. Comparing text works because the
        // ids have a fixed width: "0009" sorts before "0010".
        if (i > 0) { EXPECT_LE(places[i - 1][0], p[0]); }
        // Numbering starts at 0001, so "0000" can name no row and stands for no reference.
        EXPECT_TRUE(p[4] == "0000" || FindRow(zoneIds, 0, p[4])) << p[1];
        EXPECT_TRUE(p[5] == "0000" || FindRow(summerIds, 0, p[5])) << p[1];
    }
    // Oslo: Norway's own zone (not a zone that agrees only since 1970) and its summer time.
    const auto* norway = FindRow(states, 1, "Norway");
    ASSERT_NE(norway, nullptr);
    const std::vector<std::string>* oslo = nullptr;
    for (const auto& p : places)
        if (p[0] == (*norway)[0] && p[1] == "Oslo") oslo = &p;
    ASSERT_NE(oslo, nullptr);
    // Degrees and minutes run together: 59°55' north is 5955. Oslo lies 10°45' east, so eastern
    // longitudes are negative here.
    EXPECT_EQ((*oslo)[2], "5955");
    EXPECT_EQ((*oslo)[3], "-1045");
    EXPECT_EQ((*FindRow(zoneIds, 0, (*oslo)[4]))[1], "Europe/Oslo");
    EXPECT_EQ((*FindRow(summerIds, 0, (*oslo)[5]))[1], "Europe/Oslo");
    // One row per town: no two towns of a state at one place. Its other
    // names are in the name index, by the town's state and coordinates, and
    // no other town bears them.
    std::set<std::tuple<std::string, std::string, std::string>> at;
    for (const auto& p : places) EXPECT_TRUE(at.insert({p[0], p[2], p[3]}).second) << p[1];
    // Turns the state's name into its id first, since the tables hold only the id. Null means that
    // the state, the table's rows or the name is missing.
    auto row = [&](const std::string& table, const std::string& state,
                   const std::string& name) -> const std::vector<std::string>* {
        const auto* s = FindRow(states, 1, state);
        if (!s) return nullptr;
        for (const auto& p : w.Tables[table])
            if (p[0] == (*s)[0] && p[1] == name) return &p;
        return nullptr;
    };
    // Each entry gives the table to search, the state, the name the town has in PLACES and its
    // other name there.
    for (const auto& [table, state, own, other] :
         std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"PLACENAMES", "Denmark", "Århus", "Aarhus"},
             {"PLACENAMES", "Denmark", "Copenhagen", "Hafnia"},
             {"PLACENAMES", "Germany", "Köln", "Cologne"},
             {"PLACENAMES", "Germany", "Munich", "Muenchen"},
             {"PLACENAMES", "Romania", "Bucharest", "Bucuresti"},
             {"PLACENAMES", "New Zealand", "Wellington", "Velington"},
             {"TOWNNAMESHU", "Poland", "Lodz", "Łódź"},
             {"TOWNNAMESGE", "Austria", "Vienna", "Wien"}}) {
        const auto* town = row("PLACES", state, own);
        const auto* name = row(table, state, other);
        ASSERT_TRUE(town && name) << own << " " << other;
        // Columns 2 and 3 are the coordinates (the end, 4, is excluded). They tie a name row to
        // its town: "Łódź" must lie where "Lodz" does.
        EXPECT_EQ(std::vector<std::string>(town->begin() + 2, town->begin() + 4),
                  std::vector<std::string>(name->begin() + 2, name->begin() + 4))
            << own << " " << other;
        EXPECT_EQ(row("PLACES", state, other), nullptr) << other;
    }
    // Each language shows the name it has for a town, and the states' names.
    EXPECT_EQ((*row("TOWNNAMESHU", "Poland", "Łódź"))[4], "1");
    EXPECT_EQ(row("TOWNNAMESUK", "Poland", "Łódź"), nullptr);
    // The inner look-up finds the state's id by its name in STATES, the outer one finds that id in
    // the language's table.
    EXPECT_EQ((*FindRow(w.Tables["STATENAMESGE"], 0, (*FindRow(states, 1, "Denmark"))[0]))[1], "Dänemark");
    EXPECT_EQ((*FindRow(w.Tables["STATENAMESHU"], 0, (*FindRow(states, 1, "Germany"))[0]))[1], "Németország");
    // Gregorian starts by country; the default elsewhere.
    for (const auto& [zone, date] : std::map<std::string, std::string>{{"Europe/London", "17520914"},
                                                                       {"Europe/Moscow", "19180214"},
                                                                       {"Europe/Athens", "19230301"},
                                                                       {"Europe/Paris", "15821015"}})
        EXPECT_EQ((*FindRow(zoneIds, 1, zone))[2], date) << zone;
    // Histories: grouped by id, dates ascending within one definition, 50 and 500 entries at most.
    std::map<std::string, int> zoneCount, summerCount;
    for (size_t i = 0; i < zones.size(); ++i) {
        ++zoneCount[zones[i][0]];
        if (i > 0 && zones[i - 1][0] == zones[i][0]) {
            // Compared as numbers, since as text "900" would sort after "1000". The strict order
            // also rules out two entries of one id with the same start.
            EXPECT_LT(std::stoi(zones[i - 1][1]), std::stoi(zones[i][1]));
        }
        // Ids that never descend keep the rows of one id together, so comparing neighbours is
        // enough for the date check above.
        if (i > 0) { EXPECT_LE(zones[i - 1][0], zones[i][0]); }
    }
    for (size_t i = 0; i < summers.size(); ++i) {
        ++summerCount[summers[i][0]];
        if (i > 0) { EXPECT_LE(summers[i - 1][0], summers[i][0]); }
    }
    for (const auto& [id, n] : zoneCount) EXPECT_LE(n, 50) << id;
    for (const auto& [id, n] : summerCount) EXPECT_LE(n, 500) << id;
    // With matching ids, equal counts mean that no zone is left without a history.
    EXPECT_EQ(zoneCount.size(), zoneIds.size());
}

TEST(TableLayouts, IndexesTheLookUpsSelect) {
    const auto shared = SharedTableLayouts();
    auto table = [&](const char* name) {
        for (const auto& t : shared)
            if (t.Name == name) return t;
        // ASSERT cannot be used in a lambda that returns a value, so this records the failure and
        // hands back an empty layout.
        ADD_FAILURE() << name;
        return TTableLayout{};
    };
    EXPECT_EQ(shared.size() + LanguageTableLayouts("UK").size(), 17u);
    EXPECT_TRUE(table("CurrNAME").Primary.Fields.empty());
    EXPECT_EQ(table("ZONEID").Secondary.at(0).Name, "Zone");
    EXPECT_EQ(table("SUMMERID").Secondary.at(0).Name, "Summer");
    // The order of the fields counts: with the id first, the entries of one definition stand
    // together, sorted by date.
    EXPECT_EQ(table("SUMMER").Primary.Fields, (std::vector<std::string>{"SummerID", "FromDate"}));
    EXPECT_TRUE(table("SUMMER").Secondary.empty());
    EXPECT_EQ(table("ZONE").Primary.Fields, (std::vector<std::string>{"ZoneID", "StartDate"}));
    for (const char* name : {"STATES", "PLACES", "NAME", "GROUPS"})
        EXPECT_TRUE(table(name).Primary.CaseInsensitive) << name;
    // Holds the layouts for GR: the code passed in becomes the suffix of the table names. They are
    // picked by position, so the order of the list matters too.
    const auto uk = LanguageTableLayouts("GR");
    EXPECT_EQ(uk[0].Name, "zadaviGR");
    EXPECT_EQ(uk[3].Name, "ORBDEFGR");
}
