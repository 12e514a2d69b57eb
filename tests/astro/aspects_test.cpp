// Natal and synastry aspects within the orbs of both points.
#include <gtest/gtest.h>

#include <vector>

#include "astro/aspects.h"
#include "astro/chart_math.h"

namespace {

// Checks which pairs of points two aspect builders, one for a single chart and one for two charts,
// record for given longitudes and orbs. Longitudes and Orbs build the radian positions and the
// per-slot orb limits in arc-minutes, the builder fills a TAspectList, and the tests read back its
// records and its lists per point. Slot k stands for a separation of k times 15 degrees, so slot 6
// is a square and slot 12 an opposition. Points and records are numbered from 1, while a point's
// own list starts at 0 and holds record numbers.
AspectLongitudes Longitudes(std::initializer_list<std::pair<int, double>> degrees) {
    AspectLongitudes l{};
    // Points not named stand far apart from each other and from the named ones.
    for (int p = 1; p <= AspectPointCount; ++p) l[p] = (200 + 7.3 * p) * Pi / 180;
    for (const auto& [point, d] : degrees) l[point] = d * Pi / 180;
    return l;
}

// An orb for the Sun and the Moon only.
OrbMatrix Orbs(int slot, int minutes) {
    // Points other than the Sun and the Moon keep orb 0, so a stray pair could only be recorded at
    // an exact separation.
    OrbMatrix orbs{};
    orbs[slot][1] = orbs[slot][2] = minutes;
    return orbs;
}

std::vector<AspectRecord> Records(const TAspectList& list) {
    // Record 0 is skipped because the numbering starts at 1; a Count of 0 gives an empty vector.
    return std::vector<AspectRecord>(list.Records.begin() + 1, list.Records.begin() + 1 + list.Count);
}

// One pair, the records it gives.
TEST(Aspects, PairsAndTheirRecords) {
    // Separations are not folded at 180 degrees before the slot is found. In the first case
    // 338.005 degrees give 20280 whole minutes, 480 past 22 * 900, which is slot 24 - 22 = 2, and
    // 480 just misses the orb of 479. Across 0 Aries 359.31 degrees give 21558 minutes, 42 short
    // of a full turn. Where ExpectedCount is 0 the last two numbers are not looked at.
    const struct {
        const char* Name;
        double First, Second;
        int Slot, Orb;
        int ExpectedCount, ExpectedSlot;
        double ExpectedDeviation;
    } cases[] = {
        // Separations are truncated to whole arc-minutes: the second longitudes lie a
        // fraction of a minute beyond the round values so that the truncation is clear.
        {"semi-sextile just outside", 350.005, 12, 2, 479, 0, 0, 0},
        {"opposition", 100, 283.005, 12, 180, 1, 12, 180},
        {"conjunction across 0 Aries", 359.5, 0.19, 0, 60, 1, 0, 42},
        {"15 degrees is no aspect", 10, 25.005, 1, 900, 0, 0, 0},
        {"165 degrees is no aspect", 10, 175.005, 11, 900, 0, 0, 0},
        {"zero orb takes exact only", 10, 100.02, 6, 0, 0, 0, 0},
        {"zero orb, within the minute", 10, 100.005, 6, 0, 1, 6, 0},
    };
    for (const auto& c : cases) {
        TAspectList list;
        CalculateNatalAspects(Longitudes({{1, c.First}, {2, c.Second}}), 14, Orbs(c.Slot, c.Orb), list);
        ASSERT_EQ(list.Count, c.ExpectedCount) << c.Name;
        if (c.ExpectedCount == 0) continue;
        EXPECT_EQ(list.Records[1].FirstPoint, 1) << c.Name;
        EXPECT_EQ(list.Records[1].SecondPoint, 2) << c.Name;
        EXPECT_EQ(list.Records[1].Slot, c.ExpectedSlot) << c.Name;
        EXPECT_NEAR(double(list.Records[1].Deviation), c.ExpectedDeviation, 1e-9) << c.Name;
        EXPECT_EQ(list.Points[1].Count, 1) << c.Name;
        // The Moon's list holds the number of the record, which must be 1 although it stands at
        // index 0.
        EXPECT_EQ(list.Points[2].Records[0], 1) << c.Name;
    }
}

TEST(Aspects, OrbsOfBothPointsApply) {
    OrbMatrix orbs{};
    orbs[6][1] = 600;  // Sun: 10 degrees for squares
    orbs[6][2] = 120;  // Moon: 2 degrees
    TAspectList list;
    CalculateNatalAspects(Longitudes({{1, 10}, {2, 103}}), 14, orbs, list);
    EXPECT_EQ(list.Count, 0);
    CalculateNatalAspects(Longitudes({{1, 10}, {2, 101.9}}), 14, orbs, list);
    EXPECT_EQ(list.Count, 1);
}

TEST(Aspects, WideOrbsGiveTwoAspectsForOnePair) {
    OrbMatrix orbs{};
    // 37.5 degrees are 2250 minutes, 450 from both slot 2 at 1800 and slot 3 at 2700. A deviation
    // equal to the orb still counts, so both records are kept, the lower slot first.
    for (int point : {3, 4}) orbs[2][point] = orbs[3][point] = 450;
    TAspectList list;
    CalculateNatalAspects(Longitudes({{3, 0}, {4, 37.5}}), 14, orbs, list);
    ASSERT_EQ(list.Count, 2);
    EXPECT_EQ(list.Records[1].Slot, 2);
    EXPECT_EQ(list.Records[2].Slot, 3);
    EXPECT_EQ(list.Points[3].Count, 2);
}

TEST(Aspects, NodeAndAscendantTakeNoNatalAspectAsFirstPoint) {
    // North Node 0, South Node 180, Ascendant 90, Midheaven 0, Sun 0: all exact.
    TAspectList list;
    // With zero orbs only exact separations remain, and the points not named here fall on no
    // multiple of 15 degrees from the named ones or from each other.
    OrbMatrix orbs{};
    CalculateNatalAspects(Longitudes({{11, 0}, {12, 180}, {13, 90}, {14, 0}, {1, 0}}), 14, orbs, list);
    for (const auto& r : Records(list)) {
        EXPECT_NE(r.FirstPoint, 11);
        EXPECT_NE(r.FirstPoint, 13);
    }
    // The Sun meets all four (the node as second point); the South Node meets the
    // Ascendant and the Midheaven.
    const int expected[][3] = {{1, 11, 0}, {1, 12, 12}, {1, 13, 6}, {1, 14, 0}, {12, 13, 6}, {12, 14, 12}};
    // The count must hold before the records are read by number. They come ordered by first point
    // and then by second point.
    ASSERT_EQ(list.Count, 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(list.Records[k + 1].FirstPoint, expected[k][0]) << k;
        EXPECT_EQ(list.Records[k + 1].SecondPoint, expected[k][1]) << k;
        EXPECT_EQ(list.Records[k + 1].Slot, expected[k][2]) << k;
    }
}

TEST(Aspects, SynastryRelatesNodeToThePartnersSouthNode) {
    TAspectList list;
    OrbMatrix orbs{};
    const AspectLongitudes own = Longitudes({{11, 40}, {12, 220}});
    const AspectLongitudes partner = Longitudes({{11, 220}, {12, 40}});
    CalculateSynastryAspects(own, partner, 14, orbs, list);
    // The record is searched for because others surround it: points not named have equal
    // longitudes in both charts and so meet their own counterparts exactly.
    bool nodeToSouthNode = false;
    for (const auto& r : Records(list))
        nodeToSouthNode |= r.FirstPoint == 11 && r.SecondPoint == 12 && r.Slot == 0;
    EXPECT_TRUE(nodeToSouthNode);
}

TEST(Aspects, UnknownBirthTimeLeavesOutAscendantAndMidheaven) {
    OrbMatrix orbs{};
    for (auto& row : orbs) row.fill(600);
    // Sun and Ascendant share a longitude, so they would be recorded as a conjunction if the limit
    // of 12 passed to the builders did not stop before point 13.
    const AspectLongitudes l = Longitudes({{1, 0}, {13, 0}, {14, 90}});
    TAspectList natal, synastry;
    CalculateNatalAspects(l, 12, orbs, natal);
    CalculateSynastryAspects(l, l, 12, orbs, synastry);
    for (const auto& r : Records(natal)) EXPECT_LE(std::max(r.FirstPoint, r.SecondPoint), 12);
    for (const auto& r : Records(synastry)) EXPECT_LE(std::max(r.FirstPoint, r.SecondPoint), 12);
}

TEST(Aspects, ListsStopAt150AndPointListsAt28) {
    // Fourteen points against fourteen make 196 pairs, and orbs of 900 minutes reach across the
    // whole gap between neighbouring slots, so there are more aspects than the list can hold.
    OrbMatrix orbs{};
    for (auto& row : orbs) row.fill(900);
    AspectLongitudes l{};
    for (int p = 1; p <= AspectPointCount; ++p) l[p] = p * 0.07L;  // all within 15 degrees
    TAspectList list;
    CalculateSynastryAspects(l, l, 14, orbs, list);
    EXPECT_EQ(list.Count, MaxAspects);
    for (int p = 1; p <= AspectPointCount; ++p) {
        EXPECT_LE(list.Points[p].Count, MaxPointAspects);
        for (int i = 0; i < list.Points[p].Count; ++i) {
            // A full list must not leave a point with the number of a record that is missing or
            // belongs to other points.
            const AspectRecord& r = list.Records[list.Points[p].Records[i]];
            EXPECT_TRUE(r.FirstPoint == p || r.SecondPoint == p);
        }
    }
}

TEST(Aspects, RebuildingClearsEveryPointList) {
    OrbMatrix orbs{};
    for (auto& row : orbs) row.fill(600);
    TAspectList list;
    CalculateSynastryAspects(Longitudes({{13, 0}, {14, 0}, {1, 0}}), Longitudes({{13, 0}, {14, 0}, {1, 0}}),
                             14, orbs, list);
    // The first build has to put something into the Ascendant's list, or the zero expected after
    // the second build would prove nothing. That second build stops at point 12, yet must still
    // clear points 13 and 14.
    ASSERT_GT(list.Points[13].Count, 0);
    CalculateSynastryAspects(Longitudes({}), Longitudes({}), 12, orbs, list);
    EXPECT_EQ(list.Points[13].Count, 0);
    EXPECT_EQ(list.Points[14].Count, 0);
}

}  // namespace

namespace {

// Separations are whole minutes of the extended-precision difference, also where
// the difference lies a hair below or above a whole minute.
TEST(Aspects, SeparationsTruncateTheExtendedDifference) {
    OrbMatrix orbs{};
    orbs[8][1] = orbs[8][2] = 900;
    for (long double base : {0.1L, 1.7L, 3.0L}) {
        // A hair of -0.3 gives 7199 whole minutes and a deviation of 1, while 0.3 gives 7200 and
        // 0. The smallest hairs lie below the spacing of extended reals near 7200, so rounding
        // settles them.
        for (long double hair : {-1e-9L, -1e-13L, -1e-16L, 0.0L, 1e-16L, 1e-13L, 1e-9L, 0.3L, -0.3L}) {
            AspectLongitudes l = Longitudes({});
            l[1] = base;
            l[2] = base + (7200 + hair) / 10800 * Pi;
            // The expected arc is worked out from the stored longitudes and not from hair, as
            // rounding may already have moved them. Dividing by Pi before multiplying matters:
            // another order could round to the other side of the minute.
            const auto arc = static_cast<std::int32_t>(std::fabs(l[1] - l[2]) / Pi * 10800.0L);
            TAspectList list;
            CalculateNatalAspects(l, 14, orbs, list);
            ASSERT_EQ(list.Count, 1) << double(hair);
            EXPECT_EQ(list.Records[1].Deviation, std::abs(arc - 7200)) << double(base) << " " << double(hair);
        }
    }
}

}  // namespace
