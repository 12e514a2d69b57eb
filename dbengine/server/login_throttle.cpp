#include "dbengine/server/login_throttle.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/base/string_utils.h"

TLoginThrottle::TLoginThrottle(std::function<double()> now) : now_(std::move(now)) {}

std::string TLoginThrottle::AccountKey(const std::string& user) { return "u:" + UpperCase(user); }

bool TLoginThrottle::LockedLocked(const std::string& key, double now) const {
    auto it = entries_.find(key);
    return it != entries_.end() && now < it->second.LockedUntil;
}

bool TLoginThrottle::Admit(const std::string& address, const std::string& user) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const double now = now_();
        if (LockedLocked(AddressKey(address), now) || LockedLocked(AccountKey(user), now)) return false;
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
            tokens_ =
                std::min(CheckBurst, tokens_ + duration<double>(now - refilled_).count() * ChecksPerSecond);
            refilled_ = now;
            if (tokens_ >= 1) {
                tokens_ -= 1;
                return true;
            }
            wait = (1 - tokens_) / ChecksPerSecond;
        }
        if (steady_clock::now() + duration<double>(wait) > deadline) return false;
        std::this_thread::sleep_for(duration<double>(wait));
    }
}

bool TLoginThrottle::MakeRoomLocked(double now) {
    for (auto it = entries_.begin(); it != entries_.end();)
        if (now >= it->second.LockedUntil)
            it = entries_.erase(it);
        else
            ++it;
    return entries_.size() < MaxEntries;
}

void TLoginThrottle::FailLocked(const std::string& key, double now) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= MaxEntries && !MakeRoomLocked(now)) return;
        it = entries_.emplace(key, TEntry()).first;
    }
    TEntry& e = it->second;
    if (now >= e.LockedUntil && now - e.LastFailure > ForgetSeconds) e.Failures = 0;
    e.Failures = std::min(e.Failures + 1, MaxFailures + 16);
    e.LastFailure = now;
    if (e.Failures >= MaxFailures)
        e.LockedUntil =
            now + std::min(MaxLockSeconds, LockSeconds * std::ldexp(1.0, e.Failures - MaxFailures));
}

void TLoginThrottle::Failed(const std::string& address, const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    const double now = now_();
    FailLocked(AddressKey(address), now);
    FailLocked(AccountKey(user), now);
}

void TLoginThrottle::Succeeded(const std::string& address, const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.erase(AddressKey(address));
    entries_.erase(AccountKey(user));
}

bool TLoginThrottle::AddressLocked(const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    return LockedLocked(AddressKey(address), now_());
}

bool TLoginThrottle::AccountLocked(const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    return LockedLocked(AccountKey(user), now_());
}
