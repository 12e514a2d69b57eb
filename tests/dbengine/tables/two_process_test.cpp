#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/read_scope.h"
#include "dbengine/tables/data_cursor.h"
#include "support/file_faults.h"
#include "tables_fixture.h"

namespace {

// A child's own engine and session with the table opened shared; torn down
// when the role ends.
class TChildTable {
public:
    TChildTable(const std::string& folder, const std::string& name) {
        InstallDataTableFactory();
        session_ = engine_.engine->NewSession();
        session_->SetLockRetryCount(2);
        session_->SetLockWaitTime(1);
        database_ = session_->OpenDataDirectory("", folder);
        table_ = static_cast<TDataTable*>(database_->OpenTable(name, false, false, false, false));
    }
    ~TChildTable() {
        TDirectoryTable* t = table_;
        database_->CloseTable(t, false, false, false);
        session_->FreeAllDatabases();
        engine_.engine->FreeSession(session_);
        FreeEngineObject();
    }
    TDataTable& operator*() { return *table_; }
    TDataTable* operator->() { return table_; }

private:
    TChildEngine engine_;
    TDataSession* session_ = nullptr;
    TDataDirectory* database_ = nullptr;
    TDataTable* table_ = nullptr;
};

}  // namespace

// args: folder, table, record number. Holds the record's lock until the
// parent lets go.
ZID_CHILD_ROLE(HoldRecordLock) {
    TChildTable t(args.at(0), args.at(1));
    t->LockRecord(std::stoi(args.at(2)));
    ReportToParent(true);
    return 0;
}

// args: folder, table, record number. Reports whether the lock came.
ZID_CHILD_ROLE(TryRecordLock) {
    TChildTable t(args.at(0), args.at(1));
    ReportToParent(EngineCodeOf([&] { t->LockRecord(std::stoi(args.at(2))); }) == 0);
    return 0;
}

// args: folder, table, a character. Writes it into record 1's first field
// and counts one more record, under the table's write lock.
ZID_CHILD_ROLE(ChangeRecordOne) {
    TChildTable t(args.at(0), args.at(1));
    t->WriteLockAndCheck();
    TRecord* r = nullptr;
    if (t->GetRecord(nullptr, 1, r) != 1) return 1;
    r->MarkChanged();
    r->Image()[RecordHeaderSize + 1] = uint8_t(args.at(2)[0]);
    r->Unpin();
    t->DataFile->IncRecordCount();
    t->WriteChanges(false, false, false, false, false);
    t->WriteUnlock();
    return 0;
}

// args: folder, table, stop file. Changes record 1 and commits, again and
// again as fast as it can, until the stop file appears; a write lock it
// cannot have is tried again.
ZID_CHILD_ROLE(KeepWriting) {
    TChildTable t(args.at(0), args.at(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (uint8_t c = 0; !std::filesystem::exists(args.at(2)) && std::chrono::steady_clock::now() < until;
         ++c) {
        if (EngineCodeOf([&] { t->WriteLockAndCheck(); }) != 0) continue;
        TRecord* r = nullptr;
        if (t->GetRecord(nullptr, 1, r) != 1) return 1;
        r->MarkChanged();
        r->Image()[RecordHeaderSize + 1] = c;
        r->Unpin();
        t->WriteChanges(false, false, false, false, false);
        t->WriteUnlock();
    }
    return 0;
}

// A table "both" with record 1 holding 'p'; each test opens it shared, and
// the children open it in programs of their own.
class TwoProcessTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        TDataTable* t = Create("both");
        TRecord* r = t->DataFile->TakeFreeSlot(nullptr);
        r->Image()[RecordHeaderSize + 1] = 'p';
        r->MarkChanged();
        r->Unpin();
        t->DataFile->IncRecordCount();
        CloseTable(t);
        table = OpenShared("both");
    }
    void TearDown() override {
        CloseTable(table);
        TablesFixture::TearDown();
    }
    bool OtherProcessCanLock(int32_t n) {
        TChildProcess child("TryRecordLock", {folder, "both", std::to_string(n)});
        bool locked = child.Ready();
        EXPECT_EQ(0, child.Finish());
        return locked;
    }
    TDataTable* table = nullptr;
};

TEST_F(TwoProcessTest, ARecordLockHeldByAnotherProcessFailsAfterTheRetries) {
    TChildProcess holder("HoldRecordLock", {folder, "both", "1"});
    ASSERT_TRUE(holder.Ready());
    EXPECT_EQ(ISAM_RECLOCKFAILED, CodeOf([&] { table->LockRecord(1); }));
    EXPECT_FALSE(table->IsRecordLocked(1));                       // a failed lock changes nothing
    EXPECT_EQ(ISAM_LOCKED, CodeOf([&] { table->LockTable(); }));  // refused while records are locked
    EXPECT_NO_THROW(table->LockRecord(2));
    EXPECT_EQ(0, holder.Finish());
    EXPECT_NO_THROW(table->LockRecord(1));  // the holder's locks ended with it
    EXPECT_FALSE(OtherProcessCanLock(1));
    table->UnlockAllRecords(false);
    EXPECT_TRUE(OtherProcessCanLock(1));
}

TEST_F(TwoProcessTest, ReleasesInsideATransactionWaitForItsEnd) {
    database->StartTransaction();
    table->LockRecord(1);
    table->UnlockRecord(1);
    EXPECT_TRUE(table->IsRecordReleased(1));
    EXPECT_FALSE(OtherProcessCanLock(1));  // released, but the byte is still held
    database->Commit(false, false);        // written; the transaction goes on
    EXPECT_FALSE(OtherProcessCanLock(1));
    table->LockRecord(1);  // a released record is taken back without touching the byte
    EXPECT_TRUE(table->IsRecordLocked(1));
    table->UnlockRecord(1);
    database->Commit(false, true);
    EXPECT_TRUE(OtherProcessCanLock(1));
}

// Records a transaction appends past the table's end are its own: nobody
// else sees them before a commit, so they take no lock each; a commit that
// keeps the transaction open locks those it wrote until the transaction
// ends, so that no other process edits them under it.
TEST_F(TwoProcessTest, ATransactionsOwnAppendsAreLockedOnceACommitShowsThem) {
    for (const bool commit : {true, false}) {
        database->StartTransaction();
        table->LockRecord(1);  // a record of before: locked as ever
        table->UnlockRecord(1);
        auto append = [&] {
            TRecord* r = table->DataFile->TakeFreeSlot(nullptr);
            const int32_t n = r->Number;
            r->MarkChanged();
            r->Unpin();
            table->DataFile->IncRecordCount();
            table->LockRecord(n);
            table->UnlockRecord(n);
            EXPECT_TRUE(table->IsRecordReleased(n));
            return n;
        };
        const int32_t first = append(), second = append();
        EXPECT_FALSE(OtherProcessCanLock(1));
        EXPECT_TRUE(OtherProcessCanLock(second));  // no lock of its own
        database->Commit(false, false);            // written: now seen by others
        EXPECT_FALSE(OtherProcessCanLock(first));
        EXPECT_FALSE(OtherProcessCanLock(second));
        const int32_t third = append();
        table->LockRecord(first);  // taken back without touching the byte
        EXPECT_TRUE(table->IsRecordLocked(first));
        database->Commit(false, false);
        EXPECT_FALSE(OtherProcessCanLock(third));
        if (commit)
            database->Commit(false, true);
        else
            database->Rollback();
        // An edit of one that goes on past the end keeps its lock.
        EXPECT_TRUE(table->IsRecordLocked(first));
        EXPECT_FALSE(OtherProcessCanLock(first));
        table->UnlockRecord(first);
        for (int32_t n : {1, first, second, third}) EXPECT_TRUE(OtherProcessCanLock(n)) << n;
        // No lock is left to take the table lock away.
        EXPECT_NO_THROW(table->LockTable());
        table->UnlockTable();
    }
}

TEST_F(TwoProcessTest, ATableLockReleasedInsideATransactionIsHeldUntilRollback) {
    database->StartTransaction();
    table->LockTable();
    table->UnlockTable();
    EXPECT_TRUE(table->TableLockReleased);
    EXPECT_FALSE(OtherProcessCanLock(7));
    database->Rollback();
    EXPECT_FALSE(table->TableLockReleased);
    EXPECT_TRUE(OtherProcessCanLock(7));
}

TEST_F(TwoProcessTest, AChangeByAnotherProcessIsDetectedAndTheCacheDropped) {
    TRecord* r = nullptr;
    ASSERT_EQ(1, table->GetRecord(nullptr, 1, r));
    EXPECT_EQ('p', r->Image()[RecordHeaderSize + 1]);
    r->Unpin();
    EXPECT_EQ(1, table->DataFile->CachedCount());
    EXPECT_EQ(0, InChild("ChangeRecordOne", {folder, "both", "c"}));
    EXPECT_TRUE(table->ReadLockAndCheck());
    EXPECT_EQ(0, table->DataFile->CachedCount());
    EXPECT_EQ(2, table->DataFile->GetRecordCount());
    ASSERT_EQ(1, table->GetRecord(nullptr, 1, r));
    EXPECT_EQ('c', r->Image()[RecordHeaderSize + 1]);
    r->Unpin();
    table->ReadUnlock();
    EXPECT_FALSE(table->ReadLockAndCheck());  // nothing changed since
    table->ReadUnlock();
}

// Inside one statement the table is checked under the read lock once; a
// later read from disk still takes up a commit made since, and starts over
// rather than put a record of the new state beside a header of the old.
TEST_F(TwoProcessTest, AReadFromDiskLateInAStatementTakesUpACommitMadeSinceItsCheck) {
    struct TReader : TTableClient {
        TDataTable* t = nullptr;
        bool CheckForChanges() override { return t->CheckBeforeRead(false); }
    } reader;
    reader.t = table;
    TStatementReadScope statement(session, true);
    auto firstByte = [&](int& got) {
        TRecord* r = nullptr;
        table->DataFile->DropAllBuffers();  // the next read goes to the disk
        const int delivered = table->GetRecord(&reader, 1, r);
        if (delivered == 1) {
            got = r->Image()[RecordHeaderSize + 1];
            r->Unpin();
        }
        return delivered;
    };
    int got = 0;
    ASSERT_EQ(1, firstByte(got));  // the statement's check
    EXPECT_EQ('p', got);
    ASSERT_EQ(1, firstByte(got));  // no change: read on
    EXPECT_EQ(0, InChild("ChangeRecordOne", {folder, "both", "c"}));
    EXPECT_EQ(0, firstByte(got));  // changed: start over
    EXPECT_EQ(2, table->DataFile->GetRecordCount());
    ASSERT_EQ(1, firstByte(got));
    EXPECT_EQ('c', got);
}

TEST_F(TwoProcessTest, AWriteByAnotherProcessAfterAFailedWriteBackDiscardsAllThatWasNotWritten) {
    {
        // Files opened while the faulty layer is in place can be hit.
        CloseTable(table);
        TFaultyFileLayer faults(folder);
        table = OpenShared("both");
        // A record appended and an index page made, both still cached when
        // the write-back fails.
        table->WriteLockAndCheck();
        TRecord* r = table->DataFile->TakeFreeSlot(nullptr);
        r->Image()[RecordHeaderSize + 1] = 'n';
        r->MarkChanged();
        r->Unpin();
        table->DataFile->IncRecordCount();
        TPage* page = table->IndexFile->TakeFreePage(nullptr, 0);
        page->SetPageKind(pkRootLeaf);
        page->Unpin();
        table->IndexFile->SetRootPage(0, page->Number);
        faults.Arm(fcWrite, 1, fkFail);
        EXPECT_NE(0, CodeOf([&] { table->WriteChanges(false, false, false, false, false); }));
        faults.Disarm();
        table->WriteUnlock();

        // Another process writes the data file only. Nothing of the failed
        // write may survive, in the index file neither: its page would be
        // written over what the other process left.
        ASSERT_EQ(0, InChild("ChangeRecordOne", {folder, "both", "q"}));
        EXPECT_TRUE(table->WriteLockAndCheck());
        EXPECT_EQ(0, table->GetRootPage(0));
        EXPECT_EQ(1, table->PhysicalRecordCount());
        EXPECT_EQ(2, table->GetRecordCount());  // as the other process counted
        ASSERT_EQ(1, table->GetRecord(nullptr, 1, r));
        EXPECT_EQ('q', r->Image()[RecordHeaderSize + 1]);
        r->Unpin();
        table->WriteChanges(false, false, false, false, false);
        table->WriteUnlock();
        CloseTable(table);
    }
    table = OpenShared("both");
    EXPECT_EQ(0, table->GetRootPage(0));
    EXPECT_EQ(1, table->PhysicalRecordCount());
}

// A reader whose whole-table pass keeps losing to a busy writer of another
// process: after a few tries it reads under the table's read lock and
// finishes, and a table that is only busy is never called damaged.
TEST_F(TwoProcessTest, AReaderThatKeepsLosingToAWriterFinishesUnderTheReadLock) {
    table->WriteLockAndCheck();
    for (int32_t n = 0; n < 3000; ++n) {
        TRecord* r = table->DataFile->TakeFreeSlot(nullptr);
        r->Image()[37] = 1;  // Age present
        StoreLE<int32_t>(r->Image() + 38, n % 7);
        r->MarkChanged();
        r->Unpin();
        table->DataFile->IncRecordCount();
    }
    table->WriteChanges(false, false, false, false, false);
    table->WriteUnlock();
    CloseTable(table);
    engine->MaxTableDataBufferSize = 4 * 64;  // every few records a miss, and a look for changes
    table = OpenShared("both");
    TDataCursor c(database);
    c.SetTableName("both");
    c.Open();
    const std::string stop = folder + "stop";
    TChildProcess writer("KeepWriting", {folder, "both", stop});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TFilter* f = nullptr;
    c.AddFilter(0, "Age = 5", f, false, false, true, true, false);
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(0, EngineCodeOf([&] { c.ActivateFilter(f); })) << "round " << round;
        EXPECT_EQ(428, c.GetRecordCount());
        c.DeactivateFilter(f);
    }
    std::ofstream(stop).flush();
    EXPECT_EQ(0, writer.Finish());
    c.Close();
}
