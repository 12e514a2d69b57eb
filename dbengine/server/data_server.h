#pragma once

// The database server of the engine: the main listener for data sessions
// and the administration listener, the configuration catalogue, the data
// and administration session lists, the log, the dead-session sweep and the
// scheduled events.
//
// Threads and locks: the thread that creates the server owns the main
// dispatcher and runs creation, destruction, both timers and every session
// event. Connection threads never wait for that thread while they hold a
// session-list lock: a session event is queued under the lock (which keeps
// the order of events and list changes) and awaited after the lock is left.
// Stopping a listener pumps the dispatcher while it waits for the
// connection threads, so a shutdown under load cannot deadlock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/server/configuration.h"
#include "dbengine/server/log_record.h"
#include "dbengine/server/login_throttle.h"
#include "dbengine/server/server_session.h"
#include "dbengine/server/server_thread.h"
#include "platform/net/dispatcher.h"
#include "platform/net/tcp_server.h"
#include "platform/net/tls_context.h"
#include "platform/os/sync.h"

struct TSessionInfo {
    uint32_t Handle = 0;
    TDateTime Created = 0;
    TDateTime LastActivity = 0;
    std::string UserName;
    std::string CurrentAddress;
    bool Encrypted = false;
    std::string LastAddress;
};

class TDataServer : public TEngineServerLink {
public:
    static constexpr int64_t ServerVersion = 40000;
    static constexpr uint32_t EventCheckInterval = 60000;
    // Connections that have not logged in yet: how long they may take from
    // the accept to the login, how many may wait at once in all and from
    // one address, how young a waiting one is kept when a newcomer needs its
    // place, and the largest message they may send.
    struct TPendingLimits {
        uint32_t LoginDeadlineMs = 10000;
        int MaxConnections = 512;
        int MaxPerAddress = 128;
        uint32_t GraceMs = 1000;
        uint32_t MessageLimit = 4096;
    };
    // Set before the listeners open (tests shorten them).
    TPendingLimits PendingLimits;
    // The request memory budget: every byte that the message buffers of all
    // connections hold together - a frame as it arrives, its body once
    // inflated (the plain length is learned before anything is inflated, and
    // taken from the budget at once), the request while its handler runs or
    // waits on a lock, the reply being built, and replies parked around
    // interim exchanges. A connection gives its bytes back as soon as its
    // reply has gone out. Each connection's first FreeBytes are its own and
    // not counted, so small messages never touch the budget. A frame that
    // would pass the budget is read away (or, compressed, not inflated) and
    // refused with 11016; a reply that would pass it becomes that error
    // reply. The connection and its session go on either way. A session
    // whose connection is gone keeps only its identity, login and database
    // handles, counted as DeadSessionBytes until it is taken back or freed.
    struct TMemoryLimits {
        uint64_t TotalBytes = 128u << 20;
        uint32_t FreeBytes = wire::ShrinkAbove;
        uint32_t DeadSessionBytes = 16384;
    };
    TMemoryLimits MemoryLimits;

    TDataServer(TDataEngine& engine, const TServerSettings& settings);
    ~TDataServer() override;

    TDataEngine& Engine() const { return engine_; }
    TConfiguration& Configuration() { return *configuration_; }
    TDispatcher& Dispatcher() const { return dispatcher_; }
    const TServerSettings& Settings() const { return settings_; }
    const std::string& ServerName() const { return settings_.ServerName; }
    const std::string& ServerDescription() const { return settings_.ServerDescription; }
    const std::string& ConfigFileName() const { return configuration_->FileName(); }
    const std::array<uint8_t, 16>& EncryptionKey() const { return encryptionKey_; }
    bool EncryptedOnly() const { return settings_.EncryptedOnly; }
    // Whether the connections are keyed from the well-known default password.
    bool UsesDefaultKey() const;
    // The TLS context of both listeners (nullptr without TLS; made when the
    // first listener starts) and its certificate's SHA-256 fingerprint.
    const TTlsContext* TlsContext() const { return tls_.get(); }
    const std::string& TlsFingerprint() const { return tlsFingerprint_; }
    // A salt for a login of an unknown user: the same for one name while the
    // server runs, so that the first step of a login tells nothing of who exists.
    std::string UnknownUserSalt(const std::string& userName) const;
    // The ports the listeners are bound to (useful with port 0), 0 while closed.
    int MainPort() const;
    int AdminPort() const;

    // Request handlers of data and administration connections, by code.
    std::map<uint16_t, TRequestHandler> DataRequests;
    std::map<uint16_t, TRequestHandler> AdminRequests;
    // The local time; tests put a clock of their own here.
    std::function<TDateTime()> Clock;

    // --- listeners ---
    void StartAdminServer() override;
    void StopAdminServer();
    void StartServer() override;
    void StopServer();
    bool Stopped() const { return stopped_; }

    // --- log ---
    void Log(uint8_t category, uint8_t event, uint32_t session, uint32_t threadId, uint16_t requestCode,
             const std::string& userName, bool encrypted, const std::string& clientAddress,
             int64_t clientVersion, const std::string& message);
    void Log(uint8_t category, uint8_t event, const std::string& message);
    int32_t GetLogCount();
    void GetLogRecord(int32_t number, TLogRecord& record);

    // --- logins ---
    TLoginThrottle& LoginThrottle() { return loginThrottle_; }

    // --- the request memory budget ---
    // Takes `bytes` more of the budget; false, taking nothing, when it
    // would pass it.
    bool ReserveMemory(uint64_t bytes);
    // Takes `bytes` whether or not there is room (what is already held).
    void ChargeMemory(uint64_t bytes) { memoryInUse_ += bytes; }
    void ReleaseMemory(uint64_t bytes);
    uint64_t MemoryInUse() const { return memoryInUse_.load(); }

    // --- connections that have not logged in ---
    // Admits a new connection among the pending ones. At a cap the oldest
    // pending connection past its grace (of the same address when the
    // address is at its cap) is closed to make room; false when none is.
    bool AdmitPending(TBaseThread& thread);
    // The connection logged in or ended: it no longer counts as pending.
    void ReleasePending(TBaseThread& thread);
    int PendingConnections();

    // The sweep timer takes the catalogue's sweep interval (on the main thread).
    void ApplySweepInterval();
    // Reads the configuration file again (users, databases, rights and
    // settings take effect for what comes next); false, with the settings
    // held kept, when the file does not read. On the main thread.
    bool ReloadConfiguration();

    // --- status ---
    TDateTime GetUtcDateTime() const;
    int64_t GetUptime() const;
    double GetMemoryUsage() const;

    // --- data sessions ---
    void LockSessions() { sessionLock_.Enter(); }
    void UnlockSessions() { sessionLock_.Leave(); }
    int GetSessionCount();
    int GetConnectedSessionCount();
    // Below the maximum connections, counting the connected sessions that
    // have logged in (those that have not are held by the pending caps).
    bool CanAcceptConnection();
    // Gives the thread's session the user name when the logged-in connected
    // sessions (the thread's own aside) are below the maximum connections:
    // check and count change under one lock, so a burst of logins cannot
    // pass the maximum. False, the session left without a user, else.
    bool TakeLoginSlot(TBaseThread& thread, const std::string& userName);
    TServerSession* AddSession(TServerThread& thread);
    bool ReattachSession(TServerThread& thread, uint32_t handle, bool& retry);
    bool DetachSession(uint32_t handle);
    bool RemoveSession(uint32_t handle);
    void FreeAllSessions();
    bool GetSessionInfo(int number, TSessionInfo& info);
    // The data session of a wire handle, or nullptr. The pointer is valid
    // only while nothing frees the session (the main thread, or tests).
    TServerSession* FindDataSession(uint32_t handle);
    void SweepDeadSessions();

    // --- admin sessions ---
    void LockAdminSessions() { adminLock_.Enter(); }
    void UnlockAdminSessions() { adminLock_.Leave(); }
    TAdminSession* AddAdminSession(TAdminThread& thread);
    bool ReattachAdminSession(TAdminThread& thread, uint32_t handle, bool& retry);
    bool DetachAdminSession(uint32_t handle);
    bool RemoveAdminSession(uint32_t handle);
    void FreeAllAdminSessions();
    int GetAdminSessionCount();

    // --- session events (under the hook lock, on the main thread) ---
    void* DoSessionConnect(bool encrypted, const std::string& clientAddress);
    void DoSessionReconnect(bool encrypted, const std::string& clientAddress, void* userData);
    void DoSessionLogin(const std::string& userName, void* userData);
    void DoSessionLogout(void*& userData);
    void DoSessionDisconnect(void* userData, const std::string& lastClientAddress);
    // Runs a session's event on the main thread.
    void RunSessionEvent(TBaseSession& session, void (TBaseSession::*event)());

    // --- scheduled events ---
    void CheckScheduledEvents();
    void StartScheduledEvent(const std::string& name);
    int RunningEventThreads() const { return runningEvents_.load(); }

private:
    struct TSessionList;
    template <typename TSession, typename TThread>
    TSession* AddTo(TSessionList& list, TThread& thread, bool dataSession);
    // Whether the reconnecting thread proved that it holds the session's
    // secret (sessions of an older login: whether the server accepts those).
    bool ProvesSession(const TBaseSession& session, const TBaseThread& thread) const;
    bool ReattachIn(TSessionList& list, TBaseThread& thread, uint32_t handle, bool& retry, bool dataSession);
    bool DetachIn(TSessionList& list, uint32_t handle, bool dataSession);
    // Releases what a dead session held (pinned by the caller, outside the
    // list lock), then unpins it.
    void ReleaseDeadSession(TBaseSession& session, bool dataSession);
    // Rolls back and unlocks what a session without a connection holds, when
    // no request of it is being served; the error text, empty when it went
    // well or was not due. Called under the session-list lock.
    std::string ReleaseIdleSession(TBaseSession& session);
    bool RemoveIn(TSessionList& list, uint32_t handle, bool dataSession);
    void FreeAllIn(TSessionList& list);
    int ConnectedSessionsLocked() const;  // under the session-list lock
    void FreeSession(TBaseSession* session, bool dataSession, const std::string& userName,
                     const std::string& lastAddress, uint32_t threadId);
    void BindEngineHooks(TServerSession& session, TServerThread& thread);
    // Loads or makes the certificate and key (raises ETlsError).
    void EnsureTls();
    // Stops the running statements of every data session (the server
    // stops), or lets them run again (it starts).
    void StopSessionWork(bool stop);
    void StartListener(TTcpServer& listener, bool admin);
    void StopListener(TTcpServer& listener, bool admin);
    std::string ListenerText(bool admin, bool starting) const;

    TDataEngine& engine_;
    TDispatcher& dispatcher_;
    TServerSettings settings_;
    std::array<uint8_t, 16> encryptionKey_{};
    std::shared_ptr<TTlsContext> tls_;
    std::string tlsFingerprint_;
    std::array<uint8_t, 32> unknownUserKey_{};
    std::unique_ptr<TConfiguration> configuration_;
    std::unique_ptr<TTcpServer> mainListener_;
    std::unique_ptr<TTcpServer> adminListener_;
    std::unique_ptr<TDispatchTimer> sweepTimer_;
    std::unique_ptr<TDispatchTimer> eventTimer_;
    TDateTime startTime_ = 0;
    std::atomic<bool> stopped_{true};
    struct TSessionList {
        std::vector<std::unique_ptr<TBaseSession>> Items;
    };
    TSessionList sessions_;
    TSessionList adminSessions_;
    TOsCriticalSection sessionLock_;
    TOsCriticalSection adminLock_;
    TOsCriticalSection hookLock_;
    TOsCriticalSection logLock_;
    std::atomic<int> runningEvents_{0};
    std::atomic<uint64_t> memoryInUse_{0};
    TLoginThrottle loginThrottle_;
    struct TPending {
        TBaseThread* Thread;
        std::string Address;
        uint32_t Since;  // tick of the admission
    };
    std::mutex pendingLock_;
    std::vector<TPending> pending_;
};

// Whether a scheduled event is due at the local time `now` (the rules of
// the run kinds, the time window and the date window).
bool IsScheduledEventDue(const TConfigEvent& event, TDateTime now);

// The server factory the engine calls when it is activated in server mode.
std::unique_ptr<TEngineServerLink> CreateDataServer(const TServerSettings& settings);
