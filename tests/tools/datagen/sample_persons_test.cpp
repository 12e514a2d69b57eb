// The sample persons are born in places of the atlas, with the zone and
// summer time the atlas gives for their birth moment.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tools/datagen/atlas_builder.h"

namespace {

// Keeps the rows in memory by table name: Begin sets the name that Row files under, so it has to
// come before the table's rows.
struct TRows : TTableWriter {
    std::map<std::string, std::vector<std::vector<std::string>>> Tables;
    std::string Current;
    void Begin(const TTableLayout& layout, int) override { Current = layout.Name; }
    void Row(const std::vector<std::string>& values) override { Tables[Current].push_back(values); }
    void End() override {}
};

// An empty column between tabs is kept, but one after the last tab is not: "a\tb\t" gives two
// columns.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> cols;
    std::string col;
    std::istringstream in(line);
    while (std::getline(in, col, '\t')) cols.push_back(col);
    return cols;
}

// The value of the last history row of a definition on or before (date, time).
int At(const std::vector<std::vector<std::string>>& rows, const std::string& id, int date, int hhmm,
       bool timed) {
    // Stays 0 when no row applies. The last match in table order wins, so the rows of one id must
    // stand in ascending order.
    int value = 0;
    for (const auto& r : rows)
        if (r[0] == id &&
            (std::stoi(r[1]) < date || (std::stoi(r[1]) == date && (!timed || std::stoi(r[2]) <= hhmm))))
            value = std::stoi(r[timed ? 3 : 2]);
    return value;
}

}  // namespace

TEST(SamplePersons, BornInAtlasPlacesWithTheAtlasZoneAndSummerTime) {
    TRows atlas;
    BuildAtlas(std::string(ZID_SOURCE_DIR) + "/data", ZID_ZONE_HISTORIES, {"UK"}, atlas);
    std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/persons.tsv");
    std::string line;
    int persons = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto p = Split(line);
        ASSERT_GE(p.size(), 12u) << line;
        ++persons;
        const std::vector<std::string>* state = nullptr;
        for (const auto& s : atlas.Tables["STATES"])
            if (s[1] == p[3]) state = &s;
        ASSERT_NE(state, nullptr) << p[3];
        // Matched by state id as well as name, so a town of the same name in another state is not
        // taken.
        const std::vector<std::string>* place = nullptr;
        for (const auto& t : atlas.Tables["PLACES"])
            if (t[0] == (*state)[0] && t[1] == p[4]) place = &t;
        ASSERT_NE(place, nullptr) << p[4];
        EXPECT_EQ((*place)[2], p[8]) << p[4];
        EXPECT_EQ((*place)[3], p[9]) << p[4];
        const int date = std::stoi(p[5]), hhmm = std::stoi(p[6]) / 100;
        // Untimed, so the 0 is ignored and a row holds for the whole of its start day.
        const int zone = At(atlas.Tables["ZONE"], (*place)[4], date, 0, false);
        const int summer = At(atlas.Tables["SUMMER"], (*place)[5], date, hhmm, true);
        // Adding 10000 and dropping the leading 1 pads to four digits: -100 becomes "0100E", 800
        // "0800W", and zero "0000E".
        const std::string zoneText =
            std::to_string(10000 + std::abs(zone)).substr(1) + (zone > 0 ? "W" : "E");
        EXPECT_EQ(p[10], zoneText) << p[0] << " " << p[1];
        EXPECT_EQ(p[11], "+" + std::to_string(10000 + summer).substr(1)) << p[0] << " " << p[1];
    }
    // Without this, a file that is missing or holds no persons would pass, as the loop would check
    // nothing.
    EXPECT_GE(persons, 5);
}
