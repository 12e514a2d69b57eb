#include <cstring>
#include <random>
#include <vector>

#include "core_fixture.h"
#include "dbengine/core/buffered_file.h"
#include "dbengine/core/table_link.h"

namespace {

constexpr int32_t Size = 16;
constexpr int64_t Start = 64;  // header bytes before buffer 1

struct TOwner : TTableFileOwner {
    bool InTransaction() const override { return inTransaction; }
    bool ChangedSinceOpen() const override { return changed; }
    void SetChangedSinceOpen() override { changed = true; }
    bool StrictChangeDetection() const override { return strict; }
    bool ForceBufferFlush() const override { return false; }
    std::string GetTableName() const override { return "t"; }
    std::string GetTableDisplayName() const override { return "t"; }
    void BeforeFileWrite(TBufferedFile&, int64_t offset, int64_t count) override {
        announced.push_back({offset, count});
    }
    bool inTransaction = false, changed = false, strict = false;
    std::vector<std::pair<int64_t, int64_t>> announced;  // offset, length
};

// A table file of 16-byte buffers that records its writes.
class TTestFile : public TBufferedFile {
public:
    explicit TTestFile(TTableFileOwner* owner) : TBufferedFile(owner) {}
    TBuffer* NewBuffer() override { return new TBuffer(this); }
    [[noreturn]] void RaiseCorrupt() override {
        TErrorContext c;
        c.TableName = "t";
        RaiseEngineError(ISAM_FILECORRUPT, c);
    }
    void CheckCapacity() override {}
    void BufferAppended() override { ++count; }
    int32_t MaxCachedBuffers() override { return maxCached; }
    int32_t MaxReadAhead() override { return 8; }
    int32_t BufferSize() override { return Size; }
    int32_t AllocStep() override { return 64; }
    int64_t DataStart() override { return Start; }
    int32_t BufferCount() override { return count; }
    int32_t ChangeCounter() override { return 0; }
    int32_t PoolSize() override { return 4; }
    int32_t RecentProbe() override { return 2; }
    int32_t ListGrowth() override { return 2; }
    int32_t ReadAheadCount(TCacheClient*, int) override { return ahead; }
    void MarkHeaderChanged() override {}
    // The change counter at offset 0 differs from the one last seen.
    bool HeaderChanged() override {
        int32_t now = 0;
        ReadAt(0, &now, 4);
        bool changed = now != counter;
        counter = now;
        return changed;
    }
    void Write(const void* buffer, int64_t n) override {
        if (failWrites) Fail(ISAM_WRITEERR);  // a full disk
        writes.push_back({Seek(1, 0), n});
        TBufferedFile::Write(buffer, n);
    }

    int32_t count = 0;
    int32_t counter = 0;
    int32_t maxCached = 64;
    int32_t ahead = 1;
    bool failWrites = false;
    std::vector<std::pair<int64_t, int64_t>> writes;  // offset, length
};

class BufferCacheTest : public CoreFixture {
protected:
    // A memory file (or one on disk) holding `n` buffers; buffer k is
    // filled with byte k.
    void MakeFile(int32_t n, bool onDisk = false) {
        file.IsMemory = !onDisk;
        file.FileName = onDisk ? folder + "cache.dat" : "cache.dat";
        file.CreateFile();
        std::vector<uint8_t> bytes(size_t(Start + n * Size), 0xEE);
        for (int32_t k = 1; k <= n; ++k) std::memset(bytes.data() + Start + (k - 1) * Size, k, Size);
        file.WriteAt(0, bytes.data(), int64_t(bytes.size()));
        file.count = n;
        file.ResetCache();
        file.writes.clear();
    }
    TBuffer* Get(int32_t n, int direction = TBufferedFile::dirNone) {
        TBuffer* b = nullptr;
        EXPECT_EQ(1, file.GetBuffer(nullptr, 0, b, direction, true, n));
        return b;
    }
    void Dirty(int32_t n, uint8_t value) {
        TBuffer* b = Get(n);
        std::vector<uint8_t> bytes(Size, value);
        b->SetImage(bytes.data());
        UnpinBuffer(b);
    }
    uint8_t DiskByte(int32_t n) {
        uint8_t v = 0;
        file.ReadAt(Start + (n - 1) * Size, &v, 1);
        return v;
    }

    TOwner owner;
    TTestFile file{&owner};
};

TEST_F(BufferCacheTest, FlushWritesEachRunOfConsecutiveDirtyBuffersOnce) {
    MakeFile(10);
    for (int32_t n : {9, 3, 5, 4}) Dirty(n, 0xA0);
    file.writes.clear();
    EXPECT_TRUE(file.FlushDirty());
    ASSERT_EQ(2u, file.writes.size());
    EXPECT_EQ(std::make_pair(Start + 2 * Size, int64_t(3 * Size)), file.writes[0]);
    EXPECT_EQ(std::make_pair(Start + 8 * Size, int64_t(Size)), file.writes[1]);
    for (int32_t n : {3, 4, 5, 9}) EXPECT_EQ(0xA0, DiskByte(n));
    EXPECT_EQ(6, DiskByte(6));
    EXPECT_FALSE(file.FlushDirty());
    EXPECT_TRUE(owner.changed);
}

// On disk, dirty runs a few buffers apart go in one write whose gaps carry
// the file's own bytes; only the dirty runs are announced to the owner. A
// gap the file does not hold whole (past its end) splits the write again.
TEST_F(BufferCacheTest, RunsAFewBuffersApartGoInOneWriteOnDisk) {
    auto at = [](int32_t n, int32_t count) {
        return std::make_pair(Start + (n - 1) * Size, int64_t(count) * Size);
    };
    MakeFile(10, true);
    for (int32_t n : {2, 4, 5, 9}) Dirty(n, 0xC0);
    file.writes.clear();
    owner.announced.clear();
    EXPECT_TRUE(file.FlushDirty());
    EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{at(2, 8)}), file.writes);
    EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{at(2, 1), at(4, 2), at(9, 1)}), owner.announced);
    for (int32_t n = 1; n <= 10; ++n)
        EXPECT_EQ(n == 2 || n == 4 || n == 5 || n == 9 ? 0xC0 : n, DiskByte(n)) << n;
    for (int32_t n : {2, 4, 5, 9}) EXPECT_FALSE(file.CachedBuffer(n)->Dirty) << n;

    // Buffers 11 and 12 are appended; 11 is never written, so the file ends
    // before it.
    UnpinBuffer(Get(11));
    Dirty(12, 0xD0);
    Dirty(9, 0xD0);
    file.writes.clear();
    EXPECT_TRUE(file.FlushDirty());
    EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{at(9, 1), at(12, 1)}), file.writes);
    EXPECT_EQ(0xD0, DiskByte(12));
    EXPECT_EQ(10, DiskByte(10));
}

// A write-back that fails raises and keeps every buffer dirty: neither a
// retry nor eviction may lose the changes, and once the disk takes writes
// again the same file writes them.
TEST_F(BufferCacheTest, AFailedWriteBackKeepsTheBuffersDirtyUntilTheyReachTheFile) {
    MakeFile(6);
    file.maxCached = 4;
    file.ResetCache();
    for (int32_t n : {2, 3, 5}) Dirty(n, 0xB0);
    file.failWrites = true;
    EXPECT_EQ(ISAM_WRITEERR, CodeOf([&] { file.FlushDirty(); }));
    EXPECT_EQ(ISAM_WRITEERR, CodeOf([&] { file.FlushDirty(); }));  // the retry still has work
    for (int32_t n : {2, 3, 5}) EXPECT_TRUE(file.CachedBuffer(n)->Dirty) << n;
    for (int32_t n : {1, 4, 6}) UnpinBuffer(Get(n));  // recycles clean buffers only
    file.maxCached = 2;
    EXPECT_EQ(ISAM_WRITEERR, CodeOf([&] { file.TrimCache(); }));
    for (int32_t n : {2, 3, 5}) ASSERT_TRUE(file.CachedBuffer(n) && file.CachedBuffer(n)->Dirty) << n;
    file.failWrites = false;
    EXPECT_TRUE(file.FlushDirty());
    for (int32_t n : {2, 3, 5}) EXPECT_EQ(0xB0, DiskByte(n)) << n;
    EXPECT_FALSE(file.FlushDirty());
}

TEST_F(BufferCacheTest, ForwardReadAheadCachesNeighboursButKeepsADirtyOne) {
    MakeFile(20);
    Dirty(12, 0x77);
    file.ahead = 4;
    uint32_t reads = file.Reads;
    TBuffer* b = Get(10, TBufferedFile::dirForward);
    EXPECT_EQ(10, b->Number);
    EXPECT_EQ(10, b->Image()[0]);
    UnpinBuffer(b);
    EXPECT_EQ(reads + 1, file.Reads);
    for (int32_t n : {11, 13}) ASSERT_NE(nullptr, file.CachedBuffer(n)) << n;
    EXPECT_EQ(0x77, file.CachedBuffer(12)->Image()[0]);
    EXPECT_TRUE(file.CachedBuffer(12)->Dirty);
    EXPECT_EQ(nullptr, file.CachedBuffer(14));
    EXPECT_EQ(file.MostRecent->Number, 10);
}

TEST_F(BufferCacheTest, BackwardReadAheadNeverReachesIntoTheHeader) {
    MakeFile(20);
    file.ahead = 4;
    TBuffer* b = Get(2, TBufferedFile::dirBackward);
    EXPECT_EQ(2, b->Number);
    EXPECT_EQ(2, b->Image()[0]);
    UnpinBuffer(b);
    EXPECT_EQ(1, file.CachedBuffer(1)->Image()[0]);
    EXPECT_EQ(2, file.CachedCount());
    EXPECT_EQ(int64_t(2 * Size), file.BytesRead);
}

// Read-ahead runs over a small, full cache in both directions, with some of
// their numbers cached already (clean, dirty, pinned): a run may recycle
// buffers it loaded itself. Every cached buffer keeps its own number's
// bytes, each number is cached once, in order, and the recent list holds
// them all.
TEST_F(BufferCacheTest, ReadAheadRunsKeepTheCacheSortedAndEachBufferItsOwnBytes) {
    MakeFile(60);
    std::mt19937 random(3);
    for (int32_t cached : {3, 6, 40}) {
        SCOPED_TRACE(cached);
        file.maxCached = cached;
        file.ResetCache();
        file.DropAllBuffers();
        Dirty(21, 0x77);
        TBuffer* pinned = Get(23);
        for (int step = 0; step < 300; ++step) {
            file.ahead = 1 + int32_t(random() % 6);
            const int32_t n = 1 + int32_t(random() % 60);
            TBuffer* b = Get(n, random() % 2 ? TBufferedFile::dirForward : TBufferedFile::dirBackward);
            ASSERT_EQ(n, b->Number);
            ASSERT_EQ(n == 21 ? 0x77 : n, b->Image()[0]);
            UnpinBuffer(b);
            int32_t previous = 0, linked = 0;
            for (const TBuffer* c : file.Buffers) {
                ASSERT_LT(previous, c->Number);
                previous = c->Number;
                ASSERT_EQ(c->Number == 21 ? 0x77 : c->Number, c->Image()[0]) << c->Number;
            }
            for (const TBuffer* c = file.MostRecent; c; c = c->Next) ++linked;
            ASSERT_EQ(file.CachedCount(), linked);
            ASSERT_EQ(pinned, file.CachedBuffer(23));
        }
        UnpinBuffer(pinned);
    }
}

// Appends and read-ahead runs over a full cache large enough that appends
// free a batch of victims at once: the cache stays sorted, each buffer
// keeps its own number's bytes (an appended one the bytes written into
// it), a pinned or dirty buffer stays, and the recent list holds them all.
TEST_F(BufferCacheTest, AppendsPastAFullLargeCacheKeepItSortedAndEachBufferItsOwnBytes) {
    MakeFile(100);
    file.maxCached = 80;
    file.ResetCache();
    auto expected = [](int32_t n) { return n == 7 ? 0x77 : n & 0xFF; };
    Dirty(7, 0x77);
    TBuffer* pinned = Get(5);
    std::mt19937 random(5);
    for (int step = 0; step < 1500; ++step) {
        if (random() % 3 == 0) {
            const int32_t n = file.count + 1;
            TBuffer* b = Get(n);
            std::vector<uint8_t> bytes(Size, uint8_t(expected(n)));
            b->SetImage(bytes.data());
            UnpinBuffer(b);
            file.FlushDirty();  // the file holds every buffer a read-ahead may reach
        } else {
            file.ahead = 1 + int32_t(random() % 6);
            const int32_t n = 1 + int32_t(random() % uint32_t(file.count));
            TBuffer* b = Get(n, random() % 2 ? TBufferedFile::dirForward : TBufferedFile::dirBackward);
            ASSERT_EQ(n, b->Number);
            ASSERT_EQ(expected(n), b->Image()[0]) << n;
            UnpinBuffer(b);
        }
        int32_t previous = 0, linked = 0;
        for (const TBuffer* c : file.Buffers) {
            ASSERT_LT(previous, c->Number);
            previous = c->Number;
            ASSERT_EQ(expected(c->Number), c->Image()[0]) << c->Number;
        }
        for (const TBuffer* c = file.MostRecent; c; c = c->Next) ++linked;
        ASSERT_EQ(file.CachedCount(), linked);
        ASSERT_EQ(pinned, file.CachedBuffer(5));
        ASSERT_LE(file.CachedCount(), 80);
    }
    UnpinBuffer(pinned);
    EXPECT_GT(file.count, 500);
}

TEST_F(BufferCacheTest, GrowsInsideATransactionAndTrimsAfterIt) {
    MakeFile(0);
    file.maxCached = 4;
    file.ResetCache();
    owner.inTransaction = true;
    for (int32_t n = 1; n <= 5; ++n) Dirty(n, uint8_t(n));  // each an append
    EXPECT_EQ(5, file.CachedCount());
    EXPECT_EQ(6, file.CacheCapacity());  // grown by ListGrowth, nothing flushed
    EXPECT_EQ(0u, file.Flushes);
    owner.inTransaction = false;
    file.TrimCache();
    EXPECT_EQ(4, file.CachedCount());
    EXPECT_EQ(4, file.CacheCapacity());
    EXPECT_EQ(1u, file.Flushes);  // one run 1..5
    EXPECT_EQ(5, DiskByte(5));
}

TEST_F(BufferCacheTest, APinnedDirtyBufferIsNeitherFlushedNorRecycled) {
    MakeFile(3);
    file.maxCached = 2;
    file.ResetCache();
    TBuffer* pinned = Get(1);
    std::vector<uint8_t> bytes(Size, 0x55);
    pinned->SetImage(bytes.data());
    EXPECT_FALSE(file.FlushDirty());
    UnpinBuffer(Get(2));
    UnpinBuffer(Get(3));  // recycles 2, never the pinned 1
    EXPECT_EQ(pinned, file.CachedBuffer(1));
    EXPECT_TRUE(pinned->Dirty);
    EXPECT_EQ(1, DiskByte(1));
    UnpinBuffer(pinned);
    EXPECT_TRUE(file.FlushDirty());
    EXPECT_EQ(0x55, DiskByte(1));
}

// The victim search resumes past the dirty and pinned buffers it walked
// before, yet a buffer there that turns evictable (unpinned, written back)
// is taken again in least-recently-used order.
TEST_F(BufferCacheTest, RecyclingResumesPastDirtyBuffersButSeesOnesThatTurnClean) {
    MakeFile(8);
    file.maxCached = 4;
    file.ResetCache();
    owner.inTransaction = true;
    TBuffer* held = Get(1);
    Dirty(2, 0xC0);
    Dirty(3, 0xC0);
    UnpinBuffer(Get(4));
    UnpinBuffer(Get(5));  // walks past 1, 2 and 3, recycles 4
    EXPECT_EQ(nullptr, file.CachedBuffer(4));
    UnpinBuffer(held);
    UnpinBuffer(Get(6));  // 1 is the least recently used now
    EXPECT_EQ(nullptr, file.CachedBuffer(1));
    ASSERT_NE(nullptr, file.CachedBuffer(5));
    UnpinBuffer(Get(7));  // walks past 2 and 3 again, recycles 5
    EXPECT_EQ(nullptr, file.CachedBuffer(5));
    EXPECT_TRUE(file.FlushDirty());
    UnpinBuffer(Get(8));  // 2 is clean and the least recently used
    EXPECT_EQ(nullptr, file.CachedBuffer(2));
    for (int32_t n : {3, 6, 7, 8}) EXPECT_NE(nullptr, file.CachedBuffer(n)) << n;
    EXPECT_EQ(4, file.CacheCapacity());
}

TEST_F(BufferCacheTest, AppendDoesNotReadAndABufferBeyondItIsCorrupt) {
    MakeFile(2);
    TBuffer* b = Get(3);
    EXPECT_EQ(3, b->Number);
    EXPECT_EQ(0u, file.Reads);
    EXPECT_EQ(3, file.count);
    UnpinBuffer(b);
    EXPECT_EQ(ISAM_READERR, CodeOf([&] {  // a short read of a shared file
                  TBuffer* x = nullptr;
                  file.GetBuffer(nullptr, 0, x, 0, false, 5);
              }));
    file.Exclusive = true;  // appended buffers may not be on disk yet
    owner.changed = true;
    EXPECT_EQ(ISAM_FILECORRUPT, CodeOf([&] {
                  TBuffer* x = nullptr;
                  file.GetBuffer(nullptr, 0, x, 0, false, 5);
              }));
    EXPECT_EQ(ISAM_FILECORRUPT, CodeOf([&] {
                  TBuffer* x = nullptr;
                  file.GetBuffer(nullptr, 0, x, 0, false, 0);
              }));
}

// A cursor that counts the change checks a miss asks of it.
struct TCountingCursor : TCacheClient {
    bool CheckForChanges() override {
        ++asked;
        return changed;
    }
    int asked = 0;
    bool changed = false;
};

TEST_F(BufferCacheTest, AMissAsksTheCursorUnlessDetectionIsStrict) {
    TCountingCursor cursor;
    cursor.changed = true;
    MakeFile(4);
    TBuffer* b = reinterpret_cast<TBuffer*>(1);
    EXPECT_EQ(0, file.GetBuffer(&cursor, 0, b, 0, false, 2));
    EXPECT_EQ(nullptr, b);
    owner.strict = true;
    EXPECT_EQ(1, file.GetBuffer(&cursor, 0, b, 0, false, 2));
    EXPECT_EQ(1, cursor.asked);
    UnpinBuffer(b);
}

// Numbers an index lists in any order: those not cached are loaded after one
// change check for them all, each run of neighbours in one read; numbers
// past the buffers counted are left out. A change seen by the check loads
// nothing.
TEST_F(BufferCacheTest, GatheringListedBuffersChecksOnceAndLoadsOnlyTheUncached) {
    TCountingCursor cursor;
    MakeFile(30);
    UnpinBuffer(Get(7));
    const uint32_t reads = file.Reads;
    std::vector<int32_t> numbers{20, 7, 3, 21, 40, 12, 19, 3};
    EXPECT_EQ(1, file.GatherBuffers(&cursor, 0, numbers));
    EXPECT_EQ(1, cursor.asked);
    EXPECT_EQ(reads + 3, file.Reads);  // 3, 12 and 19..21
    for (int32_t n : {3, 7, 12, 19, 20, 21}) {
        ASSERT_NE(nullptr, file.CachedBuffer(n)) << n;
        EXPECT_EQ(n, file.CachedBuffer(n)->Image()[0]) << n;
    }
    EXPECT_EQ(6, file.CachedCount());
    std::vector<int32_t> cachedOnly{3, 7};
    EXPECT_EQ(1, file.GatherBuffers(&cursor, 0, cachedOnly));
    EXPECT_EQ(1, cursor.asked);
    cursor.changed = true;
    std::vector<int32_t> more{25, 27};
    EXPECT_EQ(0, file.GatherBuffers(&cursor, 0, more));
    EXPECT_EQ(nullptr, file.CachedBuffer(25));
}

// On disk, gathered numbers a few buffers apart share one read; only the
// numbers asked for enter the cache, and a dirty buffer in a gap keeps its
// image. Numbers farther apart, and any gap in memory, read apart.
TEST_F(BufferCacheTest, GatheredBuffersAFewApartShareAReadOnDisk) {
    const int32_t far = 3 + int32_t(TBufferedFile::MaxGatherGap / Size) + 9;
    struct TCase {
        bool onDisk;
        uint32_t reads;
    } cases[] = {{true, 2}, {false, 4}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.onDisk ? "on disk" : "in memory");
        MakeFile(far + 10, c.onDisk);
        Dirty(7, 0xA0);
        TCountingCursor cursor;
        const uint32_t reads = file.Reads;
        std::vector<int32_t> numbers{9, far, 3, 5};
        EXPECT_EQ(1, file.GatherBuffers(&cursor, 0, numbers));
        EXPECT_EQ(reads + c.reads, file.Reads);
        for (int32_t n : {3, 5, 9, far}) {
            ASSERT_NE(nullptr, file.CachedBuffer(n)) << n;
            EXPECT_EQ(uint8_t(n), file.CachedBuffer(n)->Image()[0]) << n;
        }
        for (int32_t n : {4, 6, 8, 10}) EXPECT_EQ(nullptr, file.CachedBuffer(n)) << n;
        ASSERT_NE(nullptr, file.CachedBuffer(7));
        EXPECT_EQ(0xA0, file.CachedBuffer(7)->Image()[0]);
        EXPECT_TRUE(file.CachedBuffer(7)->Dirty);
        file.Close();
    }
}

TEST_F(BufferCacheTest, AppendAfterATruncationReusesTheStaleBufferInOrder) {
    MakeFile(5);
    for (int32_t n = 1; n <= 5; ++n) UnpinBuffer(Get(n));
    file.count = 2;  // the table was cut back
    TBuffer* b = Get(3);
    EXPECT_EQ(0, b->Image()[0]);
    EXPECT_FALSE(b->Dirty);
    UnpinBuffer(b);
    EXPECT_EQ(5, file.CachedCount());
    for (size_t i = 1; i < file.Buffers.size(); ++i)
        EXPECT_LT(file.Buffers[i - 1]->Number, file.Buffers[i]->Number);
}

// The cursor's side of a miss: a changed header drops the cache.
struct TReloadingCursor : TCacheClient {
    explicit TReloadingCursor(TTestFile& f) : file(f) {}
    bool CheckForChanges() override {
        if (!file.HeaderChanged()) return false;
        file.DropAllBuffers();
        return true;
    }
    TTestFile& file;
};

// Another process changes buffer 1 of the table args[0] and its counter.
ZID_CHILD_ROLE(ChangeTheTable) {
    TChildEngine child;
    TEngineFile other;
    other.FileName = args.at(0);
    other.Open();
    std::vector<uint8_t> changed(Size, 9);
    other.WriteAt(Start, changed.data(), Size);
    int32_t counter = 1;
    other.WriteAt(0, &counter, 4);
    return 0;
}

TEST_F(BufferCacheTest, AChangeByAnotherProcessIsSeenAndTheCacheDropped) {
    file.FileName = folder + "shared.dat";
    file.CreateFile();
    std::vector<uint8_t> bytes(size_t(Start + 4 * Size), 1);
    std::memset(bytes.data(), 0, 4);
    file.WriteAt(0, bytes.data(), int64_t(bytes.size()));
    file.Close();
    file.Open();  // shared, as a table of several processes
    file.count = 4;
    file.ResetCache();
    TReloadingCursor cursor(file);
    TBuffer* b = nullptr;
    ASSERT_EQ(1, file.GetBuffer(&cursor, 0, b, 0, false, 1));
    UnpinBuffer(b);
    ASSERT_EQ(0, InChild("ChangeTheTable", {file.FileName}));
    // A hit still answers from the cache; the next miss notices the change.
    ASSERT_EQ(1, file.GetBuffer(&cursor, 0, b, 0, false, 1));
    EXPECT_EQ(1, b->Image()[0]);
    UnpinBuffer(b);
    EXPECT_EQ(0, file.GetBuffer(&cursor, 0, b, 0, false, 2));
    EXPECT_EQ(0, file.CachedCount());
    ASSERT_EQ(1, file.GetBuffer(&cursor, 0, b, 0, false, 1));
    EXPECT_EQ(9, b->Image()[0]);
    UnpinBuffer(b);
}

// A cursor stepping from one index page to the next holds the first pinned
// while the miss on the second finds the table changed and drops the cache:
// the held buffer stays its holder's until it is unpinned, and the fresh
// read of its number is another buffer.
TEST_F(BufferCacheTest, ABufferPinnedWhileTheCacheIsDroppedStaysItsHoldersUntilUnpinned) {
    file.FileName = folder + "pinned.dat";
    file.CreateFile();
    std::vector<uint8_t> bytes(size_t(Start + 4 * Size), 1);
    std::memset(bytes.data(), 0, 4);
    file.WriteAt(0, bytes.data(), int64_t(bytes.size()));
    file.Close();
    file.Open();  // shared with the other process
    file.count = 4;
    file.ResetCache();
    TReloadingCursor cursor(file);
    TBuffer* held = nullptr;
    ASSERT_EQ(1, file.GetBuffer(&cursor, 0, held, 0, false, 1));
    ASSERT_EQ(0, InChild("ChangeTheTable", {file.FileName}));
    TBuffer* next = nullptr;
    EXPECT_EQ(0, file.GetBuffer(&cursor, 0, next, 0, false, 2));
    EXPECT_EQ(0, file.CachedCount());
    EXPECT_EQ(1, file.DetachedCount());
    TBuffer* again = nullptr;
    ASSERT_EQ(1, file.GetBuffer(&cursor, 0, again, 0, false, 1));
    EXPECT_NE(held, again);
    EXPECT_EQ(9, again->Image()[0]);
    EXPECT_EQ(1, held->Image()[0]);
    EXPECT_EQ(1, held->UseCount);
    UnpinBuffer(held);  // after the drop, as the holder's scope ends
    EXPECT_EQ(0, file.DetachedCount());
    EXPECT_EQ(1, again->UseCount);
    EXPECT_EQ(9, again->Image()[0]);
    UnpinBuffer(again);
}

}  // namespace
