#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "platform/data/component.h"

class TIsamSession;
class TIsamDataSetLink;

using TDatabaseNotifyEvent = std::function<void(TComponent* sender)>;
using TSteppedProgressEvent = std::function<void(TComponent* sender, const std::string& step, int percent)>;
using TLogEvent = std::function<void(TComponent* sender, const std::string& message)>;

// The database component: a folder of tables, the in-memory database
// "Memory", or a database of a server. It belongs to one session component,
// holds the engine's database handle while connected, keeps the datasets
// that use it and runs transactions.
class TIsamDatabase : public TComponent {
public:
    // Bound to the owner when it is a session component, else to the
    // default session.
    explicit TIsamDatabase(TComponent* owner);
    ~TIsamDatabase() override;
    std::string ClassName() const override { return "TIsamDatabase"; }

    std::string EngineVersion() const { return "4.00"; }
    void SetEngineVersion(const std::string&) {}
    bool Connected() const { return handle_ != nullptr; }
    void SetConnected(bool value);
    void Open();
    void Close();

    // Names have every "/" turned into "\" and are cut to 255 characters.
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& value);
    const std::string& Directory() const { return directory_; }
    void SetDirectory(const std::string& value);
    // Leading and trailing "\" are dropped as well.
    const std::string& RemoteDatabase() const { return remoteDatabase_; }
    void SetRemoteDatabase(const std::string& value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& value);
    bool KeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool value);
    bool HandleShared = false;
    bool Temporary = false;
    int32_t RefCount = 0;

    TDatabaseNotifyEvent BeforeConnect;
    TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
    TLogEvent OnBackupLog, OnRestoreLog;

    virtual void StartTransaction();
    virtual void Commit(bool forceFlush = false);
    virtual void Rollback();
    bool InTransaction() const { return handle_ && handle_->InTransaction; }

    // "Cannot perform this operation on a closed / an open database",
    // "Database name is missing".
    void CheckActive() const;
    void CheckInactive() const;
    void CheckDatabaseName() const;
    // Binds to the session SessionName names (the default one when empty);
    // with activate, an unknown name raises and the session is opened.
    void BindSession(bool activate);

    TDataDirectory* Handle() const { return handle_; }
    TIsamSession* Session() const { return session_; }

    // The datasets using the database, in the order they came.
    void AddDataSet(TIsamDataSetLink* dataSet);
    void RemoveDataSet(TIsamDataSetLink* dataSet);
    const std::vector<TIsamDataSetLink*>& DataSets() const { return dataSets_; }
    void CloseDataSets();

protected:
    friend class TIsamSession;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void EndTransaction(bool doCommit, bool forceFlush);
    void ValidateName(const std::string& name);
    bool TakeSharedHandle();

    std::vector<TIsamDataSetLink*> dataSets_;
    bool keepConnection_ = true;
    bool streamedConnected_ = false;
    TDataDirectory* handle_ = nullptr;
    TIsamSession* session_ = nullptr;
    std::string sessionName_, databaseName_, directory_, remoteDatabase_;
};

// True for a name that is a path (holds ":" or "\"), and for "Memory" in any case.
bool IsPathName(const std::string& name);
bool IsMemoryDatabaseName(const std::string& name);
