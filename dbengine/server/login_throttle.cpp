/*
 * Decides whether a login's password may be checked, using two separate brakes. Admit first looks
 * for a running wait of the pair or the address, then takes a check from the shared bucket; the
 * caller reports the outcome through Failed or Succeeded. Failure entries and the bucket have
 * their own locks, so a login sleeping for a check does not hold up the recording of failures.
 */
#include "dbengine/server/login_throttle.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/base/string_utils.h"

TLoginThrottle::TLoginThrottle(std::function<double()> now) : now_(std::move(now)) {}

// The address and the account (in any letter case), parted by a byte that
// neither holds.
std::string TLoginThrottle::PairKey(const std::string& address, const std::string& user) {
    // The prefix keeps pair keys apart from address keys, as both live in one map.
    return "p:" + address + '\n' + UpperCase(user);
}

double TLoginThrottle::WaitLocked(const std::string& key, double now) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? 0 : std::max(0.0, it->second.WaitUntil - now);
}

bool TLoginThrottle::Admit(const std::string& address, const std::string& user) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const double now = now_();
        if (WaitLocked(AddressKey(address), now) > 0 || WaitLocked(PairKey(address, user), now) > 0)
            return false;
    }
    return TakeCheck();
}

bool TLoginThrottle::TakeCheck() {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(MaxCheckWaitMs);
    for (;;) {
        double wait;
        {
            std::lock_guard<std::mutex> guard(bucketLock_);
            const auto now = steady_clock::now();
            // Refills by the time passed, up to CheckBurst: 0.5 seconds add 50 checks.
            tokens_ =
                std::min(CheckBurst, tokens_ + duration<double>(now - refilled_).count() * ChecksPerSecond);
            refilled_ = now;
            if (tokens_ >= 1) {
                tokens_ -= 1;
                return true;
            }
            // With 0.5 left the wait is 0.005 seconds. The sleep happens outside the lock, so
            // another thread may take the check first; hence the loop.
            wait = (1 - tokens_) / ChecksPerSecond;
        }
        if (steady_clock::now() + duration<double>(wait) > deadline) return false;
        std::this_thread::sleep_for(duration<double>(wait));
    }
}

bool TLoginThrottle::MakeRoomLocked(double now) {
    for (auto it = entries_.begin(); it != entries_.end();)
        if (now >= it->second.WaitUntil)
            it = entries_.erase(it);
        else
            ++it;
    return entries_.size() < MaxEntries;
}

void TLoginThrottle::FailLocked(const std::string& key, int freeFailures, double now) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= MaxEntries && !MakeRoomLocked(now)) return;
        it = entries_.emplace(key, TEntry()).first;
    }
    TEntry& e = it->second;
    if (now >= e.WaitUntil && now - e.LastFailure > ForgetSeconds) e.Failures = 0;
    // The cap keeps the exponent below at 31 or less.
    e.Failures = std::min(e.Failures + 1, freeFailures + 32);
    e.LastFailure = now;
    // For a pair, the fourth failure waits 2 seconds, the fifth 4, the twelfth 512; the thirteenth
    // would give 1024 and is held at 900.
    if (e.Failures > freeFailures)
        e.WaitUntil = now + std::min(MaxDelaySeconds,
                                     FirstDelaySeconds * std::ldexp(1.0, e.Failures - freeFailures - 1));
}

void TLoginThrottle::Failed(const std::string& address, const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    const double now = now_();
    FailLocked(PairKey(address, user), FreeFailures, now);
    FailLocked(AddressKey(address), FreeAddressFailures, now);
}

void TLoginThrottle::Succeeded(const std::string& address, const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.erase(PairKey(address, user));
}

double TLoginThrottle::WaitSeconds(const std::string& address, const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    const double now = now_();
    return std::max(WaitLocked(PairKey(address, user), now), WaitLocked(AddressKey(address), now));
}
