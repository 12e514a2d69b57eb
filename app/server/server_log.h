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
    // Without listeners (a catalogue command opens none), the server's
    // entries of starting and stopping them are left out.
    explicit TServerLog(const std::string& fileName, bool listeners = true);
    ~TServerLog();
    TServerLog(const TServerLog&) = delete;
    TServerLog& operator=(const TServerLog&) = delete;

    // Binds the engine's log hooks to this log.
    void Install(TDataEngine& engine);
    void Write(const TLogRecord& record);
    // A line of the host program itself.
    void Note(const std::string& message);
    // Opens the file again by its name (after it was moved away for
    // rotation); raises std::runtime_error, keeping the old one, when the
    // name cannot be opened.
    void Reopen();
    int32_t Count();
    void Record(int32_t number, TLogRecord& record);

    static std::string FormatLine(const TLogRecord& record);

private:
    void Emit(const std::string& line);

    std::mutex lock_;
    std::string fileName_;
    bool listeners_ = true;
    FILE* file_ = nullptr;
    std::deque<TLogRecord> kept_;
};
