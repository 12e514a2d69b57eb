// The record block requests: reads of up to n records with their keys
// (no client position: a block read goes on from where the server cursor
// stands), refreshes and deletes of batches, and adds and updates of one
// record from its field values.
//
// Field values of add and update, one item per cursor field in field
// order: a BLOB field 9 bytes (null flag, 4-byte length, 4-byte reference)
// and then an item of exactly that length with its bytes; any other field
// its data size + 1 bytes (null flag and data). The values are placed into
// one buffer at consecutive offsets; each BLOB's bytes are kept apart and
// the value's reference names them.
#include "dbengine/server/record_block_requests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/errors.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/request_support.h"
#include "dbengine/tables/data_cursor.h"

namespace {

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

void ReadBookmarkRecordBlock(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    int32_t offset = int32_t(t.Request().ReadLong());
    std::vector<uint8_t> bookmark(KeySizeOf(cursor));
    t.Request().ReadExact(bookmark.data(), uint32_t(bookmark.size()));
    bool returnToBookmark = t.Request().ReadByte() != 0;
    TRecordBlock block = NewRecordBlock(cursor, t.Request().ReadLong());
    int result = cursor.ReadBookmarkRecordBlock(offset, bookmark.data(), block.Records.data(),
                                                block.Keys.data(), block.Count, returnToBookmark);
    WriteRecordBlock(t, cursor, result, block);
}

// n records and n keys from the client, each item exactly n entries long.
TRecordBlock ReadClientBlock(TBaseThread& t, TDataCursor& cursor) {
    TRecordBlock block = NewRecordBlock(cursor, t.Request().ReadLong());
    t.Request().ReadExact(block.Records.data(), uint32_t(block.Records.size()));
    t.Request().ReadExact(block.Keys.data(), uint32_t(block.Keys.size()));
    return block;
}

void RefreshRecordBlock(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    TRecordBlock block = ReadClientBlock(t, cursor);
    cursor.RefreshRecordBlock(block.Count, block.Records.data(), block.Keys.data());
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
    t.Reply().WriteItem(block.Records.data(), uint32_t(block.Records.size()));
    t.Reply().WriteItem(block.Keys.data(), uint32_t(block.Keys.size()));
}

void DeleteRecordBlock(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, drDelete);
    TRecordBlock block = ReadClientBlock(t, cursor);
    int32_t deleted = 0;
    cursor.DeleteRecordBlock(block.Count, deleted, block.Records.data(), block.Keys.data());
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
    t.Reply().WriteLong(uint32_t(deleted));
    t.Reply().WriteItem(block.Records.data(), uint32_t(block.Records.size()));
}

struct TFieldValues {
    std::vector<uint8_t> Values;
    std::vector<std::vector<uint8_t>> Blobs;
};

TFieldValues ReadFieldValues(TBaseThread& t, TDataCursor& cursor) {
    TFieldValues v;
    TMessageReader& r = t.Request();
    uint64_t total = 0;
    for (int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        const TFieldDefinition& d = *cursor.FieldDefByNumber(n);
        const bool blob = d.GetDataType() == dtBlob;
        const size_t size = blob ? 9 : size_t(d.GetPhysicalSize()) + 1;
        const size_t at = v.Values.size();
        v.Values.resize(at + size);
        r.ReadExact(v.Values.data() + at, uint32_t(size));
        if (!blob) continue;
        uint32_t length = LoadLE<uint32_t>(v.Values.data() + at + 1);
        total += length;
        if (total > wire::MaxBodyLength) RaiseEngineError(ISAM_REMOTEINVREQUEST);
        std::vector<uint8_t> bytes(length);
        r.ReadExact(bytes.data(), length);
        StoreLE<uint32_t>(v.Values.data() + at + 5, uint32_t(v.Blobs.size()));
        v.Blobs.push_back(std::move(bytes));
    }
    return v;
}

void WriteOneRecord(TBaseThread& t, bool add) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    CheckRight(t, *cursor.Database, add ? drInsert : drUpdate);
    std::vector<uint8_t> record = ReadRecord(t, cursor);
    std::vector<uint8_t> key(KeySizeOf(cursor));
    t.Request().ReadExact(key.data(), uint32_t(key.size()));
    TFieldValues values = ReadFieldValues(t, cursor);
    // An added record's BLOBs come from the values alone: whatever its
    // BLOB fields refer to is dropped (it could be another record's chain).
    if (add)
        for (int32_t n = 1; n <= cursor.GetFieldCount(); ++n)
            if (const TFieldDefinition* d = cursor.FieldDefByNumber(n); d->GetDataType() == dtBlob)
                std::memset(record.data() + d->GetOffset(), 0, 9);
    int32_t count = 0;
    if (add)
        cursor.AddRecordBlock(count, values.Values.data(), key.data(), record.data(), &values.Blobs);
    else
        cursor.UpdateRecordBlock(count, values.Values.data(), key.data(), record.data(), &values.Blobs);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
    t.Reply().WriteLong(uint32_t(count));
    t.Reply().WriteItem(record.data(), uint32_t(record.size()));
    t.Reply().WriteItem(key.data(), uint32_t(key.size()));
}

}  // namespace

void RegisterRecordBlockRequests(TDataServer& server) {
    auto& r = server.DataRequests;
    r[request::ReadNextRecordBlock] = ReadRecordBlock<&TDataCursor::ReadNextRecordBlock>;
    r[request::ReadPriorRecordBlock] = ReadRecordBlock<&TDataCursor::ReadPriorRecordBlock>;
    r[request::ReadFirstRecordBlock] = ReadRecordBlock<&TDataCursor::ReadFirstRecordBlock>;
    r[request::ReadLastRecordBlock] = ReadRecordBlock<&TDataCursor::ReadLastRecordBlock>;
    r[request::ReadAbsoluteRecordBlock] = ReadAbsoluteRecordBlock;
    r[request::ReadBookmarkRecordBlock] = ReadBookmarkRecordBlock;
    r[request::RefreshRecordBlock] = RefreshRecordBlock;
    r[request::AddRecordBlock] = [](TBaseThread& t) { WriteOneRecord(t, true); };
    r[request::UpdateRecordBlock] = [](TBaseThread& t) { WriteOneRecord(t, false); };
    r[request::DeleteRecordBlock] = DeleteRecordBlock;
}
