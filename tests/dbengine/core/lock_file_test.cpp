#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/core/lock_queue.h"

namespace {

class LockFileTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        engine->TableReadLockRetryCount = 2;
        engine->TableWriteLockRetryCount = 2;
        engine->TableTransLockRetryCount = 2;
        engine->TableReadLockWaitTime = 1;
        engine->TableWriteLockWaitTime = 1;
        engine->TableTransLockWaitTime = 1;
        for (const char* t : {"b", "a", "c"}) std::ofstream(folder + t + ".dat") << "x";
    }
    // A database of the scratch folder in a session of its own.
    TDataDirectory* OpenDatabase() {
        TDataSession* session = engine->NewSession();
        sessions.push_back(session);
        return session->OpenDataDirectory("", folder);
    }
    void TearDown() override {
        for (TDataSession* s : sessions) engine->FreeSession(s);
        CoreFixture::TearDown();
    }
    // Runs a child role on the database of the scratch folder.
    int InChildDatabase(const std::string& role) { return InChild(role, {folder}); }

    std::vector<TDataSession*> sessions;
};

// Roles of another process on the database of the folder args[0]: the
// checks they pass, as bits.
int WithChildDatabase(const std::string& folder, int (*body)(TDataDirectory&)) {
    TChildEngine child;
    return body(*child.engine->NewSession()->OpenDataDirectory("", folder));
}

ZID_CHILD_ROLE(ReadAndWriteBesideAWriter) {
    return WithChildDatabase(args.at(0), [](TDataDirectory& child) {
        int r = EngineCodeOf([&] { child.Locks->GetTableLocks("a")->ReadLock(); }) == ISAM_READLOCK;
        r += 2 * child.Locks->GetTableLocks("b")->ReadLock();
        r += 4 * (EngineCodeOf([&] { child.Locks->GetTableLocks("a")->WriteLock(true); }) == ISAM_WRITELOCK);
        return r;
    });
}

ZID_CHILD_ROLE(ReadLockA) {
    return WithChildDatabase(
        args.at(0), [](TDataDirectory& child) { return int(child.Locks->GetTableLocks("a")->ReadLock()); });
}

ZID_CHILD_ROLE(ReadAndWriteBesideAReader) {
    return WithChildDatabase(args.at(0), [](TDataDirectory& child) {
        TDataTableLocks* ca = child.Locks->GetTableLocks("a");
        int r = ca->ReadLock();
        ca->ReadUnlock();
        r += 2 * (EngineCodeOf([&] { ca->WriteLock(true); }) == ISAM_WRITELOCK);
        r += 4 * ((ca->Held & TDataTableLocks::HeldIntent) == 0);  // intent given back
        return r;
    });
}

ZID_CHILD_ROLE(ReadAndWriteBesideAnIntent) {
    return WithChildDatabase(args.at(0), [](TDataDirectory& child) {
        TDataTableLocks* ca = child.Locks->GetTableLocks("a");
        int r = ca->ReadLock();
        ca->ReadUnlock();
        r += 2 * (EngineCodeOf([&] { ca->IntentLock(); }) == ISAM_WRITELOCK);
        return r;
    });
}

ZID_CHILD_ROLE(IntentLockA) {
    return WithChildDatabase(
        args.at(0), [](TDataDirectory& child) { return int(child.Locks->GetTableLocks("a")->IntentLock()); });
}

ZID_CHILD_ROLE(WorkBesideATransaction) {
    return WithChildDatabase(args.at(0), [](TDataDirectory& child) {
        int r = EngineCodeOf([&] { child.Locks->GetTableLocks("b")->WriteLock(true); }) == ISAM_WRITELOCK;
        r += 2 * (EngineCodeOf([&] { child.Locks->TransLock(); }) == ISAM_TRANSLOCK);
        r += 4 * child.Locks->GetTableLocks("b")->ReadLock();  // readers go on
        return r;
    });
}

ZID_CHILD_ROLE(WorkBesideACommit) {
    return WithChildDatabase(args.at(0), [](TDataDirectory& child) {
        int r = EngineCodeOf([&] { child.Locks->GetTableLocks("c")->ReadLock(); }) == ISAM_READLOCK;
        r += 2 * (EngineCodeOf([&] { child.Locks->GetTableLocks("c")->WriteLock(false); }) == ISAM_WRITELOCK);
        return r;
    });
}

ZID_CHILD_ROLE(WriteLockB) {
    return WithChildDatabase(args.at(0), [](TDataDirectory& child) {
        return int(child.Locks->GetTableLocks("b")->WriteLock(true));
    });
}

ZID_CHILD_ROLE(HoldWriteLockB) {
    return WithChildDatabase(args.at(0), [](TDataDirectory& child) {
        child.Locks->GetTableLocks("b")->WriteLock(true);
        ReportToParent(true);
        return 0;
    });
}

TEST_F(LockFileTest, RangesOfTheLayoutWithoutLargeFiles) {
    TLockLayout l = TLockLayout::FromEngine();
    EXPECT_EQ(4294901760LL, l.LockFileWriteStart());
    EXPECT_EQ(4294897664LL, l.TransStart());
    EXPECT_EQ(4294832129LL, l.WriteRegionStart(1));
    EXPECT_EQ(4294897664LL, l.WriteRegionStart(0));  // end of slot 1's region
    EXPECT_EQ(4294901759LL, l.IntentByte(1));
    EXPECT_EQ(4294897664LL - 4096LL * 65535, l.AllTablesStart());
    for (uint16_t r : {uint16_t(1), uint16_t(777), uint16_t(65535)}) {
        EXPECT_GE(l.ReadByte(1, r), l.WriteRegionStart(1));
        EXPECT_LT(l.ReadByte(1, r), l.WriteRegionStart(0));
        EXPECT_GE(l.LockFileReadByte(r), l.LockFileWriteStart());
    }
}

TEST_F(LockFileTest, SlotListFormat) {
    TLockFileImage image;
    image.Counter = 7;
    image.Names = {"one", "two", "three"};
    std::vector<uint8_t> bytes = image.Encode();
    ASSERT_EQ(8u + 3 + 3 + 5 + 3, bytes.size());
    EXPECT_EQ(4 + 11 + 3, bytes[4]);
    EXPECT_EQ(7, bytes[0]);
    auto names = TLockFileImage::DecodeNames(bytes.data() + 8, bytes.size() - 8);
    EXPECT_EQ(image.Names, names);
    // A name cut short by the end of the list is dropped, not read past.
    EXPECT_EQ(2u, TLockFileImage::DecodeNames(bytes.data() + 8, bytes.size() - 9).size());
}

TEST_F(LockFileTest, NewLockFileListsTheTablesInNameOrder) {
    TDataDirectory* db = OpenDatabase();
    EXPECT_FALSE(db->ReadOnly);
    ASSERT_EQ(3u, db->Locks->Slots.size());
    EXPECT_EQ("a", db->Locks->Slots[0]->TableName);
    EXPECT_EQ("c", db->Locks->Slots[2]->TableName);
    EXPECT_EQ(1, db->Locks->CachedCounter);
    EXPECT_EQ(4, db->Locks->GetTableLocks("new")->SlotNumber);
    EXPECT_EQ(2, db->Locks->GetTableLocks("B")->SlotNumber);
}

// Waits for the parent's start, then opens the database of args[0] and
// answers the slots of two tables.
ZID_CHILD_ROLE(CreateTheLockFile) {
    ReportToParent(true);
    return WithChildDatabase(args.at(0), [](TDataDirectory& child) {
        int z = child.Locks->GetTableLocks("z")->SlotNumber;
        int b = child.Locks->GetTableLocks("b")->SlotNumber;
        return z * 16 + b;
    });
}

TEST_F(LockFileTest, ProcessesCreatingTheLockFileAtOnceAgreeOnSlots) {
    std::vector<std::unique_ptr<TChildProcess>> children;
    for (int i = 0; i < 6; ++i) {
        children.push_back(
            std::make_unique<TChildProcess>("CreateTheLockFile", std::vector<std::string>{folder}));
        ASSERT_TRUE(children.back()->Ready());
    }
    for (auto& child : children) child->Go();  // all start together
    std::set<int> results;
    for (auto& child : children) results.insert(child->Finish());
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(4 * 16 + 2, *results.begin());
    TDataDirectory* db = OpenDatabase();
    EXPECT_EQ(4u, db->Locks->Slots.size());
}

TEST_F(LockFileTest, AWriterExcludesReadersOfItsTableOnly) {
    TDataDirectory* db = OpenDatabase();
    TDataTableLocks* a = db->Locks->GetTableLocks("a");
    EXPECT_TRUE(a->WriteLock(true));
    int result = InChildDatabase("ReadAndWriteBesideAWriter");
    EXPECT_EQ(7, result);
    a->WriteUnlock(true);
    EXPECT_EQ(0, a->Held);
    EXPECT_EQ(1, InChildDatabase("ReadLockA"));
}

// A writer preparing its change holds the intent byte alone: other
// writers wait, readers go on until it adds the write region.
TEST_F(LockFileTest, AWritersIntentAloneKeepsWritersOutButNotReaders) {
    TDataDirectory* db = OpenDatabase();
    TDataTableLocks* a = db->Locks->GetTableLocks("a");
    EXPECT_TRUE(a->IntentLock());
    EXPECT_FALSE(a->IntentLock());
    EXPECT_EQ(3, InChildDatabase("ReadAndWriteBesideAnIntent"));
    EXPECT_FALSE(a->WriteLock(false));
    EXPECT_EQ(7, InChildDatabase("ReadAndWriteBesideAWriter"));
    a->WriteUnlock(true);
    EXPECT_EQ(0, a->Held);
    // Given back without a write region too.
    EXPECT_TRUE(a->IntentLock());
    a->WriteUnlock(true);
    EXPECT_EQ(0, a->Held);
    EXPECT_EQ(1, InChildDatabase("IntentLockA"));
}

TEST_F(LockFileTest, ReadersShareATableAndBlockItsWriter) {
    TDataDirectory* db = OpenDatabase();
    TDataTableLocks* a = db->Locks->GetTableLocks("a");
    EXPECT_TRUE(a->ReadLock());
    EXPECT_FALSE(a->ReadLock());  // already held: one byte only
    int result = InChildDatabase("ReadAndWriteBesideAReader");
    EXPECT_EQ(7, result);
}

TEST_F(LockFileTest, ATransactionExcludesPlainWritersAndCommitExcludesEveryone) {
    TDataDirectory* db = OpenDatabase();
    db->Locks->GetTableLocks("a");
    db->Locks->TransLock();
    TDataTableLocks* a = db->Locks->GetTableLocks("a");
    EXPECT_FALSE(a->WriteLock(false));  // inside the transaction: the region only
    EXPECT_EQ(TDataTableLocks::HeldWrite | TDataTableLocks::HeldIntent, a->Held);
    a->WriteUnlock(false);
    int result = InChildDatabase("WorkBesideATransaction");
    EXPECT_EQ(7, result);
    db->Locks->CommitLock();
    result = InChildDatabase("WorkBesideACommit");
    EXPECT_EQ(3, result);
    db->Locks->CommitUnlock();
    db->Locks->TransUnlock();
    EXPECT_EQ(1, InChildDatabase("WriteLockB"));
}

// Another user adding a table makes the list be read again; the slots of
// open tables, and the locks they hold, survive that.
TEST_F(LockFileTest, ASlotAndItsLocksSurviveARereadOfTheList) {
    TDataDirectory* db = OpenDatabase();
    TDataTableLocks* a = db->Locks->GetTableLocks("a");
    ASSERT_TRUE(a->ReadLock());
    OpenDatabase()->Locks->GetTableLocks("added elsewhere");
    EXPECT_EQ(5, db->Locks->GetTableLocks("new")->SlotNumber);
    EXPECT_EQ(4, db->Locks->GetTableLocks("added elsewhere")->SlotNumber);
    ASSERT_EQ(a, db->Locks->GetTableLocks("a"));
    EXPECT_EQ(TDataTableLocks::HeldRead, a->Held);
    a->ReadUnlock();
    EXPECT_EQ(0, a->Held);
}

TEST_F(LockFileTest, TheSlotAfter4096IsRefused) {
    TDataSession* session = engine->NewSession();
    sessions.push_back(session);
    TDataDirectory* db = session->OpenDataDirectory("Memory", "");
    for (int i = 1; i <= MaxTableSlots; ++i)
        ASSERT_EQ(i, db->Locks->GetTableLocks("t" + std::to_string(i))->SlotNumber);
    TErrorContext context;
    try {
        db->Locks->GetTableLocks("one too many");
        FAIL();
    } catch (const EIsamEngineError& e) { EXPECT_EQ(ISAM_DATABASEFULL, e.ErrorCode()); }
}

TEST_F(LockFileTest, AReadOnlyLockFileMakesTheDatabaseReadOnly) {
    OpenDatabase();  // creates the lock file
    for (TDataSession* s : sessions) engine->FreeSession(s);
    sessions.clear();
    ASSERT_EQ(0, chmod((folder + "isam.lck").c_str(), 0444));
    TDataDirectory* db = OpenDatabase();
    EXPECT_TRUE(db->Locks->Unusable);
    EXPECT_TRUE(db->ReadOnly);
    // Every lock succeeds at once without touching the file.
    EXPECT_TRUE(db->Locks->GetTableLocks("a")->WriteLock(true));
}

TEST_F(LockFileTest, AGarbledLockFileGivesTheSlotsItHoldsAndNoMore) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t slots;
    } cases[] = {
        {"length far beyond the file", {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 'a'}, 1},
        {"negative length", {9, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 1, 'a'}, 0},
        {"name cut short", {9, 0, 0, 0, 9, 0, 0, 0, 1, 'a', 9, 'b'}, 1},
        {"counter only", {9, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        {
            std::ofstream out(folder + "isam.lck", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        }
        TDataDirectory* db = OpenDatabase();
        EXPECT_EQ(c.slots, db->Locks->Slots.size()) << c.what;
        EXPECT_FALSE(db->ReadOnly) << c.what;
        for (TDataSession* s : sessions) engine->FreeSession(s);
        sessions.clear();
    }
}

// Waits for a table lock with a second between tries: a lock released by
// another session of this process, or by another process, is taken well
// before the next try would come.
class LockWaitTest : public LockFileTest {
protected:
    using TClock = std::chrono::steady_clock;
    void SetUp() override {
        LockFileTest::SetUp();
        engine->TableReadLockRetryCount = engine->TableWriteLockRetryCount = 5;
        engine->TableReadLockWaitTime = engine->TableWriteLockWaitTime = 1000;
    }
    size_t Waiters(TDataDirectory* db) { return TLockQueue::ForFile(db->Path + LockFileName)->WaiterCount(); }
    void WaitForWaiters(TDataDirectory* db, size_t n) {
        const auto until = TClock::now() + std::chrono::seconds(5);
        while (Waiters(db) < n && TClock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(n, Waiters(db));
    }
    static long MillisSince(TClock::time_point t) {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - t).count());
    }
};

TEST_F(LockWaitTest, AWriterWaitingForAnotherSessionTakesTheLockWhenItIsReleased) {
    TDataDirectory* holder = OpenDatabase();
    TDataDirectory* waiter = OpenDatabase();
    ASSERT_TRUE(holder->Locks->GetTableLocks("a")->WriteLock(true));
    TDataTableLocks* a = waiter->Locks->GetTableLocks("a");
    TClock::time_point released, taken;
    std::thread t([&] {
        a->WriteLock(true);
        taken = TClock::now();
    });
    WaitForWaiters(holder, 1);
    released = TClock::now();
    holder->Locks->GetTableLocks("a")->WriteUnlock(true);
    t.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(taken - released).count(), 500);
    EXPECT_EQ(TDataTableLocks::HeldWrite | TDataTableLocks::HeldIntent, a->Held);
    a->WriteUnlock(true);
}

// Readers share a table, but one that comes after a waiting writer waits
// behind it: a stream of readers cannot keep the writer out.
TEST_F(LockWaitTest, ReadersThatComeAfterAWaitingWriterWaitBehindIt) {
    TDataDirectory* reader = OpenDatabase();
    TDataDirectory* writer = OpenDatabase();
    TDataDirectory* later = OpenDatabase();
    ASSERT_TRUE(reader->Locks->GetTableLocks("a")->ReadLock());
    TDataTableLocks* w = writer->Locks->GetTableLocks("a");
    std::thread t([&] { w->WriteLock(true); });
    WaitForWaiters(reader, 1);
    engine->TableReadLockRetryCount = 0;  // one try
    TDataTableLocks* r = later->Locks->GetTableLocks("a");
    EXPECT_EQ(ISAM_READLOCK, EngineCodeOf([&] { r->ReadLock(); }));
    EXPECT_TRUE(later->Locks->GetTableLocks("b")->ReadLock());  // another table's readers go on
    reader->Locks->GetTableLocks("a")->ReadUnlock();
    t.join();
    EXPECT_EQ(TDataTableLocks::HeldWrite | TDataTableLocks::HeldIntent, w->Held);
    EXPECT_EQ(ISAM_READLOCK, EngineCodeOf([&] { r->ReadLock(); }));
    w->WriteUnlock(true);
    EXPECT_TRUE(r->ReadLock());
}

// Another process's release is not announced: the waiter tries again
// after a pause of a few milliseconds, not after the configured second.
TEST_F(LockWaitTest, AWriterWaitingForAnotherProcessTakesTheLockSoonAfterItGoes) {
    TDataDirectory* db = OpenDatabase();
    TDataTableLocks* b = db->Locks->GetTableLocks("b");
    TChildProcess child("HoldWriteLockB", {folder});
    ASSERT_TRUE(child.Ready());
    const auto start = TClock::now();
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(0, child.Finish());
    });
    b->WriteLock(true);
    const long waited = MillisSince(start);
    t.join();
    EXPECT_GE(waited, 140);
    EXPECT_LT(waited, 900);
    b->WriteUnlock(true);
}

// A waiter that gives up leaves nothing behind, and raises the lock's error.
TEST_F(LockWaitTest, AWaitThatRunsOutRaisesAndLeavesNothing) {
    engine->TableWriteLockRetryCount = 2;
    engine->TableWriteLockWaitTime = 20;
    TDataDirectory* holder = OpenDatabase();
    TDataDirectory* waiter = OpenDatabase();
    ASSERT_TRUE(holder->Locks->GetTableLocks("a")->WriteLock(true));
    TDataTableLocks* a = waiter->Locks->GetTableLocks("a");
    const auto start = TClock::now();
    EXPECT_EQ(ISAM_WRITELOCK, EngineCodeOf([&] { a->WriteLock(true); }));
    EXPECT_GE(MillisSince(start), 35);
    EXPECT_EQ(0, a->Held);
    EXPECT_EQ(0u, Waiters(holder));
    holder->Locks->GetTableLocks("a")->WriteUnlock(true);
    EXPECT_TRUE(a->WriteLock(true));
    a->WriteUnlock(true);
}

// The queue alone, over a stand-in for the file's range locks. A release
// wakes every waiter whose range is free and wanted by no earlier waiter:
// ranges of earlier waiters that touch do not hold back one that only
// touches them, and one inside the ranges of two earlier waiters waits for
// the one it overlaps.
TEST(LockQueueTest, AReleaseLetsGoEveryWaiterNoEarlierOneOverlaps) {
    auto queue = TLockQueue::ForFile(":memory:lock-queue-test");
    std::map<int64_t, int64_t> file;  // the ranges taken, by offset; used under the queue's lock
    auto take = [&](int64_t offset, int64_t length) {
        for (auto [o, l] : file)
            if (o < offset + length && offset < o + l) return false;
        file[offset] = length;
        return true;
    };
    auto give = [&](int64_t offset) { return file.erase(offset) == 1; };
    const int holder = 0;
    ASSERT_TRUE(queue->Acquire(&holder, 0, 30, 0, 0, [&] { return take(0, 30); }));
    struct TWaiter {
        int64_t Offset, Length;
        std::atomic<bool> Taken{false};
        std::thread Thread;
    };
    TWaiter waiters[] = {{0, 10}, {10, 10}, {15, 1}, {20, 1}};  // A, B, C inside B, E touching B
    for (auto& w : waiters) {
        const size_t before = queue->WaiterCount();
        w.Thread = std::thread([&queue, &take, &w] {
            w.Taken =
                queue->Acquire(&w, w.Offset, w.Length, 1000, 10, [&] { return take(w.Offset, w.Length); });
        });
        while (queue->WaiterCount() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto waitFor = [](const std::atomic<bool>& taken) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!taken && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return taken.load();
    };
    ASSERT_TRUE(queue->Release(&holder, 0, 30, [&] { return give(0); }));
    for (int i : {0, 1, 3}) EXPECT_TRUE(waitFor(waiters[i].Taken)) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waiters[2].Taken);
    EXPECT_TRUE(queue->Release(&waiters[1], 10, 10, [&] { return give(10); }));
    EXPECT_TRUE(waitFor(waiters[2].Taken));
    for (auto& w : waiters) w.Thread.join();
    for (auto& w : waiters)
        if (w.Offset != 10)
            EXPECT_TRUE(queue->Release(&w, w.Offset, w.Length, [&] { return give(w.Offset); }));
    EXPECT_EQ(0u, queue->HeldCount());
}

// A waiter that gives up lets go the one queued behind it only for its
// range, at once; a release of a range that no waiter wants leaves them
// all waiting.
TEST(LockQueueTest, AWaiterThatGivesUpLetsGoTheOneQueuedBehindIt) {
    auto queue = TLockQueue::ForFile(":memory:lock-queue-give-up");
    std::map<int64_t, int64_t> file;  // the ranges taken, by offset; used under the queue's lock
    auto take = [&](int64_t offset, int64_t length) {
        for (auto [o, l] : file)
            if (o < offset + length && offset < o + l) return false;
        file[offset] = length;
        return true;
    };
    auto give = [&](int64_t offset) { return file.erase(offset) == 1; };
    const int holder = 0, other = 0, early = 0, later = 0;
    ASSERT_TRUE(queue->Acquire(&holder, 0, 10, 0, 0, [&] { return take(0, 10); }));
    ASSERT_TRUE(queue->Acquire(&other, 100, 1, 0, 0, [&] { return take(100, 1); }));
    // The early waiter wants [0, 20) (held in part) for 60 ms; the later one
    // [15, 16), free but wanted by the early one, for a minute.
    std::atomic<bool> earlyTaken{true}, laterTaken{false};
    std::thread first(
        [&] { earlyTaken = queue->Acquire(&early, 0, 20, 3, 20, [&] { return take(0, 20); }); });
    while (queue->WaiterCount() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread second(
        [&] { laterTaken = queue->Acquire(&later, 15, 1, 3000, 20, [&] { return take(15, 1); }); });
    while (queue->WaiterCount() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(queue->Release(&other, 100, 1, [&] { return give(100); }));
    EXPECT_EQ(2u, queue->WaiterCount());
    first.join();
    EXPECT_FALSE(earlyTaken);
    // Not woken, it would wait out its minute.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!laterTaken && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(laterTaken);
    second.join();
    EXPECT_TRUE(queue->Release(&later, 15, 1, [&] { return give(15); }));
    EXPECT_TRUE(queue->Release(&holder, 0, 10, [&] { return give(0); }));
    EXPECT_EQ(0u, queue->HeldCount());
}

}  // namespace
