/*
 * Answers client requests that work through a cursor. A handler reads its fields from the request
 * front to back, turns the handle into a server object through the session's handle table, runs
 * the matching cursor operation and writes the reply. The shared state is the handle table, above
 * all its in-step flag: handlers that depend on the client's position call RestorePosition before
 * the operation, while those that move to an absolute place set the flag instead. Outside
 * ReadAhead the operation runs before BeginReply, so an error raised by it leaves no half-written
 * reply. RegisterCursorRequests at the end ties the handlers to their request codes.
 */
#include "dbengine/server/cursor_requests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/request_support.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "platform/base/string_utils.h"

namespace {

// Modified BLOB values follow a written record: a count, then per value
// the open BLOB's handle, a private-copy flag, a size and the bytes, which
// replace the open value's content before the record is written.
void ReadBlobValues(TBaseThread& t, TDataCursor& cursor) {
    TMessageReader& r = t.Request();
    uint32_t count = r.ReadLong();
    // There is at most one value per field, so a larger count is refused before the loop trusts
    // it.
    if (count > uint32_t(cursor.GetFieldCount())) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t handle = int32_t(r.ReadLong());
        r.ReadLong();  // private copy: the server's open value is private already
        uint32_t size = r.ReadLong();
        // The size comes from the client, so it is bounded before that many bytes are asked of the
        // reader.
        if (size > wire::MaxBodyLength) RaiseEngineError(ISAM_REMOTEINVREQUEST);
        // An empty value has no bytes in the message: it passes null with size 0, which replaces
        // the open value's content with nothing.
        const uint8_t* bytes = size != 0 ? r.ReadExactInPlace(size) : nullptr;
        cursor.ReplaceOpenBlob(handle, bytes, size);
    }
}

// The new cursor is not open yet and has no table name; OpenCursor supplies both. The handle table
// owns the object and the client gets only its number.
void CreateCursor(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    TServerSession& s = SessionOf(t);
    TDataDirectory* database = s.Handles.Database(handle);
    uint32_t cursor = s.Handles.AddCursor(std::make_unique<TDataCursor>(database));
    t.BeginReply(0);
    t.Reply().WriteLong(cursor);
}

void OpenCursor(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = *c.Cursor;
    CheckRight(t, *cursor.Database, drRead);
    std::string name = ReadTableName(t);
    bool exclusive = t.Request().ReadByte() != 0;
    bool readOnly = t.Request().ReadByte() != 0;
    TSessionHandles& handles = SessionOf(t).Handles;
    // A statement's result stays as its statement made it.
    if (handles.IsResultCursor(c.Handle)) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    // A client may open the same handle again for another table, so an open cursor is closed
    // first, and only then do the name and modes change.
    if (cursor.Opened) cursor.Close();
    handles.ForgetFilters(c.Handle);  // closing dropped them
    cursor.SetTableName(name);
    cursor.Exclusive = exclusive;
    cursor.ReadOnly = readOnly;
    cursor.Open();
    // The reply carries the position after opening, so client and server stand at the same place.
    SessionOf(t).Handles.SetInStep(c.Handle, true);
    t.BeginReply(0);
    // The table block is sent only when this is the session's single cursor on the table, counted
    // after Open. Later cursors on the same table get a reply that starts directly with the
    // position block.
    if (SessionOf(t).Handles.CursorsOnTable(cursor.Database, cursor.TableName) == 1)
        WriteTableBlock(t, cursor);
    WritePositionBlock(t.Reply(), cursor);
    t.Reply().WriteByte(uint8_t(cursor.IndexNumber));
}

// Closing keeps the cursor object and its handle, so OpenCursor can use them again. FreeCursor is
// what gives up the handle.
void CloseCursor(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TSessionHandles& handles = SessionOf(t).Handles;
    if (handles.IsResultCursor(c.Handle)) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    c.Cursor->Close();
    handles.ForgetFilters(c.Handle);  // closing dropped them
    t.BeginReply(0);
}

void FreeCursor(TBaseThread& t) {
    SessionOf(t).Handles.FreeCursor(t.Request().ReadLong());
    t.BeginReply(0);
}

// One handler body for the moves that take no argument; the member pointer is fixed at compile
// time, giving a separate function for each request code. The target does not depend on the
// current position, so there is no RestorePosition.
template <void (TDataCursor::*Move)()>
void MoveTo(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    (cursor.*Move)();
    // The move discards whatever lead the server cursor had from reading ahead, and the client
    // takes its new position from this reply.
    SessionOf(t).Handles.SetInStep(c.Handle, true);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void GetCurRecord(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    // The client's record doubles as the buffer that GetCurrentRecord works on, and the same
    // buffer goes back in the reply.
    std::vector<uint8_t> record = ReadRecord(t, cursor);
    bool lock = t.Request().ReadByte() != 0;
    // A failed read is reported as a result word in front of the position and record, which are
    // written in either case.
    uint16_t result = uint16_t(cursor.GetCurrentRecord(record.data(), lock));
    t.BeginReply(0);
    t.Reply().WriteWord(result);
    WritePositionBlock(t.Reply(), cursor);
    t.Reply().WriteItem(record.data(), uint32_t(record.size()));
}

// Next (forward) or prior records: n triples of result, position, record;
// once a read fails the rest repeat it without moving.
void ReadAhead(TBaseThread& t, bool forward) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    uint32_t count = t.Request().ReadLong();
    // Each triple holds a record, a key and 50 bytes of numbers and framing.
    uint64_t tripleSize = uint64_t(cursor.GetRecordSize()) + KeySizeOf(cursor) + 50;
    // The product is computed in 64 bits, so it cannot wrap. With records of 200 bytes and keys of
    // 20 a triple counts 270 bytes, and 100 records need 27000, which must fit in half the largest
    // message body.
    if (count == 0 || count > MaxReadAheadCount || count * tripleSize > wire::MaxBodyLength / 2)
        RaiseEngineError(ISAM_REMOTEINVREQUEST);
    // After several reads the server cursor stands at the last record sent while the client is
    // still working through the first ones, so the next request that depends on position must
    // restore it. A single read leaves both at the same record.
    if (count > 1) SessionOf(t).Handles.SetInStep(c.Handle, false);
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    t.BeginReply(0);
    int result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // With a count of 5 and a failure at the third read, triples 3, 4 and 5 all carry that
        // result and the same position, so the client still receives exactly five.
        if (result == 0)
            result = forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
        t.Reply().WriteWord(uint16_t(result));
        WritePositionBlock(t.Reply(), cursor);
        t.Reply().WriteItem(record.data(), uint32_t(record.size()));
    }
}

// The BLOB fields of a record from a client refer to values it may write:
// a value open in this cursor, or, when it modifies a stored record, that
// record's own value. Any other reference (another record's chain of
// blocks) would leave two records sharing one value, and freeing either
// would corrupt the other: 10030.
void CheckBlobReferences(TDataCursor& cursor, const uint8_t* record, const uint8_t* stored) {
    // Field numbers start at 1, so the last one equals the field count.
    for (int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        const TFieldDefinition& d = *cursor.FieldDefByNumber(n);
        if (d.GetDataType() != dtBlob) continue;
        const uint8_t* at = record + d.GetOffset();
        // The reference begins one byte after the field's offset, and the sign of its first word
        // tells the kind: 0 is no value, negative a value open in a cursor, positive a stored one.
        const int32_t word = LoadLE<int32_t>(at + 1);
        bool sound = word == 0;
        if (word < 0) sound = cursor.IsOpenBlob(at + 1);
        // Without a stored record, as on an append, a positive word stays unsound and is refused.
        // Otherwise all 8 bytes of the reference must match, not only the word tested above.
        if (word > 0 && stored) sound = std::memcmp(at + 1, stored + d.GetOffset() + 1, 8) == 0;
        if (!sound) cursor.Fail(ISAM_INVALIDBLOBHANDLE, {}, d.GetName());
    }
}

void AppendRecord(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drInsert);
    RestorePosition(t, c);
    std::vector<uint8_t> record = ReadRecord(t, cursor);
    bool makeCurrent = t.Request().ReadByte() != 0;
    // The values must be in the open BLOBs before AppendRecord writes the record that refers to
    // them.
    ReadBlobValues(t, cursor);
    CheckBlobReferences(cursor, record.data(), nullptr);
    cursor.AppendRecord(record.data(), makeCurrent);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void ModifyRecord(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drUpdate);
    RestorePosition(t, c);
    std::vector<uint8_t> record = ReadRecord(t, cursor);
    bool first = t.Request().ReadByte() != 0;
    bool second = t.Request().ReadByte() != 0;
    ReadBlobValues(t, cursor);
    // The record as it stands now is fetched into a buffer of its own, so that BLOB references the
    // client left unchanged can be told from foreign ones.
    std::vector<uint8_t> stored = cursor.NewRecordBuffer();
    if (cursor.GetCurrentRecord(stored.data()) == 0)
        CheckBlobReferences(cursor, record.data(), stored.data());
    cursor.ModifyRecord(record.data(), first, false, second);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void DeleteRecord(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drDelete);
    RestorePosition(t, c);
    std::vector<uint8_t> record = ReadRecord(t, cursor);
    bool flag = t.Request().ReadByte() != 0;
    cursor.DeleteRecord(record.data(), flag);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void CancelRecord(TBaseThread& t) {
    OpenedCursor(ReadCursor(t)).CancelRecord();
    t.BeginReply(0);
}

void SetIndexName(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    // The switch starts from the client's record, which is why the position is restored first; the
    // position in the reply is the one after the switch.
    cursor.SetIndexName(t.Request().ReadText());
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void SetToRecNo(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    // A record number is an absolute target, so no position is restored beforehand.
    cursor.SetToRecNo(int32_t(t.Request().ReadLong()));
    SessionOf(t).Handles.SetInStep(c.Handle, true);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void Refresh(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    cursor.Refresh();
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void SetToBookmark(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    // The key length is taken from the open cursor, not from the message, so client and server
    // must agree on the key size for the cursor's present state.
    std::vector<uint8_t> key(KeySizeOf(cursor));
    t.Request().ReadExact(key.data(), uint32_t(key.size()));
    // Both flags are read before either is used, to keep the reading order fixed. When both are
    // set the first one wins, and the key counts only when neither is.
    bool beforeFirst = t.Request().ReadByte() != 0;
    bool afterLast = t.Request().ReadByte() != 0;
    bool found;
    if (beforeFirst) {
        cursor.SetToBegin();
        found = true;
    } else if (afterLast) {
        cursor.SetToEnd();
        found = true;
    } else {
        found = cursor.SetToBookmark(key.data());
    }
    // This holds for a bookmark that was not found too, because the reply reports wherever the
    // cursor ended up.
    SessionOf(t).Handles.SetInStep(c.Handle, true);
    t.BeginReply(0);
    t.Reply().WriteByte(found);
    WritePositionBlock(t.Reply(), cursor);
}

void FlushBuffers(TBaseThread& t) {
    TDataCursor& cursor = OpenedCursor(ReadCursor(t));
    bool flags[5];
    // The five flags are read in the order in which FlushBuffers takes them, so the loop and the
    // call must change together.
    for (bool& f : flags) f = t.Request().ReadByte() != 0;
    cursor.FlushBuffers(flags[0], flags[1], flags[2], flags[3], flags[4]);
    t.BeginReply(0);
}

void FlushOSBuffers(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    OpenedCursor(c).Table->FlushOSBuffers();
    t.BeginReply(0);
}

void LockTable(TBaseThread& t) {
    TDataCursor& cursor = OpenedCursor(ReadCursor(t));
    cursor.LockTable();
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void UnlockTable(TBaseThread& t) {
    OpenedCursor(ReadCursor(t)).UnlockTable();
    t.BeginReply(0);
}

void UnlockRecord(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    cursor.UnlockRecord(int32_t(t.Request().ReadLong()));
    t.BeginReply(0);
}

void Semaphore(TBaseThread& t, bool lock) {
    TDataCursor& cursor = OpenedCursor(ReadCursor(t));
    int32_t n = int32_t(t.Request().ReadLong());
    // A refusal is an ordinary answer here: it travels back as a byte of 0 and not as an error.
    bool done = lock ? cursor.LockSemaphore(n) : cursor.UnlockSemaphore(n);
    t.BeginReply(0);
    t.Reply().WriteByte(done);
}

void TableSize(TBaseThread& t) {
    TDataCursor& cursor = OpenedCursor(ReadCursor(t));
    t.BeginReply(0);
    t.Reply().WriteInt64(cursor.GetTableSize());
}

void SetToCursor(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    TCursorCall other = ReadCursor(t);
    TDataCursor& otherCursor = OpenedCursor(other);
    // Both cursors must stand where the client sees them, or the first would be set from a record
    // the second had merely read ahead to.
    RestorePosition(t, other);
    cursor.SetToCursor(otherCursor);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void GetDataHeader(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = *c.Cursor;
    std::string name = ReadTableName(t);
    // The cursor need not be open. A closed one takes the table name from the request; an open one
    // keeps its own and the name read is ignored.
    if (!cursor.Opened) cursor.SetTableName(name);
    uint8_t header[512] = {};
    std::string password;
    cursor.GetDataHeader(header, password);
    t.BeginReply(0);
    t.Reply().WriteItem(header, sizeof header);
    t.Reply().WriteText(password);
}

void TextIndexParams(TBaseThread& t) {
    TDataCursor& cursor = OpenedCursor(ReadCursor(t));
    const TLocaleStringList& stopWords = cursor.GetTextIndexStopWords();
    std::string space = CharSetToString(cursor.GetTextIndexSpaceChars());
    std::string include = CharSetToString(cursor.GetTextIndexIncludeChars());
    // The lists are fetched before the reply starts. It then holds the number of stop words, the
    // words, the space characters and the include characters.
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(stopWords.Count()));
    for (int i = 0; i < stopWords.Count(); ++i) t.Reply().WriteText(stopWords[i]);
    t.Reply().WriteText(space);
    t.Reply().WriteText(include);
}

// A copy of the current record with private copies of its BLOB values,
// whose contents follow the record in field order.
void CloneCurRecord(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    uint16_t result = uint16_t(cursor.CloneCurrentRecord(record.data()));
    t.BeginReply(0);
    t.Reply().WriteWord(result);
    WritePositionBlock(t.Reply(), cursor);
    t.Reply().WriteItem(record.data(), uint32_t(record.size()));
    // A failed clone has no BLOB contents, so the reply ends after the record.
    if (result != 0) return;
    for (int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        const std::vector<uint8_t>* value = cursor.OpenBlobContent(n, record.data());
        // Fields without an open value are skipped without a marker, so the reader has to tell
        // from the record which fields have contents following.
        if (!value) continue;
        t.Reply().WriteLong(uint32_t(value->size()));
        // The size is written even when it is 0, but then no item follows it.
        if (!value->empty()) t.Reply().WriteItem(value->data(), uint32_t(value->size()));
    }
}

}  // namespace

// Fills the server's table of data requests. The two read directions and the two semaphore actions
// share a body each, so small lambdas supply the flag.
void RegisterCursorRequests(TDataServer& server) {
    InstallDataTableFactory();
    auto& r = server.DataRequests;
    r[request::CreateCursor] = CreateCursor;
    r[request::OpenCursor] = OpenCursor;
    r[request::CloseCursor] = CloseCursor;
    r[request::FreeCursor] = FreeCursor;
    r[request::SetToBegin] = MoveTo<&TDataCursor::SetToBegin>;
    r[request::SetToEnd] = MoveTo<&TDataCursor::SetToEnd>;
    r[request::GetCurRecord] = GetCurRecord;
    r[request::GetNextRecord] = [](TBaseThread& t) { ReadAhead(t, true); };
    r[request::GetPriorRecord] = [](TBaseThread& t) { ReadAhead(t, false); };
    r[request::AppendRecord] = AppendRecord;
    r[request::ModifyRecord] = ModifyRecord;
    r[request::DeleteRecord] = DeleteRecord;
    r[request::CancelRecord] = CancelRecord;
    r[request::SetIndexName] = SetIndexName;
    r[request::SetToRecNo] = SetToRecNo;
    r[request::Refresh] = Refresh;
    r[request::SetToBookmark] = SetToBookmark;
    r[request::FlushBuffers] = FlushBuffers;
    r[request::FlushOSBuffers] = FlushOSBuffers;
    r[request::LockTable] = LockTable;
    r[request::UnlockTable] = UnlockTable;
    r[request::UnlockRecord] = UnlockRecord;
    r[request::LockSemaphore] = [](TBaseThread& t) { Semaphore(t, true); };
    r[request::UnlockSemaphore] = [](TBaseThread& t) { Semaphore(t, false); };
    r[request::TableSize] = TableSize;
    r[request::SetToCursor] = SetToCursor;
    r[request::GetDataHeader] = GetDataHeader;
    r[request::TextIndexParams] = TextIndexParams;
    r[request::CloneCurRecord] = CloneCurRecord;
}
