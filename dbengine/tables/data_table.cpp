#include "dbengine/tables/data_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/core/read_scope.h"
#include "dbengine/core/utils.h"
#include "dbengine/tables/table_placement.h"
#include "platform/base/paths.h"
#include "platform/os/file_layer.h"

namespace {

constexpr int32_t InitialBitmapRecords = 8192;

TDataEngine& Engine() {
    TDataEngine* e = DataEngine();
    if (!e) RaiseEngineError(ISAM_OSUNKNOWN);
    return *e;
}

// Runs each step; the first failure is raised after all steps ran.
class TDeferredError {
public:
    void Run(const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            if (!error_) error_ = std::current_exception();
        }
    }
    void RaiseIfAny() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
};

}  // namespace

TDataTable::TDataTable(TDataDirectory* database)
    : Database(database), Password(database ? database->Session : nullptr) {
    LockedRecords.SetRecordCount(InitialBitmapRecords);
    ReleasedRecords.SetRecordCount(InitialBitmapRecords);
    DataFile = std::make_unique<TDataFile>(this);
    IndexFile = std::make_unique<TIndexFile>(this);
    BlobFile = std::make_unique<TBlobFile>(this);
}

TDataTable::~TDataTable() {
    try {
        // A table still in a transaction closes all the same.
        TDirectoryTable::InTransaction = false;
        while (Opened) Close(true);
    } catch (...) {
        try {
            CloseFiles();
        } catch (...) {}
    }
    BlobFile.reset();
    IndexFile.reset();
    DataFile.reset();
}

TDataSession* TDataTable::Session() const { return Database ? Database->Session : nullptr; }
bool TDataTable::IsRemote() const { return Session() && Session()->Remote; }
std::string TDataTable::GetDirectoryName() const {
    return Database ? Database->GetNameOrPath() : std::string();
}
bool TDataTable::StrictChangeDetection() const { return Session() && Session()->StrictChangeDetection; }
bool TDataTable::ForceBufferFlush() const { return Session() && Session()->ForceBufferFlush; }

TErrorContext TDataTable::ErrorContext() const {
    TErrorContext context;
    context.TableName = TableName;
    context.DatabaseName = GetDirectoryName();
    return context;
}

void TDataTable::Fail(uint16_t code, const std::string& indexName, const std::string& fieldName) const {
    TErrorContext context = ErrorContext();
    context.IndexName = indexName;
    context.FieldName = fieldName;
    RaiseEngineError(code, context);
}

// ---------------------------------------------------------------------------
// File set

void TDataTable::SetFileNames(bool withTemporary) {
    TDataEngine& e = Engine();
    const std::string base = (Database ? Database->Path : std::string()) + TableName;
    const bool memory = Database && Database->IsMemory();
    auto name = [&](TEngineFile& file, const std::string& extension) {
        file.FileName = ForceFileExt(base, e.TableDataExtension, extension);
        file.IsMemory = memory;
        file.Exclusive = Exclusive;
        file.ReadOnly = ReadOnly;
        file.Temporary = withTemporary && TemporaryTable;
    };
    name(*DataFile, e.TableDataExtension);
    name(*IndexFile, e.TableIndexExtension);
    name(*BlobFile, e.TableBlobExtension);
}

void TDataTable::OpenFiles() {
    DataFile->Open();
    try {
        IndexFile->Open();
    } catch (const EIsamEngineError& error) {
        if (error.ErrorCode() != ISAM_OSENOENT) throw;
        // A missing index file comes back empty; its definitions area is
        // written too, so that the reopened file reads whole.
        IndexRecreated = true;
        IndexFile->CreateFile();
        IndexFile->WriteHeader(true);
        IndexFile->SetSecondaryIndexCount(0);
        IndexFile->SetIndexDef(0, TIndexDefinition());
        IndexFile->WriteIndexDefs();
        IndexFile->Close();
        IndexFile->ReadOnly = ReadOnly;  // creating cleared the requested mode
        IndexFile->Open();
    }
    if (HasBlobFile()) BlobFile->Open();
}

void TDataTable::Open() {
    IncOpenCount();
    if (Opened) return;
    if (IsRemote()) {
        Opened = true;
        return;
    }
    try {
        IndexRecreated = false;
        Opened = true;
        SetFileNames(true);
        FinishSwap();
        RecoverAtOpen();
        if (OpensWithoutLocks())
            OpenFilesWithoutLocks();
        else
            OpenFiles();
        ReadOnly = DataFile->ReadOnly || IndexFile->ReadOnly || (HasBlobFile() && BlobFile->ReadOnly);
        ReadOnlyFiles = DataFile->ReadOnlyAttribute || IndexFile->ReadOnlyAttribute ||
                        (HasBlobFile() && BlobFile->ReadOnlyAttribute);
        if (ReadOnlyFiles) ReadOnly = true;
        if (ReadOnly) journalEnabled_ = false;
        LockSlot = nullptr;
        if (!Exclusive && !ReadOnlyFiles && Database && Database->Locks && !Database->Locks->Unusable)
            LockSlot = Database->Locks->GetTableLocks(TableName);
    } catch (...) {
        try {
            Close(true);
        } catch (...) {}
        throw;
    }
}

bool TDataTable::OpensWithoutLocks() const {
    return !Exclusive && Database && Database->Locks && Database->Locks->Unusable;
}

void TDataTable::OpenFilesWithoutLocks() {
    // A writer's write-back may overlap the reading of the headers: ones
    // that read damaged, or that changed meanwhile, are read again once the
    // write-back is over. Ones that stay damaged are damage; ones that keep
    // changing are taken up again by the reads (BeginUnlockedRead).
    constexpr int MaxHeaderReads = 20;
    for (int attempt = 1;; ++attempt) {
        bool again = false;
        try {
            OpenFiles();
            CheckHeaders();
            again = journal_.HoldsWriteBack() || CountersMovedOnDisk();
        } catch (const EIsamEngineError& e) {
            if (e.ErrorCode() != ISAM_HEADERCORRUPT || attempt >= MaxHeaderReads) throw;
            again = true;
        }
        if (!again || attempt >= MaxHeaderReads) return;
        CloseFiles();
        AwaitWriteBackWithoutLocks();
    }
}

void TDataTable::CloseFiles() {
    TDeferredError errors;
    errors.Run([&] { IndexFile->Close(); });
    errors.Run([&] { BlobFile->Close(); });
    errors.Run([&] { DataFile->Close(); });
    errors.RaiseIfAny();
}

void TDataTable::Close(bool allowDiscard) {
    if (!Opened) return;
    DecOpenCount();
    if (TDirectoryTable::InTransaction || OpenCount > 0) return;
    if (IsRemote()) {
        UnlockAllRecords(false);
        Opened = false;
        return;
    }
    // Every step runs, so the files close even when a write-back fails.
    TDeferredError errors;
    if (Exclusive && !ReadOnly) {
        if (allowDiscard && TemporaryTable)
            errors.Run([&] { DropBuffers(true, false, false); });
        else
            errors.Run([&] { WriteChanges(true, false, false, false, false); });
    } else if (!ReadOnly && HasUnwrittenChanges()) {
        // A shared table whose last write-back failed: once more before the
        // changes would be dropped with the files.
        errors.Run([&] { WriteUnwrittenChanges(); });
    }
    // A write-back whose writes all reached the files is finished (still
    // under the lock); an unfinished one's journal stays beside the files:
    // the next opener puts the old bytes back.
    if (journal_.Active() && !writeBackFailed_ && !HasUnwrittenChanges())
        errors.Run([&] { journal_.Finish(JournalFiles(), ForceBufferFlush()); });
    errors.Run([&] { UnlockAllRecords(false); });
    errors.Run([&] { DetachJournal(); });
    errors.Run([&] { ReadUnlock(); });
    errors.Run([&] { WriteUnlock(); });
    writeBackFailed_ = false;
    journalEnabled_ = false;
    errors.Run([&] { CloseFiles(); });
    IndexRecreated = false;
    changedSinceOpen_ = false;
    Opened = false;
    LockSlot = nullptr;
    errors.RaiseIfAny();
}

// The journal is deleted only under the table's write lock, taken when it
// is free at once: a writer of another process opens the journal under
// that lock, and a deletion between its open and its share lock on the
// file would leave it journalling into a file that no longer has a name.
void TDataTable::DetachJournal() {
    if (!LockSlot || (LockSlot->Held & TDataTableLocks::HeldWrite)) {
        journal_.Detach();
        return;
    }
    bool locked = false;
    try {
        locked = LockSlot->TryWriteLock();
    } catch (const EIsamEngineError&) {}
    journal_.Detach(locked);
    if (locked) LockSlot->WriteUnlock(false);
}

void TDataTable::CreateFiles(int32_t localeId, uint16_t userMajorVersion, const TIndexDefinition* indexDefs,
                             int32_t secondaryIndexCount, const TFieldDefinition* fieldDefs,
                             int32_t fieldCount, int32_t initialAutoInc, int32_t blobBlockSize,
                             int32_t indexPageSize, const std::string& description,
                             const std::string& password, bool encrypted, uint16_t userMinorVersion) {
    IncOpenCount();
    Opened = true;
    if (IsRemote()) return;
    bool created[3] = {false, false, false};
    journalEnabled_ = false;
    try {
        SetFileNames(false);
        journal_.FileName = JournalPath();
        // A journal left by a table of that name that was deleted.
        if (!journal_.FileName.empty()) FileLayer().Remove(journal_.FileName);
        // Written under pending names, placed once whole (table_placement.h).
        const bool pending = !DataFile->IsMemory && !TemporaryTable;
        if (pending)
            for (TBufferedFile* f :
                 {static_cast<TBufferedFile*>(DataFile.get()), static_cast<TBufferedFile*>(IndexFile.get()),
                  static_cast<TBufferedFile*>(BlobFile.get())})
                f->FileName = PendingFileName(f->FileName);
        if (fieldCount < 0 || fieldCount > MaxTableFields) Fail(ISAM_HEADERCORRUPT);
        if (secondaryIndexCount < 0 || secondaryIndexCount > MaxSecondaryIndexes) Fail(ISAM_INDEXLIMIT);
        DataFile->CreateFile();
        created[0] = true;
        SetDataHeader(localeId, userMajorVersion, initialAutoInc, blobBlockSize, indexPageSize, description,
                      password, encrypted, userMinorVersion);
        DataFile->SetFieldDefs(fieldCount, fieldDefs);
        DataFile->WriteHeader(true);
        DataFile->WriteFieldDefs();
        IndexFile->CreateFile();
        created[1] = true;
        IndexFile->SetPrimaryIndex(indexDefs[0]);
        for (int32_t i = 1; i <= secondaryIndexCount; ++i) IndexFile->AddSecondaryIndex(indexDefs[i]);
        IndexFile->SetIndexDef(TextIndexSlot, indexDefs[TextIndexSlot]);
        IndexFile->WriteHeader(true);
        IndexFile->WriteIndexDefs();
        if (HasBlobFile()) {
            BlobFile->CreateFile();
            created[2] = true;
            BlobFile->WriteHeader(true);
        }
        ReadOnly = false;
        if (pending) PlaceCreatedFiles();
        journalEnabled_ = !DataFile->IsMemory && !TemporaryTable;
    } catch (...) {
        TEngineFile* files[3] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
        for (int i = 0; i < 3; ++i) {
            try {
                static_cast<TBufferedFile*>(files[i])->DropAllBuffers();
                files[i]->Close();
                if (created[i]) files[i]->Delete();
            } catch (...) {}
        }
        DecOpenCount();
        Opened = false;
        throw;
    }
}

void TDataTable::FinishSwap() {
    if (!DataFile->IsMemory && !IsRemote())
        FinishTableSwap(StripFileExt(DataFile->FileName, Engine().TableDataExtension), TableName);
}

// The new files, whole and synced, take their names (the data file last)
// and are opened again under them.
void TDataTable::PlaceCreatedFiles() {
    TBufferedFile* files[3] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    for (TBufferedFile* f : files)
        if (f->IsOpen) {
            f->FlushDirty();
            f->Flush();
        }
    const bool blob = BlobFile->IsOpen;
    CloseFiles();
    SetFileNames(false);
    std::vector<std::string> paths;
    if (blob) paths.push_back(ResolvePath(BlobFile->FileName));
    paths.push_back(ResolvePath(IndexFile->FileName));
    paths.push_back(ResolvePath(DataFile->FileName));
    PlacePendingFiles(paths, TableName);
    OpenFiles();
}

void TDataTable::DeleteFiles() {
    SetFileNames(true);
    FinishSwap();
    DataFile->Delete();
    IndexFile->Delete();
    if (BlobFile->Exists()) BlobFile->Delete();
    // A journal of a write-back that never finished belongs to the files.
    journal_.FileName = JournalPath();
    if (!journal_.FileName.empty()) FileLayer().Remove(journal_.FileName);
    // The removals reach the disk before the drop returns: a power cut
    // after it must not bring the table back.
    if (!DataFile->IsMemory && !TemporaryTable) SyncTableFolder(DataFile->FileName);
}

void TDataTable::RenameFiles(TDataDirectory* target, bool toBackup, const std::string& newName) {
    SetFileNames(true);
    FinishSwap();
    TDataEngine& e = Engine();
    std::string base = (target ? target->Path : std::string()) + StripFileExt(newName, e.TableDataExtension);
    struct {
        TEngineFile* file;
        const std::string& plain;
        const std::string& backup;
    } files[] = {{DataFile.get(), e.TableDataExtension, e.TableDataBackupExtension},
                 {IndexFile.get(), e.TableIndexExtension, e.TableIndexBackupExtension},
                 {BlobFile.get(), e.TableBlobExtension, e.TableBlobBackupExtension}};
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<TEngineFile*> moved;
    for (auto& f : files) {
        if (!f.file->Exists()) continue;
        std::string to = base + (toBackup ? f.backup : f.plain);
        if (toBackup) {
            TEngineFile old;
            old.FileName = to;
            old.IsMemory = f.file->IsMemory;
            if (old.Exists()) old.Delete();
        }
        f.file->Close();
        moves.emplace_back(f.file->GetFileName(), to);
        moved.push_back(f.file);
    }
    // A journal of a write-back that never finished goes with the files.
    const std::string journal = JournalPath();
    if (!toBackup && !DataFile->IsMemory && !journal.empty() && TTableJournal::HoldsWriteBackAt(journal))
        moves.emplace_back(journal, base + JournalExtension);
    // All files or none (a failed move puts back the ones before it); a
    // move onto another file system copies and deletes.
    MoveEngineFiles(moves, DataFile->IsMemory);
    for (size_t i = 0; i < moved.size(); ++i) moved[i]->FileName = moves[i].second;
    journal_.FileName.clear();
    // The new names reach the disk before the rename returns, in the
    // folder the files left as in the one they came to.
    if (DataFile->IsMemory || moves.empty()) return;
    const std::string& from = moves.front().first;
    const std::string& to = moves.front().second;
    SyncTableFolder(to);
    if (std::filesystem::path(ResolvePath(from)).parent_path() !=
        std::filesystem::path(ResolvePath(to)).parent_path())
        SyncTableFolder(from);
}

void TDataTable::ResetHeaders() {
    if (DataFile->IsOpen) DataFile->Truncate();
    if (IndexFile->IsOpen) IndexFile->Truncate();
    if (HasBlobFile() && BlobFile->IsOpen) BlobFile->Truncate();
}

void TDataTable::ResetFiles() {
    ResetHeaders();
    DropBuffers(true, false, false);
}

void TDataTable::ResetIndexFile() {
    IndexFile->Truncate();
    IndexFile->DropAllBuffers();
}

// ---------------------------------------------------------------------------
// Change detection

bool TDataTable::HasUnwrittenChanges() const { return HasModifiedHeader() || HasDirtyBuffer(); }

bool TDataTable::HasModifiedHeader() const {
    return (DataFile->IsOpen && DataFile->HeaderModified()) ||
           (IndexFile->IsOpen && IndexFile->HeaderModified()) ||
           (BlobFile->IsOpen && BlobFile->HeaderModified());
}

bool TDataTable::HasDirtyBuffer() const {
    auto dirty = [](const TBufferedFile& f) {
        return f.IsOpen &&
               std::any_of(f.Buffers.begin(), f.Buffers.end(), [](const TBuffer* b) { return b->Dirty; });
    };
    return dirty(*DataFile) || dirty(*IndexFile) || dirty(*BlobFile);
}

void TDataTable::WriteUnwrittenChanges() {
    // Under the write lock, so that no other process reads the files half
    // written; what another process wrote meanwhile wins (see
    // ReloadIfChanged), and then there is nothing left to write.
    WriteLockAndCheck();
    WriteChanges(false, false, false, false, false);
}

bool TDataTable::ReloadIfChanged() {
    // Changes this process has not written yet (a write-back that failed)
    // were made on the headers another process has since replaced: they
    // go, whole, in all three files, since their parts refer to each other.
    // (Re-reading a changed header forgets that it was modified; the walk
    // over the cached buffers waits until a header did change.)
    const bool modifiedHeader = HasModifiedHeader();
    const bool index = IndexFile->IsOpen && IndexFile->HeaderChanged();
    const bool data = DataFile->IsOpen && DataFile->HeaderChanged();
    const bool blob = HasBlobFile() && BlobFile->IsOpen && BlobFile->HeaderChanged();
    if (!index && !data && !blob) return false;
    if (modifiedHeader || HasDirtyBuffer()) {
        headersReadUnderIntent_ = false;
        DropBuffers(false, true, false);
        return true;
    }
    if (index) {
        IndexFile->DropAllBuffers();
        if (!data) DataFile->ReadHeader();
    }
    if (index || data) DataFile->DropAllBuffers();
    if (blob) BlobFile->DropAllBuffers();
    return true;
}

bool TDataTable::ReadLockAndCheck() {
    if (!LockSlot || TableLocked || !LockSlot->ReadLock()) return false;
    const bool replayed = ReplayLeftJournal();
    return ReloadIfChanged() || replayed;
}

bool TDataTable::CheckBeforeRead(bool anew) {
    const uint64_t scope = TStatementReadScope::Current(Session());
    if (!anew && scope != 0 && checkedScope_ == scope && !CountersMovedOnDisk()) return false;
    const bool changed = ReadLockAndCheck();
    ReadUnlock();
    checkedScope_ = scope;
    return changed;
}

bool TDataTable::CheckAtStatementStart() {
    const uint64_t statement = TStatementReadScope::CurrentStatement(Session());
    if (statement == 0 || seenStatement_ == statement) return false;
    seenStatement_ = statement;
    return CountersMovedOnDisk() && CheckBeforeRead(true);
}

bool TDataTable::CountersMovedOnDisk() {
    return (DataFile->IsOpen && DataFile->ChangedByOthers()) ||
           (IndexFile->IsOpen && IndexFile->ChangedByOthers()) ||
           (HasBlobFile() && BlobFile->IsOpen && BlobFile->ChangedByOthers());
}

void TDataTable::ReadUnlock() {
    if (LockSlot && !TableLocked) LockSlot->ReadUnlock();
}

bool TDataTable::WriteLockAndCheck() {
    // Inside a transaction the changes stay in this table's buffers until
    // the commit writes them under the lock over every table, and the
    // transaction range has kept every other writer out since the table was
    // checked at the transaction's start: nothing is taken, and readers go
    // on reading the committed files meanwhile. Outside one the intent byte
    // keeps other writers out; the write region that keeps readers out
    // follows when the files are about to change (ExcludeReaders).
    if (!LockSlot || TableLocked || TDirectoryTable::InTransaction || !LockSlot->IntentLock()) return false;
    const bool replayed = ReplayLeftJournal();
    const bool changed = ReloadIfChanged() || replayed;
    // Every open file's header was read just now, and other writers stay
    // out until WriteUnlock.
    headersReadUnderIntent_ = true;
    return changed;
}

bool TDataTable::ExcludeReaders() {
    if (!LockSlot || TableLocked) return false;
    const uint8_t held = LockSlot->Held;
    if (!(held & TDataTableLocks::HeldIntent) || (held & TDataTableLocks::HeldWrite)) return false;
    LockSlot->WriteLock(false);
    return true;
}

void TDataTable::WriteUnlock() {
    headersReadUnderIntent_ = false;
    if (LockSlot && !TableLocked) LockSlot->WriteUnlock(!TDirectoryTable::InTransaction);
}

bool TDataTable::ReadsWithoutLocks() const {
    return Opened && !LockSlot && !Exclusive && !ReadOnlyFiles && !IsRemote() && !TemporaryTable &&
           !journal_.FileName.empty() && !TDirectoryTable::InTransaction;
}

void TDataTable::AwaitWriteBackWithoutLocks() {
    // A writer's write-back takes milliseconds; one that never ends (its
    // writer died) is put back by the next opener that can lock.
    for (int waited = 0; journal_.HoldsWriteBack(); ++waited) {
        if (waited >= 5000) Fail(ISAM_READLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool TDataTable::BeginUnlockedRead() {
    AwaitWriteBackWithoutLocks();
    return ReloadIfChanged();
}

bool TDataTable::ChangedDuringUnlockedRead() {
    if (!journal_.HoldsWriteBack() && !DataFile->ChangedByOthers()) return false;
    DropBuffers(false, false, false);
    return true;
}

// ---------------------------------------------------------------------------
// Locks

void TDataTable::SizeBitmaps(int32_t n) {
    // Grown only: a record whose lock is held never drops out of the set.
    int32_t count = std::max({LockedRecords.RecordCount(), PhysicalRecordCount() + 1, n});
    LockedRecords.SetRecordCount(count);
    ReleasedRecords.SetRecordCount(count);
}

void TDataTable::MarkRecordLocked(int32_t n) {
    SizeBitmaps(n);
    LockedRecords.Include(n);
    ReleasedRecords.Exclude(n);
}

bool TDataTable::IsRecordLocked(int32_t n) {
    if (n < 1 || n > LockedRecords.RecordCount()) return false;
    return LockedRecords.IsIncluded(n);
}

bool TDataTable::IsRecordReleased(int32_t n) {
    if (n < 1 || n > ReleasedRecords.RecordCount()) return false;
    return ReleasedRecords.IsIncluded(n);
}

bool TDataTable::IsOwnAppend(int32_t n) const { return ownAppendsFrom_ > 0 && n >= ownAppendsFrom_; }

void TDataTable::LockOwnAppends() {
    // The table lock covers them already.
    if (ownAppendsFrom_ <= 0 || TableLocked || TableLockReleased) return;
    const int32_t first = ownAppendLocks_.empty() ? ownAppendsFrom_ : ownAppendLocks_.back().second + 1;
    const int32_t last = PhysicalRecordCount();
    if (last < first) return;
    if (!DataFile->LockRecords(first, last)) Fail(ISAM_RECLOCKFAILED);
    ownAppendLocks_.emplace_back(first, last);
}

void TDataTable::LockHeldOwnAppends() {
    if (ownAppendsFrom_ <= 0 || TableLocked || TableLockReleased) return;
    const int32_t from = ownAppendLocks_.empty() ? ownAppendsFrom_ : ownAppendLocks_.back().second + 1;
    for (int32_t r = from - 1; LockedRecords.FindNext(r);) {
        if (!DataFile->LockRecord(r)) Fail(ISAM_RECLOCKFAILED);
        ownAppendLocks_.emplace_back(r, r);
    }
}

void TDataTable::EndOwnAppends() {
    ownAppendsFrom_ = 0;
    // Records still held past the transaction keep a lock of their own.
    std::vector<int32_t> held;
    for (const auto& [first, last] : ownAppendLocks_)
        for (int32_t r = first - 1; LockedRecords.FindNext(r) && r <= last;) held.push_back(r);
    bool unlocked = true;
    for (const auto& [first, last] : ownAppendLocks_)
        unlocked = DataFile->UnlockRecords(first, last) && unlocked;
    ownAppendLocks_.clear();
    for (const int32_t r : held)
        if (!DataFile->LockRecord(r)) LockedRecords.Exclude(r);
    if (!unlocked) Fail(ISAM_UNLOCKFAILED);
}

bool TDataTable::TryWithRetries(const std::function<bool()>& attempt,
                                const std::function<void()>& afterFailure) {
    TDataSession* s = Session();
    const int retries = s ? s->LockRetryCount : 0;
    const int waitMs = s ? s->LockWaitTime : 0;
    for (int failures = 0;; ++failures) {
        if (attempt()) return true;
        if (failures >= retries) return false;
        if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        if (afterFailure) afterFailure();
    }
}

bool TDataTable::LockRecord(int32_t n) {
    if (TableLocked || TableLockReleased) return false;
    TDataEngine* e = DataEngine();
    if (n <= 0 || (e && n > e->MaxRecordCount) || IsRecordLocked(n)) Fail(ISAM_RECLOCKFAILED);
    if (IsRecordReleased(n) || IsRemote() || IsOwnAppend(n)) {
        MarkRecordLocked(n);
        return false;
    }
    // The read lock taken here for the change check is given back after
    // each attempt: a lock-file read lock held on would keep this process's
    // own next write lock out.
    bool changed = false;
    auto check = [&] {
        if (StrictChangeDetection() || changed || !LockSlot || TableLocked || !LockSlot->ReadLock()) return;
        try {
            changed = ReloadIfChanged();
        } catch (...) {
            LockSlot->ReadUnlock();
            throw;
        }
        LockSlot->ReadUnlock();
    };
    check();
    bool locked = TryWithRetries([&] { return DataFile->LockRecord(n); }, check);
    if (!locked) Fail(ISAM_RECLOCKFAILED);
    MarkRecordLocked(n);
    return changed;
}

void TDataTable::UnlockRecord(int32_t n) {
    if (TableLocked || TableLockReleased) return;
    if (n > 0 && (IsRecordLocked(n) || IsRecordReleased(n))) {
        if (TDirectoryTable::InTransaction) {
            LockedRecords.Exclude(n);
            ReleasedRecords.Include(n);
            return;
        }
        if (IsRemote() || IsOwnAppend(n) || DataFile->UnlockRecord(n)) {
            LockedRecords.Exclude(n);
            ReleasedRecords.Exclude(n);
            return;
        }
    }
    Fail(ISAM_UNLOCKFAILED);
}

void TDataTable::UnlockAllRecords(bool releasedOnly) {
    TRecordsBitmap& set = releasedOnly ? ReleasedRecords : LockedRecords;
    int32_t r = 0;
    while (set.FindNext(r)) UnlockRecord(r);
    if (releasedOnly ? TableLockReleased : TableLocked) UnlockTable();
}

bool TDataTable::LockTable() {
    if (TableLocked || LockedRecords.Count() > 0 || ReleasedRecords.Count() > 0) Fail(ISAM_LOCKED);
    bool changed = false;
    if (!TableLockReleased && !IsRemote()) {
        if (!TryWithRetries([&] { return DataFile->LockAllRecords(); })) Fail(ISAM_LOCKED);
        if (!LockSlot || LockSlot->Held == 0) changed = ReloadIfChanged();
    }
    TableLocked = true;
    return changed;
}

bool TDataTable::TryLockTable(bool& changed) {
    changed = false;
    if (TableLocked || IsRemote() || LockedRecords.Count() > 0 || ReleasedRecords.Count() > 0) return false;
    if (!TableLockReleased) {
        if (!DataFile->LockAllRecords()) return false;
        if (!LockSlot || LockSlot->Held == 0) changed = ReloadIfChanged();
    }
    TableLocked = true;
    return true;
}

void TDataTable::UnlockTable() {
    if (TableLocked || TableLockReleased) {
        if (TDirectoryTable::InTransaction) {
            TableLockReleased = true;
            TableLocked = false;
            return;
        }
        if (IsRemote() || DataFile->UnlockAllRecords()) {
            TableLocked = TableLockReleased = false;
            return;
        }
    }
    Fail(ISAM_UNLOCKFAILED);
}

bool TDataTable::LockSemaphore(int32_t n) {
    if (n < 1 || n > 1024) return false;
    return TryWithRetries([&] { return DataFile->LockSemaphore(n); });
}

bool TDataTable::UnlockSemaphore(int32_t n) {
    if (n < 1 || n > 1024) return false;
    return DataFile->UnlockSemaphore(n);
}

// ---------------------------------------------------------------------------
// Transactions

void TDataTable::StartTransaction() {
    if (ReadOnly || TDirectoryTable::InTransaction) return;
    if (!IsRemote()) {
        if (Exclusive) WriteChanges(false, false, false, false, false);
        if (LockSlot && !(LockSlot->Held & TDataTableLocks::HeldIntent)) {
            LockSlot->Held |= TDataTableLocks::HeldIntent;
            intentMarked_ = true;
        }
        // Under the transaction lock no other writer is at work.
        ReplayLeftJournal();
        ReloadIfChanged();
        // Past the end, and past any record this table still holds locked.
        ownAppendsFrom_ = std::max(PhysicalRecordCount(), 0) + 1;
        for (int32_t r = ownAppendsFrom_ - 1; LockedRecords.FindNext(r);) ownAppendsFrom_ = r + 1;
        ownAppendLocks_.clear();
    }
    TDirectoryTable::InTransaction = true;
}

std::string TDataTable::CommitJournal() const {
    if (ReadOnly || IsRemote() || !TDirectoryTable::InTransaction || !journalEnabled_ ||
        !HasUnwrittenChanges())
        return {};
    return journal_.FileName;
}

void TDataTable::CommitPart(uint64_t recordId, bool forceFlush, bool endTransaction) {
    if (ReadOnly || IsRemote() || !TDirectoryTable::InTransaction) return;
    // Once written, the transaction's appends are seen by others.
    if (endTransaction)
        LockHeldOwnAppends();
    else
        LockOwnAppends();
    journal_.RecordId = recordId;
    try {
        WriteBack(endTransaction, false, false, false, forceFlush);
    } catch (...) {
        journal_.RecordId = 0;
        throw;
    }
    journal_.RecordId = 0;
}

void TDataTable::SettlePart(bool landed) {
    if (!journal_.Active()) return;
    if (landed) {
        journal_.Settle();
        return;
    }
    // Kept for the next write-back, Rollback or opener when it raises.
    writeBackFailed_ = true;
    UndoWriteBack();
}

void TDataTable::Commit(bool forceFlush, bool endTransaction) {
    if (ReadOnly || !TDirectoryTable::InTransaction) return;
    // A write-back that raises leaves the transaction open, its changes
    // cached and the files as before: Rollback discards them. (The part
    // of a commit over several tables is written before, by CommitPart:
    // nothing is left to write here.)
    if (!IsRemote()) CommitPart(0, forceFlush, endTransaction);
    if (!endTransaction) return;
    TDirectoryTable::InTransaction = false;
    if (intentMarked_ && LockSlot) LockSlot->Held &= uint8_t(~TDataTableLocks::HeldIntent);
    intentMarked_ = false;
    TDeferredError errors;
    errors.Run([&] { UnlockAllRecords(true); });
    errors.Run([&] { EndOwnAppends(); });
    errors.RaiseIfAny();
}

void TDataTable::Rollback() {
    if (ReadOnly || !TDirectoryTable::InTransaction) return;
    TDirectoryTable::InTransaction = false;
    if (intentMarked_ && LockSlot) LockSlot->Held &= uint8_t(~TDataTableLocks::HeldIntent);
    intentMarked_ = false;
    if (!IsRemote()) {
        TDeferredError errors;
        if (writeBackFailed_)
            errors.Run([&] {
                // Old bytes that could not be put back when the commit
                // failed: once more, else whoever opens the table next.
                writeBackFailed_ = false;
                try {
                    journal_.Undo(JournalFiles());
                } catch (...) {
                    journal_.Forget();
                    throw;
                }
            });
        errors.Run([&] { DropBuffers(true, true, false); });
        errors.Run([&] { UnlockAllRecords(true); });
        errors.Run([&] { LockHeldOwnAppends(); });
        errors.Run([&] { EndOwnAppends(); });
        errors.RaiseIfAny();
        return;
    }
    UnlockAllRecords(true);
}

// ---------------------------------------------------------------------------
// Write-back

void TDataTable::WriteChanges(bool trim, bool dataHeader, bool indexHeader, bool blobHeader, bool force) {
    if (ReadOnly || IsRemote()) return;
    if (TDirectoryTable::InTransaction) {
        MarkHeadersChanged(dataHeader, indexHeader, blobHeader);
        return;
    }
    WriteBack(trim, dataHeader, indexHeader, blobHeader, force);
}

void TDataTable::WriteBack(bool trim, bool dataHeader, bool indexHeader, bool blobHeader, bool force) {
    if (ReadOnly || IsRemote()) return;
    if (writeBackFailed_) UndoWriteBack();
    const bool sync = force || ForceBufferFlush();
    TBufferedFile* files[3] = {DataFile.get(), IndexFile.get(), HasBlobFile() ? BlobFile.get() : nullptr};
    for (TBufferedFile*& f : files)
        if (f && !f->IsOpen) f = nullptr;
    bool wrote[3] = {false, false, false};
    syncWrites_ = sync;
    try {
        if (journalEnabled_) {
            // Everything about to be written, in one write to the journal.
            ProtectPending({dataHeader, indexHeader, blobHeader});
            if (sync)
                journal_.Sync();
            else
                journal_.WritePending();
        }
        for (int i = 0; i < 3; ++i)
            if (files[i]) wrote[i] = files[i]->FlushDirty();
        if (files[0]) wrote[0] = DataFile->WriteFieldDefs() || wrote[0];
        if (files[1]) wrote[1] = IndexFile->WriteIndexDefs() || wrote[1];
        if (files[0]) wrote[0] = DataFile->WriteHeader(dataHeader) || wrote[0];
        if (files[1]) wrote[1] = IndexFile->WriteHeader(indexHeader) || wrote[1];
        if (files[2]) wrote[2] = BlobFile->WriteHeader(blobHeader) || wrote[2];
        if (journal_.Active())
            journal_.Finish(JournalFiles(), sync);
        else if (sync)
            for (int i = 0; i < 3; ++i)
                if (wrote[i]) files[i]->Flush();
    } catch (...) {
        syncWrites_ = false;
        if (journal_.Active()) {
            writeBackFailed_ = true;
            try {
                UndoWriteBack();
            } catch (const EIsamEngineError&) {
                // The write's own error is the one raised; writeBackFailed_
                // keeps the undo for the next write-back, Rollback or opener.
            }
        }
        throw;
    }
    syncWrites_ = false;
    if (trim)
        for (TBufferedFile* f : files)
            if (f) f->TrimCache();
}

TTableJournal::TFiles TDataTable::JournalFiles() const {
    auto open = [](TBufferedFile* f) -> TEngineFile* { return f->IsOpen ? f : nullptr; };
    return {open(DataFile.get()), open(IndexFile.get()), HasBlobFile() ? open(BlobFile.get()) : nullptr};
}

void TDataTable::BeforeFileWrite(TBufferedFile& file, int64_t offset, int64_t count) {
    ExcludeReaders();
    if (!journalEnabled_) return;
    const int part = &file == DataFile.get() ? 0 : &file == IndexFile.get() ? 1 : 2;
    journal_.Protect(JournalFiles(), part, offset, count);
    if (syncWrites_ || ForceBufferFlush()) journal_.Sync();
}

// The old bytes of every buffer about to be written, held for one write
// to the journal: runs of buffers whose old images the cache kept go from
// there (one record a run), the others are read back from the file. The
// headers go that the write-back writes: the forced ones and the modified.
void TDataTable::ProtectPending(const std::array<bool, 3>& forcedHeaders) {
    const TTableJournal::TFiles files = JournalFiles();
    TBufferedFile* cached[3] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    const std::array<bool, 3> headers = {forcedHeaders[0] || DataFile->HeaderModified(),
                                         forcedHeaders[1] || IndexFile->HeaderModified(),
                                         files[2] && (forcedHeaders[2] || BlobFile->HeaderModified())};
    std::vector<uint8_t>& kept = oldImages_;
    for (int i = 0; i < 3; ++i) {
        if (!files[size_t(i)]) continue;
        TBufferedFile& f = *cached[i];
        const int32_t size = f.BufferSize();
        int32_t first = 0, last = -1;
        bool fromCache = false;
        auto protect = [&] {
            if (last < first || first <= 0) return;
            ExcludeReaders();
            const int64_t offset = f.DataStart() + int64_t(first - 1) * size;
            if (fromCache)
                journal_.ProtectBytes(files, i, offset, kept.data(), int64_t(last - first + 1) * size);
            else
                journal_.Protect(files, i, offset, int64_t(last - first + 1) * size, true);
        };
        for (const TBuffer* b : f.Buffers) {
            if (!b->Dirty || b->UseCount > 0) continue;
            const uint8_t* old = b->ImageSize == size ? b->OldImage() : nullptr;
            if (b->Number != last + 1 || (old != nullptr) != fromCache) {
                protect();
                first = b->Number;
                fromCache = old != nullptr;
                kept.clear();
            }
            last = b->Number;
            if (old) kept.insert(kept.end(), old, old + size);
        }
        protect();
    }
    if (kept.capacity() > (size_t(4) << 20)) std::vector<uint8_t>().swap(kept);
    // A header's old bytes are the ones its file read or wrote last while
    // other writers have been kept out since the check that read them.
    const bool known =
        headersReadUnderIntent_ && LockSlot && !TableLocked && (LockSlot->Held & TDataTableLocks::HeldIntent);
    for (int i = 0; i < 3; ++i) {
        if (!headers[size_t(i)]) continue;
        ExcludeReaders();
        const uint8_t* image = known ? cached[i]->KnownFileHeader() : nullptr;
        if (image)
            journal_.ProtectBytes(files, i, 0, image, TableHeaderSize);
        else
            journal_.Protect(files, i, 0, TableHeaderSize, true);
    }
}

void TDataTable::UndoWriteBack() {
    headersReadUnderIntent_ = false;
    ExcludeReaders();
    const std::array<std::map<int64_t, int64_t>, 3> written = {journal_.Written(0), journal_.Written(1),
                                                               journal_.Written(2)};
    const bool replayed = journal_.Undo(JournalFiles());
    writeBackFailed_ = false;
    // Another process replayed the journal meanwhile (and may have written
    // since): the changes go, as they would at the next lock.
    if (!replayed || !KeepChangesCached(written)) DropBuffers(false, true, false);
}

bool TDataTable::KeepChangesCached(const std::array<std::map<int64_t, int64_t>, 3>& written) {
    TBufferedFile* files[3] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    std::vector<TBuffer*> again;
    bool headers[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        TBufferedFile& f = *files[i];
        const int64_t start = f.DataStart(), size = f.BufferSize();
        if (size <= 0 && !written[size_t(i)].empty()) return false;
        for (auto [first, end] : written[size_t(i)]) {
            if (first < TableHeaderSize) headers[i] = true;
            // Definitions are not kept as buffers: such a write-back goes.
            if (std::max<int64_t>(first, TableHeaderSize) < std::min(end, start)) return false;
            for (int64_t at = std::max(first, start); at < end; at += size) {
                TBuffer* b = f.CachedBuffer(int32_t((at - start) / size + 1));
                if (!b) return false;
                again.push_back(b);
            }
        }
    }
    // The files hold the old bytes again (not the images, nor the old
    // image kept by a change begun since a failed undo): the journal reads
    // them back.
    for (TBuffer* b : again) {
        b->DiskImage = false;
        b->EndChange();
        b->MarkChanged();
    }
    for (int i = 0; i < 3; ++i) {
        files[i]->ForgetVictimSearch();
        if (headers[i] && files[i]->IsOpen) files[i]->HeaderRestored();
    }
    return true;
}

bool TDataTable::ReplayLeftJournal() {
    if (!journalEnabled_) {
        // A read-only table writes no journal but puts back one a writer
        // left: it must not read the files half written.
        if (!ReadOnly || journal_.FileName.empty() || !journal_.HoldsWriteBack()) return false;
        TTableJournal::ReplayThroughOwnHandles(journal_.FileName, FilePaths());
        headersReadUnderIntent_ = false;
        DropBuffers(false, true, false);
        return true;
    }
    if (journal_.Active()) {
        if (journal_.HoldsWriteBack()) return false;
        // Another process found this process's unfinished write-back and
        // put the old bytes back: its changes are gone from the files.
        journal_.Forget();
        writeBackFailed_ = false;
        headersReadUnderIntent_ = false;
        DropBuffers(false, true, false);
        return true;
    }
    if (!journal_.HoldsWriteBack()) return false;
    // The write region only for the replay: a write takes it again.
    const bool excluded = ExcludeReaders();
    try {
        TTableJournal::Replay(journal_.FileName, JournalFiles());
    } catch (...) {
        if (excluded) LockSlot->WriteUnlock(false);
        throw;
    }
    if (excluded) LockSlot->WriteUnlock(false);
    headersReadUnderIntent_ = false;
    DropBuffers(false, true, false);
    return true;
}

std::string TDataTable::JournalPath() const {
    if (DataFile->IsMemory) return {};
    const std::string data = ResolvePath(DataFile->FileName);
    return ForceFileExt(data, Engine().TableDataExtension, JournalExtension);
}

std::array<std::string, 3> TDataTable::FilePaths() const {
    std::array<std::string, 3> paths;
    const TBufferedFile* named[3] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    for (size_t i = 0; i < 3; ++i)
        if (i < 2 || HasBlobFile()) paths[i] = ResolvePath(named[i]->FileName);
    return paths;
}

void TDataTable::RecoverAtOpen() {
    journal_.Forget();
    writeBackFailed_ = false;
    journal_.FileName = TemporaryTable ? std::string() : JournalPath();
    journalEnabled_ = !journal_.FileName.empty() && !ReadOnly;
    if (journal_.FileName.empty() || !journal_.HoldsWriteBack()) return;
    // A writer died (or failed) halfway through a write-back: the files
    // get their old bytes back before their headers are read, also when
    // this open is read-only (else it raises). The files are opened as
    // this open opens them, so that a table another process holds
    // exclusively is left alone; the table's write lock keeps every other
    // process out meanwhile.
    // Without the lock file that lock cannot be had, nor can a live
    // writer's write-back be told from a dead writer's journal: putting
    // back the old bytes of a live one would undo a commit it has
    // acknowledged (in one table of a transaction over several, splitting
    // it). Such an opener takes the files for itself instead: when no
    // other process has the table open, no writer is alive. When one has,
    // it waits, as its reads do, for the write-back to end; one that does
    // not is left to an opener that can lock.
    // The headers are not read yet: every file that exists gets its part
    // of the journal back, the BLOB file too.
    const bool lockless = OpensWithoutLocks();
    TEngineFile raw[3];
    TBufferedFile* named[3] = {DataFile.get(), IndexFile.get(), BlobFile.get()};
    TTableJournal::TFiles files{};
    std::array<std::string, 3> paths;
    bool writable = !ReadOnly;
    for (int i = 0; i < 3; ++i) {
        raw[i].FileName = named[i]->FileName;
        raw[i].Exclusive = Exclusive || lockless;
        raw[i].ReadOnly = ReadOnly;
        if (i == 0 || raw[i].Exists()) {
            try {
                raw[i].Open();
            } catch (const EIsamEngineError& e) {
                if (!lockless || e.ErrorCode() == ISAM_OSENOENT) throw;
                for (TEngineFile& f : raw) f.Close();
                return AwaitWriteBackWithoutLocks();
            }
            files[size_t(i)] = &raw[i];
            paths[size_t(i)] = ResolvePath(raw[i].FileName);
            writable = writable && !raw[i].ReadOnly;
        }
    }
    TDataTableLocks* slot = nullptr;
    if (!Exclusive && !lockless && Database && Database->Locks)
        slot = Database->Locks->GetTableLocks(TableName);
    const bool tookLock = slot && !(slot->Held & TDataTableLocks::HeldWrite);
    const bool withIntent = !(slot && (slot->Held & TDataTableLocks::HeldIntent));
    if (tookLock) slot->WriteLock(withIntent);
    try {
        if (writable)
            TTableJournal::Replay(journal_.FileName, files);
        else
            TTableJournal::ReplayThroughOwnHandles(journal_.FileName, paths);
    } catch (...) {
        if (tookLock) slot->WriteUnlock(withIntent);
        throw;
    }
    if (tookLock) slot->WriteUnlock(withIntent);
}

void TDataTable::MarkHeadersChanged(bool dataHeader, bool indexHeader, bool blobHeader) {
    if (dataHeader && DataFile->IsOpen) DataFile->MarkHeaderChanged();
    if (indexHeader && IndexFile->IsOpen) IndexFile->MarkHeaderChanged();
    if (blobHeader && HasBlobFile() && BlobFile->IsOpen) BlobFile->MarkHeaderChanged();
}

void TDataTable::DropBuffers(bool trim, bool reread, bool reloadIndexDefs) {
    DataFile->NoteRecordEdit();  // the records read now may differ from those cached
    auto drop = [&](TBufferedFile& f) {
        f.DropAllBuffers();
        if (trim) f.TrimCache();
        if (reread) f.ReadHeader();
    };
    if (DataFile->IsOpen) drop(*DataFile);
    if (IndexFile->IsOpen) {
        drop(*IndexFile);
        if (reloadIndexDefs) IndexFile->ReadIndexDefs();
    }
    if (HasBlobFile() && BlobFile->IsOpen) drop(*BlobFile);
}

void TDataTable::FlushOSBuffers() {
    if (ReadOnly || ForceBufferFlush()) return;
    if (DataFile->IsOpen) DataFile->Flush();
    if (IndexFile->IsOpen) IndexFile->Flush();
    if (HasBlobFile() && BlobFile->IsOpen) BlobFile->Flush();
}

// ---------------------------------------------------------------------------
// Passwords

bool TDataTable::AskPassword() { return Session() && Session()->DoPassword(); }

void TDataTable::CheckPassword(const uint8_t storedDigest[16]) {
    for (;;) {
        if (TDataPassword* p = Session() ? Session()->FindPasswordForDigest(storedDigest) : nullptr) {
            Password.Assign(*p);
            return;
        }
        if (!AskPassword()) Fail(ISAM_NOTSUFFTABLERIGHTS);
    }
}

void TDataTable::PrepareDigest(const std::string& passwordText, uint8_t digest[16]) {
    std::memset(digest, 0, 16);
    TDataPassword* p = Session() ? Session()->FindPassword(passwordText) : nullptr;
    while (!p) {
        if (!AskPassword()) Fail(ISAM_NOTSUFFTABLERIGHTS);
        p = Session()->FindPassword(passwordText);
    }
    Password.Assign(*p);
    std::array<uint8_t, 16> stored = p->EncipheredDigest();
    std::memcpy(digest, stored.data(), 16);
}

void TDataTable::EncryptBlock(uint8_t* buffer, uint32_t length) {
    if (!Password.CipherContext) Fail(ISAM_NOTSUFFTABLERIGHTS);
    Engine().EncryptBuffer(Password.CipherContext.get(), buffer, length);
}

void TDataTable::DecryptBlock(uint8_t* buffer, uint32_t length) {
    if (!Password.CipherContext) Fail(ISAM_NOTSUFFTABLERIGHTS);
    Engine().DecryptBuffer(Password.CipherContext.get(), buffer, length);
}

void TDataTable::SetDataHeader(int32_t localeId, uint16_t userMajorVersion, int32_t initialAutoInc,
                               int32_t blobBlockSize, int32_t indexPageSize, const std::string& description,
                               const std::string& password, bool encrypted, uint16_t userMinorVersion) {
    uint8_t digest[16] = {};
    if (encrypted) {
        if (Session() && !Session()->HasPassword(password)) Session()->AddPassword(password);
        PrepareDigest(password, digest);
    }
    DataFile->SetTableParams(localeId, userMajorVersion, userMinorVersion,
                             initialAutoInc == -1 ? 0 : initialAutoInc, blobBlockSize, indexPageSize,
                             description.substr(0, 100), digest, encrypted);
}

// ---------------------------------------------------------------------------
// Checks and buffers

void TDataTable::CheckHeaders() {
    DataFile->CheckHeader();
    if (!IndexRecreated) IndexFile->CheckHeader();
    if (HasBlobFile()) BlobFile->CheckHeader();
}

void TDataTable::VerifyFiles(TCacheClient* cursor, bool repair, bool& blobOk, bool& indexOk, bool& dataOk) {
    dataOk = DataFile->VerifyRepair(cursor, repair);
    if (repair && HasBlobFile() && !BlobFile->IsOpen) {
        // The mended header counts BLOB fields the damaged one did not:
        // their file is opened, made anew when it is gone or empty (a
        // repair killed after making it: the journal cut it back to
        // nothing, it held no BLOB).
        std::error_code error;
        if (std::filesystem::file_size(BlobFile->FileName, error) == 0 && !error) {
            BlobFile->CreateFile();
        } else {
            try {
                BlobFile->Open();
            } catch (const EIsamEngineError& failure) {
                if (failure.ErrorCode() != ISAM_OSENOENT) throw;
                BlobFile->CreateFile();
            }
        }
    }
    indexOk = IndexFile->VerifyRepair(cursor, repair);
    // The block size first: the BLOB file is checked by it.
    blobOk = !HasBlobFile() ||
             (BlobFile->VerifyBlockSize(cursor, repair) & BlobFile->VerifyRepair(cursor, repair));
}

int TDataTable::GetRecord(TCacheClient* cursor, int32_t n, TRecord*& record, int direction, bool readAhead) {
    TBuffer* b = nullptr;
    int result = DataFile->GetBuffer(cursor, 0, b, direction, readAhead, n);
    record = static_cast<TRecord*>(b);
    return result;
}

int TDataTable::GetPage(TCacheClient* cursor, int32_t index, int32_t page, TPage*& result) {
    TBuffer* b = nullptr;
    int r = IndexFile->GetBuffer(cursor, index, b, TBufferedFile::dirNone, false, page);
    result = static_cast<TPage*>(b);
    return r;
}

int TDataTable::GetBlock(TCacheClient* cursor, int32_t n, TBlock*& block, bool readAhead) {
    TBuffer* b = nullptr;
    int r = BlobFile->GetBuffer(cursor, 0, b, readAhead ? TBufferedFile::dirForward : TBufferedFile::dirNone,
                                readAhead, n);
    block = static_cast<TBlock*>(b);
    return r;
}

// ---------------------------------------------------------------------------

void InstallDataTableFactory() {
    SetTableFactory([](TDataDirectory& database, const std::string&) -> std::unique_ptr<TDirectoryTable> {
        return std::make_unique<TDataTable>(&database);
    });
}

int32_t TDataTable::NextAutoIncValue() {
    int32_t next = GetLastAutoIncValue() + 1;
    SetLastAutoIncValue(next);
    return next;
}

// ---------------------------------------------------------------------------
// Index file backup

namespace {

std::string IndexBackupName(TDataDirectory* target, const std::string& tableName) {
    return (target ? target->Path : std::string()) + tableName + Engine().TableIndexBackupExtension;
}

}  // namespace

// ---------------------------------------------------------------------------
// What a backup reads

void TDataTable::BeginFileCopy() {
    WriteChanges(false, false, false, false, true);
    // Under the database's transaction lock the slot already counts as held
    // and no other process writes; the headers are read again all the same.
    copyReadLocked_ = LockSlot && !TableLocked && LockSlot->ReadLock();
    if (LockSlot) ReloadIfChanged();
}

void TDataTable::EndFileCopy() {
    if (!copyReadLocked_) return;
    copyReadLocked_ = false;
    LockSlot->ReadUnlock();
}

TBufferedFile* TDataTable::GetTableFile(int part) {
    switch (part) {
    case 0: return DataFile.get();
    case 1: return IndexFile.get();
    case 2: return HasBlobFile() ? BlobFile.get() : nullptr;
    default: return nullptr;
    }
}

void TDataTable::BackupIndexFile(TDataDirectory* target) {
    WriteChanges(false, false, false, false, false);
    IndexFile->CopyToFile(IndexBackupName(target, TableName), 0, 0, nullptr, nullptr);
}

void TDataTable::RestoreIndexFile(TDataDirectory* target, bool skipCopy, bool deleteBackup) {
    TEngineFile backup;
    backup.FileName = IndexBackupName(target, TableName);
    backup.IsMemory = target && target->IsMemory();
    if (!skipCopy) {
        IndexFile->CopyFromFile(backup.FileName, nullptr, 0, nullptr);
        // The cached header, definitions and pages are those of the file
        // just replaced.
        IndexFile->DropAllBuffers();
        IndexFile->ReadHeader();
        IndexFile->ReadIndexDefs();
    }
    if (deleteBackup) {
        if (backup.Exists()) backup.Delete();
    } else if (target != Database && backup.Exists()) {
        TEngineFile kept;
        kept.FileName = IndexBackupName(Database, TableName);
        kept.IsMemory = backup.IsMemory;
        if (kept.Exists()) kept.Delete();
        MoveEngineFile(backup.FileName, kept.FileName, backup.IsMemory);
    }
}

namespace {
// Databases make TDataTable objects as soon as the table layer is part of
// the program.
const bool kFactoryInstalled = (InstallDataTableFactory(), true);
}  // namespace
