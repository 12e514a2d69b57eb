#pragma once

// What the data request handlers share: the session and handle look-ups,
// the right checks, the client position and the blocks that describe a
// cursor, and the interim replies through which a running operation talks
// to its client.
//
// A cursor named by a request is held busy for the length of the request
// (TCursorCall): while the handler waits for an answer to an interim reply
// the client may send further requests, and none of them may use, close or
// free that cursor; they get engine error 11285 instead.
//
// Position block (the items most cursor replies end with):
//
//   item                  width
//   record number         4
//   physical record no.   4
//   record count          4
//   physical record count 4
//   last autoincrement    4
//   last updated          8
//   table record count    4
//   current key           the current index's key size
//   before first          1
//   after last            1

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/server/configuration.h"
#include "dbengine/server/server_session.h"
#include "dbengine/server/server_thread.h"

class TDataCursor;
class TDataDirectory;

// The logged-in data session of the connection (pinned by the request).
TServerSession& SessionOf(TBaseThread& t);

// 11288 naming the user and the database when the right is missing.
void CheckRight(TBaseThread& t, const TDataDirectory& database, TDatabaseRight right);

// Where a client has a table made (a copy, a saved result): the database
// it names by its configured name, or `own` when the name is empty or own's.
// The one check of the create right for both: 11288 without it on that
// database, 11294 for a database that is not the user's, 11308 for a path
// or the client's in-memory database. The folder (with a trailing
// separator) of another database, empty for `own`.
std::string CreationFolder(TBaseThread& t, const TDataDirectory& own, const std::string& target);

// A table name from a client names a table of the database: no path, no
// "..", no drive (11308 else).
std::string ReadTableName(TBaseThread& t);

// A file name on the server for a transfer (import, export, backup):
// relative to the database's own folder, without "..", a drive or a
// leading separator, no step of it a symbolic link, and never one of the
// engine's own files there. The full path, or 11308.
std::string ReadTransferFileName(TBaseThread& t, const TDataDirectory& database);
// The same rules for a name given otherwise (an SQL statement's file).
std::string ConfineTransferFileName(TBaseThread& t, std::string name, const TDataDirectory& database);

// The cursor of a handle, held busy until the call goes.
class TCursorCall {
public:
    TCursorCall(TSessionHandles& handles, uint32_t handle);
    ~TCursorCall();
    TCursorCall(const TCursorCall&) = delete;
    TCursorCall& operator=(const TCursorCall&) = delete;

    uint32_t Handle;
    TDataCursor* Cursor;

private:
    TSessionHandles& handles_;
};

// Reads a cursor handle and holds its cursor (11308 unknown, 11285 busy).
TCursorCall ReadCursor(TBaseThread& t);
// The cursor, which must be open on a table (11308 else).
TDataCursor& OpenedCursor(const TCursorCall& c);
size_t KeySizeOf(TDataCursor& cursor);

// Reads the client position and, when the cursor read ahead, goes back to it.
void RestorePosition(TBaseThread& t, const TCursorCall& c);
void WritePositionBlock(TMessageWriter& w, TDataCursor& cursor);
// The table block of a cursor that is the first of the session on its table.
void WriteTableBlock(TBaseThread& t, TDataCursor& cursor);
// Reads a record of the cursor's size (15002 for any other size).
std::vector<uint8_t> ReadRecord(TBaseThread& t, TDataCursor& cursor);

// --- interim replies ---
// A report the client does not answer (progress, stepped progress, log);
// the reply being built is kept aside meanwhile.
void SendNotice(TBaseThread& t, InterimReplyKind kind, const std::function<void(TMessageWriter&)>& items);
// A question: sends it and serves the client's requests until its answer
// (request 780) comes; `answer` reads the answer's items. False when no
// answer came (the connection broke or timed out, or the answer was
// malformed).
bool AskClient(TBaseThread& t, InterimReplyKind kind, const std::function<void(TMessageWriter&)>& items,
               const std::function<void(TMessageReader&)>& answer);

// The data-loss question (kind 6: cause, context, the two flags; answer:
// the two flags). Without an answer the operation does not go on.
void AskDataLoss(TBaseThread& t, uint8_t cause, const std::string& context, bool& goOn, bool& stopAsking);

// Binds the callbacks a request's flags ask for to the cursor, as interim
// replies on this connection, and clears them again when it goes.
class TCursorReports {
public:
    explicit TCursorReports(TBaseThread& t, TDataCursor& cursor) : thread_(t), cursor_(cursor) {}
    ~TCursorReports();
    TCursorReports(const TCursorReports&) = delete;
    TCursorReports& operator=(const TCursorReports&) = delete;

    TCursorReports& Progress(bool on);         // kind 2
    TCursorReports& SteppedProgress(bool on);  // kind 4
    TCursorReports& Log(bool on);              // kind 5
    TCursorReports& DataLoss(bool on);         // kind 6

private:
    TBaseThread& thread_;
    TDataCursor& cursor_;
};
