#pragma once

// An administrator's connection to a running database server: the engine's
// remote client on the server's administration port (encrypted, as that
// port requires), logged in as a user of the configuration with the
// administrator flag, and the requests that change the server's catalogue
// and settings while it runs. Each change is the server's at once: the next
// login sees a new user, the next open a new database, the next session the
// settings. A refused request raises the engine's error (EIsamEngineError).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/server_trust.h"

class TDataEngine;
class TRemoteClient;

// Runs a login on the client (`logIn` connects and logs in) without asking
// again: a refused login raises the engine's invalid-login error naming the
// server and the user.
void LogInOnce(TRemoteClient& client, const std::function<void()>& logIn);

// The names of the databases a logged-in data connection's user may read,
// as the server's configuration lists them.
std::vector<std::string> ReadableDatabaseNames(TRemoteClient& client);

struct TAdminSession {
    uint32_t Handle = 0;
    double Created = 0, LastActivity = 0;  // days since 30 December 1899, server time
    std::string UserName, Address, LastAddress;
    bool Encrypted = false;
};

// The settings of the configuration, as its requests carry them.
struct TAdminSettings {
    bool LoginsDisabled = false;
    uint16_t MaxConnections = 0;
    uint16_t ConnectionTimeout = 0;
    uint16_t SweepInterval = 0;
    uint16_t DeadSessionExpiry = 0;
    uint16_t DeadSessionLimit = 0;
    std::string TempDirectory;
    std::vector<std::string> AllowedAddresses, BlockedAddresses;
};

class TAdminClient {
public:
    // Connects and logs in; the engine's error when the server refuses.
    // An empty encryption password: the default key.
    TAdminClient(TDataEngine& engine, const std::string& host, int port, const std::string& user,
                 const std::string& password, const std::string& encryptionPassword,
                 const TServerTrust& trust);
    ~TAdminClient();
    TAdminClient(const TAdminClient&) = delete;
    TAdminClient& operator=(const TAdminClient&) = delete;

    std::vector<std::string> UserNames();
    void AddUser(const std::string& name, const std::string& password, bool administrator);
    // Keeps the user's description and administrator flag.
    void SetPassword(const std::string& name, const std::string& password);
    void DeleteUser(const std::string& name);

    std::vector<std::string> DatabaseNames();
    void AddDatabase(const std::string& name, const std::string& folder);
    void DeleteDatabase(const std::string& name);
    std::string DatabaseFolder(const std::string& name);

    // The users (names or patterns) of a database with their rights.
    std::vector<std::pair<std::string, uint32_t>> DatabaseUsers(const std::string& database);
    // Sets the rights of a user on a database (added or replaced).
    void Grant(const std::string& database, const std::string& user, uint32_t rights);
    void Revoke(const std::string& database, const std::string& user);

    std::vector<TAdminSession> Sessions();
    // Ends a data session (its transaction rolled back, its locks released);
    // false when there is none of that handle.
    bool EndSession(uint32_t handle);

    // The statement time limit of a user or of "*" (every user without one
    // of its own), in seconds; 0 for none.
    uint32_t StatementTimeLimit(const std::string& user);
    void SetStatementTimeLimit(const std::string& user, uint32_t seconds);

    TAdminSettings GetSettings();
    void SetSettings(const TAdminSettings& settings);

private:
    TRemoteClient& Begin(uint16_t code);
    TRemoteClient& Run();
    std::vector<std::string> ReadList();

    std::unique_ptr<TRemoteClient> client_;
};

// The names of the rights, bit i for right i: read, insert, update, delete,
// create, alter, drop, rename, maintain, backup, restore; "all" for every one.
std::vector<std::string> RightNames(uint32_t rights);
// The rights named (none named: all); std::invalid_argument for an unknown name.
uint32_t ParseRightNames(const std::vector<std::string>& names);
