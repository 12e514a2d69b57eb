// What a table's rollback journal puts right when its writer is killed
// halfway: a table opened read-only never reads the files half written (it
// puts the old bytes back, or refuses when it cannot write the files), and
// a repair killed at any moment leaves the table as it was before the
// repair or as the repair made it. Every writer and reader here is a
// process of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "blob_rows.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/tables/table_journal.h"
#include "platform/os/file_layer.h"
#include "support/child_process.h"

namespace {

using namespace blob_rows;

constexpr const char* Table = "rows";

// A file layer that kills its process at the n-th write or truncation of
// files whose names end in one of the given ways, once armed: a writer dies
// in the middle of a write-back, at a point of the test's choosing. With
// `pause` it stops there instead (reporting to the parent) until let go.
class TKillAtWrite : public TFileLayer {
public:
    TKillAtWrite(std::vector<std::string> suffixes, int64_t n, bool pause = false)
        : suffixes_(std::move(suffixes)), left_(n), pause_(pause), below_(SetFileLayer(this)) {}
    ~TKillAtWrite() override { SetFileLayer(below_); }
    TKillAtWrite(const TKillAtWrite&) = delete;
    TKillAtWrite& operator=(const TKillAtWrite&) = delete;
    int Open(const std::string& path, int flags, unsigned mode) override {
        const int fd = below_->Open(path, flags, mode);
        for (const std::string& s : suffixes_)
            if (fd >= 0 && path.ends_with(s)) fds_.insert(fd);
        return fd;
    }
    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) override {
        Count(fd);
        return below_->WriteAt(fd, buffer, count, offset);
    }
    bool Truncate(int fd, int64_t size) override {
        Count(fd);
        return below_->Truncate(fd, size);
    }
    bool armed = false;

private:
    void Count(int fd) {
        if (!armed || !fds_.count(fd) || --left_ != 0) return;
        if (pause_)
            ReportToParent(true);
        else
            raise(SIGKILL);
    }
    std::vector<std::string> suffixes_;
    int64_t left_;
    bool pause_;
    TFileLayer* below_;
    std::set<int> fds_;
};

// A child's engine with one database on the folder.
struct TChildDatabase : TChildEngine {
    explicit TChildDatabase(const std::string& folder) {
        InstallDataTableFactory();
        session = engine->NewSession();
        database = session->OpenDataDirectory("", folder);
    }
    ~TChildDatabase() {
        session->FreeAllDatabases();
        engine->FreeSession(session);
        FreeEngineObject();
    }
    TChildDatabase(const TChildDatabase&) = delete;
    TChildDatabase& operator=(const TChildDatabase&) = delete;
    TDataSession* session;
    TDataDirectory* database;
};

int32_t ValueOf(int32_t id, int round) { return id * 7 + round; }

// args: folder, rows, suffix, n. In one transaction gives every row the
// next value and its BLOB, and dies at the commit's n-th write of the file
// with that suffix: at the first of the index file, the data file holds the
// new records, the index and BLOB files the old bytes; at the second of the
// BLOB file, its blocks are new too.
// In one transaction gives rows 1..rows the values of the round; false
// when a row is missing.
bool ChangeEveryRow(TChildDatabase& db, TDataCursor& c, int32_t rows, int round) {
    std::vector<uint8_t> found = c.NewRecordBuffer();
    db.database->StartTransaction();
    for (int32_t id = 1; id <= rows; ++id) {
        auto key = Row(c, id, 0);
        if (!c.Find(false, key.data(), found.data(), 0, false, 0)) return false;
        Modify(c, found, id, ValueOf(id, round));
    }
    return true;
}

ZID_CHILD_ROLE(DieMidCommit) {
    TKillAtWrite killer({args.at(2)}, std::stoll(args.at(3)));
    TChildDatabase db(args.at(0));
    TDataCursor c(db.database);
    c.SetTableName(Table);
    c.Open();
    if (!ChangeEveryRow(db, c, std::stoi(args.at(1)), 1)) return 2;
    killer.armed = true;
    db.database->Commit(false, true);
    return 3;  // the commit wrote no index page
}

// args: folder, rows, suffix, n. As DieMidCommit, but the writer stops
// there alive (reporting to the parent) and finishes its commit once let go.
ZID_CHILD_ROLE(PauseMidCommit) {
    TKillAtWrite pause({args.at(2)}, std::stoll(args.at(3)), true);
    TChildDatabase db(args.at(0));
    TDataCursor c(db.database);
    c.SetTableName(Table);
    c.Open();
    if (!ChangeEveryRow(db, c, std::stoi(args.at(1)), 1)) return 2;
    pause.armed = true;
    db.database->Commit(false, true);
    return 0;
}

// A file layer over another that, once armed, stops its process right
// after it opens a journal for writing (before the handle is shared-locked)
// until the parent lets it go.
class TPauseAtJournalOpen : public TFileLayer {
public:
    TPauseAtJournalOpen() : below_(SetFileLayer(this)) {}
    ~TPauseAtJournalOpen() override { SetFileLayer(below_); }
    TPauseAtJournalOpen(const TPauseAtJournalOpen&) = delete;
    TPauseAtJournalOpen& operator=(const TPauseAtJournalOpen&) = delete;
    int Open(const std::string& path, int flags, unsigned mode) override {
        const int fd = below_->Open(path, flags, mode);
        if (armed && path.ends_with(".jnl") && (flags & O_ACCMODE) == O_RDWR) {
            armed = false;
            ReportToParent(true);
        }
        return fd;
    }
    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) override {
        return below_->ReadAt(fd, buffer, count, offset);
    }
    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) override {
        return below_->WriteAt(fd, buffer, count, offset);
    }
    bool Sync(int fd) override { return below_->Sync(fd); }
    bool SyncFolder(const std::string& path) override { return below_->SyncFolder(path); }
    bool Truncate(int fd, int64_t size) override { return below_->Truncate(fd, size); }
    bool Rename(const std::string& from, const std::string& to, bool replace) override {
        return below_->Rename(from, to, replace);
    }
    bool Remove(const std::string& path) override { return below_->Remove(path); }
    bool armed = false;

private:
    TFileLayer* below_;
};

// args: folder, rows, suffix, n. As DieMidCommit, but the commit stops
// (reporting to the parent) when it opens the journal, and goes on once
// let go.
ZID_CHILD_ROLE(PauseAtJournalThenDieMidCommit) {
    TKillAtWrite killer({args.at(2)}, std::stoll(args.at(3)));
    TPauseAtJournalOpen pause;
    TChildDatabase db(args.at(0));
    TDataCursor c(db.database);
    c.SetTableName(Table);
    c.Open();
    if (!ChangeEveryRow(db, c, std::stoi(args.at(1)), 2)) return 2;
    killer.armed = true;
    pause.armed = true;
    db.database->Commit(false, true);
    return 3;
}

// args: folder, output. Reads every row:  O <read-only> then
// R <id> <value> <whole>, or E <code> when the table cannot be read.
ZID_CHILD_ROLE(ReadRows) {
    TChildDatabase db(args.at(0));
    std::ostringstream out;
    try {
        TDataCursor c(db.database);
        c.SetTableName(Table);
        c.Open();
        out << "O " << c.ReadOnly << "\n";
        WriteRows(c, out);
    } catch (const EIsamEngineError& e) { out << "E " << e.ErrorCode() << "\n"; }
    std::ofstream(args.at(1)) << out.str();
    return 0;
}

// args: folder[, n]. Repairs the table once the parent lets it go; dies at
// the n-th write or cut of a table file when n is given.
ZID_CHILD_ROLE(RepairRows) {
    TKillAtWrite killer({".dat", ".idx", ".blb"}, args.size() > 1 ? std::stoll(args.at(1)) : 0);
    killer.armed = args.size() > 1;
    TChildDatabase db(args.at(0));
    TDataCursor c(db.database);
    c.SetTableName(Table);
    c.Exclusive = true;
    ReportToParent(true);
    return c.RepairTable(false, false, false) ? 0 : 1;
}

// args: folder. Opens the table and closes it (a damaged one may refuse).
ZID_CHILD_ROLE(OpenTableOnce) {
    TChildDatabase db(args.at(0));
    try {
        TDataCursor c(db.database);
        c.SetTableName(Table);
        c.Open();
    } catch (const EIsamEngineError&) {}
    return 0;
}

struct TRead {
    int Error = 0;
    bool ReadOnly = false;
    TRows Rows;
    int BrokenRows = 0;
};

TRead ReadInFreshProcess(const std::string& folder) {
    const std::string out = folder + "read.txt";
    std::remove(out.c_str());
    TChildProcess reader("ReadRows", {folder, out});
    EXPECT_EQ(0, reader.Finish());
    TRead read;
    std::istringstream in(ReadFile(out));
    std::string tag;
    while (in >> tag) {
        if (tag == "E") {
            in >> read.Error;
        } else if (tag == "O") {
            in >> read.ReadOnly;
        } else {
            int32_t id = 0, value = 0;
            bool whole = false;
            in >> id >> value >> whole;
            read.Rows[id] = value;
            read.BrokenRows += !whole;
        }
    }
    return read;
}

int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : int64_t(size);
}

void MarkReadOnly(const std::vector<std::string>& paths, bool readOnly) {
    for (const std::string& p : paths) ASSERT_EQ(0, chmod(p.c_str(), readOnly ? 0444 : 0644)) << p;
}

}  // namespace

class JournalRecoveryTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        CreateTable(database, Table);
        TDataCursor c(database);
        c.SetTableName(Table);
        c.Open();
        for (int32_t id = 1; id <= RowCount; ++id) {
            Append(c, id, ValueOf(id, 0));
            committed[id] = ValueOf(id, 0);
        }
    }
    std::string Path(const char* extension) const { return folder + Table + extension; }
    std::vector<std::string> TableFiles() const { return {Path(".dat"), Path(".idx"), Path(".blb")}; }

    // A writer process dies halfway through committing a change of every
    // row, leaving its journal behind.
    void LeaveHalfWrittenCommit(const std::string& suffix = ".idx", int n = 1) {
        TChildProcess writer("DieMidCommit", {folder, std::to_string(RowCount), suffix, std::to_string(n)});
        ASSERT_EQ(-1, writer.Finish()) << "the writer was not killed in its commit";
        ASSERT_TRUE(TTableJournal::HoldsWriteBackAt(Path(".jnl"))) << "no journal left to put back";
    }

    static constexpr int32_t RowCount = 40;
    TRows committed;
};

// Killed before the BLOB file changed, and after its blocks did: a
// read-only opener puts back every file's part of the journal, the BLOB
// file's too, though it has not read the data header yet.
class JournalRecoveryKillPoint : public JournalRecoveryTest,
                                 public ::testing::WithParamInterface<std::pair<const char*, int>> {};

INSTANTIATE_TEST_SUITE_P(AtTheIndexOrBlobFile, JournalRecoveryKillPoint,
                         ::testing::Values(std::make_pair(".idx", 1), std::make_pair(".blb", 2)),
                         [](const auto& info) {
                             return std::string(info.param.first + 1) + "Write" +
                                    std::to_string(info.param.second);
                         });

TEST_P(JournalRecoveryKillPoint, AReadOnlyDatabasePutsBackAKilledWritersJournalBeforeReading) {
    LeaveHalfWrittenCommit(GetParam().first, GetParam().second);
    MarkReadOnly({folder + LockFileName}, true);
    const TRead read = ReadInFreshProcess(folder);
    MarkReadOnly({folder + LockFileName}, false);
    EXPECT_EQ(0, read.Error);
    EXPECT_TRUE(read.ReadOnly) << "the database was not opened read-only";
    EXPECT_EQ(committed, read.Rows);
    EXPECT_EQ(0, read.BrokenRows) << "rows read from half-written files";
    EXPECT_EQ(0, SizeOf(Path(".jnl")));
    const TChecked checked = CheckInFreshProcess(folder, Table, folder + "check.txt");
    EXPECT_TRUE(checked.Verified);
    EXPECT_EQ(committed, checked.Rows);
}

// A writer stopped halfway through its write-back is alive: an opener that
// cannot use the lock file cannot tell, and must not put its journal back
// (the commit would come undone). It waits for the write-back, then
// refuses; once the writer goes on, its commit is there whole.
TEST_F(JournalRecoveryTest, AnOpenerWithoutTheLockFileLeavesALiveWritersJournal) {
    TChildProcess writer("PauseMidCommit", {folder, std::to_string(RowCount), ".idx", "1"});
    ASSERT_TRUE(writer.Ready()) << "the writer did not stop in its commit";
    EXPECT_TRUE(TTableJournal::HoldsWriteBackAt(Path(".jnl")));
    MarkReadOnly({folder + LockFileName}, true);
    const TRead refused = ReadInFreshProcess(folder);
    MarkReadOnly({folder + LockFileName}, false);
    EXPECT_EQ(ISAM_READLOCK, refused.Error) << refused.Rows.size() << " rows read";
    EXPECT_TRUE(TTableJournal::HoldsWriteBackAt(Path(".jnl"))) << "a live writer's journal was put back";
    EXPECT_EQ(0, writer.Finish());
    TRows after;
    for (int32_t id = 1; id <= RowCount; ++id) after[id] = ValueOf(id, 1);
    const TChecked checked = CheckInFreshProcess(folder, Table, folder + "check.txt");
    EXPECT_TRUE(checked.Verified);
    EXPECT_EQ(0, checked.BrokenRows);
    EXPECT_EQ(after, checked.Rows) << "the acknowledged commit is not there whole";
}

TEST_F(JournalRecoveryTest, TableFilesThatCannotBeWrittenAreRefusedUntilAWriterPutsTheJournalBack) {
    LeaveHalfWrittenCommit();
    const int64_t journal = SizeOf(Path(".jnl"));
    MarkReadOnly(TableFiles(), true);
    const TRead refused = ReadInFreshProcess(folder);
    MarkReadOnly(TableFiles(), false);
    EXPECT_EQ(ISAM_OSEACCES, refused.Error) << refused.Rows.size() << " rows read from half-written files";
    EXPECT_EQ(journal, SizeOf(Path(".jnl"))) << "the journal went without its bytes being put back";

    const TRead read = ReadInFreshProcess(folder);
    EXPECT_EQ(0, read.Error);
    EXPECT_EQ(committed, read.Rows);
    EXPECT_EQ(0, read.BrokenRows);
}

// A process that closes the table deletes its journal only while no
// other process writes back: a writer that has just opened the journal
// (and not locked it yet) still has its commit put back when killed.
TEST_F(JournalRecoveryTest, AJournalIsNotDeletedUnderAWriterThatHasJustOpenedIt) {
    TDataCursor c(database);
    c.SetTableName(Table);
    c.Open();
    std::vector<uint8_t> found = c.NewRecordBuffer();
    auto key = Row(c, 1, 0);
    ASSERT_TRUE(c.Find(false, key.data(), found.data(), 0, false, 0));
    Modify(c, found, 1, ValueOf(1, 5));  // this process's journal is open now
    committed[1] = ValueOf(1, 5);
    TChildProcess writer("PauseAtJournalThenDieMidCommit", {folder, std::to_string(RowCount), ".idx", "1"});
    ASSERT_TRUE(writer.Ready()) << "the writer did not open its journal";
    c.Close();
    ASSERT_EQ(-1, writer.Finish()) << "the writer was not killed in its commit";
    EXPECT_TRUE(TTableJournal::HoldsWriteBackAt(Path(".jnl"))) << "the killed commit left no journal";
    const TRead read = ReadInFreshProcess(folder);
    EXPECT_EQ(0, read.Error);
    EXPECT_EQ(committed, read.Rows);
    EXPECT_EQ(0, read.BrokenRows) << "rows read from half-written files";
}

// The table's index is damaged and its data and BLOB files end in a
// fragment, so that a repair cuts both files and rebuilds every index.
// Killed at one of its writes or at a random moment, the repair leaves the files byte for byte as
// they were, or repaired; a later repair then gives back every row.
TEST_F(JournalRecoveryTest, ARepairKilledAtAnyMomentLeavesTheTableAsBeforeOrRepaired) {
    {
        std::ofstream(Path(".dat"), std::ios::app | std::ios::binary) << std::string(37, 'x');
        std::ofstream(Path(".blb"), std::ios::app | std::ios::binary) << std::string(53, 'y');
        std::vector<uint8_t> idx = FileBytes(std::string(Table) + ".idx");
        ASSERT_GT(idx.size(), 4096u);
        PatchFile(std::string(Table) + ".idx", int64_t(idx.size()) - 2048, std::vector<uint8_t>(1024, 0x5A));
    }
    std::map<std::string, std::vector<uint8_t>> damaged;
    for (const std::string& p : TableFiles()) damaged[p] = FileBytes(std::filesystem::path(p).filename());
    auto restore = [&] {
        std::filesystem::remove(Path(".jnl"));
        for (auto& [p, bytes] : damaged)
            std::ofstream(p, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    auto asDamaged = [&] {
        for (auto& [p, bytes] : damaged)
            if (FileBytes(std::filesystem::path(p).filename()) != bytes) return false;
        return true;
    };

    // How long a whole repair takes, and what it gives.
    auto started = std::chrono::steady_clock::now();
    {
        TChildProcess repair("RepairRows", {folder});
        ASSERT_TRUE(repair.Ready());
        started = std::chrono::steady_clock::now();
        EXPECT_EQ(1, repair.Finish()) << "the damage was not found";
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_FALSE(asDamaged());
    const TChecked whole = CheckInFreshProcess(folder, Table, folder + "check.txt");
    ASSERT_TRUE(whole.Verified);
    ASSERT_EQ(committed, whole.Rows);

    const char* setting = std::getenv("ZID_CRASH_ROUNDS");
    const int rounds = setting ? std::max(1, std::atoi(setting)) : 8;
    std::mt19937 random(20261213);
    int cutShort = 0;
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        restore();
        if (round % 2 == 0) {
            // Killed at one of its first writes.
            TChildProcess repair("RepairRows", {folder, std::to_string(1 + random() % 12)});
            ASSERT_TRUE(repair.Ready());
            repair.Finish();
        } else {
            // Killed at a random moment.
            TChildProcess repair("RepairRows", {folder});
            ASSERT_TRUE(repair.Ready());
            repair.Go();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (took.count() + 1)));
            repair.Kill();
        }
        const bool unfinished = TTableJournal::HoldsWriteBackAt(Path(".jnl"));
        TChildProcess("OpenTableOnce", {folder}).Finish();
        const bool asBefore = asDamaged();
        cutShort += unfinished && asBefore;
        // As before: the repair runs once more, whole.
        if (asBefore) {
            TChildProcess again("RepairRows", {folder});
            ASSERT_TRUE(again.Ready());
            EXPECT_EQ(1, again.Finish());
        }
        const TChecked checked = CheckInFreshProcess(folder, Table, folder + "check.txt");
        EXPECT_TRUE(checked.Verified) << (asBefore ? "the repair after the killed one left damage"
                                                   : "the table is neither as before nor repaired");
        EXPECT_EQ(committed, checked.Rows);
        EXPECT_EQ(0, checked.BrokenRows);
        EXPECT_EQ(std::vector<std::string>{}, checked.IndexErrors);
    }
    EXPECT_GT(cutShort, 0) << "no repair was killed halfway";
    std::cout << "[ repair   ] " << rounds << " repairs killed, " << cutShort << " of them halfway\n";
}

namespace {

// args: folder, rows, kill file, n. In one transaction gives every row of
// tables "p" and "q" the next value, commits with a forced flush and dies
// at the commit's n-th write or cut of the kill file.
ZID_CHILD_ROLE(DieMidTwoTableCommit) {
    TKillAtWrite killer({args.at(2)}, std::stoll(args.at(3)));
    TChildDatabase db(args.at(0));
    TDataCursor p(db.database), q(db.database);
    for (auto [c, name] : {std::pair{&p, "p"}, std::pair{&q, "q"}}) {
        c->SetTableName(name);
        c->Open();
    }
    db.database->StartTransaction();
    for (TDataCursor* c : {&p, &q}) {
        std::vector<uint8_t> found = c->NewRecordBuffer();
        for (int32_t id = 1; id <= std::stoi(args.at(1)); ++id) {
            auto key = Row(*c, id, 0);
            if (!c->Find(false, key.data(), found.data(), 0, false, 0)) return 2;
            Modify(*c, found, id, ValueOf(id, 1));
        }
    }
    killer.armed = true;
    db.database->Commit(true, true);
    return 3;  // the kill point was not reached
}

}  // namespace

// A transaction over two tables, its writer killed at each point of the
// forced commit's writes to either table (its journal, data, index or BLOB
// file): the next opener of either table, read-only or not, finds both
// tables before the transaction or both after it.
class TwoTableCommitTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        for (const char* table : {"p", "q"}) {
            CreateTable(database, table);
            TDataCursor c(database);
            c.SetTableName(table);
            c.Open();
            for (int32_t id = 1; id <= RowCount; ++id) Append(c, id, ValueOf(id, 0));
        }
        session->FreeAllDatabases();
        database = nullptr;
    }
    // A table's rows as an opener in this process reads them (the writer
    // is dead: this process is the next opener), counting broken ones.
    TRows Read(TDataDirectory* db, const char* table, int& broken) {
        TRows rows;
        try {
            TDataCursor c(db);
            c.SetTableName(table);
            c.Open();
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == 0) {
                int32_t id = 0, value = 0;
                broken += !Whole(c, r, id, value);
                rows[id] = value;
            }
        } catch (const EIsamEngineError& e) { ADD_FAILURE() << table << ": " << e.what(); }
        return rows;
    }
    bool Verify(TDataDirectory* db, const char* table) {
        TDataCursor c(db);
        c.SetTableName(table);
        c.Exclusive = true;
        return c.RepairTable(true, false, false);
    }
    static constexpr int32_t RowCount = 12;
};

TEST_F(TwoTableCommitTest, AWriterKilledInTheCommitLeavesBothTablesBeforeOrBothAfter) {
    TRows before, after;
    for (int32_t id = 1; id <= RowCount; ++id) {
        before[id] = ValueOf(id, 0);
        after[id] = ValueOf(id, 1);
    }
    const std::string pristine = folder + "pristine/";
    std::filesystem::create_directories(pristine);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), pristine + entry.path().filename().string());
    int kills = 0, split = 0;
    for (const char* file : {"p.jnl", "p.dat", "p.idx", "p.blb", "q.jnl", "q.dat", "q.idx", "q.blb"}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(file) + " write " + std::to_string(n));
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.is_regular_file()) std::filesystem::remove(entry.path());
            for (const auto& entry : std::filesystem::directory_iterator(pristine))
                std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string());
            const int ended = TChildProcess("DieMidTwoTableCommit",
                                            {folder, std::to_string(RowCount), file, std::to_string(n)})
                                  .Finish();
            if (ended == 3) break;  // past the commit's last write of that file
            ASSERT_EQ(-1, ended) << "the writer failed";
            ++kills;
            // A read-only opener of p first, every other time.
            if (n % 2 == 1) MarkReadOnly({folder + LockFileName}, true);
            int broken = 0;
            TDataDirectory* db = session->OpenDataDirectory("", folder);
            EXPECT_EQ(n % 2 == 1, db->ReadOnly);
            const TRows p = Read(db, "p", broken);
            session->CloseDataDirectory(db);
            MarkReadOnly({folder + LockFileName}, false);
            db = session->OpenDataDirectory("", folder);
            const TRows q = Read(db, "q", broken);
            EXPECT_EQ(0, broken) << "rows that are not whole";
            const bool whole = (p == before && q == before) || (p == after && q == after);
            split += !whole;
            EXPECT_TRUE(whole) << "p "
                               << (p == before  ? "before"
                                   : p == after ? "after"
                                                : "mixed")
                               << ", q "
                               << (q == before  ? "before"
                                   : q == after ? "after"
                                                : "mixed");
            EXPECT_TRUE(Verify(db, "p"));
            EXPECT_TRUE(Verify(db, "q"));
            session->CloseDataDirectory(db);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(kills, 8);
    std::cout << "[ two tables ] " << kills << " kills in the commit, " << split << " split\n";
}

namespace {

// args: folder, rows, milliseconds. Once let go, changes rows of table
// "rows" (values and BLOBs) in small committed transactions until the time
// is up.
ZID_CHILD_ROLE(WriteRowsForAWhile) {
    TChildDatabase db(args.at(0));
    db.session->SetLockRetryCount(255);
    db.session->SetLockWaitTime(5);
    TDataCursor c(db.database);
    c.SetTableName(Table);
    c.Open();
    std::vector<uint8_t> found = c.NewRecordBuffer();
    std::mt19937 random(7);
    ReportToParent(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(args.at(2)));
    for (int round = 2; std::chrono::steady_clock::now() < end; ++round) {
        db.database->StartTransaction();
        for (int n = 1 + int(random() % 3); n > 0; --n) {
            const int32_t id = 1 + int32_t(random() % uint32_t(std::stoi(args.at(1))));
            auto key = Row(c, id, 0);
            if (!c.Find(false, key.data(), found.data(), 0, false, 0)) return 2;
            Modify(c, found, id, ValueOf(id, round));
        }
        db.database->Commit(false, true);
    }
    return 0;
}

// args: folder, output, milliseconds. Reads every row again and again
// until the time is up; writes "<rows read> <not whole> <8963 errors>
// <other errors>".
ZID_CHILD_ROLE(ReadRowsUnlockedForAWhile) {
    TChildDatabase db(args.at(0));
    if (!db.database->ReadOnly) return 2;  // it was to read without the lock file
    // Small caches: it reads from the files again and again.
    db.engine->MaxTableDataBufferSize = 1024;
    db.engine->MaxTableIndexBufferSize = 8192;
    db.engine->MaxTableBlobBufferSize = 4096;
    TDataCursor c(db.database);
    c.SetTableName(Table);
    c.Open();
    std::vector<uint8_t> r = c.NewRecordBuffer();
    ReportToParent(true);
    int64_t reads = 0, broken = 0, corrupt = 0, other = 0;
    std::map<int, int> codes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(args.at(2)));
    while (std::chrono::steady_clock::now() < end) {
        try {
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == 0) {
                int32_t id = 0, value = 0;
                broken += !Whole(c, r, id, value);
                ++reads;
            }
        } catch (const EIsamEngineError& e) {
            // A row changed between its record and its BLOB: 8708 is right.
            corrupt += e.ErrorCode() == ISAM_MEMOCORRUPT;
            other += e.ErrorCode() != ISAM_MEMOCORRUPT && e.ErrorCode() != ISAM_KEYORRECDELETED;
            ++codes[e.ErrorCode()];
        }
    }
    std::ofstream out(args.at(1));
    out << reads << " " << broken << " " << corrupt << " " << other << "\n";
    for (auto [code, count] : codes) out << count << " x " << code << "\n";
    return 0;
}

}  // namespace

// A reader that cannot use the lock file (it is marked read-only after the
// writer opened the database) takes no locks while a writer writes back:
// it still never reads a row half written, nor calls a changed BLOB damage.
TEST_F(JournalRecoveryTest, AReaderWithoutTheLockFileNeverReadsAWriteBackHalfDone) {
    // More rows than the reader's cache holds: it reads from the files.
    constexpr int32_t Rows = 400;
    {
        TDataCursor c(database);
        c.SetTableName(Table);
        c.Open();
        for (int32_t id = RowCount + 1; id <= Rows; ++id) Append(c, id, ValueOf(id, 0));
    }
    const std::string millis = "2500", out = folder + "reads.txt";
    TChildProcess writer("WriteRowsForAWhile", {folder, std::to_string(Rows), millis});
    ASSERT_TRUE(writer.Ready());
    MarkReadOnly({folder + LockFileName}, true);
    TChildProcess reader("ReadRowsUnlockedForAWhile", {folder, out, millis});
    const bool readerReady = reader.Ready();
    MarkReadOnly({folder + LockFileName}, false);
    ASSERT_TRUE(readerReady);
    writer.Go();
    reader.Go();
    EXPECT_EQ(0, writer.Finish());
    EXPECT_EQ(0, reader.Finish());
    int64_t reads = 0, broken = 0, corrupt = 0, other = 0;
    std::istringstream(ReadFile(out)) >> reads >> broken >> corrupt >> other;
    EXPECT_GT(reads, 100) << ReadFile(out);
    EXPECT_EQ(0, broken) << "rows read half written";
    EXPECT_EQ(0, corrupt) << "changed BLOBs reported as damage";
    EXPECT_EQ(0, other) << "other errors: " << ReadFile(out);
    std::cout << "[ unlocked ] " << reads << " rows read, " << broken << " not whole\n";
}
