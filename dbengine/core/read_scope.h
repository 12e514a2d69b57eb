#pragma once

#include <cstdint>

class TDataSession;

// The reads of one statement.
//
// Before a table's cache reads from disk it asks whether another process
// changed the table. Inside a read scope (the SQL engine's execution of one
// statement, or one cursor operation outside SQL) the first such read of
// each table checks under a short read lock: a write-back left half done is
// put back and the headers whose change counter moved are read again, with
// the cached buffers they cover dropped. Later reads of the same scope only
// compare the change counters on disk with those read (no lock); a counter
// that moved takes them through the locked check again, and the operation
// under way starts over on the state it finds. So no read from disk puts
// buffers of a commit that ended before it beside cached ones of the state
// before: the promise of one locked check per read (whose lock is gone by
// the time it reads, too), at a fraction of the calls.
//
// A statement's scope also takes up, at its first read of each table, what
// other processes committed before it began: one look at the change
// counters on disk, the locked check only when one moved. (A cursor
// operation outside SQL sees them at its next read from disk, or at every
// operation with the session's strict change detection.)
//
// Scopes nest; the outermost one counts. The state lives in the session,
// whose tables one thread uses at a time.
struct TReadScopeState {
    uint64_t Serial = 0;  // of the open or the last scope, from 1
    int32_t Depth = 0;
    bool Statement = false;  // the outermost scope is a statement's
};

class TStatementReadScope {
public:
    // Nothing happens without a session. Statement: a statement's reads
    // rather than one cursor operation's.
    TStatementReadScope(TDataSession* session, bool statement);
    ~TStatementReadScope();
    TStatementReadScope(const TStatementReadScope&) = delete;
    TStatementReadScope& operator=(const TStatementReadScope&) = delete;

    // The serial of the scope open on the session, 0 when none is.
    static uint64_t Current(const TDataSession* session);
    // The same when the outermost scope is a statement's.
    static uint64_t CurrentStatement(const TDataSession* session);

private:
    TDataSession* session_;
};
