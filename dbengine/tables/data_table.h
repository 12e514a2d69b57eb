#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/data_session.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/records_bitmap.h"
#include "dbengine/core/table_link.h"
#include "dbengine/tables/blob_file.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/index_file.h"
#include "dbengine/tables/index_page.h"
#include "dbengine/tables/table_journal.h"

class TDataDirectory;
class TDataTableLocks;

// One table of one open database, shared by every cursor of the session on
// it. It owns the three table files and is where
//  - changes by other processes are noticed (the change counter at offset 0
//    of each file header) and stale cached buffers dropped;
//  - record, table and semaphore locks are taken with the session's retry
//    count and wait time;
//  - a writer keeps other writers out for the whole of its change (the
//    intent byte, or a transaction's range) but its readers only while the
//    files change: it prepares the change in its own buffers, which no
//    other session sees, and takes the write region at the first write to
//    the files or the journal (a transaction's changes wait for its
//    commit, which takes the lock over every table);
//  - a transaction is entered and left, and lock releases inside it are
//    deferred to its end. The records a transaction appends past the
//    table's end take no lock of their own: no other process sees them
//    before a commit, and a commit that keeps the transaction open locks
//    the ones it writes as one range before they reach the files;
//  - cached changes are written back, those of all three files as one:
//    the bytes about to change go to the table's rollback journal first
//    (table_journal.h), and the journal is deleted once every write
//    reached the files, so that a kill, a failed write or a full disk
//    leaves the files as before the write-back or as after it, never in
//    between. A forced flush (or the session's ForceBufferFlush) syncs the
//    journal before the files change and the files before the journal
//    goes: the write-back then also survives a power cut. Otherwise the
//    operating system keeps the order, which a process kill cannot break.
//    A commit that writes two or more tables writes each as its part
//    under the database's transaction record (transaction_record.h): the
//    parts keep their journals until the record is gone, so that the
//    tables land together (CommitPart, SettlePart);
//    A write-back that fails puts the old bytes back at once and keeps its
//    changes cached (buffers dirty, headers marked): a commit raises with
//    its transaction still open, Rollback discards them, a later
//    write-back writes them whole. When the old bytes cannot be put back
//    either, the journal stays and the next write-back, Rollback or
//    opener puts them back. Whoever takes a lock that keeps writers out
//    and finds a journal it did not begin replays it (a writer died), a
//    read-only table through handles of its own (it raises when it
//    cannot write the files);
//    this process's own counters on disk are told from others'
//    (TDiskCounter). A process that cannot use the lock file reads
//    without locks: it waits while a journal holds bytes and reads again
//    when a write-back began or ended during its read;
//  - the table password is matched against the stored digest and records,
//    pages, blocks, headers and definitions are enciphered and deciphered.
// A failed Open leaves the table closed; a failed CreateFiles deletes the
// files it created. A new table's files are written under pending names
// and placed once whole and synced; an open first finishes a swap of
// rebuilt files that a cut interrupted (table_placement.h).
class TDataTable : public TDirectoryTable, public TTableFileOwner {
public:
    explicit TDataTable(TDataDirectory* database);
    ~TDataTable() override;

    // --- lifecycle ---
    void Open() override;
    void Close(bool allowDiscard) override;
    void IncOpenCount() { ++OpenCount; }
    void DecOpenCount() {
        if (OpenCount > 0) --OpenCount;
    }
    bool IsRemote() const;
    std::string GetDirectoryName() const;
    TDataSession* Session() const;

    // --- file set ---
    void SetFileNames(bool withTemporary);
    // indexDefs holds 32 slots: 0 primary, 1..secondaryIndexCount
    // secondary, 31 full-text.
    void CreateFiles(int32_t localeId, uint16_t userMajorVersion, const TIndexDefinition* indexDefs,
                     int32_t secondaryIndexCount, const TFieldDefinition* fieldDefs, int32_t fieldCount,
                     int32_t initialAutoInc, int32_t blobBlockSize, int32_t indexPageSize,
                     const std::string& description, const std::string& password, bool encrypted,
                     uint16_t userMinorVersion);
    void DeleteFiles() override;
    // At the end of CreateFiles: the files written under pending names
    // take their own (table_placement.h) and are opened again.
    void PlaceCreatedFiles();
    // Before the files are opened, deleted or renamed: a swap of rebuilt
    // files that a cut stopped is finished (table_placement.h).
    void FinishSwap();
    void RenameFiles(TDataDirectory* target, bool toBackup, const std::string& newName) override;
    void ResetFiles();
    void ResetHeaders();
    void ResetIndexFile();

    // --- change detection and the lock-file slot ---
    bool ReloadIfChanged();
    bool ReadLockAndCheck();
    void ReadUnlock();
    bool WriteLockAndCheck();
    void WriteUnlock();
    // The check before the cache reads from disk, for a reader that holds
    // no lock of this process (see read_scope.h): true when another process
    // changed the table, its cached buffers then dropped. Anew: checked
    // under the read lock even when the statement's check found nothing.
    bool CheckBeforeRead(bool anew);
    // At a statement's first read of the table (read_scope.h): takes up
    // what other processes committed since the headers were read; true
    // when it did.
    bool CheckAtStatementStart();

    // --- reads of a table shared with writers, without the lock file ---
    // The table is shared (not exclusive, files writable) but this process
    // has no lock slot for it (its lock file cannot be used): writers of
    // other processes may write back while it reads.
    bool ReadsWithoutLocks() const;
    // Before such a read: waits while a write-back is under way (the
    // journal holds bytes), then takes up one that finished; true when the
    // files changed. After the read: whether a write-back began or ended
    // meanwhile (the read may have met half-written bytes: it is made
    // again), the cached buffers then dropped.
    bool BeginUnlockedRead();
    bool ChangedDuringUnlockedRead();
    // Waits while the journal holds a write-back; raises ISAM_READLOCK when
    // one outlasts the wait (its writer died: an opener that can lock puts
    // it back).
    void AwaitWriteBackWithoutLocks();

    // --- record, table and semaphore locks ---
    bool LockRecord(int32_t recordNumber);
    void UnlockRecord(int32_t recordNumber);
    void UnlockAllRecords(bool releasedOnly);
    bool LockTable();
    // One attempt, false when refused (a record or the table locked by
    // anyone, this table included); changed as LockTable's result.
    bool TryLockTable(bool& changed);
    void UnlockTable();
    void MarkRecordLocked(int32_t n);
    bool IsRecordLocked(int32_t n);
    bool IsRecordReleased(int32_t n);
    // Appended past the table's end by the transaction under way.
    bool IsOwnAppend(int32_t n) const;
    bool LockSemaphore(int32_t n);
    bool UnlockSemaphore(int32_t n);

    // --- transactions ---
    void StartTransaction() override;
    void Commit(bool forceFlush, bool endTransaction) override;
    void Rollback() override;
    std::string CommitJournal() const override;
    void CommitPart(uint64_t recordId, bool forceFlush, bool endTransaction) override;
    void SettlePart(bool landed) override;

    // --- write-back ---
    void WriteChanges(bool trim, bool dataHeader, bool indexHeader, bool blobHeader, bool force);
    void MarkHeadersChanged(bool dataHeader, bool indexHeader, bool blobHeader);
    void DropBuffers(bool trim, bool reread, bool reloadIndexDefs);
    void FlushOSBuffers();

    // --- password and encryption ---
    void CheckPassword(const uint8_t storedDigest[16]);
    void PrepareDigest(const std::string& passwordText, uint8_t digest[16]);
    bool AskPassword();
    std::string GetPasswordText() const { return Password.Text; }
    bool IsEncrypted() const { return DataFile->GetEncrypted(); }
    void EncryptBlock(uint8_t* buffer, uint32_t length);
    void DecryptBlock(uint8_t* buffer, uint32_t length);
    void SetDataHeader(int32_t localeId, uint16_t userMajorVersion, int32_t initialAutoInc,
                       int32_t blobBlockSize, int32_t indexPageSize, const std::string& description,
                       const std::string& password, bool encrypted, uint16_t userMinorVersion);

    // --- verification ---
    void CheckHeaders();
    // The verify (or repair) pass of the data, index and BLOB file in turn,
    // its lines going to the cursor; blobOk is true without BLOB fields.
    void VerifyFiles(TCacheClient* cursor, bool repair, bool& blobOk, bool& indexOk, bool& dataOk);

    // --- buffers for a cursor (1 delivered, 0: the table changed on disk) ---
    int GetRecord(TCacheClient* cursor, int32_t n, TRecord*& record, int direction = TBufferedFile::dirNone,
                  bool readAhead = false);
    int GetPage(TCacheClient* cursor, int32_t index, int32_t page, TPage*& result);
    // With readAhead, the following blocks of the cursor's read come along.
    int GetBlock(TCacheClient* cursor, int32_t n, TBlock*& block, bool readAhead = false);
    bool HasBlobFile() const { return DataFile->GetBlobFieldCount() > 0; }
    int32_t PhysicalRecordCount() const { return DataFile->GetNextSlot() - 1; }

    // --- forwarders to one of the files ---
    int32_t GetRecordCount() const { return DataFile->GetRecordCount(); }
    void SetRecordCount(int32_t n) { DataFile->SetRecordCount(n); }
    void IncRecordCount() { DataFile->IncRecordCount(); }
    void DecRecordCount() { DataFile->DecRecordCount(); }
    int32_t GetFieldCount() const { return DataFile->GetFieldCount(); }
    int32_t GetBlobFieldCount() const override { return DataFile->GetBlobFieldCount(); }
    int32_t GetRecordSize() const { return DataFile->GetRecordSize(); }
    int32_t GetBlobBlockSize() const { return DataFile->GetBlobBlockSize(); }
    int32_t GetBlobBlockDataSize() const { return DataFile->GetBlobBlockSize() - BlockHeaderSize; }
    int32_t GetIndexPageSize() const { return DataFile->GetIndexPageSize(); }
    int32_t GetPageDataSize() const { return DataFile->GetIndexPageSize() - PageHeaderSize; }
    int32_t GetLocaleID() const { return DataFile->GetLocaleID(); }
    uint16_t GetUserMajorVersion() const { return DataFile->GetUserMajorVersion(); }
    uint16_t GetUserMinorVersion() const { return DataFile->GetUserMinorVersion(); }
    int32_t GetLastRecordID() const { return DataFile->GetLastRecordID(); }
    void SetLastRecordID(int32_t n) { DataFile->SetLastRecordID(n); }
    int32_t NextRecordID() { return DataFile->NextRecordID(); }
    int32_t GetLastAutoIncValue() const { return DataFile->GetLastAutoIncValue(); }
    void SetLastAutoIncValue(int32_t n) { DataFile->SetLastAutoIncValue(n); }
    int32_t NextAutoIncValue();
    int32_t NextBlobRevision() { return DataFile->NextBlobRevision(); }
    std::string GetDescription() const { return DataFile->GetDescription(); }
    double GetLastUpdated() const { return DataFile->GetLastUpdated(); }
    void CopyDataHeader(uint8_t* dest) const { DataFile->CopyHeader(dest); }
    int32_t GetFirstFreeRecord() const { return DataFile->GetFirstFreeRecord(); }
    void SetFirstFreeRecord(int32_t n) { DataFile->SetFirstFreeRecord(n); }
    TRecord* TakeSpareRecord() { return static_cast<TRecord*>(DataFile->TakeBuffer(0)); }
    void ReturnSpareRecord(TRecord* record) { DataFile->ReturnBuffer(record); }
    void UnpinRecord(TRecord* record) { UnpinBuffer(record); }
    TFieldDefinition* GetFieldDef(int32_t position) { return DataFile->GetFieldDef(position); }
    void UpdateFieldDef(int32_t position, const TFieldDefinition& d) {
        DataFile->UpdateFieldDef(position, d);
    }
    TFieldDefinition* FindFieldDefByNumber(int32_t n) { return DataFile->FindFieldDefByNumber(n); }
    TFieldDefinition* FindFieldDefByName(const std::string& name) {
        return DataFile->FindFieldDefByName(name);
    }
    int32_t GetFieldNumber(const std::string& name) const { return DataFile->GetFieldNumber(name); }
    int32_t GetSecondaryIndexCount() const { return IndexFile->GetSecondaryIndexCount(); }
    void SetSecondaryIndexCount(int32_t n) { IndexFile->SetSecondaryIndexCount(n); }
    bool IsPrimaryIndexDefault() const { return IndexFile->IsPrimaryIndexDefault(); }
    TIndexDefinition* GetIndexDef(int32_t slot) { return IndexFile->GetIndexDef(slot); }
    void SetIndexDef(int32_t slot, const TIndexDefinition& d) { IndexFile->SetIndexDef(slot, d); }
    void UpdateIndexDef(int32_t slot, const TIndexDefinition& d) { IndexFile->UpdateIndexDef(slot, d); }
    bool IndexNameExists(const std::string& name) const { return IndexFile->IndexNameExists(name); }
    void SetPrimaryIndex(const TIndexDefinition& d) { IndexFile->SetPrimaryIndex(d); }
    void AddSecondaryIndex(const TIndexDefinition& d) { IndexFile->AddSecondaryIndex(d); }
    void DeleteIndex(int32_t slot, bool remove) { IndexFile->DeleteIndex(slot, remove); }
    void CopyIndexHeader(uint8_t* dest) const { IndexFile->CopyHeader(dest); }
    int32_t GetRootPage(int32_t index) const { return IndexFile->GetRootPage(index); }
    void SetRootPage(int32_t index, int32_t page) { IndexFile->SetRootPage(index, page); }
    int32_t GetDataRootPage(int32_t index) const { return IndexFile->GetDataRootPage(index); }
    void SetDataRootPage(int32_t index, int32_t page) { IndexFile->SetDataRootPage(index, page); }
    int32_t GetFirstFreePage() const { return IndexFile->GetFirstFreePage(); }
    void SetFirstFreePage(int32_t page) { IndexFile->SetFirstFreePage(page); }
    void UnpinPage(TPage* page) { UnpinBuffer(page); }
    TPage* TakeSparePage(int32_t index) { return static_cast<TPage*>(IndexFile->TakeBuffer(index)); }
    void ReturnSparePage(TPage* page) { IndexFile->ReturnBuffer(page); }
    int32_t GetFirstFreeBlock() const { return BlobFile->GetNextFreeBlock(); }
    void SetFirstFreeBlock(int32_t n) { BlobFile->SetFreeBlock(n); }
    void UnpinBlock(TBlock* block) { UnpinBuffer(block); }
    void CopyBlobHeader(uint8_t* dest) const {
        if (HasBlobFile()) BlobFile->CopyHeader(dest);
    }
    int32_t DataChangeCounter() const { return DataFile->ChangeCounter(); }
    uint64_t RecordEdits() const { return DataFile->RecordEdits(); }
    int32_t IndexChangeCounter() const { return IndexFile->ChangeCounter(); }
    int32_t BlobChangeCounter() const { return HasBlobFile() ? BlobFile->ChangeCounter() : 0; }
    int32_t PageCount() const { return IndexFile->GetNextPage() - 1; }
    int32_t BlockCount() const { return BlobFile->GetNextBlock() - 1; }
    int64_t DataEndOffset() const { return DataFile->GetEndOffset(); }
    int64_t IndexEndOffset() const { return IndexFile->GetEndOffset(); }
    int64_t BlobEndOffset() const { return HasBlobFile() ? BlobFile->GetEndOffset() : 0; }

    // --- what a backup reads ---
    void BeginFileCopy() override;
    void EndFileCopy() override;
    TBufferedFile* GetTableFile(int part) override;

    // --- a copy of the index file beside the table, and back ---
    void BackupIndexFile(TDataDirectory* target);
    void RestoreIndexFile(TDataDirectory* target, bool skipCopy, bool deleteBackup);

    // --- errors carry the table and database names ---
    TErrorContext ErrorContext() const;
    [[noreturn]] void Fail(uint16_t code, const std::string& indexName = {},
                           const std::string& fieldName = {}) const;

    // --- what the cached files ask of their owner ---
    bool InTransaction() const override { return TDirectoryTable::InTransaction; }
    bool ChangedSinceOpen() const override { return changedSinceOpen_; }
    void SetChangedSinceOpen() override { changedSinceOpen_ = true; }
    bool StrictChangeDetection() const override;
    bool ForceBufferFlush() const override;
    std::string GetTableName() const override { return TableName; }
    std::string GetTableDisplayName() const override { return TableName; }
    void BeforeFileWrite(TBufferedFile& file, int64_t offset, int64_t count) override;
    bool KeepsOldImages() const override { return journalEnabled_; }

    TDataDirectory* Database;
    bool Opened = false;
    bool ReadOnlyFiles = false;
    TDataTableLocks* LockSlot = nullptr;
    TRecordsBitmap LockedRecords;
    TRecordsBitmap ReleasedRecords;
    bool TableLocked = false;
    bool TableLockReleased = false;
    std::unique_ptr<TDataFile> DataFile;
    std::unique_ptr<TIndexFile> IndexFile;
    std::unique_ptr<TBlobFile> BlobFile;
    bool IndexRecreated = false;
    // A change could not be taken back: the indexes may disagree with the
    // records until the table is repaired; no cursor writes meanwhile.
    bool NeedsRepair = false;
    TDataPassword Password;

    // Dirty buffers or headers not yet written, in any of the files.
    bool HasUnwrittenChanges() const;
    bool HasModifiedHeader() const;
    bool HasDirtyBuffer() const;

private:
    void OpenFiles();
    void CloseFiles();
    void SizeBitmaps(int32_t n);
    // Writes them back before a shared table closes.
    void WriteUnwrittenChanges();
    // Locks the transaction's own appends that a commit is about to write
    // (10258 when another process holds one of them).
    void LockOwnAppends();
    // At its end: those still held (an edit goes on) get a lock each before
    // the last commit shows them; EndOwnAppends ends the range locks.
    void LockHeldOwnAppends();
    void EndOwnAppends();
    // At most LockRetryCount + 1 attempts, LockWaitTime apart.
    bool TryWithRetries(const std::function<bool()>& attempt, const std::function<void()>& afterFailure = {});
    // A writer that holds the intent byte (or a transaction's range) adds
    // the write region before the files or the journal change: readers of
    // the table wait for the write-back only, not for the whole change.
    // True when this call took it (WriteUnlock gives it back).
    bool ExcludeReaders();
    // The cached changes of all three files to disk, as one.
    void WriteBack(bool trim, bool dataHeader, bool indexHeader, bool blobHeader, bool force);
    TTableJournal::TFiles JournalFiles() const;
    // Journals everything the write-back is about to write, in one write.
    void ProtectPending(const std::array<bool, 3>& forcedHeaders);
    std::vector<uint8_t> oldImages_;  // ProtectPending: a run's old images
    // Closes the journal at the table's close (deletes it when that is safe).
    void DetachJournal();
    // After a failed write-back: its old bytes back and its changes cached
    // again; raises when the old bytes cannot be put back.
    void UndoWriteBack();
    // Marks what the undone write-back wrote as unwritten again; false
    // when some of it is no longer cached.
    bool KeepChangesCached(const std::array<std::map<int64_t, int64_t>, 3>& written);
    // Under a lock that keeps writers out: replays a journal a writer left
    // behind (a read-only table too, through handles of its own), or
    // notices that another process replayed this one's. True when the
    // files changed.
    bool ReplayLeftJournal();
    // At open, before the headers are read.
    void RecoverAtOpen();
    // The table is shared but this process cannot use the lock file.
    bool OpensWithoutLocks() const;
    // Opens the files and checks their headers, read again when a writer's
    // write-back overlapped the reading.
    void OpenFilesWithoutLocks();
    // The paths of the table's files (data, index, BLOB; "" for none).
    std::array<std::string, 3> FilePaths() const;
    std::string JournalPath() const;
    TTableJournal journal_;
    bool journalEnabled_ = false;
    bool syncWrites_ = false;
    bool writeBackFailed_ = false;
    // WriteLockAndCheck read every open file's header under the intent byte
    // and the byte is still held: a write-back journals the headers' old
    // bytes from the files' KnownFileHeader (cleared by WriteUnlock, a
    // replay and an undo).
    bool headersReadUnderIntent_ = false;
    bool changedSinceOpen_ = false;
    bool intentMarked_ = false;
    // The read scope in which CheckBeforeRead last checked under the lock.
    uint64_t checkedScope_ = 0;
    // The statement whose first read CheckAtStatementStart saw.
    uint64_t seenStatement_ = 0;
    // Whether a header's change counter on disk is not one this table read
    // or wrote (no lock taken).
    bool CountersMovedOnDisk();
    bool copyReadLocked_ = false;
    // The first slot past the table's end when the transaction began (0
    // outside one), and the ranges of own appends locked at commits.
    int32_t ownAppendsFrom_ = 0;
    std::vector<std::pair<int32_t, int32_t>> ownAppendLocks_;
};

// Installs the factory through which databases make TDataTable objects
// (done once when the table layer is linked in; again does no harm).
void InstallDataTableFactory();
