// Zone and summer-time rows against ICU: the atlas's date-and-time look-up
// over the rows gives ICU's offset for the zone and moment.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "appdata/data_collection.h"
#include "appdata/isam_tables.h"
#include "dbengine/components/components_unit.h"
#include "engine_tables.h"
#include "platform/base/paths.h"
#include "support/temp_folder.h"
#include "tools/datagen/zone_history.h"

namespace {

// The zone offset on a date: the last row on or before it, 0 before the first.
int32_t ZoneOffsetOn(const TZoneHistory& h, int32_t date) {
    int32_t result = 0;
    for (const auto& r : h.Zone)
        if (r.StartDate <= date) result = r.TimeDelta;
    return result;
}

// The summer-time difference at a wall-clock moment: the row with the
// greatest (FromDate, FromTime) not after it.
int32_t SummerOffsetAt(const TZoneHistory& h, int32_t date, int32_t hhmmss) {
    int32_t result = 0;
    for (const auto& r : h.Summer)
        if (r.FromDate < date || (r.FromDate == date && r.FromTime * 100 <= hhmmss)) result = r.TimeDiff;
    return result;
}

int32_t HhmmToMinutes(int32_t v) {
    const int32_t a = v < 0 ? -v : v;
    const int32_t m = a / 100 * 60 + a % 100;
    return v < 0 ? -m : m;
}

struct TPlace {
    std::string Name, Zone;
};

// Every place of the atlas source with its zone.
std::vector<TPlace> AtlasPlaces() {
    const std::string path = std::string(ZID_SOURCE_DIR) + "/data/atlas/places.tsv.gz";
    gzFile f = gzopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    std::vector<TPlace> places;
    if (!f) return places;
    std::string text;
    char buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    gzclose(f);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::istringstream row(line);
        std::string col;
        while (std::getline(row, col, '\t')) cols.push_back(col);
        if (cols.size() >= 6) places.push_back({cols[0] + " " + cols[2], cols[5]});
    }
    return places;
}

// Civil date and time of a UTC moment (ms) under an offset (minutes east).
void Wall(double utcMs, int32_t offsetMinutes, int32_t& date, int32_t& hhmmss) {
    const int64_t seconds = int64_t(utcMs / 1000) + int64_t(offsetMinutes) * 60;
    int64_t days = seconds / 86400, sod = seconds % 86400;
    if (sod < 0) sod += 86400, --days;
    const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    date = int32_t(y * 10000 + m * 100 + d);
    hhmmss = int32_t(sod / 3600 * 10000 + sod / 60 % 60 * 100 + sod % 60);
}

}  // namespace

TEST(ZoneHistory, LookUpOverTheRowsGivesIcusOffsetForRandomPlacesAndMoments) {
    const auto places = AtlasPlaces();
    ASSERT_GT(places.size(), 100000u);
    std::mt19937 random(20260101);
    std::map<std::string, TZoneHistory> histories;
    const double from = -2208988800000.0;  // 1900-01-01T00:00Z
    const double to = 1924992000000.0;     // 2031-01-01T00:00Z
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        const TPlace& place = places[random() % places.size()];
        const double utc = from + std::uniform_real_distribution<double>(0, to - from)(random);
        // Zones newer than this ICU take an older zone's history.
        if (place.Zone == "America/Ciudad_Juarez" || place.Zone == "America/Coyhaique") continue;
        auto it = histories.find(place.Zone);
        if (it == histories.end()) it = histories.emplace(place.Zone, BuildZoneHistory(place.Zone)).first;
        const TZoneHistory& h = it->second;
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(place.Zone)));
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        zone->getOffset(utc, false, raw, dst, status);
        ASSERT_TRUE(U_SUCCESS(status));
        const int32_t icuMinutes = int32_t(std::lround((raw + dst) / 60000.0));
        // Within a day of a change the day-wise zone rows and the repeated
        // or skipped wall-clock hour make the moment ambiguous: skip it.
        bool nearChange = false;
        for (double d : {-86400000.0, 86400000.0}) {
            int32_t r2 = 0, d2 = 0;
            zone->getOffset(utc + d, false, r2, d2, status);
            if (r2 + d2 != raw + dst) nearChange = true;
        }
        if (nearChange) continue;
        int32_t date = 0, time = 0;
        Wall(utc, icuMinutes, date, time);
        const int32_t tableMinutes =
            -HhmmToMinutes(ZoneOffsetOn(h, date)) + HhmmToMinutes(SummerOffsetAt(h, date, time));
        EXPECT_EQ(tableMinutes, icuMinutes) << place.Name << " " << place.Zone << " " << date << " " << time;
        ++checked;
    }
    EXPECT_GT(checked, 350);
}

TEST(ZoneHistory, RowsOfKnownZones) {
    // Samoa skipped 30 December 2011 into +13; it kept summer time until 2021.
    const TZoneHistory apia = BuildZoneHistory("Pacific/Apia");
    EXPECT_EQ(ZoneOffsetOn(apia, 20111229), 1100);
    EXPECT_EQ(ZoneOffsetOn(apia, 20111231), -1300);
    EXPECT_EQ(SummerOffsetAt(apia, 20150110, 120000), 100);
    EXPECT_EQ(SummerOffsetAt(apia, 20220110, 120000), 0);
    // The Line Islands at +14 since 1995; Chatham at +12:45.
    EXPECT_EQ(ZoneOffsetOn(BuildZoneHistory("Pacific/Kiritimati"), 20150601), -1400);
    const TZoneHistory chatham = BuildZoneHistory("Pacific/Chatham");
    EXPECT_EQ(ZoneOffsetOn(chatham, 20150101), -1245);
    EXPECT_EQ(SummerOffsetAt(chatham, 20150101, 0), 100);
    // Berlin 1994: summer time from 27 March 02:00.
    const TZoneHistory berlin = BuildZoneHistory("Europe/Berlin");
    EXPECT_EQ(SummerOffsetAt(berlin, 19940327, 15959), 0);
    EXPECT_EQ(SummerOffsetAt(berlin, 19940327, 20000), 100);
    for (const auto& h : {apia, chatham, berlin}) {
        EXPECT_LE(h.Zone.size(), MaxZoneRows);
        EXPECT_LE(h.Summer.size(), MaxSummerRows);
        for (size_t i = 1; i < h.Zone.size(); ++i) EXPECT_LT(h.Zone[i - 1].StartDate, h.Zone[i].StartDate);
        for (size_t i = 1; i < h.Summer.size(); ++i)
            EXPECT_LT(h.Summer[i - 1].FromDate, h.Summer[i].FromDate);
    }
    EXPECT_THROW(BuildZoneHistory("Nowhere/Atlantis"), EZoneHistoryError);
}

// The same check through the data layer's own look-ups over the generated
// "Data" folder, read through the engine: the place's zone and summer time
// by their names, the offsets in force at the wall-clock moment.
void CheckLookUpsAgainstIcu(TZidDataProvider& tables) {
    TTempFolder folder;
    std::filesystem::copy(std::string(ZID_PROGRAM_DIR) + "/Data", folder.Path("Data"),
                          std::filesystem::copy_options::recursive);
    SetProgramFolder(folder.Path());
    {
        TDataCollection data(tables, "UK");
        data.EnsureConnected();
        data.SetLanguageTables("UK");
        data.SetActiveAll(true);
        auto names = [](TZidTable& t, const char* id, const char* name) {
            std::map<std::string, std::string> m;
            for (t.First(); !t.Eof(); t.Next())
                m[t.FieldByName(id)->AsString()] = t.FieldByName(name)->AsString();
            return m;
        };
        const auto zones = names(data.ZoneDefinitions(), "ZoneID", "ZoneName");
        const auto summers = names(data.SummerDefinitions(), "SummerID", "SummerName");
        struct TRef {
            std::string Name, Zone, Summer;
        };
        std::vector<TRef> places;
        TZidTable& p = data.Places();
        for (p.First(); !p.Eof(); p.Next()) {
            const std::string summer = p.FieldByName("SummerRef")->AsString();
            places.push_back({p.FieldByName("PlaceName")->AsString(),
                              zones.at(p.FieldByName("ZoneRef")->AsString()),
                              summers.count(summer) ? summers.at(summer) : ""});
        }
        ASSERT_GT(places.size(), 100000u);
        std::mt19937 random(20261212);
        const double from = -2208988800000.0;  // 1900-01-01T00:00Z
        const double to = 1924992000000.0;     // 2031-01-01T00:00Z
        int checked = 0;
        for (int i = 0; i < 300; ++i) {
            const TRef& place = places[random() % places.size()];
            const double utc = from + std::uniform_real_distribution<double>(0, to - from)(random);
            if (place.Zone == "America/Ciudad_Juarez" || place.Zone == "America/Coyhaique") continue;
            std::unique_ptr<icu::TimeZone> zone(
                icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(place.Zone)));
            UErrorCode status = U_ZERO_ERROR;
            int32_t raw = 0, dst = 0;
            zone->getOffset(utc, false, raw, dst, status);
            ASSERT_TRUE(U_SUCCESS(status));
            bool nearChange = false;
            for (double d : {-86400000.0, 86400000.0}) {
                int32_t r2 = 0, d2 = 0;
                zone->getOffset(utc + d, false, r2, d2, status);
                if (r2 + d2 != raw + dst) nearChange = true;
            }
            if (nearChange) continue;
            const int32_t icuMinutes = int32_t(std::lround((raw + dst) / 60000.0));
            int32_t date = 0, time = 0;
            Wall(utc, icuMinutes, date, time);
            const auto hhmm = [](long double offset) { return int32_t(std::lround(double(offset * 100))); };
            const int32_t layerMinutes = -HhmmToMinutes(hhmm(data.ZoneTimeOffset(place.Zone, date))) +
                                         HhmmToMinutes(hhmm(data.SummerTimeOffset(place.Summer, date, time)));
            EXPECT_EQ(layerMinutes, icuMinutes)
                << place.Name << " " << place.Zone << " " << date << " " << time;
            ++checked;
        }
        EXPECT_GT(checked, 250);
        data.SetActiveAll(false);
    }
    SetProgramFolder("");
}

TEST(ZoneHistory, DataLayerLookUpsOverTheGeneratedTablesGiveIcusOffset) {
    TEngineTables tables;
    CheckLookUpsAgainstIcu(tables);
}

// The same through the table component, as the program reads them.
TEST(ZoneHistory, TableComponentLookUpsOverTheGeneratedTablesGiveIcusOffset) {
    DatabaseComponentsStart();
    {
        TIsamTables tables;
        CheckLookUpsAgainstIcu(tables);
    }
    DatabaseComponentsEnd();
}
