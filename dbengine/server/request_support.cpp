/*
 * Helpers for the data request handlers. A handler reads its cursor handle through ReadCursor,
 * whose TCursorCall marks the cursor busy until the handler ends, then checks rights, moves the
 * cursor to the client's position and writes the position or table block into the reply. Names
 * that clients send for tables and transfer files are refused unless they stay inside the
 * database. While an operation runs, cursor callbacks go out as interim replies over the same
 * connection, so the half-built reply is saved before each and restored afterwards.
 */
#include "dbengine/server/request_support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/server_session.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_file.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"

// The cast is unchecked: the thread must have a session attached, and it must be a TServerSession,
// not an administrator's.
TServerSession& SessionOf(TBaseThread& t) { return *static_cast<TServerSession*>(t.Session.load()); }

namespace {

// Takes the rights as plain bits so that it also serves a database known only by name, for which
// there is no TDataDirectory at hand.
void CheckRightBits(TBaseThread& t, uint32_t rights, const std::string& databaseName, TDatabaseRight right) {
    if (TestBit32(rights, right)) return;
    TErrorContext context;
    context.UserName = t.SessionUserName();
    context.DatabaseName = databaseName;
    RaiseEngineError(ISAM_REMOTENOTAUTH, context);
}

}  // namespace

void CheckRight(TBaseThread& t, const TDataDirectory& database, TDatabaseRight right) {
    CheckRightBits(t, database.Rights, database.Name, right);
}

std::string CreationFolder(TBaseThread& t, const TDataDirectory& own, const std::string& target) {
    if (target.empty() || SameText(target, own.Name)) {
        CheckRight(t, own, drCreate);
        return std::string();
    }
    // Only a configured name may pass, so separators and drive colons are refused before the
    // look-up.
    if (target.find_first_of("/\\:") != std::string::npos || SameText(target, "Memory"))
        RaiseEngineError(ISAM_REMOTEINVREQUEST);
    TDataSession& session = *SessionOf(t).EngineSession;
    std::string folder = session.LookupDatabaseDirectory(target);  // 11294: not the user's
    CheckRightBits(t, session.GetDatabaseRights(target), target, drCreate);
    // An empty result means `own` to the caller, so another database without a folder has to be
    // refused here.
    if (folder.empty()) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    if (folder.back() != '/') folder += '/';
    return folder;
}

namespace {

[[noreturn]] void RefuseName(const std::string& name) {
    TErrorContext context;
    context.TableName = name;
    RaiseEngineError(ISAM_REMOTEINVREQUEST, context);
}

// A NUL would cut the name short where the system reads it, so that a
// name that passed the checks would name another file.
bool HasControlCharacter(const std::string& name) {
    // Unsigned, because with a signed char the bytes from 0x80 on (UTF-8 letters) would be
    // negative and count as control characters.
    for (unsigned char c : name)
        if (c < 0x20) return true;
    return false;
}

// Compares whole steps, split at either separator and trimmed: "a/../b" gives "a", "..", "b" and
// is refused, while "a..b" is one step and passes.
bool HasParentStep(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (Trim(name.substr(start, end - start)) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The entry of a folder that a name means: the name itself, or the one
// entry that equals it ignoring case (as the file layer resolves names).
std::string EntryOf(const std::string& folder, const std::string& name) {
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still counts as an entry.
    if (::lstat((folder + name).c_str(), &st) == 0) return name;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be listed gives the name back unchanged; the caller's own lstat then
    // decides.
    if (!dir) return name;
    std::string found = name;
    while (dirent* e = ::readdir(dir))
        if (SameText(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    ::closedir(dir);
    return found;
}

// True when every step of the name below the folder that exists is a real
// folder, and the file itself, when it exists, a regular file: no symbolic
// link can lead a transfer out of the database's folder.
bool StaysInFolder(const std::string& folder, const std::string& name) {
    // Steps are appended directly, so the folder must end in a separator. For "in/a.csv" the first
    // round finds the slash at 2 and checks "in" as a folder; `at` grows by "in/", start becomes
    // 3, and the second round checks "a.csv" as the last step.
    std::string at = folder;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string step = EntryOf(at, name.substr(start, last ? std::string::npos : slash - start));
        struct stat st;
        // A step that does not exist is accepted, since nothing below it can be a link and the
        // file may be about to be created. Any other failure, such as a denied access, refuses the
        // name.
        if (::lstat((at + step).c_str(), &st) != 0) return errno == ENOENT;
        if (S_ISLNK(st.st_mode)) return false;
        if (last) return S_ISREG(st.st_mode);
        if (!S_ISDIR(st.st_mode)) return false;
        at += step + "/";
        start = slash + 1;
    }
}

}  // namespace

// Stricter than the transfer names: ".." is refused anywhere, so even "a..b" is no table name.
std::string ReadTableName(TBaseThread& t) {
    std::string name = Trim(t.Request().ReadText());
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos ||
        name.find("..") != std::string::npos || HasControlCharacter(name))
        RefuseName(name);
    return name;
}

std::string ReadTransferFileName(TBaseThread& t, const TDataDirectory& database) {
    return ConfineTransferFileName(t, t.Request().ReadText(), database);
}

std::string ConfineTransferFileName(TBaseThread& t, std::string name, const TDataDirectory& database) {
    // Trimming comes first, so that a leading blank cannot hide a separator from the checks of the
    // first character.
    name = Trim(name);
    if (name.empty() || name.find(':') != std::string::npos || name[0] == '/' || name[0] == '\\' ||
        HasParentStep(name) || HasControlCharacter(name) || name.back() == '/' || name.back() == '\\')
        RefuseName(name);
    // The in-memory database has no folder on the server's disk.
    if (database.IsMemory() || database.Path.empty()) RefuseName(name);
    // The extensions are the engine's configured ones and compare without regard to case, so a
    // transfer can neither read nor overwrite a table's data, index, BLOB, backup or upgrade file.
    const TDataEngine& engine = t.Server.Engine();
    std::string ext = ExtractFileExt(name);
    for (const std::string* own :
         {&engine.TableDataExtension, &engine.TableIndexExtension, &engine.TableBlobExtension,
          &engine.TableDataBackupExtension, &engine.TableIndexBackupExtension,
          &engine.TableBlobBackupExtension, &engine.TableDataUpgradeExtension,
          &engine.TableIndexUpgradeExtension, &engine.TableBlobUpgradeExtension})
        if (SameText(ext, *own)) RefuseName(name);
    // StaysInFolder splits at '/' only, so backslashes must be turned before it runs.
    for (char& c : name)
        if (c == '\\') c = '/';
    if (SameText(ExtractFileName(name), "isam.lck")) RefuseName(name);
    if (!StaysInFolder(database.Path, name)) RefuseName(name);
    return database.Path + name;
}

// --- cursors ---

TCursorCall::TCursorCall(TSessionHandles& handles, uint32_t handle)
    : Handle(handle), Cursor(handles.Cursor(handle)), handles_(handles) {
    // The busy check precedes Hold, and a constructor that raises runs no destructor, so a refused
    // second call leaves the first holder's mark in place.
    if (handles_.Busy(handle)) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    handles_.Hold(handle);
}

TCursorCall::~TCursorCall() { handles_.Release(Handle); }

TCursorCall ReadCursor(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    // The call cannot be copied; it is built directly in the caller's variable, so Release runs
    // exactly once, when that variable goes.
    return TCursorCall(SessionOf(t).Handles, handle);
}

TDataCursor& OpenedCursor(const TCursorCall& c) {
    if (!c.Cursor->Opened || !c.Cursor->Table) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    return *c.Cursor;
}

// Without a table the size is 0, and RestorePosition then expects no key in the request.
size_t KeySizeOf(TDataCursor& cursor) { return cursor.Table ? cursor.GetBookmark().size() : 0; }

// All position items are read before the early return, because the items that follow in the
// request can only be reached past them. The key's length is not taken from the client but from
// the cursor's current index, so the index must be the one the client used.
void RestorePosition(TBaseThread& t, const TCursorCall& c) {
    std::vector<uint8_t> key(KeySizeOf(*c.Cursor));
    if (!key.empty()) t.Request().ReadExact(key.data(), uint32_t(key.size()));
    bool beforeFirst = t.Request().ReadByte() != 0;
    bool afterLast = t.Request().ReadByte() != 0;
    TSessionHandles& handles = SessionOf(t).Handles;
    if (handles.InStep(c.Handle)) return;
    TDataCursor& cursor = *c.Cursor;
    // The flags outrank the key, and before-first outranks after-last. A cursor already on the key
    // is not moved.
    if (beforeFirst)
        cursor.SetToBegin();
    else if (afterLast)
        cursor.SetToEnd();
    else if (!key.empty() && cursor.GetBookmark() != key)
        cursor.SetToBookmark(key.data());
    handles.SetInStep(c.Handle, true);
}

// The order and widths are the protocol's, so a change here needs the same change in the client.
// The cursor must have a table, since the autoincrement value is read from it.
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
    // One of the three rights is enough to keep the cursor writable for the client; a missing
    // single right is not shown by this flag.
    bool noWrites = !TestBit32(database.Rights, drInsert) && !TestBit32(database.Rights, drUpdate) &&
                    !TestBit32(database.Rights, drDelete);
    w.WriteByte(cursor.ReadOnly || noWrites);
    w.WriteByte(cursor.ReadOnlyMedia);
    uint8_t header[512] = {};
    std::string password;
    cursor.GetDataHeader(header, password);
    w.WriteItem(header, sizeof header);
    // Every field of the table: a live result's cursor shows fewer.
    for (int32_t i = 1; i <= cursor.Table->GetFieldCount(); ++i) {
        const TFieldDefinition* d = cursor.Table->GetFieldDef(i);
        w.WriteItem(d->Bytes.data(), uint32_t(d->Bytes.size()));
    }
    // The one 512-byte buffer serves the data, index and BLOB headers in turn; each is written
    // before the next overwrites it.
    cursor.GetIndexFileHeader(header);
    w.WriteItem(header, sizeof header);
    // Runs from slot 0 through the secondary count inclusive: with 2 secondary indexes, slots 0, 1
    // and 2 are sent. The text index has its own slot and follows separately.
    for (int32_t i = 0; i <= cursor.GetSecondaryIndexCount(); ++i) {
        const TIndexDefinition* d = cursor.Table->GetIndexDef(i);
        w.WriteItem(d->Bytes.data(), uint32_t(d->Bytes.size()));
    }
    const TIndexDefinition* text = cursor.Table->GetIndexDef(TextIndexSlot);
    w.WriteItem(text->Bytes.data(), uint32_t(text->Bytes.size()));
    cursor.GetBlobFileHeader(header);
    w.WriteItem(header, sizeof header);
}

std::vector<uint8_t> ReadRecord(TBaseThread& t, TDataCursor& cursor) {
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    t.Request().ReadExact(record.data(), uint32_t(record.size()));
    return record;
}

// --- interim replies ---

void SendNotice(TBaseThread& t, InterimReplyKind kind, const std::function<void(TMessageWriter&)>& items) {
    // Without a connection the notice is dropped and the operation runs on. The reply is restored
    // on both paths, also before an exception leaves. A failed send closes the connection, so
    // later notices return here at once.
    if (!t.Connected()) return;
    t.SaveReply();
    bool sent = false;
    try {
        sent = t.SendInterimReply(kind, items);
    } catch (...) {
        t.RestoreReply();
        throw;
    }
    t.RestoreReply();
    if (!sent) t.Disconnect();
}

namespace {
// Parks the reply being built for the length of an interim exchange and
// counts the nesting, also when the exchange fails.
class TInterimExchange {
public:
    // A refusal happens before the depth or the reply is touched, which matters because the
    // destructor does not run then.
    explicit TInterimExchange(TBaseThread& t) : t_(t) {
        // A question inside a request served while another question waits
        // nests the wait; beyond a few levels the client is refused.
        if (t_.InterimDepth >= TBaseThread::MaxInterimDepth) RaiseEngineError(ISAM_REMOTECALLBACKERR);
        ++t_.InterimDepth;
        t_.SaveReply();
    }
    ~TInterimExchange() {
        t_.RestoreReply();
        --t_.InterimDepth;
    }
    TInterimExchange(const TInterimExchange&) = delete;
    TInterimExchange& operator=(const TInterimExchange&) = delete;

private:
    TBaseThread& t_;
};
}  // namespace

bool AskClient(TBaseThread& t, InterimReplyKind kind, const std::function<void(TMessageWriter&)>& items,
               const std::function<void(TMessageReader&)>& answer) {
    if (!t.Connected()) return false;
    // Nesting that is too deep raises out of AskClient; it does not count as a missing answer.
    // From here on each return restores the reply and the depth.
    TInterimExchange exchange(t);
    if (!t.SendInterimReply(kind, items)) {
        t.Disconnect();
        return false;
    }
    if (t.WaitForCallbackResponse() != TReceiveResult::Message) return false;
    // The wait has left the client's answer in t.Request(). An engine error while reading it means
    // a malformed answer and gives false; other exceptions pass through.
    try {
        answer(t.Request());
        return true;
    } catch (const EIsamEngineError&) { return false; }
}

// The handlers hold a pointer to the request's thread, and the cursor can outlive the request, so
// they must not stay behind.
TCursorReports::~TCursorReports() {
    cursor_.SetProgressHandler(nullptr);
    cursor_.SetSteppedProgressHandler(nullptr);
    cursor_.SetLogHandler(nullptr);
    cursor_.SetDataLostHandler(nullptr);
}

TCursorReports& TCursorReports::Progress(bool on) {
    // The handler captures the thread, not this object. The inner lambda may capture by reference
    // because SendNotice uses it before returning. With `on` false an empty handler replaces
    // whatever was set.
    TBaseThread* t = &thread_;
    cursor_.SetProgressHandler(!on ? TProgressHandler() : [t](int percent) {
        SendNotice(*t, InterimReplyKind::Progress,
                   [&](TMessageWriter& w) { w.WriteWord(uint16_t(percent)); });
    });
    return *this;
}

TCursorReports& TCursorReports::SteppedProgress(bool on) {
    TBaseThread* t = &thread_;
    cursor_.SetSteppedProgressHandler(
        !on ? TSteppedProgressHandler() : [t](const std::string& step, int percent) {
            SendNotice(*t, InterimReplyKind::StepProgress, [&](TMessageWriter& w) {
                w.WriteText(step);
                w.WriteWord(uint16_t(percent));
            });
        });
    return *this;
}

TCursorReports& TCursorReports::Log(bool on) {
    TBaseThread* t = &thread_;
    cursor_.SetLogHandler(!on ? TLogHandler() : [t](const std::string& text) {
        SendNotice(*t, InterimReplyKind::LogMessage, [&](TMessageWriter& w) { w.WriteText(text); });
    });
    return *this;
}

void AskDataLoss(TBaseThread& t, uint8_t cause, const std::string& context, bool& goOn, bool& stopAsking) {
    bool answered = AskClient(
        t, InterimReplyKind::DataLoss,
        [&](TMessageWriter& w) {
            w.WriteByte(cause);
            w.WriteText(context);
            w.WriteByte(goOn);
            w.WriteByte(stopAsking);
        },
        [&](TMessageReader& r) {
            // Both bytes are read before either flag changes, so an answer cut short after the
            // first leaves both as they were.
            bool a = r.ReadByte() != 0;
            bool b = r.ReadByte() != 0;
            goOn = a;
            stopAsking = b;
        });
    // Only goOn is forced; stopAsking keeps the value the operation passed in.
    if (!answered) goOn = false;
}

TCursorReports& TCursorReports::DataLoss(bool on) {
    TBaseThread* t = &thread_;
    cursor_.SetDataLostHandler(
        !on ? TDataLostHandler()
            : [t](TDataLossCause cause, const std::string& context, bool& goOn, bool& stopAsking) {
                  AskDataLoss(*t, uint8_t(cause), context, goOn, stopAsking);
              });
    return *this;
}
