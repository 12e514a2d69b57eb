/*
 * Keeps the reason to stop in one atomic that other threads may set and the working thread polls.
 * Begin clears it and arms the deadline and the probe. Check turns a passed deadline or an
 * unwanted probe into a Stop call, so every reason goes through the same compare-and-exchange. The
 * server's stop also has its own flag, from which Begin and End set the reason again until Resume
 * clears it.
 */
#include "dbengine/core/work_stop.h"

bool TWorkStop::Begin(uint32_t timeLimitMs, TWorkProbe* probe) {
    if (active_) return false;
    active_ = true;
    const auto now = std::chrono::steady_clock::now();
    timeLimitMs_ = timeLimitMs;
    deadline_ = now + std::chrono::milliseconds(timeLimitMs);
    nextProbe_ = now + std::chrono::milliseconds(ProbeIntervalMs);
    probe_ = probe;
    polls_ = 0;
    reason_.store(serverStopping_.load() ? uint8_t(TStopReason::ServerStopping) : 0);
    return true;
}

void TWorkStop::End() {
    active_ = false;
    probe_ = nullptr;
    timeLimitMs_ = 0;
    reason_.store(serverStopping_.load() ? uint8_t(TStopReason::ServerStopping) : 0);
}

void TWorkStop::Stop(TStopReason reason) {
    if (reason == TStopReason::ServerStopping) serverStopping_ = true;
    uint8_t none = 0;
    reason_.compare_exchange_strong(none, uint8_t(reason));
}

void TWorkStop::Resume() {
    serverStopping_ = false;
    // If another reason such as TimeLimit came first, the exchange fails and that reason stays.
    uint8_t stopping = uint8_t(TStopReason::ServerStopping);
    reason_.compare_exchange_strong(stopping, 0);
}

TStopReason TWorkStop::Check() {
    const auto now = std::chrono::steady_clock::now();
    // With a limit of 0 the deadline equals the start time, so the limit itself must be tested
    // too.
    if (timeLimitMs_ != 0 && now >= deadline_) Stop(TStopReason::TimeLimit);
    if (probe_ && now >= nextProbe_) {
        nextProbe_ = now + std::chrono::milliseconds(ProbeIntervalMs);
        if (!probe_->WorkWanted()) Stop(TStopReason::ClientGone);
    }
    return TStopReason(reason_.load());
}

const char* StopReasonText(TStopReason reason) {
    switch (reason) {
    case TStopReason::ClientGone: return "the statement was stopped: its client has disconnected";
    case TStopReason::TimeLimit: return "the statement was stopped: it ran longer than the time limit";
    case TStopReason::ServerStopping: return "the statement was stopped: the server is stopping";
    case TStopReason::ClientStopped: return "the statement was stopped at its client's request";
    default: return "";
    }
}
