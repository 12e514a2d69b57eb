#pragma once
// A timer of the user-interface thread; OnTimer runs every Interval ms while
// Enabled and a handler is set.

#include <functional>
#include <memory>

class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    void SetOnTimer(std::function<void()> handler);
    // Runs the handler once as if the interval had elapsed.
    void Fire();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int interval_ = 1000;
    bool enabled_ = true;
    std::function<void()> onTimer_;
    void Update();
};
