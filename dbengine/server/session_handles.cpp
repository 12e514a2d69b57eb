#include "dbengine/server/session_handles.h"

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/string_utils.h"

namespace {
[[noreturn]] void InvalidHandle() { RaiseEngineError(ISAM_REMOTEINVREQUEST); }
}  // namespace

TSessionHandles::TSessionHandles() : random_(std::random_device{}()) {}

TSessionHandles::~TSessionHandles() { FreeAll(); }

uint32_t TSessionHandles::NewHandle() {
    for (;;) {
        uint32_t h = random_();
        if (h != 0 && !databases_.count(h) && !cursors_.count(h)) return h;
    }
}

uint32_t TSessionHandles::AddDatabase(TDataDirectory* database) {
    for (const auto& [handle, d] : databases_)
        if (d == database) return handle;
    uint32_t h = NewHandle();
    databases_[h] = database;
    return h;
}

TDataDirectory* TSessionHandles::Database(uint32_t handle) const {
    auto it = databases_.find(handle);
    if (it == databases_.end()) InvalidHandle();
    return it->second;
}

void TSessionHandles::RemoveDatabase(uint32_t handle) {
    if (!databases_.count(handle)) InvalidHandle();
    databases_.erase(handle);
}

bool TSessionHandles::HasCursors(const TDataDirectory* database) const {
    for (const auto& [handle, e] : cursors_)
        if (e.Cursor->Database == database) return true;
    return false;
}

uint32_t TSessionHandles::AddCursor(std::unique_ptr<TDataCursor> cursor) {
    if (cursors_.size() >= MaxCursors) InvalidHandle();
    uint32_t h = NewHandle();
    cursors_[h].Cursor = std::move(cursor);
    return h;
}

TDataCursor* TSessionHandles::Cursor(uint32_t handle) const {
    auto it = cursors_.find(handle);
    if (it == cursors_.end()) InvalidHandle();
    return it->second.Cursor.get();
}

void TSessionHandles::FreeCursor(uint32_t handle) {
    auto it = cursors_.find(handle);
    if (it == cursors_.end() || Busy(handle)) InvalidHandle();
    std::unique_ptr<TDataCursor> cursor = std::move(it->second.Cursor);
    cursors_.erase(it);
    cursor.reset();
}

int TSessionHandles::CursorsOnTable(const TDataDirectory* database, const std::string& tableName) const {
    int n = 0;
    for (const auto& [handle, e] : cursors_)
        if (e.Cursor->Database == database && e.Cursor->Table && SameText(e.Cursor->TableName, tableName))
            ++n;
    return n;
}

bool TSessionHandles::InStep(uint32_t handle) const {
    auto it = cursors_.find(handle);
    return it == cursors_.end() || it->second.InStep;
}

void TSessionHandles::SetInStep(uint32_t handle, bool inStep) {
    auto it = cursors_.find(handle);
    if (it != cursors_.end()) it->second.InStep = inStep;
}

void TSessionHandles::Hold(uint32_t handle) { ++busy_[handle]; }

void TSessionHandles::Release(uint32_t handle) {
    auto it = busy_.find(handle);
    if (it != busy_.end() && --it->second <= 0) busy_.erase(it);
}

bool TSessionHandles::Busy(uint32_t handle) const { return busy_.count(handle) != 0; }

bool TSessionHandles::AnyBusy() const { return !busy_.empty(); }

void TSessionHandles::FreeAll() {
    while (!cursors_.empty()) {
        std::unique_ptr<TDataCursor> cursor = std::move(cursors_.begin()->second.Cursor);
        cursors_.erase(cursors_.begin());
        try {
            cursor.reset();
        } catch (...) {}
    }
    databases_.clear();
    busy_.clear();
}
