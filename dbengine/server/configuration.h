#pragma once

// The server's catalogue: settings, allowed and blocked address patterns,
// users, published databases with per-user rights, server procedures and
// scheduled events. Every successful change is written to the configuration
// file at once (config_file.h owns its layout).
//
// Invariants: the four catalogues and the user lists inside databases and
// procedures are kept sorted in the western order ignoring letter case, and
// no two names in one list differ only in letter case. Every operation runs
// under the catalogue's lock (re-entrant); the only other lock taken while
// it is held is the server's log lock, through OnLog.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/date_time.h"
#include "platform/base/exceptions.h"
#include "platform/os/sync.h"

class TDataEngine;
class TStrings;

// A configuration file that does not decode with the configuration
// password: the server does not start on it (the message names the file and
// says what to do).
class EConfigurationUnreadable : public Exception {
public:
    explicit EConfigurationUnreadable(const std::string& fileName);
};

// A list of named items sorted without regard to letter case.
template <typename T>
class TConfigNameList {
public:
    struct TEntry {
        std::string Name;
        std::unique_ptr<T> Item;
    };
    T* Find(const std::string& name) const;
    // Nullptr when the name is there already.
    T* Add(const std::string& name, std::unique_ptr<T> item);
    bool Remove(const std::string& name);
    void Clear() { entries_.clear(); }
    const std::vector<TEntry>& Entries() const { return entries_; }
    size_t Count() const { return entries_.size(); }

private:
    // Index of the first entry not ordered before the name.
    size_t LowerBound(const std::string& name) const;
    std::vector<TEntry> entries_;
};

struct TConfigUser {
    std::string DisplayName;  // set only for the default administrator
    // The login verifier of the password (scram.h); an older configuration
    // keeps the password itself here until ConvertOldPasswords.
    std::string Password;
    std::string Description;
    uint8_t Administrator = 0;
};

// How long one statement of a user may run (the entry "*": of every user
// without an entry of its own).
struct TConfigTimeLimit {
    uint32_t Seconds = 0;
};

struct TConfigDatabaseUser {
    uint32_t Rights = 0;
};

struct TConfigDatabase {
    std::string Directory;    // as given, "/" turned into "\"
    std::string Description;  // not kept in the file
    TConfigNameList<TConfigDatabaseUser> Users;
    // Rights of the first entry (in sorted order) whose pattern matches.
    uint32_t GetUserRights(const std::string& userName) const;
};

struct TConfigProcedureUser {
    uint32_t Rights = 0;  // bit 0: the procedure is listed for the user
};

struct TConfigProcedure {
    std::string Description;
    TConfigNameList<TConfigProcedureUser> Users;
    uint32_t GetUserRights(const std::string& userName) const;
};

enum TEventRunKind : uint8_t { rkOnce = 0, rkHourly = 1, rkDaily = 2, rkWeekly = 3, rkMonthly = 4 };

struct TConfigEvent {
    std::string Description;
    uint8_t RunKind = rkOnce;
    TDateTime StartDate = 0, EndDate = 0;  // dates only
    TDateTime StartTime = 0, EndTime = 0;  // times of day only
    uint16_t Interval = 0;
    std::array<uint8_t, 7> WeekdayFlags{};  // Sunday first
    uint8_t DayByte = 0;                    // 1..31, or ' ' '!' '"' '#' '$'
    uint8_t Weekday = 1;                    // 1 Sunday .. 7 Saturday
    std::array<uint8_t, 12> MonthFlags{};   // January first
    TDateTime LastRun = 0;                  // 0: never completed
    uint8_t Running = 0;                    // not kept in the file
};

struct TConfigSettings {
    uint8_t LoginsDisabled = 0;
    uint16_t MaxConnections = 100;
    uint16_t ConnectionTimeout = 300;  // seconds
    uint16_t SweepInterval = 30;       // seconds
    uint16_t DeadSessionExpiry = 43200;
    uint16_t DeadSessionLimit = 64;
    std::string TempDirectory;
    std::vector<std::string> AllowedAddresses;
    std::vector<std::string> BlockedAddresses;
};

// The eleven database rights, one bit each.
enum TDatabaseRight : uint8_t {
    drRead,
    drInsert,
    drUpdate,
    drDelete,
    drCreate,
    drAlter,
    drDrop,
    drRename,
    drMaintain,
    drBackup,
    drRestore
};

class TConfiguration {
public:
    static constexpr int64_t Version = 40000;
    static constexpr const char* DefaultPassword = "quorbinthal";

    explicit TConfiguration(TDataEngine& engine);
    ~TConfiguration();
    TConfiguration(const TConfiguration&) = delete;
    TConfiguration& operator=(const TConfiguration&) = delete;

    // Log entries of the file: (category, event code, message).
    std::function<void(uint8_t, uint8_t, const std::string&)> OnLog;

    // --- life and file ---
    void SetPassword(const std::string& password);
    const std::string& Password() const { return password_; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    const std::string& FileName() const { return fileName_; }
    // Reads the file; a missing one gives the defaults. Raises
    // EConfigurationUnreadable, holding nothing, when the file is there but
    // does not read whole; the file is left untouched.
    void Load();
    // Reads the file again in place of what is held; false, with everything
    // kept as it was, when the file is missing or does not read whole.
    bool Reload();
    void Save();
    void SetDefaults();
    void EnsureTempDirectory();
    bool Modified() const { return modified_; }

    // --- checks of the connections ---
    bool IsAddressAllowed(const std::string& clientAddress);
    // The default administrator with its well-known password logs in only
    // from a loopback address.
    bool CheckLogin(const std::string& userName, const std::string& password,
                    const std::string& clientAddress);
    // The same check with the password proved by `proves`, which is given
    // the user's stored password.
    bool CheckLoginWith(const std::string& userName, const std::string& clientAddress,
                        const std::function<bool(const std::string& stored)>& proves);
    // Whether the given password is the one of the stored record (a verifier,
    // or an older record's password compared byte for byte).
    static bool SamePassword(const std::string& stored, const std::string& given);
    // The login verifier of a user; false for an unknown one. (Whether the
    // user may log in from the address is CheckLoginWith's to say, once the
    // login has proved the password.)
    bool GetLoginVerifier(const std::string& userName, std::string& verifier);
    // Replaces every password kept in clear (an older configuration) by its
    // verifier and saves; the number of records converted.
    int ConvertOldPasswords();
    // What a password given to AddUser, ModifyUser or SetUserPassword is
    // stored as: its verifier (a verifier given is kept as it is).
    static std::string StoredPassword(const std::string& password);
    // Whether the administrator "Admin" still logs in with the well-known
    // default password.
    bool HasDefaultAdministrator();
    bool IsAdministrator(const std::string& userName);
    uint32_t GetDatabaseRights(const std::string& userName, const std::string& databaseName);
    bool GetDatabaseDirectory(const std::string& userName, const std::string& databaseName,
                              std::string& directory);
    void GetDatabaseNames(const std::string& userName, bool onlyReadable, std::vector<std::string>& list);
    void GetProcedureNames(const std::string& userName, bool onlyUsable, std::vector<std::string>& list);
    bool SetUserPassword(const std::string& userName, const std::string& password);
    static constexpr uint32_t AllDatabaseRights() { return 0x7FF; }

    // --- users ---
    void GetUserNames(std::vector<std::string>& list);
    bool AddUser(const std::string& name, const std::string& password, const std::string& description,
                 bool administrator);
    bool ModifyUser(const std::string& name, const std::string& password, const std::string& description,
                    bool administrator);
    bool DeleteUser(const std::string& name);
    bool GetUser(const std::string& name, std::string& password, std::string& description,
                 bool& administrator);

    // --- databases ---
    bool AddDatabase(const std::string& name, const std::string& description, const std::string& directory,
                     bool& directoryFailed);
    bool ModifyDatabase(const std::string& name, const std::string& description, const std::string& directory,
                        bool& directoryFailed);
    bool DeleteDatabase(const std::string& name);
    bool GetDatabase(const std::string& name, std::string& description, std::string& directory);
    bool GetDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list);
    bool AddDatabaseUser(const std::string& databaseName, const std::string& pattern, uint32_t rights);
    bool ModifyDatabaseUser(const std::string& databaseName, const std::string& pattern, uint32_t rights);
    bool DeleteDatabaseUser(const std::string& databaseName, const std::string& pattern);
    bool GetDatabaseUser(const std::string& databaseName, const std::string& pattern, uint32_t& rights);

    // --- procedures (kept in memory only) ---
    bool AddProcedure(const std::string& name, const std::string& description);
    bool ModifyProcedure(const std::string& name, const std::string& description);
    bool DeleteProcedure(const std::string& name);
    bool GetProcedure(const std::string& name, std::string& description);
    bool GetProcedureUserNames(const std::string& procedureName, std::vector<std::string>& list);
    bool AddProcedureUser(const std::string& procedureName, const std::string& pattern, uint32_t rights);
    bool ModifyProcedureUser(const std::string& procedureName, const std::string& pattern, uint32_t rights);
    bool DeleteProcedureUser(const std::string& procedureName, const std::string& pattern);
    bool GetProcedureUser(const std::string& procedureName, const std::string& pattern, uint32_t& rights);

    // --- scheduled events ---
    void GetEventNames(std::vector<std::string>& list);
    // The name is the key; LastRun and Running of the argument are ignored.
    bool AddEvent(const std::string& name, const TConfigEvent& event);
    bool ModifyEvent(const std::string& name, const TConfigEvent& event);
    bool DeleteEvent(const std::string& name);
    bool GetEvent(const std::string& name, TConfigEvent& event);
    bool SetEventRunning(const std::string& name, bool running);
    bool SetEventLastRun(const std::string& name, TDateTime lastRun);

    // --- statement time limits (seconds, 0: none) ---
    // The user's own limit, else that of "*", else 0.
    uint32_t GetStatementTimeLimit(const std::string& userName);
    // Sets the limit of a user of the catalogue or of "*" (0 removes it);
    // false for an unknown user.
    bool SetStatementTimeLimit(const std::string& userName, uint32_t seconds);

    // --- settings ---
    TConfigSettings GetSettings();
    void SetSettings(const TConfigSettings& settings);

private:
    friend class TConfigFileCodec;
    // Every operation that saves runs as a change: under the lock, and with
    // the file taken in first when another process (an offline command of
    // the server program, say) wrote it since it was last read or written
    // here, so that the save keeps what that process added.
    class TChange {
    public:
        explicit TChange(TConfiguration& configuration);
        ~TChange();
        TChange(const TChange&) = delete;
        TChange& operator=(const TChange&) = delete;

    private:
        void Release();
        TConfiguration& configuration_;
    };
    void Changed();  // sets the modified flag and saves
    // Under the lock: whether the file differs from the one last read or
    // written here; when it does and reads whole, it is taken in (logged).
    // False when it differs and cannot be read.
    bool TakeOutsideChanges();
    // Replaces what the file carries by the file's catalogue (decoded
    // whole before); what only memory holds stays: the procedures, the
    // databases' descriptions and the events' running flags.
    void TakeFile(const std::vector<uint8_t>& bytes);
    void BuildFileCipher();
    void FreeFileCipher();
    static bool PrepareDirectory(const std::string& directory, bool& failed);

    TDataEngine& engine_;
    TOsCriticalSection lock_;
    std::string password_ = DefaultPassword;
    std::array<uint8_t, 16> fileKey_{};
    void* fileCipher_ = nullptr;
    std::string fileName_;
    TConfigSettings settings_;
    TConfigNameList<TConfigUser> users_;
    TConfigNameList<TConfigDatabase> databases_;
    TConfigNameList<TConfigProcedure> procedures_;
    TConfigNameList<TConfigEvent> events_;
    TConfigNameList<TConfigTimeLimit> timeLimits_;
    bool modified_ = false;
    // The file as last read or written here (empty: none yet), once Load
    // or Reload has read it (or found none).
    std::vector<uint8_t> knownFile_;
    bool tracksFile_ = false;
    int changeDepth_ = 0;
    int folderLock_ = -1;  // the outermost change's hold on the folder
};

// The full path of a catalogue directory: "\" turned into "/", a relative one
// taken from the current folder.
std::string ExpandConfigDirectory(const std::string& directory);
