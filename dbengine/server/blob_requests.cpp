// The BLOB requests: open, read, write, truncate, size and free the BLOB of
// one field of a record buffer. The record travels with every request,
// since its BLOB field refers to the open value on the server. Every length
// and offset a client sends is checked against the item that carries the
// bytes and against the largest message before anything is allocated.
#include "dbengine/server/blob_requests.h"

#include <vector>

#include "dbengine/core/errors.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/request_support.h"
#include "dbengine/tables/data_cursor.h"

namespace {

// The field number and the record that start most BLOB requests.
struct TBlobCall {
    int32_t Field = 0;
    std::vector<uint8_t> Record;
};

TBlobCall ReadBlobCall(TBaseThread& t, TDataCursor& cursor) {
    TBlobCall b;
    b.Field = int16_t(t.Request().ReadWord());
    b.Record = ReadRecord(t, cursor);
    return b;
}

// A length from the client: never past what one reply may carry.
int32_t ReadLength(TBaseThread& t) {
    uint32_t n = t.Request().ReadLong();
    if (n > wire::MaxBodyLength - 4096) RaiseEngineError(ISAM_INVALIDBLOBLEN);
    return int32_t(n);
}

int32_t ReadOffset(TBaseThread& t) {
    uint32_t n = t.Request().ReadLong();
    if (n > uint32_t(INT32_MAX)) RaiseEngineError(ISAM_INVALIDBLOBOFFSET);
    return int32_t(n);
}

bool ReadByTable(TBaseThread& t) { return t.Request().ReadByte() != 0; }

// Opens the value and replies the record, the size and the whole content.
void OpenBlob(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TBlobCall b = ReadBlobCall(t, cursor);
    uint8_t mode = t.Request().ReadByte();
    bool byTable = ReadByTable(t);
    if (mode != 1 && mode != 2) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    int32_t size = 0;
    cursor.OpenBlob(b.Field, b.Record.data(), true, size, false, byTable, mode);
    std::vector<uint8_t> content(static_cast<size_t>(size));
    int32_t read = 0;
    if (size > 0) cursor.GetBlob(b.Field, b.Record.data(), byTable, read, size, content.data(), 0);
    t.BeginReply(0);
    t.Reply().WriteItem(b.Record.data(), uint32_t(b.Record.size()));
    t.Reply().WriteLong(uint32_t(size));
    t.Reply().WriteItem(content.data(), uint32_t(content.size()));
}

void FreeBlob(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TBlobCall b = ReadBlobCall(t, cursor);
    bool byTable = ReadByTable(t);
    cursor.FreeBlob(b.Field, b.Record.data(), 0, byTable);
    t.BeginReply(0);
}

void FreeAllBlobs(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    bool all = t.Request().ReadByte() != 0;
    cursor.FreeAllBlobs(all, false);
    t.BeginReply(0);
}

// Reads up to the requested length from the offset: a read past the end
// replies the bytes there are.
void GetBlob(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TBlobCall b = ReadBlobCall(t, cursor);
    int32_t offset = ReadOffset(t);
    int32_t length = ReadLength(t);
    bool byTable = ReadByTable(t);
    int32_t size = 0;
    cursor.GetBlobSize(b.Field, b.Record.data(), byTable, size);  // 10030 before any allocation
    const size_t wanted = size_t(std::min(length, std::max(size - offset, 0)));
    TBaseThread::TMemoryHold hold(t, wanted);  // the bytes on their way into the reply
    std::vector<uint8_t> bytes(wanted);
    int32_t read = 0;
    if (!bytes.empty())
        cursor.GetBlob(b.Field, b.Record.data(), byTable, read, int32_t(bytes.size()), bytes.data(), offset);
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(read));
    t.Reply().WriteItem(bytes.data(), uint32_t(read));
}

void PutBlob(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TBlobCall b = ReadBlobCall(t, cursor);
    int32_t offset = ReadOffset(t);
    int32_t length = ReadLength(t);
    // Exactly the announced length, read where it arrived.
    const uint8_t* bytes = t.Request().ReadExactInPlace(uint32_t(length));
    bool byTable = ReadByTable(t);
    cursor.PutBlob(b.Field, b.Record.data(), byTable, length, bytes, offset);
    t.BeginReply(0);
    t.Reply().WriteItem(b.Record.data(), uint32_t(b.Record.size()));
}

void TruncateBlob(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TBlobCall b = ReadBlobCall(t, cursor);
    uint32_t length = t.Request().ReadLong();
    bool byTable = ReadByTable(t);
    int32_t size = 0;
    cursor.GetBlobSize(b.Field, b.Record.data(), byTable, size);
    // Truncation shortens; it never grows a value to a length a client names.
    if (length > uint32_t(size)) RaiseEngineError(ISAM_INVALIDBLOBLEN);
    cursor.TruncateBlob(b.Field, b.Record.data(), byTable, int32_t(length));
    t.BeginReply(0);
    t.Reply().WriteItem(b.Record.data(), uint32_t(b.Record.size()));
}

void GetBlobSize(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TBlobCall b = ReadBlobCall(t, cursor);
    bool byTable = ReadByTable(t);
    int32_t size = 0;
    cursor.GetBlobSize(b.Field, b.Record.data(), byTable, size);
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(size));
}

}  // namespace

void RegisterBlobRequests(TDataServer& server) {
    auto& r = server.DataRequests;
    r[request::OpenBlob] = OpenBlob;
    r[request::FreeBlob] = FreeBlob;
    r[request::FreeAllBlobs] = FreeAllBlobs;
    r[request::GetBlob] = GetBlob;
    r[request::PutBlob] = PutBlob;
    r[request::TruncateBlob] = TruncateBlob;
    r[request::GetBlobSize] = GetBlobSize;
}
