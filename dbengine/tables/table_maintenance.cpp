// Whole-table rewrites: optimize (a fresh copy in an index's order), copy
// (the cursor's view into a new table) and upgrade (older formats).
#include <algorithm>
#include <cstring>
#include <set>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/remote_requests.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/remote_cursor.h"
#include "dbengine/tables/table_placement.h"
#include "dbengine/tables/table_upgrade.h"
#include "platform/base/date_time.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"

namespace {

// Progress of a copy: trunc(n / total x 100) when it grew by the step; 100
// at the end when not yet reported.
class TCopyProgressReport {
public:
    // A step of zero or less becomes 1, so Done never reports the same percent twice.
    TCopyProgressReport(TDataCursor& cursor, int64_t total)
        : cursor_(cursor), total_(total), every_(std::max(1, cursor.GetProgressStepPercent())) {}
    void Done(int64_t n) {
        // An empty source returns here before the division by zero below; Finish still reports 100
        // for it.
        if (total_ <= 0) return;
        // The product is taken in 64 bits before the cast. With 3 records and a step of 50, the
        // first gives 33 and stays quiet, the second gives 66 and is reported, and the third gives
        // 100, below 66 + 50, so Finish is what reports it.
        const int percent = int(n * 100 / total_);
        if (percent >= last_ + every_) {
            cursor_.DoProgress(percent);
            last_ = percent;
        }
    }
    void Finish() {
        if (last_ != 100) cursor_.DoProgress(100);
    }

private:
    TDataCursor& cursor_;
    int64_t total_;
    int every_;
    int last_ = 0;
};

// A database opened for the time of a rebuild, closed again.
class TScratchDatabase {
public:
    // A table in memory, or one without a session, is rebuilt inside its own database. Otherwise
    // the session's private directory is opened, and this object closes it again.
    explicit TScratchDatabase(TDataDirectory* home) : home_(home) {
        TDataSession* session = home->Session;
        if (home->IsMemory() || !session) {
            Database = home;
            return;
        }
        Database = session->OpenDataDirectory("", session->GetPrivateDirectory());
    }
    // Database differs from home_ only when the constructor found a session, so the session
    // pointer needs no check here. Cursors on Database must be gone by now.
    ~TScratchDatabase() {
        if (Database != home_) home_->Session->CloseDataDirectory(Database);
    }
    TScratchDatabase(const TScratchDatabase&) = delete;
    TScratchDatabase& operator=(const TScratchDatabase&) = delete;

    TDataDirectory* Database;

private:
    TDataDirectory* home_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Copying records

int32_t TDataCursor::CopyBlobChain(int32_t first, TDataCursor& target) {
    // Copies a chain block by block and returns the number of its first block in the target. 0
    // means no chain: the source had none, or one of the tables has no BLOB file.
    if (first <= 0 || !Table->HasBlobFile() || !target.Table->HasBlobFile()) return 0;
    const int32_t blocks = Table->BlockCount();
    // Blocks already copied. A chain that turns back on itself, such as 5, 7, 5, ends at the
    // second 5 instead of filling the target without end.
    std::set<int32_t> seen;
    int32_t newFirst = 0;
    // The newest target block stays pinned across iterations, because its next link can be set
    // only when the following block has been allocated.
    TBlock* last = nullptr;
    try {
        for (int32_t n = first; n >= 1 && n <= blocks && !seen.count(n);) {
            seen.insert(n);
            TBlock* from = nullptr;
            if (Table->GetBlock(this, n, from) != 1 || !from) Fail(ISAM_MEMOCORRUPT);
            std::vector<uint8_t> payload(size_t(from->GetUsedBytes()));
            from->ReadBytes(0, from->GetUsedBytes(), payload.data());
            // The links are read while the block is still pinned; after Unpin the pointer must not
            // be used.
            const int32_t next = from->GetNextBlock(), revision = from->GetRevision(),
                          total = from->GetTotalSize();
            from->Unpin();
            TBlock* to = target.Table->BlobFile->AllocateBlock(&target);
            // The new block is not in last yet, so the catch below would not release it; it has to
            // be unpinned here before the failure is raised.
            if (int32_t(payload.size()) > to->PayloadSize()) {
                to->Unpin();
                Fail(ISAM_INVALIDBLOBLEN);
            }
            to->WriteBytes(0, int32_t(payload.size()), payload.data());
            to->SetRevision(revision);
            // Only the first block receives the total size. Each later one is linked both ways to
            // its predecessor, which is then released.
            if (!last) {
                newFirst = to->Number;
                to->SetTotalSize(total);
            } else {
                to->SetPriorBlock(last->Number);
                last->SetNextBlock(to->Number);
                last->Unpin();
            }
            last = to;
            n = next;
        }
    } catch (...) {
        if (last) last->Unpin();
        throw;
    }
    if (last) last->Unpin();
    return newFirst;
}

void TDataCursor::CopyRecordTo(const uint8_t* source, TDataCursor& target, bool nullsAsNulls,
                               std::vector<uint8_t>& buffer) {
    // The caller's buffer is reused from record to record, so it is cleared and initialised each
    // time. Target fields without a source of the same name keep what InitRecord put there.
    buffer.assign(size_t(target.RecordSize), 0);
    target.InitRecord(buffer.data());
    std::vector<uint8_t> value(static_cast<size_t>(MaxRecordSize));
    for (const TFieldDefinition& from : FieldDefs) {
        TFieldDefinition* to = nullptr;
        for (TFieldDefinition& d : target.FieldDefs)
            if (SameText(d.GetName(), from.GetName())) to = &d;
        if (!to) continue;
        // A field starts with a flag byte, 0 for null, and its value follows from the next byte.
        const uint8_t* field = source + from.GetOffset();
        uint8_t* out = buffer.data() + to->GetOffset();
        if (field[0] == 0) {
            // Optimize passes true, so a null stays null even if InitRecord had filled the field;
            // the extra byte cleared is the flag. CopyTable passes false, and the field keeps
            // InitRecord's content.
            if (nullsAsNulls) std::memset(out, 0, size_t(to->GetPhysicalSize()) + 1);
            continue;
        }
        if (from.GetDataType() == dtBlob) {
            if (to->GetDataType() != dtBlob) continue;
            // The flag and the 8 bytes after it are carried over, then the first 4 of those are
            // replaced: they hold the chain's first block number, which has a meaning only within
            // the source's BLOB file.
            std::memcpy(out, field, 9);
            StoreLE<int32_t>(out + 1, CopyBlobChain(LoadLE<int32_t>(field + 1), target));
            continue;
        }
        ReadFieldValue(from, source, value.data());
        target.WriteFieldValue(*to, buffer.data(), value.data());
    }
    // This comes after InitRecord and the field loop, so the source's identity overwrites whatever
    // the new buffer held in bytes 5 to 24. It goes with KeepRecordIDs, which CreateCopy sets on
    // the target.
    std::memcpy(buffer.data() + 5, source + 5, 20);  // RecordID and RecordHash
    target.AppendRecord(buffer.data(), false, true, true, false);
}

// Fields are renumbered without gaps: if the second of three is left out, the third becomes number
// 2. Index definitions that refer to fields by number must then be adjusted, as CopyTable does.
std::vector<TFieldDefinition> TDataCursor::CopyOfFieldDefs(bool storedOnly) const {
    std::vector<TFieldDefinition> defs;
    for (const TFieldDefinition& d : FieldDefs) {
        if (storedOnly && d.Bytes[485] != 0) continue;  // a hidden auxiliary field
        TFieldDefinition copy = d;
        copy.ClearCalculated();  // calculated values become stored ones
        copy.SetNumber(int32_t(defs.size() + 1));
        defs.push_back(copy);
    }
    return defs;
}

// The caller names the target first and passes an index array of IndexSlotCount entries, with the
// text index in TextIndexSlot. On return the target is open, exclusive and ready for CopyRecordTo.
void TDataCursor::CreateCopy(TDataCursor& target, std::vector<TFieldDefinition>& fields,
                             std::vector<TIndexDefinition>& indexes, int32_t secondaryCount) {
    // These are held in locals because CreateTable takes their addresses.
    const TLocaleStringList stopWords = GetTextIndexStopWords();
    const TCharSet space = GetTextIndexSpaceChars(), include = GetTextIndexIncludeChars();
    target.Exclusive = true;
    target.CreateTable(Table->GetLocaleID(), Table->GetUserMajorVersion(), indexes.data(), secondaryCount,
                       fields.data(), int32_t(fields.size()), true, Table->GetLastAutoIncValue(),
                       Table->GetBlobBlockSize(), Table->GetIndexPageSize(), Table->GetDescription(),
                       Table->GetPasswordText(), Table->IsEncrypted(), Table->GetUserMinorVersion(),
                       &stopWords, &space, &include);
    target.KeepRecordIDs = true;
    target.Open();
    target.SelectIndex(NoIndex);
}

// ---------------------------------------------------------------------------
// Optimize

int32_t TDataCursor::OptimizeTable(const std::string& indexName, bool noBackup) {
    // The preconditions are checked before anything is opened or created. The records are then
    // read in the order of the named index and appended to a fresh table, which replaces the old
    // one only when it is complete. The cursor ends up closed either way.
    RequireClosed();
    RequireExclusive();
    RequireWritable();
    RequireNoTransaction();
    if (canned_) SettleCannedRows();
    if (remote_) {
        RemoteOptimizeTable(indexName, noBackup);
        return 0;  // the server does not say how many it wrote
    }
    Open();
    // Closes this cursor on every way out. Errors are swallowed because an exception leaving a
    // destructor would end the program. Being declared before scratch and target, it runs after
    // both are destroyed.
    struct TCloseAtEnd {
        TDataCursor& cursor;
        ~TCloseAtEnd() {
            try {
                cursor.Close(true);
            } catch (...) {}
        }
    } closeAtEnd{*this};
    // Sets the order in which the loop below walks the table, and so the order of the records in
    // the copy.
    SetIndexName(indexName);

    TScratchDatabase scratch(Database);
    // Declared after scratch, so the cursor is destroyed before its database is closed.
    TDataCursor target(scratch.Database);
    const std::string fresh = scratch.Database->MakeUniqueTableName();
    target.SetTableName(fresh);
    // All definitions are taken as they stand, hidden ones included. The field numbers do not
    // change, so the index definitions can be copied without the renumbering CopyTable needs.
    std::vector<TFieldDefinition> fields(FieldDefs.begin(), FieldDefs.end());
    std::vector<TIndexDefinition> indexes(IndexSlotCount);
    const int32_t secondary = Table->GetSecondaryIndexCount();
    for (int32_t n = 0; n <= secondary; ++n) indexes[size_t(n)] = *Table->GetIndexDef(n);
    indexes[TextIndexSlot] = *Table->GetIndexDef(TextIndexSlot);
    // While this is false, the handler below deletes the fresh table from the scratch database.
    bool placed = false;
    int32_t written = 0;
    try {
        CreateCopy(target, fields, indexes, secondary);
        const int32_t total = GetRecordCount();
        TCopyProgressReport progress(*this, total);
        std::vector<uint8_t> record = NewRecordBuffer(), buffer;
        SetToBegin();
        while (GetNextRecord(record.data()) == 0) {
            CopyRecordTo(record.data(), target, true, buffer);
            progress.Done(++written);
        }
        progress.Finish();
        // Set after the appends, so that the copy ends with the source's counters. If record 10
        // was the last one given out and has been deleted, the copied rows reach only 9, but the
        // counter must stay at 10.
        target.Table->SetLastAutoIncValue(Table->GetLastAutoIncValue());
        target.Table->SetLastRecordID(Table->GetLastRecordID());
        target.FlushBuffers(true, false, true, true, true);
        // Both cursors are closed before the swap, since it moves the files of both tables.
        target.Close();
        const std::string name = TableName;
        Close();
        SwapInRebuilt(*scratch.Database, fresh, name, noBackup);
        placed = true;
    } catch (...) {
        // Closing comes before deleting, and a failure in either is dropped so that the rethrow
        // carries the original error.
        try {
            target.Close(true);
        } catch (...) {}
        if (!placed) {
            try {
                scratch.Database->DeleteTable(fresh);
            } catch (...) {}
        }
        throw;
    }
    return written;
}

void TDataCursor::SwapInRebuilt(TDataDirectory& scratch, const std::string& fresh, const std::string& name,
                                bool noBackup) {
    // The old files go to the backup extensions first (an older backup
    // replaced), so that nothing is lost when the move of the new ones
    // fails; without a backup wanted they are deleted only at the end.
    TDataEngine* e = DataEngine();
    const std::string base = Database->Path + StripFileExt(name, e->TableDataExtension);
    const bool memory = Database->IsMemory();
    const std::pair<std::string, std::string> parts[] = {
        {e->TableDataBackupExtension, e->TableDataExtension},
        {e->TableIndexBackupExtension, e->TableIndexExtension},
        {e->TableBlobBackupExtension, e->TableBlobExtension}};
    auto prepare = [&](TEngineFile& f, const std::string& ext) {
        f.FileName = base + ext;
        f.IsMemory = memory;
    };
    // Tables on disk take the other path; everything below deals with a table in memory.
    if (!memory) return SwapInRebuiltFiles(scratch, fresh, name, noBackup);
    Database->RenameTable(name, Database, true, name);
    try {
        scratch.RenameTable(fresh, Database, false, name);
    } catch (...) {
        // Undoes the swap file by file: a new file that already arrived under the plain name is
        // removed, then the old one moves back from its backup name. Each file has its own try, so
        // trouble with one does not stop the others, and the Exists checks allow for tables
        // without an index or BLOB file.
        for (const auto& [backup, plain] : parts) {
            try {
                TEngineFile moved, kept;
                prepare(moved, plain);
                prepare(kept, backup);
                if (moved.Exists()) moved.Delete();
                if (kept.Exists()) MoveEngineFile(kept.FileName, moved.FileName, memory);
            } catch (...) {
                // The old files then stay under the backup extensions, whole;
                // the swap's own error is the one the caller hears.
            }
        }
        throw;
    }
    if (!noBackup && !memory) return;
    // The new table is already in place here, so a backup that cannot be deleted does not make the
    // swap fail.
    for (const auto& part : parts) {
        try {
            TEngineFile kept;
            prepare(kept, part.first);
            if (kept.Exists()) kept.Delete();
        } catch (...) {}
    }
}

// On disk the rebuilt files come beside the table under pending names,
// synced, and a swap record decides the swap (table_placement.h): a cut
// leaves the old table or the new one, whole.
void TDataCursor::SwapInRebuiltFiles(TDataDirectory& scratch, const std::string& fresh,
                                     const std::string& name, bool noBackup) {
    TDataEngine* e = DataEngine();
    // Both paths go without an extension, since the pairs supply them. Here the plain extension
    // comes first and the backup second, the reverse of the pairs in SwapInRebuilt. The last flag
    // is inverted as well: true keeps the backup.
    SwapInRebuiltTable(scratch.Path + StripFileExt(fresh, e->TableDataExtension),
                       Database->Path + StripFileExt(name, e->TableDataExtension),
                       {{e->TableBlobExtension, e->TableBlobBackupExtension},
                        {e->TableIndexExtension, e->TableIndexBackupExtension},
                        {e->TableDataExtension, e->TableDataBackupExtension}},
                       !noBackup, name);
}

// ---------------------------------------------------------------------------
// Copy

void TDataCursor::CopyTable(const std::string& databaseName, const std::string& newName, bool copyIndexes) {
    // The copy is made by walking this open cursor from its beginning, so it holds the records the
    // cursor shows, in its current order. The cursor's position is not restored afterwards.
    if (!Opened) Fail(ISAM_TABLEOPEN);
    TDataSession* session = Database->Session;
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteCopyTable(databaseName, newName, copyIndexes);
    TDataDirectory* target = Database;
    const std::string trimmed = Trim(databaseName);
    if (!trimmed.empty() && session) {
        // A slash of either kind makes the text a directory path; without one it is looked up as a
        // database name. Blank text, or a cursor without a session, keeps the copy in this
        // cursor's database.
        const bool path = trimmed.find('/') != std::string::npos || trimmed.find('\\') != std::string::npos;
        target = path ? session->OpenDataDirectory("", trimmed) : session->OpenDataDirectory(trimmed, "");
    }
    // Closes the target database only if it is not the cursor's own. It is declared before the
    // copy cursor, so that one is destroyed first, also when an exception passes through.
    struct TRelease {
        TDataSession* session;
        TDataDirectory* database;
        TDataDirectory* own;
        ~TRelease() {
            if (database != own && session) session->CloseDataDirectory(database);
        }
    } release{session, target, Database};
    std::vector<TFieldDefinition> fields = CopyOfFieldDefs(true);
    std::vector<TIndexDefinition> indexes(IndexSlotCount);
    int32_t secondary = 0;
    if (copyIndexes) {
        secondary = Table->GetSecondaryIndexCount();
        for (int32_t n = 0; n <= secondary; ++n) indexes[size_t(n)] = *Table->GetIndexDef(n);
        indexes[TextIndexSlot] = *Table->GetIndexDef(TextIndexSlot);
        // Key fields follow the copy's numbering.
        for (int32_t n = 0; n < IndexSlotCount; ++n) {
            TIndexDefinition& d = indexes[size_t(n)];
            for (int k = 0; k < d.GetFieldCount(); ++k) {
                const uint16_t number = d.GetFieldNumber(k);
                // Numbers from KeyFieldRecordHash up do not stand for fields in the list and stay
                // as they are. Others are matched by name: with a hidden field 2 left out, a key
                // on field 3 must point to field 2 of the copy.
                if (number >= KeyFieldRecordHash) continue;
                const TFieldDefinition* source = FieldDefByNumber(number);
                for (const TFieldDefinition& f : fields)
                    if (source && SameText(f.GetName(), source->GetName()))
                        d.SetFieldNumber(k, uint16_t(f.GetNumber()));
            }
        }
    } else {
        // Without the source's indexes the copy still needs its primary and text index slots
        // filled; secondary stays 0, so CreateTable is told of no further ones.
        indexes[0] = TIndexDefinition::DefaultPrimary();
        indexes[TextIndexSlot].SetName(TextIndexName);
        indexes[TextIndexSlot].SetKeySize(68);
        indexes[TextIndexSlot].SetCompression(icFull);
        indexes[TextIndexSlot].SetUncounted(true);
    }
    TDataCursor copy(target);
    copy.SetTableName(newName);
    CreateCopy(copy, fields, indexes, secondary);
    const int32_t total = GetRecordCount();
    TCopyProgressReport progress(*this, total);
    std::vector<uint8_t> record = NewRecordBuffer(), buffer;
    int32_t written = 0;
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
        CopyRecordTo(record.data(), copy, false, buffer);
        progress.Done(++written);
    }
    progress.Finish();
    // As in OptimizeTable, the counters are set after the last append and before the flush, so
    // that they are written with the rest.
    copy.Table->SetLastAutoIncValue(Table->GetLastAutoIncValue());
    copy.Table->SetLastRecordID(Table->GetLastRecordID());
    copy.FlushBuffers(true, false, true, true, true);
    copy.Close();
}

// ---------------------------------------------------------------------------
// Upgrade

void TDataCursor::UpgradeTable() {
    // Converts the files first, then runs a repair over the converted table. When
    // UpgradeTableFiles reports that nothing was converted, the repair and the closing log line
    // are skipped.
    RequireClosed();
    if (canned_) SettleCannedRows();
    if (remote_) return RemoteUpgradeTable();
    // Kept aside so that the completion line after the repair goes to the caller's handler,
    // whatever logHandler_ holds by then.
    TLogHandler log = logHandler_;
    TSteppedProgressHandler progress = steppedProgressHandler_;
    const bool converted = UpgradeTableFiles(
        *Database, TableName, [&](const std::string& line) { DoLog(line); },
        [&](const std::string& step, int percent) { DoSteppedProgress(step, percent); });
    if (converted) {
        // The repair runs with the table exclusive. The caller's setting is put back on success
        // and on failure alike.
        const bool exclusive = Exclusive;
        Exclusive = true;
        try {
            RepairTable(false, true, true);
        } catch (...) {
            Exclusive = exclusive;
            throw;
        }
        Exclusive = exclusive;
        logHandler_ = log;
        DoLog("Upgrade of table " + ExtractFileName(TableName) + " to version " +
              TDataEngine::GetTableVersionText(6) + " completed at " + DateTimeToStr(Now()));
    }
    // Both handlers are dropped when a local run returns normally, converted or not, so a caller
    // has to set them again before the next operation that should report.
    logHandler_ = nullptr;
    steppedProgressHandler_ = nullptr;
}
