#pragma once

// The handles a data client holds on its session's server objects.
//
// A handle on the wire is a random nonzero 32-bit id drawn for the session,
// never an address: a value that was not issued to this session, or was
// freed, is simply not in the table, so checking it touches nothing.
//
// Invariants: cursors and statements are owned here (a statement's result
// cursor by its statement) and freed before the engine session that holds
// their databases; a database handle stays until its client closes it as
// often as it opened it. A filter handle names a filter of one cursor and
// is forgotten when the filter is dropped or its cursor closed or freed.
// An object marked busy (a request in progress uses it, for instance while
// an interim reply waits for the client) cannot be used, closed or freed
// by a nested request: that gets engine error 11285 instead.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

class TDataDirectory;
class TDataCursor;
class TQueryStatement;
class TFilter;

class TSessionHandles {
public:
    // The most cursors one session may hold at once (each takes some 25 KB
    // on the server).
    static constexpr size_t MaxCursors = 1024;

    TSessionHandles();
    ~TSessionHandles();
    TSessionHandles(const TSessionHandles&) = delete;
    TSessionHandles& operator=(const TSessionHandles&) = delete;

    // --- databases: one handle per opened database object ---
    uint32_t AddDatabase(TDataDirectory* database);
    // The database of a handle; engine error 11308 for anything else.
    TDataDirectory* Database(uint32_t handle) const;
    void RemoveDatabase(uint32_t handle);
    // True while the session has cursors or statements on the database.
    bool HasCursors(const TDataDirectory* database) const;

    // --- cursors ---
    // 11308 when the session holds MaxCursors already.
    uint32_t AddCursor(std::unique_ptr<TDataCursor> cursor);
    TDataCursor* Cursor(uint32_t handle) const;
    // A cursor a statement owns (its result), known by a handle of its own
    // until the statement goes; a statement's later result object takes
    // over the same handle.
    uint32_t AddResultCursor(TDataCursor* cursor, uint32_t statement);
    // True for a cursor a statement owns.
    bool IsResultCursor(uint32_t handle) const;
    // The handle of a statement's result cursor, 0 when it has none.
    uint32_t ResultCursorHandle(uint32_t statement) const;
    // Frees the cursor (a statement's result is only forgotten); 11308 for
    // an unknown handle, 11285 while it is busy.
    void FreeCursor(uint32_t handle);
    // Cursors of the session open on a table of a database.
    int CursorsOnTable(const TDataDirectory* database, const std::string& tableName) const;

    // --- filters: handles of the filters the client added to a cursor ---
    uint32_t AddFilter(uint32_t cursor, TFilter* filter);
    // The filter of a handle on that cursor; nullptr when there is none.
    TFilter* Filter(uint32_t cursor, uint32_t handle) const;
    // Forgets one filter of a cursor, or every one (nullptr).
    void ForgetFilters(uint32_t cursor, const TFilter* filter = nullptr);

    // --- statements ---
    static constexpr size_t MaxStatements = 1024;
    uint32_t AddStatement(std::unique_ptr<TQueryStatement> statement);
    TQueryStatement* Statement(uint32_t handle) const;
    // Frees the statement and forgets its result cursor; 11308 unknown,
    // 11285 while it or its result cursor is busy.
    void FreeStatement(uint32_t handle);

    // In-step flag of a cursor: false after a read-ahead of more than one
    // record, so the next request restores the client's position.
    bool InStep(uint32_t handle) const;
    void SetInStep(uint32_t handle, bool inStep);

    // Marks an object used by a running request (nests).
    void Hold(uint32_t handle);
    void Release(uint32_t handle);
    bool Busy(uint32_t handle) const;
    bool AnyBusy() const;

    // Frees every statement, cursor and filter; the database handles stay.
    // True when there was any.
    bool FreeCursors();
    // Frees every cursor and forgets the databases (before the engine
    // session goes).
    void FreeAll();

private:
    uint32_t NewHandle();

    bool Taken(uint32_t h) const;
    struct TCursorEntry {
        std::unique_ptr<TDataCursor> Owned;
        TDataCursor* Cursor = nullptr;
        uint32_t Statement = 0;  // the statement whose result it is
        bool InStep = true;
    };
    std::map<uint32_t, TDataDirectory*> databases_;
    std::map<uint32_t, TCursorEntry> cursors_;
    std::map<uint32_t, std::unique_ptr<TQueryStatement>> statements_;
    struct TFilterEntry {
        uint32_t Cursor;
        TFilter* Filter;
    };
    std::map<uint32_t, TFilterEntry> filters_;
    std::map<uint32_t, int> busy_;
    std::mt19937 random_;
};

// Holds an object busy for the length of a request.
class THandleHold {
public:
    THandleHold(TSessionHandles& handles, uint32_t handle) : handles_(handles), handle_(handle) {
        handles_.Hold(handle_);
    }
    ~THandleHold() { handles_.Release(handle_); }
    THandleHold(const THandleHold&) = delete;
    THandleHold& operator=(const THandleHold&) = delete;

private:
    TSessionHandles& handles_;
    uint32_t handle_;
};
