#pragma once

// The handles a data client holds on its session's server objects.
//
// A handle on the wire is a random nonzero 32-bit id drawn for the session,
// never an address: a value that was not issued to this session, or was
// freed, is simply not in the table, so checking it touches nothing.
//
// Invariants: cursors are owned here and freed before the engine session
// that holds their databases; a database handle stays until its client
// closes it as often as it opened it. An object marked busy (a request in
// progress uses it, for instance while an interim reply waits for the
// client) cannot be freed: a nested free request gets an error instead.

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

class TDataDirectory;
class TDataCursor;

class TSessionHandles {
public:
    // The most cursors one session may hold at once.
    static constexpr size_t MaxCursors = 4096;

    TSessionHandles();
    ~TSessionHandles();
    TSessionHandles(const TSessionHandles&) = delete;
    TSessionHandles& operator=(const TSessionHandles&) = delete;

    // --- databases: one handle per opened database object ---
    uint32_t AddDatabase(TDataDirectory* database);
    // The database of a handle; engine error 11308 for anything else.
    TDataDirectory* Database(uint32_t handle) const;
    void RemoveDatabase(uint32_t handle);
    // True while the session has cursors on the database.
    bool HasCursors(const TDataDirectory* database) const;

    // --- cursors ---
    // 11308 when the session holds MaxCursors already.
    uint32_t AddCursor(std::unique_ptr<TDataCursor> cursor);
    TDataCursor* Cursor(uint32_t handle) const;
    // Frees the cursor; 11308 for an unknown handle, 11320 while it is busy.
    void FreeCursor(uint32_t handle);
    // Cursors of the session open on a table of a database.
    int CursorsOnTable(const TDataDirectory* database, const std::string& tableName) const;

    // In-step flag of a cursor: false after a read-ahead of more than one
    // record, so the next request restores the client's position.
    bool InStep(uint32_t handle) const;
    void SetInStep(uint32_t handle, bool inStep);

    // Marks an object used by a running request (nests).
    void Hold(uint32_t handle);
    void Release(uint32_t handle);
    bool Busy(uint32_t handle) const;
    bool AnyBusy() const;

    // Frees every cursor (before the engine session goes).
    void FreeAll();

private:
    uint32_t NewHandle();

    struct TCursorEntry {
        std::unique_ptr<TDataCursor> Cursor;
        bool InStep = true;
    };
    std::map<uint32_t, TDataDirectory*> databases_;
    std::map<uint32_t, TCursorEntry> cursors_;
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
