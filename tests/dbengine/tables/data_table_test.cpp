/*
 * Tests a table as a whole, with its data, index and BLOB files working together: passwords,
 * creation and removal of the files, transactions, locks, index backup and change counters.
 * PutName, GetName and Append work on record slots directly, which gives the tests recognisable
 * content without going through a cursor. Many tests create a table, close it and open it shared,
 * so that what they see next has passed through the files. Refusals are checked by error code
 * through CodeOf, and side effects by looking at the files in the folder.
 */
#include <cstring>
#include <filesystem>

#include "dbengine/core/byte_order.h"
#include "tables_fixture.h"

namespace {

// Compares byte by byte, so the text should be plain ASCII: where char is signed, a character
// above 127 would not equal its uint8_t counterpart.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Replaces the whole field image: the first flag is set, the name follows it, and the other bytes
// become zero, including the end of the name. Record ID and hash are left as they are. The ASSERT
// leaves only this helper on failure, not the calling test.
void PutName(TDataTable& t, int32_t n, const std::string& name) {
    TRecord* r = nullptr;
    ASSERT_EQ(1, t.GetRecord(nullptr, n, r));
    std::vector<uint8_t> fields(size_t(r->ImageSize - RecordHeaderSize), 0);
    fields[0] = 1;
    std::memcpy(&fields[1], name.data(), name.size());
    r->SetImage(fields.data());
    r->Unpin();
}

// Reads the name behind its flag byte up to the first zero, and copies it before the record is
// unpinned. It uses EXPECT because googletest's ASSERT macros need a function that returns void.
std::string GetName(TDataTable& t, int32_t n) {
    TRecord* r = nullptr;
    EXPECT_EQ(1, t.GetRecord(nullptr, n, r));
    std::string name(reinterpret_cast<const char*>(r->Image() + RecordHeaderSize + 1));
    r->Unpin();
    return name;
}

// Appends a record slot holding a name.
void Append(TDataTable& t, const std::string& name) {
    TRecord* r = t.DataFile->TakeFreeSlot(nullptr);
    // The number is saved while the record is still pinned; PutName then fetches the slot again by
    // that number.
    int32_t n = r->Number;
    r->Unpin();
    PutName(t, n, name);
    t.DataFile->IncRecordCount();
}

}  // namespace

class DataTableTest : public TablesFixture {};

TEST_F(DataTableTest, AnEncryptedTableOpensOnlyWithItsPassword) {
    TTableShape shape;
    shape.password = "quorbin";
    TDataTable* t = Create("secret", shape);
    Append(*t, "Zelda");
    CloseTable(t);
    // The data header stays readable; definitions, records and the index
    // file's header do not.
    std::vector<uint8_t> dat = FileBytes("secret.dat");
    EXPECT_TRUE(Contains(dat, "two fields"));
    EXPECT_FALSE(Contains(dat, "Zelda"));
    EXPECT_FALSE(Contains(dat, "Name"));
    // Offset 8 holds the format version in a plain header, so a different byte there shows that
    // the index header is enciphered.
    EXPECT_NE(TableFormatVersion, FileBytes("secret.idx")[8]);

    // Passwords belong to the session, so without this the open could succeed with one known from
    // the creation.
    session->RemoveAllPasswords();
    EXPECT_EQ(ISAM_NOTSUFFTABLERIGHTS, CodeOf([&] { OpenShared("secret"); }));
    EXPECT_TRUE(database->Tables.empty());  // the failed open left nothing open
    session->AddPassword("wrong");
    EXPECT_EQ(ISAM_NOTSUFFTABLERIGHTS, CodeOf([&] { OpenShared("secret"); }));
    // The wrong password was not removed; having it in the session as well must not hinder the
    // open.
    session->AddPassword("quorbin");
    t = OpenShared("secret");
    EXPECT_EQ("Name", t->DataFile->GetFieldDef(1)->GetName());
    EXPECT_EQ("Zelda", GetName(*t, 1));
    EXPECT_TRUE(t->IndexFile->IsPrimaryIndexDefault());
    CloseTable(t);
}

// The first change of a cached record or index page keeps the bytes the
// file holds there (enciphered in an encrypted table): what the journal
// puts back after a crash.
TEST_F(DataTableTest, AChangedBufferKeepsTheFilesBytesFromBeforeItsFirstChange) {
    for (const std::string password : {std::string(), std::string("quorbin")}) {
        SCOPED_TRACE(password);
        const std::string name = password.empty() ? "plain" : "ciphered";
        TTableShape shape;
        shape.password = password;
        TDataTable* t = Create(name, shape);
        Append(*t, "Zelda");
        // A new table has no index pages, so one is taken here to have a page in the file that can
        // be changed after the reopen.
        TPage* fresh = t->IndexFile->TakeFreePage(nullptr, 0);
        fresh->SetPageKind(pkLeaf);
        const int32_t page = fresh->Number;
        fresh->Unpin();
        // Closing writes the record and the page, and reopening loads them as unchanged buffers.
        // Only then can the kept bytes be compared with what is on disk.
        CloseTable(t);
        if (!password.empty()) session->AddPassword(password);
        t = OpenShared(name);
        auto expectFileBytes = [&](const TBuffer& b, TBufferedFile& f, const std::string& extension) {
            const std::vector<uint8_t> file = FileBytes(name + extension);
            // Slots and pages count from 1: number 1 lies at DataStart itself, number 2 one
            // BufferSize further. The cast keeps the product in 64 bits.
            const size_t at = size_t(f.DataStart() + int64_t(b.Number - 1) * f.BufferSize());
            ASSERT_NE(nullptr, b.OldImage()) << extension;
            ASSERT_GE(file.size(), at + size_t(b.ImageSize));
            EXPECT_EQ(0, std::memcmp(file.data() + at, b.OldImage(), size_t(b.ImageSize))) << extension;
        };
        TRecord* r = nullptr;
        ASSERT_EQ(1, t->GetRecord(nullptr, 1, r));
        // Has to come before the write through Image(), which by itself gives the buffer no chance
        // to keep the old bytes. SetNextPage below needs no such call, since the setter does it.
        r->MarkChanged();
        r->Image()[RecordHeaderSize + 1] = 'X';
        r->SetRecordID(99);  // a later change keeps the first one's bytes
        expectFileBytes(*r, *t->DataFile, ".dat");
        r->Unpin();
        TPage* p = nullptr;
        ASSERT_EQ(1, t->GetPage(nullptr, 0, page, p));
        p->SetNextPage(7);
        expectFileBytes(*p, *t->IndexFile, ".idx");
        p->Unpin();
        CloseTable(t);
    }
}

TEST_F(DataTableTest, AMissingIndexFileIsRecreatedEmpty) {
    TDataTable* t = Create("lost");
    CloseTable(t);
    std::filesystem::remove(folder + "lost.idx");
    t = OpenShared("lost");
    EXPECT_TRUE(t->IndexRecreated);
    // The next page is 1, so the new index file holds no pages yet.
    EXPECT_EQ(1, t->IndexFile->GetNextPage());
    EXPECT_NO_THROW(t->CheckHeaders());
    CloseTable(t);
    // Only the index file can be made anew, because the field definitions are in the data file.
    // Without that file the open fails.
    std::filesystem::remove(folder + "lost.dat");
    EXPECT_EQ(ISAM_OSENOENT, CodeOf([&] { OpenShared("lost"); }));
}

TEST_F(DataTableTest, ATemporaryTableVanishesAtItsLastClose) {
    TDataTable* t = Create("scratch");
    CloseTable(t);
    // The last argument opens the existing table as a temporary one; closing it then removes files
    // that an ordinary close had left in place.
    t = static_cast<TDataTable*>(database->OpenTable("scratch", true, false, false, true));
    Append(*t, "gone");
    TDirectoryTable* d = t;
    database->CloseTable(d, true, false, false);
    EXPECT_FALSE(std::filesystem::exists(folder + "scratch.dat"));
    EXPECT_FALSE(std::filesystem::exists(folder + "scratch.idx"));
}

TEST_F(DataTableTest, AFailedCreationDeletesTheFilesItCreated) {
    TTableShape shape;
    TIndexDefinition bad;
    bad.SetName("");  // a secondary index needs a name
    bad.SetFieldCount(1);
    // Key position 0 refers to field 1, which exists, so the empty name is the only thing wrong
    // with this index.
    bad.SetFieldNumber(0, 1);
    shape.secondary.push_back(bad);
    EXPECT_EQ(ISAM_INDEXNAMEREQUIRED, CodeOf([&] { Create("half", shape); }));
    EXPECT_FALSE(std::filesystem::exists(folder + "half.dat"));
    EXPECT_FALSE(std::filesystem::exists(folder + "half.idx"));
}

TEST_F(DataTableTest, RollbackDiscardsCachedChangesAndRereadsTheHeaders) {
    TDataTable* t = Create("trans");
    Append(*t, "before");
    // Puts the first record on disk before the transaction starts, so that the rollback has a
    // state to return to.
    CloseTable(t);
    t = OpenShared("trans");
    database->StartTransaction();
    PutName(*t, 1, "during");
    Append(*t, "added");
    t->WriteChanges(false, true, false, false, false);  // inside a transaction: only marked
    EXPECT_EQ(2, t->DataFile->GetRecordCount());
    database->Rollback();
    // The count falls from 2 to 1 and the next slot from 3 to 2, because both come from the header
    // that is read again. The added record's slot is thereby free for reuse.
    EXPECT_EQ(1, t->DataFile->GetRecordCount());
    EXPECT_EQ(2, t->DataFile->GetNextSlot());
    EXPECT_EQ("before", GetName(*t, 1));
    CloseTable(t);
}

TEST_F(DataTableTest, RecordAndTableLocksFollowTheirRules) {
    TDataTable* t = Create("locks");
    CloseTable(t);
    t = OpenShared("locks");
    // Semaphores are numbered 1 to 1024. A number outside that range gives false, whereas a bad
    // record number raises an error.
    EXPECT_FALSE(t->LockSemaphore(0));
    EXPECT_FALSE(t->LockSemaphore(1025));
    EXPECT_TRUE(t->LockSemaphore(1024));
    EXPECT_TRUE(t->UnlockSemaphore(1024));
    EXPECT_EQ(ISAM_RECLOCKFAILED, CodeOf([&] { t->LockRecord(0); }));
    t->LockRecord(3);
    EXPECT_EQ(ISAM_RECLOCKFAILED, CodeOf([&] { t->LockRecord(3); }));  // per table object
    // A single locked record is enough to refuse the table lock, even to the table object that
    // holds it.
    EXPECT_EQ(ISAM_LOCKED, CodeOf([&] { t->LockTable(); }));
    t->UnlockRecord(3);
    EXPECT_EQ(ISAM_UNLOCKFAILED, CodeOf([&] { t->UnlockRecord(3); }));
    t->LockTable();
    EXPECT_FALSE(t->LockRecord(5));  // the table lock covers every record
    t->UnlockRecord(5);              // and unlocking one does nothing
    t->UnlockTable();
    EXPECT_EQ(ISAM_UNLOCKFAILED, CodeOf([&] { t->UnlockTable(); }));
    CloseTable(t);
}

// Two sessions of one process hold their own table objects and lock files,
// and exclude each other as two processes do.
TEST_F(DataTableTest, TwoSessionsOfOneProcessExcludeEachOther) {
    TDataTable* t = Create("shared");
    CloseTable(t);
    TDataSession* other = engine->NewSession();
    // One retry and a short wait, so that the refusals expected below come quickly.
    other->SetLockRetryCount(1);
    other->SetLockWaitTime(1);
    TDataDirectory* otherDb = other->OpenDataDirectory("", folder);
    TDataTable* mine = OpenShared("shared");
    TDataTable* theirs = OpenShared("shared", otherDb);
    mine->LockRecord(1);
    EXPECT_EQ(ISAM_RECLOCKFAILED, CodeOf([&] { theirs->LockRecord(1); }));
    EXPECT_EQ(ISAM_LOCKED, CodeOf([&] { theirs->LockTable(); }));
    // Record locks are separate: record 1 being held by the other session does not stop this one
    // from locking record 2.
    EXPECT_NO_THROW(theirs->LockRecord(2));
    mine->UnlockRecord(1);
    EXPECT_NO_THROW(theirs->LockRecord(1));
    // Releases records 1 and 2 together. After that the table is closed through the directory that
    // opened it, before that directory and finally the session are freed.
    theirs->UnlockAllRecords(false);
    CloseTable(mine);
    TDirectoryTable* d = theirs;
    otherDb->CloseTable(d, false, false, false);
    other->FreeAllDatabases();
    engine->FreeSession(other);
}

TEST_F(DataTableTest, TheIndexFileIsBackedUpAndRestored) {
    TDataTable* t = Create("kept");
    t->BackupIndexFile(database);
    TIndexDefinition byName;
    byName.SetName("ByName");
    byName.SetKeySize(12);
    byName.SetFieldCount(1);
    byName.SetFieldNumber(0, 1);
    t->AddSecondaryIndex(byName);
    // Writes the added index out, so that the restore has to replace a changed file and not merely
    // drop changes in memory.
    t->WriteChanges(false, false, false, false, false);
    EXPECT_EQ(1, t->GetSecondaryIndexCount());
    t->RestoreIndexFile(database, false, true);
    // The open table must already show the old state here; the reopen below checks that the file
    // holds it as well.
    EXPECT_EQ(0, t->GetSecondaryIndexCount());
    EXPECT_FALSE(std::filesystem::exists(folder + "kept.ibk"));
    CloseTable(t);
    t = OpenShared("kept");
    EXPECT_EQ(0, t->GetSecondaryIndexCount());
    CloseTable(t);
}

// Emptying a table keeps every change counter running, so that no other
// process can take the emptied table for the copy it has cached.
TEST_F(DataTableTest, ChangeCountersKeepRunningWhenTheTableIsEmptied) {
    TTableShape shape;
    // The memo field gives the table a BLOB file, without which there would be no third counter to
    // compare.
    shape.fields.push_back(MakeField(3, "Notes", dtBlob, 0, dstMemo));
    TDataTable* t = Create("emptied", shape);
    Append(*t, "x");
    t->WriteChanges(false, true, true, true, false);
    // Read before the files are reset. Each counter must end up higher than its own value here;
    // one that started over could meet a number another process has already cached.
    const int32_t before[3] = {t->DataChangeCounter(), t->IndexChangeCounter(), t->BlobChangeCounter()};
    t->ResetFiles();
    t->WriteChanges(false, false, false, false, false);
    EXPECT_GT(t->DataChangeCounter(), before[0]);
    EXPECT_GT(t->IndexChangeCounter(), before[1]);
    EXPECT_GT(t->BlobChangeCounter(), before[2]);
    EXPECT_EQ(0, t->GetRecordCount());
    // The header and the three field definitions stay, 512 + 3 x 768 = 2816 bytes, and no record
    // slot follows them.
    EXPECT_EQ(size_t(512 + 3 * 768), FileBytes("emptied.dat").size());
    CloseTable(t);
}
