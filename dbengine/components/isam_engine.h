#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine.h"
#include "platform/data/component.h"
#include "platform/data/db_types.h"
#include "platform/data/variant.h"
#include "platform/os/sync.h"

class TIsamSession;

enum TEngineType { etLocal, etServer };

using TEngineNotifyEvent = std::function<void(TComponent* sender)>;
using TCryptoInitEvent = std::function<void(TComponent* sender, const uint8_t* key, uint32_t keyLen,
                                            void*& outData, uint32_t& outDataBytes)>;
using TEncryptBlockEvent = std::function<void(TComponent* sender, void* data, uint8_t* blockBuffer)>;
using TDecryptBlockEvent = TEncryptBlockEvent;
using TCryptoResetEvent = std::function<void(TComponent* sender, void* data)>;
using TCompressEvent = std::function<void(TComponent* sender, const uint8_t* inBuffer, uint32_t inBytes,
                                          uint8_t level, uint8_t*& outBuffer, uint32_t& outBytes)>;
using TDecompressEvent = std::function<void(TComponent* sender, const uint8_t* inBuffer, uint32_t inBytes,
                                            uint8_t*& outBuffer, uint32_t& outBytes)>;
using TTextIndexFilterEvent = std::function<void(TComponent* sender, const std::string& tableName,
                                                 const std::string& fieldName, std::string& textToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(TComponent* sender, const std::string& tableName, const std::string& fieldName,
                       const std::string& textIndexToken, bool& include)>;
// A call of a custom function with its raw arguments (count, 768-byte
// descriptors, value buffer); the handler gives the result as a variant
// (Unassigned or Null for null).
using TCustomFunctionCall = std::function<void(const std::string& functionName, uint16_t argCount,
                                               const void* descriptors, const void* values, Variant& result)>;
// Fills the engine's list of declared custom functions (at most maxCount).
using TFunctionListProvider =
    std::function<void(std::vector<std::unique_ptr<TCustomFunctionDecl>>& functions, int maxCount)>;
using TServerLogEvent = std::function<void(TComponent* sender, const TLogRecord& logRecord)>;
using TServerLogCountEvent = std::function<void(TComponent* sender, int32_t& logCount)>;
using TServerLogRecordEvent = std::function<void(TComponent* sender, int32_t number, TLogRecord& logRecord)>;
using TServerConnectEvent = std::function<void(TComponent* sender, bool isEncrypted,
                                               const std::string& connectAddress, void*& userData)>;
using TServerReconnectEvent = std::function<void(TComponent* sender, bool isEncrypted,
                                                 const std::string& connectAddress, void* userData)>;
using TServerLoginEvent =
    std::function<void(TComponent* sender, const std::string& userName, void* userData)>;
using TServerLogoutEvent = std::function<void(TComponent* sender, void*& userData)>;
using TServerDisconnectEvent =
    std::function<void(TComponent* sender, void* userData, const std::string& lastConnectAddress)>;
using TServerScheduledEvent =
    std::function<void(TComponent* sender, const std::string& eventName, bool& completed)>;
using TServerProcedureEvent =
    std::function<void(TComponent* sender, TIsamSession* serverSession, const std::string& procedureName)>;

// The engine component: the one process-wide face of the engine core. It
// carries the engine's settings, turns the engine on and off, keeps the
// session components and plugs its events into the engine core's hooks.
//
// There is one per process: NewInstance answers it (creating it with the
// engine core at the first request), a third request while two are held
// raises "An engine component already exists", and FreeInstance releases
// one request; the last release deactivates the engine, frees every session
// component and the engine core. The component is never owned by another.
class TIsamEngine : public TComponent {
public:
    static TIsamEngine* NewInstance();
    static void FreeInstance(TIsamEngine* engine);
    // The engine component, or nullptr when none exists.
    static TIsamEngine* Instance();
    std::string ClassName() const override { return "TIsamEngine"; }

    bool Active() const { return handle_ != nullptr; }
    void SetActive(bool value);
    std::string EngineVersion() const { return "4.00"; }
    void SetEngineVersion(const std::string&) {}
    TEngineType EngineType() const { return engineType_; }
    void SetEngineType(TEngineType value);
    std::string EngineSignature() const;
    void SetEngineSignature(const std::string& value);
    bool LargeFileSupport() const { return core_->LargeFileSupport; }
    void SetLargeFileSupport(bool value);
    bool FilterRecordCounts = true;

    // Sizes and counts below their minimum become the minimum.
    int32_t MaxTableDataBufferSize() const { return core_->MaxTableDataBufferSize; }
    void SetMaxTableDataBufferSize(int32_t value);
    int32_t MaxTableDataBufferCount() const { return core_->MaxTableDataBufferCount; }
    void SetMaxTableDataBufferCount(int32_t value);
    int32_t MaxTableIndexBufferSize() const { return core_->MaxTableIndexBufferSize; }
    void SetMaxTableIndexBufferSize(int32_t value);
    int32_t MaxTableIndexBufferCount() const { return core_->MaxTableIndexBufferCount; }
    void SetMaxTableIndexBufferCount(int32_t value);
    int32_t MaxTableBlobBufferSize() const { return core_->MaxTableBlobBufferSize; }
    void SetMaxTableBlobBufferSize(int32_t value);
    int32_t MaxTableBlobBufferCount() const { return core_->MaxTableBlobBufferCount; }
    void SetMaxTableBlobBufferCount(int32_t value);

    // Extensions get a "." in front when they lack one.
    enum TExtension {
        exData,
        exIndex,
        exBlob,
        exDataBackup,
        exIndexBackup,
        exBlobBackup,
        exDataUpgrade,
        exIndexUpgrade,
        exBlobUpgrade
    };
    std::string Extension(TExtension which) const;
    void SetExtension(TExtension which, const std::string& value);
    std::string TableDataExtension() const { return Extension(exData); }
    void SetTableDataExtension(const std::string& v) { SetExtension(exData, v); }
    std::string TableIndexExtension() const { return Extension(exIndex); }
    void SetTableIndexExtension(const std::string& v) { SetExtension(exIndex, v); }
    std::string TableBlobExtension() const { return Extension(exBlob); }
    void SetTableBlobExtension(const std::string& v) { SetExtension(exBlob, v); }

    // A value above 100 is ignored.
    uint8_t TableFilterIndexThreshhold() const { return core_->TableFilterIndexThreshhold; }
    void SetTableFilterIndexThreshhold(uint8_t value);
    uint8_t TableFilterScanThreshhold() const { return core_->TableFilterScanThreshhold; }
    void SetTableFilterScanThreshhold(uint8_t value);

    enum TLockKind { lkRead, lkWrite, lkTrans };
    uint16_t LockWaitTime(TLockKind kind) const;
    void SetLockWaitTime(TLockKind kind, uint16_t value);
    uint16_t LockRetryCount(TLockKind kind) const;
    void SetLockRetryCount(TLockKind kind, uint16_t value);

    // Server settings, handed to the engine core when it becomes active.
    const TServerSettings& ServerSettings() const { return server_; }
    void SetServerName(const std::string& v);
    void SetServerDescription(const std::string& v);
    void SetServerMainAddress(const std::string& v);
    void SetServerMainPort(int32_t v);
    void SetServerMainThreadCacheSize(int32_t v);
    void SetServerAdminAddress(const std::string& v);
    void SetServerAdminPort(int32_t v);
    void SetServerAdminThreadCacheSize(int32_t v);
    void SetServerEncryptedOnly(bool v);
    void SetServerEncryptionPassword(const std::string& v);
    void SetServerConfigFileName(const std::string& v);
    void SetServerConfigPassword(const std::string& v);

    // Engine events: assigning one installs the matching hook of the engine
    // core, clearing it restores the engine's own behaviour.
    void SetOnCryptoInit(TCryptoInitEvent e);
    void SetOnEncryptBlock(TEncryptBlockEvent e);
    void SetOnDecryptBlock(TDecryptBlockEvent e);
    void SetOnCryptoReset(TCryptoResetEvent e);
    void SetOnCompress(TCompressEvent e);
    void SetOnDecompress(TDecompressEvent e);
    void SetOnTextIndexFilter(TTextIndexFilterEvent e);
    void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent e);
    // Custom functions: the call (installed as the engine's hook while set)
    // and the declarations the engine asks for. The parameters and function
    // collections plug into these.
    void SetCustomFunctionCall(TCustomFunctionCall call);
    TFunctionListProvider FunctionListProvider;

    // Server events: called by the server when assigned.
    TEngineNotifyEvent OnServerStart, OnServerStop;
    TServerLogEvent OnServerLogEvent;
    TServerLogCountEvent OnServerLogCount;
    TServerLogRecordEvent OnServerLogRecord;
    TServerConnectEvent OnServerConnect;
    TServerReconnectEvent OnServerReconnect;
    TServerLoginEvent OnServerLogin;
    TServerLogoutEvent OnServerLogout;
    TServerDisconnectEvent OnServerDisconnect;
    TServerScheduledEvent OnServerScheduledEvent;
    TServerProcedureEvent OnServerProcedure;

    // Raises "Cannot perform this operation when the engine is active".
    void CheckInactive() const;
    // The engine core (kept from creation; Handle is set only while active).
    TDataEngine* Core() const { return core_; }
    TDataEngine* Handle() const { return handle_; }
    // The engine session the default session component works through.
    TDataSession* DefaultEngineSession() const { return defaultEngineSession_; }

    // --- sessions ---
    void RegisterSession(TIsamSession* session);
    void UnregisterSession(TIsamSession* session);
    TIsamSession* DefaultSession() const { return defaultSession_; }
    TIsamSession* FindSession(const std::string& name) const;
    // Raises "Session name '%s' is not valid".
    TIsamSession* GetSession(const std::string& name) const;
    void DeactivateSessions();
    void FreeSessions();
    std::vector<TIsamSession*> Sessions() const;
    // The lowest free automatic-name number, marked used; and its release.
    int TakeAutoSessionNumber();
    void ReleaseAutoSessionNumber(int number);
    // The process-wide lock that serialises session activation and switching.
    static TOsCriticalSection& SessionLock();

protected:
    void Loaded() override;

private:
    TIsamEngine();
    ~TIsamEngine() override;
    void InstallServerAdapters();

    TDataEngine* core_ = nullptr;    // the engine core object, for the component's life
    TDataEngine* handle_ = nullptr;  // the engine core while active
    TDataSession* defaultEngineSession_ = nullptr;
    bool streamedActive_ = false;
    TEngineType engineType_ = etLocal;
    TServerSettings server_;
    mutable TOsCriticalSection sessionsLock_;
    std::vector<TIsamSession*> sessions_;
    TIsamSession* defaultSession_ = nullptr;
    bool firstRegistered_ = false;
    std::vector<bool> autoNumbers_;

    TCryptoInitEvent onCryptoInit_;
    TEncryptBlockEvent onEncryptBlock_;
    TDecryptBlockEvent onDecryptBlock_;
    TCryptoResetEvent onCryptoReset_;
    TCompressEvent onCompress_;
    TDecompressEvent onDecompress_;
    TTextIndexFilterEvent onTextIndexFilter_;
    TTextIndexTokenFilterEvent onTextIndexTokenFilter_;
    TCustomFunctionCall customFunctionCall_;
};

// The default session component.
TIsamSession* GetDefaultSession();

// Size rules of field definitions: ftString, ftBytes, ftVarBytes,
// ftFixedChar and ftGuid 1..512, ftBCD at most 32, any other type 0;
// otherwise "Invalid field size".
void CheckFieldSize(TFieldType type, int size);
