// What a table's rollback journal puts right when its writer is killed
// halfway: a table opened read-only never reads the files half written (it
// puts the old bytes back, or refuses when it cannot write the files), and
// a repair killed at any moment leaves the table as it was before the
// repair or as the repair made it. Every writer and reader here is a
// process of its own.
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
#include "platform/os/file_layer.h"
#include "support/child_process.h"

namespace {

using namespace blob_rows;

constexpr const char* Table = "rows";

// A file layer that kills its process at the n-th write or truncation of
// files whose names end in one of the given ways, once armed: a writer dies
// in the middle of a write-back, at a point of the test's choosing.
class TKillAtWrite : public TFileLayer {
public:
    TKillAtWrite(std::vector<std::string> suffixes, int64_t n)
        : suffixes_(std::move(suffixes)), left_(n), below_(SetFileLayer(this)) {}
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
        if (armed && fds_.count(fd) && --left_ == 0) raise(SIGKILL);
    }
    std::vector<std::string> suffixes_;
    int64_t left_;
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

// args: folder, rows. In one transaction gives every row the next value
// and its BLOB, and dies while the commit writes the index file: the data
// file then holds the new records, the index and BLOB files the old bytes.
ZID_CHILD_ROLE(DieMidCommit) {
    TKillAtWrite killer({".idx"}, 1);
    TChildDatabase db(args.at(0));
    TDataCursor c(db.database);
    c.SetTableName(Table);
    c.Open();
    std::vector<uint8_t> found = c.NewRecordBuffer();
    db.database->StartTransaction();
    for (int32_t id = 1; id <= std::stoi(args.at(1)); ++id) {
        auto key = Row(c, id, 0);
        if (!c.Find(false, key.data(), found.data(), 0, false, 0)) return 2;
        Modify(c, found, id, ValueOf(id, 1));
    }
    killer.armed = true;
    db.database->Commit(false, true);
    return 3;  // the commit wrote no index page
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
    void LeaveHalfWrittenCommit() {
        TChildProcess writer("DieMidCommit", {folder, std::to_string(RowCount)});
        ASSERT_EQ(-1, writer.Finish()) << "the writer was not killed in its commit";
        ASSERT_GT(SizeOf(Path(".jnl")), 0) << "no journal left to put back";
    }

    static constexpr int32_t RowCount = 40;
    TRows committed;
};

TEST_F(JournalRecoveryTest, AReadOnlyDatabasePutsBackAKilledWritersJournalBeforeReading) {
    LeaveHalfWrittenCommit();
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
        const bool unfinished = SizeOf(Path(".jnl")) > 0;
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
