#pragma once

// The main-thread dispatcher: the thread that owns it (the application's
// main thread) runs work that other threads hand it and the timers bound to
// it, whenever it pumps (ProcessMessages, WaitUntil).
//
// Invariants: work queued with Synchronize or Post runs on the owner thread
// in the order it was queued; a timer's handler runs on the owner thread and
// never re-enters itself; a Synchronize from the owner thread runs at once.
// A thread that waits in Synchronize waits until the owner pumps: an owner
// that waits for such a thread must pump while it waits (WaitUntil), which
// is how stopping listeners and servers avoids deadlocks.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDispatchTimer;
struct TSyncState;

class TDispatcher {
public:
    TDispatcher();
    ~TDispatcher();
    TDispatcher(const TDispatcher&) = delete;
    TDispatcher& operator=(const TDispatcher&) = delete;

    // The owner is the creating thread until another binds itself.
    void BindToCurrentThread();
    bool InOwnerThread() const;

    // Runs the work on the owner thread and waits for it; an exception of
    // the work is raised again in the caller.
    void Synchronize(const std::function<void()>& work);

    // Synchronize in two steps, so that a caller can fix the order of its
    // work while it holds a lock and wait for it after leaving the lock:
    // Queue places the work (on the owner thread it is kept and runs in
    // Wait), Wait runs or awaits it and raises its exception again.
    struct TTicket {
        std::shared_ptr<TSyncState> State;
        std::function<void()> OwnerWork;
    };
    TTicket Queue(std::function<void()> work);
    void Wait(TTicket& ticket);
    // Queues the work for the owner thread and returns at once.
    void Post(std::function<void()> work);

    // On the owner thread: runs the queued work and the due timers once;
    // true when anything ran. Elsewhere it does nothing.
    bool ProcessMessages();
    // Pumps (on the owner thread) or sleeps (elsewhere) until done() holds
    // or the time-out passes; true when done() held.
    bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs);
    // The same for a condition whose every change wakes the dispatcher
    // (Wake, Post, Synchronize): between wakes it sleeps until the next
    // timer is due, so an idle owner costs no processor time.
    bool WaitForWake(const std::function<bool()>& done, uint32_t timeoutMs);
    // Pumps for the given time.
    void RunFor(uint32_t ms);
    // Wakes a pumping owner (WaitUntil) to test its condition again.
    void Wake();

    size_t PendingCount() const;

private:
    friend class TDispatchTimer;
    struct TItem {
        std::function<void()> Work;
        std::shared_ptr<TSyncState> Sync;
    };
    void AddTimer(TDispatchTimer* timer);
    void RemoveTimer(TDispatchTimer* timer);
    bool RunDueTimers();
    // Milliseconds until the next enabled timer is due (under the lock).
    uint32_t UntilNextTimer(uint32_t now) const;
    // WaitUntil, waking at least every `sliceMs` (0: only when woken or a
    // timer is due).
    bool Pump(const std::function<bool()>& done, uint32_t timeoutMs, uint32_t sliceMs);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TItem> queue_;
    std::vector<TDispatchTimer*> timers_;
    std::thread::id owner_;
    uint64_t wakeCount_ = 0;
};

// The dispatcher of the application's main thread (created on first use,
// owned by the thread that first asks for it until another binds itself).
TDispatcher& MainDispatcher();

// A timer whose handler runs on its dispatcher's owner thread every
// interval while enabled. Its clock is the tick count; a handler that runs
// long does not make the timer fire twice in a row.
class TDispatchTimer {
public:
    explicit TDispatchTimer(TDispatcher& dispatcher = MainDispatcher());
    ~TDispatchTimer();
    TDispatchTimer(const TDispatchTimer&) = delete;
    TDispatchTimer& operator=(const TDispatchTimer&) = delete;

    void SetInterval(uint32_t ms);
    uint32_t Interval() const;
    void SetEnabled(bool on);
    bool Enabled() const;
    std::function<void()> OnTimer;

private:
    friend class TDispatcher;
    // Called under the dispatcher's lock: true when the timer is due now.
    bool TakeDue(uint32_t now);
    // Called under the dispatcher's lock: milliseconds until it is due.
    uint32_t DueIn(uint32_t now) const;
    TDispatcher& dispatcher_;
    uint32_t interval_ = 1000;
    bool enabled_ = false;
    bool running_ = false;
    uint32_t startTick_ = 0;
};
