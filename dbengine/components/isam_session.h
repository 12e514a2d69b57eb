#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/data_session.h"
#include "dbengine/core/remote_client.h"
#include "platform/data/component.h"

class TIsamDatabase;
class TIsamEngine;
class TIsamSession;

enum TSessionType { stLocal, stRemote };

using TSessionNotifyEvent = std::function<void(TComponent* sender)>;
using TPasswordEvent = std::function<void(TComponent* sender, bool& continueOn)>;
using TLoginEvent =
    std::function<void(TComponent* sender, std::string& userName, std::string& password, bool& continueOn)>;
using TTimeoutEvent = std::function<void(TComponent* sender, bool& stayConnected)>;
// One trace record of a remote session's traffic (with RemoteTrace on).
using TTraceEvent = std::function<void(TComponent* sender, const TRemoteTraceRecord& record)>;
// Kind 0 opened, 1 closing, 2 added, 3 removed.
using TDatabaseNotifyHook = std::function<void(int kind, TIsamDatabase* database)>;
// Shows the password dialog for a session; true when closed with OK. The
// session password dialog by default.
using TPasswordDialogRunner = bool (*)(TIsamSession* session);
void SetPasswordDialogRunner(TPasswordDialogRunner runner);

// The session component: owns one engine session while active, carries the
// session settings, holds the table passwords and keeps the database
// components that work through it (making temporary ones for datasets that
// name a database without a component).
class TIsamSession : public TComponent {
public:
    explicit TIsamSession(TComponent* owner);
    ~TIsamSession() override;
    std::string ClassName() const override { return "TIsamSession"; }
    void SetName(const std::string& name) override;

    std::string EngineVersion() const { return "4.00"; }
    bool Active() const { return handle_ != nullptr; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool AutoSessionName() const { return autoSessionName_; }
    void SetAutoSessionName(bool value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& value);
    bool IsDefault() const { return isDefault_; }

    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool value);
    bool KeepConnections = true;
    uint8_t LockRetryCount() const { return lockRetryCount_; }
    void SetLockRetryCount(uint8_t value);
    uint16_t LockWaitTime() const { return lockWaitTime_; }
    void SetLockWaitTime(uint16_t value);
    TLockProtocol LockProtocol() const { return lockProtocol_; }
    void SetLockProtocol(TLockProtocol value);
    const std::string& PrivateDir() const { return privateDir_; }
    void SetPrivateDir(const std::string& value);
    // A value above 100 is ignored.
    uint16_t ProgressSteps() const { return progressSteps_; }
    void SetProgressSteps(uint16_t value);
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    void SetStrictChangeDetection(bool value);

    // The connection to a database server (changed only while inactive,
    // except compression, trace and the ping and timeout settings).
    TSessionType SessionType() const { return sessionType_; }
    void SetSessionType(TSessionType value);
    bool RemoteEncryption() const { return remoteEncryption_; }
    void SetRemoteEncryption(bool value);
    const std::string& RemoteEncryptionPassword() const { return remoteEncryptionPassword_; }
    void SetRemoteEncryptionPassword(const std::string& value);
    uint8_t RemoteCompression = 0;
    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const std::string& value);
    const std::string& RemoteAddress() const { return remoteAddress_; }
    void SetRemoteAddress(const std::string& value);
    int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(int32_t value);
    const std::string& RemoteService() const { return remoteService_; }
    void SetRemoteService(const std::string& value);
    bool RemoteTrace = false;
    const std::string& RemoteUser() const { return remoteUser_; }
    void SetRemoteUser(const std::string& value);
    const std::string& RemotePassword() const { return remotePassword_; }
    void SetRemotePassword(const std::string& value);
    // Below 60 seconds becomes 60.
    uint16_t RemoteTimeout() const { return remoteTimeout_; }
    void SetRemoteTimeout(uint16_t value);
    bool RemotePing = false;
    // Below 30 seconds becomes 30.
    uint16_t RemotePingInterval() const { return remotePingInterval_; }
    void SetRemotePingInterval(uint16_t value);
    // TLS and the check of the server's certificate (TRemoteSettings says
    // how they decide); changed only while inactive.
    bool RemoteTls() const { return remoteTls_; }
    void SetRemoteTls(bool value);
    const std::string& RemoteCertificateFingerprint() const { return remoteCertificateFingerprint_; }
    void SetRemoteCertificateFingerprint(const std::string& value);
    const std::string& RemoteCaFile() const { return remoteCaFile_; }
    void SetRemoteCaFile(const std::string& value);
    const std::string& RemoteKnownHostsFile() const { return remoteKnownHostsFile_; }
    void SetRemoteKnownHostsFile(const std::string& value);

    TPasswordEvent OnPassword;
    TSessionNotifyEvent OnStartup;
    TLoginEvent OnRemoteLogin;
    TTimeoutEvent OnRemoteTimeout;
    TTraceEvent OnRemoteTrace;

    // --- passwords (an active session only) ---
    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();

    // "Cannot perform this operation on an inactive / active session".
    void CheckActive() const;
    void CheckInactive() const;
    // Takes the process-wide session lock (re-entrant) and makes this
    // session the engine's current one, activating it when needed.
    void Lock();
    void Unlock();
    // Binds the component to an engine session it does not own.
    void Attach(const std::string& name, TDataSession* session);
    TDataSession* Handle() const { return handle_; }

    // --- databases ---
    void AddDatabase(TIsamDatabase* database);
    void RemoveDatabase(TIsamDatabase* database);
    TIsamDatabase* FindDatabase(const std::string& name) const;
    TIsamDatabase* FindOwnedDatabase(const std::string& name, TComponent* owner) const;
    TDataDirectory* FindSharedHandle(const std::string& name) const;
    // The database of that name (made as a temporary component when none
    // exists), opened, with one more use counted.
    TIsamDatabase* OpenDatabase(const std::string& name, TComponent* owner);
    void CloseDatabase(TIsamDatabase* database);
    void DBNotify(int kind, TIsamDatabase* database);
    const std::vector<TIsamDatabase*>& Databases() const { return databases_; }
    TDatabaseNotifyHook DatabaseNotifyHook;

protected:
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    static bool PasswordHook(void* userData, TDataSession* session);
    // Makes the engine session remote with this component's settings,
    // connects, logs in and sends the session settings.
    void ConnectRemote();
    void OpenSession();
    void CloseSession();
    void ApplyAutoSessionName();
    void SetSessionLink(TComponent* component);
    std::vector<TIsamSession*> SiblingSessions() const;

    TIsamEngine* engine_;
    TDataSession* handle_ = nullptr;
    bool attached_ = false;
    bool isDefault_ = false;
    bool streamedActive_ = false;
    bool autoSessionName_ = false;
    bool applyingAutoName_ = false;
    int autoNumber_ = -1;
    int lockCount_ = 0;
    std::string sessionName_;
    bool forceBufferFlush_ = false;
    uint8_t lockRetryCount_ = 15;
    uint16_t lockWaitTime_ = 100;
    TLockProtocol lockProtocol_ = lpPessimistic;
    std::string privateDir_;
    uint16_t progressSteps_ = 20;
    bool strictChangeDetection_ = false;
    TSessionType sessionType_ = stLocal;
    bool remoteEncryption_ = false;
    std::string remoteEncryptionPassword_ = "quorbinthal";
    std::string remoteHost_;
    std::string remoteAddress_ = "127.0.0.1";
    int32_t remotePort_ = 12005;
    std::string remoteService_;
    std::string remoteUser_;
    std::string remotePassword_;
    uint16_t remoteTimeout_ = 300;
    uint16_t remotePingInterval_ = 60;
    bool remoteTls_ = true;
    std::string remoteCertificateFingerprint_;
    std::string remoteCaFile_;
    std::string remoteKnownHostsFile_;
    std::vector<TIsamDatabase*> databases_;
};
