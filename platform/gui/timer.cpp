/*
 * Drives a handler from a QTimer; each setter stores its value and passes through Update, which
 * starts or stops the timer.
 */
#include "platform/gui/timer.h"

#include <QTimer>

#include "platform/gui/application.h"

struct TTimer::Impl {
    QTimer timer;
};

TTimer::TTimer() : impl_(std::make_unique<Impl>()) {
    EnsureGuiApplication();
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] { Fire(); });
}

TTimer::~TTimer() { impl_->timer.stop(); }

void TTimer::SetInterval(int ms) {
    interval_ = ms;
    Update();
}

void TTimer::SetEnabled(bool value) {
    enabled_ = value;
    Update();
}

void TTimer::SetOnTimer(std::function<void()> handler) {
    onTimer_ = std::move(handler);
    Update();
}

void TTimer::Fire() {
    if (onTimer_) onTimer_();
}

void TTimer::Update() {
    // Starting a running timer begins its period anew, so any setter call postpones the next run.
    if (enabled_ && interval_ > 0 && onTimer_)
        impl_->timer.start(interval_);
    else
        impl_->timer.stop();
}
