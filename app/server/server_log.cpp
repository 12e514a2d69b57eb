/*
 * Turns the engine's log records into text lines on standard error and in an optional file, and
 * keeps the newest ones in a queue for lookup by number. Records enter through the hooks set by
 * Install, while the host's own notes come in directly. One mutex guards the file handle and the
 * queue, since writing, reopening and lookup may come from different threads.
 */
#include "app/server/server_log.h"

#include <stdexcept>

#include "dbengine/core/engine.h"
#include "dbengine/server/log_record.h"
#include "platform/base/date_time.h"

TServerLog::TServerLog(const std::string& fileName, bool listeners)
    : fileName_(fileName), listeners_(listeners) {
    if (fileName.empty()) return;
    // Append mode keeps earlier lines, and the "e" closes the handle in programs started by this
    // one.
    file_ = std::fopen(fileName.c_str(), "ae");
    if (!file_) throw std::runtime_error("cannot open the log file " + fileName);
}

TServerLog::~TServerLog() {
    if (file_) std::fclose(file_);
}

void TServerLog::Reopen() {
    std::lock_guard<std::mutex> guard(lock_);
    if (fileName_.empty()) return;
    // The new handle is opened before the old one is closed, so a failure leaves file_ usable.
    FILE* fresh = std::fopen(fileName_.c_str(), "ae");
    if (!fresh) throw std::runtime_error("cannot open the log file " + fileName_);
    if (file_) std::fclose(file_);
    file_ = fresh;
}

// The engine stores this pointer and hands it back as self, so the log must outlive the engine's
// use of the hooks.
void TServerLog::Install(TDataEngine& engine) {
    engine.SetServerLogEventHook(
        this, [](void* self, const TLogRecord& r) { static_cast<TServerLog*>(self)->Write(r); });
    engine.SetServerLogCountHook(
        this, [](void* self, int32_t& count) { count = static_cast<TServerLog*>(self)->Count(); });
    engine.SetServerLogRecordHook(
        this, [](void* self, int32_t n, TLogRecord& r) { static_cast<TServerLog*>(self)->Record(n, r); });
}

std::string TServerLog::FormatLine(const TLogRecord& record) {
    const TLogEntry e = DecodeLogRecord(record);
    static const char* const kCategories[] = {"info", "warning", "error"};
    std::string line = FormatDateTime("yyyy-mm-dd hh:nn:ss", e.Time);
    line += std::string(" ") + (e.Category < 3 ? kCategories[e.Category] : "?");
    line += " [" + std::to_string(e.Event) + "] " + e.Message;
    // Each part brings its own leading space, and substr(1) drops the first: user Ann with session
    // 12 gives "(user=Ann session=12)". With no parts the brackets are left out.
    std::string about;
    if (!e.UserName.empty()) about += " user=" + e.UserName;
    if (!e.ClientAddress.empty()) about += " address=" + e.ClientAddress;
    if (e.SessionHandle) about += " session=" + std::to_string(e.SessionHandle);
    if (e.RequestCode && !e.RequestName.empty()) about += " request=" + e.RequestName;
    if (e.Encrypted) about += " encrypted";
    if (!about.empty()) line += " (" + about.substr(1) + ")";
    return line;
}

// The caller must hold lock_. The flush puts each line in the file at once.
void TServerLog::Emit(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    if (file_) {
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
    }
}

void TServerLog::Write(const TLogRecord& record) {
    // Skipped entries are neither printed nor kept. This needs no lock, as listeners_ never
    // changes after construction.
    if (!listeners_) {
        const uint8_t event = DecodeLogRecord(record).Event;
        if (event == leListenerStart || event == leListenerStop) return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    Emit(FormatLine(record));
    kept_.push_back(record);
    if (kept_.size() > MaxKept) kept_.pop_front();
}

// Notes are not kept in the queue, so Count and Record do not see them.
void TServerLog::Note(const std::string& message) {
    std::lock_guard<std::mutex> guard(lock_);
    Emit(FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()) + " info " + message);
}

int32_t TServerLog::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return int32_t(kept_.size());
}

void TServerLog::Record(int32_t number, TLogRecord& record) {
    std::lock_guard<std::mutex> guard(lock_);
    // A number outside the range leaves the caller's record unchanged. Once the queue is full,
    // each new record shifts the numbers down by one, even between a call of Count and a call of
    // Record.
    if (number >= 1 && size_t(number) <= kept_.size()) record = kept_[size_t(number - 1)];
}
