#pragma once

// Stopping the long work of one engine session (an SQL statement's row
// loops) from outside it: the server stops a statement whose client has
// gone, every statement when it stops itself, and a statement that runs
// past its user's time limit.
//
// The working thread brackets a piece of work with Begin and End and polls
// at each row step. A poll is one relaxed atomic load; every PollsPerCheck
// polls it also reads the steady clock for the time limit and, at most every
// ProbeIntervalMs, asks the probe whether the work is still wanted. Stop may
// come from any thread; the first reason given stays until the next Begin,
// except the server's stop, which stays for good. Polls outside a piece of
// work only see Stop's reasons.

#include <atomic>
#include <chrono>
#include <cstdint>

enum class TStopReason : uint8_t {
    None = 0,
    ClientGone = 1,
    TimeLimit = 2,
    ServerStopping = 3,
    ClientStopped = 4  // the client asked (its user pressed Ctrl+C)
};

// Asked now and then during a piece of work: false ends it (ClientGone).
class TWorkProbe {
public:
    virtual ~TWorkProbe() = default;
    virtual bool WorkWanted() = 0;
};

class TWorkStop {
public:
    static constexpr uint32_t PollsPerCheck = 256;
    static constexpr uint32_t ProbeIntervalMs = 100;

    // A piece of work begins on this thread: `timeLimitMs` from now (0: no
    // limit), the probe (nullptr: none; it must outlive End). False, and
    // nothing changed, inside a piece of work already begun (work nested in
    // it runs under its limits); only a Begin that answered true is ended.
    bool Begin(uint32_t timeLimitMs, TWorkProbe* probe);
    void End();
    // Asks the work to stop (from any thread).
    void Stop(TStopReason reason);
    // Takes back the server's stop (the server starts again).
    void Resume();
    // Why the work is to stop, None to go on (on the working thread).
    TStopReason Poll() {
        const uint8_t r = reason_.load(std::memory_order_relaxed);
        if (r != 0) return TStopReason(r);
        if (++polls_ % PollsPerCheck != 0) return TStopReason::None;
        return Check();
    }
    uint32_t TimeLimitMs() const { return timeLimitMs_; }

private:
    TStopReason Check();

    std::atomic<uint8_t> reason_{0};
    std::atomic<bool> serverStopping_{false};
    // The working thread's own.
    bool active_ = false;
    uint32_t polls_ = 0;
    uint32_t timeLimitMs_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    std::chrono::steady_clock::time_point nextProbe_{};
    TWorkProbe* probe_ = nullptr;
};

// The text of a stop, for the error that ends the work.
const char* StopReasonText(TStopReason reason);
