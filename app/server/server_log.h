#pragma once

// The host program's log: the server's records as text lines, appended to a
// file and written to standard error, and the latest records kept in memory
// (at most MaxKept, the oldest dropped first) for administrators who ask
// for them by number (1 is the oldest kept).
//
// A line: local date and time, category, event code, message, then what the
// record knows of its connection (user, address, session, request).

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "dbengine/core/engine_hooks.h"

class TDataEngine;

class TServerLog {
public:
    static constexpr size_t MaxKept = 10000;

    // An empty file name writes to standard error only; raises
    // std::runtime_error when the file cannot be opened for appending.
    explicit TServerLog(const std::string& fileName);
    ~TServerLog();
    TServerLog(const TServerLog&) = delete;
    TServerLog& operator=(const TServerLog&) = delete;

    // Binds the engine's log hooks to this log.
    void Install(TDataEngine& engine);
    void Write(const TLogRecord& record);
    // A line of the host program itself.
    void Note(const std::string& message);
    int32_t Count();
    void Record(int32_t number, TLogRecord& record);

    static std::string FormatLine(const TLogRecord& record);

private:
    void Emit(const std::string& line);

    std::mutex lock_;
    FILE* file_ = nullptr;
    std::deque<TLogRecord> kept_;
};
