#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/safe_object.h"
#include "dbengine/core/table_link.h"

class TDataSession;
class TDataDirectoryLocks;

// Objects bound to a database that it frees when it goes (cursors and SQL
// statements of the layers above); they unregister in their destructors.
class TDirectoryMember {
public:
    virtual ~TDirectoryMember() = default;
    // Points the user data of the member's own hooks at a server thread.
    virtual void BindToServerThread(void* /*thread*/) {}
};

using TDirectoryProgressHook = void (*)(void* userData, TDataDirectory* database, const std::string& step,
                                        int percent);
using TDirectoryLogHook = void (*)(void* userData, TDataDirectory* database, const std::string& message);

// The table layer's factory of shared open tables (installed once).
void SetTableFactory(TTableFactory factory);

// One open database of a session: a folder of table files, or the in-memory
// database "Memory" whose files live in the file catalogue. It keeps the
// shared open tables, the cursors and statements bound to it, the lock file
// and the transaction state. Its handle travels as a registered id
// (TSafeObject). Local sessions only.
class TDataDirectory : public TSafeObject {
public:
    // Opens (creating when missing) the lock file; an unusable one makes the
    // database read-only.
    TDataDirectory(TDataSession* session, const std::string& path, const std::string& name);
    ~TDataDirectory() override;
    TDataDirectory(const TDataDirectory&) = delete;
    TDataDirectory& operator=(const TDataDirectory&) = delete;

    std::string GetNameOrPath() const;
    bool IsMemory() const;
    // True when the database lives on a server (its session is remote).
    bool IsRemote() const;

    void AddCursor(TDirectoryMember* cursor);
    void RemoveCursor(TDirectoryMember* cursor);
    void AddStatement(TDirectoryMember* statement);
    void RemoveStatement(TDirectoryMember* statement);
    void SetProgressHook(void* userData, TDirectoryProgressHook hook);
    void SetLogHook(void* userData, TDirectoryLogHook hook);
    // Points the user data of the progress hook (when set) and of the hooks
    // of the bound cursors and statements at a server thread.
    void BindToServerThread(void* thread);
    void DoProgress(const std::string& fileName, int percent);
    void DoLog(const std::string& text);
    int GetProgressPercentStep() const;

    // --- tables ---
    void GetTableNames(std::vector<std::string>& list);
    // Names of the tables whose data files are in the database.
    void ListTableFiles(std::vector<std::string>& list);
    TDirectoryTable* CreateTable(const std::string& name, bool temporaryTable,
                                 const TCreateFilesCall& createFiles);
    TDirectoryTable* OpenTable(const std::string& name, bool exclusive, bool sqlSource, bool sqlResult,
                               bool temporaryTable);
    void CloseTable(TDirectoryTable*& table, bool allowDiscard, bool sqlSource, bool sqlResult);
    void RenameTable(const std::string& name, TDataDirectory* target, bool toBackup,
                     const std::string& newName);
    void DeleteTable(const std::string& name);
    bool TableExists(const std::string& name);
    std::string MakeUniqueTableName();
    void CloseUnusedTables();
    TDirectoryTable* FindTable(const std::string& name) const;
    // The file name of a table's data file in this database.
    std::string DataFileName(const std::string& tableName) const;

    // --- backup and restore (backup_image.h describes the file) ---
    // Writes the tables into a new backup file at a compression level
    // (0..9); false when it failed (the failure is logged, the file
    // deleted). The two flags ask a server to send its reports back.
    bool Backup(const std::string& backupFileName, const std::string& description, int compressionLevel,
                const std::vector<std::string>& tableNames, bool sendProgress, bool sendLog);
    // The description, date and time and table names of a backup file; false
    // for a file that cannot be read as one.
    bool GetBackupInfo(const std::string& backupFileName, std::string& description, double& dateTime,
                       std::vector<std::string>& tableNames);
    // Restores the tables of the backup whose names are asked for (trimmed,
    // without regard to case); false when it failed (logged).
    bool Restore(const std::string& backupFileName, const std::vector<std::string>& tableNames,
                 bool sendProgress, bool sendLog);

    // --- transactions ---
    // localOnly matters to remote databases only (their client-side state).
    void StartTransaction(bool localOnly = false);
    void Commit(bool forceFlush, bool endTransaction, bool localOnly = false);
    void Rollback(bool localOnly = false);

    TDataSession* Session;
    int32_t RemoteHandle = 0;
    std::string Name;  // at most 60 characters
    std::string Path;  // with a trailing separator; empty for "Memory" without a folder
    bool ReadOnly = false;
    std::unique_ptr<TDataDirectoryLocks> Locks;
    std::vector<std::unique_ptr<TDirectoryTable>> Tables;
    std::vector<TDirectoryMember*> Cursors;
    std::vector<TDirectoryMember*> Statements;
    uint16_t UseCount = 0;
    bool InTransaction = false;
    uint32_t Rights = 0;  // stored by the server for its client's checks

private:
    // The remote branches (remote_session.cpp).
    void RemoteGetTableNames(std::vector<std::string>& list);
    bool RemoteTableExists(const std::string& name);
    void RemoteTransaction(uint16_t code, bool forceFlush);
    bool RemoteBackup(const std::string& fileName, const std::string& description, bool compress,
                      const std::vector<std::string>& tableNames, bool sendProgress, bool sendLog);
    bool RemoteBackupInfo(const std::string& fileName, std::string& description, double& dateTime,
                          std::vector<std::string>& tableNames);
    bool RemoteRestore(const std::string& fileName, const std::vector<std::string>& tableNames,
                       bool sendProgress, bool sendLog);

    [[noreturn]] void Fail(uint16_t code, const std::string& table) const;
    // The catalogued table whose files may be renamed or deleted (nullptr
    // when none is catalogued); 11013 in a read-only database or while the
    // table is open.
    TDirectoryTable* ClosedTable(const std::string& name);
    std::unique_ptr<TDirectoryTable> MakeTable(const std::string& name);
    size_t IndexOf(const TDirectoryTable* table) const;
    void RollbackTables();
    // A commit that writes two or more tables writes them under a
    // transaction record (transaction_record.h), so that they land
    // together; one that writes fewer leaves them to Commit.
    void CommitTogether(bool forceFlush, bool endTransaction);

    void* progressData_ = nullptr;
    TDirectoryProgressHook progressHook_ = nullptr;
    void* logData_ = nullptr;
    TDirectoryLogHook logHook_ = nullptr;
};
