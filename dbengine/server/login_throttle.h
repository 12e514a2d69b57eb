#pragma once

// The server's brake on password guessing.
//
// Failed logins are counted per client address and per account. After
// MaxFailures failures in a row a key is locked for a while that doubles
// with every further failure (LockSeconds, up to MaxLockSeconds); logins
// refused during a lock are not checked and change nothing, so a lock ends
// when its time is up however often someone knocks. A success forgets the
// address and the account. Failures older than ForgetSeconds without a lock
// are forgotten.
//
// The table holds at most MaxEntries keys. A new key finds room by dropping
// keys that are not locked; when every key is locked the new one goes
// untracked, so a full table never lifts a lock. Over all keys, password
// checks are rationed (a bucket of CheckBurst checks refilled at
// ChecksPerSecond): a check that finds the bucket empty waits for it at most
// MaxCheckWaitMs, then the login is refused unchecked.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class TLoginThrottle {
public:
    static constexpr int MaxFailures = 5;
    static constexpr double LockSeconds = 30;
    static constexpr double MaxLockSeconds = 900;
    static constexpr double ForgetSeconds = 3600;
    static constexpr size_t MaxEntries = 8192;
    static constexpr double ChecksPerSecond = 100;
    static constexpr double CheckBurst = 200;
    static constexpr uint32_t MaxCheckWaitMs = 2000;

    // `now` gives the time in seconds for the locks (the server's clock).
    explicit TLoginThrottle(std::function<double()> now);

    // True when a password check may run for the login: neither the address
    // nor the account is locked and the rationing grants a check.
    bool Admit(const std::string& address, const std::string& user);
    void Failed(const std::string& address, const std::string& user);
    void Succeeded(const std::string& address, const std::string& user);
    // Whether the key is locked now (for the administration and tests).
    bool AddressLocked(const std::string& address);
    bool AccountLocked(const std::string& user);

private:
    struct TEntry {
        int Failures = 0;
        double LastFailure = 0;
        double LockedUntil = 0;
    };
    static std::string AddressKey(const std::string& address) { return "a:" + address; }
    static std::string AccountKey(const std::string& user);
    bool LockedLocked(const std::string& key, double now) const;
    void FailLocked(const std::string& key, double now);
    bool MakeRoomLocked(double now);
    bool TakeCheck();

    std::function<double()> now_;
    std::mutex lock_;
    std::map<std::string, TEntry> entries_;
    // The rationing of checks, on the steady clock.
    std::mutex bucketLock_;
    double tokens_ = CheckBurst;
    std::chrono::steady_clock::time_point refilled_ = std::chrono::steady_clock::now();
};
