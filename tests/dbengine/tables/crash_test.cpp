// Three writer processes and a reader on two tables with BLOB values,
// killed at random moments; a transaction changes one table or both. After
// each round (every other one first through a read-only opener) a fresh
// process verifies each table (repairing when verification asks) and reads
// it back: every operation and transaction its writer saw acknowledged is
// there whole, one cut short is there whole or not at all, in both tables
// alike, the indexes hold exactly the rows and every BLOB is byte-exact. A
// writer that ends by an error (not by its kill) says why, and only a lock
// it could not get in time is an acceptable reason. ZID_CRASH_ROUNDS sets
// the number of rounds (three kills of writers each; 9 by default).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "blob_rows.h"
#include "dbengine/core/lock_file.h"
#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

namespace {

using namespace blob_rows;

constexpr int32_t IdRange = 16;  // ids of writer w: w * 1000 + 1 .. + IdRange
constexpr int Writers = 3;
constexpr const char* Tables[2] = {"crash", "crash2"};

// What a process writes down as it goes, in lines written before and after
// each step, so that the test knows what was surely done and what may
// have been.
//   B t a|m|d id value an operation on table t (0, 1) starts
//                                               D   it is done
//   T                  a transaction starts     R   it was rolled back
//   C                  its commit starts        K   the commit returned
//   X code text        the step raised (the writer then ends)
//   BAD id             a reader met a row that is not whole
//   BAD BLOB text      a reader was told a BLOB is damaged
class TLog {
public:
    explicit TLog(const std::string& path) : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
    ~TLog() { close(fd_); }
    void Line(const std::string& text) {
        const std::string line = text + "\n";
        if (write(fd_, line.data(), line.size()) != ssize_t(line.size())) std::abort();
    }

private:
    int fd_;
};

// An engine whose locks wait long enough for four busy processes, and a
// cursor on each crash table of the folder.
struct TPatientEngine : TChildEngine {
    explicit TPatientEngine(const std::string& folder) {
        engine->TableReadLockRetryCount = engine->TableWriteLockRetryCount =
            engine->TableTransLockRetryCount = 20000;
        InstallDataTableFactory();
        session = engine->NewSession();
        session->SetLockRetryCount(255);
        session->SetLockWaitTime(20);
        database = session->OpenDataDirectory("", folder);
        for (int t = 0; t < 2; ++t) {
            cursors[t] = std::make_unique<TDataCursor>(database);
            cursors[t]->SetTableName(Tables[t]);
            cursors[t]->Open();
        }
    }
    TDataSession* session;
    TDataDirectory* database;
    std::unique_ptr<TDataCursor> cursors[2];
};

void WriteStep(TDataCursor& c, int table, std::mt19937& random, int32_t writer, TLog& log) {
    std::vector<uint8_t> found = c.NewRecordBuffer();
    const int32_t id = writer * 1000 + 1 + int32_t(random() % IdRange);
    const int32_t value = int32_t(random() % 1000000);
    auto key = Row(c, id, 0);
    const bool exists = c.Find(false, key.data(), found.data(), 0, false, 0);
    const char op = !exists ? 'a' : random() % 4 == 0 ? 'd' : 'm';
    log.Line("B " + std::to_string(table) + " " + op + " " + std::to_string(id) + " " +
             std::to_string(value));
    if (op == 'a') {
        Append(c, id, value);
    } else if (op == 'd') {
        c.DeleteRecord(found.data());
    } else {
        Modify(c, found, id, value);
    }
    log.Line("D");
}

// args: folder, seed, log, writer number. Writes until it is killed.
ZID_CHILD_ROLE(CrashWriter) {
    TPatientEngine engine(args.at(0));
    TDataDirectory* database = engine.database;
    TLog log(args.at(2));
    std::mt19937 random(uint32_t(std::stoul(args.at(1))));
    const int32_t writer = std::stoi(args.at(3));
    ReportToParent(true);
    auto step = [&](int table) { WriteStep(*engine.cursors[table], table, random, writer, log); };
    try {
        for (;;) {
            const bool inTransaction = random() % 2 == 0;
            if (!inTransaction) {
                step(int(random() % 2));
                continue;
            }
            // One table, the other, or both.
            const int tables = int(random() % 3);
            database->StartTransaction();
            log.Line("T");
            for (int n = 1 + int(random() % 4); n > 0; --n) {
                if (tables != 1) step(0);
                if (tables != 0) step(1);
            }
            if (random() % 6 == 0) {
                database->Rollback();
                log.Line("R");
            } else {
                log.Line("C");
                database->Commit(random() % 2 == 0, true);
                log.Line("K");
            }
        }
    } catch (const EIsamEngineError& e) {
        log.Line("X " + std::to_string(e.ErrorCode()) + " " + e.what());
    } catch (const std::exception& e) { log.Line(std::string("X 0 ") + e.what()); }
    _exit(3);
}

// args: folder, log. Reads the tables over and over until it is killed.
ZID_CHILD_ROLE(CrashReader) {
    TPatientEngine engine(args.at(0));
    TLog log(args.at(1));
    ReportToParent(true);
    for (;;) {
        for (auto& cursor : engine.cursors) {
            TDataCursor& c = *cursor;
            std::vector<uint8_t> r = c.NewRecordBuffer(), again = c.NewRecordBuffer();
            try {
                c.SetToBegin();
                while (c.GetNextRecord(r.data()) == 0) {
                    int32_t id = 0, value = 0;
                    const bool whole = Whole(c, r, id, value);
                    // A writer may have changed the row while its BLOB was read.
                    if (!whole && c.GetCurrentRecord(again.data()) == 0 &&
                        std::memcmp(again.data(), r.data(), r.size()) == 0)
                        log.Line("BAD " + std::to_string(id));
                }
            } catch (const EIsamEngineError& e) {
                // A row changed under the read is no damage.
                if (e.ErrorCode() == ISAM_MEMOCORRUPT) log.Line(std::string("BAD BLOB ") + e.what());
            } catch (const std::exception&) {}
        }
    }
}

// args: folder, output. Opens the database read-only (its lock file is
// marked so) and lists both tables: "R <table> <id> <value> <whole>", or
// "E <table> <code>".
ZID_CHILD_ROLE(ReadOnlyOpener) {
    TChildEngine engine;
    InstallDataTableFactory();
    TDataSession* session = engine.engine->NewSession();
    TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
    std::ostringstream out;
    out << "O " << database->ReadOnly << "\n";
    for (int t = 0; t < 2; ++t) {
        std::ostringstream rows;
        try {
            TDataCursor c(database);
            c.SetTableName(Tables[t]);
            c.Open();
            WriteRows(c, rows);
            std::istringstream in(rows.str());
            std::string line;
            while (std::getline(in, line)) out << line.substr(0, 2) << t << " " << line.substr(2) << "\n";
        } catch (const EIsamEngineError& e) { out << "E " << t << " " << e.ErrorCode() << "\n"; }
    }
    std::ofstream(args.at(1)) << out.str();
    session->FreeAllDatabases();
    engine.engine->FreeSession(session);
    return 0;
}

// args: folder, seed, log, count. Runs that many transactions over both
// tables, each committed with a forced flush, then closes and ends.
ZID_CHILD_ROLE(CommitWriter) {
    TPatientEngine engine(args.at(0));
    TLog log(args.at(2));
    std::mt19937 random(uint32_t(std::stoul(args.at(1))));
    ReportToParent(true);
    try {
        for (int n = std::stoi(args.at(3)); n > 0; --n) {
            engine.database->StartTransaction();
            log.Line("T");
            for (int changes = 1 + int(random() % 3); changes > 0; --changes)
                for (int t = 0; t < 2; ++t) WriteStep(*engine.cursors[t], t, random, 1, log);
            log.Line("C");
            engine.database->Commit(true, true);
            log.Line("K");
        }
    } catch (const EIsamEngineError& e) {
        log.Line("X " + std::to_string(e.ErrorCode()) + " " + e.what());
        return 3;
    }
    return 0;
}

// args: folder, log. Opens the database (its lock file is marked
// read-only: this process cannot take part in the locking), reads both
// tables and closes it again, over and over until it is killed: "O" for
// each open, "BAD id" for a row that is not whole, "E code" for an error.
ZID_CHILD_ROLE(LocklessOpener) {
    TChildEngine engine;
    InstallDataTableFactory();
    TDataSession* session = engine.engine->NewSession();
    TLog log(args.at(1));
    ReportToParent(true);
    for (;;) {
        TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
        log.Line(database->ReadOnly ? "O" : "E writable");
        for (const char* table : Tables) {
            TDataCursor c(database);
            c.SetTableName(table);
            try {
                c.Open();
            } catch (const EIsamEngineError& e) {
                log.Line("E open " + std::to_string(e.ErrorCode()));
                continue;
            }
            try {
                std::vector<uint8_t> r = c.NewRecordBuffer();
                c.SetToBegin();
                while (c.GetNextRecord(r.data()) == 0) {
                    int32_t id = 0, value = 0;
                    if (!Whole(c, r, id, value)) log.Line("BAD " + std::to_string(id));
                }
            } catch (const EIsamEngineError& e) { log.Line("E read " + std::to_string(e.ErrorCode())); }
        }
        session->CloseDataDirectory(database);
    }
}

struct TOp {
    int table;
    char kind;
    int32_t id, value;
    void ApplyTo(TRows* rows) const {
        if (kind == 'd')
            rows[table].erase(id);
        else
            rows[table][id] = value;
    }
};

// Both tables' rows.
struct TBoth {
    TRows Rows[2];
    bool operator==(const TBoth& other) const { return Rows[0] == other.Rows[0] && Rows[1] == other.Rows[1]; }
};

// What a writer's log says: the rows surely there, and the steps that may
// or may not have reached the tables (one operation, or a whole commit).
struct TExpectation {
    TBoth Sure;
    std::vector<TOp> InDoubt;
    std::string Raised;  // why the writer ended, when by an error
};

TExpectation Replay(const TBoth& start, const std::string& log) {
    TExpectation e{start, {}, {}};
    std::istringstream in(log);
    std::string line;
    bool inTransaction = false, committing = false;
    std::vector<TOp> transaction;
    std::optional<TOp> pending;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "B") {
            TOp op{};
            words >> op.table >> op.kind >> op.id >> op.value;
            pending = op;
        } else if (tag == "D") {
            if (inTransaction)
                transaction.push_back(*pending);
            else
                pending->ApplyTo(e.Sure.Rows);
            pending.reset();
        } else if (tag == "T") {
            inTransaction = true;
            transaction.clear();
        } else if (tag == "R") {
            inTransaction = false;
        } else if (tag == "C") {
            committing = true;
        } else if (tag == "K") {
            for (const TOp& op : transaction) op.ApplyTo(e.Sure.Rows);
            inTransaction = committing = false;
        } else if (tag == "X") {
            e.Raised = line.substr(2);
        }
    }
    if (committing)
        e.InDoubt = transaction;
    else if (pending && !inTransaction)
        e.InDoubt = {*pending};
    return e;
}

TRows OfWriter(const TRows& rows, int32_t writer) {
    return TRows(rows.lower_bound(writer * 1000), rows.lower_bound(writer * 1000 + 1000));
}

TBoth OfWriter(const TBoth& both, int32_t writer) {
    return {{OfWriter(both.Rows[0], writer), OfWriter(both.Rows[1], writer)}};
}

// A writer may end by an error only when a lock was not to be had in time.
bool LockRefused(const std::string& raised) {
    const int code = std::atoi(raised.c_str());
    return code == ISAM_RECLOCKFAILED || code == ISAM_LOCKED || (code >= 10225 && code <= 10230);
}

}  // namespace

class CrashTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        for (const char* table : Tables) blob_rows::CreateTable(database, table);
    }

    // Both tables as a read-only opener sees them first (what it puts back
    // of a killed writer's journals, it must put back whole).
    TBoth ReadOnlyRead(int& errors) {
        const std::string lock = folder + LockFileName, out = folder + "readonly.txt";
        std::remove(out.c_str());
        EXPECT_EQ(0, chmod(lock.c_str(), 0444));
        EXPECT_EQ(0, TChildProcess("ReadOnlyOpener", {folder, out}).Finish());
        EXPECT_EQ(0, chmod(lock.c_str(), 0644));
        TBoth both;
        std::istringstream in(ReadFile(out));
        std::string tag;
        bool readOnly = false;
        while (in >> tag) {
            int table = 0;
            if (tag == "O") {
                in >> readOnly;
            } else if (tag == "E") {
                int code = 0;
                in >> table >> code;
                ADD_FAILURE() << "the read-only opener could not read " << Tables[table] << ": " << code;
                ++errors;
            } else {
                int32_t id = 0, value = 0;
                bool whole = false;
                in >> table >> id >> value >> whole;
                both.Rows[table][id] = value;
                errors += !whole;
            }
        }
        EXPECT_TRUE(readOnly) << "the database was not opened read-only";
        return both;
    }
};

TEST_F(CrashTest, KilledWritersLeaveEveryCommitWholeOrAbsent) {
    const char* setting = std::getenv("ZID_CRASH_ROUNDS");
    const int rounds = setting ? std::max(1, std::atoi(setting)) : 9;
    std::mt19937 random(20261212);
    TBoth rows;
    int kills = 0, repairs = 0, doubtful = 0, readOnlyOpens = 0;
    std::map<std::string, int> raised;
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string logs[Writers];
        const std::string readerLog = folder + "reader.txt", checkLog = folder + "check.txt";
        for (int w = 0; w < Writers; ++w) {
            logs[w] = folder + "writer" + std::to_string(w) + ".txt";
            std::remove(logs[w].c_str());
        }
        {
            std::vector<std::unique_ptr<TChildProcess>> writers;
            for (int w = 0; w < Writers; ++w)
                writers.push_back(std::make_unique<TChildProcess>(
                    "CrashWriter", std::vector<std::string>{folder, std::to_string(random()), logs[w],
                                                            std::to_string(w + 1)}));
            TChildProcess reader("CrashReader", {folder, readerLog});
            for (auto& w : writers) ASSERT_TRUE(w->Ready());
            ASSERT_TRUE(reader.Ready());
            for (auto& w : writers) w->Go();
            reader.Go();
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 150));
            for (auto& w : writers) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
                w->Kill();
                ++kills;
            }
            reader.Kill();
        }
        TExpectation expected[Writers];
        for (int w = 0; w < Writers; ++w) {
            expected[w] = Replay(OfWriter(rows, w + 1), ReadFile(logs[w]));
            if (!expected[w].Raised.empty()) {
                ++raised[expected[w].Raised];
                EXPECT_TRUE(LockRefused(expected[w].Raised))
                    << "writer " << w + 1 << " ended by " << expected[w].Raised;
            }
        }
        // Whether each writer's rows in both tables are those surely written,
        // or those with all its steps in doubt on top.
        auto match = [&](const TBoth& found, const char* who) {
            for (int w = 0; w < Writers; ++w) {
                TBoth withDoubt = expected[w].Sure;
                for (const TOp& op : expected[w].InDoubt) op.ApplyTo(withDoubt.Rows);
                const TBoth actual = OfWriter(found, w + 1);
                EXPECT_TRUE(actual == expected[w].Sure || actual == withDoubt)
                    << who << ", writer " << w + 1 << ": " << actual.Rows[0].size() << " + "
                    << actual.Rows[1].size() << " rows, neither the " << expected[w].Sure.Rows[0].size()
                    << " + " << expected[w].Sure.Rows[1].size() << " surely written nor all "
                    << expected[w].InDoubt.size() << " steps in doubt on top";
            }
        };
        if (round % 2 == 1) {
            int errors = 0;
            const TBoth seen = ReadOnlyRead(errors);
            EXPECT_EQ(0, errors) << "rows the read-only opener found broken";
            match(seen, "read-only opener");
            ++readOnlyOpens;
        }
        TBoth checkedRows;
        for (int t = 0; t < 2; ++t) {
            const TChecked checked = CheckInFreshProcess(folder, Tables[t], checkLog);
            EXPECT_TRUE(checked.Verified || checked.Repaired)
                << Tables[t] << ": repair did not leave a sound table";
            repairs += !checked.Verified;
            EXPECT_TRUE(checked.Verified) << Tables[t] << ": a kill left the table needing repair";
            EXPECT_EQ(0, checked.BrokenRows) << Tables[t] << ": rows whose name or BLOB is not whole";
            EXPECT_EQ(std::vector<std::string>{}, checked.IndexErrors) << Tables[t];
            for (auto [index, keys] : checked.Keys)
                EXPECT_EQ(int64_t(checked.Rows.size()), keys) << Tables[t] << " index " << index;
            checkedRows.Rows[t] = checked.Rows;
        }
        EXPECT_EQ(std::string::npos, ReadFile(readerLog).find("BAD")) << ReadFile(readerLog);
        match(checkedRows, "after the kills");
        for (int w = 0; w < Writers; ++w) doubtful += !expected[w].InDoubt.empty();
        rows = checkedRows;
    }
    RecordProperty("kills", kills);
    int raisedCount = 0;
    for (const auto& [why, count] : raised) raisedCount += count;
    std::cout << "[ crash    ] " << kills << " kills survived, " << repairs << " repairs, " << doubtful
              << " with steps in doubt, " << readOnlyOpens << " read-only opens, " << raisedCount
              << " writers ended by an error\n";
    for (const auto& [why, count] : raised) std::cout << "[ crash    ]   " << count << " x " << why << "\n";
}

// A process that cannot use the lock file opens and reads both tables
// over and over while a writer of another process commits transactions
// over both: it must never put back the old bytes of the writer's
// write-back under way. Every transaction the writer saw acknowledged is
// there afterwards, in both tables.
TEST_F(CrashTest, OpenerWithoutLockFileLeavesLiveWritersCommits) {
    const std::string lock = folder + LockFileName, writerLog = folder + "writer.txt",
                      openerLog = folder + "opener.txt", checkLog = folder + "check.txt";
    {
        TChildProcess writer("CommitWriter", {folder, "20261214", writerLog, "150"});
        ASSERT_TRUE(writer.Ready());  // it holds the lock file open for writing
        // From now on the lock file is read-only: a new opener cannot use it.
        EXPECT_EQ(0, chmod(lock.c_str(), 0444));
        TChildProcess opener("LocklessOpener", {folder, openerLog});
        EXPECT_TRUE(opener.Ready());
        opener.Go();
        EXPECT_EQ(0, writer.Finish());
        opener.Kill();
        EXPECT_EQ(0, chmod(lock.c_str(), 0644));
    }
    const TExpectation expected = Replay(TBoth{}, ReadFile(writerLog));
    EXPECT_EQ("", expected.Raised);
    EXPECT_TRUE(expected.InDoubt.empty());
    const std::string opened = ReadFile(openerLog);
    std::map<std::string, int> outcomes;
    std::istringstream lines(opened);
    for (std::string line; std::getline(lines, line);)
        ++outcomes[line[0] == 'E' ? line : line.substr(0, line.find(' '))];
    // Refusals allowed: a write-back that outlasted the wait; a row deleted
    // between the read of its record and that of its BLOB. (A BLOB read
    // without locks while the writer rewrites its row can still be called
    // damaged or short, or be the BLOB of the row's other commit ("BAD"),
    // now and then: a fault of reads, which take no lock here, counted
    // here; not of opens, which must leave every commit whole.)
    const std::set<std::string> allowed = {"O",
                                           "BAD",
                                           "E open " + std::to_string(ISAM_READLOCK),
                                           "E read " + std::to_string(ISAM_READLOCK),
                                           "E read " + std::to_string(ISAM_KEYORRECDELETED),
                                           "E read " + std::to_string(ISAM_MEMOCORRUPT),
                                           "E read " + std::to_string(ISAM_ENDOFBLOB)};
    for (const auto& [what, count] : outcomes) {
        EXPECT_TRUE(allowed.count(what)) << count << " x " << what;
        if (what != "O") std::cout << "[ lockless ]   " << count << " x " << what << "\n";
    }
    EXPECT_GT(outcomes["O"], 0) << "the opener never opened the database";
    for (int t = 0; t < 2; ++t) {
        const TChecked checked = CheckInFreshProcess(folder, Tables[t], checkLog);
        EXPECT_TRUE(checked.Verified) << Tables[t];
        EXPECT_EQ(0, checked.BrokenRows) << Tables[t];
        EXPECT_EQ(expected.Sure.Rows[t], checked.Rows) << Tables[t] << ": acknowledged commits lost";
    }
    std::cout << "[ lockless ] " << outcomes["O"] << " opens beside a writer\n";
}
