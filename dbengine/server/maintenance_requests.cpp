// The table maintenance, transfer and stream requests: create, alter,
// repair, upgrade, empty, delete, rename, optimise and copy tables, import
// and export delimited text, tables to and from streams, and the backup and
// restore of a database. Long operations report through the callbacks the
// request's flags ask for, as interim replies: percent progress (kind 2),
// stepped progress (kind 4), log lines (kind 5) and the data-loss question
// of alter (kind 6). Files on the server (import, export, backups) are
// names inside the database's own folder (ReadTransferFileName).
#include "dbengine/server/maintenance_requests.h"

#include <vector>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/request_support.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/delimited_text.h"
#include "dbengine/tables/index_file.h"
#include "platform/base/string_utils.h"

namespace {

// Sets the table name of a closed cursor for a whole-table operation,
// exclusive and writable.
TDataCursor& PrepareClosedCursor(TBaseThread& t, const TCursorCall& c, TDatabaseRight right) {
    TDataCursor& cursor = *c.Cursor;
    // The right and the open state are tested before any setter runs, so a cursor that is already
    // open is refused with its name and mode unchanged.
    CheckRight(t, *cursor.Database, right);
    // This takes the table name item off the request, so callers must call here before they read
    // their own items.
    std::string name = ReadTableName(t);
    if (cursor.Opened) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    cursor.ReadOnly = false;
    return cursor;
}

// The table definition items of create and alter, up to their flag byte.
struct TTableDefinition {
    int32_t LocaleId = 0;
    uint16_t Major = 0, Minor = 0;
    bool Encrypted = false;
    std::string Password, Description;
    int32_t IndexPageSize = 0, BlobBlockSize = 0, LastAutoInc = -1;
    bool DefaultStopWords = false;  // the count was -1
    TLocaleStringList StopWords;
    std::string SpaceText, IncludeText;
    // CreateTable hands this on as a plain argument, while AlterTable stores it as the structure's
    // NoBackup.
    bool Flag = false;
};

TTableDefinition ReadTableDefinition(TMessageReader& r) {
    TTableDefinition d;
    d.LocaleId = int32_t(r.ReadLong());
    d.Major = r.ReadWord();
    d.Minor = r.ReadWord();
    d.Encrypted = r.ReadByte() != 0;
    d.Password = r.ReadText();
    d.Description = r.ReadText();
    d.IndexPageSize = int32_t(r.ReadLong());
    d.BlobBlockSize = int32_t(r.ReadLong());
    d.LastAutoInc = int32_t(r.ReadLong());
    // Read as signed so that FFFFFFFF hex arrives as -1; the range test then rejects anything
    // below that and bounds the loop.
    int32_t stopWordCount = int32_t(r.ReadLong());
    if (stopWordCount < -1 || stopWordCount > int32_t(MaxDefinedFields) * 64)
        RaiseEngineError(ISAM_REMOTEINVREQUEST);
    // A count of -1 sets the flag and skips the loop, while 0 leaves the flag off with an empty
    // list, so the two cases stay distinct.
    d.DefaultStopWords = stopWordCount < 0;
    for (int32_t i = 0; i < stopWordCount; ++i) d.StopWords.Add(r.ReadText());
    d.SpaceText = r.ReadText();
    d.IncludeText = r.ReadText();
    d.Flag = r.ReadByte() != 0;
    return d;
}

// The field and index definitions that follow: a field count, the fields,
// a secondary index count, the primary and secondary indexes, the full-text
// index.
struct TStructureItems {
    std::vector<TFieldDefinition> Fields;
    // Slot 0 is the primary index, slots 1 to SecondaryCount the secondary ones and TextIndexSlot
    // the full-text one; slots in between keep their default-constructed definition.
    std::vector<TIndexDefinition> Indexes = std::vector<TIndexDefinition>(IndexSlotCount);
    uint8_t SecondaryCount = 0;
};

TStructureItems ReadStructureItems(TMessageReader& r) {
    TStructureItems s;
    uint16_t fieldCount = r.ReadWord();
    if (fieldCount == 0 || fieldCount > MaxDefinedFields) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    s.Fields.resize(fieldCount);
    for (auto& f : s.Fields) r.ReadExact(f.Bytes.data(), uint32_t(f.Bytes.size()));
    s.SecondaryCount = r.ReadByte();
    // The secondary slots must end below TextIndexSlot, or the loop would fill the slot kept for
    // the full-text index.
    if (s.SecondaryCount >= TextIndexSlot) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    // The bound is inclusive because the primary index comes first: a SecondaryCount of 2 reads
    // slots 0, 1 and 2.
    for (int i = 0; i <= s.SecondaryCount; ++i)
        r.ReadExact(s.Indexes[size_t(i)].Bytes.data(), uint32_t(s.Indexes[size_t(i)].Bytes.size()));
    r.ReadExact(s.Indexes[TextIndexSlot].Bytes.data(), uint32_t(s.Indexes[TextIndexSlot].Bytes.size()));
    return s;
}

void CreateTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drCreate);
    TMessageReader& r = t.Request();
    r.ReadByte();  // table flag: nothing for the server to keep
    TTableDefinition d = ReadTableDefinition(r);
    TStructureItems s = ReadStructureItems(r);
    TCharSet spaceChars = StringToCharSet(d.SpaceText);
    TCharSet includeChars = StringToCharSet(d.IncludeText);
    // Null stands for an item the client left out: a stop word count of -1, or an empty space or
    // include text. A count of 0 still passes a pointer, to an empty list.
    cursor.CreateTable(
        d.LocaleId, d.Major, s.Indexes.data(), s.SecondaryCount, s.Fields.data(), int32_t(s.Fields.size()),
        d.Flag, d.LastAutoInc, d.BlobBlockSize, d.IndexPageSize, d.Description, d.Password, d.Encrypted,
        d.Minor, d.DefaultStopWords ? nullptr : &d.StopWords, d.SpaceText.empty() ? nullptr : &spaceChars,
        d.IncludeText.empty() ? nullptr : &includeChars);
    t.BeginReply(0);
}

// A new structure for a closed table; with the data-loss flag the engine's
// question before records or values are lost goes to the client (kind 6),
// whose two answer bytes decide.
void AlterTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drAlter);
    TMessageReader& r = t.Request();
    TTableDefinition d = ReadTableDefinition(r);
    // These two bytes sit between the definition and the structure items, so they must be read
    // before ReadStructureItems.
    bool progress = r.ReadByte() != 0;
    bool dataLoss = r.ReadByte() != 0;
    TStructureItems s = ReadStructureItems(r);
    TTableStructure structure;
    structure.LocaleId = d.LocaleId;
    structure.UserMajorVersion = d.Major;
    structure.UserMinorVersion = d.Minor;
    structure.Encrypted = d.Encrypted;
    structure.Password = d.Password;
    structure.Description = d.Description;
    structure.IndexPageSize = d.IndexPageSize;
    structure.BlobBlockSize = d.BlobBlockSize;
    structure.LastAutoInc = d.LastAutoInc;
    structure.StopWords = d.StopWords;
    structure.SpaceChars = StringToCharSet(d.SpaceText);
    structure.IncludeChars = StringToCharSet(d.IncludeText);
    // The vectors are moved out, so s.Fields and s.Indexes are not to be used below;
    // SecondaryCount is a plain number and is copied.
    structure.Fields = std::move(s.Fields);
    structure.Indexes = std::move(s.Indexes);
    structure.SecondaryCount = s.SecondaryCount;
    structure.NoBackup = d.Flag;
    // The reports object has to exist before the cursor call and stay in scope through it, since
    // the interim replies are sent while the operation runs.
    TCursorReports reports(t, cursor);
    reports.Progress(progress).DataLoss(dataLoss);
    cursor.AlterTable(std::move(structure));
    t.BeginReply(0);
}

// Unlike DeleteTable, this works on an open cursor, so no table name is read and the reply carries
// the cursor's position afterwards.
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
    // The request holds two names; PrepareClosedCursor has already taken the current one, so this
    // read gets the new one.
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
    // The size is tested before the buffer is allocated; a 32-bit value could otherwise ask for
    // almost 4 GB.
    if (size > wire::MaxBodyLength) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<uint8_t> bytes(size);
    t.Request().ReadExact(bytes.data(), size);
    TCursorReports reports(t, cursor);
    reports.Progress(t.Request().ReadByte() != 0);
    cursor.LoadFromStream(bytes.data(), bytes.size());
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

void SaveToStream(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    RestorePosition(t, c);
    TCursorReports reports(t, cursor);
    reports.Progress(t.Request().ReadByte() != 0);
    std::vector<uint8_t> bytes = cursor.SaveToStream();
    // The size is tested before BeginReply, and 4096 bytes of the body limit are kept free for the
    // size item and position block sent along with the stream.
    if (bytes.size() > wire::MaxBodyLength - 4096) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    t.BeginReply(0);
    t.Reply().WriteLong(uint32_t(bytes.size()));
    t.Reply().WriteItem(bytes.data(), uint32_t(bytes.size()));
    WritePositionBlock(t.Reply(), cursor);
}

// Only the yes or no result goes back in the reply: a false result still travels in a reply begun
// with 0, distinct from a raised error.
void RepairTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drMaintain);
    bool verifyOnly = t.Request().ReadByte() != 0;
    bool adoptBlobIds = t.Request().ReadByte() != 0;
    TCursorReports reports(t, cursor);
    // The report flags lie between the repair flags, so the calls on reports must stay in this
    // order, with forceIndexRebuild read last.
    reports.SteppedProgress(t.Request().ReadByte() != 0);
    reports.Log(t.Request().ReadByte() != 0);
    bool forceIndexRebuild = t.Request().ReadByte() != 0;
    bool result = cursor.RepairTable(verifyOnly, adoptBlobIds, forceIndexRebuild);
    t.BeginReply(0);
    t.Reply().WriteByte(result);
}

void UpgradeTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drMaintain);
    TCursorReports reports(t, cursor);
    reports.SteppedProgress(t.Request().ReadByte() != 0);
    reports.Log(t.Request().ReadByte() != 0);
    cursor.UpgradeTable();
    t.BeginReply(0);
}

void OptimizeTable(TBaseThread& t) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = PrepareClosedCursor(t, c, drMaintain);
    std::string indexName = t.Request().ReadText();
    bool noBackup = t.Request().ReadByte() != 0;
    TCursorReports reports(t, cursor);
    reports.Progress(t.Request().ReadByte() != 0);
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
    TCursorReports reports(t, cursor);
    reports.Progress(t.Request().ReadByte() != 0);
    // The target is resolved, from its name and the cursor's own database, before the copy starts,
    // so CopyTable receives only a folder.
    const std::string folder = CreationFolder(t, *cursor.Database, target);
    cursor.CopyTable(folder, newName, copyIndexes);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

// Import (560) and export (570): the same items; the file is a name in the
// database's folder, the fields are the cursor's own.
void Transfer(TBaseThread& t, bool import) {
    TCursorCall c = ReadCursor(t);
    TDataCursor& cursor = OpenedCursor(c);
    // Import adds records and so needs the insert right; the check comes before the file name or
    // any field is read.
    if (import) CheckRight(t, *cursor.Database, drInsert);
    RestorePosition(t, c);
    TMessageReader& r = t.Request();
    std::string fileName = ReadTransferFileName(t, *cursor.Database);
    TDelimitedFormat format;
    format.Delimiter = char(r.ReadByte());
    uint16_t fieldCount = r.ReadWord();
    if (fieldCount > MaxDefinedFields) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<const TFieldDefinition*> fields;
    for (uint16_t i = 0; i < fieldCount; ++i) {
        // Only the name of the sent definition is used; type and size come from the cursor's own
        // definition, which the list points to.
        TFieldDefinition given;
        r.ReadExact(given.Bytes.data(), uint32_t(given.Bytes.size()));
        // A definition names a field of the cursor by its name; an empty
        // one skips a column.
        const TFieldDefinition* own =
            given.GetName().empty() ? nullptr : cursor.FieldDefByName(given.GetName());
        if (!given.GetName().empty() && !own) cursor.Fail(ISAM_OUTOFRANGE, {}, given.GetName());
        // One entry is added per column, nulls included, so positions match the file: names A,
        // empty, C give A's field, null, C's field.
        fields.push_back(own);
    }
    format.DateFormat = r.ReadText();
    format.TimeFormat = r.ReadText();
    format.DecimalChar = char(r.ReadByte());
    bool headers = r.ReadByte() != 0;
    TCursorReports reports(t, cursor);
    reports.Progress(r.ReadByte() != 0);
    if (import)
        cursor.ImportTable(fileName, format, headers, fields, int32_t(MaxDefinedFields));
    else
        cursor.ExportTable(fileName, format, headers, fields);
    t.BeginReply(0);
    WritePositionBlock(t.Reply(), cursor);
}

// --- backup and restore of a database ---

void DirectoryProgress(void* thread, TDataDirectory*, const std::string& step, int percent) {
    // The untyped first argument is the connection that TDirectoryReports registered with the
    // hook, which is what makes the cast valid; the two must change together.
    SendNotice(*static_cast<TBaseThread*>(thread), InterimReplyKind::StepProgress, [&](TMessageWriter& w) {
        w.WriteText(step);
        w.WriteWord(uint16_t(percent));
    });
}

void DirectoryLog(void* thread, TDataDirectory*, const std::string& message) {
    SendNotice(*static_cast<TBaseThread*>(thread), InterimReplyKind::LogMessage,
               [&](TMessageWriter& w) { w.WriteText(message); });
}

// Binds the database's progress and log hooks to this connection for one
// operation.
class TDirectoryReports {
public:
    TDirectoryReports(TBaseThread& t, TDataDirectory& database, bool progress, bool log)
        : database_(database) {
        // A flag that is off registers null instead of a function, so a hook from an earlier
        // operation does not stay in place.
        database_.SetProgressHook(&t, progress ? DirectoryProgress : nullptr);
        database_.SetLogHook(&t, log ? DirectoryLog : nullptr);
    }
    // Clearing the hooks in the destructor covers early exits by exception too; otherwise the
    // database would keep a pointer to a connection that may be gone.
    ~TDirectoryReports() {
        database_.SetProgressHook(nullptr, nullptr);
        database_.SetLogHook(nullptr, nullptr);
    }
    TDirectoryReports(const TDirectoryReports&) = delete;
    TDirectoryReports& operator=(const TDirectoryReports&) = delete;

private:
    TDataDirectory& database_;
};

std::vector<std::string> ReadTableList(TMessageReader& r) {
    uint32_t count = r.ReadLong();
    // The cap bounds the loop; a count of 0 is valid and gives an empty list.
    if (count > 65536) RaiseEngineError(ISAM_REMOTEINVREQUEST);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(r.ReadText());
    return names;
}

// Finds the database behind a handle and refuses one that is busy. Callers take their THandleHold
// only after this returns, so the test sees the holds of others and not their own.
TDataDirectory& HeldDatabase(TBaseThread& t, uint32_t handle) {
    TSessionHandles& handles = SessionOf(t).Handles;
    TDataDirectory* database = handles.Database(handle);
    if (handles.Busy(handle)) RaiseEngineError(ISAM_REMOTECALLBACKERR);
    return *database;
}

void Backup(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    TDataDirectory& database = HeldDatabase(t, handle);
    // The hold is declared before reports, and locals are destroyed in reverse order, so the hooks
    // are cleared before the hold ends.
    THandleHold hold(SessionOf(t).Handles, handle);
    CheckRight(t, database, drBackup);
    TMessageReader& r = t.Request();
    std::string fileName = ReadTransferFileName(t, database);
    std::string description = r.ReadText();
    bool compress = r.ReadByte() != 0;
    std::vector<std::string> tables = ReadTableList(r);
    bool progress = r.ReadByte() != 0;
    bool log = r.ReadByte() != 0;
    TDirectoryReports reports(t, database, progress, log);
    // The client only chooses yes or no; the number passed for it, 6 or 0, is fixed here. The two
    // report flags go to the engine as well as to the hooks.
    bool result = database.Backup(fileName, description, compress ? 6 : 0, tables, progress, log);
    t.BeginReply(0);
    t.Reply().WriteByte(result);
}

void BackupInfo(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    TDataDirectory& database = HeldDatabase(t, handle);
    // Reading a backup's details takes the restore right, as Restore does. No hold or hooks are
    // set, because this call sends no notices.
    CheckRight(t, database, drRestore);
    std::string fileName = ReadTransferFileName(t, database);
    std::string description;
    // The outputs start out empty or zero, so the reply has the same items whether or not the
    // result is true.
    double when = 0;
    std::vector<std::string> tables;
    bool result = database.GetBackupInfo(fileName, description, when, tables);
    t.BeginReply(0);
    t.Reply().WriteByte(result);
    t.Reply().WriteText(description);
    t.Reply().WriteDouble(when);
    t.Reply().WriteLong(uint32_t(tables.size()));
    for (const auto& name : tables) t.Reply().WriteText(name);
}

void Restore(TBaseThread& t) {
    uint32_t handle = t.Request().ReadLong();
    TDataDirectory& database = HeldDatabase(t, handle);
    THandleHold hold(SessionOf(t).Handles, handle);
    CheckRight(t, database, drRestore);
    TMessageReader& r = t.Request();
    std::string fileName = ReadTransferFileName(t, database);
    std::vector<std::string> tables = ReadTableList(r);
    // Names with a path separator, a colon or two dots in a row are refused before anything is
    // restored: orders passes, while ../orders and a..b do not.
    for (const auto& name : tables)
        if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos)
            RaiseEngineError(ISAM_REMOTEINVREQUEST);
    bool progress = r.ReadByte() != 0;
    bool log = r.ReadByte() != 0;
    TDirectoryReports reports(t, database, progress, log);
    bool result = database.Restore(fileName, tables, progress, log);
    t.BeginReply(0);
    t.Reply().WriteByte(result);
}

}  // namespace

// Fills the server's request table, so each request number set here leads to one handler above. A
// new request needs its handler and an entry here.
void RegisterMaintenanceRequests(TDataServer& server) {
    auto& r = server.DataRequests;
    r[request::CreateTable] = CreateTable;
    r[request::AlterTable] = AlterTable;
    r[request::EmptyTable] = EmptyTable;
    r[request::RepairTable] = RepairTable;
    r[request::UpgradeTable] = UpgradeTable;
    r[request::OptimizeTable] = OptimizeTable;
    r[request::CopyTable] = CopyTable;
    r[request::DeleteTable] = DeleteTable;
    r[request::RenameTable] = RenameTable;
    // Transfer takes a second argument, so two lambdas fix it to give handlers of the usual
    // one-argument form.
    r[request::ImportTable] = [](TBaseThread& t) { Transfer(t, true); };
    r[request::ExportTable] = [](TBaseThread& t) { Transfer(t, false); };
    r[request::LoadFromStream] = LoadFromStream;
    r[request::SaveToStream] = SaveToStream;
    r[request::Backup] = Backup;
    r[request::BackupInfo] = BackupInfo;
    r[request::Restore] = Restore;
}
