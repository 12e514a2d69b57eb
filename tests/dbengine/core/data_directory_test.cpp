/*
 * Tests sessions and the databases they open, with fake tables in place of real ones. The fixture
 * installs a table factory, so the tables a database opens or creates are fakes that note their
 * calls in one shared journal. Tests drive the database and then compare the journal, which shows
 * both which calls reached a table and in what order. The journal is emptied before each test, and
 * table destructors write to it too. Real files appear just where folders, the lock file or table
 * names matter.
 */
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "core_fixture.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/lock_file.h"
#include "platform/os/system.h"

namespace {

// What the tables of the test did, in order.
std::vector<std::string> journal;

// A shared open table that records its calls; a table named "bad" refuses
// to start a transaction.
class TFakeTable : public TDirectoryTable {
public:
    // Touches no file. The count lets a test see how many opens of a shared table are outstanding.
    void Open() override { ++OpenCount; }
    void Close(bool) override { --OpenCount; }
    void StartTransaction() override {
        // Raised before the flag and the journal are touched, so a refused start leaves no trace
        // of this table.
        if (TableName == "bad") RaiseEngineError(ISAM_INTRANS);
        InTransaction = true;
        journal.push_back("start " + TableName);
    }
    void Commit(bool forceFlush, bool end) override {
        // For table "b", Commit(true, false) notes "commit b flush" and Commit(false, true) notes
        // "commit b end".
        journal.push_back("commit " + TableName + (forceFlush ? " flush" : "") + (end ? " end" : ""));
        // A commit without end writes the changes but leaves the table inside its transaction.
        if (end) InTransaction = false;
    }
    void Rollback() override {
        journal.push_back("rollback " + TableName);
        InTransaction = false;
    }
    void RenameFiles(TDataDirectory*, bool, const std::string& to) override {
        journal.push_back("rename " + TableName + " " + to);
    }
    void DeleteFiles() override { journal.push_back("delete " + TableName); }
    // Shows when a database lets go of a table object. A fake on a test's own stack writes this
    // line as well.
    ~TFakeTable() override { journal.push_back("free " + TableName); }
};

class DatabaseTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        journal.clear();
        // Must be in place before a test opens its first table. The name is ignored here; the
        // table's TableName is filled in outside the factory.
        SetTableFactory([](TDataDirectory&, const std::string&) { return std::make_unique<TFakeTable>(); });
        // One retry with a short wait lets the tests that expect a lock conflict fail quickly.
        engine->TableTransLockRetryCount = 1;
        engine->TableTransLockWaitTime = 1;
        session = engine->GetCurrentSession();
    }
    void TearDown() override {
        // Databases go while the engine and session still exist; the base class frees the engine
        // last.
        session->FreeAllDatabases();
        // The factory is set by a free function, not on the engine, so it is cleared here to keep
        // fakes out of later tests.
        SetTableFactory(nullptr);
        CoreFixture::TearDown();
    }
    TDataDirectory* OpenFolder() { return session->OpenDataDirectory("", folder); }
    static bool Listed(TDataDirectory* db, const std::string& name) { return db->FindTable(name) != nullptr; }

    TDataSession* session = nullptr;
};

TEST_F(DatabaseTest, PasswordsAreCaseSensitiveAndKeptOnce) {
    session->AddPassword("Secret");
    session->AddPassword("secret");
    session->AddPassword("Secret");
    session->AddPassword("");
    // The repeated "Secret" and the empty password add nothing; "Secret" and "secret" count as
    // two.
    EXPECT_EQ(2, session->PasswordCount());
    session->RemovePassword("SECRET");
    EXPECT_EQ(2, session->PasswordCount());
    session->RemovePassword("secret");
    EXPECT_TRUE(session->HasPassword("Secret"));
    EXPECT_FALSE(session->HasPassword("secret"));
    session->RemoveAllPasswords();
    EXPECT_EQ(0, session->PasswordCount());
}

TEST_F(DatabaseTest, ATablesEncipheredDigestFindsItsPassword) {
    TDataPassword tablePassword(nullptr);
    tablePassword.SetPassword("zodiac");
    // Stands for what a table would store: the digest enciphered, which differs from the plain
    // digest. The session must find the matching password from these 16 bytes alone.
    std::array<uint8_t, 16> stored = tablePassword.EncipheredDigest();
    EXPECT_NE(tablePassword.Digest, stored);

    session->AddPassword("other");
    EXPECT_EQ(nullptr, session->FindPasswordForDigest(stored.data()));
    session->AddPassword("zodiac");
    TDataPassword* found = session->FindPasswordForDigest(stored.data());
    ASSERT_NE(nullptr, found);
    EXPECT_EQ("zodiac", found->Text);

    // A table's copy shares the context and keeps it after the session's goes.
    TDataPassword copy(nullptr);
    copy.Assign(*found);
    // Equal pointers show that Assign shares the context and does not build a second one.
    EXPECT_EQ(found->CipherContext.get(), copy.CipherContext.get());
    session->RemoveAllPasswords();
    EXPECT_TRUE(copy.MatchesDigest(stored.data()));
}

// An init hook that answers a context of size 0 keeps it: the password
// must not free it.
TEST_F(DatabaseTest, APasswordFreesOnlyAContextWithASize) {
    // Static storage, so the captureless hook below can reach it, and so that a wrong attempt to
    // free it would hit memory that is not on the heap.
    static uint64_t hookContext[4] = {1, 2, 3, 4};
    engine->SetCryptoInitHook(nullptr, [](void*, const uint8_t*, uint32_t, void*& context, uint32_t& size) {
        context = hookContext;
        size = 0;
    });
    session->AddPassword("kept by the hook");
    EXPECT_EQ(static_cast<void*>(hookContext),
              session->FindPassword("kept by the hook")->CipherContext.get());
    session->RemoveAllPasswords();  // would free a block it does not own
    engine->SetCryptoInitHook(nullptr, nullptr);
    EXPECT_EQ(4u, hookContext[3]);
}

TEST_F(DatabaseTest, SessionSettings) {
    // The percent is 100 divided by the steps, rounded down: 20 gives 5 and 3 gives 33. Zero steps
    // gives 100 and must not divide by zero.
    for (auto [steps, percent] : {std::pair{0, 100}, {20, 5}, {3, 33}}) {
        session->SetProgressSteps(uint16_t(steps));
        EXPECT_EQ(percent, session->GetProgressPercentStep()) << steps;
    }
    // An empty private directory falls back to the session's current one. Below, blanks are
    // trimmed and a closing slash is added.
    session->SetPrivateDirectory("");
    EXPECT_EQ(session->CurrentDirectory, session->GetPrivateDirectory());
    session->SetPrivateDirectory("  /tmp/x ");
    EXPECT_EQ("/tmp/x/", session->GetPrivateDirectory());
}

TEST_F(DatabaseTest, TheMemoryDatabaseIsSharedByUseCount) {
    // The name is matched without regard to case, so both opens give one object with a use count
    // of 2.
    TDataDirectory* a = session->OpenDataDirectory("Memory", "");
    TDataDirectory* b = session->OpenDataDirectory("mEmOrY", "");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->IsMemory());
    EXPECT_EQ(2, a->UseCount);
    EXPECT_EQ(1, session->DatabaseCount());
    uint32_t handle = a->Handle();
    EXPECT_EQ(a, TSafeObject::FromHandleAs<TDataDirectory>(handle));
    // The first close just lowers the use count. The second frees the object, so its pointer is
    // dead from there on and its old handle must look up to null.
    session->CloseDataDirectory(a);
    EXPECT_EQ(1, session->DatabaseCount());
    session->CloseDataDirectory(a);
    EXPECT_EQ(0, session->DatabaseCount());
    EXPECT_EQ(nullptr, TSafeObject::FromHandle(handle));
    // Its files live on in the catalogue while the engine is active.
    EXPECT_TRUE(EngineFiles().FileExists(LockFileName, true));
}

TEST_F(DatabaseTest, FoldersAndNames) {
    EXPECT_EQ(ISAM_OSENOENT, CodeOf([&] { session->OpenDataDirectory("", folder + "missing"); }));
    // A name is cut to 60 characters.
    TDataDirectory* db = session->OpenDataDirectory(std::string(70, 'n'), folder);
    EXPECT_EQ(60u, db->Name.size());
    EXPECT_EQ(folder.substr(0, folder.size() - 1), db->GetNameOrPath());
    // Opened with an empty name, yet the result is the database above: the folder decides which
    // object is shared.
    EXPECT_EQ(db, OpenFolder());
}

TEST_F(DatabaseTest, ExclusiveOpensConflict) {
    TDataDirectory* db = OpenFolder();
    // The second argument asks for exclusive use. Table names match without regard to case, so
    // "PEOPLE" meets the same conflict.
    TDirectoryTable* t = db->OpenTable("people", true, false, false, false);
    EXPECT_EQ(ISAM_OSEACCES, CodeOf([&] { db->OpenTable("PEOPLE", true, false, false, false); }));
    EXPECT_EQ(ISAM_OSEACCES, CodeOf([&] { db->OpenTable("people", false, false, false, false); }));
    // CloseTable takes the pointer by reference and clears it. With its last user gone and no
    // transaction running, the table leaves the list.
    db->CloseTable(t, true, false, false);
    EXPECT_EQ(nullptr, t);
    EXPECT_FALSE(Listed(db, "people"));
    TDirectoryTable* s1 = db->OpenTable("people", false, false, false, false);
    TDirectoryTable* s2 = db->OpenTable("people", false, false, false, false);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(2, s1->OpenCount);
    EXPECT_EQ(2, s1->UseCount);
    EXPECT_EQ(ISAM_OSEACCES, CodeOf([&] { db->OpenTable("people", true, false, false, false); }));
    EXPECT_EQ(ISAM_OSEACCES, CodeOf([&] { db->DeleteTable("people"); }));
    TDirectoryTable* stranger = nullptr;
    // A table that was never opened through this database: closing it must be refused, not counted
    // against another table.
    TFakeTable other;
    stranger = &other;
    EXPECT_EQ(ISAM_OSENOENT, CodeOf([&] { db->CloseTable(stranger, true, false, false); }));
}

TEST_F(DatabaseTest, TransactionsCoverEveryTableIncludingLateOnes) {
    TDataDirectory* db = OpenFolder();
    TDirectoryTable* a = db->OpenTable("a", false, false, false, false);
    db->StartTransaction();
    db->StartTransaction();  // nothing the second time
    EXPECT_TRUE(db->InTransaction);
    // Opened after the start, so it has to join the running transaction at once; otherwise its
    // changes would escape a rollback.
    TDirectoryTable* b = db->OpenTable("b", false, false, false, false);
    EXPECT_TRUE(b->InTransaction);
    db->CloseTable(b, true, false, false);  // its last user goes; it stays listed
    EXPECT_TRUE(Listed(db, "b"));
    db->Commit(true, false);  // written, transaction goes on
    EXPECT_TRUE(db->InTransaction);
    db->Commit(false, true);
    EXPECT_FALSE(db->InTransaction);
    EXPECT_FALSE(Listed(db, "b"));  // closed with the transaction
    EXPECT_TRUE(Listed(db, "a"));
    // The table opened last is committed first, and "free b" comes after both final commits: a
    // table without users is kept until the transaction has ended.
    std::vector<std::string> expected = {"start a",      "start b",      "commit b flush", "commit a flush",
                                         "commit b end", "commit a end", "free b"};
    EXPECT_EQ(expected, journal);
    journal.clear();
    // The journal was emptied just above, so any call that reached a table here would show.
    db->Commit(false, true);  // outside a transaction: nothing
    db->Rollback();
    EXPECT_TRUE(journal.empty());
    db->StartTransaction();
    db->Rollback();
    EXPECT_EQ((std::vector<std::string>{"start a", "rollback a"}), journal);
    db->CloseTable(a, true, false, false);
}

TEST_F(DatabaseTest, AFailedStartUnwindsEverything) {
    TDataDirectory* db = OpenFolder();
    db->OpenTable("a", false, false, false, false);
    db->OpenTable("bad", false, false, false, false);
    // "a" starts first and then "bad" refuses. The error comes out to the caller after "a" has
    // been rolled back, and "bad" gets no rollback because it never started.
    EXPECT_EQ(ISAM_INTRANS, CodeOf([&] { db->StartTransaction(); }));
    EXPECT_FALSE(db->InTransaction);
    EXPECT_FALSE(db->FindTable("a")->InTransaction);
    EXPECT_EQ((std::vector<std::string>{"start a", "rollback a"}), journal);
    // The transaction lock was given back: another session can take it.
    TDataSession* other = engine->NewSession();
    TDataDirectory* again = other->OpenDataDirectory("", folder);
    // Taking the lock from a second session proves the release; the first session's own flags
    // could not show it.
    EXPECT_EQ(0, CodeOf([&] { again->Locks->TransLock(); }));
    again->Locks->TransUnlock();
    engine->FreeSession(other);
}

TEST_F(DatabaseTest, TransactionsOfTwoSessionsExcludeEachOther) {
    TDataDirectory* db = OpenFolder();
    db->StartTransaction();
    TDataSession* other = engine->NewSession();
    TDataDirectory* second = other->OpenDataDirectory("", folder);
    // Both sessions have the same folder open as separate databases, so the conflict comes from
    // the transaction lock. After the rollback below the same call succeeds.
    EXPECT_EQ(ISAM_TRANSLOCK, CodeOf([&] { second->StartTransaction(); }));
    EXPECT_FALSE(second->InTransaction);
    db->Rollback();
    second->StartTransaction();
    EXPECT_TRUE(second->InTransaction);
    engine->FreeSession(other);  // rolls back on the way out
}

TEST_F(DatabaseTest, AReadOnlyDatabaseRefusesChanges) {
    // This first open leaves a lock file in the folder. Closing everything before the chmod makes
    // the next open meet the file as read-only.
    OpenFolder();
    session->FreeAllDatabases();
    ASSERT_EQ(0, chmod((folder + LockFileName).c_str(), 0444));
    TDataDirectory* db = OpenFolder();
    ASSERT_TRUE(db->ReadOnly);
    EXPECT_EQ(ISAM_OSEACCES, CodeOf([&] { db->CreateTable("t", false, nullptr); }));
    EXPECT_EQ(ISAM_OSEACCES, CodeOf([&] { db->RenameTable("t", db, false, "u"); }));
    EXPECT_EQ(ISAM_OSEACCES, CodeOf([&] { db->DeleteTable("t"); }));
    TDirectoryTable* t = db->OpenTable("t", false, false, false, false);
    EXPECT_TRUE(t->ReadOnly);
    // Starting a transaction on a read-only database is no error: it does nothing, and no table is
    // told.
    db->StartTransaction();
    EXPECT_FALSE(db->InTransaction);
    EXPECT_TRUE(journal.empty());
}

TEST_F(DatabaseTest, TableNamesAndUniqueNames) {
    TDataDirectory* db = OpenFolder();
    std::ofstream(folder + "Zeta.dat") << "x";
    std::ofstream(folder + "alpha.dat") << "x";
    std::ofstream(folder + "note.txt") << "x";
    std::vector<std::string> names;
    db->GetTableNames(names);
    // In byte order a capital "Z" comes before a small "a". The .txt file is not a table and stays
    // out.
    EXPECT_EQ((std::vector<std::string>{"Zeta", "alpha"}), names);
    EXPECT_TRUE(db->TableExists("ZETA"));
    EXPECT_FALSE(db->TableExists("note"));
    // A unique name is up to five leading digits of the thread id followed by a counter. With a
    // thread id of 1234567 the first name is "123450.dat", and once that file exists the next is
    // "123451.dat".
    std::string prefix = std::to_string(CurrentThreadId()).substr(0, 5);
    EXPECT_EQ(prefix + "0.dat", db->MakeUniqueTableName());
    std::ofstream(folder + prefix + "0.dat") << "x";
    EXPECT_EQ(prefix + "1.dat", db->MakeUniqueTableName());
}

TEST_F(DatabaseTest, CreateRenameAndDeleteGoThroughTheTable) {
    TDataDirectory* db = OpenFolder();
    bool created = false;
    // The callback runs on the new table with its flags already set. The returned pointer must not
    // be used after DeleteTable below, which frees the table.
    TDirectoryTable* t = db->CreateTable(
        "new", true, [&](TDirectoryTable& table) { created = table.Exclusive && table.TemporaryTable; });
    EXPECT_TRUE(created);
    EXPECT_TRUE(Listed(db, "new"));
    EXPECT_EQ(ISAM_INTRANS, CodeOf([&] {
                  // A callback that throws cancels the creation: the table object is freed, not
                  // listed, and the error reaches the caller.
                  db->CreateTable("broken", false, [](TDirectoryTable&) { RaiseEngineError(ISAM_INTRANS); });
              }));
    EXPECT_FALSE(Listed(db, "broken"));
    // The fake renames nothing on disk, it just notes the call. The single "free new" in the
    // journal shows that rename and delete worked on the one table already listed.
    db->RenameTable("new", db, false, "newer");
    db->DeleteTable("new");
    // A table that is not listed gets an object for the deletion alone, freed right after: "delete
    // absent", then "free absent".
    db->DeleteTable("absent");
    EXPECT_FALSE(Listed(db, "new"));
    EXPECT_EQ((std::vector<std::string>{"free broken", "rename new newer", "delete new", "free new",
                                        "delete absent", "free absent"}),
              journal);
    (void)t;
}

TEST_F(DatabaseTest, ProgressNamesTheTableAndTheKindOfFile) {
    TDataDirectory* db = OpenFolder();
    std::vector<std::string> steps;
    db->DoProgress(folder + "people.dat", 10);  // no hook: nothing
    db->SetProgressHook(&steps, [](void* data, TDataDirectory*, const std::string& step, int percent) {
        static_cast<std::vector<std::string>*>(data)->push_back(step + " " + std::to_string(percent));
    });
    db->DoProgress(folder + "people.dat", 10);
    // The extension is matched without regard to case. The .tmp file further down is of no known
    // kind and reports no step.
    db->DoProgress(folder + "people.IDX", 20);
    db->DoProgress(folder + "people.blb", 30);
    db->DoProgress(folder + "people.tmp", 40);
    EXPECT_EQ((std::vector<std::string>{"people (data) 10", "people (indexes) 20", "people (BLOBs) 30"}),
              steps);
}

TEST_F(DatabaseTest, ServerHooksOfASession) {
    // Without hooks the lookup gives an empty directory and the rights are 0.
    EXPECT_EQ("", session->LookupDatabaseDirectory("Main"));
    EXPECT_EQ(0u, session->GetDatabaseRights("Main"));
    session->CheckAccess(nullptr, 3);  // nothing without a hook
    struct TThreadData {
        std::string folder;
        uint32_t rights;
    } first{"/srv/a/", 5}, second{"/srv/b/", 9};
    // Registered with &first as its data. The hooks read folder and rights through that pointer,
    // so replacing the pointer is enough to change their answers.
    session->SetDatabaseLookupHook(&first, [](void* data, const std::string& name, std::string& directory) {
        directory = static_cast<TThreadData*>(data)->folder + name;
    });
    session->SetDatabaseRightsHook(&first, [](void* data, const std::string&, uint32_t& rights) {
        rights = static_cast<TThreadData*>(data)->rights;
    });
    session->SetAccessCheckHook(nullptr, [](void*, TDataDirectory*, int kind) {
        if (kind > 4) RaiseEngineError(ISAM_REMOTENOTAUTH);
    });
    EXPECT_EQ("/srv/a/Main", session->LookupDatabaseDirectory("Main"));
    EXPECT_EQ(5u, session->GetDatabaseRights("Main"));
    EXPECT_EQ(0, CodeOf([&] { session->CheckAccess(nullptr, 4); }));
    EXPECT_EQ(ISAM_REMOTENOTAUTH, CodeOf([&] { session->CheckAccess(nullptr, 5); }));
    // A database's progress hook and its cursors follow the thread as well.
    struct TCursor : TDirectoryMember {
        // Records the thread data it is handed, to show that binding a session reaches the cursors
        // of its open databases.
        void BindToServerThread(void* thread) override { bound = thread; }
        void* bound = nullptr;
    } cursor;
    // Static, since a hook without captures cannot reach a local variable.
    static void* progressData = nullptr;
    TDataDirectory* db = OpenFolder();
    db->AddCursor(&cursor);
    db->SetProgressHook(&first,
                        [](void* data, TDataDirectory*, const std::string&, int) { progressData = data; });
    // Swaps the data of the hooks set above from &first to &second without setting them again: the
    // lookup now gives "/srv/b/Main" and the rights are 9.
    session->BindToServerThread(&second);
    EXPECT_EQ(&second, cursor.bound);
    db->DoProgress("t.dat", 50);
    EXPECT_EQ(&second, progressData);
    // The cursor lives on the stack, while a database deletes the cursors still registered when it
    // closes. It must be taken off the list before that.
    db->RemoveCursor(&cursor);
    EXPECT_EQ("/srv/b/Main", session->LookupDatabaseDirectory("Main"));
    EXPECT_EQ(9u, session->GetDatabaseRights("Main"));
    EXPECT_FALSE(session->IsServerSession());  // the engine is no server here
}

TEST_F(DatabaseTest, ADatabaseFreesTheStatementsAndCursorsStillBoundToIt) {
    struct TMember : TDirectoryMember {
        // Registers itself on creation and unregisters in its destructor, so the database must
        // outlive it. As freeing a member shortens the very list it is on, a database that frees
        // its members has to cope with the list changing meanwhile.
        TMember(TDataDirectory* d, bool statement, int& alive) : db(d), isStatement(statement), count(alive) {
            ++count;
            isStatement ? db->AddStatement(this) : db->AddCursor(this);
        }
        ~TMember() override {
            --count;
            isStatement ? db->RemoveStatement(this) : db->RemoveCursor(this);
        }
        TDataDirectory* db;
        bool isStatement;
        int& count;
    };
    int alive = 0;
    TDataDirectory* db = OpenFolder();
    auto* gone = new TMember(db, true, alive);
    // Not deleted in the test: the database owns whatever is still registered when it closes.
    new TMember(db, true, alive);
    new TMember(db, false, alive);
    delete gone;  // unregisters itself
    EXPECT_EQ(1u, db->Statements.size());
    EXPECT_EQ(2, alive);
    session->CloseDataDirectory(db);
    // Both the remaining statement and the cursor were destroyed by the close, one from each list.
    EXPECT_EQ(0, alive);
}

}  // namespace
