#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/core/data_session.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/records_bitmap.h"
#include "dbengine/core/table_link.h"
#include "dbengine/tables/blob_file.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/index_file.h"
#include "dbengine/tables/index_page.h"

class TDataDirectory;
class TDataTableLocks;

// One table of one open database, shared by every cursor of the session on
// it. It owns the three table files and is where
//  - changes by other processes are noticed (the change counter at offset 0
//    of each file header) and stale cached buffers dropped;
//  - record, table and semaphore locks are taken with the session's retry
//    count and wait time;
//  - a transaction is entered and left, and lock releases inside it are
//    deferred to its end;
//  - cached changes are written back: record, page and block buffers of the
//    data, index and BLOB file first, then definitions, then the headers,
//    each step synced when a forced flush is asked. A crash or failed write
//    between the steps leaves headers that do not yet count the new
//    buffers, or buffers the header does not point at;
//  - the table password is matched against the stored digest and records,
//    pages, blocks, headers and definitions are enciphered and deciphered.
// A failed Open leaves the table closed; a failed CreateFiles deletes the
// files it created.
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

    // --- record, table and semaphore locks ---
    bool LockRecord(int32_t recordNumber);
    void UnlockRecord(int32_t recordNumber);
    void UnlockAllRecords(bool releasedOnly);
    bool LockTable();
    void UnlockTable();
    void MarkRecordLocked(int32_t n);
    bool IsRecordLocked(int32_t n);
    bool IsRecordReleased(int32_t n);
    bool LockSemaphore(int32_t n);
    bool UnlockSemaphore(int32_t n);

    // --- transactions ---
    void StartTransaction() override;
    void Commit(bool forceFlush, bool endTransaction) override;
    void Rollback() override;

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

    // --- buffers for a cursor (1 delivered, 0: the table changed on disk) ---
    int GetRecord(TCacheClient* cursor, int32_t n, TRecord*& record, int direction = TBufferedFile::dirNone,
                  bool readAhead = false);
    int GetPage(TCacheClient* cursor, int32_t index, int32_t page, TPage*& result);
    int GetBlock(TCacheClient* cursor, int32_t n, TBlock*& block);
    bool HasBlobFile() const { return DataFile->GetBlobFieldCount() > 0; }
    int32_t PhysicalRecordCount() const { return DataFile->GetNextSlot() - 1; }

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
    TDataPassword Password;

private:
    void OpenFiles();
    void CloseFiles();
    void SizeBitmaps(int32_t n);
    // At most LockRetryCount + 1 attempts, LockWaitTime apart.
    bool TryWithRetries(const std::function<bool()>& attempt, const std::function<void()>& afterFailure = {});
    bool changedSinceOpen_ = false;
    bool intentMarked_ = false;
};

// Installs the factory through which databases make TDataTable objects.
void InstallDataTableFactory();
