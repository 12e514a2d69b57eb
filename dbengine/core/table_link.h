#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the engine core asks of the table layer above it: the shared open
// table that owns the cached table files and lives in a database, and the
// cursor on whose behalf the cache reads. The table layer's classes derive
// from these.

class TDataDirectory;
class TBufferedFile;

// The record beside a table while its rebuilt files take its place: the
// table exists while it is there (dbengine/tables/table_placement.h).
inline constexpr const char* TableSwapExtension = ".swp";

// The cursor for which a cached file reads buffers.
class TCacheClient {
public:
    virtual ~TCacheClient() = default;
    // Asked on a cache miss unless the session detects changes strictly:
    // true when the table changed on disk and the cursor has reloaded and
    // repositioned itself (the read is then abandoned).
    virtual bool CheckForChanges() = 0;
};

// The open table that owns a cached file.
class TTableFileOwner {
public:
    virtual ~TTableFileOwner() = default;
    virtual bool InTransaction() const = 0;
    virtual bool ChangedSinceOpen() const = 0;
    virtual void SetChangedSinceOpen() = 0;
    virtual bool StrictChangeDetection() const = 0;
    virtual bool ForceBufferFlush() const = 0;
    virtual std::string GetTableName() const = 0;
    virtual std::string GetTableDisplayName() const = 0;
    // Bytes [offset, offset + count) of the file are about to be written
    // (or, past the header, cut off): the owner keeps what they held.
    virtual void BeforeFileWrite(TBufferedFile& /*file*/, int64_t /*offset*/, int64_t /*count*/) {}
    // The owner journals the old bytes of what it writes back: a buffer
    // keeps its image as the file holds it when it first changes.
    virtual bool KeepsOldImages() const { return false; }
};

// A shared open table as a database keeps it.
class TDirectoryTable {
public:
    virtual ~TDirectoryTable() = default;

    // Raises OpenCount (opening the files at the first open).
    virtual void Open() = 0;
    // Lowers OpenCount (closing the files at the last close).
    virtual void Close(bool allowDiscard) = 0;
    virtual void AddUseCount() { ++UseCount; }
    virtual void ReleaseUseCount() {
        if (UseCount > 0) --UseCount;
    }
    virtual void StartTransaction() = 0;
    virtual void Commit(bool forceFlush, bool endTransaction) = 0;
    virtual void Rollback() = 0;
    // A commit over several tables (data_directory.cpp): the journal this
    // table's part of the commit would write ("" when the commit writes
    // nothing of it, or it keeps no journal);
    virtual std::string CommitJournal() const { return {}; }
    // its part, written under the transaction record `recordId` (its
    // journal kept; a failure puts the old bytes back and raises);
    virtual void CommitPart(uint64_t /*recordId*/, bool /*forceFlush*/, bool /*endTransaction*/) {}
    // and once the record is gone (landed) its journal emptied, or, when
    // another part failed, its old bytes put back and its changes cached
    // again (raises when they cannot be put back).
    virtual void SettlePart(bool /*landed*/) {}
    virtual void RenameFiles(TDataDirectory* target, bool toBackup, const std::string& newName) = 0;
    virtual void DeleteFiles() = 0;

    // What a backup reads of an open table: BeginFileCopy writes the cached
    // changes, holds the table's read lock and takes up what other processes
    // wrote; EndFileCopy lets the lock go. The files: 0 data, 1 index, 2
    // BLOB (null when the table has no BLOB fields).
    virtual void BeginFileCopy() {}
    virtual void EndFileCopy() {}
    virtual TBufferedFile* GetTableFile(int /*part*/) { return nullptr; }
    virtual int32_t GetBlobFieldCount() const { return 0; }

    std::string TableName;
    int32_t OpenCount = 0;
    int32_t UseCount = 0;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool TemporaryTable = false;
    bool InTransaction = false;
};

// Makes the table object of a name in a database. The table layer installs
// it; a database without one cannot open tables.
using TTableFactory =
    std::function<std::unique_ptr<TDirectoryTable>(TDataDirectory& database, const std::string& name)>;

// Creates a new table's files with the definition the caller holds.
using TCreateFilesCall = std::function<void(TDirectoryTable& table)>;
