/*
 * Builds and runs the process-wide engine object: its lock offsets, signature digest, locale
 * catalogue, last-error record, custom functions, sessions and server hooks. CreateEngineObject
 * constructs it under a global lock, and the constructor fills the catalogue and the default
 * signature. A server factory and the server mode have to be set before Activate, which computes
 * the limits and makes the server that the two start methods then use. Errors pass through
 * RaiseError, which records them in shared state and throws. The Do... methods forward server
 * events to the hooks and fall back to neutral results when no hook applies.
 */
#include "dbengine/core/engine.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <optional>

#include "dbengine/core/collation.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/os_layer.h"
#include "platform/os/locale.h"
#include "platform/os/system.h"

namespace {

constexpr const char* kDefaultSignature = "UJXJPF_ZSV";
constexpr int32_t kWesternLocale = 0x0409;  // the order the locale names are listed in

TDataEngine* gEngine = nullptr;
// Held for the whole construction and destruction of the engine. It is not recursive, so neither
// the constructor nor the destructor may reach CreateEngineObject or FreeEngineObject.
std::mutex gEngineLock;

}  // namespace

TDataEngine::TDataEngine() {
    BuildLocaleCatalogue();
    SetEngineSignature(kDefaultSignature);
}

// The server and files go first, then the current session, while the engine's own members still
// exist. The session factory is not owned and must outlive the engine.
TDataEngine::~TDataEngine() {
    Deactivate();
    if (currentSession_ && sessionFactory_) sessionFactory_->FreeSession(currentSession_);
}

void TDataEngine::BuildLocaleCatalogue() {
    size_t count = 0;
    const TOsLocaleInfo* installed = OsInstalledLocales(count);
    for (size_t i = 0; i < count; ++i) {
        const TOsLocaleInfo& l = installed[i];
        auto id = static_cast<int32_t>(l.LocaleId);
        locales_.push_back(std::make_unique<TDataLocale>(this, id, l.Name, l.Code));
        // The low 16 bits of a locale id are the language id and the bits above select a sort
        // variant. For 0x0407 the primary language is 7 and the sublanguage 1, so a second entry
        // with sort 1, id 0x10407, is added next to the installed one.
        uint16_t language = static_cast<uint16_t>(id & 0xFFFF);
        if (PrimaryLanguageId(language) == 7 && SubLanguageId(language) == 1) {
            locales_.push_back(std::make_unique<TDataLocale>(this, MakeLocaleId(MakeLanguageId(7, 1), 1),
                                                             "German (German Phone Book)", "DEP"));
        }
    }
    // Tables of texts in UTF-8 (names of any script) collate by the
    // language-neutral Unicode order.
    locales_.push_back(std::make_unique<TDataLocale>(this, int32_t(UnicodeLocaleId), "Unicode", "UNI"));
    // Names are ordered under one fixed locale, so the list does not depend on the user's
    // settings. Entries that compare equal keep the order they were added in.
    std::stable_sort(locales_.begin(), locales_.end(), [](const auto& a, const auto& b) {
        return CompareLocaleStrings(kWesternLocale, a->Name.c_str(), b->Name.c_str(), false) < 0;
    });
    // Inserted after the sort so that it stays at index 0, which GetSortOrderTable uses as its
    // fallback.
    locales_.insert(locales_.begin(), std::make_unique<TDataLocale>(this, 0, "ANSI Standard", "ANSI"));
}

// --- activation ---

void TDataEngine::Activate(const TServerSettings& settings) {
    RandomSeedFromClock();
    if (LargeFileSupport) {
        MaxFileSize = 128000000000LL;
        MaxRecordCount = 1000000000;
        LockTop = RecordLockTop = 0x7FFFFFFFFFFFFFFFLL;
    } else {
        MaxFileSize = 4000000000LL;
        MaxRecordCount = 200000000;
        LockTop = RecordLockTop = 0xFFFFFFFFLL;
    }
    // The regions are laid out downwards from LockTop. Without large files LockTop is 4294967295,
    // so SlotTop is 4294901760, the read and write bases are 4294897664 and RecordLockBase is
    // 4094967295. These offsets all lie above MaxFileSize (4000000000), so locks on them do not
    // cover file data; a change to one limit must keep that true.
    LockRegionSize = 65535;
    TransLockSize = 4096;
    ReadRegionSize = 65535;
    WriteRegionSize = 65535;
    AllTablesWriteSize = 4096LL * 65535LL;
    SlotTop = LockTop - LockRegionSize;
    ReadRegionBase = WriteRegionBase = SlotTop - TransLockSize;
    RecordLockBase = RecordLockTop - static_cast<int64_t>(MaxRecordCount);
    MaxSemaphore = 1024;
    // An existing server is kept, so calling Activate again without Deactivate does not apply new
    // settings to it.
    if (ServerMode && !server_ && serverFactory_) server_ = serverFactory_(settings);
    active_ = true;
}

// Also run by the destructor, so it has to work on an engine that was never activated. The server
// is destroyed before the file catalogue is emptied.
void TDataEngine::Deactivate() {
    if (ServerMode) server_.reset();
    // A restarted engine starts with an empty catalogue: memory files are
    // gone; files still open are detached and freed by their last close.
    EngineFiles().FreeAll();
    active_ = false;
}

// Does nothing until Activate has made a server, so a call made too early is silently lost.
void TDataEngine::StartAdminServer() {
    if (ServerMode && server_) server_->StartAdminServer();
}

void TDataEngine::StartMainServer() {
    if (ServerMode && server_) server_->StartServer();
}

// --- signature ---

void TDataEngine::SetEngineSignature(const std::string& text) {
    // Text and digest change together; IsAcceptedSignatureDigest compares only the digest.
    engineSignature_ = text;
    MD5OfString(text, signatureDigest_.data());
}

bool TDataEngine::IsAcceptedSignatureDigest(const uint8_t digest[16]) const {
    if (MD5DigestEqual(digest, signatureDigest_.data())) return true;
    // The default signature stays accepted after SetEngineSignature has chosen another one, so its
    // digest is computed here apart from the stored one.
    uint8_t standard[16];
    MD5OfString(kDefaultSignature, standard);
    return MD5DigestEqual(digest, standard);
}

// --- locales ---

bool TDataEngine::IsLocaleName(const std::string& name) const {
    for (const auto& l : locales_)
        if (SameTextShort(l->Name, name)) return true;
    return false;
}

// Returns 0 both for an unknown name and for "ANSI Standard", whose id is 0; IsLocaleName tells
// the two apart.
int32_t TDataEngine::LocaleIdFromName(const std::string& name) const {
    for (const auto& l : locales_)
        if (SameTextShort(l->Name, name)) return l->LocaleId;
    return 0;
}

// SortOrder lists the byte values in collating order; it is not a table of ranks. If a locale puts
// byte 97 directly before byte 65, the table holds 97 followed by 65. For locale 0 entry i is
// simply i.
void TDataEngine::FillSortOrder(TDataLocale& locale) {
    // The ready flag is tested and set under the lock, so two threads asking for the same locale
    // do not both build its table.
    std::lock_guard<TOsCriticalSection> guard(sortOrderLock_);
    if (locale.SortOrderReady) return;
    std::array<uint8_t, 256> order;
    std::iota(order.begin(), order.end(), 0);
    if (locale.LocaleId != 0) {
        int32_t id = locale.LocaleId;
        // The stable sort leaves characters the locale treats as equal in byte order, which makes
        // the table deterministic.
        std::stable_sort(order.begin(), order.end(), [id](uint8_t a, uint8_t b) {
            return CompareCharsLocale(id, static_cast<char>(a), static_cast<char>(b)) < 0;
        });
    }
    locale.SortOrder = order;
    locale.SortOrderReady = true;
}

void TDataEngine::GetSortOrderTable(int32_t localeId, uint8_t table[256]) {
    // An id that is not in the catalogue gets entry 0, plain byte order, rather than an error.
    TDataLocale* chosen = locales_[0].get();
    for (const auto& l : locales_)
        if (l->LocaleId == localeId) {
            chosen = l.get();
            break;
        }
    FillSortOrder(*chosen);  // built once, under its lock; read-only afterwards
    std::copy(chosen->SortOrder.begin(), chosen->SortOrder.end(), table);
}

// --- errors ---

void TDataEngine::StoreError(uint16_t code, int32_t osError, const TErrorContext& context,
                             int32_t socketError) {
    // Takes no lock itself. RaiseError calls it with errorLock_ held; other callers can bracket it
    // with LockError and UnlockError.
    lastError_.ErrorCode = code;
    lastError_.OSError = osError;
    lastError_.Context = context;
    lastError_.SocketError = socketError;
}

void TDataEngine::ClearError() { lastError_ = TEngineErrorRecord(); }

// The context and OS error come from the last recorded error, so the text is coherent only when
// code belongs to that same error.
std::string TDataEngine::GetErrorMessage(uint16_t code) const {
    return FormatEngineErrorMessage(code, lastError_.Context, lastError_.OSError);
}

void TDataEngine::RaiseError(uint16_t code, const TErrorContext& context) {
    // Kept outside the locked block so the exception can be built from the shared record under the
    // lock and still exist once the lock is released.
    std::optional<EIsamEngineError> error;
    {
        std::lock_guard<TOsCriticalSection> guard(errorLock_);
        // Empties the record before context is copied into it, so context must not refer to
        // LastError().Context.
        ClearError();
        int32_t socketError = LastSocketError();
        StoreError(code, LastOsError(), context, socketError);
        error.emplace(lastError_.ErrorCode, lastError_.OSError, lastError_.SocketError, lastError_.Context);
    }
    throw *error;
}

void TDataEngine::RaiseError(uint16_t code, std::string_view serverAddress, std::string_view userName,
                             std::string_view databaseName, std::string_view tableName,
                             std::string_view fieldName, std::string_view indexName, std::string_view message,
                             std::string_view procedureName, std::string_view eventName) {
    TErrorContext c;
    c.ServerAddress = serverAddress;
    c.UserName = userName;
    c.DatabaseName = databaseName;
    c.TableName = tableName;
    c.FieldName = fieldName;
    c.IndexName = indexName;
    c.Message = message;
    c.ProcedureName = procedureName;
    c.EventName = eventName;
    RaiseError(code, c);
}

// --- custom functions ---

void TDataEngine::LoadCustomFunctions() {
    // Destroys the earlier declarations, so pointers obtained from FindCustomFunction are invalid
    // after a reload. Without a list hook the list stays empty.
    customFunctions_.clear();
    if (Hooks.FunctionList) {
        Hooks.FunctionList.Callback(Hooks.FunctionList.UserData, customFunctions_, MaxCustomFunctions);
        // The hook is told the maximum but fills the vector itself, so the limit is enforced again
        // here: of 1030 entries the last 7 are dropped.
        if (customFunctions_.size() > static_cast<size_t>(MaxCustomFunctions))
            customFunctions_.resize(MaxCustomFunctions);
    }
}

const TCustomFunctionDecl* TDataEngine::FindCustomFunction(const std::string& name) const {
    // The hook may leave null entries in the list, hence the test before the name is read.
    for (const auto& f : customFunctions_)
        if (f && SameTextShort(f->Name, name)) return f.get();
    return nullptr;
}

void TDataEngine::CallCustomFunction(const std::string& upperName, uint16_t argCount, const void* fieldDescs,
                                     const void* argBlock, uint8_t resultType, uint32_t& resultSize,
                                     void*& resultBuffer) {
    // Cleared first so that a missing hook reads as a NULL result; resultSize is then left as the
    // caller passed it.
    resultBuffer = nullptr;
    if (Hooks.CustomFunction)
        Hooks.CustomFunction.Callback(Hooks.CustomFunction.UserData, upperName, argCount, fieldDescs,
                                      argBlock, resultType, resultSize, resultBuffer);
}

// --- sessions ---

void TDataEngine::SetSessionFactory(TEngineSessionFactory* factory) {
    sessionFactory_ = factory;
    // The first factory also provides the initial current session. Setting a null factory, or
    // another one later, leaves the existing session in place.
    if (factory && !currentSession_) currentSession_ = factory->NewSession(*this);
}

// The new session does not become the current one; the caller releases it through FreeSession.
// Returns nullptr while no factory is set.
TDataSession* TDataEngine::NewSession() {
    return sessionFactory_ ? sessionFactory_->NewSession(*this) : nullptr;
}

void TDataEngine::FreeSession(TDataSession* session) {
    if (!session || !sessionFactory_) return;
    // Forgotten before it is freed, so the destructor does not free the same session again.
    if (session == currentSession_) currentSession_ = nullptr;
    sessionFactory_->FreeSession(session);
}

// --- server events ---

void TDataEngine::DoServerStart() {
    if (ServerMode && Hooks.ServerStart) Hooks.ServerStart.Callback(Hooks.ServerStart.UserData);
}

void TDataEngine::DoServerStop() {
    if (ServerMode && Hooks.ServerStop) Hooks.ServerStop.Callback(Hooks.ServerStop.UserData);
}

void TDataEngine::DoServerLogEvent(const TLogRecord& record) {
    // The hook works on a copy, so nothing it writes reaches the caller's record.
    TLogRecord copy = record;
    if (ServerMode && Hooks.ServerLogEvent)
        Hooks.ServerLogEvent.Callback(Hooks.ServerLogEvent.UserData, copy);
}

int32_t TDataEngine::DoServerLogCount() {
    int32_t count = 0;
    if (ServerMode && Hooks.ServerLogCount)
        Hooks.ServerLogCount.Callback(Hooks.ServerLogCount.UserData, count);
    return count;
}

void TDataEngine::DoServerLogRecord(int32_t n, TLogRecord& record) {
    // Zeroed up front, so the caller gets a blank record, not stale data, when no hook fills it.
    record.fill(0);
    if (ServerMode && Hooks.ServerLogRecord)
        Hooks.ServerLogRecord.Callback(Hooks.ServerLogRecord.UserData, n, record);
}

// Returns the pointer the hook stored, or nullptr. The later connection events take such a pointer
// as userData, and logout takes it by reference so that its hook can change it.
void* TDataEngine::DoServerConnect(bool encrypted, const std::string& clientAddress) {
    void* data = nullptr;
    if (ServerMode && Hooks.ServerConnect)
        Hooks.ServerConnect.Callback(Hooks.ServerConnect.UserData, encrypted, clientAddress, data);
    return data;
}

void TDataEngine::DoServerReconnect(bool encrypted, const std::string& clientAddress, void* userData) {
    if (ServerMode && Hooks.ServerReconnect)
        Hooks.ServerReconnect.Callback(Hooks.ServerReconnect.UserData, encrypted, clientAddress, userData);
}

void TDataEngine::DoServerLogin(const std::string& userName, void* userData) {
    if (ServerMode && Hooks.ServerLogin)
        Hooks.ServerLogin.Callback(Hooks.ServerLogin.UserData, userName, userData);
}

void TDataEngine::DoServerLogout(void*& userData) {
    if (ServerMode && Hooks.ServerLogout) Hooks.ServerLogout.Callback(Hooks.ServerLogout.UserData, userData);
}

void TDataEngine::DoServerDisconnect(void* userData, const std::string& lastClientAddress) {
    if (ServerMode && Hooks.ServerDisconnect)
        Hooks.ServerDisconnect.Callback(Hooks.ServerDisconnect.UserData, userData, lastClientAddress);
}

// completed is not initialised here; without a hook it keeps the caller's value.
void TDataEngine::DoServerScheduledEvent(const std::string& eventName, bool& completed) {
    if (ServerMode && Hooks.ServerScheduledEvent)
        Hooks.ServerScheduledEvent.Callback(Hooks.ServerScheduledEvent.UserData, eventName, completed);
}

void TDataEngine::DoServerProcedure(const std::string& sessionName, TDataSession* session,
                                    std::string& outParams, std::string& outResult,
                                    const std::string& inParams, const std::string& procedureName) {
    // Cleared before the early return, so a call without a hook yields empty results instead of
    // those of an earlier call.
    outParams.clear();
    outResult.clear();
    if (!ServerMode || !Hooks.ServerProcedure) return;
    // Scope guard that turns callback mode on for the session and off again when the function
    // exits, even if the hook throws. It keeps its own factory pointer, so both calls reach the
    // same factory even if the hook replaces it.
    struct TCallbackMode {
        TEngineSessionFactory* factory;
        TDataSession* session;
        TCallbackMode(TEngineSessionFactory* f, TDataSession* s) : factory(f), session(s) {
            if (factory && session) factory->SetCallbackMode(session, true);
        }
        ~TCallbackMode() {
            if (factory && session) factory->SetCallbackMode(session, false);
        }
    } mode(sessionFactory_, session);
    Hooks.ServerProcedure.Callback(Hooks.ServerProcedure.UserData, sessionName, session, outParams, outResult,
                                   inParams, procedureName);
}

// --- the engine global ---

TDataEngine* CreateEngineObject() {
    std::lock_guard<std::mutex> guard(gEngineLock);
    if (!gEngine) {
        // The utility layer is started before the engine is constructed and shut down after it is
        // deleted, so it spans the engine's whole lifetime.
        StartupUtilityLayer();
        gEngine = new TDataEngine();
    }
    return gEngine;
}

void FreeEngineObject() {
    std::lock_guard<std::mutex> guard(gEngineLock);
    if (!gEngine) return;
    delete gEngine;
    gEngine = nullptr;
    ShutdownUtilityLayer();
}

// Still nullptr while the constructor runs, because the pointer is assigned only afterwards;
// during destruction it still points to the engine.
TDataEngine* DataEngine() { return gEngine; }

void RaiseEngineError(uint16_t code, const TErrorContext& context) {
    // RaiseError does not return, so the throw below is reached only when there is no engine.
    if (TDataEngine* e = DataEngine()) e->RaiseError(code, context);
    throw EIsamEngineError(code, LastOsError(), LastSocketError(), context);
}
