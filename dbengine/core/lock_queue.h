#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Waiting for byte ranges of a lock file inside one process.
//
// Every open database of a session has its own lock-file object, but the
// sessions of a process that open one folder lock ranges of the same file.
// The queue of that file (one per file name, shared while someone uses it)
// records which of them holds which range and who waits for what, so that a
// release wakes the waiters at once instead of their polling the file.
// Ranges held by other processes are not seen here: while the file refuses
// a range that no holder of this process explains, the waiter tries again
// after a short pause (1 ms, doubling up to the caller's pause between
// tries, at most 8 ms).
//
// Invariants:
//  - The queue only decides when to try; the file's own range locks decide
//    who gets a range. A holder the queue does not know (the folder opened
//    under another spelling) only makes its waiters poll; it never lets two
//    holders in.
//  - Held lists exactly the ranges its owners took through Acquire and have
//    not given back through Release or Forget.
//  - Fairness: a range is tried only when no earlier waiter wants an
//    overlapping one, so a writer waiting for a table is not overtaken by a
//    stream of readers, nor a waiting reader by the writers after it. An
//    owner that already holds ranges of the file is exempt: the earlier
//    waiter may be waiting for it, and making it wait in turn could close
//    a circle.
//  - A waiter gives up when its time (and, against another process, its
//    tries) ran out, and leaves nothing behind.
class TLockQueue {
public:
    // The queue of a lock file, made on first use and freed with its last user.
    static std::shared_ptr<TLockQueue> ForFile(const std::string& fileName);

    // Takes [offset, offset + length) for `owner` through `tryLock` (one
    // attempt on the file), waiting for it retryCount x pauseMs; while
    // another process holds it, the pause between tries is at most pauseMs
    // and the wait lasts at least retryCount + 1 tries. False when the wait
    // ran out.
    bool Acquire(const void* owner, int64_t offset, int64_t length, int retryCount, int pauseMs,
                 const std::function<bool()>& tryLock);
    // Gives a range back through `unlock` and wakes the waiters. False when
    // the file refused the unlock.
    bool Release(const void* owner, int64_t offset, int64_t length, const std::function<bool()>& unlock);
    // Forgets every range of `owner` (its file handle closed, which dropped them).
    void Forget(const void* owner);

    size_t HeldCount();
    size_t WaiterCount();

private:
    struct THeld {
        int64_t Length;
        const void* Owner;
    };
    struct TWaiter {
        TWaiter(const void* owner, int64_t offset, int64_t length)
            : Owner(owner), Offset(offset), Length(length) {}
        const void* Owner;
        int64_t Offset, Length;
        std::condition_variable Wake;
    };
    using TWaiters = std::list<TWaiter>;

    bool HeldHere(int64_t offset, int64_t length) const;
    // True while an earlier waiter wants a range overlapping that of `me`
    // and `me` holds nothing it could be waiting for.
    bool Queued(TWaiters::const_iterator me) const;
    // Wakes each waiter that may take its range now that [offset, offset +
    // length) (or with `anywhere` any range) was given back or is no longer
    // wanted by a waiter before it, in the order they came.
    void WakeReady(int64_t offset, int64_t length, bool anywhere = false);

    std::mutex mutex_;
    std::map<int64_t, THeld> held_;         // by offset; never overlapping
    std::map<const void*, size_t> heldBy_;  // the number of ranges of each owner
    TWaiters waiters_;                      // in the order they came
};
