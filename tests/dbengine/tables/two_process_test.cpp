#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tables_fixture.h"

namespace {

// A child process that runs a body and talks to the parent through two
// pipes, one byte at a time. Neither side has a table file open at the
// fork: each opens its own afterwards, so their locks are their own.
class TPeer {
public:
    explicit TPeer(const std::function<int(TPeer&)>& body) {
        if (pipe(toChild_) != 0 || pipe(toParent_) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild_[1]);
            close(toParent_[0]);
            inFd_ = toChild_[0];
            outFd_ = toParent_[1];
            int rc = 98;
            try {
                rc = body(*this);
            } catch (const EIsamEngineError& e) { rc = 97; } catch (...) {
            }
            _exit(rc);
        }
        close(toChild_[0]);
        close(toParent_[1]);
        inFd_ = toParent_[0];
        outFd_ = toChild_[1];
    }
    ~TPeer() {
        if (pid_ > 0 && !joined_) Join();
        close(inFd_);
        close(outFd_);
    }
    void Send(char c) {
        if (write(outFd_, &c, 1) != 1) throw std::runtime_error("send");
    }
    char Receive() {
        char c = 0;
        return read(inFd_, &c, 1) == 1 ? c : '?';
    }
    int Join() {
        joined_ = true;
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    int inFd_ = -1, outFd_ = -1;
    pid_t pid_ = -1;
    bool joined_ = false;
};

// 'L' when the record lock came, 'F' when it failed with 10258.
char TryLock(TDataTable& t, int32_t n) {
    try {
        t.LockRecord(n);
        return 'L';
    } catch (const EIsamEngineError& e) { return e.ErrorCode() == ISAM_RECLOCKFAILED ? 'F' : 'E'; }
}

}  // namespace

class TwoProcessTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        TDataTable* t = Create("both");
        TRecord* r = t->DataFile->TakeFreeSlot(nullptr);
        r->Image()[RecordHeaderSize + 1] = 'p';
        r->Dirty = true;
        r->Unpin();
        t->DataFile->IncRecordCount();
        CloseTable(t);
        session->FreeAllDatabases();  // nothing open when a child forks
    }
    // The table opened shared through a fresh database of the session.
    TDataTable* Open() {
        database = session->OpenDataDirectory("", folder);
        return OpenShared("both");
    }
};

TEST_F(TwoProcessTest, ARecordLockHeldByAnotherProcessFailsAfterTheRetries) {
    TPeer child([&](TPeer& peer) {
        TDataTable* t = Open();
        t->LockRecord(1);
        peer.Send('1');
        peer.Receive();
        return 0;
    });
    ASSERT_EQ('1', child.Receive());
    TDataTable* t = Open();
    EXPECT_EQ('F', TryLock(*t, 1));
    EXPECT_EQ(ISAM_LOCKED, CodeOf([&] { t->LockTable(); }));  // refused while records are locked
    EXPECT_EQ('L', TryLock(*t, 2));
    child.Send('x');
    EXPECT_EQ(0, child.Join());
    EXPECT_EQ('L', TryLock(*t, 1));  // the child's locks ended with it
    t->UnlockAllRecords(false);
    CloseTable(t);
}

TEST_F(TwoProcessTest, ReleasesInsideATransactionWaitForItsEnd) {
    TPeer child([&](TPeer& peer) {
        TDataTable* t = Open();
        for (char step = peer.Receive(); step != 'q'; step = peer.Receive()) {
            char result = TryLock(*t, 1);
            if (result == 'L') t->UnlockRecord(1);
            peer.Send(result);
        }
        return 0;
    });
    TDataTable* t = Open();
    database->StartTransaction();
    t->LockRecord(1);
    t->UnlockRecord(1);
    EXPECT_TRUE(t->IsRecordReleased(1));
    child.Send('?');
    EXPECT_EQ('F', child.Receive());  // released, but the byte is still held
    database->Commit(false, false);   // written, transaction goes on
    child.Send('?');
    EXPECT_EQ('F', child.Receive());
    t->LockRecord(1);  // a released record is taken back without touching the byte
    EXPECT_TRUE(t->IsRecordLocked(1));
    t->UnlockRecord(1);
    database->Commit(false, true);
    child.Send('?');
    EXPECT_EQ('L', child.Receive());
    child.Send('q');
    EXPECT_EQ(0, child.Join());
    CloseTable(t);
}

TEST_F(TwoProcessTest, AChangeByAnotherProcessIsDetectedAndTheCacheDropped) {
    TDataTable* t = Open();
    TRecord* r = nullptr;
    ASSERT_EQ(1, t->GetRecord(nullptr, 1, r));
    EXPECT_EQ('p', r->Image()[RecordHeaderSize + 1]);
    r->Unpin();
    EXPECT_EQ(1, t->DataFile->CachedCount());
    TPeer child([&](TPeer&) {
        TDataTable* c = Open();
        c->WriteLockAndCheck();
        TRecord* rec = nullptr;
        if (c->GetRecord(nullptr, 1, rec) != 1) return 1;
        rec->Image()[RecordHeaderSize + 1] = 'c';
        rec->Dirty = true;
        rec->Unpin();
        c->DataFile->IncRecordCount();
        c->WriteChanges(false, false, false, false, false);
        c->WriteUnlock();
        return 0;
    });
    EXPECT_EQ(0, child.Join());
    EXPECT_TRUE(t->ReadLockAndCheck());
    EXPECT_EQ(0, t->DataFile->CachedCount());
    EXPECT_EQ(2, t->DataFile->GetRecordCount());
    ASSERT_EQ(1, t->GetRecord(nullptr, 1, r));
    EXPECT_EQ('c', r->Image()[RecordHeaderSize + 1]);
    r->Unpin();
    t->ReadUnlock();
    EXPECT_FALSE(t->ReadLockAndCheck());  // nothing changed since
    t->ReadUnlock();
    CloseTable(t);
}
