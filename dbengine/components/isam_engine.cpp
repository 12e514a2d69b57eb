/*
 * Wraps the engine core in one shared, counted component that carries its settings, its callbacks
 * and its list of sessions. Table settings go straight to the core, while server settings collect
 * in server_ and reach it only when SetActive(true) passes a copy to Activate; both kinds are
 * refused while the engine is active. Callbacks from the core come back through hooks that carry
 * this object as user data and forward to the assigned events. Deactivation closes the sessions
 * before the core, and the destructor then frees the sessions, clears the hooks and releases the
 * core, in that order.
 */
#include "dbengine/components/isam_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dbengine/components/custom_function_result.h"
#include "dbengine/components/isam_session.h"
#include "dbengine/core/component_messages.h"
#include "dbengine/core/data_session.h"
#include "platform/base/string_utils.h"
#include "platform/data/db_errors.h"

namespace {

// Held while the shared engine is created or a reference is given up, so that pointer and count
// change together.
std::mutex gInstanceLock;
TIsamEngine* gEngine = nullptr;
int gInstanceCount = 0;

// "dat" becomes ".dat", ".dat" stays as it is, and an empty value becomes a lone ".".
std::string WithDot(const std::string& value) {
    if (!value.empty() && value[0] == '.') return value;
    return "." + value;
}

std::string Short(const std::string& text) { return text.substr(0, 255); }

}  // namespace

// A function-local static is created on first use and its initialization is thread-safe, so the
// lock is ready however early it is called. It is a different lock from sessionsLock_, which
// protects the session list.
TOsCriticalSection& TIsamEngine::SessionLock() {
    static TOsCriticalSection lock;
    return lock;
}

// Hands out the same engine up to two times and raises on a third request while both are held.
// Each successful call needs its own FreeInstance. The count goes up only after construction, so a
// constructor that throws leaves it unchanged.
TIsamEngine* TIsamEngine::NewInstance() {
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (gInstanceCount >= 2) DatabaseError(ComponentMessage(cmEngineExists));
    if (!gEngine) gEngine = new TIsamEngine();
    ++gInstanceCount;
    return gEngine;
}

// Ignores null, a pointer that is not the current engine, and calls beyond the count. With two
// references the first call only lowers the count, and the second destroys the engine.
void TIsamEngine::FreeInstance(TIsamEngine* engine) {
    TIsamEngine* doomed = nullptr;
    {
        std::lock_guard<std::mutex> guard(gInstanceLock);
        if (!engine || engine != gEngine || gInstanceCount == 0) return;
        if (--gInstanceCount == 0) {
            doomed = gEngine;
            gEngine = nullptr;
        }
    }
    // Runs outside the lock because the destructor closes sessions and can call event handlers;
    // std::mutex is not recursive, so a handler that came back to NewInstance would block. gEngine
    // is already null by now, so Instance() returns null during the teardown.
    delete doomed;
}

// Gives null before the first NewInstance and after the last FreeInstance. It does not add a
// reference, so the pointer is good only while someone else holds one.
TIsamEngine* TIsamEngine::Instance() { return gEngine; }

// core_ has to be set first, since the session factory, the current session and the server hooks
// all go through it. The values put in server_ are only defaults and have no effect on the core
// until activation.
TIsamEngine::TIsamEngine() : TComponent(nullptr) {
    core_ = CreateEngineObject();
    core_->SetSessionFactory(&DataSessionFactory());
    defaultEngineSession_ = core_->GetCurrentSession();
    server_.ServerName = "ISAMSRV";
    server_.ServerDescription = "ISAM Database Server";
    server_.MainPort = 12005;
    server_.MainThreadCacheSize = 10;
    server_.AdminPort = 12006;
    server_.AdminThreadCacheSize = 1;
    server_.EncryptionPassword = "quorbinthal";
    server_.ConfigFileName = "isamsrv.scf";
    server_.ConfigPassword = "quorbinthal";
    InstallServerAdapters();
}

TIsamEngine::~TIsamEngine() {
    Destroying();
    // An exception leaving a destructor would end the program, so a failed deactivation is
    // swallowed and the cleanup below still runs.
    try {
        SetActive(false);
    } catch (...) {
        // The engine goes in any case.
    }
    // Sessions go while the core still exists. The hooks are emptied after that, because they hold
    // a pointer to this object that must not be used once it is gone.
    FreeSessions();
    core_->Hooks = THooks();
    FreeEngineObject();
}

// --- activation ---

void TIsamEngine::CheckInactive() const {
    if (Active() && !ComponentState().Contains(csReading)) DatabaseError(ComponentMessage(cmEngineActive));
}

void TIsamEngine::SetActive(bool value) {
    if (ComponentState().Contains(csReading)) {
        streamedActive_ = value;
        return;
    }
    // Makes repeated calls harmless: activating twice does not start the servers again.
    if (value == Active()) return;
    if (value) {
        // Works on a copy, so the cut to 255 characters affects only what the core receives. A
        // description of 300 characters stays whole in server_ and reaches the core as its first
        // 255.
        TServerSettings s = server_;
        for (std::string* text : {&s.ServerName, &s.ServerDescription, &s.MainAddress, &s.AdminAddress,
                                  &s.EncryptionPassword, &s.ConfigFileName, &s.ConfigPassword})
            *text = Short(*text);
        core_->Activate(s);
        // Set only after Activate has returned, so a failed activation leaves handle_ as it was.
        handle_ = core_;
        // The two listeners start only in server mode and only once the core is active.
        if (engineType_ == etServer) {
            core_->StartAdminServer();
            core_->StartMainServer();
        }
    } else {
        // Sessions are closed first, while the core they work with is still running. If one of
        // them raises, the core stays active and handle_ is kept.
        DeactivateSessions();
        core_->Deactivate();
        handle_ = nullptr;
    }
}

// Carries out the activation that SetActive put off during reading. It has an effect only once
// csReading is gone; before that, SetActive would just store the flag again.
void TIsamEngine::Loaded() {
    TComponent::Loaded();
    if (streamedActive_) SetActive(true);
}

// --- settings ---

void TIsamEngine::SetEngineType(TEngineType value) {
    CheckInactive();
    engineType_ = value;
    core_->ServerMode = value == etServer;
}

std::string TIsamEngine::EngineSignature() const { return core_->EngineSignature(); }

void TIsamEngine::SetEngineSignature(const std::string& value) {
    CheckInactive();
    // The comparison ignores case, so a signature that differs only in case is not passed on.
    if (!SameText(value, core_->EngineSignature())) core_->SetEngineSignature(value);
}

void TIsamEngine::SetLargeFileSupport(bool value) {
    CheckInactive();
    core_->LargeFileSupport = value;
}

// Raises a value below the minimum to that minimum instead of refusing it, and sets no upper
// limit. SetMaxTableDataBufferSize(4096) stores 8192. The Name argument is both the end of the
// setter's name and the member of the core, so the two must be spelled alike.
#define ZID_CLAMPED_SETTER(Name, Minimum)                                                                    \
    void TIsamEngine::Set##Name(int32_t value) {                                                             \
        CheckInactive();                                                                                     \
        core_->Name = value < Minimum ? Minimum : value;                                                     \
    }
ZID_CLAMPED_SETTER(MaxTableDataBufferSize, 8192)
ZID_CLAMPED_SETTER(MaxTableDataBufferCount, 16)
ZID_CLAMPED_SETTER(MaxTableIndexBufferSize, 32768)
ZID_CLAMPED_SETTER(MaxTableIndexBufferCount, 8)
ZID_CLAMPED_SETTER(MaxTableBlobBufferSize, 8192)
ZID_CLAMPED_SETTER(MaxTableBlobBufferCount, 32)
#undef ZID_CLAMPED_SETTER

namespace {

// Extension and SetExtension use a TExtension value as the index, so the entries must stay in the
// order of that enumeration. A new extension needs an entry at the matching place.
std::string TDataEngine::*const kExtensions[] = {
    &TDataEngine::TableDataExtension,        &TDataEngine::TableIndexExtension,
    &TDataEngine::TableBlobExtension,        &TDataEngine::TableDataBackupExtension,
    &TDataEngine::TableIndexBackupExtension, &TDataEngine::TableBlobBackupExtension,
    &TDataEngine::TableDataUpgradeExtension, &TDataEngine::TableIndexUpgradeExtension,
    &TDataEngine::TableBlobUpgradeExtension,
};

}  // namespace

std::string TIsamEngine::Extension(TExtension which) const { return core_->*kExtensions[which]; }

void TIsamEngine::SetExtension(TExtension which, const std::string& value) {
    CheckInactive();
    core_->*kExtensions[which] = WithDot(value);
}

// A value above 100 is dropped without an error and the old one stays, unlike the buffer setters,
// which adjust what they are given.
void TIsamEngine::SetTableFilterIndexThreshhold(uint8_t value) {
    CheckInactive();
    if (value <= 100) core_->TableFilterIndexThreshhold = value;
}

void TIsamEngine::SetTableFilterScanThreshhold(uint8_t value) {
    CheckInactive();
    if (value <= 100) core_->TableFilterScanThreshhold = value;
}

// Whatever is neither lkRead nor lkWrite counts as a transaction lock. SetLockWaitTime and the
// retry pair repeat the same choice, so a new kind has to be added to all four.
uint16_t TIsamEngine::LockWaitTime(TLockKind kind) const {
    return kind == lkRead    ? core_->TableReadLockWaitTime
           : kind == lkWrite ? core_->TableWriteLockWaitTime
                             : core_->TableTransLockWaitTime;
}

// The conditional expression names the member itself, not a copy of it, which is why it can stand
// on the left of the assignment.
void TIsamEngine::SetLockWaitTime(TLockKind kind, uint16_t value) {
    CheckInactive();
    (kind == lkRead    ? core_->TableReadLockWaitTime
     : kind == lkWrite ? core_->TableWriteLockWaitTime
                       : core_->TableTransLockWaitTime) = value;
}

uint16_t TIsamEngine::LockRetryCount(TLockKind kind) const {
    return kind == lkRead    ? core_->TableReadLockRetryCount
           : kind == lkWrite ? core_->TableWriteLockRetryCount
                             : core_->TableTransLockRetryCount;
}

void TIsamEngine::SetLockRetryCount(TLockKind kind, uint16_t value) {
    CheckInactive();
    (kind == lkRead    ? core_->TableReadLockRetryCount
     : kind == lkWrite ? core_->TableWriteLockRetryCount
                       : core_->TableTransLockRetryCount) = value;
}

// These setters write only to server_, so a new value takes effect with the next activation. Name
// and Field are separate arguments because some members lack the "Server" prefix of their setter,
// as with ServerMainPort and MainPort.
#define ZID_SERVER_SETTER(Name, Type, Field)                                                                 \
    void TIsamEngine::Set##Name(Type v) {                                                                    \
        CheckInactive();                                                                                     \
        server_.Field = v;                                                                                   \
    }
ZID_SERVER_SETTER(ServerName, const std::string&, ServerName)
ZID_SERVER_SETTER(ServerDescription, const std::string&, ServerDescription)
ZID_SERVER_SETTER(ServerMainAddress, const std::string&, MainAddress)
ZID_SERVER_SETTER(ServerMainPort, int32_t, MainPort)
ZID_SERVER_SETTER(ServerMainThreadCacheSize, int32_t, MainThreadCacheSize)
ZID_SERVER_SETTER(ServerAdminAddress, const std::string&, AdminAddress)
ZID_SERVER_SETTER(ServerAdminPort, int32_t, AdminPort)
ZID_SERVER_SETTER(ServerAdminThreadCacheSize, int32_t, AdminThreadCacheSize)
ZID_SERVER_SETTER(ServerEncryptedOnly, bool, EncryptedOnly)
ZID_SERVER_SETTER(ServerEncryptionPassword, const std::string&, EncryptionPassword)
ZID_SERVER_SETTER(ServerConfigFileName, const std::string&, ConfigFileName)
ZID_SERVER_SETTER(ServerConfigPassword, const std::string&, ConfigPassword)
#undef ZID_SERVER_SETTER

// --- hooks ---

namespace {

// Valid only because each hook below is registered with this as its user data; with another
// pointer the cast would go wrong unnoticed.
TIsamEngine* Self(void* userData) { return static_cast<TIsamEngine*>(userData); }

}  // namespace

// The handler is stored before the hook is installed, so the hook finds it in place. An empty
// handler installs null, so the core sees no hook instead of one that calls nothing. The unary
// plus turns the lambda into a plain function pointer, which the conditional needs to find a
// common type with nullptr. The other SetOn setters follow the same pattern, and none of them
// requires an inactive engine.
void TIsamEngine::SetOnCryptoInit(TCryptoInitEvent e) {
    onCryptoInit_ = std::move(e);
    core_->SetCryptoInitHook(
        this, !onCryptoInit_
                  ? nullptr
                  : +[](void* u, const uint8_t* key, uint32_t len, void*& out, uint32_t& outBytes) {
                        Self(u)->onCryptoInit_(Self(u), key, len, out, outBytes);
                    });
}

// The block arrives without a length, so the handler has to know the block size itself. It works
// directly on the given memory.
void TIsamEngine::SetOnEncryptBlock(TEncryptBlockEvent e) {
    onEncryptBlock_ = std::move(e);
    core_->SetEncryptBlockHook(
        this, !onEncryptBlock_ ? nullptr : +[](void* u, void* context, uint8_t* block) {
            Self(u)->onEncryptBlock_(Self(u), context, block);
        });
}

void TIsamEngine::SetOnDecryptBlock(TDecryptBlockEvent e) {
    onDecryptBlock_ = std::move(e);
    core_->SetDecryptBlockHook(
        this, !onDecryptBlock_ ? nullptr : +[](void* u, void* context, uint8_t* block) {
            Self(u)->onDecryptBlock_(Self(u), context, block);
        });
}

void TIsamEngine::SetOnCryptoReset(TCryptoResetEvent e) {
    onCryptoReset_ = std::move(e);
    core_->SetCryptoResetHook(
        this, !onCryptoReset_ ? nullptr
                              : +[](void* u, void* context) { Self(u)->onCryptoReset_(Self(u), context); });
}

// The handler returns its output through out and outBytes. This adapter neither copies nor frees
// that buffer.
void TIsamEngine::SetOnCompress(TCompressEvent e) {
    onCompress_ = std::move(e);
    core_->SetCompressHook(
        this, !onCompress_ ? nullptr
                           : +[](void* u, const uint8_t* in, uint32_t inBytes, uint8_t level, uint8_t*& out,
                                 uint32_t& outBytes) {
                                 Self(u)->onCompress_(Self(u), in, inBytes, level, out, outBytes);
                             });
}

void TIsamEngine::SetOnDecompress(TDecompressEvent e) {
    onDecompress_ = std::move(e);
    core_->SetDecompressHook(
        this, !onDecompress_
                  ? nullptr
                  : +[](void* u, const uint8_t* in, uint32_t inBytes, uint8_t*& out, uint32_t& outBytes) {
                        Self(u)->onDecompress_(Self(u), in, inBytes, out, outBytes);
                    });
}

// The text is passed by reference, so what the handler changes in it goes back to the caller of
// the hook.
void TIsamEngine::SetOnTextIndexFilter(TTextIndexFilterEvent e) {
    onTextIndexFilter_ = std::move(e);
    core_->SetTextIndexFilterHook(
        this, !onTextIndexFilter_
                  ? nullptr
                  : +[](void* u, const std::string& table, const std::string& field, std::string& text) {
                        Self(u)->onTextIndexFilter_(Self(u), table, field, text);
                    });
}

// The decision on a token is returned through include. The adapter does not preset it, so a
// handler that leaves it alone keeps the value the core passed in.
void TIsamEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent e) {
    onTextIndexTokenFilter_ = std::move(e);
    core_->SetTextIndexTokenFilterHook(
        this, !onTextIndexTokenFilter_
                  ? nullptr
                  : +[](void* u, const std::string& table, const std::string& field, const std::string& token,
                        bool& include) {
                        Self(u)->onTextIndexTokenFilter_(Self(u), table, field, token, include);
                    });
}

// The function's Variant result is turned into bytes of the requested type, then copied to a
// malloc buffer because the vector ends with the call. The buffer is not freed here; it passes to
// the receiver through resultBuffer.
void TIsamEngine::SetCustomFunctionCall(TCustomFunctionCall call) {
    customFunctionCall_ = std::move(call);
    core_->SetCustomFunctionHook(
        this, !customFunctionCall_
                  ? nullptr
                  : +[](void* u, const std::string& name, uint16_t argCount, const void* descs,
                        const void* values, uint8_t resultType, uint32_t& resultSize, void*& resultBuffer) {
                        Variant result;
                        Self(u)->customFunctionCall_(name, argCount, descs, values, result);
                        std::vector<uint8_t> value = CustomFunctionResultValue(result, resultType);
                        // Both outputs are cleared first and the size is filled in last. An empty
                        // value or a failed allocation therefore returns null with size 0, never a
                        // size without a buffer.
                        resultSize = 0;
                        resultBuffer = nullptr;
                        if (value.empty()) return;
                        resultBuffer = std::malloc(value.size());
                        if (!resultBuffer) return;
                        std::memcpy(resultBuffer, value.data(), value.size());
                        resultSize = uint32_t(value.size());
                    });
}

// Installed once by the constructor, unlike the hooks above. Each adapter looks at its event when
// it is called, so the On members can be assigned or cleared later without registering again.
void TIsamEngine::InstallServerAdapters() {
    core_->SetFunctionListHook(
        this, [](void* u, std::vector<std::unique_ptr<TCustomFunctionDecl>>& functions, int maxCount) {
            // The list is emptied even without a provider, so old declarations are not mistaken
            // for current ones.
            functions.clear();
            if (Self(u)->FunctionListProvider) Self(u)->FunctionListProvider(functions, maxCount);
        });
    core_->SetServerStartHook(this, [](void* u) {
        if (Self(u)->OnServerStart) Self(u)->OnServerStart(Self(u));
    });
    core_->SetServerStopHook(this, [](void* u) {
        if (Self(u)->OnServerStop) Self(u)->OnServerStop(Self(u));
    });
    core_->SetServerLogEventHook(this, [](void* u, const TLogRecord& record) {
        // The record arrives as const, so the handler gets a copy and its changes do not reach the
        // core.
        TLogRecord copy = record;
        if (Self(u)->OnServerLogEvent) Self(u)->OnServerLogEvent(Self(u), copy);
    });
    core_->SetServerLogCountHook(this, [](void* u, int32_t& count) {
        if (Self(u)->OnServerLogCount) Self(u)->OnServerLogCount(Self(u), count);
    });
    core_->SetServerLogRecordHook(this, [](void* u, int32_t n, TLogRecord& record) {
        if (Self(u)->OnServerLogRecord) Self(u)->OnServerLogRecord(Self(u), n, record);
    });
    // data is a reference here and in the logout hook, so the handler can store or replace its own
    // pointer. Reconnect, login and disconnect receive it by value and can only read it.
    core_->SetServerConnectHook(this, [](void* u, bool encrypted, const std::string& address, void*& data) {
        if (Self(u)->OnServerConnect) Self(u)->OnServerConnect(Self(u), encrypted, address, data);
    });
    core_->SetServerReconnectHook(this, [](void* u, bool encrypted, const std::string& address, void* data) {
        if (Self(u)->OnServerReconnect) Self(u)->OnServerReconnect(Self(u), encrypted, address, data);
    });
    core_->SetServerLoginHook(this, [](void* u, const std::string& user, void* data) {
        if (Self(u)->OnServerLogin) Self(u)->OnServerLogin(Self(u), user, data);
    });
    core_->SetServerLogoutHook(this, [](void* u, void*& data) {
        if (Self(u)->OnServerLogout) Self(u)->OnServerLogout(Self(u), data);
    });
    core_->SetServerDisconnectHook(this, [](void* u, void* data, const std::string& address) {
        if (Self(u)->OnServerDisconnect) Self(u)->OnServerDisconnect(Self(u), data, address);
    });
    core_->SetServerScheduledEventHook(this, [](void* u, const std::string& name, bool& completed) {
        if (Self(u)->OnServerScheduledEvent) Self(u)->OnServerScheduledEvent(Self(u), name, completed);
    });
    core_->SetServerProcedureHook(this, [](void* u, const std::string& sessionName, TDataSession* session,
                                           std::string&, std::string&, const std::string&,
                                           const std::string& procedureName) {
        TIsamEngine* engine = Self(u);
        if (!engine->OnServerProcedure) return;
        // A session component lent the server's engine session for the call.
        TIsamSession temporary(nullptr);
        // The temporary session lives on the stack and ends with this call, so a handler must not
        // keep the pointer it is given.
        temporary.Attach(sessionName, session);
        engine->OnServerProcedure(engine, &temporary, procedureName);
    });
}

// --- sessions ---

void TIsamEngine::RegisterSession(TIsamSession* session) {
    std::lock_guard<TOsCriticalSection> guard(sessionsLock_);
    sessions_.push_back(session);
    if (!firstRegistered_) {
        firstRegistered_ = true;
        defaultSession_ = session;
    }
}

void TIsamEngine::UnregisterSession(TIsamSession* session) {
    std::lock_guard<TOsCriticalSection> guard(sessionsLock_);
    auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it != sessions_.end()) sessions_.erase(it);
    if (defaultSession_ == session) defaultSession_ = nullptr;
}

// Returns a copy made under the lock, so callers can walk it while sessions come and go. The
// pointers are not kept alive by it.
std::vector<TIsamSession*> TIsamEngine::Sessions() const {
    std::lock_guard<TOsCriticalSection> guard(sessionsLock_);
    return sessions_;
}

// An empty name means the default session, which may be null. Other names are compared without
// regard to case, and the first match in order of registration wins.
TIsamSession* TIsamEngine::FindSession(const std::string& name) const {
    if (name.empty()) return defaultSession_;
    std::lock_guard<TOsCriticalSection> guard(sessionsLock_);
    for (TIsamSession* s : sessions_)
        if (SameText(s->SessionName(), name)) return s;
    return nullptr;
}

TIsamSession* TIsamEngine::GetSession(const std::string& name) const {
    TIsamSession* s = FindSession(name);
    if (!s) DatabaseError(ComponentMessage(cmInvalidSession, name));
    return s;
}

// Walks a copy from the newest session to the oldest, so sessionsLock_ is not held while SetActive
// runs.
void TIsamEngine::DeactivateSessions() {
    std::vector<TIsamSession*> list = Sessions();
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->SetActive(false);
}

// Fetches the list again in each round, because deleting one session can remove others too. The
// loop ends only if each deleted session takes itself off the list through UnregisterSession.
void TIsamEngine::FreeSessions() {
    for (;;) {
        std::vector<TIsamSession*> list = Sessions();
        if (list.empty()) return;
        delete list.back();
    }
}

// Gives the lowest free number, starting at 0. With 0, 1 and 2 taken and 1 released, the next call
// returns 1 and the one after it 3.
int TIsamEngine::TakeAutoSessionNumber() {
    std::lock_guard<TOsCriticalSection> guard(SessionLock());
    for (size_t i = 0; i < autoNumbers_.size(); ++i)
        if (!autoNumbers_[i]) {
            autoNumbers_[i] = true;
            return int(i);
        }
    autoNumbers_.push_back(true);
    return int(autoNumbers_.size()) - 1;
}

// Numbers that were never handed out are ignored. The slot is only marked free and the list does
// not shrink, so the other numbers keep their places.
void TIsamEngine::ReleaseAutoSessionNumber(int number) {
    std::lock_guard<TOsCriticalSection> guard(SessionLock());
    if (number >= 0 && number < int(autoNumbers_.size())) autoNumbers_[size_t(number)] = false;
}

// Null has two causes: there is no engine, or the engine has no default session. Callers have to
// test for it.
TIsamSession* GetDefaultSession() {
    TIsamEngine* engine = TIsamEngine::Instance();
    return engine ? engine->DefaultSession() : nullptr;
}

// Strings, bytes and GUIDs take 1 to 512, and BCD takes a scale of 0 to 32. For the remaining
// types the size must be exactly 0, so ftInteger with size 4 raises even though it names the width
// of an integer.
void CheckFieldSize(TFieldType type, int size) {
    bool ok;
    switch (type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftGuid: ok = size >= 1 && size <= 512; break;
    case ftBCD: ok = size >= 0 && size <= 32; break;
    default: ok = size == 0;
    }
    if (!ok) DatabaseError("Invalid field size");
}
