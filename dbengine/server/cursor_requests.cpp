#include "dbengine/server/cursor_requests.h"

#include <algorithm>
#include <vector>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/server/configuration.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/server_session.h"
#include "dbengine/server/server_thread.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_file.h"
#include "platform/base/string_utils.h"

namespace {

TServerSession& SessionOf(TBaseThread& t) { return *static_cast<TServerSession*>(t.Session.load()); }

void CheckRight(TBaseThread& t, const TDataDirectory& database, TDatabaseRight right) {
    if (TestBit32(database.Rights, right)) return;
    TErrorContext context;
    context.UserName = t.SessionUserName();
    context.DatabaseName = database.Name;
    RaiseEngineError(ISAM_REMOTENOTAUTH, context);
}

// A table name from a client names a table of the database: no path.
std::string ReadTableName(TBaseThread& t) {
    std::string name = Trim(t.Request().ReadText());
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos ||
        name.find("..") != std::string::npos) {
        TErrorContext context;
        context.TableName = name;
        RaiseEngineError(ISAM_REMOTEINVREQUEST, context);
    }
    return name;
}

struct TCursorCall {
    uint32_t Handle;
    TDataCursor* Cursor;
};

TCursorCall ReadCursor(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    return {handle, SessionOf(t).Handles.Cursor(handle)};
}

size_t KeySizeOf(TDataCursor& cursor) { return cursor.Table ? cursor.GetBookmark().size() : 0; }

// Reads the client position and, when the cursor read ahead, goes back to it.
void RestorePosition(TBaseThread& t, const TCursorCall& c) {
    std::vector<uint8_t> key(KeySizeOf(*c.Cursor));
    if (!key.empty()) t.Request().ReadExact(key.data(), uint32_t(key.size()));
    bool beforeFirst = t.Request().ReadByte() != 0;
    bool afterLast = t.Request().ReadByte() != 0;
    TSessionHandles& handles = SessionOf(t).Handles;
    if (handles.InStep(c.Handle)) return;
    TDataCursor& cursor = *c.Cursor;
    if (beforeFirst)
        cursor.SetToBegin();
    else if (afterLast)
        cursor.SetToEnd();
    else if (!key.empty() && cursor.GetBookmark() != key)
        cursor.SetToBookmark(key.data());
    handles.SetInStep(c.Handle, true);
}

void WritePositionBlock(TMessageWriter& w, TDataCursor& cursor) {
    w.WriteLong(uint32_t(cursor.GetRecNo()));
    w.WriteLong(uint32_t(cursor.GetPhysicalRecNo()));
    w.WriteLong(uint32_t(cursor.GetRecordCount()));
    w.WriteLong(uint32_t(cursor.GetPhysicalRecordCount()));
    w.WriteLong(uint32_t(cursor.Table->GetLastAutoIncValue()));
    w.WriteDouble(cursor.GetLastUpdated());
    w.WriteLong(uint32_t(cursor.GetTableRecordCount()));
    std::vector<uint8_t> key = cursor.GetBookmark();
    w.WriteItem(key.data(), uint32_t(key.size()));
    w.WriteByte(cursor.AtBeginning);
    w.WriteByte(cursor.AtEnd);
}

void WriteTableBlock(TBaseThread& t, TDataCursor& cursor) {
    TMessageWriter& w = t.Reply();
    const TDataDirectory& database = *cursor.Database;
    bool noWrites = !TestBit32(database.Rights, drInsert) && !TestBit32(database.Rights, drUpdate) &&
                    !TestBit32(database.Rights, drDelete);
    w.WriteByte(cursor.ReadOnly || noWrites);
    w.WriteByte(cursor.ReadOnlyMedia);
    uint8_t header[512] = {};
    std::string password;
    cursor.GetDataHeader(header, password);
    w.WriteItem(header, sizeof header);
    for (int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
        const TFieldDefinition* d = cursor.Table->GetFieldDef(i);
        w.WriteItem(d->Bytes.data(), uint32_t(d->Bytes.size()));
    }
    cursor.GetIndexFileHeader(header);
    w.WriteItem(header, sizeof header);
    for (int32_t i = 0; i <= cursor.GetSecondaryIndexCount(); ++i) {
        const TIndexDefinition* d = cursor.Table->GetIndexDef(i);
        w.WriteItem(d->Bytes.data(), uint32_t(d->Bytes.size()));
    }
    const TIndexDefinition* text = cursor.Table->GetIndexDef(TextIndexSlot);
    w.WriteItem(text->Bytes.data(), uint32_t(text->Bytes.size()));
    cursor.GetBlobFileHeader(header);
    w.WriteItem(header, sizeof header);
}

// Reads a record of the cursor's size.
std::vector<uint8_t> ReadRecord(TBaseThread& t, TDataCursor& cursor) {
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    t.Request().ReadExact(record.data(), uint32_t(record.size()));
    return record;
}

// Modified BLOB values follow a written record; none can be open yet.
void ReadNoBlobValues(TBaseThread& t) {
    if (t.Request().ReadLong() != 0) RaiseEngineError(ISAM_REMOTEINVREQUEST);
}

void OpenDataDir(TBaseThread& t) {
    std::string name = Trim(t.Request().ReadText());
    TDataSession& session = *SessionOf(t).EngineSession;
    std::string directory = session.LookupDatabaseDirectory(name);
    TDataDirectory* database = session.OpenDataDirectory(name, directory);
    try {
        database->Rights = session.GetDatabaseRights(name);
        uint32_t handle = SessionOf(t).Handles.AddDatabase(database);
        t.BeginReply(0);
        t.Reply().WriteLong(handle);
        t.Reply().WriteByte(database->ReadOnly);
    } catch (...) {
        session.CloseDataDirectory(database);
        throw;
    }
}

void CloseDataDir(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    TServerSession& s = SessionOf(t);
    TDataDirectory* database = s.Handles.Database(handle);
    // A database in use by a request or by the client's cursors stays.
    if (s.Handles.Busy(handle) || s.Handles.HasCursors(database)) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    bool last = database->UseCount <= 1;
    s.EngineSession->CloseDataDirectory(database);
    if (last) s.Handles.RemoveDatabase(handle);
    t.BeginReply(0);
}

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
    if (cursor.Opened) cursor.Close();
    cursor.SetTableName(name);
    cursor.Exclusive = exclusive;
    cursor.ReadOnly = readOnly;
    cursor.Open();
    SessionOf(t).Handles.SetInStep(c.Handle, true);
    t.BeginReply(0);
    if (SessionOf(t).Handles.CursorsOnTable(cursor.Database, cursor.TableName) == 1)
        WriteTableBlock(t, cursor);
    WritePositionBlock(t.Reply(), cursor);
    t.Reply().WriteByte(uint8_t(cursor.IndexNumber));
}

void CloseCursor(TBaseThread& t) {
    ReadCursor(t).Cursor->Close();
    t.BeginReply(0);
}

void FreeCursor(TBaseThread& t) {
    SessionOf(t).Handles.FreeCursor(t.Request().ReadLong());
    t.BeginReply(0);
}

TDataCursor& OpenedCursor(const TCursorCall& c) {
    if (!c.Cursor->Opened || !c.Cursor->Table) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    return *c.Cursor;
}

template <void (TDataCursor::*Move)()>
void MoveTo(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    (cursor.*Move)();
    SessionOf(t).Handles.SetInStep(c.Handle, true);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void GetCurRecord(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    std::vector<uint8_t> record = ReadRecord(t, cursor);
    bool lock = t.Request().ReadByte() != 0;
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
    THandleHold hold(SessionOf(t).Handles, c.Handle);
    RestorePosition(t, c);
    uint32_t count = t.Request().ReadLong();
    // Each triple holds a record, a key and 50 bytes of numbers and framing.
    uint64_t tripleSize = uint64_t(cursor.GetRecordSize()) + KeySizeOf(cursor) + 50;
    if (count == 0 || count > MaxReadAheadCount || count * tripleSize > wire::MaxBodyLength / 2)
        RaiseEngineError(ISAM_REMOTEINVREQUEST);
    if (count > 1) SessionOf(t).Handles.SetInStep(c.Handle, false);
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    t.BeginReply(0);
    int result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (result == 0)
            result = forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
        t.Reply().WriteWord(uint16_t(result));
        WritePositionBlock(t.Reply(), cursor);
        t.Reply().WriteItem(record.data(), uint32_t(record.size()));
    }
}

void AppendRecord(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drInsert);
    RestorePosition(t, c);
    std::vector<uint8_t> record = ReadRecord(t, cursor);
    bool makeCurrent = t.Request().ReadByte() != 0;
    ReadNoBlobValues(t);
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
    ReadNoBlobValues(t);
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

void GetTableNames(TBaseThread& t) {
    TDataDirectory* database = SessionOf(t).Handles.Database(t.Request().ReadLong());
    std::vector<std::string> names;
    database->GetTableNames(names);
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(names.size()));
    for (const auto& n : names) t.Reply().WriteText(n);
}

void TableExists(TBaseThread& t) {
    TDataDirectory* database = SessionOf(t).Handles.Database(t.Request().ReadLong());
    std::string name = ReadTableName(t);
    bool exists = database->TableExists(name);
    t.BeginReply(0);
    t.Reply().WriteByte(exists);
}

void StartTrans(TBaseThread& t) {
    SessionOf(t).Handles.Database(t.Request().ReadLong())->StartTransaction();
    t.BeginReply(0);
}

void CommitTrans(TBaseThread& t) {
    TDataDirectory* database = SessionOf(t).Handles.Database(t.Request().ReadLong());
    t.Request().ReadByte();  // the transaction ends whatever the client asks
    bool forceFlush = t.Request().ReadByte() != 0;
    database->Commit(forceFlush, true);
    t.BeginReply(0);
}

void RollbackTrans(TBaseThread& t) {
    SessionOf(t).Handles.Database(t.Request().ReadLong())->Rollback();
    t.BeginReply(0);
}

void SetIndexName(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    cursor.SetIndexName(t.Request().ReadText());
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void SetToRecNo(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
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
    std::vector<uint8_t> key(KeySizeOf(cursor));
    t.Request().ReadExact(key.data(), uint32_t(key.size()));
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
    SessionOf(t).Handles.SetInStep(c.Handle, true);
    t.BeginReply(0);
    t.Reply().WriteByte(found);
    WritePositionBlock(t.Reply(), cursor);
}

void FlushBuffers(TBaseThread& t) {
    TDataCursor& cursor = OpenedCursor(ReadCursor(t));
    bool flags[5];
    for (bool& f : flags) f = t.Request().ReadByte() != 0;
    cursor.FlushBuffers(flags[0], flags[1], flags[2], flags[3], flags[4]);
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
    bool done = lock ? cursor.LockSemaphore(n) : cursor.UnlockSemaphore(n);
    t.BeginReply(0);
    t.Reply().WriteByte(done);
}

void TableSize(TBaseThread& t) {
    TDataCursor& cursor = OpenedCursor(ReadCursor(t));
    t.BeginReply(0);
    t.Reply().WriteInt64(cursor.GetTableSize());
}

// A search key travels in a buffer of the longest key; the current index
// uses its first key-size bytes.
std::vector<uint8_t> ReadSearchKey(TBaseThread& t) {
    std::vector<uint8_t> key(MaxKeyBytes);
    t.Request().ReadExact(key.data(), MaxKeyBytes);
    return key;
}

int32_t ReadKeyFieldCount(TBaseThread& t) {
    uint32_t n = t.Request().ReadLong();
    if (n > uint32_t(MaxKeyFields)) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    return int32_t(n);
}

void WriteFound(TBaseThread& t, TDataCursor& cursor, bool found, bool returnRecord) {
    t.BeginReply(0);
    t.Reply().WriteByte(found);
    WritePositionBlock(t.Reply(), cursor);
    if (returnRecord) {
        std::vector<uint8_t> record = cursor.NewRecordBuffer();
        if (found) cursor.GetCurrentRecord(record.data());
        t.Reply().WriteItem(record.data(), uint32_t(record.size()));
    }
}

void Find(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    std::vector<uint8_t> key = ReadSearchKey(t);
    int32_t fieldCount = ReadKeyFieldCount(t);
    bool nearest = t.Request().ReadByte() != 0;
    int32_t partialLength = t.Request().ReadWord();
    bool returnRecord = t.Request().ReadByte() != 0;
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    bool found = cursor.Find(true, key.data(), record.data(), partialLength, nearest, fieldCount);
    WriteFound(t, cursor, found, returnRecord);
}

void Locate(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    uint16_t count = t.Request().ReadWord();
    int16_t fields[MaxKeyFields] = {};
    t.Request().ReadExact(fields, sizeof fields);
    if (count == 0 || count > MaxKeyFields) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    for (int i = 0; i < count; ++i)
        if (fields[i] < 1 || fields[i] > cursor.GetFieldCount()) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<uint8_t> values = ReadRecord(t, cursor);
    bool caseless = t.Request().ReadByte() != 0;
    int32_t partialLength = t.Request().ReadWord();
    bool returnRecord = t.Request().ReadByte() != 0;
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    bool found = cursor.Locate(count, fields, record.data(), partialLength, caseless, values.data());
    WriteFound(t, cursor, found, returnRecord);
}

void SetRange(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    std::vector<uint8_t> start = ReadSearchKey(t);
    int32_t startCount = ReadKeyFieldCount(t);
    std::vector<uint8_t> end = ReadSearchKey(t);
    int32_t endCount = ReadKeyFieldCount(t);
    cursor.SetRange(true, start.data(), endCount, end.data(), startCount);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void ResetRange(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    cursor.ResetRange();
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void AddIndex(TBaseThread& t, bool primary) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drCreate);
    RestorePosition(t, c);
    TIndexDefinition definition;
    t.Request().ReadExact(definition.Bytes.data(), uint32_t(definition.Bytes.size()));
    t.Request().ReadByte();  // progress reports are not sent back
    if (primary)
        cursor.AddPrimaryIndex(definition);
    else
        cursor.AddSecondaryIndex(definition);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void DeleteIndex(TBaseThread& t, bool all) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drDrop);
    RestorePosition(t, c);
    if (all)
        cursor.DeleteAllIndexes();
    else
        cursor.DeleteIndex(t.Request().ReadText());
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

// Sets the table name of a closed cursor for a whole-table operation,
// exclusive and writable.
TDataCursor& PrepareClosedCursor(TBaseThread& t, const TCursorCall& c, TDatabaseRight right) {
    TDataCursor& cursor = *c.Cursor;
    CheckRight(t, *cursor.Database, right);
    std::string name = ReadTableName(t);
    if (cursor.Opened) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    cursor.ReadOnly = false;
    return cursor;
}

void CreateTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drCreate);
    TMessageReader& r = t.Request();
    r.ReadByte();  // table flag: nothing for the server to keep
    int32_t localeId = int32_t(r.ReadLong());
    uint16_t major = r.ReadWord();
    uint16_t minor = r.ReadWord();
    bool encrypted = r.ReadByte() != 0;
    std::string password = r.ReadText();
    std::string description = r.ReadText();
    int32_t indexPageSize = int32_t(r.ReadLong());
    int32_t blobBlockSize = int32_t(r.ReadLong());
    int32_t lastAutoInc = int32_t(r.ReadLong());
    int32_t stopWordCount = int32_t(r.ReadLong());
    if (stopWordCount < -1 || stopWordCount > int32_t(MaxDefinedFields) * 64)
        RaiseEngineError(ISAM_REMOTEINVREQUEST);
    TLocaleStringList stopWords;
    for (int32_t i = 0; i < stopWordCount; ++i) stopWords.Add(r.ReadText());
    std::string spaceText = r.ReadText();
    std::string includeText = r.ReadText();
    bool overwrite = r.ReadByte() != 0;
    uint16_t fieldCount = r.ReadWord();
    if (fieldCount == 0 || fieldCount > MaxDefinedFields) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<TFieldDefinition> fields(fieldCount);
    for (auto& f : fields) r.ReadExact(f.Bytes.data(), uint32_t(f.Bytes.size()));
    uint8_t secondaryCount = r.ReadByte();
    if (secondaryCount >= TextIndexSlot) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<TIndexDefinition> indexes(IndexSlotCount);
    for (int i = 0; i <= secondaryCount; ++i)
        r.ReadExact(indexes[i].Bytes.data(), uint32_t(indexes[i].Bytes.size()));
    r.ReadExact(indexes[TextIndexSlot].Bytes.data(), uint32_t(indexes[TextIndexSlot].Bytes.size()));
    TCharSet spaceChars = StringToCharSet(spaceText);
    TCharSet includeChars = StringToCharSet(includeText);
    cursor.CreateTable(localeId, major, indexes.data(), secondaryCount, fields.data(), fieldCount, overwrite,
                       lastAutoInc, blobBlockSize, indexPageSize, description, password, encrypted, minor,
                       stopWordCount < 0 ? nullptr : &stopWords, spaceText.empty() ? nullptr : &spaceChars,
                       includeText.empty() ? nullptr : &includeChars);
    t.BeginReply(0);
}

void EmptyTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drDelete);
    cursor.EmptyTable();
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void DeleteTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    PrepareClosedCursor(t, c, drDrop).DeleteTable();
    t.BeginReply(0);
}

void RenameTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drRename);
    std::string newName = ReadTableName(t);
    cursor.RenameTable(newName);
    t.BeginReply(0);
}

void LoadFromStream(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drInsert);
    RestorePosition(t, c);
    uint32_t size = t.Request().ReadLong();
    if (size > wire::MaxBodyLength) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<uint8_t> bytes(size);
    t.Request().ReadExact(bytes.data(), size);
    t.Request().ReadByte();  // progress reports are not sent back
    cursor.LoadFromStream(bytes.data(), bytes.size());
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void SaveToStream(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    t.Request().ReadByte();  // progress reports are not sent back
    std::vector<uint8_t> bytes = cursor.SaveToStream();
    if (bytes.size() > wire::MaxBodyLength - 4096) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(bytes.size()));
    t.Reply().WriteItem(bytes.data(), uint32_t(bytes.size()));
    WritePositionBlock(t.Reply(), cursor);
}

// A block of n records and their keys; n checked against the limit and
// the largest body.
struct TRecordBlock {
    int32_t Count = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Keys;
};

TRecordBlock NewRecordBlock(TDataCursor& cursor, uint32_t count) {
    size_t keySize = KeySizeOf(cursor);
    if (count == 0 || count > MaxReadAheadCount ||
        uint64_t(count) * (uint64_t(cursor.GetRecordSize()) + keySize) > wire::MaxBodyLength / 2)
        RaiseEngineError(ISAM_REMOTEINVREQUEST);
    TRecordBlock block;
    block.Count = int32_t(count);
    block.Records.assign(size_t(count) * size_t(cursor.GetRecordSize()), 0);
    block.Keys.assign(size_t(count) * keySize, 0);
    return block;
}

void WriteRecordBlock(TBaseThread& t, TDataCursor& cursor, int result, const TRecordBlock& block) {
    size_t n = size_t(std::max(block.Count, 0));
    t.BeginReply(0);
    t.Reply().WriteWord(uint16_t(result));
    WritePositionBlock(t.Reply(), cursor);
    t.Reply().WriteLong(uint32_t(n));
    t.Reply().WriteItem(block.Records.data(), uint32_t(n * size_t(cursor.GetRecordSize())));
    t.Reply().WriteItem(block.Keys.data(), uint32_t(n * KeySizeOf(cursor)));
}

template <int (TDataCursor::*Read)(int32_t&, uint8_t*, uint8_t*)>
void ReadRecordBlock(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TRecordBlock block = NewRecordBlock(cursor, t.Request().ReadLong());
    int result = (cursor.*Read)(block.Count, block.Records.data(), block.Keys.data());
    WriteRecordBlock(t, cursor, result, block);
}

void ReadAbsoluteRecordBlock(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    int32_t recordNumber = int32_t(t.Request().ReadLong());
    TRecordBlock block = NewRecordBlock(cursor, t.Request().ReadLong());
    int result =
        cursor.ReadAbsoluteRecordBlock(recordNumber, block.Count, block.Records.data(), block.Keys.data());
    WriteRecordBlock(t, cursor, result, block);
}

void RepairTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drMaintain);
    bool verifyOnly = t.Request().ReadByte() != 0;
    bool adoptBlobIds = t.Request().ReadByte() != 0;
    t.Request().ReadByte();  // stepped progress and log reports are not sent back
    t.Request().ReadByte();
    bool forceIndexRebuild = t.Request().ReadByte() != 0;
    bool result = cursor.RepairTable(verifyOnly, adoptBlobIds, forceIndexRebuild);
    t.BeginReply(0);
    t.Reply().WriteByte(result);
}

void UpgradeTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drMaintain);
    t.Request().ReadByte();  // stepped progress and log reports are not sent back
    t.Request().ReadByte();
    cursor.UpgradeTable();
    t.BeginReply(0);
}

void OptimizeTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drMaintain);
    std::string indexName = t.Request().ReadText();
    bool noBackup = t.Request().ReadByte() != 0;
    t.Request().ReadByte();  // progress reports are not sent back
    cursor.OptimizeTable(indexName, noBackup);
    t.BeginReply(0);
}

// Copies the open cursor's view into a table of the same or another
// database of the user's (by its configured name, never a path), which
// needs the create right on that target database.
void CopyTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    std::string target = Trim(t.Request().ReadText());
    std::string newName = ReadTableName(t);
    bool copyIndexes = t.Request().ReadByte() != 0;
    t.Request().ReadByte();  // progress reports are not sent back
    std::string folder;
    if (target.empty()) {
        CheckRight(t, *cursor.Database, drCreate);
    } else {
        // A path, or the client's in-memory database by name, is no target here.
        if (target.find_first_of("/\\:") != std::string::npos || SameText(target, "Memory"))
            RaiseEngineError(ISAM_REMOTEINVREQUEST);
        TDataSession& session = *SessionOf(t).EngineSession;
        folder = session.LookupDatabaseDirectory(target);  // 11294 for a database not the user's
        if (!TestBit32(session.GetDatabaseRights(target), drCreate)) {
            TErrorContext context;
            context.UserName = t.SessionUserName();
            context.DatabaseName = target;
            RaiseEngineError(ISAM_REMOTENOTAUTH, context);
        }
        if (folder.empty()) RaiseEngineError(ISAM_REMOTEINVREQUEST);
        if (folder.back() != '/') folder += '/';
    }
    cursor.CopyTable(folder, newName, copyIndexes);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void SetToCursor(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    TCursorCall other = ReadCursor(t);
    TDataCursor& otherCursor = OpenedCursor(other);
    THandleHold hold(SessionOf(t).Handles, other.Handle);
    RestorePosition(t, other);
    cursor.SetToCursor(otherCursor);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void GetDataHeader(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = *c.Cursor;
    std::string name = ReadTableName(t);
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
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(stopWords.Count()));
    for (int i = 0; i < stopWords.Count(); ++i) t.Reply().WriteText(stopWords[i]);
    t.Reply().WriteText(space);
    t.Reply().WriteText(include);
}

}  // namespace

void RegisterCursorRequests(TDataServer& server) {
    InstallDataTableFactory();
    auto& r = server.DataRequests;
    r[request::OpenDataDir] = OpenDataDir;
    r[request::CloseDataDir] = CloseDataDir;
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
    r[request::GetTableNames] = GetTableNames;
    r[request::TableExists] = TableExists;
    r[request::StartTrans] = StartTrans;
    r[request::CommitTrans] = CommitTrans;
    r[request::RollbackTrans] = RollbackTrans;
    r[request::SetIndexName] = SetIndexName;
    r[request::SetToRecNo] = SetToRecNo;
    r[request::Refresh] = Refresh;
    r[request::SetToBookmark] = SetToBookmark;
    r[request::FlushBuffers] = FlushBuffers;
    r[request::LockTable] = LockTable;
    r[request::UnlockTable] = UnlockTable;
    r[request::UnlockRecord] = UnlockRecord;
    r[request::LockSemaphore] = [](TBaseThread& t) { Semaphore(t, true); };
    r[request::UnlockSemaphore] = [](TBaseThread& t) { Semaphore(t, false); };
    r[request::TableSize] = TableSize;
    r[request::Find] = Find;
    r[request::ReadNextRecordBlock] = ReadRecordBlock<&TDataCursor::ReadNextRecordBlock>;
    r[request::ReadPriorRecordBlock] = ReadRecordBlock<&TDataCursor::ReadPriorRecordBlock>;
    r[request::ReadFirstRecordBlock] = ReadRecordBlock<&TDataCursor::ReadFirstRecordBlock>;
    r[request::ReadLastRecordBlock] = ReadRecordBlock<&TDataCursor::ReadLastRecordBlock>;
    r[request::ReadAbsoluteRecordBlock] = ReadAbsoluteRecordBlock;
    r[request::CreateTable] = CreateTable;
    r[request::EmptyTable] = EmptyTable;
    r[request::SetToCursor] = SetToCursor;
    r[request::GetDataHeader] = GetDataHeader;
    r[request::TextIndexParams] = TextIndexParams;
    r[request::RepairTable] = RepairTable;
    r[request::UpgradeTable] = UpgradeTable;
    r[request::OptimizeTable] = OptimizeTable;
    r[request::CopyTable] = CopyTable;
    r[request::DeleteTable] = DeleteTable;
    r[request::RenameTable] = RenameTable;
    r[request::LoadFromStream] = LoadFromStream;
    r[request::SaveToStream] = SaveToStream;
    r[request::Locate] = Locate;
    r[request::SetRange] = SetRange;
    r[request::ResetRange] = ResetRange;
    r[request::AddPrimaryIndex] = [](TBaseThread& t) { AddIndex(t, true); };
    r[request::AddSecondaryIndex] = [](TBaseThread& t) { AddIndex(t, false); };
    r[request::DeleteIndex] = [](TBaseThread& t) { DeleteIndex(t, false); };
    r[request::DeleteAllIndexes] = [](TBaseThread& t) { DeleteIndex(t, true); };
}
