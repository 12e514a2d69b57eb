/*
 * Keeps the tables that turn the numeric handles of a session into its databases, cursors,
 * statements and filters. The four tables draw from one set of numbers, so a handle names one
 * object of one kind. Plain cursors and statements are owned here, while a statement's result
 * cursor is only pointed to and its entry must go before the statement does. Hold and Release
 * count the uses of a handle, and the calls that free a single cursor or statement refuse while it
 * is held. Nothing here locks, so callers must keep calls from overlapping.
 */
#include "dbengine/server/session_handles.h"

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "platform/base/string_utils.h"

namespace {
// Also raised when the cursor or statement limit is reached, so a client sees the same error for
// both.
[[noreturn]] void InvalidHandle() { RaiseEngineError(ISAM_REMOTEINVREQUEST); }
}  // namespace

TSessionHandles::TSessionHandles() : random_(std::random_device{}()) {}

TSessionHandles::~TSessionHandles() { FreeAll(); }

uint32_t TSessionHandles::NewHandle() {
    for (;;) {
        uint32_t h = random_();
        // Zero is left out because it stands for "no statement" in a cursor entry and "no result"
        // in ResultCursorHandle.
        if (h != 0 && !Taken(h)) return h;
    }
}

bool TSessionHandles::Taken(uint32_t h) const {
    return databases_.count(h) || cursors_.count(h) || statements_.count(h) || filters_.count(h);
}

uint32_t TSessionHandles::AddDatabase(TDataDirectory* database) {
    // A database added twice keeps its first handle, so a single RemoveDatabase drops it however
    // often it was added.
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
    // Only the handle is forgotten; the directory object is not freed here.
    databases_.erase(handle);
}

bool TSessionHandles::HasCursors(const TDataDirectory* database) const {
    for (const auto& [handle, e] : cursors_)
        if (e.Cursor->Database == database) return true;
    // Statements count as well, since one may use the database without having a result cursor.
    for (const auto& [handle, s] : statements_)
        if (s->Database == database) return true;
    return false;
}

uint32_t TSessionHandles::AddCursor(std::unique_ptr<TDataCursor> cursor) {
    // Result cursors count toward the limit too. On refusal the cursor passed in is freed with the
    // parameter.
    if (cursors_.size() >= MaxCursors) InvalidHandle();
    uint32_t h = NewHandle();
    TCursorEntry& e = cursors_[h];
    e.Owned = std::move(cursor);
    e.Cursor = e.Owned.get();
    return h;
}

// The statement handle must not be 0, which marks plain cursors. Owned stays empty, as the cursor
// belongs to the statement.
uint32_t TSessionHandles::AddResultCursor(TDataCursor* cursor, uint32_t statement) {
    // A statement has one result handle; a new result object takes it over.
    for (auto& [handle, e] : cursors_)
        if (e.Statement == statement) {
            e.Cursor = cursor;
            return handle;
        }
    if (cursors_.size() >= MaxCursors) InvalidHandle();
    uint32_t h = NewHandle();
    TCursorEntry& e = cursors_[h];
    e.Cursor = cursor;
    e.Statement = statement;
    return h;
}

bool TSessionHandles::IsResultCursor(uint32_t handle) const {
    auto it = cursors_.find(handle);
    return it != cursors_.end() && it->second.Statement != 0;
}

uint32_t TSessionHandles::ResultCursorHandle(uint32_t statement) const {
    for (const auto& [handle, e] : cursors_)
        if (e.Statement == statement) return handle;
    return 0;
}

uint32_t TSessionHandles::AddFilter(uint32_t cursor, TFilter* filter) {
    uint32_t h = NewHandle();
    filters_[h] = {cursor, filter};
    return h;
}

TFilter* TSessionHandles::Filter(uint32_t cursor, uint32_t handle) const {
    auto it = filters_.find(handle);
    // A filter is found only through the cursor it was added for; a wrong pair gives null and not
    // an error.
    return it == filters_.end() || it->second.Cursor != cursor ? nullptr : it->second.Filter;
}

// A null filter forgets all of the cursor's filters. Only the handles go, not the filter objects.
void TSessionHandles::ForgetFilters(uint32_t cursor, const TFilter* filter) {
    for (auto f = filters_.begin(); f != filters_.end();)
        f = f->second.Cursor == cursor && (!filter || f->second.Filter == filter) ? filters_.erase(f)
                                                                                  : std::next(f);
}

uint32_t TSessionHandles::AddStatement(std::unique_ptr<TQueryStatement> statement) {
    if (statements_.size() >= MaxStatements) InvalidHandle();
    uint32_t h = NewHandle();
    statements_[h] = std::move(statement);
    return h;
}

TQueryStatement* TSessionHandles::Statement(uint32_t handle) const {
    auto it = statements_.find(handle);
    if (it == statements_.end()) InvalidHandle();
    return it->second.get();
}

void TSessionHandles::FreeStatement(uint32_t handle) {
    auto it = statements_.find(handle);
    if (it == statements_.end()) InvalidHandle();
    uint32_t result = ResultCursorHandle(handle);
    // Checked before anything is changed, so a refused call leaves the statement, its result and
    // their filters as they were.
    if (Busy(handle) || (result && Busy(result))) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    if (result) ForgetFilters(result);
    for (auto c = cursors_.begin(); c != cursors_.end();)
        c = c->second.Statement == handle ? cursors_.erase(c) : std::next(c);
    // Taken out of the map before it is destroyed, and after its result entries are gone, so no
    // handle leads to it while it is being freed.
    std::unique_ptr<TQueryStatement> statement = std::move(it->second);
    statements_.erase(it);
    statement.reset();
}

TDataCursor* TSessionHandles::Cursor(uint32_t handle) const {
    auto it = cursors_.find(handle);
    if (it == cursors_.end()) InvalidHandle();
    return it->second.Cursor;
}

void TSessionHandles::FreeCursor(uint32_t handle) {
    auto it = cursors_.find(handle);
    if (it == cursors_.end()) InvalidHandle();
    if (Busy(handle)) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    // Empty for a result cursor: then only the handle and its filters go, and the object stays
    // with its statement.
    std::unique_ptr<TDataCursor> cursor = std::move(it->second.Owned);
    cursors_.erase(it);
    ForgetFilters(handle);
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
    // An unknown handle counts as in step.
    return it == cursors_.end() || it->second.InStep;
}

void TSessionHandles::SetInStep(uint32_t handle, bool inStep) {
    auto it = cursors_.find(handle);
    if (it != cursors_.end()) it->second.InStep = inStep;
}

// Holds nest: after two of them the handle stays busy until the second Release. The entry is
// erased at zero, so Busy only has to look for its presence, and a Release without a Hold does
// nothing.
void TSessionHandles::Hold(uint32_t handle) { ++busy_[handle]; }

void TSessionHandles::Release(uint32_t handle) {
    auto it = busy_.find(handle);
    if (it != busy_.end() && --it->second <= 0) busy_.erase(it);
}

bool TSessionHandles::Busy(uint32_t handle) const { return busy_.count(handle) != 0; }

bool TSessionHandles::AnyBusy() const { return !busy_.empty(); }

// Frees in order of dependence: result entries first, since their cursors belong to statements,
// then the statements, then the owned cursors. Busy handles are not spared. Each object leaves its
// map before it is destroyed, so the loops always move on. Returns whether there was a cursor or
// statement to free; databases stay.
bool TSessionHandles::FreeCursors() {
    const bool any = !cursors_.empty() || !statements_.empty();
    for (auto c = cursors_.begin(); c != cursors_.end();)
        c = c->second.Statement ? cursors_.erase(c) : std::next(c);
    while (!statements_.empty()) {
        std::unique_ptr<TQueryStatement> statement = std::move(statements_.begin()->second);
        statements_.erase(statements_.begin());
        try {
            statement.reset();
        } catch (...) {}
    }
    while (!cursors_.empty()) {
        std::unique_ptr<TDataCursor> cursor = std::move(cursors_.begin()->second.Owned);
        cursors_.erase(cursors_.begin());
        try {
            cursor.reset();
        } catch (...) {}
    }
    filters_.clear();
    busy_.clear();
    return any;
}

void TSessionHandles::FreeAll() {
    // Cursors and statements refer to their databases, so they go before the database handles.
    FreeCursors();
    databases_.clear();
}
