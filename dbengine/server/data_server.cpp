/*
 * Runs the server: it owns the main and admin listeners, the session lists, the configuration and
 * two timers, one sweeping dead sessions and one starting scheduled events. A connection's thread
 * gets a session through AddTo or takes one back through ReattachIn; DetachIn leaves a logged-in
 * session in the list for a reconnect, while RemoveIn and the sweep take it out. Data and admin
 * sessions have a lock each, and session events are queued under the list lock but waited for
 * outside it, since the main thread takes the session lock too. A session's PendingEvents count
 * pins it: it must drop to zero before FreeSession may destroy the session. The destructor relies
 * on a fixed order of stopping, waiting and freeing.
 */
#include "dbengine/server/data_server.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <mutex>
#include <random>
#include <thread>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/scram.h"
#include "dbengine/core/utils.h"
#include "dbengine/server/admin_requests.h"
#include "dbengine/server/blob_requests.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/database_requests.h"
#include "dbengine/server/filter_requests.h"
#include "dbengine/server/maintenance_requests.h"
#include "dbengine/server/record_block_requests.h"
#include "dbengine/server/session_requests.h"
#include "dbengine/server/statement_requests.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/os/system.h"

namespace {

constexpr const char* kDefaultPassword = "quorbinthal";

// Splits a day count with a fraction into whole days and milliseconds. A value of 1.5 gives day 1,
// offset by DateDelta, and 43200000 ms.
TTimeStamp ToStamp(TDateTime t) {
    double whole = std::trunc(t);
    auto ms = int64_t(std::llround(std::fabs(t - whole) * 86400000.0));
    // Rounding can reach a full day: a fraction of 0.999999999 gives 86399999.9, rounded to
    // 86400000. It is held at the last millisecond so the time stays within its day.
    if (ms >= 86400000) ms = 86399999;
    return TTimeStamp{int32_t(DateDelta + int64_t(whole)), int32_t(ms)};
}

int64_t TimeOfDayMs(TDateTime t) { return ToStamp(t).Time; }

int64_t DayOf(TDateTime t) { return int64_t(std::floor(t)); }

// The work that runs a session event on the main thread. The session counts
// the event as pending from the moment it is queued (under the session-list
// lock) until it has run, so that neither the sweep nor a free takes the
// session away in between.
std::function<void()> SessionEventWork(TBaseSession* session, void (TBaseSession::*event)()) {
    // The count goes up when the work is made, not when it runs. Each work item must therefore be
    // run once, or the count never returns to zero and FreeSession waits forever.
    ++session->PendingEvents;
    return [session, event] {
        try {
            (session->*event)();
        } catch (...) {
            // A failing handler must give up its pin as well; the error then goes on to whoever
            // runs the work.
            --session->PendingEvents;
            throw;
        }
        // Last touch of the session, because a waiting FreeSession may destroy it as soon as the
        // count reaches zero.
        --session->PendingEvents;
    };
}

}  // namespace

// Tells whether an event should start now. Time of day and date are tested as separate windows,
// both ends included: with times 08:00 to 10:00 and dates from the 1st to the 5th, 09:00 on the
// 3rd lies inside, 11:00 on the 3rd does not.
bool IsScheduledEventDue(const TConfigEvent& e, TDateTime now) {
    const int64_t tod = TimeOfDayMs(now);
    const bool timeWindow = tod >= TimeOfDayMs(e.StartTime) && tod <= TimeOfDayMs(e.EndTime);
    const bool dateWindow = DayOf(now) >= DayOf(e.StartDate) && DayOf(now) <= DayOf(e.EndDate);
    // The interval is compared as a signed 64-bit number, and a negative span, from a last run
    // later than now, does not count as reached.
    auto spanReaches = [&](int64_t span) { return span >= 0 && span >= int64_t(e.Interval); };
    const TTimeStamp a = ToStamp(now), b = ToStamp(e.LastRun);
    switch (e.RunKind) {
    // A last run of 0 means the event has not completed yet. Once StartScheduledEvent stores a
    // completion time, this kind is no longer due.
    case rkOnce: return e.LastRun == 0 && timeWindow && dateWindow;
    case rkHourly: return spanReaches(SpanInHours(a, b)) && timeWindow && dateWindow;
    case rkDaily: return spanReaches(SpanInDays(a, b)) && timeWindow && dateWindow;
    case rkWeekly:
        // DayOfWeek counts from 1 and the flags from 0, so day 1 uses flag 0.
        return spanReaches(SpanInWeeks(a, b)) && e.WeekdayFlags[size_t(DayOfWeek(now) - 1)] != 0 &&
               timeWindow && dateWindow;
    case rkMonthly: {
        if (!dateWindow) return false;
        int year, month, day;
        DecodeDate(now, year, month, day);
        if (e.MonthFlags[size_t(month - 1)] == 0) return false;
        bool dayMatches;
        // One byte holds two kinds of day. Values 1 to 31 are a calendar day, so 31 gives no run
        // in a shorter month; the five characters from space to dollar sign, codes 32 to 36, are
        // left to MatchesMonthWeekday together with the weekday. The ranges do not overlap, and
        // other values match no day.
        if (e.DayByte >= 1 && e.DayByte <= 31)
            dayMatches = e.DayByte == day;
        else if (e.DayByte >= ' ' && e.DayByte <= '$')
            dayMatches = MatchesMonthWeekday(char(e.DayByte), e.Weekday, now);
        else
            dayMatches = false;
        return dayMatches && timeWindow;
    }
    default: return false;
    }
}

// --- life ---

TDataServer::TDataServer(TDataEngine& engine, const TServerSettings& settings)
    : engine_(engine), dispatcher_(MainDispatcher()), settings_(settings),
      loginThrottle_([this] { return Clock() * 86400.0; }) {
    // The thread that constructs the server becomes the dispatcher's thread, the main thread for
    // timers and session events.
    dispatcher_.BindToCurrentThread();
    // Set early, since Log reads it. The login throttle's lambda also uses it, but only when
    // called, and turns days into seconds: 0.5 becomes 43200.
    Clock = [] { return Now(); };
    mainListener_ = std::make_unique<TTcpServer>();
    adminListener_ = std::make_unique<TTcpServer>();
    std::string encryptionPassword =
        settings.EncryptionPassword.empty() ? std::string(kDefaultPassword) : settings.EncryptionPassword;
    MD5OfString(encryptionPassword, encryptionKey_.data());
    sweepTimer_ = std::make_unique<TDispatchTimer>(dispatcher_);
    eventTimer_ = std::make_unique<TDispatchTimer>(dispatcher_);
    configuration_ = std::make_unique<TConfiguration>(engine_);
    // Connected before Load, so that messages from loading the configuration reach the log.
    configuration_->OnLog = [this](uint8_t category, uint8_t event, const std::string& message) {
        Log(category, event, message);
    };
    std::string fileName = Trim(settings.ConfigFileName);
    if (fileName.empty()) fileName = "isamsrv";
    // The file name and password must both be in place before Load reads the file.
    configuration_->SetFileName(ForceFileExt(fileName, ".scf", ".scf"));
    configuration_->SetPassword(settings.ConfigPassword.empty() ? std::string(kDefaultPassword)
                                                                : settings.ConfigPassword);
    configuration_->Load();
    configuration_->ConvertOldPasswords();
    configuration_->EnsureTempDirectory();
    // A random key serves until EnsureTls can derive a lasting one from the TLS key file.
    unknownUserKey_ = scram::RandomKey();
    sweepTimer_->OnTimer = [this] { SweepDeadSessions(); };
    // The setting is in seconds and the timer takes milliseconds: 30 becomes 30000.
    sweepTimer_->SetInterval(uint32_t(configuration_->GetSettings().SweepInterval) * 1000u);
    sweepTimer_->SetEnabled(true);
    eventTimer_->OnTimer = [this] { CheckScheduledEvents(); };
    eventTimer_->SetInterval(EventCheckInterval);
    eventTimer_->SetEnabled(true);
    // The request tables are filled here, while no listener is active; StartServer and
    // StartAdminServer begin to accept connections later.
    RegisterSessionRequests(*this);
    RegisterAdminRequests(*this);
    RegisterDatabaseRequests(*this);
    RegisterCursorRequests(*this);
    RegisterRecordBlockRequests(*this);
    RegisterFilterRequests(*this);
    RegisterBlobRequests(*this);
    RegisterMaintenanceRequests(*this);
    RegisterStatementRequests(*this);
}

TDataServer::~TDataServer() {
    // The timers go first, so that no sweep or scheduled event starts during shutdown.
    sweepTimer_.reset();
    eventTimer_.reset();
    try {
        // An error while stopping must not leave a destructor, and the remaining steps have to run
        // in any case.
        StopServer();
    } catch (...) {}
    try {
        StopAdminServer();
    } catch (...) {}
    // Event threads are detached and use this object, so it must outlive them. WaitUntil gives up
    // after 60 seconds, and the loop then simply waits again.
    while (!dispatcher_.WaitUntil([this] { return runningEvents_.load() == 0; }, 60000)) {}
    // Queued work may refer to sessions, so it runs before they are freed.
    dispatcher_.ProcessMessages();  // events still queued for the main thread
    configuration_->Save();
    // Sessions are closed while the listeners and the configuration still exist.
    FreeAllSessions();
    FreeAllAdminSessions();
    mainListener_.reset();
    adminListener_.reset();
    configuration_.reset();
}

std::unique_ptr<TEngineServerLink> CreateDataServer(const TServerSettings& settings) {
    TDataEngine* engine = DataEngine();
    // Without an engine there is nothing to serve, and the caller gets null.
    if (!engine) return nullptr;
    return std::make_unique<TDataServer>(*engine, settings);
}

bool TDataServer::UsesDefaultKey() const {
    return settings_.EncryptionPassword.empty() || settings_.EncryptionPassword == kDefaultPassword;
}

// Reports the port actually bound, not the configured one, and 0 while the listener is not active.
int TDataServer::MainPort() const { return mainListener_->Active() ? mainListener_->BoundPort() : 0; }

int TDataServer::AdminPort() const { return adminListener_->Active() ? adminListener_->BoundPort() : 0; }

// --- listeners ---

std::string TDataServer::ListenerText(bool admin, bool starting) const {
    const std::string& address = admin ? settings_.AdminAddress : settings_.MainAddress;
    int port = admin ? settings_.AdminPort : settings_.MainPort;
    std::string text =
        std::string(starting ? "Starting" : "Stopping") + (admin ? " admin server" : " server");
    if (address.empty()) return text + " on all addresses and port " + std::to_string(port);
    return text + " on address " + address + " and port " + std::to_string(port);
}

void TDataServer::EnsureTls() {
    // Both listeners come through here; the first start creates the context and later starts keep
    // it.
    if (!settings_.Tls || tls_) return;
    std::string certificate = settings_.TlsCertificateFile, key = settings_.TlsKeyFile;
    // True when exactly one of the two names is given. With both empty the server uses its own
    // pair beside the configuration file.
    if (certificate.empty() != key.empty())
        throw ETlsError("A TLS certificate needs its key, and a key its certificate");
    if (certificate.empty()) {
        const std::string folder = ExtractFilePath(ResolvePath(configuration_->FileName()));
        certificate = folder + "zid-server.crt";
        key = folder + "zid-server.key";
        // A pair is made only when one of the files is missing, so an existing certificate keeps
        // its fingerprint from one run to the next.
        if (!FileExists(certificate) || !FileExists(key)) {
            MakeSelfSignedCertificate(certificate, key,
                                      settings_.ServerName.empty() ? "zid-server" : settings_.ServerName);
            Log(lcInformation, leListenerStart,
                "Self-signed TLS certificate made: " + certificate + " and " + key);
        }
    }
    tls_ = TTlsContext::ForServer(certificate, key);
    tlsFingerprint_ = CertificateFileFingerprint(certificate);
    // The made-up salts of unknown users come from the secret key, so they
    // stay the same across restarts as real users' salts do: comparing the
    // salts of two runs tells nobody which users exist.
    std::ifstream keyFile(key, std::ios::binary);
    const std::string secret((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
    if (!secret.empty()) unknownUserKey_ = scram::HmacOf(scram::TKey{}, "unknown-user salts\n" + secret);
    Log(lcInformation, leListenerStart,
        "TLS certificate " + certificate + ", SHA-256 fingerprint " + tlsFingerprint_);
}

// Gives the same salt for the same name on each call while the key stays the same. The name is
// upper-cased first, so "guest" and "GUEST" share one, and the first 16 bytes of the keyed hash
// are used.
std::string TDataServer::UnknownUserSalt(const std::string& userName) const {
    const scram::TKey mac = scram::HmacOf(unknownUserKey_, UpperCase(userName));
    return std::string(mac.begin(), mac.begin() + 16);
}

// Settings are copied to the listener before SetActive, which starts it with them.
void TDataServer::StartListener(TTcpServer& listener, bool admin) {
    EnsureTls();
    listener.LocalHost = admin ? settings_.AdminAddress : settings_.MainAddress;
    listener.LocalPort = admin ? settings_.AdminPort : settings_.MainPort;
    listener.ThreadCacheSize = admin ? settings_.AdminThreadCacheSize : settings_.MainThreadCacheSize;
    // The listener calls this to make the thread object for a connection. The admin flag is
    // captured by value because the call comes after this method has returned.
    listener.OnGetThread = [this, admin](TTcpServer& l) -> std::unique_ptr<TServerClientThread> {
        if (admin) return std::make_unique<TAdminThread>(*this, l);
        return std::make_unique<TServerThread>(*this, l);
    };
    listener.SetActive(true);
}

void TDataServer::StartAdminServer() {
    Log(lcInformation, leListenerStart, ListenerText(true, true));
    try {
        StartListener(*adminListener_, true);
    } catch (const Exception& e) {
        Log(lcError, leListenerStart, "Internal error starting admin server [" + e.Message() + "]");
        throw;
    }
}

void TDataServer::StopAdminServer() {
    Log(lcInformation, leListenerStop, ListenerText(true, false));
    try {
        adminListener_->SetActive(false);
    } catch (const Exception& e) {
        Log(lcError, leListenerStop, "Internal error stopping admin server [" + e.Message() + "]");
        throw;
    }
}

void TDataServer::StartServer() {
    // A second start is a no-op, and the flag is cleared only once the listener is up, so a failed
    // bind leaves the server marked as stopped.
    if (!stopped_) return;
    Log(lcInformation, leListenerStart, ListenerText(false, true));
    try {
        // Sessions kept from an earlier run still carry the stop mark that StopServer set; it is
        // lifted before clients can reconnect to them.
        StopSessionWork(false);
        StartListener(*mainListener_, false);
        startTime_ = Clock();
        stopped_ = false;
        engine_.DoServerStart();
    } catch (const Exception& e) {
        Log(lcError, leListenerStart, "Internal error starting server [" + e.Message() + "]");
        throw;
    }
}

void TDataServer::StopServer() {
    if (stopped_) return;
    Log(lcInformation, leListenerStop, ListenerText(false, false));
    try {
        // Set before the slow part, so that GetUptime reports -1 and a second call returns at once
        // while statements are still ending.
        stopped_ = true;
        // Running statements end first, or the listener would wait for them.
        StopSessionWork(true);
        mainListener_->SetActive(false);
        engine_.DoServerStop();
    } catch (const Exception& e) {
        Log(lcError, leListenerStop, "Internal error stopping server [" + e.Message() + "]");
        throw;
    }
}

// Marks the engine session of each data session to stop or resume its work. The cast holds because
// only AddSession fills this list, with TServerSession objects.
void TDataServer::StopSessionWork(bool stop) {
    std::lock_guard<TOsCriticalSection> guard(sessionLock_);
    for (const auto& s : sessions_.Items) {
        TDataSession* engineSession = static_cast<TServerSession&>(*s).EngineSession;
        if (!engineSession) continue;
        if (stop)
            engineSession->WorkStop.Stop(TStopReason::ServerStopping);
        else
            engineSession->WorkStop.Resume();
    }
}

// --- log ---

void TDataServer::Log(uint8_t category, uint8_t event, uint32_t session, uint32_t threadId,
                      uint16_t requestCode, const std::string& userName, bool encrypted,
                      const std::string& clientAddress, int64_t clientVersion, const std::string& message) {
    // One lock covers writing, counting and reading the log, so the engine's log hooks run one at
    // a time. The time is taken under it too, which makes the order of the stamps follow the order
    // of writing.
    std::lock_guard<TOsCriticalSection> guard(logLock_);
    TLogEntry entry;
    entry.Time = Clock();
    entry.Category = category;
    entry.Event = event;
    entry.Message = message;
    entry.ServerVersion = ServerVersion;
    entry.ClientVersion = clientVersion;
    entry.ClientAddress = clientAddress;
    entry.Encrypted = encrypted;
    entry.UserName = userName;
    entry.RequestCode = requestCode;
    entry.RequestName = engine_.GetRequestName(requestCode);
    entry.ThreadId = threadId;
    entry.SessionHandle = session;
    TLogRecord record;
    EncodeLogRecord(entry, record);
    engine_.DoServerLogEvent(record);
}

void TDataServer::Log(uint8_t category, uint8_t event, const std::string& message) {
    // For messages of the server itself: session, thread, request and client fields are left zero
    // or empty.
    Log(category, event, 0, 0, 0, std::string(), false, std::string(), 0, message);
}

int32_t TDataServer::GetLogCount() {
    std::lock_guard<TOsCriticalSection> guard(logLock_);
    return engine_.DoServerLogCount();
}

void TDataServer::GetLogRecord(int32_t number, TLogRecord& record) {
    std::lock_guard<TOsCriticalSection> guard(logLock_);
    // Cleared first, so that the caller sees zeros and not old content where the engine writes
    // nothing.
    record.fill(0);
    engine_.DoServerLogRecord(number, record);
}

// --- the request memory budget ---

bool TDataServer::ReserveMemory(uint64_t bytes) {
    // Lock-free reservation: when another thread changes the total in between, the exchange fails,
    // reloads the held amount and the limit is tested again. With a limit of 100 and 60 held, a
    // request for 40 fits and one for 50 is refused.
    uint64_t held = memoryInUse_.load();
    do {
        if (held + bytes > MemoryLimits.TotalBytes) return false;
    } while (!memoryInUse_.compare_exchange_weak(held, held + bytes));
    return true;
}

// Must be given the same amount as the matching reservation, since nothing here checks it.
void TDataServer::ReleaseMemory(uint64_t bytes) { memoryInUse_ -= bytes; }

// --- connections that have not logged in ---

bool TDataServer::AdmitPending(TBaseThread& thread) {
    std::lock_guard<std::mutex> guard(pendingLock_);
    const uint32_t now = TickCount();
    int fromAddress = 0;
    for (const TPending& p : pending_) fromAddress += p.Address == thread.ClientAddress;
    // When the address is at its own limit only its own connections may be displaced, so one busy
    // address cannot push out the others. When just the overall limit is reached, any address may
    // lose one.
    const bool addressFull = fromAddress >= PendingLimits.MaxPerAddress;
    if (addressFull || int(pending_.size()) >= PendingLimits.MaxConnections) {
        auto victim = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (addressFull && it->Address != thread.ClientAddress) continue;
            // A connection still in its grace time is left alone; among the rest the longest
            // waiting one is chosen. With a grace of 5000 ms and waits of 2000, 6000 and 9000, the
            // one at 9000 goes.
            if (TickSpan(it->Since, now) < PendingLimits.GraceMs) continue;
            if (victim == pending_.end() || TickSpan(it->Since, now) > TickSpan(victim->Since, now))
                victim = it;
        }
        // All candidates are still within their grace time, so the newcomer is refused.
        if (victim == pending_.end()) return false;
        // Evicted while the lock is held, so ReleasePending cannot take the entry away at the same
        // time. The entry goes at once to make room for the newcomer.
        victim->Thread->Evict();
        pending_.erase(victim);
    }
    pending_.push_back({&thread, thread.ClientAddress, now});
    return true;
}

void TDataServer::ReleasePending(TBaseThread& thread) {
    // Finding no entry is normal here: AdmitPending may already have removed it with an eviction.
    std::lock_guard<std::mutex> guard(pendingLock_);
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const TPending& p) { return p.Thread == &thread; }),
                   pending_.end());
}

int TDataServer::PendingConnections() {
    std::lock_guard<std::mutex> guard(pendingLock_);
    return int(pending_.size());
}

void TDataServer::ApplySweepInterval() {
    // Posted because the timer works on the main thread. The work can still be queued when the
    // destructor has dropped the timer, hence the test inside.
    dispatcher_.Post([this] {
        if (sweepTimer_)
            sweepTimer_->SetInterval(uint32_t(configuration_->GetSettings().SweepInterval) * 1000u);
    });
}

bool TDataServer::ReloadConfiguration() {
    // On failure nothing below runs, and the sweep timer keeps its interval.
    if (!configuration_->Reload()) {
        Log(lcError, leConfigurationFile,
            "Configuration file " + configuration_->FileName() + " could not be read, settings kept");
        return false;
    }
    // A newly read file may again hold old-style passwords or name another temporary directory, so
    // the steps of the constructor are repeated.
    configuration_->ConvertOldPasswords();
    configuration_->EnsureTempDirectory();
    if (sweepTimer_) sweepTimer_->SetInterval(uint32_t(configuration_->GetSettings().SweepInterval) * 1000u);
    Log(lcInformation, leConfigurationFile, "Configuration reloaded from " + configuration_->FileName());
    return true;
}

// --- status ---

TDateTime TDataServer::GetUtcDateTime() const { return UtcNow(); }

int64_t TDataServer::GetUptime() const {
    // Tells a stopped server from one that has been up for 0 seconds.
    if (stopped_) return -1;
    return SpanInSeconds(ToStamp(Clock()), ToStamp(startTime_));
}

double TDataServer::GetMemoryUsage() const {
    struct mallinfo2 info = mallinfo2();
    // Bytes in allocated heap blocks as megabytes: 52428800 gives 50.0. Blocks the allocator maps
    // separately are counted in another field of the structure.
    return double(info.uordblks) / 1024.0 / 1024.0;
}

// --- session events ---

void* TDataServer::DoSessionConnect(bool encrypted, const std::string& clientAddress) {
    // The hook lock makes the engine's session hooks run one at a time. The pointer returned here
    // is the user data that the later hooks receive.
    std::lock_guard<TOsCriticalSection> guard(hookLock_);
    return engine_.DoServerConnect(encrypted, clientAddress);
}

void TDataServer::DoSessionReconnect(bool encrypted, const std::string& clientAddress, void* userData) {
    std::lock_guard<TOsCriticalSection> guard(hookLock_);
    engine_.DoServerReconnect(encrypted, clientAddress, userData);
}

void TDataServer::DoSessionLogin(const std::string& userName, void* userData) {
    std::lock_guard<TOsCriticalSection> guard(hookLock_);
    engine_.DoServerLogin(userName, userData);
}

// The user data goes by reference, so the engine's logout hook can change the pointer.
void TDataServer::DoSessionLogout(void*& userData) {
    std::lock_guard<TOsCriticalSection> guard(hookLock_);
    engine_.DoServerLogout(userData);
}

void TDataServer::DoSessionDisconnect(void* userData, const std::string& lastClientAddress) {
    std::lock_guard<TOsCriticalSection> guard(hookLock_);
    engine_.DoServerDisconnect(userData, lastClientAddress);
}

void TDataServer::RunSessionEvent(TBaseSession& session, void (TBaseSession::*event)()) {
    // The pin is taken while the argument is built, so the session is already held when the
    // dispatcher receives the work.
    dispatcher_.Synchronize(SessionEventWork(&session, event));
}

// --- session bookkeeping ---

void TDataServer::BindEngineHooks(TServerSession& session, TServerThread& thread) {
    // The hooks hold a pointer to the connection's thread. A session that moves to another thread
    // must be bound again, which ReattachIn does through BindToServerThread.
    TDataSession* s = session.EngineSession;
    s->SetPasswordHook(&thread, &TServerThread::PasswordHook);
    s->SetDatabaseLookupHook(&thread, &TServerThread::DatabaseLookupHook);
    s->SetDatabaseRightsHook(&thread, &TServerThread::DatabaseRightsHook);
    s->SetAccessCheckHook(&thread, &TServerThread::AccessCheckHook);
}

namespace {

// A random nonzero handle that no session of the list has.
template <typename TList>
uint32_t DrawSessionHandle(const TList& list) {
    // The caller must hold the list's lock until the handle is stored, or two sessions could draw
    // the same one. Zero is skipped, and a handle already in the list is drawn again.
    std::random_device source;
    for (;;) {
        uint32_t handle = source();
        if (handle == 0) continue;
        bool taken = false;
        for (const auto& s : list) taken = taken || s->Handle() == handle;
        if (!taken) return handle;
    }
}

}  // namespace

// Creates a session, lists it and attaches the thread. The list owns the session; the pointer
// returned is only borrowed.
template <typename TSession, typename TThread>
TSession* TDataServer::AddTo(TSessionList& list, TThread& thread, bool dataSession) {
    auto owned = std::make_unique<TSession>(*this);
    TSession* session = owned.get();
    TDispatcher::TTicket ticket;
    {
        std::lock_guard<TOsCriticalSection> guard(dataSession ? sessionLock_ : adminLock_);
        session->SetHandle(DrawSessionHandle(list.Items));
        list.Items.push_back(std::move(owned));
        session->UserName.clear();
        // Decided at compile time, since an admin session has no engine session whose hooks could
        // be bound.
        if constexpr (std::is_same_v<TSession, TServerSession>)
            BindEngineHooks(*session, static_cast<TServerThread&>(thread));
        session->Attach(thread);
        session->OpenedEncrypted = thread.Encrypted;
        // Queued under the lock, so the session is pinned before a sweep can see it. Admin
        // sessions raise no connect event and their ticket stays empty.
        if (dataSession) ticket = dispatcher_.Queue(SessionEventWork(session, &TBaseSession::DoConnect));
    }
    // Waiting with the lock held could deadlock: the main thread has to run the event, but may be
    // in a sweep that wants the same lock.
    dispatcher_.Wait(ticket);
    return session;
}

TServerSession* TDataServer::AddSession(TServerThread& thread) {
    return AddTo<TServerSession>(sessions_, thread, true);
}

TAdminSession* TDataServer::AddAdminSession(TAdminThread& thread) {
    return AddTo<TAdminSession>(adminSessions_, thread, false);
}

namespace {

// The caller holds the list's lock, because the iterator is good only while the list does not
// change.
template <typename TList>
auto FindSession(TList& list, uint32_t handle) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->Handle() == handle) return it;
    return list.end();
}

}  // namespace

// Checks that a reconnecting client knows the secret of the session. A session without a secret
// passes only when legacy logins are allowed.
bool TDataServer::ProvesSession(const TBaseSession& session, const TBaseThread& thread) const {
    if (!session.HasSecret) return settings_.LegacyLogin;
    // The counter must exceed the last one accepted, so a proof works only once: after 5, another
    // 5 is refused and 6 goes on to the comparison.
    if (!thread.HasReconnectProof || thread.ReconnectCounter <= session.ReconnectCounter) return false;
    return loginproof::SameProof(
        loginproof::ReconnectProof(session.Secret, session.Handle(), thread.ReconnectCounter),
        thread.ReconnectProof);
}

// Gives a session that lost its connection to a new thread. With a false result, retry tells
// whether asking again may help; an unknown handle, another identity or a failed proof leaves it
// false.
bool TDataServer::ReattachIn(TSessionList& list, TBaseThread& thread, uint32_t handle, bool& retry,
                             bool dataSession) {
    retry = false;
    TDispatcher::TTicket ticket;
    TBaseSession* session;
    {
        std::lock_guard<TOsCriticalSection> guard(dataSession ? sessionLock_ : adminLock_);
        auto it = FindSession(list.Items, handle);
        if (it == list.Items.end()) return false;
        session = it->get();
        // Client identity, client thread and encryption must all match what the session was opened
        // with.
        if (!SameTextShort(session->ClientIdentity, thread.ClientIdentity) ||
            session->ClientThreadId != thread.ClientThreadId || session->OpenedEncrypted != thread.Encrypted)
            return false;
        if (!ProvesSession(*session, thread)) return false;
        if (session->Releasing) {
            retry = true;  // what it held is being given up: ask again shortly
            return false;
        }
        if (session->HeldLost) return false;
        // The old connection is still attached, perhaps not yet aware that its client has gone. It
        // is told to disconnect, and the client can take over once it has let go.
        if (session->Thread && session->Thread != &thread) {
            session->Thread->Disconnect();
            retry = true;
            return false;
        }
        // The engine session must point at the new thread before the session is attached and can
        // serve requests.
        if (dataSession) static_cast<TServerSession*>(session)->EngineSession->BindToServerThread(&thread);
        session->Attach(thread);
        // Stored only on success, so an attempt answered with retry does not use up its counter.
        session->ReconnectCounter = thread.ReconnectCounter;
        if (dataSession) ticket = dispatcher_.Queue(SessionEventWork(session, &TBaseSession::DoReconnect));
    }
    dispatcher_.Wait(ticket);
    return true;
}

bool TDataServer::ReattachSession(TServerThread& thread, uint32_t handle, bool& retry) {
    return ReattachIn(sessions_, thread, handle, retry, true);
}

bool TDataServer::ReattachAdminSession(TAdminThread& thread, uint32_t handle, bool& retry) {
    return ReattachIn(adminSessions_, thread, handle, retry, false);
}

// Takes the connection off a session. A logged-in session stays listed for a reconnect; one
// without a user name is freed.
bool TDataServer::DetachIn(TSessionList& list, uint32_t handle, bool dataSession) {
    std::unique_ptr<TBaseSession> freed;
    TDispatcher::TTicket ticket;
    uint32_t threadId = 0;
    TBaseSession* releasing = nullptr;
    {
        std::lock_guard<TOsCriticalSection> guard(dataSession ? sessionLock_ : adminLock_);
        auto it = FindSession(list.Items, handle);
        if (it == list.Items.end()) return false;
        TBaseSession* session = it->get();
        const bool hadThread = session->Thread != nullptr;
        // Read before Detach, which may clear the thread pointer; the id is needed later for the
        // log.
        if (hadThread) threadId = session->Thread->ThreadId();
        auto event = session->Detach();
        // A client whose connection is gone blocks nobody: what it held goes
        // now, unless a request of the session is still being served (an
        // administrator's detach), in which case the next sweep does it.
        // The release runs outside the list lock; the session stays pinned
        // and refuses a reconnect meanwhile.
        if (dataSession && event == TBaseSession::TDetachEvent::Disconnect && !session->Thread &&
            session->PendingEvents.load() == 0) {
            // This pin is separate from the one SessionEventWork takes below; ReleaseDeadSession
            // gives it back.
            ++session->PendingEvents;
            session->Releasing = true;
            releasing = session;
        }
        // A dead session counts towards the memory budget. The test on DeadCharge keeps a second
        // detach from charging it again.
        if (event == TBaseSession::TDetachEvent::Disconnect && !session->DeadCharge) {
            session->DeadCharge = MemoryLimits.DeadSessionBytes;
            ChargeMemory(session->DeadCharge);
        }
        // Nobody is logged in, so there is nothing to reconnect to. Taking the session out of the
        // list under the lock keeps others from finding it.
        if (session->UserName.empty()) {
            freed = std::move(*it);
            list.Items.erase(it);
        }
        if (dataSession && event != TBaseSession::TDetachEvent::None) {
            auto work = SessionEventWork(session, event == TBaseSession::TDetachEvent::Logout
                                                      ? &TBaseSession::DoLogout
                                                      : &TBaseSession::DoDisconnect);
            // With a connection the event goes to the main thread; without
            // one it runs right here.
            if (hadThread)
                ticket = dispatcher_.Queue(std::move(work));
            else
                ticket.OwnerWork = std::move(work);
        }
    }
    // Must come before FreeSession below, which waits for the pin held for this release.
    if (releasing) ReleaseDeadSession(*releasing, dataSession);
    try {
        dispatcher_.Wait(ticket);
    } catch (...) {}  // a failing event handler does not keep the session
    if (freed) {
        std::string user = freed->UserName, address = freed->LastAddress;
        // FreeSession takes over the raw pointer, so the strings were copied out beforehand.
        FreeSession(freed.release(), dataSession, user, address, threadId);
    }
    return true;
}

namespace {

// Releases what a session without a connection holds; the error text, empty
// when it went well.
std::string ReleaseHeldOf(TBaseSession& session) {
    // The error becomes text because callers must go on: one still has to unpin the session, and
    // the sweep holds the list lock and logs only later.
    try {
        session.ReleaseHeld();
    } catch (const std::exception& e) {
        return std::string("Internal error releasing a dead session's locks [") + e.what() + "]";
    }
    return std::string();
}

}  // namespace

// Finishes a release begun by DetachIn. The caller holds no list lock, since releasing can take
// time and the lock is needed here to clear the flag.
void TDataServer::ReleaseDeadSession(TBaseSession& session, bool dataSession) {
    const std::string failure = ReleaseHeldOf(session);
    {
        std::lock_guard<TOsCriticalSection> guard(dataSession ? sessionLock_ : adminLock_);
        session.Releasing = false;
    }
    // Read before the count drops, because the session may not be touched afterwards. The
    // dispatcher is woken only when FreeSession waits for this pin.
    const bool freeWaiting = session.FreeWaiting.load();
    --session.PendingEvents;  // the session may be gone from here on
    if (freeWaiting) dispatcher_.Wake();
    if (!failure.empty()) Log(lcError, leConnectionClosed, failure);
    // The cursors and tables of the session went: their memory goes back to
    // the system, not only to the allocator's free lists.
    ReturnFreeMemory();
}

std::string TDataServer::ReleaseIdleSession(TBaseSession& session) {
    // A session in use is skipped with an empty text, the same answer as a release that went well.
    if (session.Thread || session.PendingEvents.load() > 0) return std::string();
    return ReleaseHeldOf(session);
}

bool TDataServer::DetachSession(uint32_t handle) { return DetachIn(sessions_, handle, true); }

bool TDataServer::DetachAdminSession(uint32_t handle) { return DetachIn(adminSessions_, handle, false); }

// Ends a session for good, whether or not it has a connection.
bool TDataServer::RemoveIn(TSessionList& list, uint32_t handle, bool dataSession) {
    std::unique_ptr<TBaseSession> freed;
    TDispatcher::TTicket ticket;
    std::string user, address;
    uint32_t threadId = 0;
    {
        std::lock_guard<TOsCriticalSection> guard(dataSession ? sessionLock_ : adminLock_);
        auto it = FindSession(list.Items, handle);
        if (it == list.Items.end()) return false;
        TBaseSession* session = it->get();
        // Name and address are copied for the log before the name is cleared. Clearing it ahead of
        // Detach makes the session count as logged out.
        user = session->UserName;
        address = session->LastAddress;
        session->UserName.clear();
        const bool hadThread = session->Thread != nullptr;
        if (hadThread) threadId = session->Thread->ThreadId();
        session->Detach();
        // From here on only this call owns the session, so no lookup, sweep or reconnect can reach
        // it.
        freed = std::move(*it);
        list.Items.erase(it);
        if (dataSession) {
            // The result of Detach is not used: a removal runs the logout event in each case.
            auto work = SessionEventWork(session, &TBaseSession::DoLogout);
            if (hadThread)
                ticket = dispatcher_.Queue(std::move(work));
            else
                ticket.OwnerWork = std::move(work);
        }
    }
    try {
        dispatcher_.Wait(ticket);
    } catch (...) {}
    FreeSession(freed.release(), dataSession, user, address, threadId);
    return true;
}

bool TDataServer::RemoveSession(uint32_t handle) { return RemoveIn(sessions_, handle, true); }

bool TDataServer::RemoveAdminSession(uint32_t handle) { return RemoveIn(adminSessions_, handle, false); }

// Destroys a session that has already left its list, and takes ownership of the pointer. Callers
// hold no list lock, as the wait can be long.
void TDataServer::FreeSession(TBaseSession* session, bool dataSession, const std::string& userName,
                              const std::string& lastAddress, uint32_t threadId) {
    std::unique_ptr<TBaseSession> owned(session);
    // Events of the session still on their way to the main thread run first,
    // and a request its connection is still serving ends first.
    owned->FreeWaiting = true;
    while (!dispatcher_.WaitUntil([&] { return owned->PendingEvents.load() == 0; }, 60000)) {}
    uint32_t handle = owned->Handle();
    try {
        owned->Close();
    } catch (const std::exception& e) {
        // The session is out of the list, so the failure is only logged, with the details the
        // caller saved; the object is destroyed all the same.
        Log(lcError, leConnectionClosed, handle, threadId, 0, userName, false, lastAddress, 0,
            std::string(dataSession ? "Internal error removing session ["
                                    : "Internal error removing admin session [") +
                e.what() + "]");
    }
}

void TDataServer::FreeAllIn(TSessionList& list) {
    std::vector<std::unique_ptr<TBaseSession>> all;
    {
        std::lock_guard<TOsCriticalSection> guard(&list == &sessions_ ? sessionLock_ : adminLock_);
        // The list is emptied in one step under its lock, and the sessions are closed outside it,
        // newest first.
        all.swap(list.Items);
    }
    while (!all.empty()) {
        try {
            // One session that fails to close must not keep the others from being closed.
            all.back()->Close();
        } catch (...) {}
        all.pop_back();
    }
}

void TDataServer::FreeAllSessions() { FreeAllIn(sessions_); }

void TDataServer::FreeAllAdminSessions() { FreeAllIn(adminSessions_); }

int TDataServer::GetSessionCount() {
    std::lock_guard<TOsCriticalSection> guard(sessionLock_);
    return int(sessions_.Items.size());
}

int TDataServer::GetAdminSessionCount() {
    std::lock_guard<TOsCriticalSection> guard(adminLock_);
    return int(adminSessions_.Items.size());
}

int TDataServer::GetConnectedSessionCount() {
    if (!mainListener_->Active()) return 0;
    std::lock_guard<TOsCriticalSection> guard(sessionLock_);
    return ConnectedSessionsLocked();
}

int TDataServer::ConnectedSessionsLocked() const {
    // The caller already holds the session lock.
    int n = 0;
    for (const auto& s : sessions_.Items)
        if (s->Thread) ++n;
    return n;
}

bool TDataServer::CanAcceptConnection() {
    // Counts only connected sessions with a user name, so clients still logging in take no place.
    // This is an early check: the count can change before the login, and TakeLoginSlot decides.
    int connected = 0;
    {
        std::lock_guard<TOsCriticalSection> guard(sessionLock_);
        if (mainListener_->Active())
            for (const auto& s : sessions_.Items) connected += s->Thread && !s->UserName.empty();
    }
    return connected < int(configuration_->GetSettings().MaxConnections);
}

bool TDataServer::TakeLoginSlot(TBaseThread& thread, const std::string& userName) {
    const int most = int(configuration_->GetSettings().MaxConnections);
    // Counting and setting the name happen under one lock, so two logins at the same moment cannot
    // both take the last place.
    std::lock_guard<TOsCriticalSection> guard(sessionLock_);
    TBaseSession* own = thread.Session.load();
    int loggedIn = 0;
    // The thread's own session is left out, so a second login on it does not count against itself.
    // With a limit of 10, nine others let it in and ten do not.
    for (const auto& s : sessions_.Items) loggedIn += s.get() != own && s->Thread && !s->UserName.empty();
    if (loggedIn >= most || !own) return false;
    own->UserName = userName;
    return true;
}

bool TDataServer::GetSessionInfo(int number, TSessionInfo& info) {
    std::lock_guard<TOsCriticalSection> guard(sessionLock_);
    // Numbers run from 1 to the list size. They are places in the list and shift when an earlier
    // session goes, so a caller walking the list may get false before its expected end.
    if (number < 1 || number > int(sessions_.Items.size())) return false;
    const TBaseSession& s = *sessions_.Items[size_t(number - 1)];
    info.Handle = s.Handle();
    info.Created = s.Created;
    info.LastActivity = s.LastActivity;
    info.UserName = s.UserName;
    info.CurrentAddress = s.CurrentAddress;
    info.Encrypted = s.Encrypted;
    info.LastAddress = s.LastAddress;
    return true;
}

TServerSession* TDataServer::FindDataSession(uint32_t handle) {
    // The lock covers only the search. The pointer stays good just as long as the session is not
    // removed, which the caller has to see to.
    std::lock_guard<TOsCriticalSection> guard(sessionLock_);
    auto it = FindSession(sessions_.Items, handle);
    return it == sessions_.Items.end() ? nullptr : static_cast<TServerSession*>(it->get());
}

// --- the dead-session sweep ---

void TDataServer::SweepDeadSessions() {
    // Stopped during the sweep, so that it cannot start again on top of itself; the end restarts
    // it with the interval then configured.
    if (sweepTimer_) sweepTimer_->SetEnabled(false);
    std::vector<std::unique_ptr<TBaseSession>> removed;
    std::vector<std::string> failures;
    {
        std::lock_guard<TOsCriticalSection> guard(sessionLock_);
        const TConfigSettings settings = configuration_->GetSettings();
        const TTimeStamp now = ToStamp(Clock());
        int kept = 0;
        // One pass in creation order: the oldest dead sessions within the
        // limit stay, expired ones and younger ones beyond the limit go.
        for (auto it = sessions_.Items.begin(); it != sessions_.Items.end();) {
            TBaseSession& s = **it;
            // Connected or pinned sessions are passed over and do not count towards the limit.
            if (s.Thread || s.PendingEvents.load() > 0) {
                ++it;
                continue;
            }
            // What a dead session holds is released even if the session itself stays. Errors are
            // collected, since logging waits until the lock is free.
            const std::string failure = ReleaseIdleSession(s);
            if (!failure.empty()) failures.push_back(failure);
            // An expiry of 0 turns expiry off, leaving only the limit on the number of dead
            // sessions.
            bool expired = settings.DeadSessionExpiry > 0 &&
                           SpanInSeconds(now, ToStamp(s.LastActivity)) > int64_t(settings.DeadSessionExpiry);
            // With a limit of 2 and three unexpired dead sessions, the two oldest stay and the
            // youngest goes. Expired ones do not use up the limit.
            if (!expired && kept < int(settings.DeadSessionLimit)) {
                ++kept;
                ++it;
                continue;
            }
            removed.push_back(std::move(*it));
            it = sessions_.Items.erase(it);
        }
    }
    for (const std::string& failure : failures) Log(lcError, leDeadSessionRemoved, failure);
    // Logout hooks and closing run after the lock is released, on sessions that nobody else can
    // find any more.
    for (auto& s : removed) {
        std::string user = s->UserName, address = s->LastAddress;
        uint32_t handle = s->Handle();
        // Caught for each session, so that one failure does not stop the rest of the removals.
        try {
            s->DoLogout();
            s->Close();
            Log(lcWarning, leDeadSessionRemoved, handle, 0, 0, user, false, address, 0,
                "Dead session removed");
        } catch (const std::exception& e) {
            Log(lcError, leDeadSessionRemoved, handle, 0, 0, user, false, address, 0,
                std::string("Internal error removing dead session [") + e.what() + "]");
        }
        s.reset();
    }
    if (sweepTimer_) {
        sweepTimer_->SetInterval(uint32_t(configuration_->GetSettings().SweepInterval) * 1000u);
        sweepTimer_->SetEnabled(true);
    }
}

// --- scheduled events ---

void TDataServer::CheckScheduledEvents() {
    // The check does not overlap itself: the timer is off until all names have been looked at.
    if (eventTimer_) eventTimer_->SetEnabled(false);
    std::vector<std::string> names;
    configuration_->GetEventNames(names);
    // One time for the whole pass, so all events are judged at the same moment.
    const TDateTime now = Clock();
    for (const std::string& name : names) {
        TConfigEvent event;
        // An event may have been deleted since the names were listed, and one still running is not
        // started a second time.
        if (!configuration_->GetEvent(name, event) || event.Running) continue;
        if (IsScheduledEventDue(event, now)) StartScheduledEvent(name);
    }
    if (eventTimer_) eventTimer_->SetEnabled(true);
}

void TDataServer::StartScheduledEvent(const std::string& name) {
    // Marked running before the thread starts, so that no second check
    // starts it again meanwhile.
    configuration_->SetEventRunning(name, true);
    // Raised before the thread exists, so the destructor cannot see zero while a thread is about
    // to start.
    ++runningEvents_;
    // The dispatcher is captured by its own reference because it is needed after the count drops,
    // when the server object can no longer be used.
    std::thread([this, name, &dispatcher = dispatcher_] {
        LowerCurrentThreadPriority();
        try {
            Log(lcInformation, leScheduledEvent, "Scheduled event " + name + " started");
            try {
                bool completed = false;
                engine_.DoServerScheduledEvent(name, completed);
                if (completed) {
                    // The last run is stored only on completion. An event that failed or did not
                    // complete keeps its old value and can be due again at the next check.
                    configuration_->SetEventLastRun(name, Clock());
                    Log(lcInformation, leScheduledEvent, "Scheduled event " + name + " completed");
                } else {
                    Log(lcWarning, leScheduledEvent, "Scheduled event " + name + " did not complete");
                }
            } catch (const std::exception& e) {
                Log(lcError, leScheduledEvent, "Scheduled event " + name + " error [" + e.what() + "]");
            }
        } catch (...) {}
        // Must come before the count drops, as the destructor frees the configuration once the
        // count is zero.
        configuration_->SetEventRunning(name, false);
        --runningEvents_;  // the server may be gone from here on
        // Wakes the destructor if it is waiting for the last event thread.
        dispatcher.Wake();
    }).detach();
}
