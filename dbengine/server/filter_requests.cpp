// The key search, index, range and filter requests: find and locate, key
// ranges, adding and deleting indexes, and the cursor's filters. An
// expression filter arrives as a flattened tree, rebuilt by the hardened
// reader and checked against the cursor's fields before the cursor takes
// it; a callback filter asks the client about each record with an interim
// reply of kind 1 (record, physical record number; answer: 1 byte, keep).
#include "dbengine/server/filter_requests.h"

#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/errors.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/expr/expr_errors.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/request_support.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/filter.h"
#include "dbengine/tables/index_file.h"
#include "platform/base/string_utils.h"

namespace {

// A search key travels in a buffer of the longest key; the current index
// uses its first key-size bytes.
std::vector<uint8_t> ReadSearchKey(TBaseThread& t) {
    // ReadExact takes the full MaxKeyBytes however short the key is, so the fields that follow in
    // the request stay aligned.
    std::vector<uint8_t> key(MaxKeyBytes);
    t.Request().ReadExact(key.data(), MaxKeyBytes);
    return key;
}

int32_t ReadKeyFieldCount(TBaseThread& t) {
    uint32_t n = t.Request().ReadLong();
    // The comparison is made unsigned, before the cast: 0xFFFFFFFF is refused here instead of
    // turning into -1. A count of 0 passes and is left to the cursor.
    if (n > uint32_t(MaxKeyFields)) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    return int32_t(n);
}

// Shared reply of Find and Locate: the found flag, the position block, then the record if the
// client asked for it. The record is sent even when nothing was found, as a new buffer never
// filled from the cursor, so the reply's layout depends only on the request and not on the
// outcome.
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

// Restores the client's position first, then reads the arguments in the order they were sent: key,
// field count, nearest flag, partial length, return-record flag. Moving one of these reads would
// shift all the later ones.
void Find(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    std::vector<uint8_t> key = ReadSearchKey(t);
    int32_t fieldCount = ReadKeyFieldCount(t);
    bool nearest = t.Request().ReadByte() != 0;
    int32_t partialLength = t.Request().ReadWord();
    bool returnRecord = t.Request().ReadByte() != 0;
    // Working buffer for the search call only; WriteFound fetches the record for the reply again
    // from the cursor.
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    bool found = cursor.Find(true, key.data(), record.data(), partialLength, nearest, fieldCount);
    WriteFound(t, cursor, found, returnRecord);
}

// Searches by field values rather than by an index key: the client names the fields by number and
// sends a whole record buffer holding the wanted values.
void Locate(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    uint16_t count = t.Request().ReadWord();
    // The field list has a fixed size in the request, so all MaxKeyFields slots are read whatever
    // the count says. Only the first count slots are checked and used.
    int16_t fields[MaxKeyFields] = {};
    t.Request().ReadExact(fields, sizeof fields);
    // The count must be settled before the loop below, which indexes the fixed array with it.
    if (count == 0 || count > MaxKeyFields) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    // Field numbers start at 1: on a cursor of 5 fields, 0 and 6 are both refused before the
    // cursor sees them.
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
    // Written after the range is set, so the client receives the position as the cursor now holds
    // it.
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

// Serves both the primary and the secondary index request, which differ only in the cursor method
// called at the end. Needs the create right on the cursor's database.
void AddIndex(TBaseThread& t, bool primary) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    // The right is checked before the position is restored or the definition read, so a refused
    // user leaves the cursor as it was.
    CheckRight(t, *cursor.Database, drCreate);
    RestorePosition(t, c);
    TIndexDefinition definition;
    t.Request().ReadExact(definition.Bytes.data(), uint32_t(definition.Bytes.size()));
    // The progress flag comes after the definition in the request and has to be applied before the
    // index is built, as the build runs to its end inside the call below.
    TCursorReports reports(t, cursor);
    reports.Progress(t.Request().ReadByte() != 0);
    if (primary)
        cursor.AddPrimaryIndex(definition);
    else
        cursor.AddSecondaryIndex(definition);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

// Needs the drop right, where adding an index needs the create right. An index name is read only
// when a single index is to go; the request for all of them is not read any further.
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

// --- filters ---

[[noreturn]] void InvalidFilter(TDataCursor& cursor, const std::string& message) {
    // A cursor may have no database, in which case the error carries an empty database name with
    // the table name.
    RaiseExpressionError(ISAM_INVALIDFILTER,
                         cursor.Database ? cursor.Database->GetNameOrPath() : std::string(), cursor.TableName,
                         message);
}

// Every column of a tree from a client must name a field of the cursor
// by its number, with that field's name and type: the evaluator reads
// field values by these numbers.
void CheckFilterColumns(TDataCursor& cursor, const TExpToken* node) {
    // The walk keeps its own list of pending nodes instead of calling itself, so a deeply nested
    // tree from a client uses heap memory here and not the thread's stack.
    std::vector<const TExpToken*> pending{node};
    while (!pending.empty()) {
        const TExpToken* n = pending.back();
        pending.pop_back();
        if (!n) continue;
        if (n->Kind == etkColumn) {
            // The number is tested against the field count before the definition is looked up.
            // With 5 fields, column 6 yields null and is refused below without a lookup.
            TFieldDefinition* d = n->ColumnNumber >= 1 && n->ColumnNumber <= cursor.GetFieldCount()
                                      ? cursor.FieldDefByNumber(n->ColumnNumber)
                                      : nullptr;
            if (!d || !SameText(d->GetName(), n->ColumnName) || d->GetDataType() != n->DataType)
                InvalidFilter(cursor, "unknown column in the filter expression");
        }
        // Children are pushed without a test, since null ones are skipped when popped. Arguments
        // must be followed as well as both branches, or a column inside a function call would go
        // unchecked.
        pending.push_back(n->Left);
        pending.push_back(n->Right);
        for (const TExpToken* a : n->Arguments) pending.push_back(a);
    }
}

struct TFilterFlags {
    bool Threshold, Estimate, Chained;
};

// One byte per flag, in the order threshold, estimate, chained; both kinds of filter request send
// them this way.
TFilterFlags ReadFilterFlags(TBaseThread& t) {
    TFilterFlags f;
    f.Threshold = t.Request().ReadByte() != 0;
    f.Estimate = t.Request().ReadByte() != 0;
    f.Chained = t.Request().ReadByte() != 0;
    return f;
}

void AddExprFilter(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    uint32_t length = t.Request().ReadLong();
    // The length comes from the client, so it is limited to 1 to 1,048,576 bytes before the buffer
    // is allocated.
    if (length == 0 || length > MaxFlatExpressionLength) InvalidFilter(cursor, "invalid filter specified");
    std::vector<uint8_t> flat(length);
    t.Request().ReadExact(flat.data(), length);
    t.Request().ReadByte();  // the option byte: a tree rebuilt here is always the filter's own
    TFilterFlags flags = ReadFilterFlags(t);
    TExpressionHolder tree;
    // The reader must use up exactly the bytes sent: if 120 were announced and the tree ends after
    // 100, the filter is refused. The cast cannot overflow because the length was limited above.
    if (DeserializeExpression(flat.data(), flat.size(), tree.ref()) != int32_t(length))
        InvalidFilter(cursor, "invalid filter specified");
    CheckFilterColumns(cursor, tree.get());
    if (tree->DataType != dtBoolean) InvalidFilter(cursor, "filter expression must be a boolean expression");
    TFilter* filter = nullptr;
    cursor.AddFilter(0, "", filter, false, false, flags.Threshold, flags.Estimate, flags.Chained, {}, true,
                     tree.get());
    // Ownership passes to the cursor's filter only once AddFilter has returned. If it throws, or a
    // check above does, the holder still owns the tree.
    tree.release();
    uint32_t handle = SessionOf(t).Handles.AddFilter(c.Handle, filter);
    t.BeginReply(0);
    t.Reply().WriteLong(handle);
    t.Reply().WriteByte(filter->OptimizeLevel);
}

// The test of a callback filter: asks the client, which may serve other
// requests first; no answer rejects the record and ends the connection.
bool AskFilterRecord(TServerSession* session, TDataCursor& cursor, const uint8_t* record) {
    // The thread is looked up anew for each record, because the filter belongs to the session and
    // can be tested after the request that added it has ended. Without a connected thread the
    // record is rejected at once.
    TBaseThread* t = session->Thread;
    if (!t || !t->Connected()) return false;
    uint8_t keep = 0;
    bool answered = AskClient(
        *t, InterimReplyKind::FilterRecord,
        [&](TMessageWriter& w) {
            w.WriteItem(record, uint32_t(cursor.GetRecordSize()));
            // The number is the four little-endian bytes that start at offset 1 of the record.
            w.WriteLong(LoadLE<uint32_t>(record + 1));  // the physical record number
        },
        [&](TMessageReader& r) { keep = r.ReadByte(); });
    if (!answered) {
        t->Disconnect();
        return false;
    }
    return keep != 0;
}

void AddCallbackFilter(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TFilterFlags flags = ReadFilterFlags(t);
    TServerSession* session = &SessionOf(t);
    TFilter* filter = nullptr;
    // The test captures the session and not the thread reference, which may no longer be valid
    // when a later request reads records through this filter. The empty expression is passed as
    // null, so the callback alone decides.
    cursor.AddFilter(
        0, "", filter, false, false, flags.Threshold, flags.Estimate, flags.Chained,
        [session](TDataCursor& owner, const uint8_t* record, int32_t) {
            return AskFilterRecord(session, owner, record);
        },
        true, nullptr);
    uint32_t handle = SessionOf(t).Handles.AddFilter(c.Handle, filter);
    t.BeginReply(0);
    t.Reply().WriteLong(handle);
}

// Drop, activate and deactivate: a filter handle of 0 means every filter
// of the cursor; a handle the cursor does not know is 10050.
enum class TFilterChange { Drop, Activate, Deactivate };

// Filter handles are looked up together with the cursor's handle, so a filter can be changed only
// through the cursor it was added to.
void ChangeFilter(TBaseThread& t, TFilterChange change) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    uint32_t handle = t.Request().ReadLong();
    TSessionHandles& handles = SessionOf(t).Handles;
    TFilter* filter = nullptr;
    if (handle != 0) {
        filter = handles.Filter(c.Handle, handle);
        // An unknown handle has to stop here: from this point on a null filter means all filters
        // of the cursor, and a mistyped handle would drop every one.
        if (!filter) cursor.Fail(ISAM_NOSUCHFILTER);
    }
    switch (change) {
    case TFilterChange::Drop:
        cursor.DropFilter(filter);
        // The handle table is updated after the cursor has dropped the filter, so a drop that
        // throws leaves the handle usable. Without this step the handle would still lead to a
        // dropped filter.
        handles.ForgetFilters(c.Handle, filter);
        break;
    case TFilterChange::Activate: cursor.ActivateFilter(filter); break;
    case TFilterChange::Deactivate: cursor.DeactivateFilter(filter); break;
    }
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

}  // namespace

// Handlers in the table take only the thread, so requests that share a function are wrapped in
// lambdas which fix its extra argument.
void RegisterFilterRequests(TDataServer& server) {
    auto& r = server.DataRequests;
    r[request::Find] = Find;
    r[request::Locate] = Locate;
    r[request::SetRange] = SetRange;
    r[request::ResetRange] = ResetRange;
    r[request::AddPrimaryIndex] = [](TBaseThread& t) { AddIndex(t, true); };
    r[request::AddSecondaryIndex] = [](TBaseThread& t) { AddIndex(t, false); };
    r[request::DeleteIndex] = [](TBaseThread& t) { DeleteIndex(t, false); };
    r[request::DeleteAllIndexes] = [](TBaseThread& t) { DeleteIndex(t, true); };
    r[request::AddExprFilter] = AddExprFilter;
    r[request::AddCallbackFilter] = AddCallbackFilter;
    r[request::DropFilter] = [](TBaseThread& t) { ChangeFilter(t, TFilterChange::Drop); };
    r[request::ActivateFilter] = [](TBaseThread& t) { ChangeFilter(t, TFilterChange::Activate); };
    r[request::DeactivateFilter] = [](TBaseThread& t) { ChangeFilter(t, TFilterChange::Deactivate); };
}
