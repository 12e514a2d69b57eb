/*
 * Checks a bitmap of record numbers counted from 1, first on hand-picked edges and then against
 * std::set on random contents, and the pool that recycles such bitmaps. Bits sit in 32-bit words
 * inside 512-byte blocks, so the telling cases lie around 32, 33 and 4096. Searches move the
 * caller's record number only when they succeed.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "dbengine/core/records_bitmap.h"

TEST(RecordsBitmap, StorageGrowsInBlocksAndKeepsBits) {
    TRecordsBitmap b;
    EXPECT_EQ(b.ByteSize(), 0);
    b.SetRecordCount(1);
    EXPECT_EQ(b.ByteSize(), 512);
    b.SetRecordCount(4096);
    EXPECT_EQ(b.ByteSize(), 512);
    // A 512-byte block holds 4096 bits, so record 4096 is the last bit of the first block and 4097
    // forces a second; the bit has to survive that growth.
    b.Include(4096);
    b.Include(32);
    b.Include(33);
    b.SetRecordCount(4097);
    EXPECT_EQ(b.ByteSize(), 1024);
    EXPECT_TRUE(b.IsIncluded(4096));
    EXPECT_EQ(b.Words()[0], 1u << 31);  // record 32 is bit 31 of word 0
    EXPECT_EQ(b.Words()[1], 1u);        // record 33 is bit 0 of word 1
    b.SetRecordCount(0);
    EXPECT_EQ(b.ByteSize(), 0);
}

TEST(RecordsBitmap, FindNextAndPrior) {
    TRecordsBitmap b;
    b.SetRecordCount(64);
    b.Include(5);
    b.Include(40);
    struct Case {
        bool forward;
        int32_t from;
        int32_t n;
        bool found;
        int32_t at;
    };
    // The search excludes its starting record and wants the n-th hit: from 5 forward skips 5
    // itself and finds 40. One step outside the range is a valid start, 0 going forward and 65
    // going back with 64 records.
    const Case cases[] = {
        {true, 0, 1, true, 5},    {true, 0, 2, true, 40},   {true, 0, 3, false, 0},  {true, 5, 1, true, 40},
        {true, 40, 1, false, 40}, {true, 64, 1, false, 64}, {false, 40, 1, true, 5}, {false, 41, 1, true, 40},
        {false, 41, 2, true, 5},  {false, 1, 1, false, 1},  {false, 5, 1, false, 5}, {false, 65, 1, true, 40},
    };
    for (const auto& c : cases) {
        int32_t r = c.from;
        bool found = c.forward ? b.FindNext(r, c.n) : b.FindPrior(r, c.n);
        EXPECT_EQ(found, c.found) << c.forward << " " << c.from << " " << c.n;
        EXPECT_EQ(r, c.found ? c.at : c.from);
    }
}

TEST(RecordsBitmap, WholeWordOperationsLeaveNoBitsAboveTheCount) {
    TRecordsBitmap a, b;
    a.SetRecordCount(33);
    a.SetAll();
    EXPECT_EQ(a.Count(), 33);
    // 33 records use one bit of the second word. Inverting must leave the other 31 clear, or the
    // count would be 31 instead of 0.
    a.Invert();
    EXPECT_EQ(a.Count(), 0);
    a.Include(33);
    b.SetRecordCount(33);
    b.Include(1);
    b.Include(33);
    a.OrWith(b);
    EXPECT_EQ(a.Count(), 2);
    b.Exclude(33);
    a.AndWith(b);
    EXPECT_EQ(a.Count(), 1);
    int32_t r = 1;
    EXPECT_FALSE(a.FindNext(r));
    // Reducing the count drops the records above it.
    a.SetAll();
    a.SetRecordCount(10);
    // Growing back to 40 would give a count of 33 if the shrink had left stale bits behind.
    a.SetRecordCount(40);
    EXPECT_EQ(a.Count(), 10);
    TRecordsBitmap c;
    c.Assign(a);
    EXPECT_EQ(c.RecordCount(), 40);
    EXPECT_EQ(c.Count(), 10);
    c.ClearAll();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.RecordCount(), 40);
}

TEST(RecordsBitmap, AgreesWithASetOnRandomContents) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        int32_t count = 1 + static_cast<int32_t>(rng() % 3000);
        TRecordsBitmap b;
        b.SetRecordCount(count);
        std::set<int32_t> s;
        for (int i = 0; i < count / 3; ++i) {
            int32_t r = 1 + static_cast<int32_t>(rng() % count);
            b.Include(r);
            s.insert(r);
        }
        if (round % 4 == 0)
            for (int32_t w = 1; w <= std::min(count, 96); ++w) b.Include(w), s.insert(w);  // full words
        ASSERT_EQ(b.Count(), static_cast<int32_t>(s.size()));
        std::vector<int32_t> v(s.begin(), s.end());
        for (int probe = 0; probe < 50; ++probe) {
            int32_t from = static_cast<int32_t>(rng() % (count + 1));
            // n goes up to 40, more than a 32-bit word holds, so searches have to pass over full
            // words as well.
            int32_t n = 1 + static_cast<int32_t>(rng() % 40);
            auto it = std::upper_bound(v.begin(), v.end(), from);
            int32_t r = from;
            bool found = b.FindNext(r, n);
            bool want = std::distance(it, v.end()) >= n;
            ASSERT_EQ(found, want);
            if (want) { ASSERT_EQ(r, *(it + (n - 1))); }
            r = from;
            // lower_bound puts lo just after the records below from, so the n-th prior one is lo -
            // n. With 5 and 40 set and from at 40, lo points at 40 and an n of 1 gives 5.
            auto lo = std::lower_bound(v.begin(), v.end(), from);
            found = b.FindPrior(r, n);
            want = std::distance(v.begin(), lo) >= n;
            ASSERT_EQ(found, want) << from << " " << n;
            if (want) { ASSERT_EQ(r, *(lo - n)); }
        }
    }
}

TEST(RecordsBitmapPool, RecyclesUpToSixtyFourClearedBitmaps) {
    TRecordsBitmapStack pool;
    std::vector<TRecordsBitmap*> taken;
    for (int i = 0; i < 65; ++i) taken.push_back(pool.Acquire());
    taken[0]->SetRecordCount(100);
    taken[0]->Include(7);
    // Kept because Release nulls taken[0]. It goes back first, so it is among the 64 that stay
    // pooled.
    TRecordsBitmap* first = taken[0];
    for (auto*& b : taken) {
        pool.Release(b);
        EXPECT_EQ(b, nullptr);
    }
    EXPECT_EQ(pool.PooledCount(), 64);  // the 65th was freed
    TRecordsBitmap* none = nullptr;
    pool.Release(none);
    TRecordsBitmap* again = nullptr;
    std::vector<TRecordsBitmap*> back;
    for (int i = 0; i < 64; ++i) {
        back.push_back(pool.Acquire());
        if (back.back() == first) again = back.back();
        EXPECT_EQ(back.back()->Count(), 0);
    }
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->RecordCount(), 100);  // recycled as last used, bits cleared
    EXPECT_EQ(pool.PooledCount(), 0);
    for (auto*& b : back) pool.Release(b);
    TRecordsBitmap* fresh = AcquireRecordsBitmap();
    ReleaseRecordsBitmap(fresh);
    EXPECT_EQ(fresh, nullptr);
}
