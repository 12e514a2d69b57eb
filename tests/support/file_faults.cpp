#include "support/file_faults.h"

#include <unistd.h>

TFaultyFileLayer::TFaultyFileLayer(std::string folder) : below_(&FileLayer()), folder_(std::move(folder)) {
    SetFileLayer(this);
}

TFaultyFileLayer::~TFaultyFileLayer() { SetFileLayer(below_ == this ? nullptr : below_); }

void TFaultyFileLayer::Arm(unsigned calls, int64_t n, TFaultKind kind, bool sticky, int error) {
    std::lock_guard guard(lock_);
    armedCalls_ = calls;
    armedAt_ = n;
    seen_ = 0;
    kind_ = kind;
    sticky_ = sticky;
    error_ = error;
    fired_ = false;
    counts_.clear();
}

void TFaultyFileLayer::Disarm() {
    std::lock_guard guard(lock_);
    armedCalls_ = 0;
}

void TFaultyFileLayer::Watch(const std::string& folder) {
    std::lock_guard guard(lock_);
    folder_ = folder;
}

bool TFaultyFileLayer::Fired() const {
    std::lock_guard guard(lock_);
    return fired_;
}

int64_t TFaultyFileLayer::Count(unsigned calls) const {
    std::lock_guard guard(lock_);
    int64_t total = 0;
    for (const auto& [call, count] : counts_)
        if (call & calls) total += count;
    return total;
}

void TFaultyFileLayer::ResetCounts() {
    std::lock_guard guard(lock_);
    counts_.clear();
}

bool TFaultyFileLayer::Watched(const std::string& path) const {
    return folder_.empty() || path.compare(0, folder_.size(), folder_) == 0;
}

bool TFaultyFileLayer::WatchedFd(int fd) {
    std::lock_guard guard(lock_);
    auto it = watchedFds_.find(fd);
    return it != watchedFds_.end() ? it->second : folder_.empty();
}

int TFaultyFileLayer::Hit(TFileCall call, bool watched) {
    if (!watched) return 0;
    std::lock_guard guard(lock_);
    ++counts_[call];
    if (!(armedCalls_ & call)) return 0;
    if (kind_ == fkShort && !sticky_ && !(call & (fcRead | fcWrite))) return 0;  // only transfers are short
    ++seen_;
    if (seen_ == armedAt_) {
        fired_ = true;
        return int(call & (fcRead | fcWrite) ? kind_ : fkFail) + 1;
    }
    if (sticky_ && seen_ > armedAt_) return int(fkFail) + 1;
    return 0;
}

int TFaultyFileLayer::Open(const std::string& path, int flags, unsigned mode) {
    bool watched = Watched(path);
    if (Hit(fcOpen, watched)) {
        errno = error_;
        return -1;
    }
    int fd = below_->Open(path, flags, mode);
    if (fd >= 0) {
        std::lock_guard guard(lock_);
        watchedFds_[fd] = watched;  // descriptor numbers are reused: the last open decides
    }
    return fd;
}

int64_t TFaultyFileLayer::ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
    switch (Hit(fcRead, WatchedFd(fd))) {
    case fkFail + 1: errno = error_; return -1;
    case fkShort + 1:
        if (count > 1) count = count / 2;
        break;
    }
    return below_->ReadAt(fd, buffer, count, offset);
}

int64_t TFaultyFileLayer::WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) {
    switch (Hit(fcWrite, WatchedFd(fd))) {
    case fkFail + 1: errno = error_; return -1;
    case fkShort + 1:
        if (count > 1) count = count / 2;
        break;
    }
    return below_->WriteAt(fd, buffer, count, offset);
}

bool TFaultyFileLayer::Sync(int fd) {
    if (Hit(fcSync, WatchedFd(fd))) return errno = error_, false;
    return below_->Sync(fd);
}

bool TFaultyFileLayer::Truncate(int fd, int64_t size) {
    if (Hit(fcTruncate, WatchedFd(fd))) return errno = error_, false;
    return below_->Truncate(fd, size);
}

bool TFaultyFileLayer::Rename(const std::string& from, const std::string& to, bool replace) {
    if (Hit(fcRename, Watched(from) || Watched(to))) return errno = error_, false;
    return below_->Rename(from, to, replace);
}

bool TFaultyFileLayer::Remove(const std::string& path) {
    if (Hit(fcRemove, Watched(path))) return errno = error_, false;
    return below_->Remove(path);
}
