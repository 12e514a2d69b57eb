#pragma once

// The server's brake on password guessing.
//
// Failed logins are counted per client address and account together, so
// that whoever guesses slows only their own tries: the owner of an account
// still logs in at once from another address. After FreeFailures failures
// in a row of one address for one account, that pair waits before its next
// try: FirstDelaySeconds, doubling with every further failure up to
// MaxDelaySeconds. An address that fails FreeAddressFailures times over all
// accounts (one guesser trying many accounts) waits in the same way for
// every account. Tries refused during a wait are not checked and change
// nothing, so a wait ends when its time is up however often someone knocks.
// A success forgets the pair (not the address: one account of its own must
// not buy a guesser fresh tries). Failures older than ForgetSeconds without
// a wait are forgotten.
//
// The table holds at most MaxEntries keys. A new key finds room by dropping
// keys that do not wait; when every key waits the new one goes untracked,
// so a full table never lifts a wait. Over all keys, password checks are
// rationed (a bucket of CheckBurst checks refilled at ChecksPerSecond): a
// check that finds the bucket empty waits for it at most MaxCheckWaitMs,
// then the login is refused unchecked.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class TLoginThrottle {
public:
    static constexpr int FreeFailures = 3;
    static constexpr int FreeAddressFailures = 20;
    static constexpr double FirstDelaySeconds = 2;
    static constexpr double MaxDelaySeconds = 900;
    static constexpr double ForgetSeconds = 3600;
    static constexpr size_t MaxEntries = 8192;
    static constexpr double ChecksPerSecond = 100;
    static constexpr double CheckBurst = 200;
    static constexpr uint32_t MaxCheckWaitMs = 2000;

    // `now` gives the time in seconds for the waits (the server's clock).
    explicit TLoginThrottle(std::function<double()> now);

    // True when a password check may run for the login: neither the pair
    // of address and account nor the address waits, and the rationing
    // grants a check.
    bool Admit(const std::string& address, const std::string& user);
    void Failed(const std::string& address, const std::string& user);
    void Succeeded(const std::string& address, const std::string& user);
    // The seconds the pair has yet to wait before a try is checked (0: none).
    double WaitSeconds(const std::string& address, const std::string& user);

private:
    struct TEntry {
        int Failures = 0;
        double LastFailure = 0;
        double WaitUntil = 0;
    };
    static std::string AddressKey(const std::string& address) { return "a:" + address; }
    static std::string PairKey(const std::string& address, const std::string& user);
    double WaitLocked(const std::string& key, double now) const;
    void FailLocked(const std::string& key, int freeFailures, double now);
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
