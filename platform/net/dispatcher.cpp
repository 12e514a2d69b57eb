/*
 * Lets threads hand work to one owner thread, which runs it in order of arrival, followed by the
 * timers that are due. ProcessMessages does the running; Pump alternates it with sleeping on the
 * condition variable until the wake count changes, a timer falls due or time runs out. One mutex
 * guards the queue, the timer list, the timers' state and the sync states. It is released while
 * work and handlers run, so these may call the dispatcher again.
 */
#include "platform/net/dispatcher.h"

#include <algorithm>
#include <chrono>

#include "platform/os/system.h"

// Shared by the waiting thread and the queue item; both fields are written and read under the
// dispatcher's mutex.
struct TSyncState {
    bool Done = false;
    std::exception_ptr Error;
};

TDispatcher::TDispatcher() : owner_(std::this_thread::get_id()) {}

TDispatcher::~TDispatcher() = default;

void TDispatcher::BindToCurrentThread() {
    std::lock_guard<std::mutex> guard(mutex_);
    owner_ = std::this_thread::get_id();
}

bool TDispatcher::InOwnerThread() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return owner_ == std::this_thread::get_id();
}

// Called elsewhere, this blocks until the owner processes its queue, so the owner must keep
// pumping. In the owner thread the work runs directly, as waiting for itself would never end.
void TDispatcher::Synchronize(const std::function<void()>& work) {
    TTicket ticket = Queue(work);
    Wait(ticket);
}

TDispatcher::TTicket TDispatcher::Queue(std::function<void()> work) {
    TTicket ticket;
    // Asked before the guard below, because InOwnerThread locks the same non-recursive mutex. In
    // the owner thread nothing runs until Wait is called.
    if (InOwnerThread()) {
        ticket.OwnerWork = std::move(work);
        return ticket;
    }
    ticket.State = std::make_shared<TSyncState>();
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back({std::move(work), ticket.State});
    ++wakeCount_;
    wake_.notify_all();
    return ticket;
}

void TDispatcher::Wait(TTicket& ticket) {
    if (ticket.OwnerWork) {
        auto work = std::move(ticket.OwnerWork);
        // Emptied before the call, so a second Wait on the ticket does not run the work again,
        // even if it threw.
        ticket.OwnerWork = nullptr;
        work();
        return;
    }
    if (!ticket.State) return;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return ticket.State->Done; });
    // An exception from the work surfaces here, in the thread that waits for it.
    if (ticket.State->Error) std::rethrow_exception(ticket.State->Error);
}

void TDispatcher::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Without a sync state nobody waits, and an exception from the work is dropped.
    queue_.push_back({std::move(work), nullptr});
    ++wakeCount_;
    wake_.notify_all();
}

void TDispatcher::Wake() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++wakeCount_;
    wake_.notify_all();
}

size_t TDispatcher::PendingCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return queue_.size();
}

bool TDispatcher::ProcessMessages() {
    if (!InOwnerThread()) return false;
    bool ran = false;
    for (;;) {
        TItem item;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (queue_.empty()) break;
            // Taken off the queue before it runs, so a nested ProcessMessages inside the work goes
            // on with the next item.
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        ran = true;
        std::exception_ptr error;
        try {
            item.Work();
        } catch (...) { error = std::current_exception(); }
        if (item.Sync) {
            std::lock_guard<std::mutex> guard(mutex_);
            item.Sync->Error = error;
            item.Sync->Done = true;
            wake_.notify_all();
        }
    }
    // The timers come first in the expression; the other way round, "ran" would skip them.
    return RunDueTimers() || ran;
}

// Due timers are collected first and run afterwards, since a handler may add or remove timers and
// so change the list.
bool TDispatcher::RunDueTimers() {
    std::vector<TDispatchTimer*> due;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        uint32_t now = TickCount();
        for (TDispatchTimer* t : timers_)
            if (t->TakeDue(now)) due.push_back(t);
    }
    for (TDispatchTimer* t : due) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // The handler of an earlier timer may have freed or stopped it.
            if (std::find(timers_.begin(), timers_.end(), t) == timers_.end() || !t->enabled_) continue;
            // Keeps a nested ProcessMessages in the handler from starting the same timer again.
            t->running_ = true;
        }
        // A copy, because the handler may free its timer or replace OnTimer while it runs.
        std::function<void()> handler = t->OnTimer;
        try {
            if (handler) handler();
        } catch (...) {}
        std::lock_guard<std::mutex> guard(mutex_);
        if (std::find(timers_.begin(), timers_.end(), t) != timers_.end()) {
            t->running_ = false;
            // The period restarts when the handler ends: with an interval of 100 ms and a handler
            // taking 30, runs start at least 130 ms apart.
            t->startTick_ = TickCount();
        }
    }
    return !due.empty();
}

bool TDispatcher::WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    // Short slices: the condition may change without anybody waking us.
    return Pump(done, timeoutMs, 5);
}

// Without slices the condition is looked at again only after a wake, a due timer or the time-out,
// so whoever changes it should call Wake.
bool TDispatcher::WaitForWake(const std::function<bool()>& done, uint32_t timeoutMs) {
    return Pump(done, timeoutMs, 0);
}

// The caller holds the mutex. UINT32_MAX means that no timer is waiting.
uint32_t TDispatcher::UntilNextTimer(uint32_t now) const {
    uint32_t next = UINT32_MAX;
    for (const TDispatchTimer* t : timers_) next = std::min(next, t->DueIn(now));
    return next;
}

bool TDispatcher::Pump(const std::function<bool()>& done, uint32_t timeoutMs, uint32_t sliceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool owner = InOwnerThread();
    for (;;) {
        if (owner) ProcessMessages();
        // Evaluated without the lock and before the deadline check, so it runs at least once even
        // with a time-out of 0.
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t seen = wakeCount_;
        auto until = deadline;
        if (sliceMs) until = std::min(until, now + std::chrono::milliseconds(sliceMs));
        // The earliest limit wins: with 1000 ms left, a slice of 5 and a timer due in 3, the sleep
        // lasts at most 3 ms.
        if (owner) until = std::min(until, now + std::chrono::milliseconds(UntilNextTimer(TickCount())));
        wake_.wait_until(lock, until, [&] { return wakeCount_ != seen || (owner && !queue_.empty()); });
    }
}

void TDispatcher::RunFor(uint32_t ms) {
    WaitUntil([] { return false; }, ms);
}

void TDispatcher::AddTimer(TDispatchTimer* timer) {
    std::lock_guard<std::mutex> guard(mutex_);
    timers_.push_back(timer);
}

void TDispatcher::RemoveTimer(TDispatchTimer* timer) {
    std::lock_guard<std::mutex> guard(mutex_);
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

TDispatcher& MainDispatcher() {
    // Created by the first call, whose thread is the owner until BindToCurrentThread names
    // another.
    static TDispatcher dispatcher;
    return dispatcher;
}

// --- timers ---

TDispatchTimer::TDispatchTimer(TDispatcher& dispatcher) : dispatcher_(dispatcher) {
    dispatcher_.AddTimer(this);
}

TDispatchTimer::~TDispatchTimer() { dispatcher_.RemoveTimer(this); }

void TDispatchTimer::SetInterval(uint32_t ms) {
    std::lock_guard<std::mutex> guard(dispatcher_.mutex_);
    interval_ = ms;
    startTick_ = TickCount();
    ++dispatcher_.wakeCount_;  // an owner asleep until the old due time looks again
    dispatcher_.wake_.notify_all();
}

uint32_t TDispatchTimer::Interval() const {
    std::lock_guard<std::mutex> guard(dispatcher_.mutex_);
    return interval_;
}

void TDispatchTimer::SetEnabled(bool on) {
    std::lock_guard<std::mutex> guard(dispatcher_.mutex_);
    // Enabling a timer that is already on does not restart its period.
    if (on && !enabled_) startTick_ = TickCount();
    enabled_ = on;
    ++dispatcher_.wakeCount_;
    dispatcher_.wake_.notify_all();
}

bool TDispatchTimer::Enabled() const {
    std::lock_guard<std::mutex> guard(dispatcher_.mutex_);
    return enabled_;
}

// With an interval of 100, 30 ms passed give 70 and 120 give 0. A timer that is off, running or
// has interval 0 never limits a sleep. The caller holds the mutex.
uint32_t TDispatchTimer::DueIn(uint32_t now) const {
    if (!enabled_ || running_ || interval_ == 0) return UINT32_MAX;
    const uint32_t passed = TickSpan(startTick_, now);
    return passed >= interval_ ? 0 : interval_ - passed;
}

// Merely tests; the start tick moves on after the handler has run. The caller holds the mutex.
bool TDispatchTimer::TakeDue(uint32_t now) {
    if (!enabled_ || running_ || interval_ == 0) return false;
    return TickSpan(startTick_, now) >= interval_;
}
