/*
 * Keeps the tables, cursors and statements of one database and runs transactions over all its
 * tables as a unit. Tables holds one object per name, shared by its openers; an object stays
 * registered while it is open or in a transaction, and closing it mid-transaction leaves it for
 * Commit or Rollback to clear away. A transaction takes the lock file's transaction lock first and
 * gives it up last, with a commit lock held around the writing. Remote databases have no Locks,
 * and there a transaction call goes to the server unless it is marked local.
 */
#include "dbengine/core/data_directory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/core/transaction_record.h"
#include "dbengine/core/utils.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/os/system.h"

namespace {

// Being local to the function, the object exists at first use, even if a factory is set while
// other static objects are still being built.
TTableFactory& Factory() {
    static TTableFactory factory;
    return factory;
}

// Without an engine the usual extension is used, so file names can still be formed.
const std::string& DataExtension() {
    static const std::string fallback = ".dat";
    TDataEngine* e = DataEngine();
    return e ? e->TableDataExtension : fallback;
}

bool SameTableName(const std::string& a, const std::string& b) { return SameText(Trim(a), Trim(b)); }

}  // namespace

void SetTableFactory(TTableFactory factory) { Factory() = std::move(factory); }

TDataDirectory::TDataDirectory(TDataSession* session, const std::string& path, const std::string& name)
    : Session(session), Name(name.substr(0, 60)), Path(path) {
    // Locks stays null for a remote database, and the transaction methods test for that.
    if (IsRemote()) return;  // the server keeps the database's locks
    Locks = std::make_unique<TDataDirectoryLocks>(this);
    Locks->Open();
    // Unusable is read after Open, and a database whose locks cannot be used becomes read-only: it
    // creates, renames and deletes no tables and starts no transaction.
    ReadOnly = Locks->Unusable;
}

TDataDirectory::~TDataDirectory() {
    // An open transaction is undone while tables and locks still exist. Its errors are swallowed
    // because a destructor must not throw.
    if (InTransaction) {
        try {
            Rollback();
        } catch (...) {}
    }
    // Members unregister themselves as they go: take the lists first.
    std::vector<TDirectoryMember*> statements, cursors;
    statements.swap(Statements);
    cursors.swap(Cursors);
    for (TDirectoryMember* s : statements) delete s;
    for (TDirectoryMember* c : cursors) delete c;
    Tables.clear();
    Locks.reset();
}

void TDataDirectory::Fail(uint16_t code, const std::string& table) const {
    TErrorContext context;
    context.DatabaseName = GetNameOrPath();
    context.TableName = table;
    RaiseEngineError(code, context);
}

std::string TDataDirectory::GetNameOrPath() const {
    if (Session && Session->IsServerSession()) return Name;
    return ExcludeTrailingPathDelimiter(Path);
}

bool TDataDirectory::IsMemory() const { return SameText(Name, "Memory"); }

bool TDataDirectory::IsRemote() const { return Session && Session->Remote; }

void TDataDirectory::AddCursor(TDirectoryMember* cursor) { Cursors.push_back(cursor); }

// A cursor that is not listed is ignored. The destructor relies on this: it empties the lists
// before deleting the members.
void TDataDirectory::RemoveCursor(TDirectoryMember* cursor) {
    auto it = std::find(Cursors.begin(), Cursors.end(), cursor);
    if (it != Cursors.end()) Cursors.erase(it);
}

void TDataDirectory::AddStatement(TDirectoryMember* statement) { Statements.push_back(statement); }

void TDataDirectory::RemoveStatement(TDirectoryMember* statement) {
    auto it = std::find(Statements.begin(), Statements.end(), statement);
    if (it != Statements.end()) Statements.erase(it);
}

void TDataDirectory::SetProgressHook(void* userData, TDirectoryProgressHook hook) {
    progressData_ = userData;
    progressHook_ = hook;
}

void TDataDirectory::SetLogHook(void* userData, TDirectoryLogHook hook) {
    logData_ = userData;
    logHook_ = hook;
}

void TDataDirectory::BindToServerThread(void* thread) {
    // Only the progress hook's data is replaced by the thread; the log hook keeps the data it was
    // set with.
    if (progressHook_) progressData_ = thread;
    for (TDirectoryMember* c : Cursors) c->BindToServerThread(thread);
    for (TDirectoryMember* s : Statements) s->BindToServerThread(thread);
}

// Reports only the three table file kinds: with ".dat" as the data extension, "orders.dat" is
// shown as "orders (data)". Any other extension is passed over in silence.
void TDataDirectory::DoProgress(const std::string& fileName, int percent) {
    if (!progressHook_) return;
    TDataEngine* e = DataEngine();
    if (!e) return;
    std::string ext = ExtractFileExt(fileName);
    std::string kind;
    if (SameText(ext, e->TableDataExtension))
        kind = " (data)";
    else if (SameText(ext, e->TableIndexExtension))
        kind = " (indexes)";
    else if (SameText(ext, e->TableBlobExtension))
        kind = " (BLOBs)";
    else
        return;
    progressHook_(progressData_, this, ChangeFileExt(ExtractFileName(fileName), "") + kind, percent);
}

void TDataDirectory::DoLog(const std::string& text) {
    if (logHook_) logHook_(logData_, this, text);
}

int TDataDirectory::GetProgressPercentStep() const {
    return Session ? Session->GetProgressPercentStep() : 100;
}

// ---------------------------------------------------------------------------
// Tables

std::string TDataDirectory::DataFileName(const std::string& tableName) const {
    // "orders" and "orders.dat" both give the file orders.dat, while "orders.old" becomes
    // "orders.old.dat". Path is put in front as it stands, so it has to end with a delimiter.
    std::string name = Trim(tableName);
    if (!SameText(ExtractFileExt(name), DataExtension())) name += DataExtension();
    return Path + name;
}

void TDataDirectory::ListTableFiles(std::vector<std::string>& list) {
    EngineFiles().GetFileNames(IsMemory(), Path + "*" + DataExtension(), list, false);
}

void TDataDirectory::GetTableNames(std::vector<std::string>& list) {
    if (IsRemote()) return RemoteGetTableNames(list);
    ListTableFiles(list);
}

TDirectoryTable* TDataDirectory::FindTable(const std::string& name) const {
    for (auto& t : Tables)
        if (SameTableName(t->TableName, name)) return t.get();
    return nullptr;
}

// Looks for the object itself, not its name; Tables.size() means it is not registered.
size_t TDataDirectory::IndexOf(const TDirectoryTable* table) const {
    for (size_t i = 0; i < Tables.size(); ++i)
        if (Tables[i].get() == table) return i;
    return Tables.size();
}

// The new object is not registered in Tables. The caller adds it once its work has succeeded, or
// lets it go.
std::unique_ptr<TDirectoryTable> TDataDirectory::MakeTable(const std::string& name) {
    if (!Factory()) Fail(ISAM_OSUNKNOWN, name);
    std::unique_ptr<TDirectoryTable> table = Factory()(*this, name);
    table->TableName = name;
    return table;
}

TDirectoryTable* TDataDirectory::CreateTable(const std::string& name, bool temporaryTable,
                                             const TCreateFilesCall& createFiles) {
    if (ReadOnly) Fail(ISAM_OSEACCES, name);
    TDirectoryTable* table = FindTable(name);
    std::unique_ptr<TDirectoryTable> made;
    if (table) {
        // A registered object may be reused only when nobody has it open and no transaction holds
        // it.
        if (table->OpenCount > 0 || table->InTransaction) Fail(ISAM_OSEACCES, name);
    } else {
        made = MakeTable(name);
        table = made.get();
    }
    table->Exclusive = true;
    table->TemporaryTable = temporaryTable;
    if (createFiles) createFiles(*table);
    // Registered only after the files were made: if createFiles throws, the new object is
    // destroyed and Tables is unchanged.
    if (made) Tables.push_back(std::move(made));
    return table;
}

TDirectoryTable* TDataDirectory::OpenTable(const std::string& name, bool exclusive, bool sqlSource,
                                           bool sqlResult, bool temporaryTable) {
    TDirectoryTable* table = FindTable(name);
    if (table) {
        if (table->OpenCount > 0 || table->InTransaction) {
            // Sharing needs both sides to agree: an open table refuses a newcomer if either the
            // present or the new opening is exclusive.
            if (table->OpenCount > 0 && (table->Exclusive || exclusive)) Fail(ISAM_OSEACCES, name);
        } else {
            table->Exclusive = exclusive;
            table->TemporaryTable = temporaryTable;
        }
        table->Open();
        // Counted when the two flags are equal, both set or both clear. CloseTable releases under
        // the same test, so an opener should close with the flags it opened with.
        if (sqlSource == sqlResult) table->AddUseCount();
        return table;
    }
    std::unique_ptr<TDirectoryTable> made = MakeTable(name);
    made->Exclusive = exclusive;
    made->TemporaryTable = temporaryTable;
    made->ReadOnly = ReadOnly;
    made->Open();
    try {
        if (sqlSource == sqlResult) made->AddUseCount();
        // A table first opened during a transaction joins it at once, so that Commit and Rollback
        // cover it too.
        if (InTransaction) made->StartTransaction();
    } catch (...) {
        // The table was opened but is not yet registered, so it is closed here; a second error is
        // dropped in favour of the first.
        try {
            made->Close(true);
        } catch (...) {}
        throw;
    }
    Tables.push_back(std::move(made));
    return Tables.back().get();
}

void TDataDirectory::CloseTable(TDirectoryTable*& table, bool allowDiscard, bool sqlSource, bool sqlResult) {
    size_t at = IndexOf(table);
    if (at == Tables.size()) Fail(ISAM_OSENOENT, table ? table->TableName : std::string());
    TDirectoryTable* t = Tables[at].get();
    // The caller's pointer is cleared before closing, so it is null even if Close throws; t
    // carries on from here.
    table = nullptr;
    if (t->OpenCount > 0) t->Close(allowDiscard);
    // The object goes only when its last opening is closed and no transaction holds it. Otherwise
    // it stays registered, and only the use count is released.
    if (t->OpenCount <= 0 && !t->InTransaction)
        Tables.erase(Tables.begin() + at);
    else if (sqlSource == sqlResult)
        t->ReleaseUseCount();
}

// Common check for renaming and deleting: raises if the database is read-only or the table is
// open. Null means the table is not registered, and the callers then work through a temporary
// object.
TDirectoryTable* TDataDirectory::ClosedTable(const std::string& name) {
    if (ReadOnly) Fail(ISAM_OSEACCES, name);
    TDirectoryTable* table = FindTable(name);
    if (table && table->OpenCount > 0) Fail(ISAM_OSEACCES, name);
    return table;
}

void TDataDirectory::RenameTable(const std::string& name, TDataDirectory* target, bool toBackup,
                                 const std::string& newName) {
    TDirectoryTable* table = ClosedTable(name);
    // A table of the new name stays as it is: nothing is moved.
    if (!toBackup && (target ? target : this)->TableExists(newName)) Fail(ISAM_TABLEEXISTS, newName);
    if (table) {
        table->RenameFiles(target, toBackup, newName);
        return;
    }
    std::unique_ptr<TDirectoryTable> temp = MakeTable(name);
    temp->RenameFiles(target, toBackup, newName);
}

void TDataDirectory::DeleteTable(const std::string& name) {
    if (TDirectoryTable* table = ClosedTable(name)) {
        // The files go first: if that fails, the table stays registered.
        table->DeleteFiles();
        Tables.erase(Tables.begin() + IndexOf(table));
        return;
    }
    std::unique_ptr<TDirectoryTable> temp = MakeTable(name);
    temp->DeleteFiles();
}

bool TDataDirectory::TableExists(const std::string& name) {
    if (IsRemote()) return RemoteTableExists(name);
    // An open table counts as existing without a look at the disk; a registered but closed one
    // still has to show its file.
    if (TDirectoryTable* t = FindTable(name); t && t->OpenCount > 0) return true;
    if (EngineFiles().FileExists(DataFileName(name), IsMemory())) return true;
    // A rebuilt table's swap that a cut stopped between its files: the
    // table's next opener finishes it (dbengine/tables/table_placement.h).
    return !IsMemory() && EngineFiles().FileExists(
                              StripFileExt(DataFileName(name), DataExtension()) + TableSwapExtension, false);
}

std::string TDataDirectory::MakeUniqueTableName() {
    // The id is widened before llabs because the lowest 32-bit value has no positive 32-bit
    // counterpart. Only five digits are kept, so 123456 gives 123450.dat, 123451.dat and so on.
    // Threads may share a prefix; the existence check moves on to a free number.
    std::string prefix =
        std::to_string(std::llabs(static_cast<long long>(static_cast<int32_t>(CurrentThreadId()))))
            .substr(0, 5);
    for (int n = 0;; ++n) {
        std::string name = prefix + std::to_string(n) + DataExtension();
        if (!TableExists(name)) return name;
    }
}

void TDataDirectory::CloseUnusedTables() {
    // Counting down keeps the lower indexes valid when an entry is erased, and i is checked again
    // in case the list has shrunk further.
    for (size_t i = Tables.size(); i-- > 0;) {
        if (i >= Tables.size() || Tables[i]->OpenCount != 0) continue;
        TDirectoryTable* t = Tables[i].get();
        CloseTable(t, true, false, false);
    }
}

// ---------------------------------------------------------------------------
// Transactions

void TDataDirectory::RollbackTables() {
    for (size_t i = Tables.size(); i-- > 0;)
        if (Tables[i]->InTransaction) Tables[i]->Rollback();
}

// Makes the commit of several tables one step. A record naming their journals is written first,
// then each part commits under the record's id. Removing the record divides the outcomes: an error
// up to and including the removal sends the parts back, and after it they are settled as
// committed.
void TDataDirectory::CommitTogether(bool forceFlush, bool endTransaction) {
    std::vector<TDirectoryTable*> parts;
    std::vector<std::string> journals;
    for (size_t i = Tables.size(); i-- > 0;) {
        if (!Tables[i]->InTransaction) continue;
        std::string journal = Tables[i]->CommitJournal();
        // A table without a journal takes no part here and is left to the ordinary commit that
        // follows in Commit.
        if (journal.empty()) continue;
        parts.push_back(Tables[i].get());
        journals.push_back(std::move(journal));
    }
    // One table's journal keeps its commit whole by itself. (The record
    // lives beside the journals: all of them in one folder.)
    if (parts.size() < 2) return;
    const std::string folder = TTransactionRecord::FolderOf(journals[0]);
    for (const std::string& journal : journals)
        if (TTransactionRecord::FolderOf(journal) != folder) return;
    const bool sync = forceFlush || (Session && Session->ForceBufferFlush);
    const TTransactionRecord record = TTransactionRecord::Write(folder, journals, sync);
    size_t written = 0;
    try {
        for (; written < parts.size(); ++written)
            parts[written]->CommitPart(record.Id, forceFlush, endTransaction);
        record.Remove(sync);
    } catch (...) {
        // Every part goes back (the failed one put itself back); the
        // record goes only when all of them did.
        bool undone = true;
        // The count takes in the part that failed: if the second of three throws, written is 1 and
        // parts 0 and 1 are settled. If removing the record throws, written is 3 and the limit
        // keeps to all three.
        for (size_t i = 0; i < std::min(written + 1, parts.size()); ++i) {
            // Each part has its own try, so one that cannot be put back does not keep the others
            // from it.
            try {
                parts[i]->SettlePart(false);
            } catch (...) { undone = false; }
        }
        if (undone) {
            try {
                record.Remove(false);
            } catch (...) {}
        }
        throw;
    }
    for (TDirectoryTable* part : parts) part->SettlePart(true);
    // Records of commits that died before any of their journals named
    // them, or whose removal failed (no commit is under way beside this
    // one). One that a journal holding a write-back may name stays: a
    // replay of that journal removes it. (A journal between write-backs is
    // empty or starts with a zero byte.)
    for (uint64_t stale : TTransactionRecord::List(folder))
        TTransactionRecord::RemoveIfSettled(folder, stale, [](const std::string& journal) {
            // A journal that is empty or cannot be read gives false, as does one starting with
            // zero.
            std::ifstream in(journal, std::ios::binary);
            char first = 0;
            return in.get(first) && first != 0;
        });
}

void TDataDirectory::StartTransaction(bool localOnly) {
    if (ReadOnly || InTransaction) return;
    if (IsRemote() && !localOnly) return RemoteTransaction(110, false);
    // A remote database only follows the server's transaction: the server
    // holds its locks and writes its tables.
    if (Locks) Locks->TransLock();
    try {
        for (auto& t : Tables) t->StartTransaction();
    } catch (...) {
        try {
            RollbackTables();
        } catch (...) {}
        try {
            if (Locks) Locks->TransUnlock();
        } catch (...) {}
        InTransaction = false;
        throw;
    }
    InTransaction = true;
}

void TDataDirectory::Commit(bool forceFlush, bool endTransaction, bool localOnly) {
    if (ReadOnly || !InTransaction) return;
    if (IsRemote() && !localOnly) return RemoteTransaction(120, forceFlush);
    if (!Locks) {  // remote: the server has committed
        for (size_t i = Tables.size(); i-- > 0;) Tables[i]->Commit(forceFlush, endTransaction);
        if (endTransaction) InTransaction = false;
        return;
    }
    Locks->CommitLock();
    try {
        CommitTogether(forceFlush, endTransaction);
        // Runs over every table, including those that had no part in the joint commit.
        for (size_t i = Tables.size(); i-- > 0;) Tables[i]->Commit(forceFlush, endTransaction);
    } catch (...) {
        // Only the commit lock is released. The transaction and its lock remain, so the caller can
        // still roll back.
        try {
            Locks->CommitUnlock();
        } catch (...) {}
        throw;
    }
    Locks->CommitUnlock();
    // Without endTransaction the changes are written but the transaction goes on, with its lock
    // held.
    if (endTransaction) {
        Locks->TransUnlock();
        InTransaction = false;
        // Tables closed during the transaction were kept for it and can go now.
        CloseUnusedTables();
    }
}

void TDataDirectory::Rollback(bool localOnly) {
    if (ReadOnly || !InTransaction) return;
    if (IsRemote() && !localOnly) return RemoteTransaction(130, false);
    // The error is held back until the lock is released and the unused tables are gone; thrown at
    // once, it would leave the transaction lock held.
    std::exception_ptr error;
    try {
        RollbackTables();
    } catch (...) { error = std::current_exception(); }
    InTransaction = false;
    if (Locks) Locks->TransUnlock();
    CloseUnusedTables();
    if (error) std::rethrow_exception(error);
}
