#include "dbengine/core/lock_queue.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto FirstPause = std::chrono::milliseconds(1);
constexpr auto LongestPause = std::chrono::milliseconds(8);

using i128 = __int128;

bool Overlaps(int64_t o1, int64_t l1, int64_t o2, int64_t l2) {
    return i128(o1) < i128(o2) + l2 && i128(o2) < i128(o1) + l1;
}

// Byte ranges joined where they overlap or touch: whether a range meets any
// of them is one look-up, however many waiters want them.
class TRangeUnion {
public:
    bool Meets(int64_t offset, int64_t length) const {
        auto after = ends_.lower_bound(i128(offset) + length);
        return after != ends_.begin() && std::prev(after)->second > offset;
    }
    void Add(int64_t offset, int64_t length) {
        i128 start = offset, end = i128(offset) + length;
        auto at = ends_.upper_bound(start);
        // Inside a joined range already (waiters that want one range): as is.
        if (at != ends_.begin() && std::prev(at)->first <= start && std::prev(at)->second >= end) return;
        if (at != ends_.begin() && std::prev(at)->second >= start) --at;
        while (at != ends_.end() && at->first <= end) {
            start = std::min(start, at->first);
            end = std::max(end, at->second);
            at = ends_.erase(at);
        }
        ends_.emplace(start, end);
    }

private:
    std::map<i128, i128> ends_;  // the end of each joined range by its start
};

// The queues of the files in use, by file name.
struct TQueues {
    std::mutex Lock;
    std::map<std::string, std::weak_ptr<TLockQueue>> ByName;
};

TQueues& Queues() {
    static TQueues queues;
    return queues;
}

}  // namespace

std::shared_ptr<TLockQueue> TLockQueue::ForFile(const std::string& fileName) {
    TQueues& queues = Queues();
    std::lock_guard guard(queues.Lock);
    std::erase_if(queues.ByName, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<TLockQueue>& slot = queues.ByName[fileName];
    std::shared_ptr<TLockQueue> queue = slot.lock();
    if (!queue) {
        queue = std::make_shared<TLockQueue>();
        slot = queue;
    }
    return queue;
}

bool TLockQueue::HeldHere(int64_t offset, int64_t length) const {
    auto next = held_.lower_bound(offset);
    if (next != held_.end() && Overlaps(next->first, next->second.Length, offset, length)) return true;
    if (next == held_.begin()) return false;
    auto before = std::prev(next);
    return Overlaps(before->first, before->second.Length, offset, length);
}

bool TLockQueue::Queued(TWaiters::const_iterator me) const {
    if (heldBy_.contains(me->Owner)) return false;
    for (auto w = waiters_.begin(); w != me; ++w)
        if (Overlaps(w->Offset, w->Length, me->Offset, me->Length)) return true;
    return false;
}

// Only those that can go are woken, so that a release to many waiters
// costs one wake-up, not a stampede for the queue's lock. Only a waiter
// whose range meets the one that went can have become free to go: the
// others wait for what they waited for before. Most releases (a reader's
// byte while writers queue for their ranges) meet no waiter and cost one
// look at each. Otherwise one pass in the order they came, up to the last
// waiter that meets it, with the ranges wanted so far joined (Queued for
// each).
void TLockQueue::WakeReady(int64_t offset, int64_t length, bool anywhere) {
    auto meets = [&](const TWaiter& w) { return anywhere || Overlaps(w.Offset, w.Length, offset, length); };
    auto last = waiters_.end();
    for (auto w = waiters_.begin(); w != waiters_.end(); ++w)
        if (meets(*w)) last = w;
    if (last == waiters_.end()) return;
    TRangeUnion wanted;
    for (auto w = waiters_.begin();; ++w) {
        if (meets(*w)) {
            const bool queued = !heldBy_.contains(w->Owner) && wanted.Meets(w->Offset, w->Length);
            if (!queued && !HeldHere(w->Offset, w->Length)) w->Wake.notify_one();
        }
        if (w == last) return;
        wanted.Add(w->Offset, w->Length);
    }
}

bool TLockQueue::Acquire(const void* owner, int64_t offset, int64_t length, int retryCount, int pauseMs,
                         const std::function<bool()>& tryLock) {
    const auto longest = std::clamp(std::chrono::milliseconds(pauseMs), FirstPause, LongestPause);
    std::unique_lock lock(mutex_);
    const auto deadline =
        TClock::now() + std::chrono::milliseconds(int64_t(std::max(retryCount, 0)) * std::max(pauseMs, 0));
    waiters_.emplace_back(owner, offset, length);
    const auto me = std::prev(waiters_.end());
    auto pause = FirstPause;
    int tries = 0;
    bool taken = false;
    for (;;) {
        const bool queued = Queued(me);
        bool heldHere = false;
        if (!queued) {
            ++tries;
            if (tryLock()) {
                taken = true;
                break;
            }
            heldHere = HeldHere(offset, length);
        }
        // Another process holds it: no release of ours tells when it goes,
        // and the wait lasts at least the tries it was given.
        const bool elsewhere = !queued && !heldHere;
        const auto now = TClock::now();
        if (now >= deadline && (!elsewhere || tries > retryCount)) break;
        if (!elsewhere) {
            me->Wake.wait_until(lock, deadline);
        } else {
            me->Wake.wait_until(lock, now >= deadline ? now + pause : std::min(deadline, now + pause));
            pause = std::min(pause * 2, longest);
        }
    }
    if (taken) {
        held_.emplace(offset, THeld{length, owner});
        ++heldBy_[owner];
        waiters_.erase(me);
    } else {
        waiters_.erase(me);
        WakeReady(offset, length);  // those queued behind this waiter may go now
    }
    return taken;
}

bool TLockQueue::Release(const void* owner, int64_t offset, int64_t length,
                         const std::function<bool()>& unlock) {
    std::lock_guard guard(mutex_);
    if (!unlock()) return false;
    auto it = held_.find(offset);
    if (it != held_.end() && it->second.Owner == owner && it->second.Length == length) {
        held_.erase(it);
        if (--heldBy_[owner] == 0) heldBy_.erase(owner);
    }
    WakeReady(offset, length);
    return true;
}

void TLockQueue::Forget(const void* owner) {
    std::lock_guard guard(mutex_);
    if (!heldBy_.erase(owner)) return;
    std::erase_if(held_, [owner](const auto& entry) { return entry.second.Owner == owner; });
    WakeReady(0, 0, true);
}

size_t TLockQueue::HeldCount() {
    std::lock_guard guard(mutex_);
    return held_.size();
}

size_t TLockQueue::WaiterCount() {
    std::lock_guard guard(mutex_);
    return waiters_.size();
}
