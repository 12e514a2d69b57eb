#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/read_scope.h"
#include "dbengine/core/work_stop.h"

class TDataEngine;
class TDataSession;
class TDataDirectory;
class TEngineSessionFactory;
class TRemoteClient;

// A cipher context built from a password digest, shared by the session's
// password and every table that uses it; freed with its last owner.
using TCipherContextPtr = std::shared_ptr<void>;

// One table password of a session: its text, the MD5 digest of the text and
// a cipher context keyed with the digest.
class TDataPassword {
public:
    explicit TDataPassword(TDataSession* session) : Session(session) {}

    void SetPassword(const std::string& text);
    // Shares text, digest and context with another password object.
    void Assign(const TDataPassword& other);
    bool Matches(const std::string& text) const { return Text == text; }
    // True when the 16 bytes, deciphered with this password's context, are
    // this password's digest (how a table stores its password).
    bool MatchesDigest(const uint8_t encipheredDigest[16]) const;
    // The digest enciphered with the password's own context, as a table
    // stores it.
    std::array<uint8_t, 16> EncipheredDigest() const;

    TDataSession* Session;
    std::string Text;
    std::array<uint8_t, 16> Digest{};
    TCipherContextPtr CipherContext;
    uint32_t ContextSize = 0;
};

enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

using TPasswordHook = bool (*)(void* userData, TDataSession* session);
// Hooks of a server's sessions: a database name to its folder, a user's
// rights on a database (a set of bits), and the check of one access kind
// (0 to 10) on a database, which raises 11288 on refusal.
using TDatabaseLookupHook = void (*)(void* userData, const std::string& name, std::string& directory);
using TDatabaseRightsHook = void (*)(void* userData, const std::string& name, uint32_t& rights);
using TAccessCheckHook = void (*)(void* userData, TDataDirectory* database, int kind);

// One client context of the engine: its open databases, the table passwords
// it knows, its private folder and the lock and progress settings that its
// tables and cursors follow. A remote session (Remote set by MakeRemote)
// reaches its databases through its client (remote_client.h); its branches
// live in remote_session.cpp.
class TDataSession {
public:
    explicit TDataSession(TDataEngine* engine);
    ~TDataSession();
    TDataSession(const TDataSession&) = delete;
    TDataSession& operator=(const TDataSession&) = delete;

    // --- passwords (texts are case-sensitive) ---
    void AddPassword(const std::string& text);
    void RemovePassword(const std::string& text);
    void RemoveAllPasswords();
    bool HasPassword(const std::string& text) const { return FindPassword(text) != nullptr; }
    TDataPassword* FindPassword(const std::string& text) const;
    TDataPassword* FindPasswordForDigest(const uint8_t encipheredDigest[16]) const;
    int PasswordCount() const { return int(Passwords.size()); }

    // --- settings ---
    std::string GetPrivateDirectory() const;
    void SetPrivateDirectory(const std::string& folder);
    int GetProgressPercentStep() const { return ProgressSteps == 0 ? 100 : 100 / ProgressSteps; }
    void SetProgressSteps(uint16_t value) { ChangeSetting(ProgressSteps, value); }
    void SetForceBufferFlush(bool value) { ChangeSetting(ForceBufferFlush, value); }
    void SetStrictChangeDetection(bool value) { ChangeSetting(StrictChangeDetection, value); }
    void SetLockRetryCount(uint8_t value) { ChangeSetting(LockRetryCount, value); }
    void SetLockWaitTime(int16_t value) { ChangeSetting(LockWaitTime, value); }
    void SetLockProtocol(TLockProtocol value) { ChangeSetting(LockProtocol, value); }

    // --- remote sessions ---
    // Makes this session remote, with a client of its own whose settings and
    // hooks the caller fills before Connect and Login.
    TRemoteClient& MakeRemote();
    // The client of a remote session (nullptr for a local one).
    TRemoteClient* Client() const { return client_.get(); }
    // Connects, shakes hands and logs in (the client's steps, in order).
    void Connect();
    void Login();
    // Logs out and disconnects; never raises.
    void Logout();
    // Sends the lock, flush and progress settings to the server.
    void SendSessionParams();

    // --- databases ---
    // The database of a name ("Memory" for the in-memory one) or of a folder
    // (the session's current folder when empty), shared by use count. A
    // folder that does not exist is refused with 11010.
    TDataDirectory* OpenDataDirectory(const std::string& name, const std::string& folder);
    void CloseDataDirectory(TDataDirectory* database);
    void FreeAllDatabases();
    int DatabaseCount() const { return int(Databases.size()); }

    // --- hooks ---
    void SetPasswordHook(void* userData, TPasswordHook hook);
    // Asks the password hook; true means try again with the passwords now
    // known (false without a hook).
    bool DoPassword();
    void SetServerProcedureMode(bool on);
    void SetDatabaseLookupHook(void* userData, TDatabaseLookupHook hook) { lookupHook_ = {userData, hook}; }
    void SetDatabaseRightsHook(void* userData, TDatabaseRightsHook hook) { rightsHook_ = {userData, hook}; }
    void SetAccessCheckHook(void* userData, TAccessCheckHook hook) { accessHook_ = {userData, hook}; }
    // Empty without a lookup hook.
    std::string LookupDatabaseDirectory(const std::string& name) const;
    // The empty set without a rights hook.
    uint32_t GetDatabaseRights(const std::string& name) const;
    // Nothing without an access-check hook.
    void CheckAccess(TDataDirectory* database, int kind) const;
    // Points the user data of the set hooks (the password hook's saved copy
    // while a server procedure runs), of the databases' progress hooks and of
    // the hooks of their cursors and statements at a server thread.
    void BindToServerThread(void* thread);
    // True when the engine runs as a server and no server procedure runs.
    bool IsServerSession() const;

    TDataEngine* Engine;
    std::vector<std::unique_ptr<TDataDirectory>> Databases;
    std::string CurrentDirectory;  // with a trailing separator
    std::string PrivateDirectory;  // with a trailing separator, or empty
    uint16_t ProgressSteps = 20;
    std::vector<std::unique_ptr<TDataPassword>> Passwords;
    bool ForceBufferFlush = false;
    bool StrictChangeDetection = false;
    uint8_t LockRetryCount = 15;
    int16_t LockWaitTime = 100;
    TLockProtocol LockProtocol = lpPessimistic;
    bool Remote = false;
    bool ServerProcedure = false;
    // Stops the session's running statement from another thread.
    TWorkStop WorkStop;
    // The statement whose reads share one change check per table.
    TReadScopeState ReadScope;

private:
    // Sends a password change to the server while logged in.
    void RemotePassword(uint16_t code, const std::string& text);
    // Stores a changed setting; a logged-in remote session sends them all.
    template <typename T>
    void ChangeSetting(T& setting, T value) {
        if (setting == value) return;
        setting = value;
        SettingsChanged();
    }
    void SettingsChanged();
    TDataDirectory* OpenRemoteDataDirectory(const std::string& name);
    void CloseRemoteDataDirectory(TDataDirectory* database);

    std::unique_ptr<TRemoteClient> client_;
    template <typename F>
    struct THookPair {
        void* UserData = nullptr;
        F Hook = nullptr;
    };
    THookPair<TPasswordHook> passwordHook_;
    THookPair<TPasswordHook> savedPasswordHook_;
    THookPair<TDatabaseLookupHook> lookupHook_;
    THookPair<TDatabaseRightsHook> rightsHook_;
    THookPair<TAccessCheckHook> accessHook_;
};

// The factory through which the engine makes and frees its sessions; install
// it with TDataEngine::SetSessionFactory(&DataSessionFactory()).
TEngineSessionFactory& DataSessionFactory();
