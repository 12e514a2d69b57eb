#pragma once

#include <mutex>

// A recursive lock with try-lock, the stand-in for a critical section: the
// thread that holds it may enter again and must leave as often as it entered.
class TOsCriticalSection {
public:
    TOsCriticalSection() = default;
    TOsCriticalSection(const TOsCriticalSection&) = delete;
    TOsCriticalSection& operator=(const TOsCriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

    // For std::lock_guard and std::unique_lock.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex mutex_;
};
