#pragma once

#include <atomic>
#include <functional>
#include <thread>

// A worker thread that can be asked to stop: the body polls Terminated()
// and returns; WaitFor joins it. Destroying a running thread asks it to stop
// and waits.
class TOsThread {
public:
    TOsThread() = default;
    ~TOsThread() {
        Terminate();
        WaitFor();
    }
    TOsThread(const TOsThread&) = delete;
    TOsThread& operator=(const TOsThread&) = delete;

    // Starts the body; false when a body is already running or joinable.
    bool Start(std::function<void(TOsThread&)> body) {
        if (thread_.joinable()) return false;
        terminated_ = false;
        thread_ = std::thread([this, body = std::move(body)] { body(*this); });
        return true;
    }
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    void WaitFor() {
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }
    bool Started() const { return thread_.joinable(); }

private:
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};
