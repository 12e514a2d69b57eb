// Three writer processes and a reader on one table with BLOB values, killed
// at random moments. After each round a fresh process verifies the table
// (repairing when verification asks) and reads it back: every operation
// and transaction its writer saw acknowledged is there whole, one cut short
// is there whole or not at all, the indexes hold exactly the rows and every
// BLOB is byte-exact. ZID_CRASH_ROUNDS sets the number of rounds (three
// kills of writers each; 9 by default).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "blob_rows.h"
#include "dbengine/tables/data_cursor.h"
#include "tables_fixture.h"

namespace {

using namespace blob_rows;

constexpr int32_t IdRange = 16;  // ids of writer w: w * 1000 + 1 .. + IdRange
constexpr int Writers = 3;

// What a process writes down as it goes, in lines written before and after
// each step, so that the test knows what was surely done and what may
// have been.
//   B a|m|d id value   an operation starts      D   it is done
//   T                  a transaction starts     R   it was rolled back
//   C                  its commit starts        K   the commit returned
//   X                  the step raised (the writer then ends)
//   BAD id             a reader met a row that is not whole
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
// cursor on the crash table of the folder.
struct TPatientEngine : TChildEngine {
    explicit TPatientEngine(const std::string& folder) {
        engine->TableReadLockRetryCount = engine->TableWriteLockRetryCount =
            engine->TableTransLockRetryCount = 20000;
        InstallDataTableFactory();
        session = engine->NewSession();
        session->SetLockRetryCount(255);
        session->SetLockWaitTime(20);
        database = session->OpenDataDirectory("", folder);
        cursor = std::make_unique<TDataCursor>(database);
        cursor->SetTableName("crash");
        cursor->Open();
    }
    TDataSession* session;
    TDataDirectory* database;
    std::unique_ptr<TDataCursor> cursor;
};

void WriteStep(TDataCursor& c, std::mt19937& random, int32_t writer, TLog& log) {
    std::vector<uint8_t> found = c.NewRecordBuffer();
    const int32_t id = writer * 1000 + 1 + int32_t(random() % IdRange);
    const int32_t value = int32_t(random() % 1000000);
    auto key = Row(c, id, 0);
    const bool exists = c.Find(false, key.data(), found.data(), 0, false, 0);
    const char op = !exists ? 'a' : random() % 4 == 0 ? 'd' : 'm';
    log.Line(std::string("B ") + op + " " + std::to_string(id) + " " + std::to_string(value));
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
    TDataCursor& c = *engine.cursor;
    TLog log(args.at(2));
    std::mt19937 random(uint32_t(std::stoul(args.at(1))));
    const int32_t writer = std::stoi(args.at(3));
    ReportToParent(true);
    try {
        for (;;) {
            const bool inTransaction = random() % 2 == 0;
            if (!inTransaction) {
                WriteStep(c, random, writer, log);
                continue;
            }
            database->StartTransaction();
            log.Line("T");
            for (int step = 1 + int(random() % 4); step > 0; --step) WriteStep(c, random, writer, log);
            if (random() % 6 == 0) {
                database->Rollback();
                log.Line("R");
            } else {
                log.Line("C");
                database->Commit(random() % 2 == 0, true);
                log.Line("K");
            }
        }
    } catch (const std::exception& e) { log.Line(std::string("X ") + e.what()); }
    _exit(3);
}

// args: folder, log. Reads the table over and over until it is killed.
ZID_CHILD_ROLE(CrashReader) {
    TPatientEngine engine(args.at(0));
    TDataCursor& c = *engine.cursor;
    TLog log(args.at(1));
    ReportToParent(true);
    std::vector<uint8_t> r = c.NewRecordBuffer(), again = c.NewRecordBuffer();
    for (;;) {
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
        } catch (const std::exception&) {}
    }
}

struct TOp {
    char kind;
    int32_t id, value;
    void ApplyTo(TRows& rows) const {
        if (kind == 'd')
            rows.erase(id);
        else
            rows[id] = value;
    }
};

// What a writer's log says: the rows surely there, and the steps that may
// or may not have reached the table (one operation, or a whole commit).
struct TExpectation {
    TRows Sure;
    std::vector<TOp> InDoubt;
};

TExpectation Replay(const TRows& start, const std::string& log) {
    TExpectation e{start, {}};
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
            words >> op.kind >> op.id >> op.value;
            pending = op;
        } else if (tag == "D") {
            if (inTransaction)
                transaction.push_back(*pending);
            else
                pending->ApplyTo(e.Sure);
            pending.reset();
        } else if (tag == "T") {
            inTransaction = true;
            transaction.clear();
        } else if (tag == "R") {
            inTransaction = false;
        } else if (tag == "C") {
            committing = true;
        } else if (tag == "K") {
            for (const TOp& op : transaction) op.ApplyTo(e.Sure);
            inTransaction = committing = false;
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

}  // namespace

class CrashTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        blob_rows::CreateTable(database, "crash");
    }
};

TEST_F(CrashTest, KilledWritersLeaveEveryCommitWholeOrAbsent) {
    const char* setting = std::getenv("ZID_CRASH_ROUNDS");
    const int rounds = setting ? std::max(1, std::atoi(setting)) : 9;
    std::mt19937 random(20261212);
    TRows rows;
    int kills = 0, repairs = 0, doubtful = 0, raised = 0;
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
        const TChecked checked = CheckInFreshProcess(folder, "crash", checkLog);
        EXPECT_TRUE(checked.Verified || checked.Repaired) << "repair did not leave a sound table";
        repairs += !checked.Verified;
        EXPECT_TRUE(checked.Verified) << "a kill left the table needing repair";
        EXPECT_EQ(0, checked.BrokenRows) << "rows whose name or BLOB is not whole";
        EXPECT_EQ(std::vector<std::string>{}, checked.IndexErrors);
        for (auto [index, keys] : checked.Keys)
            EXPECT_EQ(int64_t(checked.Rows.size()), keys) << "index " << index;
        EXPECT_EQ(std::string::npos, ReadFile(readerLog).find("BAD")) << ReadFile(readerLog);
        for (int w = 0; w < Writers; ++w) {
            const std::string log = ReadFile(logs[w]);
            raised += log.find("\nX ") != std::string::npos || log.rfind("X ", 0) == 0;
            const TExpectation expected = Replay(OfWriter(rows, w + 1), log);
            TRows withDoubt = expected.Sure;
            for (const TOp& op : expected.InDoubt) op.ApplyTo(withDoubt);
            doubtful += !expected.InDoubt.empty();
            const TRows actual = OfWriter(checked.Rows, w + 1);
            EXPECT_TRUE(actual == expected.Sure || actual == withDoubt)
                << "writer " << w + 1 << ": " << actual.size() << " rows, neither the "
                << expected.Sure.size() << " surely written nor all " << expected.InDoubt.size()
                << " steps in doubt on top";
        }
        rows = checked.Rows;
    }
    RecordProperty("kills", kills);
    std::cout << "[ crash    ] " << kills << " kills survived, " << repairs << " repairs, " << doubtful
              << " with steps in doubt, " << raised << " writers ended by an error\n";
}
