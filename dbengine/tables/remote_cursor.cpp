// The remote bodies of the cursor: each operation becomes a request to the
// server cursor whose handle the cursor holds, and the reply's position
// block becomes the cursor's position (remote_cursor.h).

#include "dbengine/tables/remote_cursor.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/core/utils.h"
#include "dbengine/expr/exp_tree.h"
#include "dbengine/tables/blob_file.h"
#include "dbengine/tables/canned_rows.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/delimited_text.h"
#include "dbengine/tables/index_file.h"
#include "dbengine/tables/index_page.h"
#include "platform/base/string_utils.h"
#include "platform/os/locale.h"

namespace {

using TPosition = TDataCursor::TRemoteState::TPosition;

// The largest bookmark a server may send: a key of the longest index.
constexpr uint32_t kMaxBookmark = uint32_t(MaxKeyBytes);

// The fields arrive in a fixed order, so each is read in a statement of its own. The short form in
// RemoteReadCursorBlock repeats this order by hand and has to change together with it.
TPosition ReadPosition(TMessageReader& r) {
    TPosition p;
    p.RecNo = int32_t(r.ReadLong());
    p.PhysicalRecNo = int32_t(r.ReadLong());
    p.RecordCount = int32_t(r.ReadLong());
    p.PhysicalCount = int32_t(r.ReadLong());
    p.LastAutoInc = int32_t(r.ReadLong());
    p.LastUpdated = r.ReadDouble();
    p.TableCount = int32_t(r.ReadLong());
    // The key grows to the largest size allowed, is filled, and then shrinks to the length that
    // arrived. A position without a key gives an empty vector.
    p.Key.resize(kMaxBookmark);
    p.Key.resize(r.ReadItem(p.Key.data(), kMaxBookmark));
    p.AtBeginning = r.ReadByte() != 0;
    p.AtEnd = r.ReadByte() != 0;
    return p;
}

// The server's questions while it works on a request of the cursor go to
// the cursor's handlers and callback filters.
bool AnswerCursorInterim(TDataCursor& cursor, uint16_t kind, TMessageReader& reply, TMessageWriter& answer) {
    // The result says whether an answer was written and has to go back. Plain progress, stepped
    // progress and log messages are only passed on; the abort question, data loss and the record
    // filter expect a reply.
    switch (InterimReplyKind(kind)) {
    case InterimReplyKind::Progress: cursor.DoProgress(reply.ReadWord()); return false;
    case InterimReplyKind::AbortProgress:
        cursor.DoProgress(reply.ReadWord());
        answer.WriteByte(0);
        return true;
    case InterimReplyKind::StepProgress: {
        // The text is read into a variable first. Two reads as arguments of one call could run in
        // either order, and the step name comes before the percentage in the message.
        const std::string step = reply.ReadText();
        cursor.DoSteppedProgress(step, reply.ReadWord());
        return false;
    }
    case InterimReplyKind::LogMessage: cursor.DoLog(reply.ReadText()); return false;
    case InterimReplyKind::DataLoss: {
        const auto cause = TDataLossCause(reply.ReadByte());
        const std::string text = reply.ReadText();
        // The server sends its own proposals for both choices. They pass through the handler and
        // go back as it leaves them, so a cursor without a handler confirms the proposal.
        bool goOn = reply.ReadByte() != 0;
        bool stopAsking = reply.ReadByte() != 0;
        cursor.DoDataLost(cause, text, goOn, stopAsking);
        answer.WriteByte(goOn);
        answer.WriteByte(stopAsking);
        return true;
    }
    case InterimReplyKind::FilterRecord: {
        // The record on the wire has exactly this cursor's record size. The server waits for one
        // byte that says whether the callback filters accept it.
        std::vector<uint8_t> record(size_t(cursor.GetRecordSize()));
        reply.ReadExact(record.data(), uint32_t(record.size()));
        answer.WriteByte(cursor.RemoteFilterAccepts(record.data()));
        return true;
    }
    // An unknown kind is left unanswered.
    default: return false;
    }
}

// Holds the session's request lock from building a request to reading its
// reply.
class TRemoteCall {
public:
    TRemoteCall(TRemoteClient& client, uint16_t code, TDataCursor* cursor = nullptr)
        : client_(client), cursor_(cursor) {
        // The lock comes before BeginRequest because request and reply belong to the client and
        // are shared by the session's cursors. Another cursor's request in between would mix the
        // two messages.
        client_.Lock();
        client_.BeginRequest(code);
    }
    ~TRemoteCall() { client_.Unlock(); }
    TRemoteCall(const TRemoteCall&) = delete;
    TRemoteCall& operator=(const TRemoteCall&) = delete;

    TMessageWriter& W() { return client_.Request(); }
    // The reader returned belongs to the client, so it may be used only while this object lives:
    // once the lock is gone, the next request can replace the reply.
    TMessageReader& Send() {
        // Without a cursor there is nobody to answer the server's questions, so no handler is
        // passed.
        if (cursor_)
            client_.SendAndReceive([this](uint16_t kind, TMessageReader& reply, TMessageWriter& answer) {
                return AnswerCursorInterim(*cursor_, kind, reply, answer);
            });
        else
            client_.SendAndReceive();
        return client_.Reply();
    }

private:
    TRemoteClient& client_;
    TDataCursor* cursor_;
};

}  // namespace

uint32_t TDataCursor::RemoteRequestCount() const { return remote_ ? remote_->Requests : 0; }

int32_t TDataCursor::GetTableRecordCount() const {
    // A remote cursor answers from the last position block and sends nothing, so the number is as
    // fresh as the latest reply that carried one.
    if (remote_) return remote_->Position.TableCount;
    if (canned_) return canned_->Count();
    return Table ? Table->GetRecordCount() : 0;
}

void TDataCursor::RemoteCreate() {
    TRemoteClient* client = Database->Session ? Database->Session->Client() : nullptr;
    if (!client) RaiseEngineError(ISAM_REMOTECOMMLOST);
    auto state = std::make_unique<TRemoteState>();
    state->Client = client;
    // No cursor is passed to the call: this one has no handle yet, and remote_ is still unset.
    TRemoteCall call(*client, remote_code::CreateCursor);
    call.W().WriteLong(uint32_t(Database->RemoteHandle));
    RemoteHandle = call.Send().ReadLong();
    // The cursor turns remote only now that the server gave it a handle. If the request fails,
    // remote_ stays empty and the local state is as before.
    remote_ = std::move(state);
}

// Errors on the way are swallowed: the local object always goes.
void TDataCursor::RemoteFree() {
    // The result cursor of a statement isn't freed from here, nor is one that never got a handle.
    if (!remote_ || RemoteHandle == 0 || remote_->StatementResult) return;
    try {
        TRemoteCall call(*remote_->Client, remote_code::FreeCursor, this);
        call.W().WriteLong(RemoteHandle);
        call.Send();
    } catch (const std::exception&) {}
    // The handle is forgotten even when the request failed, so a second call sends nothing.
    RemoteHandle = 0;
}

namespace {

// Writes the request prefix: handle, the client's key and the crack flags.
void WritePrefix(TMessageWriter& w, uint32_t handle, const TPosition& p) {
    // The read-ahead lets the client stand on an entry that the server cursor has already passed.
    // The request therefore carries the client's own position, and the server works from there.
    w.WriteLong(handle);
    w.WriteItem(p.Key.data(), uint32_t(p.Key.size()));
    w.WriteByte(p.AtBeginning);
    w.WriteByte(p.AtEnd);
}

}  // namespace

void TDataCursor::RemoteApplyPosition() {
    const TPosition& at = remote_->Position;
    RecNo = at.RecNo;
    PhysicalRecNo = at.PhysicalRecNo;
    AtBeginning = at.AtBeginning;
    AtEnd = at.AtEnd;
    // The rest of the key buffer is cleared because the key may be shorter than the buffer. Of a
    // longer one only as much as fits is copied.
    std::fill(CurrentKey.begin(), CurrentKey.end(), 0);
    std::copy_n(at.Key.begin(), std::min(at.Key.size(), CurrentKey.size()), CurrentKey.begin());
    // Record count and last autoincrement value also go into the local table object, so that code
    // which asks the table sees the server's figures.
    if (Table) {
        Table->DataFile->SetRecordCount(at.TableCount);
        Table->DataFile->SetLastAutoIncValue(at.LastAutoInc);
    }
}

void TDataCursor::InstallRemoteTable() {
    LocaleId = Table->GetLocaleID();
    collation_ = LocaleId != 0 ? OsGetCollation(uint32_t(LocaleId)) : nullptr;
    // Looks for the character that sorts last in the table's locale. It starts from 0xFF, and each
    // of 1 to 255 that compares greater takes its place. Without a collation 0xFF stays.
    highChar_ = 0xFF;
    if (collation_)
        for (int c = 1; c < 256; ++c)
            if (CompareCharsLocale(LocaleId, char(c), char(highChar_)) > 0) highChar_ = uint8_t(c);
    FieldCount = Table->GetFieldCount();
    // The record size must be known before the two record buffers below are allocated with it.
    RecordSize = Table->GetRecordSize();
    InstallFieldDefs();
    RecordBuffer.assign(size_t(RecordSize), 0);
    WorkBuffer.assign(size_t(RecordSize), 0);
    // The range keys get the largest key size at once, so selecting another index never needs to
    // resize them.
    RangeStartKey.assign(MaxKeyBytes, 0);
    RangeEndKey.assign(MaxKeyBytes, 0);
    RangeActive = BitmapActive = false;
    FilteredCount = 0;
    LoadIndexStates();
}

void TDataCursor::RemoteOpen() {
    IndexNumber = 128;
    // No index is selected until the server's block names one; a state left from an earlier open
    // would point into definitions that are about to be replaced.
    state_ = nullptr;
    remote_->ReadAhead.clear();
    Table =
        static_cast<TDataTable*>(Database->OpenTable(TableName, Exclusive, SqlSource, false, TemporaryTable));
    // Set before the request so that Close in the handler below has an open cursor to take down if
    // the reply fails.
    Opened = true;
    try {
        TRemoteCall call(*remote_->Client, remote_code::OpenCursor, this);
        call.W().WriteLong(RemoteHandle);
        call.W().WriteText(TableName);
        call.W().WriteByte(Exclusive);
        call.W().WriteByte(ReadOnly);
        TMessageReader& r = call.Send();
        ++remote_->Requests;
        RemoteReadCursorBlock(r);
    } catch (...) {
        // An error while closing is dropped, since the one that stopped the open is the one the
        // caller needs to see.
        try {
            Close(true);
        } catch (...) {}
        throw;
    }
}

void TDataCursor::RemoteReadCursorBlock(TMessageReader& r) {
    {
        // The table block comes with the session's first cursor on the
        // table: two flags, the headers and every definition.
        uint8_t first[TableHeaderSize];
        // The length of the first item tells the two forms of the reply apart: one byte is the
        // first flag of a table block, four bytes are the record number of a bare position.
        const uint32_t n = r.ReadItem(first, sizeof first);
        TPosition position;
        if (n == 1) {
            // The flag can only switch the cursor to read-only. A cursor the caller opened as
            // read-only stays so whatever the server says.
            if (first[0]) ReadOnly = true;
            ReadOnlyMedia = r.ReadByte() != 0;
            uint8_t header[TableHeaderSize];
            r.ReadExact(header, TableHeaderSize);
            // The header comes first because the field count is taken from it. The count is
            // checked before it sizes the vector of definitions and the reads that follow.
            Table->DataFile->TakeHeaderImage(header);
            const int32_t fields = Table->DataFile->GetFieldCount();
            if (fields <= 0 || fields > MaxTableFields) Fail(ISAM_REMOTEINVREQUEST);
            std::vector<TFieldDefinition> defs(static_cast<size_t>(fields));
            for (auto& d : defs) r.ReadExact(d.Bytes.data(), uint32_t(d.Bytes.size()));
            Table->DataFile->SetFieldDefs(fields, defs.data());
            r.ReadExact(header, TableHeaderSize);
            Table->IndexFile->TakeHeaderImage(header);
            const int32_t secondary = Table->GetSecondaryIndexCount();
            // The secondary indexes fill the slots below the one of the text index. A larger count
            // would write over it.
            if (secondary < 0 || secondary >= TextIndexSlot) Fail(ISAM_REMOTEINVREQUEST);
            TIndexDefinition d;
            // The primary index sits in slot 0, so the loop includes its upper bound: three
            // secondary indexes mean four definitions, 0 to 3.
            for (int32_t i = 0; i <= secondary; ++i) {
                r.ReadExact(d.Bytes.data(), uint32_t(d.Bytes.size()));
                Table->IndexFile->TakeIndexDef(i, d);
            }
            // The text index definition always follows, whatever the number of secondary indexes,
            // and has a fixed slot of its own.
            r.ReadExact(d.Bytes.data(), uint32_t(d.Bytes.size()));
            Table->IndexFile->TakeIndexDef(TextIndexSlot, d);
            r.ReadExact(header, TableHeaderSize);
            Table->BlobFile->TakeHeaderImage(header);
            position = ReadPosition(r);
        } else {
            // No table block: the item read was the record number, and this
            // session's open table already holds the definitions.
            if (n != 4 || Table->GetFieldCount() <= 0) Fail(ISAM_REMOTEINVREQUEST);
            int32_t recNo;
            // These four bytes were already taken from the reply as its first item, so the
            // position can't be read by ReadPosition: the remaining fields follow here in the same
            // order.
            std::memcpy(&recNo, first, 4);
            TPosition rest;
            rest.PhysicalRecNo = int32_t(r.ReadLong());
            rest.RecordCount = int32_t(r.ReadLong());
            rest.PhysicalCount = int32_t(r.ReadLong());
            rest.LastAutoInc = int32_t(r.ReadLong());
            rest.LastUpdated = r.ReadDouble();
            rest.TableCount = int32_t(r.ReadLong());
            rest.Key.resize(kMaxBookmark);
            rest.Key.resize(r.ReadItem(rest.Key.data(), kMaxBookmark));
            rest.AtBeginning = r.ReadByte() != 0;
            rest.AtEnd = r.ReadByte() != 0;
            rest.RecNo = recNo;
            position = rest;
        }
        const uint8_t index = r.ReadByte();
        // Must come before the index is checked: it loads the index states which the next test
        // looks into.
        InstallRemoteTable();
        // NoIndex is accepted and means physical order. For other values the range test stands
        // before the access to states_, so a wrong number can't read past its end.
        if (index != NoIndex && (index >= IndexSlotCount || !states_[index].Valid))
            Fail(ISAM_REMOTEINVREQUEST);
        SelectIndex(index);
        remote_->Position = position;
        // The position goes in last, once the index to which its key belongs is selected.
        RemoteApplyPosition();
    }
}

std::unique_ptr<TDataCursor> TDataCursor::OpenRemoteResult(TDataDirectory* database, TRemoteClient& client,
                                                           TMessageReader& r) {
    // Made without a database so no server cursor of its own is created.
    auto cursor = std::make_unique<TDataCursor>(nullptr);
    cursor->Database = database;
    // The database keeps a plain pointer to the cursor; ownership stays with the unique_ptr that
    // is returned to the caller.
    database->AddCursor(cursor.get());
    auto state = std::make_unique<TRemoteState>();
    state->Client = &client;
    // This mark keeps RemoteFree and RemoteClose from sending anything for the cursor.
    state->StatementResult = true;
    cursor->remote_ = std::move(state);
    cursor->RemoteHandle = r.ReadLong();
    const std::string name = r.ReadText();
    // The name comes from the reply, so its length is checked before it is used to open a table.
    if (name.empty() || name.size() > 60) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    cursor->SetTableName(name);
    cursor->Exclusive = r.ReadByte() != 0;
    cursor->TemporaryTable = r.ReadByte() != 0;
    cursor->SqlSource = r.ReadByte() != 0;
    r.ReadByte();  // canned: the table block below tells
    cursor->IndexNumber = 128;
    // The local table has to exist before the cursor block is read, because the headers and
    // definitions are stored into its three files.
    cursor->Table = static_cast<TDataTable*>(database->OpenTable(
        cursor->TableName, cursor->Exclusive, cursor->SqlSource, false, cursor->TemporaryTable));
    cursor->Opened = true;
    InstallTextSearchLink();
    cursor->RemoteReadCursorBlock(r);
    return cursor;
}

void TDataCursor::ReadRemotePosition(TMessageReader& r) {
    // Entries read ahead belong to the old view and would serve records from the wrong place after
    // the position changes.
    remote_->ReadAhead.clear();
    // The position is held in a local variable until the index that may follow is checked. A wrong
    // index number then leaves the cursor's old position in place.
    const TPosition position = ReadPosition(r);
    // An execution may order its result anew: the server's index follows
    // (a server that does not send it leaves the index as it was).
    if (!r.AtEnd()) {
        const uint8_t index = r.ReadByte();
        if (index != NoIndex && (index >= IndexSlotCount || !states_[index].Valid))
            Fail(ISAM_REMOTEINVREQUEST);
        SelectIndex(index);
    }
    remote_->Position = position;
    RemoteApplyPosition();
}

void TDataCursor::RemoteClose() {
    remote_->ReadAhead.clear();
    // A statement's result gets only the local clean-up; the server is not told.
    if (remote_->StatementResult) return;
    // A lost connection must not keep the local cursor from closing, so errors end here.
    try {
        TRemoteCall call(*remote_->Client, remote_code::CloseCursor, this);
        call.W().WriteLong(RemoteHandle);
        call.Send();
    } catch (const std::exception&) {}
}

// Sends the bare handle without the client's key, which fits moves that do not start from the
// present position. The record number goes along only with SetToRecNo; for the other codes recNo
// is ignored.
void TDataCursor::RemoteMove(uint16_t code, int32_t recNo) {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, code, this);
    call.W().WriteLong(RemoteHandle);
    if (code == remote_code::SetToRecNo) call.W().WriteLong(uint32_t(recNo));
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
}

namespace {

// Copies a record image of the reply into the caller's buffer (when one is
// given) and the cursor's own.
void ReadRecordImage(TMessageReader& r, std::vector<uint8_t>& into) {
    r.ReadExact(into.data(), uint32_t(into.size()));
}

}  // namespace

int TDataCursor::RemoteGetCurrent(uint8_t* buffer, bool lock) {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::GetCurRecord, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    // The server gets the caller's copy of the record, or the cursor's own when no buffer is
    // given.
    call.W().WriteItem(buffer ? buffer : RecordBuffer.data(), uint32_t(RecordSize));
    call.W().WriteByte(lock);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    const uint16_t result = r.ReadWord();
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    // The image is part of the reply whatever the result, so it always lands in WorkBuffer.
    // RecordBuffer and the caller's buffer change only when the result is 0; otherwise they keep
    // what they had.
    ReadRecordImage(r, WorkBuffer);
    if (result == 0) {
        RecordBuffer = WorkBuffer;
        if (buffer) std::memcpy(buffer, WorkBuffer.data(), size_t(RecordSize));
    }
    return result;
}

// Serves the next entry of the read-ahead, or asks the server for
// RecordsPerRequest more entries first.
int TDataCursor::RemoteStep(uint8_t* buffer, bool forward) {
    TRemoteState& s = *remote_;
    // Turning round makes the queue useless, since its entries lie in the other direction. The
    // next batch then starts from the entry last served, not from where the server stopped.
    if (s.ReadAhead.empty() || s.ReadAheadForward != forward) {
        s.ReadAhead.clear();
        // Kept between 1 and 1024: a setting of 0 still fetches one record, and 5000 is cut to
        // 1024. With 50, one request serves up to 50 steps.
        const uint32_t count = uint32_t(std::clamp<int32_t>(RecordsPerRequest, 1, 1024));
        TRemoteCall call(*s.Client, forward ? remote_code::GetNextRecord : remote_code::GetPriorRecord, this);
        // The position sent is that of the last entry handed out, so the new batch continues
        // exactly where the caller stands.
        WritePrefix(call.W(), RemoteHandle, s.Position);
        call.W().WriteLong(count);
        TMessageReader& r = call.Send();
        ++s.Requests;
        s.ReadAheadForward = forward;
        for (uint32_t i = 0; i < count; ++i) {
            TRemoteState::TEntry e;
            e.Result = r.ReadWord();
            e.Position = ReadPosition(r);
            e.Record.resize(size_t(RecordSize));
            ReadRecordImage(r, e.Record);
            // A result other than 0 marks the end of the view. It is queued like a record, so the
            // caller meets the end only after taking the records before it.
            const bool last = e.Result != 0;
            s.ReadAhead.push_back(std::move(e));
            if (last) break;  // the rest repeat the end
        }
    }
    // The entry is moved out before the pop, which destroys the element at the front.
    TRemoteState::TEntry e = std::move(s.ReadAhead.front());
    s.ReadAhead.pop_front();
    if (e.Result != 0) s.ReadAhead.clear();
    s.Position = std::move(e.Position);
    RemoteApplyPosition();
    if (e.Result == 0) {
        // RecordBuffer changes only with a real record. At the end of the view it keeps the last
        // one, while the caller's buffer is cleared.
        RecordBuffer = e.Record;
        if (buffer) std::memcpy(buffer, e.Record.data(), size_t(RecordSize));
    } else if (buffer) {
        std::memset(buffer, 0, size_t(RecordSize));
    }
    return e.Result;
}

// Append (first: make current), modify (first: unlock, second: resync) and
// delete (first: resync).
void TDataCursor::RemoteWrite(uint16_t code, const uint8_t* record, bool first, bool second) {
    // The write can move, change or remove rows already fetched, so the queue is dropped before
    // the request is built.
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, code, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    call.W().WriteItem(record, uint32_t(RecordSize));
    call.W().WriteByte(first);
    // The server reads the bytes by request code, so the second flag may be sent only for a
    // modify. For an append or delete it would be taken for the next part of the message.
    if (code == remote_code::ModifyRecord) call.W().WriteByte(second);
    if (code != remote_code::DeleteRecord) call.W().WriteLong(0);  // no BLOB values follow
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    // The server decides where the cursor stands after the write, and the local position simply
    // follows. RecordBuffer is not filled here; the record has to be read again.
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
}

// A request of the handle alone (positioned: with the prefix) that answers
// with a position block or nothing.
void TDataCursor::RemoteSimple(uint16_t code, bool positioned, bool readsPosition) {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, code, this);
    if (positioned)
        WritePrefix(call.W(), RemoteHandle, remote_->Position);
    else
        call.W().WriteLong(RemoteHandle);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    // Requests such as the unlocking of a table answer with nothing more. The position then stays
    // as it was and the reader is left alone.
    if (!readsPosition) return;
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
}

void TDataCursor::RemoteUnlockRecord(int32_t n) {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::UnlockRecord, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    call.W().WriteLong(uint32_t(n));
    // The reply holds no position, so the cursor stays where it is.
    call.Send();
    ++remote_->Requests;
}

// The server selects indexes by name only (the primary one by its own name
// or the empty one). Physical order has no name: a remote cursor refuses it
// rather than switch its own key size alone.
void TDataCursor::RemoteSetIndexNumber(int32_t n) {
    if (n == NoIndex) Fail(ISAM_INVALIDINDEXNAME);
    RemoteSetIndexName(IndexDef(n)->GetName());
}

void TDataCursor::RemoteSetIndexName(const std::string& name) {
    int32_t number = -1;
    // The name is looked up in the local definitions first, so an unknown one fails without a
    // request. The first valid match ends the loop.
    for (int32_t n = 0; n <= LastIndexNumber() && number < 0; ++n)
        if (states_[size_t(n)].Valid && SameTextShort(IndexDef(n)->GetName(), name)) number = n;
    if (number < 0) Fail(ISAM_INVALIDINDEXNAME, name);
    // Selecting the index already in use sends nothing and keeps the read-ahead.
    if (state_ && number == IndexNumber) return;
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::SetIndexName, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    call.W().WriteText(name);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    // The local index changes only after the server has accepted the switch, and before the
    // position is applied, because the key in the reply belongs to the new index.
    SelectIndex(number);
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
}

bool TDataCursor::RemoteSetToBookmark(const uint8_t* bookmark) {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::SetToBookmark, this);
    call.W().WriteLong(RemoteHandle);
    // Bookmark buffers hold a key of the active index but at least four bytes, so that there is
    // room for a position in physical order, where the key size is smaller. The other bookmark
    // requests use the same size.
    call.W().WriteItem(bookmark, uint32_t(std::max(KeySize, 4)));
    // Handle, item and two flags have the shape that WritePrefix gives, with the bookmark in place
    // of the client's key and both crack flags off.
    call.W().WriteByte(0);
    call.W().WriteByte(0);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    const bool found = r.ReadByte() != 0;
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    return found;
}

namespace {

// The found flag, the position and (when asked for) the record.
bool ReadFound(TMessageReader& r, TPosition& position, uint8_t* record, uint32_t recordSize) {
    // A record that was asked for is read whether or not the search succeeded, so the caller's
    // buffer is overwritten even when the result is false.
    const bool found = r.ReadByte() != 0;
    position = ReadPosition(r);
    if (record) r.ReadExact(record, recordSize);
    return found;
}

}  // namespace

bool TDataCursor::RemoteFind(bool keyIsBuilt, const uint8_t* source, uint8_t* record, int32_t partialLength,
                             bool nearest, int32_t fieldCount) {
    // A search by key needs a selected index; in physical order there is none, and the call fails
    // before anything is sent.
    if (!state_) Fail(ISAM_NOCURRREC);
    // The key travels at full length: the part behind KeySize stays zero, so no leftover memory
    // goes out.
    std::vector<uint8_t> key(MaxKeyBytes, 0);
    if (keyIsBuilt)
        std::memcpy(key.data(), source, size_t(KeySize));
    else
        BuildKey(source, key.data());
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::Find, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    call.W().WriteItem(key.data(), uint32_t(key.size()));
    // A negative field count or partial length is sent as 0, since as an unsigned number it would
    // turn into a huge one.
    call.W().WriteLong(uint32_t(std::max(fieldCount, 0)));
    call.W().WriteByte(nearest);
    call.W().WriteWord(uint16_t(std::max(partialLength, 0)));
    call.W().WriteByte(record != nullptr);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    const bool found = ReadFound(r, remote_->Position, record, uint32_t(RecordSize));
    RemoteApplyPosition();
    // The cursor's own buffer follows only a successful search for which the record was asked;
    // without a record buffer it stays behind the new position.
    if (record && found) RecordBuffer.assign(record, record + RecordSize);
    return found;
}

bool TDataCursor::RemoteLocate(int32_t fieldCount, const int16_t* fieldNumbers, uint8_t* record,
                               int32_t partialLength, bool caseInsensitive, const uint8_t* values) {
    // Checked before the copy, because the array below has room for exactly MaxKeyFields numbers.
    if (fieldCount <= 0 || fieldCount > MaxKeyFields) Fail(ISAM_REMOTEINVREQUEST);
    int16_t fields[MaxKeyFields] = {};
    std::copy_n(fieldNumbers, fieldCount, fields);
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::Locate, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    call.W().WriteWord(uint16_t(fieldCount));
    // The whole array is sent whatever the count, with zeros in the unused places. The count
    // before it tells how many are meant.
    call.W().WriteItem(fields, sizeof fields);
    // The values come as a complete record image, not as a key, so the search works for fields
    // that have no index.
    call.W().WriteItem(values, uint32_t(RecordSize));
    call.W().WriteByte(caseInsensitive);
    call.W().WriteWord(uint16_t(std::max(partialLength, 0)));
    call.W().WriteByte(record != nullptr);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    const bool found = ReadFound(r, remote_->Position, record, uint32_t(RecordSize));
    RemoteApplyPosition();
    if (record && found) RecordBuffer.assign(record, record + RecordSize);
    return found;
}

void TDataCursor::RemoteSetRange(bool keysAreBuilt, const uint8_t* start, int32_t endFieldCount,
                                 const uint8_t* end, int32_t startFieldCount) {
    // A range is a range of keys, so without an index the call does nothing.
    if (!state_) return;
    const int32_t keyFields = int32_t(state_->Fields.size());
    // Keys as the server takes them; an open end is padded here, whole.
    auto make = [&](const uint8_t* source, int32_t& fieldCount, bool low) {
        // Builds one end of the range. The field count is taken by reference: for an open end it
        // is raised to all key fields, because the padded key is complete. With a three-field
        // index and no start, the low key is padded from its first byte and the count becomes 3.
        std::vector<uint8_t> key(MaxKeyBytes, 0);
        if (!source) {
            if (low)
                PadLow(key.data(), 0);
            else
                PadHigh(key.data(), 0);
            fieldCount = keyFields;
        } else if (keysAreBuilt) {
            std::memcpy(key.data(), source, size_t(KeySize));
        } else {
            BuildKey(source, key.data());
        }
        return key;
    };
    std::vector<uint8_t> low = make(start, startFieldCount, true);
    std::vector<uint8_t> high = make(end, endFieldCount, false);
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::SetRange, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    call.W().WriteItem(low.data(), uint32_t(low.size()));
    call.W().WriteLong(uint32_t(std::max(startFieldCount, 0)));
    call.W().WriteItem(high.data(), uint32_t(high.size()));
    call.W().WriteLong(uint32_t(std::max(endFieldCount, 0)));
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    // Set only after the server accepted the range, so a failed request leaves the cursor marked
    // as before.
    RangeActive = true;
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
}

// --- whole-table requests ---

void TDataCursor::RemoteCreateTable(int32_t localeId, uint16_t userMajorVersion,
                                    const TIndexDefinition* indexDefs, int32_t secondaryIndexCount,
                                    const TFieldDefinition* fieldDefs, int32_t fieldCount, bool overwrite,
                                    int32_t lastAutoInc, int32_t blobBlockSize, int32_t indexPageSize,
                                    const std::string& description, const std::string& password,
                                    bool encrypted, uint16_t userMinorVersion,
                                    const TLocaleStringList* stopWords, const TCharSet* spaceChars,
                                    const TCharSet* includeChars) {
    TRemoteCall call(*remote_->Client, remote_code::CreateTable, this);
    TMessageWriter& w = call.W();
    // The server reads these values one by one without names, so their order and widths are the
    // format. A new value can't be put in between without the server changing as well.
    w.WriteLong(RemoteHandle);
    w.WriteText(TableName);
    w.WriteByte(TemporaryTable);
    w.WriteLong(uint32_t(localeId));
    w.WriteWord(userMajorVersion);
    w.WriteWord(userMinorVersion);
    w.WriteByte(encrypted);
    w.WriteText(password);
    w.WriteText(description);
    w.WriteLong(uint32_t(indexPageSize));
    w.WriteLong(uint32_t(blobBlockSize));
    w.WriteLong(uint32_t(lastAutoInc));
    // A missing list and an empty one differ: -1 says that no stop words were given, while 0 sends
    // a list without words.
    w.WriteLong(stopWords ? uint32_t(stopWords->Count()) : uint32_t(-1));
    if (stopWords)
        for (int i = 0; i < stopWords->Count(); ++i) w.WriteText((*stopWords)[i]);
    // A set that was not given goes out as an empty text.
    w.WriteText(spaceChars ? CharSetToString(*spaceChars) : std::string());
    w.WriteText(includeChars ? CharSetToString(*includeChars) : std::string());
    w.WriteByte(overwrite);
    w.WriteWord(uint16_t(fieldCount));
    for (int32_t i = 0; i < fieldCount; ++i)
        w.WriteItem(fieldDefs[i].Bytes.data(), uint32_t(fieldDefs[i].Bytes.size()));
    w.WriteByte(uint8_t(secondaryIndexCount));
    // Slot 0 is the primary index, so one definition more than the secondary count is sent. The
    // text index follows from its fixed slot, so the caller's array must reach that far.
    for (int32_t i = 0; i <= secondaryIndexCount; ++i)
        w.WriteItem(indexDefs[i].Bytes.data(), uint32_t(indexDefs[i].Bytes.size()));
    w.WriteItem(indexDefs[TextIndexSlot].Bytes.data(), uint32_t(indexDefs[TextIndexSlot].Bytes.size()));
    call.Send();
    ++remote_->Requests;
}

// The new structure goes to the server, which asks this cursor's data-lost
// handler (when it has one) before records or values are lost.
void TDataCursor::RemoteAlterTable(const TTableStructure& s) {
    TRemoteCall call(*remote_->Client, remote_code::AlterTable, this);
    TMessageWriter& w = call.W();
    w.WriteLong(RemoteHandle);
    w.WriteText(TableName);
    w.WriteLong(uint32_t(s.LocaleId));
    w.WriteWord(s.UserMajorVersion);
    w.WriteWord(s.UserMinorVersion);
    w.WriteByte(s.Encrypted);
    w.WriteText(s.Password);
    w.WriteText(s.Description);
    w.WriteLong(uint32_t(s.IndexPageSize));
    w.WriteLong(uint32_t(s.BlobBlockSize));
    w.WriteLong(uint32_t(s.LastAutoInc));
    // The structure always holds a list, so its count is sent as it is, without the -1 that
    // RemoteCreateTable uses for a missing one.
    w.WriteLong(uint32_t(s.StopWords.Count()));
    for (int i = 0; i < s.StopWords.Count(); ++i) w.WriteText(s.StopWords[i]);
    w.WriteText(CharSetToString(s.SpaceChars));
    w.WriteText(CharSetToString(s.IncludeChars));
    w.WriteByte(s.NoBackup);
    // These flags tell the server which handlers exist here. Its questions arrive while Send is
    // waiting and are answered by AnswerCursorInterim.
    w.WriteByte(progressHandler_ != nullptr);
    w.WriteByte(dataLostHandler_ != nullptr);
    w.WriteWord(uint16_t(s.Fields.size()));
    for (const TFieldDefinition& f : s.Fields) w.WriteItem(f.Bytes.data(), uint32_t(f.Bytes.size()));
    w.WriteByte(uint8_t(s.SecondaryCount));
    for (int32_t i = 0; i <= s.SecondaryCount; ++i)
        w.WriteItem(s.Indexes[size_t(i)].Bytes.data(), uint32_t(s.Indexes[size_t(i)].Bytes.size()));
    const TIndexDefinition& text = s.Indexes[TextIndexSlot];
    w.WriteItem(text.Bytes.data(), uint32_t(text.Bytes.size()));
    call.Send();
    ++remote_->Requests;
}

// Import (560) and export (570) of a delimited text file in the server's
// database folder. The reply carries no count: an import's is the growth of
// the table, an export's the records of the view.
int32_t TDataCursor::RemoteTransfer(bool import, const std::string& fileName, const TDelimitedFormat& format,
                                    bool header, const std::vector<const TFieldDefinition*>& fields) {
    // Checked first, as the count is sent in 16 bits and the definitions follow one by one.
    if (fields.size() > size_t(MaxTableFields)) Fail(ISAM_OUTOFRANGE);
    remote_->ReadAhead.clear();
    // Remembered because the growth of the table is the only measure of an import: with 120
    // records before and 150 in the reply's position, the result is 30.
    const int32_t before = remote_->Position.TableCount;
    TRemoteCall call(*remote_->Client, import ? remote_code::ImportTable : remote_code::ExportTable, this);
    TMessageWriter& w = call.W();
    WritePrefix(w, RemoteHandle, remote_->Position);
    w.WriteText(fileName);
    w.WriteByte(uint8_t(format.Delimiter));
    w.WriteWord(uint16_t(fields.size()));
    // An empty definition takes the place of a null entry, so each column of the file keeps its
    // place in the list although it has no field.
    const TFieldDefinition skip;
    for (const TFieldDefinition* d : fields) {
        const TFieldDefinition& given = d ? *d : skip;
        w.WriteItem(given.Bytes.data(), uint32_t(given.Bytes.size()));
    }
    w.WriteText(format.DateFormat);
    w.WriteText(format.TimeFormat);
    w.WriteByte(uint8_t(format.DecimalChar));
    w.WriteByte(header);
    w.WriteByte(progressHandler_ != nullptr);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    return import ? remote_->Position.TableCount - before : remote_->Position.RecordCount;
}

void TDataCursor::RemoteNamedTable(uint16_t code, const std::string& newName) {
    TRemoteCall call(*remote_->Client, code, this);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteText(TableName);
    // Only a rename has a second name; for other codes newName is ignored.
    if (code == remote_code::RenameTable) call.W().WriteText(newName);
    call.Send();
    ++remote_->Requests;
}

void TDataCursor::RemoteIndexChange(uint16_t code, const TIndexDefinition* definition,
                                    const std::string& name) {
    remote_->ReadAhead.clear();
    {
        // The block ends this call, and with it the hold on the session's request lock, before
        // Close and Open below send requests of their own.
        TRemoteCall call(*remote_->Client, code, this);
        WritePrefix(call.W(), RemoteHandle, remote_->Position);
        // Only a new index brings a definition. The deleting codes pass null and send neither the
        // definition nor the byte after it.
        if (definition) {
            call.W().WriteItem(definition->Bytes.data(), uint32_t(definition->Bytes.size()));
            call.W().WriteByte(0);  // no progress reports
        }
        if (code == remote_code::DeleteIndex) call.W().WriteText(name);
        call.Send();
        ++remote_->Requests;
    }
    // The server sends the new definitions with the table block of an open.
    const std::string index = IndexName;
    // Name and state are remembered before closing, since the reopened cursor starts with the
    // index the server names.
    const bool hadIndex = state_ != nullptr;
    Close(true);
    Open();
    if (hadIndex && code != remote_code::DeleteAllIndexes) {
        // The old index is selected again if it still exists. When it was the one deleted, no name
        // matches and the cursor keeps the index it was opened with.
        for (int32_t n = 0; n <= LastIndexNumber(); ++n)
            if (states_[size_t(n)].Valid && SameTextShort(IndexDef(n)->GetName(), index)) {
                RemoteSetIndexName(index);
                break;
            }
    }
}

// On entry count is the number of records for which the buffers have room; on return it is the
// number received. Each buffer must hold that many records or bookmarks.
int TDataCursor::RemoteRecordBlock(uint16_t code, int32_t recNo, int32_t& count, uint8_t* records,
                                   uint8_t* bookmarks) {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, code, this);
    call.W().WriteLong(RemoteHandle);
    if (code == remote_code::ReadAbsoluteRecordBlock) call.W().WriteLong(uint32_t(recNo));
    call.W().WriteLong(uint32_t(std::max(count, 0)));
    // The call object lives until the return value is computed, so the reader stays valid while
    // the reply is taken apart.
    return RemoteReadBlockReply(call.Send(), count, records, bookmarks);
}

// From the offset-th record after the bookmark's on (1320); the reply is
// that of the other block reads.
int TDataCursor::RemoteBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, uint8_t* records,
                                           uint8_t* bookmarks, int32_t& count, bool returnToBookmark) {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::ReadBookmarkRecordBlock, this);
    TMessageWriter& w = call.W();
    w.WriteLong(RemoteHandle);
    w.WriteLong(uint32_t(offset));
    w.WriteItem(bookmark, uint32_t(std::max(KeySize, 4)));
    // Tells the server whether its cursor goes back to the bookmark after reading the block. The
    // position in the reply shows where it ended.
    w.WriteByte(returnToBookmark);
    w.WriteLong(uint32_t(std::max(count, 0)));
    return RemoteReadBlockReply(call.Send(), count, records, bookmarks);
}

int TDataCursor::RemoteReadBlockReply(TMessageReader& r, int32_t& count, uint8_t* records,
                                      uint8_t* bookmarks) {
    ++remote_->Requests;
    const uint16_t result = r.ReadWord();
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    const uint32_t got = r.ReadLong();
    // More records than asked for would run past the caller's buffers, so the number is checked
    // before anything is copied.
    if (got > uint32_t(std::max(count, 0))) Fail(ISAM_UNCOMPRESS);
    const uint32_t keySize = uint32_t(std::max(KeySize, 4));
    // Both items must have exactly the announced size. Ten records of 200 bytes need 2000, and
    // their bookmarks 40 when the key size is 4 or less. The left side runs first, which matches
    // their order in the reply.
    if (r.ReadItem(records, got * uint32_t(RecordSize)) != got * uint32_t(RecordSize) ||
        r.ReadItem(bookmarks, got * keySize) != got * keySize)
        Fail(ISAM_UNCOMPRESS);
    // Changed only after everything has arrived; when an error is raised, count still holds the
    // caller's number.
    count = int32_t(got);
    return result;
}

// Refresh (1330) and delete (1360) of a batch: the records and bookmarks go
// out, the status bytes (and refreshed records) come back.
void TDataCursor::RemoteBatch(uint16_t code, int32_t count, uint8_t* records, uint8_t* bookmarks,
                              int32_t* deleted) {
    // An empty batch sends nothing and leaves the position, the read-ahead and the result count
    // untouched.
    if (count <= 0) return;
    remote_->ReadAhead.clear();
    const uint32_t recordBytes = uint32_t(count) * uint32_t(RecordSize);
    const uint32_t markBytes = uint32_t(count) * uint32_t(std::max(KeySize, 4));
    TRemoteCall call(*remote_->Client, code, this);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteLong(uint32_t(count));
    call.W().WriteItem(records, recordBytes);
    call.W().WriteItem(bookmarks, markBytes);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    // The pointer also tells the two requests apart: with it the reply starts with the number
    // deleted and returns no bookmarks, without it the refreshed bookmarks follow the records.
    if (deleted) {
        const uint32_t n = r.ReadLong();
        if (n > uint32_t(count)) Fail(ISAM_UNCOMPRESS);
        *deleted = int32_t(n);
    }
    if (r.ReadItem(records, recordBytes) != recordBytes) Fail(ISAM_UNCOMPRESS);
    if (!deleted && r.ReadItem(bookmarks, markBytes) != markBytes) Fail(ISAM_UNCOMPRESS);
}

// Add (1340) and update (1350) of one record from field values. BLOB values
// travel with the request, so they must be given: without the list the
// server could not keep a BLOB field's value, and nothing is sent.
void TDataCursor::RemoteWriteFromValues(uint16_t code, int32_t& count, const uint8_t* values,
                                        uint8_t* bookmark, uint8_t* record,
                                        const std::vector<std::vector<uint8_t>>* blobValues) {
    // Cleared first, so that the caller sees no record written when one of the errors below is
    // raised.
    count = 0;
    for (const TFieldDefinition& d : FieldDefs)
        if (d.GetDataType() == dtBlob && !blobValues) Fail(ISAM_INVALIDBLOBHANDLE, {}, d.GetName());
    remote_->ReadAhead.clear();
    const uint32_t markSize = uint32_t(std::max(KeySize, 4));
    TRemoteCall call(*remote_->Client, code, this);
    TMessageWriter& w = call.W();
    w.WriteLong(RemoteHandle);
    w.WriteItem(record, uint32_t(RecordSize));
    w.WriteItem(bookmark, markSize);
    // The values lie packed in field order, each with a flag byte in front. An integer of four
    // bytes takes five, and a BLOB entry takes nine, so both branches must advance by exactly what
    // they read.
    const uint8_t* at = values;
    for (const TFieldDefinition& d : FieldDefs) {
        if (d.GetDataType() != dtBlob) {
            w.WriteItem(at, uint32_t(d.GetPhysicalSize()) + 1);
            at += 1 + d.GetPhysicalSize();
            continue;
        }
        // For a BLOB the entry holds no stored reference but a place in blobValues, and it counts
        // only when the flag is set. A place beyond the list fails here, before Send, so the
        // half-built request never leaves.
        const uint32_t reference = LoadLE<uint32_t>(at + 5);
        if (at[0] && reference >= blobValues->size()) Fail(ISAM_INVALIDBLOBHANDLE, {}, d.GetName());
        static const std::vector<uint8_t> none;
        const std::vector<uint8_t>& bytes = at[0] ? (*blobValues)[reference] : none;
        // The head sent carries the flag and the length with the rest zero, so the caller's place
        // number doesn't travel. A null value goes out as a zero flag, length 0 and an empty item.
        uint8_t head[9] = {at[0]};
        StoreLE<uint32_t>(head + 1, uint32_t(bytes.size()));
        w.WriteItem(head, 9);
        w.WriteItem(bytes.data(), uint32_t(bytes.size()));
        at += 9;
    }
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    // One record is written per request, so only 0 or 1 is a valid count. Record and bookmark come
    // back filled by the server and replace the caller's.
    const uint32_t n = r.ReadLong();
    if (n > 1 || r.ReadItem(record, uint32_t(RecordSize)) != uint32_t(RecordSize) ||
        r.ReadItem(bookmark, markSize) != markSize)
        Fail(ISAM_UNCOMPRESS);
    count = int32_t(n);
}

// A copy of the current record (240): its BLOB values are private copies
// open on the server, whose contents follow; this cursor knows them as
// open values with no stored reference behind them.
int TDataCursor::RemoteCloneCurrent(uint8_t* buffer) {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::CloneCurRecord, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    const uint16_t result = r.ReadWord();
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    // The image is read into a local record, so the caller's buffer stays untouched when the
    // result is not 0 or a BLOB is too large.
    std::vector<uint8_t> record = NewRecordBuffer();
    if (r.ReadItem(record.data(), uint32_t(RecordSize)) != uint32_t(RecordSize)) Fail(ISAM_UNCOMPRESS);
    if (result != 0) return result;
    for (const TFieldDefinition& d : FieldDefs) {
        const uint8_t* at = record.data() + d.GetOffset();
        if (d.GetDataType() != dtBlob || at[0] == 0) continue;
        // The contents follow in field order, for the fields that are not null only. Each one has
        // to be read even though it isn't kept, because the next length starts right after it.
        const uint32_t size = r.ReadLong();
        if (size > wire::MaxBodyLength) Fail(ISAM_UNCOMPRESS);
        std::vector<uint8_t> content(size);
        if (size > 0) r.ReadExact(content.data(), size);
        const size_t width = size_t(d.GetPhysicalSize()) + 1;
        // The zeros stand where RemoteOpenBlob keeps the stored reference. When RemoteFreeBlob
        // closes the value, it puts them into the record, and the field becomes null.
        remote_->OpenBlobs.push_back(
            {std::vector<uint8_t>(at, at + width), std::vector<uint8_t>(width, 0), 1});
    }
    if (buffer) std::memcpy(buffer, record.data(), size_t(RecordSize));
    return 0;
}

bool TDataCursor::RemoteSemaphore(uint16_t code, int32_t n) {
    // Leaves the read-ahead and the position alone, since a semaphore has nothing to do with
    // records.
    TRemoteCall call(*remote_->Client, code, this);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteLong(uint32_t(n));
    return call.Send().ReadByte() != 0;
}

int64_t TDataCursor::RemoteTableSize() const {
    // The method is const and can't pass itself as the cursor that answers questions, so the call
    // is made without one.
    TRemoteCall call(*remote_->Client, remote_code::TableSize);
    call.W().WriteLong(RemoteHandle);
    return call.Send().ReadInt64();
}

// --- positions of two cursors, buffers, headers and parameters ---

void TDataCursor::RemoteSetToCursor(TDataCursor& other) {
    // Both cursors must be remote, as the server finds the other one by its handle.
    if (!other.remote_) Fail(ISAM_RECNOTFOUND);
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::SetToCursor, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    // The other cursor's client position goes along for the same reason as this one's: its server
    // cursor may have read ahead.
    WritePrefix(call.W(), other.RemoteHandle, other.remote_->Position);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
}

void TDataCursor::RemoteFlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader,
                                     bool dataHeader) {
    TRemoteCall call(*remote_->Client, remote_code::FlushBuffers, this);
    call.W().WriteLong(RemoteHandle);
    // The server takes the flags by place, so this order is fixed. It is the order of the
    // parameters.
    for (bool flag : {force, trim, blobHeader, indexHeader, dataHeader}) call.W().WriteByte(flag);
    call.Send();
}

void TDataCursor::RemoteGetDataHeader(uint8_t* header, std::string& password) {
    TRemoteCall call(*remote_->Client, remote_code::GetDataHeader, this);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteText(TableName);
    TMessageReader& r = call.Send();
    // The caller's buffer must hold TableHeaderSize bytes; a shorter reply raises instead of
    // leaving it half filled.
    r.ReadExact(header, TableHeaderSize);
    password = r.ReadText();
}

void TDataCursor::RemoteTextIndexParams() {
    TRemoteCall call(*remote_->Client, remote_code::TextIndexParams, this);
    call.W().WriteLong(RemoteHandle);
    TMessageReader& r = call.Send();
    const uint32_t count = r.ReadLong();
    StopWords.Clear();
    // The locale is set before the words are added, so that the list orders them by the table's
    // language from the start.
    StopWords.SetLocaleId(LocaleId);
    for (uint32_t i = 0; i < count; ++i) StopWords.Add(r.ReadText());  // a short reply raises 15002
    SpaceChars = StringToCharSet(r.ReadText());
    IncludeChars = StringToCharSet(r.ReadText());
    // The flags change only after all values have been read, so a reply that breaks off doesn't
    // mark the parameters as loaded.
    TextParamsChanged = false;
    TextParamsLoaded = true;
}

// --- maintenance and streams: the flags ask the server for the reports
// whose handlers are set ---

bool TDataCursor::RemoteRepairTable(bool verifyOnly, bool adoptBlobIds, bool forceIndexRebuild) {
    TRemoteCall call(*remote_->Client, remote_code::RepairTable, this);
    TMessageWriter& w = call.W();
    w.WriteLong(RemoteHandle);
    w.WriteText(TableName);
    w.WriteByte(verifyOnly);
    w.WriteByte(adoptBlobIds);
    // A report without a handler would only cost a message, so the server is asked just for those
    // somebody listens to.
    w.WriteByte(steppedProgressHandler_ != nullptr);
    w.WriteByte(logHandler_ != nullptr);
    w.WriteByte(forceIndexRebuild);
    // The byte is the server's verdict on the table; errors of the request itself arrive as
    // exceptions.
    return call.Send().ReadByte() != 0;
}

void TDataCursor::RemoteUpgradeTable() {
    TRemoteCall call(*remote_->Client, remote_code::UpgradeTable, this);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteText(TableName);
    // Stepped progress and log messages arrive while Send waits, so the handlers run inside this
    // call and with the session's request lock held.
    call.W().WriteByte(steppedProgressHandler_ != nullptr);
    call.W().WriteByte(logHandler_ != nullptr);
    call.Send();
}

void TDataCursor::RemoteOptimizeTable(const std::string& indexName, bool noBackup) {
    TRemoteCall call(*remote_->Client, remote_code::OptimizeTable, this);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteText(TableName);
    call.W().WriteText(indexName);
    call.W().WriteByte(noBackup);
    call.W().WriteByte(progressHandler_ != nullptr);
    call.Send();
}

// The target is a database of the server by name (empty: this one).
void TDataCursor::RemoteCopyTable(const std::string& databaseName, const std::string& newName,
                                  bool copyIndexes) {
    // The reply moves the cursor, so entries fetched before the copy are dropped.
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::CopyTable, this);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteText(databaseName);
    call.W().WriteText(newName);
    call.W().WriteByte(copyIndexes);
    call.W().WriteByte(progressHandler_ != nullptr);
    TMessageReader& r = call.Send();
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
}

int32_t TDataCursor::RemoteLoadFromStream(const uint8_t* data, size_t length) {
    // The data must fit into one message together with the handle, the key and the flags, for
    // which 4096 bytes are kept free. The test also makes the cast to 32 bits below lossless.
    if (length > wire::MaxBodyLength - 4096) Fail(ISAM_LOADSTREAMERROR);
    remote_->ReadAhead.clear();
    const int32_t before = remote_->Position.TableCount;
    TRemoteCall call(*remote_->Client, remote_code::LoadFromStream, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    call.W().WriteLong(uint32_t(length));
    call.W().WriteItem(data, uint32_t(length));
    call.W().WriteByte(progressHandler_ != nullptr);
    TMessageReader& r = call.Send();
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    // The reply has no count of its own; the growth of the table since the last known position
    // stands for it.
    return remote_->Position.TableCount - before;
}

std::vector<uint8_t> TDataCursor::RemoteSaveToStream() {
    remote_->ReadAhead.clear();
    TRemoteCall call(*remote_->Client, remote_code::SaveToStream, this);
    WritePrefix(call.W(), RemoteHandle, remote_->Position);
    call.W().WriteByte(progressHandler_ != nullptr);
    TMessageReader& r = call.Send();
    const uint32_t size = r.ReadLong();
    // Checked before the buffer is allocated, so a wrong length can't ask for more than one
    // message could ever hold.
    if (size > wire::MaxBodyLength) Fail(ISAM_UNCOMPRESS);
    std::vector<uint8_t> bytes(size);
    r.ReadExact(bytes.data(), size);
    // The position follows the data in the reply, so it can be read only after the bytes have been
    // taken.
    remote_->Position = ReadPosition(r);
    RemoteApplyPosition();
    return bytes;
}

// --- filters: the server keeps each filter's twin and the view ---

void TDataCursor::RemoteAddFilter(TFilter& filter) {
    TRemoteCall call(*remote_->Client,
                     filter.IsCallback ? remote_code::AddCallbackFilter : remote_code::AddExprFilter, this);
    TMessageWriter& w = call.W();
    w.WriteLong(RemoteHandle);
    // An expression travels as a flat byte form of its tree. A callback can't leave the client, so
    // only its flags are sent, and the server asks back for each record through the FilterRecord
    // question.
    if (!filter.IsCallback) {
        std::vector<uint8_t> flat;
        const int32_t length = SerializeExpression(filter.Expression, flat);
        if (length <= 0) Fail(ISAM_INVALIDFILTER);
        w.WriteLong(uint32_t(length));
        w.WriteItem(flat.data(), uint32_t(length));
        w.WriteByte(1);  // the server's tree is its own
    }
    w.WriteByte(filter.AllowComplementScan);
    w.WriteByte(filter.EstimateCosts);
    w.WriteByte(filter.Last);
    TMessageReader& r = call.Send();
    ++remote_->Requests;
    // This handle names the server's twin in later requests, so RemoteFilterChange depends on it.
    filter.RemoteHandle = int32_t(r.ReadLong());
    // Only the reply for an expression filter holds this byte; reading it for a callback filter
    // would run past the reply.
    if (!filter.IsCallback) filter.OptimizeLevel = r.ReadByte();
}

// The flags change here first: while the server builds the new view it
// asks about records, and the callback filters answer as they will be.
void TDataCursor::RemoteFilterChange(uint16_t code, TFilter* filter) {
    remote_->ReadAhead.clear();
    // Keeps each touched filter with its old flag for the case that the request fails. A null
    // filter means all of them, and dropping changes no flag here.
    std::vector<std::pair<TFilter*, uint8_t>> before;
    if (code != remote_code::DropFilter)
        for (auto& f : filters_)
            if (!filter || f.get() == filter) {
                before.emplace_back(f.get(), f->Active);
                f->Active = code == remote_code::ActivateFilter;
            }
    try {
        TRemoteCall call(*remote_->Client, code, this);
        WritePrefix(call.W(), RemoteHandle, remote_->Position);
        // A 0 stands for all filters, to match the loop above.
        call.W().WriteLong(filter ? uint32_t(filter->RemoteHandle) : 0);
        TMessageReader& r = call.Send();
        ++remote_->Requests;
        remote_->Position = ReadPosition(r);
        RemoteApplyPosition();
    } catch (...) {
        // The server did not take the change, so the flags go back; otherwise client and server
        // would disagree about the active filters.
        for (auto [f, active] : before) f->Active = active;
        throw;
    }
}

bool TDataCursor::RemoteFilterAccepts(const uint8_t* record) {
    // All active callbacks must agree, and the first refusal ends the question. If one accepts and
    // the next refuses, the record is out.
    for (auto& f : filters_)
        if (f->IsCallback && f->Active && f->Callback && !f->Callback(*this, record, f->CallbackUserData))
            return false;
    // Reached when nobody refused: one active callback filter is enough to accept. With none
    // active the answer is false.
    for (auto& f : filters_)
        if (f->IsCallback && f->Active) return true;
    return false;
}

// --- BLOBs: open values live on the server, the record refers to them ---

namespace {

// The start shared by the BLOB requests: handle, field number and the whole record, since the
// server finds the value through the reference inside the record.
void WriteBlobCall(TMessageWriter& w, uint32_t handle, int32_t field, const uint8_t* record,
                   int32_t recordSize) {
    w.WriteLong(handle);
    w.WriteWord(uint16_t(field));
    w.WriteItem(record, uint32_t(recordSize));
}

}  // namespace

void TDataCursor::RemoteOpenBlob(int32_t field, uint8_t* record, int32_t& size, bool byTable, uint8_t mode) {
    const TFieldDefinition& d = BlobFieldDef(field, byTable);
    uint8_t* at = record + d.GetOffset();
    const size_t width = size_t(d.GetPhysicalSize()) + 1;
    // The field's bytes are copied before the reply overwrites the record; RemoteFreeBlob puts
    // them back when the value is closed.
    std::vector<uint8_t> stored(at, at + width);
    TRemoteCall call(*remote_->Client, remote_code::OpenBlob, this);
    WriteBlobCall(call.W(), RemoteHandle, field, record, RecordSize);
    call.W().WriteByte(mode);
    call.W().WriteByte(byTable);
    TMessageReader& r = call.Send();
    r.ReadExact(record, uint32_t(RecordSize));
    size = int32_t(r.ReadLong());
    if (size < 0) Fail(ISAM_INVALIDBLOBLEN);
    std::vector<uint8_t> opened(at, at + width);
    // An unchanged reference means there is nothing to put back later, so no entry is made.
    if (opened == stored) return;
    // Opening the same value again only counts up, and the first stored bytes stay. Two opens need
    // two frees before the stored reference returns.
    for (auto& o : remote_->OpenBlobs)
        if (o.Opened == opened) {
            ++o.Count;
            return;
        }
    remote_->OpenBlobs.push_back({std::move(opened), std::move(stored), 1});
}

void TDataCursor::RemoteFreeBlob(int32_t field, uint8_t* record, bool byTable) {
    TRemoteCall call(*remote_->Client, remote_code::FreeBlob, this);
    WriteBlobCall(call.W(), RemoteHandle, field, record, RecordSize);
    call.W().WriteByte(byTable);
    call.Send();
    const TFieldDefinition& d = BlobFieldDef(field, byTable);
    uint8_t* at = record + d.GetOffset();
    // Taken from the record the caller passes in, which must still hold the reference of the open
    // value; that is how the entry is found.
    const std::vector<uint8_t> current(at, at + size_t(d.GetPhysicalSize()) + 1);
    auto& list = remote_->OpenBlobs;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Opened == current) {
            // With a count of 2 the first free leaves 1, and the record keeps its open reference.
            // The second reaches 0, writes the stored bytes back into the field and removes the
            // entry. Without a matching entry the record stays as it is.
            if (--list[i].Count > 0) return;
            std::copy(list[i].Stored.begin(), list[i].Stored.end(), at);
            list.erase(list.begin() + ptrdiff_t(i));
            return;
        }
}

void TDataCursor::RemoteFreeAllBlobs(bool all) {
    // The list is cleared before the request, so the entries are gone even when the server can't
    // be reached. With all false they are kept.
    if (all) remote_->OpenBlobs.clear();
    TRemoteCall call(*remote_->Client, remote_code::FreeAllBlobs, this);
    call.W().WriteLong(RemoteHandle);
    call.W().WriteByte(all);
    call.Send();
}

void TDataCursor::RemoteGetBlob(int32_t field, const uint8_t* record, bool byTable, int32_t& outCount,
                                int32_t count, void* dest, int32_t offset) {
    if (offset < 0) Fail(ISAM_INVALIDBLOBOFFSET);
    if (count < 0) Fail(ISAM_INVALIDBLOBLEN);
    TRemoteCall call(*remote_->Client, remote_code::GetBlob, this);
    WriteBlobCall(call.W(), RemoteHandle, field, record, RecordSize);
    call.W().WriteLong(uint32_t(offset));
    call.W().WriteLong(uint32_t(count));
    call.W().WriteByte(byTable);
    TMessageReader& r = call.Send();
    const uint32_t read = r.ReadLong();
    // The reply states the number of bytes twice, as a count and as the length of the item. Both
    // must agree and fit into the caller's room.
    if (read > uint32_t(count) || r.ReadItem(dest, uint32_t(count)) != read) Fail(ISAM_UNCOMPRESS);
    // Set before the error below, so the caller can still use what arrived: asked for 100 bytes
    // with 60 left, it gets the 60, an outCount of 60 and ISAM_ENDOFBLOB.
    outCount = int32_t(read);
    if (outCount < count) Fail(ISAM_ENDOFBLOB);
}

void TDataCursor::RemotePutBlob(int32_t field, uint8_t* record, bool byTable, int32_t count,
                                const void* source, int32_t offset) {
    if (offset < 0) Fail(ISAM_INVALIDBLOBOFFSET);
    // The sum is formed in 64 bits, because in 32 bits it could overflow: offset 2147483000 and
    // count 1000 end past INT32_MAX and are refused.
    if (count < 0 || int64_t(offset) + count > INT32_MAX) Fail(ISAM_INVALIDBLOBLEN);
    TRemoteCall call(*remote_->Client, remote_code::PutBlob, this);
    WriteBlobCall(call.W(), RemoteHandle, field, record, RecordSize);
    call.W().WriteLong(uint32_t(offset));
    call.W().WriteLong(uint32_t(count));
    call.W().WriteItem(source, uint32_t(count));
    call.W().WriteByte(byTable);
    // The whole record comes back, as writing can change the reference in the field. A caller who
    // goes on with an older copy of the record would lose that change.
    call.Send().ReadExact(record, uint32_t(RecordSize));
}

void TDataCursor::RemoteTruncateBlob(int32_t field, uint8_t* record, bool byTable, int32_t newSize) {
    // Only a negative size is refused here; whether the new size suits the present one is left to
    // the server.
    if (newSize < 0) Fail(ISAM_INVALIDBLOBLEN);
    TRemoteCall call(*remote_->Client, remote_code::TruncateBlob, this);
    WriteBlobCall(call.W(), RemoteHandle, field, record, RecordSize);
    call.W().WriteLong(uint32_t(newSize));
    call.W().WriteByte(byTable);
    // As with RemotePutBlob, the returned record replaces the caller's, since it holds the
    // reference that is valid now.
    call.Send().ReadExact(record, uint32_t(RecordSize));
}

int32_t TDataCursor::RemoteGetBlobSize(int32_t field, const uint8_t* record, bool byTable) {
    TRemoteCall call(*remote_->Client, remote_code::GetBlobSize, this);
    WriteBlobCall(call.W(), RemoteHandle, field, record, RecordSize);
    call.W().WriteByte(byTable);
    const uint32_t size = call.Send().ReadLong();
    // The size is read as an unsigned number and checked before the cast; a larger one would
    // otherwise turn negative.
    if (size > uint32_t(INT32_MAX)) Fail(ISAM_INVALIDBLOBLEN);
    return int32_t(size);
}
