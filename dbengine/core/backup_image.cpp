/*
 * Writes the tables of a database into one backup file and puts them back from it. Backup writes a
 * header and then, for each table, a section of two or three file images; GetBackupInfo reads the
 * header alone, and Restore walks the sections in order. Small scope classes hold the locks, the
 * backup file, the open table and the half-restored files, so an exception undoes the work before
 * the outer catch logs it and returns false. The order in which those objects are declared is
 * therefore part of the logic. Restore first writes every wanted table under temporary names, then
 * swaps them in, syncs the folder and only then drops the old files.
 */
#include "dbengine/core/backup_image.h"

#include <cstring>
#include <exception>
#include <memory>

#include "dbengine/core/buffered_file.h"
#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/core/md5.h"
#include "platform/base/date_time.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/os/file_layer.h"
#include "platform/os/system.h"

namespace {

// The one error for contents that break the format once the digest has been accepted, such as a
// negative size or a file name with a folder in it.
[[noreturn]] void Invalid() { RaiseEngineError(ISAM_BADBACKUPSIG); }

// T fixes the number of bytes in the file, so callers spell it out: WriteValue<int32_t> of 3
// writes 03 00 00 00. Changing a caller's type changes the file format.
template <typename T>
void WriteValue(TEngineFile& file, T value) {
    uint8_t bytes[sizeof(T)];
    StoreLE<T>(bytes, value);
    file.Write(bytes, sizeof(T));
}

template <typename T>
T ReadValue(TEngineFile& file) {
    uint8_t bytes[sizeof(T)];
    file.Read(bytes, sizeof(T));
    return LoadLE<T>(bytes);
}

// The bits are copied, not converted, so ReadDouble gives back exactly the same value. memcpy is
// used because reading a double through an integer pointer is undefined behaviour.
void WriteDouble(TEngineFile& file, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteValue<uint64_t>(file, bits);
}

double ReadDouble(TEngineFile& file) {
    uint64_t bits = ReadValue<uint64_t>(file);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Bytes of the file after its position.
int64_t Remaining(TEngineFile& file) {
    // A seek by 0 from the current position moves nothing and returns where the file stands.
    int64_t at = file.Seek(1, 0);
    int64_t size = file.GetSize();
    return size > at ? size - at : 0;
}

std::string NowText() { return DateTimeToStr(LocalNow()); }

// The extensions of a table's three files.
struct TTableExtensions {
    // These defaults hold only when there is no engine; otherwise its configured extensions
    // replace them when the object is built.
    std::string Data = ".dat", Index = ".idx", Blob = ".blb";
    TTableExtensions() {
        if (TDataEngine* e = DataEngine()) {
            Data = e->TableDataExtension;
            Index = e->TableIndexExtension;
            Blob = e->TableBlobExtension;
        }
    }
    // Part numbers are 0 data, 1 index, 2 BLOB throughout: here, in GetTableFile, in the log texts
    // and in the order of the images in a section.
    const std::string& Of(int part) const { return part == 0 ? Data : part == 1 ? Index : Blob; }
};

// The table a file name of a section names: a plain name (no folder, no
// "..", no control characters) with the part's extension; 11315 otherwise.
std::string StemOf(const std::string& fileName, const std::string& extension) {
    // The name is later joined to the database path, so it must not be able to lead out of that
    // folder. With extension ".dat", "orders.dat" gives 10 - 4 = 6 characters, "orders", while
    // ".dat" alone is refused because no stem would be left.
    if (fileName.size() <= extension.size() || fileName.find("..") != std::string::npos) Invalid();
    for (unsigned char c : fileName)
        if (c < 32 || c == '/' || c == '\\' || c == ':') Invalid();
    if (!SameText(ExtractFileExt(fileName), extension)) Invalid();
    std::string stem = fileName.substr(0, fileName.size() - extension.size());
    if (Trim(stem).empty()) Invalid();
    return stem;
}

// Where a copy reports its progress: the database, under the table file's
// own name (a restore writes under a temporary one).
struct TProgressTarget {
    TDataDirectory* Database;
    std::string FileName;
};

// Matches the callback the copy routines expect. The name they pass is ignored in favour of the
// one in the target, which must outlive the copy.
void ReportProgress(void* userData, const std::string&, int percent) {
    auto* target = static_cast<TProgressTarget*>(userData);
    target->Database->DoProgress(target->FileName, percent);
}

// The spaces belong to the log line: the text goes between the table name and the size, as in
// "Backing up table orders (data) 512 bytes".
const char* const BackupPartText[] = {" (data) ", " (index) ", " (BLOBs) "};
const char* const RestorePartText[] = {" (data) ", " (indexes) ", " (BLOBs) "};

// One file of a table being restored: written under a temporary name, then
// swapped in for the table's own file, whose old version waits under a
// second temporary name until every file of the table is in place.
struct TRestoredFile {
    std::string Target;
    std::string Temporary;
    std::string Displaced;
    // True only while the new file stands under Target; Discard relies on it to know whether that
    // file must first be moved out of the way.
    bool Placed = false;
};

// Carries one table through a restore: CheckNotInUse, then Write for each file, SwapIn, and
// Settle. Destroying it before Settle runs Discard, which is how an exception anywhere in between
// brings the old table back. It is not copyable, since two owners would undo the same renames
// twice.
class TRestoredTable {
public:
    TRestoredTable(TDataDirectory& database, std::string stem)
        : database_(database), stem_(std::move(stem)) {}
    ~TRestoredTable() { Discard(); }
    TRestoredTable(const TRestoredTable&) = delete;
    TRestoredTable& operator=(const TRestoredTable&) = delete;

    // Refuses a table that this or another process has open (10031).
    void CheckNotInUse() {
        // This process's own open tables are found in the directory; the exclusive opens below
        // find files held elsewhere.
        TDirectoryTable* open = database_.FindTable(stem_);
        if (open && open->OpenCount > 0) Fail(ISAM_TABLEOPEN);
        TTableExtensions ext;
        for (int part = 0; part < 3; ++part) {
            TEngineFile probe;
            probe.FileName = database_.Path + stem_ + ext.Of(part);
            probe.IsMemory = database_.IsMemory();
            // A missing file is no obstacle: the table may be new to this database.
            if (!probe.Exists()) continue;
            probe.Exclusive = true;
            try {
                probe.Open();
            } catch (const EIsamEngineError& e) {
                // Denied access to an exclusive open is reported as a table in use; other errors
                // pass through unchanged.
                if (e.ErrorCode() == ISAM_OSEACCES) Fail(ISAM_TABLEOPEN);
                throw;
            }
            probe.Close();
        }
    }

    // Writes one file from the image at the backup file's position.
    void Write(TEngineFile& backup, const std::string& fileName, int64_t size) {
        // The backup file must stand at the start of the image. size is the length of the expanded
        // file, not of the bytes the image takes up in the backup.
        TRestoredFile file;
        file.Target = database_.Path + fileName;
        TEngineFile out;
        out.IsMemory = database_.IsMemory();
        // The temporary file is made in the database folder itself, so that SwapIn only has to
        // rename it and no data is copied at that point.
        out.FileName = EngineFiles().MakeUniqueFileName(database_.Path, ".rst", out.IsMemory);
        file.Temporary = out.FileName;
        files_.push_back(file);  // a create that fails half-way may leave the file
        out.CreateFile();
        TProgressTarget target{&database_, file.Target};
        try {
            out.CopyFromStream(backup, &target, database_.GetProgressPercentStep(), ReportProgress, size);
            // On the disk before it takes the table file's name.
            if (!out.IsMemory) out.Flush();
            out.Close();
        } catch (...) {
            // A second failure while closing is swallowed, so that the throw below passes on the
            // error that stopped the copy.
            try {
                out.Close();
            } catch (...) {}
            throw;
        }
    }

    // Puts every written file in its place. Until Settle, the destructor
    // takes them out again and puts the old files back.
    void SwapIn() {
        const bool memory = database_.IsMemory();
        for (TRestoredFile& f : files_) {
            if (EngineFiles().FileExists(f.Target, memory)) {
                // Displaced is recorded before the new file moves in. If the second rename fails,
                // Placed is still false and Discard only has to rename the old file back to Target
                // and delete the temporary one.
                f.Displaced = EngineFiles().MakeUniqueFileName(database_.Path, ".rso", memory);
                Check(EngineFiles().RenameFile(f.Target, memory, f.Displaced));
            }
            Check(EngineFiles().RenameFile(f.Temporary, memory, f.Target));
            f.Placed = true;
        }
    }
    // Deletes the old files: the new ones stay.
    void Settle() noexcept {
        // Clearing the list is what makes the swap final, because the destructor then finds
        // nothing to undo. The results of the deletes are ignored: the new files are already in
        // place.
        for (TRestoredFile& f : files_)
            if (!f.Displaced.empty()) EngineFiles().DeleteFile(f.Displaced, database_.IsMemory());
        files_.clear();
    }
    const std::string& Stem() const { return stem_; }

private:
    [[noreturn]] void Fail(uint16_t code) const {
        TErrorContext context;
        context.DatabaseName = database_.GetNameOrPath();
        context.TableName = stem_;
        RaiseEngineError(code, context);
    }
    // The file calls return a negative error number on failure, so -9217 is raised as error 9217
    // with the database and table names attached.
    void Check(int32_t result) const {
        if (result < 0) {
            TErrorContext context;
            context.DatabaseName = database_.GetNameOrPath();
            context.TableName = stem_;
            RaiseEngineError(uint16_t(-result), context);
        }
    }
    // Undoes what has not been settled: new files out, old files back. Each
    // step is tried a second time when the first attempt fails.
    void Discard() noexcept {
        // Runs from the destructor, possibly during an exception, and so must not throw. It covers
        // each stage: a file only written is deleted, a file whose old version was moved aside
        // gets it back, and a placed file is first renamed back to its temporary name.
        const bool memory = database_.IsMemory();
        // The second call is made only when the first returns a negative result.
        auto twice = [](auto step) { return step() >= 0 || step() >= 0; };
        // Goes backwards, so the last rename made is the first one undone.
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
            if (it->Placed &&
                !twice([&] { return EngineFiles().RenameFile(it->Target, memory, it->Temporary); }))
                continue;  // the new file stays where it is; the old one is kept aside
            if (!it->Displaced.empty())
                twice([&] { return EngineFiles().RenameFile(it->Displaced, memory, it->Target); });
            twice([&] { return EngineFiles().DeleteFile(it->Temporary, memory); });
        }
        files_.clear();
    }

    TDataDirectory& database_;
    std::string stem_;
    std::vector<TRestoredFile> files_;
};

// A backup file opened or created by one run, closed (and when asked
// deleted) whatever happens.
class TBackupFileHandle {
public:
    explicit TBackupFileHandle(const std::string& name) {
        File.FileName = name;
        File.IsMemory = false;
    }
    ~TBackupFileHandle() {
        try {
            if (File.IsOpen) File.Close();
            if (deleteOnClose_) File.Delete();
        } catch (...) {}
    }
    TBackupFileHandle(const TBackupFileHandle&) = delete;
    TBackupFileHandle& operator=(const TBackupFileHandle&) = delete;

    void Create() {
        File.CreateFile();
        // Set only after CreateFile has returned, so a create that fails does not make the
        // destructor delete whatever bears that name. Files opened for reading never get the flag.
        deleteOnClose_ = true;
    }
    void OpenForReading() {
        File.ReadOnly = true;
        File.Open();
    }
    // Called once the backup is flushed and closed; until then the destructor removes the file as
    // incomplete.
    void Keep() { deleteOnClose_ = false; }

    TEngineFile File;

private:
    bool deleteOnClose_ = false;
};

// Holds the transaction lock (and for a restore the commit lock) of a
// database for a scope; nothing when the database has no usable lock file.
class TDatabaseLocks {
public:
    TDatabaseLocks(TDataDirectory& database, bool commit) : database_(database) {
        // Without a usable lock file both flags stay false and the destructor releases nothing.
        if (!database_.Locks || database_.Locks->Unusable) return;
        database_.Locks->TransLock();
        trans_ = true;
        if (commit) {
            database_.Locks->CommitLock();
            commit_ = true;
        }
    }
    // Releases in the reverse order of taking. Each unlock has its own try, so a failing commit
    // unlock does not stop the transaction unlock.
    ~TDatabaseLocks() {
        try {
            if (commit_) database_.Locks->CommitUnlock();
        } catch (...) {}
        try {
            if (trans_) database_.Locks->TransUnlock();
        } catch (...) {}
    }
    TDatabaseLocks(const TDatabaseLocks&) = delete;
    TDatabaseLocks& operator=(const TDatabaseLocks&) = delete;

private:
    TDataDirectory& database_;
    bool trans_ = false;
    bool commit_ = false;
};

// An open table of a backup, closed whatever happens.
class TOpenTableScope {
public:
    TOpenTableScope(TDataDirectory& database, const std::string& name) : database_(database) {
        Table = database_.OpenTable(name, false, false, false, false);
        try {
            Table->BeginFileCopy();
            copying_ = true;
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the table
            // opened above has to be closed here. copying_ is still false, and EndFileCopy is
            // therefore skipped.
            Close();
            throw;
        }
    }
    ~TOpenTableScope() { Close(); }
    TOpenTableScope(const TOpenTableScope&) = delete;
    TOpenTableScope& operator=(const TOpenTableScope&) = delete;

    // May be called twice: Backup closes the table itself before logging its completion, and the
    // destructor then finds Table null.
    void Close() noexcept {
        if (!Table) return;
        try {
            if (copying_) Table->EndFileCopy();
        } catch (...) {}
        copying_ = false;
        try {
            database_.CloseTable(Table, false, false, false);
        } catch (...) {}
        Table = nullptr;
    }

    TDirectoryTable* Table = nullptr;

private:
    TDataDirectory& database_;
    bool copying_ = false;
};

// Rethrowing is the way to reach the object behind an exception_ptr. Exceptions not derived from
// std::exception get the fixed text.
std::string MessageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) { return e.what(); } catch (...) {
    }
    return "An unknown error occurred";
}

}  // namespace

// ---------------------------------------------------------------------------
// Items

void WriteBackupString(TEngineFile& file, const std::string& text) {
    // The length takes one byte, so longer text is cut: 300 characters are stored as the first
    // 255.
    const uint8_t n = uint8_t(std::min<size_t>(text.size(), 255));
    file.Write(&n, 1);
    if (n > 0) file.Write(text.data(), n);
}

std::string ReadBackupString(TEngineFile& file) {
    uint8_t n = 0;
    file.Read(&n, 1);
    std::string text(n, '\0');
    if (n > 0) file.Read(text.data(), n);
    return text;
}

// The order and widths here must match ReadBackupHeader step by step, as the file holds no field
// tags.
void WriteBackupHeader(TEngineFile& file, const TBackupHeader& header) {
    file.Write(header.Digest.data(), 16);
    WriteValue<int64_t>(file, header.Version);
    WriteDouble(file, header.DateTime);
    WriteBackupString(file, header.Description);
    WriteValue<int32_t>(file, int32_t(header.TableNames.size()));
    for (const std::string& name : header.TableNames) WriteBackupString(file, name);
}

TBackupHeader ReadBackupHeader(TEngineFile& file, const std::string& databaseName) {
    TBackupHeader header;
    uint8_t digest[16] = {};
    // The short read is allowed and its count checked, so a file of fewer than 16 bytes is
    // reported as a bad signature and not as a read error.
    const bool whole = file.Read(digest, 16, true) == 16;
    TDataEngine* e = DataEngine();
    uint8_t fallback[16];
    MD5OfString("UJXJPF_ZSV", fallback);
    // With an engine, it decides which digests it accepts; without one, only the digest of the
    // fixed text above passes.
    const bool accepted =
        whole && (e ? e->IsAcceptedSignatureDigest(digest) : std::memcmp(digest, fallback, 16) == 0);
    if (!accepted) {
        TErrorContext context;
        context.DatabaseName = databaseName;
        context.TableName = file.FileName;
        RaiseEngineError(ISAM_BADSIGNATURE, context);
    }
    std::memcpy(header.Digest.data(), digest, 16);
    header.Version = ReadValue<int64_t>(file);
    header.DateTime = ReadDouble(file);
    header.Description = ReadBackupString(file);
    const int32_t count = ReadValue<int32_t>(file);
    // Each name takes at least its length byte, so a count above the bytes left cannot be true.
    // Checking first keeps a damaged count from reserving a huge vector.
    if (count < 0 || count > Remaining(file)) Invalid();
    header.TableNames.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) header.TableNames.push_back(ReadBackupString(file));
    return header;
}

// ---------------------------------------------------------------------------
// Backup

bool TDataDirectory::Backup(const std::string& backupFileName, const std::string& description,
                            int compressionLevel, const std::vector<std::string>& tableNames,
                            bool sendProgress, bool sendLog) {
    // The remote call takes only whether to compress, so level 6 becomes true and 0 becomes false.
    if (IsRemote())
        return RemoteBackup(backupFileName, description, compressionLevel > 0, tableNames, sendProgress,
                            sendLog);
    const std::string database = GetNameOrPath();
    DoLog("Backup of database " + database + " started at " + NowText());
    try {
        if (compressionLevel < 0 || compressionLevel > 9) RaiseEngineError(ISAM_COMPRESS);
        if (InTransaction) {
            TErrorContext context;
            context.DatabaseName = database;
            context.TableName = tableNames.empty() ? std::string() : tableNames.front();
            RaiseEngineError(ISAM_INTRANS, context);
        }
        // Declared before the output file, so on any exit the file is closed, and deleted if
        // incomplete, before the lock is released.
        TDatabaseLocks locks(*this, false);
        TBackupFileHandle out(backupFileName);
        out.Create();
        DoLog("Backup file " + backupFileName + " created");
        TBackupHeader header;
        if (TDataEngine* e = DataEngine()) header.Digest = e->SignatureDigest();
        header.DateTime = LocalNow();
        header.Description = description;
        header.TableNames = tableNames;
        WriteBackupHeader(out.File, header);
        for (const std::string& name : tableNames) {
            TOpenTableScope open(*this, name);
            TBufferedFile* dataFile = open.Table->GetTableFile(0);
            // The data file supplies the name used for the section and the log, so a table without
            // one cannot be backed up.
            if (!dataFile) RaiseEngineError(ISAM_READERR);
            const std::string table = ChangeFileExt(ExtractFileName(dataFile->FileName), "");
            DoLog("Starting backup of table " + table);
            if (open.Table->InTransaction) {
                TErrorContext context;
                context.DatabaseName = database;
                context.TableName = table;
                RaiseEngineError(ISAM_INTRANS, context);
            }
            // A table without a BLOB file counts as having no BLOB fields. Restore reads this
            // number to know whether a third image follows.
            const int32_t blobFields = open.Table->GetTableFile(2) ? open.Table->GetBlobFieldCount() : 0;
            for (int part = 0; part < 3; ++part) {
                TBufferedFile* file = open.Table->GetTableFile(part);
                if (part == 2 && blobFields <= 0) break;
                if (!file) RaiseEngineError(ISAM_READERR);
                // Taken once and used both for the size field and for the copy, so the two agree.
                const int64_t size = file->GetEndOffset();
                WriteBackupString(out.File, ExtractFileName(file->FileName));
                if (part == 0) WriteValue<int32_t>(out.File, blobFields);
                WriteValue<int64_t>(out.File, size);
                DoLog("Backing up table " + table + BackupPartText[part] + std::to_string(size) + " bytes");
                TProgressTarget target{this, file->FileName};
                file->CopyToStream(out.File, compressionLevel, GetProgressPercentStep(), ReportProgress,
                                   &target, size);
            }
            open.Close();
            DoLog("Backup of table " + table + " completed");
        }
        // Keep comes last: if the flush or the close throws, the file still counts as incomplete
        // and is deleted.
        out.File.Flush();
        out.File.Close();
        out.Keep();
    } catch (...) {
        // By the time this runs the scopes above have unwound, so the table is closed and the lock
        // released before the message is logged.
        DoLog("Error during backup of database " + database + " - " + MessageOf(std::current_exception()));
        return false;
    }
    DoLog("Backup of database " + database + " completed at " + NowText());
    return true;
}

bool TDataDirectory::GetBackupInfo(const std::string& backupFileName, std::string& description,
                                   double& dateTime, std::vector<std::string>& tableNames) {
    if (IsRemote()) return RemoteBackupInfo(backupFileName, description, dateTime, tableNames);
    try {
        TBackupFileHandle in(backupFileName);
        in.OpenForReading();
        TBackupHeader header = ReadBackupHeader(in.File, GetNameOrPath());
        // The caller's variables are assigned only after the whole header was read, so a bad file
        // leaves them as they were.
        description = header.Description;
        dateTime = header.DateTime;
        tableNames = std::move(header.TableNames);
        return true;
    } catch (...) { return false; }
}

// ---------------------------------------------------------------------------
// Restore

bool TDataDirectory::Restore(const std::string& backupFileName, const std::vector<std::string>& tableNames,
                             bool sendProgress, bool sendLog) {
    if (IsRemote()) return RemoteRestore(backupFileName, tableNames, sendProgress, sendLog);
    const std::string database = GetNameOrPath();
    try {
        // Raised and caught on the spot so that a read-only database gives the same log text as
        // other failures, before any lock is taken.
        if (ReadOnly) Fail(ISAM_OSEACCES, {});
    } catch (...) {
        DoLog("Error during restore of database " + database + " - " + MessageOf(std::current_exception()));
        return false;
    }
    DoLog("Restore of database " + database + " started at " + NowText());
    try {
        TDatabaseLocks locks(*this, true);
        TBackupFileHandle in(backupFileName);
        in.OpenForReading();
        DoLog("Backup file " + backupFileName + " read");
        const TBackupHeader header = ReadBackupHeader(in.File, database);
        // Declared after the locks: a failure puts the tables back first.
        std::vector<std::unique_ptr<TRestoredTable>> tables;
        const TTableExtensions ext;
        // Of the header's names only their number is used here; which table a section holds is
        // told by the data file name inside it.
        for (size_t section = 0; section < header.TableNames.size(); ++section) {
            const std::string dataName = ReadBackupString(in.File);
            const std::string stem = StemOf(dataName, ext.Data);
            const int32_t blobFields = ReadValue<int32_t>(in.File);
            if (blobFields < 0) Invalid();
            bool wanted = false;
            // Names are compared without surrounding blanks. An empty list matches no section: the
            // file is then read through and checked, but no table changes.
            for (const std::string& n : tableNames) wanted = wanted || SameText(Trim(n), Trim(stem));
            TRestoredTable* restored = nullptr;
            if (wanted) {
                DoLog("Starting restore of table " + stem);
                tables.push_back(std::make_unique<TRestoredTable>(*this, stem));
                restored = tables.back().get();
                restored->CheckNotInUse();
            }
            for (int part = 0; part < 3; ++part) {
                // Must follow the same rule as Backup, or the next section would be read from the
                // wrong position.
                if (part == 2 && blobFields == 0) break;
                const std::string fileName = part == 0 ? dataName : ReadBackupString(in.File);
                // Every file of a section must share the data file's stem, so that one section
                // cannot write into a second table.
                if (!SameText(StemOf(fileName, ext.Of(part)), stem)) Invalid();
                const int64_t size = ReadValue<int64_t>(in.File);
                if (size < 0) Invalid();
                if (!restored) {
                    // Sections have no directory or offsets, so an unwanted image still has to be
                    // passed over to reach the next name.
                    in.File.SkipInStream(in.File, size);
                    continue;
                }
                restored->Write(in.File, fileName, size);
                DoLog("Restoring table " + stem + RestorePartText[part] + std::to_string(size) + " bytes");
            }
            if (restored) DoLog("Restore of table " + stem + " completed");
        }
        // Every file is complete: the tables change now, all of them or none.
        for (auto& table : tables) table->SwapIn();
        // The new names reach the disk before the restore returns: a power
        // cut must not bring the old files back.
        if (!tables.empty() && !IsMemory() && !FileLayer().SyncFolder(ResolvePath(Path))) {
            TErrorContext context;
            context.DatabaseName = GetNameOrPath();
            RaiseEngineError(ISAM_WRITEERR, context);
        }
        // Comes after the folder sync on purpose: if that raises, nothing is settled yet and the
        // destructors still have the old files to put back.
        for (auto& table : tables) table->Settle();
    } catch (...) {
        DoLog("Error during restore of database " + database + " - " + MessageOf(std::current_exception()));
        return false;
    }
    DoLog("Restore of database " + database + " completed at " + NowText());
    return true;
}
