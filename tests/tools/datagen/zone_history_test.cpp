// Zone and summer-time rows of the IANA time-zone database: the rows built
// from small histories, and the generated tables, read through the data
// layer's own look-ups, against the C library's reader of the same zoneinfo
// files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "appdata/data_collection.h"
#include "appdata/isam_tables.h"
#include "appdata/local_clock.h"
#include "appdata/person_loader.h"
#include "appdata/stored_codes.h"
#include "astro/horoscope.h"
#include "dbengine/components/components_unit.h"
#include "platform/base/paths.h"
#include "support/temp_folder.h"
#include "tools/datagen/zone_history.h"

namespace {

int32_t ZoneOffsetOn(const TZoneHistory& h, int32_t date) {
    int32_t result = 0;
    for (const auto& r : h.Zone)
        if (r.StartDate <= date) result = r.TimeDelta;
    return result;
}

int32_t SummerOffsetAt(const TZoneHistory& h, int32_t date, int32_t hhmmss) {
    int32_t result = 0;
    for (const auto& r : h.Summer)
        if (r.FromDate < date || (r.FromDate == date && r.FromTime * 100 <= hhmmss)) result = r.TimeDiff;
    return result;
}

int32_t HhmmToMinutes(int32_t v) {
    const int32_t a = std::abs(v);
    return (v < 0 ? -1 : 1) * (a / 100 * 60 + a % 100);
}

// Minutes east of an H.MM offset of the look-ups.
int32_t PackedToMinutes(long double hmm) { return HhmmToMinutes(int32_t(std::lround(double(hmm * 100)))); }

// Seconds since 1970-01-01 00:00 of a wall clock, and back.
int64_t WallSeconds(int32_t date, int32_t hhmmss) {
    int64_t y = date / 10000, m = date / 100 % 100, d = date % 100;
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return days * 86400 + hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100;
}

void DateTimeOf(int64_t wall, int32_t& date, int32_t& hhmmss) {
    int64_t days = wall / 86400, sod = wall % 86400;
    if (sod < 0) sod += 86400, --days;
    const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    date = int32_t((yoe + era * 400 + (m <= 2 ? 1 : 0)) * 10000 + m * 100 + d);
    hhmmss = int32_t(sod / 3600 * 10000 + sod / 60 % 60 * 100 + sod % 60);
}

// The C library's reading of the zoneinfo files: the offsets (minutes east,
// rounded) a wall-clock moment can have in a zone: one, two where the clock
// was set back, and those on both sides of a skipped hour.
class TLibcZones {
public:
    TLibcZones() {
        const char* tz = std::getenv("TZ");
        if (tz) saved_ = tz, hadTz_ = true;
    }
    ~TLibcZones() {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::set<int32_t> OffsetsAt(const std::string& zone, int64_t wall) {
        if (zone != current_) {
            setenv("TZ", (std::string(ZID_ZONEINFO) + "/" + zone).c_str(), 1);
            tzset();
            current_ = zone;
        }
        std::set<long> nearby, valid;
        for (int k = -8; k <= 8; ++k) nearby.insert(Offset(wall + k * 6 * 3600));
        for (long o : nearby)
            if (Offset(wall - o) == o) valid.insert(o);
        std::set<int32_t> minutes;
        for (long o : valid.empty() ? nearby : valid) minutes.insert(int32_t(std::lround(o / 60.0)));
        return minutes;
    }
    // Selects the zone for Offset.
    void Select(const std::string& zone) {
        if (zone == current_) return;
        setenv("TZ", (std::string(ZID_ZONEINFO) + "/" + zone).c_str(), 1);
        tzset();
        current_ = zone;
    }
    // The UTC seconds of every change of the selected zone's offset in
    // [from, to): found day by day, then to the second.
    std::vector<int64_t> Changes(int64_t from, int64_t to) {
        std::vector<int64_t> changes;
        long before = Offset(from);
        for (int64_t t = from; t < to; t += 86400) {
            const long after = Offset(t + 86400);
            if (after == before) continue;
            int64_t lo = t, hi = t + 86400;
            while (hi - lo > 1) {
                const int64_t mid = lo + (hi - lo) / 2;
                (Offset(mid) == before ? lo : hi) = mid;
            }
            changes.push_back(hi);
            before = after;
        }
        return changes;
    }
    // True when the offset changes within the local day of the moment.
    bool ChangesOnDay(int64_t wall) {
        const int64_t day = wall - ((wall % 86400) + 86400) % 86400;
        return Offset(day - Offset(day)) != Offset(day + 86400 - Offset(day + 86400));
    }

    static long Offset(int64_t utc) {
        const time_t t = time_t(utc);
        struct tm tm {};
        localtime_r(&t, &tm);
        return tm.tm_gmtoff;
    }

private:
    std::string saved_, current_;
    bool hadTz_ = false;
};

struct TPlaceRef {
    std::string State, Name, Zone, Summer;
};

// The generated "Data" folder, copied, open through the table component as
// the program reads it.
class GeneratedAtlas : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DatabaseComponentsStart(); }
    static void TearDownTestSuite() { DatabaseComponentsEnd(); }
    void SetUp() override {
        std::filesystem::copy(std::string(ZID_PROGRAM_DIR) + "/Data", folder_.Path("Data"),
                              std::filesystem::copy_options::recursive);
        SetProgramFolder(folder_.Path());
        data_ = std::make_unique<TDataCollection>(tables_, "UK");
        data_->EnsureConnected();
        data_->SetLanguageTables("UK");
        data_->SetActiveAll(true);
    }
    void TearDown() override {
        data_->SetActiveAll(false);
        data_.reset();
        SetProgramFolder("");
    }
    std::map<std::string, std::string> Names(TZidTable& t, const char* id, const char* name) {
        std::map<std::string, std::string> m;
        for (t.First(); !t.Eof(); t.Next())
            m[t.FieldByName(id)->AsString()] = t.FieldByName(name)->AsString();
        return m;
    }
    std::vector<TPlaceRef> Places() {
        const auto states = Names(data_->States(), "StateID", "StateName");
        const auto zones = Names(data_->ZoneDefinitions(), "ZoneID", "ZoneName");
        const auto summers = Names(data_->SummerDefinitions(), "SummerID", "SummerName");
        std::vector<TPlaceRef> places;
        TZidTable& p = data_->Places();
        for (p.First(); !p.Eof(); p.Next()) {
            const std::string summer = p.FieldByName("SummerRef")->AsString();
            places.push_back({states.at(p.FieldByName("StateID")->AsString()),
                              p.FieldByName("PlaceName")->AsString(),
                              zones.at(p.FieldByName("ZoneRef")->AsString()),
                              summers.count(summer) ? summers.at(summer) : ""});
        }
        return places;
    }
    // The offset (minutes east) the look-ups give for a wall-clock moment.
    int32_t LookedUp(const TPlaceRef& place, int32_t date, int32_t hhmmss) {
        return -PackedToMinutes(data_->ZoneTimeOffset(place.Zone, date, hhmmss)) +
               PackedToMinutes(data_->SummerTimeOffset(place.Summer, date, hhmmss));
    }
    TTempFolder folder_;
    TIsamTables tables_;
    std::unique_ptr<TDataCollection> data_;
};

}  // namespace

TEST(ZoneHistory, RowsOfSmallHistories) {
    const int64_t y1971 = 31536000, y1972 = 63072000, y1973 = 94694400;
    struct TCase {
        const char* What;
        std::vector<TOffsetPeriod> Periods;
        std::vector<TZoneRow> Zone;
        std::vector<TSummerRow> Summer;
    } cases[] = {
        // A standard offset changed late in the evening (+8:30 to +9 at 23:30,
        // 15:00 UTC): the day keeps the old offset until then.
        {"late evening",
         {{EarliestStart, 30600, 0}, {y1971 + 15 * 3600, 32400, 0}},
         {{FirstDate, -830}, {19710101, -900, 2330}},
         {}},
        // Local mean time with seconds, rounded to the minute, then standard time.
        {"mean time",
         {{EarliestStart, 4772, 0}, {y1971, 3600, 0}},
         {{FirstDate, -120}, {19710101, -100, 120}},
         {}},
        // Winters counted as negative summer time: from the first of them the
        // winter offset is the standard one.
        {"negative summer time",
         {{EarliestStart, 3600, 0}, {y1971, 0, -3600}, {y1972, 3600, 0}, {y1973, 0, -3600}},
         {{FirstDate, -100}, {19710101, 0, 100}},
         {{19720101, 0, 100}, {19730101, 100, 0}}},
        // Summer time that began with a move to another standard offset: an
        // hour over the standard offset that follows, not two over the one before.
        {"move with summer time",
         {{EarliestStart, -28800, 0}, {y1971, -21600, 7200}, {y1972, -25200, 0}},
         {{FirstDate, 800}, {19701231, 700, 1600}},
         {{19701231, 1600, 100}, {19711231, 1800, 0}}},
        // One negative period beside ordinary summer times: a change of standard time.
        {"lone negative period",
         {{EarliestStart, 3600, 0}, {y1971, 7200, 3600}, {y1972, 0, -3600}, {y1973, 3600, 0}},
         {{FirstDate, -100}, {19720101, 0, 200}, {19730101, -100, 0}},
         {{19710101, 100, 100}, {19720101, 200, 0}}},
    };
    for (const auto& c : cases) {
        const TZoneHistory h = ZoneHistoryOf("Test", c.Periods);
        ASSERT_EQ(h.Zone.size(), c.Zone.size()) << c.What;
        for (size_t i = 0; i < h.Zone.size(); ++i) {
            EXPECT_EQ(h.Zone[i].StartDate, c.Zone[i].StartDate) << c.What << " " << i;
            EXPECT_EQ(h.Zone[i].TimeDelta, c.Zone[i].TimeDelta) << c.What << " " << i;
            EXPECT_EQ(h.Zone[i].StartTime, c.Zone[i].StartTime) << c.What << " " << i;
        }
        ASSERT_EQ(h.Summer.size(), c.Summer.size()) << c.What;
        for (size_t i = 0; i < h.Summer.size(); ++i) {
            EXPECT_EQ(h.Summer[i].FromDate, c.Summer[i].FromDate) << c.What << " " << i;
            EXPECT_EQ(h.Summer[i].FromTime, c.Summer[i].FromTime) << c.What << " " << i;
            EXPECT_EQ(h.Summer[i].TimeDiff, c.Summer[i].TimeDiff) << c.What << " " << i;
        }
    }
    EXPECT_THROW(ZoneHistoryOf("Empty", {}), EZoneHistoryError);
}

TEST(ZoneHistory, DatabaseOfTheSystemsZoneinfo) {
    const TZoneDatabase db = ReadZoneDatabase(ZID_ZONE_HISTORIES);
    std::ifstream zi(std::string(ZID_ZONEINFO) + "/tzdata.zi");
    std::string first;
    std::getline(zi, first);
    EXPECT_EQ(first, "# version " + db.Version);
    std::ifstream recorded(std::string(ZID_PROGRAM_DIR) + "/Data/TZVERSION.TXT");
    std::string version;
    std::getline(recorded, version);
    EXPECT_EQ(version, db.Version + "\r");
    EXPECT_THROW(BuildZoneHistory(db, "Nowhere/Atlantis"), EZoneHistoryError);
    // Samoa skipped 30 December 2011 into +13; Berlin 1994: summer time from 27 March 02:00.
    const TZoneHistory apia = BuildZoneHistory(db, "Pacific/Apia");
    EXPECT_EQ(ZoneOffsetOn(apia, 20111229), 1100);
    EXPECT_EQ(ZoneOffsetOn(apia, 20111231), -1300);
    const TZoneHistory berlin = BuildZoneHistory(db, "Europe/Berlin");
    EXPECT_EQ(SummerOffsetAt(berlin, 19940327, 15959), 0);
    EXPECT_EQ(SummerOffsetAt(berlin, 19940327, 20000), 100);
    // Ireland keeps Greenwich time in winter and an hour of summer time.
    const TZoneHistory dublin = BuildZoneHistory(db, "Europe/Dublin");
    EXPECT_EQ(ZoneOffsetOn(dublin, 20200101), 0);
    EXPECT_EQ(SummerOffsetAt(dublin, 20200701, 120000), 100);
    EXPECT_EQ(SummerOffsetAt(dublin, 20200101, 120000), 0);
    // Inuvik moved to mountain time as its summer time of 1979 began;
    // Namibia kept a winter hour 1994-2017 that the database counts as
    // negative summer time.
    EXPECT_EQ(ZoneOffsetOn(BuildZoneHistory(db, "America/Inuvik"), 19850101), 700);
    const TZoneHistory windhoek = BuildZoneHistory(db, "Africa/Windhoek");
    EXPECT_EQ(ZoneOffsetOn(windhoek, 20000101), -100);
    EXPECT_EQ(SummerOffsetAt(windhoek, 20000101, 120000), 100);
    EXPECT_EQ(ZoneOffsetOn(windhoek, 20200101), -200);
    for (const auto& [name, periods] : db.Zones) {
        const TZoneHistory h = ZoneHistoryOf(name, periods);
        EXPECT_LT(h.Zone.size(), MaxZoneRows) << name << ": no change of standard time left out";
        for (size_t i = 1; i < h.Zone.size(); ++i)
            EXPECT_LT(h.Zone[i - 1].StartDate, h.Zone[i].StartDate) << name;
        for (size_t i = 1; i < h.Summer.size(); ++i)
            EXPECT_LT(h.Summer[i - 1].FromDate, h.Summer[i].FromDate) << name;
        for (const auto& r : h.Summer) EXPECT_GE(r.TimeDiff, 0) << name;
    }
}

TEST(ZoneHistory, ReadingRefusesMalformedHistories) {
    TTempFolder folder;
    for (const char* text :
         {"", "# version 2026f\n", "# version 2026f\n-\t0\t0\n", "# version 2026f\nZ\tA/B\n-\t3600\tx\n",
          "# version 2026f\nZ\tA/B\n100\t0\t0\n", "# version 2026f\nZ\tA/B\n-\t0\t0\n100\t0\t0\n50\t0\t0\n",
          "# version 2026f\nZ\tA/B\n-\t999999\t0\n"}) {
        std::ofstream(folder.Path("z.tsv")) << text;
        EXPECT_THROW(ReadZoneDatabase(folder.Path("z.tsv")), EZoneHistoryError) << text;
    }
    EXPECT_THROW(ReadZoneDatabase(folder.Path("missing.tsv")), EZoneHistoryError);
}

// The look-ups over the generated tables against the C library's reading of
// the same zoneinfo files, for random towns and wall-clock moments from 1900
// to 2035. Offsets are compared in whole minutes (local mean times are
// rounded). Where the database's offset is not one value the look-ups must
// give one of its values: the hour a clock was set back happens twice, a
// skipped hour takes either side. The atlas holds standard offsets by the
// day, so on the day a standard offset changes the new one holds from
// midnight: such moments are listed and counted, every other difference fails.
TEST_F(GeneratedAtlas, LookUpsAgreeWithTheDatabaseForRandomTownsAndMoments) {
    const auto places = Places();
    ASSERT_GT(places.size(), 100000u);
    TLibcZones libc;
    std::mt19937_64 random(20261212);
    const int64_t from = WallSeconds(19000101, 0), to = WallSeconds(20360101, 0);
    int onChangeDays = 0;
    for (int i = 0; i < 20000; ++i) {
        const TPlaceRef& place = places[random() % places.size()];
        const int64_t wall = from + int64_t(random() % uint64_t(to - from));
        int32_t date = 0, time = 0;
        DateTimeOf(wall, date, time);
        const int32_t got = LookedUp(place, date, time);
        const std::set<int32_t> real = libc.OffsetsAt(place.Zone, wall);
        if (real.count(got)) continue;
        int32_t dayBefore = 0, unused = 0;
        DateTimeOf(wall - 86400, dayBefore, unused);
        const bool dayOfChange = libc.ChangesOnDay(wall) && data_->ZoneTimeOffset(place.Zone, date) !=
                                                                data_->ZoneTimeOffset(place.Zone, dayBefore);
        std::ostringstream line;
        line << place.State << " / " << place.Name << " (" << place.Zone << ") " << date << " " << time
             << ": look-ups " << got << " min, database";
        for (int32_t r : real) line << " " << r;
        line << " min";
        if (dayOfChange) {
            ++onChangeDays;
            std::cout << "On the day of a standard-offset change: " << line.str() << "\n";
        } else {
            ADD_FAILURE() << line.str();
        }
    }
    std::cout << onChangeDays << " of 20000 moments on the day of a standard-offset change\n";
    EXPECT_LE(onChangeDays, 10);
}

// Every change of offset of every zone the atlas uses, 1900-2035: on the day
// before, the day of and the day after it, each day that keeps one offset all
// day long has that offset at 06, 12 and 18 h in the look-ups too. (A random
// sample meets such a day once in 200,000 moments.) The summer-time changes
// are checked on the days around them at noon.
TEST_F(GeneratedAtlas, EveryChangeOfOffsetLeavesTheWholeDaysAroundItRight) {
    const TZoneDatabase db = ReadZoneDatabase(ZID_ZONE_HISTORIES);
    std::map<std::pair<std::string, std::string>, TPlaceRef> pairs;
    for (const auto& p : Places()) pairs.emplace(std::pair{p.Zone, p.Summer}, p);
    TLibcZones libc;
    const int64_t from = WallSeconds(19000101, 0), to = WallSeconds(20360101, 0);
    std::vector<std::string> wrong;
    int checked = 0;
    for (const auto& [key, place] : pairs) {
        const auto zone = db.Zones.find(place.Zone);
        if (zone == db.Zones.end()) continue;
        const auto& periods = zone->second;
        for (size_t i = 1; i < periods.size(); ++i) {
            const int64_t wall = periods[i].Start + periods[i - 1].UtcOffset;
            if (wall < from || wall >= to) continue;
            const bool standard = periods[i].UtcOffset - periods[i].SummerPart !=
                                  periods[i - 1].UtcOffset - periods[i - 1].SummerPart;
            int32_t day = 0, unused = 0;
            DateTimeOf(wall, day, unused);
            for (int d = -1; d <= 1; ++d) {
                for (int32_t hour : standard ? std::vector<int32_t>{6, 12, 18} : std::vector<int32_t>{12}) {
                    const int64_t moment = WallSeconds(day, hour * 10000) + d * 86400;
                    if (libc.ChangesOnDay(moment)) continue;
                    int32_t date = 0, time = 0;
                    DateTimeOf(moment, date, time);
                    const std::set<int32_t> real = libc.OffsetsAt(place.Zone, moment);
                    const int32_t got = LookedUp(place, date, time);
                    ++checked;
                    if (real.count(got)) continue;
                    std::ostringstream line;
                    line << place.Zone << " " << date << " " << time << ": look-ups " << got
                         << " min, database";
                    for (int32_t r : real) line << " " << r;
                    wrong.push_back(line.str());
                }
            }
        }
    }
    std::string shown;
    for (size_t i = 0; i < wrong.size() && i < 25; ++i) shown += "\n  " + wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << checked << " moments wrong:" << shown;
    EXPECT_GT(checked, 10000);
}

// The change of summer time on a day, as the person dialog reads it to tell of
// a skipped or repeated hour: its hour by the clock before it, and the offsets.
TEST_F(GeneratedAtlas, TheSummerTimeChangeOfADayIsFoundWithItsHour) {
    const struct {
        const char *State, *Town;
        int32_t Date, FromTime;
        int Before, After;  // minutes
    } cases[] = {
        {"Denmark", "Copenhagen", 20210328, 200, 0, 60},
        {"Denmark", "Copenhagen", 20211031, 300, 60, 0},
        {"United States", "New York City", 20210314, 200, 0, 60},
        {"United States", "New York City", 20211107, 200, 60, 0},
    };
    const auto places = Places();
    for (const auto& c : cases) {
        const TPlaceRef* place = nullptr;
        for (const auto& p : places)
            if (p.State == c.State && p.Name == c.Town) place = &p;
        ASSERT_NE(place, nullptr) << c.Town;
        const auto change = data_->SummerTimeChangeOn(place->Summer, c.Date);
        ASSERT_TRUE(change.Found) << c.Town << " " << c.Date;
        EXPECT_EQ(change.FromTime, c.FromTime) << c.Town << " " << c.Date;
        EXPECT_EQ(PackedToMinutes(change.Before), c.Before) << c.Town << " " << c.Date;
        EXPECT_EQ(PackedToMinutes(change.After), c.After) << c.Town << " " << c.Date;
        EXPECT_FALSE(data_->SummerTimeChangeOn(place->Summer, c.Date + 1).Found);
    }
}

// Births of the time-zone faults of the old data, through the person
// loader: the place's zone and summer time looked up for the birth moment as
// the person dialog does, stored with the person, and loaded into a chart.
TEST_F(GeneratedAtlas, PersonsLoadWithTheRealOffsetsOfTheirBirth) {
    struct TCase {
        const char *State, *Town;
        int32_t Date, Time, Minutes;  // the real offset, minutes east
    } cases[] = {
        {"Sweden", "Stockholm", 19450703, 120000, 60},      {"Norway", "Oslo", 19450703, 120000, 120},
        {"Denmark", "Copenhagen", 19400415, 120000, 60},    {"Iceland", "Reykjavík", 19600101, 120000, -60},
        {"Netherlands", "Amsterdam", 19300601, 120000, 80},  // +1:19:32 to the minute
        {"Mexico", "Mexico City", 20240701, 120000, -360},  {"Egypt", "Cairo", 20240701, 120000, 180},
        {"Greenland", "Nuuk", 20240115, 120000, -120},      {"Kazakhstan", "Almaty", 20240701, 120000, 300},
        {"Paraguay", "Asunción", 20250701, 120000, -180},
    };
    const auto places = Places();
    TZidTable& persons = data_->Persons();
    for (const auto& c : cases) {
        const TPlaceRef* place = nullptr;
        for (const auto& p : places)
            if (p.State == c.State && p.Name == c.Town) place = &p;
        ASSERT_NE(place, nullptr) << c.Town;
        const int32_t zone = int32_t(std::lround(double(data_->ZoneTimeOffset(place->Zone, c.Date) * 100)));
        const int32_t summer =
            int32_t(std::lround(double(data_->SummerTimeOffset(place->Summer, c.Date, c.Time) * 100)));
        persons.Append();
        persons.FieldByName("FirstName")->SetAsString("Born in");
        persons.FieldByName("LastName")->SetAsString(c.Town);
        persons.FieldByName("BirthCountry")->SetAsString(c.State);
        persons.FieldByName("BirthTown")->SetAsString(c.Town);
        persons.FieldByName("BirthDate")->SetAsString(std::to_string(c.Date));
        persons.FieldByName("BirthTime")->SetAsString(StoredTimeText(c.Time / 10000, c.Time / 100 % 100, 0));
        persons.FieldByName("TimeZone")
            ->SetAsString(StoredZoneText(std::abs(zone) / 100, std::abs(zone) % 100, zone > 0));
        persons.FieldByName("SummerTime")->SetAsString(StoredSummerText(summer / 100, summer % 100));
        persons.Post();
        THoroscope chart;
        ASSERT_TRUE(LoadPerson(data_.get(), "Born in", c.Town, chart)) << c.Town;
        EXPECT_EQ(-PackedToMinutes(chart.ZoneTime()) + PackedToMinutes(chart.SummerTime()), c.Minutes)
            << c.Town << " " << c.Date;
    }
}

namespace {

// What the C library reads for a wall-clock minute: the offsets (minutes
// east, rounded) it happened with, none when the clock skipped it; for a
// skipped minute, the offsets on both sides of the jump. The minute is read
// at its middle, so that changes by seconds (local mean times) fall where
// the rounded offsets put them.
struct TTruth {
    std::set<int32_t> Offsets, Around;
};

TTruth TruthAt(int64_t wallMinute, const std::set<long>& nearby) {
    const int64_t wall = wallMinute * 60 + 30;
    TTruth truth;
    for (long o : nearby) {
        const long at = TLibcZones::Offset(wall - o);
        if (at == o) truth.Offsets.insert(int32_t(std::lround(o / 60.0)));
        truth.Around.insert(int32_t(std::lround(at / 60.0)));
    }
    return truth;
}

bool Agrees(const TClockReading& r, const TTruth& truth) {
    switch (truth.Offsets.size()) {
    case 1: return r.Kind == ckOnce && r.First.East() == *truth.Offsets.begin();
    case 2:
        return r.Kind == ckRepeated && r.First.East() == *truth.Offsets.rbegin() &&
               r.Second.East() == *truth.Offsets.begin();
    case 0:
        return (r.Kind == ckSkipped || r.Kind == ckNoSuchDate) && r.First.East() < r.Second.East() &&
               truth.Around.count(r.First.East()) && truth.Around.count(r.Second.East());
    default: return false;
    }
}

std::string Shown(const TClockReading& r) {
    static const char* kinds[] = {"once", "skipped", "repeated", "no such date"};
    return std::string(kinds[r.Kind]) + " " + std::to_string(r.First.East()) +
           (r.Kind == ckOnce ? "" : "/" + std::to_string(r.Second.East()));
}

}  // namespace

// Every change of offset 1900-2035 of every zone the atlas uses (standard
// and summer time), every half hour of the day before, the day of and the
// day after it by the wall clock: the place's clock, read from the
// generated tables, gives the offset the C library gives; where the clock
// was set back it knows both occurrences (the earlier one first, as it came
// first), and where it skipped a moment it says so. Changes by mere seconds
// (local mean times) are compared in whole minutes.
TEST_F(GeneratedAtlas, EveryHalfHourAroundEveryChangeReadsAsTheDatabase) {
    std::map<std::string, std::pair<std::string, std::string>> zones;  // name -> references
    {
        const auto zoneNames = Names(data_->ZoneDefinitions(), "ZoneID", "ZoneName");
        TZidTable& p = data_->Places();
        for (p.First(); !p.Eof(); p.Next()) {
            const std::string ref = p.FieldByName("ZoneRef")->AsString();
            if (zoneNames.count(ref))
                zones.emplace(zoneNames.at(ref), std::pair(ref, p.FieldByName("SummerRef")->AsString()));
        }
    }
    ASSERT_GT(zones.size(), 300u);
    TLibcZones libc;
    const int64_t from = WallSeconds(19000101, 0), to = WallSeconds(20360101, 0);
    int changes = 0, moments = 0, skipped = 0, repeated = 0;
    std::vector<std::string> wrong;
    for (const auto& [zone, refs] : zones) {
        const TLocalClock clock = data_->LocalClockOf(refs.first, refs.second);
        libc.Select(zone);
        std::set<int64_t> days;  // wall-clock days, in minutes
        for (int64_t change : libc.Changes(from - 86400, to + 86400)) {
            const int64_t wall = change + TLibcZones::Offset(change - 1);
            if (wall < from || wall >= to) continue;
            ++changes;
            const int64_t day = (wall - ((wall % 86400) + 86400) % 86400) / 60;
            for (int d = -1; d <= 1; ++d) days.insert(day + d * 1440);
        }
        for (int64_t day : days) {
            // The offsets of the day and the days around it.
            std::set<long> nearby;
            for (int k = -8; k <= 16; ++k) nearby.insert(TLibcZones::Offset(day * 60 + k * 3 * 3600));
            for (int64_t minute = day; minute < day + 1440; minute += 30) {
                int32_t date = 0, hhmm = 0;
                TLocalClock::DateAndTime(minute, date, hhmm);
                const TClockReading r = clock.Read(date, hhmm * 100);
                const TTruth truth = TruthAt(minute, nearby);
                ++moments;
                skipped += truth.Offsets.empty();
                repeated += truth.Offsets.size() == 2;
                if (Agrees(r, truth)) continue;
                std::ostringstream line;
                line << zone << " " << date << " " << hhmm << ": clock " << Shown(r) << ", database";
                for (int32_t o : truth.Offsets) line << " " << o;
                if (truth.Offsets.empty()) line << " skipped";
                wrong.push_back(line.str());
            }
        }
    }
    std::cout << zones.size() << " zones, " << changes << " changes, " << moments << " moments (" << skipped
              << " skipped, " << repeated << " repeated), " << wrong.size() << " wrong\n";
    std::string shown;
    for (size_t i = 0; i < wrong.size() && i < 40; ++i) shown += "\n  " + wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << moments << " moments wrong:" << shown;
    EXPECT_GT(changes, 20000);
}
