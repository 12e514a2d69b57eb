#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/engine_hooks.h"
#include "dbengine/core/errors.h"
#include "platform/os/sync.h"

class TDataEngine;
class TDataSession;
class TLocaleStringList;
struct TCharSet;
struct TBlowfishContext;

// One installed locale of the engine's catalogue. Entry 0 is always
// "ANSI Standard" (locale id 0, byte order).
class TDataLocale {
public:
    TDataLocale(TDataEngine* engine, int32_t localeId, std::string name, std::string code)
        : Engine(engine), LocaleId(localeId), Name(std::move(name)), Code(std::move(code)) {}

    TDataEngine* Engine;
    int32_t LocaleId;
    std::string Name;
    std::string Code;  // three-letter abbreviation
    std::array<uint8_t, 256> SortOrder{};
    bool SortOrderReady = false;
};

// The settings of the server that TDataEngine::Activate hands to the server
// object in server mode.
struct TServerSettings {
    std::string ServerName;
    std::string ServerDescription;
    std::string ConfigPassword;
    std::string ConfigFileName;
    std::string EncryptionPassword;
    bool EncryptedOnly = false;
    // Accepts the older login block, which carries the password itself and
    // can be replayed, and reconnects without proof from such sessions.
    bool LegacyLogin = false;
    // Every connection of both listeners runs inside TLS, with the
    // administrator's certificate and key, or else a self-signed pair made
    // beside the configuration file at the first start.
    bool Tls = true;
    std::string TlsCertificateFile;
    std::string TlsKeyFile;
    // Also serves clients that open without TLS (the engine's own scheme:
    // plain, or enciphered with the encryption password).
    bool PlainConnections = false;
    int32_t AdminThreadCacheSize = 0;
    int32_t AdminPort = 12006;
    std::string AdminAddress = "127.0.0.1";  // administrators: loopback unless set
    int32_t MainThreadCacheSize = 0;
    int32_t MainPort = 12005;
    std::string MainAddress;
};

// What the engine needs of the database server (made by the server layer).
class TEngineServerLink {
public:
    virtual ~TEngineServerLink() = default;
    virtual void StartAdminServer() = 0;
    virtual void StartServer() = 0;
};
using TServerFactory = std::unique_ptr<TEngineServerLink> (*)(const TServerSettings& settings);

// What the engine needs of its sessions (made by the session layer):
// creation and release, and the callback mode a server procedure runs in.
class TEngineSessionFactory {
public:
    virtual ~TEngineSessionFactory() = default;
    virtual TDataSession* NewSession(TDataEngine& engine) = 0;
    virtual void FreeSession(TDataSession* session) = 0;
    virtual void SetCallbackMode(TDataSession* session, bool on) = 0;
};

// The last engine error.
struct TEngineErrorRecord {
    uint16_t ErrorCode = 0;
    int32_t OSError = 0;
    int32_t SocketError = 0;
    TErrorContext Context;
};

// The one engine object of the process: settings, limits, signature, locale
// catalogue, last error, custom functions and hooks.
class TDataEngine {
public:
    TDataEngine();
    ~TDataEngine();
    TDataEngine(const TDataEngine&) = delete;
    TDataEngine& operator=(const TDataEngine&) = delete;

    // --- settings (written only while inactive) ---
    bool ServerMode = false;
    bool LargeFileSupport = false;

    std::string TableDataExtension = ".dat";
    std::string TableIndexExtension = ".idx";
    std::string TableBlobExtension = ".blb";
    std::string TableDataBackupExtension = ".dbk";
    std::string TableIndexBackupExtension = ".ibk";
    std::string TableBlobBackupExtension = ".bbk";
    std::string TableDataUpgradeExtension = ".dup";
    std::string TableIndexUpgradeExtension = ".iup";
    std::string TableBlobUpgradeExtension = ".bup";

    // A table's cache (bytes, and buffers at most), sized for a desktop: a
    // megabyte of records, 16 MB of index pages, a megabyte of BLOB blocks.
    // The counts bound a cache whose lookups and recycling cost grows with
    // it; a cache fills only as far as the table is read.
    int32_t MaxTableDataBufferSize = 1 << 20;
    int32_t MaxTableDataBufferCount = 8192;
    int32_t MaxTableIndexBufferSize = 16 << 20;
    int32_t MaxTableIndexBufferCount = 8192;
    int32_t MaxTableBlobBufferSize = 1 << 20;
    int32_t MaxTableBlobBufferCount = 8192;
    // The longest read ahead of a forward or backward run (bytes), within
    // the cache's count.
    static constexpr int32_t ReadAheadBytes = 256 << 10;

    uint8_t TableFilterIndexThreshhold = 1;
    uint8_t TableFilterScanThreshhold = 90;

    uint16_t TableReadLockWaitTime = 3;
    uint16_t TableReadLockRetryCount = 32768;
    uint16_t TableWriteLockWaitTime = 3;
    uint16_t TableWriteLockRetryCount = 32768;
    uint16_t TableTransLockWaitTime = 3;
    uint16_t TableTransLockRetryCount = 32768;

    // --- limits, set by Activate ---
    int64_t MaxFileSize = 0;
    int32_t MaxRecordCount = 0;
    int64_t LockTop = 0;
    int64_t RecordLockTop = 0;
    int64_t LockRegionSize = 0;
    int64_t TransLockSize = 0;
    int64_t ReadRegionSize = 0;
    int64_t WriteRegionSize = 0;
    int64_t AllTablesWriteSize = 0;
    int64_t SlotTop = 0;
    int64_t ReadRegionBase = 0;
    int64_t WriteRegionBase = 0;
    int64_t RecordLockBase = 0;
    int64_t MaxSemaphore = 0;

    bool Active() const { return active_; }
    void Activate(const TServerSettings& settings = TServerSettings());
    void Deactivate();
    void StartAdminServer();
    void StartMainServer();
    TEngineServerLink* Server() const { return server_.get(); }
    void SetServerFactory(TServerFactory factory) { serverFactory_ = factory; }

    // --- signature ---
    const std::string& EngineSignature() const { return engineSignature_; }
    const std::array<uint8_t, 16>& SignatureDigest() const { return signatureDigest_; }
    void SetEngineSignature(const std::string& text);
    // True for the digest of the engine's signature and for that of the
    // default signature.
    bool IsAcceptedSignatureDigest(const uint8_t digest[16]) const;

    // --- locales ---
    const std::vector<std::unique_ptr<TDataLocale>>& Locales() const { return locales_; }
    bool IsLocaleName(const std::string& name) const;
    int32_t LocaleIdFromName(const std::string& name) const;
    void GetSortOrderTable(int32_t localeId, uint8_t table[256]);

    // --- locks ---
    void LockFiles() { filesLock_.Enter(); }
    void UnlockFiles() { filesLock_.Leave(); }
    void LockError() { errorLock_.Enter(); }
    void UnlockError() { errorLock_.Leave(); }

    // --- errors ---
    // Records the error and throws EIsamEngineError; never returns. The
    // exception is built under the error lock and thrown after leaving it.
    [[noreturn]] void RaiseError(uint16_t code, const TErrorContext& context);
    [[noreturn]] void RaiseError(uint16_t code, std::string_view serverAddress = {},
                                 std::string_view userName = {}, std::string_view databaseName = {},
                                 std::string_view tableName = {}, std::string_view fieldName = {},
                                 std::string_view indexName = {}, std::string_view message = {},
                                 std::string_view procedureName = {}, std::string_view eventName = {});
    void StoreError(uint16_t code, int32_t osError, const TErrorContext& context, int32_t socketError);
    void ClearError();
    const TEngineErrorRecord& LastError() const { return lastError_; }
    std::string GetErrorMessage(uint16_t code) const;
    static std::string GetErrorName(uint16_t code) { return EngineErrorName(code); }
    static uint16_t GetErrorCode(const std::exception& e) { return EngineErrorCodeOf(e); }
    static std::string GetRequestName(uint16_t code) { return EngineRequestName(code); }
    static bool IsKnownTableVersion(uint8_t version) { return IsKnownTableVersionByte(version); }
    static std::string GetTableVersionText(uint8_t version) { return TableVersionText(version); }

    // --- custom functions ---
    static constexpr int MaxCustomFunctions = 1023;
    const std::vector<std::unique_ptr<TCustomFunctionDecl>>& CustomFunctions() const {
        return customFunctions_;
    }
    void LoadCustomFunctions();
    const TCustomFunctionDecl* FindCustomFunction(const std::string& name) const;
    // Result buffer empty on return for a NULL result or when no hook is set.
    void CallCustomFunction(const std::string& upperName, uint16_t argCount, const void* fieldDescs,
                            const void* argBlock, uint8_t resultType, uint32_t& resultSize,
                            void*& resultBuffer);

    // --- sessions ---
    void SetSessionFactory(TEngineSessionFactory* factory);
    TDataSession* GetCurrentSession() const { return currentSession_; }
    void SetCurrentSession(TDataSession* session) { currentSession_ = session; }
    TDataSession* NewSession();
    void FreeSession(TDataSession* session);

    // --- hooks ---
    THooks Hooks;
    void SetCryptoInitHook(void* data, TCryptoInitHook hook) { Hooks.CryptoInit = {data, hook}; }
    void SetEncryptBlockHook(void* data, TEncryptBlockHook hook) { Hooks.EncryptBlock = {data, hook}; }
    void SetDecryptBlockHook(void* data, TDecryptBlockHook hook) { Hooks.DecryptBlock = {data, hook}; }
    void SetCryptoResetHook(void* data, TCryptoResetHook hook) { Hooks.CryptoReset = {data, hook}; }
    void SetCompressHook(void* data, TCompressHook hook) { Hooks.Compress = {data, hook}; }
    void SetDecompressHook(void* data, TDecompressHook hook) { Hooks.Decompress = {data, hook}; }
    void SetTextIndexFilterHook(void* data, TTextIndexFilterHook hook) {
        Hooks.TextIndexFilter = {data, hook};
    }
    void SetTextIndexTokenFilterHook(void* data, TTextIndexTokenFilterHook hook) {
        Hooks.TextIndexTokenFilter = {data, hook};
    }
    void SetCustomFunctionHook(void* data, TCustomFunctionHook hook) { Hooks.CustomFunction = {data, hook}; }
    void SetFunctionListHook(void* data, TFunctionListHook hook) { Hooks.FunctionList = {data, hook}; }
    void SetServerStartHook(void* data, TServerNotifyHook hook) { Hooks.ServerStart = {data, hook}; }
    void SetServerStopHook(void* data, TServerNotifyHook hook) { Hooks.ServerStop = {data, hook}; }
    void SetServerLogEventHook(void* data, TServerLogEventHook hook) { Hooks.ServerLogEvent = {data, hook}; }
    void SetServerLogCountHook(void* data, TServerLogCountHook hook) { Hooks.ServerLogCount = {data, hook}; }
    void SetServerLogRecordHook(void* data, TServerLogRecordHook hook) {
        Hooks.ServerLogRecord = {data, hook};
    }
    void SetServerConnectHook(void* data, TServerConnectHook hook) { Hooks.ServerConnect = {data, hook}; }
    void SetServerReconnectHook(void* data, TServerReconnectHook hook) {
        Hooks.ServerReconnect = {data, hook};
    }
    void SetServerLoginHook(void* data, TServerLoginHook hook) { Hooks.ServerLogin = {data, hook}; }
    void SetServerLogoutHook(void* data, TServerLogoutHook hook) { Hooks.ServerLogout = {data, hook}; }
    void SetServerDisconnectHook(void* data, TServerDisconnectHook hook) {
        Hooks.ServerDisconnect = {data, hook};
    }
    void SetServerScheduledEventHook(void* data, TServerScheduledEventHook hook) {
        Hooks.ServerScheduledEvent = {data, hook};
    }
    void SetServerProcedureHook(void* data, TServerProcedureHook hook) {
        Hooks.ServerProcedure = {data, hook};
    }

    // --- server events: nothing unless in server mode with the hook set ---
    void DoServerStart();
    void DoServerStop();
    void DoServerLogEvent(const TLogRecord& record);
    int32_t DoServerLogCount();
    void DoServerLogRecord(int32_t n, TLogRecord& record);
    void* DoServerConnect(bool encrypted, const std::string& clientAddress);
    void DoServerReconnect(bool encrypted, const std::string& clientAddress, void* userData);
    void DoServerLogin(const std::string& userName, void* userData);
    void DoServerLogout(void*& userData);
    void DoServerDisconnect(void* userData, const std::string& lastClientAddress);
    void DoServerScheduledEvent(const std::string& eventName, bool& completed);
    void DoServerProcedure(const std::string& sessionName, TDataSession* session, std::string& outParams,
                           std::string& outResult, const std::string& inParams,
                           const std::string& procedureName);

    // --- ciphers, compression and the text-index word splitter ---
    // A cipher context for the key bytes (by default a Blowfish context of
    // 4184 bytes with a zero initial vector); the caller frees it with
    // CryptoFree (or free()).
    void CryptoInit(const uint8_t* key, uint32_t keyLength, uint32_t& contextSize, void*& context);
    void CryptoFree(void* context);
    // The default steps work only on contexts the engine made itself: a
    // context made by an init hook belongs to the hooks. Without a block
    // hook such a context raises 11047; without a reset hook its chain is
    // left to the hooks.
    void EncryptBlock(void* context, uint8_t block[8]);
    void DecryptBlock(void* context, uint8_t block[8]);
    void CryptoReset(void* context);
    // Whole 8-byte blocks chained from the start, the tail left plain; the
    // chain restarts afterwards, so every buffer stands alone.
    void EncryptBuffer(void* context, uint8_t* buffer, uint32_t length);
    void DecryptBuffer(void* context, uint8_t* buffer, uint32_t length);
    // Outputs allocated with malloc; the caller frees them. Any failure
    // raises 15001 (compress) or 15002 (decompress); decompression never
    // produces more than maxOutput bytes.
    void Compress(const uint8_t* input, uint32_t inputLength, uint32_t& outputLength, uint8_t*& output,
                  uint8_t level);
    void Decompress(const uint8_t* input, uint32_t inputLength, uint32_t& outputLength, uint8_t*& output,
                    uint32_t maxOutput = 0x7FFFFFFFu);
    // The 22 default stop words and the default space and include sets.
    void GetTextIndexDefaults(TLocaleStringList& stopWords, TCharSet& spaceChars, TCharSet& includeChars);
    // Through the text filter hook: a new malloc'ed buffer the caller frees
    // when its address differs from the input's; without a hook, or when
    // the hook fails, the input itself.
    void FilterIndexText(const std::string& tableName, const std::string& fieldName, uint32_t& outLength,
                         const char*& outText, uint32_t inLength, const char* inText);
    void FilterIndexToken(const std::string& tableName, const std::string& fieldName, bool& include,
                          const std::string& word);
    // Words of at most MaxIndexWordLength characters: counts (count mode,
    // the list kept sorted without duplicates, counts up to 65535) or the
    // position of each word's first character.
    static constexpr size_t MaxIndexWordLength = 60;
    void SplitIndexWords(const std::string& tableName, const std::string& fieldName, bool keepWildcard,
                         bool countMode, const TCharSet& includeChars, const TCharSet& spaceChars,
                         TLocaleStringList& result, uint32_t textLength, const char* text);

private:
    void BuildLocaleCatalogue();
    void FillSortOrder(TDataLocale& locale);
    // The Blowfish context behind a context the engine made, or nullptr.
    TBlowfishContext* OwnCipher(void* context);

    // Contexts made by the default CryptoInit, sorted by address.
    TOsCriticalSection cipherLock_;
    std::vector<const void*> ownCiphers_;

    bool active_ = false;
    TOsCriticalSection errorLock_;
    TOsCriticalSection sortOrderLock_;
    TOsCriticalSection filesLock_;
    TEngineErrorRecord lastError_;
    std::vector<std::unique_ptr<TDataLocale>> locales_;
    std::string engineSignature_;
    std::array<uint8_t, 16> signatureDigest_{};
    std::vector<std::unique_ptr<TCustomFunctionDecl>> customFunctions_;
    TEngineSessionFactory* sessionFactory_ = nullptr;
    TDataSession* currentSession_ = nullptr;
    TServerFactory serverFactory_ = nullptr;
    std::unique_ptr<TEngineServerLink> server_;
};

// The engine global.
TDataEngine* CreateEngineObject();  // creates it when absent, returns it
void FreeEngineObject();
TDataEngine* DataEngine();  // nullptr when not created

// Raises an engine error through the engine global; when no engine exists the
// error is raised all the same, without being recorded.
[[noreturn]] void RaiseEngineError(uint16_t code, const TErrorContext& context = TErrorContext());
